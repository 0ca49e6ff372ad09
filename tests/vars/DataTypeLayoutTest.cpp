/*
 * Checks what data types report about themselves: size and alignment, export layout, type codes,
 * validation findings, documentation tables and address maps. Each test builds named types with
 * the fixture's builders, and since a type refers to others by name, the answers depend on the
 * finder the fixture registers. Results come back as a return code plus reference arguments, and
 * findings are read from services.Compile, which keeps growing until a test clears it. Offsets,
 * addresses and column widths are carried from call to call, so a test resets them before it
 * starts a new measurement.
 */
#include "DataTypeTestSupport.h"

#include "compiler/iec/IECDataDef.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"
#include "vars/DataTypeLookup.h"
#include "vars/Variables.h"

namespace {

using dttest::DataTypeFixture;

class DataTypeLayoutTest : public DataTypeFixture {};

// One type's answers side by side: the size and alignment CalcSize gives, and the alignment
// CalcAlignment gives on its own. The two alignments are kept apart because they can differ, as
// for the enumeration over code 4, with 4 and 2.
struct SizeCase {
  int Size;
  std::uint16_t SizeAlignment;
  std::uint16_t Alignment;
};

// Both alignments start at 0 through the empty braces. The result code of CalcAlignment is
// dropped, so a type it cannot resolve shows here only as an alignment of 0, as with Lower.
SizeCase SizeOf(const TDataType* t, bool pad = false, bool round = false) {
  SizeCase c{};
  c.Size = t->CalcSize(pad, round, c.SizeAlignment);
  t->CalcAlignment(c.Alignment);
  return c;
}

TEST_F(DataTypeLayoutTest, SizeAndAlignmentFollowTheDerivation) {
  auto check = [](const TDataType* t, int size, std::uint16_t sizeAlign, std::uint16_t align) {
    const SizeCase c = SizeOf(t);
    EXPECT_EQ(c.Size, size) << t->Name;
    EXPECT_EQ(c.SizeAlignment, sizeAlign) << t->Name;
    EXPECT_EQ(c.Alignment, align) << t->Name;
  };
  check(Direct("D", "DINT"), 4, 4, 4);
  // Ten elements of 2 bytes give 20. A dimension of blanks counts as a single element, so Blank
  // has 2 bytes, while a text length without a range gives no elements and a size of 0.
  check(Array("A", "INT", "[1..10]"), 20, 2, 2);
  check(Array("Blank", "INT", "  "), 2, 2, 2);
  check(Array("NoRange", "INT", ":20"), 0, 2, 2);
  // A text as the C declares it: a STRING its length and a zero, a WSTRING
  // its buffer of 16-bit units.
  check(Struct("Str", {{"s", "STRING"}}), 247, 1, 1);
  check(Struct("Str4", {{"s", "STRING", ":4"}}), 5, 1, 1);
  check(Direct("DStr", "STRING"), 247, 1, 1);
  check(Array("WStrs", "WSTRING", "[1..2]"), 1024, 2, 2);
  check(Subrange("U", 6, 0, 10), 1, 1, 1);
  check(Enum("E", {{"A", "0", ""}}, 4), 4, 4, 2);
  // No base chosen yet: the INT the type is read back as.
  check(Enum("Fresh", {}, 0), 2, 2, 2);
  check(Struct("Empty", {}), 0, 0, 0);
  // Both dimensions multiply: 0..1 has two values and 1..3 has three, so six INTs take 12 bytes.
  check(Struct("Two", {{"m", "INT", "[0..1, 1..3]"}}), 12, 2, 2);

  TDataType* s = Struct("BID", {{"b", "BYTE"}, {"i", "INT"}, {"d", "DINT"}});
  // Indexed by flags, where bit 1 is pad and bit 0 is round. Packed, the members take 1 + 2 + 4 =
  // 7 bytes. Rounding alone lifts the total to 8, the next multiple of the alignment 4. Padding
  // gives 12, three members at 4 bytes each, and rounding has nothing left to add.
  const int expected[4] = {7, 8, 12, 12};
  for (int flags = 0; flags < 4; ++flags) {
    std::uint16_t a = 0;
    EXPECT_EQ(s->CalcSize(flags & 2, flags & 1, a), expected[flags]) << flags;
    EXPECT_EQ(a, 4);
  }
  // Without padding or rounding the elements follow each other directly: 10 times 7 is 70, though
  // the alignment reported is still 4.
  check(Array("ArrS", "BID", "[1..10]"), 70, 4, 4);
  // A nested structure raises the outer alignment.
  check(Struct("Outer", {{"b", "BYTE"}, {"n", "BID"}}), 8, 4, 4);
  // Another case than the table's is no elementary name.
  check(Struct("Lower", {{"i", "int"}}), 0, 0, 0);
}

TEST_F(DataTypeLayoutTest, CyclicTypesEndTheWalks) {
  // CA and CB name each other, and Self holds itself as a member, so both a derivation chain and a
  // member walk would run forever without a stop. CB need not exist yet when CA is built, because
  // the base is stored as a name.
  TDataType* a = Direct("CA", "CB");
  Direct("CB", "CA");
  TDataType* self = Struct("Self", {{"x", "INT"}, {"me", "Self"}});
  // A value no alignment has, so that the 0 expected below proves CalcSize wrote to it.
  std::uint16_t align = 9;
  EXPECT_EQ(a->CalcSize(true, true, align), 0);
  EXPECT_EQ(align, 0);
  align = 0;
  EXPECT_EQ(a->CalcAlignment(align), 35321);
  EXPECT_EQ(align, 0);
  EXPECT_EQ(self->CalcAlignment(align), 35321);
  EXPECT_EQ(self->CalcSize(false, false, align), 0);
  std::uint16_t mis = 0, offset = 0;
  EXPECT_EQ(self->CheckExportAlignment(1, 2, mis, offset), 35321);
  int w = 0, t = 0, address = 0, error = 0;
  // The address walk reports the cycle as -1 in its error argument, not as the 35321 the alignment
  // calls return.
  self->GenAddressMap(w, t, address, 0, error);
  EXPECT_EQ(error, -1);
  EXPECT_EQ(TDataTypes::GetTypeCode("CA", true), 0);
  EXPECT_EQ(a->TypeCodeOfName("CA"), 0);
}

TEST_F(DataTypeLayoutTest, ExportAlignmentFindsTheFirstMisplacedMember) {
  // The offset is both input and output: a check starts where it stands and leaves it behind the
  // last member. That is why it is set to 0 before each independent structure. For Fits the
  // members start at 0, 1, 2 and 4, and the DINT ends at 8.
  std::uint16_t mis = 0, offset = 0;
  EXPECT_EQ(Struct("Fits", {{"a", "BYTE"}, {"b", "BYTE"}, {"c", "INT"}, {"d", "DINT"}})
                ->CheckExportAlignment(1, 4, mis, offset),
            0);
  EXPECT_EQ(offset, 8);

  offset = 0;
  TDataType* bad = Struct("Bad", {{"a", "BYTE"}, {"d", "DINT"}});
  // The BYTE moves the offset to 1, and a DINT there is 1 byte past a multiple of 4, which is the
  // value mis receives. The caller gets the summary code 35135, while the posted message carries
  // the precise 35322 with the member's name.
  EXPECT_EQ(bad->CheckExportAlignment(1, 4, mis, offset), 35135);
  EXPECT_EQ(mis, 1);
  ASSERT_EQ(services.Compile.size(), 1u);
  EXPECT_EQ(services.Compile[0].Item, bad->Id);
  EXPECT_EQ(services.Compile[0].Id, 35322);
  EXPECT_EQ(services.Compile[0].Text1, "d");
  EXPECT_NE(services.Compile[0].Text3.find("Campo d, do tipo Bad"), AnsiString::npos);

  // Nested: one message, from the inner type; the outer level passes 35135 on.
  services.Compile.clear();
  offset = 0;
  EXPECT_EQ(Struct("Wrap", {{"in", "Bad"}})->CheckExportAlignment(1, 4, mis, offset), 35135);
  ASSERT_EQ(services.Compile.size(), 1u);
  EXPECT_EQ(services.Compile[0].Item, bad->Id);

  offset = 0;
  // The single member is placed correctly, but the structure ends at 1 and does not fill its unit
  // of 4. This has its own code, apart from a misplaced member and from an unknown type.
  EXPECT_EQ(Struct("Short", {{"a", "BYTE"}})->CheckExportAlignment(1, 4, mis, offset), 35323);
  offset = 0;
  EXPECT_EQ(Struct("Unknown", {{"a", "NOPE"}})->CheckExportAlignment(1, 4, mis, offset), 35321);
  offset = 0;
  // A unit of 0 asks for no alignment and divides nothing.
  EXPECT_EQ(bad->CheckExportAlignment(1, 0, mis, offset), 0);
  EXPECT_EQ(offset, 5);

  // The offset moves on by the type's size even when the place is refused: the INT at 1 returns
  // 35322 and still leaves 3.
  struct { std::uint16_t Offset; int Result; std::uint16_t After; } ints[] = {{3, 0, 5}, {1, 35322, 3}};
  for (const auto& c : ints) {
    offset = c.Offset;
    EXPECT_EQ(TVariables::AccumulateTypeLayout("INT", 1, 4, offset, mis), c.Result) << c.Offset;
    EXPECT_EQ(offset, c.After);
  }
  // 6 is 2 past a multiple of 4, so mis becomes 2, and the offset still advances by 4 to 10.
  offset = 6;
  EXPECT_EQ(TVariables::AccumulateTypeLayout("DINT", 1, 4, offset, mis), 35322);
  EXPECT_EQ(mis, 2);
  EXPECT_EQ(offset, 10);
  // The offset has 16 bits and wraps: 65535 plus two BYTEs is 65537, which is stored as 1. No
  // error is returned for it.
  offset = 65535;
  EXPECT_EQ(TVariables::AccumulateTypeLayout("BYTE", 2, 1, offset, mis), 0);
  EXPECT_EQ(offset, 1);
  // A type without a known size cannot advance the offset, so it stays at 4.
  offset = 4;
  EXPECT_EQ(TVariables::AccumulateTypeLayout("NOPE", 1, 4, offset, mis), 35321);
  EXPECT_EQ(offset, 4);
  // The maximum is only ever raised here. A STRING aligns to 1 and leaves the 2 alone, an unknown
  // name leaves it too and is no error in this call, and LREAL lifts it to 8.
  std::uint16_t maximum = 2;
  EXPECT_EQ(TVariables::MaxTypeAlignment("STRING", maximum), 0);
  EXPECT_EQ(TVariables::MaxTypeAlignment("NOPE", maximum), 0);
  EXPECT_EQ(maximum, 2);
  EXPECT_EQ(TVariables::MaxTypeAlignment("LREAL", maximum), 0);
  EXPECT_EQ(maximum, 8);
}

TEST_F(DataTypeLayoutTest, TypeCodesFollowTheirOwnRules) {
  Direct("AliasInt", "INT");
  TDataType* aliasAlias = Direct("AliasAlias", "AliasInt");
  Direct("Me", "Me");
  Subrange("Small", 2, 0, 9);
  // Built on code 4, yet the table below expects 3 for Color: a lookup by name does not hand out
  // the base code stored in the enumeration.
  TDataType* e = Enum("Color", {{"RED", "0", ""}}, 4);
  TDataType* arr = Array("Reals", "REAL", "[1..3]");
  TDataType* s = Struct("Rec", {{"x", "INT"}});
  Array("Recs", "Rec", "[1..2]");
  Type("Seven", 7);
  // Follow is the answer when derivations are followed to their end, Plain when they are not.
  // AliasInt names an elementary type directly and gives 3 both ways, whereas AliasAlias needs a
  // second step and gives 50 when not followed. Reals yields its element's code only when
  // followed. Me never reaches an elementary type and gives 0 when followed. User types are found
  // in either case, as aliasint shows, but int is not taken for INT.
  struct { const char* Name; int Follow; int Plain; } cases[] = {
      {"", 0, 0},          {"INT", 3, 3},       {"int", 0, 0},      {"AliasInt", 3, 3}, {"AliasAlias", 3, 50},
      {"Me", 0, 50},       {"Small", 2, 2},     {"Color", 3, 3},    {"Reals", 10, 50},  {"Rec", 50, 50},
      {"Recs", 50, 50},    {"Seven", 0, 0},     {"aliasint", 3, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TDataTypes::GetTypeCode(c.Name, true), c.Follow) << c.Name;
    EXPECT_EQ(TDataTypes::GetTypeCode(c.Name, false), c.Plain) << c.Name;
  }
  // Seen from a data type, its own kind decides.
  EXPECT_EQ(s->TypeCodeOfName("DINT"), 4);
  EXPECT_EQ(s->TypeCodeOfName("Color"), 50);
  EXPECT_EQ(s->TypeCodeOfName("nothing"), 0);
  // The enumeration answers 7 for its own name, where the structure above got 50 for the same
  // name.
  EXPECT_EQ(e->TypeCodeOfName("Color"), 7);
  EXPECT_EQ(arr->TypeCodeOfName("Reals"), 10);
  EXPECT_EQ(aliasAlias->TypeCodeOfName("AliasAlias"), 3);

  TStringList names;
  int index = 0;
  // From here on no user type can be found by name, so everything that needs the lookup has to
  // stand above this line.
  SetDataTypeFinder(nullptr);  // no current resource: the elementary names only
  TDataTypes::FillTypeNameList(&names, "DINT", index);
  EXPECT_EQ(names.Count(), 21);
  EXPECT_EQ(index, 3);
  // The list holds no Rec without a finder, and index has to be overwritten with -1 rather than
  // keep the 3 of the previous call.
  TDataTypes::FillTypeNameList(&names, "Rec", index);
  EXPECT_EQ(index, -1);

  // The enumeration is listed twice. With a list for repeated names, its second occurrence goes
  // there and all keeps two names; without one, all three entries land in all.
  TItemList items{e, s, e};
  TStringList all, repeated;
  TDataTypes::AddDataTypeNames(items, &all, &repeated);
  EXPECT_EQ(all.Count(), 2);
  EXPECT_EQ(repeated.Count(), 1);
  all.Clear();
  TDataTypes::AddDataTypeNames(items, &all, nullptr);
  EXPECT_EQ(all.Count(), 3);
}

namespace {
// Sets the start value the Enum builder has no parameter for, and returns the same type so that
// the call fits inside the table of cases.
TDataType* Started(TDataType* enumeration, const AnsiString& start) {
  enumeration->Def.dt_enun_i_val = start;
  return enumeration;
}
}  // namespace

TEST_F(DataTypeLayoutTest, ValidationPostsEveryFindingOfTheDefinition) {
  const AnsiString longName(32, 'a');
  const AnsiString longest(31, 'a');
  // The limit counts the characters between the quotes: most has 246 and is accepted for a STRING
  // without a length, past has one more and is refused.
  const AnsiString most = "'" + AnsiString(246, 'x') + "'", past = "'" + AnsiString(247, 'x') + "'";
  // Point and Mode are targets for the cases below, which refer to them by name.
  Struct("Point", {{"x", "INT"}});
  Enum("Mode", {{"STOP", "", ""}, {"RUN", "", ""}});
  struct Case {
    TDataType* Type;
    // The order counts, since the whole vector is compared. The text is a member's name when the
    // finding concerns that member, and "0" when it concerns the type itself. An empty vector
    // means the definition is accepted.
    std::vector<std::pair<int, AnsiString>> Findings;  // id, first text
  };
  // Building a type posts nothing that is looked at; validation runs in the loop below, when all
  // these types exist, so a case may name another one whatever their order. One definition can
  // give several findings: BadVal has its first value refused with 35266, then its unnamed second
  // item gives 35255 and that item's value 12x gives 35266 again. Names of members are compared
  // without regard to case, so Dup with a, a and A gives two findings. The array limits are tested
  // at their edge: 1..10000 passes, while 0..10000 has 10001 elements and fails.
  const std::vector<Case> cases = {
      {Type("K7", 7), {{35251, "0"}}},
      {Type("Neg", -1), {{35251, "0"}}},
      {Direct("INT", "INT"), {{35251, "0"}}},
      {Direct("ToStruct", "Point"), {{35252, "0"}}},
      {Direct("NoBase", ""), {{35252, "0"}}},
      {Direct("BadInit", "INT", "40000"), {{35259, "0"}}},
      {Subrange("Down", 3, 10, 5), {{35254, "0"}}},
      {Subrange("Init20", 3, 1, 10, "20"), {{35259, "0"}}},
      // Said once, for what it is: no literal of the base type.
      {Subrange("InitText", 3, 1, 10, "x"), {{35259, "0"}}},
      {Subrange("Wide", 5, 8589934592LL, 1099511627776LL, "17179869184"), {}},
      {Subrange("SintBounds", 2, -200, 5), {{35262, "0"}}},
      {Enum("None", {}), {{35255, "0"}}},
      {Enum("AB", {{"A", "", ""}, {"B", "1", ""}}), {}},
      // Its own start value names an item as a declaration's does; a
      // namespace names none outside a library.
      {Started(Enum("StartB", {{"A", "", ""}, {"B", "", ""}}), "b"), {}},
      {Started(Enum("StartQ", {{"A", "", ""}, {"B", "", ""}}), "StartQ#B"), {}},
      {Started(Enum("StartC", {{"A", "", ""}, {"B", "", ""}}), "C"), {{35259, "0"}}},
      {Started(Enum("StartO", {{"A", "", ""}, {"B", "", ""}}), "Mode#B"), {{35259, "0"}}},
      {Started(Enum("StartN", {{"A", "", ""}, {"B", "", ""}}), "Drv.B"), {{35259, "0"}}},
      {Enum("BadVal", {{"A", "-2147483648", ""}, {"", "12x", ""}}), {{35266, "0"}, {35255, "0"}, {35266, "0"}}},
      // An item's value in each form of an IEC integer literal, as the C
      // definition takes it; the earlier files' hex forms are none.
      {Enum("IecVal", {{"A", "16#10", ""}, {"B", "2#1_0001", ""}, {"C", " 1_000 ", ""}, {"D", "-8#7", ""}}), {}},
      {Enum("HexVal", {{"A", "$10", ""}, {"B", "0x11", ""}}), {{35266, "0"}, {35266, "0"}}},
      {Array("NoDim", "INT", ""), {{35258, "0"}}},
      {Array("Max", "INT", "[1..10000]"), {}},
      {Array("TooLong", "INT", "[0..10000]"), {{35258, "0"}}},
      {Array("Nine", "INT", "[1..2,1..2,1..2,1..2,1..2,1..2,1..2,1..2,1..2]"), {{35258, "0"}}},
      {Array("Selfish", "Selfish", "[1..2]"), {{35252, "0"}}},
      {Array("BadVals", "INT", "[1..2]", "[1, 40000]"), {{35259, "0"}}},
      // Start values of the temporal types, in every spelling of their prefixes.
      {Struct("Shift", {{"start", "TOD", "", "TOD#22:00:00"}, {"stop", "TOD", "", "TIME_OF_DAY#6:00:00.5"},
                        {"stamp", "DT", "", "DT#2024-02-29-23:30:00"}, {"made", "DT", "", "DATE_AND_TIME#2000-01-01-00:00:00"},
                        {"day", "DATE", "", "D#2024-01-31"}, {"length", "TIME", "", "T#8h"}}),
       {}},
      {Struct("Early", {{"stamp", "DT", "", "DT#1999-12-31-23:00:00"}}), {{35259, "stamp"}}},
      // An enumeration's items are start values of the types made of it,
      // and nothing else is.
      {Direct("OverMode", "Mode", "RUN"), {}},
      {Direct("OverOver", "OverMode", "STOP"), {}},
      {Direct("OverModeBad", "Mode", "WALK"), {{35259, "0"}}},
      {Direct("OverModeNumber", "Mode", "1"), {{35259, "0"}}},
      {Array("Modes", "Mode", "[1..2]", "[RUN, STOP]"), {}},
      {Array("ModesOver", "OverMode", "[1..2]", "[STOP, RUN]"), {}},
      {Array("ModesBad", "Mode", "[1..2]", "[RUN, WALK]"), {{35259, "0"}}},
      {Struct("Line", {{"m", "Mode", "[1..2]", "[RUN, STOP]"}, {"n", "INT", "[1..3]", "[1, 2, 3]"},
                       {"a", "Modes", "", "[STOP, RUN]"}, {"o", "Mode", "[1..2]", "[RUN, 7]"},
                       {"q", "INT", "[1..2]", "[1, 2, 3]"}, {"e", "OverMode", "", "WALK"}}),
       {{35259, "o"}, {35259, "q"}, {35259, "e"}}},
      // A text holds its own length, or what a STRING holds where it gives
      // none: the C copies the start value into exactly that room.
      {Struct("Label", {{"t", "STRING", ":4", "'abcd'"}, {"u", "STRING", ":4", "'abcde'"}, {"v", "STRING", "", most},
                        {"w", "STRING", "", past}}),
       {{35259, "u"}, {35259, "w"}}},
      {Direct("Txt", "STRING", most), {}},
      {Direct("TxtPast", "STRING", past), {{35259, "0"}}},
      {Struct("NoMembers", {}), {{35264, "0"}}},
      {Struct("Dup", {{"a", "INT"}, {"a", "INT"}, {"A", "INT"}}), {{35257, "a"}, {35257, "a"}}},
      {Struct("Names", {{"_", "INT"}, {"a_", "INT"}, {"a__b", "INT"}, {"9a", "INT"}, {longName, "INT"},
                        {longest, "INT"}}),
       {{35256, "_"}, {35256, "a_"}, {35256, "a__b"}, {35256, "9a"}, {35256, longName}}},
      {Struct("Members", {{"t", "NOPE"}, {"d", "INT", "[0..10000]"}, {"s", "Point", "", "1"}, {"v", "INT", "[1..2]", "5"},
                          {"p", "Point"}, {"w", "Point", "", "(x := 1)"}, {"z", "Point", "", "(y := 1)"}}),
       {{35252, "t"}, {35258, "d"}, {35259, "s"}, {35259, "z"}}},
  };
  for (const Case& c : cases) {
    // PropagatePath is what triggers the validation. The messages of the previous case must go
    // first, or they would be counted as this type's findings.
    services.Compile.clear();
    c.Type->PropagatePath("Types");
    std::vector<std::pair<int, AnsiString>> got;
    for (const auto& m : services.Compile) {
      // A finding is filed under the type being validated, even when its cause lies in a type it
      // refers to.
      EXPECT_EQ(m.Item, c.Type->Id);
      got.emplace_back(m.Id, m.Text1);
    }
    EXPECT_EQ(got, c.Findings) << c.Type->Name;
  }
  // A member's name is refused with the rule it breaks: its length, or the
  // form of an IEC identifier.
  services.Compile.clear();
  // The two names break different rules, so each message has to give its own reason: 32 characters
  // against the limit of 31, and the double underscore.
  Struct("Said", {{longName, "INT"}, {"a__b", "INT"}})->PropagatePath("Types");
  ASSERT_EQ(services.Compile.size(), 2u);
  EXPECT_NE(services.Compile[0].Text3.find("'" + longName + "' has 32 characters"), AnsiString::npos)
      << services.Compile[0].Text3;
  EXPECT_NE(services.Compile[0].Text3.find("at most 31"), AnsiString::npos) << services.Compile[0].Text3;
  EXPECT_NE(services.Compile[1].Text3.find("'a__b' is not an IEC identifier"), AnsiString::npos)
      << services.Compile[1].Text3;
  // IEC's single characters, which no value of the product is, are said as
  // a variable of them is: the type and the text type to use.
  const std::pair<TDataType*, const char*> characters[] = {
      {Struct("Letters", {{"c", "CHAR"}, {"n", "INT"}, {"w", "wchar"}}), nullptr},
      {Direct("Letter", "Char"), nullptr},
      {Array("Word", "WCHAR", "[1..4]"), nullptr},
  };
  // Matched to the table above by index, so both must keep the same order and length. The INT
  // member of Letters has no entry because it draws no message.
  const std::vector<std::vector<std::pair<AnsiString, AnsiString>>> said = {
      {{"c", "Type 'CHAR' is not supported; use 'STRING'."}, {"w", "Type 'WCHAR' is not supported; use 'WSTRING'."}},
      {{"0", "Type 'CHAR' is not supported; use 'STRING'."}},
      {{"0", "Type 'WCHAR' is not supported; use 'WSTRING'."}},
  };
  for (std::size_t i = 0; i < std::size(characters); ++i) {
    services.Compile.clear();
    characters[i].first->PropagatePath("Types");
    std::vector<std::pair<AnsiString, AnsiString>> got;
    for (const auto& m : services.Compile) {
      EXPECT_EQ(m.Id, 41100) << characters[i].first->Name;
      got.emplace_back(m.Text1, m.Text3);
    }
    EXPECT_EQ(got, said[i]) << characters[i].first->Name;
  }
  // The self-derivation of a subrange carries its kind as the second text.
  services.Compile.clear();
  Subrange("SINT", 2, 0, 1)->PropagatePath("Types");
  ASSERT_EQ(services.Compile.size(), 1u);
  EXPECT_EQ(services.Compile[0].Text2, "1");
}

TEST_F(DataTypeLayoutTest, DocumentationTablesAndAddressMap) {
  // Starts at a value that is no success, so the 0 expected after GenDoc shows that the call sets
  // it.
  int error = 7;
  TDataType* e = Enum("E", {{"RED", "1", ""}});
  TDataType* s = Struct("S", {{"Speed", "INT", "", "0", "RETAIN", "rpm"}});
  // The rule of the enumeration's table: columns of 22, 10 and 68 places with two blanks between
  // them. The padding in the expected rows follows from it, such as RED with 19 blanks and 1 with
  // 9.
  const AnsiString top = AnsiString(22, '=') + "  " + AnsiString(10, '=') + "  " + AnsiString(68, '=') + "\n";
  // The headings in the window's language, each within its column.
  const struct {
    int language;
    const char* enumHead;
    const char* structHead;
  } languages[] = {
      {0, "**Nome**                **Ident.**  **Descri\xE7\xE3o**\n",
       "**Nome do campo**       **Tipo Dado**       **Dimens\xE3o**  **V. Ini.**   **Descri\xE7\xE3o**\n"},
      {1, "**Name**                **Ident.**  **Description**\n",
       "**Field name**          **Data Type**       **Dimens.**   **Init. V.**  **Description**\n"},
  };
  // Only the headings change with the language; the rule, the row and the column widths are
  // expected to be the same for both.
  for (const auto& l : languages) {
    varstest::LanguageScope language(l.language);
    EXPECT_EQ(e->GenDoc(error), "\n\n" + top + l.enumHead + AnsiString(22, '-') + "  " + AnsiString(10, '-') + "  " +
                                    AnsiString(68, '-') + "\n" + "RED" + AnsiString(19, ' ') + "  1" +
                                    AnsiString(9, ' ') + "  \n" + top);
    EXPECT_EQ(error, 0);
    EXPECT_NE(s->GenDoc(error).find(l.structHead), AnsiString::npos) << l.language;
  }

  const AnsiString structDoc = s->GenDoc(error);
  EXPECT_EQ(error, 0);
  // The structure's columns have 22, 18, 12 and 12 places before the comment. Speed is filled with
  // 17 blanks, INT with 15, the missing dimension with 12 and the start value with 11.
  const AnsiString row = "Speed" + AnsiString(17, ' ') + "  INT" + AnsiString(15, ' ') + "  " + AnsiString(12, ' ') +
                         "  0" + AnsiString(11, ' ') + "  rpm\n";
  EXPECT_NE(structDoc.find(row), AnsiString::npos) << structDoc;
  EXPECT_EQ(structDoc.find("RETAIN"), AnsiString::npos);
  // A member's Chinese start value takes as many places as it shows letters.
  AnsiString chinese = "\"";
  // The 4 counts bytes: three for the one Chinese character and one for the closing quote. The
  // whole value shows three characters, so nine blanks fill its column of 12, where counting UTF-8
  // bytes would leave only seven.
  AppendUtf8KeepingCharacters(chinese, "\xE6\xB0\xB4\"", 4);
  const AnsiString wideDoc = Struct("W", {{"Label", "WSTRING", "", chinese, "", "tag"}})->GenDoc(error);
  const AnsiString wideRow = "Label" + AnsiString(17, ' ') + "  WSTRING" + AnsiString(11, ' ') + "  " +
                             AnsiString(12, ' ') + "  " + chinese + AnsiString(9, ' ') + "  tag\n";
  EXPECT_NE(wideDoc.find(wideRow), AnsiString::npos) << AnsiToUtf8(wideDoc);
  // A direct derivation has no table to print: the text is empty and the error says so.
  EXPECT_EQ(Direct("D", "INT")->GenDoc(error), "");
  EXPECT_EQ(error, 35130);

  Struct("SUB_T", {{"A", "DINT"}, {"B", "LREAL"}});
  // Each member stands for one case of the walk: a plain INT, an array, a nested structure, a type
  // name in the wrong case, which gets no line, and a text, which is listed but moves no address.
  TDataType* map = Struct("M", {{"X", "INT", "", "0", "", "x pos"},
                                {"FLAGS", "BOOL", "1..4"},
                                {"SUB", "SUB_T"},
                                {"skip", "int"},
                                {"NAME", "STRING"}});
  // The first call measures. It leaves in w the longest name, FLAGS with 5, and in t the longest
  // type name, STRING with 6. The second call needs both to line up its columns.
  int w = 0, t = 0, address = 0;
  map->GenAddressMap(w, t, address, 0, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(t, 6);
  EXPECT_EQ(address, 11);
  // The measuring call also moved the address to 11, so it goes back to 0 while the widths are
  // kept.
  address = 0;
  const AnsiString listing = map->GenAddressMap(w, t, address, 0, error);
  TStringList lines;
  lines.SetText(listing);
  ASSERT_EQ(lines.Count(), 6) << listing;
  // X takes one address and FLAGS four, so A starts at 5; the DINT takes two and the LREAL four,
  // which puts NAME at 11. SUB has a line of its own but no address, as its members carry them.
  // The column starts at 7, behind the name width of 5 and two blanks.
  const char* addresses[] = {"%MW0", "%MX1", "", "%MD5", "%ML7", "%M?11"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Trim(lines[i].substr(7, 12)), addresses[i]) << lines[i];
  EXPECT_EQ(lines[3].substr(0, 3), "  A");
  EXPECT_EQ(lines[0], "X      %MW0          INT     " + AnsiString(12, ' ') + "  0" + AnsiString(11, ' ') + "  x pos");

  // A member of a data type that is no structure ends the listing there.
  Direct("Alias", "INT");
  TDataType* broken = Struct("Broken", {{"a", "Alias"}, {"b", "INT"}});
  // The widths are cleared as well, since those measured for M would otherwise carry over to this
  // structure.
  w = t = address = 0;
  const AnsiString partial = broken->GenAddressMap(w, t, address, 0, error);
  EXPECT_EQ(error, -1);
  EXPECT_EQ(partial.find("b "), AnsiString::npos);
  EXPECT_EQ(e->GenAddressMap(w, t, address, 0, error), "");
  EXPECT_EQ(error, -1);
}

}  // namespace

namespace {

class DataTypeHooksTest : public dttest::DataTypeFixture {};

// Here the types are reached only by name, through calls that take no data type object, so the
// test fails if the lookups behind them are not registered.
TEST_F(DataTypeHooksTest, VariableListsReachTheTypesThroughTheRegisteredLookups) {
  Direct("Alias", "DINT");
  Struct("Rec3", {{"d", "DINT"}, {"a", "INT"}, {"b", "INT"}});
  Struct("Skewed", {{"a", "BYTE"}, {"d", "DINT"}});
  EXPECT_EQ(TIECDataDef::ResolveTypeCode("alias"), 4);
  std::uint16_t alignment = 0;
  std::uint32_t size = 0;
  // Rec3 packs into 8 bytes, but the storage given is 12, three members at 4 bytes each, as in the
  // padded size. Skewed is refused because its DINT would start at 1, with the same 35135 the
  // export check returns.
  EXPECT_EQ(DataTypeStorage("Rec3", 1, alignment, size), 0);
  EXPECT_EQ(alignment, 4);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(DataTypeStorage("Skewed", 1, alignment, size), 35135);
  EXPECT_EQ(DataTypeStorage("Nothing", 1, alignment, size), 35321);
}

}  // namespace
