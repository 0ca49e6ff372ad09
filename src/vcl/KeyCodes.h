// Key codes, shift states and the key and mouse event types that the
// keyboard-driven controls share.
#pragma once

#include <functional>

#include "sys/WinTypes.h"

class TObject;

// Shift states and mouse buttons of the input events.
enum : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = unsigned;
enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Virtual key codes the key events carry.
enum : WORD {
  VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
  VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
  VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_APPS = 0x5D, VK_F1 = 0x70, VK_F2 = 0x71, VK_F4 = 0x73, VK_F5 = 0x74,
  VK_F10 = 0x79,
};
// The key code of a Qt key (letters and digits as their upper-case characters); 0 for others.
WORD QtKeyToVirtualKey(int QtKey);
// The shift state of Qt keyboard modifiers (Qt::KeyboardModifiers as an int).
TShiftState ShiftOfQtModifiers(int Modifiers);
// The keyboard's ways to a control's popup menu: the Menu key (with Shift at
// most) and Shift+F10.
inline bool KeyOpensPopup(WORD Key, TShiftState Shift) {
  const TShiftState mods = Shift & (ssShift | ssAlt | ssCtrl);
  return (Key == VK_APPS && !(mods & (ssAlt | ssCtrl))) || (Key == VK_F10 && mods == ssShift);
}
// The keys that open a closed list: Alt+Down, Alt+Up, or F4 alone, as on a combo.
inline bool KeyOpensList(WORD Key, TShiftState Shift) {
  const TShiftState mods = Shift & (ssShift | ssAlt | ssCtrl);
  return ((Key == VK_DOWN || Key == VK_UP) && mods == ssAlt) || (Key == VK_F4 && mods == 0);
}

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
