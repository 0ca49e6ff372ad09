#include "core/InstallKeys.h"

#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/MessageTexts.h"
#include "support/TestIsolation.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The hives live below a fresh ORVANTA_ROOT.
class InstallKeysTest : public ::testing::Test {
 protected:

  static AnsiString Key(const AnsiString& installation) {
    return MakeVersionRegistryKey("Pendrel", "Orvanta_Pack", 19, 0, installation, "Orvanta");
  }
  static bool Exists(const AnsiString& key) { return RegistryKeyExists(HKEY_LOCAL_MACHINE, key) == 0; }

  orvtest::TestRoot root;
};

// What message 15358 shows, with message parameter 0 in its quotes.
AnsiString Shown15358() { return GetMessageText(15358, 1); }

}  // namespace

TEST(InstallKeys, KeyPaths) {
  EXPECT_EQ(MakeVersionRegistryKey("Pendrel", "Orvanta_Pack", 19, 0, "Plant1", "Orvanta"),
            "Software\\Pendrel\\Orvanta_Pack\\19.0\\Plant1\\Orvanta");
  EXPECT_EQ(JoinVersionKeyParts("P", "K", 19, 5, "I", "O"), "P\\K\\19.5\\I\\O");
  EXPECT_EQ(JoinVersionKeyParts("P", "K", 19, 10, "I", "O"), "P\\K\\19.10\\I\\O");
  EXPECT_EQ(JoinVersionKeyParts("P", "K", -1, 0, "I", "O"), "P\\K\\-1.0\\I\\O");
  EXPECT_EQ(MakeRegistryKey("Pendrel", "", "19.0", "Plant1", "Orvanta"), "Software\\Pendrel\\\\19.0\\Plant1\\Orvanta");
  EXPECT_EQ(JoinRegistryKeyParts("a", "b", "c", "d", "e"), "a\\b\\c\\d\\e");
  EXPECT_EQ(RegistryBaseKey(""), "Software\\");
  EXPECT_EQ(RegistryBaseKey("Pendrel"), "Software\\Pendrel");
}

TEST_F(InstallKeysTest, WriteReadAndCheckARegistration) {
  const AnsiString key = Key("Plant1");
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key, "Path"), "");
  EXPECT_EQ(RegistryKeyExists(HKEY_LOCAL_MACHINE, key), -1);
  EXPECT_EQ(CheckRegisteredApplication(HKEY_LOCAL_MACHINE, key), 15352);

  const AnsiString program = root.File("tool");
  EXPECT_EQ(WriteRegistryPathUser(key, "all", program), 0);  // every level created
  EXPECT_EQ(RegistryKeyExists(HKEY_LOCAL_MACHINE, key), 0);
  EXPECT_EQ(RegistryKeyExists(HKEY_CURRENT_USER, key), -1);
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key, "User"), "all");
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key, "Missing"), "");

  // Missing file, a folder in its place, then the file.
  SetMessageParam(0, "before", true);
  EXPECT_EQ(CheckRegisteredApplication(HKEY_LOCAL_MACHINE, key), 15358);
  EXPECT_EQ(Shown15358(), "Application \"tool\" specified in registry not found");
  ForceDirectories(program);
  EXPECT_EQ(CheckRegisteredApplication(HKEY_LOCAL_MACHINE, key), 15358);
  RemoveDir(program);
  std::ofstream(program).put('x');
  SetMessageParam(0, "kept", true);
  EXPECT_EQ(CheckRegisteredApplication(HKEY_LOCAL_MACHINE, key), 0);
  EXPECT_EQ(Shown15358(), "Application \"kept\" specified in registry not found");
  SetMessageParam(0, "", false);

  // A second write overwrites both values.
  EXPECT_EQ(WriteRegistryPathUser(key, "me", "/other"), 0);
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key, "Path"), "/other");
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, key, "User"), "me");
  EXPECT_EQ(CheckRegisteredApplication(HKEY_LOCAL_MACHINE, key), 15358);
}

