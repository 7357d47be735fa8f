/*
 * Reads a file's length claim straight from its container header through a caller-supplied ReadAt,
 * so the bytes can come from disk, a pipe's first bytes or memory. parse matches the first 16
 * bytes against each container signature and hands a Bytes wrapper to one per-format walker. Input
 * that matches none is skipped past any ID3v2 tag and tried as FLAC, else scanned as MP3. Each
 * walker steps chunk by chunk, capped at maxChunks, and returns early with frames empty when a
 * read falls short or a size is a placeholder. `streamed` widens what counts as a placeholder.
 */
#include "ContainerLength.h"

#include "ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace VelmoraCli
{
namespace
{
using Container = ContainerLength::Container;

using namespace byteOrder;

// Turns a short read into failure, so header fields are read whole or not at all; parseMp3 calls
// read directly where a partial buffer will do.
struct Bytes
{
    // Held by reference, so a Bytes must not outlive the ReadAt it wraps; parse keeps both on its
    // own stack.
    const ContainerLength::ReadAt& read;

    /** Exactly n bytes at offset, or false. */
    bool get (std::int64_t offset, void* dest, std::size_t n) const
    {
        // A negative offset, which can arise when a huge 64-bit chunk size is added to pos, is
        // refused before it reaches the reader.
        return offset >= 0 && read (offset, dest, n) == n;
    }
    bool hasByteAt (std::int64_t offset) const
    {
        std::uint8_t b;
        return get (offset, &b, 1);
    }
};

// The fmt tags whose frame is one block, so that a data size in bytes counts frames: PCM,
// float, A-law, mu-law and extensible (of those).
bool framesAreBlocks (int formatTag)
{
    return formatTag == 1 || formatTag == 3 || formatTag == 6 || formatTag == 7 || formatTag == 0xfffe;
}

// Chunk walks stop after this many chunks: a damaged size must not loop for long.
constexpr int maxChunks = 4096;

// Where a writer cannot go back to fill in a stream's length it writes all ones, or (sox)
// the largest whole number of frames under 0x7ffff000 or 0x7f000000 bytes. A real length in
// that narrow band (about 2 GiB) goes unchecked rather than refused.
constexpr std::uint64_t soxPlaceholderFloor = 0x7eff0000u;
constexpr std::uint64_t soxPlaceholderCeiling = 0x7ffff000u;
// Through a pipe a length from there up is taken for a placeholder.
constexpr std::uint64_t streamPlaceholderFloor = 0x7e000000u;

// Example: a 32-bit size of 0x7fffe000 is always a placeholder, while 0x7e800000 or 0x80000000 is
// one only when streamed.
bool is32BitPlaceholder (std::uint64_t bytes, bool streamed)
{
    return bytes == 0xffffffffu || (bytes >= soxPlaceholderFloor && bytes <= soxPlaceholderCeiling)
        || (streamed && bytes >= streamPlaceholderFloor);
}

// Walks RIFF, RIFX and RF64 chunks from offset 12, past the signature, keeping fmt's block align
// and ds64's data size until the data chunk settles the length. bigEndian switches the readers for
// RIFX; ds64 is read little-endian either way.
ContainerLength parseWav (const Bytes& in, bool bigEndian, bool rf64, bool streamed)
{
    ContainerLength r;
    r.container = rf64 ? Container::rf64 : Container::wav;
    const auto u32 = [bigEndian] (const std::uint8_t* p) { return bigEndian ? be32 (p) : le32 (p); };
    const auto u16 = [bigEndian] (const std::uint8_t* p) { return bigEndian ? be16 (p) : le16 (p); };

    // Stays 0 for formats whose frames are not whole blocks, and also when data comes before fmt,
    // leaving frames empty even though the data size is known.
    int blockAlign = 0;
    std::optional<std::uint64_t> ds64Data;
    std::int64_t pos = 12;
    for (int n = 0; n < maxChunks; ++n)
    {
        std::uint8_t head[8];
        if (! in.get (pos, head, 8))
            return r;
        const std::uint64_t size = u32 (head + 4);
        if (std::memcmp (head, "fmt ", 4) == 0)
        {
            std::uint8_t fmt[16];
            if (! in.get (pos + 8, fmt, 16))
                return r;
            // Bytes 0-1 of the fmt body hold the format tag, and bytes 12-13 the block align: the
            // bytes per frame across all channels.
            if (framesAreBlocks (u16 (fmt)))
                blockAlign = u16 (fmt + 12);
        }
        else if (std::memcmp (head, "ds64", 4) == 0)
        {
            std::uint8_t ds[16];
            if (! in.get (pos + 8, ds, 16))
                return r;
            // The ds64 body holds the RIFF size first, then the data size at offset 8.
            ds64Data = le64 (ds + 8);
        }
        else if (std::memcmp (head, "data", 4) == 0)
        {
            r.dataOffset = pos + 8;
            std::uint64_t bytes = size;
            // RF64 writes all ones in the data chunk header and keeps the real size in ds64; a
            // ds64 value that is missing, zero or all ones leaves frames empty.
            if (rf64 && size == 0xffffffffu)
            {
                if (! ds64Data || *ds64Data == 0 || *ds64Data == ~(std::uint64_t) 0)
                    return r;
                bytes = *ds64Data;
            }
            else if (is32BitPlaceholder (bytes, streamed))
            {
                return r;
            }
            // A zero size with audio after it is a writer that never came back.
            if (bytes == 0 && (streamed || in.hasByteAt (r.dataOffset)))
                return r;
            // Example: 1,764,000 bytes of 16-bit stereo (block align 4) give 441,000 frames, ten
            // seconds at 44.1 kHz.
            if (blockAlign > 0)
                r.frames = (std::int64_t) (bytes / (std::uint64_t) blockAlign);
            return r;
        }
        // Chunk bodies are padded to an even length: a size of 5 advances pos by 8 + 5 + 1 = 14.
        pos += 8 + (std::int64_t) size + (std::int64_t) (size & 1);
    }
    return r;
}

// Walks the 64-bit variant from offset 40; each chunk header is a 16-byte id followed by a 64-bit
// size, and chunks sit on 8-byte boundaries.
ContainerLength parseW64 (const Bytes& in)
{
    // Chunk ids are GUIDs: four letters, then this tail for "fmt " and "data".
    static constexpr std::uint8_t tail[12] = { 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
    ContainerLength r;
    r.container = Container::w64;
    int blockAlign = 0;
    std::int64_t pos = 40;
    for (int n = 0; n < maxChunks; ++n)
    {
        std::uint8_t head[24];
        if (! in.get (pos, head, 24))
            return r;
        const auto size = le64 (head + 16); // includes the 24 bytes of its own header
        const bool known = std::memcmp (head + 4, tail, 12) == 0;
        if (known && std::memcmp (head, "fmt ", 4) == 0)
        {
            std::uint8_t fmt[16];
            if (! in.get (pos + 24, fmt, 16))
                return r;
            const int tag = le16 (fmt);
            if (framesAreBlocks (tag))
                blockAlign = le16 (fmt + 12);
            std::uint8_t subFormat[2] = {};
            // Tag 3 is float directly; for the extensible tag the subformat's first two bytes, 24
            // bytes into the fmt body, must read 3. A failed read leaves ieeeFloat false.
            r.ieeeFloat = tag == 3 || (tag == 0xfffe && in.get (pos + 24 + 24, subFormat, 2) && le16 (subFormat) == 3);
        }
        else if (known && std::memcmp (head, "data", 4) == 0)
        {
            r.dataOffset = pos + 24;
            // A size below 24 cannot cover its own header, and all ones is a placeholder; either
            // leaves frames empty but keeps dataOffset.
            if (size < 24 || size == ~(std::uint64_t) 0)
                return r;
            if (blockAlign > 0)
                r.frames = (std::int64_t) ((size - 24) / (std::uint64_t) blockAlign);
            return r;
        }
        // A size under 24 is damaged, and a zero would re-read the same chunk until maxChunks.
        if (size < 24)
            return r;
        // Rounds up to a multiple of 8: a size of 50 advances pos by 56.
        pos += (std::int64_t) ((size + 7) & ~(std::uint64_t) 7);
    }
    return r;
}

// The frame count lives in COMM, not in the data chunk, so the walk runs until both COMM and SSND
// have been seen, in either order, and otherwise stops at the end of readable bytes with what it
// has.
ContainerLength parseAiff (const Bytes& in, bool streamed)
{
    ContainerLength r;
    r.container = Container::aiff;
    std::optional<std::uint32_t> frames;
    int frameBytes = 0;
    std::int64_t pos = 12;
    for (int n = 0; n < maxChunks && (! frames || r.dataOffset < 0); ++n)
    {
        std::uint8_t head[8];
        if (! in.get (pos, head, 8))
            break;
        const std::uint32_t size = be32 (head + 4);
        if (std::memcmp (head, "COMM", 4) == 0)
        {
            std::uint8_t comm[8];
            if (! in.get (pos + 8, comm, 8))
                break;
            frames = be32 (comm + 2);
            // COMM gives channels at 0, frames at 2 and bits per sample at 6; bits round up to
            // whole bytes, so 24-bit stereo is 2 × 3 = 6 bytes a frame.
            frameBytes = be16 (comm) * ((be16 (comm + 6) + 7) / 8);
        }
        else if (std::memcmp (head, "SSND", 4) == 0)
        {
            std::uint8_t ssnd[4];
            if (! in.get (pos + 8, ssnd, 4))
                break;
            // 16 covers the 8-byte chunk header plus SSND's offset and block size fields; the
            // stored offset then skips any padding before the samples.
            r.dataOffset = pos + 16 + be32 (ssnd);
            if (is32BitPlaceholder (size, streamed))
                break; // nothing after it can be found
        }
        pos += 8 + (std::int64_t) size + (std::int64_t) (size & 1);
    }
    if (! frames)
        return r;
    // Example: 0x1ffffc00 frames of 16-bit stereo make 0x7ffff000 bytes, a sox placeholder, so
    // frames stays empty.
    const auto bytes = (std::uint64_t) *frames * (std::uint64_t) frameBytes;
    if (frameBytes > 0 && is32BitPlaceholder (bytes, streamed))
        return r;
    // A zero count is only doubted when SSND was found and audio follows it.
    if (*frames == 0 && r.dataOffset >= 0 && (streamed || in.hasByteAt (r.dataOffset)))
        return r;
    r.frames = (std::int64_t) *frames;
    return r;
}

// Chunk headers are a 4-byte type and a 64-bit big-endian size, from offset 8. A packet table's
// valid frame count takes precedence over a count derived from the data size.
ContainerLength parseCaf (const Bytes& in)
{
    ContainerLength r;
    r.container = Container::caf;
    std::uint32_t bytesPerPacket = 0, framesPerPacket = 0;
    std::optional<std::int64_t> validFrames, dataBytes;
    std::int64_t pos = 8;
    for (int n = 0; n < maxChunks; ++n)
    {
        std::uint8_t head[12];
        if (! in.get (pos, head, 12))
            break;
        const auto size = (std::int64_t) be64 (head + 4);
        if (std::memcmp (head, "desc", 4) == 0)
        {
            std::uint8_t desc[32];
            if (! in.get (pos + 12, desc, 32))
                return r;
            bytesPerPacket = be32 (desc + 16);
            // desc gives bytes per packet at 16 and frames per packet at 20; with 0 bytes per
            // packet only pakt can give a length.
            framesPerPacket = be32 (desc + 20);
        }
        else if (std::memcmp (head, "pakt", 4) == 0)
        {
            std::uint8_t pakt[16];
            if (! in.get (pos + 12, pakt, 16))
                return r;
            // The valid frame count follows the 64-bit packet count at the start of pakt.
            validFrames = (std::int64_t) be64 (pakt + 8);
        }
        else if (std::memcmp (head, "data", 4) == 0)
        {
            r.dataOffset = pos + 16; // after the edit count
            if (size < 4)
                break; // -1: the data runs to the end of the file, its length unknown
            dataBytes = size - 4;
        }
        // A negative size cannot be stepped over, so any size with its top bit set ends the walk.
        if (size < 0)
            break;
        pos += 12 + size;
    }
    if (validFrames)
        r.frames = *validFrames;
    else if (dataBytes && bytesPerPacket > 0)
        r.frames = *dataBytes / bytesPerPacket * (std::int64_t) std::max<std::uint32_t> (1, framesPerPacket);
    return r;
}

// Bytes to skip for an ID3v2 tag at pos, or 0 when there is none: four 7-bit syncsafe size bytes,
// plus the 10-byte header, plus 10 when the footer flag is set. Example: size bytes 00 00 02 01
// give 257, so 267 bytes are skipped.
std::int64_t id3Size (const Bytes& in, std::int64_t pos)
{
    std::uint8_t h[10];
    if (! in.get (pos, h, 10) || std::memcmp (h, "ID3", 3) != 0)
        return 0;
    const std::int64_t size = (h[6] & 0x7f) << 21 | (h[7] & 0x7f) << 14 | (h[8] & 0x7f) << 7 | (h[9] & 0x7f);
    return 10 + size + ((h[5] & 0x10) != 0 ? 10 : 0);
}

// After "fLaC" each metadata block has a 4-byte header: a last-block flag in the top bit, the type
// below it and a 24-bit length. Type 0 carries a 36-bit total in the low nibble of byte 13 and
// bytes 14-17. The walk ends after the last block, so dataOffset lands on the first audio frame.
ContainerLength parseFlac (const Bytes& in, std::int64_t start)
{
    ContainerLength r;
    r.container = Container::flac;
    std::int64_t pos = start + 4;
    std::optional<std::uint64_t> total;
    for (int n = 0; n < maxChunks; ++n)
    {
        std::uint8_t head[4];
        if (! in.get (pos, head, 4))
            return r;
        const std::uint32_t size = (std::uint32_t) head[1] << 16 | (std::uint32_t) head[2] << 8 | head[3];
        if ((head[0] & 0x7f) == 0)
        {
            std::uint8_t si[18];
            if (! in.get (pos + 4, si, 18))
                return r;
            total = (std::uint64_t) (si[13] & 0x0f) << 32 | be32 (si + 14);
        }
        pos += 4 + size;
        if ((head[0] & 0x80) != 0)
            break;
    }
    r.dataOffset = pos;
    if (total && *total > 0) // 0: the encoder did not know it (a stream)
        r.frames = (std::int64_t) *total;
    return r;
}

// Scans up to 4096 bytes after any ID3 tag for a frame header and reads the length from the first
// plausible one only: a Xing/Info tag after the side info, else a VBRI tag 32 bytes after the
// header. If no header is found the container stays unknown.
ContainerLength parseMp3 (const Bytes& in, std::int64_t start)
{
    ContainerLength r;
    std::vector<std::uint8_t> buf (4096);
    const auto got = in.read (start, buf.data(), buf.size());
    for (std::size_t i = 0; i + 4 <= got; ++i)
    {
        const auto* h = buf.data() + i;
        if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0)
            continue;
        const int version = (h[1] >> 3) & 3; // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
        const int layer = (h[1] >> 1) & 3;   // 1: III, 2: II, 3: I
        const int bitrate = h[2] >> 4, rate = (h[2] >> 2) & 3;
        // Skips reserved version, layer and sample-rate values and free or invalid bitrates, so
        // stray 0xff bytes are not taken for a frame.
        if (version == 1 || layer == 0 || bitrate == 0 || bitrate == 15 || rate == 3)
            continue;
        r.container = Container::mp3;
        const bool mono = (h[3] >> 6) == 3;
        // Side info is 32 bytes for MPEG 1 stereo, 17 for MPEG 1 mono or MPEG 2/2.5 stereo, and 9
        // for MPEG 2/2.5 mono.
        const int sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        const int samplesPerFrame = layer == 3 ? 384 : (layer == 2 || version == 3) ? 1152 : 576;

        // Zero-filled so a short read fails the tag comparisons.
        std::uint8_t tag[160] = {};
        const auto at = start + (std::int64_t) i;
        in.read (at + 4 + sideInfo, tag, sizeof (tag));
        if (std::memcmp (tag, "Xing", 4) == 0 || std::memcmp (tag, "Info", 4) == 0)
        {
            const auto flags = be32 (tag + 4);
            // Flag bit 0 says a frame count is present.
            if ((flags & 1) == 0)
                return r;
            const auto frames = be32 (tag + 8);
            if (frames == 0)
                return r; // written before the encoder knew, never filled in
            // An encoder's delay and padding, in the LAME extension after the optional fields.
            std::size_t lame = 12; // "Xing", its flags and the frame count
            // Each optional field adds its size: byte count 4, seek table 100, quality 4. With all
            // three, lame is 120, and 120 + 24 fits the 160-byte buffer.
            lame += (flags & 2) != 0 ? 4u : 0u;
            lame += (flags & 4) != 0 ? 100u : 0u;
            lame += (flags & 8) != 0 ? 4u : 0u;
            std::int64_t trimmed = 0;
            if (lame + 24 <= sizeof (tag)
                && (std::memcmp (tag + lame, "LAME", 4) == 0 || std::memcmp (tag + lame, "Lavc", 4) == 0
                    || std::memcmp (tag + lame, "Lavf", 4) == 0))
            {
                const auto* d = tag + lame + 21;
                // 21 bytes into the extension, three bytes hold a 12-bit delay and 12-bit padding.
                // Example: 24 00 F0 gives 576 and 240, so 816 samples are trimmed.
                trimmed = (d[0] << 4 | d[1] >> 4) + ((d[1] & 0x0f) << 8 | d[2]);
            }
            // Example: 100 MPEG 1 Layer III frames give 115,200 − 816 = 114,384 samples.
            r.frames = (std::int64_t) frames * samplesPerFrame - trimmed;
            return r;
        }
        std::uint8_t vbri[18] = {};
        in.read (at + 4 + 32, vbri, sizeof (vbri));
        // The VBRI frame count sits at offset 14 and carries no delay, so nothing is trimmed.
        if (std::memcmp (vbri, "VBRI", 4) == 0 && be32 (vbri + 14) > 0)
            r.frames = (std::int64_t) be32 (vbri + 14) * samplesPerFrame;
        return r;
    }
    return r;
}
} // namespace

ContainerLength ContainerLength::parse (const ReadAt& read, bool streamed)
{
    const Bytes in { read };
    std::uint8_t magic[16] = {};
    // Fewer than 12 readable bytes hold no signature and give an unknown container.
    if (read (0, magic, sizeof (magic)) < 12)
        return {};

    if (std::memcmp (magic, "RIFF", 4) == 0 && std::memcmp (magic + 8, "WAVE", 4) == 0)
        return parseWav (in, false, false, streamed);
    if (std::memcmp (magic, "RIFX", 4) == 0 && std::memcmp (magic + 8, "WAVE", 4) == 0)
        return parseWav (in, true, false, streamed);
    if ((std::memcmp (magic, "RF64", 4) == 0 || std::memcmp (magic, "BW64", 4) == 0)
        && std::memcmp (magic + 8, "WAVE", 4) == 0)
        return parseWav (in, false, true, streamed);
    if (std::memcmp (magic, "riff", 4) == 0 && magic[4] == 0x2e && magic[5] == 0x91)
        return parseW64 (in);
    if (std::memcmp (magic, "FORM", 4) == 0
        && (std::memcmp (magic + 8, "AIFF", 4) == 0 || std::memcmp (magic + 8, "AIFC", 4) == 0))
        return parseAiff (in, streamed);
    if (std::memcmp (magic, "caff", 4) == 0)
        return parseCaf (in);
    if (std::memcmp (magic, "OggS", 4) == 0)
    {
        ContainerLength r;
        r.container = Container::ogg; // granule positions are no length: read to the end
        return r;
    }

    // FLAC and MP3 files can both carry a leading ID3v2 tag; start is 0 when there is none.
    const auto start = id3Size (in, 0);
    std::uint8_t after[4] = {};
    // The result is ignored: a failed read leaves `after` zeroed, which fails the "fLaC" test and
    // sends the bytes to the MP3 scan.
    in.get (start, after, 4);
    if (std::memcmp (after, "fLaC", 4) == 0)
        return parseFlac (in, start);
    return parseMp3 (in, start);
}

ContainerLength::ReadAt ContainerLength::inMemory (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    // Captures the pointer only, so the bytes must outlive every call. An offset at or past the
    // end reads 0 bytes and a read across the end is cut short, which Bytes::get treats as
    // failure.
    return [bytes, size] (std::int64_t offset, void* dest, std::size_t n) -> std::size_t
    {
        if (offset < 0 || (std::uint64_t) offset >= size)
            return 0;
        const auto count = std::min (n, size - (std::size_t) offset);
        std::memcpy (dest, bytes + offset, count);
        return count;
    };
}

ContainerLength ContainerLength::parse (const void* data, std::size_t size, bool streamed)
{
    return parse (inMemory (data, size), streamed);
}

const char* containerName (ContainerLength::Container c)
{
    switch (c)
    {
        case Container::wav: return "WAV";
        case Container::rf64: return "RF64";
        case Container::w64: return "W64";
        case Container::aiff: return "AIFF";
        case Container::caf: return "CAF";
        case Container::flac: return "FLAC";
        case Container::mp3: return "MP3";
        case Container::ogg: return "Ogg";
        // An unknown container falls through to the generic label below.
        case Container::unknown: break;
    }
    return "audio";
}
} // namespace VelmoraCli
