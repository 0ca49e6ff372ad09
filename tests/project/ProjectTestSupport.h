// Shared fixtures of the project-model tests: a recording stand-in for the
// application services, a window that records what reaches the main window,
// the item types the library and the code bodies live among, and small POU and
// folder items.
#pragma once

#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "model/PouElementInfo.h"
#include "project/CCode.h"
#include "project/CompBlock.h"
#include "project/POULib.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <deque>
#include <map>
#include <set>

namespace ptest {

// One AddCompileMessage call, with the three texts kept separate as they were passed.
struct CompileMessage {
  ItemId Item;
  int Id;
  AnsiString Text1, Text2, Text3;
  int Kind;
};

// One successful documentation export; a call that returns an error leaves no entry.
struct DocExport {
  AnsiString Folder, Name;
  bool Ask;
  AnsiString Text;
};

// Works in two directions: a test fills the answer queues and state fields beforehand, and the
// calls made by the model are recorded in the public lists for checking afterwards. An empty queue
// gives a default answer, so a test scripts only the calls it cares about.
class TFakeServices : public IAppItemServices {
 public:
  // Stays null until the fixture's SetUp stores the handle of its recording window here.
  HWND Window = nullptr;
  bool FullMode = false;
  std::deque<int> Answers;           // message-box answers, 0 (Yes) when empty
  std::vector<int> Asked;            // ids of the boxes shown
  std::vector<AnsiString> Strings;   // texts shown with ShowMessageString
  // The parameter's index and flag are dropped, so only the texts and their order can be checked.
  std::vector<AnsiString> Params;
  std::vector<AnsiString> Log;
  std::vector<AnsiString> Reports;
  int Activations = 0;  // reports that bring the console forward
  std::vector<int> ReportedIds;
  std::vector<DocExport> Exports;
  std::deque<int> ExportResults;     // 0 when empty
  std::deque<AnsiString> Entries;    // entry-dialog answers; cancelled when empty
  int EntryDialogs = 0;
  std::function<void()> WhileEntryDialog;  // runs as a modal prompt lets messages run
  std::map<int, int> Panels;
  bool WorkViewer = false;
  std::vector<ItemId> ViewerItems;
  std::set<ItemId> OpenFrames;
  std::vector<std::pair<ItemId, AnsiString>> ViewerCommands;
  std::vector<CompileMessage> Compile;
  int Discards = 0;
  TCustomXItem* Programs = nullptr;
  ItemId ChosenLibrary = 0, ChosenTarget = 0;

