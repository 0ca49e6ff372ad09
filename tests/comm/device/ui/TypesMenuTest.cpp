// The type menu of the declaration editors and the watch grid, built over a
// project with data types, function blocks and libraries, and clicked.
#include "comm/device/ui/TypesMenu.h"

#include "../VarsCatalogueTestSupport.h"
#include "compiler/iec/IECDataDef.h"
#include "core/MessageTexts.h"
#include "project/CustomPOULib.h"
#include "project/ExternalLibraries.h"
#include "model/PouElementInfo.h"
#include "project/POUElement.h"
#include "vcl/Menus.h"
#include "support/Waits.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace cattest;

// Qt allows one application object per process, so an existing one is reused. argc and argv are
// static because QApplication keeps referring to them for as long as it lives, well past this
// call.
void EnsureTypesMenuApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char arg0[] = "test_comm_device_ui";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

// Lists direct children in menu order, so a single comparison checks both the contents and the
// order. Submenus have to be listed separately.
std::vector<AnsiString> MenuCaptions(const TMenuItem* menu) {
  std::vector<AnsiString> out;
  for (int i = 0; i < menu->Count(); ++i) out.push_back(menu->Items(i)->Caption());
  return out;
}

// Null means that no direct child has this caption, and tests use that as proof of absence. When
// calls are nested, the inner result is dereferenced at once, so every outer level must exist.
const TMenuItem* SubMenu(const TMenuItem* menu, const AnsiString& caption) {
  for (int i = 0; i < menu->Count(); ++i)
    if (menu->Items(i)->Caption() == caption) return menu->Items(i);
  return nullptr;
}

// Message language and application mode are global settings. The fixture saves both before
// changing them and puts them back in TearDown, so tests that run later in the process are not
// affected.
class TypesMenuTest : public CatalogueTest {
protected:
  void SetUp() override {
    // Comes first because the popup has a QMenu behind it, and Qt needs its application object
    // before any widget exists.
    EnsureTypesMenuApplication();
    CatalogueTest::SetUp();
    previousLanguage_ = GetMessageLanguage();
    previousMode_ = GetAppSupport()->Mode;
    // The expected group captions, such as "Native types", are the texts of language 1.
    SetMessageLanguage(1);
    menu_ = std::make_unique<TPopupMenu>(nullptr);
  }
  void TearDown() override {
    menu_.reset();
    GetAppSupport()->Mode = previousMode_;
    SetMessageLanguage(previousLanguage_);
    CatalogueTest::TearDown();
  }
  // The click handler records the sender's caption in clicked_, which is how a test sees what was
  // chosen. Tests that build again first put a fresh TPopupMenu into menu_, so each expectation
  // looks at one build alone.
  void Build(TCustomXItem* context, int flags) {
    BuildTypesMenu(GetVarsInfo(), menu_.get(), context, flags, [this](TObject* sender) {
      clicked_ = dynamic_cast<TMenuItem*>(sender)->Caption();
    });
  }
  // Point and Motor in the project; Lib (namespace Lib) with Point, a folder
  // holding Valve and a folder of functions only; FnLib with a function only;
  // the repository's Ext with Pump.
  TPOUElement* Project() {
    PrepareLibsCache();
    Type("Point", 4);
    Type("Speed", 1);
    motor_ = Pou(kFunctionBlockType, "Motor");
    Pou(kFunctionBlockType, "Pump2");
    Pou(kFunctionType, "Scale");
    TCustomXItem* folder = nullptr;
    // folder goes in null and is set by the call; the data type Point is then inserted into it,
    // while blocks and their folders go under lib itself.
    TCustomXItem* lib = NewProjectLibrary("Lib", "Lib", folder);
    folder->InsertChild(CreateXItem(10410, "Point", 0));
    TCustomXItem* valves = CreateXItem(kVirtualLibFolderType, "Valves", 0);
    lib->InsertChild(valves);
    NewPou(kFunctionBlockType, "Valve", valves);
    TCustomXItem* helpers = CreateXItem(kVirtualLibFolderType, "Helpers", 0);
    lib->InsertChild(helpers);
    NewPou(kFunctionType, "Clamp", helpers);
    TCustomXItem* none = nullptr;
    TCustomXItem* fnLib = NewProjectLibrary("FnLib", "", none);
    NewPou(kFunctionType, "Twice", fnLib);
    TCustomXItem* ext = CreateXItem(kLibraryType, "Ext", 0);
    // Ext hangs under the external libraries and not under the project, so its entry in the menu
    // shows that both sources are read.
    TExternalLibraries::GetInstance()->InsertChild(ext);
    NewPou(kFunctionBlockType, "Pump", ext);
    return motor_;
  }

