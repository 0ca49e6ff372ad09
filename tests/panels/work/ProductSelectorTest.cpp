// The product selector on a small device library: the family and model area,
// the module tabs and slot pages, the I/O mapping kept in line, the edits of a
// slot and the page's commands, clone included.
#include "code_items/CodeItemsTestSupport.h"
#include "panels/work/ItemPanelTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

#include <libxml/parser.h>

#include <memory>

#include "code_items/IOMapping.h"
#include "core/CommandQueue.h"
#include "core/ProjectFileManager.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceRunInfo.h"
#include "devices/ModulesRunInfo.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "model/DeviceLibraryLookup.h"
#include "ui/framework/DocLink.h"
#include "panels/work/ProductSelector.h"
#include "panels/work/ProductSelectorPanel.h"
#include "sys/Shell.h"
#include "vars/VarsMan.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/ShownWholeSupport.h"
#include "vcl/StdCtrls.h"

namespace {

using itempanels::EnsureQtApplication;

// Family ORVSIM: M1 with two local slots and one remote, M8 with eight local
// slots; a second family OTHER. Modules A, B, C (local) and R (remote).
std::string Library(const std::string& slotRules = "", const std::string& cState = "PROD",
                    const std::string& extraEntries = "") {
  // Both models of ORVSIM take this same list, so extraEntries reaches M1 and M8 alike, while
  // slotRules goes into M1 alone and cState sets the production state of module C.
  const std::string entries =
      "<AVAIL_MODULE_0 show_name='A' mod_name='A' mod_type='local'/>"
      "<AVAIL_MODULE_1 show_name='B' mod_name='B' mod_type='local'/>"
      "<AVAIL_MODULE_2 show_name='C' mod_name='C' mod_type='local'/>"
      "<AVAIL_MODULE_3 show_name='R' mod_name='REM_R' mod_type='remote'/>" +
      extraEntries;
  // The text holds two root elements side by side and is no document by itself; LoadLibrary wraps
  // it. M1 counts 2 device slots plus 1 virtual slot, so 3 in all, and M8 counts 8 plus 0. COM2 is
  // listed twice in M1 on purpose, to show which entry a channel selects. Descriptions carry two
  // languages parted by two bars.
  return "<TSoftwareSpec name='S' type='50000' id='0'>"
         "<TDevicesFamilies name='F' type='50100' id='0' edoc='https://example.org/all'>"
         "<TDevicesFamily name='O' type='50200' id='0' family_name='ORVSIM' family_id='32' prod_state='PROD' "
         "dev_type='PLC' description='Família||Family' edoc='https://example.org/fam'>"
         "<TDeviceModel name='M' type='50300' id='0' model_name='M1' part_number='PN-1' device_slots='2' "
         "virtual_slots='1' description='Modelo||Model one' edoc='https://example.org/m1'><PrivateData>"
         "<CHAN_SPEC_0 chan_name='COM1'/><CHAN_SPEC_1 chan_name='COM2'/><CHAN_SPEC_2 chan_name='COM2'/>"
         "</PrivateData>"
         "<TAvailableModules name='AM' type='50401' id='0'><PrivateData>" +
         entries + "</PrivateData></TAvailableModules>" + slotRules +
         "</TDeviceModel>"
         "<TDeviceModel name='M8' type='50300' id='0' model_name='M8' device_slots='8' virtual_slots='0'>"
         "<TAvailableModules name='AM' type='50401' id='0'><PrivateData>" +
         entries +
         "</PrivateData></TAvailableModules></TDeviceModel>"
         "</TDevicesFamily>"
         "<TDevicesFamily name='X' type='50200' id='0' family_name='OTHER' family_id='33' prod_state='PROD' "
         "dev_type='PLC'><TDeviceModel name='Q' type='50300' id='0' model_name='Q1' device_slots='1'/>"
         "</TDevicesFamily></TDevicesFamilies>"
         "<TDeviceFirmwaresSpec name='FS' type='50900' id='0'><PrivateData>"
         "<CHAN_SPEC_0 itf_name='COM1' channel_id='1'/><CHAN_SPEC_1 itf_name='COM2' channel_id='2'/>"
         "</PrivateData></TDeviceFirmwaresSpec></TSoftwareSpec>"
         "<THardwareSpec name='H' type='51000' id='0'><TDevicesModules name='DM' type='51100' id='0'>"
         "<TDeviceModule name='A' type='51200' id='0' module_name='A' prod_state='PROD' part_number='PA' "
         "linked_families_0='ORVSIM' description='Entradas||Inputs' edoc='https://example.org/a'/>"
         "<TDeviceModule name='B' type='51200' id='0' module_name='B' prod_state='PROD' part_number='PB' "
         "linked_families_0='ORVSIM'/>"
         "<TDeviceModule name='C' type='51200' id='0' module_name='C' prod_state='" +
         cState +
         "' part_number='PC' linked_families_0='ORVSIM'/>"
         "<TDeviceModule name='R' type='51200' id='0' module_name='R' prod_state='PROD' part_number='PR' "
         "linked_families_0='ORVSIM'/>"
         "</TDevicesModules></THardwareSpec>";
}

// The mapping's generation: every module one digital input.
class TLookup : public IDeviceLibraryLookup {
 public:
  // The size is set before the name is compared, so it is 8 for an unknown family too. Names here
  // match by exact case.
  bool FindDevicesFamily(const AnsiString& family, std::int32_t& size) override {
    size = 8;
    return family == "ORVSIM" || family == "OTHER";
  }
  // OTHER is a known family above but has no model here, so a mapping for it finds none.
  bool FindDeviceModel(const AnsiString& family, const AnsiString& model) override {
    return family == "ORVSIM" && (model == "M1" || model == "M8");
  }
  bool FindFamilyModule(const AnsiString&, const AnsiString& module, TFamilyModuleSpec& spec) override {
    // The library lists the remote module as REM_R while a slot stores R. With the prefix taken
    // off, both spellings reach the same specification, which carries the bare name.
    const AnsiString name = StripRemPrefix(module);
    if (name != "A" && name != "B" && name != "C" && name != "R") return false;
    spec = {name, {"DIN"}};
    return true;
  }
  bool FindChannelType(const AnsiString& name, TChannelTypeSpec& spec) override {
    if (name != "DIN") return false;
    // One channel with a single BOOL entry, so a mapping with one module in it gets exactly one
    // variable.
    spec = {"TC_DI", "DI", "", {{"", "BOOL", "BOOL", "", "IX"}}};
    return true;
  }
  bool FindChannelClass(const AnsiString&, TChannelClassSpec& spec) override {
    spec = {1, 1};
    return true;
  }
};

// Reads the "connected device": a failure, or run information it builds.
class TFakeExchange : public IDeviceExchange {
 public:
  // Any value but 0 is returned by the read before it builds anything, so a failed read leaves no
  // run information behind.
  int Result = 0;
  AnsiString Family = "ORVSIM", Model = "M8";
  std::vector<std::pair<int, AnsiString>> Modules;
  int Reads = 0;
  int ReadDeviceInfo() override {
    ++Reads;
    if (Result != 0) return Result;
    auto* info = dynamic_cast<TDeviceRunInfo*>(CreateXItem(kDeviceRunInfoType, "RI", 11));
    info->Data.familyName = Family;
    info->Data.modelName = Model;
    TCustomXItem* container = CreateXItem(kModulesRunInfoType, "MI", 11);
    info->AddItem(container);
    for (const auto& [slot, name] : Modules) {
      auto* m = dynamic_cast<TModuleRunInfo*>(CreateXItem(kModuleRunInfoType, name, 11));
      m->moduleName = name;
      m->slot = slot;
      container->AddItem(m);
    }
    // The result travels through the current resource, not through the return value, so a project
    // with a current resource must exist before a read.
    GetAppSupport()->GetCurrentResource()->AddItem(info);
    return 0;
  }
};

// A test first fills the device with SetDevice, then opens either the bare frame with Open or the
// whole page with OpenPanel, because the frame reads the device while it is being built. It then
// works the Qt widgets as a user would and compares three places that must agree: the device's
// slots, the tab captions and the I/O mapping. Questions and reports land in the services object
// of the base fixture, where a test can also queue the answers.
class ProductSelectorTest : public citest::CodeItemsTest {
 protected:
  void SetUp() override {
    CodeItemsTest::SetUp();
    EnsureQtApplication();
    // Commands the frame queues run as the main window runs them.
    SetItemNoticeWindow(runner.Handle());
    // The look-up and the exchange are members of this fixture installed as global pointers, which
    // is why TearDown has to clear both before the object goes.
    SetDeviceLibraryLookup(&lookup);
    SetDeviceExchange(&exchange);
    NewProjectWithCurrentResource();
    device = dynamic_cast<THardwareDevice*>(project->FindDescendantOfType(kHardwareDeviceType));
    ASSERT_NE(device, nullptr);
    // The mapping lies in the device's own subtree; the tests compare it with the slots after each
    // change.
    mapping = dynamic_cast<TIOMapping*>(device->FindDescendantOfType(10700));
    ASSERT_NE(mapping, nullptr);
    LoadLibrary(Library());
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 700, 600);
    // No program is started: the hook notes the last argument, or the file name when there are no
    // arguments, and answers 0.
    SetShellSpawnHook([this](const AnsiString& file, const std::vector<AnsiString>& args) {
      opened.push_back(args.empty() ? file : args.back());
      return 0;
    });
  }
  void TearDown() override {
    SetShellSpawnHook(nullptr);
    // The frame and the page stand on the form, so they go before it, and the library is unloaded
    // once no page shows it.
    frame.reset();
    panel.reset();
    form.reset();
    UnloadLibrary();
    // The excluded family and the mode are shared by the whole program; left as a test set them,
    // they would change which families and modules the next test is offered.
    SetExcludedProductionFamily("");
    GetAppSupport()->Mode = -1;
    SetDeviceExchange(nullptr);
    SetDeviceLibraryLookup(nullptr);
    // Notices go back to the base fixture's window before its own clean-up runs, since runner ends
    // with this class.
    SetItemNoticeWindow(window.Handle());
    CodeItemsTest::TearDown();
  }

