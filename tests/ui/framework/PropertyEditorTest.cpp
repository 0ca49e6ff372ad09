// The property grid: what it paints, how rows are counted, hidden and
// removed, and how values are edited, committed and refused.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QTest>
#include <QToolTip>
#include <cstring>

#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "sys/UiServices.h"
#include "ui/framework/PropertyGridSupport.h"

#include <QLineEdit>
#include "sys/Encoding.h"
#include "sys/UiServices.h"
#include "vcl/ExtCtrls.h"
#include "vcl/FontText.h"
#include "vcl/QtFont.h"
#include "vcl/StdCtrls.h"
#include "support/Waits.h"

using namespace gridtest;

namespace {

constexpr int kNameRow = 101, kCountRow = 102, kReadOnlyRow = 103, kGroupHead = 110, kMember1 = 111,
              kMember2 = 112, kAfterGroup = 120;

struct GridFixture : ::testing::Test {
  TGridHost<TRecordingGrid> host;
  TRecordingGrid& grid = *host.grid;
  TRect Cell(int col, int row) { return grid.CellRect(col, row); }
};

// ---- painting -------------------------------------------------------------------

TEST_F(GridFixture, EmptyGridPaintsTheHeaderAndTheNoAttributesBand) {
  EXPECT_EQ(grid.RowCount(), 2);
  const auto calls = PaintOf(grid);
  ASSERT_NE(FindText(calls, "Property"), nullptr);
  ASSERT_NE(FindText(calls, "Value"), nullptr);
  const TCanvasCall* notice = FindText(calls, "Item with no user atributes");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->Color, clWhite);
  // One band across both columns, from the grid's left edge.
  bool band = false;
  for (const TCanvasCall& c : calls)
    band |= c.What == TCanvasCall::Gradient && c.Top == Cell(1, 1).Top && c.Left == Cell(1, 1).Left - grid.ColWidths(0) &&
            c.Right == Cell(1, 1).Right && c.Color == grid.FGroupColorTop && c.Color2 == grid.FGroupColorBottom;
  EXPECT_TRUE(band);
}

TEST_F(GridFixture, HeaderShowsTheNameColumnWidthOnRequest) {
  grid.SetNameColumnWidth(120);
  grid.FShowNameWidth = true;
  const auto calls = PaintOf(grid);
  EXPECT_NE(FindText(calls, "Property [120]"), nullptr);
  EXPECT_NE(FindText(calls, "Value"), nullptr);
}

TEST_F(GridFixture, ColumnBorderDragKeepsEightyPixelsAndTheValueColumnFillsTheRest) {
  grid.SetNameColumnWidth(150);
  QWidget* vp = Viewport(grid);
  const int border = grid.ColWidths(0);
  MouseOn(vp, QEvent::MouseButtonPress, border, 5);
  MouseOn(vp, QEvent::MouseMove, 40, 5);
  MouseOn(vp, QEvent::MouseButtonRelease, 40, 5);
  EXPECT_EQ(grid.ColWidths(0), 80);
  EXPECT_EQ(grid.ColWidths(1), grid.Width() - 80 - 9);
  MouseOn(vp, QEvent::MouseButtonPress, 80, 5);
  MouseOn(vp, QEvent::MouseMove, 130, 5);
  MouseOn(vp, QEvent::MouseButtonRelease, 130, 5);
  EXPECT_EQ(grid.ColWidths(0), 130);

  // More rows than fit: a scroll bar, and 28 pixels kept for it.
  static std::int32_t values[40];
  for (int i = 0; i < 40; ++i) grid.AddIntField(200 + i, 0, "n", 0, &values[i], 0);
  QApplication::processEvents();
  grid.UpdateLayout();
  EXPECT_TRUE(grid.ScrollBarShown());
  EXPECT_EQ(grid.ColWidths(1), grid.Width() - 130 - 28);
}

