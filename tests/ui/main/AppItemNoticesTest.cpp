/*
 * Sends item messages to the main window and checks what follows in the project tree, the messages
 * it receives, the message boxes and the state of the commands. The fixture starts each test with
 * a new project and its program item; further items come from an add request, as the tree sends
 * it, or are put in directly with Place. Notice delivers a message, and Select shows an item so
 * that the commands are judged for it. The records of messages and boxes pile up within a test, so
 * they are cleared before a step that must count from zero. Tests that swap the item services or
 * the command factory put the old one back themselves.
 */
#include "AppNoticesSupport.h"

#include "comm/config/CommChannel.h"
#include "comm/config/CommDriver.h"
#include "comm/config/CommServer.h"
#include "items/ItemHooks.h"
#include "project/CustomPOULib.h"
#include "project/POUElement.h"
#include "project/Project.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

using appnotices::TAppNoticesFixture;
using namespace cmd_ids;

// Type numbers of items, as Find, Place and the item messages take them. An item's own id is a
// different number, and some messages carry both.
constexpr int kResource = 10600;
constexpr int kPous = 11500;
constexpr int kProgram = 11510;
constexpr int kFunction = 11610;
constexpr int kFBlock = 11620;
constexpr int kVarList = 10320;
constexpr int kStBody = 11660;
constexpr int kCBody = 11670;
constexpr int kLibraries = 10500;
constexpr int kLibrary = 11100;
constexpr int kRepository = 9900;
constexpr int kDataTypesFolder = 10400;
constexpr int kDataTypeItem = 10410;

class AppItemNoticesTest : public TAppNoticesFixture {
 protected:
  void SetUp() override {
    TAppNoticesFixture::SetUp();
    CreateProject();
    program = Find(kProgram);
    // A fatal failure in SetUp keeps the test body from running, so the tests may use program
    // without checking it.
    ASSERT_NE(program, nullptr);
  }
  // A POU added from the tree: the request, then the notices it posts.
  TCustomXItem* AddFromTree(TCustomXItem* parent, int type) {
    // The count tells whether an item was really added. If it grew, say from 1 to 2, the new item
    // is the last child, GetChild(1); if the request was refused or cancelled the count is
    // unchanged and the result is null.
    const int before = parent->GetChildCount();
    // WPARAM carries the id of the parent, LPARAM the type of the item to make.
    Notice(WM_ADD_ITEM, static_cast<WPARAM>(parent->Id), type);
    return parent->GetChildCount() > before ? parent->GetChild(parent->GetChildCount() - 1) : nullptr;
  }
  std::vector<appnotices::TSeenMessage> Navigations() { return form->Received(WM_NAVIGATE_ITEM); }

  TCustomXItem* program = nullptr;
};

TEST_F(AppItemNoticesTest, RenamedPouGivesItsNameToItsBodyAndItsList) {
  program->SetName("MIXER");
  // The body and the list get their names while the queued notices are handled, so the checks have
  // to wait for the pump.
  mainwindowtest::PumpAll();
  EXPECT_EQ(appnotices::FindOfType(program, kStBody)->Name, "MIXER");
  // The variable list does not take the plain name but the name with an underscore behind it.
  EXPECT_EQ(appnotices::FindOfType(program, kVarList)->Name, "MIXER_");
}

