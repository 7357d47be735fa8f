#include "ContainerLength.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace VelmoraCli
{
namespace
{
using Container = ContainerLength::Container;

std::uint32_t le32 (const std::uint8_t* p)
{
    return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24;
}
std::uint64_t le64 (const std::uint8_t* p)
{
    return (std::uint64_t) le32 (p) | (std::uint64_t) le32 (p + 4) << 32;
}
std::uint16_t le16 (const std::uint8_t* p)
{
    return (std::uint16_t) (p[0] | p[1] << 8);
}
std::uint32_t be32 (const std::uint8_t* p)
{
    return (std::uint32_t) p[0] << 24 | (std::uint32_t) p[1] << 16 | (std::uint32_t) p[2] << 8 | (std::uint32_t) p[3];
}
std::uint64_t be64 (const std::uint8_t* p)
{
    return (std::uint64_t) be32 (p) << 32 | be32 (p + 4);
}
std::uint16_t be16 (const std::uint8_t* p)
{
    return (std::uint16_t) (p[0] << 8 | p[1]);
}

struct Bytes
{
    const ContainerLength::ReadAt& read;

    /** Exactly n bytes at offset, or false. */
    bool get (std::int64_t offset, void* dest, std::size_t n) const
    {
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

bool is32BitPlaceholder (std::uint64_t bytes, bool streamed)
{
    return bytes == 0xffffffffu || (bytes >= soxPlaceholderFloor && bytes <= soxPlaceholderCeiling)
        || (streamed && bytes >= streamPlaceholderFloor);
}

ContainerLength parseWav (const Bytes& in, bool bigEndian, bool rf64, bool streamed)
{
    ContainerLength r;
    r.container = rf64 ? Container::rf64 : Container::wav;
    const auto u32 = [bigEndian] (const std::uint8_t* p) { return bigEndian ? be32 (p) : le32 (p); };
    const auto u16 = [bigEndian] (const std::uint8_t* p) { return bigEndian ? be16 (p) : le16 (p); };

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
            if (framesAreBlocks (u16 (fmt)))
                blockAlign = u16 (fmt + 12);
        }
        else if (std::memcmp (head, "ds64", 4) == 0)
        {
            std::uint8_t ds[16];
            if (! in.get (pos + 8, ds, 16))
                return r;
            ds64Data = le64 (ds + 8);
        }
        else if (std::memcmp (head, "data", 4) == 0)
        {
            r.dataOffset = pos + 8;
            std::uint64_t bytes = size;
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
            if (blockAlign > 0)
                r.frames = (std::int64_t) (bytes / (std::uint64_t) blockAlign);
            return r;
        }
        pos += 8 + (std::int64_t) size + (std::int64_t) (size & 1);
    }
    return r;
}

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
            r.ieeeFloat = tag == 3 || (tag == 0xfffe && in.get (pos + 24 + 24, subFormat, 2) && le16 (subFormat) == 3);
        }
        else if (known && std::memcmp (head, "data", 4) == 0)
        {
            r.dataOffset = pos + 24;
            if (size < 24 || size == ~(std::uint64_t) 0)
                return r;
            if (blockAlign > 0)
                r.frames = (std::int64_t) ((size - 24) / (std::uint64_t) blockAlign);
            return r;
        }
        if (size < 24)
            return r;
        pos += (std::int64_t) ((size + 7) & ~(std::uint64_t) 7);
    }
    return r;
}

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
            frameBytes = be16 (comm) * ((be16 (comm + 6) + 7) / 8);
        }
        else if (std::memcmp (head, "SSND", 4) == 0)
        {
            std::uint8_t ssnd[4];
            if (! in.get (pos + 8, ssnd, 4))
                break;
            r.dataOffset = pos + 16 + be32 (ssnd);
            if (is32BitPlaceholder (size, streamed))
                break; // nothing after it can be found
        }
        pos += 8 + (std::int64_t) size + (std::int64_t) (size & 1);
    }
    if (! frames)
        return r;
    const auto bytes = (std::uint64_t) *frames * (std::uint64_t) frameBytes;
    if (frameBytes > 0 && is32BitPlaceholder (bytes, streamed))
        return r;
    if (*frames == 0 && r.dataOffset >= 0 && (streamed || in.hasByteAt (r.dataOffset)))
        return r;
    r.frames = (std::int64_t) *frames;
    return r;
}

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
            framesPerPacket = be32 (desc + 20);
        }
        else if (std::memcmp (head, "pakt", 4) == 0)
        {
            std::uint8_t pakt[16];
            if (! in.get (pos + 12, pakt, 16))
                return r;
            validFrames = (std::int64_t) be64 (pakt + 8);
        }
        else if (std::memcmp (head, "data", 4) == 0)
        {
            r.dataOffset = pos + 16; // after the edit count
            if (size < 4)
                break; // -1: the data runs to the end of the file, its length unknown
            dataBytes = size - 4;
        }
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

