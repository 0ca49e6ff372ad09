// What the item framework needs from the layers above it, registered at start-up:
// the item factory of the project model and the receiver of the item notices
// (the main window). Both may stay unset: items are then not created by type,
// and notices are dropped, as while the application has no main form.
#pragma once

#include "sys/WinTypes.h"

#include <functional>

class TCustomXItem;

// Creates a detached item of a registered type in an id class (0: the type's
// default class); null for an empty name or a type without an item class.
using TCreateXItemFn = std::function<TCustomXItem*(int typeId, const AnsiString& name, int idClass)>;
void SetCreateXItemHook(TCreateXItemFn factory);
TCustomXItem* CreateXItem(int typeId, const AnsiString& name, int idClass);

// The main window as the receiver of item notices.
class IItemNoticeSink {
 public:
  virtual ~IItemNoticeSink() = default;
  virtual void Post(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // Lets the GUI handle what is pending (the viewers drop what shows an item).
  virtual void ProcessMessages() = 0;
};
// Not owned; nullptr while the application has no main window.
void SetItemNoticeSink(IItemNoticeSink* sink);
IItemNoticeSink* ItemNoticeSink();

// Notice numbers the framework sends to the main window.
constexpr UINT kItemNoticeNameChanged = 52163;  // WPARAM parent pointer or 0, LPARAM id
constexpr UINT kItemNoticeMoved = 52164;        // WPARAM places moved, LPARAM id
constexpr UINT kItemNoticeIdConflict = 52167;   // WPARAM stored id, LPARAM new id
constexpr UINT kItemNoticeCreated = 51365;      // WPARAM 0, LPARAM new or pasted item's id
constexpr UINT kItemNoticePasteTarget = 51359;  // WPARAM 0, LPARAM target id
constexpr UINT kItemNoticeDeleting = 51367;     // sent; WPARAM 0, LPARAM id
constexpr UINT kItemNoticeDeleted = 51366;      // sent; WPARAM type id, LPARAM id
