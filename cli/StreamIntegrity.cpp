#include "StreamIntegrity.h"

#include "ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace VelmoraCli
{
using namespace byteOrder;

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
                const bool headerCut =
                    got < 27 && std::memcmp (page.data(), "OggS", std::min<std::size_t> (got, 4)) == 0;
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
} // namespace VelmoraCli
