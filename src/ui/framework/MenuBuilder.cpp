/*
 * Turns lists of command names and markers into menu items and tool bar buttons, and turns their
 * clicks into queued commands. The builders find each name's action in the action registry, copy
 * its texts, picture and hint to a new component, store the command id in Tag and register the
 * component with the action. A click goes the other way: CommandClick looks the action up again by
 * Tag and puts the command on that action's queue. Lists end with an empty string, not a null
 * pointer. ArrangeToolBars is a separate step that lays out bars already built.
 */
#include "ui/framework/MenuBuilder.h"

#include "core/AppActionRegistry.h"
#include "core/CommandQueue.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/MessageTexts.h"
#include "items/ItemTypes.h"
#include "sys/Encoding.h"
#include "vcl/ComCtrls.h"
#include "vcl/Menus.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <exception>
#include <vector>

namespace {

TMenuBuilder* g_builder = nullptr;
// Kept outside the builder, so numbering goes on when the builder is released and made again.
std::uint32_t g_serial = 0;

bool Is(const char* entry, const char* marker) { return std::strcmp(entry, marker) == 0; }

// A text of no message (id 0) is empty rather than message 0's text.
AnsiString Text(int messageId) { return messageId ? GetMessageText(messageId, -1) : AnsiString(); }

AnsiString CurrentLanguagePart(const char* literal) {
  AnsiString text = literal;
  return TextForCurrentLanguage(text);
}

// Without a debug log or logger the failure is dropped silently; a text too long for the buffer is
// cut off.
void LogClickFailure(int commandId, const char* what) {
  if (TDebugLogHolder* log = GetDebugLog(); log && log->Logger) {
    char line[160];
    std::snprintf(line, sizeof line, "Command 0x%08X not queued: %s", static_cast<unsigned>(commandId), what);
    log->Logger->Log(line, lcErrors);
  }
}

}  // namespace

TMenuBuilder* GetMenuBuilder() {
  if (!g_builder) g_builder = new TMenuBuilder;
  return g_builder;
}

void ReleaseMenuBuilder() {
  delete g_builder;
  g_builder = nullptr;
}

// The prefix lets one command appear in several menus and bars under different component names,
// and starts them with a letter as component names require. The serial wraps after 65536 calls:
// 65535 gives "c65535_", the next one "c00000_" again.
AnsiString TMenuBuilder::NextComponentPrefix() {
  const std::uint32_t serial = g_serial++;
  char buf[16];
  std::snprintf(buf, sizeof buf, "c%05u_", static_cast<unsigned>(serial & 0xFFFF));
  return buf;
}

// The handler keeps this builder's address, so components carrying it must not be clicked after
// ReleaseMenuBuilder.
TNotifyEvent TMenuBuilder::ClickHandler() {
  return [this](TObject* sender) { CommandClick(sender); };
}

TMenuItem* TMenuBuilder::AddActionMenuItem(TCustomAppAction* action, TMenuItem* parent) {
  if (!parent || !action) return nullptr;
  auto* item = new TMenuItem(parent);
  item->SetName(NextComponentPrefix() + action->CommandName);
  item->HelpContext = action->HelpContext;
  item->OnClick = ClickHandler();
  // An action without a full caption shows its short one; with neither, the item's caption is
  // empty.
  item->SetCaption(Text(action->CaptionId ? action->CaptionId : action->ShortCaptionId));
  item->SetShortCut(action->ShortCut);
  item->SetImageIndex(action->ImageIndex);
  item->SetHint(Text(action->HintId));
  item->Tag = action->CommandId;
  parent->Add(item);
  action->AddControl(item);
  return item;
}

TMenuItem* TMenuBuilder::AddCommandMenuItem(int commandId, TMenuItem* parent) {
  if (!parent) return nullptr;
  int index = -1;
  TCustomAppAction* action = GetAppActionRegistry()->FindAction(commandId, index);
  return action ? AddActionMenuItem(action, parent) : nullptr;
}

