#include "engine/MeasurementEngine.h"

// Apply and what follows it: undo, redo and the A/B comparison. All of it runs on the message
// thread and writes the parameters as the host sees them.
namespace Velmora
{
void MeasurementEngine::apply()
{
    const auto f = findings();
    const auto& r = f->result;
    if (! hasSuggestion (r))
        return;

    forgetHistoryAfterRestore();
    const auto before = currentShaping();
    const auto after = suggestedSettings (r);

    parameters.setNotifyingHost (Param::mud, after.mud);
    parameters.setNotifyingHost (Param::tightness, after.tightness);
    parameters.setNotifyingHost (Param::focus, after.focus);
    parameters.setNotifyingHost (Param::mix, after.mix);

    // The detected peak is handed to the chain's resonance cut; without one it goes flat.
    publishCorrection (after.correction);

    wordChange (describeAppliedChange (before, after));

    // Recorded as the host holds the values, so an undo puts back exactly what was there.
    const auto applied = currentShaping();
    if (changedBetween (before, applied).any())
        history.applied ({ before, applied });
}

bool MeasurementEngine::undoApply()
{
    forgetHistoryAfterRestore();
    const auto step = history.undo();
    if (! step)
        return false;
    writeShaping (step->before, changedBetween (step->before, step->after));
    wordChange (describeUndoneApply (step->before, step->after));
    return true;
}

bool MeasurementEngine::redoApply()
{
    forgetHistoryAfterRestore();
    const auto step = history.redo();
    if (! step)
        return false;
    const auto before = currentShaping();
    writeShaping (step->after, changedBetween (step->before, step->after));
    history.startComparison (before, currentShaping());
    wordChange (describeRedoneApply (step->before, step->after));
    return true;
}

bool MeasurementEngine::toggleCompare()
{
    forgetHistoryAfterRestore();
    const auto now = currentShaping();
    const auto other = history.toggleCompare (now);
    if (! other)
        return false;
    writeShaping (*other, changedBetween (now, *other));
    return true;
}

ApplyHistoryState MeasurementEngine::applyHistory()
{
    forgetHistoryAfterRestore();
    return history.state();
}

void MeasurementEngine::writeShaping (const ShapingSettings& to, const ShapingChange& which)
{
    // What already holds its value is left alone: no gesture the host would record for nothing.
    const auto differs = changedBetween (currentShaping(), to);
    const std::pair<Param, bool> writes[] = { { Param::mud, which.mud && differs.mud },
                                              { Param::tightness, which.tightness && differs.tightness },
                                              { Param::focus, which.focus && differs.focus },
                                              { Param::mix, which.mix && differs.mix } };
    const float values[] = { to.mud, to.tightness, to.focus, to.mix };
    for (size_t i = 0; i < std::size (writes); ++i)
        if (writes[i].second)
            parameters.setNotifyingHost (writes[i].first, values[i]);
    if (which.correction && differs.correction)
        publishCorrection (to.correction);
}

void MeasurementEngine::wordChange (const AppliedChange& change)
{
    const auto f = findings();
    setFindings (
        std::make_shared<const Findings> (Findings { f->result, f->texts, f->explanation, change, f->analysisCount }));
}

void MeasurementEngine::forgetHistoryAfterRestore()
{
    const auto restores = restoreCount.load();
    if (restores != restoresSeen)
    {
        history.clear();
        restoresSeen = restores;
    }
}

AppliedChange MeasurementEngine::previewApply() const
{
    const auto f = findings();
    if (! hasSuggestion (f->result))
        return {};
    return describeAppliedChange (currentShaping(), suggestedSettings (f->result));
}

ShapingSettings MeasurementEngine::currentShaping() const
{
    return { { parameters.get (Param::mud), parameters.get (Param::tightness), parameters.get (Param::focus),
               parameters.get (Param::mix) },
             storedCorrection() };
}
} // namespace Velmora
