#include "AudioReader.h"

#include "AudioFiles.h"
#include "RepeatedTags.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VelmoraCli
{
namespace
{
Encoding encodingOf (int format)
{
    const int subtype = format & SF_FORMAT_SUBMASK;
    switch (subtype)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return { 8, false, {} };
        case SF_FORMAT_PCM_16: return { 16, false, {} };
        case SF_FORMAT_PCM_24: return { 24, false, {} };
        case SF_FORMAT_PCM_32: return { 32, false, {} };
        case SF_FORMAT_FLOAT: return { 32, true, {} };
        case SF_FORMAT_DOUBLE: return { 64, true, {} };
        case SF_FORMAT_VORBIS: return { 0, false, "Ogg Vorbis" };
        case SF_FORMAT_OPUS: return { 0, false, "Opus" };
        case SF_FORMAT_MPEG_LAYER_III: return { 0, false, "MP3" };
        case SF_FORMAT_MPEG_LAYER_II: return { 0, false, "MP2" };
        case SF_FORMAT_MPEG_LAYER_I: return { 0, false, "MP1" };
        default: break;
    }

    SF_FORMAT_INFO info {};
    info.format = subtype;
    if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 && info.name != nullptr)
        return { 0, false, info.name };
    return { 0, false, "encoded audio" };
}

juce::String containerOf (int format)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX: return "WAV";
        case SF_FORMAT_RF64: return "RF64";
        case SF_FORMAT_W64: return "W64";
        case SF_FORMAT_AIFF: return "AIFF";
        case SF_FORMAT_CAF: return "CAF";
        case SF_FORMAT_FLAC: return "FLAC";
        case SF_FORMAT_OGG: return "Ogg";
        case SF_FORMAT_MPEG: return "MPEG";
        default: break;
    }
    SF_FORMAT_INFO info {};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 && info.name != nullptr)
        return info.name;
    return "audio";
}

/** Looks at the first bytes of a pipe without taking them from it, until `enough` says they
    hold what is needed, `wanted` are there, the writer has closed it (`complete` then says all
    of it was seen) or stalls: a pipe can be full well short of its capacity. */
juce::MemoryBlock peekPipe (int fd, size_t wanted, const std::function<bool (const void*, size_t)>& enough,
                            bool& complete)
{
    complete = false;
    const int capacity = ::fcntl (fd, F_GETPIPE_SZ);
    if (capacity <= 0)
        return {};
    wanted = juce::jmin (wanted, (size_t) capacity);

    int copy[2];
    if (::pipe2 (copy, O_CLOEXEC) != 0)
        return {};
    ::fcntl (copy[1], F_SETPIPE_SZ, capacity);

    juce::MemoryBlock seen;
    std::vector<char> buffer (wanted);
    size_t before = 0;
    int stalled = 0;
    for (;;)
    {
        pollfd p { fd, POLLIN, 0 };
        if (::poll (&p, 1, -1) < 0 && errno != EINTR)
            break;
        const bool hungUp = (p.revents & POLLHUP) != 0;
        const auto got = ::tee (fd, copy[1], wanted, SPLICE_F_NONBLOCK);
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            break; // not a pipe
        size_t taken = 0;
        while (got > 0 && taken < (size_t) got)
        {
            const auto n = ::read (copy[0], buffer.data() + taken, (size_t) got - taken);
            if (n <= 0)
                break;
            taken += (size_t) n;
        }
        stalled = taken > 0 && taken == before ? stalled + 1 : 0;
        before = taken;
        if (taken >= wanted || hungUp || stalled >= 50 || (taken > 0 && enough (buffer.data(), taken)))
        {
            seen.replaceAll (buffer.data(), taken);
            complete = hungUp && taken < wanted;
            break;
        }
        ::usleep (1000); // wait for the writer
    }
    ::close (copy[0]);
    ::close (copy[1]);
    return seen;
}

/** A descriptor's bytes from `base` on, read without moving it. */
ContainerLength::ReadAt bytesAt (int fd, off_t base)
{
    return [fd, base] (std::int64_t offset, void* dest, std::size_t size) -> std::size_t
    {
        const auto n = ::pread (fd, dest, size, base + (off_t) offset);
        return n < 0 ? 0 : (std::size_t) n;
    };
}

