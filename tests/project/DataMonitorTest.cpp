/*
 * Exercises the data monitor item and its panels against a small project tree whose first resource
 * is made the current one. The static monitor calls find their target through that current
 * resource or, for an imported monitor, among the loaded items, so the fixture has to select the
 * resource before a test adds a monitor. Edits are observed from outside: as field notices, as
 * posts to the work page and as message boxes recorded by the test interface. The stored form is
 * checked by saving to XML nodes or files and reading them back. Hooks and application info are
 * shared by the process, so tests that change them put them back.
 */
#include "project/DataMonitor.h"

#include "ProjectTestSupport.h"
#include "core/AppInfo.h"
#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "core/SeenFiles.h"
#include "sys/FileUtils.h"
#include "vars/VarGridRules.h"
#include "vars/VarsMan.h"
#include "project/PasswordHash.h"
#include "sys/PayloadTokens.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ptest;

namespace {

// Tests call NewMonitor themselves instead of getting a monitor from SetUp, because some set a
// hook or switch the display on first, and creating the automatic panel already depends on both.
class DataMonitorTest : public ModelTest {
 protected:
  TXmlDoc doc;
  TCustomXItem* resource = nullptr;

  void SetUp() override {
    ModelTest::SetUp();
    TCustomXItem* project = NewRoot(10000, "P");
    // Both GetChild results are used unchecked, so NewRoot has to return a tree at least two
    // levels deep.
    resource = project->GetChild(0)->GetChild(0);
    resource->SetName("R1");
    // The current resource is selected by name, so the item must already be called R1 when this
    // runs.
    GetAppSupport()->SetCurrentResource("R1");
  }
  void TearDown() override {
    // The hook outlives the fixture; left in place, it would go on supplying its address to panels
    // made by later tests.
    SetDeviceCommAddressHook(nullptr);
    ModelTest::TearDown();
  }

