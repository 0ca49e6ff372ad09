// What every save, unpack and expansion does to the files it replaces: a
// read-only file is refused for root and ordinary users alike and stays byte for
// byte, a private file stays private, work folders are private.
#include "items/GroupFiles.h"
#include "items/ItemToXml.h"
#include "items/ZLibInterface.h"
#include "sys/AsOrdinaryUser.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// catches a missing file. Binary mode keeps "\r\n" as it is.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The mode is set after the stream has closed, so a 0444 file can still be filled first and the
// umask has no say in the final mode.
void Write(const fs::path& p, const std::string& data, unsigned mode = 0644) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
  ::chmod(p.c_str(), mode);
}

// Returns 0 when the file cannot be examined, which matches none of the modes expected in these
// tests.
unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(fs::relative(e.path(), dir).string());
  return names;
}

// Everything that replaces a file, pointed at read-only targets and sources, in
// a folder of the running user's own.
void CheckReadOnlyFilesAreRefused(const fs::path& dir) {
  const std::string base = dir.string() + "/";
  // Inputs made while everything is still writable.
  Write(dir / "in/a.txt", "new contents");
  TGroupFiles g;
  TZLibInterface z;
  TStringList list;
  list.Add("in/a.txt");
  std::int32_t sum = 0;
  ASSERT_EQ(g.PackFiles(base, &list, "", base + "g.grp", sum, nullptr), 0);
  ASSERT_EQ(z.CompressFile(base + "in/a.txt", base + "a.z", -1), 0);

  const std::string precious = "precious\r\n";
  // "out/in/a.txt" stands exactly where unpacking g.grp into "out" has to write its one entry
  // "in/a.txt".
  for (const char* name : {"doc.xml", "out/in/a.txt", "plain.txt", "packed.z", "group.grp", "ro-source.txt"})
    Write(dir / name, precious, 0444);

  TItemToXML doc("R", "A", "1");
  TItemList none;
  ASSERT_EQ(doc.BuildDocument(&none, -1, false), 0);
  // Root may write to a file whatever its permission bits say, so when this runs as root a refusal
  // has to come from looking at the mode, not from a failed open.
  EXPECT_EQ(doc.SaveToFile(base + "doc.xml", false), 15216);
  EXPECT_EQ(doc.SaveToFile(base + "doc.xml", true), 15216);
  TStringList targets;
  EXPECT_EQ(g.UnpackFiles(base + "g.grp", base + "out", &targets, sum, 0), 15472);
  EXPECT_EQ(z.UncompressFile(base + "a.z", base + "plain.txt"), 15472);
  EXPECT_EQ(z.CompressFile(base + "in/a.txt", base + "packed.z", -1), 15472);
  list.Clear();
  list.Add("in/a.txt");
  EXPECT_EQ(g.PackFiles(base, &list, "", base + "group.grp", sum, nullptr), 15472);
  // A read-only source is refused from its mode, root or not.
  EXPECT_EQ(z.CompressFile(base + "ro-source.txt", base + "c.z", -1), 15470);
  // A pack that fails can leave names in the list, so it is emptied before the next case.
  list.Clear();
  list.Add("ro-source.txt");
  EXPECT_EQ(g.PackFiles(base, &list, "", base + "c.grp", sum, nullptr), 15470);

  for (const char* name : {"doc.xml", "out/in/a.txt", "plain.txt", "packed.z", "group.grp", "ro-source.txt"}) {
    EXPECT_EQ(Read(dir / name), precious) << name;
    EXPECT_EQ(ModeOf(dir / name), 0444u) << name;
  }
  // The exact set shows that the refused calls left no temporary file, and that the read-only
  // source produced neither c.z nor c.grp.
  EXPECT_EQ(Names(dir), (std::set<std::string>{"a.z", "doc.xml", "g.grp", "group.grp", "in", "in/a.txt", "out",
                                               "out/in", "out/in/a.txt", "packed.z", "plain.txt", "ro-source.txt"}));
}

}  // namespace

