#include "PluginProcessor.h"

#include "Diagnosis.h"
#include "ExplainabilityEngine.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace
{
juce::AudioParameterFloatAttributes attributesWithSuffix (const juce::String& unit, const juce::String& suffix)
{
    return juce::AudioParameterFloatAttributes()
        .withLabel (unit)
        .withStringFromValueFunction ([suffix] (float value, int) { return juce::String (value, 1) + suffix; });
}

// JUCE's XML parser accepts an attribute given twice and the tree then holds both: a
// restore reads the first while the next save writes the last, so a block could restore
// one value and save another. Keep the first, the one the restore used.
void keepFirstOfDuplicateProperties (juce::ValueTree tree)
{
    juce::NamedValueSet firsts;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        if (! firsts.contains (name))
            firsts.set (name, tree.getProperty (name));
    }

    if (firsts.size() != tree.getNumProperties())
    {
        tree.removeAllProperties (nullptr);
        for (const auto& property : firsts)
            tree.setProperty (property.name, property.value, nullptr);
    }

    for (auto child : tree)
        keepFirstOfDuplicateProperties (child);
}

// Strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF): JUCE decodes
// malformed sequences by skipping bytes, and the same text then reads back differently.
bool isWellFormedUtf8 (std::string_view text)
{
    const auto byte = [&text] (size_t i) { return static_cast<unsigned char> (text[i]); };

    for (size_t i = 0; i < text.size();)
    {
        const auto lead = byte (i);
        size_t extra = 0;
        unsigned char low = 0x80, high = 0xbf; // range of the first continuation byte

        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        if (text.size() - i - 1 < extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            const auto c = byte (i + k);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xbf))
                return false;
        }

        i += extra + 1;
    }

    return true;
}

// Checks the text getXmlFromBinary would parse for what JUCE's XML parser cannot take:
// malformed UTF-8, which it can read past the end of, and a processing instruction ("<?")
// anywhere but in front, which inside an element followed by text makes it loop forever.
// This plug-in writes neither; blocks that getXmlFromBinary rejects by itself pass.
bool parserCanTake (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true;

    const auto statedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (statedLength <= 0)
        return true;

    // The parser stops at the first zero byte.
    const auto* text = static_cast<const char*> (data) + 8;
    const auto* end = text + juce::jmin (sizeInBytes - 8, statedLength);
    const std::string_view view (text, (size_t) (std::find (text, end, '\0') - text));
    if (! isWellFormedUtf8 (view))
        return false;

    const auto start = view.find_first_not_of (" \t\r\n");
    if (start == std::string_view::npos)
        return true;

    const auto firstInstruction = view.compare (start, 2, "<?") == 0 ? start + 2 : start;
    return view.find ("<?", firstInstruction) == std::string_view::npos;
}

// JUCE's number parser adds the exponent up in an int, so ten or more exponent digits
// overflow it (undefined behaviour). Such a number is zero or infinite: returns 0 for a
// negative exponent, NaN (unusable) for a positive one, and nothing for other values.
std::optional<double> runawayExponentValue (const juce::var& value)
{
    if (! value.isString())
        return std::nullopt;

    const auto text = value.toString();
    const auto e = text.indexOfAnyOf ("eE");
    if (e < 0)
        return std::nullopt;

    auto exponent = text.substring (e + 1);
    const bool negative = exponent.startsWithChar ('-');
    if (negative || exponent.startsWithChar ('+'))
        exponent = exponent.substring (1);

    if (exponent.trimCharactersAtStart ("0").initialSectionContainingOnly ("0123456789").length() <= 4)
        return std::nullopt;

    return negative ? 0.0 : std::numeric_limits<double>::quiet_NaN();
}

std::unique_ptr<juce::AudioParameterFloat> makeParameter (const juce::ParameterID& id, const juce::String& name,
                                                          float minimum, float maximum, float defaultValue,
                                                          const juce::String& unit, const juce::String& suffix)
{
    return std::make_unique<juce::AudioParameterFloat> (id, name, juce::NormalisableRange<float> (minimum, maximum, 0.1f),
                                                        defaultValue, attributesWithSuffix (unit, suffix));
}
} // namespace