  // The current resource's data monitor with its automatic panel.
  TDataMonitor* NewMonitor() {
    TCustomXItem* m = resource->CreateChild("DataMonitor", kDataMonitorType, 0);
    // Tests that take Panel(m, 0) straight after NewMonitor depend on the panel made here.
    LoadedItems().CreateDefaultChildren(m->Id, false, 0);
    return dynamic_cast<TDataMonitor*>(m);
  }
  // The index is the position among the children, not the number in the name: after a deletion
  // Painel_2 can stand at index 2. The result is null if that child is no panel.
  static TDataMonitorGroup* Panel(TCustomXItem* monitor, int i) {
    return dynamic_cast<TDataMonitorGroup*>(monitor->GetChild(i));
  }
  // Counts over the whole recorded call list, so the number grows through a test until ui.Clear()
  // is called.
  int Boxes() {
    int n = 0;
    for (const TUiCall& c : ui.Calls()) n += c.Kind == TUiCallKind::MessageBox;
    return n;
  }
  // Gathers the texts in the order the edits sent them. Notices with another message are skipped
  // before their L value is read as a token. Calling it also discards what earlier steps left
  // behind, which lets a test count just its own edits.
  std::vector<AnsiString> FieldNotices() {
    std::vector<AnsiString> texts;
    for (const Notice& x : Notices()) {
      if (x.Msg != WM_ITEM_FIELD_CHANGE) continue;
      // L carries a token, not a pointer. Take exchanges it for the payload, which this loop then
      // owns and frees, so the text is copied out first.
      std::unique_ptr<TPayload> p(payload_tokens::Take(static_cast<TPayloadToken>(x.L), pkFieldChangeText));
      if (auto* t = dynamic_cast<TTextPayload*>(p.get())) texts.push_back(t->Text);
    }
    return texts;
  }
};

TEST_F(DataMonitorTest, CurrentAndImportedMonitors) {
  EXPECT_EQ(TDataMonitor::GetCurrent(), nullptr);
  // With no current monitor AddPanel still returns 0, so a zero alone does not show that a panel
  // was made; DeletePanel reports 35216.
  EXPECT_EQ(TDataMonitor::AddPanel(), 0);
  EXPECT_EQ(TDataMonitor::DeletePanel("Painel_1"), 35216);
  TDataMonitor* m = NewMonitor();
  EXPECT_EQ(TDataMonitor::GetCurrent(), m);
  EXPECT_EQ(TDataMonitor::GetInstance(), nullptr);
  TCustomXItem* imported = CreateXItem(kDataMonitorType, "Imported", 0);
  // The imported monitor is a loaded item of its own, not a child of the resource. That is what
  // separates GetInstance from GetCurrent, which found the resource's monitor above.
  LoadedItems().Add(imported->Id);
  EXPECT_EQ(TDataMonitor::GetInstance(), imported);
  EXPECT_TRUE(m->IsOfType(kDataMonitorType));
  EXPECT_FALSE(m->IsOfType(kMonitorPanelType));
}

TEST_F(DataMonitorTest, PanelsAreNamedAndDeletedByExactName) {
  TDataMonitor* m = NewMonitor();
  ASSERT_EQ(m->GetChildCount(), 1);
  EXPECT_EQ(m->GetChild(0)->Name, "Painel_1");
  TDataMonitor::AddPanel();
  TDataMonitor::AddPanel();
  ASSERT_EQ(TDataMonitor::DeletePanel("Painel_2"), 0);
  EXPECT_EQ(m->GetChildCount(), 2);
  // Painel_1 and Painel_3 are left at this point. The new panel takes the freed number 2, not 4,
  // and goes to the end of the list, hence index 2 below.
  TDataMonitor::AddPanel();
  EXPECT_EQ(m->GetChild(2)->Name, "Painel_2");
  // Names are compared with case, so this finds nothing and the count stays 3.
  EXPECT_EQ(TDataMonitor::DeletePanel("painel_1"), 35216);
  EXPECT_EQ(m->GetChildCount(), 3);
}

TEST_F(DataMonitorTest, NewPanelSettingsAndTheirStoredForm) {
  // The address is taken when the panel is created, so the hook has to be set before NewMonitor.
  SetDeviceCommAddressHook([] { return 7; });
  TDataMonitorGroup* panel = Panel(NewMonitor(), 0);
  std::int32_t w[8];
  panel->GetColumnWidths(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
  EXPECT_EQ(std::vector<std::int32_t>(w, w + 8), (std::vector<std::int32_t>{300, 200, 100, 100, 150, 100, 100, 100}));
  const TMonitorPanelRec& s = panel->settings;
  EXPECT_EQ(s.auto_refresh, 0);
  EXPECT_EQ(s.refresh_time, 2000);
  EXPECT_EQ(s.update_on_select, 1);
  EXPECT_EQ(s.comm_id, 7);  // the device's address
  EXPECT_EQ(panel->write_unlocked, 0);

  _xmlNode* holder = doc.NewElement("H");
  ASSERT_EQ(panel->SaveToXml(holder, -1, false), 0);
  int attributes = 0;
  // holder->children is the element the save wrote. Counting its whole attribute list makes the
  // test fail when an attribute is added or dropped, even if every named check still passes.
  for (xmlAttrPtr a = holder->children->properties; a; a = a->next) ++attributes;
  EXPECT_EQ(attributes, 3 + 15);
  EXPECT_EQ(TXmlDoc::Attr(holder->children, "write_passw"), "");

  // An element with only refresh_time: the rest at the reset's values.
  _xmlNode* only = doc.NewElement("TDataMonitorGroup");
  xmlSetProp(only, BAD_CAST "name", BAD_CAST "G");
  xmlSetProp(only, BAD_CAST "type", BAD_CAST "5296");
  xmlSetProp(only, BAD_CAST "refresh_time", BAD_CAST "5000");
  // A width that is no number must fall back to the default, so cdim_desc is expected as 300
  // below, not 0.
  xmlSetProp(only, BAD_CAST "cdim_desc", BAD_CAST "wide");
  // Starts at -1 so that a load that did not set the result would fail the check.
  int result = -1;
  std::unique_ptr<TCustomXItem> loaded(CreateItemFromXml(only, -1, result, 0));
  ASSERT_EQ(result, 0);
  auto* g = dynamic_cast<TDataMonitorGroup*>(loaded.get());
  EXPECT_EQ(g->settings.refresh_time, 5000);
  EXPECT_EQ(g->settings.cdim_desc, 300);
  EXPECT_EQ(g->settings.comm_id, 7);
}

TEST_F(DataMonitorTest, AddressBoxOnlyForPanelsCreatedNew) {
  // Without a servers item the device has no address.
  ui.SetHasDisplay(true);
  // Creating the automatic panel already raises the first box, which is why the display is
  // switched on before this call. The two added panels bring the count to 3.
  TDataMonitor* m = NewMonitor();
  EXPECT_EQ(Boxes(), 1);
  TDataMonitor::AddPanel();
  TDataMonitor::AddPanel();
  EXPECT_EQ(Boxes(), 3);
  EXPECT_EQ(Panel(m, 0)->settings.comm_id, -1);
  // A value other than the unresolved -1 shows that the reload takes the address from the file.
  Panel(m, 1)->settings.comm_id = 12;
  _xmlNode* holder = doc.NewElement("H");
  ASSERT_EQ(m->SaveToXml(holder, -1, false), 0);
  int result = -1;
  std::unique_ptr<TCustomXItem> loaded(CreateItemFromXml(holder->children, -1, result, 0));
  ASSERT_EQ(result, 0);
  ASSERT_EQ(loaded->GetChildCount(), 3);
  EXPECT_EQ(Boxes(), 3);  // reading three panels asked nothing
  EXPECT_EQ(Panel(loaded.get(), 1)->settings.comm_id, 12);
}

TEST_F(DataMonitorTest, RowsAndWhatAnEditTells) {
  TDataMonitorGroup* panel = Panel(NewMonitor(), 0);
  TVisibilityEditor editor;
  panel->BeginPropertyTable();
  panel->BuildPropertyRows(&editor);
  // At the start values the interval row 31122 is hidden and 31123 is shown. Setting 31121 to 1
  // swaps them through the editor, without the table being rebuilt.
  EXPECT_TRUE(panel->FindProperty(31122)->Flags & pfHidden);
  EXPECT_FALSE(panel->FindProperty(31123)->Flags & pfHidden);
  EditRow(*panel, 31121, "1", &editor);
  EXPECT_TRUE(editor.Visible[31122]);
  EXPECT_FALSE(editor.Visible[31123]);

  // While the monitor page is open, a new address or interval is also posted to the work page. The
  // edit of 31121 came before this and is not among the two posts.
  services.MonitorPageOpen = true;
  EditRow(*panel, 31117, "60", &editor);
  EditRow(*panel, 31122, "750", &editor);
  const std::vector<AnsiString> notices = FieldNotices();
  ASSERT_EQ(notices.size(), 3u);
  // The parts are row, offset in the stored record, kind and new value. The two 60s are unrelated:
  // the first is the offset of the address field, the second the address typed in. The interval
  // shows it better, with offset 40 and value 750.
  EXPECT_EQ(notices[1], "31117:60:I:60");
  EXPECT_EQ(notices[2], "31122:40:I:750");
  ASSERT_EQ(services.WorkPagePosts.size(), 2u);
  EXPECT_EQ(services.WorkPagePosts[0].Msg, WM_MONITOR_COMM_ADDRESS);
  EXPECT_EQ(services.WorkPagePosts[0].W, 60u);
  EXPECT_EQ(services.WorkPagePosts[1].Msg, WM_MONITOR_REFRESH_TIME);

  // With an imported monitor loaded only the address and the interval stay.
  TCustomXItem* imported = CreateXItem(kDataMonitorType, "Imported", 0);
  LoadedItems().Add(imported->Id);
  // Visibility is worked out as the rows are built, so the table is started again after the
  // import. The panel is still the resource's own, not one of the imported monitor's.
  panel->BeginPropertyTable();
  panel->BuildPropertyRows(&editor);
  int count = 0;
  std::vector<int> shown;
  PropertyRow* rows = panel->GetPropertyTable(count);
  // Hidden rows remain in the table with a flag, so count is not the number of rows the user sees.
  for (int i = 0; i < count; ++i)
    if (!(rows[i].Flags & pfHidden)) shown.push_back(rows[i].CaptionId);
  EXPECT_EQ(shown, (std::vector<int>{31117, 31122}));
}

TEST_F(DataMonitorTest, APeerWritesARowAtTheOffsetItsNoticeNames) {
  TDataMonitorGroup* panel = Panel(NewMonitor(), 0);
  TItemFieldAccess& fields = *panel;
  std::size_t bytes = 0;
  // Both outputs start at values that differ from the expected 4 and Int, so the checks prove that
  // GetFieldExtent filled them in.
  FieldKind kind = FieldKind::Bytes;
  // The stored record's offsets, as the notices give them, not the layout in memory.
  ASSERT_TRUE(fields.GetFieldExtent(31122, bytes, kind));
  EXPECT_EQ(fields.GetFieldStart(31122), 40u);
  // This is the address of the live setting: bytes written through it change the panel directly,
  // and it is valid no longer than the panel.
  EXPECT_EQ(fields.GetFieldData(31122), &panel->settings.refresh_time);
  EXPECT_EQ(bytes, 4u);
  EXPECT_EQ(kind, FieldKind::Int);
  EXPECT_EQ(fields.GetFieldStart(31117), 60u);
  // The write password is no field a peer may set.
  EXPECT_EQ(fields.GetFieldData(31120), nullptr);
  EXPECT_FALSE(fields.GetFieldExtent(31120, bytes, kind));
}

TEST_F(DataMonitorTest, WritePasswordIsKeptAsADigest) {
  TDataMonitorGroup* panel = Panel(NewMonitor(), 0);
  EXPECT_TRUE(panel->CheckWritePassword());  // unprotected: nothing asked
  EXPECT_EQ(services.EntryDialogs, 0);

  TVisibilityEditor editor;
  panel->BeginPropertyTable();
  panel->BuildPropertyRows(&editor);
  (void)FieldNotices();
  EditRow(*panel, 31120, "Abc", &editor);
  EXPECT_TRUE(IsPasswordDigest(panel->settings.write_passw));
  const std::vector<AnsiString> notices = FieldNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].find("Abc"), AnsiString::npos);
  // This prefix marks an encoded Argon2id hash: the notice carries the digest in place of the
  // typed text.
  EXPECT_NE(notices[0].find("$argon2id$"), AnsiString::npos);