  void LoadLibrary(const std::string& xml) {
    // Unloading first makes a second call replace the library instead of adding a duplicate beside
    // it.
    UnloadLibrary();
    const std::string doc = "<R>" + xml + "</R>";
    xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, "UTF-8", 0);
    ASSERT_NE(d, nullptr);
    // Each child of the wrapper becomes one root item. The library text has no blanks between its
    // elements, so no text nodes turn up in this walk.
    for (xmlNodePtr n = xmlDocGetRootElement(d)->children; n; n = n->next) {
      int messageId = -1;
      TCustomXItem* item = CreateItemFromXml(n, -1, messageId, 0);
      ASSERT_EQ(messageId, 0);
      LoadedItems().Add(item->Id);
      roots.push_back(item->Id);
    }
    xmlFreeDoc(d);
  }
  void UnloadLibrary() {
    // The root types leave the loaded list first and the items are deleted afterwards, by id. With
    // no library loaded the second loop has nothing to do, so the call may be repeated.
    for (int type : {50000, 51000}) LoadedItems().RemoveType(type);
    for (ItemId id : roots) LoadedItems().DeleteItem(id);
    roots.clear();
  }

  void SetDevice(const AnsiString& family, const AnsiString& model, std::vector<AnsiString> modules = {}) {
    // Clears names left by an earlier call, since the loop below writes just the slots it is
    // given. The position in the list is the slot number and an empty text leaves that slot free:
    // {"A", "", "R"} fills slots 0 and 2.
    device->ClearModules();
    device->Data.DeviceFamily = family;
    device->Data.DeviceModel = model;
    for (std::size_t k = 0; k < modules.size(); ++k) device->Data.Modules[k].ModuleName = modules[k];
  }
  TProductSelector* Open() {
    // The new frame is built before the assignment destroys the old one, so both stand on the form
    // for a moment. A pointer from an earlier Open is dead after this line.
    frame = std::make_unique<TProductSelector>(form.get(), nullptr, nullptr, kHardwareDeviceType, device->Id);
    frame->SetParent(form.get());
    frame->SetAlign(alClient);
    return frame.get();
  }
  TPnProductSelector* OpenPanel() {
    auto* pages = new TPageControl(form.get());
    pages->SetParent(form.get());
    pages->SetAlign(alClient);
    auto* sheet = new TTabSheet(form.get());
    sheet->SetPageControl(pages);
    // The page takes the item id before the type, whereas the frame in Open takes the type before
    // the id.
    panel = std::make_unique<TPnProductSelector>(sheet, nullptr, device->Id, kHardwareDeviceType);
    return panel.get();
  }
  static std::vector<AnsiString> Tabs(const TProductSelector* f) {
    std::vector<AnsiString> out;
    for (int i = 0; i < f->tcModulos->Tabs()->Count(); ++i) out.push_back(f->tcModulos->Tabs()->Strings(i));
    return out;
  }
  static std::vector<AnsiString> Items(TComboBox* box) {
    std::vector<AnsiString> out;
    for (int i = 0; i < box->Items()->Count(); ++i) out.push_back(box->Items()->Strings(i));
    return out;
  }
  // The user picks an entry of a drop-down list.
  static void Pick(TComboBox* box, const AnsiString& text) {
    const int i = box->Items()->IndexOf(text);
    ASSERT_GE(i, 0) << text;
    box->ComboBox()->setCurrentIndex(i);
    // Qt does not send activated for an index set by the program, so it is sent by hand after the
    // index; otherwise the frame would not hear of the choice.
    emit box->ComboBox()->activated(i);
  }
  // Also runs the page commands the choice queued.
  static void ChooseTab(TProductSelector* f, int index) {
    // Qt reports a tab change only when the index differs, so choosing the tab that is already
    // current does no more than run the waiting messages.
    f->tcModulos->TabBar()->setCurrentIndex(index);
    Pump();
  }
  static void Pump() {
    // A command run in one round may post further messages, so several rounds are made; the fixed
    // number keeps the wait bounded.
    for (int round = 0; round < 4; ++round) ProcessMessages();
  }
  static void Type(TEdit* edit, const std::string& keys) {
    QLineEdit* line = edit->Edit();
    // Selecting everything and pressing Delete empties the field as an edit of its own, and every
    // key after it is another edit. The frame therefore sees each partial text: for "12" it gets
    // the empty text, "1" and then "12".
    line->selectAll();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(line, &del);
    for (char c : keys) {
      // The key code is 0 because the line edit inserts the text that the event carries.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
      QApplication::sendEvent(line, &press);
    }
  }
  static void Click(TControl* label) {
    QWidget* w = label->Widget();
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // A release names the left button as the one that changed but no button as still held, which
    // is how Qt describes the end of a click.
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
  }
  std::vector<AnsiString> MappingModules() {
    std::vector<AnsiString> out;
    // Four entries cover every slot these comparisons use; what the mapping holds beyond them is
    // not looked at.
    for (int k = 0; k < 4; ++k) out.push_back(mapping->Target.ModuleNames[k]);
    return out;
  }

  TWindowTarget runner{[this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
    // A message the command queue recognises runs its command right here. Everything else is kept
    // as a notice, so posted page commands take effect as soon as messages are processed.
    if (TCommandQueue::HandleMessage(m, w, l)) return 0;
    notices.push_back({m, w, l});
    return 0;
  }};
  TLookup lookup;
  TFakeExchange exchange;
  // Both pointers refer to items inside the project and own nothing.
  THardwareDevice* device = nullptr;
  TIOMapping* mapping = nullptr;
  std::vector<ItemId> roots;
  // Declared ahead of frame and panel, so that members destroyed in reverse order would also let
  // the form go last.
  std::unique_ptr<TForm> form;
  std::unique_ptr<TProductSelector> frame;
  std::unique_ptr<TPnProductSelector> panel;
  std::vector<AnsiString> opened;
};

