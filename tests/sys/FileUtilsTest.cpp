#include "sys/FileUtils.h"
#include "sys/HeldSteps.h"
#include "sys/Encoding.h"
#include "sys/ShellFolders.h"

#include "FileTestSupport.h"
#include "AsOrdinaryUser.h"
#include "support/FullFileTable.h"
#include "support/Waits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

void WriteText(const AnsiString& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const AnsiString& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<AnsiString> Find(const AnsiString& pattern, int attr) {
  std::set<AnsiString> names;
  TSearchRec sr;
  if (FindFirst(pattern, attr, sr) == 0) {
    do names.insert(sr.Name);
    while (FindNext(sr) == 0);
    FindClose(sr);
  }
  return names;
}

}  // namespace

TEST(FileUtils, PathHelpers) {
  struct Case {
    const char* in;
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"C:\\Proj\\Logs\\run.log", "C:/Proj/Logs/", "C:/Proj/Logs", "run.log", ".log"},
      {"/a/b.c/file", "/a/b.c/", "/a/b.c", "file", ""},
      {"Logs\\", "Logs/", "Logs", "", ""},
      {"file.tar.gz", "", "", "file.tar.gz", ".gz"},
      {"/root.txt", "/", "/", "root.txt", ".txt"},
      {"dir/.hidden", "dir/", "dir", ".hidden", ".hidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ExtractFilePath(c.in), c.path);
    EXPECT_EQ(ExtractFileDir(c.in), c.dir);
    EXPECT_EQ(ExtractFileName(c.in), c.name);
    EXPECT_EQ(ExtractFileExt(c.in), c.ext);
  }
  EXPECT_EQ(ChangeFileExt("a\\b.c\\prog.st", ".xml"), "a/b.c/prog.xml");
  EXPECT_EQ(ChangeFileExt("a.d\\prog", ".xml"), "a.d/prog.xml");
  EXPECT_EQ(ChangeFileExt("prog.st", ""), "prog");
  EXPECT_EQ(IncludeTrailingBackslash("Logs"), "Logs/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("Logs\\"), "Logs/");
  EXPECT_EQ(ExcludeTrailingBackslash("Logs\\"), "Logs");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(ExpandFileName("/a/b/../c/./d\\e"), "/a/c/d/e");
  EXPECT_EQ(ExpandFileName("/../x"), "/x");
  EXPECT_EQ(ExpandFileName("rel\\x"), IncludeTrailingPathDelimiter(GetCurrentDir()) + "rel/x");
}

TEST(FileUtils, MaskMatching) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"readme", "*.*", true},       {"a.b.c", "*.*", true},          {"Prog.ST", "*.st", true},
      {"prog.st", "PROG.*", true},   {"prog", "prog.*", true},        {"prog.stx", "*.st", false},
      {"abc", "a?c", true},          {"ac", "a?c", false},            {"readme", "*.", true},
      {"read.me", "*.", false},      {"x1y2.log", "x*y*.log", true},  {"xy.log", "x*y*z.log", false},
      {"\xC9T\xC9.txt", "\xE9t\xE9.TXT", true},   // Windows-1252 accented letters fold too
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST(FileUtils, FindFirstFiltersByPatternAndAttributes) {
  TTempFolder tmp;
  WriteText(tmp.File("one.txt"), "1");
  WriteText(tmp.File("Two.TXT"), "22");
  WriteText(tmp.File("three.log"), "333");
  WriteText(tmp.File(".hidden.txt"), "");
  ASSERT_TRUE(CreateDir(tmp.File("sub.txt")));

  const AnsiString base = tmp.Path() + "\\";
  EXPECT_EQ(Find(base + "*.txt", 0), (std::set<AnsiString>{"one.txt", "Two.TXT"}));
  EXPECT_EQ(Find(base + "*.txt", faDirectory),
            (std::set<AnsiString>{"one.txt", "Two.TXT", "sub.txt"}));
  EXPECT_EQ(Find(base + "*.txt", faHidden), (std::set<AnsiString>{"one.txt", "Two.TXT", ".hidden.txt"}));
  EXPECT_EQ(Find(base + "*.*", faAnyFile).size(), 7u);   // with "." and ".."
  EXPECT_EQ(Find(base + "TWO.txt", 0), (std::set<AnsiString>{"Two.TXT"}));

  TSearchRec sr;
  ASSERT_EQ(FindFirst(base + "three.*", faAnyFile, sr), 0);
  EXPECT_EQ(sr.Size, 3);
  EXPECT_EQ(sr.Attr & faDirectory, 0);
  EXPECT_NE(sr.Time, 0);
  EXPECT_EQ(FindNext(sr), ERROR_NO_MORE_FILES);
  FindClose(sr);

  EXPECT_NE(FindFirst(base + "*.none", faAnyFile, sr), 0);
  EXPECT_NE(FindFirst(tmp.File("missing/*.*"), faAnyFile, sr), 0);
}

TEST(FileUtils, FoldersAndFiles) {
  TTempFolder tmp;
  const AnsiString deep = tmp.Path() + "\\a\\b\\c\\";
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(DirectoryExists(tmp.File("a/b/c")));
  EXPECT_TRUE(ForceDirectories(deep));   // already there
  EXPECT_FALSE(FileExists(tmp.File("a")));
  EXPECT_FALSE(RemoveDir(tmp.File("a")));   // not empty
  EXPECT_TRUE(RemoveDir(tmp.File("a/b/c")));

  const AnsiString f = tmp.Path() + "\\a\\data.bin";
  WriteText(tmp.File("a/data.bin"), "12345");
  // A file where a level should be: refused, and noted as no folder.
  ForgetWriteFailure();
  EXPECT_FALSE(ForceDirectories(tmp.File("a/data.bin/x/y")));
  EXPECT_EQ(LastWriteFailure().Error, ENOTDIR);
  EXPECT_EQ(LastWriteFailure().File, tmp.File("a/data.bin"));
  EXPECT_TRUE(FileExists(f));
  EXPECT_EQ(FileSizeByName(f), 5);
  EXPECT_EQ(FileSizeByName(tmp.File("nothing")), -1);
  EXPECT_EQ(FileAge(tmp.File("nothing")), -1);
  // A file written just now dates from today (TDateTime days since 1899-12-30).
  const double age = FileAge(f);
  const double now = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;
  EXPECT_NEAR(age, now, 1.0);
  EXPECT_FALSE(DirectoryExists(f));
  EXPECT_FALSE(DeleteFile(tmp.File("a/b")));   // a folder is not a file
  ASSERT_EQ(::chmod(tmp.File("a/data.bin").c_str(), 0444), 0);
  EXPECT_FALSE(DeleteFile(f));   // read-only
  ASSERT_EQ(::chmod(tmp.File("a/data.bin").c_str(), 0644), 0);
  EXPECT_TRUE(DeleteFile(f));
  EXPECT_FALSE(DeleteFile(f));
}

// A name cleared through a held folder is refused where DeleteFile refuses
// it, a link goes as a link, and a name below the folder is not its to clear.
TEST(FileUtils, DeleteFileInRefusesWhatDeleteFileRefuses) {
  TTempFolder tmp;
  ASSERT_TRUE(ForceDirectories(tmp.File("held/sub")));
  std::ofstream(tmp.File("held/file").c_str()) << "x";
  std::ofstream(tmp.File("held/readonly").c_str()) << "x";
  std::ofstream(tmp.File("held/sub/inner").c_str()) << "x";
  std::ofstream(tmp.File("target").c_str()) << "x";
  ASSERT_EQ(::chmod(tmp.File("held/readonly").c_str(), 0444), 0);
  ASSERT_EQ(::symlink(tmp.File("target").c_str(), tmp.File("held/link").c_str()), 0);
  const THeldFolder held(tmp.File("held"));
  ASSERT_TRUE(held.IsOpen());
  const struct {
    const char* name;
    bool deleted;
  } cases[] = {{"file", true}, {"file", false}, {"readonly", false}, {"sub", false},
               {"sub/inner", false}, {"link", true}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(DeleteFileIn(held, c.name), c.deleted) << c.name;
  EXPECT_TRUE(FileExists(tmp.File("held/readonly")));
  EXPECT_TRUE(FileExists(tmp.File("held/sub/inner")));
  EXPECT_TRUE(FileExists(tmp.File("target")));
  EXPECT_FALSE(DeleteFileIn(THeldFolder(), "readonly"));
}

TEST(FileUtils, ReadFileBytesReadsWholeFilesOfEverySize) {
  TTempFolder tmp;
  const AnsiString path = tmp.File("f.bin");
  for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(65536), std::size_t(200001)}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
    WriteText(path, bytes);
    std::string read = "left over";
    ASSERT_TRUE(ReadFileBytes(path, read)) << size;
    EXPECT_EQ(read, bytes) << size;
    // The same bytes into a block of their own.
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[3]);
    std::size_t blockSize = 3;
    int error = 0;
    ASSERT_EQ(ReadOsInputBlock(ToOsPath(path), block, blockSize, error), TInputFailure::None) << size;
    ASSERT_EQ(blockSize, size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.get()), blockSize), bytes) << size;
  }
  // A file that tells no size is read to its end all the same.
  std::string status;
  ASSERT_TRUE(ReadFileBytes("/proc/self/status", status));
  EXPECT_NE(status.find("Pid:"), std::string::npos);
  {
    std::unique_ptr<std::uint8_t[]> block;
    std::size_t blockSize = 0;
    int error = 0;
    ASSERT_EQ(ReadOsInputBlock("/proc/self/status", block, blockSize, error), TInputFailure::None);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(block.get()), blockSize).find("Pid:"), std::string::npos);
    EXPECT_EQ(ReadOsInputBlock("/proc/self/status", block, blockSize, error, 16), TInputFailure::TooLarge);
    EXPECT_EQ(blockSize, 0u);
    EXPECT_EQ(ReadOsInputBlock(ToOsPath(tmp.Path()), block, blockSize, error), TInputFailure::Folder);
  }
  EXPECT_FALSE(ReadFileBytes(tmp.File("missing"), status));
  EXPECT_FALSE(ReadFileBytes(tmp.Path(), status));

  // A kind's bound: a file of the bound is read, one byte more is refused,
  // and so is a file without a size once it passes the bound.
  WriteText(path, std::string(100, 'x'));
  std::string read;
  int error = 0;
  EXPECT_EQ(ReadFileBytes(path, read, error, 100), TInputFailure::None);
  EXPECT_EQ(read.size(), 100u);
  EXPECT_EQ(ReadFileBytes(path, read, error, 99), TInputFailure::TooLarge);
  EXPECT_EQ(ReadFileBytes("/proc/self/status", status, error, 16), TInputFailure::TooLarge);
  EXPECT_TRUE(status.empty());
}

TEST(FileUtils, CopyMoveRename) {
  TTempFolder tmp;
  const AnsiString src = tmp.File("src.txt"), dst = tmp.File("dst.txt");
  WriteText(src, "source");
  WriteText(dst, "old");
  EXPECT_FALSE(CopyFile(src, dst, true));
  EXPECT_EQ(ReadText(dst), "old");
  EXPECT_TRUE(CopyFile(src, dst, false));
  EXPECT_EQ(ReadText(dst), "source");
  EXPECT_TRUE(CopyFile(src, tmp.File("new.txt"), true));
  EXPECT_EQ(ReadText(tmp.File("new.txt")), "source");
  EXPECT_FALSE(CopyFile(tmp.File("missing"), tmp.File("x"), false));
  EXPECT_TRUE(CopyFile(src, src, false));   // onto itself keeps the contents
  EXPECT_EQ(ReadText(src), "source");
  // No temporary files are left beside the copies.
  EXPECT_EQ(Find(tmp.Path() + "/*", 0).size(), 3u);

  EXPECT_FALSE(MoveFile(src, dst));   // never replaces
  EXPECT_TRUE(MoveFile(src, tmp.File("moved.txt")));
  EXPECT_FALSE(FileExists(src));
  EXPECT_EQ(ReadText(tmp.File("moved.txt")), "source");
  EXPECT_FALSE(RenameFile(tmp.File("moved.txt"), dst));
  EXPECT_TRUE(RenameFile(tmp.File("moved.txt"), src));
  EXPECT_TRUE(FileExists(src));
}

