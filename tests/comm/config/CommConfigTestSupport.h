// The model as the program registers it, with the helpers that the
// communication configuration tests share: a private configuration folder
// for the password key, item round trips through an element, and row edits
// as the property grid makes them.
#pragma once

#include "project/ProjectTestSupport.h"

#include "comm/config/CommChannel.h"
#include "comm/config/CommDriver.h"
#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace ptest {
// An item id as the notices carry it.
inline LPARAM ItemLParam(const TCustomXItem* item) {
  return static_cast<LPARAM>(static_cast<std::uint32_t>(item->Id));
}
}  // namespace ptest

namespace commtest {

class CommConfigTest : public ptest::ModelTest {
 protected:
  std::filesystem::path configDir;

  void SetUp() override {
    ptest::ModelTest::SetUp();
    configDir = std::filesystem::temp_directory_path() /
                ("orv-comm-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(configDir);
    setenv("ORVANTA_APPDATA", configDir.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ORVANTA_APPDATA");
    std::filesystem::remove_all(configDir);
    ptest::ModelTest::TearDown();
  }

  template <class T>
  std::unique_ptr<T> Make(int typeId, const AnsiString& name) {
    return std::unique_ptr<T>(dynamic_cast<T*>(CreateXItem(typeId, name, 0)));
  }

  // A server under a project list, with its default drivers.
  TCommServer* DefaultServer(TCustomXItem*& list) {
    list = NewRoot(970, "Servers");
    auto* server = dynamic_cast<TCommServer*>(list->GetChild(0));
    EXPECT_NE(server, nullptr);
    EXPECT_EQ(dynamic_cast<TCommServers*>(list)->ApplyDefaultServerSetup(), 0);
    return server;
  }
};

// The attribute names of an element in document order.
inline std::vector<std::string> AttrNames(_xmlNode* e) {
  std::vector<std::string> names;
  for (xmlAttrPtr a = e->properties; a; a = a->next) names.emplace_back(reinterpret_cast<const char*>(a->name));
  return names;
}

inline _xmlNode* SaveOwn(TCustomXItem& item, ptest::TXmlDoc& doc, int mask = 0x10) {
  _xmlNode* e = doc.NewElement("Item");
  EXPECT_EQ(item.SaveAttributes(e, mask), 0);
  return e;
}

inline void SetAttr(_xmlNode* e, const char* name, const char* value) {
  xmlSetProp(e, BAD_CAST name, BAD_CAST value);
}

// One edit through the grid: the check, the stored value, the reaction.
inline DWORD Edit(TPropertyXItem& item, int captionId, const AnsiString& text, IPropertyEditor* editor = nullptr,
                  bool* accepted = nullptr) {
  PropertyRow* row = item.FindProperty(captionId);
  if (row && row->Kind == pkBool) *static_cast<bool*>(row->Variable) = text == "1";
  if (row && row->Kind == pkItemSelect) *static_cast<ItemId*>(row->Variable) = std::atoi(text.c_str());
  return ptest::EditRow(item, captionId, text, editor, accepted);
}

inline std::vector<int> RowIds(TPropertyXItem& item) {
  item.BeginPropertyTable();
  item.BuildPropertyRows(nullptr);
  int count = 0;
  PropertyRow* rows = item.GetPropertyTable(count);
  std::vector<int> ids;
  for (int i = 0; i < count; ++i) ids.push_back(rows[i].CaptionId);
  return ids;
}

inline bool RowHidden(TPropertyXItem& item, int captionId) {
  PropertyRow* row = item.FindProperty(captionId);
  return row && (row->Flags & pfHidden);
}

inline std::vector<std::string> ListTexts(TStrings* list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list->Count(); ++i) texts.push_back(list->Strings(i));
  return texts;
}

}  // namespace commtest
