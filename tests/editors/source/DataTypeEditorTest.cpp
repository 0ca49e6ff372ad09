// The data-type editor page on data types of a project's data types folder,
// driven through its widgets offscreen.
#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTest>

#include "code_items/IECResource.h"
#include "compiler/iec/IECDataDef.h"
#include "core/MessageTexts.h"
#include "editors/grid/DataTypeGrids.h"
#include "editors/grid/GridKeyEditing.h"
#include "editors/source/DataTypeEditor.h"
#include "core/KeptTexts.h"
#include "editors/source/DocEditorCustom.h"
#include "sys/UiServices.h"
#include "core/AppSupport.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"
#include "project/CustomPOULib.h"
#include "sys/Messages.h"
#include "sys/Shell.h"
#include "ui/framework/CustomViewer.h"
#include "vars/DataTypeTestSupport.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "vcl/SynEdit.h"

namespace {

// Qt allows one application object in a process, so it is made once and kept for all tests.
// QApplication refers to argc and argv for as long as it lives, which is why they are static.
void EnsureApp() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char arg0[] = "test_datatype_editor";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

// Drives one editor page at a time. A test makes a type through the base fixture, opens it, works
// the widgets with the helpers below and reads the result from the type's Def. Open replaces the
// frame and viewer pointers without deleting what they held, so an open page has to be closed
// first.
class DataTypeEditorTest : public dttest::DataTypeFixture {
 public:
  void SetUp() override {
    EnsureApp();
    DataTypeFixture::SetUp();
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 760, 560);
  }
  void TearDown() override {
    // The page goes before the form that it was built on, and the base fixture is torn down last,
    // so the editor is gone before the things it works on.
    ClosePage();
    form->Free();
    Drain();
    DataTypeFixture::TearDown();
  }
  // As a page closes: the frame, then its viewer.
  void ClosePage() {
    delete frame;
    // The pointers are cleared so that ClosePage can be called again, or after a test has deleted
    // the frame itself; deleting null does nothing.
    frame = nullptr;
    delete viewer;
    viewer = nullptr;
  }
  // Empties the message queue first, with whatever is posted while it is handled, and then lets Qt
  // deliver its own events.
  void Drain() {
    while (HasPendingMessages()) ProcessMessages();
    QApplication::processEvents();
  }
  TfrDataTypeManager* Open(TCustomXItem* item) {
    // 2107 stands for the page in the viewer and comes back in the request to close it, where a
    // later test looks for it.
    viewer = new TCustomViewer(form, nullptr, 2107, item->TypeId, item->Id);
    frame = new TfrDataTypeManager(form, viewer, nullptr, item->TypeId, item->Id);
    frame->SetParent(form);
    frame->SetAlign(alClient);
    form->Show();
    form->AlignControls();
    // The helpers depend on keyboard focus, which a widget gets only in an active window, so the
    // form is shown and activated before events are drained.
    form->Window()->activateWindow();
    Drain();
    return frame;
  }
  // Replaces the edit's text at once, as pasting over a selection does.
  void TypeInto(TEdit* edit, const char* text) {
    edit->SetFocus();
    QLineEdit* line = edit->Edit();
    line->selectAll();
    // Neither way presses Enter, so an edit that commits on Enter, as the name does, still has to
    // be given the key by the test.
    if (*text) line->insert(QString::fromLatin1(text));
    else QTest::keyClick(line, Qt::Key_Backspace);
    Drain();
  }
  void Choose(TComboBox* box, const AnsiString& entry) {
    QComboBox* q = box->ComboBox();
    const int index = q->findText(QString::fromLatin1(entry.c_str()), Qt::MatchExactly);
    // A failed ASSERT leaves only this helper and the test goes on, so the checks after a missing
    // entry fail as well.
    ASSERT_GE(index, 0) << entry;
    q->setCurrentIndex(index);
    // Setting the index from code does not emit activated, which Qt sends only for a user's
    // choice. Without this line the page would not learn of the selection.
    emit q->activated(index);
    Drain();
  }
  // Types into a grid cell through its in-place editor and commits with Enter.
  void TypeCell(TfrCustomGridEditor* grid, int row, int column, const AnsiString& text) {
    // Rows count from 0 here and are the children of the tree's root; the placeholder of an empty
    // grid is row 0 too.
    PVirtualNode node = grid->tvlGrid->RootChild(static_cast<unsigned>(row));
    ASSERT_NE(node, nullptr);
    grid->SetCurrentRow(node);
    grid->FocusCell(node, column);
    // The current row and column are set before EditCell, so that the in-place editor opens on the
    // cell meant and the commit goes to the same one.
    grid->CurrentColumn = column;
    grid->EditCell(column);
    auto* edit = qobject_cast<QLineEdit*>(grid->tvlGrid->EditorWidget());
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromLatin1(text.c_str()));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key at once, so the commit has run when it returns; Drain then
    // handles what the commit has posted.
    QApplication::sendEvent(edit, &enter);
    Drain();
  }
  // Gives the names of the pages and not their captions, so the result does not depend on the
  // language.
  std::vector<AnsiString> VisibleTabs() const {
    std::vector<AnsiString> names;
    for (int i = 0; i < frame->pcDataTypes->PageCount(); ++i)
      if (frame->pcDataTypes->Pages(i)->TabVisible()) names.push_back(frame->pcDataTypes->Pages(i)->Name());
    return names;
  }
  // Counts how often a message id was reported. The reports add up over a test, so a test that
  // repeats a step compares with the count from before.
  int Count(int id) const { return static_cast<int>(std::count(services.ReportedIds.begin(), services.ReportedIds.end(), id)); }

  TForm* form = nullptr;
  TCustomViewer* viewer = nullptr;
  TfrDataTypeManager* frame = nullptr;
};