TEST(FileUtils, TempFilesAndProgramPath) {
  TTempFolder tmp;
  std::set<AnsiString> names;
  for (int i = 0; i < 20; ++i) {
    const AnsiString n = GetTempFileName(tmp.Path(), "orvXYZ");
    ASSERT_FALSE(n.empty());
    EXPECT_TRUE(FileExists(n));
    EXPECT_EQ(ExtractFileName(n).substr(0, 3), "orv");
    EXPECT_EQ(ExtractFileExt(n), ".tmp");
    names.insert(n);
  }
  EXPECT_EQ(names.size(), 20u);
  EXPECT_EQ(GetTempFileName(tmp.File("missing"), "x"), "");

  EXPECT_TRUE(FileExists(ProgramPath()));
  EXPECT_EQ(ProgramDir(), ExtractFilePath(ProgramPath()));
  EXPECT_EQ(GetTempPath().back(), '/');

  AnsiString kept;
  {
    TTempFolder t2;
    kept = t2.Path();
    ForceDirectories(t2.File("x/y"));
    EXPECT_TRUE(DirectoryExists(kept));
  }
  EXPECT_FALSE(DirectoryExists(kept));
}

namespace {

unsigned ModeOf(const AnsiString& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets the umask for one scope.
struct ScopedUmask {
  mode_t old;
  explicit ScopedUmask(mode_t m) : old(::umask(m)) {}
  ~ScopedUmask() { ::umask(old); }
};

}  // namespace

TEST(ReplacingFile, KeepsTheTargetsModeAndGivesNewFilesTheUmasksMode) {
  TTempFolder tmp;
  ScopedUmask mask(027);
  const struct {
    unsigned before;   // 0: no file yet
    unsigned after;
  } cases[] = {{0600, 0600}, {0640, 0640}, {0604, 0604}, {0755, 0755}, {0, 0640}};
  int n = 0;
  for (const auto& c : cases) {
    const AnsiString f = tmp.File("f" + std::to_string(n++));
    SCOPED_TRACE(f);
    if (c.before) {
      WriteText(f, "old");
      ASSERT_EQ(::chmod(f.c_str(), c.before), 0);
    }
    ASSERT_EQ(ReplaceFileContents(f, "new", 3), TReplaceError::None);
    EXPECT_EQ(ReadText(f), "new");
    EXPECT_EQ(ModeOf(f), c.after);
  }
  // A new file made for one user only.
  ASSERT_EQ(ReplaceFileContents(tmp.File("private"), "p", 1, false, 0600), TReplaceError::None);
  EXPECT_EQ(ModeOf(tmp.File("private")), 0600u);
  EXPECT_EQ(Find(tmp.Path() + "/*", 0).size(), std::size(cases) + 1);   // no temporary left

  if (const std::string why = orvtest::Missing(orvtest::TFacility::OtherUser); !why.empty()) {
    std::printf("a file of another user's replaced: not checked, %s\n", why.c_str());
    return;
  }
  // Root saving someone else's file leaves it theirs.
  const AnsiString theirs = tmp.File("theirs");
  WriteText(theirs, "old");
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(theirs.c_str(), 0620), 0);
  ASSERT_EQ(ReplaceFileContents(theirs, "new", 3), TReplaceError::None);
  struct stat st {};
  ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0620u);
}

// A project shared through a group stays the group's after a save: the new
// file is made in the user's primary group, and takes the old one's group
// back whenever the user is in it. A group the user is not in cannot be given.
TEST(ReplacingFile, KeepsTheTargetsGroupWhenTheUserIsInIt) {
  const uid_t user = as_ordinary_user::UnusedUid();
  if (user == 0) GTEST_SKIP() << "only root can be another user";
  const gid_t team = static_cast<gid_t>(user) + 1, strangers = static_cast<gid_t>(user) + 2;
  // A folder the other user reaches by its path, as the test's own are not.
  char made[] = "/tmp/orv-group-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  struct TRemoved {
    std::string path;
    ~TRemoved() { std::filesystem::remove_all(path); }
  } removed{made};
  struct {
    std::string root;
    AnsiString File(const char* name) const { return root + "/" + name; }
  } tmp{made};
  ASSERT_EQ(::chown(made, user, static_cast<gid_t>(user)), 0);
  const struct {
    const char* name;
    gid_t before, after;
  } cases[] = {{"team", team, team}, {"strangers", strangers, static_cast<gid_t>(user)}};
  for (const auto& c : cases) {
    const AnsiString f = tmp.File(c.name);
    WriteText(f, "old");
    ASSERT_EQ(::chown(f.c_str(), user, c.before), 0);
    ASSERT_EQ(::chmod(f.c_str(), 0664), 0);
  }
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const gid_t groups[] = {team};
    const gid_t own = static_cast<gid_t>(user);
    if (::setgroups(1, groups) != 0 || ::setresgid(own, own, own) != 0 || ::setresuid(user, user, user) != 0)
      ::_exit(2);
    for (const auto& c : cases)
      if (ReplaceFileContents(tmp.File(c.name), "new", 3) != TReplaceError::None) ::_exit(1);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat st {};
    ASSERT_EQ(::stat(tmp.File(c.name).c_str(), &st), 0);
    EXPECT_EQ(ReadText(tmp.File(c.name)), "new");
    EXPECT_EQ(st.st_uid, user);
    EXPECT_EQ(st.st_gid, c.after);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
  }
}

