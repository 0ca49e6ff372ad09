/*
 * Runs TRegistry against hive files in a temporary folder, which the fixture names through an
 * environment variable that each test inherits. Most tests write through one object and read
 * through a second one, so that what is checked has passed through the hive and not through an
 * open key. Others plant the hive's bytes, its type, its mode or its folder by hand first and then
 * check what can still be read, what is refused and what is left untouched. Failures to open or
 * create a key come back as false, while failed value writes raise ERegistryException.
 */
#include "support/Facilities.h"
#include "sys/FileUtils.h"
#include "sys/Registry.h"
#include "sys/StringList.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  // The variable has to be set before a test makes its first TRegistry, or the test would work on
  // the registry of the user who runs it.
  void SetUp() override {
    const char* old = std::getenv("ORVANTA_REGISTRY");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv("ORVANTA_REGISTRY", tmp_.Path().c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_)
      setenv("ORVANTA_REGISTRY", old_.c_str(), 1);
    else
      unsetenv("ORVANTA_REGISTRY");
  }
  // One file per root key, named after it: HKEY_CURRENT_USER gives HKEY_CURRENT_USER.reg. Tests
  // use it to plant, damage or look for a hive behind TRegistry's back.
  AnsiString Hive(const char* root = "HKEY_CURRENT_USER") const { return tmp_.File(AnsiString(root) + ".reg"); }

  TTempFolder tmp_;
  // Kept apart from old_, because a variable set to an empty text must be set again, while one
  // that was not there must be removed.
  bool hadOld_ = false;
  std::string old_;
};