TEST_F(DataTypeEditorTest, OpensOnItsDerivationPageFilledFromTheItemWithoutMarkingIt) {
  // The widest signed bounds show that the edits work with whole 64-bit numbers. The base type
  // code 0 names no type, so its box has nothing selected.
  TDataType* t = Subrange("Level", 0, INT64_MIN, INT64_MAX, "3");
  t->Def.dt_name = "Old";
  t->Def.dut_desc = "doc text";
  Open(t);
  EXPECT_EQ(VisibleTabs(), (std::vector<AnsiString>{"tsSubrange", "tsDocumentation"}));
  EXPECT_EQ(frame->pcDataTypes->ActivePage(), frame->tsSubrange);
  EXPECT_EQ(frame->tsSubrange->Caption(), "Type definition");
  EXPECT_EQ(frame->edSubrangeMin->Text(), "-9223372036854775808");
  EXPECT_EQ(frame->edSubrangeMax->Text(), "9223372036854775807");
  EXPECT_EQ(frame->cbSubrangeBaseType->ItemIndex(), -1);
  EXPECT_EQ(frame->edName->Text(), "Level");
  EXPECT_EQ(frame->DocEditor->SynEdit1->LineText(1), "doc text");
  // Opening brings the stored name "Old" in line with the item's own name, and this must not count
  // as a modification.
  EXPECT_EQ(t->Def.dt_name, "Level");
  EXPECT_TRUE(t->Def.EditorOpened);
  EXPECT_FALSE(t->IsModified());
  // Only the frame is deleted here, which shows that its end alone clears EditorOpened. The viewer
  // is left to TearDown.
  delete frame;
  frame = nullptr;
  EXPECT_FALSE(t->Def.EditorOpened);
}

// Every label of every page reads in the window's language: the
// enumeration's and the array's were written in one language only.
TEST_F(DataTypeEditorTest, EveryLabelReadsInTheWindowsLanguage) {
  TDataType* t = Subrange("Level", 0, 0, 10, "3");
  // The language is shared by the whole program, so the present one is put back before the checks,
  // which may end the test early.
  const int was = GetMessageLanguage();
  std::map<std::string, std::string> shown[2];
  for (const int language : {0, 1}) {
    SetMessageLanguage(language);
    Open(t);
    // The labels are found among the frame's components, so those on hidden pages are compared
    // too, and a label added later is covered without a change here.
    for (int i = 0; i < frame->ComponentCount(); ++i)
      if (auto* label = dynamic_cast<TLabel*>(frame->Components[i]))
        shown[language][label->Name().c_str()] = label->Caption().c_str();
    ClosePage();
  }
  SetMessageLanguage(was);
  // Without a least number of labels the loop below would pass on an empty map.
  ASSERT_GE(shown[1].size(), 10u);
  for (const auto& [name, english] : shown[1]) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(english.empty());
    EXPECT_NE(english, shown[0][name]);
  }
}

