/*
 * Follows compile messages from the stored record to the reader: decoding with GetNextMessage,
 * handing over to the messages page, and single lines on stderr when there is no window. A record
 * is eight fields joined by "@!": item, name, type, kind, line, column, id and text. The message
 * manager is a single shared object, so the fixture frees it before and after a test, and its page
 * service decides from the recorded notices whether the page is there. FlushToPanel leaves the
 * records in the manager, which lets one test flush them repeatedly.
 */
#include "core/AppInfo.h"
#include "core/AppSupport.h"
#include "core/HeadlessEcho.h"
#include "model/ErrorMsgsMan.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"

#include "project/ProjectTestSupport.h"

using namespace ptest;

namespace {

// The compile-messages page appears once the main window was asked to open it.
struct TPageServices : TFakeServices {
  // Points at the fixture's own notice list, so the page counts as open from the moment a navigate
  // notice is in it.
  const std::vector<Notice>* seen = nullptr;
  bool opensOnRequest = true;
  std::vector<std::pair<ItemId, AnsiString>> handed;
  bool HasCompileMessagesPage(ItemId) override {
    if (!opensOnRequest) return false;
    for (const Notice& n : *seen)
      if (n.Msg == WM_NAVIGATE_ITEM) return true;
    return false;
  }
  bool AddCompileMessagesRecord(ItemId id, const AnsiString& record) override {
    handed.emplace_back(id, record);
    return true;
  }
};

class CompileMessageReportTest : public ModelTest {
 protected:
  TPageServices pages;
  // The base set-up comes first because the window handle is taken from it and because these
  // services must replace the ones in use.
  void SetUp() override {
    ModelTest::SetUp();
    TErrorMsgsMan::FreeInstance();
    pages.Window = window.Handle();
    pages.seen = &notices;
    SetAppItemServices(&pages);
  }
  void TearDown() override {
    TErrorMsgsMan::FreeInstance();
    ModelTest::TearDown();
  }
};

TEST_F(CompileMessageReportTest, RecordsDecodeFieldByField) {
  TErrorMsgsMan* m = TErrorMsgsMan::Instance();
  struct Case {
    const char* record;
    std::int32_t item;
    int kind;
    const char* type;
    const char* line;
    const char* column;
    std::int32_t id;
    const char* text;
  } cases[] = {
      {"12@!P@!Project@!1@!3@!4@!38055@!text", 12, 1, "Project", "3", "4", 38055, "text"},
      // No item keeps the earlier id; "@!" inside the text comes back whole.
      {"@!---------@!---------@!0@!@!@!7@!a@!b@!c", 12, 0, "---------", "", "", 7, "a@!b@!c"},
      // Ids of the upper id classes are read unsigned.
      {"4294967295@!n@!T@! 0@!1@!2@!9@!x", -1, 2, "T", "1", "2", 9, "x"},
      {"5@!n@!T@!2@!1@!2@!35155@!", 5, 2, "T", "1", "2", 35155, "@35155"},
      {"6@!n", 6, 2, "---------", "1", "2", 0, "@0"},
  };
  for (const Case& c : cases) m->Messages->Add(c.record);
  std::int32_t item = 0, id = -1;
  int kind = -1;
  AnsiString type, line, column, text;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    ASSERT_EQ(m->GetNextMessage(item, kind, type, line, column, id, text), 0);
    EXPECT_EQ(item, c.item);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(column, c.column);
    EXPECT_EQ(id, c.id);
    // An expected text starting with @ names a message number: an empty text field is filled from
    // the message table by its id.
    if (c.text[0] == '@')
      EXPECT_EQ(text, GetMessageText(std::atoi(c.text + 1)));
    else
      EXPECT_EQ(text, c.text);
  }
  // At the end the call answers -1 and leaves the output alone, which 99 shows; resetting the
  // position starts again at the first record.
  item = 99;
  EXPECT_EQ(m->GetNextMessage(item, kind, type, line, column, id, text), -1);
  EXPECT_EQ(item, 99);
  m->ResetReadPosition();
  EXPECT_EQ(m->GetNextMessage(item, kind, type, line, column, id, text), 0);
  EXPECT_EQ(item, 12);
}

TEST_F(CompileMessageReportTest, FlushOpensThePageOnceAndHandsEveryRecordAsStored) {
  TErrorMsgsMan* m = TErrorMsgsMan::Instance();
  m->AddMessage(0, 35146, "", "", "a@!b", 0);
  m->AddMessage(0, 35147, "1", "2", "", 1);
  m->FlushToPanel();  // no project: nothing posted or handed
  EXPECT_TRUE(Notices().empty());
  EXPECT_TRUE(pages.Params.empty());

  TCustomXItem* project = NewRoot(10000, "P");
  TCustomXItem* resource = project->GetChild(0)->GetChild(0);
  // The current resource is the item that the navigate notice asks for, and its id goes along with
  // the records handed over.
  GetAppSupport()->SetCurrentResource(resource->Name);
  m->FlushToPanel();
  // Two records, one request: by the second the page is already there.
  int navigations = 0;
  for (const Notice& n : notices)
    if (n.Msg == WM_NAVIGATE_ITEM) {
      ++navigations;
      EXPECT_EQ(n.W, 1101u);
      EXPECT_EQ(static_cast<ItemId>(n.L), resource->Id);
    }
  EXPECT_EQ(navigations, 1);
  EXPECT_EQ(pages.Params, (std::vector<AnsiString>{"", ""}));
  ASSERT_EQ(pages.handed.size(), 2u);
  // The page gets the raw record, separators included, so the "a@!b" text isn't decoded on the
  // way.
  EXPECT_EQ(pages.handed[0], std::make_pair(resource->Id, m->Messages->Strings(0)));
  EXPECT_EQ(pages.handed[1].second, m->Messages->Strings(1));

  // A page that never opens: one request, nothing handed.
  notices.clear();
  pages.handed.clear();
  pages.opensOnRequest = false;
  m->FlushToPanel();
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_TRUE(pages.handed.empty());
}

