// Whole-file checks for the compressed formats: JUCE's FLAC and Ogg Vorbis readers fill
// whatever they cannot decode with silence, so a cut-off or damaged file would otherwise
// pass as a quiet one.
#include "StreamChecks.h"

#include <FLAC/stream_decoder.h>
#include <ogg/ogg.h>

namespace VelmoraCli
{
namespace
{
struct FlacScan
{
    FLAC__uint64 promised = 0, decoded = 0, decodedAtFault = 0;
    unsigned sampleRate = 0;
    bool faulty = false;
};

FLAC__StreamDecoderWriteStatus countFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                           const FLAC__int32* const[], void* scan)
{
    static_cast<FlacScan*> (scan)->decoded += frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void readStreamInfo (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* scan)
{
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;

    auto& s = *static_cast<FlacScan*> (scan);
    s.promised = metadata->data.stream_info.total_samples;
    s.sampleRate = metadata->data.stream_info.sample_rate;
}

void noteFault (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* scan)
{
    auto& s = *static_cast<FlacScan*> (scan);
    if (! s.faulty)
    {
        s.faulty = true;
        s.decodedAtFault = s.decoded;
    }
}
} // namespace

juce::String checkFlacStream (const juce::File& file)
{
    FlacScan scan;
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return "could not be checked (out of memory)";

    FLAC__stream_decoder_set_md5_checking (decoder, true);
    const bool decoded = FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), countFrame,
                                                         readStreamInfo, noteFault, &scan)
                          == FLAC__STREAM_DECODER_INIT_STATUS_OK
                      && FLAC__stream_decoder_process_until_end_of_stream (decoder);
    // False when the audio differs from the MD5 sum the encoder stored (if it stored one).
    const bool matchesSum = FLAC__stream_decoder_finish (decoder);
    FLAC__stream_decoder_delete (decoder);

    if (! decoded)
        return "is damaged: its FLAC stream cannot be decoded";

    // Nothing decoded after the first fault: the file stops where the fault is.
    const bool brokeOff = ! scan.faulty || scan.decodedAtFault == scan.decoded;
    if (scan.promised > 0 && scan.decoded < scan.promised && brokeOff)
        return "is truncated: its header promises " + juce::String ((juce::int64) scan.promised)
             + " samples but the file holds " + juce::String ((juce::int64) scan.decoded);

    if (scan.faulty)
        return "is damaged: its FLAC data fails a check at "
             + juce::String ((double) scan.decodedAtFault / juce::jmax (1u, scan.sampleRate), 2) + " s";

    if (! matchesSum)
        return "is damaged: its audio does not match the checksum in its header";

    return {};
}

juce::String checkOggStream (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return "cannot be read (" + in.getStatus().getErrorMessage() + ")";

    ogg_sync_state sync;
    ogg_sync_init (&sync);
    ogg_page page;
    bool skippedBytes = false, lastPageEndsStream = false;

    for (;;)
    {
        const int got = ogg_sync_pageout (&sync, &page);
        if (got > 0)
        {
            lastPageEndsStream = ogg_page_eos (&page) != 0;
            continue;
        }
        // Bytes between pages that do not make one: a page failed its checksum.
        if (got < 0)
        {
            skippedBytes = true;
            continue;
        }

        constexpr int chunk = 1 << 16;
        char* buffer = ogg_sync_buffer (&sync, chunk);
        const int read = in.read (buffer, chunk);
        if (read <= 0)
            break;
        ogg_sync_wrote (&sync, read);
    }

    const bool partialPage = sync.fill > sync.returned;
    ogg_sync_clear (&sync);

    if (skippedBytes)
        return "is damaged: a page of its Ogg stream fails its checksum";
    if (partialPage || ! lastPageEndsStream)
        return "is truncated: its Ogg stream breaks off before its last page";
    return {};
}
} // namespace VelmoraCli
