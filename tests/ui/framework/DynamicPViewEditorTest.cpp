// The property grid bound to a property item: which table rows become grid
// rows, how the item's answers are carried out, and keys reaching the item.
#include <gtest/gtest.h>

#include "core/AppSupport.h"
#include "items/PropertyXItem.h"
#include "sys/Encoding.h"
#include "sys/SysUtils.h"
#include "ui/framework/DynamicPViewEditor.h"
#include "ui/framework/FormContainerSupport.h"
#include "ui/framework/PropertyGridSupport.h"

using namespace gridtest;

namespace {

constexpr int kTextRow = 201, kIntRow = 202, kHexRow = 203, kBoolRow = 204, kHiddenRow = 205, kGroupRow = 206,
              kMemberRow = 207, kSkippedRow = 208, kFileRow = 209;

// An item whose answers the test sets and whose hooks it counts.
class TViewedItem : public TPropertyXItem {
 public:
  TViewedItem() : TPropertyXItem("viewed", 10, 32) {
    ChangeTracking = false;
    text.Set("abc");
  }

  void BuildPropertyRows(IPropertyEditor*) override {
    ++builds;
    AddTextProperty(kTextRow, text, 0, 0, "Text");
    AddIntProperty(kIntRow, 0, 100, &count, 0, 0, "Count");
    AddIntProperty(kHexRow, 0, 0, &mask, pfHex, 0, "Mask");
    AddBoolProperty(kBoolRow, "off", "on", &flag, 0, 0, "Flag");
    AddIntProperty(kHiddenRow, 0, 0, &count, pfHidden, 0, "Hidden");
    AddPropertyGroup(kGroupRow, pfGroupHead, "Group");
    AddIntProperty(kMemberRow, 0, 0, &member, pfGroupMember, 0, "Member");
    AddIntProperty(kSkippedRow, 0, 0, &count, pfNotShown, 0, "Never");
    AddTextObjectProperty(kFileRow, &file, 0, 0, "File");
  }
  void PropertyText(int, AnsiString& t, bool& accepted, DWORD& response) override {
    offered.push_back(t);
    accepted = accept;
    if (!rewrite.empty()) t = rewrite;
    response = changeResponse;
  }
  void UpdatePropertyStates(int, DWORD& response, IPropertyEditor*) override { response = changedResponse; }
  void FilterPropertyInput(int captionId, IPropertyEditor*, WORD& key, WORD shift, DWORD& response) override {
    keys.push_back({captionId, key, shift});
    response = keyResponse;
  }
  void OnPropertyRowsLoaded(IPropertyEditor*) override { ++loaded; }
  void CustomizeView(IPropertyEditor*) override { ++customized; }