  void SetMessageParam(int, const AnsiString& text, bool) override { Params.push_back(text); }
  // The id is recorded whether or not an answer is queued. With Answers holding just 1, the first
  // box returns 1 and the second returns 0.
  int ShowMessageById(int id) override {
    Asked.push_back(id);
    if (Answers.empty()) return 0;
    const int a = Answers.front();
    Answers.pop_front();
    return a;
  }
  // Takes nothing from Answers, so a text box shown between two id boxes does not shift their
  // scripted replies.
  int ShowMessageString(const AnsiString& text) override {
    Strings.push_back(text);
    return 0;
  }
  bool IsFullMode() override { return FullMode; }
  void LogEvent(const AnsiString& text) override { Log.push_back(text); }
  void ReportText(const AnsiString& text, bool activate) override {
    Reports.push_back(text);
    if (activate) ++Activations;
  }
  void ReportMessage(int id, int) override { ReportedIds.push_back(id); }
  // With ExportResults holding just 5, the first call returns 5 and records nothing; the second
  // finds the queue empty, returns 0 and is recorded.
  int ExportLibraryDocumentation(const AnsiString& folder, const AnsiString& name, bool ask,
                                 const AnsiString& text) override {
    const int r = ExportResults.empty() ? 0 : ExportResults.front();
    if (!ExportResults.empty()) ExportResults.pop_front();
    if (r == 0) Exports.push_back({folder, name, ask, text});
    return r;
  }
  TCustomXItem* GetCurrentPrograms() override { return Programs; }
  HWND MainWindow() override { return Window; }
  int WorkPanelIdForItemType(int typeId) override {
    // Looks up with find because indexing the map would add an entry for each type asked about. An
    // unlisted type has panel 0.
    auto it = Panels.find(typeId);
    return it == Panels.end() ? 0 : it->second;
  }
  bool HasWorkViewer() override { return WorkViewer; }
  std::vector<ItemId> WorkViewerItemIds() override { return ViewerItems; }
  bool HasOpenFrame(ItemId id) override { return OpenFrames.count(id) != 0; }
  // Command and parameter are joined with a colon, so command 12 with parameter "a" is kept as
  // "12:a".
  bool PostViewerCommand(ItemId id, int command, const AnsiString& parameter) override {
    ViewerCommands.push_back({id, std::to_string(command) + ":" + parameter});
    return true;
  }
  bool ShowEntryDialog(const AnsiString&, const AnsiString&, int, AnsiString& value) override {
    ++EntryDialogs;
    // Runs before the queue is looked at, so the callback may still supply the answer for this
    // very dialog. The counter above has already gone up, and it also counts cancelled dialogs.
    if (WhileEntryDialog) WhileEntryDialog();
    // On cancel the caller's value is left as it was.
    if (Entries.empty()) return false;
    value = Entries.front();
    Entries.pop_front();
    return true;
  }
  // Runs as a compile's message is handed in, inside the compile.
  std::function<void()> WhileCompileMessage;
  void AddCompileMessage(ItemId item, int id, const AnsiString& t1, const AnsiString& t2, const AnsiString& t3,
                         int kind) override {
    // The callback runs before the message is stored, so it sees Compile without the message being
    // delivered.
    if (WhileCompileMessage) WhileCompileMessage();
    Compile.push_back({item, id, t1, t2, t3, kind});
  }
  void DiscardLibrariesCache() override { ++Discards; }
  void UpdateEditorState(TCodeImplem* body) override {
    if (EditorTopLine >= 0) body->EditorState.TopLine = EditorTopLine;
  }
  int EditorTopLine = -1;  // the open editor's view, -1 when none is open
  // Work-viewer pages as (panel, item); the active one; what was asked of them.
  std::set<std::pair<int, ItemId>> Pages;
  // Panel 0 means that no page is active. This is separate from Pages, so a test wanting a page
  // both open and active has to set both.
  std::pair<int, ItemId> ActivePage{0, 0};
  std::vector<AnsiString> PageCalls;
  bool DocEditorOpen = false;
  int DocTop = 0, DocLeft = 0, DocLine = 0, DocCol = 0;
  bool HasActiveWorkPage() override { return ActivePage.first != 0; }
  bool HasWorkPage(int panel, ItemId item) override { return Pages.count({panel, item}) != 0; }
  bool IsActiveWorkPage(int panel, ItemId item) override { return ActivePage == std::make_pair(panel, item); }
  void ReopenPageEditors(int panel, ItemId) override { PageCalls.push_back("reopen " + std::to_string(panel)); }
  void SelectCodePage(int panel, ItemId) override { PageCalls.push_back("select " + std::to_string(panel)); }
  void GoToPagePosition(int panel, ItemId, int line, int column) override {
    PageCalls.push_back("goto " + std::to_string(panel) + " " + std::to_string(line) + ":" + std::to_string(column));
  }
  bool GetDocEditorState(ItemId, int& top, int& left, int& line, int& col) override {
    // With no editor open the four outputs are not touched, so callers must go by the return
    // value.
    if (!DocEditorOpen) return false;
    top = DocTop, left = DocLeft, line = DocLine, col = DocCol;
    return true;
  }
  struct WorkPagePost {
    int Panel;
    UINT Msg;
    WPARAM W;
  };
  bool MonitorPageOpen = false;       // a register-monitor page (2101, no item) is open
  std::vector<WorkPagePost> WorkPagePosts;
  bool PostToWorkPage(int panel, ItemId key, UINT msg, WPARAM w, LPARAM) override {
    // Only panel 2101 with key 0 can receive a post, and only while MonitorPageOpen is set. A
    // refused post is not recorded.
    if (!MonitorPageOpen || panel != 2101 || key != 0) return false;
    WorkPagePosts.push_back({panel, msg, w});
    return true;
  }
  TCustomXItem* ChooserItem = nullptr;  // the item the last chooser was shown for
  int Choosers = 0;
  bool SelectLibrary(TCustomXItem* item, ItemId& library, ItemId& target) override {
    ChooserItem = item;
    ++Choosers;
    // Both outputs are written even when the choice counts as cancelled, which is the case when
    // ChosenLibrary is 0.
    library = ChosenLibrary;
    target = ChosenTarget;
    return library != 0;
  }
};

// A build's block of one POU, counting output lines as the build does: every
// write is one entry of line feeds + 1 lines.
class TFakeCompBlock : public ICompBlock {
 public:
  AnsiString Prototype = "void FB_X(FB_X_T* self)";
  AnsiString PouName = "FB_X";
  TCustomXItem* Pou = nullptr;
  TCustomXItem* VarList = nullptr;
  AnsiString Declarations = "int i;\r\nint j;\r\n";
  int DeclarationError = 0;
  std::vector<AnsiString> Writes;
  int Lines = 0;
  // -1 means the position was never set, as 0 is a possible line.
  int Start = -1, End = -1;
  AnsiString GetCPrototype() override { return Prototype; }
  AnsiString GetPouName() override { return PouName; }
  TCustomXItem* GetPouItem() override { return Pou; }
  TCustomXItem* GetVarListItem() override { return VarList; }
  AnsiString WriteVarMembers(int, int& error) override {
    // The error is written on success too, so a value left from an earlier call cannot linger. A
    // failure returns no text, even though Declarations is filled.
    error = DeclarationError;
    return error ? AnsiString() : Declarations;
  }
  void AppendOutput(const AnsiString& text) override {
    Writes.push_back(text);
    // "a\nb\n" holds two line feeds and so counts as three lines.
    Lines += static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  }
  int OutputLineCount() override { return Lines; }
  // The offset counts from the lines written so far, so the moment of the call matters: after 3
  // lines, offset 1 gives 4, and later writes do not move it.
  void SetCodeStartLine(int offset) override { Start = Lines + offset; }
  void SetCodeEndLine(int offset) override { End = Lines + offset; }
  // Joins the writes with nothing between them, so line feeds in this text do not add up to Lines:
  // writing "a" and then "b" gives "ab" while Lines is 2.
  AnsiString Output() const {
    AnsiString all;
    for (const AnsiString& w : Writes) all += w;
    return all;
  }
};

struct FakeBlockEntry {
  ItemId Body;
  int Options;
};
// Keeps the blocks in call order, duplicates included, so a body added twice shows up twice.
class TFakeBlockList : public ICompBlockList {
 public:
  std::vector<FakeBlockEntry> Blocks;
  void AddBlock(ItemId body, int options) override { Blocks.push_back({body, options}); }
};
// The property grid as the hooks see it: which rows were shown or hidden.
class TVisibilityEditor : public IPropertyEditor {
 public:
  // Holds the last state set for a row. A row the item never touched has no entry, which differs
  // from one that was hidden.
  std::map<int, bool> Visible;
  int SetFieldVisible(int captionId, bool visible) override {
    Visible[captionId] = visible;
    return 0;
  }
  void SetReadOnlyTextColor(std::uint32_t) override {}
};

// One edit of a row as the property grid makes it: the item's check, the
// value stored in the row's variable, then the item's reaction. The response
// flags of both steps; `accepted` false when the item refused the value.
inline DWORD EditRow(TPropertyXItem& item, int captionId, AnsiString text, IPropertyEditor* editor,
                     bool* acceptedOut = nullptr) {
  bool accepted = true;
  DWORD response = 0;
  item.ChangeProperty(captionId, text, accepted, response);
  if (acceptedOut) *acceptedOut = accepted;
  // A refused value is neither stored nor announced through PropertyChanged; the caller still gets
  // the flags from the check.
  if (!accepted) return response;
  // A missing row or one without a variable skips the storing, but PropertyChanged is called all
  // the same.
  PropertyRow* row = item.FindProperty(captionId);
  if (row && row->Variable) {
    if (row->Kind == pkTextObject) *static_cast<AnsiString*>(row->Variable) = text;
    // A text row's field takes the text whole, as the grid stores it.
    if (row->Kind == pkText)
      TFixedTextRef::InRecord(row->Variable, 0, row->Capacity, static_cast<std::size_t>(row->LimitA)).Set(text);
    // atoi reads leading digits and stops: "12abc" stores 12 and "abc" stores 0.
    if (row->Kind == pkInt || row->Kind == pkList)
      *static_cast<std::int32_t*>(row->Variable) = static_cast<std::int32_t>(std::atoi(text.c_str()));
  }
  // Gets the same response variable as the check, so flags from the first step are still there for
  // this one to add to.
  item.PropertyChanged(captionId, response, editor);
  return response;
}

// One window message as the fixture's window received it.
struct Notice {
  UINT Msg;
  WPARAM W;
  LPARAM L;
};

// A POU element: a function or function block with its protection mark.
class TTestPou : public TAppPropertyXItem, public IPouElementInfo {
 public:
  TTestPou(const AnsiString& name, int typeId, int idClass) : TAppPropertyXItem(name, typeId, idClass) {}
  // Answers to the general POU element type besides what the base accepts, so code asking for
  // either finds the item.
  bool IsOfType(int typeId) override { return typeId == kPouElementType || TCustomXItem::IsOfType(typeId); }
  void SetProtectionMark(std::int32_t mark) override { Mark = mark; }
  std::int32_t GetProtectionMark() const override { return Mark; }
  AnsiString GetPouDescription() const override { return Description; }
  // Only the description is written; the protection mark is not part of the saved attributes.
  int SaveAttributes(_xmlNode* e, int mask) override {
    XmlWriteStringAttr(e, "pou_desc", Description);
    return 0;
  }
  int LoadAttributes(_xmlNode* e, int mask) override {
    XmlReadStringAttr(e, "pou_desc", Description);
    return 0;
  }
  // Starts at -1, so a test can tell a mark that was set to 0 from one that was never set.
  std::int32_t Mark = -1;
  AnsiString Description;
};

// Adds nothing to its base; it stands in for registered types whose own behaviour these tests do
// not need.
class TTestFolder : public TAppCustomXItem {
 public:
  using TAppCustomXItem::TAppCustomXItem;
};

// Creates real classes for libraries and C code, and test classes for the rest. The type table
// must be filled first, since a type outside the named cases yields null unless it is registered.
inline TCustomXItem* CreateTestItem(int typeId, const AnsiString& name, int idClass) {
  // Class 0 means the caller has no preference and becomes 3.
  const int cls = idClass == 0 ? 3 : idClass;
  switch (typeId) {
    case kLibraryType: return new TPOULib(name, typeId, cls);
    case kCCodeType: return new TCCode(name, typeId, cls);
    case kFunctionType:
    case kFunctionBlockType: return new TTestPou(name, typeId, cls);
    default: return ItemTypes().Find(typeId) ? new TTestFolder(name, typeId, cls) : nullptr;
  }
}

// Runs the library and code-body tests on a small hand-made type table instead of the full
// registration that ModelTest uses.
class ProjectTest : public ::testing::Test {
 protected:
  TFakeServices services;
  std::vector<Notice> notices;
  // Declared after notices and therefore destroyed before it, so the handler never writes to a
  // list that is already gone.
  TWindowTarget window{[this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
    notices.push_back({m, w, l});
    return 0;
  }};
  TScriptedUiServices ui;

