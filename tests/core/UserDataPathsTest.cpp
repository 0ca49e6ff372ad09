#include "core/UserDataPaths.h"

#include "core/AppPaths.h"
#include "sys/FileUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class UserDataPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseAppPaths();
    ForceDirectories(folder);
    ASSERT_EQ(GetAppPaths()->SetUserDataFolder(folder), 0);
  }
  void TearDown() override { ReleaseAppPaths(); }

  TTempFolder root{"orv-userdata"};
  AnsiString folder = root.Path() + "/Data/";
};

}  // namespace

TEST_F(UserDataPathsTest, NamesBecomeFullPathsAndBack) {
  struct Case {
    AnsiString name, full;
  } cases[] = {
      {"", ""},
      {"C:\\x\\y.lsp", "C:\\x\\y.lsp"},
      {"/abs/y.lsp", "/abs/y.lsp"},
      {"p\\y.lsp", folder + "p\\y.lsp"},
      {"\\y.lsp", folder + "\\y.lsp"},
      {"\\\\server\\share", folder + "\\\\server\\share"},
  };
  for (const auto& c : cases) {
    AnsiString full = "old";
    EXPECT_EQ(UserDataPath(c.name, full), 0) << c.name;
    EXPECT_EQ(full, c.full) << c.name;
  }

  struct Back {
    AnsiString path, relative;
  } backs[] = {
      {folder + "p/y.lsp", "p/y.lsp"},
      {root.Path() + "/DATA\\p.lsp", "p.lsp"},  // other case and delimiter
      {folder, folder},                         // not longer than the folder
      {"/elsewhere/p.lsp", "/elsewhere/p.lsp"},
  };
  for (const auto& b : backs) {
    AnsiString rel;
    EXPECT_EQ(MakeUserRelativePath(b.path, rel), 0) << b.path;
    EXPECT_EQ(rel, b.relative) << b.path;
  }

  AnsiString full, rel;
  UserDataPath("projects\\a.lsp", full);
  MakeUserRelativePath(full, rel);
  EXPECT_EQ(rel, "projects\\a.lsp");
}

// The folder compares as Windows compares names: every Windows-1252 letter
// matches its other case, including those outside Latin-1's ranges.
TEST_F(UserDataPathsTest, EveryLetterOfTheCodePageMatchesItsOtherCase) {
  const AnsiString lower = root.Path() + "/\x9A\x9C\x9E\xFF\xE9" "d/";
  ForceDirectories(lower);
  ASSERT_EQ(GetAppPaths()->SetUserDataFolder(lower), 0);
  AnsiString rel;
  EXPECT_EQ(MakeUserRelativePath(root.Path() + "/\x8A\x8C\x8E\x9F\xC9" "D\\p.lsp", rel), 0);
  EXPECT_EQ(rel, "p.lsp");
  EXPECT_EQ(MakeUserRelativePath(root.Path() + "/\x8A\x8C\x8E\x9F\xC9X\\p.lsp", rel), 0);
  EXPECT_EQ(rel, root.Path() + "/\x8A\x8C\x8E\x9F\xC9X\\p.lsp");
}

TEST_F(UserDataPathsTest, WithoutAUserDataFolder) {
  ReleaseAppPaths();
  TAppPaths* p = GetAppPaths();
  p->SetVendorPart("");  // not an installation, no override
  AnsiString full;
  EXPECT_EQ(UserDataPath("a.lsp", full), 15353);
  EXPECT_EQ(full, "a.lsp");
  EXPECT_EQ(UserDataPath("C:\\a.lsp", full), 0);
  AnsiString rel;
  EXPECT_EQ(MakeUserRelativePath("/x/a.lsp", rel), 0);
  EXPECT_EQ(rel, "/x/a.lsp");
  EXPECT_EQ(MakeUserRelativePath("", rel), 15353);
}
