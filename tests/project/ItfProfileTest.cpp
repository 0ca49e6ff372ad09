#include "project/ItfProfile.h"

#include "core/AppInfo.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

enum : int { kPlain = 9300, kPageA = 9301, kPageB = 9302, kProfileType = 9303 };

// The environment preferences write their own sections (LOGGER among them)
// before the layout's.
class TTestProfile : public TItfProfile {
 public:
  TTestProfile() : TItfProfile("env", kProfileType, 0) {}
  int SaveAttributes(_xmlNode* node, int mask) override {
    NewXmlChild(node, "LOGGER");
    return TItfProfile::SaveAttributes(node, mask);
  }
};

class ItfProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseItemTypes();
    ItemTypes().Register(kPlain, 0, "TPlain", 0, -1);
    ItemTypes().Register(kPageA, 0, "TPageA", 0x8, -1);
    ItemTypes().Register(kPageB, 0, "TPageB", 0x8, -1);
    ItemTypes().SetPropertyWidth(kPageB, 222);
    ItemTypes().Register(kProfileType, 0, "TEnv", 0, -1);
    doc = xmlNewDoc(BAD_CAST "1.0");
    root = xmlNewNode(nullptr, BAD_CAST "PrivateData");
    xmlDocSetRootElement(doc, root);
  }
  void TearDown() override {
    xmlFreeDoc(doc);
    ReleaseItemTypes();
  }
  // A node with LOGGER, PANELS and PROPERTY_PARMS carrying the given attributes.
  _xmlNode* Node(const std::vector<std::pair<const char*, const char*>>& panels,
                 const std::vector<std::pair<std::string, std::string>>& parms, bool logger = true,
                 bool withParms = true) {
    _xmlNode* n = xmlNewNode(nullptr, BAD_CAST "PrivateData");
    xmlAddChild(root, n);
    if (logger) xmlNewChild(n, nullptr, BAD_CAST "LOGGER", nullptr);
    _xmlNode* p = xmlNewChild(n, nullptr, BAD_CAST "PANELS", nullptr);
    for (auto& a : panels) xmlSetProp(p, BAD_CAST a.first, BAD_CAST a.second);
    if (withParms) {
      _xmlNode* q = xmlNewChild(n, nullptr, BAD_CAST "PROPERTY_PARMS", nullptr);
      for (auto& a : parms) xmlSetProp(q, BAD_CAST a.first.c_str(), BAD_CAST a.second.c_str());
    }
    return n;
  }
  xmlDocPtr doc = nullptr;
  _xmlNode* root = nullptr;
};

TEST_F(ItfProfileTest, DefaultsAndPerTypeOperations) {
  TTestProfile p;
  EXPECT_EQ(p.Panels.main_width, 1000);
  EXPECT_EQ(p.Panels.appMaximized, 1);
  EXPECT_EQ(p.Panels.workDockWidth, 0);
  p.Panels.main_left = 5;
  p.ResetDefaults(0x0F);  // without 0x10 the layout stays
  EXPECT_EQ(p.Panels.main_left, 5);
  EXPECT_TRUE(p.PropertyParms.empty());
  p.InitPropertyParms();
  ASSERT_EQ(p.PropertyParms.size(), 3u);
  EXPECT_EQ(p.GetPropertyWidth(kPageA), 150);
  EXPECT_EQ(p.GetPropertyWidth(kPageB), 222);
  EXPECT_EQ(p.PropertyParms[0].Width, 0);  // not a property-page type
  p.SetPropertyWidth(kPageA, 77);
  p.InitPropertyParms();
  EXPECT_EQ(p.GetPropertyWidth(kPageA), 77);
  // Unregistered types.
  EXPECT_EQ(p.GetPropertyWidth(4242), 250);
  EXPECT_EQ(p.GetSelectedField(4242), 0);
  EXPECT_EQ(p.GetExpandedCount(4242), 0);
  EXPECT_EQ(p.GetExpandedFields(4242), nullptr);
  p.SetSelectedField(4242, 9);
  // A type registered after the table was made gets its entry on first use.
  ItemTypes().Register(9304, 0, "TLate", 0x8, -1);
  EXPECT_EQ(p.GetPropertyWidth(9304), 150);
  EXPECT_EQ(p.GetSelectedField(kPlain), 0);
}

