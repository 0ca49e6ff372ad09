// Every table the program writes out and reads back through the one CSV
// form, exported then imported by its own commands with each text that a
// reader of the form or of an earlier version could misread in each of its
// text fields: the same definition comes back byte for byte, or the export
// refuses naming the field.
#include "DataTypeTestSupport.h"
#include "FileTestSupport.h"
#include "VarsTestSupport.h"
#include "support/CsvCases.h"

#include "core/CsvCodec.h"
#include "sys/Encoding.h"
#include "vars/VarGridRules.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using dttest::DataTypeFixture;

using csvcases::HardTexts;

std::vector<AnsiString> VarTexts(const TVarRecord* r) {
  return {r->GetName(),    r->GetUserTypeName(), r->GetAddress(), r->GetDimension(),
          r->GetInitialValue(), r->GetDesc()};
}

class CsvRoads : public DataTypeFixture {
 public:
  std::string Path(const char* name) { return (dir / name).string(); }

  // What stands between the export and the import: the file as another
  // program saved it, or as it was.
  std::function<std::string(const std::string&)> Rewrite;
  void Rewritten(const std::string& path) {
    if (!Rewrite) return;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << Rewrite(bytes);
  }

  // A variable with `text` in its field `field` (0 name, 1 user type, 2
  // address, 3 dimension, 4 initial value, 5 description).
  void VariableList(const AnsiString& text, int field) {
    TVarsMan list;
    AnsiString texts[6] = {"Level", "MyType", "%MW4", "", "", "a tank"};
    texts[field] = text;
    const std::uint16_t attr = VarAttr::Retain | VarAttr::Constant | (texts[4].empty() ? 0 : VarAttr::HasInitValue);
    list.AddVar(texts[0], texts[5], texts[2], attr, VarScope::Input | VarScope::Output, kUserTypeCode, texts[1],
                texts[3], texts[4]);
    list.AddVar("Next", "", "", 0, VarScope::Local, 3, "", "", "");
    AnsiString refusal;
    ASSERT_EQ(vargrid::WriteCsvFile(Path("vars.csv"), list, &refusal), 0) << AnsiToUtf8(refusal);
    Rewritten(Path("vars.csv"));
    std::vector<TVarRecord*> back;
    ASSERT_EQ(vargrid::ReadCsvFile(Path("vars.csv"), back, &refusal), 0) << AnsiToUtf8(refusal);
    ASSERT_EQ(back.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const TVarRecord* a = list.Records[i];
      const TVarRecord* b = back[i];
      EXPECT_EQ(VarTexts(b), VarTexts(a));
      EXPECT_EQ(b->GetTypeCode(), a->GetTypeCode());
      EXPECT_EQ(b->GetScopeFlags(), a->GetScopeFlags());
      EXPECT_EQ(b->GetAttributeFlags(), a->GetAttributeFlags());
    }
    TVarsMan::Clear(&back);
  }

  void EnumItems(const AnsiString& text, int field) {
    AnsiString texts[3] = {"RED", "1", "warm"};
    texts[field] = text;
    TDataType* e = Enum("E" + std::to_string(++count_), {{texts[0], texts[1], texts[2]}, {"GREEN", "", ""}});
    ASSERT_EQ(e->ExportCsv(Path("e.csv")), 0);
    Rewritten(Path("e.csv"));
    TDataType* back = Enum("B" + std::to_string(count_), {});
    ASSERT_EQ(back->ImportCsv(Path("e.csv")), 0);
    ASSERT_EQ(back->Def.EnumItems.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const TDataTypeEnumItem &a = e->Def.EnumItems[i], &b = back->Def.EnumItems[i];
      EXPECT_EQ((std::vector<AnsiString>{b.Name, b.Value, b.Description}),
                (std::vector<AnsiString>{a.Name, a.Value, a.Description}));
    }
  }

