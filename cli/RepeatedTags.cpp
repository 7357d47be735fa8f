/*
 * Finds Vorbis comment names that appear more than once by parsing a file's leading bytes. It
 * locates an Ogg stream's second packet, which holds the Vorbis or Opus comment header, or FLAC's
 * comment metadata block. It then walks the comment list and counts names case-insensitively.
 * Truncated input yields an empty or partial list and never reads past size.
 */
#include "RepeatedTags.h"

#include "ByteOrder.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>

namespace VelmoraCli
{
namespace
{
using byteOrder::le32;

/** The comment list itself: vendor string, count, then "NAME=value" strings. */
std::vector<std::string> repeatedIn (const std::uint8_t* p, std::size_t size)
{
    std::vector<std::string> repeated;
    if (size < 8)
        return repeated;
    // Skips the vendor string: a 32-bit little-endian length followed by that many bytes.
    std::size_t pos = 4 + (std::size_t) le32 (p);
    if (pos + 4 > size)
        return repeated;
    const auto count = le32 (p + pos);
    pos += 4;
    std::map<std::string, int> seen;
    for (std::uint32_t i = 0; i < count && pos + 4 <= size; ++i)
    {
        const auto length = (std::size_t) le32 (p + pos);
        pos += 4;
        // Compared as length > size - pos so that a huge length cannot overflow a sum; a truncated
        // entry ends the scan.
        if (length > size - pos)
            break;
        const std::string entry (reinterpret_cast<const char*> (p + pos), length);
        pos += length;
        auto name = entry.substr (0, entry.find ('='));
        std::transform (name.begin(), name.end(), name.begin(), [] (unsigned char c) { return (char) std::toupper (c); });
        // A name is added once, on its second occurrence, which keeps the list in first-met order.
        if (++seen[name] == 2)
            repeated.push_back (name);
    }
    return repeated;
}

/** The second packet of the first Ogg stream, joined from its pages' segments. */
std::vector<std::uint8_t> secondOggPacket (const std::uint8_t* p, std::size_t size)
{
    std::vector<std::uint8_t> packet;
    int packetIndex = 0;
    for (std::size_t pos = 0; pos + 27 <= size && std::memcmp (p + pos, "OggS", 4) == 0;)
    {
        // Byte 26 of the 27-byte page header is the segment count, and the lacing table follows
        // it.
        const int segments = p[pos + 26];
        std::size_t body = pos + 27 + (std::size_t) segments;
        if (body > size)
            break;
        for (int s = 0; s < segments; ++s)
        {
            const std::size_t lace = p[pos + 27 + (std::size_t) s];
            if (body + lace > size)
                return {};
            if (packetIndex == 1)
                packet.insert (packet.end(), p + body, p + body + lace);
            body += lace;
            // A lace under 255 ends a packet. Because of the post-increment, packet 1 ends here
            // and is returned whole, even when it spans pages.
            if (lace < 255 && packetIndex++ == 1)
                return packet;
        }
        pos = body;
    }
    return {};
}
} // namespace

std::vector<std::string> repeatedVorbisComments (const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*> (data);
    if (size >= 4 && std::memcmp (p, "OggS", 4) == 0)
    {
        const auto packet = secondOggPacket (p, size);
        if (packet.size() > 7 && std::memcmp (packet.data(), "\x03vorbis", 7) == 0)
            return repeatedIn (packet.data() + 7, packet.size() - 7);
        if (packet.size() > 8 && std::memcmp (packet.data(), "OpusTags", 8) == 0)
            return repeatedIn (packet.data() + 8, packet.size() - 8);
        return {};
    }
    if (size >= 4 && std::memcmp (p, "fLaC", 4) == 0)
    {
        for (std::size_t pos = 4; pos + 4 <= size;)
        {
            // Each FLAC block header is one flag-and-type byte followed by a 24-bit big-endian
            // length. Type 4 holds the comments, and the top bit marks the last block.
            const std::size_t length = (std::size_t) p[pos + 1] << 16 | (std::size_t) p[pos + 2] << 8 | p[pos + 3];
            if ((p[pos] & 0x7f) == 4)
                return pos + 4 + length <= size ? repeatedIn (p + pos + 4, length) : std::vector<std::string> {};
            if ((p[pos] & 0x80) != 0)
                break;
            pos += 4 + length;
        }
    }
    return {};
}
} // namespace VelmoraCli
