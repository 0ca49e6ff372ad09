/*
 * Checks the compiled-in message table against the TSV resource it is built from: row count,
 * sample texts in Windows-1252, unescaped control characters, and a count taken from several
 * threads at once.
 */
#include "sys/StringTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every row of the table file below its header is compiled in.
int RowsInTheTableFile() {
  std::ifstream in(ORV_TEST_DATA_DIR "/../../resources/strings/messages.tsv", std::ios::binary);
  // Starting at -1 cancels out the header: four non-empty lines give 3. A file that cannot be
  // opened leaves -1.
  int rows = -1;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) ++rows;
  return rows;
}

}  // namespace

TEST(StringTable, HoldsTheCompiledTable) {
  EXPECT_EQ(ResStringCount(), RowsInTheTableFile());
  EXPECT_EQ(LoadResString(0), "INW:Processo executado com sucesso||Process executed successfully");
  // UTF-8 in the table, Windows-1252 in the program: "genérico" has a single 0xE9 byte.
  EXPECT_EQ(LoadResString(1), "ERW:Erro gen\xE9rico no processamento||Generic processing error");
  EXPECT_TRUE(HasResString(7));
  // Ids have gaps; an absent, negative or too large id yields an empty text.
  EXPECT_FALSE(HasResString(3));
  EXPECT_EQ(LoadResString(3), "");
  EXPECT_EQ(LoadResString(-1), "");
  EXPECT_EQ(LoadResString(99999999), "");
}

TEST(StringTable, EscapesBecomeControlCharacters) {
  EXPECT_EQ(LoadResString(15524), "WAW:Arquivo de script @0@\n n\xE3o encontrado||Script file @0@\n not found");
  // Leading blanks belong to the text.
  EXPECT_EQ(LoadResString(38370).substr(0, 23), "                      D");
  int withNewline = 0;
  for (int id = 0; id < 100000; ++id) {
    const AnsiString s = LoadResString(id);
    EXPECT_EQ(s.find("\\n"), AnsiString::npos) << id;
    EXPECT_EQ(s.find("\\r"), AnsiString::npos) << id;
    if (s.find('\n') != AnsiString::npos) ++withNewline;
  }
  // Absent ids pass the loop's checks with empty texts, so this proves that real line breaks were
  // seen.
  EXPECT_GT(withNewline, 0);
}

TEST(StringTable, FirstUseFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<int> counts(8);
  // Each thread writes only its own, already allocated element, so no lock is needed; the joins
  // come before the reads.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&counts, i] { counts[i] = ResStringCount(); });
  for (auto& t : threads) t.join();
  for (int c : counts) EXPECT_EQ(c, RowsInTheTableFile());
}
