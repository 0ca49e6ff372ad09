// What the compile-messages page lends with WM_OPEN_MESSAGE_ITEM: kept below
// the pages and the main window, which both name it.
#pragma once

#include "model/AppCustomXItem.h"
#include "sys/PayloadTokens.h"

// WM_OPEN_MESSAGE_ITEM's record: the compile message that the user picked. The
// compile-messages page lends it and revokes the token when it changes the
// record or goes.
class TMessageItemPayload : public TPayload {
 public:
  explicit TMessageItemPayload(const TItemEvent& event) : TPayload(pkMessageItemEvent), Event(event) {}
  TItemEvent Event;
};