  // The first entry fails on case alone and the second matches. The third call finds no entry left
  // and fails, which also shows that an earlier success is not remembered.
  services.Entries = {"abc", "Abc"};
  EXPECT_FALSE(panel->CheckWritePassword());
  EXPECT_TRUE(panel->CheckWritePassword());
  EXPECT_FALSE(panel->CheckWritePassword());  // cancelled

  // A clear value of an older file is hashed as it is read.
  _xmlNode* holder = doc.NewElement("H");
  ASSERT_EQ(panel->SaveToXml(holder, -1, false), 0);
  // Replaces the saved digest with plain text. The load must turn it into a digest that matches
  // the same word, and the next save must write that digest, so the plain text does not return to
  // the file.
  xmlSetProp(holder->children, BAD_CAST "write_passw", BAD_CAST "legacy");
  int result = -1;
  std::unique_ptr<TCustomXItem> loaded(CreateItemFromXml(holder->children, -1, result, 32));
  ASSERT_EQ(result, 0);
  auto* g = dynamic_cast<TDataMonitorGroup*>(loaded.get());
  EXPECT_TRUE(PasswordMatches(g->settings.write_passw, "legacy"));
  _xmlNode* again = doc.NewElement("H");
  ASSERT_EQ(g->SaveToXml(again, -1, false), 0);
  EXPECT_TRUE(IsPasswordDigest(TXmlDoc::Attr(again->children, "write_passw")));
}