// The server and the transport read a communication item's name from its
// record: a rename carries it there whole, within the field's limit.
TEST_F(AppItemNoticesTest, RenamedCommItemsTakeTheirNamesIntoTheirRecords) {
  // Builds the chain list, server, driver, channel, each item placed inside the one before.
  TCustomXItem* list = CreateXItem(970, "Servers", 0);
  project->InsertChild(list);
  auto* server = dynamic_cast<TCommServer*>(CreateXItem(971, "SRV", 0));
  list->InsertChild(server);
  auto* driver = dynamic_cast<TCommDriver*>(CreateXItem(972, "DRV", 0));
  server->InsertChild(driver);
  auto* channel = dynamic_cast<TCommChannel*>(CreateXItem(973, "CH", 0));
  driver->InsertChild(channel);
  ASSERT_TRUE(server && driver && channel);
  server->SetName("PLANT");
  driver->SetName("LINE_2");
  // The record's name field holds 63 characters: a longer rename is
  // refused, one of 63 is carried whole.
  channel->SetName(AnsiString(64, 'C'));
  // 64 characters are one too many, and the item itself keeps its old name; the name is not cut to
  // fit.
  EXPECT_EQ(channel->Name, "CH");
  const AnsiString longName(63, 'C');
  channel->SetName(longName);
  // One pump serves all three renames. Each record is then checked separately, as each class keeps
  // the name in a field of its own.
  mainwindowtest::PumpAll();
  EXPECT_EQ(server->Record().serverName.View(), "PLANT");
  EXPECT_EQ(driver->Record().driver_name.View(), "LINE_2");
  EXPECT_EQ(channel->Settings().channel_name.View(), longName);
}

TEST_F(AppItemNoticesTest, RenamedCurrentResourceStaysCurrentAndTheSelectorFollows) {
  // A new project's first resource is current (and renamed "Resource_1").
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  ASSERT_NE(resource, nullptr);
  resource->SetName("LINE");
  mainwindowtest::PumpAll();
  // The current resource is asked for anew instead of using the pointer from above, because the
  // point is that the lookup still finds it under its new name.
  ASSERT_NE(GetAppSupport()->GetCurrentResource(), nullptr);
  EXPECT_EQ(GetAppSupport()->GetCurrentResource()->Name, "LINE");
  ASSERT_FALSE(form->SelectorRefreshes.empty());
  EXPECT_EQ(form->SelectorRefreshes.back(), "LINE");
  // A resource deleted: the selector is refilled keeping its entry.
  form->SelectorRefreshes.clear();
  // WPARAM is the type of the deleted item. The id 12345 belongs to no item here, so the type
  // alone must be enough to refill the selector.
  Notice(WM_ITEM_DELETED, kResource, 12345);
  ASSERT_EQ(form->SelectorRefreshes.size(), 1u);
  EXPECT_EQ(form->SelectorRefreshes[0], "");
}

TEST_F(AppItemNoticesTest, SaveCommandFollowsTheWholeProjectAfterAChange) {
  // Starts from a project without changes, so that the state of Save below cannot come from items
  // changed while the project was made.
  appnotices::ClearModifiedTree(project);
  Notice(WM_ITEM_CHANGED, 0, static_cast<LPARAM>(program->Id));
  // Unchanged items may still have text being typed for them: Save is
  // offered for an open project, and stores that text before it judges.
  EXPECT_EQ(GetProjectFileManager()->ProjectOpen, Enabled(MaSaveProject));
  GetProjectFileManager()->ProjectOpen = true;
  program->Modified = true;
  // The changed item is the program but the notice names the resource, so the answer cannot rest
  // on the named item alone.
  Notice(WM_ITEM_CHANGED, 0, static_cast<LPARAM>(Find(kResource)->Id));
  EXPECT_TRUE(Enabled(MaSaveProject));
  GetProjectFileManager()->ProjectOpen = false;

  // The open page of a changed POU shows its code again; a POU without a page has nothing to show.
  IAppItemServices* windowServices = &AppItemServices();
  appnotices::TRecordingEditorServices services;
  // From here editor calls are written down instead of carried out. The program has no page yet,
  // so the notice must lead to no call.
  SetAppItemServices(&services);
  Notice(WM_ITEM_CHANGED, 0, static_cast<LPARAM>(program->Id));
  EXPECT_TRUE(services.Calls.empty());
  // Opening the page needs the window's own services, so they are put back for this one step
  // before the recorder takes over again.
  SetAppItemServices(windowServices);
  Notice(WM_NAVIGATE_ITEM, 2105, static_cast<LPARAM>(program->Id));
  SetAppItemServices(&services);
  Notice(WM_ITEM_CHANGED, 0, static_cast<LPARAM>(program->Id));
  // The recorder is a local object and the global holds its address, so it must be replaced before
  // the test ends.
  SetAppItemServices(windowServices);
  EXPECT_EQ(services.Calls, std::vector<std::string>{"reopen 2105"});
}