  void SetUp() override {
    SetMessageLanguage(1);  // English texts
    // Drops a table left by an earlier test before the types below are registered.
    ReleaseItemTypes();
    TItemTypes& t = ItemTypes();
    t.Register(9900, 0, "TExternalLibraries", 0x20, 0);
    t.Register(10500, 0, "TLibraries", 0x20, 0);
    t.Register(kLibraryType, 31527, "TPOULib", 0x1029, 0);
    t.Register(kVirtualLibFolderType, 0, "TVirtualLibFolder", 0x20, 0);
    t.Register(kDataTypesType, 0, "TDataTypes", 0x20, 0);
    t.Register(kDataTypeType, 0, "TDataType", 0x20, 0);
    t.Register(kProgramsType, 0, "TIECPrograms", 0x20, 0);
    t.Register(kFunctionType, 0, "TFunction", 0x3020, 0);
    t.Register(kFunctionBlockType, 0, "TFunctionBlock", 0x3020, 0);
    t.Register(kCCodeType, 31543, "TCCode", 513, 3);
    for (int parent : {9900, 10500}) t.AllowChildType(parent, kLibraryType, 2);
    for (int child : {kFunctionBlockType, kFunctionType, kVirtualLibFolderType}) t.AllowChildType(kLibraryType, child, 2);
    t.AllowChildType(kLibraryType, kDataTypesType, 1);
    t.AllowChildType(kDataTypesType, kDataTypeType, 2);
    for (int parent : {kVirtualLibFolderType, kProgramsType})
      for (int child : {kFunctionBlockType, kFunctionType}) t.AllowChildType(parent, child, 2);
    for (int pou : {kFunctionBlockType, kFunctionType}) t.AllowChildType(pou, kCCodeType, 2);
    // From here on items created through the hook come from CreateTestItem, which relies on the
    // types registered above.
    SetCreateXItemHook(CreateTestItem);
    services.Window = window.Handle();
    SetAppItemServices(&services);
    SetItemNoticeWindow(window.Handle());
    SetUiServices(&ui);
  }