  std::unique_ptr<TPopupMenu> menu_;
  AnsiString clicked_;
  TPOUElement* motor_ = nullptr;
  int previousLanguage_ = 1;
  int previousMode_ = -1;
};

TEST_F(TypesMenuTest, NativeTypesAlone) {
  Build(nullptr, tmNativeTypes);
  const TMenuItem* root = menu_->Items();
  ASSERT_EQ(1, root->Count());
  EXPECT_EQ("Native types", root->Items(0)->Caption());
  // The expected names come from the same table as the menu's, for codes 1 to 21, so this fixes
  // their order and number, not their spelling.
  std::vector<AnsiString> expected;
  for (int code = 1; code <= 21; ++code) expected.push_back(TIECDataDef::TypeName(code));
  EXPECT_EQ(expected, MenuCaptions(root->Items(0)));
  EXPECT_EQ(21u, expected.size());

  // Chosen with the keyboard in the open menu: the third native type.
  menu_->Popup(20, 20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu_->Menu()->isVisible(); }, orvtest::kHangMs));
  // The active popup is looked up for each key because it changes once the submenu opens: the
  // first keys go to the root menu, the later ones to the submenu.
  const auto press = [](Qt::Key key) {
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(nullptr, popup);
    QTest::keyClick(popup, key);
    QCoreApplication::processEvents();
  };
  // Down selects the single root entry, and Right opens its submenu with the first type current.
  // Two more Downs reach the third, and Return chooses it.
  press(Qt::Key_Down);
  press(Qt::Key_Right);
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->Items(0)->SubMenu() && root->Items(0)->SubMenu()->isVisible(); }, orvtest::kHangMs));
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  press(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !clicked_.empty(); }, orvtest::kHangMs));
  EXPECT_EQ("INT", clicked_);
}

