/*
 * Reads unsigned 16-, 32- and 64-bit integers from byte pointers in either byte order, built by
 * shifts so neither alignment nor the host's order matters.
 */
#pragma once

#include <cstdint>

// Integers as file formats store them, little- or big-endian, from unaligned bytes.
namespace VelmoraCli::byteOrder
{
inline std::uint32_t le32 (const std::uint8_t* p)
{
    return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24;
}
inline std::uint64_t le64 (const std::uint8_t* p)
{
    // Low half from the first four bytes, high half from the next four.
    return (std::uint64_t) le32 (p) | (std::uint64_t) le32 (p + 4) << 32;
}
inline std::uint16_t le16 (const std::uint8_t* p)
{
    return (std::uint16_t) (p[0] | p[1] << 8);
}
inline std::uint32_t be32 (const std::uint8_t* p)
{
    return (std::uint32_t) p[0] << 24 | (std::uint32_t) p[1] << 16 | (std::uint32_t) p[2] << 8 | (std::uint32_t) p[3];
}
inline std::uint64_t be64 (const std::uint8_t* p)
{
    // High half from the first four bytes, low half from the next four.
    return (std::uint64_t) be32 (p) << 32 | be32 (p + 4);
}
inline std::uint16_t be16 (const std::uint8_t* p)
{
    return (std::uint16_t) (p[0] << 8 | p[1]);
}
} // namespace VelmoraCli::byteOrder