std::int64_t id3Size (const Bytes& in, std::int64_t pos)
{
    std::uint8_t h[10];
    if (! in.get (pos, h, 10) || std::memcmp (h, "ID3", 3) != 0)
        return 0;
    const std::int64_t size = (h[6] & 0x7f) << 21 | (h[7] & 0x7f) << 14 | (h[8] & 0x7f) << 7 | (h[9] & 0x7f);
    return 10 + size + ((h[5] & 0x10) != 0 ? 10 : 0);
}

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
        const int layer = (h[1] >> 1) & 3;  // 1: III, 2: II, 3: I
        const int bitrate = h[2] >> 4, rate = (h[2] >> 2) & 3;
        if (version == 1 || layer == 0 || bitrate == 0 || bitrate == 15 || rate == 3)
            continue;
        r.container = Container::mp3;
        const bool mono = (h[3] >> 6) == 3;
        const int sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        const int samplesPerFrame = layer == 3 ? 384 : (layer == 2 || version == 3) ? 1152 : 576;

        std::uint8_t tag[160] = {};
        const auto at = start + (std::int64_t) i;
        in.read (at + 4 + sideInfo, tag, sizeof (tag));
        if (std::memcmp (tag, "Xing", 4) == 0 || std::memcmp (tag, "Info", 4) == 0)
        {
            const auto flags = be32 (tag + 4);
            if ((flags & 1) == 0)
                return r;
            const auto frames = be32 (tag + 8);
            if (frames == 0)
                return r; // written before the encoder knew, never filled in
            // An encoder's delay and padding, in the LAME extension after the optional fields.
            std::size_t lame = 12; // "Xing", its flags and the frame count
            lame += (flags & 2) != 0 ? 4u : 0u;
            lame += (flags & 4) != 0 ? 100u : 0u;
            lame += (flags & 8) != 0 ? 4u : 0u;
            std::int64_t trimmed = 0;
            if (lame + 24 <= sizeof (tag) && (std::memcmp (tag + lame, "LAME", 4) == 0 || std::memcmp (tag + lame, "Lavc", 4) == 0
                                              || std::memcmp (tag + lame, "Lavf", 4) == 0))
            {
                const auto* d = tag + lame + 21;
                trimmed = (d[0] << 4 | d[1] >> 4) + ((d[1] & 0x0f) << 8 | d[2]);
            }
            r.frames = (std::int64_t) frames * samplesPerFrame - trimmed;
            return r;
        }
        std::uint8_t vbri[18] = {};
        in.read (at + 4 + 32, vbri, sizeof (vbri));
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
    if (std::memcmp (magic, "FORM", 4) == 0 && (std::memcmp (magic + 8, "AIFF", 4) == 0 || std::memcmp (magic + 8, "AIFC", 4) == 0))
        return parseAiff (in, streamed);
    if (std::memcmp (magic, "caff", 4) == 0)
        return parseCaf (in);
    if (std::memcmp (magic, "OggS", 4) == 0)
    {
        ContainerLength r;
        r.container = Container::ogg; // granule positions are no length: read to the end
        return r;
    }

    const auto start = id3Size (in, 0);
    std::uint8_t after[4] = {};
    in.get (start, after, 4);
    if (std::memcmp (after, "fLaC", 4) == 0)
        return parseFlac (in, start);
    return parseMp3 (in, start);
}

ContainerLength::ReadAt ContainerLength::inMemory (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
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

namespace
{
/** Ogg's page checksum: CRC-32 with polynomial 0x04c11db7, no reflection, starting at 0. */
struct OggCrc
{
    std::uint32_t table[256];

    OggCrc()
    {
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            std::uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            table[i] = r;
        }
    }

    std::uint32_t update (std::uint32_t crc, const std::uint8_t* p, std::size_t n) const
    {
        for (std::size_t i = 0; i < n; ++i)
            crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xff];
        return crc;
    }
};
} // namespace

