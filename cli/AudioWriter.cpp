/*
 * Writes float blocks through libsndfile's virtual I/O into a Sink that owns the descriptor: a
 * temporary file that finish() commits into place, or standard output, a device or a named pipe.
 * open() picks the target, checks that the format can hold the encoding and opens libsndfile;
 * write() turns each block into interleaved integers (rounded, optionally dithered, clipped and
 * counted) or floats; finish() closes libsndfile, sends any held stream header and commits the
 * file. The first failure is kept, and every later write refuses. Calls go open, then write as
 * often as needed, then finish.
 */
#include "AudioWriter.h"

#include "AudioFiles.h"
#include "AudioReader.h" // blocks of its size: what the commands hand over at once
#include "OutputTarget.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VelmoraCli
{
namespace
{
// Xorshift step with shifts 13, 17 and 5, advancing the state in place; a nonzero start, as
// ditherState's is, never reaches zero.
std::uint32_t nextRandom (std::uint32_t& state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}
} // namespace

/** libsndfile writes through this: a file written at its offsets, or a pipe that takes the
    bytes once, in order. Remembers the system's reason for the first failure. */
struct AudioWriter::Sink
{
    int fd = -1;
    bool ownsFd = false;
    // True for a file, written with pwrite at libsndfile's offsets; false for a pipe, appended
    // with write and its first bytes held.
    bool seekable = true;
    bool patchWavHeader = false;
    // Set once the held bytes have gone out; later writes before `end` are header rewrites and are
    // dropped.
    bool released = false;
    std::vector<char> held;
    // libsndfile's position and the furthest byte it has written, kept here because pwrite leaves
    // the descriptor's offset alone.
    sf_count_t pos = 0, end = 0;
    // The errno of the first failure; once set, write() returns 0 so libsndfile sees a short
    // write.
    int error = 0;

    ~Sink()
    {
        if (ownsFd && fd >= 0)
            ::close (fd);
    }

    static sf_count_t length (void* s) { return static_cast<Sink*> (s)->end; }
    static sf_count_t tell (void* s) { return static_cast<Sink*> (s)->pos; }
    // The sink is opened for writing only, so nothing is read back.
    static sf_count_t read (void*, sf_count_t, void*) { return 0; }

    // Only moves `pos`, even past `end`: with end 100, SEEK_END and offset -4 give 96.
    static sf_count_t seek (sf_count_t offset, int whence, void* user)
    {
        auto& s = *static_cast<Sink*> (user);
        const auto target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s.pos + offset : s.end + offset;
        if (target < 0)
            return -1;
        s.pos = target;
        return s.pos;
    }

    static sf_count_t write (const void* data, sf_count_t count, void* user)
    {
        auto& s = *static_cast<Sink*> (user);
        if (s.error != 0)
            return 0;

        const auto* bytes = static_cast<const char*> (data);
        if (! s.seekable)
        {
            // libsndfile writes a header at opening and again, with the tags and broadcast
            // extension, at the first samples: a stream's first bytes are held until they
            // can no longer change, so the header that leaves carries them.
            if (! s.released)
            {
                // The held buffer grows to cover the write at its offset, so a header rewritten at
                // 0 overwrites the first one in place.
                const auto endOfWrite = s.pos + count;
                if ((size_t) endOfWrite > s.held.size())
                    s.held.resize ((size_t) endOfWrite);
                std::memcpy (s.held.data() + s.pos, bytes, (size_t) count);
                s.pos = endOfWrite;
                s.end = juce::jmax (s.end, s.pos);
                // Once 64 KiB are held the header can no longer change; a failed send makes this
                // write fail.
                if (s.held.size() >= holdLimit && ! s.release())
                    return 0;
                return count;
            }
            // A pipe cannot go back: the header libsndfile rewrites at the end is dropped.
            if (s.pos < s.end)
            {
                s.pos += count;
                return count;
            }
        }
        return writeAll (s, bytes, count);
    }

    /** Sends the held first bytes down the stream; a WAV header then says "length unknown",
        as streamed WAV files do. */
    bool release()
    {
        if (released)
            return error == 0;
        released = true;
        // RIFF size set to 0xffffffff, then chunks walked from byte 12, each 8 bytes of id and
        // size plus its body and a pad byte when odd: a 16-byte fmt chunk at 12 puts the next at
        // 36.
        if (patchWavHeader && held.size() >= 12 && std::memcmp (held.data(), "RIFF", 4) == 0)
        {
            std::memset (held.data() + 4, 0xff, 4);
            for (size_t i = 12; i + 8 <= held.size();)
            {
                if (std::memcmp (held.data() + i, "data", 4) == 0)
                {
                    std::memset (held.data() + i + 4, 0xff, 4);
                    break;
                }
                std::uint32_t size;
                std::memcpy (&size, held.data() + i + 4, 4); // little-endian, as on every target here
                i += 8 + (size_t) size + (size & 1);
            }
        }
        // writeAll counts from `pos`, so it starts at 0 for the held bytes; libsndfile's own
        // position is then restored.
        const auto keep = pos;
        pos = 0;
        end = 0;
        const bool ok = writeAll (*this, held.data(), (sf_count_t) held.size()) == (sf_count_t) held.size();
        pos = keep;
        end = juce::jmax (end, keep);
        held.clear();
        held.shrink_to_fit();
        return ok;
    }

    static constexpr size_t holdLimit = 1 << 16;

    /** Writes all of it at the current position (appending to a pipe), retrying short writes
        and interruptions; returns how much was written, with the error kept on a failure. */
    static sf_count_t writeAll (Sink& s, const char* bytes, sf_count_t count)
    {
        for (sf_count_t off = 0; off < count;)
        {
            // A file takes the bytes at their offset, a stream in arrival order.
            const auto w = s.seekable ? ::pwrite (s.fd, bytes + off, (size_t) (count - off), (off_t) (s.pos + off))
                                      : ::write (s.fd, bytes + off, (size_t) (count - off));
            if (w < 0 && errno == EINTR)
                continue;
            // A write of zero bytes is taken as EIO so the loop cannot spin.
            if (w <= 0)
            {
                s.error = w < 0 ? errno : EIO;
                return off;
            }
            off += w;
        }
        s.pos += count;
        s.end = juce::jmax (s.end, s.pos);
        return count;
    }
};

AudioWriter::AudioWriter() = default;

// libsndfile is closed first: it writes its last frames and header through the sink, which must
// still exist.
AudioWriter::~AudioWriter()
{
    if (file != nullptr)
        sf_close (file);
    sink.reset();
    output.reset(); // not committed: removes the temporary file
}

bool AudioWriter::isStream() const noexcept
{
    return sink != nullptr && ! sink->seekable;
}

// Only the first reason is kept; the false result lets write() return it directly.
bool AudioWriter::failWith (const juce::String& reason)
{
    if (failure.isEmpty())
        failure = reason;
    return false;
}

juce::String AudioWriter::open (const juce::String& path, const Settings& s)
{
    settings = s;
    sink = std::make_unique<Sink>();

    const auto target = path == "-" ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (path == "-" || outputKindOf (target) == OutputKind::stream)
    {
        struct stat st
        {
        };
        // Standard output counts as a file only when it is a regular file at offset 0, as with a
        // shell redirect; then its header can be rewritten at the end.
        sink->seekable = path == "-" && ::fstat (STDOUT_FILENO, &st) == 0 && S_ISREG (st.st_mode)
                      && ::lseek (STDOUT_FILENO, 0, SEEK_CUR) == 0;
        if (! sink->seekable && ! s.format->streams)
            return juce::String (s.format->displayName)
                 + " cannot be streamed (its header is written last); write it to a file or pick --format wav, "
                   "flac, ogg, opus or mp3";
        // Only WAV headers are patched to say "length unknown" before they leave.
        sink->patchWavHeader = s.format->major == SF_FORMAT_WAV;
        sink->fd = STDOUT_FILENO;
        if (path != "-")
        {
            // A device or named pipe: written through, never replaced.
            sink->fd = openOutputStream (target);
            if (sink->fd < 0)
                return "cannot be written (" + systemReason (errno) + ")";
            sink->ownsFd = true;
        }
    }
    else
    {
        output = std::make_unique<AtomicOutput> (target);
        sink->fd = ::open (output->temporaryFile().getFullPathName().toRawUTF8(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (sink->fd < 0)
            return "cannot be written (" + systemReason (errno) + ")";
        sink->ownsFd = true;
    }

    SF_INFO info {};
    // The rate is rounded to whole hertz: 44100.4 becomes 44100.
    info.samplerate = (int) std::lround (s.sampleRate);
    info.channels = s.channels;
    // A lossy format fixes its own subtype; otherwise the depth chooses it, 8-bit being unsigned
    // in WAV and signed elsewhere, and any depth not 8, 16 or 24 taking 32.
    int subtype = s.format->lossySubtype;
    if (subtype == 0)
    {
        const auto& e = s.encoding;
        subtype = e.isFloat    ? SF_FORMAT_FLOAT
                : e.bits == 8  ? (s.format->major == SF_FORMAT_WAV ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8)
                : e.bits == 16 ? SF_FORMAT_PCM_16
                : e.bits == 24 ? SF_FORMAT_PCM_24
                               : SF_FORMAT_PCM_32;
    }
    info.format = s.format->major | subtype;
    if (! sf_format_check (&info))
        return juce::String (s.format->displayName) + " cannot hold " + s.encoding.describe() + " audio at "
             + juce::String (info.samplerate) + " Hz";

    SF_VIRTUAL_IO io { Sink::length, Sink::seek, Sink::read, Sink::write, Sink::tell };
    // The sink is libsndfile's user data and must outlive `file`.
    file = sf_open_virtual (&io, SFM_WRITE, &info, sink.get());
    if (file == nullptr)
    {
        // The system's reason is more specific than libsndfile's message.
        if (sink->error != 0)
            return "cannot be written (" + systemReason (sink->error) + ")";
        return "cannot be written as " + juce::String (s.format->displayName) + " ("
             + juce::String (sf_strerror (nullptr)).trimCharactersAtEnd (".") + ")";
    }

    // A PEAK chunk carries the time of writing: the same render would differ byte for byte.
    sf_command (file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    // Tags go in before the first samples, while the header is still being rewritten.
    s.metadata.writeTo (file);

    // One block of blockFrames frames across all channels: 4096 × 2 = 8192 values for stereo.
    const auto block = (size_t) AudioReader::blockFrames * (size_t) s.channels;
    ints.resize (block);
    floats.resize (block);
    return {};
}

bool AudioWriter::write (const float* left, const float* right, int n)
{
    if (file == nullptr || failure.isNotEmpty())
        return false;

    const int channels = settings.channels;
    const auto& e = settings.encoding;
    const bool integer = ! e.isLossy() && ! e.isFloat;

    for (int start = 0; start < n; start += AudioReader::blockFrames)
    {
        const int count = juce::jmin (AudioReader::blockFrames, n - start);
        // A mono output reads only sources[0], since the loop stops at `channels`.
        const float* sources[] = { left + start, right + start };

        sf_count_t wrote = 0;
        if (integer)
        {
            // Rounded to the nearest step of the output's depth and clipped at full scale,
            // then left-justified in 32 bits, as libsndfile takes integers.
            const double scale = std::ldexp (1.0, e.bits - 1);
            const double largest = scale - 1.0;
            const int shift = 32 - e.bits;
            for (int i = 0; i < count; ++i)
            {
                for (int ch = 0; ch < channels; ++ch)
                {
                    const float x = sources[ch][i];
                    double v = (double) x * scale;
                    if (settings.dither)
                    {
                        // Two uniform values in [0, 1) subtracted give triangular noise of one
                        // step; the state carries across calls, so the same input always writes
                        // the same bytes.
                        const double r1 = nextRandom (ditherState) * (1.0 / 4294967296.0);
                        const double r2 = nextRandom (ditherState) * (1.0 / 4294967296.0);
                        v += r1 - r2;
                    }
                    v = std::round (v);
                    if (v < -scale || v > largest)
                    {
                        ++clipped.samples;
                        clipped.peak = juce::jmax (clipped.peak, std::abs (x));
                        v = juce::jlimit (-scale, largest, v);
                    }
                    // Shifted as a 64-bit unsigned value so negatives shift without overflow, then
                    // cut to 32 bits: -1 at 24 bits becomes 0xffffff00.
                    ints[(size_t) (i * channels + ch)] =
                        (int) (std::uint32_t) ((std::uint64_t) (std::int64_t) v << shift);
                }
            }
            wrote = sf_writef_int (file, ints.data(), count);
        }
        else
        {
            for (int i = 0; i < count; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    floats[(size_t) (i * channels + ch)] = sources[ch][i];
            wrote = sf_writef_float (file, floats.data(), count);
        }

        // A short write fails the whole output, naming the sink's error before libsndfile's.
        if (wrote != count || sink->error != 0)
        {
            if (sink->error != 0)
                return failWith ("cannot be written (" + systemReason (sink->error) + ")");
            return failWith ("cannot be written (" + juce::String (sf_strerror (file)).trimCharactersAtEnd (".") + ")");
        }
        written += count;
    }
    return true;
}

juce::String AudioWriter::finish()
{
    if (file == nullptr)
        return failure.isNotEmpty() ? failure : "was not opened";

    // Closing writes the last frames and the final header.
    const int closed = sf_close (file);
    file = nullptr;
    // Output shorter than 64 KiB is still held here; a failure sending it shows in the sink's
    // error below.
    if (! sink->seekable)
        sink->release();
    // The first write failure is reported before the sink's error and the close code.
    if (failure.isNotEmpty())
        return failure;
    if (sink->error != 0)
        return "cannot be written (" + systemReason (sink->error) + ")";
    if (closed != 0)
        return "cannot be written (" + juce::String (sf_error_number (closed)).trimCharactersAtEnd (".") + ")";

    // Closing is checked because a write can fail only then; `fd` is cleared first so the Sink's
    // destructor does not close it again.
    if (sink->ownsFd)
    {
        const int fd = sink->fd;
        sink->fd = -1;
        if (::close (fd) != 0)
            return "cannot be written (" + systemReason (errno) + ")";
    }

    // The file is moved into place only after its descriptor closed cleanly; resetting afterwards
    // keeps the destructor from removing it.
    if (output != nullptr)
    {
        if (! output->commit())
            return "could not be moved into place";
        output.reset();
    }
    return {};
}
} // namespace VelmoraCli
