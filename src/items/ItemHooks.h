// What the item framework needs from the layers above it, registered at start-up:
// the item factory of the project model and the main window that receives the
// item notices. Both may stay unset: items are then not created by type, and
// notices are dropped, as while the application has no main form.
#pragma once

#include "sys/WinTypes.h"

#include <functional>
#include <vector>

class TCustomXItem;

// Creates a detached item of a registered type in an id class (0: the type's
// default class); null for an empty name or a type without an item class.
using TCreateXItemFn = std::function<TCustomXItem*(int typeId, const AnsiString& name, int idClass)>;
void SetCreateXItemHook(TCreateXItemFn factory);
TCustomXItem* CreateXItem(int typeId, const AnsiString& name, int idClass);

// Told of every item as its destructor starts, whoever owns it: holders of
// borrowed item pointers (the libraries cache) forget them here. One process-wide
// hook; it must be cheap, since every freed item passes through it.
using TItemDestroyedFn = void (*)(TCustomXItem* item);
void SetItemDestroyedHook(TItemDestroyedFn hook);
TItemDestroyedFn ItemDestroyedHook();

// The application core's texts and reports, which the item framework shows
// from below it: a message's text in the current language, the parameter that
// names a failure's file, a load's warning for the info panel (its @n@
// filled in) and a warning line for the debug log. The core installs them
// before main runs in every program that links the kernel; unset, texts are
// empty and nothing is reported.
struct TItemsCoreHooks {
  AnsiString (*MessageText)(int id) = nullptr;
  AnsiString (*MessageTextWith)(int id, const std::vector<AnsiString>& params) = nullptr;
  void (*SetMessageParam0)(const AnsiString& text) = nullptr;
  void (*SetMessageParam)(int index, const AnsiString& text) = nullptr;
  void (*ReportLoadWarning)(int messageId, const std::vector<AnsiString>& params) = nullptr;
  void (*LogWarning)(const AnsiString& line) = nullptr;
  // "Fail to create specified path" naming the folder and the reason (an
  // errno): the message id, its parameters set.
  int (*PathNotMade)(const AnsiString& folder, int error) = nullptr;
};
void SetItemsCoreHooks(const TItemsCoreHooks& hooks);

// Told of every item notice as it is raised, before the notice window gets it
// and whether or not there is one: what a layer keeps derived from the items
// (a build's shared declarations) learns of a change at once, in a headless
// build as in the program. Listeners run on the raising thread in the order
// they were added; they must be cheap, since every change passes through them.
using TItemNoticeListener = void (*)(void* context, UINT msg, WPARAM wParam, LPARAM lParam);
void AddItemNoticeListener(TItemNoticeListener listener, void* context);
void RemoveItemNoticeListener(TItemNoticeListener listener, void* context);
// For notices that reach the window by another way than the item framework's
// own (the modified notice of the application's items).
void TellItemNoticeListeners(UINT msg, WPARAM wParam, LPARAM lParam);

// The main window, which receives the item notices (WM_ITEM_RENAMED, WM_ITEM_MOVED,
// WM_ITEM_ID_CONFLICT, WM_ITEM_ADDED, WM_SHOW_ITEM, WM_ITEM_DELETING,
// WM_ITEM_DELETED); nullptr while the application has no main window.
void SetItemNoticeWindow(HWND window);
HWND ItemNoticeWindow();
