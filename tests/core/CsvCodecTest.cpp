#include "core/CsvCodec.h"

#include "core/MessageTexts.h"
#include "sys/Encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Fields = std::vector<AnsiString>;

std::vector<Fields> FieldsOf(const TCsvText& text) {
  std::vector<Fields> records;
  for (const TCsvRecord& r : text.Records) records.push_back(r.Fields);
  return records;
}

// The texts a table must give back: every byte that means something to a
// reader of the form, and those that meant something to the earlier one.
const std::vector<AnsiString>& Hard() {
  static const std::vector<AnsiString> texts = {
      "", ";", "&", "&c", "R&co", "&&cc", "\"", "\"\"", "a\"b", "\"quoted\"", "a;b", "line\r\nbreak",
      "lf\nonly", "cr\ronly", "\r\n", "\n", "tab\there", "\t", " lead", "trail ", " ", "@COLEMPTY@", "@COLTAB@",
      "||", "--", "a|b", "\xE9t\xE9", "\xC3\xA9", UnheldMark(0x416) + UnheldMark(0x1F600), "\x81\x8D\x8F\x90\x9D"};
  return texts;
}

// Every road's separator, each hard text alone and beside the others, in
// every position of a record: written then read, the same fields come back.
TEST(CsvCodec, EveryTextComesBackInEveryPlaceOfARecord) {
  for (const TCsvRoadInfo& road : CsvRoads()) {
    SCOPED_TRACE(road.Name);
    for (const AnsiString& text : Hard()) {
      const std::vector<Fields> records = {{text}, {text, "x"}, {"x", text}, {"x", text, "y"}, {text, text}};
      AnsiString written;
      for (const Fields& r : records) written += CsvRecordText(r, road.Separator) + "\r\n";
      const TCsvText read = ReadCsvRecords(written, road.Separator);
      EXPECT_EQ(read.UnclosedLine, 0) << AnsiToUtf8(text);
      EXPECT_EQ(FieldsOf(read), records) << AnsiToUtf8(text);
      for (const Fields& r : records) EXPECT_EQ(CsvFields(CsvRecordText(r, road.Separator), road.Separator), r);
    }
  }
}

TEST(CsvCodec, QuotesOnlyWhereAReaderWouldMisreadTheField) {
  const struct {
    const char* Text;
    const char* Written;
  } rows[] = {{"plain", "plain"},      {"a;b", "\"a;b\""},      {"say \"hi\"", "\"say \"\"hi\"\"\""},
              {"a\r\nb", "\"a\r\nb\""}, {" lead", "\" lead\""}, {"trail\t", "\"trail\t\""},
              {"in side", "in side"},   {"a\tb", "a\tb"},       {"&c", "&c"}};
  for (const auto& row : rows) {
    AnsiString out;
    AppendCsvField(out, row.Text, ';');
    EXPECT_EQ(out, row.Written) << row.Text;
  }
  AnsiString tab;
  AppendCsvField(tab, "a\tb", '\t');
  EXPECT_EQ(tab, "\"a\tb\"");
}

// Records end at CR LF, LF or CR outside quotes; a record's line is where
// it begins, a quoted line break counting; a quoted field that never
// closes is named by the line it opened on.
TEST(CsvCodec, ReadsRecordsAsSpreadsheetsWriteThem) {
  const TCsvText read = ReadCsvRecords("a;b\r\n\"c\r\nd\";e\n \t \nf\rg;\"h\"\"i\"x\r\n;\n", ';');
  EXPECT_EQ(FieldsOf(read), (std::vector<Fields>{{"a", "b"}, {"c\r\nd", "e"}, {"f"}, {"g", "h\"ix"}, {"", ""}}));
  std::vector<int> lines;
  for (const TCsvRecord& r : read.Records) lines.push_back(r.Line);
  EXPECT_EQ(lines, (std::vector<int>{1, 2, 5, 6, 7}));

  const TCsvText open = ReadCsvRecords("a;b\nc;\"d\ne;f\n", ';');
  EXPECT_EQ(open.UnclosedLine, 2);
  EXPECT_EQ(FieldsOf(open).front(), (Fields{"a", "b"}));
}

