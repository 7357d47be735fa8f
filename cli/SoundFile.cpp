/*
 * Describes sample encodings as text, lists the container formats the tool writes with what each
 * can hold, finds one by name or path extension, and carries tags and the broadcast extension
 * between libsndfile files. Metadata::readFrom captures the string tags and the broadcast chunk,
 * the latter as raw bytes; writeTo sets them on a file opened for writing, and shiftTimeReference
 * can adjust the stored time reference in between. The raw bytes are used only when their size
 * equals the 16384-byte-history BroadcastInfo struct, so each function that reinterprets them
 * checks that size first.
 */
#include "SoundFile.h"

#include <sndfile.h>

#include <cstddef>
#include <cstring>

namespace VelmoraCli
{
namespace
{
// The string tags readFrom looks for, in this order; nameOf gives each its lower-case name.
constexpr int sfStringTypes[] = { SF_STR_TITLE, SF_STR_ARTIST,      SF_STR_ALBUM,     SF_STR_DATE,    SF_STR_COMMENT,
                                  SF_STR_GENRE, SF_STR_TRACKNUMBER, SF_STR_COPYRIGHT, SF_STR_LICENSE, SF_STR_SOFTWARE };

using BroadcastInfo = SF_BROADCAST_INFO_VAR (16384);
} // namespace

//==============================================================================
juce::String Encoding::describe() const
{
    // For example, 24 bits and not float give "24-bit", while 32 bits and float give "32-bit
    // float".
    if (isLossy())
        return codec;
    return juce::String (bits) + "-bit" + (isFloat ? " float" : "");
}

juce::String Encoding::optionText() const
{
    // For example, 32-bit float gives "32f" and 16-bit gives "16"; a lossy encoding gives its
    // codec name.
    return isLossy() ? codec : juce::String (bits) + (isFloat ? "f" : "");
}

bool OutputFormat::canHold (const Encoding& e) const noexcept
{
    // Lossy and lossless never mix, and any lossy encoding fits any lossy format because the codec
    // names are not compared.
    if (isLossy() || e.isLossy())
        return isLossy() && e.isLossy();
    // Float fits only as 32 bits, so a 64-bit float encoding fits no format.
    if (e.isFloat)
        return holdsFloat && e.bits == 32;
    switch (e.bits)
    {
        case 8: return holds8;
        case 16:
        // 16 and 24 bits fit every lossless format without a flag.
        case 24: return true;
        case 32: return holds32;
        default: return false;
    }
}

const std::vector<OutputFormat>& outputFormats()
{
    const std::vector<int> opusRates { 8000, 12000, 16000, 24000, 48000 };
    const std::vector<int> mp3Rates { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
    // Fields in order: name, display name, extensions, major, lossy subtype, streams, holdsFloat,
    // holds8, holds32, rates; FLAC, for example, takes 8-bit but neither float nor 32-bit.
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
    // The extension keeps its dot, so "Mix.WAV" gives ".wav".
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
    // Joins the two 32-bit halves: high 1 and low 0 plus 10 frames gives 4294967306, split back
    // into high 1 and low 10; a negative shift subtracts through unsigned wraparound.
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
        // Any type outside the list is named "tag".
        default: return "tag";
    }
}
} // namespace VelmoraCli
