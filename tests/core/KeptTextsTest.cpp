// The kept copies of texts of pages outside the project: each ending's copy
// of a page is a copy of its own (a second ending never replaces what the
// first kept), pages of one file name in two folders never meet, the folder
// is the user's alone, and a copy that cannot be kept says why.
#include "core/KeptTexts.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/MessageTexts.h"
#include "core/SeenFiles.h"
#include "support/TestIsolation.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(const AnsiString& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class KeptTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = orvtest::MakeTempFolder("orv-kept-");
    ASSERT_FALSE(folder.empty());
    setenv("XDG_STATE_HOME", (folder + "/state").c_str(), 1);
    SetMessageLanguage(1);
  }
  void TearDown() override {
    env.Restore();
    SetMessageLanguage(0);
    fs::remove_all(folder);
  }
  orvtest::EnvironmentSnapshot env;
  std::string folder;
};

TEST_F(KeptTextsTest, EachEndingKeepsACopyOfItsOwnUntilTakenOrDeclined) {
  const AnsiString a = folder + "/one/tool.lua", b = folder + "/two/tool.lua";
  AnsiString first, second, other, untitled, failure;
  ASSERT_TRUE(KeepPageText(a, "untitled.lua", "first\r\n", first, failure)) << failure;
  ASSERT_TRUE(KeepPageText(a, "untitled.lua", "second\r\n", second, failure)) << failure;
  ASSERT_TRUE(KeepPageText(b, "untitled.lua", "other", other, failure)) << failure;
  ASSERT_TRUE(KeepPageText("", "untitled.lua", "no file", untitled, failure)) << failure;

  EXPECT_EQ(KeptTextsFolder(), folder + "/state/orvanta/kept-texts");
  EXPECT_NE(first, second);
  EXPECT_NE(first, other);
  EXPECT_EQ(Bytes(first), "first\r\n");
  EXPECT_EQ(Bytes(second), "second\r\n");
  EXPECT_EQ(first.substr(first.size() - 4), ".lua") << "the copy opens as the file's kind";
  EXPECT_FALSE(fs::exists(a.c_str())) << "keeping wrote the page's own file";
  EXPECT_EQ(FindKeptTexts(a, "untitled.lua"), (std::vector<AnsiString>{first, second}));
  EXPECT_EQ(FindKeptTexts(b, "untitled.lua"), std::vector<AnsiString>{other});
  EXPECT_EQ(FindKeptTexts("", "untitled.lua"), std::vector<AnsiString>{untitled});
  EXPECT_TRUE(FindKeptTexts("", "untitled.txt").empty());
  EXPECT_EQ(AllKeptTexts().size(), 4u);

  // The first taken: the second waits, and the next ending does not take
  // the freed name over the one still waiting.
  DropKeptText(first);
  EXPECT_EQ(FindKeptTexts(a, "untitled.lua"), std::vector<AnsiString>{second});
  AnsiString third;
  ASSERT_TRUE(KeepPageText(a, "untitled.lua", "third", third, failure));
  EXPECT_EQ(Bytes(second), "second\r\n");
  EXPECT_EQ(FindKeptTexts(a, "untitled.lua").size(), 2u);
  EXPECT_EQ(FindKeptTexts(a, "untitled.lua").front(), third) << "the freed first name is taken first";

  struct stat st {};
  ASSERT_EQ(0, stat(KeptTextsFolder().c_str(), &st));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(0, stat(second.c_str(), &st));
  EXPECT_EQ(st.st_mode & 077, 0u) << "what was typed is the user's alone";
}

