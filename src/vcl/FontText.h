// The one-line text form in which font rows keep a font:
// "F:bold,italic,underline,strikeout,colour,size,face name".
#pragma once

#include "sys/WinTypes.h"

class TFont;

AnsiString FontToText(const TFont& font);
// 0 when the text was applied; -1 (font untouched) when it does not scan.
int TextToFont(TFont& font, const AnsiString& text);