TEST_F(AppItemNoticesTest, NewPouFromTheTreeGetsTheChosenBodyOrGoesWhenCancelled) {
  TCustomXItem* pous = Find(kPous);
  // NextLanguage and NextName are the answers the form gives when it is asked for the source of a
  // new POU, and SourceQuestions counts the askings. Language 3 leads to a C body.
  form->NextLanguage = 3;
  form->NextName = "BLEND";
  TCustomXItem* function = AddFromTree(pous, kFunction);
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(form->SourceQuestions, 1);
  EXPECT_EQ(function->Name, "BLEND");
  EXPECT_EQ(dynamic_cast<TCustomPOUElement*>(function)->SourceLang, 3);
  TCustomXItem* body = appnotices::FindOfType(function, kCBody);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->Name, "BLEND");
  // The chosen name goes through the same rule as a rename: the body gets "BLEND", the list
  // "BLEND_".
  EXPECT_EQ(appnotices::FindOfType(function, kVarList)->Name, "BLEND_");

  const int count = pous->GetChildCount();
  // Language 0 stands for a cancelled question. The new block must be gone again afterwards,
  // without a message box.
  form->NextLanguage = 0;
  form->NextName.clear();
  AddFromTree(pous, kFBlock);
  EXPECT_EQ(pous->GetChildCount(), count);
  EXPECT_EQ(Boxes(), 0u);

  // While a project is being made nothing is asked and the body is ST.
  form->FCreatingProject = true;
  // This answer would give a C body if it were used; the ST body found below shows that it was
  // not.
  form->NextLanguage = 3;
  TCustomXItem* quiet = AddFromTree(pous, kFunction);
  form->FCreatingProject = false;
  ASSERT_NE(quiet, nullptr);
  // Still 2: one question for BLEND, one for the cancelled block and none for this function.
  EXPECT_EQ(form->SourceQuestions, 2);
  EXPECT_NE(appnotices::FindOfType(quiet, kStBody), nullptr);
}

TEST_F(AppItemNoticesTest, VariableListOutsideAPouIsReportedAndKept) {
  TCustomXItem* resource = Find(kResource);
  // Place puts the list where the tree would not be asked about it; only the notice below makes
  // the window look at its parent.
  TCustomXItem* list = Place(kVarList, "Stray", resource);
  ASSERT_NE(list, nullptr);
  Notice(WM_ITEM_ADDED, 0, static_cast<LPARAM>(list->Id));
  bool shown = false;
  // Other interface calls may be recorded as well, so all of them are searched and one match is
  // enough.
  for (const TUiCall& c : ui.Calls())
    shown |= c.Kind == TUiCallKind::MessageBox && c.Text.find("LocalVariables added under TIECResource.") != AnsiString::npos;
  EXPECT_TRUE(shown);
  // The misplaced list is only reported, neither moved nor deleted.
  EXPECT_EQ(list->Parent, resource);
}

TEST_F(AppItemNoticesTest, NewDataTypesFolderTakesItsDisplayName) {
  TCustomXItem* library = Place(kLibrary, "LIB2", Find(kLibraries));
  // The folder starts under a different name, so "Data types" can only come from the handling of
  // the notice.
  TCustomXItem* folder = Place(kDataTypesFolder, "DT_9", library);
  Notice(WM_ITEM_ADDED, 0, static_cast<LPARAM>(folder->Id));
  EXPECT_EQ(folder->Name, "Data types");
}

