/*
 * Opens and checks input files, checks output paths and writes output files for the command-line
 * tool. openInput runs filesystem checks first, then JUCE's reader, then the channel and rate
 * limits and a decode of compressed streams. It then compares the file size with what the header
 * promises, using audioDataOffset to walk the chunk headers of WAV, RF64, AIFF and AIFC files.
 * AtomicOutput writes to a hidden sibling file and renames it over the target on commit, and a
 * process-wide path buffer plus signal handlers let an interrupt remove the unfinished file.
 * BlockWriter rounds float blocks to integer steps itself before handing them to integer writers.
 */
#include "AudioFiles.h"

#include "AudioFormats.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace VelmoraCli
{
namespace
{
// RIFF and RF64 store chunk sizes little-endian and FORM files store them big-endian, so the bytes
// 10 00 00 00 read as 16 here and as 268435456 through readBE32.
std::uint32_t readLE32 (const std::uint8_t* p) noexcept
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16)
         | ((std::uint32_t) p[3] << 24);
}

std::uint32_t readBE32 (const std::uint8_t* p) noexcept
{
    return (std::uint32_t) p[3] | ((std::uint32_t) p[2] << 8) | ((std::uint32_t) p[1] << 16)
         | ((std::uint32_t) p[0] << 24);
}

std::filesystem::path toPath (const juce::File& f)
{
    return std::filesystem::path (f.getFullPathName().toStdString());
}

// The temporary file being written, for the signal handler (which may only call unlink).
char pendingTemporary[4096] = {};
// exchange lets only the first AtomicOutput install the handlers; later instances skip that step.
std::atomic<bool> handlersInstalled { false };

extern "C" void removeTemporaryAndExit (int sig)
{
    if (pendingTemporary[0] != 0)
        ::unlink (pendingTemporary);

    // Restoring the default action and raising the signal again ends the process the way that
    // signal normally would, rather than returning into interrupted code.
    std::signal (sig, SIG_DFL);
    std::raise (sig);
}
} // namespace