/** Tags holding several values, from the first bytes of a descriptor at `base`. */
std::vector<std::string> repeatedTagsAt (int fd, off_t base)
{
    std::vector<char> head (1 << 16);
    const auto n = ::pread (fd, head.data(), head.size(), base);
    return repeatedVorbisComments (head.data(), n > 0 ? (size_t) n : 0);
}

/** The header's own word on the length, read from a descriptor at `base` without moving it;
    `headerOnly` says the file ends before its audio starts. */
ContainerLength storedLengthOf (int fd, off_t base, bool streamed, bool& headerOnly)
{
    const auto parsed = ContainerLength::parse (bytesAt (fd, base), streamed);
    struct stat st
    {
    };
    headerOnly = parsed.dataOffset >= 0 && ::fstat (fd, &st) == 0 && st.st_size - base <= parsed.dataOffset;
    return parsed;
}

/** Copies a whole stream into an unnamed temporary file; its descriptor, or -1. */
int spoolToTemporaryFile (int fd, juce::String& problem)
{
    const char* dir = std::getenv ("TMPDIR");
    const std::string folder = dir != nullptr && *dir != 0 ? dir : "/tmp";
    int out = ::open (folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (out < 0)
    {
        auto pattern = folder + "/velmora-stdin-XXXXXX";
        out = ::mkstemp (pattern.data());
        if (out >= 0)
            ::unlink (pattern.c_str());
    }
    if (out < 0)
    {
        problem = "cannot be buffered in " + juce::String (folder) + " (" + systemReason (errno) + ")";
        return -1;
    }

    std::vector<char> buffer (1 << 16);
    for (;;)
    {
        const auto n = ::read (fd, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            problem = "could not be read (" + systemReason (errno) + ")";
            ::close (out);
            return -1;
        }
        for (ssize_t off = 0; off < n;)
        {
            const auto w = ::write (out, buffer.data() + off, (size_t) (n - off));
            if (w < 0)
            {
                if (errno == EINTR)
                    continue;
                problem = "cannot be buffered in " + juce::String (folder) + " (" + systemReason (errno) + ")";
                ::close (out);
                return -1;
            }
            off += w;
        }
    }
    ::lseek (out, 0, SEEK_SET);
    return out;
}

/** One line on why libsndfile refused to open a file. */
juce::String openFailure (int code)
{
    switch (code)
    {
        case SF_ERR_UNRECOGNISED_FORMAT:
            return "is not an audio file this tool reads (WAV, RF64, W64, AIFF, CAF, FLAC, Ogg Vorbis, Opus, MP3)";
        case SF_ERR_MALFORMED_FILE: return "is damaged or truncated: its header cannot be read";
        case SF_ERR_UNSUPPORTED_ENCODING: return "uses an encoding this tool cannot decode";
        case SF_ERR_SYSTEM: return "cannot be read (" + systemReason (errno) + ")";
        default: return "cannot be opened (" + juce::String (sf_error_number (code)) + ")";
    }
}
} // namespace

AudioReader::AudioReader() = default;

AudioReader::~AudioReader()
{
    if (file != nullptr)
        sf_close (file);
    if (spooledFd >= 0)
        ::close (spooledFd);
}