TEST_F(DataMonitorTest, VariableListOperations) {
  TDataMonitorGroup* panel = Panel(NewMonitor(), 0);
  EXPECT_EQ(panel->GetVarAddr(0), "");
  EXPECT_EQ(panel->GetVarAccess(3), 0);
  AnsiString t[7];
  // Preset to 9 to show that a failed GetVarItem leaves the caller's access value alone.
  std::int32_t access = 9;
  EXPECT_EQ(panel->GetVarItem(0, t[0], t[1], t[2], t[3], t[4], t[5], t[6], access), -1);
  EXPECT_EQ(access, 9);
  panel->Modified = false;
  panel->DeleteVarItem(-1);
  EXPECT_FALSE(panel->Modified);

  // Traces the insert positions: -1 on the empty list gives b, 0 puts a before it, 2 equals the
  // count and so appends c, and 99 appends d. The addresses then read in order from 1 to 4.
  panel->InsertVarItem(-1, "b", "", "INT", "dec", "", "%MW2", "", 0);
  panel->InsertVarItem(0, "a", "", "INT", "dec", "", "%MW1", "", 0);
  panel->InsertVarItem(2, "c", "", "INT", "dec", "", "%MW3", "", 1);
  panel->InsertVarItem(99, "d", "", "INT", "dec", "", "%MW4", "", 0);  // past the end: appended
  EXPECT_EQ(panel->GetVarAddr(0) + panel->GetVarAddr(1) + panel->GetVarAddr(2) + panel->GetVarAddr(3),
            "%MW1%MW2%MW3%MW4");
  panel->Modified = false;
  // Changing the format or the access does not raise Modified, while the deletion below does.
  panel->SetVarFormat(0, "hex");
  panel->SetVarAccess(0, 2);
  EXPECT_FALSE(panel->Modified);
  EXPECT_EQ(panel->GetVarFormat(0), "hex");
  panel->DeleteVarItem(0);
  EXPECT_TRUE(panel->Modified);
  EXPECT_EQ(panel->GetVarAddr(0), "%MW2");
  // On the empty list -1 did nothing, but here it removes an entry: four inserted, less the first,
  // less this one, leaves two.
  panel->DeleteVarItem(-1);
  EXPECT_EQ(panel->VarCount(), 2);

  // The result tells whether a width changed. Zero means leave as it is, and 300 equals the
  // current width, so both calls return false; 75 replaces the last column's 100 and returns true.
  EXPECT_FALSE(panel->SetColumnWidths(0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(panel->SetColumnWidths(300, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_TRUE(panel->SetColumnWidths(0, 0, 0, 0, 0, 0, 0, 75));
  EXPECT_EQ(panel->settings.cdim_access, 75);

  std::unique_ptr<TCustomXItem> detached(CreateXItem(kMonitorPanelType, "Loose", 32));
  auto* loose = dynamic_cast<TDataMonitorGroup*>(detached.get());
  loose->InsertVarItem(-1, "a", "", "", "", "", "", "", 0);
  // Entry 0 exists, so the -1 comes from the panel having no parent and not from the index. The
  // same call succeeds on the attached panel below.
  EXPECT_EQ(loose->SetVarItem(0, "x", "", "", "", "", "", "", 0), -1);
  EXPECT_EQ(panel->SetVarItem(0, "x", "r", "BOOL", "bin", "1", "%MX0", "", 1), 0);
}

TEST_F(DataMonitorTest, StoredVariables) {
  TDataMonitorGroup* panel = Panel(NewMonitor(), 0);
  panel->InsertVarItem(-1, "r", "", "INT", "", "5", "%MW1", "", 0);
  panel->InsertVarItem(-1, "w", "note", "INT", "", "7", "%MW2", "f", 1);
  _xmlNode* holder = doc.NewElement("H");
  ASSERT_EQ(panel->SaveToXml(holder, -1, false), 0);
  _xmlNode* first = FindPrivateData(holder->children, "MDB_VAR_ITEM_0");
  EXPECT_EQ(TXmlDoc::Attr(first, "v_value"), "");  // only a write variable keeps its value
  EXPECT_EQ(TXmlDoc::Attr(FindPrivateData(holder->children, "MDB_VAR_ITEM_1"), "v_value"), "7");

  // Elements 0, 1 and 3: the gap ends the list; a bad access reads as 0.
  xmlSetProp(FindPrivateData(holder->children, "MDB_VAR_ITEM_1"), BAD_CAST "v_access", BAD_CAST "x");
  // Two variables were saved, so this element is newly made. The reader counts up from 0 and stops
  // at the missing 2, so %MW9 is not loaded.
  _xmlNode* third = GetPrivateData(holder->children, "MDB_VAR_ITEM_3");
  xmlSetProp(third, BAD_CAST "v_addr", BAD_CAST "%MW9");
  int result = -1;
  std::unique_ptr<TCustomXItem> loaded(CreateItemFromXml(holder->children, -1, result, 32));
  ASSERT_EQ(result, 0);
  auto* g = dynamic_cast<TDataMonitorGroup*>(loaded.get());
  ASSERT_EQ(g->VarCount(), 2);
  // The unreadable access costs just that value: the variable itself stays, with its remark.
  EXPECT_EQ(g->GetVarAccess(1), 0);
  EXPECT_EQ(g->settings.variables[1].remarks, "note");
}

TEST_F(DataMonitorTest, MonitoringPanelFileRoundTrip) {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/orv-dmf-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  TAppInfo saved = *GetAppInfo();
  GetAppInfo()->EnvVersion = 19000;
  TDataMonitor* m = NewMonitor();
  TDataMonitor::AddPanel();
  TDataMonitor::AddPanel();
  Panel(m, 0)->InsertVarItem(-1, "a", "", "INT", "", "", "%MW1", "", 0);
  // This is Painel_2. The file then holds panels 1 and 3, which keep their names on import instead
  // of being renumbered.
  Panel(m, 1)->settings.hide_on_export = 1;
  const AnsiString file = root + "/panels.dmf";
  ASSERT_EQ(m->ExportFile(file), 0);
  ASSERT_EQ(TDataMonitor::ImportFile(file), 0);
  TDataMonitor* imported = TDataMonitor::GetInstance();
  ASSERT_NE(imported, nullptr);
  ASSERT_EQ(imported->GetChildCount(), 2);
  EXPECT_EQ(imported->GetChild(0)->Name, "Painel_1");
  EXPECT_EQ(imported->GetChild(1)->Name, "Painel_3");
  EXPECT_EQ(Panel(imported, 0)->GetVarAddr(0), "%MW1");
  // A second import replaces the first.
  ASSERT_EQ(TDataMonitor::ImportFile(file), 0);
  // Asked for afresh, because the second import replaced the monitor that the pointer above refers
  // to.
  EXPECT_NE(TDataMonitor::GetInstance(), nullptr);
  EXPECT_EQ(LoadedItems().Count(), 2);  // the project and one imported monitor
  EXPECT_NE(TDataMonitor::ImportFile(root + "/missing.dmf"), 0);
  *GetAppInfo() = saved;
  std::filesystem::remove_all(root);
}

// A file the user exported or imported that another program wrote since is
// written over only after the user's Yes to a question naming it; one as the
// program last saw it is written without a word. The item files the program
// makes for itself (a build's code file, read back and written again) are
// never asked about, whoever wrote them last.
TEST_F(DataMonitorTest, AUsersFileWrittenSinceByAnotherIsNotWrittenOverUnasked) {
  char tmpl[] = "/tmp/orv-seen-writers-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  ui.SetHasDisplay(true);
  // The hook holds a reference to the local root, so it has to be removed before this test
  // returns.
  SetDocumentationSettingsHook([&root](AnsiString& folder, AnsiString& type) {
    folder = root + "/docs";
    type = ".html";
    return true;
  });
  std::filesystem::create_directories(root + "/docs");
  TDataMonitor* monitor = NewMonitor();
  const TVarsMan noVars;
  // Pairs the step that makes a version of the file known with the later write under test. Both
  // return 0 on success.
  struct Writer {
    const char* name;
    AnsiString file;
    std::function<int()> first;  // how the user came to see the file
    std::function<int()> write;
  };
  const AnsiString panels = root + "/panels.dmf";
  const Writer writers[] = {
      {"watch list export after its import", panels,
       [&] {
         if (const int r = monitor->ExportFile(panels)) return r;
         NoteSeenVersion(panels, {});  // as a new run: known by the import alone
         return TDataMonitor::ImportFile(panels);
       },
       [&] { return monitor->ExportFile(panels); }},
      {"watch list export after an export", root + "/again.dmf", [&] { return monitor->ExportFile(root + "/again.dmf"); },
       [&] { return monitor->ExportFile(root + "/again.dmf"); }},
      {"table export", root + "/vars.csv", [&] { return vargrid::WriteCsvFile(root + "/vars.csv", noVars); },
       [&] { return vargrid::WriteCsvFile(root + "/vars.csv", noVars); }},
      {"documentation export", root + "/docs/pou.html",
       [&] { return GetAppSupport()->ExportDocumentationFile("", "POU", "<p>one</p>", false); },
       [&] { return GetAppSupport()->ExportDocumentationFile("", "POU", "<p>two</p>", false); }},
  };
  const std::string others = "written by another program\r\n";
  for (const Writer& w : writers) {
    for (const bool writtenSince : {true, false}) {
      for (const int answer : {IDNO, IDYES}) {
        // An unchanged file raises no question, so the answer makes no difference and one pass is
        // enough. That leaves three passes for each of the four writers.
        if (!writtenSince && answer == IDYES) continue;
        SCOPED_TRACE(std::string(w.name) + (writtenSince ? ", written since, " : ", unchanged") +
                     (writtenSince ? (answer == IDYES ? "Yes" : "No") : ""));
        std::filesystem::remove(ToOsPath(w.file));
        // Forgets the version from the pass before; otherwise the first step could itself raise
        // the question and spoil the setup.
        NoteSeenVersion(w.file, {});
        ASSERT_EQ(w.first(), 0);
        if (writtenSince) {
          // Another second, so that no clock's grain hides the write.
          std::ofstream(ToOsPath(w.file), std::ios::binary | std::ios::trunc) << others;
          // The first entry leaves the access time alone, the second sets the modification time
          // two seconds ahead. The temporary stream above is already closed, so no late flush can
          // reset it.
          const std::timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 2, 0}};
          ASSERT_EQ(::utimensat(AT_FDCWD, ToOsPath(w.file).c_str(), later, 0), 0);
        }
        // The other program's write as it stands before this one's (a Yes
        // writes over it, maybe in the next second).
        const AnsiString othersDate = VersionDate(TFileIdentity::Of(w.file));
        // Drops whatever the first step recorded, so that Boxes() counts the tested write alone.
        ui.Clear();
        if (writtenSince) ui.QueueAnswer(answer);
        const int result = w.write();
        ASSERT_EQ(Boxes(), writtenSince ? 1 : 0);
        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(w.file, bytes));
        if (writtenSince) {
          const AnsiString question = ui.Calls().back().Text;
          EXPECT_NE(question.find(w.file), AnsiString::npos) << question;
          EXPECT_NE(question.find(othersDate), AnsiString::npos)
              << "the other program's write is dated: " << question;
        }
        // After a No the returned result is left unchecked; what matters is that the bytes are
        // untouched.
        if (writtenSince && answer == IDNO) {
          EXPECT_EQ(bytes, others) << "the other program's work stays";
        } else {
          EXPECT_EQ(result, 0);
          EXPECT_NE(bytes, others);
        }
      }
    }
  }
  // The program's own artifact: read by the item-file reader and written
  // again by its writer, as a build and a download do with the code file,
  // after another write of it between.
  const AnsiString own = root + "/own.dmf";
  ASSERT_EQ(GetProjectFileManager()->SaveItemFile(own, 6, monitor, false, -1), 0);
  MessageId read = 0;
  std::unique_ptr<TCustomXItem> back(GetProjectFileManager()->LoadItemFile(own, false, -1, read));
  ASSERT_EQ(read, 0);
  // One extra byte and a later time make the file differ from the version just read, the same
  // condition that raises the question for a user's file.
  std::ofstream(ToOsPath(own), std::ios::binary | std::ios::app) << " ";
  const std::timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 2, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, ToOsPath(own).c_str(), later, 0), 0);
  ui.Clear();
  EXPECT_EQ(GetProjectFileManager()->SaveItemFile(own, 6, back.get(), false, -1), 0);
  EXPECT_EQ(Boxes(), 0);
  SetDocumentationSettingsHook(nullptr);
  std::filesystem::remove_all(root);
}

}  // namespace