std::optional<juce::int64> audioDataOffset (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return std::nullopt;

    std::uint8_t header[12];
    if (in.read (header, 12) != 12)
        return std::nullopt;

    // An RF64 file has the same layout as a RIFF file, with "WAVE" at byte 8.
    const bool riff = std::memcmp (header, "RIFF", 4) == 0 || std::memcmp (header, "RF64", 4) == 0;
    const bool wave = riff && std::memcmp (header + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp (header, "FORM", 4) == 0
                   && (std::memcmp (header + 8, "AIFF", 4) == 0 || std::memcmp (header + 8, "AIFC", 4) == 0);
    if (! wave && ! aiff)
        return std::nullopt;

    const auto total = in.getTotalLength();
    juce::int64 pos = 12;
    // Each chunk header is 8 bytes, a 4-byte id followed by a 4-byte size, and the walk stops once
    // no full header fits before the end.
    while (pos + 8 <= total)
    {
        std::uint8_t chunk[8];
        in.setPosition (pos);
        if (in.read (chunk, 8) != 8)
            return std::nullopt;

        const juce::int64 size = wave ? readLE32 (chunk + 4) : readBE32 (chunk + 4);
        if (wave && std::memcmp (chunk, "data", 4) == 0)
            return pos + 8;

        if (aiff && std::memcmp (chunk, "SSND", 4) == 0)
        {
            std::uint8_t offset[4];
            if (in.read (offset, 4) != 4)
                return std::nullopt;
            // An SSND body opens with a 4-byte offset and a 4-byte block size, so samples start 16
            // bytes past the chunk start plus that offset: a chunk at 54 with offset 0 gives 70.
            return pos + 16 + readBE32 (offset);
        }

        // Chunk bodies are padded to an even length: a 16-byte "fmt " chunk at 12 leads to 36, and
        // a 25-byte chunk at 12 takes one pad byte and leads to 46.
        pos += 8 + size + (size & 1);
    }
    return std::nullopt;
}

OpenedInput openInput (juce::AudioFormatManager& formats, const juce::File& file)
{
    OpenedInput result;
    const auto path = toPath (file);
    std::error_code ec;

    // Each filesystem check gives its own message before the reader ever sees the file.
    if (! std::filesystem::exists (path, ec))
        return { nullptr, "no such file" };
    if (std::filesystem::is_directory (path, ec))
        return { nullptr, "is a directory, not an audio file" };
    if (! std::filesystem::is_regular_file (path, ec))
        return { nullptr, "is not a regular file" };
    if (::access (path.c_str(), R_OK) != 0)
        return { nullptr, "cannot be read (" + juce::String (std::strerror (errno)) + ")" };

    const auto bytes = file.getSize();
    if (bytes == 0)
        return { nullptr, "is empty" };

    result.reader.reset (formats.createReaderFor (file));
    if (result.reader == nullptr)
        return { nullptr, "is not a WAV, AIFF, FLAC or Ogg Vorbis file in an encoding this tool reads" };

    auto& r = *result.reader;
    if (r.numChannels > 2)
        return { nullptr, "has " + juce::String ((int) r.numChannels)
                              + " channels; only mono and stereo files can be processed" };

    // Written as a negation so that a NaN rate also fails.
    if (! (r.sampleRate >= minSampleRate && r.sampleRate <= maxSampleRate))
        return { nullptr,
                 "sample rate " + juce::String (r.sampleRate, 0) + " Hz is outside the supported 22050 to 192000 Hz" };

    // Before the length: a cut-off Ogg file can report none.
    if (auto problem = checkCompressedStream (r, file); problem.isNotEmpty())
        return { nullptr, problem };

    if (r.lengthInSamples <= 0)
        return { nullptr, "holds no audio (0 samples)" };

    // JUCE pads a short read with silence, so a cut-off file would pass as a quiet ending.
    if (const auto offset = audioDataOffset (file))
    {
        // For stereo 24-bit audio a frame is 6 bytes. With data at 44 and 1000 samples the file
        // needs 6044 bytes, and a 5000-byte file holds (5000-44)/6 = 826 samples. A frame size of
        // 0 (fewer than 8 bits) skips the check.
        const auto frameBytes = (juce::int64) r.numChannels * (juce::int64) (r.bitsPerSample / 8);
        const auto needed = *offset + r.lengthInSamples * frameBytes;
        if (frameBytes > 0 && needed > bytes)
        {
            const auto present = juce::jmax ((juce::int64) 0, (bytes - *offset) / frameBytes);
            return { nullptr, "is truncated: its header promises " + juce::String (r.lengthInSamples)
                                  + " samples but the file holds " + juce::String (present) };
        }
    }

    return result;
}

juce::String checkOutputPath (const juce::File& input, const juce::File& out, bool force)
{
    const auto inPath = toPath (input);
    const auto outPath = toPath (out);
    std::error_code ec;

    if (std::filesystem::exists (outPath, ec))
    {
        if (std::filesystem::equivalent (inPath, outPath, ec))
            return "is the input file; choose another output";
        if (std::filesystem::is_directory (outPath, ec))
            return "is a directory";
        if (! force)
            return "already exists (use --force to replace it)";
    }
    else if (std::filesystem::is_symlink (outPath, ec))
    {
        // A dangling link: writing through it would create a file somewhere else.
        return "is a broken symbolic link";
    }

    if (! out.getParentDirectory().isDirectory())
        return "cannot be written: folder " + out.getParentDirectory().getFullPathName() + " does not exist";

    return {};
}

AtomicOutput::AtomicOutput (const juce::File& t) : target (t)
{
    // A target "mix.wav" gets a sibling named ".mix.partial-<hex>.wav" in the same folder, so the
    // rename in commit stays within one filesystem.
    temp = target.getSiblingFile ("." + target.getFileNameWithoutExtension() + ".partial-"
                                  + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                  + target.getFileExtension());

    const auto name = temp.getFullPathName().toStdString();
    // Only a path that fits together with its terminating zero is recorded for the handler.
    if (name.size() < sizeof (pendingTemporary))
        std::memcpy (pendingTemporary, name.c_str(), name.size() + 1);

    if (! handlersInstalled.exchange (true))
    {
        std::signal (SIGINT, removeTemporaryAndExit);
        std::signal (SIGTERM, removeTemporaryAndExit);
        std::signal (SIGHUP, removeTemporaryAndExit);
    }
}

AtomicOutput::~AtomicOutput()
{
    // The slot is cleared whether or not the file was committed; an uncommitted temporary file is
    // deleted here.
    pendingTemporary[0] = 0;
    if (! committed)
        temp.deleteFile();
}

bool AtomicOutput::commit()
{
    std::error_code ec;
    std::filesystem::rename (toPath (temp), toPath (target), ec);
    // If the rename fails, the temporary path stays recorded and the destructor removes the file.
    committed = ! ec;
    if (committed)
        pendingTemporary[0] = 0;
    return committed;
}

BlockWriter::BlockWriter (juce::AudioFormatWriter& w) : writer (w), scratch ((size_t) w.getNumChannels()) {}

bool BlockWriter::write (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    const int channels = (int) writer.getNumChannels();
    jassert (buffer.getNumChannels() >= channels);

    // Float writers take the buffer as it is; only integer depths need the rounding below.
    if (writer.isFloatingPoint())
        return writer.writeFromAudioSampleBuffer (buffer, 0, numSamples);

    // Integer writers take left-justified 32-bit samples and keep their top bits.
    const int bits = writer.getBitsPerSample();
    // At 16 bits: scale 32768, largest 32767, shift 16. A sample of 0.5 becomes 16384, which is
    // stored as 0x40000000; 1.0 is clipped to 32767; NaN or infinity becomes 0.
    const double scale = std::ldexp (1.0, bits - 1);
    const double largest = scale - 1.0;
    const int shift = 32 - bits;

    std::vector<const int*> pointers;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& dest = scratch[(size_t) ch];
        dest.resize ((size_t) numSamples);
        const float* src = buffer.getReadPointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            const double v = std::isfinite (src[i]) ? std::round ((double) src[i] * scale) : 0.0;
            const auto q = (std::int64_t) juce::jlimit (-scale, largest, v);
            // The shift is done on an unsigned 64-bit value, so negative samples shift
            // well-defined, and the low 32 bits then become the int.
            dest[(size_t) i] = (int) (std::uint32_t) ((std::uint64_t) q << shift);
        }
        pointers.push_back (dest.data());
    }
    // The writer takes the channel-pointer array terminated by a null entry.
    pointers.push_back (nullptr);
    return writer.write (pointers.data(), numSamples);
}

juce::String describeBitDepth (const juce::AudioFormatReader& reader)
{
    // Ogg Vorbis has no bit depth of its own to report.
    if (isLossy (reader))
        return "Ogg Vorbis";
    return juce::String ((int) reader.bitsPerSample) + "-bit" + (reader.usesFloatingPointData ? " float" : "");
}
} // namespace VelmoraCli