// Value names are compared as a set through this, so the tests do not depend on the order in which
// GetValueNames lists them.
std::vector<AnsiString> Sorted(std::vector<AnsiString> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST_F(RegistryTest, RoundTripAcrossObjects) {
  // The zero, the line feed and the bytes from 0x80 up would be lost or split a line if the data
  // went into the hive unencoded.
  const unsigned char blob[] = {0, 1, 0x7F, 0x80, 0xFF, '\n'};
  // Holds what a quoted, line-based format must escape or pass through unchanged: a line feed,
  // quotes, a backslash, bytes above 0x7F, a tab, a control character and a blank at the end.
  const AnsiString text = "line1\nline2 \"quoted\" back\\slash \xE7\xE3o\t\x01 end ";
  {
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Orvanta\\Settings", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Orvanta\\Settings");
    reg.WriteString("Name", text);
    reg.WriteString("", "default");
    reg.WriteInteger("Count", -42);
    reg.WriteInteger("Big", 0x7FFFFFFF);
    reg.WriteBool("Flag", true);
    reg.WriteBinaryData("Blob", blob, sizeof blob);
    reg.WriteBinaryData("Empty", blob, 0);
    reg.CloseKey();
  }
  TRegistry reg;
  // Opened without a leading backslash, in other letter case and without setting RootKey: with no
  // key open the path starts at the root, names ignore case, and HKEY_CURRENT_USER is the default
  // root.
  ASSERT_TRUE(reg.OpenKey("software\\ORVANTA\\settings", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Orvanta\\Settings");   // case as first written
  EXPECT_EQ(reg.ReadString("name"), text);
  EXPECT_EQ(reg.ReadString(""), "default");
  EXPECT_EQ(reg.ReadInteger("COUNT"), -42);
  EXPECT_EQ(reg.ReadInteger("Big"), 0x7FFFFFFF);
  EXPECT_TRUE(reg.ReadBool("Flag"));
  unsigned char buf[16] = {};
  EXPECT_EQ(reg.ReadBinaryData("Blob", buf, sizeof buf), static_cast<int>(sizeof blob));
  EXPECT_TRUE(std::equal(blob, blob + sizeof blob, buf));
  // An empty value and a missing one both read as 0 bytes. Only GetDataSize tells them apart,
  // since it gives -1 for a missing name.
  EXPECT_EQ(reg.ReadBinaryData("Empty", buf, sizeof buf), 0);
  EXPECT_EQ(reg.GetDataSize("Blob"), 6);
  EXPECT_EQ(reg.GetDataSize("Missing"), -1);
  // A buffer of 2 for 6 stored bytes raises instead of returning the first part.
  EXPECT_THROW(reg.ReadBinaryData("Blob", buf, 2), ERegistryException);   // too small

  std::vector<AnsiString> names;
  reg.GetValueNames(names);
  // The key's default value is listed too, under the empty name, which makes seven.
  EXPECT_EQ(Sorted(names), (std::vector<AnsiString>{"", "Big", "Blob", "Count", "Empty", "Flag", "Name"}));

  // Overwriting keeps one value and may change its type.
  reg.WriteString("COUNT", "now text");
  EXPECT_EQ(reg.ReadString("Count"), "now text");
  // A value is read only as the type it was last written with. COUNT replaced the number in Count
  // with text, so the integer read that worked before now raises.
  EXPECT_THROW(reg.ReadInteger("Count"), ERegistryException);
  EXPECT_THROW(reg.ReadString("Flag"), ERegistryException);
  reg.GetValueNames(names);
  // Still seven: COUNT took the place of Count, and GetValueNames replaces what the vector held.
  // Appending would give fourteen.
  EXPECT_EQ(names.size(), 7u);
}

TEST_F(RegistryTest, MissingValuesAndKeys) {
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("Software\\Nobody", false));
  // The failed open above must not have made the parent key on its way.
  EXPECT_FALSE(reg.KeyExists("Software"));
  ASSERT_TRUE(reg.OpenKey("Software\\Somebody", true));
  EXPECT_FALSE(reg.ValueExists("x"));
  EXPECT_EQ(reg.ReadString("x"), "");
  // A missing text reads as empty and missing binary data as 0 bytes, but a missing number or flag
  // raises, so a caller who is not sure must ask ValueExists first.
  EXPECT_THROW(reg.ReadInteger("x"), ERegistryException);
  EXPECT_THROW(reg.ReadBool("x"), ERegistryException);
  unsigned char b[4];
  EXPECT_EQ(reg.ReadBinaryData("x", b, 4), 0);
  EXPECT_FALSE(reg.DeleteValue("x"));

  // Each root key is its own hive.
  TRegistry machine;
  machine.RootKey = HKEY_LOCAL_MACHINE;
  EXPECT_FALSE(machine.KeyExists("Software\\Somebody"));
  EXPECT_TRUE(machine.OpenKey("Software\\Somebody", true));
  EXPECT_TRUE(FileExists(Hive("HKEY_LOCAL_MACHINE")));
}

TEST_F(RegistryTest, KeysRelativeEnumerateAndDelete) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Vendor", true));
  ASSERT_TRUE(reg.OpenKey("Product\\Recent", true));   // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "Software\\Vendor\\Product\\Recent");
  reg.WriteString("File1", "a.prj");
  // A leading backslash starts at the root key even while another key is open; without it the path
  // would continue below Recent.
  EXPECT_TRUE(reg.CreateKey("\\Software\\Vendor\\Other"));
  // Names that sort around the delimiter: "Product Line" between "Product" and "Product\Recent".
  EXPECT_TRUE(reg.CreateKey("\\Software\\Vendor\\Product Line"));
  EXPECT_TRUE(reg.KeyExists("\\SOFTWARE\\vendor\\product"));

  ASSERT_TRUE(reg.OpenKey("\\Software\\Vendor", false));
  TStringList list;
  list.Add("stale");
  reg.GetKeyNames(&list);
  // The stale line is gone, and Recent is not listed because it lies two levels down: only direct
  // subkeys count.
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Strings(0), "Other");
  EXPECT_EQ(list.Strings(1), "Product");
  EXPECT_EQ(list.Strings(2), "Product Line");
  std::vector<AnsiString> keys;
  EXPECT_TRUE(reg.HasSubKeys());

  // Deletes relative to the open key, ignoring case, and takes the subkeys along: Recent is gone
  // too. A second delete finds nothing and returns false.
  EXPECT_TRUE(reg.DeleteKey("PRODUCT"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Vendor\\Product\\Recent"));
  EXPECT_FALSE(reg.DeleteKey("Product"));
  reg.GetKeyNames(keys);
  EXPECT_EQ(keys, (std::vector<AnsiString>{"Other", "Product Line"}));

  reg.WriteInteger("v", 1);
  EXPECT_TRUE(reg.DeleteValue("V"));
  EXPECT_FALSE(reg.ValueExists("v"));
}

TEST_F(RegistryTest, ReadOnlyAccessRefusesWrites) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\X", true));
    reg.WriteInteger("n", 5);
  }
  TRegistry reg(KEY_READ);
  // An object made with KEY_READ cannot create a key even when asked to, and says so by returning
  // false. Writing a value under an open key raises instead, as the write below shows.
  EXPECT_FALSE(reg.OpenKey("Software\\Y", true));
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\X"));
  EXPECT_EQ(reg.ReadInteger("n"), 5);
  EXPECT_THROW(reg.WriteInteger("n", 6), ERegistryException);
  EXPECT_FALSE(reg.DeleteKey("\\Software\\X"));
}

