#include "core/ShortCuts.h"

#include <cstring>
#include <strings.h>

namespace {

struct TKeyName {
  WORD key;
  const char* name;
};

// Keys with names of their own; letters and digits stand for themselves.
const TKeyName kKeyNames[] = {
    {0x08, "BkSp"},  {0x09, "Tab"},   {0x0D, "Enter"}, {0x1B, "Esc"},  {0x20, "Space"},
    {0x21, "PgUp"},  {0x22, "PgDn"},  {0x23, "End"},   {0x24, "Home"}, {0x25, "Left"},
    {0x26, "Up"},    {0x27, "Right"}, {0x28, "Down"},  {0x2D, "Ins"},  {0x2E, "Del"},
    {0xBA, ";"},     {0xBB, "="},     {0xBC, ","},     {0xBD, "-"},    {0xBE, "."},
    {0xBF, "/"},     {0xC0, "`"},     {0xDB, "["},     {0xDC, "\\"},   {0xDD, "]"},
    {0xDE, "'"},     {0x6B, "Num +"}, {0x6D, "Num -"}, {0x6A, "Num *"}, {0x6F, "Num /"},
};

AnsiString KeyName(WORD key) {
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return AnsiString(1, char(key));
  if (key >= 0x70 && key <= 0x87) return "F" + std::to_string(key - 0x70 + 1);
  for (const auto& k : kKeyNames) {
    if (k.key == key) return k.name;
  }
  return AnsiString();
}

// Takes a modifier name and its "+" off the front of `rest`.
bool TakeModifier(const char*& rest, const char* name) {
  const std::size_t n = std::strlen(name);
  if (strncasecmp(rest, name, n) == 0 && rest[n] == '+' && rest[n + 1] != '\0') {
    rest += n + 1;
    return true;
  }
  return false;
}

}  // namespace

TShortCut TextToShortCut(const AnsiString& text) {
  const char* rest = text.c_str();
  TShortCut mods = 0;
  for (bool more = true; more;) {
    more = false;
    if (TakeModifier(rest, "Ctrl")) mods |= scCtrl, more = true;
    if (TakeModifier(rest, "Shift")) mods |= scShift, more = true;
    if (TakeModifier(rest, "Alt")) mods |= scAlt, more = true;
  }
  if (*rest == '\0') return scNone;
  for (WORD key = 1; key < 256; ++key) {
    const AnsiString name = KeyName(key);
    if (!name.empty() && strcasecmp(name.c_str(), rest) == 0) return TShortCut(mods | key);
  }
  return scNone;
}

AnsiString ShortCutToText(TShortCut shortCut) {
  const AnsiString name = KeyName(shortCut & 0xFF);
  if (name.empty()) return AnsiString();
  AnsiString text;
  if (shortCut & scShift) text += "Shift+";
  if (shortCut & scCtrl) text += "Ctrl+";
  if (shortCut & scAlt) text += "Alt+";
  return text + name;
}