// The encoding is the byte-order mark's; without one the bytes are UTF-8
// where each letter outside ASCII is well-formed UTF-8, as a spreadsheet
// saves it, and Windows-1252 otherwise, as every earlier version wrote.
TEST(CsvCodec, AFileIsReadInTheEncodingItsMarkDeclaresOrItsBytesAreWrittenIn) {
  std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
  for (char16_t c : std::u16string(u"\u00E9\u0416")) {
    utf16le += static_cast<char>(c & 0xFF), utf16le += static_cast<char>(c >> 8);
    utf16be += static_cast<char>(c >> 8), utf16be += static_cast<char>(c & 0xFF);
  }
  const AnsiString held = "\xE9" + UnheldMark(0x416);
  const struct {
    const char* Name;
    std::string Bytes;
    AnsiString Text;
  } rows[] = {
      {"UTF-8 behind its mark", "\xEF\xBB\xBF\xC3\xA9\xD0\x96", held},
      {"UTF-16 LE", utf16le, held},
      {"UTF-16 BE", utf16be, held},
      {"UTF-8 without a mark", "\xC3\xA9\xD0\x96", held},
      {"Windows-1252", "\xE9t\xE9", "\xE9t\xE9"},
      {"Windows-1252 of which a part pairs up as UTF-8", "\xC3\xA9\xE9", "\xC3\xA9\xE9"},
      {"a mark byte is no kept character there", "\x1A" "000416", "?000416"},
      {"a NUL ends the text", std::string("ab\0cd", 5), "ab"},
  };
  for (const auto& row : rows) EXPECT_EQ(DeclaredFileText(row.Bytes), row.Text) << row.Name;
  EXPECT_EQ(DeclaredFileText(MarkedUtf8Bytes(held)), held);
}

// A file of the form opens with its road's captions, in the window's
// language; either language's reads, and a file without them is an earlier
// version's: fields ended by ';', "&c" standing for ';'.
TEST(CsvCodec, TheHeaderTellsTheFormFromAnEarlierVersionsFile) {
  struct LanguageKept {
    int Was = GetMessageLanguage();
    ~LanguageKept() { SetMessageLanguage(Was); }
  } kept;
  const TCsvRoad road = TCsvRoad::EnumItems;
  for (int language : {0, 1}) {
    SetMessageLanguage(language);
    const std::string bytes = CsvFileBytes(road, {{"A;1", "&c", "x\r\ny"}});
    SetMessageLanguage(1 - language);
    const TCsvFile file = ParseCsvFile(road, bytes);
    EXPECT_FALSE(file.Earlier);
    ASSERT_EQ(file.Records.size(), 1u);
    EXPECT_EQ(file.Records[0].Fields, (Fields{"A;1", "&c", "x\r\ny"}));
    EXPECT_EQ(file.Records[0].Line, 2);
  }
  SetMessageLanguage(1);
  const TCsvFile earlier = ParseCsvFile(road, "RED; 1&c2; warm &&cc;\r\n\r\nENUMERATOR; VALUE; DESCRIPTION;\nx\n");
  EXPECT_TRUE(earlier.Earlier);
  ASSERT_EQ(earlier.Records.size(), 3u);
  EXPECT_EQ(earlier.Records[0].Fields, (Fields{"RED", " 1;2", " warm &;c"}));
  EXPECT_EQ(earlier.Records[1].Line, 3);
  EXPECT_EQ(earlier.Records[2].Fields, (Fields{"x"}));
  // A header row written by hand in another case reads as one.
  EXPECT_FALSE(ParseCsvFile(road, "enumerator;VALUE; description \nx;1;d\n").Earlier);
}

}  // namespace
