// The plug-in's own state block ("VC2!" + XML) inside what the host saves: VST3 keeps it
// base64-encoded in the "IComponent" element of JUCE's host XML, followed by JUCE's private
// data; LV2 keeps it base64-encoded in the "...#StateString" property of a Turtle text.
#pragma once

#include "HostSupport.h"

namespace velmora_host
{
class EmbeddedState
{
public:
    EmbeddedState (Format f, const juce::MemoryBlock& hostState);

    bool isValid() const { return xml != nullptr; }
    const juce::XmlElement* getXml() const { return xml.get(); }
    bool hasTargetMode (int mode) const { return xml != nullptr && xml->getIntAttribute ("targetMode") == mode; }

    juce::String describeValues() const;

    // The host's block with the plug-in's "targetMode" replaced; empty when not found.
    juce::MemoryBlock withTargetMode (int mode) const;

    // The host's block with an attribute of the plug-in's root element set, or removed when
    // the value is void; empty when not found.
    juce::MemoryBlock withRootAttribute (const juce::Identifier& name, const juce::var& value) const;

private:
    void splitInner();

    Format format;
    juce::MemoryBlock host, inner, tail;
    std::unique_ptr<juce::XmlElement> hostXml, xml;
    int textStart = 0, textEnd = -1;
};
} // namespace velmora_host
