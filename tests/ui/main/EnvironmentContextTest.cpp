#include "support/TestIsolation.h"
#include "ui/main/EnvironmentContext.h"

#include "composition/ItemTypeRegistration.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "items/CustomXItem.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"
#include "sys/UiServices.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <vector>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

std::string ContextBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class EnvironmentContextTest : public ::testing::Test {
 protected:
  std::string folder;
  AnsiString savedProduct;

  void SetUp() override {
    SetMessageLanguage(1);
    RegisterItemTypes();
    // Below the test's own temporary folder, which goes with the test.
    folder = orvtest::MakeTempFolder("envctx-");
    ASSERT_FALSE(folder.empty()) << "no folder below TMPDIR";
    folder += "/";
    savedProduct = GetAppInfo()->ProductName;
    GetAppInfo()->ProductName = "Orvanta";
    ReleaseAppPaths();
    ASSERT_EQ(0, GetAppPaths()->SetAppDataFolder(folder));
    ASSERT_EQ(0, GetAppPaths()->SetUserDataFolder(folder));  // the preferences' folders lie below it
  }
  void TearDown() override {
    FreeLoadedItems();
    ReleaseAppPaths();
    GetAppInfo()->ProductName = savedProduct;
    SetMessageLanguage(0);
    fs::remove_all(folder);
  }
  static TCustomXItem* Context() { return FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType)); }
  // The tree below the preferences as type display names, depth first.
  static std::vector<std::string> ContextTree() {
    std::vector<std::string> out;
    std::function<void(TCustomXItem*)> walk = [&](TCustomXItem* item) {
      out.push_back(item->Name);
      for (int i = 0; i < item->GetChildCount(); ++i) walk(item->GetChild(i));
    };
    if (TCustomXItem* c = Context()) walk(c);
    return out;
  }
};

TEST_F(EnvironmentContextTest, FileNameFollowsTheProductName) {
  GetAppInfo()->ProductName = "A B  C";
  EXPECT_EQ(folder + "A_B__C.apf", EnvironmentContextFileName());
  EXPECT_EQ(EnvironmentContextFileName(), EnvironmentContextFileName());
  ReleaseAppPaths();
  GetAppPaths()->SetVendorPart("");  // no installation: no folder, and never a bare name
  EXPECT_EQ("", EnvironmentContextFileName());
}

TEST_F(EnvironmentContextTest, FirstStartWritesTheDefaultsAndTheNextLoadsThem) {
  const std::string file = EnvironmentContextFileName();
  ASSERT_EQ(0, LoadEnvironmentContextFile(file));
  const std::vector<std::string> tree = ContextTree();
  ASSERT_EQ(3u, tree.size());
  EXPECT_EQ("Environment preferences", tree[0]);
  const std::string written = ContextBytes(file);
  EXPECT_NE(std::string::npos, written.find("FC.apf"));
  EXPECT_EQ(-1, LoadEnvironmentContextFile(file));  // already loaded: nothing read or written
  EXPECT_EQ(written, ContextBytes(file));

  FreeLoadedItems();
  ASSERT_EQ(nullptr, Context());
  ASSERT_EQ(0, LoadEnvironmentContextFile(file));
  EXPECT_EQ(tree, ContextTree());
  EXPECT_EQ(written, ContextBytes(file));
}

TEST_F(EnvironmentContextTest, RefusedFilesKeepNothingAndStayUntouched) {
  // A foreign root: an item file of another class holding a project-like root.
  const std::string file = EnvironmentContextFileName();
  ASSERT_EQ(0, LoadEnvironmentContextFile(file));
  std::string foreign = ContextBytes(file);
  const std::size_t at = foreign.find("<TAppProfile");
  ASSERT_NE(std::string::npos, at);
  foreign = foreign.substr(0, at) + "<TMaintenance name=\"Maintenance\" type=\"12000\"/></ORVANTA>\n";
  struct Case {
    const char* Name;
    std::string Content;
  };
  const Case cases[] = {{"empty", ""}, {"not XML", "this is no item file"}, {"foreign root", foreign}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FreeLoadedItems();
    std::ofstream(file, std::ios::binary) << c.Content;
    EXPECT_EQ(15222, LoadEnvironmentContextFile(file));
    EXPECT_EQ(nullptr, Context());
    EXPECT_EQ(0, LoadedItems().Count());
    EXPECT_EQ(c.Content, ContextBytes(file));
  }
}

