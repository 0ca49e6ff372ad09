/*
 * Tests a single TProject item: how loading stamps a bare project, what saving writes back, how
 * the panel block is read, how the password is kept and which property rows are offered. The
 * fixture puts known product data into the global application info, against which the expected
 * stamps are written, and restores the old values afterwards. Load parses an XML literal, hands
 * its root element to LoadFromXml and returns the project along with the load's result. Saved
 * output goes under elements of a TXmlDoc and is read back from there.
 */
#include "ProjectTestSupport.h"

#include "core/AppInfo.h"
#include "project/PasswordHash.h"
#include "project/Project.h"

#include <cstring>

using namespace ptest;

namespace {

class ProjectItemTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    TAppInfo* app = GetAppInfo();
    // The application info outlives the test, so the old values must be kept before the next lines
    // replace them.
    saved_ = {app->ProductName, app->CompanyName, app->EnvVersion};
    app->ProductName = "Orvanta";
    app->CompanyName = "Pendrel";
    app->EnvVersion = 19000;
  }
  void TearDown() override {
    TAppInfo* app = GetAppInfo();
    app->ProductName = saved_.product;
    app->CompanyName = saved_.company;
    app->EnvVersion = saved_.version;
    ModelTest::TearDown();
  }

  // The project comes back even when its load fails, so a test can see what was filled in before
  // the failure. The document is freed first, so later checks run without the source tree.
  std::unique_ptr<TProject> Load(const char* xml, int mask, int& result) {
    xmlDocPtr doc = xmlReadMemory(xml, static_cast<int>(std::strlen(xml)), nullptr, "UTF-8", 0);
    auto project = std::make_unique<TProject>("P", kProjectType, 3);
    result = project->LoadFromXml(xmlDocGetRootElement(doc), mask);
    xmlFreeDoc(doc);
    return project;
  }

  struct Saved {
    AnsiString product, company;
    int version;
  } saved_;
};

