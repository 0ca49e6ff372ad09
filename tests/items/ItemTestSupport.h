// Shared fixtures of the item tests: a small item class with attributes and a
// private text, a registry of test types, the factory hook and a notice recorder.
#pragma once

#include "items/CustomXItem.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace itest {

enum : int {
  kTypeRoot = 9000,
  kTypeFolder = 9001,
  kTypeLeaf = 9002,
  kTypeSorted = 9003,
  kTypeNoClass = 9004,   // registered with an empty class name
  kTypeNoFactory = 9005,  // registered, but the factory makes no item of it
};

class TTestItem : public TCustomXItem {
 public:
  TTestItem(const AnsiString& name, int typeId, int idClass) : TCustomXItem(name, typeId, idClass) {
    SortedChildren = ItemTypes().HasSortedChildren(typeId);
  }
  ~TTestItem() override {
    if (onDestroyed) onDestroyed(this);
  }

  std::int32_t Value = 0;
  AnsiString Text;
  AnsiString Description;  // private data "pou_desc"
  int ResetCount = 0;
  int RefuseDelete = 0;
  int FailSave = 0;
  int FailLoad = 0;
  std::function<void(TTestItem*)> onDestroyed;

  void ResetDefaults(int) override {
    ++ResetCount;
    Value = 0;
    Text.clear();
    Description.clear();
  }
  int CanDelete() override { return RefuseDelete ? RefuseDelete : TCustomXItem::CanDelete(); }
  int SaveAttributes(_xmlNode* e, int mask) override {
    if (FailSave) return FailSave;
    XmlWriteIntAttr(e, "value", Value);
    XmlWriteStringAttr(e, "text", Text);
    return WritePrivateData(e, "pou_desc", Description);
  }
  int LoadAttributes(_xmlNode* e, int mask) override {
    if (FailLoad) return FailLoad;
    XmlReadIntAttr(e, "value", Value);
    XmlReadStringAttr(e, "text", Text);
    ReadPrivateData(e, "pou_desc", Description);
    std::int32_t fail = 0;
    if (XmlReadIntAttr(e, "fail", fail) == 0 && fail != 0) return fail;
    return 0;
  }
};

struct Notice {
  UINT Msg;
  WPARAM W;
  LPARAM L;
};

// The main window as the framework sees it: a window of the test thread that
// records what reaches it. Notices() first lets posted messages arrive.
class TNoticeRecorder {
 public:
  TNoticeRecorder()
      : window_([this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
          got_.push_back({m, w, l});
          if (OnMessage) OnMessage(m, w, l);
          return 0;
        }) {}
  HWND Handle() { return window_.Handle(); }
  std::vector<Notice>& Notices() {
    ProcessMessages();
    return got_;
  }
  int Count(UINT msg) {
    int n = 0;
    for (const auto& x : Notices()) n += x.Msg == msg;
    return n;
  }
  std::function<void(UINT, WPARAM, LPARAM)> OnMessage;

 private:
  std::vector<Notice> got_;
  TWindowTarget window_;
};

// Registers the test types, installs the factory and the recorder; undoes it all.
class ItemsTest : public ::testing::Test {
 protected:
  TNoticeRecorder recorder;

  void SetUp() override {
    ReleaseItemTypes();
    TItemTypes& t = ItemTypes();
    // Display names are one-word message texts, so generated names are valid item names.
    t.Register(kTypeRoot, 28055, "TTestRoot", itfProject | itfMainRoot, 0);
    t.Register(kTypeFolder, 28020, "TTestFolder", itfInTree | itfMovable, 0);
    t.Register(kTypeLeaf, 28021, "TTestLeaf", 0, 0);
    t.Register(kTypeSorted, 28103, "TTestSorted", itfSortedChildren, 0);
    t.Register(kTypeNoClass, 28104, "", 0, 0);
    t.Register(kTypeNoFactory, 28013, "TTestNoFactory", 0, 0);
    t.AllowChildType(kTypeRoot, kTypeFolder, 1);
    t.AllowChildType(kTypeRoot, kTypeLeaf, 2);
    t.AllowChildType(kTypeFolder, kTypeLeaf, 0);
    t.AllowChildType(kTypeFolder, kTypeFolder, 0);
    SetCreateXItemHook([](int typeId, const AnsiString& name, int idClass) -> TCustomXItem* {
      if (name.empty() || typeId == kTypeNoFactory || !ItemTypes().Find(typeId)) return nullptr;
      return new TTestItem(name, typeId, idClass == 0 ? 3 : idClass);
    });
    SetItemNoticeWindow(recorder.Handle());
    recorder.Notices().clear();
    SetZeroIds(false);
    SetExcludedItemTypes(nullptr);
    SetChildErrorTolerance(false);
  }

  void TearDown() override {
    SetItemNoticeWindow(nullptr);
    SetCreateXItemHook(nullptr);
    SetExcludedItemTypes(nullptr);
    SetZeroIds(false);
    SetChildErrorTolerance(false);
    ReleaseItemTypes();
  }

  static TTestItem* Make(const AnsiString& name, int typeId = kTypeFolder, int idClass = 3) {
    return new TTestItem(name, typeId, idClass);
  }
  static TTestItem* Add(TCustomXItem* parent, const AnsiString& name, int typeId = kTypeFolder) {
    TTestItem* c = Make(name, typeId);
    parent->InsertChild(c);
    return c;
  }
  static std::vector<AnsiString> ChildNames(const TCustomXItem* item) {
    std::vector<AnsiString> out;
    for (int i = 0; i < item->GetChildCount(); ++i) out.push_back(item->GetChild(i)->Name);
    return out;
  }
};

}  // namespace itest
