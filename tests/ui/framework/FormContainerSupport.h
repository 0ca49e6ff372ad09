// A form container with recording pages on an offscreen host form that stands
// for the main window and records what is posted to it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "items/CustomXItem.h"
#include "items/ItemHooks.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/FormContainer.h"
#include "ui/framework/QtTestApp.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

namespace containertest {

using Log = std::vector<std::string>;

struct Posted {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  bool operator==(const Posted&) const = default;
};

// A loaded item the pages can show.
class TPageItem : public TCustomXItem {
 public:
  TPageItem(const AnsiString& name, int typeId) : TCustomXItem(name, typeId, 0) {}
  void ResetDefaults(int) override {}
};

// The main window of the tests: registers itself for the item notices and
// keeps the system's messages posted to it.
class THostForm : public TForm {
 public:
  explicit THostForm(TComponent* owner) : TForm(owner) { SetItemNoticeWindow(Handle()); }
  ~THostForm() override {
    if (ItemNoticeWindow() == Handle()) SetItemNoticeWindow(nullptr);
  }
  void WndProc(TMessage& m) override {
    if (m.Msg >= WM_SYSTEM_FIRST && m.Msg <= WM_SYSTEM_LAST)
      Received.push_back(Posted{m.Msg, m.WParam, m.LParam});
    else
      TForm::WndProc(m);
  }
  // What arrived so far, the queue drained first; the record starts again.
  std::vector<Posted> Take() {
    ProcessMessages();
    std::vector<Posted> r;
    r.swap(Received);
    return r;
  }
  std::vector<Posted> Received;
};

// A page's hosted control: notes the system's messages it receives.
class THostedPanel : public TPanel {
 public:
  THostedPanel(TComponent* owner, Log* log, std::string tag) : TPanel(owner), FLog(log), FTag(std::move(tag)) {}
  void WndProc(TMessage& m) override {
    if (m.Msg >= WM_SYSTEM_FIRST && m.Msg <= WM_SYSTEM_LAST)
      FLog->push_back(FTag + ".hosted " + std::to_string(m.Msg) + "," + std::to_string(m.WParam));
    TPanel::WndProc(m);
  }

 private:
  Log* FLog;
  std::string FTag;
};

// A page that notes every hook the container calls, as "<kind>:<item>.<hook>".
class TRecordingPage : public TCustomViewer {
 public:
  TRecordingPage(TTabSheet* sheet, TPopupMenu* popup, int kind, int itemId, Log* log)
      : TCustomViewer(sheet, popup, kind, 0, itemId), FLog(log) {}
  ~TRecordingPage() override { Note("closed"); }
  void Note(const std::string& what) { FLog->push_back(Tag() + "." + what); }
  std::string Tag() const { return std::to_string(Kind) + ":" + std::to_string(ItemId); }

  bool AllowLeaving = true;
  void PageLeaving(bool& allowChange) override {
    Note("leaving");
    allowChange = AllowLeaving;
  }
  void PageActivated() override { Note("activated"); }
  void ItemSelected(int id) override { Note("selected " + std::to_string(id)); }
  void ItemDeselected(int id) override { Note("deselected " + std::to_string(id)); }
  void ItemAdded(int id) override { Note("added " + std::to_string(id)); }
  void ItemMoved(int id, int places) override { Note("moved " + std::to_string(id) + " " + std::to_string(places)); }
  void ItemDeleted(int id) override { Note("deleted " + std::to_string(id)); }
  void ItemModified(int id) override { Note("modified " + std::to_string(id)); }
  void ItemRefreshed(int id) override { Note("refreshed " + std::to_string(id)); }
  void ItemDeleting(int id) override { Note("deleting " + std::to_string(id)); }
  void ProjectOpened() override { Note("opened"); }
  void ProjectSaved() override { Note("saved"); }
  void ProjectClosing() override { Note("closing"); }
  void ProjectClosed() override { Note("projectclosed"); }
  void Phase700() override { Note("700"); }
  void GoToPosition(const AnsiString& position) override { Note("goto " + position); }

 private:
  Log* FLog;
};

// Makes a recording page for every key but 999, each hosting a noting panel.
class TTestContainer : public TFormContainer {
 public:
  explicit TTestContainer(TComponent* owner, Log* log) : TFormContainer(owner), FLog(log) {}
  // Run while a page is made, as a frame that opens a link lets messages run.
  std::function<void(int key, int itemId)> WhileMaking;
  TCustomViewer* CreatePageObject(int key, int itemId, TTabSheet* sheet, TPopupMenu* popup) override {
    if (key == 999) return nullptr;
    if (WhileMaking) WhileMaking(key, itemId);
    auto* page = new TRecordingPage(sheet, popup, key, itemId, FLog);
    auto* hosted = new THostedPanel(sheet, FLog, page->Tag());
    hosted->SetParent(sheet);
    hosted->SetAlign(alClient);
    page->Content = hosted;
    return page;
  }
  void BuildPagePopup(TCustomViewer* page) override {
    AddPopupItem(31915, -1, [this](TObject*) { ClearActivePage(); }, "");
    if (page->Kind == 1101) AddPopupItem(31917, -1, [this](TObject*) { CloseActivePage(); }, "CTRL+F4");
  }
  int ClearPageContent(TCustomViewer* page) override {
    FLog->push_back(static_cast<TRecordingPage*>(page)->Tag() + ".cleared");
    return 0;
  }
  void BeforeClosePage(int key, int itemId, TControl* hosted) override {
    FLog->push_back("before " + std::to_string(key) + ":" + std::to_string(itemId) + (hosted ? " hosted" : ""));
  }
  void PageChanging(TCustomViewer* page, bool& allowChange) override {
    FLog->push_back(static_cast<TRecordingPage*>(page)->Tag() + ".changing");
  }

 private:
  Log* FLog;
};

}  // namespace containertest
