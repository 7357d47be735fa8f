#include "state/StateBlock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

namespace Velmora::state
{
namespace
{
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

const juce::Identifier editorScaleAttribute { "editorScale" };
const juce::Identifier referenceElement { "REFERENCE" }, referenceProfileAttribute { "profile" };

// Three decimals without trailing zeros: "1.5", "0.75", "1.138".
juce::String scaleText (float scale)
{
    auto text = juce::String (scale, 3);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text;
}
} // namespace

void write (juce::ValueTree state, int targetMode, const mapping::ResonanceCorrection& correction,
            juce::MemoryBlock& dest, float editorScale, const ReferenceProfile* reference)
{
    // A restored tree carries the reference it was read with, and perhaps others; only the
    // one loaded now is saved.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasType (referenceElement))
            state.removeChild (i, nullptr);
    if (reference != nullptr)
    {
        juce::ValueTree element (referenceElement);
        element.setProperty (referenceProfileAttribute, reference->toJson(), nullptr);
        state.appendChild (element, nullptr);
    }

    state.setProperty ("targetMode", targetMode, nullptr);
    state.setProperty ("correctionHz", correction.hz, nullptr);
    state.setProperty ("correctionGainDb", correction.gainDb, nullptr);
    state.setProperty ("correctionQ", correction.q, nullptr);

    // A restored tree may still carry the scale it was read with.
    state.removeProperty (editorScaleAttribute, nullptr);
    if (std::abs (editorScale - defaultEditorScale) >= 0.0005f)
        state.setProperty (editorScaleAttribute, scaleText (editorScale), nullptr);

    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, dest);
}

std::optional<juce::ValueTree> read (const void* data, int sizeInBytes,
                                     const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    if (! parserCanTake (data, sizeInBytes))
        return std::nullopt;

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return std::nullopt;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return std::nullopt;

    keepFirstOfDuplicateProperties (tree);

    // The tree would otherwise keep a parameter's current value when its PARAM child is
    // missing, and would let a non-finite stored value through; both fall back to the default.
    for (auto* parameter : parameters)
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

    return tree;
}

TargetMode targetModeOf (const juce::ValueTree& tree)
{
    // JUCE reads "2abc" as 2 and "abc" as 0; only a whole number names a target. Nine digits
    // at most keep the conversion inside an int (anything longer is out of range anyway).
    const auto text = tree.getProperty ("targetMode").toString().trim();
    const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;
    const bool wholeNumber = digits.isNotEmpty() && digits.length() <= 9 && digits.containsOnly ("0123456789");
    return targetModeFromInt (wholeNumber ? text.getIntValue() : -1);
}

float editorScaleOf (const juce::ValueTree& tree)
{
    const auto value = tree.getProperty (editorScaleAttribute);
    if (value.isVoid() || runawayExponentValue (value).has_value())
        return defaultEditorScale;

    double scale = 0.0;
    if (value.isString())
    {
        // The whole text must be the number: "1.5x" or "1,5" are not a scale.
        const auto text = value.toString().trim();
        if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
            return defaultEditorScale;

        auto p = text.getCharPointer();
        scale = juce::CharacterFunctions::readDoubleValue (p);
        if (! p.isEmpty())
            return defaultEditorScale;
    }
    else if (value.isInt() || value.isInt64() || value.isDouble())
    {
        scale = (double) value;
    }
    else
    {
        return defaultEditorScale;
    }

    if (! std::isfinite (scale) || scale < minEditorScale || scale > maxEditorScale)
        return defaultEditorScale;
    return (float) scale;
}

std::shared_ptr<const ReferenceProfile> referenceOf (const juce::ValueTree& tree)
{
    const auto element = tree.getChildWithName (referenceElement);
    if (! element.isValid())
        return nullptr;
    ReferenceProfile profile;
    if (ReferenceProfile::fromJson (element.getProperty (referenceProfileAttribute).toString(), profile).failed())
        return nullptr;
    return std::make_shared<const ReferenceProfile> (std::move (profile));
}

mapping::ResonanceCorrection correctionOf (const juce::ValueTree& tree)
{
    std::array<float, 3> values {};
    const char* const names[] = { "correctionHz", "correctionGainDb", "correctionQ" };
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto value = tree.getProperty (names[i]);
        if (value.isVoid())
            return mapping::neutralCorrection;
        values[i] = runawayExponentValue (value).has_value() ? std::numeric_limits<float>::quiet_NaN() : (float) value;
    }

    const mapping::ResonanceCorrection c { values[0], values[1], values[2] };
    return mapping::isUsable (c) ? c : mapping::neutralCorrection;
}
} // namespace Velmora::state
