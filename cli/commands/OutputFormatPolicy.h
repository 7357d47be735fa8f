#pragma once

#include "SoundFile.h"

#include <optional>

namespace VelmoraCli
{
/** The output format: --format if given, else from OUT's name ("-": WAV). A usage error
    when the name says none. */
const OutputFormat& outputFormatFor (const OutputFormat* requested, const juce::String& outArg);

/** --bits, checked against the format: a lossy output takes none, and the format must hold
    the depth. Throws UsageError. */
std::optional<Encoding> bitsFor (const std::optional<Encoding>& requested, const OutputFormat& format);

/** What the output holds: the request, else the input's depth where the format holds it,
    else 24 bits. A lossy input is decoded to float and often peaks past full scale: it is
    written as float where the format holds it, so the default never clips it. */
Encoding chooseEncoding (const OutputFormat& format, const Encoding& input, const std::optional<Encoding>& requested);

/** TPDF dither goes on when a 16-bit (or 8-bit) output is a reduction: of a deeper input,
    or of audio the chain has changed. */
bool needsDither (const Encoding& out, const Encoding& in, bool audioChanged);

/** Why the format cannot hold this rate (the tool does not resample); empty when it can. */
juce::String outputRateProblem (const OutputFormat& format, double rate);
} // namespace VelmoraCli