// Root writing where another user may make names (a sticky shared folder
// such as /tmp) over a file that user planted at the name first: the new
// file is root's and made as a new one, not theirs and open to them, or
// they could change what root wrote (a code file before its download). In
// a folder of the file's owner the file stays theirs, as above.
TEST(ReplacingFile, AnotherUsersFilePlantedInASharedFolderLendsTheNewFileNothing) {
  if (const std::string why = orvtest::Missing(orvtest::TFacility::OtherUser); !why.empty()) {
    std::printf("[ SKIPPED  ] another user's file: %s\n", why.c_str());
    return;
  }
  TTempFolder tmp;
  ScopedUmask mask(022);
  const struct {
    const char* what;
    unsigned folderMode;
    uid_t folderOwner;
    bool staysTheirs;
  } rows[] = {{"a sticky folder all may write", 01777, 0, false},
              {"a folder all may write", 0777, 0, false},
              {"the file owner's folder", 0755, 65534, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const AnsiString folder = tmp.File(row.what), file = folder + "/APP.dbc";
    ASSERT_TRUE(ForceDirectories(folder));
    ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
    ASSERT_EQ(::chown(folder.c_str(), row.folderOwner, row.folderOwner), 0);
    WriteText(file, "");
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(ReplaceFileContents(file, "code", 4), TReplaceError::None);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(ReadText(file), "code");
    EXPECT_EQ(st.st_uid, row.staysTheirs ? 65534u : 0u);
    EXPECT_EQ(st.st_mode & 07777, row.staysTheirs ? 0666u : 0644u);
  }
}

// A link at the name written (the file itself, or the backup copy beside it)
// is replaced by a file made as a new one is: what it led to keeps its
// contents, and lends the new file neither its set-id bits, nor its open
// mode, nor (for root) its owner.
TEST(ReplacingFile, LinksInTheTargetsPlaceAreReplacedNotFollowed) {
  TTempFolder tmp;
  ScopedUmask mask(022);
  const bool root = orvtest::Have(orvtest::TFacility::OtherUser);
  const AnsiString setuid = tmp.File("setuid"), open = tmp.File("open"), hard = tmp.File("hard");
  WriteText(setuid, "program");
  ASSERT_EQ(::chmod(setuid.c_str(), 04755), 0);
  WriteText(open, "theirs");
  WriteText(hard, "theirs too");
  for (const AnsiString& f : {open, hard}) {
    if (root) {
      ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(f.c_str(), 0666), 0);
  }
  WriteText(tmp.File("project"), "project text");
  ASSERT_EQ(::symlink(setuid.c_str(), tmp.File("code.c").c_str()), 0);
  ASSERT_EQ(::symlink(open.c_str(), tmp.File("BKP_project").c_str()), 0);
  ASSERT_EQ(::link(hard.c_str(), tmp.File("BKP_hard").c_str()), 0);

  ASSERT_EQ(ReplaceFileContents(tmp.File("code.c"), "code", 4), TReplaceError::None);
  EXPECT_TRUE(CopyFile(tmp.File("project"), tmp.File("BKP_project"), false));
  EXPECT_TRUE(CopyFile(tmp.File("project"), tmp.File("BKP_hard"), false));

  const struct {
    AnsiString file, text;
    unsigned mode;
    uid_t owner;
  } after[] = {
      {tmp.File("code.c"), "code", 0644, ::geteuid()},
      {tmp.File("BKP_project"), "project text", 0644, ::geteuid()},
      {tmp.File("BKP_hard"), "project text", 0644, ::geteuid()},
      {setuid, "program", 04755, ::geteuid()},
      {open, "theirs", 0666, root ? 65534u : ::geteuid()},
      {hard, "theirs too", 0666, root ? 65534u : ::geteuid()},
  };
  for (const auto& a : after) {
    SCOPED_TRACE(a.file);
    struct stat st {};
    ASSERT_EQ(::lstat(a.file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, a.mode);
    EXPECT_EQ(st.st_uid, a.owner);
    EXPECT_EQ(ReadText(a.file), a.text);
  }
  // A file of one name keeps its permission bits but never its set-id ones.
  const AnsiString tool = tmp.File("tool");
  WriteText(tool, "old");
  ASSERT_EQ(::chmod(tool.c_str(), 06750), 0);
  ASSERT_EQ(ReplaceFileContents(tool, "new", 3), TReplaceError::None);
  EXPECT_EQ(ModeOf(tool), 0750u);
}

// While the new contents are written, their temporary file lets no one read
// what the finished file would not let them read.
TEST(ReplacingFile, TemporaryFilesAreNoMoreOpenThanTheFinishedFile) {
  TTempFolder tmp;
  ScopedUmask mask(027);
  const AnsiString kept = tmp.File("kept");
  WriteText(kept, "old");
  ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
  const struct {
    AnsiString target;
    int modeLater;   // -1: none set after the start
    unsigned whileWritten, after;
  } cases[] = {
      {kept, -1, 0600, 0600},
      {tmp.File("new"), -1, 0640, 0640},
      {tmp.File("private"), 0600, 0600, 0600},
      {tmp.File("open"), 0666, 0640, 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    TReplacingFile out(c.target);
    ASSERT_NE(out.Stream(), nullptr);
    if (c.modeLater >= 0) out.SetNewFileMode(static_cast<unsigned>(c.modeLater));
    ASSERT_TRUE(out.Write("new", 3));
    struct stat st {};
    ASSERT_EQ(::fstat(::fileno(out.Stream()), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.whileWritten);
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(ModeOf(c.target), c.after);
    EXPECT_EQ(ReadText(c.target), "new");
  }
  EXPECT_EQ(Find(tmp.Path() + "/*", 0).size(), std::size(cases));   // no temporary left
}

// What the program makes new is written by the user alone whatever the
// umask: under 000 the preferences (which name programs it runs), the
// device library and the C headers every build takes came out writable by
// all. Each writer, in the user's own folder and in a folder shared through
// a group others are in (setgid, so its files take that group): write for
// others never, for the group only where it is the user's alone; reading
// stays the umask's, and a file written over keeps its own mode.
TEST(ReplacingFile, NewFilesAreWrittenByTheUserAloneWhateverTheUmask) {
  TTempFolder tmp;
  const AnsiString source = tmp.File("source");
  WriteText(source, "shipped");
  ASSERT_EQ(::chmod(source.c_str(), 0666), 0);
  struct Folder {
    const char* what;
    AnsiString path;
    bool sharedGroup;
  };
  std::vector<Folder> folders = {{"the user's own folder", tmp.File("own"), false}};
  if (orvtest::Missing(orvtest::TFacility::OtherUser).empty())
    folders.push_back({"a group folder others are in", tmp.File("team"), true});
  else
    std::printf("a folder of a shared group: not checked, %s\n", orvtest::Missing(orvtest::TFacility::OtherUser).c_str());
  const std::function<bool(const AnsiString&)> writers[] = {
      [](const AnsiString& f) { return ReplaceFileContents(f, "x", 1) == TReplaceError::None; },
      [&](const AnsiString& f) { return CopyFile(source, f, true); },
      [&](const AnsiString& f) { return SeedFile(source, f) == TSeedOutcome::Seeded; },
      [](const AnsiString& f) {
        const int fd = OpenAppendFile(f, false, 0666);
        return fd >= 0 && ::close(fd) == 0;
      },
      [](const AnsiString& f) {
        // A mode given once the temporary exists is set as the file takes its name.
        TReplacingFile out(f);
        out.SetNewFileMode(0664);
        return out.Write("x", 1) && out.Commit();
      },
      [](const AnsiString& f) {
        // Files made one after another through one hold, as a build makes its
        // units: the last is made as the first was.
        const AnsiString dir = ExtractFileDir(f);
        const THeldFolder held(dir);
        for (const AnsiString& name : {ExtractFileName(f) + ".first", ExtractFileName(f) + ".next", ExtractFileName(f)}) {
          TReplacingFileAt out(held, name, 0666, dir, TFilePlacing::NewInOwnFolder);
          if (!out.Write("x", 1) || !out.Commit()) return false;
        }
        return true;
      },
  };
  for (const mode_t mask : {mode_t{0}, mode_t{02}, mode_t{022}}) {
    for (const Folder& folder : folders) {
      char label[8];
      std::snprintf(label, sizeof label, "%03o", static_cast<unsigned>(mask));
      SCOPED_TRACE(std::string(folder.what) + ", umask " + label);
      const AnsiString dir = folder.path + label;
      ASSERT_TRUE(ForceDirectories(dir));
      if (folder.sharedGroup) {
        ASSERT_EQ(::chown(dir.c_str(), ::geteuid(), 65534), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 02775), 0);
      }
      const ScopedUmask scope(mask);
      const AnsiString kept = dir + "/kept";
      WriteText(kept, "old");
      ASSERT_EQ(::chmod(kept.c_str(), 0666), 0);
      ASSERT_EQ(ReplaceFileContents(kept, "new", 3), TReplaceError::None);
      EXPECT_EQ(ModeOf(kept), 0666u);
      // The temporary a new file is written in, before it takes its name.
      TReplacingFile writing(dir + "/writing");
      ASSERT_NE(writing.Stream(), nullptr);
      std::vector<std::pair<AnsiString, int>> made = {{dir + "/writing", ::fileno(writing.Stream())}};
      for (std::size_t i = 0; i < std::size(writers); ++i) {
        const AnsiString f = dir + "/made" + std::to_string(i);
        ASSERT_TRUE(writers[i](f)) << f;
        made.emplace_back(f, ::open(f.c_str(), O_RDONLY | O_CLOEXEC));
      }
      for (const auto& [name, fd] : made) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
        EXPECT_FALSE(OthersMayWriteInto(fd, st)) << std::oct << (st.st_mode & 07777);
        if (folder.sharedGroup) {
          EXPECT_EQ(st.st_mode & S_IWGRP, 0u);
        }
        EXPECT_EQ(st.st_mode & 0444, 0444u & ~mask);
        EXPECT_NE(st.st_mode & S_IWUSR, 0u);
        if (name != dir + "/writing") ::close(fd);
      }
    }
  }
}

// A folder handing its new files down a group others are in, then given back
// to the user's own group while it is held (as the user does between two
// builds, or during one): each file made through the hold takes the group
// write the folder gives at its making, and the other way round.
TEST(ReplacingFile, AHeldFolderWhoseGroupChangesGivesEachNewFileItsOwnMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "gives a folder a group the user is not in";
  const struct group* shared = ::getgrnam("nogroup");
  if (!shared || shared->gr_gid == ::getegid()) GTEST_SKIP() << "no group of others here";
  TTempFolder tmp;
  ScopedUmask mask(002);
  const AnsiString dir = tmp.Path() + "units";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  const auto give = [&](gid_t gid, mode_t mode) {
    ASSERT_EQ(::chown(dir.c_str(), static_cast<uid_t>(-1), gid), 0);
    ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
  };
  give(shared->gr_gid, 02755);
  const THeldFolder held(dir);
  ASSERT_TRUE(held.IsOpen());
  const struct {
    const char* name;
    gid_t gid;
    mode_t folder, file;
  } steps[] = {
      {"shared.c", shared->gr_gid, 02755, 0644},
      {"own.c", ::getegid(), 0755, 0664},
      {"shared_again.c", shared->gr_gid, 02755, 0644},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    give(step.gid, step.folder);
    for (const TFilePlacing placing : {TFilePlacing::Replace, TFilePlacing::NewInOwnFolder}) {
      const AnsiString name = AnsiString(placing == TFilePlacing::Replace ? "beside_" : "inplace_") + step.name;
      TReplacingFileAt out(held, name, 0666, IncludeTrailingPathDelimiter(dir), placing);
      ASSERT_TRUE(out.Write("x", 1) && out.Commit()) << name;
      EXPECT_EQ(ModeOf(IncludeTrailingPathDelimiter(dir) + name), step.file) << name;
    }
  }
}

// A default access list the user gives a held folder after its first file
// was judged gives the next files writers of its own: the judgement kept for
// the folder's mode and group does not hold for them.
TEST(ReplacingFile, ADefaultListAddedAfterTheJudgementTakesTheGroupWriteFromTheNextFile) {
  TTempFolder tmp;
  ScopedUmask mask(002);
  const AnsiString dir = tmp.Path() + "units";
  ASSERT_EQ(::mkdir(dir.c_str(), 0775), 0);
  const THeldFolder held(dir);
  ASSERT_TRUE(held.IsOpen());
  const auto make = [&](const AnsiString& name) {
    TReplacingFileAt out(held, name, 0666, IncludeTrailingPathDelimiter(dir), TFilePlacing::NewInOwnFolder);
    return out.Write("x", 1) && out.Commit();
  };
  ASSERT_TRUE(make("first.c"));
  const bool groupOwn = (ModeOf(IncludeTrailingPathDelimiter(dir) + "first.c") & S_IWGRP) != 0;
  if (!groupOwn) GTEST_SKIP() << "the user's group has other members here";
  // user::rwx, user:65534:rwx, group::r-x, mask::rwx, other::r-x, as the
  // kernel stores a list (version 2, then tag, permissions and id each).
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  struct {
    std::uint32_t version = 2;
    Entry entries[5] = {{0x01, 7, ~0u}, {0x02, 7, 65534}, {0x04, 5, ~0u}, {0x10, 7, ~0u}, {0x20, 5, ~0u}};
  } list;
  if (::setxattr(dir.c_str(), "system.posix_acl_default", &list, sizeof list, 0) != 0)
    GTEST_SKIP() << "no access lists on this file system: " << std::strerror(errno);
  for (const char* name : {"second.c", "third.c"}) {
    ASSERT_TRUE(make(name)) << name;
    EXPECT_EQ(ModeOf(IncludeTrailingPathDelimiter(dir) + name) & S_IWGRP, 0u) << name;
  }
}

// Write goes straight to the file until the stream is asked for; after
// that through the stream, so what each wrote lands in the order written.
TEST(ReplacingFile, WritesStraightAndThroughTheStreamLandInTheirOrder) {
  TTempFolder tmp;
  const THeldFolder held(tmp.Path());
  ASSERT_TRUE(held.IsOpen());
  for (const TFilePlacing placing : {TFilePlacing::Replace, TFilePlacing::NewInOwnFolder}) {
    const AnsiString name = placing == TFilePlacing::Replace ? "beside" : "inplace";
    SCOPED_TRACE(name);
    TReplacingFileAt out(held, name, 0666, tmp.Path(), placing);
    ASSERT_TRUE(out.IsOpen());
    ASSERT_TRUE(out.Write("one ", 4));
    ASSERT_NE(out.Stream(), nullptr);
    ASSERT_GE(std::fputs("two ", out.Stream()), 0);
    ASSERT_TRUE(out.Write("three", 5));
    ASSERT_TRUE(out.Commit());
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(out.Stream(), nullptr);
    EXPECT_EQ(ReadText(tmp.File(name)), "one two three");
  }
}

// Another program opening the folder sweeps the temporary files no writer
// holds; one made a moment before its writer locked it was taken, and the
// write failed as though its folder did not exist.
TEST(ReplacingFile, AWriteBesideAnotherProgramsSweepOfLeftTemporariesIsNeverTaken) {
  TTempFolder tmp;
  const AnsiString target = tmp.File("Plant.tmp");
  std::atomic<bool> writing{true};
  std::thread sweeper([&] {
    while (writing) RemoveLeftReplacingTemps(tmp.Path(), {"Plant."});
  });
  int failed = 0;
  std::string firstFailure;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = std::to_string(i);
    const TReplaceError e = ReplaceFileContents(target, text.data(), text.size(), false);
    if (e != TReplaceError::None && failed++ == 0) firstFailure = std::to_string(i) + ": " + ErrnoText(errno);
  }
  writing = false;
  sweeper.join();
  EXPECT_EQ(failed, 0) << "the first at write " << firstFailure;
  EXPECT_EQ(ReadText(target), "2999");
  // A temporary file the sweep took first was left to it: none stays.
  RemoveLeftReplacingTemps(tmp.Path(), {"Plant."});
  EXPECT_EQ(Find(tmp.Path() + "/*", 0), std::set<AnsiString>{"Plant.tmp"});
}

TEST(ReplacingFile, ReadOnlyTargetsStayAsTheyWere) {
  TTempFolder tmp;
  const AnsiString ro = tmp.File("ro.txt");
  WriteText(ro, "precious");
  ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);
  EXPECT_TRUE(FileIsReadOnly(ro));
  EXPECT_FALSE(FileIsReadOnly(tmp.File("missing")));
  EXPECT_FALSE(FileIsReadOnly(tmp.Path()));   // a folder is no read-only file

  // Refused at once, before any work (root would pass an access() check).
  EXPECT_EQ(ReplaceFileContents(ro, "lost", 4), TReplaceError::ReadOnlyTarget);
  // And when the target turns read-only while the new contents are written.
  const AnsiString late = tmp.File("late.txt");
  WriteText(late, "kept");
  {
    TReplacingFile out(late);
    ASSERT_NE(out.Stream(), nullptr);
    ASSERT_TRUE(out.Write("lost", 4));
    ASSERT_EQ(::chmod(late.c_str(), 0400), 0);
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ(out.Error(), TReplaceError::ReadOnlyTarget);
  }
  // Copies are refused the same way; a read-only source gives a read-only copy.
  WriteText(tmp.File("src.txt"), "source");
  EXPECT_FALSE(CopyFile(tmp.File("src.txt"), ro, false));
  EXPECT_TRUE(CopyFile(ro, tmp.File("copy.txt"), false));
  EXPECT_TRUE(FileIsReadOnly(tmp.File("copy.txt")));

  EXPECT_EQ(ReadText(ro), "precious");
  EXPECT_EQ(ModeOf(ro), 0444u);
  EXPECT_EQ(ReadText(late), "kept");
  EXPECT_EQ(Find(tmp.Path() + "/*", 0), (std::set<AnsiString>{"copy.txt", "late.txt", "ro.txt", "src.txt"}));

  // Nothing can be written where there is no folder.
  EXPECT_EQ(ReplaceFileContents(tmp.File("none/x"), "x", 1), TReplaceError::Create);
  // An abandoned replacement leaves the target and no temporary behind.
  {
    TReplacingFile out(tmp.File("src.txt"));
    ASSERT_TRUE(out.Write("half", 4));
  }
  EXPECT_EQ(ReadText(tmp.File("src.txt")), "source");
  EXPECT_EQ(Find(tmp.Path() + "/*", 0).size(), 4u);
}

