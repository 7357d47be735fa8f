#pragma once

#include "ContainerLength.h"

#include <cstdint>
#include <optional>

// Whether a stream's pages or frames are whole, found by walking every one of them and checking
// each against its own checksum: a header alone cannot tell a damaged Ogg or FLAC file.
namespace VelmoraCli
{
/** What a walk over every page of an Ogg file finds: a page whose checksum fails or a gap
    where a page should start (damage), or a last page cut short or without its
    end-of-stream mark (cut off). */
struct OggPages
{
    bool damaged = false, cutOff = false;
};

OggPages checkOggPages (const ContainerLength::ReadAt& read);

/** What a walk over every frame of a FLAC stream finds, frame by frame from its header's
    sync code and numbering to the next one, each checked against its own CRC-16. */
struct FlacFrames
{
    /** The first sample of the first frame that fails its check, is out of sequence or is
        missing; nothing when every frame checks out. */
    std::optional<std::int64_t> faultAt;

    /** The stream ends inside a frame: the first sample of that frame. Cut off, or a last
        frame damaged; the length the header promises tells which. */
    std::optional<std::int64_t> endsInsideFrameAt;
};

/** Walks the frames from `dataOffset` (where the metadata ends) to `size` bytes. */
FlacFrames checkFlacFrames (const ContainerLength::ReadAt& read, std::int64_t dataOffset, std::int64_t size);
} // namespace VelmoraCli
