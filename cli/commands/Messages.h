#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace VelmoraCli
{
constexpr const char* programName = "velmora-tessaly-cli";

enum ExitCode
{
    success = 0,
    inputError = 1,
    usageError = 2
};

/** Wrong usage: printed as one line after the program's name, exit status 2. */
struct UsageError
{
    juce::String message;
};

/** Writes one line and flushes it, so lines from a long run appear as they happen. */
void printLine (FILE* stream, const juce::String& text);

/** "velmora-tessaly-cli: SUBJECT: MESSAGE" on standard error. */
void reportError (const juce::String& subject, const juce::String& message);
void reportWarning (const juce::String& subject, const juce::String& message);

/** How a file is named in messages: "standard input" / "standard output" for "-". */
juce::String displayName (const juce::String& arg, bool output = false);

/** A path as given, taken from the working directory. */
juce::File fileArgument (const juce::String& arg);
} // namespace VelmoraCli