TEST_F(ProductSelectorTest, FamilyAndModelAreaFollowsTheDevice) {
  struct Case {
    const char* family;
    const char* model;
    const char* excluded;
    int familyIndex, modelIndex, models, slotCount;
    bool modelsShown, modelPanel;
    const char* doc;
  };
  // Family and model match by exact case: orvsim selects nothing, and m1 leaves the family
  // selected without a model. The slot counts are device plus virtual slots, so 3 for M1 and 8 for
  // M8. A family that is not selected hides the model list.
  const Case cases[] = {
      {"", "", "", -1, -1, 0, 0, false, false, "Select a project device family"},
      {"ORVSIM", "", "", 0, -1, 2, 0, true, false, "Access link to ORVSIM online documentation."},
      {"ORVSIM", "M8", "", 0, 1, 2, 8, true, true, "Access link to ORVSIM online documentation."},
      {"orvsim", "M1", "", -1, -1, 0, 0, false, false, "Select a project device family"},
      {"ORVSIM", "m1", "", 0, -1, 2, 0, true, false, "Access link to ORVSIM online documentation."},
      // A family the combo does not offer: its model is still found by name.
      {"ORVSIM", "M1", "ORVSIM", -1, -1, 0, 3, false, true, "Select a project device family"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + "/" + c.model + "/" + c.excluded);
    // Set before Open, because the family list is filled while the frame is being built.
    SetExcludedProductionFamily(c.excluded);
    SetDevice(c.family, c.model);
    TProductSelector* f = Open();
    EXPECT_EQ(f->m_family_index, c.familyIndex);
    EXPECT_EQ(f->cbFamilies->ItemIndex(), c.familyIndex);
    EXPECT_EQ(f->m_model_index, c.modelIndex);
    EXPECT_EQ(f->cbModels->ItemIndex(), c.modelIndex);
    EXPECT_EQ(f->cbModels->Items()->Count(), c.models);
    EXPECT_EQ(f->cbModels->Visible(), c.modelsShown);
    EXPECT_EQ(f->m_slot_count, c.slotCount);
    EXPECT_EQ(f->pnModel->Visible(), c.modelPanel);
    EXPECT_EQ(f->lbDoc->Caption(), c.doc);
    // Without a selected family the link falls back to the address of the whole family list.
    EXPECT_EQ(f->lbDoc->Hint(), c.familyIndex >= 0 ? "https://example.org/fam" : "https://example.org/all");
    if (c.familyIndex >= 0 && c.modelIndex < 0) {
      EXPECT_EQ(f->lbDocModel->Caption(), "Select a project device model");
    }
    if (c.modelPanel) {
      EXPECT_EQ(f->lbDocModel->Caption(), "Access link to " + std::string(c.model) + " model online documentation.");
    }
    // Showing the same device again succeeds, so the call may be repeated on an open frame.
    EXPECT_EQ(f->ShowDevice(), 0);
  }
  // This is still the frame of the last case, where ORVSIM was excluded from the list.
  EXPECT_EQ(Items(frame->cbFamilies), (std::vector<AnsiString>{"OTHER"}));
  // An item that is no device leaves the frame empty.
  frame = std::make_unique<TProductSelector>(form.get(), nullptr, nullptr, 0, mapping->Id);
  // The mapping's id names an existing item of another type, so the type is checked as well as the
  // id. Both calls then answer -1 and the lists stay empty.
  EXPECT_EQ(frame->ShowDevice(), -1);
  EXPECT_EQ(frame->SelectDevice("ORVSIM", "M1"), -1);
  EXPECT_EQ(frame->cbFamilies->Items()->Count(), 0);
}

