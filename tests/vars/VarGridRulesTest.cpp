/*
 * Checks the rules behind the variable grids for globals, locals and I/O mappings. A record
 * becomes cell texts, an edited row becomes a record again, lists go to CSV and back, and rows are
 * laid out as text tables for documentation. Most expectations depend on the interface language,
 * which a LanguageScope sets for as long as it lives: 1 is English, 0 Portuguese. The last group
 * expands arrays and structures into rows with addresses of their own, using a small registry of
 * types kept by the fixture.
 */
#include "DataTypeTestSupport.h"
#include "VarsTestSupport.h"
#include "core/CsvCodec.h"
#include "sys/Encoding.h"
#include "vars/GlobalVariables.h"
#include "vars/VarGridRules.h"

#include <algorithm>
#include <cstring>

#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace vargrid;
using varstest::Add;
using varstest::LanguageScope;

std::vector<AnsiString> Cells(std::initializer_list<const char*> texts) {
  std::vector<AnsiString> cells;
  for (const char* t : texts) cells.emplace_back(t);
  return cells;
}

// Splits at line feeds only: a final line feed adds no empty line, and a carriage return would
// stay in the text.
std::vector<AnsiString> Lines(const AnsiString& text) {
  std::vector<AnsiString> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Position 0 is the number column and also the answer for a column the kind does not have, so 0
// alone does not tell the two apart. The local grid puts the class at 2, which moves type and all
// later columns one to the right of their place in the global grid.
TEST(VarGridTables, ColumnsOptionsAndClassesPerKind) {
  struct Case { Kind K; int Id; int Position; };
  const Case cases[] = {
      {Kind::Global, kColNum, 0},     {Kind::Global, kColName, 1},       {Kind::Global, kColType, 2},
      {Kind::Global, kColAddress, 3}, {Kind::Global, kColDimension, 4},  {Kind::Global, kColInitValue, 5},
      {Kind::Global, kColOptions, 6}, {Kind::Global, kColDescription, 7}, {Kind::Global, kColClass, 0},
      {Kind::Global, kColModule, 0},  {Kind::Local, kColClass, 2},       {Kind::Local, kColType, 3},
      {Kind::Local, kColDescription, 8}, {Kind::Local, kColModule, 0},   {Kind::Local, 38245, 0},
      {Kind::IOMapping, kColType, 2}, {Kind::IOMapping, kColChannel, 6}, {Kind::IOMapping, kColDescription, 7},
      {Kind::IOMapping, kColOptions, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ColumnIndex(c.K, c.Id), c.Position) << c.Id;
  EXPECT_EQ(ColumnCount(Kind::Global), 8);
  EXPECT_EQ(ColumnCount(Kind::Local), 9);
  EXPECT_EQ(ColumnCount(Kind::IOMapping), 8);
  std::vector<int> local;
  for (int i = 0; i < 9; ++i) local.push_back(DefaultColumnWidth(Kind::Local, i));
  EXPECT_EQ(local, (std::vector<int>{50, 180, 100, 150, 100, 100, 120, 100, 400}));
  EXPECT_EQ(DefaultColumnWidth(Kind::IOMapping, 6), 120);
  // Index 8 exists in the local grid only; past the last column of a kind the width is 0.
  EXPECT_EQ(DefaultColumnWidth(Kind::Global, 8), 0);
  EXPECT_EQ(OptionCaptionId(Kind::Global, 2), 38229);
  EXPECT_EQ(OptionCount(Kind::IOMapping), 0);
  EXPECT_EQ(ClassCaptionId(Kind::Local, 5), 38244);
  EXPECT_EQ(ClassCaptionId(Kind::Global, 0), 38245);
  EXPECT_EQ(ClassCount(Kind::Local), 6);
}

TEST(VarGridCells, TextsOfGlobalAndLocalCells) {
  LanguageScope english(1);
  TVarsMan vars;
  // Scope bits 0x1 and 0x2 are both set, but the class cell has room for one class and shows
  // Input. The CSV export writes both.
  TVarRecord* a = Add(vars, "A", VarAttr::Constant | VarAttr::Retain, 0x1 | 0x2, 3, "", "", "0..3", "%MW1", "d");
  TVarRecord* u = Add(vars, "U", 0, 0, kUserTypeCode, "", "MyT");
  TVarRecord* g = Add(vars, "G", 0, 0, 280);
  TVarRecord* z = Add(vars, "Z", 0, 0, 0);
  EXPECT_EQ(CellText(Kind::Global, a, 1), "A");
  EXPECT_EQ(CellText(Kind::Global, a, 2), "INT");
  EXPECT_EQ(CellText(Kind::Global, a, 3), "%MW1");
  EXPECT_EQ(CellText(Kind::Global, a, 4), "0..3");
  EXPECT_EQ(CellText(Kind::Global, a, 5), "");  // no default literal shown
  EXPECT_EQ(CellText(Kind::Global, a, 6), "const-retain");
  EXPECT_EQ(CellText(Kind::Global, a, 0), "");
  EXPECT_EQ(CellText(Kind::Global, a, 8), "");
  EXPECT_EQ(CellText(Kind::Local, a, 2), "Input");
  EXPECT_EQ(CellText(Kind::Local, a, 3), "INT");
  EXPECT_EQ(CellText(Kind::Local, u, 3), "MyT");
  // The generic type 280 has a name in the local grid only. The global grid leaves the cell empty,
  // and a global row holding ANY_NUM is stored as a user type.
  EXPECT_EQ(CellText(Kind::Local, g, 3), "ANY_NUM");
  EXPECT_EQ(CellText(Kind::Global, g, 2), "");
  EXPECT_EQ(CellText(Kind::Local, z, 3), "");
  EXPECT_EQ(CellText(Kind::Local, z, 2), "");
  EXPECT_EQ(CellText(Kind::Local, nullptr, 1), "");
  // This scope lies inside the English one and wins until the test ends, so the same record now
  // shows its retain option in the other language's short form.
  LanguageScope portuguese(0);
  EXPECT_EQ(CellText(Kind::Local, a, 7), "const-rent");
}

TEST(VarGridCells, EveryRowOfTheGlobalGridShowsOneRecord) {
  TVarsMan vars;
  TVarRecord* a = Add(vars, "A");
  TVarRecord* b = Add(vars, "B");
  TVarRecord* c = Add(vars, "C");
  TVarRecord* a2 = Add(vars, "A");
  // While the names list is empty, rows follow the order of insertion.
  EXPECT_EQ(RowOrder(vars), (std::vector<TVarRecord*>{a, b, c, a2}));
  // Names list order wins; a name without a record gives no empty row and a
  // record the list does not name is still shown.
  for (const char* n : {"C", "gone", "A", "a", "A"}) vars.Names->Add(n);
  EXPECT_EQ(RowOrder(vars), (std::vector<TVarRecord*>{c, a, a2, b}));
}

struct StoreCase {
  Kind K;
  std::vector<AnsiString> Row;
  int Result;
  AnsiString Name;
  std::int32_t Type;
  AnsiString UserType;
  std::uint8_t Scope;
  std::uint16_t Attr;
};

// Globals get scope 0x40 whatever the row says. A type text is matched with its case, so "int"
// becomes a user type (code 50) of that name; an empty type gives 50 for globals but 0 for locals.
TEST(VarGridStore, RowsBecomeRecords) {
  LanguageScope english(1);
  // In the options, const sets 0x01, n_rent 0x02 and retain 0x04, blanks around the dash are
  // dropped and unknown words ignored; a start value adds 0x80. So "-const-" with value 0 gives
  // 0x81. The Portuguese class word is understood under English too. Its literal is split because
  // the d after \xED would otherwise be read as another hex digit.
  const StoreCase cases[] = {
      {Kind::Global, Cells({"001", " A ", "INT", "", "", "", "", " d "}), 0, "A", 3, "", 0x40, 0},
      {Kind::Global, Cells({"", "A", "int"}), 0, "A", 50, "int", 0x40, 0},
      {Kind::Global, Cells({"", "A", "ANY_NUM"}), 0, "A", 50, "ANY_NUM", 0x40, 0},
      {Kind::Global, Cells({"", "  ", ""}), -1, "", 50, "", 0x40, 0},
      {Kind::Global, Cells({"", "A", "BOOL", "", "", "0", "-const-"}), 0, "A", 1, "", 0x40, 0x81},
      {Kind::Global, Cells({"", "A", "BOOL", "", "", "", "const - retain"}), 0, "A", 1, "", 0x40, 0x05},
      {Kind::Global, Cells({"", "A", "BOOL", "", "", "", "n_rent-const-bogus"}), 0, "A", 1, "", 0x40, 0x03},
      {Kind::Local, Cells({"", "A", "Output", "ANY_NUM"}), 0, "A", 280, "", 0x2, 0},
      {Kind::Local, Cells({"", "A", "Sa\xED" "da", ""}), 0, "A", 0, "", 0x2, 0},
      {Kind::Local, Cells({"", "A", "nonsense", "INT"}), 0, "A", 3, "", 0, 0},
  };
  for (const StoreCase& c : cases) {
    // 99 is no result of any case, so the call has to write the result itself. Even a row refused
    // with -1 gives a record, whose fields are checked like the others.
    int result = 99;
    std::unique_ptr<TVarRecord> rec(RecordFromRow(c.K, c.Row, nullptr, result));
    SCOPED_TRACE(c.Row.size() > 2 ? c.Row[2] : c.Row[1]);
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(rec->GetName(), c.Name);
    EXPECT_EQ(rec->GetTypeCode(), c.Type);
    EXPECT_EQ(rec->GetUserTypeName(), c.UserType);
    EXPECT_EQ(rec->GetScopeFlags(), c.Scope);
    EXPECT_EQ(rec->GetAttributeFlags(), c.Attr);
  }
  int result = 0;
  std::unique_ptr<TVarRecord> rec(RecordFromRow(Kind::Global, Cells({"", "A", "INT", "", "", "", "", " d "}), nullptr, result));
  // Names are trimmed, descriptions keep their blanks.
  EXPECT_EQ(rec->GetDesc(), " d ");
}

TEST(VarGridStore, WhatARowCannotShowSurvivesAnEdit) {
  // Class and option cells are translated, so the trip from record to cells and back has to hold
  // in both languages.
  for (int language : {0, 1}) {
    LanguageScope scope(language);
    TVarsMan vars;
    // The Dummy bit, bit 0x200, the second scope bit, the slot and the module do not appear in the
    // row's cells. RecordFromRow can take them only from the old record passed as its third
    // argument.
    TVarRecord* before = Add(vars, "P", VarAttr::Dummy | VarAttr::Retain | 0x200, VarScope::Input | VarScope::Output);
    before->SetSlot(3);
    before->SetModule("M1");
    std::vector<AnsiString> row;
    for (int pos = 0; pos < ColumnCount(Kind::Local); ++pos) row.push_back(CellText(Kind::Local, before, pos));
    row[8] = "edited";
    int result = 0;
    std::unique_ptr<TVarRecord> after(RecordFromRow(Kind::Local, row, before, result));
    EXPECT_EQ(after->GetAttributeFlags(), before->GetAttributeFlags());
    EXPECT_EQ(after->GetScopeFlags(), VarScope::Input | VarScope::Output);
    EXPECT_EQ(after->GetSlot(), 3);
    EXPECT_EQ(after->GetModule(), "M1");
    EXPECT_EQ(after->GetDesc(), "edited");
    // A changed class is the user's choice: the further bits go with the old one.
    row[2] = CellText(Kind::Local, Add(vars, "L", 0, VarScope::Local), 2);
    after.reset(RecordFromRow(Kind::Local, row, before, result));
    EXPECT_EQ(after->GetScopeFlags(), VarScope::Local);
  }
}

class VarGridCsv : public ::testing::Test {
 protected:
  std::string dir = ::testing::TempDir();
  std::string Write(const char* name, const std::string& bytes) {
    const std::string path = dir + name;
    // Binary mode keeps the byte order mark and line ends as given. The unnamed stream closes at
    // the end of the statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Four variables are added but three come back: the one marked Dummy is not written. The rest have
// to survive unchanged, including a description with the separator in it and a class of two parts,
// written as Input+Output.
TEST_F(VarGridCsv, ExportThenImportGivesTheSameVariables) {
  LanguageScope english(1);
  TVarsMan vars;
  Add(vars, "A", VarAttr::Constant | VarAttr::Retain | VarAttr::HasInitValue, VarScope::Input, 3, "5", "", "0..3",
      "%MW2", "semi;colon &c");
  Add(vars, "U", 0, VarScope::Input | VarScope::Output, kUserTypeCode, "", "MyType");
  Add(vars, "D", VarAttr::Dummy, VarScope::Local);
  Add(vars, "N", 0, 0, 1);
  const std::string path = dir + "vars.csv";
  ASSERT_EQ(WriteCsvFile(path, vars), 0);
  // A header row of the columns, then a record each; a field holding the
  // separator is quoted, and nothing else is escaped.
  EXPECT_EQ(Read(path),
            "\xEF\xBB\xBFName;Class;Type;Address;Dimension;Initial Value;Options;Description\r\n"
            "A;Input;INT;%MW2;0..3;5;const-retain;\"semi;colon &c\"\r\n"
            "U;Input+Output;MyType;;;;;\r\n"
            "N;;BOOL;;;;;\r\n");
  // The header row gives no record on reading. The records read are handed to the test, which
  // releases them through TVarsMan::Clear.
  std::vector<TVarRecord*> back;
  ASSERT_EQ(ReadCsvFile(path, back), 0);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0]->GetDesc(), "semi;colon &c");
  EXPECT_EQ(back[0]->GetAttributeFlags(), VarAttr::Constant | VarAttr::Retain | VarAttr::HasInitValue);
  EXPECT_EQ(back[0]->GetInitialValue(), "5");
  EXPECT_EQ(back[0]->GetDimension(), "0..3");
  EXPECT_EQ(back[0]->GetAddress(), "%MW2");
  EXPECT_EQ(back[1]->GetScopeFlags(), VarScope::Input | VarScope::Output);
  EXPECT_EQ(back[1]->GetUserTypeName(), "MyType");
  EXPECT_EQ(back[2]->GetScopeFlags(), 0);
  EXPECT_EQ(back[2]->GetTypeCode(), 1);
  TVarsMan::Clear(&back);
  // A file that cannot be written is named with the reason.
  EXPECT_EQ(WriteCsvFile(dir + "no/such/dir/x.csv", vars), 39200);
  const AnsiString told = GetMessageText(39200);
  EXPECT_EQ(told, MessageTextWith(39200, {dir + "no/such/dir/x.csv", GetMessageText(39208)}));
}

TEST_F(VarGridCsv, LinesAsTheyComeFromOtherHands) {
  LanguageScope english(1);
  // No header row, mixed line ends and rows of different lengths. The literal is split before DA
  // because D is a hex digit and would be taken into the escape before it.
  const std::string path = Write("in.csv",
                                 "\xEF\xBB\xBFsolo\r\n"
                                 "\r\n"
                                 "a;Entrada;int;;;;rent-CONST--x;\n"
                                 "b;SA\xC3\x8D" "DA;INT;%MW1;;;;d1;d2;d3\r\n"
                                 "c;local;BOOL\r\n");
  std::vector<TVarRecord*> recs;
  ASSERT_EQ(ReadCsvFile(path, recs), 0);
  ASSERT_EQ(recs.size(), 4u);  // the empty line adds nothing
  EXPECT_EQ(recs[0]->GetName(), "solo");
  // A row too short to have a type gets the user type code, with no class.
  EXPECT_EQ(recs[0]->GetTypeCode(), kUserTypeCode);
  EXPECT_EQ(recs[0]->GetScopeFlags(), 0);
  EXPECT_EQ(recs[1]->GetScopeFlags(), VarScope::Input);
  // Class and option words ignore case and may be in either language, whereas type names keep
  // their case, so int is a user type here. The empty and the unknown option are dropped.
  EXPECT_EQ(recs[1]->GetUserTypeName(), "int");
  EXPECT_EQ(recs[1]->GetAttributeFlags(), VarAttr::Retain | VarAttr::Constant);
  EXPECT_EQ(recs[2]->GetScopeFlags(), VarScope::Output);
  // This row has ten fields where eight are known; the last of them, not the eighth, becomes the
  // description.
  EXPECT_EQ(recs[2]->GetDesc(), "d3");
  EXPECT_EQ(recs[3]->GetScopeFlags(), VarScope::Local);
  EXPECT_EQ(recs[3]->GetDesc(), "");
  TVarsMan::Clear(&recs);
  EXPECT_EQ(ReadCsvFile(dir + "missing.csv", recs), 35326);
  EXPECT_TRUE(recs.empty());
}

TEST(VarGridDoc, GlobalTableMeasuresThenWrites) {
  LanguageScope portuguese(0);
  const std::vector<AnsiString> none;
  // A table without rows still has six lines: an empty one, one not checked here, the upper rule,
  // the headings, a dashed rule and the closing rule. Rows would stand before the closing rule,
  // from index 5 on.
  const AnsiString empty = GlobalDocText(none, nullptr);
  const std::vector<AnsiString> lines = Lines(empty);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[2].size(), 139u);
  EXPECT_EQ(lines[3], "**Nome**    **Endere\xE7o**  **Tipo Dado**    **Dimens.**   **V. Ini.**   **Descri\xE7\xE3o**");
  AnsiString dashes = lines[2];
  std::replace(dashes.begin(), dashes.end(), '=', '-');
  EXPECT_EQ(lines[4], dashes);
  EXPECT_EQ(lines[5], lines[2]);
  // 139 characters of rule and one line feed: nothing may follow the closing rule.
  EXPECT_EQ(empty.substr(empty.size() - 140), lines[2] + "\n");

  auto init = [](const AnsiString& name) { return name == "FLAG" ? AnsiString("FALSE") : AnsiString(); };
  const std::vector<AnsiString> rows = {"001\tA\tINT\t%MW1\t0..1\t7\tconst\tdesc",
                                        "002\tflag\tBOOL\t\t\t\t\t"};
  // The lookup is the caller's: here it ignores case the way the grid's does.
  auto anyCase = [&](const AnsiString& n) { return init(AnsiUpperCase(n)); };
  const std::vector<AnsiString> table = Lines(GlobalDocText(rows, anyCase));
  ASSERT_EQ(table.size(), 8u);
  const AnsiString& a = table[5];
  for (auto [pos, text] : std::vector<std::pair<std::size_t, const char*>>{
           {0, "A"}, {12, "%MW1"}, {26, "INT"}, {43, "0..1"}, {57, "7"}, {71, "desc"}})
    EXPECT_EQ(a.substr(pos, std::strlen(text)), text) << pos;
  EXPECT_EQ(table[6].substr(57, 5), "FALSE");
  // With an empty description the row still ends in the two blanks of the column gap.
  EXPECT_EQ(table[6].substr(table[6].size() - 2), "  ");

  // A name of 25 characters widens its column for the whole table. The address heading moves from
  // 12 to 27, which is 25 plus the gap of two: 8 characters of heading and 19 blanks.
  const std::vector<AnsiString> wide = {"001\t" + AnsiString(25, 'n') + "\tINT\t\t\t\t\t"};
  const std::vector<AnsiString> wideTable = Lines(GlobalDocText(wide, nullptr));
  EXPECT_EQ(wideTable[2].find(' '), 25u);
  EXPECT_EQ(wideTable[3].find("**Endere"), 8u + 19u);
}

// A start value in Chinese, a description in Greek: the table is read as
// the letters show, so its columns line up by characters, each letter one
// whatever its mark takes inside.
TEST(VarGridDoc, ColumnsLineUpByCharactersWhateverALetterTakesInside) {
  // Keeps letters the ANSI code page lacks in their marked form, so one letter may take several
  // bytes. Byte offsets are then useless for checking columns, and the prefix before the last
  // column is counted in characters instead.
  const auto held = [](const std::string& utf8) {
    AnsiString out;
    AppendUtf8KeepingCharacters(out, utf8.data(), utf8.size());
    return out;
  };
  // The first value counts four characters with its quotes, the second two, although their byte
  // lengths differ much more.
  const AnsiString value = held("\"\xE6\xB0\xB4\xE7\xAE\xB1\""), greek = held("\xCE\xA9\xCE\xB8");
  // Row lines as the grid writes them: a cell holding a quote is quoted.
  const auto row = [](const std::vector<AnsiString>& cells) { return CsvRecordText(cells, '\t'); };
  const std::vector<AnsiString> rows = {row({"001", "A", "WSTRING", "", "", "\"ab\"", "", "desc"}),
                                        row({"002", "B", "WSTRING", "", "", value, "", "desc"}),
                                        row({"003", "C", "WSTRING", "", "", greek, "", "desc"})};
  const std::vector<AnsiString> table = Lines(GlobalDocText(rows, nullptr));
  ASSERT_EQ(table.size(), 9u);
  for (std::size_t row = 5; row < 8; ++row) {
    const AnsiString& line = table[row];
    // The description has to start at character 71 in each row, the same column as in the table of
    // plain texts.
    EXPECT_EQ(TextCharacterCount(line.substr(0, line.find("desc"))), 71u) << AnsiToUtf8(line);
  }
  const std::vector<AnsiString> local = Lines(
      LocalDocText({row({"001", "x", "Input", "WSTRING", "", "", value, "", "the x"})}, nullptr));
  EXPECT_EQ(TextCharacterCount(local[5].substr(0, local[5].find("the x"))), 64u) << AnsiToUtf8(local[5]);
}

TEST(VarGridDoc, LocalAndIOTablesHaveFixedColumns) {
  LanguageScope portuguese(0);
  // Local rows have nine cells, one more than global ones, because of the class. Here the start
  // value is empty, and FALSE at column 50 comes from the lookup.
  const std::vector<AnsiString> rows = {"001\tx\tInput\tBOOL\t\t\t\t\tthe x"};
  const std::vector<AnsiString> local = Lines(LocalDocText(rows, [](const AnsiString&) { return "FALSE"; }));
  ASSERT_EQ(local.size(), 7u);
  EXPECT_EQ(local[3], "**Nome**            **Par\xE2metro**  **Tipo Dado**  **V. Ini.**   **Descri\xE7\xE3o**");
  for (auto [pos, text] : std::vector<std::pair<std::size_t, const char*>>{
           {0, "x"}, {20, "Input"}, {35, "BOOL"}, {50, "FALSE"}, {64, "the x"}})
    EXPECT_EQ(local[5].substr(pos, std::strlen(text)), text) << pos;

  const std::vector<AnsiString> io = Lines(IOMappingDocText({"001\tin1\tBOOL\t%IX0\t\t3\tDI 0\tsensor"}));
  ASSERT_EQ(io.size(), 7u);
  // The literal is split after \xF3 because the following d would count as a hex digit.
  EXPECT_EQ(io[3], "**Nome**            **Ender.**  **Tipo**  **M\xF3" "dulo/Slot**  **Canal**         **Descri\xE7\xE3o**");
  // The module is empty in this row, so its column, which starts at 42, begins with the separator
  // before slot 3.
  EXPECT_EQ(io[5].substr(42, 4), " / 3");
  EXPECT_EQ(io[5].substr(59, 4), "DI 0");
  EXPECT_EQ(io[5].substr(77), "sensor");
  EXPECT_EQ(Lines(IOMappingDocText({})).size(), 6u);
}

// The tables are headed in the window's language, each heading within the
// column its rows fill, so that the table reads the same in both.
TEST(VarGridDoc, HeadingsAreInTheWindowsLanguageWithinTheirColumns) {
  LanguageScope english(1);
  const std::vector<AnsiString> global = Lines(GlobalDocText({}, nullptr));
  EXPECT_EQ(global[3], "**Name**    **Address**   **Data Type**    **Dimens.**   **Init. V.**  **Description**");
  const std::vector<AnsiString> local = Lines(LocalDocText({}, nullptr));
  EXPECT_EQ(local[3], "**Name**            **Parameter**  **Data Type**  **Init. V.**  **Description**");
  const std::vector<AnsiString> io = Lines(IOMappingDocText({}));
  EXPECT_EQ(io[3], "**Name**            **Addr.**   **Type**  **Module/Slot**  **Channel**       **Description**");
  // Every heading but the last ends before the next column's rule begins.
  for (const auto* table : {&global, &local, &io}) {
    const AnsiString& rule = (*table)[2];
    const AnsiString& head = (*table)[3];
    // Each pair of blanks in the rule marks the end of a column, and the heading line must be
    // blank at the same place. In the global table the first gap is at 10, and **Name** ends at 8.
    for (std::size_t at = rule.find("  "); at != AnsiString::npos; at = rule.find("  ", at + 2))
      EXPECT_EQ(head.substr(at, 2), "  ") << head;
  }
}

class VarGridExpansion : public dttest::DataTypeFixture {
 protected:
  // Expands one declaration through FormatVarRows and returns the name and address of each row.
  // The offset parsed from the address is passed in and moved on by the call, so `end` receives
  // the first offset after the expansion.
  std::vector<std::pair<AnsiString, AnsiString>> Expand(const AnsiString& name, const AnsiString& address,
                                                        const AnsiString& type, const AnsiString& dim,
                                                        std::int32_t* end = nullptr) {
    std::int32_t sizeClass = 0, area = 0, offset = 0;
    char letter = 0;
    std::uint16_t bits = 0;
    EXPECT_EQ(TGlobalVariables::ParseDirectAddress(address, sizeClass, area, letter, bits, offset), 0) << address;
    int n = 10, t = 15;
    const AnsiString text = FormatVarRows(0, offset, sizeClass, name, address, type, dim, "", "", n, t,
                                          [this](const AnsiString& tn) { return Find(tn); });
    if (end) *end = offset;
    std::vector<std::pair<AnsiString, AnsiString>> out;
    for (const AnsiString& line : Lines(text)) {
      // The name ends at the last non-blank before the gap in front of the address; leading blanks
      // are kept, since they show how deep the row is nested. The address then runs to the next
      // blank.
      const std::size_t nameEnd = line.find_last_not_of(' ', line.find("  %") == AnsiString::npos ? 10 : line.find("  %"));
      const std::size_t at = line.find('%');
      out.emplace_back(line.substr(0, nameEnd + 1), line.substr(at, line.find(' ', at) - at));
    }
    return out;
  }
  // Answers null for a type that was not made here, which leaves the declaration as a single row.
  const TDataType* Find(const AnsiString& name) {
    auto it = made.find(name);
    return it == made.end() ? nullptr : it->second;
  }
  TDataType* Struct(const AnsiString& name, std::vector<std::pair<const char*, const char*>> members) {
    TDataType* t = Type(name, 4);
    for (auto& [n, ty] : members) t->Def.Members.push_back({n, ty, "", "", "", ""});
    made[name] = t;
    return t;
  }
  std::map<AnsiString, TDataType*> made;
};

TEST_F(VarGridExpansion, ArraysAndStructuresGetTheirOwnAddresses) {
  using Rows = std::vector<std::pair<AnsiString, AnsiString>>;
  const Rows ints = Expand("v", "%MW100", "INT", "0..9");
  ASSERT_EQ(ints.size(), 11u);
  EXPECT_EQ(ints[1], (std::pair<AnsiString, AnsiString>("  v[0]", "%MW100")));
  EXPECT_EQ(ints[10].second, "%MW109");
  // Elements are numbered from 0 whatever the declared lower bound, so 1..3 gives d[0] to d[2].
  // Each step is the element's size in words: 2 for DINT, 4 for LREAL.
  EXPECT_EQ(Expand("d", "%MD20", "DINT", "1..3"),
            (Rows{{"d", "%MD20"}, {"  d[0]", "%MD20"}, {"  d[1]", "%MD22"}, {"  d[2]", "%MD24"}}));
  EXPECT_EQ(Expand("l", "%ML8", "LREAL", "0..1"), (Rows{{"l", "%ML8"}, {"  l[0]", "%ML8"}, {"  l[1]", "%ML12"}}));

  Struct("S", {{"i", "INT"}, {"b", "BOOL"}, {"d", "DINT"}, {"s", "STRING"}, {"y", "BYTE"}});
  std::int32_t end = 0;
  // The members follow one another from word 10: i takes 10, b 11, d 12 and 13. The string is
  // listed at 14 but does not move the offset, so y is at 14 as well and the end is 15.
  EXPECT_EQ(Expand("st", "%MVW10", "S", "", &end),
            (Rows{{"st", "%MVW10"}, {"  i", "%MW10"}, {"  b", "%MX11"}, {"  d", "%MD12"}, {"  s", "%MVW14"},
                  {"  y", "%MB14"}}));
  EXPECT_EQ(end, 15);
  // One row for the array, then for each element its own row and five members, 13 in all. An
  // element takes 5 words, so sa[1] starts at 5 and its last member is at 5 + 4 = 9.
  const Rows arr = Expand("sa", "%MVW0", "S", "0..1");
  ASSERT_EQ(arr.size(), 13u);
  EXPECT_EQ(arr[1], (std::pair<AnsiString, AnsiString>("sa[0]", "%MVW0")));
  EXPECT_EQ(arr[2], (std::pair<AnsiString, AnsiString>("    i", "%MW0")));
  EXPECT_EQ(arr[6].second, "%MB4");
  EXPECT_EQ(arr[7], (std::pair<AnsiString, AnsiString>("sa[1]", "%MVW5")));
  EXPECT_EQ(arr[12].second, "%MB9");
  EXPECT_EQ(Expand("u", "%MVW3", "Unknown", "").size(), 1u);
}

TEST_F(VarGridExpansion, AStructureThatContainsItselfEnds) {
  // The inner member of type Loop is listed once and not opened again; otherwise the expansion
  // would never end.
  Struct("Loop", {{"x", "INT"}, {"again", "Loop"}});
  const auto rows = Expand("r", "%MVW0", "Loop", "");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].first, "  again");
}

TEST(VarGridDoc, ExportedTableListsAddressedRowsAndStopsAtABadAddress) {
  // Starting at -1 shows that success writes 0 as well.
  int error = -1;
  const std::vector<AnsiString> rows = {"001\tA\tINT\t%MW4\t\t\t\t", "002\tB\tINT\t\t\t\t\t"};
  const std::vector<AnsiString> table = Lines(ExportedDocText(rows, nullptr, nullptr, error));
  EXPECT_EQ(error, 0);
  ASSERT_EQ(table.size(), 7u);
  EXPECT_EQ(table[5].substr(12, 4), "%MW4");
  // Without the leading percent sign the address cannot be parsed. The whole text is then dropped,
  // not just this row, and the parser's code 35200 is passed on.
  const std::vector<AnsiString> bad = {"001\tA\tINT\tMW4\t\t\t\t"};
  EXPECT_EQ(ExportedDocText(bad, nullptr, nullptr, error), "");
  EXPECT_EQ(error, 35200);
}

}  // namespace
