#include "core/AppSupport.h"
#include "model/ErrorMsgsMan.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"

#include "project/ProjectTestSupport.h"

using namespace ptest;

namespace {

// The compile-messages page appears once the main window was asked to open it.
struct TPageServices : TFakeServices {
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
    if (c.text[0] == '@')
      EXPECT_EQ(text, GetMessageText(std::atoi(c.text + 1)));
    else
      EXPECT_EQ(text, c.text);
  }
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
  GetAppSupport()->SetCurrentResource(resource->Name);
  m->FlushToPanel();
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

}  // namespace
