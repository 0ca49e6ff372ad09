#include "core/UserPath.h"

#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The folder of the test, with names that hold backslashes beside the
// folders the program would reach by taking each backslash for a separator.
class UserPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"back\\slash", "back/slash", "only/sep\\name", "only/sep/name", "\\lead", "lead",
                               "dbl\\\\name", "dbl/name", "m/n\\o", "m/n/o", "sep", "x/y", "folded"})
      fs::create_directories(r + "/" + folder);
    for (const char* file : {"back/slash/Plant.dpk", "sep/Plant.dpk", "x\\y\\z.dpk", "x/y/z.dpk", "tail\\"})
      std::ofstream(r + "/" + file) << "x";
    fs::create_directory_symlink(r + "/back/slash", r + "/link");
    fs::create_symlink(r + "/nowhere", r + "/dang\\ling");
  }
  void TearDown() override {
    if (!startFolder.empty()) {
      EXPECT_EQ(::chdir(startFolder.c_str()), 0);
    }
  }
  void StartIn(const std::string& folder) {
    startFolder = OsCurrentDir();
    ASSERT_EQ(::chdir(folder.c_str()), 0);
  }

  TTempFolder root{"orv-userpath"};
  const std::string r = ToOsPath(root.Path());
  std::string startFolder;
};

}  // namespace

// Wherever a backslash stands, a name on the disk that holds it is the file
// the path means: refused, naming that name, whatever the backslashes after
// it are; one that names nothing on the disk is a separator, as the program
// writes them.
TEST_F(UserPathTest, ABackslashThatIsPartOfANameOnTheDiskIsRefusedNamingIt) {
  struct Case {
    const char* Given;
    const char* Named;  // the name on the disk refused; nullptr: the path is taken
    const char* Path;   // the file then named
  };
  const Case cases[] = {
      {"back\\slash/Plant.dpk", "back\\slash", nullptr},
      // The first backslash is in a name, the later ones are separators.
      {"back\\slash\\Plant.dpk", "back\\slash", nullptr},
      {"only/sep\\name\\Plant.dpk", "only/sep\\name", nullptr},
      {"only\\sep\\name\\Plant.dpk", "only/sep\\name", nullptr},
      {"\\lead\\Plant.dpk", "\\lead", nullptr},
      {"dbl\\\\name\\Plant.dpk", "dbl\\\\name", nullptr},
      {"m\\n\\o\\p.dpk", "m/n\\o", nullptr},
      // One name of three backslashes, with the folders it would become beside it.
      {"x\\y\\z.dpk", "x\\y\\z.dpk", nullptr},
      {"tail\\", "tail\\", nullptr},
      // A link that leads nowhere is a name too.
      {"dang\\ling\\Plant.dpk", "dang\\ling", nullptr},
      {"sep\\Plant.dpk", nullptr, "sep/Plant.dpk"},
      {"back\\folded\\Plant.dpk", nullptr, "back/folded/Plant.dpk"},
      {"link/Plant.dpk", nullptr, "link/Plant.dpk"},
      {"x/y/z.dpk", nullptr, "x/y/z.dpk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Given);
    const std::string given = r + "/" + c.Given;
    for (const TUserPath& path : {TUserPath::OfText(FromOsPath(given)), TUserPath::OfUtf8(given)}) {
      if (c.Named) {
        EXPECT_EQ(path.Refusal(), kBackslashNameOnDisk);
        EXPECT_EQ(AnsiToUtf8(path.NameOnDisk()), r + "/" + c.Named);
        EXPECT_NE(path.Said().find(path.NameOnDisk()), AnsiString::npos) << path.Said();
        EXPECT_TRUE(path.Path().empty());
      } else {
        EXPECT_EQ(path.Refusal(), 0) << path.Said();
        EXPECT_EQ(path.OsPath(), r + "/" + c.Path);
        EXPECT_EQ(path.Path(), FromOsPath(r + "/" + c.Path));
      }
    }
  }
  // From the start folder, as a relative path reaches the disk.
  StartIn(r);
  EXPECT_EQ(AnsiToUtf8(TUserPath::OfText("back\\slash\\Plant.dpk").NameOnDisk()), "back\\slash");
  EXPECT_EQ(TUserPath::OfText("sep\\Plant.dpk").OsPath(), r + "/sep/Plant.dpk");
}

// A letter the program's texts cannot hold, given in UTF-8, is refused with
// the path as it was given, and so are bytes that are no UTF-8, which read
// as 1252 would name the file UTF-8's spelling of their letters names;
// nothing, or blanks, name no file; a relative path from a start folder the
// texts cannot hold is refused, an absolute one taken.
TEST_F(UserPathTest, WhatTheTextsCannotHoldOrNamesNothingIsRefusedByName) {
  const std::string unheld = r + "/\xe6\x97\xa5\xe6\x9c\xac";
  fs::create_directories(unheld);
  const TUserPath letters = TUserPath::OfUtf8(unheld + "/Plant.dpk");
  EXPECT_EQ(letters.Refusal(), kUnheldLetters);
  EXPECT_NE(AnsiToShownUtf8(letters.Said()).find(unheld + "/Plant.dpk"), std::string::npos);
  EXPECT_EQ(AnsiToShownUtf8(letters.Said()).find("??"), std::string::npos);

  for (const char* bytes : {"/caf\xe9.dpk", "/caf\xff.dpk", "/caf\xc3.dpk"}) {
    const TUserPath older = TUserPath::OfUtf8(r + bytes);
    EXPECT_EQ(older.Refusal(), kUnheldLetters) << bytes;
    EXPECT_NE(AnsiToShownUtf8(older.Said()).find(Utf8ForDisplay(r + bytes)), std::string::npos) << older.Said();
  }
  EXPECT_EQ(TUserPath::OfUtf8(r + "/caf\xc3\xa9.dpk").OsPath(), r + "/caf\xc3\xa9.dpk");

  for (const char* nothing : {"", "  ", "\t"}) {
    EXPECT_EQ(TUserPath::OfText(nothing).Refusal(), kPathNamesNothing);
    EXPECT_EQ(TUserPath::OfUtf8(nothing).Refusal(), kPathNamesNothing);
  }

  StartIn(unheld);
  EXPECT_EQ(TUserPath::OfText("Plant.dpk").Refusal(), kStartFolderUnrepresentable);
  EXPECT_NE(AnsiToShownUtf8(TUserPath::OfText("Plant.dpk").Said()).find(unheld), std::string::npos);
  EXPECT_EQ(TUserPath::OfText(FromOsPath(r + "/sep/Plant.dpk")).OsPath(), r + "/sep/Plant.dpk");
}

// A blank at either end of a name, wherever the name stands, is refused by
// every road in, naming the path and the name: " Plant.dpk" looks like
// "Plant.dpk" and is another file. A blank inside a name is a letter.
TEST_F(UserPathTest, ANameThatBeginsOrEndsWithABlankIsRefusedNamingIt) {
  struct Case {
    const char* Given;
    const char* Name;  // the name refused; nullptr: taken
  };
  const Case cases[] = {
      {" Plant.dpk", " Plant.dpk"},      {"Plant.dpk ", "Plant.dpk "},   {"sep/ Plant.dpk", " Plant.dpk"},
      {"sep /Plant.dpk", "sep "},        {"sep\\\tPlant.dpk", "\tPlant.dpk"}, {"Plant.dpk\r", "Plant.dpk\r"},
      {"with blank/Plant.dpk", nullptr}, {"sep//Plant.dpk", nullptr},
  };
  StartIn(r);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Given);
    std::vector<TUserPath> roads{TUserPath::OfText(c.Given), TUserPath::OfUtf8(c.Given)};
    // A dialog's backslash is a letter, refused as one.
    if (!std::strchr(c.Given, '\\')) roads.push_back(TUserPath::OfChosen(r + "/" + c.Given));
    for (const TUserPath& path : roads) {
      if (!c.Name) {
        EXPECT_EQ(path.Refusal(), 0) << path.Said();
        continue;
      }
      EXPECT_EQ(path.Refusal(), kBlankAtNameEnd);
      EXPECT_NE(path.Said().find(EscapedQuotedStr(c.Name)), AnsiString::npos) << path.Said();
      EXPECT_TRUE(path.Path().empty());
    }
  }
}