TEST_F(InstallKeysTest, ListingsOfVersionsAndInstallations) {
  TStringList list;
  list.Add("old");
  EXPECT_EQ(ListRegistrySubkeys("Pendrel", "Orvanta_Pack", &list), 15351);
  EXPECT_EQ(list.Count(), 1);
  ASSERT_EQ(WriteRegistryPathUser(Key("Plant1"), "all", "/a"), 0);
  ASSERT_EQ(WriteRegistryPathUser(Key("Plant2"), "all", "/b"), 0);
  ASSERT_EQ(WriteRegistryPathUser(MakeRegistryKey("Pendrel", "Orvanta_Pack", "20.1", "X", "Orvanta"), "all", "/c"), 0);
  EXPECT_EQ(ListRegistrySubkeys("Pendrel", "Orvanta_Pack", &list), 0);
  EXPECT_EQ(list.Text(), "19.0\r\n20.1\r\n");
  EXPECT_EQ(ListRegistrySubkeysOf("Pendrel", "Orvanta_Pack", "19.0", &list), 0);
  EXPECT_EQ(list.Text(), "Plant1\r\nPlant2\r\n");
  EXPECT_EQ(ListRegistrySubkeysOf("Pendrel", "Orvanta_Pack", "19.0\\Plant1\\Orvanta", &list), 0);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(InstallKeysTest, RemovalClimbsWhileTheParentsAreEmpty) {
  const AnsiString stop = RegistryBaseKey("Pendrel");
  // Alone below the company: all five keys go.
  ASSERT_EQ(WriteRegistryPathUser(Key("Plant1"), "all", "/a"), 0);
  EXPECT_EQ(DeleteRegistryKeyUpTo(stop, Key("Plant1")), 0);
  EXPECT_FALSE(Exists(stop));
  EXPECT_TRUE(Exists("Software"));

  // A second installation keeps the version key and everything above it.
  ASSERT_EQ(WriteRegistryPathUser(Key("Plant1"), "all", "/a"), 0);
  ASSERT_EQ(WriteRegistryPathUser(Key("Plant2"), "all", "/b"), 0);
  EXPECT_EQ(DeleteRegistryKeyUpTo(stop, Key("Plant1")), 0);
  EXPECT_FALSE(Exists("Software\\Pendrel\\Orvanta_Pack\\19.0\\Plant1"));
  EXPECT_TRUE(Exists(Key("Plant2")));

  // Absent: 15358; a key with a subkey: 0 and nothing deleted.
  EXPECT_EQ(DeleteRegistryKeyUpTo(stop, Key("Plant1")), 15358);
  ASSERT_EQ(WriteRegistryPathUser(Key("Plant2") + "\\Sub", "all", "/c"), 0);
  EXPECT_EQ(DeleteRegistryKeyUpTo(stop, Key("Plant2")), 0);
  EXPECT_TRUE(Exists(Key("Plant2") + "\\Sub"));

  // A stop key that is not above the key: the climb ends at a key with
  // subkeys, or at the top level with 15360.
  ASSERT_EQ(WriteRegistryPathUser("Software\\Other\\Leaf", "all", "/d"), 0);
  EXPECT_EQ(DeleteRegistryKeyUpTo("Software\\Nowhere", "Software\\Other\\Leaf"), 0);
  EXPECT_FALSE(Exists("Software\\Other"));
  EXPECT_TRUE(Exists("Software\\Pendrel"));
  ASSERT_EQ(WriteRegistryPathUser("Lonely\\Leaf", "all", "/e"), 0);
  EXPECT_EQ(DeleteRegistryKeyUpTo("Nowhere", "Lonely\\Leaf"), 15360);
  EXPECT_FALSE(Exists("Lonely"));
}

TEST_F(InstallKeysTest, OwnRegistrationKeyUsesTheInstallationName) {
  GetAppPaths()->SetInstallPart("Plant1");
  EXPECT_EQ(OwnRegistrationKey(), "Software\\Pendrel\\Orvanta_Pack\\19.0\\Plant1\\Orvanta");
  ReleaseAppPaths();
}

// A hidden run takes the last installation whose program is there, and one
// line says which and why: among several (39471), and whenever one was passed
// over because its program is gone (39650, naming it and its program), also
// when just one is left. A key the caller tells of itself is not named again.
TEST_F(InstallKeysTest, AnInstallationTakenUnaskedIsToldWithEachOnePassedOver) {
  struct Registration {
    AnsiString Version, Installation;
    bool There;
  };
  enum Told { Nothing, Several, PassedOver };
  struct Case {
    std::vector<Registration> Registered;
    AnsiString Taken;
    Told Line;
    AnsiString Listed;  // the installations the line lists
    AnsiString Gone;    // those it names as passed over
    AnsiString SaidGone = {};
  };
  const Case cases[] = {
      {{{"1.0", "A", true}}, "1.0\\A", Nothing},
      {{{"1.0", "A", true}, {"1.0", "B", true}}, "1.0\\B", Several, "1.0\\A, 1.0\\B"},
      // One left of two: no choice, but a registration passed over.
      {{{"1.0", "A", false}, {"1.0", "B", true}}, "1.0\\B", PassedOver, "1.0\\A, 1.0\\B", "1.0\\A"},
      {{{"1.0", "A", true}, {"1.0", "B", false}}, "1.0\\A", PassedOver, "1.0\\A, 1.0\\B", "1.0\\B"},
      {{{"1.0", "A", true}, {"1.0", "B", true}, {"1.0", "C", false}},
       "1.0\\B", PassedOver, "1.0\\A, 1.0\\B, 1.0\\C", "1.0\\C"},
      // A version whose programs are all gone goes with them.
      {{{"1.0", "A", true}, {"2.0", "B", false}}, "1.0\\A", PassedOver, "1.0\\A, 2.0\\B", "2.0\\B"},
      // All gone: the start that fails names the missing file instead.
      {{{"1.0", "A", false}, {"1.0", "B", false}}, "1.0\\B", Nothing},
      {{{"1.0", "A", true}, {"1.0", "B", false}}, "1.0\\A", Nothing, "", "", "1.0\\B"},
      {{{"1.0", "A", true}, {"1.0", "B", true}, {"1.0", "C", false}}, "1.0\\B", Several, "1.0\\A, 1.0\\B", "",
       "1.0\\C"},
  };
  const bool gui = GetAppInfo()->GuiMode;
  GetAppInfo()->GuiMode = false;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n));
    const AnsiString package = "Server" + std::to_string(n++);
    auto key = [&](const AnsiString& name) {
      const auto cut = name.find('\\');
      return MakeRegistryKey("Pendrel", package, name.substr(0, cut), name.substr(cut + 1), "RTW");
    };
    auto program = [&](const Registration& r) { return root.File(package + r.Installation); };
    for (const Registration& r : c.Registered) {
      ASSERT_EQ(WriteRegistryPathUser(key(r.Version + "\\" + r.Installation), "all", program(r)), 0);
      if (r.There) std::ofstream(program(r)).put('x');
    }
    AnsiString gone;
    for (const Registration& r : c.Registered)
      if (c.Gone.find(r.Version + "\\" + r.Installation) != AnsiString::npos)
        gone += (gone.empty() ? "" : ", ") + r.Version + "\\" + r.Installation + " (" + program(r) + ")";
    const AnsiString said = c.SaidGone.empty() ? AnsiString() : key(c.SaidGone);
    int error = 99;
    testing::internal::CaptureStderr();
    EXPECT_EQ(FindInstallationKey("Pendrel", package, "RTW", error, nullptr, said), key(c.Taken));
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, 0);
    const AnsiString line = c.Line == Several      ? MessageTextWith(39471, {package, c.Listed, c.Taken})
                            : c.Line == PassedOver ? MessageTextWith(39650, {package, c.Listed, gone, c.Taken})
                                                   : AnsiString();
    EXPECT_EQ(told, line.empty() ? std::string() : AnsiToUtf8(line) + "\n");
  }
  // With someone to ask, the choice is the user's, and nothing is said.
  testing::internal::CaptureStderr();
  int error = 0;
  const AnsiString asked = FindInstallationKey(
      "Pendrel", "Server2", "RTW", error, [](int, const AnsiString&, const TStrings& entries) {
        return entries.Count() - 1;
      });
  EXPECT_EQ(asked, MakeRegistryKey("Pendrel", "Server2", "1.0", "B", "RTW"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  GetAppInfo()->GuiMode = gui;
}