  TFixedText<16> text{};
  std::int32_t count = 5, mask = 0xAB, member = 0;
  bool flag = false;
  AnsiString file = "f.txt";
  bool accept = true;
  AnsiString rewrite;
  DWORD changeResponse = 0, changedResponse = 0, keyResponse = 0;
  int builds = 0, loaded = 0, customized = 0;
  std::vector<AnsiString> offered;
  struct Key {
    int field;
    WORD key, shift;
  };
  std::vector<Key> keys;
};

struct ViewFixture : ::testing::Test {
  ViewFixture() {
    item.BeginPropertyTable();
    item.BuildPropertyRows(host.grid);
    view.SetItem(&item);
  }
  TGridHost<TDynamicPViewEditor> host;
  TDynamicPViewEditor& view = *host.grid;
  TViewedItem item;
};

TEST_F(ViewFixture, TableRowsBecomeGridRows) {
  int index = 0;
  EXPECT_EQ(view.Item(), &item);
  EXPECT_EQ(item.loaded, 1);
  EXPECT_EQ(view.FindField(kSkippedRow, index), nullptr);  // not even a hidden row
  ASSERT_NE(view.FindField(kBoolRow, index), nullptr);
  EXPECT_EQ(view.FindField(kBoolRow, index)->FKind, pkTwoState);
  EXPECT_EQ(view.FindField(kHexRow, index)->FKind, pkHexInteger);
  ASSERT_NE(view.FindField(kHiddenRow, index), nullptr);
  // Text, count, mask, flag, group head, file: the hidden row and the
  // collapsed member take no grid row.
  EXPECT_EQ(view.RowCount(), 7);
  // The item's own visibility calls go through the grid.
  IPropertyEditor* editor = &view;
  EXPECT_EQ(editor->SetFieldVisible(kHiddenRow, true), 0);
  EXPECT_EQ(view.RowCount(), 8);
  EXPECT_EQ(editor->SetFieldVisible(kHiddenRow, false), 0);
  EXPECT_EQ(view.RowCount(), 7);

  // Anything but a property item leaves the grid empty.
  containertest::TPageItem plain("plain", 10);
  view.SetItem(&plain);
  EXPECT_EQ(view.Item(), nullptr);
  EXPECT_EQ(view.RowCount(), 2);
}

TEST_F(ViewFixture, AnswersOfTheItemAreCarriedOut) {
  const char saved = DecimalSeparator;
  DecimalSeparator = '.';
  const struct {
    const char* what;
    bool accept;
    DWORD changeResponse, changedResponse;
    int builds, customizedMore;
  } cases[] = {
      {"changed rebuild", true, 0, prfRebuild, 2, 1},
      {"rebuild wins over expand", true, 0, prfRebuild | prfExpand, 2, 1},
      {"changed reload only after keys", true, 0, prfRefresh, 1, 0},
      {"changed nothing reloads", true, 0, 0, 1, 1},
      {"refused reloads", false, 0, 0, 1, 1},
      {"refused with expand does not reload", false, prfExpand, 0, 1, 0},
  };
  for (const auto& c : cases) {
    item.builds = 1;
    item.accept = c.accept;
    item.changeResponse = c.changeResponse;
    item.changedResponse = c.changedResponse;
    item.BeginPropertyTable();
    item.BuildPropertyRows(&view);
    item.builds = 1;
    view.SetItem(&item);
    view.SelectFieldById(kIntRow);
    const int customized = item.customized;
    TypeAndEnter(view.TextEditor(), "7");
    EXPECT_EQ(item.builds, c.builds) << c.what;
    EXPECT_EQ(item.customized - customized, c.customizedMore) << c.what;
    EXPECT_EQ(item.count, c.accept ? 7 : 5) << c.what;
    item.count = 5;
  }
  DecimalSeparator = saved;
}

TEST_F(ViewFixture, RefusalWithExpandOpensTheGroupOfThatField) {
  item.accept = false;
  item.changeResponse = prfExpand;
  // The group head is keyed by its id; offering an edit on it is what an
  // item does when a member's change opens its group.
  bool accept = true;
  const int rows = view.RowCount();
  view.CanChangeField(kGroupRow, accept);
  EXPECT_FALSE(accept);
  int index = 0;
  EXPECT_TRUE(view.FindField(kGroupRow, index)->FFlags & pfExpanded);
  EXPECT_EQ(view.RowCount(), rows + 1);
}

TEST_F(ViewFixture, OffersUseTheRowsTextForms) {
  view.SelectFieldById(kHexRow);
  TypeAndEnter(view.TextEditor(), "1F");
  ASSERT_FALSE(item.offered.empty());
  EXPECT_EQ(item.offered.back(), "1F");
  EXPECT_EQ(item.mask, 0x1F);

  // A hexadecimal row stores what was typed, whatever text the item returns.
  item.rewrite = "2A";
  view.SelectFieldById(kHexRow);
  TypeAndEnter(view.TextEditor(), "3C");
  EXPECT_EQ(item.mask, 0x3C);

  // An integer rewritten into no number stores nothing and the view reloads.
  item.rewrite = "abc";
  view.SelectFieldById(kIntRow);
  TypeAndEnter(view.TextEditor(), "9");
  EXPECT_EQ(item.count, 5);
  EXPECT_EQ(view.TextEditor()->Text(), "5");

  // A text row stores the item's rewrite.
  item.rewrite = "XYZ";
  view.SelectFieldById(kTextRow);
  TypeAndEnter(view.TextEditor(), "typed");
  EXPECT_EQ(item.text.View(), "XYZ");
}

// A text row's field holds its limit in characters: typed or pasted past it,
// the entry is refused in words naming the item, the field and the limit,
// and the field keeps its text; at the limit, letters of any width are kept
// whole. The edit box cuts nothing as the user types.
TEST_F(ViewFixture, ATextRowRefusesAnEntryPastItsLimitInWordsAndKeepsTheField) {
  std::vector<AnsiString> said;
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { said.push_back(text); });
  const auto type = [&](const std::string& utf8) {
    view.SelectFieldById(kTextRow);
    TPropInPlaceEdit* edit = view.TextEditor();
    edit->Edit()->selectAll();
    edit->Edit()->insert(QString::fromUtf8(utf8.c_str()));
    EXPECT_EQ(edit->Edit()->text().size(), QString::fromUtf8(utf8.c_str()).size());
    KeyOn(edit->Edit(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  };
  std::string fifteen, sixteen;
  for (int i = 0; i < 15; ++i) fifteen += "\xD0\x96";
  sixteen = fifteen + "\xD0\x96";
  type(sixteen);
  EXPECT_EQ(item.text.View(), "abc");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("'viewed'"), AnsiString::npos) << said[0];
  EXPECT_NE(said[0].find("Text"), AnsiString::npos) << said[0];
  EXPECT_NE(said[0].find(" 15"), AnsiString::npos) << said[0];
  EXPECT_NE(said[0].find("16"), AnsiString::npos) << said[0];
  type(fifteen);
  AnsiString held;
  AppendUtf8KeepingCharacters(held, fifteen.data(), fifteen.size());
  EXPECT_EQ(item.text.View(), held);
  EXPECT_EQ(said.size(), 1u);
  SetInfoReportHook(nullptr);
}

TEST_F(ViewFixture, KeysReachTheItemAndF1AsksForHelpWithoutModifiers) {
  item.HelpContext = 77;
  TApplication::HelpCalls().clear();
  view.SelectFieldById(kIntRow);
  QWidget* edit = view.TextEditor()->Edit();
  KeyOn(edit, Qt::Key_F1, Qt::ControlModifier);
  EXPECT_TRUE(TApplication::HelpCalls().empty());
  ASSERT_EQ(item.keys.size(), 1u);
  EXPECT_EQ(item.keys[0].key, VK_F1);
  EXPECT_EQ(item.keys[0].field, kIntRow);
  KeyOn(edit, Qt::Key_F1);
  ASSERT_EQ(TApplication::HelpCalls().size(), 1u);
  EXPECT_EQ(TApplication::HelpCalls()[0].Command, 0);
  EXPECT_EQ(TApplication::HelpCalls()[0].Data, 77);

  // 0x2 after a key reloads the values.
  item.keyResponse = prfRefresh;
  const int customized = item.customized;
  KeyOn(edit, Qt::Key_A);
  EXPECT_EQ(item.customized, customized + 1);
  TApplication::HelpCalls().clear();
}

}  // namespace