TEST_F(DataTypeEditorTest, EveryPageWritesItsAttributeAndMarksTheItem) {
  // Each case names the derivation whose page is used, an edit made through the widgets and a test
  // of the field in the Def that must receive it.
  struct Case {
    int derivation;
    std::function<void(DataTypeEditorTest&, TfrDataTypeManager*)> edit;
    std::function<bool(const TDataTypeDefinition&)> stored;
  };
  // Most texts are stored as typed, but the subrange's initial value is stored as a number's text:
  // "007" becomes "7".
  const Case cases[] = {
      {0, [](auto& t, auto* f) { t.Choose(f->cbBaseType, "INT"); },
       [](const auto& d) { return d.dt_direct_iec == "INT"; }},
      {0, [](auto& t, auto* f) { t.TypeInto(f->edDirectlyInitial, "12"); },
       [](const auto& d) { return d.dt_direct_i_val == "12"; }},
      {1, [](auto& t, auto* f) { t.Choose(f->cbSubrangeBaseType, "DINT"); },
       [](const auto& d) { return d.dt_sub_iec == TIECDataDef::TypeCode("DINT"); }},
      {1, [](auto& t, auto* f) { t.TypeInto(f->edSubrangeMax, "2147483647"); },
       [](const auto& d) { return d.dt_sub_max_val == 2147483647; }},
      {1, [](auto& t, auto* f) { t.TypeInto(f->edSubInit, "007"); },
       [](const auto& d) { return d.dt_sub_i_val == "7"; }},
      {2, [](auto& t, auto* f) { t.Choose(f->cbEnumeratedBaseType, "UINT"); },
       [](const auto& d) { return d.dt_enum_iec == TIECDataDef::TypeCode("UINT"); }},
      {2, [](auto& t, auto* f) { t.Choose(f->cbEnumIni, "B"); },
       [](const auto& d) { return d.dt_enun_i_val == "B"; }},
      {3, [](auto& t, auto* f) { t.Choose(f->cbArrayType, "REAL"); },
       [](const auto& d) { return d.dt_array_type == "REAL"; }},
      {3, [](auto& t, auto* f) { t.TypeInto(f->edArrayDimension, "[0..9]"); },
       [](const auto& d) { return d.dt_array_dim == "[0..9]"; }},
      {3, [](auto& t, auto* f) { t.TypeInto(f->edArrayInit, "[1,2]"); },
       [](const auto& d) { return d.dt_array_i_val == "[1,2]"; }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    // Each case gets a type of its own, so the mark checked below can come only from that case's
    // edit.
    TDataType* t = Type("T" + std::to_string(n++), c.derivation);
    // The initial value's box is filled from these items; without them the case that chooses "B"
    // would find no entry.
    t->Def.EnumItems = {{"A", "0", ""}, {"B", "1", ""}};
    Open(t);
    c.edit(*this, frame);
    EXPECT_TRUE(c.stored(t->Def));
    EXPECT_TRUE(t->IsModified());
    delete frame;
    frame = nullptr;
    delete viewer;
    viewer = nullptr;
  }
}

TEST_F(DataTypeEditorTest, BoundsAreWhole64BitNumbersAndARefusedTextShowsTheStoredValueAgain) {
  TDataType* t = Subrange("S", 3, 5, 50);
  Open(t);
  struct Case {
    const char* text;
    // The expected values run from INT64_MIN to UINT64_MAX, a range that no 64-bit type holds,
    // signed or unsigned.
    __int128 min;
    bool marked;
  };
  // Of LINT's or ULINT's range, as a ULINT's bounds may be.
  const Case cases[] = {
      {"2147483647", 2147483647, true},
      {"-9223372036854775808", INT64_MIN, true},
      {"18446744073709551615", UINT64_MAX, true},
      {"18446744073709551616", 5, false},
      {"-9223372036854775809", 5, false},
      {"12a", 5, false},
      {"-", 5, false},
      {"", 0, true},
  };
  // The first two refused texts lie one beyond each end of the range. An empty text is not
  // refused: it stores 0 and marks the item.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each round starts again from 5 and unmarked, so a refused text is known by the 5 that stays.
    t->Def.dt_sub_min_val = 5;
    t->SetModified(false);
    TypeInto(frame->edSubrangeMin, c.text);
    EXPECT_TRUE(t->Def.dt_sub_min_val == c.min);
    EXPECT_EQ(t->IsModified(), c.marked);
    // The stored value comes back into the edit when the focus leaves it, not while the text is
    // still being typed.
    frame->edSubInit->SetFocus();
    Drain();
    if (!c.marked) {
      EXPECT_EQ(frame->edSubrangeMin->Text(), "5");
    }
  }
  // A minimum above the maximum is the validation's matter, not the editor's.
  TypeInto(frame->edSubrangeMin, "60");
  EXPECT_EQ(t->Def.dt_sub_min_val, 60);
}

TEST_F(DataTypeEditorTest, ChangingTheDerivationClearsTheItemAndThePagesShowWhatItHolds) {
  TDataType* t = Subrange("S", 3, 5, 50, "9");
  Open(t);
  // Message 38036 is the box's entry for a subrange, which this type already is, and 38038 the one
  // for an array.
  Choose(frame->cbDevType, GetMessageText(38036));
  EXPECT_FALSE(t->IsModified()) << "choosing the present derivation changes nothing";
  Choose(frame->cbDevType, GetMessageText(38038));
  EXPECT_EQ(t->Def.dt_derivation, 3);
  // The change puts the subrange back to no base type and the bounds 0 and 100, but the initial
  // value "9" stays.
  EXPECT_EQ(t->Def.dt_sub_iec, 0);
  EXPECT_EQ(t->Def.dt_sub_min_val, 0);
  EXPECT_EQ(t->Def.dt_sub_max_val, 100);
  EXPECT_EQ(t->Def.dt_sub_i_val, "9");
  EXPECT_TRUE(t->IsModified());
  EXPECT_EQ(VisibleTabs(), (std::vector<AnsiString>{"tsArray", "tsDocumentation"}));
  Choose(frame->cbDevType, GetMessageText(38036));
  // Going back to the subrange shows the cleared bounds. The old 5 and 50 are not remembered.
  EXPECT_EQ(frame->edSubrangeMin->Text(), "0");
  EXPECT_EQ(frame->edSubrangeMax->Text(), "100");
  EXPECT_EQ(frame->cbSubrangeBaseType->ItemIndex(), -1);
}

