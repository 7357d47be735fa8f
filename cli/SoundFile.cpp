#include "SoundFile.h"

#include "AudioFiles.h"
#include "ContainerLength.h"
#include "OutputTarget.h"
#include "RepeatedTags.h"

#include <sndfile.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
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
constexpr int sfStringTypes[] = { SF_STR_TITLE, SF_STR_ARTIST,      SF_STR_ALBUM,     SF_STR_DATE,    SF_STR_COMMENT,
                                  SF_STR_GENRE, SF_STR_TRACKNUMBER, SF_STR_COPYRIGHT, SF_STR_LICENSE, SF_STR_SOFTWARE };

using BroadcastInfo = SF_BROADCAST_INFO_VAR (16384);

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

/** A walk over an Ogg file's pages, from a descriptor at `base`. */
OggPages oggPagesOf (int fd, off_t base)
{
    return checkOggPages (
        [fd, base] (std::int64_t offset, void* dest, std::size_t size) -> std::size_t
        {
            const auto n = ::pread (fd, dest, size, base + (off_t) offset);
            return n < 0 ? 0 : (std::size_t) n;
        });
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
    const auto parsed = ContainerLength::parse (
        [fd, base] (std::int64_t offset, void* dest, std::size_t size) -> std::size_t
        {
            const auto n = ::pread (fd, dest, size, base + (off_t) offset);
            return n < 0 ? 0 : (std::size_t) n;
        },
        streamed);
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

std::uint32_t nextRandom (std::uint32_t& state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}
} // namespace

//==============================================================================
juce::String Encoding::describe() const
{
    if (isLossy())
        return codec;
    return juce::String (bits) + "-bit" + (isFloat ? " float" : "");
}

juce::String Encoding::optionText() const
{
    return isLossy() ? codec : juce::String (bits) + (isFloat ? "f" : "");
}

bool OutputFormat::canHold (const Encoding& e) const noexcept
{
    if (isLossy() || e.isLossy())
        return isLossy() && e.isLossy();
    if (e.isFloat)
        return holdsFloat && e.bits == 32;
    switch (e.bits)
    {
        case 8: return holds8;
        case 16:
        case 24: return true;
        case 32: return holds32;
        default: return false;
    }
}