TEST_F(GridFixture, ValueCellsByKind) {
  std::uint32_t red = 0x000000FF, green = 0x0000FF00;
  AnsiString bigFont = "F:1,0,0,0,0,20,Tahoma", smallFont = "F:0,0,0,0,0,10,Courier New";
  TFixedText<16> password{}, empty{};
  password.Set("secret");
  std::int32_t locked = 7;
  grid.AddColorField(1, &red, "Red", 0);
  grid.AddColorField(2, &green, "Green", 0);
  grid.AddFontField(3, &bigFont, "Big", 0);
  grid.AddFontField(4, &smallFont, "Small", 0);
  grid.AddTextField(5, password, "Pwd", pfMasked);
  grid.AddTextField(6, empty, "NoPwd", pfMasked);
  grid.AddIntField(7, 0, "Locked", pfReadOnly, &locked, 0);
  const auto calls = PaintOf(grid);

  EXPECT_NE(FindText(TextsIn(calls, Cell(1, 1)), "(255,0,0)"), nullptr);
  EXPECT_NE(FindText(TextsIn(calls, Cell(1, 2)), "(0,255,0)"), nullptr);
  bool redSwatch = false;
  for (const TCanvasCall& c : calls)
    redSwatch |= c.What == TCanvasCall::Rectangle && c.Color2 == red && c.Right - c.Left == 20;
  EXPECT_TRUE(redSwatch);

  const auto big = TextsIn(calls, Cell(1, 3));
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].TextValue, "Fonte");
  EXPECT_EQ(big[0].Font.Size, 12);
  EXPECT_TRUE(big[0].Font.Style & fsBold);
  const auto small = TextsIn(calls, Cell(1, 4));
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(small[0].Font.Size, 10);
  EXPECT_EQ(small[0].Font.Name, "Courier New");
  // Rows after a font row are back in the grid's font.
  const auto pwd = TextsIn(calls, Cell(1, 5));
  ASSERT_EQ(pwd.size(), 1u);
  EXPECT_EQ(pwd[0].TextValue, "##########");
  EXPECT_EQ(pwd[0].Font.Name, "Tahoma");
  EXPECT_EQ(pwd[0].Font.Size, 9);
  EXPECT_TRUE(TextsIn(calls, Cell(1, 6)).empty());

  const auto lockedValue = TextsIn(calls, Cell(1, 7));
  ASSERT_EQ(lockedValue.size(), 1u);
  EXPECT_EQ(lockedValue[0].Color, grid.FReadOnlyTextColor);
  const auto lockedName = TextsIn(calls, Cell(0, 7));
  ASSERT_EQ(lockedName.size(), 1u);
  EXPECT_EQ(lockedName[0].TextValue, "Locked");
  EXPECT_EQ(lockedName[0].Color, clBlack);
}

// An underscore sits below the baseline: a row and the text's box hold the
// font's whole line, or "PROGRAM_01" reads "PROGRAM 01".
TEST_F(GridFixture, TextBoxesHoldTheFontsWholeLine) {
  TFixedText<32> name{};
  name.Set("PROGRAM_01");
  grid.AddTextField(1, name, "Name_of_item", 0);
  const auto calls = PaintOf(grid);
  for (int col : {0, 1}) {
    const auto texts = TextsIn(calls, Cell(col, 1));
    ASSERT_EQ(texts.size(), 1u) << col;
    const TCanvasCall& t = texts[0];
    EXPECT_EQ(t.TextValue, col == 0 ? "Name_of_item" : "PROGRAM_01");
    const int line = QFontMetrics(ToQFont(t.Font)).height();
    EXPECT_GE(t.Bottom - t.Top, line) << col;
    EXPECT_GE(t.Top, Cell(col, 1).Top) << col;
    EXPECT_LE(t.Bottom, Cell(col, 1).Bottom) << col;
  }
}

