#pragma once

#include <juce_graphics/juce_graphics.h>

// Every colour the editor draws with. These are plain globals, so nothing that runs during
// static initialisation may read them; components only use them once they are built.
namespace Velmora::Palette
{
// Surfaces, darkest last.
inline const juce::Colour HEADER { 0xff0f0f14 };
inline const juce::Colour PANEL { 0xff0e0e12 };
inline const juce::Colour BG { 0xff0c0c10 };
inline const juce::Colour CHIP { 0xff0c0c12 };
inline const juce::Colour WELL { 0xff0a0a0e };
inline const juce::Colour RECESS { 0xff060608 };
inline const juce::Colour CLEAR { 0x00000000 };

// Lines.
inline const juce::Colour BORDER { 0xff1e1e26 };
inline const juce::Colour DIVIDER { 0xff141420 };

// Text, brightest first; even the dimmest reads at 4.5:1 or more on every surface.
inline const juce::Colour TEXT_BRIGHT { 0xffffffff };
inline const juce::Colour TEXT_MENU { 0xffddddee };
inline const juce::Colour TEXT_BODY { 0xffccccdd };
inline const juce::Colour TEXT { 0xffaaaacc };
inline const juce::Colour TEXT_DIM { 0xff888899 };
inline const juce::Colour LABEL { 0xff808094 };
inline const juce::Colour TEXT_IDLE { 0xff7e7e8e };

// The coral accent and its tints.
inline const juce::Colour ACCENT { 0xffe0623a };
inline const juce::Colour ACCENT_LIGHT { 0xfff0997b };
inline const juce::Colour CORAL { 0xffd85a30 };
inline const juce::Colour ACCENT_DARK { 0xff993c1d };
inline const juce::Colour ACCENT_DIVIDER { 0xa6e0623a };
inline const juce::Colour ACCENT_RULE { 0x99e0623a };
inline const juce::Colour ACCENT_OUTLINE { 0x80e0623a };
inline const juce::Colour TITLE_SHADOW { 0x59e0623a };
inline const juce::Colour ACCENT_SELECTION { 0x4ce0623a };
inline const juce::Colour CARD_GLOW { 0x0fe0623a };
// Fully transparent but still coral, so the glow fades without turning grey.
inline const juce::Colour CARD_GLOW_END { 0x00e0623a };
inline const juce::Colour DONE_BG { 0xff1a100a };

// The keyboard focus ring, light on every surface it can surround.
inline const juce::Colour FOCUS_RING { 0xfff0997b };

// Apply button and the highlighted menu item.
inline const juce::Colour ACTION { 0xff712b13 };
inline const juce::Colour ACTION_TEXT { 0xfff5c4b3 };

// The chain's response: a hue neither spectrum uses. Drawn dashed, and with dashed outlines
// around its figures, it is the suggestion Apply would make.
inline const juce::Colour RESPONSE { 0xff5ec8d8 };

// The output knob stands apart from the tone-shaping group.
inline const juce::Colour OUTPUT { 0xff5a8cc0 };

// Rotary knobs; the _OFF shades are for a disabled slider.
inline const juce::Colour KNOB_OUTLINE { 0xff1e1e28 };
inline const juce::Colour KNOB_LIGHT { 0xff454a52 };
inline const juce::Colour KNOB_LIGHT_OFF { 0xb23a4048 };
inline const juce::Colour KNOB_MID { 0xff25282e };
inline const juce::Colour KNOB_MID_OFF { 0xb21f2228 };
inline const juce::Colour KNOB_DARK { 0xff0e0e12 };
inline const juce::Colour KNOB_DARK_OFF { 0xb20e1014 };
inline const juce::Colour KNOB_RIM { 0xff0a0c10 };
inline const juce::Colour KNOB_RING { 0x8c3a4048 };
inline const juce::Colour KNOB_RING_OFF { 0x403a4048 };
inline const juce::Colour KNOB_TRACK { 0xff2a2e35 };
inline const juce::Colour KNOB_POINTER { 0xffe0e3e8 };
inline const juce::Colour KNOB_OFF { 0xff5a6068 };

// Band meters: the bar warms up with the level.
inline const juce::Colour METER_MID { 0xffb04820 };
inline const juce::Colour METER_LOW { 0xff804030 };
inline const juce::Colour METER_PEAK { 0xccd85a30 };

// Diagnosis titles; a strong sub uses ACCENT.
inline const juce::Colour DIAGNOSIS_BALANCED { 0xff44dd88 };
inline const juce::Colour DIAGNOSIS_MUD { 0xffffcc44 };
inline const juce::Colour DIAGNOSIS_MUD_AND_SUB { 0xffff4444 };
inline const juce::Colour DIAGNOSIS_THIN { 0xff88aaff };
} // namespace Velmora::Palette

// The spectrum plot's own set: a lighter card and border than the rest of the editor.
namespace Velmora::SV
{
using Palette::BG;
using Palette::CORAL;
using Palette::LABEL;
inline const juce::Colour CARD { 0xff111118 };
inline const juce::Colour BORDER { 0xff1e1e2a };
inline const juce::Colour GRID { 0xff1a1a24 };
inline const juce::Colour PRE_C { 0xffa0a0b8 };
inline const juce::Colour PRE_F { 0x18a0a0b8 };
inline const juce::Colour CORAL_F { 0x22d85a30 };
using Palette::RESPONSE;
} // namespace Velmora::SV