TEST_F(RegistryTest, CorruptedLinesAreSkipped) {
  // Only a and e are whole. The number zz has no hex digits, c has no closing quote, and the
  // single digit of d is half a byte. The carriage return after e is tolerated.
  std::ofstream(Hive()) << "garbage before any key\n"
                           "[Software\\Good]\n"
                           "\"a\"=\"fine\"\n"
                           "\"b\"=dword:zz\n"
                           "\"c\"=\"unterminated\n"
                           "\"d\"=hex:0\n"
                           "no equals\n"
                           "\"e\"=dword:00000010\r\n"
                           // Letters the program's texts cannot hold: read
                           // with '?', the path would name another program.
                           "\"g\"=\"/opt/\xce\xa9tools/orv-commserver\"\n"
                           "\"\xce\xa9\"=\"name\"\n"
                           "[Software\\\xce\xa9]\n"
                           "\"h\"=\"under an unheld key\"\n"
                           "[Software\\Broken\n"
                           "\"f\"=\"homeless\"\n"
                           "[Software\\Good\\Sub]\n"
                           "@=\"x\"\n";
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Good", false));
  std::vector<AnsiString> names;
  reg.GetValueNames(names);
  // The values f and h are absent as well. A header that cannot be read takes the values below it
  // along, since they would otherwise fall to the key before it, here Good.
  EXPECT_EQ(Sorted(names), (std::vector<AnsiString>{"a", "e"}));
  EXPECT_EQ(reg.ReadString("a"), "fine");
  // The digits after dword are hexadecimal: 00000010 is 16.
  EXPECT_EQ(reg.ReadInteger("e"), 16);
  EXPECT_TRUE(reg.KeyExists("Sub"));
  TRegistry keys;
  ASSERT_TRUE(keys.OpenKey("Software", false));
  std::vector<AnsiString> subkeys;
  keys.GetKeyNames(subkeys);
  EXPECT_EQ(Sorted(subkeys), (std::vector<AnsiString>{"Good"}));
  // Writing keeps what was readable.
  reg.WriteString("z", "new");
  TRegistry again;
  ASSERT_TRUE(again.OpenKey("Software\\Good\\Sub", false));
  EXPECT_EQ(again.ReadString(""), "x");
}

