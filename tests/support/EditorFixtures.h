#pragma once

#include "ui/PluginEditor.h"

namespace velmora_test
{
/** A processor with its editor open; the editor is declared last so it closes first, as in a host. */
struct OpenEditor
{
    VelmoraProcessor processor;
    VelmoraEditor editor { processor };
};
} // namespace velmora_test