// While a folder is held, every file function given a path below it works in
// the folder that was held, whatever its path comes to name, and a level
// below it that became a link stops the call instead of being followed.
TEST(FolderHold, PathsBelowTheFolderReachWhatWasHeld) {
  TTempFolder tmp;
  const AnsiString folder = tmp.File("proj"), moved = tmp.File("moved"), mine = tmp.File("mine");
  ASSERT_TRUE(ForceDirectories(folder + "/sub"));
  ASSERT_TRUE(ForceDirectories(mine + "/sub"));
  WriteText(folder + "/old", "old");
  WriteText(folder + "/sub/deep", "deep");
  WriteText(mine + "/old", "mine");
  WriteText(mine + "/sub/deep", "mine");
  // What only the link's target has, for the checks to tell the two apart.
  WriteText(mine + "/only", "mine");
  ASSERT_TRUE(ForceDirectories(mine + "/only-dir"));
  ASSERT_EQ(::chmod((mine + "/old").c_str(), 0444), 0);
  const auto swap = [&] {
    ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::symlink(mine.c_str(), folder.c_str()), 0);
  };
  const auto unswap = [&] {
    ASSERT_EQ(::unlink(folder.c_str()), 0);
    ASSERT_EQ(::rename(moved.c_str(), folder.c_str()), 0);
  };
  std::string bytes;
  const struct {
    const char* what;
    std::function<bool()> call;
    const char* inMoved;  // the file the call made or changed in the held folder
  } calls[] = {
      {"replace", [&] { return ReplaceFileContents(folder + "/new", "n", 1) == TReplaceError::None; }, "new"},
      {"a level below", [&] { return ReplaceFileContents(folder + "/sub/new", "n", 1) == TReplaceError::None; },
       "sub/new"},
      {"read", [&] { return ReadFileBytes(folder + "/old", bytes) && bytes == "old"; }, "old"},
      {"copy", [&] { return CopyFile(folder + "/old", folder + "/copy", false); }, "copy"},
      {"rename", [&] { return RenameFile(folder + "/old", folder + "/renamed"); }, "renamed"},
      {"move", [&] { return MoveFile(folder + "/old", folder + "/moved"); }, "moved"},
      {"new folder", [&] { return CreateDir(folder + "/made"); }, "made"},
      {"append", [&] {
         const int fd = OpenAppendFile(folder + "/log", false);
         if (fd >= 0) ::close(fd);
         return fd >= 0;
       }, "log"},
      {"delete", [&] { return DeleteFile(folder + "/old") && !FileExists(moved + "/old"); }, nullptr},
      {"exists", [&] {
         return FileExists(folder + "/old") && !FileExists(folder + "/only") && DirectoryExists(folder) &&
                DirectoryExists(folder + "/sub") && !DirectoryExists(folder + "/only-dir");
       }, "old"},
      {"size, age, mode", [&] {
         return FileSizeByName(folder + "/old") == 3 && FileSizeByName(folder + "/only") == -1 &&
                FileAgeUnix(folder + "/only") == -1 && FileAgeUnix(folder + "/old") > 0 &&
                !FileIsReadOnly(folder + "/old");
       }, "old"},
      {"entry status", [&] {
         struct stat st {};
         return EntryStatus(folder + "/old", st) && st.st_size == 3 && !EntryStatus(folder + "/only", st) &&
                FolderWriteError(folder) == 0;
       }, "old"},
      {"listing", [&] {
         TSearchRec f;
         const bool found = FindFirst(folder + "/ol*", 0, f) == 0 && f.Name == "old";
         FindClose(f);
         return found;
       }, "old"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    WriteText(folder + "/old", "old");
    const TFolderHold hold(folder);
    ASSERT_TRUE(hold.IsOpen());
    swap();
    EXPECT_TRUE(c.call());
    if (c.inMoved) {
      EXPECT_TRUE(FileExists(moved + "/" + c.inMoved) || DirectoryExists(moved + "/" + c.inMoved));
    }
    EXPECT_EQ(ReadText(mine + "/old"), "mine");
    EXPECT_EQ(ReadText(mine + "/sub/deep"), "mine");
    std::set<std::string> names;
    for (const char* name : {"new", "copy", "renamed", "moved", "made", "log", "sub/new"})
      if (::access((mine + "/" + name).c_str(), F_OK) == 0) names.insert(name);
    EXPECT_TRUE(names.empty()) << *names.begin();
    unswap();
  }
  // A level below the held folder swapped for a link is not entered.
  {
    const TFolderHold hold(folder);
    ASSERT_EQ(::rename((folder + "/sub").c_str(), tmp.File("subaway").c_str()), 0);
    ASSERT_EQ(::symlink((mine + "/sub").c_str(), (folder + "/sub").c_str()), 0);
    EXPECT_NE(ReplaceFileContents(folder + "/sub/deep", "x", 1), TReplaceError::None);
    EXPECT_FALSE(ReadFileBytes(folder + "/sub/deep", bytes));
    EXPECT_EQ(ReadText(mine + "/sub/deep"), "mine");
    // The checks neither: a link below the hold is no folder, and nothing
    // beyond it exists.
    EXPECT_FALSE(DirectoryExists(folder + "/sub"));
    EXPECT_FALSE(FileExists(folder + "/sub/deep"));
    EXPECT_EQ(FileSizeByName(folder + "/sub/deep"), -1);
    ASSERT_EQ(::symlink((mine + "/only-dir").c_str(), (folder + "/alias").c_str()), 0);
    EXPECT_FALSE(DirectoryExists(folder + "/alias"));
    EXPECT_FALSE(DirectoryExists(folder + "/alias/"));
  }
  // A pipe planted there, its writer silent, holds no read up.
  {
    const TFolderHold hold(folder);
    ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);
    const int writer = ::open((folder + "/pipe").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    EXPECT_FALSE(ReadFileBytes(folder + "/pipe", bytes));
    ::close(writer);
  }
  // Once the hold goes, paths are paths again.
  EXPECT_EQ(ReplaceFileContents(folder + "/after", "a", 1), TReplaceError::None);
  EXPECT_EQ(ReadText(folder + "/after"), "a");
}

// A file the program wrote and then opens as its own (Save As opens the
// copy it saved) in a folder whose entries others may rename: only the very
// file written is read, one put at its name meanwhile is refused with its
// reason. The program's own later writes, names it never wrote, and every
// read once the writes are no longer kept, go as ever.
TEST(WrittenFilesKept, AFileSwappedInAfterTheWriteIsNotReadAsTheOneWritten) {
  TTempFolder tmp;
  const AnsiString folder = tmp.File("share"), file = folder + "/Copy.dpk";
  ASSERT_TRUE(ForceDirectories(folder));
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  WriteText(folder + "/theirs", "theirs");
  const auto swap = [&] {
    ASSERT_EQ(::rename(file.c_str(), (folder + "/away").c_str()), 0);
    ASSERT_EQ(::link((folder + "/theirs").c_str(), file.c_str()), 0);
  };
  std::string bytes;
  int error = 0;
  {
    const TWrittenFilesKept kept;
    const TFolderHold hold(folder);
    ASSERT_TRUE(hold.IsOpen());
    ASSERT_EQ(ReplaceFileContents(file, "mine", 4), TReplaceError::None);
    ASSERT_TRUE(ReadFileBytes(file, bytes));
    EXPECT_EQ(bytes, "mine");
    swap();
    EXPECT_EQ(ReadFileBytes(file, bytes, error), TInputFailure::Unreadable);
    EXPECT_EQ(error, kReplacedSinceWrittenError);
    EXPECT_EQ(InspectOsInputFile(std::string(file), error), TInputFailure::Unreadable);
    EXPECT_LT(OpenReadFile(file), 0);
    EXPECT_EQ(errno, kReplacedSinceWrittenError);
    EXPECT_TRUE(ReadFileBytes(folder + "/theirs", bytes));
    // What the program writes there itself is its own again.
    ASSERT_TRUE(CopyFile(folder + "/away", file, false));
    ASSERT_TRUE(ReadFileBytes(file, bytes));
    EXPECT_EQ(bytes, "mine");
  }
  {
    const TFolderHold hold(folder);
    ASSERT_EQ(::unlink((folder + "/away").c_str()), 0);
    swap();
    ASSERT_TRUE(ReadFileBytes(file, bytes));
    EXPECT_EQ(bytes, "theirs");
  }
}

// A folder removed and another made that gets its number: the file a
// program of the user's writes there (a build in its own process) is read,
// not refused as one swapped in for the file written in the folder before.
TEST(WrittenFilesKept, AFolderMadeWhereARemovedOneWasHoldsNoneOfItsWrites) {
  TTempFolder tmp;
  const AnsiString first = tmp.File("first"), name = "/APP.dbc";
  ASSERT_TRUE(ForceDirectories(first));
  const TWrittenFilesKept kept;
  ASSERT_EQ(ReplaceFileContents(first + name, "old", 3), TReplaceError::None);
  struct stat removed {};
  ASSERT_EQ(::stat(first.c_str(), &removed), 0);
  // The file written stays elsewhere: the one written later is another file.
  ASSERT_EQ(::link((first + name).c_str(), tmp.File("kept").c_str()), 0);
  std::filesystem::remove_all(first.c_str());
  // The file system hands a freed number on soon, though when is its own.
  AnsiString again;
  for (int i = 0; i < 200 && again.empty(); ++i) {
    const AnsiString next = tmp.File("again" + std::to_string(i));
    struct stat made {};
    ASSERT_EQ(::mkdir(next.c_str(), 0700), 0);
    ASSERT_EQ(::stat(next.c_str(), &made), 0);
    if (made.st_ino == removed.st_ino && made.st_dev == removed.st_dev) again = next;
  }
  if (again.empty()) GTEST_SKIP() << "no folder got the removed one's number";
  WriteText(again + name, "new");
  const TFolderHold hold(again);
  ASSERT_TRUE(hold.IsOpen());
  std::string bytes;
  int error = 0;
  EXPECT_EQ(ReadFileBytes(again + name, bytes, error), TInputFailure::None) << error;
  EXPECT_EQ(bytes, "new");
  EXPECT_EQ(WrittenFileStands(again + name), 0);
}