// A key's name stands unquoted on its own line: one with a line break is
// never made, and every line of the hive stays readable to the next start.
TEST_F(RegistryTest, AKeyNameWithALineBreakIsNeverMade) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Good", true));
  // Unlike a key's name, a value may hold line breaks, because they do not reach the file as raw
  // line ends; the read further down gets both back.
  reg.WriteString("v", "one\ntwo\r");
  reg.CloseKey();
  // A line feed inside, a carriage return inside, one at the very end, and a name that is nothing
  // but a line break: each is refused for opening, creating and looking up alike.
  for (const char* key : {"Software\\a\nb", "Software\\a\rb", "Software\\ab\r", "\n"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(reg.OpenKey(key, true));
    EXPECT_FALSE(reg.CreateKey(key));
    EXPECT_FALSE(reg.KeyExists(key));
  }
  testing::internal::CaptureStderr();
  TRegistry again;
  ASSERT_TRUE(again.OpenKey("Software\\Good", false));
  EXPECT_EQ(again.ReadString("v"), "one\ntwo\r");
  // Silence here means that the new object found no line it could not read, so the refused names
  // left no trace in the hive.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::vector<AnsiString> names;
  again.CloseKey();
  ASSERT_TRUE(again.OpenKey("Software", false));
  again.GetKeyNames(names);
  EXPECT_EQ(names, std::vector<AnsiString>{"Good"});
}

// A hive that is not as this program writes one is named with what is wrong
// with it, once, so that a registration it lost is not taken for a program
// that is missing; what can be read of it still is.
TEST_F(RegistryTest, AHiveThatIsEmptyJunkCutShortOrADanglingLinkIsNamed) {
  const std::string header = "; Orvanta registry hive HKEY_CURRENT_USER\n";
  struct Case {
    const char* Name;
    std::string Text;  // the hive's bytes; "->" and a name: a link to that name
    const char* Said;  // "" for nothing said
    const char* Readable;  // a value of Software\Good that still reads
  };
  const Case cases[] = {
      {"whole", header + "\n[Software\\Good]\n\"a\"=\"fine\"\n", "", "a"},
      {"empty", "", " is empty: nothing is registered in it", nullptr},
      {"junk", std::string("\x7f" "ELF\x01\x02\0\0 binary", 14), " is no registry hive of this program (line 1 cannot be read)",
       nullptr},
      {"cut", header + "\n[Software\\Good]\n\"a\"=\"fine\"\n\"b\"=\"/opt/or", " is cut short at line 5", "a"},
      {"damaged", header + "[Software\\Good]\n\"a\"=\"fine\"\nx\n", " is damaged at line 4", "a"},
      {"dangling", "->gone.reg", " is a link to gone.reg, which does not exist", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = tmp_.File(c.Name);
    ASSERT_TRUE(ForceDirectories(folder));
    // Sets the mode whatever the umask is, so that a folder open to others plays no part in what
    // is said about the hive.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    setenv("ORVANTA_REGISTRY", folder.c_str(), 1);
    const std::string hive = folder + "/HKEY_CURRENT_USER.reg";
    if (c.Text.rfind("->", 0) == 0)
      ASSERT_EQ(::symlink(c.Text.substr(2).c_str(), hive.c_str()), 0);
    else
      std::ofstream(hive, std::ios::binary) << c.Text;
    testing::internal::CaptureStderr();
    TRegistry reg;
    const bool opened = reg.OpenKey("Software\\Good", false);
    // A second object reads the same hive and asks for another key. It must not repeat the
    // message, which the search from both ends below checks.
    TRegistry again;
    again.OpenKey("Software\\Other", false);
    const std::string said = testing::internal::GetCapturedStderr();
    if (*c.Said) {
      EXPECT_NE(said.find("the registry file " + hive + c.Said), std::string::npos) << said;
      // The first and the last place of the path are the same only when it occurs once.
      EXPECT_EQ(said.find(hive), said.rfind(hive)) << "said more than once: " << said;
    } else {
      EXPECT_EQ(said, "");
    }
    EXPECT_EQ(opened, c.Readable != nullptr);
    if (c.Readable) {
      EXPECT_EQ(reg.ReadString(c.Readable), "fine");
    }
  }
}

TEST_F(RegistryTest, HiveThatIsNoFileGivesNoKeys) {
  // A folder stands where the hive file should be, so the hive can be neither read nor replaced.
  // Opening gives false even with creation asked for, and the folder must still be there at the
  // end.
  ASSERT_TRUE(CreateDir(Hive()));
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("Software", false));
  EXPECT_FALSE(reg.OpenKey("Software", true));
  EXPECT_FALSE(reg.KeyExists("Software"));
  EXPECT_EQ(reg.ReadString("v"), "");
  EXPECT_THROW(reg.WriteString("v", "x"), ERegistryException);
  EXPECT_TRUE(DirectoryExists(Hive()));
}

