#include "model/AppCustomXItem.h"

#include "items/ItemHooks.h"
#include "model/AppItemServices.h"
#include "sys/WinMessages.h"

#include <cstdint>

namespace {

LPARAM IdParam(ItemId id) { return static_cast<LPARAM>(static_cast<std::uint32_t>(id)); }

void PostModifiedNotice(TCustomXItem* item) {
  TellItemNoticeListeners(WM_ITEM_CHANGED, 0, IdParam(item->Id));
  PostToMainWindow(WM_ITEM_CHANGED, 0, IdParam(item->Id));
}

void OpenItem(TCustomXItem* item) {
  const int panel = AppItemServices().WorkPanelIdForItemType(item->TypeId);
  if (panel != 0) SendToMainWindow(WM_NAVIGATE_ITEM, static_cast<WPARAM>(panel), IdParam(item->Id));
  SendToMainWindow(WM_SHOW_ITEM, 0, IdParam(item->Id));
}

}  // namespace

// ---- pending messages ----

void TPendingMessages::Add(int messageId, const AnsiString& text1, const AnsiString& text2) {
  if (!Texts1) Texts1 = std::make_unique<std::vector<AnsiString>>();
  Texts1->push_back(text1);
  if (!Texts2) Texts2 = std::make_unique<std::vector<AnsiString>>();
  Texts2->push_back(text2);
  if (!Ids) Ids = std::make_unique<std::vector<int>>();
  Ids->push_back(messageId);
}

void TPendingMessages::Post(ItemId itemId) {
  if (!Ids) return;
  IAppItemServices& services = AppItemServices();
  for (std::size_t i = 0; i < Ids->size(); ++i) {
    const AnsiString& t1 = Texts1 && i < Texts1->size() ? (*Texts1)[i] : AnsiString();
    const AnsiString& t2 = Texts2 && i < Texts2->size() ? (*Texts2)[i] : AnsiString();
    services.AddCompileMessage(itemId, (*Ids)[i], t1, t2, AnsiString(), 0);
  }
  Clear();
}

void TPendingMessages::Clear() {
  Ids.reset();
  Texts1.reset();
  Texts2.reset();
}

// ---- plain items ----

TAppCustomXItem::TAppCustomXItem(const AnsiString& name, int typeId, int idClass)
    : TCustomXItem(name, typeId, idClass) {
  EnableWideNameCharset();
}

TAppCustomXItem::~TAppCustomXItem() = default;

void TAppCustomXItem::SetModified(bool modified) {
  TCustomXItem::SetModified(modified);
  if (modified && ChangeTracking) PostModifiedNotice(this);
}

int TAppCustomXItem::LoadAttributes(_xmlNode*, int) { return 0; }
int TAppCustomXItem::SaveAttributes(_xmlNode*, int) { return 0; }
void TAppCustomXItem::ResetDefaults(int) {}
void TAppCustomXItem::PropagatePath(const AnsiString& path) { TCustomXItem::PropagatePath(path); }

TPendingMessages& TAppCustomXItem::PendingStore() {
  static TPendingMessages store;
  return store;
}

void TAppCustomXItem::ClearPendingMessages() { PendingStore().Clear(); }

void TAppCustomXItem::PostPendingMessages(const AnsiString&) {
  if (PendingStore().Empty()) return;
  PendingStore().Post(Id);
  ClearPendingMessages();
}

void TAppCustomXItem::AddPendingMessage(int messageId, const AnsiString& text1, const AnsiString& text2) {
  PendingStore().Add(messageId, text1, text2);
}

void TAppCustomXItem::OpenInWorkPanel(const TItemEvent*) { OpenItem(this); }

// ---- property items ----

TAppPropertyXItem::TAppPropertyXItem(const AnsiString& name, int typeId, int idClass)
    : TPropertyXItem(name, typeId, idClass) {}

TAppPropertyXItem::~TAppPropertyXItem() = default;

void TAppPropertyXItem::SetModified(bool modified) {
  TCustomXItem::SetModified(modified);
  if (modified && ChangeTracking) PostModifiedNotice(this);
}

int TAppPropertyXItem::LoadAttributes(_xmlNode*, int) { return 0; }
int TAppPropertyXItem::SaveAttributes(_xmlNode*, int) { return 0; }
void TAppPropertyXItem::PropagatePath(const AnsiString& path) { TCustomXItem::PropagatePath(path); }

TPendingMessages& TAppPropertyXItem::PendingStore() {
  static TPendingMessages store;
  return store;
}

void TAppPropertyXItem::ClearPendingMessages() { PendingStore().Clear(); }

void TAppPropertyXItem::AddPendingMessage(int messageId, const AnsiString& text1, const AnsiString& text2) {
  PendingStore().Add(messageId, text1, text2);
}

void TAppPropertyXItem::PostPendingMessages(const AnsiString&) {
  if (PendingStore().Empty()) return;
  PendingStore().Post(Id);
  ClearPendingMessages();
}

void TAppPropertyXItem::OpenInWorkPanel(const TItemEvent*) { OpenItem(this); }

void DispatchItemEvent(const TItemEvent& event) {
  TCustomXItem* item = FindItemById(event.Id);
  if (auto* plain = dynamic_cast<TAppCustomXItem*>(item))
    plain->OpenInWorkPanel(&event);
  else if (auto* prop = dynamic_cast<TAppPropertyXItem*>(item))
    prop->OpenInWorkPanel(&event);
}
