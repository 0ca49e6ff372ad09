/*
 * Builds a tree of data types for a test and registers a finder over it, so that types can refer
 * to each other by name in whatever order they are made. Each builder adds a child to the tree,
 * sets the derivation kind and fills just the fields of that kind. The XML helpers write an item
 * to text and read it back, and a directory named after the process takes files.
 */
#pragma once
// A data types container whose types every name lookup finds, with builders
// for the five derivation kinds.
#include "project/ProjectTestSupport.h"
#include "vars/DataType.h"
#include "vars/DataTypes.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace dttest {

class DataTypeFixture : public ptest::ModelTest {
 protected:
  std::unique_ptr<TCustomXItem> types;
  ptest::TXmlDoc doc;
  std::filesystem::path dir;

  void SetUp() override {
    ModelTest::SetUp();
    types.reset(CreateXItem(kDataTypesType, "Types", 0));
    TCustomXItem* root = types.get();
    // The lambda keeps a plain pointer to the container, so the finder must not outlive types.
    SetDataTypeFinder([root](const AnsiString& n) { return FindDataTypeBelow(root, n); });
    dir = std::filesystem::temp_directory_path() / ("orv_dt_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    // The finder goes before the container it points into; the other way round, a lookup during
    // destruction would reach freed memory.
    SetDataTypeFinder(nullptr);
    types.reset();
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(dir, ec);
    ModelTest::TearDown();
  }

  // Takes any number as the kind, also one outside the 0 to 4 used by the builders below, which
  // lets a test make an invalid type.
  TDataType* Type(const AnsiString& name, int kind) {
    auto* t = dynamic_cast<TDataType*>(types->CreateChild(name, kDataTypeType, 0));
    t->Def.dt_derivation = kind;
    return t;
  }
  TDataType* Direct(const AnsiString& name, const AnsiString& base, const AnsiString& init = "") {
    TDataType* t = Type(name, 0);
    t->Def.dt_direct_iec = base;
    t->Def.dt_direct_i_val = init;
    return t;
  }
  TDataType* Subrange(const AnsiString& name, int code, std::int64_t low, std::int64_t high,
                      const AnsiString& init = "") {
    TDataType* t = Type(name, 1);
    t->Def.dt_sub_iec = code;
    t->Def.dt_sub_min_val = low;
    t->Def.dt_sub_max_val = high;
    t->Def.dt_sub_i_val = init;
    return t;
  }
  // The default code 3 is INT.
  TDataType* Enum(const AnsiString& name, std::initializer_list<TDataTypeEnumItem> items, int code = 3) {
    TDataType* t = Type(name, 2);
    t->Def.dt_enum_iec = code;
    t->Def.EnumItems = items;
    return t;
  }
  TDataType* Array(const AnsiString& name, const AnsiString& element, const AnsiString& dim,
                   const AnsiString& init = "") {
    TDataType* t = Type(name, 3);
    t->Def.dt_array_type = element;
    t->Def.dt_array_dim = dim;
    t->Def.dt_array_i_val = init;
    return t;
  }
  TDataType* Struct(const AnsiString& name, std::initializer_list<TDataTypeMember> members) {
    TDataType* t = Type(name, 4);
    t->Def.Members = members;
    return t;
  }

  static std::string Dump(_xmlNode* node) {
    xmlBufferPtr b = xmlBufferCreate();
    xmlNodeDump(b, node->doc, node, 0, 0);
    // The text is copied out here because the buffer that owns it is freed on the next line.
    std::string s(reinterpret_cast<const char*>(xmlBufferContent(b)));
    xmlBufferFree(b);
    return s;
  }
  std::string Saved(TCustomXItem* item, int mask) {
    _xmlNode* holder = doc.NewElement("Holder");
    // The item writes itself below a fresh holder, so the holder's first child is the item's own
    // element.
    EXPECT_EQ(item->SaveToXml(holder, mask, true), 0);
    return Dump(holder->children);
  }
  static int LoadXml(TCustomXItem* item, const std::string& xml, int mask) {
    xmlDocPtr d = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", 0);
    const int r = item->LoadFromXml(xmlDocGetRootElement(d), mask);
    // The document is freed only after loading, as the root element passed to LoadFromXml belongs
    // to it.
    xmlFreeDoc(d);
    return r;
  }
  std::string PathOf(const char* name) const { return (dir / name).string(); }
};

}  // namespace dttest