juce::String AudioReader::open (const juce::String& path, bool needsRewind)
{
    if (path == "-")
    {
        struct stat st
        {
        };
        if (::fstat (STDIN_FILENO, &st) != 0)
            return "cannot be read (" + systemReason (errno) + ")";

        if (S_ISREG (st.st_mode))
        {
            const auto base = ::lseek (STDIN_FILENO, 0, SEEK_CUR);
            stored = storedLengthOf (STDIN_FILENO, base, false, headerOnly);
            severalValues = repeatedTagsAt (STDIN_FILENO, base);
            walkStream (STDIN_FILENO, base);
            return openHandle (::dup (STDIN_FILENO), true);
        }

        // The header is read from the pipe's first bytes before libsndfile takes them.
        bool complete = false;
        const auto headerRead = [] (const void* bytes, size_t size)
        {
            const auto c = ContainerLength::parse (bytes, size, true);
            return c.container == ContainerLength::Container::ogg
                || (c.dataOffset >= 0 && c.dataOffset <= (std::int64_t) size) || c.frames.has_value();
        };
        const auto head =
            S_ISFIFO (st.st_mode) ? peekPipe (STDIN_FILENO, 1 << 16, headerRead, complete) : juce::MemoryBlock();
        stored = ContainerLength::parse (head.getData(), head.getSize(), true);
        severalValues = repeatedVorbisComments (head.getData(), head.getSize());
        headerOnly = complete && stored.dataOffset >= 0 && (juce::int64) head.getSize() <= stored.dataOffset;
        streamed = true;

        // libsndfile reads WAV, AIFF and MP3 from a pipe as they come; FLAC, CAF and RF64 it
        // cannot, so those (and any input read twice) go through a temporary file. So does
        // Ogg, whose pages are checked before decoding, and which then decodes as a file does.
        using C = ContainerLength::Container;
        if (needsRewind || stored.container == C::flac || stored.container == C::caf || stored.container == C::rf64
            || stored.container == C::ogg)
        {
            juce::String problem;
            spooledFd = spoolToTemporaryFile (STDIN_FILENO, problem);
            if (spooledFd < 0)
                return problem;
            if (::lseek (spooledFd, 0, SEEK_END) == 0)
                return "is empty";
            ::lseek (spooledFd, 0, SEEK_SET);
            walkStream (spooledFd, 0);
            return openHandle (::dup (spooledFd), true);
        }
        return openHandle (STDIN_FILENO, false);
    }

    const auto f = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    const auto native = f.getFullPathName();
    struct stat st
    {
    };
    if (::stat (native.toRawUTF8(), &st) != 0)
        return errno == ENOENT ? juce::String ("no such file") : "cannot be read (" + systemReason (errno) + ")";
    if (S_ISDIR (st.st_mode))
        return "is a directory, not an audio file";
    if (! S_ISREG (st.st_mode))
        return "is not a regular file";
    if (::access (native.toRawUTF8(), R_OK) != 0)
        return "cannot be read (" + systemReason (errno) + ")";
    if (st.st_size == 0)
        return "is empty";

    const int fd = ::open (native.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "cannot be read (" + systemReason (errno) + ")";
    stored = storedLengthOf (fd, 0, false, headerOnly);
    severalValues = repeatedTagsAt (fd, 0);
    walkStream (fd, 0);
    return openHandle (fd, true);
}

void AudioReader::walkStream (int fd, off_t base)
{
    if (stored.container == ContainerLength::Container::ogg)
    {
        oggPages = checkOggPages (bytesAt (fd, base));
    }
    else if (stored.container == ContainerLength::Container::flac)
    {
        struct stat st
        {
        };
        if (::fstat (fd, &st) == 0)
            flacFrames = checkFlacFrames (bytesAt (fd, base), stored.dataOffset,
                                          (std::int64_t) st.st_size - (std::int64_t) base);
    }
}

juce::String AudioReader::openHandle (int fd, bool ownsFd)
{
    SF_INFO info {};
    {
        // libsndfile keeps the reason a file did not open in a global, and batches open
        // files on several threads at once.
        static std::mutex openLock;
        const std::lock_guard<std::mutex> lock (openLock);
        file = sf_open_fd (fd, SFM_READ, &info, ownsFd ? SF_TRUE : SF_FALSE);
        if (file == nullptr)
        {
            // A header with nothing after it is a file cut off at its audio's start.
            if (headerOnly && stored.frames.value_or (0) > 0)
                return "is cut off after its header: it promises " + juce::String (*stored.frames)
                     + " samples and holds none";
            if (oggPages.damaged || oggPages.cutOff)
                return problem();
            return openFailure (sf_error (nullptr)); // libsndfile has closed a descriptor it owned
        }
    }

    rate = (double) info.samplerate;
    numChannels = info.channels;
    seekable = info.seekable != 0;
    fileEncoding = encodingOf (info.format);
    containerName = containerOf (info.format);

    if (numChannels < 1 || numChannels > 2)
        return "has " + juce::String (numChannels) + " channels; only mono and stereo files can be processed";
    if (! (rate >= minSampleRate && rate <= maxSampleRate))
        return "sample rate " + juce::String (rate, 0) + " Hz is outside the supported 22050 to 192000 Hz";

    // Float data is read as it is stored; libsndfile must not rescale it by a PEAK chunk.
    sf_command (file, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_FALSE);

    meta = Metadata::readFrom (file);

    // libsndfile takes a W64 file's extensible header for its bit width alone and reads
    // IEEE float samples as 32-bit integers; their bits are read as they are instead.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_W64 && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_32
        && stored.ieeeFloat)
    {
        floatBitsAsInt = true;
        fileEncoding = { 32, true, {} };
    }

    judgeHeader();
    interleaved.assign ((size_t) blockFrames * (size_t) numChannels, 0.0f);

    if (headerProblem.isNotEmpty())
        return headerProblem;
    if (promised && *promised == 0)
        return "holds no audio (0 samples)";
    return {};
}