OggPages checkOggPages (const ContainerLength::ReadAt& read)
{
    static const OggCrc crc;
    OggPages result;
    std::vector<std::uint8_t> page (27 + 255 + 255 * 255);
    std::int64_t pos = 0;
    bool lastWasEnd = false;
    for (;;)
    {
        const auto got = read (pos, page.data(), 27);
        if (got == 0)
            break; // the end of the file, between pages
        if (got < 27 || std::memcmp (page.data(), "OggS", 4) != 0)
        {
            // Bytes after the last stream's end are not audio; anywhere else, a page is missing.
            if (! lastWasEnd)
            {
                const bool headerCut = got < 27 && std::memcmp (page.data(), "OggS", std::min<std::size_t> (got, 4)) == 0;
                (headerCut ? result.cutOff : result.damaged) = true;
            }
            return result;
        }
        const std::size_t segments = page[26];
        if (read (pos + 27, page.data() + 27, segments) < segments)
        {
            result.cutOff = true;
            return result;
        }
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += page[27 + i];
        const auto header = 27 + segments;
        if (read (pos + (std::int64_t) header, page.data() + header, body) < body)
        {
            result.cutOff = true;
            return result;
        }
        const auto stored = le32 (page.data() + 22);
        std::memset (page.data() + 22, 0, 4);
        if (crc.update (0, page.data(), header + body) != stored)
        {
            result.damaged = true;
            return result;
        }
        lastWasEnd = (page[5] & 0x04) != 0;
        pos += (std::int64_t) (header + body);
    }
    result.cutOff = ! lastWasEnd;
    return result;
}

namespace
{
/** FLAC's CRC-16 (polynomial 0x8005, MSB first, no reflection), eight bytes at a time. Over a
    whole frame, its stored CRC included, it comes to 0. */
struct FlacCrc16
{
    std::uint16_t table[8][256];

    FlacCrc16()
    {
        for (std::uint32_t b = 0; b < 256; ++b)
        {
            std::uint32_t c = b << 8;
            for (int i = 0; i < 8; ++i)
                c = (c & 0x8000) != 0 ? (c << 1) ^ 0x8005 : c << 1;
            table[0][b] = (std::uint16_t) c;
        }
        for (int k = 1; k < 8; ++k)
            for (int b = 0; b < 256; ++b)
                table[k][b] = (std::uint16_t) ((table[k - 1][b] << 8) ^ table[0][table[k - 1][b] >> 8]);
    }