// A folder is held only when no folder on its way may be changed by others;
// the refusal names the folder that may.
TEST(FolderHold, RefusesAFolderOthersMayReplaceNamingTheOneThatAllowsIt) {
  TTempFolder tmp;
  const AnsiString shared = tmp.File("shared"), folder = shared + "/proj";
  ASSERT_TRUE(ForceDirectories(folder));
  // An access list's entries: tag, permissions, id (the list's binary form).
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  const auto accessList = [](std::uint16_t otherPerm) {
    const std::vector<Entry> entries = {
        {0x01, 7, ~0u}, {0x02, otherPerm, 65534}, {0x04, 7, ~0u}, {0x10, 7, ~0u}, {0x20, 5, ~0u}};
    std::string bytes(4, '\0');
    bytes[0] = 2;  // the version
    for (const Entry& e : entries) bytes.append(reinterpret_cast<const char*>(&e), sizeof e);
    return bytes;
  };
  struct Row {
    const char* what;
    unsigned mode;
    uid_t owner;
    bool held;
    std::string acl;  // the folder's access list, none when empty
  };
  std::vector<Row> rows = {{"the user's", 0755, ::geteuid(), true, ""},
                           {"writable by all", 0777, ::geteuid(), false, ""},
                           {"writable by all, sticky", 01777, ::geteuid(), true, ""},
                           {"its group the user's own", 0775, ::geteuid(), true, ""},
                           {"another user may write by its access list", 0775, ::geteuid(), false, accessList(7)},
                           {"another user may only read by its access list", 0775, ::geteuid(), true, accessList(5)},
                           {"its access list, sticky", 01775, ::geteuid(), true, accessList(7)}};
  if (orvtest::Have(orvtest::TFacility::OtherUser)) rows.push_back({"another user's", 0755, 65534, false, ""});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ::removexattr(shared.c_str(), "system.posix_acl_access");
    ASSERT_EQ(::chmod(shared.c_str(), row.mode), 0);
    ASSERT_EQ(::chown(shared.c_str(), row.owner, ::getegid()), 0);
    if (!row.acl.empty() && ::setxattr(shared.c_str(), "system.posix_acl_access", row.acl.data(), row.acl.size(), 0) != 0) {
      std::printf("[ SKIPPED  ] %s: no access lists here (%s)\n", row.what, std::strerror(errno));
      continue;
    }
    const TFolderHold hold(folder);
    EXPECT_EQ(hold.IsOpen(), row.held);
    EXPECT_EQ(std::string(hold.Replaceable()), row.held ? std::string() : std::string(shared));
    // The folder itself may be shared: what is in it is reached by its descriptor.
    const TFolderHold itself(shared);
    EXPECT_TRUE(itself.IsOpen());
    ASSERT_EQ(::chown(shared.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
  }
}

// A folder the user's own primary group may write into is shared when others
// are in that group: a colleague of the group could rename what it holds.
// The user is played by nobody with a group no one else is in, then with the
// root group, which root has for its own.
TEST(FolderHold, TheUsersOwnGroupCountsAsOthersWhenOthersAreInIt) {
  if (const std::string why = orvtest::Missing(orvtest::TFacility::OtherUser); !why.empty()) {
    std::printf("[ SKIPPED  ] another user's group: %s\n", why.c_str());
    return;
  }
  // In /tmp, which the other user may pass through, as the test's own folders are root's alone.
  char base[] = "/tmp/orv-group-XXXXXX";
  ASSERT_NE(::mkdtemp(base), nullptr);
  ASSERT_EQ(::chmod(base, 0755), 0);
  const AnsiString shared = AnsiString(base) + "/shared", folder = shared + "/proj";
  ASSERT_TRUE(ForceDirectories(folder));
  // A group no account has for its own and the group file lists no member of.
  const auto lines = [](const char* file) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> fields;
      for (std::size_t i = 0; i <= line.size();) {
        const std::size_t j = std::min(line.find(':', i), line.size());
        fields.push_back(line.substr(i, j - i));
        i = j + 1;
      }
      rows.push_back(fields);
    }
    return rows;
  };
  gid_t alone = 0;
  for (const auto& group : lines("/etc/group")) {
    if (group.size() < 4 || !group[3].empty() || group[2] == "0") continue;
    bool primary = false;
    for (const auto& account : lines("/etc/passwd")) primary = primary || (account.size() > 3 && account[3] == group[2]);
    if (!primary) {
      alone = static_cast<gid_t>(std::stoul(group[2]));
      break;
    }
  }
  if (alone == 0) {
    std::printf("[ SKIPPED  ] no group here that no account is in\n");
    return;
  }
  struct Row {
    const char* what;
    gid_t group;
    bool held;
  };
  const Row rows[] = {{"a group of the user alone", alone, true},
                      {"a group other accounts have for their own", 0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(::chown(shared.c_str(), 65534, row.group), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, row.group), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0775), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(row.group, row.group, row.group) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(2);
      const TFolderHold hold(folder);
      ::_exit(hold.IsOpen() ? 0 : std::string(hold.Replaceable()) == std::string(shared) ? 1 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.held ? 0 : 1);
  }
  RemoveTree(base);
}

