#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace VelmoraCli
{
/** Names of the Vorbis comments (Ogg Vorbis, Opus, FLAC) that hold more than one value, in
    upper case and in the order first met, from a file's first bytes. libsndfile hands on one
    value per tag, so a render must say what it leaves behind. */
std::vector<std::string> repeatedVorbisComments (const void* data, std::size_t size);
} // namespace VelmoraCli
