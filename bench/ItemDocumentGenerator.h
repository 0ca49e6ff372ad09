// A generator of item trees of a chosen serialised size, for benchmarks of the
// item document and of the subsystems that load and save items.
//
//   RegisterBenchItemTypes();                 // once, before generating
//   TCustomXItem* root = GenerateItemTree(10 << 20);   // about 10 MB as XML
//   ... delete root;
//
// The tree looks like a project: folders of units, each unit with a handful of
// typed attributes, a private text (lines ending in CR LF, as the system's
// texts do) and a few variables below it.
#pragma once

#include "items/CustomXItem.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace bench_items {

enum : int { kBenchRoot = 19000, kBenchFolder = 19001, kBenchUnit = 19002, kBenchVar = 19003 };

class TBenchItem : public TCustomXItem {
 public:
  TBenchItem(const AnsiString& name, int typeId, int idClass) : TCustomXItem(name, typeId, idClass) {
    NameListDepth = 0;  // as the application's item classes choose
    SortedChildren = ItemTypes().HasSortedChildren(typeId);
  }
  std::int32_t Address = 0;
  std::uint16_t Size = 0;
  double Stamp = 0;
  AnsiString Comment;
  AnsiString Body;  // private text

  void ResetDefaults(int) override {
    Address = 0;
    Size = 0;
    Stamp = 0;
    Comment.clear();
    Body.clear();
  }
  int SaveAttributes(_xmlNode* e, int) override {
    XmlWriteIntAttr(e, "address", Address);
    XmlWriteUShortAttr(e, "size", Size);
    XmlWriteDateTimeAttr(e, "stamp", Stamp);
    XmlWriteStringAttr(e, "comment", Comment);
    return WritePrivateData(e, "pou_desc", Body);
  }
  int LoadAttributes(_xmlNode* e, int) override {
    XmlReadIntAttr(e, "address", Address);
    XmlReadShortAttr(e, "size", Size);
    XmlReadDateTimeAttr(e, "stamp", Stamp);
    XmlReadStringAttr(e, "comment", Comment);
    return ReadPrivateData(e, "pou_desc", Body);
  }
};

// Registers the four bench types (once) and installs a factory for them.
inline void RegisterBenchItemTypes() {
  TItemTypes& t = ItemTypes();
  if (!t.Find(kBenchRoot)) {
    t.Register(kBenchRoot, 0, "TBenchProject", itfProject | itfMainRoot, 0);
    t.Register(kBenchFolder, 0, "TBenchFolder", itfInTree, 0);
    t.Register(kBenchUnit, 0, "TBenchUnit", itfInTree, 0);
    t.Register(kBenchVar, 0, "TBenchVar", 0, 0);
    t.AllowChildType(kBenchRoot, kBenchFolder, 1);
    t.AllowChildType(kBenchFolder, kBenchUnit, 2);
    t.AllowChildType(kBenchUnit, kBenchVar, 2);
  }
  SetCreateXItemHook([](int typeId, const AnsiString& name, int idClass) -> TCustomXItem* {
    if (name.empty() || typeId < kBenchRoot || typeId > kBenchVar) return nullptr;
    return new TBenchItem(name, typeId, idClass == 0 ? 3 : idClass);
  });
}

// A tree whose XML form is about `targetBytes` long (within a few per cent).
inline TCustomXItem* GenerateItemTree(std::size_t targetBytes, unsigned seed = 1) {
  std::mt19937 rng(seed);
  auto* root = new TBenchItem("Project", kBenchRoot, 3);
  root->SetChangeTracking(false);
  std::size_t approx = 200;
  int folderNo = 0;
  TBenchItem* folder = nullptr;
  int unitNo = 0;
  char name[32];
  static const char* kWords[] = {"motor", "valve", "pump", "speed", "caf\xE9", "alarm", "level", "\x80uro"};
  while (approx < targetBytes) {
    if (!folder || folder->GetChildCount() >= 50) {
      std::snprintf(name, sizeof name, "Folder_%03d", ++folderNo);
      folder = new TBenchItem(name, kBenchFolder, 3);
      folder->SetChangeTracking(false);
      root->InsertChild(folder);
      approx += 101;
    }
    std::snprintf(name, sizeof name, "Unit_%05d", ++unitNo);
    auto* unit = new TBenchItem(name, kBenchUnit, 3);
    unit->SetChangeTracking(false);
    unit->Address = static_cast<std::int32_t>(rng() & 0xFFFFF);
    unit->Size = static_cast<std::uint16_t>(rng());
    unit->Stamp = 45000.0 + (rng() % 100000) / 1000.0;
    for (int w = 0; w < 6; ++w) unit->Comment += AnsiString(kWords[rng() % 8]) + " ";
    for (int line = 0; line < 8; ++line)
      unit->Body += "IF " + AnsiString(kWords[rng() % 8]) + " > 10 THEN x := x + 1; END_IF; (* <&> *)\r\n";
    folder->InsertChild(unit);
    approx += (290 + unit->Comment.size() + unit->Body.size()) * 72 / 100;
    for (int v = 0; v < 4; ++v) {
      std::snprintf(name, sizeof name, "var%d", v);
      auto* var = new TBenchItem(name, kBenchVar, 3);
      var->Address = v * 4;
      var->Size = 4;
      var->Comment = kWords[rng() % 8];
      unit->InsertChild(var);
      approx += 126;
    }
  }
  return root;
}

}  // namespace bench_items