const std::vector<OutputFormat>& outputFormats()
{
    const std::vector<int> opusRates { 8000, 12000, 16000, 24000, 48000 };
    const std::vector<int> mp3Rates { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
    static const std::vector<OutputFormat> formats {
        { "wav", "WAV", { ".wav", ".wave" }, SF_FORMAT_WAV, 0, true, true, true, true, {} },
        { "aiff", "AIFF", { ".aif", ".aiff", ".aifc" }, SF_FORMAT_AIFF, 0, false, true, true, true, {} },
        { "flac", "FLAC", { ".flac" }, SF_FORMAT_FLAC, 0, true, false, true, false, {} },
        { "ogg", "Ogg Vorbis", { ".ogg", ".oga" }, SF_FORMAT_OGG, SF_FORMAT_VORBIS, true, false, false, false, {} },
        { "opus", "Opus", { ".opus" }, SF_FORMAT_OGG, SF_FORMAT_OPUS, true, false, false, false, opusRates },
        { "mp3", "MP3", { ".mp3" }, SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, true, false, false, false, mp3Rates },
        { "w64", "W64", { ".w64" }, SF_FORMAT_W64, 0, false, true, true, true, {} },
        { "rf64", "RF64", { ".rf64" }, SF_FORMAT_RF64, 0, false, true, true, true, {} },
        { "caf", "CAF", { ".caf" }, SF_FORMAT_CAF, 0, false, true, true, true, {} },
    };
    return formats;
}

const OutputFormat* findOutputFormat (const juce::String& name)
{
    const auto wanted = name.toLowerCase();
    for (const auto& f : outputFormats())
        if (wanted == f.name || f.extensions.contains ("." + wanted))
            return &f;
    return nullptr;
}

const OutputFormat* outputFormatForPath (const juce::String& path)
{
    const auto ext = juce::File::createFileWithoutCheckingPath (path).getFileExtension().toLowerCase();
    for (const auto& f : outputFormats())
        if (f.extensions.contains (ext))
            return &f;
    return nullptr;
}

void Metadata::shiftTimeReference (juce::int64 frames)
{
    if (frames == 0 || broadcastInfo.size() != sizeof (BroadcastInfo))
        return;
    BroadcastInfo bext;
    std::memcpy (&bext, broadcastInfo.data(), sizeof (bext));
    const auto reference = ((std::uint64_t) bext.time_reference_high << 32) | bext.time_reference_low;
    const auto shifted = reference + (std::uint64_t) frames;
    bext.time_reference_low = (std::uint32_t) shifted;
    bext.time_reference_high = (std::uint32_t) (shifted >> 32);
    std::memcpy (broadcastInfo.data(), &bext, sizeof (bext));
}

Metadata Metadata::readFrom (sf_private_tag* file)
{
    Metadata m;
    for (const int type : sfStringTypes)
        if (const char* s = sf_get_string (file, type); s != nullptr && *s != 0)
            m.strings.push_back ({ type, juce::String::fromUTF8 (s) });

    BroadcastInfo bext {};
    if (sf_command (file, SFC_GET_BROADCAST_INFO, &bext, sizeof (bext)) == SF_TRUE)
        m.broadcastInfo.assign (reinterpret_cast<const char*> (&bext),
                                reinterpret_cast<const char*> (&bext) + sizeof (bext));
    return m;
}

void Metadata::writeTo (sf_private_tag* file) const
{
    for (const auto& [type, value] : strings)
        sf_set_string (file, type, value.toRawUTF8());
    if (broadcastInfo.size() == sizeof (BroadcastInfo))
    {
        BroadcastInfo bext;
        std::memcpy (&bext, broadcastInfo.data(), sizeof (bext));
        // libsndfile refuses a size beyond what the coding history needs.
        const auto size = juce::jmax (sizeof (SF_BROADCAST_INFO),
                                      offsetof (BroadcastInfo, coding_history) + bext.coding_history_size);
        sf_command (file, SFC_SET_BROADCAST_INFO, &bext, (int) size);
    }
}

juce::String Metadata::nameOf (int type)
{
    switch (type)
    {
        case SF_STR_TITLE: return "title";
        case SF_STR_ARTIST: return "artist";
        case SF_STR_ALBUM: return "album";
        case SF_STR_DATE: return "date";
        case SF_STR_COMMENT: return "comment";
        case SF_STR_GENRE: return "genre";
        case SF_STR_TRACKNUMBER: return "tracknumber";
        case SF_STR_COPYRIGHT: return "copyright";
        case SF_STR_LICENSE: return "license";
        case SF_STR_SOFTWARE: return "software";
        default: return "tag";
    }
}

//==============================================================================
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
        oggPages = oggPagesOf (fd, base);
    }
    else if (stored.container == ContainerLength::Container::flac)
    {
        struct stat st
        {
        };
        if (::fstat (fd, &st) == 0)
            flacFrames = checkFlacFrames (
                [fd, base] (std::int64_t offset, void* dest, std::size_t size) -> std::size_t
                {
                    const auto n = ::pread (fd, dest, size, base + (off_t) offset);
                    return n < 0 ? 0 : (std::size_t) n;
                },
                stored.dataOffset, (std::int64_t) st.st_size - (std::int64_t) base);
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

//==============================================================================
/** libsndfile writes through this: a file written at its offsets, or a pipe that takes the
    bytes once, in order. Remembers the system's reason for the first failure. */
struct AudioWriter::Sink
{
    int fd = -1;
    bool ownsFd = false;
    bool seekable = true;
    bool patchWavHeader = false;
    bool released = false;
    std::vector<char> held;
    sf_count_t pos = 0, end = 0;
    int error = 0;

    ~Sink()
    {
        if (ownsFd && fd >= 0)
            ::close (fd);
    }

    static sf_count_t length (void* s) { return static_cast<Sink*> (s)->end; }
    static sf_count_t tell (void* s) { return static_cast<Sink*> (s)->pos; }
    static sf_count_t read (void*, sf_count_t, void*) { return 0; }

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
                const auto endOfWrite = s.pos + count;
                if ((size_t) endOfWrite > s.held.size())
                    s.held.resize ((size_t) endOfWrite);
                std::memcpy (s.held.data() + s.pos, bytes, (size_t) count);
                s.pos = endOfWrite;
                s.end = juce::jmax (s.end, s.pos);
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
            const auto w = s.seekable ? ::pwrite (s.fd, bytes + off, (size_t) (count - off), (off_t) (s.pos + off))
                                      : ::write (s.fd, bytes + off, (size_t) (count - off));
            if (w < 0 && errno == EINTR)
                continue;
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
        sink->seekable = path == "-" && ::fstat (STDOUT_FILENO, &st) == 0 && S_ISREG (st.st_mode)
                      && ::lseek (STDOUT_FILENO, 0, SEEK_CUR) == 0;
        if (! sink->seekable && ! s.format->streams)
            return juce::String (s.format->displayName)
                 + " cannot be streamed (its header is written last); write it to a file or pick --format wav, "
                   "flac, ogg, opus or mp3";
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
    info.samplerate = (int) std::lround (s.sampleRate);
    info.channels = s.channels;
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
    file = sf_open_virtual (&io, SFM_WRITE, &info, sink.get());
    if (file == nullptr)
    {
        if (sink->error != 0)
            return "cannot be written (" + systemReason (sink->error) + ")";
        return "cannot be written as " + juce::String (s.format->displayName) + " ("
             + juce::String (sf_strerror (nullptr)).trimCharactersAtEnd (".") + ")";
    }

    // A PEAK chunk carries the time of writing: the same render would differ byte for byte.
    sf_command (file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    s.metadata.writeTo (file);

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
    if (! sink->seekable)
        sink->release();
    if (failure.isNotEmpty())
        return failure;
    if (sink->error != 0)
        return "cannot be written (" + systemReason (sink->error) + ")";
    if (closed != 0)
        return "cannot be written (" + juce::String (sf_error_number (closed)).trimCharactersAtEnd (".") + ")";

    if (sink->ownsFd)
    {
        const int fd = sink->fd;
        sink->fd = -1;
        if (::close (fd) != 0)
            return "cannot be written (" + systemReason (errno) + ")";
    }

    if (output != nullptr)
    {
        if (! output->commit())
            return "could not be moved into place";
        output.reset();
    }
    return {};
}
} // namespace VelmoraCli
