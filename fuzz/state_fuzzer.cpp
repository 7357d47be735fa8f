// Arbitrary bytes as a saved state: restoring them must leave every setting valid, and
// whatever the processor then saves must restore into a fresh instance and save again
// to the very same bytes (hosts compare and re-save project state all the time).

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

using namespace velmora_fuzz;

namespace
{
juce::String describe (const juce::MemoryBlock& block)
{
    // The block is magic, length, UTF-8 XML and a zero: show the text when there is one.
    if (block.getSize() > 9)
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    return "(" + juce::String ((int) block.getSize()) + " bytes)";
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) 1 << 20)
        return -1;

    VelmoraProcessor first;
    first.setStateInformation (data, (int) size);
    checkSettings (first, "after restoring the input");

    juce::MemoryBlock firstSave;
    first.getStateInformation (firstSave);

    VelmoraProcessor second;
    second.setStateInformation (firstSave.getData(), (int) firstSave.getSize());
    checkSettings (second, "after restoring the first save");

    juce::MemoryBlock secondSave;
    second.getStateInformation (secondSave);

    if (! (secondSave == firstSave))
        fail ("a save after restoring a save differs from it\n  first:  " + describe (firstSave)
              + "\n  second: " + describe (secondSave));

    return 0;
}