    std::uint16_t update (std::uint16_t crc, const std::uint8_t* p, std::size_t n) const
    {
        for (; n >= 8; p += 8, n -= 8)
        {
            const auto c = (std::uint16_t) (crc ^ (p[0] << 8 | p[1]));
            crc = (std::uint16_t) (table[7][c >> 8] ^ table[6][c & 0xff] ^ table[5][p[2]] ^ table[4][p[3]]
                                   ^ table[3][p[4]] ^ table[2][p[5]] ^ table[1][p[6]] ^ table[0][p[7]]);
        }
        for (; n > 0; ++p, --n)
            crc = (std::uint16_t) ((crc << 8) ^ table[0][(crc >> 8) ^ *p]);
        return crc;
    }
};

std::uint8_t flacCrc8 (const std::uint8_t* p, std::size_t n)
{
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (std::uint8_t) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

/** A frame header's fields that say where the frame sits in the stream. */
struct FlacFrameHeader
{
    std::int64_t number = 0; // frame number, or first sample with variable block sizes
    int blockSize = 0;
    bool variable = false;
    int rateCode = 0, channels = 0, bitsCode = 0;

    bool sameStreamAs (const FlacFrameHeader& o) const
    {
        return variable == o.variable && rateCode == o.rateCode && channels == o.channels && bitsCode == o.bitsCode;
    }
};

/** The header at `p` (at least 16 bytes), if it is one: sync code, valid fields, its CRC-8. */
std::optional<FlacFrameHeader> parseFlacFrameHeader (const std::uint8_t* p)
{
    if (p[0] != 0xff || (p[1] & 0xfe) != 0xf8)
        return std::nullopt;
    FlacFrameHeader h;
    h.variable = (p[1] & 1) != 0;
    const int blockCode = p[2] >> 4;
    h.rateCode = p[2] & 0x0f;
    const int channelCode = p[3] >> 4;
    h.bitsCode = (p[3] >> 1) & 7;
    if (blockCode == 0 || h.rateCode == 15 || channelCode > 10 || h.bitsCode == 3 || (p[3] & 1) != 0)
        return std::nullopt;
    h.channels = channelCode < 8 ? channelCode + 1 : 2;

    // The frame or sample number, coded as UTF-8 extended to 36 bits.
    std::size_t at = 4;
    int more = 0;
    std::int64_t v = p[at];
    if (v < 0x80)
        more = 0;
    else if ((v & 0xe0) == 0xc0)
        more = 1, v &= 0x1f;
    else if ((v & 0xf0) == 0xe0)
        more = 2, v &= 0x0f;
    else if ((v & 0xf8) == 0xf0)
        more = 3, v &= 0x07;
    else if ((v & 0xfc) == 0xf8)
        more = 4, v &= 0x03;
    else if ((v & 0xfe) == 0xfc)
        more = 5, v &= 0x01;
    else if (v == 0xfe && h.variable)
        more = 6, v = 0;
    else
        return std::nullopt;
    ++at;
    for (int i = 0; i < more; ++i, ++at)
    {
        if ((p[at] & 0xc0) != 0x80)
            return std::nullopt;
        v = v << 6 | (p[at] & 0x3f);
    }
    h.number = v;

    if (blockCode == 1)
        h.blockSize = 192;
    else if (blockCode <= 5)
        h.blockSize = 576 << (blockCode - 2);
    else if (blockCode == 6)
        h.blockSize = p[at++] + 1;
    else if (blockCode == 7)
        h.blockSize = (p[at] << 8 | p[at + 1]) + 1, at += 2;
    else
        h.blockSize = 256 << (blockCode - 8);

    if (h.rateCode == 12)
        at += 1;
    else if (h.rateCode == 13 || h.rateCode == 14)
        at += 2;

    if (flacCrc8 (p, at) != p[at])
        return std::nullopt;
    return h;
}
} // namespace

FlacFrames checkFlacFrames (const ContainerLength::ReadAt& read, std::int64_t dataOffset, std::int64_t size)
{
    static const FlacCrc16 crc16;
    FlacFrames result;

    // An ID3v1 tag at the very end is no part of the last frame.
    std::uint8_t tag[3] = {};
    if (size - dataOffset > 128 && read (size - 128, tag, 3) == 3 && std::memcmp (tag, "TAG", 3) == 0)
        size -= 128;
    if (dataOffset < 0 || dataOffset >= size)
        return result;

    // The bytes from `bufferStart` on, with room past the window for a header that starts in it.
    constexpr std::size_t window = 1 << 20, headerRoom = 16;
    std::vector<std::uint8_t> buffer (window + headerRoom);
    std::int64_t bufferStart = -1;
    const auto bytesAt = [&] (std::int64_t pos) -> const std::uint8_t*
    {
        if (bufferStart < 0 || pos < bufferStart
            || pos + (std::int64_t) headerRoom >= bufferStart + (std::int64_t) window)
        {
            bufferStart = pos;
            const auto got = read (pos, buffer.data(), buffer.size());
            std::fill (buffer.begin() + (std::ptrdiff_t) got, buffer.end(), std::uint8_t { 0 });
        }
        return buffer.data() + (pos - bufferStart);
    };

    auto current = parseFlacFrameHeader (bytesAt (dataOffset));
    if (! current)
    {
        result.faultAt = 0;
        return result;
    }
    const auto first = *current;
    // Fixed block sizes number frames; every frame but the last has the first one's size.
    const auto firstSample = [&first] (const FlacFrameHeader& h)
    { return h.variable ? h.number : h.number * first.blockSize; };

    std::uint16_t crc = 0;   // over the current frame's bytes up to `pos`
    bool nextFailed = false; // the next frame's header was seen, the CRC up to it wrong
    std::int64_t pos = dataOffset;
    std::int64_t scan = dataOffset + 1; // where the next sync code may start
    while (scan < size)
    {
        // The next byte that could start a sync code, and the CRC up to it.
        std::int64_t next = scan;
        while (next < size)
        {
            const auto* p = bytesAt (next);
            const auto span = (std::size_t) std::min<std::int64_t> (
                size - next, (std::int64_t) window - (next - bufferStart) - (std::int64_t) headerRoom);
            const auto* ff = static_cast<const std::uint8_t*> (std::memchr (p, 0xff, span));
            if (ff != nullptr)
            {
                next += ff - p;
                break;
            }
            next += (std::int64_t) span;
        }
        for (std::int64_t at = pos; at < next;)
        {
            const auto* p = bytesAt (at);
            const auto n = (std::size_t) std::min<std::int64_t> (next - at, (std::int64_t) window - (at - bufferStart)
                                                                                - (std::int64_t) headerRoom);
            crc = crc16.update (crc, p, n);
            at += (std::int64_t) n;
        }
        pos = next;
        if (next >= size)
            break;

        if (next + 2 <= size)
        {
            if (const auto h = parseFlacFrameHeader (bytesAt (next)); h && h->sameStreamAs (first))
            {
                const auto expected = firstSample (*current) + current->blockSize;
                const auto at = firstSample (*h);
                if (at == expected && crc == 0)
                {
                    current = h;
                    crc = 0;
                    nextFailed = false;
                }
                else if (at == expected)
                {
                    nextFailed = true; // this frame fails its check, or the sync code is in its data
                }
                else if (at > expected && at - expected <= (std::int64_t) 64 * 65536)
                {
                    // Frames are missing, or this one's bytes fail its check.
                    result.faultAt = firstSample (*current);
                    return result;
                }
            }
        }
        scan = next + 1;
    }

    if (crc != 0)
        (nextFailed ? result.faultAt : result.endsInsideFrameAt) = firstSample (*current);
    return result;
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
        case Container::unknown: break;
    }
    return "audio";
}
} // namespace VelmoraCli