// The version a copy was kept over keeps its bytes' digest: another
// program's write of the same size that sets the old time back, between a
// kill and the next start, is told by it. A note of an earlier run, with no
// digest, still gives its size and time.
TEST_F(KeptTextsTest, TheVersionACopyWasKeptOverKeepsItsBytes) {
  const AnsiString page = folder + "/plant.st";
  { std::ofstream(page.c_str(), std::ios::binary) << "x := 1;\r\n"; }
  const TFileIdentity over = VersionWithDigest(page);
  ASSERT_TRUE(over.known && !over.digest.empty());
  AnsiString kept, failure;
  ASSERT_TRUE(KeepPageText(page, "untitled.st", "x := 2;\r\n", kept, failure, over)) << failure;
  const TFileIdentity back = KeptTextOver(kept);
  EXPECT_TRUE(back.SameVersion(over));
  EXPECT_EQ(back.digest, over.digest);

  struct stat st {};
  ASSERT_EQ(0, stat(page.c_str(), &st));
  { std::ofstream(page.c_str(), std::ios::binary) << "y := 1;\r\n"; }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(0, utimensat(AT_FDCWD, page.c_str(), times, 0));
  const TFileIdentity now = VersionWithDigest(page);
  EXPECT_TRUE(now.SameVersion(back)) << "the size and the time as they were";
  EXPECT_NE(now.digest, back.digest) << "only the bytes tell the other program's write";

  const std::string note = KeptTextsFolder() + "/over/" + kept.substr(kept.rfind('/') + 1);
  { std::ofstream(note, std::ios::binary) << over.VersionText() << "\n"; }
  const TFileIdentity earlier = KeptTextOver(kept);
  EXPECT_TRUE(earlier.SameVersion(over));
  EXPECT_TRUE(earlier.digest.empty());
}

// A folder that others may enter is closed; one that cannot be made (a
// file in its place) keeps nothing and names the folder and the reason.
TEST_F(KeptTextsTest, TheFolderIsTheUsersOwnOrNothingIsKept) {
  fs::create_directories(KeptTextsFolder().c_str());
  fs::permissions(KeptTextsFolder().c_str(), fs::perms(0755));
  AnsiString kept, failure;
  ASSERT_TRUE(KeepPageText(folder + "/a.txt", "untitled.txt", "x", kept, failure));
  struct stat st {};
  ASSERT_EQ(0, stat(KeptTextsFolder().c_str(), &st));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  fs::remove_all(folder + "/state");
  std::ofstream(folder + "/state") << "a file";
  EXPECT_FALSE(KeepPageText(folder + "/a.txt", "untitled.txt", "x", kept, failure));
  EXPECT_TRUE(kept.empty());
  EXPECT_NE(failure.find(folder + "/state"), AnsiString::npos) << failure;
  EXPECT_NE(failure, GetMessageText(39200)) << "no reason given";
  EXPECT_TRUE(AllKeptTexts().empty());
}

// Programs of one user ending at the same moment (a logout's hang-up to
// each) all see the same first free name: each must still keep its own text.
TEST_F(KeptTextsTest, ProgramsEndingAtOnceEachKeepTheirText) {
  struct Row {
    const char* what;
    AnsiString file;
  };
  const Row rows[] = {{"an untitled page", ""}, {"a page of a file", folder + "/b.lua"}};
  constexpr int kPrograms = 8;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int gate[2];
    ASSERT_EQ(0, pipe(gate));
    std::vector<pid_t> children;
    for (int i = 0; i < kPrograms; ++i) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(gate[1]);
        char c;
        // All wait here, and start together when the gate closes.
        while (::read(gate[0], &c, 1) > 0) {
        }
        AnsiString kept, failure;
        _exit(KeepPageText(row.file, "untitled.lua", "text " + std::to_string(i), kept, failure) ? 0 : 1);
      }
      children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(pid, waitpid(pid, &status, 0));
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a program could not keep its text";
    }
    std::vector<std::string> texts;
    for (const AnsiString& kept : FindKeptTexts(row.file, "untitled.lua")) texts.push_back(Bytes(kept));
    std::sort(texts.begin(), texts.end());
    std::vector<std::string> expected;
    for (int i = 0; i < kPrograms; ++i) expected.push_back("text " + std::to_string(i));
    EXPECT_EQ(texts, expected);
  }
}

}  // namespace
