/*
 * Checks a resource and a configuration in their stored form, their property rows and the checks
 * on edited values, along with lookups by name and through the current device. Many tests build an
 * item on the stack, load or save it as XML under a bit mask, and compare fields or text; the
 * lookup test needs a whole project. The mask 0x30 joins the data bit 0x10 and the view bit 0x20.
 * Tests that replace the services or hooks with local objects put the former ones back or clear
 * them at the end.
 */
#include "code_items/CodeItemsTestSupport.h"

using namespace citest;

namespace {

class ResourceTest : public CodeItemsTest {};

// The start tag is left open on purpose: each test adds its own attributes and the closing
// bracket.
const std::string kHead = "<TIECResource name=\"R\" type=\"10600\" id=\"0\"";

TEST_F(ResourceTest, NewResourceDefaultsAndStoredForm) {
  TIECResource r("R", kIECResourceType, 3);
  const std::string xml = Saved(&r, 0x30);
  EXPECT_TRUE(Has(xml, "resource_version=\"1000\" resource_name=\"APP\" device_passw=\"\" dev_security_flags=\"0\" "
                       "access_security=\"0\" debug.max_vec=\"0\" nu_device_family=\"\" nu_device_model=\"\""));
  // An empty watch list still writes its element; the legacy modules are never written.
  EXPECT_TRUE(Has(xml, "<PrivateData><WATCH view_opened_name=\"\" debug_mode_state=\"0\"/></PrivateData>"));
  // The version belongs to the data part, so a save with the view bit alone leaves it out.
  EXPECT_FALSE(Has(Saved(&r, 0x20), "resource_version"));
  // The language is switched before the second resource is built, because the default program name
  // is set on construction; it is APP here too.
  SetMessageLanguage(0);
  TIECResource pt("R", kIECResourceType, 3);
  EXPECT_EQ(pt.Data.ProgramName, "APP");
}

TEST_F(ResourceTest, ProgramNameCheck) {
  // With no services set, reports go to the hook, which collects their texts.
  SetAppItemServices(nullptr);
  std::vector<AnsiString> lines;
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool activate) {
    lines.push_back(text);
    EXPECT_TRUE(activate);
  });
  TIECResource r("R", kIECResourceType, 3);
  // Letters, digits and underscores pass, up to 31 characters. An empty name or a foreign
  // character gives 35107, and 32 letters give 35108.
  struct Case { AnsiString name; int result; } cases[] = {
      {"App_2", 0}, {std::string(31, 'A'), 0}, {"my app", 35107}, {"", 35107}, {"a-b", 35107},
      {std::string(32, 'A'), 35108}};
  for (const Case& c : cases) {
    AnsiString text = c.name;
    bool accepted = true;
    DWORD response = 0;
    lines.clear();
    r.PropertyText(rscProgramName, text, accepted, response);
    EXPECT_EQ(accepted, c.result == 0) << c.name;
    // A refused name is reported once, and an accepted one not at all.
    EXPECT_EQ(lines.size(), c.result == 0 ? 0u : 1u) << c.name;
    if (c.result) {
      EXPECT_EQ(lines[0], GetMessageText(c.result)) << c.name;
    }
  }
  SetInfoReportHook(nullptr);
  r.BeginPropertyTable();
  r.BuildPropertyRows(nullptr);
  // The row exists only after the table has been begun and built. LimitA is the upper bound and
  // LimitB the lower, and the row points at the value itself, here the default 1000.
  const PropertyRow* version = r.FindProperty(rscProgramVersion);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->LimitA, 65535);
  EXPECT_EQ(version->LimitB, 0);
  EXPECT_EQ(*static_cast<std::int32_t*>(version->Variable), 1000);
}