TEST_F(GridFixture, ALongValueIsOneShortenedLineAndWholeInItsToolTip) {
  grid.SetNameColumnWidth(150);
  AnsiString path = "/home/operator/projects/plant/line-2/shared/device-files/libraries/";
  const AnsiString whole = path;
  TFixedText<10> code{};
  code.Set("ok");
  grid.AddTextField(1, code, "Short", 0);
  grid.AddFileField(2, &path, "Libraries", 0);
  const auto texts = TextsIn(PaintOf(grid), Cell(1, 2));
  ASSERT_EQ(texts.size(), 1u);
  const AnsiString shown = texts[0].TextValue;
  // The start, an ellipsis (Windows-1252 0x85) and the last folder whole.
  EXPECT_EQ(shown.rfind("/home/", 0), 0u) << shown;
  EXPECT_NE(shown.find("\x85/libraries/"), AnsiString::npos) << shown;
  EXPECT_LT(shown.size(), whole.size());

  // On the screen the row shows that one line and nothing more: the same
  // pixels as a row whose value is the shortened text itself.
  QWidget* vp = Viewport(grid);
  const TRect cell = Cell(1, 2);
  const QRect area(cell.Left, cell.Top, cell.Width(), cell.Height());
  const QImage drawn = vp->grab(area).toImage();
  path = shown;
  grid.Invalidate();
  EXPECT_TRUE(vp->grab(area).toImage() == drawn);
  path = whole;
  grid.Invalidate();

  QHelpEvent tip(QEvent::ToolTip, area.center(), vp->mapToGlobal(area.center()));
  QApplication::sendEvent(vp, &tip);
  EXPECT_EQ(QToolTip::text().toStdString(), whole);
  // Over a name there is no tip: the one shown goes.
  const TRect name = Cell(0, 2);
  const QPoint onName(name.Left + 4, name.Top + 4);
  QHelpEvent none(QEvent::ToolTip, onName, vp->mapToGlobal(onName));
  QApplication::sendEvent(vp, &none);
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, orvtest::kHangMs));
}

TEST_F(GridFixture, GroupHeadsShowPlusOrMinusAndHiddenRowsTakeNoGridRow) {
  std::int32_t v = 0;
  grid.AddIntField(1, 0, "Hidden", pfHidden, &v, 0);
  grid.AddGroupField(kGroupHead, pfGroupHead, "Closed");
  grid.AddIntField(kMember1, 0, "Inside", pfGroupMember, &v, 0);
  grid.AddGroupField(kAfterGroup, pfGroupHead | pfExpanded, "Open");
  grid.AddIntField(kMember2, 0, "Shown", pfGroupMember, &v, 0);
  ASSERT_EQ(grid.RowCount(), 4);
  EXPECT_EQ(grid.FieldAtRow(1)->FFieldId, kGroupHead);
  EXPECT_EQ(grid.FieldAtRow(2)->FFieldId, kAfterGroup);
  EXPECT_EQ(grid.FieldAtRow(3)->FFieldId, kMember2);

  const auto calls = PaintOf(grid);
  auto linesIn = [&](int row) {
    int vertical = 0, horizontal = 0;
    const TRect box = Cell(0, row);
    for (const TCanvasCall& c : calls) {
      if (c.What != TCanvasCall::Line || c.Top < box.Top + 6 || c.Bottom > box.Top + 19 || c.Left > 15) continue;
      if (c.Left == c.Right) ++vertical;
      if (c.Top == c.Bottom) ++horizontal;
    }
    return std::make_pair(horizontal, vertical);
  };
  EXPECT_EQ(linesIn(1), std::make_pair(1, 1));  // plus
  EXPECT_EQ(linesIn(2), std::make_pair(1, 0));  // minus
  const TCanvasCall* title = FindText(calls, "Open");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->Color, clWhite);
  EXPECT_EQ(title->Flags & DT_CENTER, static_cast<unsigned>(DT_CENTER));
  // A title's band reads across the row: the column line stops at it and
  // goes on beside the member rows.
  const QImage shown = Viewport(grid)->grab().toImage();
  const int x = grid.ColWidths(0);
  const auto lineAt = [&](int row) {
    const TRect r = Cell(0, row);
    return shown.pixelColor(x, (r.Top + r.Bottom) / 2) == QColor(192, 192, 192);
  };
  EXPECT_FALSE(lineAt(1));
  EXPECT_FALSE(lineAt(2));
  EXPECT_TRUE(lineAt(3));
}

// A caption shows whole: the name column restored narrower than the widest
// caption of a row widens to it; a title, which spans the row, asks nothing.
TEST_F(GridFixture, TheNameColumnHoldsTheWidestCaptionWhole) {
  std::int32_t v = 0;
  const char* caption = "Exporta documenta\xe7\xe3o da POU";
  grid.AddGroupField(kGroupHead, pfGroupHead | pfExpanded, "Um t\xedtulo muito mais longo do que qualquer legenda");
  grid.AddIntField(kMember1, 0, caption, pfGroupMember, &v, 0);
  grid.AddIntField(kMember2, 0, "Nome", pfGroupMember, &v, 0);
  grid.SetNameColumnWidth(90);
  const int text = QFontMetrics(ToQFont(grid.Font)).horizontalAdvance(QString::fromLatin1(caption));
  EXPECT_GE(grid.ColWidths(0), 22 + text);
  EXPECT_LT(grid.ColWidths(0), 22 + text + 20);
  // A column already wide enough keeps its width.
  grid.SetNameColumnWidth(400);
  EXPECT_EQ(grid.ColWidths(0), 400);
}

