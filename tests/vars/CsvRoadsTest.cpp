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
    TDataType* back = Struct("B" + std::to_string(count_), {});
    ASSERT_EQ(back->ImportCsv(Path("s.csv")), 0);
    ASSERT_EQ(back->Def.Members.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const TDataTypeMember &a = s->Def.Members[i], &b = back->Def.Members[i];
      EXPECT_EQ((std::vector<AnsiString>{b.Name, b.Type, b.Dim, b.Init, b.Flags, b.Description}),
                (std::vector<AnsiString>{a.Name, a.Type, a.Dim, a.Init, a.Flags, a.Description}));
    }
  }

  int count_ = 0;
};

TEST_F(CsvRoads, EveryExportReadsBackUnchangedWithEveryTextInEveryField) {
  struct Driver {
    int Fields;
    std::function<void(CsvRoads*, const AnsiString&, int)> Run;
  };
  const std::map<TCsvRoad, Driver> drivers = {
      {TCsvRoad::VariableList, {6, &CsvRoads::VariableList}},
      {TCsvRoad::EnumItems, {3, &CsvRoads::EnumItems}},
      {TCsvRoad::StructMembers, {6, &CsvRoads::StructMembers}},
  };
  for (const TCsvRoadInfo& road : ::CsvRoads()) {
    SCOPED_TRACE(road.Name);
    const auto driver = drivers.find(road.Road);
    if (std::string(csvcases::DrivingProgram(road.Road)) != "test_vars") {
      EXPECT_NE(std::string(csvcases::DrivingProgram(road.Road)), "") << "a road no table drives";
      continue;
    }
    ASSERT_NE(driver, drivers.end()) << "a road of this program without rows";
    for (int language : {0, 1}) {
      varstest::LanguageScope scope(language);
      for (int field = 0; field < driver->second.Fields; ++field)
        for (const AnsiString& text : HardTexts()) {
          SCOPED_TRACE("field " + std::to_string(field) + ": " + AnsiToUtf8(text));
          driver->second.Run(this, text, field);
        }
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
