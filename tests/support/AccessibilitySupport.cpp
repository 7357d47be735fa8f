#include "AccessibilitySupport.h"

namespace velmora_test
{
namespace
{
// JUCE keeps the handler factory private and calls it only for components in a window. An
// explicit instantiation may name a private member, which hands the test a pointer to it.
using Factory = std::unique_ptr<juce::AccessibilityHandler> (juce::Component::*)();

struct FactoryTag
{
};

template <Factory member>
struct ExposeFactory
{
    friend Factory factoryOf (FactoryTag) { return member; }
};

template struct ExposeFactory<&juce::Component::createAccessibilityHandler>;

Factory factoryOf (FactoryTag);
} // namespace

std::unique_ptr<juce::AccessibilityHandler> makeAccessibilityHandler (juce::Component& component)
{
    return (component.*factoryOf (FactoryTag {}))();
}
} // namespace velmora_test