TEST(FileTargets, ReadOnlyFilesAreRefusedForRootAndOrdinaryUsers) {
  // In the run started further down as another user, ChildFolder names the folder to use. That run
  // does only the checks and returns, so it never starts a run of its own.
  if (const std::string child = as_ordinary_user::ChildFolder(); !child.empty()) {
    CheckReadOnlyFilesAreRefused(child);
    return;
  }
  TTempFolder own("orv_ro");
  CheckReadOnlyFilesAreRefused(std::string(own.Path()));
  if (const std::string why = orvtest::Missing(orvtest::TFacility::OtherUser); !why.empty()) {
    std::printf("checked as this user only; nobody's case left out: %s\n", why.c_str());
    return;
  }
  // The same as nobody, in a folder of nobody's under the shared /tmp (ours is 0700).
  char tmpl[] = "/tmp/orv-nobody-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so tmpl has to be a writable array and
  // the path can be taken from it only afterwards.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path theirs = tmpl;
  as_ordinary_user::GiveToNobody(theirs);
  const std::string failure = as_ordinary_user::RunCurrentTest(theirs.string());
  // A failed EXPECT lets the test go on, so the folder is removed even when the other user's run
  // has failed.
  EXPECT_EQ(failure, "");
  fs::remove_all(theirs);
}

TEST(FileTargets, SavesKeepTheModeOfTheFileTheyReplace) {
  TTempFolder tmp("orv_mode");
  const fs::path dir = std::string(tmp.Path());
  const std::string base = dir.string() + "/";
  Write(dir / "in/a.txt", "contents");
  TGroupFiles g;
  TZLibInterface z;
  TStringList list;
  list.Add("in/a.txt");
  std::int32_t sum = 0;
  ASSERT_EQ(g.PackFiles(base, &list, "", base + "g.grp", sum, nullptr), 0);
  ASSERT_EQ(z.CompressFile(base + "in/a.txt", base + "a.z", -1), 0);

  for (const char* name : {"project.xml", "out/in/a.txt", "plain.txt", "packed.z"}) Write(dir / name, "old", 0600);
  // 0600 shows that a private file is not opened up by a save; 0664 shows the reverse, that group
  // write survives, which a usual umask of 022 would take from a newly made file.
  Write(dir / "shared.xml", "old", 0664);
  TItemToXML doc("R", "A", "1");
  TItemList none;
  ASSERT_EQ(doc.BuildDocument(&none, -1, false), 0);
  ASSERT_EQ(doc.SaveToFile(base + "project.xml", false), 0);
  ASSERT_EQ(doc.SaveToFile(base + "shared.xml", true), 0);
  TStringList targets;
  ASSERT_EQ(g.UnpackFiles(base + "g.grp", base + "out", &targets, sum, 0), 0);
  ASSERT_EQ(z.UncompressFile(base + "a.z", base + "plain.txt"), 0);
  ASSERT_EQ(z.CompressFile(base + "in/a.txt", base + "packed.z", -1), 0);
  for (const char* name : {"project.xml", "out/in/a.txt", "plain.txt", "packed.z"})
    EXPECT_EQ(ModeOf(dir / name), 0600u) << name;
  EXPECT_EQ(ModeOf(dir / "shared.xml"), 0664u);
  // The right mode alone would also fit a file that was never touched; the contents show that
  // "old" was really replaced.
  EXPECT_EQ(Read(dir / "plain.txt"), "contents");
  EXPECT_EQ(Read(dir / "out/in/a.txt"), "contents");
}

TEST(FileTargets, WorkFoldersAndTempFilesArePrivate) {
  const mode_t old = ::umask(0);   // a lax umask must not open them up
  AnsiString folder, file;
  const int madeFolder = TGroupFiles::CreateTempFolder(folder);
  const int madeFile = TGroupFiles::CreateTempFileName("BCL", file);
  ::umask(old);
  // The results are judged only once the umask is back: a failed ASSERT leaves the test at once,
  // and the umask belongs to the whole process, so later tests would run with it at 0.
  ASSERT_EQ(madeFolder, 0);
  ASSERT_EQ(madeFile, 0);
  EXPECT_EQ(ModeOf(std::string(folder)), 0700u);
  EXPECT_EQ(ModeOf(std::string(file)), 0600u);
  // The folder's name ends with a separator, so parent_path only takes that off and filename then
  // gives the folder's own name.
  EXPECT_EQ(fs::path(std::string(folder)).parent_path().filename().string().substr(0, 3), "TAD");
  EXPECT_EQ(fs::path(std::string(file)).filename().string().substr(0, 3), "BCL");
  EXPECT_EQ(TGroupFiles::DeleteFolderTree(folder), 0);
  ::unlink(file.c_str());
}