// A zero byte (a script's "zero\0tail.txt") ends the name the system is
// handed: refused on every road, naming both, never the file "zero" opened.
TEST_F(UserPathTest, AZeroByteInAPathIsRefusedNamingWhatTheSystemWouldOpen) {
  const std::string given = r + std::string("/zero\0tail.txt", 14);
  for (const TUserPath& path : {TUserPath::OfText(FromOsPath(given)), TUserPath::OfUtf8(given)}) {
    EXPECT_EQ(path.Refusal(), kZeroInPath);
    EXPECT_NE(path.Said().find(EscapedQuotedStr(FromOsPath(r + "/zero"))), AnsiString::npos) << path.Said();
    EXPECT_NE(path.Said().find("\\x00tail.txt"), AnsiString::npos) << path.Said();
    EXPECT_TRUE(path.OsPath().empty());
  }
}

// A name chosen in a dialog is the system's: a backslash in it is a letter
// of that name, which the program would take for a separator, and is
// refused, as are letters outside Windows-1252 (a dialog lists such files
// beside the "?" one they would become); every other name is taken whole.
TEST_F(UserPathTest, ANameChosenInADialogIsTakenAsTheSystemNamesItOrRefused) {
  EXPECT_EQ(TUserPath::OfChosen(r + "/back\\slash/Plant.dpk").Refusal(), kBackslashInChosenName);
  EXPECT_EQ(TUserPath::OfChosen(r + "/sep\\Plant.dpk").Refusal(), kBackslashInChosenName);
  const TUserPath unheld = TUserPath::OfChosen(r + "/\xce\xa9mega.lua");
  EXPECT_EQ(unheld.Refusal(), kUnheldLetters);
  EXPECT_NE(AnsiToShownUtf8(unheld.Said()).find(AnsiToUtf8(GetMessageText(42314)) + " " + r + "/\xce\xa9mega.lua"),
            std::string::npos)
      << AnsiToShownUtf8(unheld.Said());
  const TUserPath held = TUserPath::OfChosen(r + "/\xc3\x81rea/Plant.dpk");
  EXPECT_EQ(held.Refusal(), 0);
  EXPECT_EQ(held.OsPath(), r + "/\xc3\x81rea/Plant.dpk");
}
