#include "support/Facilities.h"
#include "core/FolderAccess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFailed = -1;

class FolderAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orv-folder-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    ::chmod(root_.c_str(), 0700);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string MakeDir(const std::string& name, mode_t mode) {
    const std::string p = root_ + "/" + name;
    EXPECT_EQ(::mkdir(p.c_str(), 0700), 0);
    EXPECT_EQ(::chmod(p.c_str(), mode), 0);
    return p;
  }
  static mode_t ModeOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  std::string root_;
};

TEST_F(FolderAccessTest, UsersOwnFolderBecomesPrivateToWrite) {
  struct Case {
    mode_t before, after;
  };
  const Case cases[] = {{0700, 0700}, {0755, 0755}, {0777, 0755}, {0775, 0755}, {0500, 0700}, {0722, 0700}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = MakeDir("d" + std::to_string(n++), c.before);
    EXPECT_EQ(GrantUsersFolderAccess(dir), 0) << std::oct << c.before;
    EXPECT_EQ(ModeOf(dir), c.after) << std::oct << c.before;
    EXPECT_EQ(GrantUsersFolderAccess(dir), 0) << "second call";
    EXPECT_EQ(ModeOf(dir), c.after);
  }
}

TEST_F(FolderAccessTest, AcceptsFolderTextsWithBackslashesAndTrailingDelimiter) {
  const std::string dir = MakeDir("Data", 0777);
  std::string windowsForm = dir + "\\";
  for (char& ch : windowsForm)
    if (ch == '/') ch = '\\';
  EXPECT_EQ(GrantUsersFolderAccess(windowsForm), 0);
  EXPECT_EQ(ModeOf(dir), 0755u);
}

TEST_F(FolderAccessTest, FailsForWhatIsNotTheUsersFolder) {
  const std::string file = root_ + "/file";
  ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0666));
  const std::string target = MakeDir("target", 0777);
  const std::string link = root_ + "/link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

  EXPECT_EQ(GrantUsersFolderAccess(""), kFailed);
  EXPECT_EQ(GrantUsersFolderAccess(root_ + "/missing"), kFailed);
  EXPECT_EQ(GrantUsersFolderAccess(file), kFailed);
  EXPECT_EQ(GrantUsersFolderAccess(link), kFailed);
  EXPECT_EQ(GrantUsersFolderAccess(link + "/"), kFailed);
  EXPECT_EQ(ModeOf(target), 0777u) << "a link's target stays unchanged";
}

TEST_F(FolderAccessTest, FailsForAnotherUsersFolderWithoutChangingIt) {
  std::string other;
  if (orvtest::Have(orvtest::TFacility::OtherUser)) {
    other = MakeDir("foreign", 0777);
    ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
  } else if (struct stat root {}; ::stat("/", &root) == 0 && root.st_uid != ::geteuid()) {
    other = "/";   // root's, and left alone because it is not ours
  } else {
    GTEST_SKIP() << orvtest::Missing(orvtest::TFacility::OtherUser) << ", and \"/\" is this process's own";
  }
  const mode_t before = ModeOf(other);
  EXPECT_EQ(GrantUsersFolderAccess(other), kFailed);
  EXPECT_EQ(ModeOf(other), before);
}

}  // namespace