// ---- rows ---------------------------------------------------------------------

TEST_F(GridFixture, RowCountFollowsHiddenCollapsedAndRemovedRows) {
  std::int32_t v = 0;
  grid.AddIntField(1, 0, "Lone member", pfGroupMember, &v, 0);  // no head above: counted
  grid.AddIntField(2, 0, "Hidden", pfHidden, &v, 0);
  EXPECT_EQ(grid.RowCount(), 2);
  grid.AddGroupField(kGroupHead, pfGroupHead, "Closed");
  grid.AddIntField(kMember1, 0, "In closed", pfGroupMember, &v, 0);
  EXPECT_EQ(grid.RowCount(), 3);
  grid.AddGroupField(kAfterGroup, pfGroupHead | pfExpanded, "Open");
  grid.AddIntField(kMember2, 0, "In open", pfGroupMember, &v, 0);
  EXPECT_EQ(grid.RowCount(), 5);

  const struct {
    int id;
    bool visible;
    int result;
    int rowCount;
  } steps[] = {
      {2, true, 0, 6},          // a hidden row shown is counted
      {2, true, 0, 6},          // showing a shown row changes nothing
      {2, false, 0, 5},
      {2, false, 0, 5},         // hiding a hidden row changes nothing
      {kMember1, false, 0, 5},  // hiding a collapsed member does not count it twice
      {999, false, 15440, 5},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(grid.SetFieldVisible(s.id, s.visible), s.result) << s.id;
    EXPECT_EQ(grid.RowCount(), s.rowCount) << s.id << " " << s.visible;
  }
  // Expanding the group: the member still hidden with pfHidden is not counted.
  grid.SetFieldExpanded(kGroupHead, true);
  EXPECT_EQ(grid.RowCount(), 5);
  EXPECT_EQ(grid.SetFieldVisible(kMember1, true), 0);
  EXPECT_EQ(grid.RowCount(), 6);

  int ids[3] = {0, 0, -7};
  EXPECT_EQ(grid.GetExpandedFieldIds(ids, 2), 2);
  EXPECT_EQ(ids[0], kGroupHead);
  EXPECT_EQ(ids[1], kAfterGroup);
  EXPECT_EQ(ids[2], -7);  // nothing past the capacity
  EXPECT_EQ(grid.GetExpandedFieldIds(ids, 1), 1);

  EXPECT_EQ(grid.DeleteField(2), 0);  // a hidden row
  EXPECT_EQ(grid.RowCount(), 6);
  EXPECT_EQ(grid.DeleteField(999), 15440);
  grid.SelectFieldById(1);
  EXPECT_EQ(grid.GetSelectedFieldId(), 1);
  EXPECT_EQ(grid.DeleteField(1), 0);
  EXPECT_EQ(grid.GetSelectedFieldId(), 0);
  EXPECT_EQ(grid.RowCount(), 5);

  grid.Clear();
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.FVisibleFieldCount, 0);
  EXPECT_EQ(grid.GetExpandedFieldIds(ids, 3), 0);
  EXPECT_EQ(grid.GetSelectedFieldId(), 0);
}

TEST_F(GridFixture, HidingTheLastVisibleRowLeavesOnlyTheHeader) {
  std::int32_t v = 0;
  grid.AddIntField(1, 0, "Only", 0, &v, 0);
  EXPECT_EQ(grid.SetFieldVisible(1, false), 0);
  EXPECT_EQ(grid.RowCount(), 1);
}

// ---- editing ------------------------------------------------------------------

struct EditFixture : GridFixture {
  EditFixture() {
    saved = DecimalSeparator;
    DecimalSeparator = '.';
  }
  ~EditFixture() override { DecimalSeparator = saved; }
  char saved;
};