  void StructMembers(const AnsiString& text, int field) {
    AnsiString texts[6] = {"note", "WSTRING", "", "\"x\"", "retain", "a note"};
    texts[field] = text;
    TDataType* s = Struct("S" + std::to_string(++count_),
                          {{texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]}, {"n", "INT"}});
    ASSERT_EQ(s->ExportCsv(Path("s.csv")), 0);
    Rewritten(Path("s.csv"));
    TDataType* back = Struct("B" + std::to_string(count_), {});
    ASSERT_EQ(back->ImportCsv(Path("s.csv")), 0);
    ASSERT_EQ(back->Def.Members.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const TDataTypeMember &a = s->Def.Members[i], &b = back->Def.Members[i];
      EXPECT_EQ((std::vector<AnsiString>{b.Name, b.Type, b.Dim, b.Init, b.Flags, b.Description}),
                (std::vector<AnsiString>{a.Name, a.Type, a.Dim, a.Init, a.Flags, a.Description}));
    }
  }

  // The import of `path` by `road`'s own command, which must change nothing:
  // its answer.
  int RefusedImport(TCsvRoad road, const std::string& path) {
    if (road == TCsvRoad::VariableList) {
      std::vector<TVarRecord*> back;
      const int id = vargrid::ReadCsvFile(path, back);
      EXPECT_TRUE(back.empty());
      TVarsMan::Clear(&back);
      return id;
    }
    TDataType* t = road == TCsvRoad::EnumItems ? Enum("E" + std::to_string(++count_), {{"KEEP", "", ""}})
                                               : Struct("S" + std::to_string(++count_), {{"keep", "INT"}});
    t->SetModified(false);
    const int id = t->ImportCsv(path);
    EXPECT_EQ(road == TCsvRoad::EnumItems ? t->Def.EnumItems.size() : t->Def.Members.size(), 1u);
    EXPECT_FALSE(t->IsModified());
    return id;
  }
  static std::vector<const TCsvRoadInfo*> FileRoads() {
    std::vector<const TCsvRoadInfo*> files;
    for (const TCsvRoadInfo& road : ::CsvRoads())
      if (road.IsFile()) files.push_back(&road);
    return files;
  }

  int count_ = 0;
};

struct Driver {
  int Fields;
  std::function<void(CsvRoads*, const AnsiString&, int)> Run;
};

// The driver of each road this program drives, found for every road the
// codec lists: a road added without rows fails.
std::vector<std::pair<TCsvRoad, Driver>> Drivers() {
  const std::map<TCsvRoad, Driver> drivers = {
      {TCsvRoad::VariableList, {6, &CsvRoads::VariableList}},
      {TCsvRoad::EnumItems, {3, &CsvRoads::EnumItems}},
      {TCsvRoad::StructMembers, {6, &CsvRoads::StructMembers}},
  };
  std::vector<std::pair<TCsvRoad, Driver>> found;
  for (const TCsvRoadInfo& road : ::CsvRoads()) {
    if (std::string(csvcases::DrivingProgram(road.Road)) != "test_vars") {
      EXPECT_NE(std::string(csvcases::DrivingProgram(road.Road)), "") << "a road no table drives: " << road.Name;
      continue;
    }
    const auto driver = drivers.find(road.Road);
    EXPECT_NE(driver, drivers.end()) << "a road of this program without rows: " << road.Name;
    if (driver != drivers.end()) found.push_back(*driver);
  }
  return found;
}

TEST_F(CsvRoads, EveryExportReadsBackUnchangedWithEveryTextInEveryField) {
  for (const auto& [road, driver] : Drivers()) {
    SCOPED_TRACE(CsvRoadOf(road).Name);
    for (int language : {0, 1}) {
      varstest::LanguageScope scope(language);
      for (int field = 0; field < driver.Fields; ++field)
        for (const AnsiString& text : HardTexts()) {
          SCOPED_TRACE("field " + std::to_string(field) + ": " + AnsiToUtf8(text));
          driver.Run(this, text, field);
        }
    }
  }
}