TEST_F(RegistryTest, UnreadableHiveIsNeitherReadNorOverwritten) {
  // Root reads and writes files whatever their mode says, so there the chmod below would deny
  // nothing.
  ORV_SKIP_WITHOUT(orvtest::TFacility::ModesDeny);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Kept", true));
    reg.WriteString("v", "precious");
  }
  ASSERT_EQ(::chmod(Hive().c_str(), 0), 0);
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("Software\\Kept", false));
  // Creating has to fail as well: a hive that cannot be read and is written anew would lose the
  // values already in it.
  EXPECT_FALSE(reg.OpenKey("Software\\New", true));
  EXPECT_EQ(reg.ReadString("v"), "");
  EXPECT_THROW(reg.WriteString("v", "lost"), ERegistryException);
  ASSERT_EQ(::chmod(Hive().c_str(), 0600), 0);
  TRegistry after;
  ASSERT_TRUE(after.OpenKey("Software\\Kept", false));
  EXPECT_EQ(after.ReadString("v"), "precious");
}

// Four processes write 40 values each into one key, 160 in all. Each write has to add to what the
// others have written meanwhile; a writer that saved its own older picture of the hive would drop
// their values and leave fewer names.
TEST_F(RegistryTest, ConcurrentWritersKeepEveryValue) {
  constexpr int kWriters = 4, kValues = 40;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit on each path, so neither the fixture's cleanup nor the test
    // framework's reporting runs a second time in the copy. Its status carries the result: 0 for
    // success, 1 for an exception, 2 for a key that did not open.
    if (pid == 0) {
      int failures = 0;
      try {
        TRegistry reg;
        if (!reg.OpenKey("Software\\Shared", true)) ::_exit(2);
        for (int i = 0; i < kValues; ++i) reg.WriteInteger("w" + std::to_string(w) + "_" + std::to_string(i), i);
      } catch (...) {
        failures = 1;
      }
      ::_exit(failures);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Shared", false));
  std::vector<AnsiString> names;
  reg.GetValueNames(names);
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kWriters * kValues));
  EXPECT_EQ(reg.ReadInteger("w3_39"), 39);
  // Only the hive and its lock file remain.
  TSearchRec sr;
  int files = 0;
  if (FindFirst(tmp_.Path() + "/*", 0, sr) == 0) {
    do ++files;
    while (FindNext(sr) == 0);
  }
  EXPECT_EQ(files, 2);
}