TEST_F(ProductSelectorTest, TabsCoverTheUsedSlotsAndAnAddTab) {
  // The last used slot decides the number of tabs: with B in slot 3 there are four, the two free
  // ones between included. M8 has room for more, so the add tab follows.
  SetDevice("ORVSIM", "M8", {"A", "", "", "B"});
  TProductSelector* f = Open();
  EXPECT_EQ(Tabs(f), (std::vector<AnsiString>{"A [0]", "EMPTY [1]", "EMPTY [2]", "B [3]", "   + "}));
  // Five tabs stand there, but the add tab does not count as a module tab.
  EXPECT_EQ(f->GetModuleTabCount(), 4);
  EXPECT_EQ(f->m_cur_slot, 0);
  EXPECT_EQ(f->tcModulos->TabIndex(), 0);
  SetMessageLanguage(0);
  // Captions are made when the tabs are built, so a change of language shows only after a rebuild.
  f->RebuildModuleTabs();
  EXPECT_EQ(Tabs(f)[2], "VAZIO [2]");
  SetMessageLanguage(1);
  // A plus sign with other blanks is a module tab.
  f->tcModulos->Tabs()->SetStrings(4, "  +");
  EXPECT_EQ(f->GetModuleTabCount(), 5);
  // The mapping follows the tabs: the add tab gives no entry.
  SetDevice("ORVSIM", "M1", {"A"});
  TProductSelector* g = Open();
  g->UpdateIOMapping();
  EXPECT_EQ(MappingModules(), (std::vector<AnsiString>{"A", "", "", ""}));
  EXPECT_EQ(mapping->Vars->Count(), 1);
  // No model: nothing is regenerated.
  device->Data.DeviceModel.clear();
  // The flag is cleared so that a regeneration would show itself by setting it again.
  mapping->SetModified(false);
  g->UpdateIOMapping();
  EXPECT_FALSE(mapping->IsModified());
}

TEST_F(ProductSelectorTest, AddingTabsAndPlacingModules) {
  SetDevice("ORVSIM", "M1");
  TProductSelector* f = Open();
  EXPECT_EQ(Tabs(f), (std::vector<AnsiString>{"EMPTY [0]", "   + "}));
  device->SetModified(false);
  // The first call opens slot 1, selects it and marks the device, although no module has been
  // placed yet.
  f->AddModuleTab();
  EXPECT_EQ(Tabs(f), (std::vector<AnsiString>{"EMPTY [0]", "EMPTY [1]", "   + "}));
  EXPECT_EQ(f->tcModulos->TabIndex(), 1);
  EXPECT_TRUE(device->IsModified());
  f->AddModuleTab();
  // The remote slot offers R alone: it is taken at once.
  EXPECT_EQ(Tabs(f), (std::vector<AnsiString>{"EMPTY [0]", "EMPTY [1]", "R [2]"}));
  device->SetModified(false);
  // All three slots of M1 have a tab and the add tab is gone, so a further call changes neither
  // the tabs nor the device.
  f->AddModuleTab();
  EXPECT_EQ(f->GetModuleTabCount(), 3);
  EXPECT_FALSE(device->IsModified());

  // Past the model's slots nothing is written.
  EXPECT_EQ(f->SetModuleAt(3, "A"), 35121);
  // The device's array reaches further than the model, as the entry for slot 3 read below shows.
  // The limit is the model's slot count, and an index past it is refused before anything is
  // written.
  EXPECT_EQ(f->SetModuleAt(24, "A"), 35121);
  EXPECT_EQ(device->GetModuleCount(), 3);
  EXPECT_EQ(device->Data.Modules[3].ModuleName, "");
  EXPECT_FALSE(device->IsModified());

  SetDevice("ORVSIM", "M8");
  f = Open();
  // Filling slot 4 directly creates the empty tabs 0 to 3 before it, since tabs follow slot
  // numbers without gaps.
  EXPECT_EQ(f->SetModuleAt(4, "B"), 0);
  EXPECT_EQ(Tabs(f), (std::vector<AnsiString>{"EMPTY [0]", "EMPTY [1]", "EMPTY [2]", "EMPTY [3]", "B [4]", "   + "}));
  EXPECT_EQ(f->tcModulos->TabIndex(), 4);
  EXPECT_EQ(device->Data.Modules[4].ModuleName, "B");
  // The list starts with the none entry, so it reads NONE, A, B and puts B at 2.
  EXPECT_EQ(f->cbModName->ItemIndex(), 2);

  // The none entry empties the slot; family and model set, the numbers go back to 1.
  device->Data.Modules[4].DeviceAddress = 7;
  f->SetSlotModule(4, "NONE");
  EXPECT_EQ(device->Data.Modules[4].ModuleName, "");
  EXPECT_EQ(device->Data.Modules[4].DeviceAddress, 1);
  // Without a model the name is still stored, the numbers untouched.
  device->Data.DeviceModel.clear();
  f->SetSlotModule(2, "C");
  EXPECT_EQ(device->Data.Modules[2].ModuleName, "C");
  EXPECT_EQ(device->Data.Modules[2].DeviceAddress, 1);
  AnsiString family, model;
  // An empty model is not a failure here: the call answers 0 and hands out the names as they are
  // stored.
  EXPECT_EQ(f->GetDeviceFamilyModel(family, model), 0);
  EXPECT_EQ(family, "ORVSIM");
  EXPECT_EQ(model, "");
}

