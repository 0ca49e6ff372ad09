// The program's own window for its local help pages. Qt draws the HTML, so
// the help shows on a desktop that has neither a browser nor an opener.
#pragma once

#include "sys/WinTypes.h"

class QWidget;

// Shows the page of a "file:///" address (scrolled to its anchor, if any) in
// the one help window, made on first use as a window of `owner`'s and going
// with it: 0 when shown, -1 when the address names no readable page.
int ShowHelpPage(QWidget* owner, const AnsiString& address);
