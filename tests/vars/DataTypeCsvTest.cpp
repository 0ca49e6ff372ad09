/*
 * Drives the CSV import and export of data types through files the tests write and read back byte
 * by byte. An import takes an enum's items or a struct's members from the file, while an export
 * writes them under a header line that the import later skips. The fixture's services record the
 * questions asked and supply the answers, and failures come back as message numbers, with 0 for
 * success. Each refusal is checked together with what it must leave alone: the type, its modified
 * mark or the file on disk.
 */
#include "DataTypeTestSupport.h"
#include "FileTestSupport.h"
#include "sys/Encoding.h"

#include <fstream>

namespace {

using dttest::DataTypeFixture;

class DataTypeCsvTest : public DataTypeFixture {
 protected:
  // Writes the bytes exactly as given: binary mode keeps \r\n, byte order marks and NULs from
  // being translated. The stream is a temporary, so it is closed at the end of its statement and
  // the file is complete before the path is returned.
  std::string Write(const char* name, const std::string& bytes) {
    const std::string path = PathOf(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(DataTypeCsvTest, ImportCutsLinesIntoItemsAsTheFormatSays) {
  struct Row { const char* Line; const char* Name; const char* Value; const char* Description; };
  // "&c" in a line stands for a semicolon inside a field, and only in lower case, so "R&Cd" stays
  // as it is. In "&&cc" the first & is followed by another & and stays, the next two characters
  // become ";", and the last c is plain text: "&;c". Spaces around a field are dropped, and fields
  // past the third are ignored.
  const Row rows[] = {
      {"RED", "RED", "", ""},           {"A;1;first;second", "A", "1", "second"}, {"A;1;x;;", "A", "1", ""},
      {"A;1;", "A", "1", ""},           {"Re&cd;1", "Re;d", "1", ""},             {"R&Cd", "R&Cd", "", ""},
      {"&&cc", "&;c", "", ""},          {"RED; 1; warm;", "RED", "1", "warm"},
  };
  // Blank lines (between the rows, and the editor's last) are no rows.
  std::string file = "\r\n";
  // Each row is followed by a line holding a single space, so a line of blanks must be skipped
  // just like an empty one.
  for (const Row& r : rows) file += std::string(r.Line) + "\r\n \r\n";
  TDataType* e = Enum("E", {{"OLD", "9", ""}});
  // The initial value and a stray member are set beforehand to show that an enum's import replaces
  // the item list and nothing else. Below, "OLD" stays the initial value although no item has that
  // name any more.
  e->Def.dt_enun_i_val = "OLD";
  e->Def.Members = {{"kept", "INT"}};
  ASSERT_EQ(e->ImportCsv(Write("e.csv", file)), 0);
  // The list already held an item, and the question was put once for the whole file, not once per
  // row.
  EXPECT_EQ(services.Asked, std::vector<int>{38083});
  ASSERT_EQ(e->Def.EnumItems.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(e->Def.EnumItems[i].Name, rows[i].Name) << rows[i].Line;
    EXPECT_EQ(e->Def.EnumItems[i].Value, rows[i].Value) << rows[i].Line;
    EXPECT_EQ(e->Def.EnumItems[i].Description, rows[i].Description) << rows[i].Line;
  }
  EXPECT_TRUE(e->Modified);
  EXPECT_EQ(e->Def.dt_enun_i_val, "OLD");
  EXPECT_EQ(e->Def.Members.size(), 1u);

  TDataType* s = Struct("S", {});
  // A member line has six fields in a fixed order. The empty ones must keep their semicolons, or
  // "0" would land in the dimension and "counter" in an earlier field.
  ASSERT_EQ(s->ImportCsv(Write("s.csv", "x;INT;;0;;counter\n")), 0);
  ASSERT_EQ(s->Def.Members.size(), 1u);
  const TDataTypeMember& m = s->Def.Members[0];
  EXPECT_EQ(std::vector<AnsiString>({m.Name, m.Type, m.Dim, m.Init, m.Flags, m.Description}),
            std::vector<AnsiString>({"x", "INT", "", "0", "", "counter"}));
}

// A first name that begins as one of the marks, read from a file that has
// none, is exported so that it reads back: the reader would otherwise take
// the mark for the file's encoding and find no name, or another one.
TEST_F(DataTypeCsvTest, AFirstNameThatBeginsAsAByteOrderMarkReadsBack) {
  int n = 0;
  for (const char* mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
    // Each mark is tried both as the whole name and with a letter after it, which gives six
    // passes, and n tells them apart in a failure.
    for (const std::string& name : {std::string(mark), std::string(mark) + "x"}) {
      const std::string tag = std::to_string(++n);
      TDataType* s = Struct("S" + tag, {});
      // The empty first line keeps the mark away from the start of the file, so it is read as part
      // of the name. The export has no such line before its text, and that is where the name could
      // be mistaken for a mark.
      ASSERT_EQ(s->ImportCsv(Write("in.csv", "\n" + name + ";INT;;0;;\xE9\nb;INT\n")), 0) << n;
      ASSERT_EQ(s->Def.Members.size(), 2u) << n;
      ASSERT_EQ(s->ExportCsv(PathOf("out.csv")), 0) << n;
      TDataType* back = Struct("B" + tag, {});
      ASSERT_EQ(back->ImportCsv(PathOf("out.csv")), 0) << n;
      ASSERT_EQ(back->Def.Members.size(), 2u) << n;
      EXPECT_EQ(back->Def.Members[0].Name, name) << n;
      EXPECT_EQ(back->Def.Members[0].Description, "\xE9") << n;
      EXPECT_EQ(back->Def.Members[1].Name, "b") << n;
    }
  }
}

TEST_F(DataTypeCsvTest, ByteOrderMarksAndCodePageReadAlike) {
  // The same line in the 8-bit code page, where \xE9 and \xFC are one byte each. The other inputs
  // carry the same text behind a byte order mark and must give the same item.
  const std::string plain = "Caf\xE9;1;\xFC\n";
  const std::string utf8 = "\xEF\xBB\xBF" "Caf\xC3\xA9;1;\xC3\xBC\n";
  std::string utf16 = "\xFF\xFE";
  // Little-endian puts the low byte first: U+00E9 becomes E9 00, and U+4E2D becomes 2D 4E. The
  // extra last line holds only U+4E2D and has no line end, so it must still count as a row.
  for (char16_t c : std::u16string(u"Caf\u00E9;1;\u00FC\n\u4E2D")) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  std::string utf16be = "\xFE\xFF";
  for (char16_t c : std::u16string(u"Caf\u00E9;1;\u00FC\n")) {
    // Big-endian is the other way round: U+00E9 becomes 00 E9.
    utf16be += static_cast<char>(c >> 8);
    utf16be += static_cast<char>(c & 0xFF);
  }
  // Counts the inputs from 1, and the checks at the end of the loop depend on their order: 3 is
  // little-endian UTF-16 and 5 is the text with NULs after it. Those NULs need the explicit length
  // 3, since a string built from a bare literal would stop at the first one.
  int n = 0;
  // NULs that end a file hold nothing: a write cut short after its last row.
  for (const std::string& bytes : {plain, utf8, utf16, utf16be, plain + std::string("\0\0\0", 3)}) {
    TDataType* e = Enum("E" + std::to_string(++n), {});
    ASSERT_EQ(e->ImportCsv(Write("bom.csv", bytes)), 0) << n;
    ASSERT_GE(e->Def.EnumItems.size(), 1u) << n;
    EXPECT_EQ(e->Def.EnumItems[0].Name, "Caf\xE9") << n;
    EXPECT_EQ(e->Def.EnumItems[0].Description, "\xFC") << n;
    // A character with no 8-bit form is kept, for the name's check to say.
    if (n == 3) {
      EXPECT_EQ(e->Def.EnumItems.back().Name, UnheldMark(0x4E2D));
    }
    if (n == 5) {
      EXPECT_EQ(e->Def.EnumItems.size(), 1u);
    }
  }
}

TEST_F(DataTypeCsvTest, RefusalsCancelAndFailuresLeaveTheTypeAlone) {
  const std::string existing = Write("keep.csv", "untouched");
  // Only enums and structs have a list to exchange, so the other kinds, and a kind number that is
  // none of the known ones, are refused in both directions.
  for (TDataType* t : {Direct("D", "INT"), Subrange("R", 3, 0, 1), Array("A", "INT", "[1..2]"), Type("K", 7)}) {
    EXPECT_EQ(t->ImportCsv(existing), 35325);
    EXPECT_EQ(t->ExportCsv(existing), 35324);
  }
  // The refusal comes before any question, and before the export opens its target, so the existing
  // file keeps its contents.
  EXPECT_TRUE(services.Asked.empty());
  EXPECT_EQ(orvtest::ReadAll(existing), "untouched");

  TDataType* e = Enum("E", {{"A", "1", ""}});
  // With this answer the import gives up with 35085 and the item list stays.
  services.Answers = {-1};
  EXPECT_EQ(e->ImportCsv(existing), 35085);
  EXPECT_EQ(e->ImportCsv(PathOf("missing.csv")), 35326);
  EXPECT_EQ(e->Def.EnumItems.size(), 1u);
  EXPECT_FALSE(e->Modified);
  // The refused file is named with the reason.
  EXPECT_EQ(e->ExportCsv(PathOf("no/such/folder/x.csv")), 39200);
  const AnsiString told = GetMessageText(39200);
  // After a failure the text of 39200 already has its blanks filled in: first the path, then the
  // text of 39208 as the reason.
  EXPECT_EQ(told, MessageTextWith(39200, {PathOf("no/such/folder/x.csv"), GetMessageText(39208)}));

  // An empty file is a valid import of no rows: it returns 0, empties the list and marks the type
  // as modified, unlike the failures above.
  ASSERT_EQ(e->ImportCsv(Write("empty.csv", "")), 0);
  EXPECT_TRUE(e->Def.EnumItems.empty());
  EXPECT_TRUE(e->Modified);
}

TEST_F(DataTypeCsvTest, ExportWritesTheFormatAndReadsBackUnchanged) {
  TDataType* e = Enum("E", {{"RED", "0", "Red light"}, {"GREEN", "", ""}});
  const std::string enumPath = PathOf("e.csv");
  ASSERT_EQ(e->ExportCsv(enumPath), 0);
  // Empty fields are still written, so GREEN ends in two semicolons. The file starts with the
  // UTF-8 mark, and its lines end in \r\n.
  EXPECT_EQ(orvtest::ReadAll(enumPath), "\xEF\xBB\xBF" "Enumerator;Value;Description\r\nRED;0;Red light\r\nGREEN;;\r\n");
  EXPECT_FALSE(e->Modified);

  // A field is quoted when it holds a semicolon or has a space at either end, which the import
  // would otherwise split or trim. The inner space of "[1, 2]" needs no quotes.
  TDataType* s = Struct("S", {{"speed", "INT", "", "10", "0", "motor speed;rpm"},
                              {" lead", "ARR", "[1..2]", "[1, 2]", "RETAIN", " trailing "}});
  const std::string structPath = PathOf("s.csv");
  ASSERT_EQ(s->ExportCsv(structPath), 0);
  EXPECT_EQ(orvtest::ReadAll(structPath),
            "\xEF\xBB\xBFName;Type;Dimension;Initial value;Options;Description\r\n"
            "speed;INT;;10;0;\"motor speed;rpm\"\r\n"
            "\" lead\";ARR;[1..2];[1, 2];RETAIN;\" trailing \"\r\n");

  TDataType* back = Struct("Back", {});
  ASSERT_EQ(back->ImportCsv(structPath), 0);
  // Two members, not three: the header line was recognised and not read as a member called "Name".
  ASSERT_EQ(back->Def.Members.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const TDataTypeMember& a = s->Def.Members[i];
    const TDataTypeMember& b = back->Def.Members[i];
    EXPECT_EQ(std::vector<AnsiString>({a.Name, a.Type, a.Dim, a.Init, a.Flags, a.Description}),
              std::vector<AnsiString>({b.Name, b.Type, b.Dim, b.Init, b.Flags, b.Description}));
  }
  TDataType* enumBack = Enum("EB", {});
  ASSERT_EQ(enumBack->ImportCsv(enumPath), 0);
  ASSERT_EQ(enumBack->Def.EnumItems.size(), 2u);
  EXPECT_EQ(enumBack->Def.EnumItems[0].Description, "Red light");
  EXPECT_EQ(enumBack->Def.EnumItems[1].Value, "");

  // An empty struct writes the header alone. The path still held the two members from before, so
  // this also shows that an export replaces the whole file.
  ASSERT_EQ(Struct("None", {})->ExportCsv(structPath), 0);
  EXPECT_EQ(orvtest::ReadAll(structPath), "\xEF\xBB\xBFName;Type;Dimension;Initial value;Options;Description\r\n");
}

// What a save writes, the open reads: items and members after an empty
// name come back too (such a name is refused where it is typed or imported,
// but a type may hold one all the same). A line with no name refuses the
// import, naming the line, and the type stays as it was.
TEST_F(DataTypeCsvTest, EmptyNamesRoundTripAndAnImportLineWithoutOneIsRefused) {
  TDataType* e = Enum("E", {{"a", "1", ""}, {"", "2", ""}, {"b", "3", ""}, {"c", "4", ""}});
  TDataType* s = Struct("S", {{"a", "INT"}, {"", "INT"}, {"b", "BOOL"}, {"c", "REAL"}});
  for (TDataType* t : {e, s}) {
    auto* back = dynamic_cast<TDataType*>(types->CreateChild("Back" + t->Name, kDataTypeType, 0));
    ASSERT_EQ(LoadXml(back, Saved(t, 0x30), 0x30), 0);
    if (t == e) {
      ASSERT_EQ(back->Def.EnumItems.size(), 4u);
      EXPECT_EQ(back->Def.EnumItems[3].Name, "c");
      EXPECT_EQ(back->Def.EnumItems[3].Value, "4");
    } else {
      ASSERT_EQ(back->Def.Members.size(), 4u);
      EXPECT_EQ(back->Def.Members[3].Name, "c");
      EXPECT_EQ(back->Def.Members[3].Type, "REAL");
    }
  }
  const struct {
    const char* Name;
    TDataType* Type;
    const char* File;
    int Line;
  } refused[] = {
      {"an item with a value and no name", e, "x;1\r\n;2\r\n", 2},
      {"a member with a type and no name", s, "x;INT\r\n\r\n  ;BOOL\r\n", 3},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.Name);
    // A copy, not a reference, so the sizes compared below are those from before the import.
    const TDataTypeDefinition before = r.Type->Def;
    // Cleared here so that a mark found afterwards can only come from the refused import.
    r.Type->SetModified(false);
    ASSERT_EQ(r.Type->ImportCsv(Write("refused.csv", r.File)), 39540);
    EXPECT_EQ(GetMessageText(39540), "Line " + std::to_string(r.Line) + " of " + PathOf("refused.csv") +
                                         " has no name: nothing was imported, and the data type stays as it was.");
    EXPECT_EQ(r.Type->Def.EnumItems.size(), before.EnumItems.size());
    EXPECT_EQ(r.Type->Def.Members.size(), before.Members.size());
    EXPECT_FALSE(r.Type->IsModified());
  }
}

}  // namespace