TEST_F(TypesMenuTest, ProjectAndLibraryGroups) {
  Project();
  // 63 sets the six lowest flag bits. The build further down with 31 drops just the bit worth 32,
  // the one that qualifies library names.
  Build(nullptr, 63);
  const TMenuItem* root = menu_->Items();
  EXPECT_EQ((std::vector<AnsiString>{"Native types", "User data types", "Function block"}), MenuCaptions(root));
  const TMenuItem* types = root->Items(1);
  const TMenuItem* blocks = root->Items(2);
  // Libraries follow the project's own types. FnLib and Ext are missing here because neither holds
  // a data type.
  EXPECT_EQ((std::vector<AnsiString>{"Point", "Speed", "Lib"}), MenuCaptions(types));
  EXPECT_EQ((std::vector<AnsiString>{"Lib.Point"}), MenuCaptions(SubMenu(types, "Lib")));
  // The function Scale is not listed, and FnLib, which holds nothing but a function, gets no
  // submenu.
  EXPECT_EQ((std::vector<AnsiString>{"Motor", "Pump2", "Lib", "Ext"}), MenuCaptions(blocks));
  // A folder of functions only gives no submenu; folders are never qualified.
  EXPECT_EQ((std::vector<AnsiString>{"Valves"}), MenuCaptions(SubMenu(blocks, "Lib")));
  EXPECT_EQ((std::vector<AnsiString>{"Lib.Valve"}), MenuCaptions(SubMenu(SubMenu(blocks, "Lib"), "Valves")));
  // Ext was created without a namespace, and its block keeps the bare name even with the
  // qualifying bit set.
  EXPECT_EQ((std::vector<AnsiString>{"Pump"}), MenuCaptions(SubMenu(blocks, "Ext")));

  // A repository library added to the project is the project's copy: listed once.
  TCustomXItem* twin = CreateXItem(kLibraryType, "Lib", 0);
  TExternalLibraries::GetInstance()->InsertChild(twin);
  NewPou(kFunctionBlockType, "Valve", twin);
  menu_ = std::make_unique<TPopupMenu>(nullptr);
  Build(nullptr, 63);
  EXPECT_EQ((std::vector<AnsiString>{"Motor", "Pump2", "Lib", "Ext"}), MenuCaptions(menu_->Items()->Items(2)));
  // Removed before the next build, so the remaining expectations see one library called Lib again.
  delete twin;

  // Without the qualifying bit, library entries carry their bare names.
  menu_ = std::make_unique<TPopupMenu>(nullptr);
  Build(nullptr, 31);
  EXPECT_EQ((std::vector<AnsiString>{"Point"}), MenuCaptions(SubMenu(menu_->Items()->Items(1), "Lib")));

  // A click hands over the entry, whose caption is the type name.
  const TMenuItem* valve = SubMenu(SubMenu(SubMenu(menu_->Items()->Items(2), "Lib"), "Valves"), "Valve");
  ASSERT_NE(nullptr, valve);
  // Triggering the action runs the handler given to BuildTypesMenu without opening the menu on
  // screen.
  valve->Action()->trigger();
  EXPECT_EQ("Valve", clicked_);
}

TEST_F(TypesMenuTest, TheContextLeavesItselfOut) {
  TPOUElement* motor = Project();
  // Child 0 is Point, the first data type that Project() creates.
  TCustomXItem* point = GetAppSupport()->GetCurrentDataTypes()->GetChild(0);
  Build(point, 63);
  EXPECT_EQ((std::vector<AnsiString>{"Speed", "Lib"}), MenuCaptions(menu_->Items()->Items(1)));
  // Lib's type of the same name stays, so the context is left out as an item and not by its bare
  // name.
  EXPECT_EQ((std::vector<AnsiString>{"Lib.Point"}), MenuCaptions(SubMenu(menu_->Items()->Items(1), "Lib")));

  // Here the context is a variable list inside Motor, not Motor itself. The block that owns the
  // list must still be left out, since IEC 61131-3 does not let a block contain an instance of
  // itself.
  TCustomXItem* locals = motor->GetVariables();
  ASSERT_NE(nullptr, locals);
  ASSERT_EQ(10320, locals->TypeId);
  GetAppSupport()->Mode = 0;
  menu_ = std::make_unique<TPopupMenu>(nullptr);
  Build(locals, 63);
  EXPECT_EQ(3, menu_->Items()->Count());
  EXPECT_EQ(nullptr, SubMenu(menu_->Items()->Items(2), "Motor"));
  EXPECT_NE(nullptr, SubMenu(menu_->Items()->Items(2), "Pump2"));

  // In full mode, for a parameter's row that asks for them: the type groups.
  GetAppSupport()->Mode = 1;
  menu_ = std::make_unique<TPopupMenu>(nullptr);
  // Mode 1 alone adds nothing: the count stays at three until tmTypeGroups is set as well.
  Build(locals, 63);
  EXPECT_EQ(3, menu_->Items()->Count());
  menu_ = std::make_unique<TPopupMenu>(nullptr);
  Build(locals, 63 | tmTypeGroups);
  ASSERT_EQ(4, menu_->Items()->Count());
  EXPECT_EQ("Type groups", menu_->Items()->Items(3)->Caption());
  // Eleven entries, so index 10 is the last one, and ANY closes the list.
  EXPECT_EQ(11, menu_->Items()->Items(3)->Count());
  EXPECT_EQ("ANY", menu_->Items()->Items(3)->Items(10)->Caption());
}

}  // namespace