  void TearDown() override {
    // Items go first, while the services, the notice window and the type table they may use are
    // still in place.
    FreeLoadedItems();
    SetUiServices(nullptr);
    SetItemNoticeWindow(nullptr);
    // The services object is a member of the fixture, so the global pointer must be cleared before
    // the fixture is destroyed.
    SetAppItemServices(nullptr);
    SetCreateXItemHook(nullptr);
    // The pending stores are static and would otherwise carry their content into the next test.
    TAppPropertyXItem::PendingStore().Clear();
    TAppCustomXItem::PendingStore().Clear();
    ReleaseItemTypes();
    SetMessageLanguage(0);
  }

  std::vector<Notice>& Notices() {
    // Posted messages reach the window only once the queue is processed, so reading notices
    // directly can miss recent ones.
    ProcessMessages();
    return notices;
  }
  int Count(UINT msg) {
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const Notice& x : Notices()) n += x.Msg == msg;
    return n;
  }

  template <class T = TCustomXItem>
  static T* Add(TCustomXItem* parent, const AnsiString& name, int typeId) {
    // The cast is unchecked: T must be the class CreateTestItem makes for this typeId, and the
    // type must be one it can create.
    auto* item = static_cast<T*>(CreateTestItem(typeId, name, 3));
    parent->InsertChild(item);
    return item;
  }
};