TEST_F(AppItemNoticesTest, OpenRequestsPickThePanelByLanguageAndLibrary) {
  auto* pou = dynamic_cast<TCustomPOUElement*>(program);
  // Language 1 has no panel to open: the request ends in message 35120 and no navigation.
  pou->SourceLang = 1;
  Notice(WM_ITEM_OPEN_REQUEST, kProgram, static_cast<LPARAM>(program->Id));
  EXPECT_EQ(BoxesWith(35120), 1u);
  EXPECT_TRUE(Navigations().empty());

  // Language 2 opens panel 2105, with the id of the program itself in LPARAM.
  pou->SourceLang = 2;
  Notice(WM_ITEM_OPEN_REQUEST, kProgram, static_cast<LPARAM>(program->Id));
  ASSERT_EQ(Navigations().size(), 1u);
  EXPECT_EQ(Navigations()[0].WParam, 2105u);
  EXPECT_EQ(Navigations()[0].LParam, static_cast<LPARAM>(program->Id));

  // Drops the navigation to panel 2105, so that the next count of 1 belongs to the library request
  // alone.
  form->Seen.clear();
  TCustomXItem* libraries = Find(kLibraries);
  TCustomXItem* library = Place(kLibrary, "LIB1", libraries);
  TCustomXItem* inLibrary = Place(kFunction, "F_LIB", library);
  Notice(WM_ITEM_OPEN_REQUEST, kFunction, static_cast<LPARAM>(inLibrary->Id));
  // An item in a library takes two messages: the navigation goes to panel 2106 with the id of the
  // libraries folder, and WM_LIBRARY_SHOW_ITEM then names the item, in WPARAM instead of LPARAM.
  ASSERT_EQ(Navigations().size(), 1u);
  EXPECT_EQ(Navigations()[0].WParam, 2106u);
  EXPECT_EQ(Navigations()[0].LParam, static_cast<LPARAM>(libraries->Id));
  const auto shows = form->Received(WM_LIBRARY_SHOW_ITEM);
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0].WParam, static_cast<WPARAM>(inLibrary->Id));

  // A request for an item that went opens nothing.
  form->Seen.clear();
  Notice(WM_ITEM_OPEN_REQUEST, kProgram, 12345);
  EXPECT_TRUE(Navigations().empty());
}

TEST_F(AppItemNoticesTest, ItemCommandsFollowTheShownItem) {
  // The clipboard belongs to the whole session and may hold data from elsewhere, which could
  // enable Paste. There may also be no clipboard object, hence the check.
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->clear();
  // The project is the root of the tree and cannot be deleted: the command is both hidden and
  // disabled.
  Select(project);
  EXPECT_FALSE(Visible(MaDelItem));
  EXPECT_FALSE(Enabled(MaDelItem));

  // The only movable child moves nowhere.
  Select(program);
  for (int id : {MaFront, MaPrev, MaNext, MaBack}) EXPECT_FALSE(Visible(id)) << std::hex << id;
  EXPECT_TRUE(Visible(MaDelItem));
  EXPECT_TRUE(Visible(MaPaste));
  EXPECT_FALSE(Enabled(MaPaste));  // no item data on the clipboard
  EXPECT_TRUE(Enabled(MaSrcEditor));

  // With two programs the direction matters: the first can go only towards the back, the second
  // only towards the front.
  TCustomXItem* second = AddFromTree(Find(kPous), kProgram);
  ASSERT_NE(second, nullptr);
  // Selected again because its move commands were last judged while it had no sibling to change
  // places with.
  Select(program);
  EXPECT_FALSE(Visible(MaFront));
  EXPECT_FALSE(Visible(MaPrev));
  EXPECT_TRUE(Visible(MaNext));
  EXPECT_TRUE(Visible(MaBack));
  Select(second);
  EXPECT_TRUE(Visible(MaFront));
  EXPECT_FALSE(Visible(MaBack));
}