TEST_F(EditFixture, EditBoxCommitsWithinRangesAndRefusesOutside) {
  const struct {
    std::int32_t min, max;
    double rmin, rmax;
    bool real;
    const char* typed;
    bool stored;
  } cases[] = {
      {1, 10, 0, 0, false, "10", true},    {1, 10, 0, 0, false, "11", false},
      {1, 10, 0, 0, false, "0", false},    {0, 0, 0, 0, false, "12345", true},
      {0, 0, 0.5, 2.5, true, "2.5", true}, {0, 0, 0.5, 2.5, true, "2.6", false},
      {0, 0, 0.5, 2.5, true, "0.4", false},
  };
  for (const auto& c : cases) {
    grid.Clear();
    std::int32_t value = 5;
    double real = 1.0;
    if (c.real)
      grid.AddRealField(1, &real, "R", 0, c.rmax, c.rmin);
    else
      grid.AddIntField(1, c.min, "I", 0, &value, c.max);
    grid.offers.clear();
    grid.SelectFieldById(1);
    TypeAndEnter(grid.TextEditor(), c.typed);
    if (c.real) {
      EXPECT_EQ(real, c.stored ? std::stod(c.typed) : 1.0) << c.typed;
      EXPECT_EQ(grid.TextEditor()->Text(), c.stored ? AnsiString(c.typed) : AnsiString("1")) << c.typed;
    } else {
      EXPECT_EQ(value, c.stored ? std::stoi(c.typed) : 5) << c.typed;
      EXPECT_EQ(grid.TextEditor()->Text(), c.stored ? AnsiString(c.typed) : AnsiString("5")) << c.typed;
    }
    // Out-of-range values are refused before the derived editor is asked.
    EXPECT_EQ(grid.offers.size(), c.stored ? 1u : 0u) << c.typed;
    EXPECT_EQ(grid.changed.size(), c.stored ? 1u : 0u) << c.typed;
    grid.changed.clear();
  }
}