// The registry's folder where others may write (a shared configuration
// folder): what another user put at its place, or in it while it was open to
// all, is no setting of the user's (it may name a program the user then
// starts), and nothing is written there. Each row is the folder as planted,
// with a hive whose key the user's read must not find.
TEST_F(RegistryTest, AHiveFolderAnotherUserCouldPlantIsNeitherReadNorWritten) {
  TTempFolder shared;
  const std::string planted = "[HKEY_LOCAL_MACHINE\\Software\\Theirs]\n\"Path\"=\"/tmp/theirs.sh\"\n";
  const uid_t other = 65534;
  struct Row {
    const char* what;
    std::function<AnsiString(const AnsiString& at)> plant;  // the registry folder to use
  };
  // The mode is set before the owner, because after the chown an ordinary user could no longer
  // change it. Giving the file to oneself needs no privilege, so the first row works for any user.
  const auto hiveIn = [&](const AnsiString& folder, uid_t owner) {
    const AnsiString hive = folder + "/HKEY_LOCAL_MACHINE.reg";
    std::ofstream(hive) << planted;
    ::chmod(hive.c_str(), 0600);
    return ::chown(hive.c_str(), owner, owner) == 0;
  };
  // In this first row the folder and the hive belong to the user, yet the parent has mode 0777
  // without the sticky bit, so anyone could rename the folder away and put another in its place.
  std::vector<Row> rows = {
      {"below a folder all may write into", [&](const AnsiString& at) {
         const AnsiString open = at + "/open", folder = open + "/reg";
         EXPECT_TRUE(ForceDirectories(folder));
         EXPECT_EQ(::chmod(open.c_str(), 0777), 0);
         EXPECT_TRUE(hiveIn(folder, ::geteuid()));
         return folder;
       }}};
  // Giving files to another user takes privilege, so these rows are added only where that is
  // possible.
  if (orvtest::Have(orvtest::TFacility::OtherUser)) {
    rows.push_back({"another user's folder in a sticky share", [&](const AnsiString& at) {
                      const AnsiString folder = at + "/reg";
                      EXPECT_TRUE(ForceDirectories(folder));
                      EXPECT_TRUE(hiveIn(folder, other));
                      EXPECT_EQ(::chown(folder.c_str(), other, other), 0);
                      return folder;
                    }});
    rows.push_back({"another user's link in a sticky share", [&](const AnsiString& at) {
                      const AnsiString theirs = at + "/theirs", folder = at + "/reg";
                      EXPECT_TRUE(ForceDirectories(theirs));
                      EXPECT_EQ(::chmod(theirs.c_str(), 0700), 0);
                      // The hive behind the link is the user's own; only the link is foreign.
                      // Hence lchown, which changes the link itself where chown would follow it to
                      // its target.
                      EXPECT_TRUE(hiveIn(theirs, ::geteuid()));
                      EXPECT_EQ(::symlink(theirs.c_str(), folder.c_str()), 0);
                      EXPECT_EQ(::lchown(folder.c_str(), other, other), 0);
                      return folder;
                    }});
    rows.push_back({"another user's hive in the user's folder once open to all", [&](const AnsiString& at) {
                      const AnsiString folder = at + "/reg";
                      EXPECT_TRUE(ForceDirectories(folder));
                      EXPECT_EQ(::chmod(folder.c_str(), 0777), 0);
                      EXPECT_TRUE(hiveIn(folder, other));
                      return folder;
                    }});
  }
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const AnsiString at = shared.File("case" + std::to_string(++n));
    ASSERT_TRUE(ForceDirectories(at));
    // The mode of a shared temporary folder: anyone may add entries, but the sticky bit keeps them
    // from removing or renaming those of others.
    ASSERT_EQ(::chmod(at.c_str(), 01777), 0);
    const AnsiString folder = row.plant(at);
    setenv("ORVANTA_REGISTRY", folder.c_str(), 1);
    {
      TRegistry reg;
      reg.RootKey = HKEY_LOCAL_MACHINE;
      EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\Theirs"));
      EXPECT_EQ(reg.ReadString("Path"), "");
    }
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_FALSE(reg.OpenKey("Software\\Mine", true));
    std::ifstream in(folder + "/HKEY_LOCAL_MACHINE.reg");
    // Compares the whole file, so even a rewrite that kept the planted values but changed the
    // layout would show.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), planted);
  }
  setenv("ORVANTA_REGISTRY", tmp_.Path().c_str(), 1);
}
