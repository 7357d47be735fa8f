/*
 * Prints messages for the commands: errors and warnings go to standard error as single flushed
 * lines, prefixed with the program's name and a subject.
 */
#include "Messages.h"

namespace VelmoraCli
{
void printLine (FILE* stream, const juce::String& text)
{
    std::fputs ((text + "\n").toRawUTF8(), stream);
    std::fflush (stream);
}

void reportError (const juce::String& subject, const juce::String& message)
{
    printLine (stderr, juce::String (programName) + ": " + subject + ": " + message);
}

void reportWarning (const juce::String& subject, const juce::String& message)
{
    reportError (subject, "warning: " + message);
}

juce::String displayName (const juce::String& arg, bool output)
{
    // "-" stands for a standard stream, so the direction decides its name.
    return arg == "-" ? juce::String (output ? "standard output" : "standard input") : arg;
}

juce::File fileArgument (const juce::String& arg)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (arg);
}
} // namespace VelmoraCli
