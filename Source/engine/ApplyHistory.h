#pragma once

#include "analysis/AnalysisTypes.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace Velmora
{
/** Which of the settings Apply writes differ between two sets of them. */
struct ShapingChange
{
    bool mud = false, tightness = false, focus = false, mix = false, correction = false;

    bool any() const noexcept { return mud || tightness || focus || mix || correction; }
};

ShapingChange changedBetween (const ShapingSettings& a, const ShapingSettings& b) noexcept;

/** One Apply: the settings as they were just before it and as it left them. */
struct ApplyStep
{
    ShapingSettings before, after;
};

/** Which side of the last Apply is heard. */
enum class CompareSide
{
    none,   // nothing to compare: no Apply since the history began, or it was undone
    before, // A
    after   // B
};

/** What the history offers now. */
struct ApplyHistoryState
{
    bool canUndo = false, canRedo = false;
    CompareSide compare = CompareSide::none;
};

/** The bookkeeping behind undo, redo and compare of Apply; it writes nothing itself.

    Undo takes back the newest Apply and redo puts it back, for the settings that Apply moved
    only. A new Apply forgets what could be redone. The last Apply or redo also makes a pair
    to compare: the whole set of settings before it (A) and after it (B). Whatever the user
    changes while one side is heard belongs to that side, so it survives a trip to the other.
    An undo ends the comparison. */
class ApplyHistory
{
public:
    /** The newest Applies kept for undo; older ones drop off. */
    static constexpr std::size_t capacity = 32;

    /** Records an Apply that moved something, forgets what could be redone and compares
        its before and after. */
    void applied (const ApplyStep& step);

    /** The step to take back, now redoable; nothing when there is none. */
    std::optional<ApplyStep> undo();

    /** The step to put back, undoable again; nothing when there is none. */
    std::optional<ApplyStep> redo();

    /** A and B from now on, B heard: what played before an Apply or redo and after it. */
    void startComparison (const ShapingSettings& before, const ShapingSettings& after);

    /** Keeps `now` as the side heard and returns the other side's settings to play; nothing
        when there is nothing to compare. */
    std::optional<ShapingSettings> toggleCompare (const ShapingSettings& now);

    void clear();

    ApplyHistoryState state() const noexcept;

private:
    std::vector<ApplyStep> undoable, redoable; // newest last
    CompareSide heard = CompareSide::none;
    ShapingSettings sideA, sideB;
};
} // namespace Velmora
