/*
 * Checks that RenameClassFile gives the files of one project a new base name, judged by the
 * folder's contents, the return value and the list of renames. The fixture fills the shared class
 * registry and makes a temporary folder; the tests put small files there, rename through
 * GetAppSupport and compare the names left. The order of registration matters, because the files
 * are renamed in that order and a failure leaves the later ones alone.
 */
#include "core/AppSupport.h"
#include "items/FileClassTypes.h"
#include "sys/FileUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The classes as start-up registers them, in its order: only ".dmf", ".lsp"
// and ".jpf" carry both project-file flags.
class ClassFileRenameTest : public ::testing::Test {
 protected:
  // The registry is shared by the whole process, so it is released first, to hold just these five
  // classes, and again in TearDown. The ".slb" and ".apf" flags lack the 0x200 bit that the other
  // three have.
  void SetUp() override {
    ReleaseFileClassTypes();
    TFileClassTypes& classes = FileClassTypes();
    classes.Register(2, 11100, 1000, 1000, ".slb", "", 0x108, "Libraries");
    classes.Register(6, 5288, 1000, 1000, ".dmf", "", 0x308, "");
    classes.Register(8, 10000, 1300, 1300, ".lsp", "", 0x30B, "");
    classes.Register(9, 100110, 1000, 1000, ".jpf", "", 0x308, "");
    classes.Register(10, 100100, 1000, 1000, ".apf", "", 0x100, "");
    char tmpl[] = "/tmp/orv-rename-XXXXXX";
    // The closing slash lets the tests append a file name directly.
    dir = std::string(mkdtemp(tmpl)) + "/";
  }
  void TearDown() override {
    ReleaseFileClassTypes();
    fs::remove_all(dir);
  }
  void Touch(const std::string& name, const std::string& text = "x") { std::ofstream(dir + name) << text; }
  // A set, since directory iteration has no fixed order.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }
  std::string dir;
};

TEST_F(ClassFileRenameTest, RenamesTheProjectClassesWhateverFileOfTheSetIsNamed) {
  struct Case {
    std::vector<std::string> Present;
    // Names the set by its base and need not exist itself: "P.bak" and plain "P" both stand for
    // the files of "P".
    std::string Argument;
    std::string NewBase;
    std::set<std::string> After;
    // What the caller is told was renamed, in the classes' order.
    std::vector<AnsiString> Renamed;
  };
  const std::vector<Case> cases = {
      {{"P.dmf", "P.lsp", "P.jpf"}, "P.lsp", "Q", {"Q.dmf", "Q.lsp", "Q.jpf"},
       {"P.dmf -> Q.dmf", "P.lsp -> Q.lsp", "P.jpf -> Q.jpf"}},
      {{"P.dmf", "P.lsp", "P.jpf"}, "P.bak", "Q", {"Q.dmf", "Q.lsp", "Q.jpf"},
       {"P.dmf -> Q.dmf", "P.lsp -> Q.lsp", "P.jpf -> Q.jpf"}},
      {{"P.dmf", "P.lsp", "P.jpf"}, "P", "Q", {"Q.dmf", "Q.lsp", "Q.jpf"},
       {"P.dmf -> Q.dmf", "P.lsp -> Q.lsp", "P.jpf -> Q.jpf"}},
      {{"P.lsp"}, "P.jpf", "Q", {"Q.lsp"}, {"P.lsp -> Q.lsp"}},
      {{}, "P.lsp", "Q", {}, {}},
      // Only the last extension of the argument goes; the new base is inserted as it is.
      {{"P.rev.lsp", "P.lsp"}, "P.rev.lsp", "Q.rev", {"Q.rev.lsp", "P.lsp"}, {"P.rev.lsp -> Q.rev.lsp"}},
      // Classes without both flags stay, even with a file of the set's name.
      {{"P.lsp", "P.slb", "P.apf"}, "P.lsp", "Q", {"Q.lsp", "P.slb", "P.apf"}, {"P.lsp -> Q.lsp"}},
  };
  for (const Case& c : cases) {
    // Each case starts in an empty folder, so files left by the case before cannot count as its
    // own.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const std::string& name : c.Present) Touch(name);
    std::vector<AnsiString> renamed;
    // Returns 0 even when there was nothing to rename, as in the case with no files present.
    EXPECT_EQ(0, GetAppSupport()->RenameClassFile(dir + c.Argument, c.NewBase, &renamed)) << c.Argument;
    EXPECT_EQ(c.After, Names()) << c.Argument;
    EXPECT_EQ(c.Renamed, renamed) << c.Argument;
  }
}

// P.dmf comes first and becomes Q.dmf, then P.lsp meets the existing Q.lsp and the call returns
// -1. P.jpf is not reached, and the rename already done is not taken back.
TEST_F(ClassFileRenameTest, AnExistingTargetStopsTheWalkAndKeepsBothFiles) {
  // Each file holds its own name as text, so an overwritten Q.lsp would read "P.lsp" instead of
  // "theirs".
  for (const char* name : {"P.dmf", "P.lsp", "P.jpf"}) Touch(name, name);
  Touch("Q.lsp", "theirs");
  EXPECT_EQ(-1, GetAppSupport()->RenameClassFile(dir + "P.lsp", "Q"));
  EXPECT_EQ((std::set<std::string>{"Q.dmf", "P.lsp", "Q.lsp", "P.jpf"}), Names());
  std::ifstream kept(dir + "Q.lsp");
  std::string text;
  kept >> text;
  EXPECT_EQ("theirs", text);
}

TEST_F(ClassFileRenameTest, ATargetInAMissingSubfolderFails) {
  Touch("P.dmf");
  // The folder "sub" is not created for the caller, so the rename fails and the source keeps its
  // name.
  EXPECT_EQ(-1, GetAppSupport()->RenameClassFile(dir + "P.lsp", "sub/Q"));
  EXPECT_TRUE(FileExists(dir + "P.dmf"));
}

}  // namespace