TEST_F(ItfProfileTest, LayoutRoundTripsThroughTheDerivedProfile) {
  TTestProfile a;
  a.Panels.panel_log_enable = 1;
  a.Panels.projectDockTop = -12;
  a.InitPropertyParms();
  a.SetPropertyWidth(kPageA, 180);
  a.SetSelectedField(kPageA, 28120);
  a.GetExpandedFields(kPageA)[0] = 31;
  a.GetExpandedFields(kPageA)[1] = 32;
  a.SetExpandedCount(kPageA, 2);
  a.SetExpandedCount(kPageB, -3);
  _xmlNode* n = xmlNewChild(root, nullptr, BAD_CAST "PrivateData", nullptr);
  ASSERT_EQ(a.SaveAttributes(n, 2), 0);
  TTestProfile b;
  ASSERT_EQ(b.LoadAttributes(n, 2), 0);
  EXPECT_EQ(std::memcmp(&a.Panels, &b.Panels, sizeof a.Panels), 0);
  EXPECT_EQ(b.GetPropertyWidth(kPageA), 180);
  EXPECT_EQ(b.GetSelectedField(kPageA), 28120);
  ASSERT_EQ(b.GetExpandedCount(kPageA), 2);
  EXPECT_EQ(b.GetExpandedFields(kPageA)[1], 32);
  EXPECT_EQ(b.GetExpandedCount(kPageB), -3);  // stays as read; no ids written
  // The layout's own save writes no LOGGER, so it does not load alone.
  _xmlNode* alone = xmlNewChild(root, nullptr, BAD_CAST "PrivateData", nullptr);
  a.TItfProfile::SaveAttributes(alone, 2);
  EXPECT_EQ(b.LoadAttributes(alone, 2), 15454);
}

