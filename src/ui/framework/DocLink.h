// Opening the documentation address that a library or a device-family file
// names. Those files come from outside, so their text never reaches the
// desktop's opener unchecked: only web and mail addresses are opened.
#pragma once

#include "sys/WinTypes.h"

class TLabel;

constexpr int kMsgDocLinkNotOpened = 38880;

// True when the address went to the opener; otherwise (not a web or mail
// address, or the opener failed) 38880 with the address goes to the console.
bool OpenDocumentationLink(const AnsiString& address);

// Makes a label look like a link: underlined, in the highlight colour, with
// the pointing hand.
void ShowAsDocumentationLink(TLabel* label);