// The list is read once, with `open` as the stack of enclosing menus. "A", "_SSM_", "More", "B",
// "_ESM_", "C" gives the root A, More and C, with B under More. A submenu left open at the end of
// the list needs no closing, as each item is added to its parent at once.
void TMenuBuilder::BuildMenu(TCommandQueue* queue, CommandNameList names, TMenuItem* root) {
  if (!root || !names) return;
  TAppActionRegistry* registry = GetAppActionRegistry();
  std::vector<TMenuItem*> open;
  TMenuItem* parent = root;
  int subMenus = 0;
  for (CommandNameList entry = names; **entry; ++entry) {
    // Actions are tried before markers. With a null queue only separators and submenus are made; a
    // name that is neither an action nor a marker is skipped.
    if (TCustomAppAction* action = queue ? registry->FindGroupActionByName(queue, *entry) : nullptr) {
      AddActionMenuItem(action, parent);
    } else if (Is(*entry, "-")) {
      auto* separator = new TMenuItem(parent);
      separator->SetCaption("-");
      parent->Add(separator);
    } else if (Is(*entry, "_SSM_")) {
      if (!*entry[1]) break;  // the list ends where the caption should be
      ++entry;
      auto* sub = new TMenuItem(parent);
      sub->SetName(NextComponentPrefix() + std::to_string(++subMenus));
      sub->SetCaption(CurrentLanguagePart(*entry));
      parent->Add(sub);
      open.push_back(parent);
      parent = sub;
    } else if (Is(*entry, "_ESM_")) {
      if (open.empty()) continue;  // nothing to close
      parent = open.back();
      open.pop_back();
    }
  }
}

// Tag holds an item type here, not a command id, so onClick has to be the caller's own handler and
// not CommandClick.
int TMenuBuilder::AddChildTypeItems(int parentType, TNotifyEvent onClick, TMenuItem* menu) {
  if (!menu) return -1;
  TItemTypes& types = ItemTypes();
  int position = 0;
  int index = TItemTypes::FirstIndex();
  for (int type = types.NextTypeId(index); type != 0; type = types.NextTypeId(index)) {
    int kind = 0;
    if (!types.IsChildType(parentType, type, kind) || !(kind & 2)) continue;
    auto* item = new TMenuItem(menu);
    item->OnClick = onClick;
    item->SetCaption(types.GetDisplayName(type));
    item->Tag = type;
    item->SetImageIndex(types.GetImageIndex(type));
    // Inserting at a running position puts the types above the items already there, in type order:
    // types A and B in a menu holding X give A, B, X.
    menu->Insert(position++, item);
  }
  return 0;
}

void TMenuBuilder::CommandClick(TObject* sender) {
  auto* component = dynamic_cast<TComponent*>(sender);
  if (!component) return;
  int index = -1;
  // The lookup uses the id rather than a stored action pointer, so a click on a command no longer
  // registered does nothing.
  TCustomAppAction* action = GetAppActionRegistry()->FindAction(component->Tag, index);
  if (!action || !action->Queue) return;
  // A failure must not cross the Qt event loop.
  try {
    action->Queue->EnqueueCommand(action->CommandId, AnsiString());
  } catch (const std::exception& e) {
    LogClickFailure(action->CommandId, ExceptionText(e).c_str());
  } catch (...) {
    LogClickFailure(action->CommandId, "unknown exception");
  }
}