void AudioReader::judgeHeader()
{
    // Only the container's own stored length is a promise: libsndfile shortens a cut-off
    // file's length to what is there, and counts an Ogg stream from granule positions, which
    // a start offset or end trimming moves.
    promised = stored.frames;

    // An Ogg stream's pages and a FLAC stream's frames were walked before decoding: a damaged
    // or cut-off stream is refused before any work.
    if (oggPages.damaged || oggPages.cutOff || flacFrames.faultAt)
        headerProblem = problem();
}

bool AudioReader::rewind()
{
    if (file == nullptr || ! seekable || sf_seek (file, 0, SEEK_SET) != 0)
        return false;
    done = 0;
    ended = false;
    bad = {};
    return true;
}

int AudioReader::read (float* left, float* right, int maxFrames)
{
    if (file == nullptr || ended)
        return 0;

    const int wanted = juce::jmin (maxFrames, blockFrames);
    const auto got = floatBitsAsInt ? readFloatBits (wanted) : (int) sf_readf_float (file, interleaved.data(), wanted);

    if (got <= 0)
    {
        ended = true;
        if (sf_error (file) != SF_ERR_NO_ERROR)
            decoderError = juce::String (sf_strerror (file)).trimCharactersAtEnd (".");
    }

    if (got <= 0)
        return 0;

    const int n = got;
    float* data = interleaved.data();
    if (fileEncoding.isFloat)
    {
        for (int i = 0; i < n * numChannels; ++i)
        {
            if (! std::isfinite (data[i]))
            {
                if (bad.count++ == 0)
                {
                    bad.firstFrame = done + i / numChannels;
                    bad.firstChannel = i % numChannels;
                }
                data[i] = 0.0f;
            }
        }
    }

    if (numChannels == 1)
    {
        std::memcpy (left, data, sizeof (float) * (size_t) n);
        std::memcpy (right, data, sizeof (float) * (size_t) n);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] = data[2 * i];
            right[i] = data[2 * i + 1];
        }
    }

    done += n;
    return n;
}

int AudioReader::readFloatBits (int wanted)
{
    rawInts.resize (interleaved.size());
    const auto got = (int) sf_readf_int (file, rawInts.data(), wanted);
    std::memcpy (interleaved.data(), rawInts.data(),
                 sizeof (float) * (size_t) juce::jmax (0, got) * (size_t) numChannels);
    return got;
}

juce::String AudioReader::problem() const
{
    const auto truncated = [this]
    {
        return "is cut off: its header promises " + juce::String (*promised) + " samples but the "
             + (streamed ? "stream" : "file") + " holds " + juce::String (done) + " ("
             + juce::String ((double) (*promised - done) / rate, 2) + " s missing)";
    };
    const bool shortOfPromise = promised && done < *promised;

    // Damage inside the stream comes first: a lost page can take the end-of-stream mark with it.
    if (oggPages.damaged)
        return "is damaged: a page of its Ogg stream fails its checksum";
    if (oggPages.cutOff)
        return "is cut off: its Ogg stream breaks off before its last page";
    const auto flacDamage = [this] (juce::int64 at)
    { return "is damaged: its FLAC data fails a check at " + juce::String ((double) at / rate, 2) + " s"; };
    if (flacFrames.faultAt)
        return flacDamage (*flacFrames.faultAt);
    if (const auto at = flacFrames.endsInsideFrameAt)
    {
        // Short of the header's promise, the file was cut off; holding all of it, its last
        // frame is damaged. A stream that promised nothing breaks off there.
        if (shortOfPromise)
            return truncated();
        if (promised)
            return flacDamage (*at);
        return "is cut off: its FLAC stream breaks off inside a frame at " + juce::String ((double) *at / rate, 2)
             + " s";
    }
    if (decoderError.isNotEmpty())
        return "could not be decoded past " + juce::String ((double) done / rate, 2) + " s (" + decoderError + ")";
    if (shortOfPromise)
        return truncated();
    if (done == 0)
        return "holds no audio (0 samples)";
    return {};
}
} // namespace VelmoraCli
