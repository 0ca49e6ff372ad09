// The grid's row conversions, font texts and numeric value texts: no widget needed.
#include <gtest/gtest.h>

#include <cstring>

#include "core/MessageTexts.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "vcl/FontText.h"
#include "ui/framework/PropEditorField.h"
#include "ui/framework/PropValueTexts.h"
#include "vcl/Graphics.h"

namespace {

// Packs a plain number into the object slot of a string list entry. The pointer is compared as a
// number and must not be dereferenced.
void* FieldObject(std::intptr_t v) { return reinterpret_cast<void*>(v); }

TEST(PropEditorFieldTest, CaptionsAndKinds) {
  std::int32_t value = 255;
  TPropEditorField plain;
  // With a null caption the row takes the message text of its id; the named row below shows that a
  // given caption wins over it.
  plain.InitInteger(15440, 0, nullptr, pfHex, &value, 1000);
  EXPECT_EQ(plain.FKind, pkHexInteger);
  EXPECT_EQ(plain.GetCaptionText(), GetMessageText(15440));
  EXPECT_EQ(plain.GetDisplayText(), "FF");

  TPropEditorField named;
  named.InitInteger(15440, 0, "Limit", 0, &value, 1000);
  EXPECT_EQ(named.FKind, pkInteger);
  EXPECT_EQ(named.GetCaptionText(), "Limit");
  EXPECT_EQ(named.GetDisplayText(), "255");

  TPropEditorField group;
  group.InitGroup(1, pfGroupHead, "Comms");
  EXPECT_EQ(group.GetCaptionText(), "");
  EXPECT_EQ(group.GetDisplayText(), "Comms");
  // Expanding sets a flag on a group head only. The same call on the member row further down
  // leaves its flags as they were.
  group.SetExpanded(true);
  EXPECT_EQ(group.FFlags, pfGroupHead | pfExpanded);
  TPropEditorField member;
  member.InitGroup(2, pfGroupMember, "m");
  member.SetExpanded(true);
  EXPECT_EQ(member.FFlags, pfGroupMember);
}

TEST(PropEditorFieldTest, NarrowIntegersTouchOnlyTheirBytes) {
  // Three single bytes lie side by side without padding, so a write wider than one byte would
  // change a neighbour.
  struct {
    std::uint8_t before = 0xAA;
    std::uint8_t value = 0xFF;
    std::uint8_t after = 0xBB;
  } bytes;
  TPropEditorField row;
  row.InitInteger(1, -128, "b", pfInt8, &bytes.value, 127);
  EXPECT_EQ(row.GetIntValue(), -1);
  // Flags are consulted at each access, so the same byte 0xFF turns from -1 to 255 without a new
  // Init call.
  row.FFlags |= pfUnsigned;
  EXPECT_EQ(row.GetIntValue(), 255);
  // 300 is 0x12C and its low byte 0x2C is 44. The row's upper bound of 127 is not applied by
  // `SetIntValue`.
  row.SetIntValue(300);
  EXPECT_EQ(bytes.value, 44);
  EXPECT_EQ(bytes.before, 0xAA);
  EXPECT_EQ(bytes.after, 0xBB);

  std::int16_t word[2] = {-2, 7};
  TPropEditorField wide;
  wide.InitInteger(1, 0, "w", pfInt16 | pfInt8 | pfUnsigned, word, 10);  // 8 bits win
  // -2 is stored as 0xFFFE, and with the 8-bit flag winning, only its low byte 0xFE is read,
  // unsigned.
  EXPECT_EQ(wide.GetIntValue(), 0xFE);
  wide.FFlags = pfInt16;
  EXPECT_EQ(wide.GetIntValue(), -2);
  wide.SetIntValue(0x12345);
  EXPECT_EQ(word[0], 0x2345);
  EXPECT_EQ(word[1], 7);
}

TEST(PropEditorFieldTest, ListsItemSelectAndTwoState) {
  TStringList entries;
  entries.Add("a");
  entries.Add("b");
  entries.Add("c");
  // Index 5 is past the three entries and must read as no selection. The row reads through the
  // pointer, so the later assignment of 2 shows at once.
  std::int32_t index = 5;
  TPropEditorField list;
  list.InitList(1, &entries, "l", 0, &index);
  EXPECT_EQ(list.GetListIndex(), -1);
  EXPECT_EQ(list.GetDisplayText(), "");
  index = 2;
  EXPECT_EQ(list.GetDisplayText(), "c");

  TStringList items;
  items.AddObject("ten", FieldObject(10));
  items.AddObject("twenty", FieldObject(20));
  items.AddObject("again", FieldObject(20));
  std::int32_t id = 20;
  TPropEditorField select;
  select.InitItemSelect(2, &items, "s", 0, &id);
  // The value is matched against the entries' numbers, not their positions. 20 occurs twice and
  // the first match, index 1, is taken.
  EXPECT_EQ(select.GetListIndex(), 1);
  EXPECT_EQ(select.GetDisplayText(), "twenty");
  id = 99;
  EXPECT_EQ(select.GetDisplayText(), "");
  select.SetListIndex(0);
  EXPECT_EQ(id, 10);
  // Clearing the selection stores 0, not -1, in the bound value.
  select.SetListIndex(-1);
  EXPECT_EQ(id, 0);

  struct {
    bool flag;
    std::uint8_t after[3] = {1, 2, 3};
  } state;
  // Assigning 7 to a bool would store true, so the byte is set directly. The row is to show any
  // such non-zero byte as "On".
  std::memset(&state.flag, 7, 1);
  TPropEditorField two;
  two.InitTwoState(3, "Off", "t", 0, &state.flag, "On");
  EXPECT_EQ(two.FKind, pkTwoState);
  EXPECT_EQ(two.GetDisplayText(), "On");
  two.SetListIndex(0);
  EXPECT_EQ(two.GetDisplayText(), "Off");
  two.SetListIndex(1);
  EXPECT_TRUE(state.flag);
  EXPECT_EQ(state.after[0], 1);
  EXPECT_EQ(state.after[1], 2);
  EXPECT_EQ(state.after[2], 3);
}

// A text row's commit keeps the text whole in its field, one longer than the
// field's bytes too (the item refused one over the limit before), and never
// writes past the field.
TEST(PropEditorFieldTest, TextIsKeptWholeAndNeverPastItsField) {
  // The lengths are 0, 3, 9 and 26 against a limit of 9: empty, short, exactly full and far too
  // long.
  for (const char* text : {"", "abc", "abcdefghi", "abcdefghijklmnopqrstuvwxyz"}) {
    struct {
      TFixedText<10> text;
      char guard[4] = {'x', 'x', 'x', 'x'};
    } buf;
    // Filling the field beforehand makes sure that the text read back, the empty one included,
    // comes from the commit.
    std::memset(static_cast<void*>(&buf.text), '-', sizeof buf.text);
    TPropEditorField row;
    row.InitText(1, buf.text, "t", 0);
    EXPECT_EQ(row.TextLimit(), 9u);
    row.SetValueText(text);
    EXPECT_EQ(buf.text.View(), text);
    EXPECT_EQ(std::memcmp(buf.guard, "xxxx", 4), 0);
    EXPECT_EQ(row.GetDisplayText(), text);
  }
}

TEST(PropEditorFieldTest, StringObjectsAndReals) {
  AnsiString font = "F:0,0,0,0,0,10,Tahoma";
  TPropEditorField row;
  row.InitFont(1, &font, "f", 0);
  row.SetValueText("F:1,0,0,0,0,12,Arial");
  EXPECT_EQ(font, "F:1,0,0,0,0,12,Arial");
  EXPECT_EQ(row.GetDisplayText(), font);

  double real = 2.5;
  TPropEditorField r;
  r.InitReal(2, &real, "r", 0, 10, 0);
  // Compared with `FloatToStr` rather than a literal, because the text depends on the current
  // decimal separator.
  EXPECT_EQ(r.GetDisplayText(), FloatToStr(2.5));

  std::uint32_t colour = 0xFF000008;
  TPropEditorField c;
  c.InitColor(3, &colour, "c", 0);
  // The colour is shown as a signed 32-bit number: 0xFF000008 less 2^32 is -16777208.
  EXPECT_EQ(c.GetDisplayText(), "-16777208");
}

TEST(FontTextTest, RoundTripsAndStyles) {
  for (const char* face : {"Courier New", "Times New Roman", "Tahoma"}) {
    TFont f;
    f.Name = face;
    f.Size = 11;
    f.Style = fsItalic | fsStrikeOut;
    f.Color = 0x00123456;
    const AnsiString text = FontToText(f);
    TFont g;
    ASSERT_EQ(TextToFont(g, text), 0) << text;
    // Texts are compared instead of fonts, so every part that the text carries has to survive the
    // trip, spaces in the face name included.
    EXPECT_EQ(FontToText(g), text);
  }
  TFont bold;
  bold.Name = "Tahoma";
  bold.Size = 10;
  bold.Style = fsBold;
  EXPECT_EQ(FontToText(bold), "F:1,0,0,0,0,10,Tahoma");

  TFont styled;
  styled.Style = fsBold | fsUnderline;
  ASSERT_EQ(TextToFont(styled, "F:0,0,0,0,0,9,Arial"), 0);
  // The style is replaced, not merged: bold and underline set before the call are gone after a
  // text with zero flags.
  EXPECT_EQ(styled.Style, 0u);
  // Any non-zero flag counts as set, here 2 for bold and -1 for italic, and is written back as 1.
  // Spaces ahead of the face name are dropped.
  ASSERT_EQ(TextToFont(styled, "F:2,-1,0,0,-16777208,9, Arial"), 0);
  EXPECT_EQ(styled.Style, fsBold | fsItalic);
  EXPECT_EQ(styled.Color, 0xFF000008u);
  EXPECT_EQ(styled.Name, "Arial");
  EXPECT_EQ(FontToText(styled), "F:1,1,0,0,-16777208,9,Arial");

  TFont longName;
  ASSERT_EQ(TextToFont(longName, "F:0,0,0,0,0,9," + AnsiString(150, 'n')), 0);
  // A face name of 150 characters is cut to 99, and the call still succeeds.
  EXPECT_EQ(longName.Name.size(), 99u);
}

TEST(FontTextTest, RejectsTextsThatDoNotScan) {
  // A space after a number fails, as does a name of spaces only. 4294967296 is 2^32 and does not
  // fit 32 bits. A refused text must leave the font untouched, so nothing may be assigned before
  // the whole text has scanned.
  for (const char* text : {"", "f:0,0,0,0,0,9,Arial", "0,0,0,0,0,9,Arial", "F:0,0,0,0,0,9,", "F:0,0,0,0,0,9,  ",
                           "F:0 ,0,0,0,0,9,Arial", "F:0,0,0,0,9,Arial", "F:0,0,x,0,0,9,Arial", "F:0,0,0,0,0,-,Arial",
                           "F:0,0,0,0,4294967296,9,Arial", "F:0,0,0,0,0,99999999999,Arial"}) {
    TFont f;
    f.Name = "Keep";
    f.Size = 7;
    f.Style = fsBold;
    EXPECT_EQ(TextToFont(f, text), -1) << text;
    EXPECT_EQ(f.Name, "Keep");
    EXPECT_EQ(f.Size, 7);
    EXPECT_EQ(f.Style, fsBold);
  }
  TFont spaced;
  // Spaces ahead of a number are accepted, in contrast to "0 ," above.
  EXPECT_EQ(TextToFont(spaced, "F: 1, 0,0,0,0, 12,Arial"), 0);
  EXPECT_EQ(spaced.Size, 12);
}

TEST(PropValueTextTest, NumericConversions) {
  // The largest 32-bit value is refused in both notations, while one less passes in decimal.
  // Hexadecimal reading stops at the first foreign character, so "1fzz" gives 0x1F, whereas
  // decimal refuses "12a" outright.
  const struct {
    int kind;  // 2 decimal, 3 hexadecimal
    const char* text;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {2, "2147483647", false, 0}, {2, "2147483646", true, 2147483646}, {2, "-12", true, -12},
      {2, "", false, 0},           {2, "12a", false, 0},                {2, "$10", false, 0},
      {2, "99999999999", false, 0}, {3, "7FFFFFFF", false, 0},           {3, "1fzz", true, 0x1F},
      {3, "0x10", true, 16},       {3, "zz", false, 0},                 {3, "", false, 0},
      {3, "FFFFFFFF", true, -1},   {3, "  a", true, 10},
  };
  for (const auto& c : cases) {
    std::int32_t v = 0;
    const bool ok = c.kind == 2 ? ParseIntValueText(c.text, v) : ParseHexValueText(c.text, v);
    EXPECT_EQ(ok, c.ok) << c.kind << " '" << c.text << "'";
    // The value is compared for accepted texts only; what a refused one leaves in `v` is not
    // checked.
    if (ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_EQ(HexValueText(-1), "FFFFFFFF");
  EXPECT_EQ(HexValueText(255), "FF");

  // The separator is a global, so it is put back at the end to keep later tests unaffected.
  const char saved = DecimalSeparator;
  DecimalSeparator = ',';
  double d = 0;
  EXPECT_TRUE(ParseRealValueText("1,5", d));
  EXPECT_DOUBLE_EQ(d, 1.5);
  EXPECT_FALSE(ParseRealValueText("1.5", d));
  EXPECT_FALSE(ParseRealValueText("", d));
  EXPECT_EQ(RealValueText(2.25), "2,25");
  DecimalSeparator = saved;
}

}  // namespace
