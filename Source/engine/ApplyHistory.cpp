/*
 * Keeps two stacks of Apply steps, newest last: applied pushes onto the undo stack and empties the
 * redo stack, while undo and redo move the newest step from one stack to the other and hand it
 * back for the caller to write. A separate A/B pair, with the side now heard, lets toggleCompare
 * swap between the settings before and after an Apply. Each toggle stores what is heard now as its
 * own side. changedBetween reports which shaping settings differ between two sets.
 */
#include "engine/ApplyHistory.h"

namespace Velmora
{
ShapingChange changedBetween (const ShapingSettings& a, const ShapingSettings& b) noexcept
{
    // Exact: both sides are values as the host holds them, so equal means untouched.
    const auto& c = a.correction;
    const auto& d = b.correction;
    return { a.mud != b.mud, a.tightness != b.tightness, a.focus != b.focus, a.mix != b.mix,
             c.hz != d.hz || c.gainDb != d.gainDb || c.q != d.q };
}

void ApplyHistory::applied (const ApplyStep& step)
{
    // At capacity the oldest step goes first, so after 33 Applies steps 2 to 33 remain.
    if (undoable.size() >= capacity)
        undoable.erase (undoable.begin());
    undoable.push_back (step);
    redoable.clear();
    startComparison (step.before, step.after);
}

std::optional<ApplyStep> ApplyHistory::undo()
{
    if (undoable.empty())
        return std::nullopt;
    const auto step = undoable.back();
    undoable.pop_back();
    redoable.push_back (step);
    // Undo ends the comparison, but redo does not set the heard side itself; a pair after redo
    // needs startComparison.
    heard = CompareSide::none;
    return step;
}

std::optional<ApplyStep> ApplyHistory::redo()
{
    if (redoable.empty())
        return std::nullopt;
    const auto step = redoable.back();
    redoable.pop_back();
    undoable.push_back (step);
    return step;
}

void ApplyHistory::startComparison (const ShapingSettings& before, const ShapingSettings& after)
{
    sideA = before;
    sideB = after;
    heard = CompareSide::after;
}

std::optional<ShapingSettings> ApplyHistory::toggleCompare (const ShapingSettings& now)
{
    switch (heard)
    {
        case CompareSide::none: return std::nullopt;
        case CompareSide::before:
            sideA = now;
            heard = CompareSide::after;
            return sideB;
        // The after case falls through: what is heard now becomes B, and A is returned to play.
        case CompareSide::after: break;
    }
    sideB = now;
    heard = CompareSide::before;
    return sideA;
}

void ApplyHistory::clear()
{
    undoable.clear();
    redoable.clear();
    heard = CompareSide::none;
}

ApplyHistoryState ApplyHistory::state() const noexcept
{
    return { ! undoable.empty(), ! redoable.empty(), heard };
}
} // namespace Velmora
