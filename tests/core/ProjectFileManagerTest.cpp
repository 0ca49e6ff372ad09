/*
 * Drives the project file manager through creating, loading, saving and closing projects on real
 * files, both packed into one .dpk and plain as an .lsp with its .jpf profile beside it. A load
 * fills a working folder and the list of loaded items, a save brings the items back to the user's
 * file, and a close removes or empties the folder without writing. The usual order is LoadProject,
 * SetProjectOpen(true), edits, SaveProject, CloseProject. The tests share process-wide state: the
 * application info, the message language, the loaded items and the current folder. Later tests
 * cover the profile, the item file header, memory buffers and the upgrade of old files.
 */
#include "core/ProjectFileManager.h"

#include "ProjectFileTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "core/AppPaths.h"
#include "items/ItemToXml.h"
#include "items/ZLibInterface.h"
#include "sys/Encoding.h"

namespace {

// ---------------------------------------------------------------- round trip

class ProjectRoundTripTest : public ProjectFileManagerTest, public ::testing::WithParamInterface<bool> {};

// Runs once packed and once plain. The item tree is dumped right after the save, then edited,
// closed and loaded again; equal dumps show both that the save stored everything the dump lists
// and that the close added nothing.
TEST_P(ProjectRoundTripTest, CreatedSavedClosedAndLoadedAgainCompareEqual) {
  const bool packed = GetParam();
  GetAppInfo()->PackedProjects = packed;
  const std::string path = proj + (packed ? "Plant.dpk" : "Plant.lsp");

  ASSERT_EQ(0, mgr->NewProject(path));
  // NewProject writes the file and leaves the items loaded but does not mark the project open; a
  // caller that keeps working in it has to call SetProjectOpen itself.
  EXPECT_FALSE(mgr->ProjectOpen);
  EXPECT_EQ(path, mgr->FileName);
  ASSERT_NE(nullptr, ProjectRoot());
  EXPECT_EQ(1, ProjectRoot()->GetChildCount()) << "the automatic child of the project";
  EXPECT_TRUE(FileExists(path));
  const std::string newWork = mgr->WorkFolder;
  EXPECT_TRUE(DirectoryExists(newWork));
  EXPECT_EQ((std::vector<WPARAM>{kProjectPhaseWritten}), PhaseList());
  ASSERT_EQ(0, mgr->CloseProject());
  EXPECT_FALSE(DirectoryExists(newWork));
  EXPECT_EQ(0, LoadedItems().Count());

  phases.clear();
  TProjItem* p = OpenAndFill(path);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(path, mgr->FileName);
  EXPECT_EQ(path, mgr->ProjectFileName);
  // Looks at the recorded phases directly, so only those sent at once count. Posted ones turn up
  // through PhaseList, as PhasesOfTheProjectState shows.
  ASSERT_EQ(1u, phases.size());
  EXPECT_EQ(kProjectPhaseOpened, phases[0].Phase);
  EXPECT_EQ(reinterpret_cast<LPARAM>(mgr), phases[0].L);
  EXPECT_FALSE(phases[0].OpenDuring) << "the flag changes after the main window handled the phase";
  EXPECT_STREQ(path.c_str(), mgr->NameBuffer);

  ASSERT_EQ(0, mgr->SaveProject(path, -1));
  EXPECT_EQ(0, mgr->LastResult);
  const std::string work = mgr->WorkFolder;
  // The project's own file carries no per-user state.
  MessageId code = 0;
  // Reads the copy in the working folder. The returned item belongs to the caller, hence the
  // unique_ptr.
  std::unique_ptr<TCustomXItem> stored(mgr->LoadItemFile(work + "Plant.lsp", true, -1, code));
  ASSERT_EQ(0, code);
  EXPECT_EQ(7, static_cast<TProjItem*>(stored.get())->Value);
  EXPECT_EQ("", static_cast<TProjItem*>(stored.get())->Panel);
  stored.reset();
  std::vector<std::string> before;
  // Has to come before the edits below, because it is the state the reload is compared with.
  Dump(p, before);
  // What changed after the save, per-user state included, is the user's to
  // save: the close writes none of it.
  p->Panel = "Changed";
  p->Value = 8;
  EditProject();
  // PhaseList also brings in the phase the save posted. Without this the clear on the next line
  // would miss it and it would appear among the phases of the close.
  EXPECT_EQ(kProjectPhaseWritten, PhaseList().back());
  phases.clear();
  ASSERT_EQ(0, mgr->CloseProject());
  EXPECT_EQ((std::vector<WPARAM>{kProjectPhaseClosing, kProjectPhaseClosed}), PhaseList());
  // The closed phase is handled while the flag is still set, the mirror image of opening, where
  // the flag is still clear during the phase.
  EXPECT_TRUE(phases[1].OpenDuring);
  EXPECT_FALSE(mgr->ProjectOpen);
  EXPECT_FALSE(DirectoryExists(work));
  EXPECT_EQ(nullptr, ProjectRoot());

  // Only the project's files are beside the project file: no scratch files.
  std::vector<std::string> names;
  // The order of a directory iterator is unspecified, so the names are sorted before the
  // comparison.
  for (const auto& e : std::filesystem::directory_iterator(proj)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected =
      packed ? std::vector<std::string>{"Plant.dpk"} : std::vector<std::string>{"Plant.jpf", "Plant.lsp"};
  EXPECT_EQ(expected, names);

  ASSERT_EQ(0, mgr->LoadProject(path, -1));
  ASSERT_NE(nullptr, ProjectRoot());
  std::vector<std::string> after;
  Dump(ProjectRoot(), after);
  EXPECT_EQ(before, after);
  EXPECT_EQ(0, mgr->CloseProject());
}

INSTANTIATE_TEST_SUITE_P(PackedAndPlain, ProjectRoundTripTest, ::testing::Bool());

// A new project kept open and saved, as a script or a test does it without
// the reload the main window makes: its files go beside the project file and
// nothing lands in the folder the process happens to run in.
TEST_P(ProjectRoundTripTest, NewProjectSavedAndClosedWritesOnlyBesideItsFile) {
  const bool packed = GetParam();
  GetAppInfo()->PackedProjects = packed;
  const std::string path = proj + (packed ? "Plant.dpk" : "Plant.lsp");
  const std::string cwd = root + "/cwd";
  std::filesystem::create_directories(cwd);
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  // The -1 values stand for steps that did not run, so if NewProject fails the later results
  // cannot pass for success.
  MessageId created = mgr->NewProject(path), written = -1, closed = -1;
  if (created == 0) {
    mgr->SetProjectOpen(true);
    ProjectRoot()->Value = 5;
    written = mgr->SaveProject(path, -1);
    ProjectRoot()->Panel = "Monitor";
    EditProject();
    closed = mgr->CloseProject();
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  // The current folder belongs to the whole process. It goes back before the first ASSERT, which
  // would leave the test at once and strand the following tests in this folder.
  std::filesystem::current_path(saved);
  ASSERT_EQ(0, created);
  EXPECT_EQ(0, written);
  EXPECT_EQ(0, closed);
  EXPECT_TRUE(std::filesystem::is_empty(cwd));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(proj)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected =
      packed ? std::vector<std::string>{"Plant.dpk"} : std::vector<std::string>{"Plant.jpf", "Plant.lsp"};
  EXPECT_EQ(expected, names);
  ASSERT_EQ(0, mgr->LoadProject(path, -1));
  EXPECT_EQ(5, ProjectRoot()->Value);
  EXPECT_EQ("", ProjectRoot()->Panel) << "per-user state as of the save: the close writes nothing";
  EXPECT_EQ(0, mgr->CloseProject());
}

TEST_F(ProjectFileManagerTest, FixedWorkFolderIsEmptiedNotDeleted) {
  TAppInfo* info = GetAppInfo();
  info->InstallMode = 1;
  std::filesystem::create_directories(info->FixedWorkFolder + "sub");
  const std::string path = proj + "Plant.dpk";
  CreateProject(path);
  // Put there after CreateProject and just before the load, so its disappearance is the work of
  // the load.
  WriteBytes(info->FixedWorkFolder + "Old.lsp", "left by an earlier run");
  ASSERT_EQ(0, mgr->LoadProject(path, -1));
  EXPECT_EQ(info->FixedWorkFolder, mgr->WorkFolder);
  EXPECT_FALSE(FileExists(info->FixedWorkFolder + "Old.lsp"));
  EXPECT_TRUE(FileExists(info->FixedWorkFolder + "Plant.lsp"));
  mgr->SetProjectOpen(true);
  ASSERT_EQ(0, mgr->CloseProject());
  // Emptying takes the files and leaves this subfolder, on the load as well as on the close.
  EXPECT_TRUE(DirectoryExists(info->FixedWorkFolder + "sub"));
  EXPECT_FALSE(FileExists(info->FixedWorkFolder + "Plant.lsp"));
}

// Another run of the development installation works in the fixed folder: an
// open or a new project here is refused before the folder is emptied or
// written, and that run's files stay its own; once it has ended, the open
// goes on in the folder.
TEST_F(ProjectFileManagerTest, AFixedWorkFolderAnotherRunWorksInIsNeitherEmptiedNorShared) {
  TAppInfo* info = GetAppInfo();
  info->InstallMode = 1;
  const std::string fixed = info->FixedWorkFolder;
  std::filesystem::create_directories(fixed);
  const std::string path = proj + "Plant.dpk";
  CreateProject(path);
  WriteBytes(fixed + "Plant.lsp", "the other run's");
  // The child reports through the first pipe whether it holds the folder, and waits on the second
  // until the parent lets it go.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // The ends it keeps open would hold the release back from itself.
    ::close(release[1]);
    ::close(ready[0]);
    const int fd = ::open(fixed.c_str(), O_RDONLY | O_DIRECTORY);
    // A lock of this kind belongs to the opened descriptor and lasts until that is closed, so the
    // child holds the folder for as long as it lives. It answers 'h' for held and 'n' when the
    // open or the lock failed.
    char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'h' : 'n';
    // Nobody writes to the release pipe: the read returns when the last write end is closed, which
    // also happens if the parent dies. The child then leaves through _exit, so it runs none of the
    // test program's exit handlers.
    if (::write(ready[1], &c, 1) == 1) (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  // The other run ends with this test, whatever stops it.
  struct TOtherRun {
    int release, ready;
    pid_t pid;
    // The release end is closed before the wait. The other way round the child would still be
    // blocked in its read and the wait would not return. A value of -1 marks a step the test body
    // has already done.
    ~TOtherRun() {
      if (release >= 0) ::close(release);
      ::close(ready);
      if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
  } run{release[1], ready[0], other};
  pollfd answer{ready[0], POLLIN, 0};
  // Waits at most ten seconds, so a child that never answers fails the test instead of hanging it.
  ASSERT_EQ(::poll(&answer, 1, 10000), 1);
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'h');

  // Both calls return while the child still holds its lock, so a busy folder is reported at once
  // and not waited for.
  EXPECT_EQ(35011, mgr->LoadProject(path, -1));
  EXPECT_EQ(35011, mgr->NewProject(proj + "Other.dpk"));
  EXPECT_FALSE(mgr->ProjectOpen);
  EXPECT_TRUE(mgr->WorkFolder.empty());
  EXPECT_FALSE(FileExists(proj + "Other.dpk"));
  EXPECT_EQ(ReadBytes(fixed + "Plant.lsp"), "the other run's");

  ::close(run.release);
  // Keeps the destructor from closing this number a second time, when it may already belong to
  // another file.
  run.release = -1;
  // The lock goes away when the child's descriptor closes, at the latest when it exits, so the
  // load must not be tried before the child has been waited for.
  ASSERT_EQ(::waitpid(other, nullptr, 0), other);
  run.pid = -1;
  ASSERT_EQ(0, mgr->LoadProject(path, -1));
  EXPECT_EQ(info->FixedWorkFolder, mgr->WorkFolder);
  EXPECT_NE(ReadBytes(fixed + "Plant.lsp"), "the other run's");
  mgr->SetProjectOpen(true);
  EXPECT_EQ(0, mgr->CloseProject());
}

// A development run whose fixed working folder is still the program's own
// folder (nobody named another) must not empty it: the files there are the
// program's, not the project's.
TEST_F(ProjectFileManagerTest, TheProgramsOwnFolderIsNeverEmptied) {
  TAppInfo* info = GetAppInfo();
  info->InstallMode = 1;
  const AnsiString saved = info->FixedWorkFolder;
  info->FixedWorkFolder = IncludeTrailingPathDelimiter(GetExeFolder());
  // The test program's folder is every run's of it: a run beside waits
  // here until this one is done with it (an open would refuse a folder
  // another run works in), and the names left in it are this run's own.
  const std::string lock = ToOsPath(info->FixedWorkFolder + ".own-folder-test.lock");
  const int turn = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(turn, 0) << lock;
  bool mine = false;
  // Tries up to 600 times with a pause of 100 ms, about a minute in all. The poll without
  // descriptors serves only as the pause, and the assignment inside the condition ends the loop at
  // the first success.
  for (int i = 0; i < 600 && !(mine = ::flock(turn, LOCK_EX | LOCK_NB) == 0); ++i) ::poll(nullptr, 0, 100);
  ASSERT_TRUE(mine) << "another run held " << lock;
  // The process id keeps the names of runs that share this folder apart.
  const std::string name = "Plant_" + std::to_string(::getpid());
  const AnsiString keep = info->FixedWorkFolder + "keep_me_" + std::to_string(::getpid()) + ".bin";
  WriteBytes(ToOsPath(keep), "the program's file");
  const std::string path = proj + name + ".dpk";
  CreateProject(path);
  EXPECT_EQ(0, mgr->LoadProject(path, -1));
  mgr->SetProjectOpen(true);
  EXPECT_EQ(0, mgr->CloseProject());
  // Asks for the emptying directly as well, so the folder is shown to be spared by the function
  // itself and not only by the way a close calls it.
  TProjectFileManager::DiscardWorkFolder(info->FixedWorkFolder);
  EXPECT_TRUE(FileExists(keep));
  std::filesystem::remove(ToOsPath(keep));
  // As this folder is not emptied, the working copies of the project stay behind and are removed
  // by name. Removing a name that does not exist is no error here.
  for (const char* ext : {".lsp", ".jpf"}) std::filesystem::remove(ToOsPath(info->FixedWorkFolder + name + ext));
  ::close(turn);
  info->FixedWorkFolder = saved;
}

// The fixed working folder is emptied on every open and close: a project file
// kept there would be deleted, so it is neither created, saved nor opened there.
TEST_F(ProjectFileManagerTest, ProjectFileInTheFixedWorkFolderIsRefused) {
  TAppInfo* info = GetAppInfo();
  info->InstallMode = 1;
  std::filesystem::create_directories(info->FixedWorkFolder + "sub");
  const std::string inFixed = info->FixedWorkFolder + "Plant.dpk";
  EXPECT_EQ(35011, mgr->NewProject(inFixed));
  EXPECT_EQ(35011, mgr->LastResult);
  EXPECT_FALSE(FileExists(inFixed));

  const std::string path = proj + "Plant.dpk";
  CreateProject(path);
  // A real, loadable project is put there, so the refusal below comes from its place and not from
  // a missing or damaged file.
  ASSERT_TRUE(std::filesystem::copy_file(path, inFixed));
  const std::string bytes = ReadBytes(inFixed);
  // The detour through "sub" names the same file, so comparing the text of the folder names would
  // not be enough. The subfolder was created above so that the path resolves.
  EXPECT_EQ(35011, mgr->LoadProject(info->FixedWorkFolder + "sub/../Plant.dpk", -1));
  EXPECT_EQ(bytes, ReadBytes(inFixed));

  ASSERT_EQ(0, mgr->LoadProject(path, -1));
  mgr->SetProjectOpen(true);
  // Clears the name first, so that a file found there after the refused save could only have come
  // from that save.
  std::filesystem::remove(inFixed);
  EXPECT_EQ(35011, mgr->SaveProject(inFixed, -1));
  EXPECT_FALSE(FileExists(inFixed));
  // The refusal must not harm the open project, which still saves to its own file.
  EXPECT_EQ(0, mgr->SaveProject(path, -1));
  EXPECT_EQ(0, mgr->CloseProject());
  EXPECT_TRUE(FileExists(path));
}

TEST_F(ProjectFileManagerTest, PackedLoadPrefersTheItemFileNamedAfterTheProject) {
  const std::string stage = root + "/stage/";
  std::filesystem::create_directories(stage);
  // Listed first in the pack and first by name, with value 1. A load that took the first item file
  // it met would end with 1 and not with the 2 of Plant.lsp.
  WriteLsp(stage + "Aaa.lsp", 1300, "FC.lsp", 1);
  WriteLsp(stage + "Plant.lsp", 1300, "FC.lsp", 2);
  TStringList members;
  members.Add("Aaa.lsp");
  members.Add("Plant.lsp");
  std::int32_t crc = 0;
  TZLibInterface zip;
  ASSERT_EQ(0, zip.CompressGroup(stage, &members, "", proj + "Plant.dpk", crc, nullptr));
  ASSERT_EQ(0, mgr->LoadProject(proj + "Plant.dpk", -1));
  ASSERT_NE(nullptr, ProjectRoot());
  EXPECT_EQ(2, ProjectRoot()->Value);
  // The pack reports its checksum as signed and the manager keeps it unsigned; the cast compares
  // the same 32 bits.
  EXPECT_EQ(static_cast<std::uint32_t>(crc), mgr->PackChecksum);
}

TEST_F(ProjectFileManagerTest, APackedProjectsBuildEntriesAreNotWrittenAndItsDeepEntriesGoOnClose) {
  const std::string stage = root + "/stage/";
  std::filesystem::create_directories(stage + "gobj");
  std::filesystem::create_directories(stage + "GTMP");
  WriteLsp(stage + "Plant.lsp", 1300, "FC.lsp", 2);
  WriteBytes(stage + "gobj/0123.o", "planted object");
  WriteBytes(stage + "GTMP/app1.c", "int planted;");
  WriteBytes(stage + "Deep.txt", "deep");
  // Stored far below the working folder: deeper than the path a removal by
  // full names could reach.
  std::string deep;
  while (deep.size() < 240) deep += "d/";
  TStringList members, renames;
  for (const char* m : {"Plant.lsp", "gobj/", "gobj/0123.o", "GTMP/", "GTMP/app1.c", "Deep.txt"}) members.Add(m);
  // Renames are given in pairs, the name in the list of members followed by the name to store it
  // under. Deep.txt is thus packed from the stage folder but unpacked 120 folders down, since each
  // "d/" adds two characters until 240 are reached.
  renames.Add("Deep.txt");
  renames.Add(deep + "Deep.txt");
  std::int32_t crc = 0;
  TZLibInterface zip;
  ASSERT_EQ(0, zip.CompressGroup(stage, &members, "", proj + "Plant.dpk", crc, &renames));
  ASSERT_EQ(0, mgr->LoadProject(proj + "Plant.dpk", -1));
  ASSERT_NE(nullptr, ProjectRoot());
  const std::string work = mgr->WorkFolder;
  EXPECT_TRUE(FileExists(work + deep + "Deep.txt"));
  // Both build folders are listed in the pack with a file inside, yet neither the folder nor its
  // file reaches the working folder, whereas the ordinary deep entry does.
  EXPECT_FALSE(std::filesystem::exists(work + "gobj"));
  EXPECT_FALSE(std::filesystem::exists(work + "GTMP"));
  ASSERT_EQ(0, mgr->CloseProject());
  EXPECT_FALSE(std::filesystem::exists(work));
}

TEST_F(ProjectFileManagerTest, PackWithoutProfileReadsNoProfileFromTheCurrentFolder) {
  const std::string stage = root + "/stage/";
  std::filesystem::create_directories(stage);
  WriteLsp(stage + "Plant.lsp", 1300);
  TStringList members;
  members.Add("Plant.lsp");
  std::int32_t crc = 0;
  TZLibInterface zip;
  ASSERT_EQ(0, zip.CompressGroup(stage, &members, "", proj + "Plant.dpk", crc, nullptr));
  // A stray profile in the current folder, told apart by its header version.
  TProjItem profile("Project profile", kTypeProfile, 32);
  const TItemList one{&profile};
  // The header gets version 1099 while the packed item file has 1300. If the load picked this
  // profile up, FileVersion would end as 1099.
  ASSERT_EQ(0, mgr->WriteItemFile(root + "/.jpf", "FC.jpf", 1099, 63041, 19000, &one, true, -1));
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(root);
  const MessageId r = mgr->LoadProject(proj + "Plant.dpk", -1);
  // The current folder is restored before the result is checked.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(0, r);
  EXPECT_EQ(1300, mgr->FileVersion);
}

// ---------------------------------------------------------------- failures

TEST_F(ProjectFileManagerTest, MissingProjectFileIsNamedAndChangesNothing) {
  const std::string path = proj + "Missing.dpk";
  EXPECT_EQ(15202, mgr->LoadProject(path, -1));
  EXPECT_EQ(15202, mgr->LastResult);
  // The message text keeps the file name of the last failure, so it has to be read before another
  // call can report something else.
  EXPECT_NE(std::string::npos, GetMessageText(15202).find(path));
  EXPECT_TRUE(mgr->WorkFolder.empty());
  EXPECT_TRUE(PhaseList().empty());
}

// What stands at the project's name in its folder is read only when it is a
// regular file: a link there (another user's, in a shared folder, or the
// user's own) is not followed, and a pipe is not waited on; the refusal
// names the file and why, and nothing is opened or made.
TEST_F(ProjectFileManagerTest, ALinkOrAPipeAtTheProjectFileIsRefusedNamingTheFileAndWhy) {
  const std::string real = proj + "real/Plant.dpk";
  std::filesystem::create_directories(proj + "real");
  CreateProject(real);
  // The link leads to a project that loads, so the refusal can only be due to the link. The pipe
  // has no writer, and a plain blocking open for reading would wait there for good.
  ASSERT_EQ(0, ::symlink(real.c_str(), (proj + "Link.dpk").c_str()));
  ASSERT_EQ(0, ::mkfifo((proj + "Pipe.dpk").c_str(), 0600));
  SetMessageLanguage(1);
  const struct {
    const char* name;
    const char* reason;
  } rows[] = {{"Link.dpk", "it is a symbolic link"}, {"Pipe.dpk", "it is not a regular file"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    phases.clear();
    EXPECT_EQ(39520, mgr->LoadProject(proj + row.name, -1));
    const std::string told = GetMessageText(39520);
    // Searching backwards from position 0 can match only at the very start, so this tests a prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(told.rfind("The file " + proj + row.name + " cannot be opened: " + row.reason, 0), 0u) << told;
    EXPECT_TRUE(mgr->WorkFolder.empty());
    EXPECT_FALSE(mgr->FolderHold);
    EXPECT_TRUE(PhaseList().empty());
  }
  SetMessageLanguage(0);
}

TEST_F(ProjectFileManagerTest, BadProjectFilesFailWithTheirIdsAndStayUntouched) {
  struct Case {
    const char* Name;
    bool Packed;
    std::string Bytes;  // empty: an item file of this version and tag
    int Version;
    const char* Tag;
    MessageId Expected;
  };
  const std::string path = proj + "Plant.dpk";
  CreateProject(path);
  const std::string good = ReadBytes(path);
  std::string flipped = good;
  // Changes every seventh byte from offset 20 on. An exclusive or with a nonzero value always
  // alters the byte, and the first 20 bytes stay intact, so the file still begins like a proper
  // pack.
  for (std::size_t i = 20; i < flipped.size(); i += 7) flipped[i] = static_cast<char>(flipped[i] ^ 0x55);
  const std::vector<Case> cases = {
      {"newer version", false, "", 1400, "FC.lsp", 15453},
      {"foreign item file", false, "", 1300, "FC.xyz", 40219},
      {"not an item document", false, "plain text, no XML", 0, "", 15203},
      {"truncated packed project", true, good.substr(0, good.size() / 2), 0, "", 15476},
      {"corrupted packed project", true, flipped, 0, "", 15476},
      {"foreign packed project", true, "PK\x03\x04 not ours at all", 0, "", 15476},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    GetAppInfo()->PackedProjects = c.Packed;
    const std::string file = proj + (c.Packed ? "Bad.dpk" : "Bad.lsp");
    // Only the cases with neither bytes nor packing get a well-formed item file, with the version
    // and tag of the row; the others are written byte for byte.
    if (c.Bytes.empty() && !c.Packed)
      WriteLsp(file, c.Version, c.Tag);
    else
      WriteBytes(file, c.Bytes);
    const std::string bytes = ReadBytes(file);
    EXPECT_EQ(c.Expected, mgr->LoadProject(file, -1));
    EXPECT_EQ(c.Expected, mgr->LastResult);
    EXPECT_EQ(nullptr, ProjectRoot());
    EXPECT_TRUE(mgr->FileName.empty());
    EXPECT_TRUE(mgr->WorkFolder.empty());
    // A failed open must not repair, replace or truncate the user's file.
    EXPECT_EQ(bytes, ReadBytes(file));
    std::filesystem::remove(file);
  }
  // Nothing is left behind in the temporary folder.
  EXPECT_TRUE(std::filesystem::is_empty(root + "/tmp"));
}

// A project file another program damaged (a control character, bytes that
// are no UTF-8, a cut element) is refused naming the user's file, never the
// working copy in the temporary folder, with the line and column where it is
// damaged; packed, the part of it too. Nothing is loaded, the file stays.
TEST_F(ProjectFileManagerTest, ADamagedFileIsNamedAsTheUserKnowsItWithWhereItIsDamaged) {
  const struct {
    const char* what;
    // The byte C3 announces a two-byte character, but "(" cannot continue one. The last row's text
    // closes the attribute and the tag early and then opens a stray "<".
    const char* inserted;  // put into the project's name
    const char* said;
  } damages[] = {
      {"control character", "\x01", "it holds a control character at line "},
      {"malformed UTF-8", "\xC3(", "it holds bytes that are not UTF-8 at line "},
      {"cut element", "\"><", "it is not well-formed XML from line "},
  };
  for (const bool packed : {true, false}) {
    for (const auto& d : damages) {
      SCOPED_TRACE(std::string(packed ? "packed, " : "plain, ") + d.what);
      GetAppInfo()->PackedProjects = packed;
      const std::string stage = root + "/stage/", lsp = (packed ? stage : proj) + "Plant.lsp";
      std::filesystem::create_directories(stage);
      WriteLsp(lsp, 1300);
      // The member's text, damaged where the project's name stands.
      std::string text;
      // The item file is stored packed, so it is unpacked to plain XML here, damaged, and packed
      // again further down. The damage thus sits in the XML and not in the packing around it.
      ASSERT_TRUE(UnpackXmlBytes(ReadBytes(lsp).data(), ReadBytes(lsp).size(), text));
      // Eight characters past the start of the match lies between "Pl" and "ant", inside the
      // attribute's value.
      const std::size_t at = text.find("name=\"Plant\"") + 8;
      // A failed search gives npos, and adding 8 wraps round to 7. The same sum stands on the
      // right, so the check recognises that case.
      ASSERT_NE(at, std::string::npos + 8);
      // On the first line there is no newline before the position; npos plus 1 wraps to 0, which
      // is the right start.
      const std::size_t lineStart = text.rfind('\n', at) + 1;
      // Line and column both count from 1: newlines before the position plus one, and the distance
      // from the line start plus one. Taken before the insertion, they give the place of the first
      // damaged byte, as nothing in front of it moves.
      const std::string where = std::to_string(std::count(text.begin(), text.begin() + at, '\n') + 1) +
                                ", column " + std::to_string(at - lineStart + 1);
      text.insert(at, d.inserted);
      WriteBytes(lsp, PackXmlBytes(text.data(), text.size()));
      std::string file = lsp;
      if (packed) {
        TStringList members;
        members.Add("Plant.lsp");
        std::int32_t crc = 0;
        TZLibInterface zip;
        ASSERT_EQ(0, zip.CompressGroup(stage, &members, "", proj + "Plant.dpk", crc, nullptr));
        file = proj + "Plant.dpk";
      }
      const std::string bytes = ReadBytes(file);
      EXPECT_EQ(43872, mgr->LoadProject(file, -1));
      const AnsiString told = GetMessageText(43872);
      const std::string named = packed ? file + " (its part Plant.lsp)" : file;
      EXPECT_EQ(told.rfind("The file " + named + " cannot be opened: " + d.said, 0), 0u) << told;
      // For the cut element just the opening words are checked, because the parser may notice the
      // broken structure some way behind the insertion.
      if (std::string(d.what) != "cut element") {
        EXPECT_NE(told.find(where + "."), AnsiString::npos) << told;
      }
      EXPECT_EQ(told.find(root + "/tmp"), AnsiString::npos) << told;
      EXPECT_EQ(nullptr, ProjectRoot());
      EXPECT_EQ(bytes, ReadBytes(file));
      std::filesystem::remove_all(stage);
      std::filesystem::remove(file);
    }
  }
}

TEST_F(ProjectFileManagerTest, WorkingFolderThatCannotBeCreated) {
  const std::string path = proj + "Plant.dpk";
  CreateProject(path);
  WriteBytes(root + "/blocker", "a file where the temporary folder should be");
  // The temporary folder would lie below a regular file, so it cannot be created by any user, root
  // included. CreateProject ran earlier because it needs a temporary folder that works.
  setenv("TMPDIR", (root + "/blocker/tmp").c_str(), 1);
  // Both name the working folder they could not make, and why.
  SetMessageLanguage(1);
  const std::string named = "Fail to write the file " + root + "/blocker/tmp/TAD";
  EXPECT_EQ(39200, mgr->NewProject(proj + "Other.dpk"));
  EXPECT_EQ(GetMessageText(39200).rfind(named, 0), 0u);
  EXPECT_FALSE(FileExists(proj + "Other.dpk"));
  EXPECT_EQ(39200, mgr->LoadProject(path, -1));
  const AnsiString told = GetMessageText(39200);
  EXPECT_EQ(told.rfind(named, 0), 0u) << told;
  const std::string reason = ": a part of the path is not a folder";
  // The rest of the folder's name after the prefix is not known to the test, so the message is
  // checked at its start and at its end.
  EXPECT_EQ(told.substr(told.size() - reason.size()), reason) << told;
  SetMessageLanguage(0);
  EXPECT_EQ(nullptr, ProjectRoot());
}

TEST_F(ProjectFileManagerTest, FailedSaveKeepsTheUsersFileAndPostsNothing) {
  const std::string path = proj + "Plant.dpk";
  CreateProject(path);
  TProjItem* p = OpenAndFill(path);
  ASSERT_NE(nullptr, p);
  const std::string before = ReadBytes(path);
  // Makes the second child report this id when it is saved, so the failure arises inside the item
  // tree and has to travel up through the save unchanged.
  static_cast<TProjItem*>(p->GetChild(1))->FailSave = 15216;
  phases.clear();
  EXPECT_EQ(15216, mgr->SaveProject(path, -1));
  EXPECT_EQ(15216, mgr->LastResult);
  EXPECT_EQ(before, ReadBytes(path));
  // The written phase tells listeners that the file is up to date, so a failed save must not post
  // it.
  EXPECT_TRUE(PhaseList().empty());
}

// What a save writes, the open reads: a text past libxml2's own limit of
// 10,000,000 bytes comes back whole; items nested deeper than the reader
// takes are refused by the save, which names the file and leaves it as it was.
TEST_F(ProjectFileManagerTest, WhatASaveWritesTheOpenReads) {
  const std::string path = proj + "Plant.dpk";
  CreateProject(path);
  struct Case {
    const char* Name;
    std::size_t TextBytes;
    int Nesting;  // folders one inside the other under the project
    MessageId Saved;
    bool Repeated = false;  // one letter over and over, as a paste repeated many times
    // Of the two rows that set it, the limit of 8 << 20 is 8388608 bytes and has room for a text
    // of 3000000; 2 << 20 is 2097152 and has not, so that save must be refused.
    std::uint64_t Unpacked = 0;  // the most an open unpacks, when set for the case
  };
  const Case cases[] = {
      {"text just under the parser's own limit", 9'999'000, 1, 0},
      {"text just over it", 10'001'000, 1, 0},
      {"nesting the reader takes", 60, 60, 0},
      {"nesting past what it takes", 1, 300, 38597},
      // Deflated a thousand times smaller: the pack's guard against bombs
      // must not refuse what the save packed.
      {"one letter repeated, past the expansion's floor", 40'000'000, 1, 0, true},
      {"a packed project within the most an open unpacks", 3'000'000, 1, 0, false, 8 << 20},
      {"a packed project past it", 3'000'000, 1, 38598, false, 2 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUncompressLimit(c.Unpacked);
    // Takes the limit back at the end of the round, also when an ASSERT leaves the test early.
    struct Unset {
      ~Unset() { SetUncompressLimit(0); }
    } unset;
    ASSERT_EQ(0, mgr->LoadProject(path, -1));
    mgr->SetProjectOpen(true);
    TProjItem* p = ProjectRoot();
    ASSERT_NE(nullptr, p);
    AnsiString text(c.TextBytes, 'x');
    std::uint32_t seed = 12345;
    // Mixed letters from a fixed seed are the same in every run and compress poorly, so these rows
    // test size or depth alone. The repeated letter is left to the row that is about strong
    // compression.
    if (!c.Repeated)
      for (char& ch : text) {
        seed = seed * 1103515245u + 12345u;
        ch = static_cast<char>('a' + (seed >> 16) % 26);
      }
    p->Text = text;
    TCustomXItem* at = p;
    // Each folder is added inside the one before, so 60 gives a chain 60 deep. The 99 marks its
    // far end, to show after the reload that the whole chain came back.
    for (int i = 0; i < c.Nesting; ++i) at = at->AddNewChild(kTypeFolder, 0);
    static_cast<TProjItem*>(at)->Value = 99;
    const std::string before = ReadBytes(path);
    EXPECT_EQ(c.Saved, mgr->SaveProject(path, -1));
    if (c.Saved != 0) {
      EXPECT_EQ(before, ReadBytes(path));
      EXPECT_NE(std::string::npos, GetMessageText(c.Saved).find("Plant")) << GetMessageText(c.Saved);
    }
    // A close writes nothing, so what the next load finds is what the save stored, or the old
    // project if the save was refused.
    ASSERT_EQ(0, mgr->CloseProject());
    ASSERT_EQ(0, mgr->LoadProject(path, -1));
    p = ProjectRoot();
    ASSERT_NE(nullptr, p);
    int depth = 0;
    TCustomXItem* deepest = p;
    // Follows the last child on every level, because the new chain was added behind any children
    // the project already had.
    while (deepest->GetChildCount() > 0) {
      deepest = deepest->GetChild(deepest->GetChildCount() - 1);
      ++depth;
    }
    if (c.Saved == 0) {
      EXPECT_EQ(text, p->Text);
      EXPECT_EQ(c.Nesting, depth);
      EXPECT_EQ(99, static_cast<TProjItem*>(deepest)->Value);
    } else {
      EXPECT_NE(text, p->Text) << "the refused save wrote nothing";
    }
    ASSERT_EQ(0, mgr->CloseProject());
    // Replaces the project with a fresh one, so the text and folders of this round do not count
    // towards the next.
    CreateProject(path);
  }
}

TEST_F(ProjectFileManagerTest, FailedWriteLeavesTheItemsModified) {
  TProjItem item("Plant", kTypeProject, 3);
  item.SetModified(true);
  const TItemList one{&item};
  // The folder does not exist, so the document is built but never written.
  EXPECT_NE(0, mgr->WriteItemFile(proj + "missing/Plant.lsp", "FC.lsp", 1, 63041, 19000, &one, true, -35));
  EXPECT_TRUE(item.Modified) << "a change that was never stored must still count as a change";
  // The same item written to a folder that exists loses its mark, which shows that the mark kept
  // above was due to the failure.
  EXPECT_EQ(0, mgr->WriteItemFile(proj + "Plant.lsp", "FC.lsp", 1, 63041, 19000, &one, true, -35));
  EXPECT_FALSE(item.Modified);
}

TEST_F(ProjectFileManagerTest, FailedWriteGivesEveryItemOfTheTreeItsOwnMarks) {
  // Items written before the failure, deep and shallow, and those never
  // reached: each has the marks it had before the write.
  auto tree = std::make_unique<TProjItem>("Plant", kTypeProject, 3);
  auto* changed = new TProjItem("Changed", kTypeFolder, 3);
  auto* stored = new TProjItem("Stored", kTypeFolder, 3);
  auto* inner = new TProjItem("Inner", kTypeFolder, 3);
  auto* failing = new TProjItem("Failing", kTypeFolder, 3);
  auto* after = new TProjItem("After", kTypeFolder, 3);
  tree->InsertChild(changed);
  tree->InsertChild(stored);
  stored->InsertChild(inner);
  tree->InsertChild(failing);
  tree->InsertChild(after);
  const std::vector<TCustomXItem*> all{tree.get(), changed, stored, inner, failing, after};
  // The two rules give the six items every combination of the marks: the first has both, the
  // second neither, the third only Modified, the fourth only Saved. Giving all items the same
  // value after a failure would not pass.
  auto set = [&] {
    for (std::size_t i = 0; i < all.size(); ++i) {
      all[i]->Modified = i % 2 == 0;
      all[i]->Saved = i % 3 == 0;
    }
  };
  auto expectKept = [&] {
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(all[i]->Modified, i % 2 == 0) << all[i]->Name;
      EXPECT_EQ(all[i]->Saved, i % 3 == 0) << all[i]->Name;
    }
  };
  const TItemList one{tree.get()};
  for (const bool missingFolder : {true, false}) {
    SCOPED_TRACE(missingFolder);
    set();
    // With the missing folder the whole tree is gone through before the write fails. With FailSave
    // the walk stops at the fourth child or earlier work, before the write, leaving items on
    // either side of the failure to put right.
    failing->FailSave = missingFolder ? 0 : 15441;
    EXPECT_NE(0, mgr->WriteItemFile(proj + (missingFolder ? "missing/" : "") + "Plant.lsp", "FC.lsp", 1, 63041, 19000,
                                    &one, true, -35));
    expectKept();
  }
  failing->FailSave = 0;
  set();
  EXPECT_EQ(0, mgr->WriteItemFile(proj + "Plant.lsp", "FC.lsp", 1, 63041, 19000, &one, true, -35));
  for (const TCustomXItem* item : all) {
    EXPECT_FALSE(item->Modified) << item->Name;
    EXPECT_TRUE(item->Saved) << item->Name;
  }
}

TEST_F(ProjectFileManagerTest, FailedCopyToTheProjectFolderIsReported) {
  // A folder where a file has to go makes the copy fail, whoever runs the test.
  for (bool packed : {true, false}) {
    SCOPED_TRACE(packed);
    GetAppInfo()->PackedProjects = packed;
    const std::string blocked = proj + (packed ? "Plant.dpk" : "Plant.jpf");
    // The inner folder keeps the blocked name from being an empty folder, which could be removed
    // or replaced more easily. In the plain case the profile's name is blocked, so a failure on
    // the second file is covered too.
    std::filesystem::create_directories(blocked + "/keep");
    phases.clear();
    // Named with the reason.
    SetMessageLanguage(1);
    EXPECT_EQ(39200, mgr->NewProject(proj + (packed ? "Plant.dpk" : "Plant.lsp")));
    EXPECT_EQ(39200, mgr->LastResult);
    EXPECT_EQ(GetMessageText(39200), "Fail to write the file " + blocked + ": the name is a folder's");
    SetMessageLanguage(0);
    EXPECT_TRUE(DirectoryExists(blocked + "/keep"));
    for (WPARAM phase : PhaseList()) EXPECT_NE(kProjectPhaseWritten, phase);
    // Ends whatever the failed creation left loaded, so the next round starts without a project.
    mgr->CloseProject();
    std::filesystem::remove_all(blocked);
  }
}

// A close writes nothing: a project nobody changed stays as it is, and one
// with changes keeps the file of its last save, whatever changed since (per-
// user state, the item files, new items whose names a profile would carry),
// for a packed project and for a plain one with its profile beside it. The
// open of another project closes it the same way, and so does a close that
// could not have written the profile at all.
TEST_F(ProjectFileManagerTest, NoProjectIsWrittenOnClose) {
  struct Case {
    const char* name;
    bool packed;
    bool changed;
    // When set, the first project is closed by opening the second one and not by a call to
    // CloseProject.
    bool byLoad;
    int profileType;
  };
  const Case cases[] = {
      {"packed, unchanged, another opened", true, false, true, 0},
      {"plain, unchanged, another opened", false, false, true, 0},
      {"packed, changed, closed", true, true, false, 0},
      {"plain, changed, closed", false, true, false, 0},
      {"packed, changed, another opened", true, true, true, 0},
      {"packed, changed, no profile class", true, true, false, 19999},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GetAppInfo()->PackedProjects = c.packed;
    // Every round has a folder of its own, so the count of files at the end is not disturbed by
    // earlier rounds.
    const std::string base = proj + "p" + std::to_string(++round) + "/";
    std::filesystem::create_directories(base);
    const std::string ext = c.packed ? ".dpk" : ".lsp";
    const std::string path = base + "Same" + ext;
    CreateProject(path);
    CreateProject(base + "Next" + ext);
    std::map<std::string, std::string> before;
    for (const auto& e : std::filesystem::directory_iterator(base)) before[e.path().string()] = ReadBytes(e.path().string());
    ASSERT_NE(nullptr, OpenAndFill(path));
    const int keptProfileType = mgr->ProfileType;
    // ProfileFailures shows that this number is refused with 15500. If the close tried to write a
    // profile, the error would show in its result.
    if (c.profileType) mgr->ProfileType = c.profileType;
    ProjectRoot()->Panel = "Moved";
    if (c.changed) {
      ProjectRoot()->Value = 99;
      ASSERT_NE(nullptr, ProjectRoot()->AddNewChild(kTypeFolder, 0));
      EditProject();
    }
    const std::string work = mgr->WorkFolder;
    if (c.byLoad) {
      // This load closes the first project by itself. The CloseProject below then ends the second,
      // which was loaded but not marked open.
      ASSERT_EQ(0, mgr->LoadProject(base + "Next" + ext, -1));
    }
    EXPECT_EQ(0, mgr->CloseProject());
    EXPECT_EQ(0, mgr->LastResult);
    EXPECT_FALSE(mgr->ProjectOpen);
    EXPECT_FALSE(DirectoryExists(work));
    mgr->ProfileType = keptProfileType;
    // Compared inside EXPECT_TRUE, so a mismatch prints the file's name and not the contents of
    // two binary files.
    for (const auto& [file, bytes] : before) EXPECT_TRUE(ReadBytes(file) == bytes) << file;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(base)) ++files;
    // The loop above looks only at files that existed before; the count catches any that were
    // added.
    EXPECT_EQ(before.size(), files) << "nothing new beside the project";
  }
}

TEST_F(ProjectFileManagerTest, EmptyWorkingFolderIsAnEmptyProject) {
  const std::string path = proj + "Plant.dpk";
  CreateProject(path);
  ASSERT_EQ(0, mgr->LoadProject(path, -1));
  // With neither items in memory nor files in the folder there is nothing to pack. The commit must
  // then fail and leave the user's pack alone, not replace it with an empty one.
  FreeLoadedItems();
  for (const auto& e : std::filesystem::directory_iterator(std::string(mgr->WorkFolder)))
    std::filesystem::remove(e.path());
  const std::string before = ReadBytes(path);
  // Starts at a nonzero value, so the 0 afterwards shows that the call reset it.
  std::uint32_t checksum = 5;
  EXPECT_EQ(40215, mgr->CommitWorkFolder(path, checksum)) << "replaces the failed profile save";
  EXPECT_EQ(0u, checksum);
  EXPECT_EQ(before, ReadBytes(path));
}

// ---------------------------------------------------------------- profile

TEST_F(ProjectFileManagerTest, ProfileFailures) {
  // The unknown profile class is reported first, as 15500. With a valid class the call gets
  // further and fails with 15441, since no project is loaded.
  EXPECT_EQ(15500, mgr->SaveProjectProfile(proj + "Plant.lsp", 19999, 34));
  EXPECT_EQ(15441, mgr->SaveProjectProfile(proj + "Plant.lsp", kTypeProfile, 34));
  EXPECT_FALSE(FileExists(proj + "Plant.jpf"));
  EXPECT_EQ(15500, mgr->LoadProjectProfile(proj + "Plant.lsp", 19999, 34));
  EXPECT_EQ(15441, mgr->LoadProjectProfile(proj + "Plant.lsp", kTypeProfile, 34));
}

TEST_F(ProjectFileManagerTest, ProfileKeepsOneEntryPerProjectName) {
  // Without a working folder the profile is written straight beside the project file, where the
  // test reads it.
  GetAppInfo()->UseWorkFolder = false;
  auto* p = static_cast<TProjItem*>(CreateXItem(kTypeProject, "Plant", 0));
  // The list of loaded items holds ids and not pointers.
  LoadedItems().Add(p->Id);
  p->Panel = "first";
  const std::string file = proj + "Plant.lsp";
  ASSERT_EQ(0, mgr->SaveProjectProfile(file, kTypeProfile, 34));
  p->Rename("Other");
  p->Panel = "other";
  ASSERT_EQ(0, mgr->SaveProjectProfile(file, kTypeProfile, 34));
  p->Rename("Plant");
  p->Panel = "second";
  // The name is back to "Plant", so this save replaces the first entry. Three saves leave two
  // entries, and "first" is gone.
  ASSERT_EQ(0, mgr->SaveProjectProfile(file, kTypeProfile, 34));

  std::unique_ptr<TCustomXItem> profile(mgr->ReadItem(proj + "Plant.jpf", "Project profile", true, 34));
  ASSERT_NE(nullptr, profile);
  ASSERT_EQ(2, profile->GetChildCount());
  EXPECT_EQ("second", static_cast<TProjItem*>(profile->FindChildByName("Plant"))->Panel);
  EXPECT_EQ("other", static_cast<TProjItem*>(profile->FindChildByName("Other"))->Panel);
  profile.reset();

  // Emptied so that the value found after the load can only come from the profile.
  p->Panel.clear();
  EXPECT_EQ(0, mgr->LoadProjectProfile(file, kTypeProfile, 34));
  EXPECT_EQ("second", p->Panel);
  // Under the Portuguese interface the entry path does not match: nothing applies.
  p->Panel.clear();
  SetMessageLanguage(0);
  EXPECT_EQ(0, mgr->LoadProjectProfile(file, kTypeProfile, 34));
  SetMessageLanguage(1);
  EXPECT_EQ("", p->Panel);
}

// A project whose profile was made under the other language's texts (a
// colleague's, a machine set up in Portuguese) still saves, into the root
// that file has.
TEST_F(ProjectFileManagerTest, ProfileMadeUnderTheOtherLanguageStillSaves) {
  GetAppInfo()->UseWorkFolder = false;
  auto* p = static_cast<TProjItem*>(CreateXItem(kTypeProject, "Plant", 0));
  LoadedItems().Add(p->Id);
  const std::string file = proj + "Plant.lsp";
  p->Panel = "english";
  ASSERT_EQ(0, mgr->SaveProjectProfile(file, kTypeProfile, 34));
  SetMessageLanguage(0);
  p->Panel = "portuguese";
  // The save runs under the other language, but the file is read back under the first, by the
  // English name of its root. One entry there means the old one was replaced and no second root or
  // entry was made.
  const MessageId saved = mgr->SaveProjectProfile(file, kTypeProfile, 34);
  SetMessageLanguage(1);
  EXPECT_EQ(0, saved);
  std::unique_ptr<TCustomXItem> profile(mgr->ReadItem(proj + "Plant.jpf", "Project profile", true, 34));
  ASSERT_NE(nullptr, profile);
  ASSERT_EQ(1, profile->GetChildCount());
  EXPECT_EQ("portuguese", static_cast<TProjItem*>(profile->GetChild(0))->Panel);
}

TEST_F(ProjectFileManagerTest, PlainProjectInAWorkingFolderKeepsTheOtherProfileEntries) {
  GetAppInfo()->PackedProjects = false;
  const std::string path = proj + "Plant.lsp";
  CreateProject(path);
  ASSERT_EQ(0, mgr->LoadProject(path, -1));
  mgr->SetProjectOpen(true);
  const AnsiString name = ProjectRoot()->Name;
  // The profile keeps its entries by project name, so renaming the project makes this save add an
  // entry of its own. The second round starts with a new working folder, and its save would lose
  // "Other" if the existing profile were not carried along.
  ProjectRoot()->Rename("Other");
  ProjectRoot()->Panel = "other";
  ASSERT_EQ(0, mgr->SaveProject(path, -1));
  ASSERT_EQ(0, mgr->CloseProject());
  ASSERT_EQ(0, mgr->LoadProject(path, -1));
  mgr->SetProjectOpen(true);
  ProjectRoot()->Rename(name);
  ProjectRoot()->Panel = "plant";
  ASSERT_EQ(0, mgr->SaveProject(path, -1));
  ASSERT_EQ(0, mgr->CloseProject());

  std::unique_ptr<TCustomXItem> profile(mgr->ReadItem(proj + "Plant.jpf", "Project profile", true, 34));
  ASSERT_NE(nullptr, profile);
  ASSERT_EQ(2, profile->GetChildCount());
  auto* other = static_cast<TProjItem*>(profile->FindChildByName("Other"));
  auto* plant = static_cast<TProjItem*>(profile->FindChildByName(name));
  ASSERT_TRUE(other && plant);
  EXPECT_EQ("other", other->Panel);
  EXPECT_EQ("plant", plant->Panel);
}

// ---------------------------------------------------------------- state

TEST_F(ProjectFileManagerTest, PhasesOfTheProjectState) {
  EXPECT_EQ(0, mgr->CloseProject());
  EXPECT_EQ((std::vector<WPARAM>{kProjectPhaseClosing}), PhaseList()) << "no project open: no phase 600";
  phases.clear();
  // Longer than the name buffer, which takes 1023 characters and the closing zero; the rest is cut
  // off.
  mgr->FileName = std::string(1500, 'x');
  mgr->SetProjectOpen(true);
  mgr->FileName = "changed";
  // Setting the flag to the value it already has does nothing: no second phase is sent, and the
  // buffer still holds the old name and not "changed".
  mgr->SetProjectOpen(true);
  EXPECT_EQ(1u, phases.size());
  EXPECT_EQ(std::string(1023, 'x'), mgr->NameBuffer);
  phases.clear();
  mgr->SetModified(true);
  // Unlike the open flag, this one posts a phase on every call, even when the value stays the
  // same.
  mgr->SetModified(true);
  EXPECT_TRUE(phases.empty()) << "posted, not sent";
  EXPECT_EQ((std::vector<WPARAM>{kProjectPhaseModified, kProjectPhaseModified}), PhaseList());
  // Written to the field directly, bypassing SetProjectOpen and the phase that goes with it.
  mgr->ProjectOpen = false;
}

TEST_F(ProjectFileManagerTest, ModifiedProjectIsJudgedFromTheLaterRoots) {
  auto* first = CreateXItem(kTypeProject, "Plant", 0);
  auto* second = CreateXItem(kTypeFolder, "Folder", 0);
  LoadedItems().Add(first->Id);
  first->SetModified(true);
  // The check needs an open project: with the same items still modified it answers false once the
  // flag is cleared below.
  mgr->ProjectOpen = true;
  EXPECT_FALSE(mgr->IsProjectModified()) << "the first root is not examined";
  LoadedItems().Add(second->Id);
  second->SetModified(true);
  EXPECT_TRUE(mgr->IsProjectModified());
  mgr->ProjectOpen = false;
  EXPECT_FALSE(mgr->IsProjectModified());
}

// ---------------------------------------------------------------- item files

TEST_F(ProjectFileManagerTest, HeaderVersionsDecideTheRead) {
  struct Case {
    int Version;
    const char* Tag;
    MessageId Expected;
  };
  for (const Case& c : std::vector<Case>{{1399, "FC.lsp", 0},
                                         {1300, "FC.lsp", 0},
                                         {1400, "FC.lsp", 15453},
                                         {1200, "FC.lsp", 40218},
                                         {1300, "FC.xyz", 40219}}) {
    SCOPED_TRACE(c.Version);
    // A marker that shows how far the read came. A foreign tag is refused before the version is
    // taken over, so 77 remains; a version that is too new or too old is taken over first and
    // refused afterwards.
    mgr->FileVersion = 77;
    const std::string file = WriteLsp(proj + "V.lsp", c.Version, c.Tag);
    TItemList list;
    EXPECT_EQ(c.Expected, mgr->ReadItemFile(file, &list, true, -1));
    EXPECT_EQ(c.Expected == 40219 ? 77 : c.Version, mgr->FileVersion);
    if (c.Expected != 40219) {
      EXPECT_EQ(19000, mgr->FileEnvVersion);
    }
    // The items read belong to the caller, and the list does not free them.
    for (TCustomXItem* i : list) delete i;
  }
}

TEST_F(ProjectFileManagerTest, SavesAndAddsLoadedFiles) {
  // An unknown file class gives 15510, and a known class with no item loaded gives 15441.
  // SaveIfModified answers the latter situation with -1.
  EXPECT_EQ(15510, mgr->SaveItemFile(proj + "X.lsp", 99, nullptr, false, -1));
  EXPECT_EQ(15441, mgr->SaveItemFile(proj + "X.lsp", kClassLsp, nullptr, false, -1));
  EXPECT_EQ(-1, mgr->SaveIfModified(proj + "X.lsp", kClassLsp, true));
  auto* p = static_cast<TProjItem*>(CreateXItem(kTypeProject, "Plant", 0));
  LoadedItems().Add(p->Id);
  p->Value = 41;
  p->SetModified(false);
  // With an unmodified item and the last argument false this succeeds without writing; true writes
  // the file all the same.
  EXPECT_EQ(0, mgr->SaveIfModified(proj + "X.lsp", kClassLsp, false));
  EXPECT_FALSE(FileExists(proj + "X.lsp"));
  EXPECT_EQ(0, mgr->SaveIfModified(proj + "X.lsp", kClassLsp, true));
  // Empties the list, so the 41 found at the end must have come from the file.
  FreeLoadedItems();
  EXPECT_EQ(15471, mgr->AddItemFile(proj + "Missing.lsp", false));
  EXPECT_EQ(0, LoadedItems().Count());
  EXPECT_EQ(0, mgr->AddItemFile(proj + "X.lsp", false));
  ASSERT_NE(nullptr, ProjectRoot());
  EXPECT_EQ(41, ProjectRoot()->Value);
}

TEST_F(ProjectFileManagerTest, ItemBuffersRoundTrip) {
  for (bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled);
    TProjItem a("Alpha", kTypeProject, 32), b("Beta", kTypeFolder, 32);
    a.Value = 5;
    a.Text = "x\ty";
    b.AddNewChild(kTypeFolder, 32);
    const TItemList items{&a, &b};
    int length = -1;
    char* block = mgr->SaveItemsToBuffer(63015, 63041, 19000, &items, length, scrambled);
    ASSERT_NE(nullptr, block);
    TItemList read;
    EXPECT_EQ(0, mgr->LoadItemsFromBuffer(block, length, &read, scrambled));
    // Freed before the items are looked at, so they must not point into the block. It goes back
    // through the manager's own function, not through delete.
    TProjectFileManager::FreeItemBuffer(block);
    ASSERT_EQ(2u, read.size());
    std::vector<std::string> x, y;
    Dump(&a, x, false);
    Dump(&b, x, false);
    Dump(read[0], y, false);
    Dump(read[1], y, false);
    EXPECT_EQ(x, y);
    for (TCustomXItem* i : read) delete i;
  }
  TItemList none;
  // The length is given because the reader takes a counted block; 8 covers the text without its
  // closing zero.
  EXPECT_EQ(15456, mgr->LoadItemsFromBuffer("<not xml", 8, &none, false));
  EXPECT_TRUE(none.empty());
}

// ---------------------------------------------------------------- version upgrade

MessageId AddThousand(TItemList* items) {
  // Every run adds 1000, so the final value tells how many steps ran: 5 becomes 1005 and then
  // 2005.
  for (TCustomXItem* i : *items) static_cast<TProjItem*>(i)->Value += 1000;
  return 0;
}
MessageId RefuseStep(TItemList*) { return 35020; }

// A row holds the file class, the version a step starts from, the version it leads to and the
// function. Steps are chained where one row's end is the next one's start, 1100 to 1200 to 1300,
// and the row with class -1 ends the table.
const TConversionStep kTestTable[] = {
    {kClassLsp, 1100, 1200, AddThousand},
    {kClassLsp, 1200, 1300, AddThousand},
    {kClassDmf, 900, 1000, RefuseStep},
    {-1, 0, 0, nullptr},
};

class ProjectUpgradeTest : public ProjectFileManagerTest {
 protected:
  void SetUp() override {
    ProjectFileManagerTest::SetUp();
    GetAppInfo()->PackedProjects = false;
    // The manager does not upgrade by itself: a file with an old header goes to this hook, and the
    // result becomes that of the load. Without the hook, version 1200 is refused with 40218, as
    // HeaderVersionsDecideTheRead shows.
    mgr->OnOldFile = [](int cls, TItemList* items, int version, int env) {
      return GetProjectConverter()->Convert(cls, items, version, env);
    };
    GetProjectConverter()->SetTable(kTestTable, 19000);
  }
  // Counts the message boxes among the recorded interface calls; each comparison adds 0 or 1.
  int Boxes() {
    int n = 0;
    for (const TUiCall& c : ui.Calls()) n += c.Kind == TUiCallKind::MessageBox;
    return n;
  }
};

TEST_F(ProjectUpgradeTest, OldProjectIsUpgradedAfterTheUserAgrees) {
  const std::string path = WriteLsp(proj + "Plant.lsp", 1100, "FC.lsp", 5);
  // Has to be queued before the load, because the box opens while the load is running.
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, mgr->LoadProject(path, -1));
  ASSERT_NE(nullptr, ProjectRoot());
  EXPECT_EQ(2005, ProjectRoot()->Value) << "both steps ran";
  // The file on disk is still the old one, so the upgraded items have to count as changed.
  EXPECT_TRUE(ProjectRoot()->Modified);
  ASSERT_EQ(1, Boxes());
  const AnsiString text = ui.Calls()[0].Text;
  EXPECT_NE(std::string::npos, text.find("Project main file"));
  // The box shows version numbers split up: 1100 as 1.1.00 and 1300 as 1.3.00.
  EXPECT_NE(std::string::npos, text.find("1.1.00"));
  EXPECT_NE(std::string::npos, text.find("1.3.00"));
}

TEST_F(ProjectUpgradeTest, DeclinedOrImpossibleUpgradesFail) {
  struct Case {
    const char* Name;
    int Version;
    bool HasTable;
    bool Ask;
    int Answer;  // 0: no box expected
    MessageId Expected;
  };
  // A start version of 1250 matches no row and gives 15501, and a converter without a table gives
  // -1, both without a question. With asking switched off the step from 1200 runs straight away
  // and the load succeeds.
  for (const Case& c : std::vector<Case>{{"user says no", 1200, true, true, IDNO, 40218},
                                         {"no step starts there", 1250, true, true, 0, 15501},
                                         {"no table", 1200, false, true, 0, -1},
                                         {"asking switched off", 1200, true, false, 0, 0}}) {
    SCOPED_TRACE(c.Name);
    ui.Clear();
    GetProjectConverter()->SetTable(c.HasTable ? kTestTable : nullptr, 19000);
    GetProjectConverter()->Ask = c.Ask;
    const std::string path = WriteLsp(proj + "Plant.lsp", c.Version, "FC.lsp", 5);
    if (c.Answer) ui.QueueAnswer(c.Answer);
    EXPECT_EQ(c.Expected, mgr->LoadProject(path, -1));
    EXPECT_EQ(c.Answer ? 1 : 0, Boxes());
    EXPECT_EQ(c.Expected == 0, ProjectRoot() != nullptr);
    mgr->CloseProject();
  }
}

TEST_F(ProjectUpgradeTest, FailingStepEndsTheChainWithoutAsking) {
  TProjItem item("Dm", kTypeProject, 32);
  item.Value = 1;
  TItemList list{&item};
  // Calls the converter directly, without a file. The id 35020 comes from the step itself and no
  // box was shown, so the steps run before the user is asked, and a failure among them leaves
  // nothing to ask.
  EXPECT_EQ(35020, GetProjectConverter()->Convert(kClassDmf, &list, 900, 19000));
  EXPECT_EQ(0, Boxes());
  EXPECT_FALSE(item.Modified);
}

}  // namespace
