#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace VelmoraCli
{
/** What a file's own header says about its length, read from its bytes rather than from what
    a decoding library makes of them: a library shortens a cut-off file's length to what is
    there, and derives an Ogg stream's length from granule positions that are no length. */
struct ContainerLength
{
    enum class Container
    {
        unknown,
        wav,
        rf64,
        w64,
        aiff,
        caf,
        flac,
        mp3,
        ogg
    };

    Container container = Container::unknown;

    /** The sample frames the header promises; empty when the container stores none (Ogg, an
        MP3 without a Xing/Info/VBRI frame), or when it holds a placeholder written by a
        streaming writer that could not go back (0xFFFFFFFF, sox's 0x7ffff000, a CAF data
        size of -1, a FLAC total of 0), or when the header lies beyond the bytes given. */
    std::optional<std::int64_t> frames;

    /** Where the audio data starts and how many bytes the header gives it, for a container
        with a data chunk; used to tell a header-only file. */
    std::int64_t dataOffset = -1;

    /** The format chunk names IEEE float samples (directly, or as an extensible format's
        subformat); read for W64, whose extensible header libsndfile takes for its bit width
        alone. */
    bool ieeeFloat = false;

    /** Reads up to `size` bytes at `offset` into `dest`; returns how many it could. */
    using ReadAt = std::function<std::size_t (std::int64_t offset, void* dest, std::size_t size)>;

    /** Parses the header of a file or a stream's first bytes. `streamed` says the bytes came
        through a pipe, where a 32-bit size from about 2 GiB up is a writer's placeholder. */
    static ContainerLength parse (const ReadAt& read, bool streamed);

    /** The same over bytes in memory (a pipe's first bytes, or a test's fixture). */
    static ContainerLength parse (const void* data, std::size_t size, bool streamed);

    /** Reads `size` bytes in memory, which must outlive it. */
    static ReadAt inMemory (const void* data, std::size_t size);
};

const char* containerName (ContainerLength::Container c);
} // namespace VelmoraCli
