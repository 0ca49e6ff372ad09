#include "core/BrowserCommand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An empty optional means the variable was not set, so it is unset again rather than left as an
// empty string. Only the name's pointer is kept, so the name must outlive the object; the fixture
// passes literals.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedVariable() {
    if (value_) ::setenv(name_, value_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

class BrowserCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orv-browser-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    bin_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(bin_, ec);
  }

  void MakeFile(const std::string& path, mode_t mode) {
    // The umask can clear bits of this mode, so the chmod after it sets them exactly.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, mode);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::chmod(path.c_str(), mode);
  }

  // The command, or "<none>" when the lookup fails (checking the null out-parameter).
  static std::string Lookup() {
    char* command = reinterpret_cast<char*>(1);
    const bool found = GetDefaultBrowserCommand(command);
    // The lookup hands over an array that the caller must free with delete[].
    std::unique_ptr<char[]> owned(command);
    EXPECT_EQ(found, command != nullptr);
    return found ? std::string(command) : "<none>";
  }

  // Built before SetUp and destroyed after TearDown, so they hold the values from before the
  // test's changes.
  SavedVariable browser_{"BROWSER"};
  SavedVariable path_{"PATH"};
  std::string bin_;
};

TEST_F(BrowserCommandTest, BrowserVariableGivesTheCommand) {
  struct Case {
    const char* variable;
    const char* command;
  };
  // A command without a placeholder gets " %1" appended, "%s" becomes "%1", and only the first
  // entry of a colon-separated list is used.
  const Case cases[] = {
      {"firefox", "firefox %1"},
      {"chromium --new-window %s", "chromium --new-window %1"},
      {"\"/opt/My Browser/run\" -url \"%1\"", "\"/opt/My Browser/run\" -url \"%1\""},
      {"x-www-browser:firefox", "x-www-browser %1"},
      {"/usr/bin/br\xC3\xA9", "/usr/bin/br\xE9 %1"},   // UTF-8 environment, 8-bit command
  };
  for (const Case& c : cases) {
    ::setenv("BROWSER", c.variable, 1);
    EXPECT_EQ(Lookup(), c.command) << c.variable;
  }
}

TEST_F(BrowserCommandTest, WithoutBrowserVariableUsesXdgOpenOnPath) {
  ::unsetenv("BROWSER");
  const std::string empty = bin_ + "/empty", found = bin_ + "/with blank";
  ASSERT_EQ(::mkdir(empty.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(found.c_str(), 0755), 0);
  MakeFile(empty + "/xdg-open", 0644);   // not executable: passed over
  MakeFile(found + "/xdg-open", 0755);

  ::setenv("PATH", (empty + ":relative:" + found).c_str(), 1);
  // The blank in the folder's name makes the path quoted; the path without one below stays bare.
  EXPECT_EQ(Lookup(), "\"" + found + "/xdg-open\" %1");

  ::setenv("PATH", bin_.c_str(), 1);
  MakeFile(bin_ + "/xdg-open", 0755);
  EXPECT_EQ(Lookup(), bin_ + "/xdg-open %1");

  ::setenv("BROWSER", "", 1);   // set but empty counts as unset
  EXPECT_EQ(Lookup(), bin_ + "/xdg-open %1");
  // So does one the program's texts cannot hold: with '?' in its place the
  // command would start another program.
  ::setenv("BROWSER", "/opt/\xce\xa9" "fox/firefox %s", 1);
  // The literal above is split because the "f" of "fox" would otherwise be read as another hex
  // digit of the escape.
  EXPECT_EQ(Lookup(), bin_ + "/xdg-open %1");
}

TEST_F(BrowserCommandTest, FailsWithNullWhenNoBrowserIsKnown) {
  ::unsetenv("BROWSER");
  ::setenv("PATH", bin_.c_str(), 1);
  EXPECT_EQ(Lookup(), "<none>");
  ::unsetenv("PATH");
  EXPECT_EQ(Lookup(), "<none>");
}

}  // namespace