TEST_F(EnvironmentContextTest, WithoutAWritableFileTheDefaultsStayInMemory) {
  EXPECT_EQ(15471, LoadEnvironmentContextFile(""));
  EXPECT_NE(nullptr, Context());
  FreeLoadedItems();
  // A folder that cannot take the file, whoever runs the test: a plain file stands in its way.
  std::ofstream(folder + "blocked") << "x";
  const MessageId r = LoadEnvironmentContextFile(folder + "blocked/Orvanta.apf");
  EXPECT_NE(0, r);
  EXPECT_NE(15222, r);
  EXPECT_NE(nullptr, Context());
}

// Starting over sets the damaged file aside under a dated name, never over
// one set aside before.
TEST_F(EnvironmentContextTest, StartingOverKeepsTheRefusedFileAside) {
  const std::string file = EnvironmentContextFileName();
  std::ofstream(file, std::ios::binary) << "broken";
  const AnsiString earlier = DamagedContextName(file, std::time(nullptr));
  std::ofstream(earlier, std::ios::binary) << "older";
  ASSERT_EQ(15222, LoadEnvironmentContextFile(file));
  AnsiString kept;
  ASSERT_EQ(0, RecreateEnvironmentContextFile(file, &kept));
  EXPECT_EQ("older", ContextBytes(earlier));
  EXPECT_EQ("broken", ContextBytes(kept));
  EXPECT_EQ(kept.rfind(file + ".damaged-", 0), 0u) << kept;
  EXPECT_NE(nullptr, Context());
  EXPECT_NE(std::string::npos, ContextBytes(file).find("FC.apf"));
  struct tm tm {};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 29;
  tm.tm_hour = 3;
  tm.tm_min = 4;
  tm.tm_sec = 5;
  tm.tm_isdst = -1;
  EXPECT_EQ(DamagedContextName("/p/Orvanta.apf", std::mktime(&tm)), "/p/Orvanta.apf.damaged-20261229-030405");
}

}  // namespace

namespace {

class EnvironmentContextStartTest : public EnvironmentContextTest {
 protected:
  TScriptedUiServices startUi;
  void SetUp() override {
    EnvironmentContextTest::SetUp();
    startUi.SetHasDisplay(true);
    SetUiServices(&startUi);
  }
  void TearDown() override {
    SetUiServices(nullptr);
    EnvironmentContextTest::TearDown();
  }
};

// The question and the refusal name the file, in the program's language; a
// new start over says where the damaged file went.
TEST_F(EnvironmentContextStartTest, RefusedContextAsksOnceAndEndsOrStartsOver) {
  const std::string file = EnvironmentContextFileName();
  std::ofstream(file, std::ios::binary) << "broken";
  startUi.QueueAnswer(IDNO);
  EXPECT_EQ(-1, StartEnvironmentContext());
  std::vector<TUiCall> calls = startUi.Calls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(calls[0].Text, "A failure was detected in the environment context file " + file +
                               " that keeps the application from going on. Make a new context file? (the damaged "
                               "one is kept beside it)");
  EXPECT_EQ(calls[1].Text, "The application profile " + file + " could not be loaded.\nThe application will shut down.");
  EXPECT_EQ("broken", ContextBytes(file));
  EXPECT_EQ(nullptr, Context());

  startUi.Clear();
  startUi.QueueAnswer(IDYES);
  EXPECT_EQ(0, StartEnvironmentContext());
  calls = startUi.Calls();
  ASSERT_EQ(2u, calls.size());
  const std::string told = "The environment context file " + file + " was damaged: it was kept as ";
  ASSERT_EQ(calls[1].Text.rfind(told, 0), 0u) << calls[1].Text;
  const std::string kept = calls[1].Text.substr(told.size(), calls[1].Text.find(" and a new") - told.size());
  EXPECT_EQ("broken", ContextBytes(kept));
  EXPECT_NE(nullptr, Context());

  FreeLoadedItems();
  startUi.Clear();
  EXPECT_EQ(0, StartEnvironmentContext());  // the recreated file loads without a question
  EXPECT_TRUE(startUi.Calls().empty());
}

}  // namespace