TEST_F(EditFixture, TextRowsTrimUnlessAskedAndRefusalsShowTheStoredValue) {
  TFixedText<32> plain{}, kept{}, secret{};
  plain.Set("old");
  kept.Set("old");
  secret.Set("pw");
  std::int32_t hex = 255;
  grid.AddTextField(1, plain, "Plain", 0);
  grid.AddTextField(2, kept, "Kept", pfKeepBlanks);
  grid.AddTextField(3, secret, "Secret", pfMasked);
  grid.AddIntField(4, 0, "Hex", pfHex, &hex, 0);

  grid.SelectFieldById(1);
  TypeAndEnter(grid.TextEditor(), "  word  ");
  EXPECT_EQ(plain.View(), "word");
  grid.SelectFieldById(2);
  TypeAndEnter(grid.TextEditor(), "  word  ");
  EXPECT_EQ(kept.View(), "  word  ");
  // A text that begins or ends with a letter outside Windows-1252 loses its
  // blanks, never a piece of the letter (its mark's first byte is no blank).
  {
    const std::string typed = "\xD0\x96\xD1\x83\xD0\xBA \xCE\xA9";
    AnsiString held;
    AppendUtf8KeepingCharacters(held, typed.data(), typed.size());
    grid.SelectFieldById(1);
    grid.TextEditor()->Edit()->selectAll();
    grid.TextEditor()->Edit()->insert(QString::fromUtf8(("  " + typed + "  ").c_str()));
    KeyOn(grid.TextEditor()->Edit(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(plain.Get(), held);
  }

  grid.acceptOffers = false;
  grid.SelectFieldById(3);
  EXPECT_EQ(grid.TextEditor()->PasswordChar(), '#');
  TypeAndEnter(grid.TextEditor(), "other");
  EXPECT_EQ(secret.View(), "pw");
  EXPECT_EQ(grid.TextEditor()->PasswordChar(), '#');
  EXPECT_EQ(grid.TextEditor()->Text(), "pw");

  grid.SelectFieldById(4);
  EXPECT_EQ(grid.TextEditor()->Text(), "FF");
  TypeAndEnter(grid.TextEditor(), "1F");
  EXPECT_EQ(grid.offeredValues.back(), 0x1F);
  EXPECT_EQ(hex, 255);
  EXPECT_EQ(grid.TextEditor()->Text(), "FF");
}

// A row that names a file or folder takes what is typed through the one
// judgement of names from outside: Ωlib (which "?" would make the ?lib
// beside it) and a name with a blank at an end are refused in a box that
// names them, the row keeping its value; Área, and nothing, are taken as
// typed.
TEST_F(EditFixture, APathRowTakesATypedNameAsTypedOrRefusesItByName) {
  TScriptedUiServices ui;
  ui.SetHasDisplay(true);
  SetUiServices(&ui);
  AnsiString folder = "/old/";
  grid.AddFileField(1, &folder, "Folder", pfPath);
  const struct {
    const char* Typed;
    bool Taken;
  } cases[] = {{"/tmp/\xce\xa9lib/", false}, {"/tmp/lib /", false}, {" /tmp/lib", false},
               {"/tmp/\xc3\x81rea/", true},  {"", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    ui.Clear();
    const AnsiString before = folder;
    grid.SelectFieldById(1);
    QLineEdit* edit = grid.TextEditor()->Edit();
    edit->selectAll();
    edit->insert(QString::fromUtf8(c.Typed));
    KeyOn(edit, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    if (c.Taken) {
      EXPECT_EQ(folder, FromOsPath(c.Typed));
      EXPECT_TRUE(ui.Calls().empty());
      continue;
    }
    EXPECT_EQ(folder, before);
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_NE(AnsiToShownUtf8(ui.Calls()[0].Text).find(c.Typed), std::string::npos) << ui.Calls()[0].Text;
  }
  SetUiServices(nullptr);
}

TEST_F(EditFixture, KeysSkipReadOnlyRowsAndGroupTitles) {
  std::int32_t a = 1, b = 2, c = 3, d = 4;
  grid.AddIntField(1, 0, "A", 0, &a, 0);
  grid.AddIntField(2, 0, "Locked", pfReadOnly, &b, 0);
  grid.AddGroupField(kGroupHead, pfGroupHead | pfExpanded, "Group");
  grid.AddIntField(3, 0, "C", pfGroupMember, &c, 0);
  grid.AddIntField(4, 0, "D", pfGroupMember, &d, 0);

  grid.SelectFieldById(1);
  QWidget* edit = grid.TextEditor()->Edit();
  KeyOn(edit, Qt::Key_Up);  // first data row: nothing
  EXPECT_EQ(grid.GetSelectedFieldId(), 1);
  KeyOn(edit, Qt::Key_Down);
  EXPECT_EQ(grid.GetSelectedFieldId(), 3);
  EXPECT_EQ(grid.Selection().Top, 4);
  KeyOn(grid.TextEditor()->Edit(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  EXPECT_EQ(grid.GetSelectedFieldId(), 4);
  KeyOn(grid.TextEditor()->Edit(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  EXPECT_EQ(grid.GetSelectedFieldId(), 4);  // the last editable row stays
  EXPECT_EQ(grid.Selection().Top, 5);
  KeyOn(grid.TextEditor()->Edit(), Qt::Key_Up);
  KeyOn(grid.TextEditor()->Edit(), Qt::Key_Up);
  EXPECT_EQ(grid.GetSelectedFieldId(), 1);

  // Clicks: a read-only value cell and any name cell select nothing.
  const TRect locked = grid.CellRect(1, 2);
  MouseOn(Viewport(grid), QEvent::MouseButtonPress, locked.Left + 40, locked.Top + 3);
  EXPECT_EQ(grid.Selection().Top, 1);
  const TRect name = grid.CellRect(0, 4);
  MouseOn(Viewport(grid), QEvent::MouseButtonPress, name.Left + 40, name.Top + 3);
  EXPECT_EQ(grid.Selection().Top, 1);
  const TRect value = grid.CellRect(1, 5);
  MouseOn(Viewport(grid), QEvent::MouseButtonPress, value.Left + 40, value.Top + 3);
  EXPECT_EQ(grid.Selection().Top, 5);
}

// Up and Down walk the rows from whichever editor has the keys (a text
// box, a list, the button of an action or a dialog row), and the keys stay
// in the grid, which marks the row they are on.
TEST_F(EditFixture, UpAndDownWalkEveryKindOfRowAndTheKeysStayInTheGrid) {
  std::int32_t a = 1, b = 2, pick = 0;
  AnsiString action = "click to export", font = "Tahoma";
  TStringList choices;
  choices.Add("one");
  choices.Add("two");
  grid.AddIntField(1, 0, "A", 0, &a, 0);
  grid.AddActionField(2, &action, "Export", 0);
  grid.AddListField(3, &choices, "Pick", 0, &pick);
  grid.AddFontField(4, &font, "Font", 0);
  grid.AddIntField(5, 0, "B", 0, &b, 0);
  host.form->Window()->activateWindow();
  QApplication::setActiveWindow(host.form->Window());
  grid.SelectFieldById(1);
  grid.FocusEditor();
  QApplication::processEvents();
  const auto inGrid = [&] {
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == grid.Widget() || grid.Widget()->isAncestorOf(focus));
  };
  ASSERT_TRUE(inGrid());
  struct Step {
    Qt::Key key;
    int row;  // the field the keys reach
  };
  const Step steps[] = {{Qt::Key_Down, 2}, {Qt::Key_Down, 3}, {Qt::Key_Down, 4}, {Qt::Key_Down, 5},
                        {Qt::Key_Down, 5}, {Qt::Key_Up, 4},   {Qt::Key_Up, 3},   {Qt::Key_Up, 2},
                        {Qt::Key_Up, 1},   {Qt::Key_Up, 1}};
  for (const Step& step : steps) {
    QWidget* from = QApplication::focusWidget();
    ASSERT_NE(from, nullptr);
    SCOPED_TRACE(std::string(step.key == Qt::Key_Down ? "Down" : "Up") + " from " +
                 from->metaObject()->className() + " to row " + std::to_string(step.row));
    QTest::keyClick(from, step.key);
    QApplication::processEvents();
    EXPECT_EQ(grid.GetSelectedFieldId(), step.row);
    EXPECT_TRUE(inGrid()) << "the keys left the grid for "
                                   << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    // The row with the keys is marked: its name is drawn on the selection's colour.
    const TRect name = Cell(0, grid.Selection().Top);
    bool marked = false;
    for (const TCanvasCall& c : PaintOf(grid))
      if (c.What == TCanvasCall::FillRect && c.Left == name.Left && c.Top == name.Top && c.Color == grid.FCurrentRowColor) marked = true;
    EXPECT_TRUE(marked) << "no current row shown";
  }
}

TEST_F(EditFixture, AnEditorLeftOnAnotherRowStoresNothing) {
  std::int32_t a = 1, locked = 2;
  grid.AddIntField(1, 0, "A", 0, &a, 0);
  grid.AddIntField(2, 0, "Locked", pfReadOnly, &locked, 0);
  grid.SelectFieldById(1);
  // The click on the read-only value cell is refused, but leaves that row as
  // the grid's current field while the edit box still shows row 1.
  const TRect cell = grid.CellRect(1, 2);
  MouseOn(Viewport(grid), QEvent::MouseButtonPress, cell.Left + 40, cell.Top + 3);
  ASSERT_TRUE(grid.TextEditor()->Visible());
  TypeAndEnter(grid.TextEditor(), "9");
  EXPECT_EQ(a, 1);
  EXPECT_EQ(locked, 2);
  EXPECT_TRUE(grid.offers.empty());
  EXPECT_TRUE(grid.changed.empty());
  EXPECT_EQ(grid.TextEditor()->Text(), "1");
}

TEST_F(EditFixture, ExpanderClicksToggleOnlyInsideTheBox) {
  std::int32_t v = 0;
  grid.AddGroupField(kGroupHead, pfGroupHead, "G");
  grid.AddIntField(kMember1, 0, "M", pfGroupMember, &v, 0);
  std::int32_t after = 0;
  grid.AddIntField(kAfterGroup, 0, "After", 0, &after, 0);
  const int pitch = grid.DefaultRowHeight() + 1;
  const int y = pitch + 6 + 5;  // inside the box of grid row 1
  const struct {
    int x;
    bool toggles;
  } clicks[] = {{1, false}, {15, false}, {2, true}, {14, true}};
  bool expanded = false;
  for (const auto& c : clicks) {
    MouseOn(Viewport(grid), QEvent::MouseButtonPress, c.x, y);
    if (c.toggles) expanded = !expanded;
    int index = 0;
    EXPECT_EQ((grid.FindField(kGroupHead, index)->FFlags & pfExpanded) != 0, expanded) << c.x;
    EXPECT_EQ(grid.RowCount(), expanded ? 4 : 3) << c.x;
  }
  // Collapsing the group of the selected member moves the selection past the group.
  grid.SetFieldExpanded(kGroupHead, true);
  grid.SelectFieldById(kMember1);
  EXPECT_EQ(grid.GetSelectedFieldId(), kMember1);
  grid.SetFieldExpanded(kGroupHead, false);
  EXPECT_EQ(grid.GetSelectedFieldId(), kAfterGroup);
}

TEST_F(EditFixture, DropDownRowsStoreTheChoice) {
  bool flag = false;
  std::int32_t selected = 20;
  TStringList entries;
  entries.AddObject("ten", reinterpret_cast<void*>(static_cast<std::intptr_t>(10)));
  entries.AddObject("twenty", reinterpret_cast<void*>(static_cast<std::intptr_t>(20)));
  grid.AddBoolField(1, "No", "Flag", 0, &flag, "Yes");
  grid.AddItemSelectField(2, &entries, "Pick", 0, &selected);

  grid.SelectFieldById(1);
  TPropInPlaceCBox* combo = grid.ComboEditor();
  ASSERT_EQ(combo->Items()->Count(), 2);
  EXPECT_EQ(combo->Items()->Strings(0), "No");
  EXPECT_EQ(combo->Items()->Strings(1), "Yes");
  combo->SetItemIndex(1);
  combo->OnChange(combo);
  EXPECT_TRUE(flag);
  EXPECT_EQ(grid.changed, std::vector<int>{1});

  grid.SelectFieldById(2);
  EXPECT_EQ(combo->ItemIndex(), 1);
  combo->SetItemIndex(0);
  combo->OnChange(combo);
  EXPECT_EQ(grid.offeredValues.back(), 10);
  EXPECT_EQ(selected, 10);
  grid.acceptOffers = false;
  combo->SetItemIndex(1);
  combo->OnChange(combo);
  EXPECT_EQ(selected, 10);
  EXPECT_EQ(combo->ItemIndex(), 0);
}

TEST_F(EditFixture, ColourAndFontDialogs) {
  TScriptedUiServices ui;
  SetUiServices(&ui);
  std::uint32_t colour = 0x00123456;
  AnsiString font = "F:0,0,0,0,0,10,Tahoma";
  grid.AddColorField(1, &colour, "Colour", 0);
  grid.AddFontField(2, &font, "Font", pfFontNoEffects);

  const struct {
    const char* button;
    std::size_t offers;
  } colourCases[] = {{"btCancel", 0}, {"btConfirm", 1}};
  for (const auto& c : colourCases) {
    grid.offers.clear();
    SetModalFormHook([&](TForm* f) { dynamic_cast<TButton*>(f->FindComponent(c.button))->Click(); });
    grid.SelectFieldById(1);
    grid.ButtonEditor()->Click();
    // A confirmed unchanged colour is still offered and stored.
    EXPECT_EQ(grid.offers.size(), c.offers) << c.button;
    EXPECT_EQ(colour, 0x00123456u) << c.button;
  }
  SetModalFormHook(nullptr);

  grid.SelectFieldById(2);
  grid.offers.clear();
  ui.QueueCancel();
  grid.ButtonEditor()->Click();
  EXPECT_TRUE(grid.offers.empty());
  ui.QueueFileName("F:0,0,0,0,0,10,Tahoma");  // unchanged: not offered
  grid.ButtonEditor()->Click();
  EXPECT_TRUE(grid.offers.empty());
  ui.QueueFileName("F:1,0,0,0,0,10,Tahoma");
  grid.ButtonEditor()->Click();
  EXPECT_EQ(grid.offers, std::vector<int>{2});
  EXPECT_EQ(font, "F:1,0,0,0,0,10,Tahoma");
  const auto calls = ui.Calls();
  ASSERT_FALSE(calls.empty());
  SetUiServices(nullptr);
}

TEST_F(EditFixture, SelectionByIdAndNameWidth) {
  std::int32_t a = 0, b = 0;
  grid.AddIntField(1, 0, "A", 0, &a, 0);
  grid.AddIntField(2, 0, "B", 0, &b, 0);
  grid.SelectFieldById(2);
  EXPECT_EQ(grid.GetSelectedFieldId(), 2);
  grid.SelectFieldById(99);  // unknown: nothing changes
  EXPECT_EQ(grid.GetSelectedFieldId(), 2);
  grid.SetNameColumnWidth(60);
  EXPECT_EQ(grid.GetNameColumnWidth(), 80);
  grid.SetNameColumnWidth(200);
  EXPECT_EQ(grid.GetNameColumnWidth(), 200);
}

}  // namespace