// A folder is walked as the user named it: a link on the way is taken only
// when nobody else could have put it there, and what it leads to is judged
// by the same rule; the refusal names the link or the folder others may
// change, and a hold that is refused leaves the folder a link led to alone.
TEST(FolderHold, WalksThePathAsNamedAndTakesOnlyLinksNobodyElseCouldPlant) {
  TTempFolder tmp;
  const AnsiString mine = tmp.File("mine"), share = tmp.File("share"), open = tmp.File("open");
  ASSERT_TRUE(ForceDirectories(mine + "/a/b"));
  ASSERT_TRUE(ForceDirectories(share + "/a"));
  ASSERT_TRUE(ForceDirectories(open + "/b"));
  ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
  // Shared as /tmp is (sticky): each level may take a name another user plants.
  ASSERT_EQ(::chmod(share.c_str(), 01777), 0);
  ASSERT_EQ(::chmod((share + "/a").c_str(), 01777), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  WriteText(mine + "/a/b/Copy.dpk", "mine");
  const auto link = [](const AnsiString& target, const AnsiString& at) {
    return ::symlink(target.c_str(), at.c_str()) == 0;
  };
  struct Row {
    const char* what;
    std::function<bool()> plant;
    AnsiString named;
    AnsiString held;         // the folder held, "" when refused
    AnsiString replaceable;  // what the refusal names
  };
  const std::vector<Row> rows = {
      {"the user's link in a folder nobody else changes", [&] { return link(mine + "/a", share + "/mine"); },
       share + "/mine/b", mine + "/a/b", ""},
      {"the user's relative link, back up with ..", [&] { return link("../mine/a/b", share + "/up"); },
       share + "/up", mine + "/a/b", ""},
      {"the user's link in a folder others write into", [&] { return link(mine + "/a", open + "/mine"); },
       open + "/mine/b", "", open},
      {"the user's link leading through such a folder", [&] { return link(open, share + "/through"); },
       share + "/through/b", "", open},
      {"links that lead round", [&] { return link(share + "/two", share + "/one") && link(share + "/one", share + "/two"); },
       share + "/one/b", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(row.plant());
    const TFolderHold hold(row.named);
    EXPECT_EQ(hold.IsOpen(), !row.held.empty());
    EXPECT_EQ(std::string(hold.Replaceable()), std::string(row.replaceable));
    if (!row.held.empty()) {
      // What the hold reaches is the folder the links led to.
      EXPECT_TRUE(FileExists(row.named + "/Copy.dpk"));
      struct stat held {}, want {};
      ASSERT_EQ(::fstat(hold.Folder().Descriptor(), &held), 0);
      ASSERT_EQ(::stat(row.held.c_str(), &want), 0);
      EXPECT_EQ(held.st_ino, want.st_ino);
    }
  }

  // Another user's link at each level of the path, where that user may make
  // names (a sticky folder): never taken, whatever it leads to.
  if (as_ordinary_user::UnusedUid() == 0) {
    std::printf("[ SKIPPED  ] another user's links: only root can be another user\n");
    return;
  }
  const struct {
    AnsiString folder;  // where the other user plants
    const char* name;
    AnsiString target;
  } levels[] = {{share, "sub", mine + "/a"}, {share + "/a", "b", mine + "/a/b"}};
  const AnsiString named[] = {share + "/sub/b", share + "/a/b"};
  for (std::size_t i = 0; i < std::size(levels); ++i) {
    SCOPED_TRACE(levels[i].name);
    const int at = ::open(levels[i].folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(at, 0);
    ASSERT_TRUE(as_ordinary_user::AsOtherUser(
        [&] { return ::symlinkat(levels[i].target.c_str(), at, levels[i].name) == 0; }));
    ::close(at);
    const TFolderHold hold(named[i]);
    EXPECT_FALSE(hold.IsOpen());
    EXPECT_EQ(std::string(hold.Replaceable()), std::string(levels[i].folder + "/" + levels[i].name));
    EXPECT_NE(ReplaceFileContents(named[i] + "/Copy.dpk", "theirs", 6), TReplaceError::None);
    EXPECT_EQ(ReadText(mine + "/a/b/Copy.dpk"), "mine");
  }
}

// Another user who swaps their folder on the path with their link to the
// user's folder, as fast as the system lets them, while the user writes
// files by that path: each write lands in the other user's folder or is
// refused, never in the user's folder, and leaves nothing behind there.
TEST(FolderHold, AWriteByPathRacingAnotherUsersSwapNeverLandsWhereTheLinkLeads) {
  const uid_t other = as_ordinary_user::UnusedUid();
  if (other == 0) {
    std::printf("[ SKIPPED  ] another user's swaps: only root can be another user\n");
    return;
  }
  TTempFolder tmp;
  const AnsiString mine = tmp.File("mine"), share = tmp.File("share");
  ASSERT_TRUE(ForceDirectories(mine));
  ASSERT_TRUE(ForceDirectories(share));
  ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(share.c_str(), 01777), 0);
  WriteText(mine + "/Panels.dmf", "mine");
  const int at = ::open(share.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t swapper = ::fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    if (!as_ordinary_user::DropToOtherUser(other) || ::mkdirat(at, "sub", 0777) != 0 ||
        ::fchmodat(at, "sub", 0777, 0) != 0 || ::symlinkat(mine.c_str(), at, "link") != 0)
      ::_exit(1);
    (void)!::write(ready[1], "y", 1);
    for (;;) ::renameat2(at, "sub", at, "link", RENAME_EXCHANGE);
  }
  ::close(ready[1]);
  char c = 0;
  const bool swapping = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  int written = 0;
  for (int i = 0; swapping && i < 2000; ++i)
    if (ReplaceFileContents(share + "/sub/Panels.dmf", "theirs", 6) == TReplaceError::None) ++written;
  ::kill(swapper, SIGKILL);
  ::waitpid(swapper, nullptr, 0);
  ::close(at);
  ASSERT_TRUE(swapping);
  EXPECT_EQ(ReadText(mine + "/Panels.dmf"), "mine");
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(mine.c_str())) left.insert(e.path().filename());
  EXPECT_EQ(left, std::set<std::string>{"Panels.dmf"});
  // The walk met the other user's own folder too, and wrote there.
  EXPECT_GT(written, 0);
}

// A refusal through a held folder names the file in the folder as its
// writer named it, or, unnamed, where the descriptor leads now.
TEST(ReplacingFileAt, ARefusalNamesTheFileByTheFolderAsNamed) {
  TTempFolder tmp;
  const AnsiString folder = tmp.File("gtmp");
  ASSERT_TRUE(ForceDirectories(folder));
  WriteText(folder + "/unit.c", "old");
  ASSERT_EQ(::chmod((folder + "/unit.c").c_str(), 0444), 0);
  const THeldFolder held(folder);
  ASSERT_TRUE(held.IsOpen());
  ASSERT_TRUE(RenameFile(folder, tmp.File("aside")));
  for (const auto& [named, expected] : {std::pair<AnsiString, AnsiString>{folder + "/", folder + "/unit.c"},
                                        {AnsiString(), std::filesystem::canonical(tmp.File("aside").c_str()).string() + "/unit.c"}}) {
    const TWriteFailureWatch watch;
    TReplacingFileAt file(held, "unit.c", 0666, named);
    EXPECT_EQ(file.Error(), TReplaceError::ReadOnlyTarget);
    EXPECT_EQ(watch.Failure().File, expected);
  }
}

// The replacing writer of a held folder treats the name as the path writer
// does (a link there is replaced, a plain file keeps its bits, a read-only
// one stays), and writes into the folder it holds whatever its path comes to
// name; a walk below it stops at a link or a file.
TEST(ReplacingFileAt, WritesIntoTheHeldFolderAndReplacesLinks) {
  TTempFolder tmp;
  ScopedUmask mask(022);
  const AnsiString folder = tmp.File("held"), other = tmp.File("other");
  ASSERT_TRUE(ForceDirectories(folder + "/sub"));
  ASSERT_TRUE(ForceDirectories(other));
  WriteText(other + "/setuid", "program");
  ASSERT_EQ(::chmod((other + "/setuid").c_str(), 04755), 0);
  ASSERT_EQ(::symlink((other + "/setuid").c_str(), (folder + "/code.c").c_str()), 0);
  WriteText(folder + "/kept", "old");
  ASSERT_EQ(::chmod((folder + "/kept").c_str(), 0640), 0);
  WriteText(folder + "/locked", "locked");
  ASSERT_EQ(::chmod((folder + "/locked").c_str(), 0444), 0);
  ASSERT_EQ(::symlink(other.c_str(), (folder + "/link").c_str()), 0);

  const THeldFolder held(folder);
  ASSERT_TRUE(held.IsOpen());
  // The path comes to name another folder: the held one is still written.
  ASSERT_TRUE(RenameFile(folder, tmp.File("moved")));
  ASSERT_TRUE(ForceDirectories(folder));
  const auto write = [&](const THeldFolder& in, const char* name, const char* text) {
    TReplacingFileAt file(in, name);
    return file.Write(text, std::strlen(text)) && file.Commit() ? TReplaceError::None : file.Error();
  };
  EXPECT_EQ(write(held, "code.c", "code"), TReplaceError::None);
  EXPECT_EQ(write(held, "kept", "new"), TReplaceError::None);
  EXPECT_EQ(write(held, "locked", "new"), TReplaceError::ReadOnlyTarget);
  EXPECT_EQ(write(held, "a/b", "x"), TReplaceError::Create);  // one plain name only
  const AnsiString moved = tmp.File("moved");
  EXPECT_EQ(ReadText(moved + "/code.c"), "code");
  EXPECT_EQ(ModeOf(moved + "/code.c"), 0644u);
  EXPECT_EQ(ReadText(other + "/setuid"), "program");
  EXPECT_EQ(ModeOf(other + "/setuid"), 04755u);
  EXPECT_EQ(ReadText(moved + "/kept"), "new");
  EXPECT_EQ(ModeOf(moved + "/kept"), 0640u);
  EXPECT_EQ(ReadText(moved + "/locked"), "locked");
  EXPECT_FALSE(FileExists(folder + "/code.c"));

  const struct {
    std::vector<AnsiString> levels;
    bool make;
    THeldFolder::TStop stop;
  } walks[] = {
      {{"sub"}, false, THeldFolder::TStop::None},
      {{"new", "deeper"}, true, THeldFolder::TStop::None},
      {{"absent"}, false, THeldFolder::TStop::Missing},
      {{"link"}, true, THeldFolder::TStop::NotAFolder},
      {{"kept", "x"}, true, THeldFolder::TStop::NotAFolder},
      {{".."}, true, THeldFolder::TStop::NotAFolder},
      {{"sub/.."}, true, THeldFolder::TStop::NotAFolder},
  };
  for (const auto& w : walks) {
    SCOPED_TRACE(w.levels.back());
    THeldFolder::TStop stop = THeldFolder::TStop::Failed;
    const THeldFolder below = held.Below(w.levels, w.make, stop);
    EXPECT_EQ(stop, w.stop);
    EXPECT_EQ(below.IsOpen(), w.stop == THeldFolder::TStop::None);
  }
  EXPECT_TRUE(DirectoryExists(moved + "/new/deeper"));
  EXPECT_FALSE(DirectoryExists(other + "/x"));
}

// A file made new in a folder its caller made for it is written at its name:
// nothing beside it at any moment, the mode of any new file, and gone again
// when it is dropped unfinished. A name that stands is replaced as ever: a
// plain file keeps its bits, a link is replaced and its target left alone,
// a read-only file stays.
TEST(ReplacingFileAt, ANewFileInItsOwnFolderIsMadeAtItsName) {
  TTempFolder tmp;
  ScopedUmask open(0);   // others never get write, whatever the umask leaves
  const AnsiString folder = tmp.File("gtmp"), other = tmp.File("other");
  ASSERT_TRUE(ForceDirectories(folder));
  ASSERT_TRUE(ForceDirectories(other));
  WriteText(other + "/target", "theirs");
  ASSERT_EQ(::chmod((other + "/target").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((other + "/target").c_str(), (folder + "/link.c").c_str()), 0);
  WriteText(folder + "/kept.c", "old");
  ASSERT_EQ(::chmod((folder + "/kept.c").c_str(), 0640), 0);
  WriteText(folder + "/locked.c", "locked");
  ASSERT_EQ(::chmod((folder + "/locked.c").c_str(), 0444), 0);
  const THeldFolder held(folder);
  ASSERT_TRUE(held.IsOpen());
  std::set<AnsiString> before = Find(folder + "/*", faDirectory);
  {
    TReplacingFileAt file(held, "unit.c", 0666, folder, TFilePlacing::NewInOwnFolder);
    ASSERT_TRUE(file.Write("int x;", 6));
    // Already at its name, and nothing else was made.
    std::set<AnsiString> now = before;
    now.insert("unit.c");
    EXPECT_EQ(Find(folder + "/*", faDirectory), now);
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_EQ(ReadText(folder + "/unit.c"), "int x;");
  EXPECT_EQ(ModeOf(folder + "/unit.c") & 0002u, 0u);
  EXPECT_EQ(ModeOf(folder + "/unit.c") & 0444u, 0444u);
  {
    TReplacingFileAt dropped(held, "dropped.c", 0666, folder, TFilePlacing::NewInOwnFolder);
    ASSERT_TRUE(dropped.Write("half", 4));
  }
  EXPECT_FALSE(FileExists(folder + "/dropped.c"));

  const struct {
    const char* name;
    TReplaceError error;
    const char* text;
    unsigned mode;
  } standing[] = {
      {"kept.c", TReplaceError::None, "new", 0640u},
      {"link.c", TReplaceError::None, "new", 0u},
      {"locked.c", TReplaceError::ReadOnlyTarget, "locked", 0444u},
  };
  for (const auto& c : standing) {
    SCOPED_TRACE(c.name);
    TReplacingFileAt file(held, c.name, 0666, folder, TFilePlacing::NewInOwnFolder);
    const bool written = file.Write("new", 3) && file.Commit();
    EXPECT_EQ(written ? TReplaceError::None : file.Error(), c.error);
    EXPECT_EQ(ReadText(folder + "/" + c.name), c.text);
    if (c.mode != 0) {
      EXPECT_EQ(ModeOf(folder + "/" + c.name), c.mode);
    }
  }
  EXPECT_FALSE(std::filesystem::is_symlink((folder + "/link.c").c_str()));
  EXPECT_EQ(ReadText(other + "/target"), "theirs");
  EXPECT_EQ(ModeOf(other + "/target"), 0755u);
  before.insert("unit.c");
  EXPECT_EQ(Find(folder + "/*", faDirectory), before);   // no temporary file stayed
}

TEST(FileUtils, TempNamesArePrivateAndUnguessable) {
  TTempFolder tmp;
  ScopedUmask open(0);   // the modes must not depend on a lax umask
  std::set<AnsiString> names;
  for (int i = 0; i < 20; ++i) {
    const AnsiString f = GetTempFileName(tmp.Path(), "BCLx");
    const AnsiString d = GetTempFolderName(tmp.Path(), "TAD");
    ASSERT_FALSE(f.empty());
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(ModeOf(f), 0600u);
    EXPECT_EQ(ModeOf(d), 0700u);
    EXPECT_TRUE(DirectoryExists(d));
    // Prefix, 12 hex digits (48 bits), extension.
    const AnsiString fn = ExtractFileName(f), dn = ExtractFileName(d);
    ASSERT_EQ(fn.size(), 3u + 12u + 4u) << fn;
    ASSERT_EQ(dn.size(), 3u + 12u) << dn;
    EXPECT_EQ(fn.substr(0, 3), "BCL");
    EXPECT_EQ(dn.substr(0, 3), "TAD");
    EXPECT_EQ(fn.find_first_not_of("0123456789ABCDEF", 3), 15u);
    EXPECT_EQ(dn.find_first_not_of("0123456789ABCDEF", 3), AnsiString::npos);
    names.insert(fn.substr(3, 12));
    names.insert(dn.substr(3, 12));
  }
  EXPECT_EQ(names.size(), 40u);
  EXPECT_EQ(GetTempFolderName(tmp.File("missing"), "TAD"), "");
}

TEST(FileUtils, CurrentDirAndAnsiNames) {
  TTempFolder tmp;
  // As the OS names it: the program's text of a folder below "Área" is
  // another name to the OS.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(tmp.Path());
  EXPECT_EQ(GetCurrentDir(), tmp.Path());
  // A Windows-1252 name is stored as UTF-8 on disk and comes back as 1252.
  WriteText("\xC3\xA7\x61o.txt", "x");   // UTF-8 name, written past our layer
  EXPECT_TRUE(FileExists("\xE7\x61o.txt"));
  EXPECT_EQ(Find("*.txt", 0), (std::set<AnsiString>{"\xE7\x61o.txt"}));
  std::filesystem::current_path(before);
}

// A name the program's texts cannot hold ("Ωmega", a start folder "Ωdir")
// would become "?mega" and "?dir": another file, which may be there too.
// The listing passes over it, and no walk from such a start folder writes
// in the one whose name has "?" in its letters' places.
TEST(FileUtils, NamesTheTextsCannotHoldReachNoOtherFile) {
  TTempFolder tmp;
  WriteText(tmp.File("\xCE\xA9mega.txt"), "omega");   // UTF-8 name, written past our layer
  WriteText(tmp.File("?mega.txt"), "other");
  std::vector<AnsiString> listed;
  TSearchRec sr;
  for (int r = FindFirst(tmp.File("*.txt"), 0, sr); r == 0; r = FindNext(sr)) listed.push_back(sr.Name);
  FindClose(sr);
  EXPECT_EQ(listed, std::vector<AnsiString>{"?mega.txt"});

  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_EQ(::mkdir((tmp.Path() + "/\xCE\xA9" "dir").c_str(), 0700), 0);
  ASSERT_TRUE(CreateDir(tmp.File("?dir")));
  std::filesystem::current_path(tmp.Path() + "/\xCE\xA9" "dir");
  // Refused, or made where the name leads; never in "?dir".
  CreateDir("sub");
  ForceDirectories("a/b");
  ReplaceFileContents("f.txt", "x", 1);
  ReplaceFileContents("a/f.txt", "x", 1);
  THeldFolder::TWalk walk;
  MakeFolderWalked("made", 0700, walk);
  std::filesystem::current_path(before);
  std::vector<std::string> strayed;
  for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.Path() + "/?dir"))
    strayed.push_back(e.path().string());
  EXPECT_EQ(strayed, std::vector<std::string>{});
}

// A relative XDG folder is invalid and ignored, never read from the working
// folder: each gives way to its default.
TEST(ShellFolders, ARelativeXdgFolderIsIgnored) {
  const std::string home = std::getenv("HOME");
  const struct {
    const char* variable;
    TXdgFolder folder;
    std::string fallback;
  } rows[] = {
      {"XDG_CONFIG_HOME", TXdgFolder::Config, home + "/.config"},
      {"XDG_DATA_HOME", TXdgFolder::Data, home + "/.local/share"},
      {"XDG_CACHE_HOME", TXdgFolder::Cache, home + "/.cache"},
      {"XDG_STATE_HOME", TXdgFolder::State, home + "/.local/state"},
      {"XDG_RUNTIME_DIR", TXdgFolder::Runtime, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.variable);
    const char* was = std::getenv(row.variable);
    const std::string saved = was ? was : "";
    ::setenv(row.variable, "/absolute/folder/", 1);
    EXPECT_EQ(XdgFolder(row.folder), "/absolute/folder");
    for (const char* relative : {"relative", "./here", "../up"}) {
      ::setenv(row.variable, relative, 1);
      EXPECT_EQ(XdgFolder(row.folder), row.fallback) << relative;
    }
    ::unsetenv(row.variable);
    EXPECT_EQ(XdgFolder(row.folder), row.fallback);
    if (was) ::setenv(row.variable, saved.c_str(), 1);
  }
  // The program's folders follow: the configuration folder and its registry.
  const char* was = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = was ? was : "";
  const char* rootWas = std::getenv("ORVANTA_ROOT");
  const std::string savedRoot = rootWas ? rootWas : "";
  ::unsetenv("ORVANTA_ROOT");
  ::unsetenv("ORVANTA_APPDATA");
  ::unsetenv("ORVANTA_REGISTRY");
  ::setenv("XDG_CONFIG_HOME", "cfg", 1);
  AnsiString p;
  EXPECT_EQ(SHGetFolderPath(nullptr, CSIDL_APPDATA, nullptr, 0, p), S_OK);
  EXPECT_EQ(p, home + "/.config");
  EXPECT_EQ(RegistryFolder(), home + "/.config/orvanta/registry");
  if (was) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  if (rootWas) ::setenv("ORVANTA_ROOT", savedRoot.c_str(), 1);
}

TEST(ShellFolders, RootAndOwnVariables) {
  TTempFolder tmp;
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string savedXdg = oldXdg ? oldXdg : "";
  const char* names[] = {"ORVANTA_ROOT", "ORVANTA_APPDATA", "ORVANTA_LOCAL_APPDATA", "ORVANTA_COMMON_APPDATA",
                         "ORVANTA_DOCUMENTS", "ORVANTA_REGISTRY"};
  for (const char* n : names) unsetenv(n);
  setenv("ORVANTA_ROOT", tmp.Path().c_str(), 1);

  AnsiString p;
  EXPECT_EQ(SHGetFolderPath(nullptr, CSIDL_APPDATA, nullptr, 0, p), S_OK);
  EXPECT_EQ(p, tmp.Path() + "/AppData");
  EXPECT_FALSE(DirectoryExists(p));
  EXPECT_EQ(SHGetFolderPath(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, p), S_OK);
  EXPECT_TRUE(DirectoryExists(p));
  const int folders[] = {CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA, CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS,
                         CSIDL_PROGRAM_FILES};
  std::set<AnsiString> distinct{p};
  for (int csidl : folders) {
    EXPECT_EQ(SHGetFolderPath(nullptr, csidl, nullptr, 0, p), S_OK);
    EXPECT_EQ(ExtractFilePath(p), tmp.Path() + "/");
    distinct.insert(p);
  }
  EXPECT_EQ(distinct.size(), 6u);
  EXPECT_EQ(RegistryFolder(), tmp.Path() + "/registry");
  EXPECT_EQ(SHGetFolderPath(nullptr, 0x7F, nullptr, 0, p), E_INVALIDARG);

  setenv("ORVANTA_DOCUMENTS", (tmp.Path() + "/mydocs/").c_str(), 1);
  setenv("ORVANTA_REGISTRY", (tmp.Path() + "/reg").c_str(), 1);
  EXPECT_EQ(SHGetFolderPath(nullptr, CSIDL_PERSONAL, nullptr, 0, p), S_OK);
  EXPECT_EQ(p, tmp.Path() + "/mydocs");
  EXPECT_EQ(RegistryFolder(), tmp.Path() + "/reg");

  // Without the root the XDG folders apply.
  for (const char* n : names) unsetenv(n);
  setenv("XDG_CONFIG_HOME", (tmp.Path() + "/cfg").c_str(), 1);
  EXPECT_EQ(SHGetFolderPath(nullptr, CSIDL_APPDATA, nullptr, 0, p), S_OK);
  EXPECT_EQ(p, tmp.Path() + "/cfg");
  EXPECT_EQ(RegistryFolder(), tmp.Path() + "/cfg/orvanta/registry");
  if (oldXdg)
    setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

// Every writer says which file it could not write and why, under the name
// the user knows (never its temporary name), whatever stopped it: a missing
// folder, a read-only file, a full disk, a read-only disk.
TEST(WriteFailure, WritersNoteTheFileAndTheSystemsReason) {
  TTempFolder tmp;
  const AnsiString ro = tmp.File("ro.txt");
  WriteText(ro, "kept");
  ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);
  WriteText(tmp.File("src.txt"), "new");
  orvtest::TSmallDisk disk(tmp.File("disk"), 64);
  const std::string big(256 * 1024, 'x');
  struct Case {
    const char* name;
    AnsiString file;
    int error;
    bool needsDisk;
    std::function<bool()> write;
  };
  const AnsiString full = tmp.File("disk/full.dpk"), append = tmp.File("disk/log.txt");
  const Case cases[] = {
      {"no folder", tmp.File("none/x.txt"), ENOENT, false,
       [&] { return ReplaceFileContents(tmp.File("none/x.txt"), "x", 1) == TReplaceError::None; }},
      {"read-only file", ro, EACCES, false, [&] { return CopyFile(tmp.File("src.txt"), ro, false); }},
      {"full disk", full, ENOSPC, true,
       [&] { return ReplaceFileContents(full, big.data(), big.size()) == TReplaceError::None; }},
      {"full disk, a new file at its name", full, ENOSPC, true,
       [&] {
         const THeldFolder disk(tmp.File("disk"));
         TReplacingFileAt file(disk, "full.dpk", 0666, tmp.File("disk"), TFilePlacing::NewInOwnFolder);
         return file.Write(big.data(), big.size()) && file.Commit();
       }},
      {"full disk, append", append, ENOSPC, true,
       [&] {
         const int fd = OpenAppendFile(append, false);
         const bool ok = fd >= 0 && WriteAllTo(fd, big.data(), big.size(), append);
         if (fd >= 0) ::close(fd);
         return ok;
       }},
      {"read-only disk", full, EROFS, true, [&] {
         disk.SetReadOnly(true);
         const bool ok = ReplaceFileContents(full, "x", 1) == TReplaceError::None;
         disk.SetReadOnly(false);
         return ok;
       }},
      {"folder on a read-only disk", tmp.File("disk/sub"), EROFS, true, [&] {
         disk.SetReadOnly(true);
         const bool ok = ForceDirectories(tmp.File("disk/sub/deeper"));
         disk.SetReadOnly(false);
         return ok;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsDisk && !disk.Mounted()) continue;   // the injected failures below stand in
    const TWriteFailureWatch watch;
    EXPECT_FALSE(c.write());
    EXPECT_EQ(watch.Failure().File, c.file);
    EXPECT_EQ(watch.Failure().Error, c.error) << std::strerror(watch.Failure().Error);
  }
  // Nothing half-written stays on the disk.
  if (disk.Mounted()) {
    EXPECT_EQ(Find(tmp.File("disk/*"), faDirectory), (std::set<AnsiString>{".", "..", "log.txt"}));
  }
  EXPECT_EQ(ReadText(ro), "kept");
}

// A file where the folder is named is no folder whether its folder is held
// or not: a save into it says so, never that permission lacks (as root too),
// and a link below a hold, which no write follows, is none either.
TEST(WriteFailure, AFileOrALinkAtTheFoldersNameIsNoFolder) {
  TTempFolder tmp;
  WriteText(tmp.File("plain"), "x");
  ASSERT_TRUE(CreateDir(tmp.File("sub")));
  ASSERT_EQ(::symlink(tmp.File("sub").c_str(), tmp.File("alias").c_str()), 0);
  EXPECT_EQ(FolderWriteError(tmp.File("plain")), ENOTDIR);
  EXPECT_EQ(FolderWriteError(tmp.File("sub")), 0);
  const TFolderHold hold(tmp.Path());
  ASSERT_TRUE(hold.IsOpen());
  EXPECT_EQ(FolderWriteError(tmp.File("plain")), ENOTDIR);
  EXPECT_EQ(FolderWriteError(tmp.File("plain/sub")), ENOTDIR);
  EXPECT_EQ(FolderWriteError(tmp.File("alias")), ENOTDIR);
  EXPECT_EQ(FolderWriteError(tmp.File("sub")), 0);
  EXPECT_EQ(FolderWriteError(tmp.File("none")), ENOENT);
}

// One operation's watch sees only its own failures, and hands them on to the
// operation around it, which keeps its own when the inner one met none.
TEST(WriteFailure, WatchesNest) {
  NoteWriteFailure("/earlier", ENOSPC);
  {
    const TWriteFailureWatch outer;
    EXPECT_FALSE(outer.Failure());
    NoteWriteFailure("/outer", EROFS);
    {
      const TWriteFailureWatch inner;
      EXPECT_FALSE(inner.Failure());
    }
    EXPECT_EQ(outer.Failure().File, "/outer");
    {
      const TWriteFailureWatch inner;
      NoteWriteFailure("/inner", 0);
    }
    EXPECT_EQ(outer.Failure().File, "/inner");
    EXPECT_EQ(outer.Failure().Error, EIO);   // a write that stopped short without a reason
  }
  ForgetWriteFailure();
}

// The test hook makes the writers fail under a path as a full disk would,
// for a program a test starts where it cannot mount a small disk; the test
// breaks and mends the disk while the program runs.
TEST(WriteFailure, InjectedFailuresHitOnlyTheirPath) {
  TTempFolder tmp;
  const std::string control = tmp.File("control");
  if (as_ordinary_user::ChildFolder().empty()) {
    orvtest::InjectWriteFailure(control, ENOSPC, tmp.File("disk/"));
    const std::string out = as_ordinary_user::RunCurrentTestWith(
        {orvtest::WriteFailureHook(control), std::string(as_ordinary_user::kFolderVar) + "=" + tmp.Path()}, false);
    EXPECT_EQ(out, "");
    return;
  }
  const AnsiString folder = as_ordinary_user::ChildFolder();
  ASSERT_TRUE(CreateDir(folder + "/disk"));
  const TWriteFailureWatch watch;
  EXPECT_EQ(ReplaceFileContents(folder + "/disk/a", "x", 1), TReplaceError::Create);
  EXPECT_EQ(watch.Failure().Error, ENOSPC);
  EXPECT_LT(OpenAppendFile(folder + "/disk/log", false), 0);
  EXPECT_FALSE(CreateDir(folder + "/disk/sub"));
  EXPECT_EQ(watch.Failure().File, folder + "/disk/sub");
  EXPECT_EQ(FolderWriteError(folder + "/disk"), ENOSPC);
  EXPECT_EQ(ReplaceFileContents(folder + "/elsewhere", "x", 1), TReplaceError::None);
  // Mended, the same writes go through.
  std::ofstream(folder + "/control", std::ios::trunc);
  EXPECT_EQ(ReplaceFileContents(folder + "/disk/a", "x", 1), TReplaceError::None);
  EXPECT_EQ(FolderWriteError(folder + "/disk"), 0);
}

// An append goes into the user's own file of one name and nowhere else: a
// link at the name (symbolic, or a second name of someone's set-uid file)
// or another user's file there is replaced by a new file of the user's, and
// what it led to stays byte for byte, mode and owner as it was.
TEST(AppendFile, NeverWritesThroughALink) {
  TTempFolder tmp;
  ScopedUmask mask(022);
  const bool root = orvtest::Have(orvtest::TFacility::OtherUser);
  const AnsiString victim = tmp.File("victim");
  WriteText(victim, "their program");
  if (root) {
    ASSERT_EQ(::chown(victim.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(victim.c_str(), 04755), 0);
  struct Case {
    const char* name;
    std::function<void(const AnsiString&)> plant;
    std::string before;   // what the log holds after the append, before the line
  };
  const Case cases[] = {
      {"symbolic link", [&](const AnsiString& log) { ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0); }, ""},
      {"hard link", [&](const AnsiString& log) { ASSERT_EQ(::link(victim.c_str(), log.c_str()), 0); }, ""},
      {"dangling link", [&](const AnsiString& log) { ASSERT_EQ(::symlink(tmp.File("gone").c_str(), log.c_str()), 0); }, ""},
      {"own file", [&](const AnsiString& log) { WriteText(log, "earlier\n"); }, "earlier\n"},
      {"no file", [](const AnsiString&) {}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AnsiString log = tmp.File("log" + std::to_string(n++));
    c.plant(log);
    const int fd = OpenAppendFile(log, false);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_TRUE(WriteAllTo(fd, "line\n", 5, log));
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::lstat(log.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(ReadText(log), c.before + "line\n");
    EXPECT_FALSE(FileExists(tmp.File("gone")));
  }
  struct stat st {};
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  EXPECT_EQ(ReadText(victim), "their program");
  EXPECT_EQ(st.st_mode & 07777, 04755u);
  EXPECT_EQ(st.st_uid, root ? 65534u : ::geteuid());
  EXPECT_EQ(st.st_nlink, 1u);
  // Another user's file at the name is not appended to either.
  if (root) {
    const AnsiString theirs = tmp.File("theirs.log");
    WriteText(theirs, "theirs\n");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const int fd = OpenAppendFile(theirs, false);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(ReadText(theirs), "");
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
  }
  // Starting afresh empties the user's own file; a folder at the name is
  // refused, a pipe is replaced as a link is, without being opened (it must
  // neither hold the program up nor take its lines).
  const AnsiString own = tmp.File("log3");
  const int fresh = OpenAppendFile(own, true);
  ASSERT_GE(fresh, 0);
  ::close(fresh);
  EXPECT_EQ(ReadText(own), "");
  ASSERT_TRUE(CreateDir(tmp.File("folder")));
  ASSERT_EQ(::mkfifo(tmp.File("pipe").c_str(), 0600), 0);
  const TWriteFailureWatch watch;
  EXPECT_LT(OpenAppendFile(tmp.File("folder"), false), 0);
  EXPECT_EQ(watch.Failure().Error, EISDIR);
  // Said on stderr, once however often the pipe is planted again.
  testing::internal::CaptureStderr();
  for (int round = 0; round < 2; ++round) {
    if (round > 0) {
      ASSERT_EQ(::unlink(tmp.File("pipe").c_str()), 0);
      ASSERT_EQ(::mkfifo(tmp.File("pipe").c_str(), 0600), 0);
    }
    const int replaced = OpenAppendFile(tmp.File("pipe"), false);
    ASSERT_GE(replaced, 0);
    ASSERT_EQ(::fstat(replaced, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ::close(replaced);
    ASSERT_EQ(::lstat(tmp.File("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string named = std::string(tmp.File("pipe")) + " is no regular file";
  EXPECT_NE(said.find(named), std::string::npos) << said;
  EXPECT_EQ(said.find(named), said.rfind(named)) << said;
}

// A device named as the file to write (/dev/null for output nobody wants)
// takes what is written and stays the device it was, on every road a file is
// written by: replaced by a regular file, root's writes took /dev/null from
// every program, and a new file's mode made it unwritable to other users.
TEST(AppendFile, ADeviceNamedAsTheFileIsWrittenAsItStands) {
  TTempFolder tmp;
  // Root writes a device of its own making, never the system's /dev/null: a
  // fault here would take it from the whole machine. Others write
  // /dev/null itself, which they can neither remove nor change.
  std::string device = "/dev/null";
  if (::geteuid() == 0) {
    device = std::string(tmp.File("null"));
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
      GTEST_SKIP() << "no device can be made here: " << std::strerror(errno);
    ASSERT_EQ(::chmod(device.c_str(), 0666), 0);
  }
  struct stat before {};
  ASSERT_EQ(::lstat(device.c_str(), &before), 0);
  const std::string folder = device.substr(0, device.rfind('/'));
  const std::string name = device.substr(device.rfind('/') + 1);
  const std::string text = "written to nobody\n";
  const struct {
    const char* road;
    std::function<bool()> write;
  } roads[] = {
      {"replacing file", [&] {
         TReplacingFile out(device.c_str());
         return out.Write(text.data(), text.size()) && out.Commit(true);
       }},
      {"replacing file's stream", [&] {
         TReplacingFile out(device.c_str(), 0600);
         std::FILE* f = out.Stream();
         return f && std::fputs(text.c_str(), f) >= 0 && out.Commit();
       }},
      {"replacing file in a held folder", [&] {
         const THeldFolder held(folder.c_str());
         TReplacingFileAt out(held, name.c_str(), 0644, folder.c_str(), TFilePlacing::NewInOwnFolder);
         return out.Write(text.data(), text.size()) && out.Commit();
       }},
      {"discarded replacing file", [&] {
         TReplacingFile out(device.c_str());
         out.SetNewFileMode(0600);
         const bool written = out.Write(text.data(), text.size());
         out.Discard();
         return written;
       }},
      {"whole contents", [&] {
         return ReplaceFileContents(device.c_str(), text.data(), text.size(), true) == TReplaceError::None;
       }},
      {"appended file", [&] {
         for (const bool truncate : {false, true}) {
           const int fd = OpenAppendFile(device.c_str(), truncate, 0600);
           const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
           if (fd >= 0) ::close(fd);
           if (!written) return false;
         }
         return true;
       }},
  };
  for (const auto& r : roads) {
    SCOPED_TRACE(r.road);
    EXPECT_TRUE(r.write());
    struct stat after {};
    ASSERT_EQ(::lstat(device.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  }
  EXPECT_EQ(ReadText(device.c_str()), "");
  // One made at the name while the file was written (only root makes one)
  // takes what was written; the rename would have put a file in its place.
  if (::geteuid() != 0) return;
  const std::string later = std::string(tmp.File("later"));
  for (const bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "made after the look, through the stream" : "made after the look");
    TReplacingFile out(later.c_str());
    ASSERT_TRUE(out.IsOpen());
    if (stream) ASSERT_GE(std::fputs(text.c_str(), out.Stream()), 0);
    else ASSERT_TRUE(out.Write(text.data(), text.size()));
    ASSERT_EQ(::mknod(later.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    EXPECT_TRUE(out.Commit(true));
    struct stat after {};
    ASSERT_EQ(::lstat(later.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(tmp.Path().c_str())) left.push_back(e.path().filename());
    EXPECT_EQ(left.size(), 2u) << "no temporary file is left beside null and later";
    ::unlink(later.c_str());
  }
}

// A device at the name swapped for something else between a writer's look
// and its open (another program's doing) is written as what stands there
// then: on every road that writes a device as it stands (a replacing
// writer's open, its commit meeting a device made meanwhile, an append),
// each failed with ELOOP, ENXIO or ENOENT, the text unwritten. A link is
// replaced, never written through.
TEST(AppendFile, ADeviceSwappedAfterTheLookIsWrittenAsWhatStandsThere) {
  TTempFolder tmp;
  const std::string name = std::string(tmp.File("out")), other = std::string(tmp.File("other"));
  const std::string held = std::string(tmp.File("held.txt"));
  ArmHeldSteps();
  setenv("ORV_TEST_HOLD_AT", "device-looked", 1);
  setenv("ORV_TEST_HOLD_FILE", held.c_str(), 1);
  struct TUnset {
    ~TUnset() {
      unsetenv("ORV_TEST_HOLD_AT");
      unsetenv("ORV_TEST_HOLD_FILE");
    }
  } unset;
  const auto makeDevice = [&] { return ::mknod(name.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; };
  struct TSwap {
    const char* what;
    std::function<void()> put;
    // What an append finds: a file of the user's is appended to.
    const char* appended;
  };
  const TSwap swaps[] = {
      {"a file", [&] { WriteText(name, "old"); }, "oldnew"},
      {"a link", [&] { ASSERT_EQ(::symlink(other.c_str(), name.c_str()), 0); }, "new"},
      {"a FIFO nobody reads", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }, "new"},
      {"nothing", [] {}, "new"},
  };
  enum class TRoad { Open, Commit, Append };
  const std::pair<TRoad, const char*> roads[] = {
      {TRoad::Open, "the replacing writer's open"},
      {TRoad::Commit, "its commit, a device made meanwhile"},
      {TRoad::Append, "an append"},
  };
  for (const auto& [road, roadName] : roads)
    for (const TSwap& swap : swaps) {
      SCOPED_TRACE(std::string(roadName) + ", " + swap.what);
      ::unlink(name.c_str());
      ::unlink(held.c_str());
      WriteText(other, "theirs");
      if (road == TRoad::Commit) WriteText(name, "before");
      else if (!makeDevice()) GTEST_SKIP() << "no device can be made here: " << std::strerror(errno);
      ArmHeldSteps();
      std::thread swapper([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
        while (ReadText(held) != "device-looked\n" && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::unlink(name.c_str());
        swap.put();
        WriteText(held + ".device-looked.go", "");
      });
      if (road == TRoad::Append) {
        const int fd = OpenAppendFile(name.c_str(), false);
        swapper.join();
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(::write(fd, "new", 3), 3);
        ::close(fd);
      } else {
        TReplacingFile out(name.c_str());
        ASSERT_TRUE(out.IsOpen()) << std::strerror(out.OsError());
        ASSERT_TRUE(out.Write("new", 3));
        if (road == TRoad::Commit) {
          ::unlink(name.c_str());
          ASSERT_TRUE(makeDevice()) << std::strerror(errno);
        }
        EXPECT_TRUE(out.Commit(true)) << std::strerror(out.OsError());
        swapper.join();
      }
      ::unlink((held + ".device-looked.go").c_str());
      struct stat st {};
      ASSERT_EQ(::lstat(name.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(ReadText(name), road == TRoad::Append ? swap.appended : "new");
      EXPECT_EQ(ReadText(other), "theirs") << "written through the link";
    }
}

// A hold refused for a full open-files table names the folder and why, at
// whichever level the walk met the full table: the commands that make or
// hold a folder say "Fail to create specified path" with that folder and
// reason, where a walk failing at its first level named none.
TEST(FolderHold, AWalkAtAFullOpenFilesTableNamesTheFolderItStoppedAt) {
  TTempFolder tmp;
  const std::string deep = std::string(tmp.Path()) + "a/b/c";
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  for (const int room : {0, 1, 2}) {
    SCOPED_TRACE(room);
    THeldFolder::TWalk walk;
    bool full = false;
    {
      const orvtest::TFullFileTable table(room);
      full = table.Full();
      const THeldFolder held(deep.c_str(), walk);
      EXPECT_FALSE(held.IsOpen());
    }
    if (!full) GTEST_SKIP() << "the open-files table could not be made full";
    EXPECT_EQ(walk.Error, EMFILE);
    EXPECT_FALSE(walk.StoppedAt.empty());
    EXPECT_EQ(deep.rfind(std::string(walk.StoppedAt), 0), 0u) << walk.StoppedAt;
  }
}

// A first-start copy made by two processes at once: both succeed, the copy is
// whole, and one that is there already is never replaced.
TEST(FileUtils, SeedingIsSafeAgainstASecondProcess) {
  TTempFolder tmp;
  const std::string content(512 * 1024, 's');
  WriteText(tmp.File("staged"), content);
  for (int round = 0; round < 20; ++round) {
    const AnsiString target = tmp.File("seeded" + std::to_string(round));
    const pid_t child = ::fork();
    if (child == 0) _exit(SeedFile(tmp.File("staged"), target) == TSeedOutcome::Failed ? 1 : 0);
    const TSeedOutcome mine = SeedFile(tmp.File("staged"), target);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(mine, TSeedOutcome::Failed);
    EXPECT_EQ(ReadText(target), content);
  }
  WriteText(tmp.File("users"), "the user's own");
  EXPECT_EQ(SeedFile(tmp.File("staged"), tmp.File("users")), TSeedOutcome::AlreadyThere);
  EXPECT_EQ(ReadText(tmp.File("users")), "the user's own");
  EXPECT_EQ(SeedFile(tmp.File("missing"), tmp.File("other")), TSeedOutcome::Failed);
  // No temporary file is left of any round.
  EXPECT_EQ(Find(tmp.Path() + "/*", 0).size(), 22u);
}