// An export saved again by a spreadsheet, in the forms spreadsheets write:
// without the mark, LF line ends, every text quoted, ',' or a TAB between
// the cells, a first line "sep=X", an empty column after the last. Each
// reads back as the export held it.
TEST_F(CsvRoads, AnExportASpreadsheetSavedAgainReadsBackUnchanged) {
  struct Dialect {
    const char* Name;
    char Separator;
    const char* LineEnd;
    bool Mark, SepLine, QuoteAll, EmptyColumn;
  };
  const Dialect dialects[] = {
      {"LibreOffice's UTF-8", ';', "\n", false, false, false, false},
      {"every text quoted", ';', "\r\n", true, false, true, false},
      {"commas", ',', "\n", false, false, false, false},
      {"TABs", '\t', "\r\n", false, false, false, false},
      {"sep=; line", ';', "\r\n", true, true, false, false},
      {"sep=, line", ',', "\n", false, true, false, false},
      {"an empty column", ';', "\n", false, false, false, true},
  };
  for (const Dialect& d : dialects) {
    SCOPED_TRACE(d.Name);
    Rewrite = [&d](const std::string& bytes) {
      const TCsvText read = ReadCsvRecords(DeclaredFileText(bytes), ';');
      AnsiString text = d.SepLine ? AnsiString("sep=") + d.Separator + d.LineEnd : AnsiString();
      for (TCsvRecord record : read.Records) {
        if (d.EmptyColumn) record.Fields.emplace_back();
        for (std::size_t i = 0; i < record.Fields.size(); ++i) {
          if (i > 0) text += d.Separator;
          if (!d.QuoteAll || record.Fields[i].empty()) {
            AppendCsvField(text, record.Fields[i], d.Separator);
            continue;
          }
          text += '"';
          for (char c : record.Fields[i]) text += c == '"' ? AnsiString("\"\"") : AnsiString(1, c);
          text += '"';
        }
        text += d.LineEnd;
      }
      return d.Mark ? MarkedUtf8Bytes(text) : AnsiToUtf8(text);
    };
    for (const auto& [road, driver] : Drivers())
      for (int field = 0; field < driver.Fields; ++field)
        for (const AnsiString& text : HardTexts()) {
          SCOPED_TRACE(std::string(CsvRoadOf(road).Name) + " field " + std::to_string(field) + ": " +
                       AnsiToUtf8(text));
          driver.Run(this, text, field);
        }
  }
}

// A file whose first row heads other columns (another table's file, a
// column a spreadsheet moved or dropped) is refused naming its row, with
// whichever separator it is written, and nothing changes.
TEST_F(CsvRoads, AFileHeadedByOtherColumnsIsRefusedAndNothingChanges) {
  const std::vector<const TCsvRoadInfo*> files = FileRoads();
  for (const TCsvRoadInfo* into : files)
    for (const TCsvRoadInfo* from : files) {
      std::vector<std::vector<AnsiString>> headers;
      std::vector<AnsiString> own;
      for (int caption : from->Header) own.push_back(GetMessageText(caption));
      if (from != into) headers.push_back(own);
      // The table's own columns, two of them swapped, or the last left out.
      std::vector<AnsiString> swapped = own, fewer = own;
      std::swap(swapped[0], swapped[1]);
      fewer.pop_back();
      if (from == into) headers = {swapped, fewer};
      for (const std::vector<AnsiString>& header : headers)
        for (const char separator : {';', ','}) {
          const AnsiString row = CsvRecordText(header, separator);
          SCOPED_TRACE(std::string(into->Name) + " <- " + AnsiToUtf8(row));
          std::ofstream(Path("other.csv"), std::ios::binary | std::ios::trunc)
              << MarkedUtf8Bytes(row + "\r\nx" + separator + "INT\r\n");
          EXPECT_EQ(RefusedImport(into->Road, Path("other.csv")), kCsvOtherColumns);
          AnsiString cells;
          for (const AnsiString& cell : header) cells += (cells.empty() ? "" : "; ") + cell;
          EXPECT_EQ(GetMessageText(kCsvOtherColumns), "The first row of " + Path("other.csv") + " heads the columns " +
                                                          cells + ", which are not this table's: nothing was imported.");
        }
    }
}

// A NUL before the end of a file is no text of it: the import refuses the
// file naming the NUL's line, whatever the form and the encoding, where it
// took the rows before it and said done.
TEST_F(CsvRoads, AFileHoldingANulIsRefusedNamingItsLine) {
  for (const TCsvRoadInfo* road : FileRoads()) {
    AnsiString header;
    for (int caption : road->Header) header += (header.empty() ? "" : ";") + GetMessageText(caption);
    const std::string broken = std::string("y;IN\0T;;", 9);
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("x;INT\r\n") + broken) utf16 += c, utf16 += '\0';
    const struct {
      const char* Form;
      std::string Bytes;
      int Line;
    } rows[] = {
        {"the form", MarkedUtf8Bytes(header + "\r\nx;INT\r\n") + broken + "\r\nz;INT\r\n", 3},
        {"an earlier version's", "x; INT;\r\n" + broken + "\r\nz; INT;\r\n", 2},
        {"UTF-16", utf16, 2},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(road->Name) + ", " + row.Form);
      std::ofstream(Path("nul.csv"), std::ios::binary | std::ios::trunc) << row.Bytes;
      EXPECT_EQ(RefusedImport(road->Road, Path("nul.csv")), kCsvNulCharacter);
      EXPECT_EQ(GetMessageText(kCsvNulCharacter), "Line " + std::to_string(row.Line) + " of " + Path("nul.csv") +
                                                      " holds a NUL character, which no text of the table can "
                                                      "hold: nothing was imported.");
    }
  }
}

