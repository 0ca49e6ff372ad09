#include "TargetTestSupport.h"

#include "FileTestSupport.h"
#include "sys/FileUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>
#include <sys/stat.h>

using namespace targettest;

namespace {

using CompBlockListTest = TargetModelTest;

TEST_F(CompBlockListTest, EveryWriteIsOneEntryCountingLineFeeds) {
  struct Case {
    const char* text;
    int advance;
  } cases[] = {{"a", 1}, {"", 1}, {"a\nb", 2}, {"a\n", 2}, {"a\r\nb", 2}, {"a\rb\r", 1},
               // feeds at both ends of a sixteen-byte step and in the bytes after the last step
               {"\nabcdefghijklmn\n\nopqrstuvwxyzABC\nDEFGHIJ\n", 6}};
  TCompBlockList* list = TCompBlockList::Instance();
  int expected = 1;
  for (const Case& c : cases) {
    list->WriteText(c.text);
    expected += c.advance;
    EXPECT_EQ(list->LineCounter(), expected) << c.text;
  }
  EXPECT_EQ(list->Text().size(), std::size(cases));
  // A written part's entries empty in place: the rest keep their places and
  // texts, and a range past the end frees only what is there.
  list->ReleaseText(1, 3);
  list->ReleaseText(6, 40);
  EXPECT_EQ(list->Text(), (std::vector<AnsiString>{"a", "", "", "a\n", "a\r\nb", "a\rb\r", ""}));
  EXPECT_EQ(list->LineCounter(), expected);

  TPOUElement* pou = NewProgram("Main");
  list->AddBlock(pou->GetCodeImplem()->Id, 7);
  TCompBlock* b = list->GetBlock(0);
  EXPECT_EQ(b->FPou, pou);
  EXPECT_EQ(b->GetPouName(), "Main");
  EXPECT_EQ(list->GetBlock(1), nullptr);
  b->SetCodeEndLine(3);
  b->SetCodeStartLine(-20);
  EXPECT_EQ(b->FCodeEndLine, expected + 3);
  EXPECT_EQ(b->FCodeStartLine, expected - 20);

  list->ClearBlocks();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->LineCounter(), 1);
  TCompBlockList::Release();
  TCompBlockList::Release();
  EXPECT_EQ(TCompBlockList::Instance()->LineCounter(), 1);
}

TEST_F(CompBlockListTest, LinesMapToTheBlockThatHoldsThemAndItsCodeLine) {
  TCompBlockList* list = TCompBlockList::Instance();
  // A block whose code body is gone is passed over.
  list->AddBlock(0, 7);
  AddGeneratedBlock(NewProgram("A"), 10, 14);
  AddGeneratedBlock(NewProgram("B"), 50, 55);
  TCompBlock* third = AddGeneratedBlock(NewProgram("C"), 90, 95);
  TCompBlock* second = list->GetBlock(2);
  struct Case {
    int line;
    TCompBlock* block;
    int mapped;
  } cases[] = {{60, second, 6}, {70, second, 16}, {52, nullptr, -2}, {95, third, 1}, {5, nullptr, 5},
               {2000000000, third, 2000000000 - 94}};
  for (const Case& c : cases) {
    int line = c.line;
    EXPECT_EQ(list->FindBlockOfLine(line), c.block) << c.line;
    EXPECT_EQ(line, c.mapped) << c.line;
  }
  // A block added after a search holds its lines at the next one.
  TCompBlock* fourth = AddGeneratedBlock(NewProgram("D"), 130, 132);
  int line = 140;
  EXPECT_EQ(list->FindBlockOfLine(line), fourth);
  EXPECT_EQ(line, 9);
}

// A build's messages are mapped through an index of the blocks: every line
// of every block, the first and the last, and a block added after a search.
TEST_F(CompBlockListTest, EveryLineOfManyBlocksMapsToItsOwnBlock) {
  TCompBlockList* list = TCompBlockList::Instance();
  constexpr int kBlocks = 40, kSpan = 7;
  std::vector<TCompBlock*> blocks;
  for (int i = 0; i < kBlocks; ++i) {
    // Every fourth block lost its body and holds no lines.
    if (i % 4 == 3) list->AddBlock(0, 7);
    blocks.push_back(AddGeneratedBlock(NewProgram("P" + std::to_string(i)), 10 + i * kSpan, 10 + i * kSpan));
  }
  for (int line = 0; line < 10 + kBlocks * kSpan + 5; ++line) {
    const int owner = line < 10 ? -1 : std::min((line - 10) / kSpan, kBlocks - 1);
    int mapped = line;
    TCompBlock* found = list->FindBlockOfLine(mapped);
    if (owner < 0) {
      EXPECT_EQ(found, nullptr) << line;
      continue;
    }
    EXPECT_EQ(found, blocks[owner]) << line;
    EXPECT_EQ(mapped, line - blocks[owner]->FFirstLine + 1) << line;
  }
  TCompBlock* added = AddGeneratedBlock(NewProgram("Late"), 1000, 1002);
  int line = 1010;
  EXPECT_EQ(list->FindBlockOfLine(line), added);
  EXPECT_EQ(line, 9);
  line = 999;
  EXPECT_EQ(list->FindBlockOfLine(line), blocks.back());
}

TEST_F(CompBlockListTest, FindBlockComparesCNamesWithoutCaseOfLetters) {
  AddGeneratedBlock(NewProgram("Counter"), 0, 0);
  EXPECT_NE(TCompBlockList::Instance()->FindBlock("COUNTER"), nullptr);
  EXPECT_EQ(TCompBlockList::Instance()->FindBlock("Count"), nullptr);
}

TEST_F(CompBlockListTest, SaveTextWritesLfLinesAndKeepsTheOldFileOnFailure) {
  TCompBlockList* list = TCompBlockList::Instance();
  const std::string file = (dir / "app.c").string();
  {
    std::ofstream(file) << "old";
  }
  EXPECT_EQ(list->SaveText(file), 35155);
  EXPECT_EQ(orvtest::ReadAll(file), "old");

  list->WriteText("int a;\nint b;");
  list->WriteText(std::string("char c = '\xE9';"));
  EXPECT_EQ(list->SaveText(file), 0);
  EXPECT_EQ(orvtest::ReadAll(file), "int a;\nint b;\nchar c = '\xE9';\n");

  // A folder that cannot take the temporary file: nothing is replaced.
  ASSERT_EQ(::chmod(dir.c_str(), 0500), 0);
  const bool rootWrites = ::access(dir.c_str(), W_OK) == 0;
  if (!rootWrites) {
    list->WriteText("more");
    EXPECT_EQ(list->SaveText(file), 35156);
    EXPECT_EQ(orvtest::ReadAll(file), "int a;\nint b;\nchar c = '\xE9';\n");
  }
  ::chmod(dir.c_str(), 0700);
  EXPECT_EQ(list->SaveText((dir / "no" / "such" / "app.c").string()), 35156);
}

}  // namespace
