// Keyboard shortcuts in the VCL's form: a virtual-key code in the low byte and
// the modifier bits scShift, scCtrl and scAlt; 0 is no shortcut.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

using TShortCut = std::uint16_t;

constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
constexpr TShortCut scNone = 0;

// "CTRL+SHIFT+N", "Alt+F9", "Ctrl+-", "Del" ... (modifiers and key names in
// any case); 0 for an empty or unknown text.
TShortCut TextToShortCut(const AnsiString& text);
// The VCL's text of a shortcut ("Ctrl+Shift+N"); "" for 0 or an unnamed key.
AnsiString ShortCutToText(TShortCut shortCut);