TEST_F(ItfProfileTest, LoadEdgeCases) {
  std::vector<std::pair<std::string, std::string>> ids49 = {{"TPageA_c", "49"}};
  for (int i = 0; i < 49; ++i) ids49.push_back({"TPageA_fid_" + std::to_string(i), std::to_string(100 + i)});
  struct Case {
    const char* what;
    std::function<_xmlNode*()> node;
    int mask;
    int result;
    std::function<void(TTestProfile&)> check;
  } cases[] = {
      {"no load bit", [&] { return Node({{"main_left", "1"}}, {}); }, 1, 0,
       [](TTestProfile& p) { EXPECT_EQ(p.Panels.main_left, 20); }},
      {"no LOGGER", [&] { return Node({{"main_left", "1"}}, {}, false); }, 2, 15454,
       [](TTestProfile& p) { EXPECT_EQ(p.Panels.main_left, 20); }},
      {"partial PANELS", [&] { return Node({{"main_left", "7"}, {"pnPPWidth", ""}}, {}, true, false); }, 2, 0,
       [](TTestProfile& p) {
         EXPECT_EQ(p.Panels.main_left, 7);
         EXPECT_EQ(p.Panels.pnPPWidth, 500);
         EXPECT_TRUE(p.PropertyParms.empty());
       }},
      {"width default", [&] { return Node({}, {{"TPageA_w", "0"}}); }, 2, 0,
       [](TTestProfile& p) {
         EXPECT_EQ(p.GetPropertyWidth(kPageA), 150);
         EXPECT_EQ(p.GetPropertyWidth(kPageB), 222);
       }},
      {"49 ids", [&] { return Node({}, ids49); }, 2, 0,
       [](TTestProfile& p) {
         EXPECT_EQ(p.GetExpandedCount(kPageA), 49);
         EXPECT_EQ(p.GetExpandedFields(kPageA)[48], 148);
       }},
      {"50 ids", [&] { return Node({}, {{"TPageA_c", "50"}, {"TPageA_w", "90"}, {"TPageB_w", "91"}}); }, 2, 15454,
       [](TTestProfile& p) {
         EXPECT_EQ(p.GetPropertyWidth(kPageA), 90);
         EXPECT_EQ(p.GetExpandedCount(kPageA), 0);
         EXPECT_EQ(p.GetPropertyWidth(kPageB), 91);  // later types still read
       }},
      {"negative count", [&] { return Node({}, {{"TPageA_c", "-2"}, {"TPageA_fid_0", "5"}}); }, 2, 0,
       [](TTestProfile& p) {
         EXPECT_EQ(p.GetExpandedCount(kPageA), -2);
         EXPECT_EQ(p.GetExpandedFields(kPageA)[0], 0);
       }},
      {"non-numeric PANELS", [&] { return Node({{"main_left", "3"}, {"main_top", "1x"}}, {}); }, 2, 15454,
       [](TTestProfile& p) { EXPECT_EQ(p.Panels.main_left, 20); }},
      {"non-numeric id", [&] { return Node({}, {{"TPageA_c", "1"}, {"TPageA_fid_0", "12abc"}}); }, 2, 15454,
       [](TTestProfile&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTestProfile p;
    EXPECT_EQ(p.LoadAttributes(c.node(), c.mask), c.result);
    c.check(p);
  }
}

// A save after a load that found no PROPERTY_PARMS writes every property-page
// type instead of failing half-way; a count stored above 50 writes 50 ids.
TEST_F(ItfProfileTest, SaveCoversEveryPropertyPageType) {
  TTestProfile p;
  ASSERT_EQ(p.LoadAttributes(Node({}, {}, true, false), 2), 0);
  p.GetExpandedFields(kPageB)[49] = 7;
  p.SetExpandedCount(kPageB, 77);
  _xmlNode* n = xmlNewChild(root, nullptr, BAD_CAST "PrivateData", nullptr);
  ASSERT_EQ(p.SaveAttributes(n, 2), 0);
  _xmlNode* parms = TCustomXItem::FindXmlChild(n, "PROPERTY_PARMS");
  ASSERT_NE(parms, nullptr);
  std::int32_t v = 0;
  EXPECT_EQ(XmlReadIntAttr(parms, "TPageA_w", v), 0);
  EXPECT_EQ(v, 150);
  EXPECT_EQ(XmlReadIntAttr(parms, "TPageB_w", v), 0);
  EXPECT_EQ(v, 222);
  EXPECT_EQ(XmlReadIntAttr(parms, "TPageB_fid_49", v), 0);
  EXPECT_EQ(XmlReadIntAttr(parms, "TPageB_fid_50", v), -1);
  EXPECT_EQ(XmlReadIntAttr(parms, "TPlain_w", v), -1);
}

TEST_F(ItfProfileTest, TheLogPanelRowPostsItsChoiceToTheMainWindow) {
  std::vector<WPARAM> shown;
  TWindowTarget window([&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == WM_SHOW_LOG_PANEL) shown.push_back(w);
    return 0;
  });
  SetItemNoticeWindow(window.Handle());
  TTestProfile p;
  ASSERT_EQ(p.NoYesList->Count(), 2);
  DWORD response = 0;
  for (int choice : {1, 0}) {
    p.Panels.panel_log_enable = choice;
    p.UpdatePropertyStates(28120, response, nullptr);
  }
  p.UpdatePropertyStates(28121, response, nullptr);
  while (HasPendingMessages()) ProcessMessages();
  EXPECT_EQ(shown, (std::vector<WPARAM>{1, 0}));
  SetItemNoticeWindow(nullptr);

  const bool gui = GetAppInfo()->GuiMode;
  for (bool mode : {true, false}) {
    GetAppInfo()->GuiMode = mode;
    TTestProfile q;
    q.BeginPropertyTable();
    q.BuildPropertyRows(nullptr);
    EXPECT_EQ(q.PropertyCount(), mode ? 1 : 0);
    if (mode) {
      EXPECT_NE(q.FindProperty(28120), nullptr);
    }
  }
  GetAppInfo()->GuiMode = gui;
}

}  // namespace