// Without a window each record is one line on stderr: kind, item, position
// and text, in the current language; no page is asked for.
TEST_F(CompileMessageReportTest, HeadlessFlushWritesOneLinePerRecord) {
  SetMessageLanguage(1);
  TCustomXItem* project = NewRoot(10000, "P");
  TCustomXItem* resource = project->GetChild(0)->GetChild(0);
  GetAppSupport()->SetCurrentResource(resource->Name);
  // Ids stand in records as unsigned decimals, so the cast keeps an id of the upper classes from
  // being written with a minus sign.
  const std::string id = std::to_string(static_cast<std::uint32_t>(resource->Id));
  const std::string named = "Error: " + std::string(resource->Name) + " (Resource) [3:7] 'speed' undeclared";
  // Every POU has a body of the same name: on the console it goes with the
  // POU's, whatever lies between them; the POU itself keeps its own name.
  TCustomXItem* pou = CreateTestItem(kFunctionBlockType, "Ramp", 3);
  resource->InsertChild(pou);
  TCustomXItem* body = CreateTestItem(kCCodeType, "Body", 3);
  pou->InsertChild(body);
  TCustomXItem* inner = CreateTestItem(kCCodeType, "Part", 3);
  body->InsertChild(inner);
  const auto idOf = [](const TCustomXItem* item) { return std::to_string(static_cast<std::uint32_t>(item->Id)); };
  // Kinds 0, 1 and 2 become Error, Warning and Message. Line and column show as [3:7], a missing
  // column gives [12], and 0 with 0 leaves the brackets out. The item part is dropped when the
  // record has no item.
  struct Case {
    std::string record;
    std::string line;
  } cases[] = {
      {id + "@!" + std::string(resource->Name) + "@!Resource@!0@!3@!7@!0@!'speed' undeclared", named},
      {"@!---------@!---------@!1@!0@!0@!0@!two\nlines", "Warning: two lines"},
      {"@!---------@!---------@!2@!12@!@!0@!note", "Message: [12] note"},
      {idOf(body) + "@!Body@!ST@!1@!25@!9@!0@!unused", "Warning: Ramp/Body (ST) [25:9] unused"},
      {idOf(inner) + "@!Part@!ST@!1@!2@!1@!0@!unused", "Warning: Ramp/Part (ST) [2:1] unused"},
      {idOf(pou) + "@!Ramp@!Function block@!0@!0@!0@!0@!x", "Error: Ramp (Function block) x"},
  };
  // OneLine turns the line break inside a text into a blank, so "two\nlines" can't spread over two
  // lines.
  for (const Case& c : cases) EXPECT_EQ(OneLine(TErrorMsgsMan::ConsoleLine(c.record)), c.line) << c.record;
  TErrorMsgsMan* m = TErrorMsgsMan::Instance();
  // Added by id alone; the name and type in the expected line are filled in from the item. The
  // second message has no item or position and prints as bare text.
  m->AddMessage(resource->Id, 0, "3", "7", "'speed' undeclared", 0);
  m->AddMessage(0, 0, "", "", "region RAM overflowed", 0);
  // The mode is global, so it is switched for the flush and set back before the checks.
  GetAppInfo()->GuiMode = false;
  testing::internal::CaptureStderr();
  m->FlushToPanel();
  const std::string err = testing::internal::GetCapturedStderr();
  GetAppInfo()->GuiMode = true;
  EXPECT_EQ(err, named + "\nError: region RAM overflowed\n");
  EXPECT_TRUE(pages.handed.empty());
  for (const Notice& n : notices) EXPECT_NE(n.Msg, WM_NAVIGATE_ITEM);
}

// The build's memory table reaches stderr row by row, as the panel shows it;
// a compile message stays one line.
TEST_F(CompileMessageReportTest, HeadlessInfoPanelTextKeepsItsLines) {
  GetAppInfo()->GuiMode = false;
  testing::internal::CaptureStderr();
  // Leading blanks carry the table's columns and must survive. Empty lines, trailing blanks and
  // the CR go, and a text without a final line break gets one.
  GetAppSupport()->ReportText("\n        COD_APLIC  DATA_APLIC\r\n  ------  ---------\n\n   PERC:   25.0%  \n", false);
  GetAppSupport()->ReportText("Program CRC : 14155", false);
  const std::string err = testing::internal::GetCapturedStderr();
  GetAppInfo()->GuiMode = true;
  EXPECT_EQ(err, "        COD_APLIC  DATA_APLIC\n  ------  ---------\n   PERC:   25.0%\nProgram CRC : 14155\n");
}

}  // namespace
