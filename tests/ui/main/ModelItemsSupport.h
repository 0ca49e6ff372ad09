// Items made through the project model's factory for the viewer tests, freed
// children first when the test ends, and the fixture the viewer tests share.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "composition/ItemFactory.h"
#include "composition/ItemTypeRegistration.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "sys/UiServices.h"
#include "ui/framework/FormContainerSupport.h"

class TModelItems {
 public:
  ~TModelItems() { Clear(); }
  // Null when the factory has no case for the type.
  TCustomXItem* Make(int type, const char* name, TCustomXItem* parent = nullptr) {
    TCustomXItem* item = CreateItemByType(type, name, 0);
    if (!item) return nullptr;
    items_.emplace_back(item);
    if (parent) parent->InsertChild(item);
    return item;
  }
  void Clear() {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) it->reset();
    items_.clear();
  }

 private:
  std::vector<std::unique_ptr<TCustomXItem>> items_;
};

// What every viewer test here starts from: the registered item types, English
// texts, message boxes that record, and the host form standing for the main
// window. Derived fixtures add their viewer in their own SetUp.
class TModelViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    SetMessageLanguage(1);
    RegisterItemTypes();
    ui.SetHasDisplay(true);
    SetUiServices(&ui);
    host = std::make_unique<containertest::THostForm>(nullptr);
  }
  void TearDown() override {
    host.reset();
    items.Clear();
    SetUiServices(nullptr);
    SetMessageLanguage(0);
  }
  TCustomXItem* Make(int type, const char* name, TCustomXItem* parent = nullptr) {
    return items.Make(type, name, parent);
  }
  std::vector<containertest::Posted> HostReceived() { return host->Take(); }

  TScriptedUiServices ui;
  std::unique_ptr<containertest::THostForm> host;
  TModelItems items;
};