TEST_F(DataTypeEditorTest, ARefusedNameIsReportedOnceAndDoesNotMarkTheItem) {
  // This type takes the name "Other", so that the rename tried below meets a duplicate.
  Type("Other", 0);
  TDataType* t = Type("T", 0);
  Open(t);
  // The names typed on the way are no renames: none is judged or said.
  TypeInto(frame->edName, "Oth");
  EXPECT_EQ(t->Name, "T");
  EXPECT_EQ(Count(35256), 0);
  TypeInto(frame->edName, "Other");
  QTest::keyClick(frame->edName->Edit(), Qt::Key_Return);
  Drain();
  EXPECT_EQ(t->Name, "T");
  EXPECT_FALSE(t->IsModified());
  // Enter is what commits the name. The duplicate is refused and reported as 35256, once and not
  // again for the same attempt.
  EXPECT_EQ(Count(35256), 1);
  QTest::keyClicks(frame->edName->Edit(), "{x");
  QTest::keyClick(frame->edName->Edit(), Qt::Key_Return);
  Drain();
  EXPECT_EQ(t->Name, "T");
  // "Other{x" is refused without another 35256, and the text stays in the edit, where the user can
  // go on correcting it.
  EXPECT_EQ(Count(35256), 1);
  EXPECT_EQ(frame->edName->Text(), "Other{x");
  TypeInto(frame->edName, "Speed");
  EXPECT_EQ(t->Name, "T");
  QTest::keyClick(frame->edName->Edit(), Qt::Key_Return);
  Drain();
  EXPECT_EQ(t->Name, "Speed");
  EXPECT_TRUE(t->IsModified());
  // A rename must not take the focus away, so the user can type on in the same edit.
  EXPECT_EQ(QApplication::focusWidget(), frame->edName->Edit());
}

TEST_F(DataTypeEditorTest, StructureMembersEditedInTheGridRoundTripThroughTheFile) {
  TDataType* t = Struct("Point", {});
  // The new structure has no members. The placeholder row that the grid shows for it must not be
  // counted as one.
  Open(t);
  TStructureEditor* grid = frame->StructGrid;
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->tvlGrid->RootNodeCount(), 1u) << "an empty structure shows one placeholder row";
  for (int row = 0; row < 3; ++row) {
    if (row > 0) {
      grid->AddNewRow();
      // The second row is named from "F_", later ones after the row above.
      const AnsiString name = grid->GetRowCellText(TStructureEditor::ColName, row);
      // The row above is named "m1" when the third row is added, so the proposed name is "m2": the
      // number at the end goes up by one.
      EXPECT_EQ(row == 1 ? name.substr(0, 2) : name, row == 1 ? "F_" : "m2");
    } else {
      // The placeholder is used as the first row: setting HasRows makes it editable, and no row
      // has to be added.
      grid->HasRows = true;
    }
    TypeCell(grid, row, TStructureEditor::ColName, "m" + std::to_string(row));
    TypeCell(grid, row, TStructureEditor::ColDescription, "d" + std::to_string(row));
  }
  ASSERT_EQ(t->Def.Members.size(), 3u);
  t->Def.Members[1].Type = "INT";
  // The options cell: the popup offers both tokens and stores the English one.
  SetMessageLanguage(0);
  PVirtualNode second = grid->tvlGrid->RootChild(1);
  grid->SetCurrentRow(second);
  grid->CurrentColumn = TStructureEditor::ColOptions;
  grid->PrepareOptionsPopup();
  ASSERT_NE(grid->OptionsPopup, nullptr);
  ASSERT_EQ(grid->OptionsPopup->Items()->Count(), 3);
  EXPECT_EQ(grid->OptionsPopup->Items()->Items(2)->Caption(), "rent");
  grid->OptionItemClick(grid->OptionsPopup->Items()->Items(2));
  // In language 0 the entry reads "rent", but the member gets "retain", so a file does not depend
  // on the language it was written in.
  EXPECT_EQ(t->Def.Members[1].Flags, "retain");
  // The popup is prepared again so that its check mark comes from the token just stored.
  grid->PrepareOptionsPopup();
  EXPECT_TRUE(grid->OptionsPopup->Items()->Items(2)->Checked());
  grid->OptionItemClick(grid->OptionsPopup->Items()->Items(1));
  EXPECT_EQ(t->Def.Members[1].Flags, "n_retain");
  // Back to language 1 before the file is written and before other tests run, since the setting is
  // shared.
  SetMessageLanguage(1);

  std::unique_ptr<TCustomXItem> resource(CreateXItem(kIECResourceType, "Res", 0));
  // The copy is loaded into a type in a separate tree, so what is compared comes out of the saved
  // text and not from the type that was edited.
  TCustomXItem* holder = resource->CreateChild("Types", kDataTypesType, 0);
  auto* back = dynamic_cast<TDataType*>(holder->CreateChild("Back", kDataTypeType, 0));
  ASSERT_EQ(LoadXml(back, Saved(t, 0x30), 0x30), 0);
  ASSERT_EQ(back->Def.Members.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back->Def.Members[static_cast<std::size_t>(i)].Name, "m" + std::to_string(i));
    EXPECT_EQ(back->Def.Members[static_cast<std::size_t>(i)].Description, "d" + std::to_string(i));
  }
  EXPECT_EQ(back->Def.Members[1].Flags, "n_retain");
}

