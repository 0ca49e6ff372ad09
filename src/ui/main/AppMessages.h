// What the senders of the main window's application messages lend with them.
// Every object travels as a payload token, never as an address: scripts can
// post these numbers with any integer, and an integer is never a live token.
#pragma once

#include "model/AppCustomXItem.h"
#include "model/MessageItemPayload.h"
#include "sys/PayloadTokens.h"

// WM_GOTO_CODE_POSITION's record: the page of the POU editor (0 code, 1 local
// variables, 2 documentation) and, on the code page, where the caret goes.
class TCodePositionPayload : public TPayload {
 public:
  TCodePositionPayload(int line, int column, int page)
      : TPayload(pkCodePosition), Line(line), Column(column), Page(page) {}
  int Line;
  int Column;
  int Page;
};

// The wait of WM_FIRE_COMMAND: the delay rounded up to whole 200 ms steps; 0
// for none.
int FireCommandDelayMs(int delayMs);