TEST_F(ProjectItemTest, BareElementIsStampedOnce) {
  // Starts at a value the test does not expect, so the check for 0 passes only if Load really sets
  // the result.
  int result = -5;
  auto p = Load("<TProject name=\"P\" type=\"10000\" id=\"0\"/>", 0x30, result);
  EXPECT_EQ(result, 0);
  const TProjectInfo& i = p->Info;
  EXPECT_EQ(i.project_version, "1.0.00");
  EXPECT_EQ(p->ActivePanel, 0);
  EXPECT_FALSE(i.creation_date_time.empty());
  EXPECT_EQ(i.modification_date_time, i.creation_date_time);
  EXPECT_EQ(i.company_name, "Pendrel");
  EXPECT_EQ(i.product_name, "Orvanta");
  // The EnvVersion of 19000 from SetUp appears here as 19.0.00.
  EXPECT_EQ(i.product_version, "19.0.00");
  EXPECT_EQ(i.product_build, ProjectBuildStamp());
  EXPECT_EQ(i.product_build.front(), '[');
  // The same text that ModelTest::SetUp puts in SubFolder.
  EXPECT_EQ(i.language, "br");
  EXPECT_EQ(i.vendor_id, 1);
  EXPECT_TRUE(p->IsOfType(kProjectType));
  EXPECT_EQ(p->GetDataBlock(0), &p->Info);

  // With a creation time already present no stamp is made: versions and modification time stay
  // empty, yet the company name is still filled in.
  auto stored = Load("<TProject name=\"P\" type=\"10000\" id=\"0\" creation_date_time=\"01/02/2020 10:00:00\"/>",
                     0x30, result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(stored->Info.language, "pt-br");
  EXPECT_EQ(stored->Info.product_version, "");
  EXPECT_EQ(stored->Info.product_build, "");
  EXPECT_EQ(stored->Info.company_name, "Pendrel");
  EXPECT_EQ(stored->Info.modification_date_time, "");
}

TEST_F(ProjectItemTest, SavesChangeOnlyTheModificationTime) {
  int result = 0;
  auto p = Load("<TProject name=\"P\" type=\"10000\" id=\"0\" product_release=\"r7\" "
                "modification_product_version=\"-3\" creation_date_time=\"c\"/>",
                0x30, result);
  ASSERT_EQ(result, 0);
  TXmlDoc doc;
  _xmlNode* first = doc.NewElement("A");
  ASSERT_EQ(p->SaveToXml(first, 0x30, true), 0);
  // Two saves can fall within one second, so a planted value proves the rewrite where comparing
  // the two times could not.
  p->Info.modification_date_time = "x";
  _xmlNode* second = doc.NewElement("B");
  ASSERT_EQ(p->SaveToXml(second, 0x30, true), 0);
  EXPECT_NE(p->Info.modification_date_time, "x");
  EXPECT_EQ(TXmlDoc::Attr(second->children, "creation_date_time"), "c");
  EXPECT_EQ(TXmlDoc::Attr(second->children, "product_release"), "r7");
  EXPECT_EQ(TXmlDoc::Attr(second->children, "modification_product_version"), "-3");
  // An attribute absent from the second save also fails here, because Attr then returns its marker
  // text instead of the value.
  for (xmlAttrPtr a = first->children->properties; a; a = a->next) {
    const char* name = reinterpret_cast<const char*>(a->name);
    if (std::strcmp(name, "modification_date_time") != 0) {
      EXPECT_EQ(TXmlDoc::Attr(first->children, name), TXmlDoc::Attr(second->children, name)) << name;
    }
  }
  // The active panel travels only with the view bit, 0 included.
  AnsiString panel = "<none>";
  XmlReadChildText(FindPrivateData(second->children, "CONFIGURATIONS"), "ACTIVE_PANEL", panel);
  EXPECT_EQ(panel, "0");
  // 0x30 is 0x10 plus the view bit 0x20; with 0x10 alone the block is left out altogether.
  _xmlNode* dataOnly = doc.NewElement("C");
  ASSERT_EQ(p->SaveToXml(dataOnly, 0x10, true), 0);
  EXPECT_EQ(FindPrivateData(dataOnly->children, "CONFIGURATIONS"), nullptr);
}

TEST_F(ProjectItemTest, ActivePanelBlock) {
  // 4294967295 is 2^32 - 1 and wraps to -1 in 32 bits. 77 is ignored because mask 0x10 lacks the
  // view bit, and a word instead of a number gives 0 without an error. The block with no
  // ACTIVE_PANEL inside is the one that fails the load.
  struct Case { const char* privateData; int mask, result, panel; } cases[] = {
      {"<CONFIGURATIONS><ACTIVE_PANEL>4294967295</ACTIVE_PANEL></CONFIGURATIONS>", 0x30, 0, -1},
      {"<CONFIGURATIONS><ACTIVE_PANEL>77</ACTIVE_PANEL></CONFIGURATIONS>", 0x10, 0, 0},
      {"<CONFIGURATIONS><ACTIVE_PANEL>seven</ACTIVE_PANEL></CONFIGURATIONS>", 0x30, 0, 0},
      {"<CONFIGURATIONS/>", 0x30, -1, 0},
  };
  for (const Case& c : cases) {
    const std::string xml = std::string("<TProject name=\"P\" type=\"10000\" id=\"0\"><PrivateData>") + c.privateData +
                            "</PrivateData><TIECConfiguration name=\"C\" type=\"10100\" id=\"0\"/></TProject>";
    int result = 0;
    auto p = Load(xml.c_str(), c.mask, result);
    EXPECT_EQ(result, c.result) << c.privateData;
    EXPECT_EQ(p->ActivePanel, c.panel) << c.privateData;
    // A failed block stops the load before the children, after the stamp.
    EXPECT_EQ(p->GetChildCount(), c.result == 0 ? 1 : 0) << c.privateData;
    EXPECT_FALSE(p->Info.creation_date_time.empty());
  }
}

TEST_F(ProjectItemTest, PasswordIsKeptOnlyAsDigest) {
  TProject p("P", kProjectType, 3);
  p.BeginPropertyTable();
  p.BuildPropertyRows(nullptr);
  PropertyRow* row = p.FindProperty(prcPassword);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->Flags & pfMasked);
  // The row edits a buffer apart from project_passw: a commit trims the typed text, stores its
  // digest in Info and overwrites the buffer with the mask.
  auto* entry = static_cast<AnsiString*>(row->Variable);
  DWORD response = 0;

  *entry = "  secret\t ";
  p.UpdatePropertyStates(prcPassword, response, nullptr);
  EXPECT_TRUE(IsPasswordDigest(p.Info.project_passw));
  EXPECT_TRUE(p.PasswordIs("secret"));
  EXPECT_EQ(*entry, "##########");
  // Committing the masked row unchanged keeps the password.
  p.UpdatePropertyStates(prcPassword, response, nullptr);
  EXPECT_TRUE(p.PasswordIs("secret"));
  *entry = "   ";
  // Trimming leaves nothing of an entry of spaces, and an empty entry clears the password.
  p.UpdatePropertyStates(prcPassword, response, nullptr);
  EXPECT_EQ(p.Info.project_passw, "");

  int result = 0;
  // A plain-text password in stored XML becomes a digest during the load, so the next save writes
  // the digest.
  auto legacy = Load("<TProject name=\"P\" type=\"10000\" id=\"0\" project_passw=\"old\"/>", 0x30, result);
  EXPECT_TRUE(IsPasswordDigest(legacy->Info.project_passw));
  EXPECT_TRUE(legacy->PasswordIs("old"));
  TXmlDoc doc;
  _xmlNode* out = doc.NewElement("A");
  ASSERT_EQ(legacy->SaveToXml(out, 0x10, true), 0);
  EXPECT_EQ(TXmlDoc::Attr(out->children, "project_passw"), legacy->Info.project_passw);
}

TEST_F(ProjectItemTest, PropertyRowsAndViewColour) {
  TProject p("P", kProjectType, 3);
  p.BeginPropertyTable();
  p.BuildPropertyRows(nullptr);
  EXPECT_EQ(p.PropertyCount(), 16);
  EXPECT_EQ(p.FindProperty(prcProductBuild)->Variable, &p.Info.product_build);
  EXPECT_EQ(p.FindProperty(prcCompany)->Flags, pfGroupMember | pfReadOnly);
  struct Editor : IPropertyEditor {
    std::uint32_t colour = 0;
    int SetFieldVisible(int, bool) override { return 0; }
    void SetReadOnlyTextColor(std::uint32_t c) override { colour = c; }
  } editor;
  p.CustomizeView(&editor);
  EXPECT_EQ(editor.colour, 0x696969u);
}

}  // namespace