TEST_F(AppItemNoticesTest, LibraryPlaceDecidesExportImportAndLocking) {
  TCustomXItem* libraries = Find(kLibraries);
  TCustomXItem* projectLib = Place(kLibrary, "PLIB", libraries);
  TCustomXItem* libBlock = Place(kFBlock, "FB_IN_LIB", projectLib);
  TCustomXItem* ownBlock = Place(kFBlock, "FB_OWN", Find(kPous));
  // The repository stands outside the project, so it has no parent; its library and block hang
  // below it.
  TCustomXItem* repository = Place(kRepository, "Repository", nullptr);
  TCustomXItem* repoLib = Place(kLibrary, "RLIB", repository);
  TCustomXItem* repoBlock = Place(kFBlock, "FB_REPO", repoLib);
  // Mode 0 is the restricted mode, in which repository items cannot be edited. It is set here so
  // that the table does not depend on the value left by an earlier test.
  GetAppSupport()->Mode = 0;

  // One selected item and the expected state of each command. The rows are filled by position, so
  // their order must follow the fields. EditHidden is the other way round: true means that delete,
  // copy, cut and paste are hidden.
  struct Case {
    const char* What;
    TCustomXItem* Item;
    bool ExportPou, ImportPou, SrcEditor, ImportRepLib, ExportExtLib, ExportRepLib, EditHidden;
  };
  // The two kinds of library are opposites: the one in the repository enables MaImportRepLib and
  // MaExportExtLib but not MaExportRepLib, the one in the project only MaExportRepLib.
  const Case cases[] = {
      {"own block", ownBlock, true, false, true, false, false, false, false},
      {"block in a project library", libBlock, false, true, false, false, false, false, false},
      {"project library", projectLib, false, false, false, false, false, true, false},
      {"repository library", repoLib, false, false, false, true, true, false, true},
      {"block in the repository", repoBlock, false, false, false, false, false, false, true},
  };
  // The export and import of a POU are judged by visibility, the source editor and the library
  // commands by being enabled.
  for (const Case& c : cases) {
    Select(c.Item);
    EXPECT_EQ(Visible(MaExportPOU), c.ExportPou) << c.What;
    EXPECT_EQ(Visible(MaImportPOU), c.ImportPou) << c.What;
    EXPECT_EQ(Enabled(MaSrcEditor), c.SrcEditor) << c.What;
    EXPECT_EQ(Enabled(MaImportRepLib), c.ImportRepLib) << c.What;
    EXPECT_EQ(Enabled(MaExportExtLib), c.ExportExtLib) << c.What;
    EXPECT_EQ(Enabled(MaExportRepLib), c.ExportRepLib) << c.What;
    for (int id : {MaDelItem, MaCopy, MaCut, MaPaste}) EXPECT_EQ(Visible(id), !c.EditHidden) << c.What;
  }
  // In full mode the repository is open to editing.
  GetAppSupport()->Mode = 1;
  // Selecting the block again makes the window judge the commands under the new mode.
  Select(repoBlock);
  EXPECT_TRUE(Visible(MaCopy));
  EXPECT_TRUE(Visible(MaDelItem));
}

TEST_F(AppItemNoticesTest, DataTypeExportAndImportByPlace) {
  TCustomXItem* own = Place(kDataTypeItem, "T_OWN", Find(kDataTypesFolder));
  // The same rule as for POUs: the project's own type can be exported, one inside a library can be
  // imported, and never both.
  Select(own);
  EXPECT_TRUE(Visible(MaExportDataType));
  EXPECT_FALSE(Visible(MaImportDataType));
  TCustomXItem* lib = Place(kLibrary, "DLIB", Find(kLibraries));
  TCustomXItem* libTypes = Place(kDataTypesFolder, "Data types", lib);
  TCustomXItem* inLib = Place(kDataTypeItem, "T_LIB", libTypes);
  Select(inLib);
  EXPECT_FALSE(Visible(MaExportDataType));
  EXPECT_TRUE(Visible(MaImportDataType));
}

