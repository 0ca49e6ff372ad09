// The item classes the item document targets load: a few registered types of
// one class that reads and writes every kind of attribute value and a private
// text, so a document exercises the value readers as a project file does.
#pragma once

#include "items/CustomXItem.h"
#include "items/ItemHooks.h"
#include "items/ItemToXml.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace fuzz {

enum : int { kTypeRoot = 9000, kTypeFolder = 9001, kTypeLeaf = 9002, kTypeSorted = 9003 };

class TFuzzItem : public TCustomXItem {
 public:
  TFuzzItem(const AnsiString& name, int typeId, int idClass) : TCustomXItem(name, typeId, idClass) {
    SortedChildren = ItemTypes().HasSortedChildren(typeId);
  }
  std::int32_t Value = 0;
  std::uint32_t Flags = 0;
  std::int16_t Small = 0;
  std::uint8_t Byte = 0;
  double Stamp = 0;
  AnsiString Text;
  AnsiString Description;
  char Field[16] = {};

  void ResetDefaults(int) override {
    Value = 0;
    Flags = 0;
    Small = 0;
    Byte = 0;
    Stamp = 0;
    Text.clear();
    Description.clear();
    Field[0] = '\0';
  }
  int SaveAttributes(_xmlNode* e, int) override {
    XmlWriteIntAttr(e, "value", Value);
    XmlWriteUIntAttr(e, "flags", Flags);
    XmlWriteUShortAttr(e, "small", static_cast<std::uint16_t>(Small));
    XmlWriteByteAttr(e, "byte", Byte);
    XmlWriteDateTimeAttr(e, "stamp", Stamp);
    XmlWriteStringAttr(e, "text", Text);
    XmlWriteCStrAttr(e, "field", Field);
    return WritePrivateData(e, "pou_desc", Description);
  }
  int LoadAttributes(_xmlNode* e, int) override {
    XmlReadIntAttr(e, "value", Value);
    XmlReadLongAttr(e, "flags", Flags);
    XmlReadShortAttr(e, "small", Small);
    XmlReadByteAttr(e, "byte", Byte);
    XmlReadDateTimeAttr(e, "stamp", Stamp);
    XmlReadStringAttr(e, "text", Text);
    XmlReadAttrToBuffer(e, "field", Field, sizeof Field);
    ReadPrivateData(e, "pou_desc", Description);
    return 0;
  }
};

// Registers the types and the factory once per process.
inline void SetUpItemTypes() {
  static const bool done = [] {
    TItemTypes& t = ItemTypes();
    t.Register(kTypeRoot, 28055, "TTestRoot", itfProject | itfMainRoot, 0);
    t.Register(kTypeFolder, 28020, "TTestFolder", itfInTree | itfMovable, 0);
    t.Register(kTypeLeaf, 28021, "TTestLeaf", 0, 0);
    t.Register(kTypeSorted, 28103, "TTestSorted", itfSortedChildren, 0);
    for (int parent : {kTypeRoot, kTypeFolder, kTypeSorted})
      for (int child : {kTypeFolder, kTypeLeaf, kTypeSorted}) t.AllowChildType(parent, child, 0);
    SetCreateXItemHook([](int typeId, const AnsiString& name, int idClass) -> TCustomXItem* {
      if (name.empty() || !ItemTypes().Find(typeId)) return nullptr;
      return new TFuzzItem(name, typeId, idClass == 0 ? 3 : idClass);
    });
    return true;
  }();
  (void)done;
}

inline void FreeItems(TItemList& items) {
  for (TCustomXItem* i : items) delete i;
  items.clear();
}

// Saves loaded items as a memory block with ids written as 0, so a second load
// of the block starts from the same state whatever ids the input carried.
inline std::string SaveBlock(const TItemList& items, bool packed) {
  SetZeroIds(true);
  int size = 0;
  std::unique_ptr<char[]> block(TItemToXML("R", "A", "1").SaveToMemory(&items, size, packed, -1, false));
  SetZeroIds(false);
  FUZZ_CHECK(block != nullptr);  // what was loaded can be saved
  return std::string(block.get(), static_cast<std::size_t>(size));
}

// Items that loaded save, load again and save to the same bytes: whatever the
// input held, its second generation is a fixed point of the reader and writer.
// `stable` masks what a save writes afresh each time (the time of the save).
inline void CheckRoundTrip(TItemList& loaded, bool packed,
                           const std::function<std::string(const std::string&)>& stable = nullptr) {
  const std::string first = SaveBlock(loaded, packed);
  FreeItems(loaded);
  TItemList again;
  TItemToXML doc;
  const int r = doc.LoadFromMemory(first.data(), static_cast<int>(first.size()), &again, packed, -1, 0);
  FUZZ_CHECK(r == 0);
  FUZZ_CHECK(doc.LostCharacters() == 0);  // what we wrote has an 8-bit form throughout
  const std::string second = SaveBlock(again, packed);
  FreeItems(again);
  if (stable ? stable(first) != stable(second) : first != second) {
    std::fprintf(stderr, "first save:\n%s\nsecond save:\n%s\n", first.c_str(), second.c_str());
    FUZZ_CHECK(!"a loaded document saves, loads and saves to the same bytes");
  }
}

}  // namespace fuzz