TEST_F(ResourceTest, LegacyDeviceSelectionAndModules) {
  TIECResource r("R", kIECResourceType, 3);
  std::string mods;
  // There are 26 elements for 24 slots, so the last two are dropped with a single log entry.
  for (int i = 0; i < 26; ++i) mods += "<MOD" + std::to_string(i) + " mod_name=\"M" + std::to_string(i) + "\"/>";
  ASSERT_EQ(LoadInto(&r, kHead + " nu_device_family=\"new\" device_family=\"old\" nu_device_model=\"m\">"
                                 "<PrivateData><MODULES>" + mods + "</MODULES></PrivateData></TIECResource>",
                     0x30),
            0);
  // Both spellings of the family are given, and device_family wins over nu_device_family. The
  // model comes only in the nu_ form, so that one is used.
  EXPECT_EQ(r.Data.LegacyDeviceFamily, "old");
  EXPECT_EQ(r.Data.LegacyDeviceModel, "m");
  EXPECT_EQ(r.Data.LegacyModules[23].ModuleName, "M23");
  EXPECT_EQ(services.Log.size(), 1u);
  EXPECT_FALSE(Has(Saved(&r, 0x30), "MODULES"));
}

TEST_F(ResourceTest, WatchStateRoundTripsInOrder) {
  TIECResource r("R", kIECResourceType, 3);
  r.AddWatchVar(7, "Main", "a;b", "cfg1");
  // 65535 is the largest line number the 16-bit field can hold, and it must come back unchanged.
  r.AddWatchVar(65535, "Second", "", "cfg2");
  r.OpenedViewName = "Second";
  r.DebugModeState = 1;
  const std::string xml = Saved(&r, 0x30);
  TIECResource back("R", kIECResourceType, 3);
  ASSERT_EQ(LoadInto(&back, xml, 0x30), 0);
  ASSERT_EQ(back.GetWatchVars().size(), 2u);
  std::uint16_t line = 0;
  AnsiString name, vars, config;
  // Entry 1 is read before entry 0, so the order is checked by index and the out values end up
  // holding entry 0.
  ASSERT_EQ(back.GetWatchVar(1, line, name, vars, config), 0);
  EXPECT_EQ(line, 65535);
  EXPECT_EQ(name, "Second");
  EXPECT_EQ(config, "cfg2");
  ASSERT_EQ(back.GetWatchVar(0, line, name, vars, config), 0);
  EXPECT_EQ(vars, "a;b");
  EXPECT_EQ(back.OpenedViewName, "Second");
  EXPECT_EQ(back.DebugModeState, 1);
  // Past the end: -1 and the out values untouched.
  EXPECT_EQ(back.GetWatchVar(2, line, name, vars, config), -1);
  // "Main" is left from the read of entry 0, which shows that the failed call wrote nothing.
  EXPECT_EQ(name, "Main");

  TIECResource gap("R", kIECResourceType, 3);
  // E2 is missing, so reading stops after E1 and E3 is not taken. The view bit alone is enough to
  // load the watch list.
  ASSERT_EQ(LoadInto(&gap, kHead + "><PrivateData><WATCH><E0 view_name=\"a\"/><E1 view_name=\"b\"/>"
                                   "<E3 view_name=\"d\"/></WATCH></PrivateData></TIECResource>",
                     0x20),
            0);
  EXPECT_EQ(gap.GetWatchVars().size(), 2u);
}

TEST_F(ResourceTest, FindByNameIgnoresCaseAndFindsTheCurrentDevicesMapping) {
  TIECResource* resource = NewProjectWithCurrentResource();
  resource->SetName("APP");
  EXPECT_EQ(TIECResource::FindByName("app"), resource);
  // An empty name finds nothing, even while a project is open.
  EXPECT_EQ(TIECResource::FindByName(""), nullptr);
  EXPECT_EQ(TIECResource::FindByName("other"), nullptr);
  EXPECT_EQ(resource->GetGlobalVariables()->TypeId, 10310);
  EXPECT_EQ(TIECResource::FindIOMapping(), nullptr);  // no current device yet
  THardware* hardware = dynamic_cast<THardware*>(resource->FindChildOfType(kHardwareType));
  hardware->CurrentDevice = hardware->GetChild(0)->Id;
  // The resource was renamed to APP above, so the current resource is set to that name before the
  // mapping is looked up.
  GetAppSupport()->SetCurrentResource("APP");
  ASSERT_NE(TIECResource::FindIOMapping(), nullptr);
  EXPECT_EQ(TIECResource::FindIOMapping()->TypeId, 10700);
}