TEST_F(AppItemNoticesTest, MoveRequestsPostTheShowNoticeOnlyForARealMove) {
  TCustomXItem* second = AddFromTree(Find(kPous), kProgram);
  ASSERT_NE(second, nullptr);
  TCustomXItem* loosePou = Place(kProgram, "LOOSE", nullptr);
  // Places goes into WPARAM and is signed: negative moves towards the front. A cast of -1 gives a
  // huge unsigned value, which the handler has to read back as -1.
  struct Case {
    const char* What;
    int Places;
    LPARAM Id;
    bool Posts;
  };
  const Case cases[] = {
      // An item added long before, so that no late show of the add itself can pass for a move.
      {"no places", 0, static_cast<LPARAM>(program->Id), false},
      {"unknown id", 1, 12345, false},
      {"type that does not move", 1, static_cast<LPARAM>(project->Id), false},
      {"no parent", -1, static_cast<LPARAM>(loosePou->Id), true},
      {"one towards the front", -1, static_cast<LPARAM>(second->Id), true},
  };
  for (const Case& c : cases) {
    // The messages of the case before must not count for this one.
    form->Seen.clear();
    Notice(WM_TREE_MOVE_ITEM, static_cast<WPARAM>(c.Places), c.Id);
    std::size_t shown = 0;
    // Counts only the show messages for the item of this case, as others may arrive for other
    // items.
    for (const appnotices::TSeenMessage& m : form->Received(WM_SHOW_ITEM)) shown += m.LParam == c.Id;
    // The tree may show the moved node again itself; what matters is that a move posts and a refusal does not.
    EXPECT_EQ(shown > 0, c.Posts) << c.What;
  }
  // The last case moved the second program from index 1 to 0; a refused request that moved
  // something would upset this order.
  EXPECT_EQ(Find(kPous)->GetChild(0), second);
}

TEST_F(AppItemNoticesTest, LoadConflictIsShownOnlyInTheDevelopmentInstallation) {
  // The upper 6 bits hold the namespace, 33 or hex 21, and the lower 26 the number, 1, which the
  // text shows as "ns:21-0001". The value 2214592513 does not fit a signed int, so the brackets
  // show it as -2080374783.
  const int fileId = static_cast<int>((33u << 26) | 1u);
  GetAppInfo()->InstallMode = 0;
  Notice(WM_LOAD_ID_CONFLICT, static_cast<WPARAM>(fileId), static_cast<LPARAM>(program->Id));
  EXPECT_EQ(Boxes(), 0u);
  GetAppInfo()->InstallMode = 1;
  Notice(WM_LOAD_ID_CONFLICT, static_cast<WPARAM>(fileId), static_cast<LPARAM>(program->Id));
  EXPECT_EQ(Boxes(), 1u);
  const AnsiString text = form->FConflictText;
  // rfind with position 0 finds only a match at the very start. The rest is left open because the
  // new id is not the same in every run.
  EXPECT_EQ(text.rfind("Conflict to load item PROGRAM_01, file id = ns:21-0001[" + std::to_string(fileId) + "], new id= ns:", 0), 0u)
      << text;
  // An id that names nothing shows nothing.
  Notice(WM_LOAD_ID_CONFLICT, static_cast<WPARAM>(fileId), 12345);
  // Still the one box from before.
  EXPECT_EQ(Boxes(), 1u);
  // The install mode is global, so it goes back to 0 for the tests that follow.
  GetAppInfo()->InstallMode = 0;
}

