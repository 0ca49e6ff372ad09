// A file someone else wrote after the program read or wrote it is replaced
// only after a Yes to the question that names it and both dates, whichever
// reader saw it; a file the program never saw, or that is gone, asks nothing.
#include "core/SeenFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/MessageTexts.h"
#include "sys/FileUtils.h"
#include "sys/Encoding.h"
#include "sys/UiServices.h"
#include "support/FullFileTable.h"
#include "support/TestIsolation.h"

namespace {

class SeenFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = orvtest::MakeTempFolder("orv-seen-");
    ASSERT_FALSE(folder.empty());
    ui.SetHasDisplay(true);
    SetUiServices(&ui);
    SetMessageLanguage(1);
  }
  void TearDown() override {
    SetUiServices(nullptr);
    SetMessageLanguage(0);
    std::filesystem::remove_all(folder);
  }
  std::size_t Questions() const {
    std::size_t n = 0;
    for (const TUiCall& c : ui.Calls()) n += c.Kind == TUiCallKind::MessageBox;
    return n;
  }
  TScriptedUiServices ui;
  std::string folder;
};

TEST_F(SeenFilesTest, AWriteOverAFileWrittenSinceIsAskedWithWhatChanged) {
  // TimeSetBack: another program's write of the same size that gives the
  // file its old time again (touch -r, cp -p, rsync -t --inplace).
  enum class TSince { WrittenSince, TimeSetBack, Unchanged, Deleted, NeverSeen };
  struct Row {
    const char* name;
    bool byOwnReader;  // a reader of its own kind (TSeenRead) or ReadSeenFile
    TSince since;
    int answer;
    bool mayWrite, asked;
  };
  const Row rows[] = {
      {"written since, No", false, TSince::WrittenSince, IDNO, false, true},
      {"written since, Yes", false, TSince::WrittenSince, IDYES, true, true},
      {"written since a table's read, No", true, TSince::WrittenSince, IDNO, false, true},
      {"same size, old time set back, No", false, TSince::TimeSetBack, IDNO, false, true},
      {"same size, old time set back after a table's read, No", true, TSince::TimeSetBack, IDNO, false, true},
      {"as read", false, TSince::Unchanged, 0, true, false},
      {"deleted since", true, TSince::Deleted, 0, true, false},
      {"never read", false, TSince::NeverSeen, 0, true, false},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string file = folder + "/list" + std::to_string(++n) + ".csv";
    std::ofstream(file, std::ios::binary) << "a;1\r\n";
    if (r.since != TSince::NeverSeen) {
      if (r.byOwnReader) {
        const TSeenRead read(file);
        std::vector<AnsiString> lines;
        ASSERT_TRUE(ReadTextFileLines(file, lines));
        EXPECT_TRUE(read.Done().known);
      } else {
        std::string bytes;
        TFileIdentity version;
        ASSERT_TRUE(ReadSeenFile(file, bytes, version));
        EXPECT_TRUE(version == TFileIdentity::Of(file));
      }
    }
    if (r.since == TSince::WrittenSince) std::ofstream(file, std::ios::binary) << "a;1\r\nb;2 from another program\r\n";
    if (r.since == TSince::Deleted) std::filesystem::remove(file);
    if (r.since == TSince::TimeSetBack) {
      struct stat before {};
      ASSERT_EQ(::stat(file.c_str(), &before), 0);
      std::fstream(file, std::ios::binary | std::ios::in | std::ios::out) << "b;2\r\n";
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
      ASSERT_TRUE(TFileIdentity::Of(file).SameVersion(SeenVersion(file)));
    }
    ui.Clear();
    if (r.answer) ui.QueueAnswer(r.answer);
    EXPECT_EQ(MayWriteOver(file, {}), r.mayWrite);
    ASSERT_EQ(Questions(), r.asked ? 1u : 0u);
    if (r.asked) {
      const AnsiString text = ui.Calls().back().Text;
      EXPECT_NE(text.find(file), AnsiString::npos) << text;
      EXPECT_NE(text.find("written on"), AnsiString::npos) << text;
      EXPECT_NE(text.find(VersionDate(TFileIdentity::Of(file))), AnsiString::npos) << "the newer write's date";
      // A time set back is said as what it is, not shown as one date twice.
      EXPECT_EQ(text.find("set back") != AnsiString::npos, r.since == TSince::TimeSetBack) << text;
    }
    // Once this run has written it, what stands there is what it last saw.
    if (r.mayWrite && r.since != TSince::Deleted) {
      std::ofstream(file, std::ios::binary) << "mine\r\n";
      NoteWritten(file);
      ui.Clear();
      EXPECT_TRUE(MayWriteOver(file, {}));
      EXPECT_EQ(Questions(), 0u);
    }
  }
}

// The page's own record stands before the run's: a page whose text is of
// an earlier version (a kept text taken back) asks even when another reader
// saw the newer one since.
TEST_F(SeenFilesTest, TheWritersOwnVersionStandsBeforeTheRunsRecord) {
  const std::string file = folder + "/b.lua";
  std::ofstream(file, std::ios::binary) << "print(1)\r\n";
  const TFileIdentity earlier = TFileIdentity::Of(file);
  std::ofstream(file, std::ios::binary) << "print('newer')\r\n";
  std::string bytes;
  TFileIdentity now;
  ASSERT_TRUE(ReadSeenFile(file, bytes, now));
  ui.QueueAnswer(IDNO);
  EXPECT_FALSE(MayWriteOver(file, earlier, kAskPageOverNewer));
  EXPECT_EQ(Questions(), 1u);
  ui.Clear();
  EXPECT_TRUE(MayWriteOver(file, now, kAskPageOverNewer));
  EXPECT_EQ(Questions(), 0u);
}

// With the open-files table full the file's stamp is read, its bytes are
// not: a file this run wrote last, and nobody since, is
// written over unasked, as its stamp says, where the question named the
// same date twice.
TEST_F(SeenFilesTest, AFullOpenFilesTableAsksNothingOfAFileOnlyThisRunWrote) {
  const std::string file = folder + "/mine.lua";
  std::ofstream(file, std::ios::binary) << "print(1)\r\n";
  ASSERT_FALSE(NoteWritten(file).digest.empty());
  std::ofstream(folder + "/other.lua", std::ios::binary) << "print(2)\r\n";
  const TFileIdentity other = NoteWritten(folder + "/other.lua");
  {
    orvtest::TFullFileTable table(0);
    ASSERT_TRUE(table.Full());
    // The stamp takes no descriptor; the bytes do.
    EXPECT_TRUE(TFileIdentity::Of(file).known);
    EXPECT_TRUE(VersionWithDigest(file).digest.empty());
    EXPECT_TRUE(MayWriteOver(file, {}));
    EXPECT_TRUE(StillTheNotedVersion(folder + "/other.lua", TFileIdentity::Of(folder + "/other.lua"), other));
  }
  EXPECT_EQ(Questions(), 0u);
}

}  // namespace