TEST_F(ResourceTest, OpeningGoesToTheProductSelectorOnlyWithAWorkViewer) {
  struct Services : TFakeServices {
    std::vector<std::pair<int, ItemId>> pages;
    std::vector<int> ids;
    bool GoToPageMessage(int panel, ItemId key, const TItemEvent& e) override {
      pages.push_back({panel, key});
      ids.push_back(e.Value3);
      return true;
    }
  } s;
  s.Window = window.Handle();
  SetAppItemServices(&s);
  TIECResource r("R", kIECResourceType, 3);
  TItemEvent event;
  event.Value3 = 38055;
  // Without a work viewer no page is requested; the same call is repeated below with one.
  r.OpenInWorkPanel(&event);
  EXPECT_TRUE(s.pages.empty());
  s.WorkViewer = true;
  notices.clear();
  r.OpenInWorkPanel(&event);
  ASSERT_EQ(s.pages.size(), 1u);
  EXPECT_EQ(s.pages[0], (std::pair<int, ItemId>{2102, r.Id}));
  EXPECT_EQ(s.ids[0], 38055);
  bool shown = false;
  // The notices are searched rather than counted, since opening may send others as well.
  for (const Notice& n : Notices())
    if (n.Msg == WM_SHOW_PAGE && n.W == 2102 && static_cast<ItemId>(n.L) == r.Id) shown = true;
  EXPECT_TRUE(shown);
  // The local services object ends with this test, so the fixture's own is set again first.
  SetAppItemServices(&services);
}

TEST_F(ResourceTest, ConfigurationStoresItsFieldsAndHidesTheIdentifier) {
  TIECConfiguration c("C", kIECConfigurationType, 3);
  EXPECT_EQ(c.Data.ApplicationName, "DEV_APP");
  ASSERT_EQ(LoadInto(&c, "<TIECConfiguration name=\"C\" type=\"10100\" id=\"0\" current_resource=\"R2\"/>", 0x10), 0);
  // The stored element has no project_pin, and the field reads 0. The missing application name
  // likewise leaves DEV_APP in place, as the save below shows.
  EXPECT_EQ(c.Data.ProjectPin, 0);
  EXPECT_EQ(c.GetCurrentResourceName(), "R2");
  EXPECT_TRUE(Has(Saved(&c, 0x10), "current_resource=\"R2\" application_name=\"DEV_APP\" project_pin=\"0\""));
  EXPECT_FALSE(Has(Saved(&c, 0x20), "project_pin"));
  // Records each visibility call and the last colour, so the effect of a mode can be counted
  // without a real editor.
  struct Editor : IPropertyEditor {
    std::vector<std::pair<int, bool>> fields;
    std::uint32_t colour = 0;
    int SetFieldVisible(int id, bool visible) override {
      fields.push_back({id, visible});
      return 0;
    }
    void SetReadOnlyTextColor(std::uint32_t value) override { colour = value; }
  };
  // In mode 0 the view customisation makes one visibility call, in mode 1 none. The pin row is
  // read-only in both.
  for (int mode : {0, 1}) {
    GetAppSupport()->Mode = mode;
    Editor editor;
    c.BeginPropertyTable();
    c.BuildPropertyRows(&editor);
    c.CustomizeView(&editor);
    EXPECT_EQ(editor.fields.size(), mode == 1 ? 0u : 1u);
    EXPECT_TRUE(c.FindProperty(iccProjectPin)->Flags & pfReadOnly);
    EXPECT_EQ(editor.colour, 0x696969u);
  }
  // The mode lives in the shared application support object and would otherwise carry over into
  // later tests.
  GetAppSupport()->Mode = -1;
}

}  // namespace
