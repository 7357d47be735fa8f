#pragma once

#include "AudioReader.h"
#include "OfflineSession.h"
#include "Report.h"
#include "TimeRange.h"
#include "analysis/ReferenceProfile.h"

#include <functional>
#include <memory>
#include <vector>

namespace VelmoraCli
{
/** Opens an input and checks that the section fits what its header promises; empty when it
    can be used, else why not (without the file's name). */
juce::String openFor (AudioReader& reader, const juce::String& path, const TimeRange& section);

/** After a pass: empty when the input read to its end undamaged and held the whole section,
    else why not (without the file's name). */
juce::String problemAfterPass (const AudioReader& reader, const TimeRange& section);

/** Hears a file's pass besides the analysis (the tool's timeline picture listens this way). */
struct PassListener
{
    virtual ~PassListener() = default;
    /** Before the pass: the source the session will play, to be wrapped. */
    virtual BlockSource watch (OfflineSession& session, BlockSource source) = 0;
    /** After a pass that read the whole section: its windows, in samples from the section's start. */
    virtual void finished (const std::vector<AnalysisRecord>& windows) = 0;
};

/** Reads one file to its end through a processor of its own, with its loudness, judged against
    `reference` when there is one: the report `analyse` prints. `opened` sees the reader before
    the first block (for a progress bar's length). */
FileReport analyseFile (const juce::String& path, Velmora::TargetMode target, const TimeRange& section,
                        std::shared_ptr<const Velmora::ReferenceProfile> reference,
                        const std::function<void (const AudioReader&)>& opened = {},
                        const ProgressCallback& progress = {}, PassListener* listener = nullptr);
} // namespace VelmoraCli