// A name cleared in its cell is refused where it is typed (35256) and stays;
// the empty row of an empty type becomes a member or an item only once it is
// named, so a nameless one is never saved.
TEST_F(DataTypeEditorTest, AnEmptyNameIsRefusedInTheGridAndNeverSaved) {
  struct Case {
    const char* Name;
    TDataType* Type;
    // The columns differ between the two grids, so each case brings the name's column and one
    // other to type into.
    int NameColumn, OtherColumn;
  };
  const Case cases[] = {
      {"structure", Struct("Point", {}), TStructureEditor::ColName, TStructureEditor::ColDescription},
      {"enumeration", Enum("Light", {}), TEnumeratorEditor::ColName, TEnumeratorEditor::ColValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Closes the page of the round before; in the first round there is none and nothing happens.
    // TearDown closes the last.
    ClosePage();
    Open(c.Type);
    TfrCustomGridEditor* grid = c.Type->Def.dt_derivation == 4 ? static_cast<TfrCustomGridEditor*>(frame->StructGrid)
                                                               : static_cast<TfrCustomGridEditor*>(frame->EnumGrid);
    ASSERT_NE(grid, nullptr);
    // Derivation 4 keeps its entries in Members and the enumeration in EnumItems. Both are read
    // anew at each call, as edits change them.
    const auto count = [&] { return c.Type->Def.dt_derivation == 4 ? c.Type->Def.Members.size() : c.Type->Def.EnumItems.size(); };
    const auto firstName = [&] {
      return c.Type->Def.dt_derivation == 4 ? c.Type->Def.Members[0].Name : c.Type->Def.EnumItems[0].Name;
    };
    grid->HasRows = true;
    // The text goes into a column other than the name's, so the row has content but no name and
    // must not reach the type.
    TypeCell(grid, 0, c.OtherColumn, "7");
    EXPECT_EQ(count(), 0u) << "a row without a name became one";
    TypeCell(grid, 0, c.NameColumn, "first");
    ASSERT_EQ(count(), 1u);
    const int before = Count(35256);
    // Blanks alone count as an empty name: the cell shows "first" again and the stored name is
    // unchanged.
    TypeCell(grid, 0, c.NameColumn, "   ");
    EXPECT_EQ(grid->GetRowCellText(c.NameColumn, 0), "first");
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(firstName(), "first");
    EXPECT_EQ(Count(35256), before + 1);
  }
}

TEST_F(DataTypeEditorTest, KeysOpenCommitAndCancelAMemberCell) {
  TDataType* t = Struct("Point", {{"x", "INT"}});
  Open(t);
  // A window becomes active only after some events have been handled. The loop waits for that, but
  // at most 200 rounds, so a display that never activates it fails the test and does not hang it.
  for (int i = 0; i < 200 && QApplication::activeWindow() != form->Window(); ++i) Drain();
  ASSERT_EQ(QApplication::activeWindow(), form->Window());
  TStructureEditor* grid = frame->StructGrid;
  ASSERT_NE(grid, nullptr);
  // The node and the stored name are passed as functions, so the helper can read them again after
  // each key. The name is guarded against an empty member list.
  gridkeys::ExpectKeysEditTheCell(
      grid, [&] { return grid->tvlGrid->RootChild(0); }, TStructureEditor::ColName, "y",
      [&] { return t->Def.Members.empty() ? AnsiString() : t->Def.Members[0].Name; }, [&] { Drain(); });
}

TEST_F(DataTypeEditorTest, StructureColumnWidthsComeFromThePreferencesAndGoBackOnlyWhenChanged) {
  std::unique_ptr<TAppProfile> profile(new TAppProfile("env", 100100, 0));
  profile->st.st_col_type = 170;
  profile->st.st_col_addr = 33;
  // The grid finds its preferences through the loaded items, so the profile has to be entered
  // there before the page opens.
  LoadedItems().Add(profile->Id);
  ASSERT_EQ(LoadedAppProfile(), profile.get());
  TDataType* t = Struct("S", {{"a", "INT", "", "", "", ""}});
  Open(t);
  TStructureEditor* grid = frame->StructGrid;
  // 170 is the type width set above; the other columns, which the profile does not set, show their
  // defaults.
  const int expected[] = {50, 200, 170, 80, 80, 100};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(grid->GetColumnWidth(c), expected[c]) << c;
  // The widths are written back when the frame goes, so the profile is looked at only after the
  // delete.
  delete frame;
  frame = nullptr;
  EXPECT_EQ(profile->st.st_col_nro, 50) << "defaults are stored once shown";
  // Storing the defaults may have marked the profile. The mark is taken off so that the next check
  // sees only the second closing.
  profile->SetModified(false);
  delete viewer;
  viewer = nullptr;
  Open(t);
  delete frame;
  frame = nullptr;
  EXPECT_FALSE(profile->IsModified()) << "closing without a width change";
  delete viewer;
  viewer = nullptr;
  Open(t);
  // A single changed width is enough for the profile to be written and marked.
  frame->StructGrid->SetColumnWidth(TStructureEditor::ColName, 260);
  delete frame;
  frame = nullptr;
  EXPECT_EQ(profile->st.st_col_name, 260);
  EXPECT_EQ(profile->st.st_col_addr, 33) << "the address width is no column of this grid";
  EXPECT_TRUE(profile->IsModified());
  // The entry is removed before the profile itself is destroyed at the end of the test, so the
  // list does not go on naming it.
  LoadedItems().RemoveType(100100);
}

TEST_F(DataTypeEditorTest, PortugueseOptionTokensOfOlderFilesAreShownAndStoredInEnglish) {
  TDataType* t = Struct("S", {{"a", "INT", "", "", "rent", ""}, {"b", "INT", "", "", "n_rent", ""}});
  Open(t);
  TStructureEditor* grid = frame->StructGrid;
  EXPECT_EQ(grid->GetRowCellText(TStructureEditor::ColOptions, 0), "retain");
  EXPECT_EQ(grid->GetRowCellText(TStructureEditor::ColOptions, 1), "n_retain");
  // The number column counts from 1 and is filled to three digits, so row 1 shows "002".
  EXPECT_EQ(grid->GetRowCellText(TStructureEditor::ColNumber, 1), "002");
  TypeCell(grid, 0, TStructureEditor::ColName, "a2");
  EXPECT_EQ(t->Def.Members[0].Flags, "retain");
  // The second member's cells were not touched, yet its old token must be stored in English too,
  // so the change is not limited to the edited row.
  EXPECT_EQ(t->Def.Members[1].Flags, "n_retain");
}

TEST_F(DataTypeEditorTest, EnumerationEditsRebuildTheValuesAndTheInitialList) {
  TDataType* t = Enum("E", {{"A", "0", ""}, {"B", "1", ""}});
  // The initial value is the second item, so renaming the first must change the list's entry and
  // leave the selection where it is.
  t->Def.dt_enun_i_val = "B";
  Open(t);
  EXPECT_EQ(frame->cbEnumIni->ItemIndex(), 1);
  TypeCell(frame->EnumGrid, 0, TEnumeratorEditor::ColName, "Z");
  ASSERT_EQ(t->Def.EnumItems.size(), 2u);
  EXPECT_EQ(t->Def.EnumItems[0].Name, "Z");
  EXPECT_EQ(frame->cbEnumIni->Items()->Strings(0), "Z");
  EXPECT_EQ(frame->cbEnumIni->ItemIndex(), 1);
}

TEST_F(DataTypeEditorTest, ValidationMessagesLeadToTheirControlOrCell) {
  TDataType* e = Enum("E", {{"A", "0", ""}, {"", "1", ""}});
  Open(e);
  // This message brings no name, so the grid looks for the item without one, which is row 1, and
  // goes to its name cell.
  frame->GotoDataTypeError(35255, "", "");
  Drain();
  EXPECT_EQ(frame->EnumGrid->tvlGrid->FocusedNode(), frame->EnumGrid->tvlGrid->RootChild(1));
  EXPECT_EQ(frame->EnumGrid->CurrentColumn, TEnumeratorEditor::ColName);
  frame->GotoDataTypeError(35258, "", "");  // no dimension on an enumeration: nothing
  frame->GotoDataTypeError(35251, "", "");
  Drain();
  EXPECT_TRUE(frame->cbDevType->DroppedDown());
  // The opened list is closed before its box is deleted with the frame.
  frame->cbDevType->SetDroppedDown(false);
  delete frame;
  frame = nullptr;
  delete viewer;
  viewer = nullptr;

  TDataType* s = Struct("S", {{"x", "INT", "", "", "", ""}, {"speed", "INT", "", "", "", ""}});
  Open(s);
  // The member is found whatever the case of its letters: "SPEED" leads to "speed" in row 1.
  frame->GotoDataTypeError(35256, "SPEED", "");
  Drain();
  EXPECT_EQ(frame->StructGrid->tvlGrid->FocusedNode(), frame->StructGrid->tvlGrid->RootChild(1));
  EXPECT_NE(frame->StructGrid->tvlGrid->EditorWidget(), nullptr) << "the name cell is open for editing";
  // The name cell is still being edited. That ends here, before the next message leads to another
  // cell.
  frame->StructGrid->EndEditMode();
  frame->GotoDataTypeError(35252, "x", "");
  // A fault in a member's type opens the list of types at the type column and not a text editor.
  EXPECT_NE(frame->StructGrid->TypePopup, nullptr);
  EXPECT_EQ(frame->StructGrid->PickListColumn, TStructureEditor::ColType);
  // The menu is hidden, if there is one, so that no open popup is left over when the page closes.
  if (QMenu* m = frame->StructGrid->TypePopup->Menu()) m->hide();
}

TEST_F(DataTypeEditorTest, ANonDataTypeIsReportedOnceAndItsPageAskedToClose) {
  std::unique_ptr<TCustomXItem> pou(CreateXItem(11510, "Main", 0));
  // The item is a real one but no data type, so the page opens empty: without an item and without
  // a structure grid.
  Open(pou.get());
  EXPECT_EQ(Count(35131), 1);
  EXPECT_EQ(frame->DataTypeItem, nullptr);
  EXPECT_EQ(frame->StructGrid, nullptr);
  // The request to close is posted, since the page cannot go while it is still being built. It
  // arrives with this Drain.
  Drain();
  const auto close = std::find_if(notices.begin(), notices.end(), [](const auto& n) { return n.Msg == WM_CLOSE_WORK_PAGE; });
  ASSERT_NE(close, notices.end());
  // The request carries the page's number and the item's id, which together tell the receiver
  // which page is meant.
  EXPECT_EQ(close->W, 2107u);
  EXPECT_EQ(close->L, static_cast<LPARAM>(pou->Id));
  frame->GotoDataTypeError(35251, "", "");  // an empty frame ignores it
}

TEST_F(DataTypeEditorTest, ALibraryTypeIsReadOnlyOutsideTheFullMode) {
  std::unique_ptr<TCustomXItem> library(CreateXItem(kLibraryType, "Lib", 0));
  auto* lib = dynamic_cast<TCustomPOULib*>(library.get());
  ASSERT_NE(lib, nullptr);
  lib->Attributes().remote_doc = 1;
  auto* t = dynamic_cast<TDataType*>(library->CreateChild("LT", kDataTypeType, 0));
  ASSERT_NE(t, nullptr);
  t->Def.dt_derivation = 4;
  t->Def.DocUrl = "https://example.invalid/lt";
  Open(t);
  EXPECT_FALSE(frame->IsEditable());
  EXPECT_FALSE(frame->edName->Enabled());
  EXPECT_FALSE(frame->cbDevType->Enabled());
  EXPECT_FALSE(frame->PanelURL->Visible());
  // Where the address cannot be edited, a link that shows it takes the place of the edit's panel.
  ASSERT_NE(frame->UrlLinkLabel, nullptr);
  EXPECT_EQ(frame->UrlLinkLabel->Caption(), "https://example.invalid/lt");
  EXPECT_FALSE(frame->DocEditor->Visible());
  EXPECT_FALSE(frame->StructGrid->GetRowTick(frame->StructGrid->tvlGrid->GetFirst()));
  std::vector<AnsiString> opened;
  // The hook takes the place of the start of a program, so the click opens no browser and its
  // command line can be read.
  SetShellSpawnHook([&](const AnsiString& file, const std::vector<AnsiString>& args) {
    opened.push_back(file + " " + (args.empty() ? AnsiString() : args[0]));
    return 0;
  });
  QTest::mouseClick(frame->UrlLinkLabel->Label(), Qt::LeftButton);
  // The hook holds a reference to the local list above, so it has to be removed before that list
  // goes.
  SetShellSpawnHook(nullptr);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find("https://example.invalid/lt"), AnsiString::npos);
  ClosePage();

  // The mode is set before the page is opened again; the same library type is then editable.
  services.FullMode = true;
  Open(t);
  EXPECT_TRUE(frame->IsEditable());
  EXPECT_TRUE(frame->edName->Enabled());
  EXPECT_TRUE(frame->PanelURL->Visible());
  // The page goes before the library that holds its type.
  ClosePage();
}