// An item element, freed with the document.
class TXmlDoc {
 public:
  TXmlDoc() : doc_(xmlNewDoc(BAD_CAST "1.0")) {
    root_ = xmlNewNode(nullptr, BAD_CAST "Root");
    // Once attached, the root and everything added below it belong to the document and are freed
    // with it.
    xmlDocSetRootElement(doc_, root_);
  }
  ~TXmlDoc() { xmlFreeDoc(doc_); }
  // The element stays valid only as long as this TXmlDoc lives, and the caller must not free it.
  _xmlNode* NewElement(const char* name) { return xmlNewChild(root_, nullptr, BAD_CAST name, nullptr); }
  static AnsiString Attr(_xmlNode* e, const char* name) {
    // The preset text tells an attribute that was not read apart from one that is present but
    // empty.
    AnsiString v = "<missing>";
    XmlReadStringAttr(e, name, v);
    return v;
  }

 private:
  xmlDocPtr doc_;
  _xmlNode* root_;
};

}  // namespace ptest

#include "composition/ItemFactory.h"
#include "composition/ItemTypeRegistration.h"
#include "core/BrowserHelp.h"
#include "items/FileClassTypes.h"

namespace ptest {

// The model as the program registers it: every item type, rule and file
// class, with the real item factory.
class ModelTest : public ::testing::Test {
 protected:
  TFakeServices services;
  std::vector<Notice> notices;
  TWindowTarget window{[this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
    notices.push_back({m, w, l});
    return 0;
  }};
  TScriptedUiServices ui;

