#pragma once

#include "platform/ui/Geometry.h"

namespace kavlo {

// The app's colours and type sizes (docs/look.md has the same table for the renderer).
struct Palette {
    // Colours.
    static Color Paper() { return Color::FromHex(0xFAF7F2); }    // screen background
    static Color Surface() { return Color::FromHex(0xFFFFFF); }  // cards, empty picture slots
    static Color Ink() { return Color::FromHex(0x1F1B16); }      // main text
    static Color Muted() { return Color::FromHex(0x6B625A); }    // secondary text
    static Color Line() { return Color::FromHex(0xE7E1D8); }     // outlines, quiet buttons
    static Color Accent() { return Color::FromHex(0xC2410C); }   // actions, progress, current page
    static Color OnAccent() { return Color::FromHex(0xFFFFFF); }
    static Color Night() { return Color::FromHex(0x1F1B16); }         // splash background
    static Color Scrim() { return Color::FromHex(0x000000, 0.55f); }  // behind prompts
    static Color Badge() { return Color::FromHex(0x000000, 0.55f); }  // over pictures
    static Color Track() { return Color::FromHex(0xFFFFFF, 0.45f); }  // progress track on covers

    // Type sizes in points.
    static constexpr float Display = 44;       // the splash's name
    static constexpr float ScreenTitle = 22;   // top bars
    static constexpr float SectionTitle = 19;  // list titles
    static constexpr float Body = 15;          // prompt texts, empty state
    static constexpr float ButtonText = 15;
    static constexpr float Caption = 13;  // list descriptions, tile names
    static constexpr float Small = 11;    // counts, badges
};

}  // namespace kavlo