TEST_F(DataTypeEditorTest, DocumentationEditsReachTheItemOnlyWhenTheyDiffer) {
  TDataType* t = Direct("D", "INT");
  t->Def.DocUrl = "http://a";
  Open(t);
  EXPECT_EQ(frame->EditUrl->Text(), "http://a");
  // The same text is typed over itself. The edit reports a change, but since nothing differs the
  // type stays unmarked.
  TypeInto(frame->EditUrl, "http://a");
  EXPECT_FALSE(t->IsModified());
  // A difference in case alone counts as one, so addresses are compared letter by letter.
  TypeInto(frame->EditUrl, "http://A");
  EXPECT_EQ(t->Def.DocUrl, "http://A");
  EXPECT_TRUE(t->IsModified());
  frame->DocEditor->SynEdit1->SetFocus();
  QTest::keyClicks(frame->DocEditor->SynEdit1->Widget(), "note");
  Drain();
  EXPECT_EQ(AnsiString(t->Def.dut_desc.substr(0, 4)), "note");

  // The text is the type's, which the project's question covers: the page's
  // close asks nothing of its own, and an ending keeps no copy of its own.
  IUiServices& before = UiServices();
  TScriptedUiServices boxes;
  // With a display present a question could really be asked, so the empty list of calls shows that
  // none was.
  boxes.SetHasDisplay(true);
  SetUiServices(&boxes);
  for (const bool ending : {false, true}) {
    SCOPED_TRACE(ending ? "at an ending" : "a close");
    // The first round uses the page that is still open; ClosePage leaves the pointer null, so the
    // second opens a new one.
    if (!frame) Open(t);
    frame->DocEditor->SynEdit1->SetFocus();
    QTest::keyClicks(frame->DocEditor->SynEdit1->Widget(), "more ");
    Drain();
    // The ending is announced only while the page closes and taken back at once, since the flag
    // would otherwise reach the following steps and tests.
    SetTerminationRequested(ending);
    ClosePage();
    SetTerminationRequested(false);
    EXPECT_TRUE(boxes.Calls().empty()) << boxes.Calls()[0].Text;
    EXPECT_TRUE(AllKeptTexts().empty());
    EXPECT_NE(t->Def.dut_desc.find("more "), AnsiString::npos);
  }
  // The scripted services are local to this test, so the earlier ones are put back before they go.
  SetUiServices(&before);
}


