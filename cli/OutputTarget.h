#pragma once

#include <juce_core/juce_core.h>

namespace VelmoraCli
{
/** How an output is written. A regular file (or a name not yet taken) gets a temporary file
    beside it, renamed into place when complete. A character device or a named pipe is
    written through as a stream, as sox and ffmpeg do: renaming over it would replace the
    device node or the pipe, and a reader waiting on it would get nothing. */
enum class OutputKind
{
    file,
    stream
};

/** What `out` is now (following links). */
OutputKind outputKindOf (const juce::File& out);

/** Opens a device or named pipe for writing (without creating or truncating anything): a
    descriptor, or -1 with errno set. Opening a named pipe waits for its reader. */
int openOutputStream (const juce::File& out);

/** True when standard input is the same file as `out`: a render reading `< song.wav` must
    not replace song.wav. */
bool standardInputIs (const juce::File& out);
} // namespace VelmoraCli