TEST_F(AppItemNoticesTest, ActivePageIsRecordedFromTheWorkViewerExceptWhileOpening) {
  auto* model = dynamic_cast<TCustomProject*>(project);
  ASSERT_NE(model, nullptr);
  // Opens the page of the program, which stays in front for the rest of the test.
  Notice(WM_NAVIGATE_ITEM, 2105, static_cast<LPARAM>(program->Id));
  // Zero is not the id of the program, so the later check can only pass if the panel was recorded
  // after this line.
  model->ActivePanel = 0;
  // The notice names another item; the page in front is what counts.
  form->FProjectJustOpened = true;
  // While the project counts as just opened, the same selection must leave the recorded panel
  // alone.
  Select(Find(kResource));
  EXPECT_EQ(model->ActivePanel, 0);
  form->FProjectJustOpened = false;
  Select(Find(kResource));
  EXPECT_EQ(model->ActivePanel, static_cast<std::int32_t>(program->Id));
}

TEST_F(AppItemNoticesTest, DeviceStatusItemQueuesItsRefreshEachTimeItIsShown) {
  TCommandQueue* queue = GetCommandQueue()->Queue;
  ASSERT_NE(queue, nullptr);
  // The factory below holds a reference to the local vector queued, so the saved one must be back
  // in place before the test ends.
  const TCommandFactory saved = queue->Factory;
  std::vector<int> queued;
  queue->Factory = [&queued](int code, const AnsiString&) -> ICommand* {
    queued.push_back(code);
    // With no command returned there is nothing to run; only the code is noted.
    return nullptr;
  };
  TCustomXItem* device = Place(60000, "Device", Find(kResource));
  TCustomXItem* status = Place(60010, "Status", device);
  ASSERT_NE(status, nullptr);
  // The notices of the two new items and the tree's refill they bring are
  // over before the first show.
  Settle();
  // Shown twice in a row on purpose of the count: the second show of the same item must queue
  // another refresh, which gives two codes.
  Select(status);
  Select(status);
  queue->Factory = saved;
  EXPECT_EQ(queued, (std::vector<int>{MaRefreshStatus, MaRefreshStatus}));
  EXPECT_TRUE(Visible(MaRefreshStatus));
  EXPECT_FALSE(Visible(MaCopy));
  // The refresh belongs to the status item only; its parent, the device, does not offer it.
  Select(device);
  EXPECT_FALSE(Visible(MaRefreshStatus));
  EXPECT_FALSE(Visible(MaAddItem));
}

TEST_F(AppItemNoticesTest, CreateAndDeleteRequestsOfTheTree) {
  TCustomXItem* pous = Find(kPous);
  const int before = pous->GetChildCount();
  // A parent that went: nothing is made and nothing is said.
  Notice(WM_ADD_ITEM, 12345, kProgram);
  EXPECT_EQ(pous->GetChildCount(), before);
  // A type the parent does not take, as a script may post it, is refused.
  Notice(WM_ADD_ITEM, static_cast<WPARAM>(pous->Id), kResource);
  EXPECT_EQ(pous->GetChildCount(), before);
  // The refusal is reported in one box, while the missing parent before it caused none.
  EXPECT_EQ(BoxesWith(15443), 1u);
  // The delete request names the item in its first parameter and reports nothing.
  TCustomXItem* added = AddFromTree(pous, kProgram);
  ASSERT_NE(added, nullptr);
  // Copied now, because the item is destroyed by the request and added may not be read afterwards.
  const ItemId addedId = added->Id;
  // Removes the box of the refused type, so that the final count of 0 speaks for the two delete
  // requests alone.
  ui.Clear();
  Notice(WM_DELETE_ITEM_REQUEST, static_cast<WPARAM>(addedId), 0);
  EXPECT_EQ(FindItemById(addedId), nullptr);
  // The same id once more: the item is already gone, and that must pass in silence too.
  Notice(WM_DELETE_ITEM_REQUEST, static_cast<WPARAM>(addedId), 0);
  EXPECT_EQ(Boxes(), 0u);
}

}  // namespace