VelmoraProcessor::VelmoraProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "VelmoraTessaly", createParameterLayout())
{
    mudValue = parameters.getRawParameterValue (ParameterID::mud.getParamID());
    tightnessValue = parameters.getRawParameterValue (ParameterID::tightness.getParamID());
    focusValue = parameters.getRawParameterValue (ParameterID::focus.getParamID());
    mixValue = parameters.getRawParameterValue (ParameterID::mix.getParamID());
    outputGainValue = parameters.getRawParameterValue (ParameterID::outputGain.getParamID());
}

VelmoraProcessor::~VelmoraProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout VelmoraProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeParameter (ParameterID::mud, "Mud", 0.0f, 100.0f, 0.0f, "%", " %"),
                makeParameter (ParameterID::tightness, "Tightness", 0.0f, 100.0f, 0.0f, "%", " %"),
                makeParameter (ParameterID::focus, "Focus", 0.0f, 100.0f, 50.0f, "%", " %"),
                makeParameter (ParameterID::mix, "Mix", 0.0f, 100.0f, 100.0f, "%", " %"),
                makeParameter (ParameterID::outputGain, "Output Gain", -24.0f, 12.0f, 0.0f, "dB", " dB"));
    return layout;
}

const juce::String VelmoraProcessor::getName() const { return "Velmora Tessaly"; }

void VelmoraProcessor::prepareToPlay (double sampleRate, int)
{
    lowEndDsp.prepare (sampleRate, juce::jmin (getTotalNumInputChannels(), 2));
    analyzer.prepare (sampleRate);
    spectrumBefore.prepare (sampleRate);
    spectrumAfter.prepare (sampleRate);
}

void VelmoraProcessor::releaseResources()
{
    lowEndDsp.reset();
    analyzer.reset();
}

void VelmoraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    analyzer.captureBlock (buffer);
    spectrumBefore.pushBuffer (buffer);

    lowEndDsp.process (buffer,
                       mudValue->load (std::memory_order_relaxed),
                       tightnessValue->load (std::memory_order_relaxed),
                       focusValue->load (std::memory_order_relaxed),
                       mixValue->load (std::memory_order_relaxed),
                       outputGainValue->load (std::memory_order_relaxed),
                       correctionHz.load (std::memory_order_relaxed),
                       correctionGainDb.load (std::memory_order_relaxed),
                       correctionQ.load (std::memory_order_relaxed));

    spectrumAfter.pushBuffer (buffer);
}

double VelmoraProcessor::getTailLengthSeconds() const { return 0.0; }
bool VelmoraProcessor::acceptsMidi() const { return false; }
bool VelmoraProcessor::producesMidi() const { return false; }
bool VelmoraProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VelmoraProcessor::createEditor() { return new VelmoraEditor (*this); }
bool VelmoraProcessor::hasEditor() const { return true; }

int VelmoraProcessor::getNumPrograms() { return 1; }
int VelmoraProcessor::getCurrentProgram() { return 0; }
void VelmoraProcessor::setCurrentProgram (int) {}
const juce::String VelmoraProcessor::getProgramName (int) { return {}; }
void VelmoraProcessor::changeProgramName (int, const juce::String&) {}

void VelmoraProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("targetMode", targetMode.load(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VelmoraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! parserCanTake (data, sizeInBytes))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    keepFirstOfDuplicateProperties (tree);

    // The tree would otherwise keep a parameter's current value when its PARAM child is
    // missing, and would let a non-finite stored value through; both fall back to the default.
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto defaultValue = ranged->convertFrom0to1 (ranged->getDefaultValue());
        const auto mend = [defaultValue] (juce::ValueTree child)
        {
            if (const auto number = runawayExponentValue (child.getProperty ("value")))
                child.setProperty ("value", *number, nullptr);

            if (! child.hasProperty ("value") || ! std::isfinite ((float) child.getProperty ("value")))
                child.setProperty ("value", defaultValue, nullptr);
        };

        // The parameter tree binds every child carrying the id in turn (the last one wins,
        // whatever its tag), so each of them must hold a usable value.
        bool found = false;
        for (auto child : tree)
        {
            if (child.getProperty ("id").toString() == ranged->paramID)
            {
                mend (child);
                found = true;
            }
        }

        if (! found)
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", ranged->paramID, nullptr);
            mend (child);
            tree.appendChild (child, nullptr);
        }
    }

    parameters.replaceState (tree);
    targetMode = juce::jlimit (0, 3, (int) tree.getProperty ("targetMode", 0));
}

