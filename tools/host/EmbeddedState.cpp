/*
 * Pulls the plug-in's XML state out of a saved VST3 or LV2 host block, and rebuilds that block
 * with one root attribute changed. The constructor finds the base64 payload: either the IComponent
 * text of JUCE's host XML, or the quoted string after "StateString". splitInner separates the
 * payload's leading XML block from the trailing bytes kept in tail. withRootAttribute re-encodes
 * both parts and puts them back in the same place.
 */
#include "EmbeddedState.h"

namespace velmora_host
{
namespace
{
juce::String asText (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 ((const char*) block.getData(), (int) block.getSize());
}
} // namespace

EmbeddedState::EmbeddedState (Format f, const juce::MemoryBlock& hostState) : format (f), host (hostState)
{
    if (format == Format::vst3)
    {
        hostXml = juce::AudioProcessor::getXmlFromBinary (host.getData(), (int) host.getSize());

        if (auto* component = hostXml != nullptr ? hostXml->getChildByName ("IComponent") : nullptr)
            if (inner.fromBase64Encoding (component->getAllSubText()))
                splitInner();
    }
    else
    {
        const auto text = asText (host);
        const auto key = text.indexOf ("StateString");
        // With no key, or no quote after it, textStart becomes 0. That makes textEnd -1, so
        // decoding is skipped.
        textStart = key >= 0 ? text.indexOfChar (key, '"') + 1 : 0;
        textEnd = textStart > 0 ? text.indexOfChar (textStart, '"') : -1;

        if (textEnd > textStart && inner.fromBase64Encoding (text.substring (textStart, textEnd)))
            splitInner();
    }
}

juce::String EmbeddedState::describeValues() const
{
    if (xml == nullptr)
        return "no plug-in state found";

    juce::String s = "targetMode " + xml->getStringAttribute ("targetMode", "(missing)");

    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        s << ", " << param->getStringAttribute ("id") << " " << param->getStringAttribute ("value");

    return s;
}

juce::MemoryBlock EmbeddedState::withTargetMode (int mode) const
{
    return withRootAttribute ("targetMode", mode);
}

juce::MemoryBlock EmbeddedState::withRootAttribute (const juce::Identifier& name, const juce::var& value) const
{
    if (xml == nullptr)
        return {};

    auto edited = *xml;
    if (value.isVoid())
        edited.removeAttribute (name);
    else
        edited.setAttribute (name, value.toString());
    juce::MemoryBlock newInner;
    juce::AudioProcessor::copyXmlToBinary (edited, newInner);
    newInner.append (tail.getData(), tail.getSize());

    juce::MemoryBlock result;

    // xml is set only after the IComponent element or the quoted string was found, so both
    // branches can rely on them here.
    if (format == Format::vst3)
    {
        auto newHost = *hostXml;
        auto* component = newHost.getChildByName ("IComponent");
        component->deleteAllTextElements();
        component->addTextElement (newInner.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (newHost, result);
    }
    else
    {
        const auto text = asText (host);
        // Keeps the text up to and including the opening quote, and from the closing quote on, so
        // only the payload changes.
        const auto newText = text.substring (0, textStart) + newInner.toBase64Encoding() + text.substring (textEnd);
        result.append (newText.toRawUTF8(), newText.getNumBytesAsUTF8());
    }

    return result;
}

void EmbeddedState::splitInner()
{
    const auto* bytes = static_cast<const uint8_t*> (inner.getData());

    // The payload must begin with a four-byte magic word and a 32-bit little-endian text length.
    // Shorter or different data leaves xml null.
    if (inner.getSize() <= 8 || juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return;

    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    // The +1 covers the text's terminating null. With a length of 100, the XML block is 109 bytes
    // and everything after it goes to tail.
    const auto blockSize = juce::jmin (inner.getSize(), 8 + length + 1);
    xml = juce::AudioProcessor::getXmlFromBinary (bytes, (int) blockSize);
    tail.append (bytes + blockSize, inner.getSize() - blockSize);
}
} // namespace velmora_host
