// What the host checks and the stress run share: finding the built bundle through JUCE's
// hosting classes, creating instances, and the five parameters as a host lists them.
#pragma once

#include "Compat.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>

namespace velmora_host
{
enum class Format
{
    vst3,
    lv2
};

// The plug-in's parameter identifiers, in the order the plug-in adds them.
inline constexpr const char* parameterIds[] = { "mud", "tightness", "focus", "mix", "outputGain" };
inline constexpr int numParameters = (int) std::size (parameterIds);

//==============================================================================
class Checker
{
public:
    void check (bool condition, const juce::String& what)
    {
        std::printf ("%s %s\n", condition ? "ok:  " : "FAIL:", what.toRawUTF8());
        std::fflush (stdout);

        if (! condition)
            ++failures;
    }

    static void note (const juce::String& what)
    {
        std::printf ("      %s\n", what.toRawUTF8());
        std::fflush (stdout);
    }

    int getFailures() const { return failures; }

private:
    int failures = 0;
};

inline void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

//==============================================================================
class PluginLocator
{
public:
    explicit PluginLocator (Format f) : format (f) { Velmora::compat::addDefaultPluginFormats (formatManager); }

    Format getFormat() const { return format; }
    const juce::PluginDescription& getDescription() const { return description; }

    bool find (const juce::File& bundle, const juce::String& lv2Uri, Checker& checker)
    {
        checker.check (bundle.isDirectory(), "bundle exists: " + bundle.getFullPathName());

        if (! bundle.isDirectory())
            return false;

        // The search has to go through the manager's own format object: JUCE's LV2 host
        // only creates plug-ins its own world has found.
        auto* hostFormat = findFormat (format == Format::vst3 ? "VST3" : "LV2");
        checker.check (hostFormat != nullptr, "JUCE was built with this hosting format");

        if (hostFormat == nullptr)
            return false;

        juce::OwnedArray<juce::PluginDescription> found;

        if (format == Format::vst3)
        {
            hostFormat->findAllTypesForFile (found, bundle.getFullPathName());
        }
        else
        {
            // JUCE's LV2 host ignores LV2_PATH; the bundle's folder has to be searched.
            const auto uris = hostFormat->searchPathsForPlugins (
                juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);
            checker.check (uris.contains (lv2Uri), "LV2 search of the bundle's folder lists " + lv2Uri
                                                       + " (found: " + uris.joinIntoString (", ") + ")");

            if (uris.contains (lv2Uri))
                hostFormat->findAllTypesForFile (found, lv2Uri);
        }

        checker.check (found.size() == 1,
                       "the bundle holds exactly one plug-in (found " + juce::String (found.size()) + ")");

        if (found.isEmpty())
            return false;

        description = *found.getFirst();
        checker.check (description.name == "Velmora Tessaly", "described name is \"" + description.name + "\"");
        return true;
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize, Checker& checker,
                                                               bool reportSuccess = true)
    {
        juce::String error;
        auto instance = formatManager.createPluginInstance (description, sampleRate, blockSize, error);

        if (reportSuccess || instance == nullptr)
            checker.check (instance != nullptr,
                           "plug-in instance created" + (error.isEmpty() ? juce::String() : ": " + error));

        return instance;
    }

    // The five parameters in the plug-in's order. VST3 keeps that order; JUCE's LV2 host
    // sorts them by URI (an LV2 plug-in cannot state an order for atom-port parameters),
    // so there they are found by identifier.
    juce::Array<juce::AudioProcessorParameter*> findParameters (juce::AudioPluginInstance& instance) const
    {
        juce::Array<juce::AudioProcessorParameter*> five;
        const auto& all = instance.getParameters();

        for (int i = 0; i < numParameters; ++i)
        {
            if (format == Format::vst3)
            {
                if (i < all.size())
                    five.add (all[i]);

                continue;
            }

            for (auto* p : all)
                if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                    if (hosted->getParameterID().endsWith (juce::String (":") + parameterIds[i]))
                        five.add (p);
        }

        return five;
    }

private:
    juce::AudioPluginFormat* findFormat (const juce::String& name)
    {
        for (auto* candidate : formatManager.getFormats())
            if (candidate->getName() == name)
                return candidate;

        return nullptr;
    }

    Format format;
    juce::AudioPluginFormatManager formatManager;
    juce::PluginDescription description;
};

//==============================================================================
int runStress (Format format, const juce::File& bundle, const juce::String& lv2Uri);
} // namespace velmora_host