// No type is offered as a part of itself: not as its base, its element type
// or a member's type; the project's other types are.
TEST_F(DataTypeEditorTest, ATypeIsNeverOfferedAsAPartOfItself) {
  TCustomXItem* project = NewRoot(10000, "P");
  TCustomXItem* resource = project->GetChild(0)->GetChild(0);
  resource->SetName("R1");
  // The lists offer the types of the current resource, so it has to be set before the page opens.
  GetAppSupport()->SetCurrentResource("R1");
  TCustomXItem* projectTypes = resource->FindChildOfType(kDataTypesType);
  ASSERT_NE(projectTypes, nullptr);
  projectTypes->CreateChild("Other", kDataTypeType, 0);
  auto* t = dynamic_cast<TDataType*>(projectTypes->CreateChild("Point", kDataTypeType, 0));
  ASSERT_NE(t, nullptr);
  t->Def.dt_derivation = 4;
  // The destructor clears the current resource on every way out, also when one of the ASSERTs
  // below ends the test early.
  struct Restore {
    ~Restore() { GetAppSupport()->SetCurrentResource(""); }
  } restore;
  Open(t);
  const auto offers = [](TStrings* items, const char* name) { return items->IndexOf(name) >= 0; };
  for (TComboBox* list : {frame->cbBaseType, frame->cbArrayType}) {
    SCOPED_TRACE(list->Name());
    EXPECT_FALSE(offers(list->Items(), "Point"));
    EXPECT_TRUE(offers(list->Items(), "Other"));
  }
  TStructureEditor* grid = frame->StructGrid;
  ASSERT_NE(grid, nullptr);
  // The popup is prepared for the current row and column, so both are set first. The placeholder
  // row of the empty structure is enough for it.
  grid->SetCurrentRow(grid->tvlGrid->RootChild(0));
  grid->CurrentColumn = TStructureEditor::ColType;
  grid->PrepareTypePopup();
  ASSERT_NE(grid->TypePopup, nullptr);
  std::vector<AnsiString> members;
  for (int i = 0; i < grid->TypePopup->Items()->Count(); ++i) members.push_back(grid->TypePopup->Items()->Items(i)->Caption());
  EXPECT_EQ(std::count(members.begin(), members.end(), "Point"), 0);
  // Counting, and not just finding, also shows that the other type is not offered twice.
  EXPECT_EQ(std::count(members.begin(), members.end(), "Other"), 1);
}

}  // namespace