TEST_F(ProductSelectorTest, SlotOffersFollowProductionStateAndSlotRules) {
  // Left open on purpose; a case adds its rules and then the closing tag from end. The reference
  // applies to slot 0 alone.
  const std::string ref0 = "<TSlotReference name='S' type='50402' id='0' slot_number='0'>";
  const std::string end = "</TSlotReference>";
  auto exclude = [](const char* n) {
    return std::string("<TExcludeModule name='E' type='50502' id='0' ModulesName='") + n + "'/>";
  };
  auto include = [](const char* n) {
    return std::string("<TIncludeModule name='I' type='50501' id='0' ModulesName='") + n + "'/>";
  };
  struct Case {
    std::string rules;
    const char* cState;
    int mode;
    std::vector<AnsiString> offered;  // after the none entry
    std::vector<int> asked;
  };
  // C is in production only with the exact spelling PROD. Modes -1 and 2 hide it otherwise, modes
  // 0 and 1 offer it regardless. Excluding matches without regard to case, so "b" removes B, but
  // including does not, so "a" leaves nothing to offer. An exclusion wins over an inclusion of the
  // same module, and the offers keep the library's order whatever the order of the rules. R is
  // missing throughout because slot 0 is local.
  const Case cases[] = {
      {"", "prod", -1, {"A", "B"}, {}},
      {"", "prod", 2, {"A", "B"}, {}},
      {"", "prod", 0, {"A", "B", "C"}, {}},
      {"", "", 1, {"A", "B", "C"}, {}},
      {ref0 + exclude("b") + end, "PROD", -1, {"A", "C"}, {}},
      {ref0 + include("a") + end, "PROD", -1, {}, {35123}},
      {ref0 + include("C") + include("A") + end, "PROD", -1, {"A", "C"}, {}},
      {ref0 + exclude("A") + include("A") + include("B") + end, "PROD", -1, {"B"}, {}},
      // Only the first slot reference of a slot applies; one without a number never does.
      {ref0 + exclude("A") + end + ref0 + exclude("B") + end, "PROD", -1, {"B", "C"}, {}},
      {"<TSlotReference name='S' type='50402' id='0'>" + exclude("A") + end, "PROD", -1, {"A", "B", "C"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules + " " + c.cState + " " + std::to_string(c.mode));
    // Library, mode and device must all be in place before Open, which works out the offers of
    // slot 0 while building the frame.
    LoadLibrary(Library(c.rules, c.cState));
    GetAppSupport()->Mode = c.mode;
    SetDevice("ORVSIM", "M1");
    // Cleared before Open, since the question about an empty offer already comes up during
    // construction.
    services.Asked.clear();
    TProductSelector* f = Open();
    std::vector<AnsiString> offered;
    // A single candidate leaves nothing to choose: its name stands in a fixed text and the
    // drop-down list is hidden.
    if (f->stModName->Visible()) {
      offered.push_back(f->stModName->Caption());
    } else if (c.offered.empty()) {
      offered.clear();
    } else {
      offered = Items(f->cbModName);
      ASSERT_FALSE(offered.empty());
      EXPECT_EQ(offered.front(), "NONE");
      offered.erase(offered.begin());
    }
    EXPECT_EQ(offered, c.offered);
    // The opening shows slot 0 twice (the display and the constructor's rebuild).
    std::vector<int> asked;
    for (int id : services.Asked)
      if (id == 35123) asked.push_back(id);
    // Whether the question came is compared, not how often, because the slot is shown more than
    // once.
    EXPECT_EQ(asked.empty(), c.asked.empty());
    // A single candidate is also placed in the slot at once, so its name is on the tab; with
    // several the slot stays empty.
    EXPECT_EQ(Tabs(f)[0], c.offered.size() == 1 ? c.offered[0] + " [0]" : AnsiString("EMPTY [0]"));
  }
}

TEST_F(ProductSelectorTest, TheDevicesModuleIsSelectedAndASingleCandidateWrittenOnce) {
  // The stored name differs from the library's in case. The list still selects B and the tab shows
  // the library's spelling, while the device keeps its own text: looking at a slot does not
  // rewrite it.
  SetDevice("ORVSIM", "M1", {"b"});
  TProductSelector* f = Open();
  EXPECT_EQ(f->cbModName->ItemIndex(), 2);
  EXPECT_EQ(device->Data.Modules[0].ModuleName, "b");
  EXPECT_EQ(Tabs(f)[0], "B [0]");
  SetDevice("ORVSIM", "M1", {"GONE"});
  f = Open();
  // A module the library does not know shows as the none entry, yet its name stays stored until
  // the user picks something.
  EXPECT_EQ(f->cbModName->ItemIndex(), 0);
  EXPECT_EQ(device->Data.Modules[0].ModuleName, "GONE");

  const std::string only =
      "<TSlotReference name='S' type='50402' id='0' slot_number='0'>"
      "<TIncludeModule name='I' type='50501' id='0' ModulesName='A'/></TSlotReference>";
  LoadLibrary(Library(only));
  SetDevice("ORVSIM", "M1");
  // Opening alone writes the single candidate to the device and carries it into the mapping, which
  // is why the device counts as modified without any user action.
  f = Open();
  EXPECT_EQ(device->Data.Modules[0].ModuleName, "A");
  EXPECT_TRUE(device->IsModified());
  EXPECT_FALSE(f->cbModName->Visible());
  EXPECT_EQ(f->stModName->Caption(), "A");
  EXPECT_EQ(mapping->Target.ModuleNames[0], "A");
  // With both flags cleared, any further write would show. The slot already holds A, so showing it
  // twice more must leave the flags alone.
  device->SetModified(false);
  mapping->SetModified(false);
  f->ShowModuleSlot(0);
  f->ShowModuleSlot(0);
  EXPECT_FALSE(device->IsModified());
  EXPECT_FALSE(mapping->IsModified());
}

TEST_F(ProductSelectorTest, SlotPageShowsTheModuleAndRemoteAddressing) {
  SetDevice("ORVSIM", "M1", {"A", "", "R"});
  device->Data.Modules[2].DeviceAddress = -5;
  device->Data.Modules[2].SlotNumber = 3;
  // Channel stores the firmware's channel id, not a position in the list: 2 leads to the name
  // COM2, which is first found at index 1.
  device->Data.Modules[2].Channel = 2;
  TProductSelector* f = Open();
  EXPECT_EQ(f->stModCode->Caption(), "PA");
  EXPECT_EQ(f->stModDoc->Caption(), "Access link to A online documentation.");
  EXPECT_EQ(f->stModDoc->Hint(), "https://example.org/a");
  // The part of the description for language 1 comes first, followed by a blank line and indented
  // text; only these ten characters are compared.
  EXPECT_EQ(f->reDescrModule->Text().substr(0, 10), "Inputs\n\n  ");
  // Slot 0 is local, so the address field stays hidden even though a module is shown.
  EXPECT_FALSE(f->edModAddr->Visible());
  EXPECT_TRUE(f->stModCode->Visible());

  f->ShowModuleSlot(2);
  EXPECT_EQ(f->m_cur_slot, 2);
  EXPECT_EQ(f->stModName->Caption(), "R");
  EXPECT_EQ(f->stModCode->Caption(), "PR");
  EXPECT_TRUE(f->edModAddr->Visible());
  EXPECT_EQ(f->edModAddr->Text(), "-5");
  EXPECT_EQ(f->edModSlot->Text(), "3");
  // Two channels named COM2: the first one.
  EXPECT_EQ(f->cbModComCh->ItemIndex(), 1);
  // Without a firmware specification no channel is named.
  f->m_firmwares_spec = nullptr;
  // Shown again because the selection is worked out when the slot is displayed. Without the
  // specification the id 2 has no name, and -1 means no selection.
  f->ShowModuleSlot(2);
  EXPECT_EQ(f->cbModComCh->ItemIndex(), -1);

  // An empty slot: nothing of a module shows.
  f->ShowModuleSlot(1);
  EXPECT_FALSE(f->stModCode->Visible());
  EXPECT_FALSE(f->edModAddr->Visible());
  EXPECT_EQ(f->reDescrModule->Text(), "");
  services.Asked.clear();
  // Slot 3 is the first past M1's three. The message is raised, the tabs are emptied and the
  // current slot becomes -1, so that later edits have no slot to write to.
  f->ShowModuleSlot(3);
  EXPECT_EQ(services.Asked, (std::vector<int>{35121}));
  EXPECT_TRUE(Tabs(f).empty());
  EXPECT_EQ(f->m_cur_slot, -1);
}

TEST_F(ProductSelectorTest, FamilyAndModelChangesAskBeforeModulesGo) {
  SetDevice("ORVSIM", "M1", {"A"});
  TProductSelector* f = Open();
  device->SetModified(false);
  // No: the device and the combo keep the family.
  services.Answers = {-1};
  // Pick has already moved the list to OTHER when the question comes, so a refusal must also put
  // the shown family back, not just leave the device alone.
  Pick(f->cbFamilies, "OTHER");
  EXPECT_EQ(services.Asked.back(), 35125);
  EXPECT_EQ(f->cbFamilies->Text(), "ORVSIM");
  EXPECT_EQ(device->Data.DeviceFamily, "ORVSIM");
  EXPECT_FALSE(device->IsModified());
  services.Answers = {-1};
  // The same rule for the model: after a No the list returns to M1 and slot 0 still holds A.
  Pick(f->cbModels, "M8");
  EXPECT_EQ(f->cbModels->Text(), "M1");
  EXPECT_EQ(device->Data.DeviceModel, "M1");
  EXPECT_EQ(device->Data.Modules[0].ModuleName, "A");

  // Yes to the model: all slots emptied, channels refilled.
  device->Data.Modules[23].ModuleName = "Z";
  // No answer is queued this time and the change goes through. The name put into slot 23 lies far
  // past the slots of either model, so a count of 0 shows that the clearing covers the array and
  // not just the slots in use.
  Pick(f->cbModels, "M8");
  EXPECT_EQ(device->Data.DeviceModel, "M8");
  EXPECT_EQ(device->GetModuleCount(), 0);
  EXPECT_TRUE(device->IsModified());
  // M8 declares no channels in the library, so refilling leaves the list empty.
  EXPECT_EQ(f->cbModComCh->Items()->Count(), 0);
  EXPECT_EQ(Tabs(f), (std::vector<AnsiString>{"EMPTY [0]", "   + "}));
  // The mapping is tied to the model as well as to the modules, so it takes over the new name at
  // once.
  EXPECT_EQ(mapping->Target.ModelName, "M8");
  // The same model again: nothing is asked.
  const std::size_t asked = services.Asked.size();
  Pick(f->cbModels, "M8");
  EXPECT_EQ(services.Asked.size(), asked);

  // No modules: no question, the family changes and the model goes.
  Pick(f->cbFamilies, "OTHER");
  // The modules went with the change of model, so nothing would be lost now and the number of
  // questions stays the same.
  EXPECT_EQ(services.Asked.size(), asked);
  EXPECT_EQ(device->Data.DeviceFamily, "OTHER");
  // A model belongs to its family; keeping M8 under OTHER would name a model that family does not
  // have.
  EXPECT_EQ(device->Data.DeviceModel, "");
  EXPECT_FALSE(f->pnModel->Visible());
  EXPECT_EQ(f->cbModels->ItemIndex(), -1);
}

TEST_F(ProductSelectorTest, SlotEditsReachTheDeviceMarkedModified) {
  SetDevice("ORVSIM", "M1", {"A", "", "R"});
  TProductSelector* f = Open();
  form->Show();
  f->ShowModuleSlot(2);
  // Cleared after the slot is shown, so that the flag speaks for the edits alone.
  device->SetModified(false);
  // The field passes through the empty text, "1" and "12" before "12a". The last one is not a
  // number and is stored as 0, replacing what the steps before it wrote.
  Type(f->edModAddr, "12a");
  EXPECT_EQ(device->Data.Modules[2].DeviceAddress, 0);
  EXPECT_TRUE(device->IsModified());
  // A text that reads as the stored value changes nothing.
  device->SetModified(false);
  // Type empties the field first, so for the flag to stay clear neither the empty text nor "0" may
  // count as a change from the stored 0.
  Type(f->edModAddr, "0");
  EXPECT_FALSE(device->IsModified());
  // Negative numbers are accepted for the slot number, as they are for the address.
  Type(f->edModSlot, "-4");
  EXPECT_EQ(device->Data.Modules[2].SlotNumber, -4);
  EXPECT_TRUE(device->IsModified());
  device->SetModified(false);
  // The choice is stored as the firmware's channel id: COM2 becomes 2, whichever of its two
  // entries was picked.
  Pick(f->cbModComCh, "COM2");
  EXPECT_EQ(device->Data.Modules[2].Channel, 2);
  EXPECT_TRUE(device->IsModified());
  // No firmware specification: nothing stored.
  f->m_firmwares_spec = nullptr;
  Pick(f->cbModComCh, "COM1");
  EXPECT_EQ(device->Data.Modules[2].Channel, 2);
  // While no slot is shown the edits write nothing.
  f->m_cur_slot = -1;
  Type(f->edModAddr, "9");
  EXPECT_EQ(device->Data.Modules[2].DeviceAddress, 0);

  // A module picked from the list: slot, tab and mapping follow, the device is modified.
  f->ShowModuleSlot(0);
  ChooseTab(f, 0);
  device->SetModified(false);
  Pick(f->cbModName, "B");
  EXPECT_EQ(device->Data.Modules[0].ModuleName, "B");
  EXPECT_EQ(Tabs(f)[0], "B [0]");
  EXPECT_EQ(mapping->Target.ModuleNames[0], "B");
  EXPECT_TRUE(device->IsModified());
  // The none entry stores an empty name, not the word shown in the list.
  Pick(f->cbModName, "NONE");
  EXPECT_EQ(device->Data.Modules[0].ModuleName, "");
}

TEST_F(ProductSelectorTest, LinksOpenOnlyWebAndMailAddresses) {
  SetDevice("ORVSIM", "M1", {"A"});
  TProductSelector* f = Open();
  form->Show();
  // The address comes from the label's hint, which the frame filled from the model's entry in the
  // library.
  Click(f->lbDocModel);
  EXPECT_EQ(opened, (std::vector<AnsiString>{"https://example.org/m1"}));
  for (const char* bad : {"/bin/sh", "file:///srv/a.desktop", ""}) {
    services.ReportedIds.clear();
    // The hint is replaced because it is what a click opens. A path, a file address and an empty
    // text are each reported as 38880 and never reach the hook.
    f->stModDoc->SetHint(bad);
    Click(f->stModDoc);
    EXPECT_EQ(services.ReportedIds, (std::vector<int>{38880})) << bad;
  }
  // Still the one link from the model label, so none of the refused ones was opened on the side.
  EXPECT_EQ(opened.size(), 1u);
  // Called directly, without a label. It succeeds and adds the second entry that the last check
  // counts.
  EXPECT_TRUE(OpenDocumentationLink("mailto:support@example.org"));
  // Only labels open their hint.
  f->stModCode->SetHint("https://example.org/x");
  // The sender here is the module's code text, which is not a link label, so its hint is ignored
  // although the address itself would be acceptable.
  f->DocLinkClick(f->stModCode);
  EXPECT_EQ(opened.size(), 2u);
}

// Each caption of the device page whole and clear of its field, at the
// text sizes of a screen scaled by 1, 1.5 and 2; a page smaller than its
// rows scrolls to them.
TEST_F(ProductSelectorTest, TheDevicePageShowsEveryCaptionWholeAndScrollsAtEveryScale) {
  SetDevice("ORVSIM", "M1", {"A", "", "R"});
  // The font belongs to the whole application, so it is kept here and put back at the end for the
  // tests that follow.
  const QFont original = QApplication::font();
  for (double scale : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    QFont font = original;
    font.setPointSizeF(original.pointSizeF() * scale);
    QApplication::setFont(font);
    // Opened after the font is set, so the frame is laid out with the text size of this round.
    TProductSelector* f = Open();
    // The window keeps its size in pixels of the screen: the page has less
    // room for its text the larger the scale.
    form->SetBounds(0, 0, static_cast<int>(640 / scale), static_cast<int>(480 / scale));
    form->Show();
    // Slot 0 shows a local module and slot 2 the remote one with its address, slot and channel
    // fields, so between them both forms of the page are measured.
    for (int slot : {0, 2}) {
      f->ShowModuleSlot(slot);
      // Lets Qt finish the layout first; measured earlier, the controls could still have their old
      // places.
      QApplication::processEvents();
      std::vector<std::string> faults = orvtest::LabelFaults(f->tsDevice->Widget());
      for (const std::string& fault : orvtest::ControlFaults(f->tsDevice->Widget())) faults.push_back(fault);
      EXPECT_EQ(faults, std::vector<std::string>{}) << "slot " << slot;
    }
    auto* area = qobject_cast<QScrollArea*>(f->sbDevice->Widget());
    ASSERT_NE(area, nullptr);
    // A maximum above 0 means the content is taller than the visible area and the scroll bar can
    // move to the rest. The form shrinks from 640 by 480 to 426 by 320 and then to 320 by 240.
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << "the page's last rows cannot be reached";
    form->Hide();
    // Each round starts without a frame, so nothing laid out for the previous size is carried
    // over.
    frame.reset();
  }
  QApplication::setFont(original);
}

TEST_F(ProductSelectorTest, ErrorsLeadToTheirCombo) {
  SetDevice("ORVSIM", "M1", {"A"});
  TProductSelector* f = Open();
  form->Show();
  form->Widget()->activateWindow();
  f->GotoDeviceError(38055, "", "");
  EXPECT_TRUE(f->cbFamilies->DroppedDown());
  // Closed again so that the next error is judged by the list it opens itself.
  f->cbFamilies->SetDroppedDown(false);
  f->GotoDeviceError(35027, "", "");
  EXPECT_TRUE(f->cbModels->DroppedDown());
  f->cbModels->SetDroppedDown(false);
  // A variable's message goes to the mapping grid; a name it lacks changes nothing.
  f->GotoDeviceError(35051, "NOSUCH", "");
  EXPECT_FALSE(f->cbFamilies->DroppedDown());
}

TEST_F(ProductSelectorTest, PanelTabsAddAndRemoveModules) {
  SetDevice("ORVSIM", "M8", {"A", "B", "C"});
  TPnProductSelector* p = OpenPanel();
  TProductSelector* f = p->Frame();
  ASSERT_NE(f, nullptr);
  // Three module tabs and the add tab.
  EXPECT_EQ(Tabs(f).size(), 4u);
  // Index 2 is the last module tab, where the delete button shows. On the tabs before it the
  // button hides, because removing one from the middle would shift the slots behind it.
  ChooseTab(f, 2);
  EXPECT_TRUE(f->btDelTab->Visible());
  ChooseTab(f, 1);
  EXPECT_FALSE(f->btDelTab->Visible());
  ChooseTab(f, 0);
  EXPECT_FALSE(f->btDelTab->Visible());
  // The add tab at 3 of 8 becomes slot 3's tab through the page's command.
  ChooseTab(f, 3);
  EXPECT_EQ(Tabs(f), (std::vector<AnsiString>{"A [0]", "B [1]", "C [2]", "EMPTY [3]", "   + "}));
  EXPECT_EQ(f->tcModulos->TabIndex(), 3);
  EXPECT_TRUE(f->btDelTab->Visible());
  EXPECT_EQ(f->m_cur_slot, 3);
  // The delete button removes the last module tab, and only that one.
  device->SetModified(false);
  // The click only queues the page's command; the tab goes when Pump runs it.
  f->btDelTab->Click();
  Pump();
  EXPECT_EQ(Tabs(f), (std::vector<AnsiString>{"A [0]", "B [1]", "C [2]", "   + "}));
  // The removed tab was the current one, so the selection falls back to the new last module tab
  // and the button stays in view.
  EXPECT_EQ(f->tcModulos->TabIndex(), 2);
  EXPECT_TRUE(f->btDelTab->Visible());
  EXPECT_TRUE(device->IsModified());
  // Called directly, past the queue. This time the last slot holds C, so the device and the
  // mapping lose a module along with the tab.
  f->DeleteLastModuleTab(-1);
  EXPECT_EQ(device->Data.Modules[2].ModuleName, "");
  EXPECT_EQ(Tabs(f), (std::vector<AnsiString>{"A [0]", "B [1]", "   + "}));
  EXPECT_EQ(mapping->Target.ModuleNames[2], "");
  // Undo reaches an empty queue and changes nothing.
  TMessage undo{52212, 0, 0, 0};
  f->WndProc(undo);
  EXPECT_EQ(Tabs(f).size(), 3u);
  // Up to the last slot: the add tab at 7 leaves none behind.
  EXPECT_EQ(f->SetModuleAt(6, "A"), 0);
  // Filling slot 6 has put the add tab at index 7. Choosing it opens slot 7, the last of M8's
  // eight, so no add tab can follow.
  ChooseTab(f, 7);
  EXPECT_EQ(f->GetModuleTabCount(), 8);
  EXPECT_EQ(Tabs(f).back(), "EMPTY [7]");
  // Two blanks before the plus: a module tab, no slot added.
  f->tcModulos->Tabs()->SetStrings(7, "  +");
  // Moves away first, because choosing the tab that is already current would send no change and
  // the step below would prove nothing.
  ChooseTab(f, 6);
  ChooseTab(f, 7);
  EXPECT_EQ(f->GetModuleTabCount(), 8);
  // The page's own error hook.
  form->Show();
  p->GoToMessage(38056, "", "");
  EXPECT_TRUE(f->cbModels->DroppedDown());
}

TEST_F(ProductSelectorTest, CloneTakesTheConnectedDevice) {
  auto runClone = [this](TPnProductSelector* p) {
    // Command ids follow the rows of the page's table, so the base plus 3 is its fourth row. A new
    // row placed before it would shift this number.
    std::unique_ptr<ICommand> c(p->CreateCommand(p->GetCommandBase(p->CommandQueue()) + 3, ""));
    ASSERT_TRUE(c);
    // Execute answers 0 even when the clone fails; the outcome is read from the reported ids
    // instead.
    EXPECT_EQ(c->Execute(), 0);
  };
  // An invalid address: reported, nothing changes.
  SetDevice("ORVSIM", "M1", {"A"});
  TPnProductSelector* p = OpenPanel();
  exchange.Result = 35022;
  runClone(p);
  EXPECT_EQ(services.ReportedIds, (std::vector<int>{35022}));
  EXPECT_EQ(device->Data.DeviceModel, "M1");

  // Both names set: asked first; No reports nothing.
  exchange.Result = 0;
  // The gap at slot 1 shows that modules go to the slots they name and are not packed together.
  exchange.Modules = {{0, "A"}, {2, "C"}};
  services.ReportedIds.clear();
  services.Answers = {-1};
  runClone(p);
  EXPECT_EQ(services.Asked.back(), 35124);
  EXPECT_TRUE(services.ReportedIds.empty());
  EXPECT_EQ(device->Data.DeviceModel, "M1");

  // Yes: slots 0 and 2, slot 1 empty between them, the mapping regenerated.
  runClone(p);
  // The completed clone reports 0. The refused one before it reported nothing, so a single entry
  // stands here.
  EXPECT_EQ(services.ReportedIds, (std::vector<int>{0}));
  EXPECT_EQ(device->Data.DeviceModel, "M8");
  EXPECT_EQ(Tabs(p->Frame()), (std::vector<AnsiString>{"A [0]", "EMPTY [1]", "C [2]", "   + "}));
  EXPECT_EQ(MappingModules(), (std::vector<AnsiString>{"A", "", "C", ""}));

  // Family only: nothing asked. A module past the model's slots stops the clone.
  SetDevice("ORVSIM", "");
  // The page is opened again so that it shows the device without a model; the old page is
  // destroyed by this call.
  p = OpenPanel();
  ReleaseDeviceRunInfo();
  exchange.Model = "M1";
  // M1 has slots 0 to 2. A fits, while B in slot 5 is refused with the same code as a direct
  // placement past the end.
  exchange.Modules = {{0, "A"}, {5, "B"}};
  services.Asked.clear();
  services.ReportedIds.clear();
  runClone(p);
  EXPECT_TRUE(services.Asked.empty());
  EXPECT_EQ(services.ReportedIds, (std::vector<int>{35121}));
  // The clone does not undo what it has written: the module placed before the failing one stays.
  EXPECT_EQ(device->Data.Modules[0].ModuleName, "A");
  EXPECT_EQ(device->GetModuleCount(), 1);

  // No run information after the read.
  struct TNoInfo : TFakeExchange {
    int ReadDeviceInfo() override { return 0; }
  } none;
  SetDeviceExchange(&none);
  // Information left in the resource by the previous read could be taken for the result of this
  // one, which adds none.
  ReleaseDeviceRunInfo();
  services.ReportedIds.clear();
  runClone(p);
  EXPECT_EQ(services.ReportedIds, (std::vector<int>{35114}));
}

TEST_F(ProductSelectorTest, FrameOpenedFlagLastsUntilClosedOutsideAProjectClose) {
  SetDevice("ORVSIM", "M1");
  Open();
  // Opening the frame marks the device itself, so other code can tell from the item that a page
  // shows it.
  EXPECT_EQ(device->Opened, 1);
  // While the project is closing, the frame goes without touching the device, so the flag stays
  // set.
  GetProjectFileManager()->Closing = true;
  frame.reset();
  GetProjectFileManager()->Closing = false;
  EXPECT_EQ(device->Opened, 1);
  Open();
  frame.reset();
  // The flag was still 1 when the frame opened again, yet one ordinary close brings it to 0: it is
  // a mark and not a count of open frames.
  EXPECT_EQ(device->Opened, 0);
  // Without a device the page is empty but whole.
  TPnProductSelector empty(form.get(), nullptr, 0, 0);
  // Id 0 names no device. The page still gets its frame, with no tabs and no families, so callers
  // need not check for a missing one.
  ASSERT_NE(empty.Frame(), nullptr);
  EXPECT_EQ(empty.Frame()->GetModuleTabCount(), 0);
  EXPECT_EQ(empty.Frame()->cbFamilies->Items()->Count(), 0);
  // Without a device no slot exists, so even slot 0 is answered like one past the end.
  EXPECT_EQ(empty.AddModuleAt(0, "A"), 35121);
}

}  // namespace