bool VelmoraProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

namespace
{
Velmora::TargetMode targetFromInt (int value) noexcept
{
    return value >= 0 && value <= 3 ? static_cast<Velmora::TargetMode> (value) : Velmora::TargetMode::MixBus;
}

constexpr int minAnalysisSamples = 512;
} // namespace

void VelmoraProcessor::triggerAnalysis()
{
    using namespace Velmora;

    {
        const juce::ScopedWriteLock lock (explanationLock);
        appliedText.clear();
    }

    const auto mode = targetFromInt (targetMode.load());
    analyzer.analysisReady.store (false);

    const int count = analyzer.getFillCount();
    if (count >= minAnalysisSamples)
    {
        const int minCapture = analyzer.minCaptureSamples.load();
        auto r = diagnoseLevels (analyzer.measureLevels (count), count, minCapture, mode);

        if (wantsResonanceSearch (r.diagnosis))
            applyResonance (r, findResonance (analyzer.measureNarrowBands (count), r.subDb, r.fullDb));

        r.summary = buildSummary (r);
        r.valid = true;

        const juce::ScopedWriteLock lock (analyzer.resultLock);
        analyzer.result = r;
    }

    // Also lowers the flag again: blocks that arrived while the analysis ran may have
    // raised it for the capture that is now discarded.
    analyzer.restartCapture();

    AnalysisResult stored;
    {
        const juce::ScopedReadLock lock (analyzer.resultLock);
        stored = analyzer.result;
    }

    const auto explanation = stored.valid && stored.diagnosis != Diagnosis::None
                               ? buildExplanation (stored, mode)
                               : juce::String ("Analysis incomplete. Play audio through the plugin and press Analyse.");

    const juce::ScopedWriteLock lock (explanationLock);
    explanationText = explanation;
}

void Velmora::applySuggestion (VelmoraProcessor& processor)
{
    AnalysisResult r;
    {
        const juce::ScopedReadLock lock (processor.analyzer.resultLock);
        r = processor.analyzer.result;
    }

    if (! r.valid)
        return;

    auto& params = processor.parameters;
    const float mudBefore = params.getRawParameterValue (ParameterID::mud.getParamID())->load();
    const float tightnessBefore = params.getRawParameterValue (ParameterID::tightness.getParamID())->load();

    auto set = [&params] (const juce::ParameterID& id, float value)
    {
        const auto name = id.getParamID();
        if (auto* parameter = params.getParameter (name))
            parameter->setValueNotifyingHost (params.getParameterRange (name).convertTo0to1 (value));
    };

    set (ParameterID::mud, r.suggestedMud);
    set (ParameterID::tightness, r.suggestedTightness);
    set (ParameterID::focus, r.suggestedFocus);
    set (ParameterID::mix, r.suggestedMix);

    // The detected peak is handed to the chain's resonance cut; without one it goes flat.
    processor.correctionHz.store (r.hasResonance ? r.resonanceHz : 0.0f);
    processor.correctionGainDb.store (r.hasResonance ? r.resonanceGainDb : 0.0f);
    processor.correctionQ.store (r.hasResonance ? r.resonanceQ : 1.4f);

    const auto text = describeAppliedChange (mudBefore, tightnessBefore, r);

    const juce::ScopedWriteLock lock (processor.explanationLock);
    processor.appliedText = text;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmoraProcessor();
}