// A row the import would refuse is not exported: the export says which,
// and no file is written.
TEST_F(CsvRoads, AnExportThatWouldNotReadBackRefusesNamingTheField) {
  for (const AnsiString& name : {AnsiString(), AnsiString(" "), AnsiString("\r\n")}) {
    TDataType* e = Enum("E" + std::to_string(++count_), {{"A", "1", ""}, {name, "2", ""}});
    EXPECT_EQ(e->ExportCsv(Path("refused.csv")), 43881);
    EXPECT_EQ(GetMessageText(43881), "Row 2 of the data type " + e->Name +
                                         " has no name: a file holding it would not import back, so nothing was "
                                         "exported.");
    TDataType* s = Struct("S" + std::to_string(count_), {{name, "INT"}});
    EXPECT_EQ(s->ExportCsv(Path("refused.csv")), 43881);
  }
  // A description kept whole over its limit at an open.
  TVarsMan list;
  list.AddVar("Level", AnsiString(128, 'd'), "", 0, VarScope::Global, 3, "", "", "");
  AnsiString refusal;
  EXPECT_EQ(vargrid::WriteCsvFile(Path("refused.csv"), list, &refusal), vargrid::kCsvFieldOverLimit);
  EXPECT_NE(refusal.find("Level"), AnsiString::npos) << refusal;
  EXPECT_NE(refusal.find("127"), AnsiString::npos) << refusal;
  EXPECT_FALSE(std::filesystem::exists(Path("refused.csv")));
}

// Files written by earlier versions ("&c" for ';', a blank after each ';')
// read as they meant; a quoted field that never closes refuses the import
// naming its line, and nothing changes.
TEST_F(CsvRoads, EarlierFilesReadAsTheyMeantAndAnOpenQuoteIsRefused) {
  TDataType* s = Struct("S", {});
  {
    std::ofstream(Path("old.csv"), std::ios::binary) << "note; WSTRING; ; \"Nasos&co\"; ; a&cb;\r\n";
  }
  ASSERT_EQ(s->ImportCsv(Path("old.csv")), 0);
  ASSERT_EQ(s->Def.Members.size(), 1u);
  EXPECT_EQ(s->Def.Members[0].Init, "\"Nasos;o\"");
  EXPECT_EQ(s->Def.Members[0].Description, "a;b");

  std::vector<TVarRecord*> back;
  {
    std::ofstream(Path("old_vars.csv"), std::ios::binary) << "gP; Global; WSTRING; ; ; \"x&cy\"; ; d&c;\r\n";
  }
  ASSERT_EQ(vargrid::ReadCsvFile(Path("old_vars.csv"), back), 0);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->GetInitialValue(), "\"x;y\"");
  EXPECT_EQ(back[0]->GetDesc(), "d;");
  TVarsMan::Clear(&back);

  const std::string open = "\xEF\xBB\xBFName;Type;Dimension;Initial value;Options;Description\r\nx;INT;;;;\"ok\r\ny;INT\r\n";
  {
    std::ofstream(Path("open.csv"), std::ios::binary) << open;
  }
  s->SetModified(false);
  EXPECT_EQ(s->ImportCsv(Path("open.csv")), kCsvUnclosedQuote);
  EXPECT_EQ(GetMessageText(kCsvUnclosedQuote),
            "Line 2 of " + Path("open.csv") + " opens a quoted field that never closes: nothing was imported.");
  EXPECT_EQ(s->Def.Members.size(), 1u);
  EXPECT_FALSE(s->IsModified());
  {
    std::ofstream(Path("open_vars.csv"), std::ios::binary)
        << "\xEF\xBB\xBFName;Class;Type;Address;Dimension;Initial Value;Options;Description\r\na;;INT;;;\"'x\r\n";
  }
  EXPECT_EQ(vargrid::ReadCsvFile(Path("open_vars.csv"), back), kCsvUnclosedQuote);
  EXPECT_TRUE(back.empty());
}

}  // namespace