void TMenuBuilder::BuildToolGroups(CommandNameList names, TWinControl* parent, TCustomImageList* images,
                                   TCommandQueue* queue) {
  if (!names || !parent || !queue) return;
  // The groups are built last first and each button goes in front of those its
  // bar holds, so the bars and their buttons end up in list order. The working
  // list holds the entries reversed, with the markers exchanged.
  std::vector<AnsiString> work;
  AnsiString caption;
  for (CommandNameList entry = names; **entry; ++entry) {
    AnsiString store;
    if (Is(*entry, "_STG_")) {
      if (!*entry[1]) break;  // no caption: the list ends inside the marker
      store = "_ETG_";
      caption = *++entry;
    } else if (Is(*entry, "_ETG_")) {
      // The caption goes in before the marker, because front insertion then leaves the marker
      // ahead of it. "_STG_", "File", "A", "B", "_ETG_" becomes "_STG_", "File", "B", "A",
      // "_ETG_".
      work.insert(work.begin(), caption);
      store = "_STG_";
    } else {
      store = *entry;
    }
    work.insert(work.begin(), store);
  }

  auto* band = dynamic_cast<TControlBar*>(parent);
  const int borderWidth = band ? band->BorderWidth : 0;
  // Each bar and button would arrange the band again: once, at the end.
  if (band) band->BeginUpdate();
  TAppActionRegistry* registry = GetAppActionRegistry();
  std::size_t pos = 0;
  // Entries must stand inside groups: the first one found between groups ends the building, and
  // groups that come before it in the caller's list are not made.
  while (pos < work.size() && work[pos] == "_STG_") {
    // A group is built only when it is whole: its caption and its end marker
    // stand in the list (an "_ETG_" with no opening one has neither).
    std::size_t end = pos + 2;
    while (end < work.size() && work[end] != "_ETG_" && work[end] != "_STG_") ++end;
    if (pos + 1 >= work.size() || end >= work.size() || work[end] != "_ETG_") break;
    AnsiString groupCaption = work[pos + 1];
    auto* bar = new TToolBar(parent);
    bar->SetVisible(true);
    bar->EdgeBorders = 0;
    bar->Flat = true;
    bar->ShowHint = true;
    bar->SetHint(TextForCurrentLanguage(groupCaption));
    bar->SetParent(parent);
    bar->SetImages(images);
    // The width grows from the border with each button and divider: border 2, two buttons of 23
    // and a divider give 2 + 23 + 6 + 23 = 54.
    bar->SetWidth(borderWidth);
    for (std::size_t i = pos + 2; i < end; ++i) {
      const AnsiString& name = work[i];
      if (name == "-") {
        auto* divider = new TToolButton(bar);
        divider->SetStyle(tbsDivider);
        divider->SetWidth(6);
        bar->SetWidth(bar->Width() + 6);
        divider->SetParent(bar);
        continue;
      }
      TCustomAppAction* action = registry->FindGroupActionByName(queue, name);
      // Unknown names leave no gap. A bar left without buttons still exists, and ArrangeToolBars
      // hides it.
      if (!action) continue;
      auto* button = new TToolButton(bar);
      button->SetName(NextComponentPrefix() + name);
      button->HelpContext = action->HelpContext;
      button->OnClick = ClickHandler();
      if (action->ShortCaptionId)
        button->SetCaption(GetMessageText(action->ShortCaptionId, -1));
      else if (action->ImageIndex < 0 && action->CaptionId)
        // No picture to show: the caption keeps the button usable.
        button->SetCaption(GetMessageText(action->CaptionId, -1));
      button->SetImageIndex(action->ImageIndex);
      button->SetHint(Text(action->HintId));
      button->SetWidth(bar->ButtonWidth);
      bar->SetWidth(bar->Width() + bar->ButtonWidth);
      button->SetParent(bar);
      button->Tag = action->CommandId;
      action->AddControl(button);
    }
    pos = end + 1;
  }
  if (band) band->EndUpdate();
}

// The walk follows the order on screen (a band's bars, a bar's buttons), which
// is what "leading" and "side by side" refer to; the builders create both in
// reverse.
void TMenuBuilder::ArrangeToolBars(TComponent* container) {
  if (!container) return;
  std::vector<TToolBar*> bars;
  auto* band = dynamic_cast<TControlBar*>(container);
  if (band) {
    band->BeginUpdate();
    // Bars on the band come first, in screen order; the loop after this adds the container's other
    // bars. Bars and buttons owned by something else are left alone.
    for (int i = 0; i < band->BarCount(); ++i)
      if (band->Bars(i)->Owner() == container) bars.push_back(band->Bars(i));
  }
  for (TComponent* c : container->Components)
    if (auto* bar = dynamic_cast<TToolBar*>(c); bar && std::find(bars.begin(), bars.end(), bar) == bars.end())
      bars.push_back(bar);
  int position = 0;
  for (TToolBar* bar : bars) {
    int visible = 0, width = 0;
    bool afterButton = false;
    std::vector<TToolButton*> buttons;
    for (int i = 0; i < bar->ButtonCount(); ++i)
      if (bar->Buttons(i)->Owner() == bar) buttons.push_back(bar->Buttons(i));
    for (TToolButton* button : buttons) {
      // A divider stays only after a visible button. Hidden buttons don't change `afterButton`, so
      // in A, divider, hidden B, divider, C the second divider goes. A divider is therefore
      // counted only after a button, and `visible` above 0 means a real button shows.
      if (!afterButton && button->Style() == tbsDivider) button->SetVisible(false);
      if (!button->Visible()) continue;
      ++visible;
      width += button->Width();
      afterButton = button->Style() != tbsDivider;
    }
    if (visible > 0) {
      // Bars stand edge to edge from 1: with widths 46 and 30 the first starts at 1 and the second
      // at 47. A hidden bar takes no room.
      bar->SetBounds(position + 1, bar->Top(), width, bar->Height());
      position += bar->Width();
    }
    bar->SetVisible(visible > 0);
  }
  if (band) band->EndUpdate();
}