  void SetUp() override {
    SetMessageLanguage(1);
    ReleaseItemTypes();
    ReleaseFileClassTypes();
    LoadedItems();
    // A failure here leaves SetUp at once and the test body is not run, but TearDown still is, so
    // TearDown must cope with hooks that were never set.
    ASSERT_EQ(RegisterItemTypes(), 0);
    // ProjectItemTest expects this same text as the language of a freshly stamped project.
    GetBrowserHelp()->SubFolder = "br";
    services.Window = window.Handle();
    SetAppItemServices(&services);
    SetItemNoticeWindow(window.Handle());
    SetUiServices(&ui);
  }

  void TearDown() override {
    FreeLoadedItems();
    SetUiServices(nullptr);
    SetItemNoticeWindow(nullptr);
    SetAppItemServices(nullptr);
    SetCreateXItemHook(nullptr);
    TAppPropertyXItem::PendingStore().Clear();
    TAppCustomXItem::PendingStore().Clear();
    ReleaseItemTypes();
    ReleaseFileClassTypes();
    // Drops the SubFolder set in SetUp, so it does not reach the next test.
    ReleaseBrowserHelp();
    SetMessageLanguage(0);
  }

  std::vector<Notice>& Notices() {
    ProcessMessages();
    return notices;
  }

  // A new root of the type in the loaded items, with its automatic children.
  TCustomXItem* NewRoot(int typeId, const AnsiString& name = "Root") {
    TCustomXItem* root = CreateXItem(typeId, name, 0);
    if (!root) return nullptr;
    // The children are created by id, so the root has to be among the loaded items before the next
    // call.
    LoadedItems().Add(root->Id);
    // A failure is reported without stopping, so the root is returned even if its children are
    // incomplete.
    EXPECT_EQ(LoadedItems().CreateDefaultChildren(root->Id, false, 0), 0);
    return root;
  }

  // "type(child type(...) ...)" of a subtree, for comparing whole shapes.
  static std::string Shape(TCustomXItem* item) {
    // A leaf is just its number. A type 1 item with children 2 and 3, where 3 holds a 4, gives
    // "1(2 3(4))".
    std::string s = std::to_string(item->TypeId);
    if (item->GetChildCount() == 0) return s;
    s += "(";
    for (int i = 0; i < item->GetChildCount(); ++i) s += (i ? " " : "") + Shape(item->GetChild(i));
    return s + ")";
  }
};

}  // namespace ptest
