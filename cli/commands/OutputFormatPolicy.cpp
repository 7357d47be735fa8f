/*
 * Decides what an output is written as. It picks the format from --format, or from the name (WAV
 * for standard output), checks that --bits fits that format, chooses the encoding when none is
 * asked for, decides on dither and checks that the format holds a sample rate. Usage problems
 * throw UsageError; the rate check returns a message instead, empty when the rate is held.
 */
#include "OutputFormatPolicy.h"

#include "Messages.h"

#include <cmath>

namespace VelmoraCli
{
const OutputFormat& outputFormatFor (const OutputFormat* requested, const juce::String& outArg)
{
    if (requested != nullptr)
        return *requested;
    if (outArg == "-")
        return *findOutputFormat ("wav");
    if (const auto* f = outputFormatForPath (outArg))
        return *f;

    juce::StringArray endings;
    for (const auto& f : outputFormats())
        endings.addArray (f.extensions);
    throw UsageError { outArg + ": cannot tell the format from the name; end it in " + endings.joinIntoString (", ")
                       + " or give --format" };
}

std::optional<Encoding> bitsFor (const std::optional<Encoding>& requested, const OutputFormat& format)
{
    if (! requested)
        return std::nullopt;
    if (format.isLossy())
        throw UsageError { "--bits does not apply to " + juce::String (format.displayName)
                           + " output (a lossy format has no bit depth); drop it" };
    if (! format.canHold (*requested))
        throw UsageError { juce::String (format.displayName) + " cannot hold " + requested->describe()
                           + " samples; pick --bits 16 or 24, or a WAV, AIFF, W64, RF64 or CAF output" };
    return requested;
}

Encoding chooseEncoding (const OutputFormat& format, const Encoding& input, const std::optional<Encoding>& requested)
{
    if (format.isLossy())
        return { 0, false, format.displayName };
    if (requested)
        return *requested;

    Encoding e = input;
    if (e.isFloat || e.isLossy())
        e = { 32, true, {} }; // the chain works in 32-bit float: a 64-bit file loses nothing more
    if (format.canHold (e))
        return e;
    // E.g. a float input goes to 24-bit integer when the format cannot hold 32-bit float.
    return { 24, false, {} };
}

bool needsDither (const Encoding& out, const Encoding& in, bool audioChanged)
{
    if (out.isLossy() || out.isFloat || out.bits > 16)
        return false;
    // Only integer output of 16 bits or fewer is dithered. A 24-bit input written unchanged at 16
    // bits is dithered since 24 > 16, while an unchanged 16-bit input is not.
    return audioChanged || in.isLossy() || in.isFloat || in.bits > out.bits;
}

juce::String outputRateProblem (const OutputFormat& format, double rate)
{
    // An empty list means the format takes any rate.
    if (format.rates.empty())
        return {};
    // Rounded to whole Hz, so 44100.4 matches 44100.
    const int hz = (int) std::lround (rate);
    juce::StringArray rates;
    for (const auto r : format.rates)
    {
        if (r == hz)
            return {};
        rates.add (juce::String (r));
    }
    return juce::String (format.displayName) + " holds " + rates.joinIntoString (", ") + " Hz, not " + juce::String (hz)
         + " Hz; resample first or pick another format";
}
} // namespace VelmoraCli
