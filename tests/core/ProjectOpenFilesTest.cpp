#include "core/ProjectOpenFiles.h"

#include "ProjectFileTestSupport.h"
#include "support/Facilities.h"
#include "support/Waits.h"
#include "FileTestSupport.h"
#include "core/AppSupport.h"
#include "items/GroupFiles.h"
#include "sys/AsOrdinaryUser.h"
#include "sys/HeldSteps.h"
#include "sys/ShellFolders.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;

TEST(ProjectOpenFileNames, BackupAndMarkerFollowTheProjectName) {
  struct Case {
    const char* Path;
    const char* Backup;
    const char* Marker;
    const char* Base;
  };
  const Case cases[] = {
      {"/work/Plant.ext", "/work/BKP_Plant.ext", "/work/Plant.tmp", "Plant"},
      {"/work/Plant", "/work/BKP_Plant", "/work/Plant.tmp", "Plant"},
      {"/work/line.a.ext", "/work/BKP_line.a.ext", "/work/line.a.tmp", "line.a"},
      {"a.b.c", "BKP_a.b.c", "a.b.tmp", "a.b"},
      {"C:\\work\\Plant.dpk", "C:\\work\\BKP_Plant.dpk", "C:\\work\\Plant.tmp", "Plant"},
      {"", "BKP_", ".tmp", ""},
  };
  for (const Case& c : cases) {
    const TProjectFileNames n = ProjectFileNames(c.Path);
    EXPECT_EQ(c.Backup, n.Backup) << c.Path;
    EXPECT_EQ(c.Marker, n.Marker) << c.Path;
    EXPECT_EQ(c.Base, n.BaseName) << c.Path;
  }
}

TEST(ProjectOpenFileNames, FolderInsideRootIsDecidedOnResolvedPaths) {
  char tmpl[] = "/tmp/orv-inside-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  fs::create_directories(root + "/tmp/TAD1");
  fs::create_directories(root + "/elsewhere");
  fs::create_symlink(root + "/elsewhere", root + "/tmp/link");
  struct Case {
    std::string Folder;
    bool Inside;
  };
  const Case cases[] = {
      {root + "/tmp/TAD1/", true},
      {root + "/tmp/TAD1", true},
      {root + "/tmp/gone/", true},
      {root + "/tmp/", false},
      {root + "/tmp", false},
      {root + "/tmp/TAD1/../../elsewhere/", false},
      {root + "/tmp/link/", false},
      {root + "/tmp/link/gone", false},
      {root + "/tmp/gone/deeper/", true},
      {root + "/tmp/TAD1/../gone", true},
      {root + "/tmp/TAD1/../../gone", false},
      {root + "/tmp/gone/..", false},
      {root + "/tmpx/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Inside, FolderIsInside(c.Folder, root + "/tmp/")) << c.Folder;
  fs::remove_all(root);
}

class ProjectOpenFilesTest : public ProjectFileManagerTest {
 protected:
  std::string plant;
  void SetUp() override {
    ProjectFileManagerTest::SetUp();
    GetAppInfo()->PackedProjects = true;
    plant = proj + "Plant.dpk";
    CreateProject(plant);
    phases.clear();
  }
  // A restart empties the temporary and the runtime folders; the system's
  // boot changes with it, unless only those are emptied.
  void Reboot(const char* boot) {
    fs::remove_all(root + "/tmp");
    fs::create_directories(root + "/tmp");
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
      for (const auto& entry : fs::directory_iterator(runtime)) fs::remove_all(entry.path());
    setenv("ORVANTA_BOOT_ID", boot, 1);
  }
  // The text of every box shown since the last Clear, a line each.
  std::string Said() {
    std::string said;
    for (const TUiCall& c : ui.Calls())
      if (c.Kind == TUiCallKind::MessageBox) said += c.Text + "\n";
    return said;
  }
  // The previous run ends without closing: its files stay on disk.
  void AbandonOpenProject() {
    mgr->ReleaseWorkFolder();
    FreeLoadedItems();
    mgr->ProjectOpen = false;
    mgr->Modified = false;
    mgr->ProjectFileName.clear();
    mgr->FileName.clear();
    mgr->WorkFolder.clear();
  }
  // A run that kept an edit (the root's value 5) and ended without closing;
  // the folder that keeps it.
  std::string KeepAnEditAndEnd() {
    EXPECT_EQ(0, OpenProjectWithRecovery(plant, -1));
    ProjectRoot()->Value = 5;
    EXPECT_EQ(0, KeepChangesForRecovery());
    const std::string kept = MarkedFolder(plant);
    AbandonOpenProject();
    return kept;
  }
  // The folder the marker beside `file` names (with its delimiter).
  static std::string MarkedFolder(const std::string& file) {
    const std::string line = ReadBytes(fs::path(file).replace_extension(".tmp").string());
    return line.substr(0, line.find_first_of("\r\n"));
  }
  // Another program of the user's that holds `work` as a running one does
  // (its lock): its process id once it holds it, or -1.
  static pid_t HoldElsewhere(const std::string& work) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t holder = fork();
    if (holder == 0) {
      const int fd = open(work.c_str(), O_RDONLY | O_DIRECTORY);
      const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &ok, 1);
      pause();
      _exit(0);
    }
    char ok = 0;
    const bool held = holder > 0 && read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
    close(ready[1]);
    if (held) return holder;
    if (holder > 0) {
      kill(holder, SIGKILL);
      waitpid(holder, nullptr, 0);
    }
    return -1;
  }
  // Runs `work` in this program killed (kill -9) at the step `step` it
  // passes: what the temporary, the project's and the state folders hold
  // there is what is left, whatever `work` did after it. The run is then
  // abandoned as a killed one is.
  void KilledAt(const char* step, const std::function<void()>& work) {
    const std::string held = root + "/held.txt", shot = root + "/at-step/";
    fs::remove(held);
    fs::remove(held + "." + step + ".go");
    fs::remove_all(shot);
    ArmHeldSteps();
    setenv("ORV_TEST_HOLD_AT", step, 1);
    setenv("ORV_TEST_HOLD_FILE", held.c_str(), 1);
    const std::vector<std::string> places = {root + "/tmp", proj.substr(0, proj.size() - 1),
                                             XdgFolder(TXdgFolder::State)};
    bool reached = false;
    std::thread watcher([&] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
      while (!(reached = ReadBytes(held) == std::string(step) + "\n") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // As they stand while the program is held: times, modes and all.
      for (std::size_t i = 0; reached && i < places.size(); ++i) {
        fs::create_directories(shot + std::to_string(i));
        reached = orvtest::CopyTreeAsItStands(places[i], shot + std::to_string(i));
      }
      WriteBytes(held + "." + step + ".go", "");
    });
    work();
    watcher.join();
    unsetenv("ORV_TEST_HOLD_AT");
    unsetenv("ORV_TEST_HOLD_FILE");
    mgr->FolderHold.reset();
    AbandonOpenProject();
    ASSERT_TRUE(reached) << "the step " << step << " was not passed";
    for (std::size_t i = 0; i < places.size(); ++i) {
      fs::remove_all(places[i]);
      fs::create_directories(places[i]);
      ASSERT_TRUE(orvtest::CopyTreeAsItStands(shot + std::to_string(i), places[i]));
    }
    fs::remove_all(shot);
  }
  // The open changes (the root's `value`) saved and the project closed:
  // the next open says nothing and holds them, and nothing of them is left
  // beside the project or in the state folder.
  void SaveAndFindNothingLeft(int value) {
    ASSERT_EQ(0, SaveProjectFileCopy(plant, -1));
    EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    ui.Clear();
    ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
    EXPECT_EQ("", Said());
    EXPECT_EQ(value, ProjectRoot()->Value);
    EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    EXPECT_FALSE(fs::exists(proj + "Plant.tmp"));
    for (const char* left : {"kept-changes", "settled", "markers"}) {
      const std::string folder = XdgFolder(TXdgFolder::State) + "/orvanta/" + left;
      EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder)) << left << " left over";
    }
  }
  std::size_t BoxCount() {
    std::size_t n = 0;
    for (const TUiCall& c : ui.Calls()) n += c.Kind == TUiCallKind::MessageBox;
    return n;
  }
};

TEST_F(ProjectOpenFilesTest, OpenLeavesCopiesAndMarkerAndCloseRemovesThem) {
  const std::string original = ReadBytes(plant);
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  EXPECT_EQ(0u, BoxCount());
  const std::string work = mgr->WorkFolder;
  ASSERT_FALSE(work.empty());
  EXPECT_EQ(original, ReadBytes(work + "Plant.dpk"));
  EXPECT_EQ(original, ReadBytes(proj + "BKP_Plant.dpk"));
  EXPECT_EQ(work + "\r\n", ReadBytes(proj + "Plant.tmp"));

  // Saving under another name changes none of them; saving with copy refreshes the copy only.
  ProjectRoot()->Value = 42;
  ASSERT_EQ(0, SaveProjectFile(proj + "Other.dpk", -1));
  EXPECT_EQ(original, ReadBytes(work + "Plant.dpk"));
  ASSERT_EQ(0, SaveProjectFileCopy(plant, -1));
  EXPECT_NE(original, ReadBytes(plant));
  EXPECT_EQ(ReadBytes(plant), ReadBytes(work + "Plant.dpk"));
  EXPECT_EQ(original, ReadBytes(proj + "BKP_Plant.dpk"));

  fs::remove(proj + "BKP_Plant.dpk");  // a backup already gone does not keep the marker
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
  EXPECT_FALSE(fs::exists(proj + "Plant.tmp"));
  EXPECT_FALSE(fs::exists(work));
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());  // nothing open: nothing to delete
}

TEST_F(ProjectOpenFilesTest, FailedLoadWritesNothingAndKeepsAnOldBackup) {
  WriteBytes(proj + "BKP_Missing.dpk", "older");
  EXPECT_EQ(15202, OpenProjectWithRecovery(proj + "Missing.dpk", -1));
  EXPECT_FALSE(fs::exists(proj + "Missing.tmp"));
  EXPECT_EQ("older", ReadBytes(proj + "BKP_Missing.dpk"));
  EXPECT_EQ(35107, OpenProjectWithRecovery(proj + "Plant.TMP", -1));
  EXPECT_EQ(0u, BoxCount());
}

TEST_F(ProjectOpenFilesTest, StaleWorkingCopyIsRemovedWhenItCannotBeRefreshed) {
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  const std::string copy = mgr->WorkFolder + "Plant.dpk";
  ASSERT_EQ(0, chmod(copy.c_str(), 0444));
  ProjectRoot()->Value = 9;
  EXPECT_EQ(0, SaveProjectFileCopy(plant, -1));
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
}

TEST_F(ProjectOpenFilesTest, MarkedProjectAnsweredCancelChangesNothing) {
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  const std::string work = mgr->WorkFolder;
  ProjectRoot()->Value = 5;
  ASSERT_EQ(0, mgr->WriteWorkingCopy(-1));
  AbandonOpenProject();
  const std::string before = ReadBytes(plant), marker = ReadBytes(proj + "Plant.tmp");
  ui.QueueAnswer(IDCANCEL);
  EXPECT_EQ(35085, OpenProjectWithRecovery(plant, -1));
  EXPECT_EQ(1u, BoxCount());
  EXPECT_EQ(before, ReadBytes(plant));
  EXPECT_EQ(marker, ReadBytes(proj + "Plant.tmp"));
  EXPECT_TRUE(fs::exists(work + "Plant.dpk"));
  EXPECT_EQ(0, LoadedItems().Count());
}

// A previous run changed the project (value 5) into its working copy and
// ended without closing: on a signal (its changes noted as kept) or by a
// crash. Whatever the answer, the project file and its backup stay as last
// saved; recovered changes are the open project's unsaved changes.
TEST_F(ProjectOpenFilesTest, RecoveryTable) {
  enum Copy { Changed, Corrupt, Missing };
  struct Case {
    const char* Name;
    bool Kept;
    Copy WorkCopy;
    bool Backup;
    bool MarkerOutsideRoot;
    bool Window;
    int Answer;
    MessageId Result;
    int ValueAfter;  // the loaded root's value, -1 when nothing loads
    std::size_t Boxes;
    bool OldFolderStays;
    bool Ending = false;  // the program is told to end as the question comes
  };
  const Case cases[] = {
      {"kept, Yes", true, Changed, true, false, true, IDYES, 0, 5, 1, false},
      {"kept, No", true, Changed, true, false, true, IDNO, 0, 0, 1, false},
      // Hidden, the question is never shown: its default is taken unseen.
      {"kept, hidden takes Yes", true, Changed, true, false, false, IDNO, 0, 5, 0, false},
      {"crash, Yes", false, Changed, true, false, true, IDYES, 0, 5, 1, false},
      {"crash, No", false, Changed, true, false, true, IDNO, 0, 0, 1, false},
      {"crash, Cancel", false, Changed, true, false, true, IDCANCEL, 35085, -1, 1, true},
      {"crash, hidden: refused, no box", false, Changed, true, false, false, IDYES, 38586, -1, 0, true},
      {"crash, no backup, Yes", false, Changed, false, false, true, IDYES, 0, 5, 1, false},
      // What Yes could not take stays where it is, unread or unreadable.
      {"crash, copy does not load: as saved", false, Corrupt, true, false, true, IDYES, 0, 0, 2, true},
      {"crash, no copy", false, Missing, true, false, true, IDYES, 0, 0, 1, true},
      // Said, left alone, and the project opens as saved.
      {"marker naming no working folder", false, Changed, true, true, true, IDYES, 0, 0, 1, true},
      // Cancel, Escape and the box's close keep the changes for later.
      {"kept, Cancel", true, Changed, true, false, true, IDCANCEL, 35085, -1, 1, true},
      // Its unasked answer takes nothing away: all stays for the next start.
      {"kept, the program ends at the question", true, Changed, true, false, true, IDYES, 35085, -1, 0, true, true},
      {"crash, the program ends at the question", false, Changed, true, false, true, IDYES, 35085, -1, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ui.Clear();
    CreateProject(plant);
    ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
    std::string oldWork = mgr->WorkFolder;
    ProjectRoot()->Value = 5;
    if (c.Kept) {
      ASSERT_EQ(0, KeepChangesForRecovery());
      oldWork = MarkedFolder(plant);
    } else {
      ASSERT_EQ(0, mgr->WriteWorkingCopy(-1));
    }
    const std::string saved = ReadBytes(plant);
    AbandonOpenProject();
    if (c.MarkerOutsideRoot) {
      const std::string outside = root + "/outside/";
      fs::create_directories(outside);
      fs::copy_file(oldWork + "Plant.dpk", outside + "Plant.dpk");
      fs::remove_all(oldWork);
      oldWork = outside;
      WriteBytes(proj + "Plant.tmp", outside + "\r\n");
    }
    if (c.WorkCopy == Corrupt) WriteBytes(oldWork + "Plant.dpk", "not an item file");
    if (c.WorkCopy == Missing) fs::remove(oldWork + "Plant.dpk");
    if (!c.Backup) fs::remove(proj + "BKP_Plant.dpk");
    const std::string marker = ReadBytes(proj + "Plant.tmp");

    GetAppInfo()->GuiMode = c.Window;
    ui.QueueAnswer(c.Answer);
    SetTerminationRequested(c.Ending);
    EXPECT_EQ(c.Result, OpenProjectWithRecovery(plant, -1));
    SetTerminationRequested(false);
    GetAppInfo()->GuiMode = true;
    EXPECT_EQ(c.Boxes, BoxCount());
    EXPECT_EQ(saved, ReadBytes(plant));
    EXPECT_EQ(c.OldFolderStays, fs::exists(oldWork)) << "old working folder";
    if (c.ValueAfter == -1) {
      EXPECT_EQ(0, LoadedItems().Count());
      EXPECT_EQ(marker, ReadBytes(proj + "Plant.tmp"));
      if (c.Result == 38586) {
        EXPECT_NE(std::string::npos, GetMessageText(c.Result).find(proj + "Plant.tmp"));
      }
      fs::remove(proj + "Plant.tmp");
      fs::remove_all(oldWork);
      continue;
    }
    if (c.Backup || c.ValueAfter != 5) {
      EXPECT_EQ(saved, ReadBytes(proj + "BKP_Plant.dpk"));
    } else {
      EXPECT_FALSE(fs::exists(proj + "BKP_Plant.dpk")) << "a recovery writes no backup";
    }
    // A marker naming what this run cannot take is never replaced.
    EXPECT_EQ(c.MarkerOutsideRoot ? marker : mgr->WorkFolder + "\r\n", ReadBytes(proj + "Plant.tmp"));
    EXPECT_EQ(plant, mgr->ProjectFileName);
    TProjItem* rootItem = ProjectRoot();
    ASSERT_NE(nullptr, rootItem);
    EXPECT_EQ(c.ValueAfter, rootItem->Value);
    EXPECT_EQ(c.ValueAfter == 5, rootItem->IsModified()) << "recovered changes are unsaved changes";
    if (c.WorkCopy == Corrupt) {
      EXPECT_NE(std::string::npos, ui.Calls().back().Text.find("[ Plant ]"));
    }
    if (c.ValueAfter == 5) {
      // From the moment they came back, they wait where the next start
      // reads them, should this run end before a save.
      EXPECT_TRUE(KeptForRecovery(plant));
      EXPECT_TRUE(fs::exists(mgr->WorkFolder + "Plant.dpk"));
      // The close the user answers No to writes nothing; the next open has
      // the file as it was saved.
      EXPECT_EQ(0, CloseProjectAndDeleteBackup());
      EXPECT_EQ(saved, ReadBytes(plant));
      ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
      EXPECT_EQ(0, ProjectRoot()->Value);
    }
    EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    if (c.MarkerOutsideRoot) {
      EXPECT_EQ(marker, ReadBytes(proj + "Plant.tmp")) << "closed, it is left as it is";
      fs::remove(proj + "Plant.tmp");
    }
    fs::remove_all(root + "/outside");
  }
}

// Recovered changes reach the file with the user's save, and only then.
TEST_F(ProjectOpenFilesTest, RecoveredChangesAreWrittenByASave) {
  KeepAnEditAndEnd();
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  ASSERT_EQ(0, SaveProjectFileCopy(plant, -1));
  EXPECT_FALSE(ProjectRoot()->IsModified());
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  EXPECT_EQ(5, ProjectRoot()->Value);
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
}

// Another program has the project open: its working folder is held for as
// long as it runs. The open is refused, naming that program, and nothing of
// the other program's is touched; once it has ended, its marker is a crash's.
TEST_F(ProjectOpenFilesTest, ALiveOwnersWorkingFolderIsNeverTaken) {
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  const std::string work = mgr->WorkFolder;
  AbandonOpenProject();
  int toChild[2], fromChild[2];
  ASSERT_EQ(0, pipe(toChild));
  ASSERT_EQ(0, pipe(fromChild));
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // The other program: it holds its working folder as the manager does.
    const int fd = open(work.c_str(), O_RDONLY | O_DIRECTORY);
    char ready = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    (void)!write(fromChild[1], &ready, 1);
    (void)!read(toChild[0], &ready, 1);
    _exit(0);
  }
  close(toChild[0]);
  close(fromChild[1]);
  char ready = 0;
  ASSERT_EQ(1, read(fromChild[0], &ready, 1));
  ASSERT_EQ('y', ready);
  const std::string before = ReadBytes(plant), marker = ReadBytes(proj + "Plant.tmp");
  ui.Clear();
  EXPECT_EQ(38584, OpenProjectWithRecovery(plant, -1));
  const std::string text = GetMessageText(38584);
  EXPECT_NE(std::string::npos, text.find(std::to_string(other))) << text;
  EXPECT_NE(std::string::npos, text.find(plant)) << text;
  EXPECT_EQ(0u, BoxCount()) << "nothing to answer";
  EXPECT_TRUE(fs::exists(work + "Plant.dpk"));
  EXPECT_EQ(marker, ReadBytes(proj + "Plant.tmp"));
  EXPECT_EQ(before, ReadBytes(plant));
  EXPECT_EQ(0, LoadedItems().Count());

  // Another program's temporary folder is no matter: the folder is the
  // user's own, and its lock answers.
  const std::string ownTmp = std::getenv("TMPDIR");
  fs::create_directories(root + "/tmp2");
  setenv("TMPDIR", (root + "/tmp2").c_str(), 1);
  EXPECT_EQ(38584, OpenProjectWithRecovery(plant, -1));
  setenv("TMPDIR", ownTmp.c_str(), 1);

  // The other program ends (as kill -9 ends it): its marker is a crash's,
  // whose working copy holds nothing the file does not: nothing is asked.
  (void)!write(toChild[1], "x", 1);
  close(toChild[1]);
  close(fromChild[0]);
  int status = 0;
  ASSERT_EQ(other, waitpid(other, &status, 0));
  EXPECT_EQ(0, OpenProjectWithRecovery(plant, -1));
  EXPECT_EQ(0u, BoxCount());
  EXPECT_FALSE(fs::exists(work));
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
}

// A save killed mid-write leaves its temporary beside the project; the next
// open removes it, and only it: a temporary a writer still holds stays, and
// so does a file of that form that belongs to no project of this name.
TEST_F(ProjectOpenFilesTest, AnOpenRemovesTheTemporariesOfAnEndedSave) {
  WriteBytes(proj + "Plant.dpk.Ab3dE9~", "cut short");
  WriteBytes(proj + "BKP_Plant.dpk.Zz0011~", "cut short");
  WriteBytes(proj + "Plant2.dpk.Ab3dE9~", "another project's");
  WriteBytes(proj + "Plant.dpk.notmine", "the user's");
  WriteBytes(proj + "Plant.dpk.Held01~", "being written");
  const int held = open((proj + "Plant.dpk.Held01~").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(0, flock(held, LOCK_EX));
  // A pack's scratch folder: one a killed run left, one a pack still holds;
  // and a folder of the user's that only has such a name, without the mark
  // a scratch folder is made with, which stays.
  const std::string temp = root + "/tmp/";
  AnsiString left;
  int leftHold = -1;
  ASSERT_EQ(0, TGroupFiles::CreateScratch(left, leftHold));
  WriteBytes(left, "left");
  close(leftHold);
  fs::create_directories(temp + "BCL0123456789AB");
  WriteBytes(temp + "BCL0123456789AB/data", "the user's");
  AnsiString scratch;
  int hold = -1;
  ASSERT_EQ(0, TGroupFiles::CreateScratch(scratch, hold));
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  EXPECT_FALSE(fs::exists(fs::path(left).parent_path()));
  EXPECT_EQ(ReadBytes(temp + "BCL0123456789AB/data"), "the user's");
  EXPECT_TRUE(fs::exists(fs::path(scratch).parent_path()));
  TGroupFiles::ReleaseScratch(scratch, hold);
  EXPECT_FALSE(fs::exists(fs::path(scratch).parent_path()));
  EXPECT_FALSE(fs::exists(proj + "Plant.dpk.Ab3dE9~"));
  EXPECT_FALSE(fs::exists(proj + "BKP_Plant.dpk.Zz0011~"));
  EXPECT_TRUE(fs::exists(proj + "Plant2.dpk.Ab3dE9~"));
  EXPECT_TRUE(fs::exists(proj + "Plant.dpk.notmine"));
  EXPECT_TRUE(fs::exists(proj + "Plant.dpk.Held01~"));
  close(held);
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
}

// A program killed in the middle of what it stages in the temporary folder
// (a packed save, a pack of a project's files): whatever it had put there goes
// at the next open, which keeps only its own working folder there.
TEST_F(ProjectOpenFilesTest, AnOpenRemovesWhatAKilledRunLeftInTheTemporaryFolder) {
  const std::string temp = root + "/tmp/", plain = proj + "plain/";
  fs::create_directories(plain);
  // Text that packs slowly enough to be caught in the middle.
  AnsiString text(8'000'000, ' ');
  std::uint32_t seed = 7;
  for (char& ch : text) ch = static_cast<char>('a' + ((seed = seed * 1103515245u + 12345u) >> 16) % 26);
  struct Case {
    const char* Name;
    std::function<void()> Prepare, Run;  // in the program that is killed
    std::string Watched, Caught;         // the folder and the name that shows it is in the middle
    bool Recovers;                       // its working folder is left to the next open's question
    std::string Beside = {};             // a folder whose replacing writes' temporaries must go too
  };
  const std::string elsewhere = proj + "elsewhere/";
  fs::create_directories(elsewhere);
  const Case cases[] = {
      {"a packed save",
       [&] {
         if (OpenProjectWithRecovery(plant, -1) != 0) _exit(1);
         ProjectRoot()->Text = text;
       },
       [&] { mgr->SaveProject(plant, -1); }, temp, "BCL", true},
      {"a pack of the project's files",
       [&] {
         for (const auto& [ext, cls] : {std::pair{".dmf", +kClassDmf}, {".lsp", +kClassLsp}, {".jpf", +kClassJpf}}) {
           TProjItem item("P", cls == kClassJpf ? kTypeProfile : kTypeProject, 3);
           item.Text = text;
           if (mgr->SaveItemFile(plain + "P" + ext, cls, &item, false, -1) != 0) _exit(1);
         }
       },
       [&] { GetAppSupport()->PackProject(plain + "P.lsp", plain); }, plain, "P.lspUPK", false},
      {"a recovery of kept changes",
       [&] {
         if (OpenProjectWithRecovery(plant, -1) != 0) _exit(1);
         ProjectRoot()->Text = text;
         if (KeepChangesForRecovery() != 0) _exit(1);
         AbandonOpenProject();
         ui.QueueAnswer(IDYES);
       },
       [&] { OpenProjectWithRecovery(plant, -1); }, temp, "BCL", true},
      // Its temporary lies where no open of this project looks.
      {"a Save As to another folder",
       [&] {
         if (OpenProjectWithRecovery(plant, -1) != 0) _exit(1);
         ProjectRoot()->Text = text;
       },
       [&] { SaveProjectFile(elsewhere + "New.dpk", -1); }, elsewhere, "New.dpk.", true, elsewhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    int ready[2], go[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(go));
    const pid_t worker = fork();
    ASSERT_GE(worker, 0);
    if (worker == 0) {
      close(ready[0]);
      close(go[1]);
      c.Prepare();
      (void)!write(ready[1], "y", 1);
      char started = 0;
      (void)!read(go[0], &started, 1);
      c.Run();
      _exit(0);
    }
    // Ended whichever way the case leaves, a failed assertion included.
    struct TKilledAtEnd {
      pid_t pid;
      ~TKilledAtEnd() {
        if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
      }
    } killed{worker};
    close(ready[1]);
    close(go[0]);
    char prepared = 0;
    ASSERT_EQ(1, read(ready[0], &prepared, 1));
    close(ready[0]);
    ASSERT_GE(inotify_add_watch(watch, c.Watched.c_str(), IN_CREATE), 0);
    (void)!write(go[1], "x", 1);
    close(go[1]);
    bool caught = false;
    pollfd p{watch, POLLIN, 0};
    while (!caught && poll(&p, 1, 60'000) == 1) {
      alignas(inotify_event) char events[4096];
      const ssize_t n = read(watch, events, sizeof events);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        caught = caught || (e->len > 0 && std::string(e->name).rfind(c.Caught, 0) == 0);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    kill(worker, SIGKILL);
    int status = 0;
    killed.pid = 0;
    ASSERT_EQ(worker, waitpid(worker, &status, 0));
    close(watch);
    ASSERT_TRUE(caught);
    ASSERT_TRUE(WIFSIGNALED(status)) << "it ended before it was killed";
    const auto temporaries = [&] {
      std::vector<std::string> found;
      if (!c.Beside.empty())
        for (const auto& e : fs::directory_iterator(c.Beside))
          if (e.path().filename().string().back() == '~') found.push_back(e.path().filename().string());
      return found;
    };
    if (!c.Beside.empty()) {
      ASSERT_EQ(temporaries().size(), 1u) << "the kill left no temporary to find";
      // While a second program saves to the same file (its note held), its
      // temporaries are never taken for a killed run's.
      const fs::path notes = std::string(XdgFolder(TXdgFolder::State)) + "/orvanta/saving";
      ASSERT_TRUE(fs::exists(notes));
      std::vector<int> holds;
      for (const auto& e : fs::directory_iterator(notes)) {
        holds.push_back(open(e.path().c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(0, flock(holds.back(), LOCK_SH));
      }
      ASSERT_EQ(holds.size(), 1u);
      RemoveEndedRunsLeftovers();
      EXPECT_EQ(temporaries().size(), 1u) << "a running save's temporary went";
      for (int h : holds) close(h);
      RemoveEndedRunsLeftovers();
      EXPECT_TRUE(fs::is_empty(notes)) << "the ended save's note stayed";
    }
    ui.Clear();
    if (c.Recovers) ui.QueueAnswer(IDNO);
    ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(temp))
      if (e.path().string() + "/" != mgr->WorkFolder) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_TRUE(temporaries().empty()) << temporaries().front();
    EXPECT_EQ(0, CloseProjectAndDeleteBackup());
  }
}

// A marker whose folder is gone (a restart emptied the temporary folder)
// has nothing to offer: no question, and the open goes on as any other.
// A marker whose folder is gone (a restart emptied the temporary folder,
// or it is another machine's) asks nothing, and is said, never replaced.
TEST_F(ProjectOpenFilesTest, AMarkerWhoseFolderIsGoneAsksNothingAndIsSaid) {
  const std::string marker = root + "/tmp/TADgone/\r\n";
  WriteBytes(proj + "Gone.tmp", marker);
  EXPECT_EQ(15202, OpenProjectWithRecovery(proj + "Gone.dpk", -1));
  CreateProject(proj + "Gone.dpk");
  ui.Clear();
  EXPECT_EQ(0, OpenProjectWithRecovery(proj + "Gone.dpk", -1));
  ASSERT_EQ(1u, BoxCount());
  EXPECT_EQ(TUiCallKind::MessageBox, ui.Calls()[0].Kind);
  EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("were lost with it")) << ui.Calls()[0].Text;
  EXPECT_EQ(marker, ReadBytes(proj + "Gone.tmp"));
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
  EXPECT_EQ(marker, ReadBytes(proj + "Gone.tmp"));
}

// A run that ends without asking keeps its changes in the working copy only;
// the next open recovers them when the user says Yes.
TEST_F(ProjectOpenFilesTest, WorkingCopyKeepsUnsavedChangesForTheNextOpen) {
  {
    const std::string file = proj + "Line.dpk";
    CreateProject(file);
    for (const int answer : {IDNO, IDYES}) {
      ui.Clear();
      if (answer == IDNO) {
        ASSERT_EQ(0, OpenProjectWithRecovery(file, -1));
        ProjectRoot()->Value = 77;
        mgr->SetModified(true);
        const std::string before = ReadBytes(file);
        phases.clear();
        ASSERT_EQ(0, mgr->WriteWorkingCopy(-1));
        EXPECT_EQ(before, ReadBytes(file));
        EXPECT_TRUE(fs::exists(proj + "BKP_" + fs::path(file).filename().string()));
        const std::vector<WPARAM> written = PhaseList();
        EXPECT_EQ(written.end(), std::find(written.begin(), written.end(), kProjectPhaseWritten));
        AbandonOpenProject();
      }
      ui.QueueAnswer(answer == IDNO ? IDCANCEL : answer);
      if (answer == IDNO) {
        EXPECT_EQ(35085, OpenProjectWithRecovery(file, -1));
        continue;
      }
      ASSERT_EQ(0, OpenProjectWithRecovery(file, -1));
      ASSERT_NE(nullptr, ProjectRoot());
      EXPECT_EQ(77, ProjectRoot()->Value);
      EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    }
  }
}

// Changes a signal kept are told apart from a project open elsewhere and
// offered back by a question of their own: Yes brings them back, No opens the
// project as last saved and lets them go.
TEST_F(ProjectOpenFilesTest, ChangesKeptOnASignalAreOfferedBack) {
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  EXPECT_FALSE(KeptForRecovery(plant)) << "an open project's marker alone";
  CloseProjectAndDeleteBackup();
  const std::string saved = ReadBytes(plant);
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    ui.Clear();
    ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
    const std::string oldWork = mgr->WorkFolder;
    ProjectRoot()->Value = 77;
    ASSERT_EQ(0, KeepChangesForRecovery());
    EXPECT_EQ(saved, ReadBytes(plant));
    AbandonOpenProject();
    EXPECT_TRUE(KeptForRecovery(plant));
    EXPECT_FALSE(KeptForRecovery(proj + "Other.dpk"));
    ui.QueueAnswer(answer);
    ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
    ASSERT_EQ(1u, BoxCount());
    EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("[ Plant ]")) << ui.Calls()[0].Text;
    EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("Recover them?")) << ui.Calls()[0].Text;
    ASSERT_NE(nullptr, ProjectRoot());
    EXPECT_EQ(answer == IDYES ? 77 : 0, ProjectRoot()->Value);
    EXPECT_FALSE(fs::exists(oldWork));
    // Recovered, they are kept again in this run's working folder.
    EXPECT_EQ(answer == IDYES, KeptForRecovery(plant));
    EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    WriteBytes(plant, saved);
  }
  // Left by a run that did not keep its changes, the marker stays a question
  // about another instance, once its working copy holds what the file does
  // not.
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  ProjectRoot()->Value = 78;
  ASSERT_EQ(0, mgr->WriteWorkingCopy(-1));
  AbandonOpenProject();
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  ASSERT_EQ(1u, BoxCount());
  EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("was not closed")) << ui.Calls()[0].Text;
  EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find(proj + "Plant.tmp")) << ui.Calls()[0].Text;
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
}

TEST_F(ProjectOpenFilesTest, WorkingCopyNeedsAWorkingFolder) {
  EXPECT_EQ(35011, mgr->WriteWorkingCopy(-1));  // nothing open
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  GetAppInfo()->UseWorkFolder = false;
  const std::string before = ReadBytes(plant);
  EXPECT_EQ(35011, mgr->WriteWorkingCopy(-1));
  EXPECT_EQ(before, ReadBytes(plant));
  GetAppInfo()->UseWorkFolder = true;
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// Recovered changes are the ones the next start reads until a save: a crash
// (kill -9, a power cut) before the first save offers them again, and a save
// ends the offer.
TEST_F(ProjectOpenFilesTest, RecoveredChangesSurviveACrashBeforeTheFirstSave) {
  const std::string saved = ReadBytes(plant);
  KeepAnEditAndEnd();
  for (int crash = 0; crash < 2; ++crash) {
    SCOPED_TRACE(crash);
    ui.Clear();
    ui.QueueAnswer(IDYES);
    ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
    ASSERT_EQ(1u, BoxCount());
    EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("Recover them?")) << ui.Calls()[0].Text;
    EXPECT_EQ(5, ProjectRoot()->Value);
    EXPECT_EQ(saved, ReadBytes(plant));
    AbandonOpenProject();
  }
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  ASSERT_EQ(0, SaveProjectFileCopy(plant, -1));
  EXPECT_FALSE(KeptForRecovery(plant));
  AbandonOpenProject();
  // A crash after the save: what is left is the saved file's copy, which
  // offers nothing and asks nothing.
  ui.Clear();
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  EXPECT_EQ(0u, BoxCount()) << ui.Calls()[0].Text;
  EXPECT_EQ(5, ProjectRoot()->Value);
  EXPECT_FALSE(ProjectRoot()->IsModified());
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
}

// A copy of the project's folder (cp -a, marker and all) is another project:
// its open says whose the kept changes are, takes none of them and deletes
// nothing; the original still offers them.
TEST_F(ProjectOpenFilesTest, AMarkerAndAKeptFolderBelongToTheProjectTheyName) {
  const std::string kept = KeepAnEditAndEnd();
  const std::string copyFolder = root + "/copy/";
  fs::copy(proj, copyFolder, fs::copy_options::recursive);
  const std::string marker = ReadBytes(proj + "Plant.tmp");
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, OpenProjectWithRecovery(copyFolder + "Plant.dpk", -1));
  ASSERT_EQ(1u, BoxCount());
  EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("of project " + plant)) << ui.Calls()[0].Text;
  EXPECT_EQ(0, ProjectRoot()->Value);
  EXPECT_TRUE(fs::exists(kept + "kept-changes.note"));
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
  EXPECT_EQ(marker, ReadBytes(proj + "Plant.tmp"));
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  EXPECT_EQ(5, ProjectRoot()->Value);
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
}

// An ending keeps its changes in the state folder, which a restart (the
// temporary folder emptied) leaves alone. A marker naming what this program
// cannot take (another machine's folder, which is not here; another user's)
// may be the only way to that run's changes: an open beside it says so,
// leaves it and its backup as they are, opens the project as saved with a
// marker of its own in the state folder, and its close and its own kept
// changes leave them too. The first user's next start offers the changes.
TEST_F(ProjectOpenFilesTest, KeptChangesOutliveARestartAndAnotherRunsOpenAndClose) {
  using TUndo = std::function<void()>;
  struct Case {
    const char* Name;
    std::function<TUndo(const std::string& kept)> Between;  // what comes between the two starts
    const char* Said;  // the other run's open says it; nullptr: no other run
    bool OtherKeeps;   // the other run ends keeping an edit of its own, and takes it back
  };
  const std::string away = root + "/away";
  const Case cases[] = {
      {"a restart empties the temporary folder",
       [&](const std::string&) {
         fs::remove_all(root + "/tmp");
         fs::create_directories(root + "/tmp");
         return TUndo([] {});
       },
       nullptr, false},
      {"another machine opens and closes: the kept folder is not there",
       [&](const std::string& kept) {
         fs::rename(kept, away);
         return TUndo([=] { fs::rename(away, kept); });
       },
       "which is not here", false},
      {"another machine keeps changes of its own",
       [&](const std::string& kept) {
         fs::rename(kept, away);
         return TUndo([=] { fs::rename(away, kept); });
       },
       "which is not here", true},
      {"another user opens and closes: the folder is no working folder of theirs",
       [&](const std::string& kept) {
         chmod(kept.c_str(), 0755);
         return TUndo([=] { chmod(kept.c_str(), 0700); });
       },
       "other users may enter it", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ui.Clear();
    CreateProject(plant);
    const std::string kept = KeepAnEditAndEnd();
    EXPECT_NE(std::string::npos, kept.find("/orvanta/kept-changes/TAD")) << kept;
    EXPECT_TRUE(fs::exists(kept + "kept-changes.note"));
    const TUndo undo = c.Between(kept);
    if (c.Said) {
      const std::string marker = ReadBytes(proj + "Plant.tmp");
      const std::string backup = ReadBytes(proj + "BKP_Plant.dpk");
      ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
      ASSERT_EQ(1u, BoxCount());
      const std::string said = ui.Calls()[0].Text;
      EXPECT_NE(std::string::npos, said.find(c.Said)) << said;
      EXPECT_NE(std::string::npos, said.find("this open marks the project open in")) << said;
      EXPECT_EQ(0, ProjectRoot()->Value);
      EXPECT_EQ(0, mgr->ReadOnlyError) << "a marker of its own was written";
      EXPECT_EQ(marker, ReadBytes(proj + "Plant.tmp"));
      if (c.OtherKeeps) {
        ProjectRoot()->Value = 6;
        ASSERT_EQ(0, KeepChangesForRecovery());
        AbandonOpenProject();
        EXPECT_EQ(marker, ReadBytes(proj + "Plant.tmp"));
        ui.Clear();
        ui.QueueAnswer(IDYES);
        ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
        EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("Recover them?")) << ui.Calls()[0].Text;
        EXPECT_EQ(6, ProjectRoot()->Value) << "the other run's own kept changes";
        EXPECT_EQ(marker, ReadBytes(proj + "Plant.tmp"));
      }
      EXPECT_EQ(0, CloseProjectAndDeleteBackup());
      EXPECT_EQ(marker, ReadBytes(proj + "Plant.tmp")) << "the other's close took the marker";
      EXPECT_EQ(backup, ReadBytes(proj + "BKP_Plant.dpk")) << "the other's close took the backup";
      ui.Clear();
    }
    undo();
    ui.QueueAnswer(IDYES);
    ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
    ASSERT_GE(BoxCount(), 1u);
    EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("Recover them?")) << ui.Calls()[0].Text;
    EXPECT_EQ(5, ProjectRoot()->Value);
    EXPECT_FALSE(fs::exists(kept)) << "taken, the kept folder goes";
    EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    EXPECT_FALSE(fs::exists(proj + "Plant.tmp"));
  }
}

// The state folder's notes of runs that ended without a close go at the
// next open of any project; a run that still holds its folder keeps its own.
TEST_F(ProjectOpenFilesTest, NotesOfEndedRunsGoAtTheNextOpen) {
  const std::string notes = XdgFolder(TXdgFolder::State) + "/orvanta/running/";
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  const std::string runs = mgr->WorkFolder;
  AbandonOpenProject();  // its folder no longer held: ended
  const std::string live = root + "/tmp/TADlive/";
  fs::create_directories(live);
  const pid_t holder = HoldElsewhere(live);
  ASSERT_GT(holder, 0);
  WriteBytes(notes + "Gone-0000000000000000.tmp", root + "/tmp/TADgone/\r\n");
  WriteBytes(notes + "Live-0000000000000000.tmp", live + "\r\n");
  CreateProject(proj + "Other.dpk");
  ASSERT_EQ(0, OpenProjectWithRecovery(proj + "Other.dpk", -1));
  EXPECT_FALSE(fs::exists(notes + "Gone-0000000000000000.tmp"));
  EXPECT_TRUE(fs::exists(notes + "Live-0000000000000000.tmp"));
  std::size_t naming = 0;
  for (const auto& e : fs::directory_iterator(notes)) naming += ReadBytes(e.path().string()) == runs + "\r\n";
  EXPECT_EQ(0u, naming) << "the ended run's note stayed";
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

// The project's folder moved to another file system while it is open (a
// copy, then the original deleted): the save says the folder went, not
// only that a write at the old path failed, and the changes stay open.
TEST_F(ProjectOpenFilesTest, ASaveIntoAFolderMovedToAnotherDiskSaysItWasMoved) {
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  ProjectRoot()->Value = 9;
  fs::copy(proj, root + "/elsewhere", fs::copy_options::recursive);
  fs::remove_all(proj);
  const MessageId r = SaveProjectFileCopy(plant, -1);
  EXPECT_EQ(39843, r);
  const std::string said = GetMessageText(r);
  EXPECT_NE(std::string::npos, said.find("was moved to another disk or deleted")) << said;
  EXPECT_NE(std::string::npos, said.find(proj)) << said;
  EXPECT_EQ(9, ProjectRoot()->Value);
  CloseProjectAndDeleteBackup();
}

// Only a working folder of the user's own is read: anything else a marker
// names, or a marker that is no folder's name, is said and left as it is,
// and the project opens as last saved. A huge marker or note is refused at
// its bound, not read to its end.
TEST_F(ProjectOpenFilesTest, RecoveryReadsOnlyTheUsersOwnWorkingFolder) {
  struct Case {
    const char* Name;
    std::function<std::string(const std::string& kept)> Plant;  // the folder to name; "" leaves the marker as planted
    const char* Said;
    bool RootOnly = false;
  };
  const Case cases[] = {
      {"another user's folder",
       [&](const std::string& kept) {
         const std::string f = root + "/tmp/TADother/";
         fs::copy(kept, f, fs::copy_options::recursive);
         chmod(f.c_str(), 0700);
         (void)!chown(f.c_str(), 65534, 65534);
         return f;
       },
       "it belongs to another user", true},
      {"a folder others may enter",
       [&](const std::string& kept) {
         chmod(kept.c_str(), 0755);
         return kept;
       },
       "other users may enter it"},
      {"a link to the user's working folder",
       [&](const std::string& kept) {
         fs::create_directory_symlink(kept, root + "/tmp/TADlink");
         return root + "/tmp/TADlink/";
       },
       "it is a link"},
      {"a folder without the program's mark",
       [&](const std::string& kept) {
         fs::remove(kept + "working-folder.mark");
         return kept;
       },
       "it carries no mark"},
      // The refusal names the bound the marker was read with: one folder's name and its line break.
      {"a marker of a gigabyte",
       [&](const std::string&) {
         const int fd = open((proj + "Plant.tmp").c_str(), O_WRONLY | O_TRUNC);
         EXPECT_EQ(0, ftruncate(fd, 1 << 30));
         close(fd);
         return std::string();
       },
       "was not read (it is larger than 4098 bytes)"},
      {"a marker of 5,000 bytes",
       [&](const std::string& kept) {
         WriteBytes(proj + "Plant.tmp", kept + std::string(5000 - kept.size(), '/'));
         return std::string();
       },
       "was not read (it is larger than 4098 bytes)"},
      {"a marker of two lines",
       [&](const std::string& kept) {
         WriteBytes(proj + "Plant.tmp", kept + "\r\n" + kept + "\r\n");
         return std::string();
       },
       "was not read (it is not one folder's name on one line)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.RootOnly && !orvtest::Have(orvtest::TFacility::OtherUser)) continue;
    ui.Clear();
    CreateProject(plant);
    const std::string kept = KeepAnEditAndEnd();
    const std::string named = c.Plant(kept);
    if (!named.empty()) WriteBytes(proj + "Plant.tmp", named + "\r\n");
    const auto before = fs::exists(named) ? fs::last_write_time(named) : fs::file_time_type{};
    ui.QueueAnswer(IDYES);
    ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
    ASSERT_EQ(1u, BoxCount());
    EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find(c.Said)) << ui.Calls()[0].Text;
    EXPECT_EQ(0, ProjectRoot()->Value) << "taken from what the marker named";
    if (!named.empty()) {
      EXPECT_TRUE(fs::exists(named)) << "what the marker named was deleted";
      EXPECT_TRUE(fs::last_write_time(named) == before);
    }
    EXPECT_TRUE(fs::exists(kept + "kept-changes.note")) << "the user's kept changes went";
    // A marker's size, time and head: some of these are a sparse gigabyte.
    auto markerState = [&] {
      const std::string path = proj + "Plant.tmp";
      std::error_code ec;
      std::string head(8192, '\0');
      std::ifstream in(path, std::ios::binary);
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      head.resize(static_cast<std::size_t>(in.gcount()));
      return std::to_string(fs::file_size(path, ec)) + "|" +
             std::to_string(fs::last_write_time(path, ec).time_since_epoch().count()) + "|" + head;
    };
    const std::string marker = markerState();
    EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    EXPECT_EQ(marker, markerState()) << "a marker this run could not take was replaced";
    fs::remove(proj + "Plant.tmp");
    std::error_code ec;
    fs::remove_all(root + "/tmp/TADother", ec);
    fs::remove(root + "/tmp/TADlink", ec);
    chmod(kept.c_str(), 0700);
    fs::remove_all(kept, ec);
  }
  // A note of gigabytes in the user's own folder: no kept changes, but a
  // crash's leftovers.
  ui.Clear();
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  ProjectRoot()->Value = 5;
  ASSERT_EQ(0, mgr->WriteWorkingCopy(-1));
  const int fd = open((mgr->WorkFolder + "kept-changes.note").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_EQ(0, ftruncate(fd, std::int64_t{8} << 30));
  close(fd);
  AbandonOpenProject();
  EXPECT_FALSE(KeptForRecovery(plant));
  ui.QueueAnswer(IDCANCEL);
  EXPECT_EQ(35085, OpenProjectWithRecovery(plant, -1));
  EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("was not closed")) << ui.Calls()[0].Text;
}

// A marker naming a folder of another user's that the user may not enter is
// said as one the user may enter is: nothing inside it can be looked at,
// but whose it is can. Root enters every folder, so root runs the check
// again as nobody, against a folder of root's closed to nobody.
TEST_F(ProjectOpenFilesTest, AMarkerNamingAFolderClosedToTheUserSaysWhoseItIs) {
  const std::string given = as_ordinary_user::ChildFolder();
  if (given.empty()) {
    if (const std::string why = orvtest::Missing(orvtest::TFacility::OtherUser); !why.empty()) {
      std::printf("[ SKIPPED  ] a folder closed to the user: %s\n", why.c_str());
      return;
    }
    char base[] = "/tmp/orv-closed-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    ASSERT_EQ(0, mkdir((std::string(base) + "/TADclosed").c_str(), 0700));
    ASSERT_EQ(0, chown(base, 65534, 65534));
    ASSERT_EQ(0, chmod(base, 0755));
    EXPECT_EQ("", as_ordinary_user::RunCurrentTest(base));
    fs::remove_all(base);
    return;
  }
  WriteBytes(proj + "Plant.tmp", given + "/TADclosed/\r\n");
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  ASSERT_EQ(1u, BoxCount());
  EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("it belongs to another user")) << ui.Calls()[0].Text;
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
}

// A marker that cannot be written (the project's folder is full) would let
// a second program open the project and save over this one's saves: the
// project opens read-only, and says why.
TEST_F(ProjectOpenFilesTest, AnOpenThatCannotLeaveItsMarkerIsReadOnly) {
  fs::create_directories(proj + "Plant.tmp/held");
  ui.QueueAnswer(IDOK);
  ui.QueueAnswer(IDOK);
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  EXPECT_NE(0, mgr->ReadOnlyError);
  ASSERT_EQ(2u, BoxCount());
  EXPECT_NE(std::string::npos, ui.Calls()[1].Text.find("could not be written")) << ui.Calls()[1].Text;
  EXPECT_NE(std::string::npos, ui.Calls()[1].Text.find("read-only")) << ui.Calls()[1].Text;
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
}

// Deleting the marker by hand (as the hidden start advises) lets that run's
// changes go: the next open of the project removes its folder, and only
// that project's folders that nobody holds and no marker names.
TEST_F(ProjectOpenFilesTest, AFolderNoMarkerNamesGoesAtTheProjectsNextOpen) {
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  const std::string left = mgr->WorkFolder;
  AbandonOpenProject();
  CreateProject(proj + "Other.dpk");
  ASSERT_EQ(0, OpenProjectWithRecovery(proj + "Other.dpk", -1));
  const std::string others = mgr->WorkFolder;
  AbandonOpenProject();
  fs::remove(proj + "Plant.tmp");
  // An open killed before it left its marker: its folder names no project.
  ASSERT_EQ(0, mgr->LoadProject(proj + "Other.dpk", -1));
  const std::string killedOpen = mgr->WorkFolder;
  AbandonOpenProject();
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  EXPECT_EQ(0u, BoxCount());
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(killedOpen)) << "a killed open's folder stays for good";
  EXPECT_TRUE(fs::exists(others)) << "another project's folder went";
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
}

// The project's folder moved, or renamed, after a run kept its changes
// there (or copied, and the original deleted): the changes are the moved
// project's, offered with a word that the folder moved. Until they are taken
// or let go, the marker that leads to them stays as it is, whatever the
// answer, and even after the folder goes back. A project file put back at
// the old place (a checkout, a backup) without the marker does not lead to
// them: they are still the moved project's.
TEST_F(ProjectOpenFilesTest, AMovedFolderOffersItsKeptChangesAndKeepsTheirMarker) {
  struct Case {
    const char* Name;
    bool Copied;  // cp -a, then the original deleted
    bool Restored;  // the project file put back at the old place, no marker beside it
    int Answer;
    int ValueAfter;  // -1: nothing opens
  };
  const Case cases[] = {
      {"moved, Yes", false, false, IDYES, 5},
      {"moved, No", false, false, IDNO, 0},
      {"moved, Cancel", false, false, IDCANCEL, -1},
      {"copied and the original deleted, Yes", true, false, IDYES, 5},
      {"moved, the old place restored, Yes", false, true, IDYES, 5},
  };
  const std::string moved = root + "/moved/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ui.Clear();
    fs::remove_all(moved);
    CreateProject(plant);
    const std::string kept = KeepAnEditAndEnd();
    // The old path's state folder marker too (a read-only open there once),
    // naming the kept folder, or a folder a restart emptied. (Beside a
    // restored file it would make the folder a copy's.)
    const std::string oldStateMarker = StateMarkerFile(plant);
    fs::create_directories(fs::path(oldStateMarker).parent_path());
    fs::remove(oldStateMarker);
    if (!c.Restored) WriteBytes(oldStateMarker, (c.Copied ? root + "/tmp/TADgone/" : kept) + "\r\n");
    if (c.Copied) {
      fs::copy(proj, moved, fs::copy_options::recursive);
      fs::remove_all(proj);
    } else {
      fs::rename(proj, moved);
    }
    if (c.Restored) {
      fs::create_directories(proj);
      fs::copy_file(moved + "Plant.dpk", plant);
    }
    const std::string marker = ReadBytes(moved + "Plant.tmp");
    ui.QueueAnswer(c.Answer);
    EXPECT_EQ(c.ValueAfter == -1 ? 35085 : 0, OpenProjectWithRecovery(moved + "Plant.dpk", -1));
    ASSERT_EQ(1u, BoxCount());
    EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("moved or renamed")) << ui.Calls()[0].Text;
    EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find(plant)) << ui.Calls()[0].Text;
    EXPECT_EQ(fs::exists(oldStateMarker), c.ValueAfter == -1 && !c.Restored)
        << "the old path's state marker, once nothing waits through it";
    if (c.ValueAfter == -1) {
      EXPECT_EQ(marker, ReadBytes(moved + "Plant.tmp"));
      EXPECT_TRUE(fs::exists(kept + "kept-changes.note"));
      // Moved back, the project is the one the folder was made for again.
      fs::rename(moved, proj);
      ui.Clear();
      ui.QueueAnswer(IDYES);
      ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
      EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("Recover them?")) << ui.Calls()[0].Text;
      EXPECT_EQ(5, ProjectRoot()->Value);
      EXPECT_EQ(0, CloseProjectAndDeleteBackup());
      continue;
    }
    EXPECT_EQ(c.ValueAfter, ProjectRoot()->Value);
    EXPECT_EQ(c.ValueAfter == 5, KeptForRecovery(moved + "Plant.dpk")) << "taken, they are kept where they are now";
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    fs::remove_all(proj);
    fs::rename(moved, proj);
  }
}

// The project's file renamed in its folder after a run kept its changes:
// the marker of the old name leads to them, and they are offered to the
// renamed file as a moved folder's are, only while it is the very version
// they were made over. Taken or let go, the old name's marker and backup go.
TEST_F(ProjectOpenFilesTest, ARenamedProjectFileOffersItsKeptChanges) {
  struct Case {
    const char* Name;
    bool EditedAfter;  // the renamed file saved over since: another version
    int Answer;
    int ValueAfter;  // -1: nothing opens
  };
  const Case cases[] = {
      {"renamed, Yes", false, IDYES, 5},
      {"renamed, No", false, IDNO, 0},
      {"renamed, Cancel", false, IDCANCEL, -1},
      {"renamed and written since", true, 0, 0},
  };
  const std::string renamed = proj + "Plant2.dpk";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ui.Clear();
    fs::remove(renamed);
    CreateProject(plant);
    const std::string kept = KeepAnEditAndEnd();
    fs::rename(plant, renamed);
    if (c.EditedAfter) {
      std::ofstream(renamed, std::ios::app) << "\n";
      fs::last_write_time(renamed, fs::last_write_time(renamed) + std::chrono::seconds(5));
    }
    const std::string marker = ReadBytes(proj + "Plant.tmp");
    if (c.Answer != 0) ui.QueueAnswer(c.Answer);
    EXPECT_EQ(c.ValueAfter == -1 ? 35085 : 0, OpenProjectWithRecovery(renamed, -1));
    if (c.EditedAfter) {
      EXPECT_EQ(0u, BoxCount()) << "changes of another version offered";
      EXPECT_EQ(marker, ReadBytes(proj + "Plant.tmp"));
      EXPECT_TRUE(fs::exists(kept + "kept-changes.note"));
      EXPECT_EQ(0, CloseProjectAndDeleteBackup());
      fs::remove(proj + "Plant.tmp");
      fs::remove(proj + "BKP_Plant.dpk");
      continue;
    }
    ASSERT_EQ(1u, BoxCount());
    EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("moved or renamed")) << ui.Calls()[0].Text;
    EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find(plant)) << ui.Calls()[0].Text;
    if (c.ValueAfter == -1) {
      EXPECT_EQ(marker, ReadBytes(proj + "Plant.tmp"));
      EXPECT_TRUE(fs::exists(kept + "kept-changes.note"));
      // Renamed back, the file is the one the folder was made for again.
      fs::rename(renamed, plant);
      ui.Clear();
      ui.QueueAnswer(IDYES);
      ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
      EXPECT_EQ(5, ProjectRoot()->Value);
      EXPECT_EQ(0, CloseProjectAndDeleteBackup());
      continue;
    }
    EXPECT_EQ(c.ValueAfter, ProjectRoot()->Value);
    EXPECT_EQ(c.ValueAfter == 5, KeptForRecovery(renamed)) << "taken, they are kept where they are now";
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(proj + "Plant.tmp")) << "the old name's marker stays";
    EXPECT_FALSE(fs::exists(proj + "BKP_Plant.dpk")) << "the old name's backup stays";
    EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    EXPECT_FALSE(fs::exists(proj + "Plant2.tmp"));
  }
}

// What else the folder of a renamed file holds tells nothing of the file:
// a tool's scratch files of the marker's extension, however many, hide
// none of its kept changes; a copy of the renamed file beside it (cp -p:
// the same version) is not the file they were made over, and opens as
// saved; a rename of the extension alone shares the marker, and the old
// name's backup goes all the same once they are taken or let go.
TEST_F(ProjectOpenFilesTest, ARenamedFileIsToldFromWhatElseItsFolderHolds) {
  const auto keepAndRename = [&](const std::string& to) {
    CreateProject(plant);
    ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
    ProjectRoot()->Value = 5;
    ASSERT_EQ(0, KeepChangesForRecovery());
    AbandonOpenProject();
    fs::rename(plant, to);
  };
  const std::string renamed = proj + "Plant2.dpk";
  {
    SCOPED_TRACE("scratch files");
    keepAndRename(renamed);
    // Made after the marker, so that a listing of the newest first meets
    // them first; some of them look like a marker.
    for (int i = 0; i < 1000; ++i)
      WriteBytes(proj + "scratch" + std::to_string(i) + ".tmp",
                 i % 2 ? "scratch\n" : root + "/gone/TAD" + std::to_string(100000000000 + i) + "\r\n");
    ui.Clear();
    ui.QueueAnswer(IDYES);
    EXPECT_EQ(0, OpenProjectWithRecovery(renamed, -1));
    EXPECT_EQ(1u, BoxCount());
    EXPECT_EQ(5, ProjectRoot()->Value);
    EXPECT_FALSE(fs::exists(proj + "Plant.tmp"));
    EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    for (int i = 0; i < 1000; ++i) fs::remove(proj + "scratch" + std::to_string(i) + ".tmp");
    fs::remove(renamed);
  }
  {
    SCOPED_TRACE("a copy beside the renamed file");
    keepAndRename(renamed);
    const std::string copy = proj + "Plant3.dpk";
    fs::copy_file(renamed, copy);
    fs::last_write_time(copy, fs::last_write_time(renamed));
    const std::string marker = ReadBytes(proj + "Plant.tmp");
    ui.Clear();
    EXPECT_EQ(0, OpenProjectWithRecovery(copy, -1));
    EXPECT_EQ(0u, BoxCount()) << "the renamed file's changes offered to its copy";
    EXPECT_EQ(0, ProjectRoot()->Value);
    EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    EXPECT_EQ(marker, ReadBytes(proj + "Plant.tmp"));
    ui.QueueAnswer(IDYES);
    EXPECT_EQ(0, OpenProjectWithRecovery(renamed, -1));
    EXPECT_EQ(1u, BoxCount());
    EXPECT_EQ(5, ProjectRoot()->Value);
    EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    fs::remove(copy);
    fs::remove(renamed);
  }
  for (const int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer == IDYES ? "the extension renamed, Yes" : "the extension renamed, No");
    const std::string upper = proj + "Plant.DPK";
    keepAndRename(upper);
    ASSERT_TRUE(fs::exists(proj + "BKP_Plant.dpk"));
    ui.Clear();
    ui.QueueAnswer(answer);
    EXPECT_EQ(0, OpenProjectWithRecovery(upper, -1));
    ASSERT_EQ(1u, BoxCount());
    EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("moved or renamed")) << ui.Calls()[0].Text;
    EXPECT_EQ(answer == IDYES ? 5 : 0, ProjectRoot()->Value);
    EXPECT_FALSE(fs::exists(proj + "BKP_Plant.dpk")) << "the old name's backup stays";
    EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    fs::remove(upper);
  }
}

// A program that still has the file open under its old name, the file
// renamed beneath it: the renamed file's open is refused, naming that
// program, as a moved project's is; neither its marker nor its folder is
// touched. A file of other bytes in the folder opens beside it.
TEST_F(ProjectOpenFilesTest, ARunOnTheOldNameRefusesTheRenamedFile) {
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  const std::string work = mgr->WorkFolder;
  AbandonOpenProject();
  const pid_t holder = HoldElsewhere(work);
  ASSERT_GT(holder, 0);
  const std::string renamed = proj + "Plant2.dpk", marker = ReadBytes(proj + "Plant.tmp");
  fs::rename(plant, renamed);
  ui.Clear();
  EXPECT_EQ(38584, OpenProjectWithRecovery(renamed, -1));
  const std::string text = GetMessageText(38584);
  EXPECT_NE(std::string::npos, text.find(std::to_string(holder))) << text;
  EXPECT_NE(std::string::npos, text.find(renamed)) << text;
  EXPECT_EQ(0u, BoxCount());
  EXPECT_EQ(marker, ReadBytes(proj + "Plant.tmp"));
  EXPECT_TRUE(fs::exists(work + "Plant.dpk"));
  EXPECT_FALSE(fs::exists(proj + "Plant2.tmp"));
  const std::string other = proj + "Other.dpk";
  CreateProject(other);
  EXPECT_EQ(0, OpenProjectWithRecovery(other, -1));
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

// A project opened read-only (its folder takes no marker) keeps its changes
// at an ending all the same: its state folder's marker names the working
// folder, so the next start offers them, and a second program of the user's
// learns that the project is open. Only when neither marker can be written
// are they not kept, and the failure names the marker and why.
TEST_F(ProjectOpenFilesTest, AReadOnlyOpensChangesAreKeptWhereTheNextStartReads) {
  const std::string markers = XdgFolder(TXdgFolder::State) + "/orvanta/markers";
  fs::remove_all(markers);
  fs::create_directories(proj + "Plant.tmp/held");
  ui.QueueAnswer(IDOK);
  ui.QueueAnswer(IDOK);
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  ASSERT_NE(0, mgr->ReadOnlyError);
  const std::string work = mgr->WorkFolder;
  EXPECT_TRUE(JudgeLeftRun(plant).InStateFolder);
  ProjectRoot()->Value = 5;
  ASSERT_EQ(0, KeepChangesForRecovery());
  AbandonOpenProject();
  fs::remove_all(proj + "Plant.tmp");
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("Recover them?")) << ui.Calls()[0].Text;
  EXPECT_EQ(5, ProjectRoot()->Value);
  EXPECT_FALSE(fs::exists(work));
  // Taken, and marked beside the project again: the state folder's marker went.
  EXPECT_EQ(mgr->WorkFolder + "\r\n", ReadBytes(proj + "Plant.tmp"));
  EXPECT_TRUE(fs::is_empty(markers));
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());

  // Neither the project's folder nor the state folder takes a marker.
  fs::create_directories(proj + "Plant.tmp/held");
  fs::remove_all(markers);
  fs::create_directories(fs::path(markers).parent_path());
  WriteBytes(markers, "a file where the folder goes");
  ui.Clear();
  ui.QueueAnswer(IDOK);
  ui.QueueAnswer(IDOK);
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  ProjectRoot()->Value = 6;
  const MessageId r = KeepChangesForRecovery();
  EXPECT_NE(0, r);
  EXPECT_NE(std::string::npos, GetMessageText(r).find("orvanta/markers")) << GetMessageText(r);
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
  fs::remove(markers);
  fs::remove_all(proj + "Plant.tmp");
}

// Two machines share the home folder, and so the state folder, each with a
// TMPDIR of its own: a read-only open on one finds the other's state folder
// marker, whose folder is not here (or a text that names none). It writes
// no marker over it and says so, and neither its ending nor its close takes
// it; the changes it cannot keep are said at the ending.
TEST_F(ProjectOpenFilesTest, AReadOnlyOpenLeavesAnotherRunsStateFolderMarker) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"another machine's working folder", root + "/other-machine-tmp/TAD0123456789ab/\r\n"},
      {"a text that names no folder", "first\r\nsecond\r\n"},
  };
  const std::string marker = StateMarkerFile(plant);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The project's folder takes no marker: the open is read-only.
    fs::create_directories(proj + "Plant.tmp/held");
    fs::create_directories(fs::path(marker).parent_path());
    WriteBytes(marker, c.text);
    ui.Clear();
    ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
    EXPECT_NE(0, mgr->ReadOnlyError);
    EXPECT_EQ(c.text, ReadBytes(marker)) << "the open wrote over the other run's marker";
    bool said = false;
    for (const TUiCall& call : ui.Calls()) said = said || call.Text.find(marker) != std::string::npos;
    EXPECT_TRUE(said) << "the open did not say the marker was left";
    ProjectRoot()->Value = 7;
    const MessageId kept = KeepChangesForRecovery();
    EXPECT_NE(0, kept) << "an ending said it kept what no marker leads to";
    EXPECT_NE(std::string::npos, GetMessageText(kept).find("another run's")) << GetMessageText(kept);
    EXPECT_EQ(c.text, ReadBytes(marker));
    EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    EXPECT_EQ(c.text, ReadBytes(marker));
    fs::remove(marker);
    fs::remove_all(proj + "Plant.tmp");
  }
}

// The project's file replaced after a run kept its changes over it (another
// copy, a pull, a restore): the question says so with both dates, and a
// hidden start, which nobody sees, takes Cancel and opens nothing.
TEST_F(ProjectOpenFilesTest, KeptChangesOverAReplacedFileAreOfferedWithBothDates) {
  KeepAnEditAndEnd();
  // The replacement: another version of the project, written later.
  const std::string aside = root + "/aside.dpk";
  fs::copy_file(plant, aside);
  const auto then = fs::last_write_time(plant);
  fs::last_write_time(aside, then + std::chrono::hours(30));
  fs::rename(aside, plant);
  GetAppInfo()->GuiMode = false;
  EXPECT_EQ(35085, OpenProjectWithRecovery(plant, -1));
  GetAppInfo()->GuiMode = true;
  EXPECT_EQ(0, LoadedItems().Count());
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  ASSERT_EQ(1u, BoxCount());
  const std::string text = ui.Calls()[0].Text;
  EXPECT_NE(std::string::npos, text.find("replaced since")) << text;
  // Both dates, a day and more apart.
  std::vector<std::string> dates;
  for (std::size_t at = text.find("written on "); at != std::string::npos; at = text.find("written on ", at + 1))
    dates.push_back(text.substr(at + 11, 19));
  ASSERT_EQ(2u, dates.size()) << text;
  EXPECT_EQ(std::string::npos, text.find('@')) << "a date left out: " << text;
  EXPECT_NE(dates[0].substr(0, 10), dates[1].substr(0, 10)) << text;
  EXPECT_EQ(5, ProjectRoot()->Value);
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
}

// Another program writes the project's file at the same size and sets its
// old time back (cp -p, rsync -t) after a run kept its changes over it: only
// the bytes tell, and the question says the file was replaced since.
TEST_F(ProjectOpenFilesTest, KeptChangesOverAFileRewrittenAlikeSayItWasReplaced) {
  KeepAnEditAndEnd();
  const auto then = fs::last_write_time(plant);
  std::string bytes = ReadBytes(plant);
  ASSERT_GT(bytes.size(), 8u);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
  {
    std::fstream out(plant, std::ios::in | std::ios::out | std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  fs::last_write_time(plant, then);
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  ASSERT_EQ(1u, BoxCount());
  EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("replaced since")) << ui.Calls()[0].Text;
  EXPECT_EQ(5, ProjectRoot()->Value);
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
}

// A second program writes the project's file while this one has it open (its
// marker was deleted by hand, or it came from another login): this run's
// save asks before it replaces that work, and No writes nothing. A second
// open while this run works is refused even without the marker.
TEST_F(ProjectOpenFilesTest, ASaveOverAnotherProgramsNewerWriteAsksFirst) {
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  ProjectRoot()->Value = 5;
  // Someone else's save, seconds later.
  const std::string theirs = root + "/theirs.dpk";
  fs::copy_file(plant, theirs);
  fs::last_write_time(theirs, fs::last_write_time(plant) + std::chrono::seconds(5));
  fs::rename(theirs, plant);
  const std::string written = ReadBytes(plant);
  ui.Clear();
  ui.QueueAnswer(IDNO);
  EXPECT_NE(0, SaveProjectFileCopy(plant, -1));
  ASSERT_EQ(1u, BoxCount());
  EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("by someone else")) << ui.Calls()[0].Text;
  EXPECT_EQ(written, ReadBytes(plant));
  ui.QueueAnswer(IDYES);
  EXPECT_EQ(0, SaveProjectFileCopy(plant, -1));
  EXPECT_NE(written, ReadBytes(plant));
  // Its own saves are its own: the next one asks nothing.
  ui.Clear();
  EXPECT_EQ(0, SaveProjectFileCopy(plant, -1));
  EXPECT_EQ(0u, BoxCount());

  // The marker deleted by hand; another program of the user's holds its
  // working folder as this one would.
  const std::string work = mgr->WorkFolder;
  AbandonOpenProject();
  fs::remove(proj + "Plant.tmp");
  const pid_t holder = HoldElsewhere(work);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(38584, OpenProjectWithRecovery(plant, -1));
  EXPECT_NE(std::string::npos, GetMessageText(38584).find(std::to_string(holder)));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(0, OpenProjectWithRecovery(plant, -1));
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
}

// A recovery killed while it stages the kept changes in a scratch folder
// leaves that folder to the next open's sweep: it still carries its own mark
// of the program's folders, not the one of the left folder it copied.
TEST_F(ProjectOpenFilesTest, ARecoveryKilledWhileStagingLeavesItsScratchToTheSweep) {
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  ProjectRoot()->Value = 5;
  ASSERT_EQ(0, KeepChangesForRecovery());
  AbandonOpenProject();
  const std::string held = root + "/held.txt";
  setenv("ORV_TEST_HOLD_AT", "recovering", 1);
  setenv("ORV_TEST_HOLD_FILE", held.c_str(), 1);
  bool staged = false;
  std::vector<std::string> scratch, unswept;
  const std::string temp = GetTempPath();
  // Looks at the temporary folder while the open is held there, as the
  // next open's sweep would once a kill had ended this one: the scratch
  // folders that hold the staged changes.
  std::thread watcher([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!(staged = ReadBytes(held) == "recovering\n") && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (const auto& e : fs::directory_iterator(temp)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("BCL", 0) != 0 || !fs::exists(e.path() / "kept-changes.note")) continue;
      scratch.push_back(name);
      const int fd = open(e.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (!IsMarkedProgramFolder(fd)) unswept.push_back(name);
      if (fd >= 0) close(fd);
    }
    WriteBytes(held + ".recovering.go", "");
  });
  ui.QueueAnswer(IDYES);
  EXPECT_EQ(0, OpenProjectWithRecovery(plant, -1));
  watcher.join();
  unsetenv("ORV_TEST_HOLD_AT");
  unsetenv("ORV_TEST_HOLD_FILE");
  ASSERT_TRUE(staged);
  EXPECT_EQ(1u, scratch.size());
  EXPECT_TRUE(unswept.empty()) << "a scratch folder no sweep takes: " << unswept.front();
  EXPECT_EQ(5, ProjectRoot()->Value);
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
}

// A recovery killed between the new folder's note and the marker (or between
// the marker and the old folder's removal) left the same changes in two
// folders: the next open removes the one no marker names, and only when it
// holds exactly what the named one holds.
TEST_F(ProjectOpenFilesTest, ARecoveryKilledMidwayLeavesNoSecondKeptFolder) {
  const std::string kept = KeepAnEditAndEnd();
  const std::string twin = root + "/tmp/TADtwin000000/", other = root + "/tmp/TADother00000/";
  // Killed while it removed the folder it took: the note goes first and the
  // marks last, so what stays is one of these, and the sweep knows each.
  const std::string noNote = root + "/tmp/TADnonote00000/", marksOnly = root + "/tmp/TADmarks000000/";
  for (const std::string& f : {twin, other, noNote, marksOnly}) {
    fs::copy(kept, f, fs::copy_options::recursive);
    fs::permissions(f, fs::perms::owner_all, fs::perm_options::replace);
  }
  WriteBytes(other + "Plant.dpk", ReadBytes(kept + "Plant.dpk") + " ");
  fs::remove(noNote + "kept-changes.note");
  for (const auto& e : fs::directory_iterator(marksOnly))
    if (e.path().filename() != "working-folder.mark" && e.path().filename() != ".orvanta-made") fs::remove(e.path());
  ui.QueueAnswer(IDCANCEL);
  EXPECT_EQ(35085, OpenProjectWithRecovery(plant, -1));
  EXPECT_FALSE(fs::exists(twin)) << "the same changes stay twice";
  EXPECT_FALSE(fs::exists(noNote)) << "a removal killed after the note stays for good";
  EXPECT_FALSE(fs::exists(marksOnly)) << "a removal killed before the marks stays for good";
  EXPECT_TRUE(fs::exists(other)) << "other changes went";
  EXPECT_TRUE(fs::exists(kept));
  fs::remove_all(other);
}

}  // namespace

namespace {

// Every recovery message against the state it names, made as users make it:
// what each start says (or does not) is what the files hold.
TEST_F(ProjectOpenFilesTest, TheRecoverySaysWhatTheFilesHold) {
  const auto reboot = [&](const char* boot) { Reboot(boot); };
  const auto saidAtOpen = [&](int answer) {
    ui.Clear();
    if (answer) ui.QueueAnswer(answer);
    EXPECT_EQ(0, OpenProjectWithRecovery(plant, -1));
    return Said();
  };
  struct Case {
    const char* Name;
    std::function<void()> Run;  // in the run that ends without a close
    const char* Boot;           // the next start's boot
    const char* Said;           // nullptr: nothing said, nothing offered
    const char* NotSaid;
    int Value;                  // the root's value after a Yes
  };
  const Case cases[] = {
      {"a power cut right after a save",
       [&] {
         ProjectRoot()->Value = 3;
         ASSERT_EQ(0, SaveProjectFileCopy(plant, -1));
       },
       "boot-2", nullptr, "were lost", 3},
      {"a power cut with nothing saved since the open", [] {}, "boot-2", nullptr, "were lost", 0},
      {"a restart told by the temporary and runtime folders emptied",
       [&] {
         ProjectRoot()->Value = 2;
         ASSERT_EQ(0, SaveProjectFileCopy(plant, -1));
       },
       "emptied", nullptr, "were lost", 2},
      {"a power cut after an ending that kept the changes in the temporary folder",
       [&] {
         ProjectRoot()->Value = 4;
         // A state folder that takes no copy: the ending keeps them in the
         // working folder, which the restart empties.
         const std::string keptRoot = XdgFolder(TXdgFolder::State) + "/orvanta/kept-changes";
         fs::remove_all(keptRoot);
         WriteBytes(keptRoot, "no folder");
         ASSERT_EQ(0, KeepChangesForRecovery());
         fs::remove(keptRoot);
       },
       "boot-2", "were lost with it", nullptr, 0},
      {"the same machine's folder gone without a reboot", [] {}, "boot-1", "which is not here", nullptr, 0},
      {"kill -9 while the ending wrote its copy",
       [&] {
         ProjectRoot()->Value = 5;
         KilledAt("keeping", [] { KeepChangesForRecovery(); });
       },
       "boot-1", "holds changes the project's file does not", "which were lost", 5},
      // Its working copy is the file: nothing to offer, nor to ask about.
      {"kill -9 after a save",
       [&] {
         ProjectRoot()->Value = 6;
         ASSERT_EQ(0, SaveProjectFileCopy(plant, -1));
       },
       "boot-1", nullptr, "not the edits made after that", 6},
      {"kill -9 of a run that changed nothing", [] {}, "boot-1", nullptr, "not the edits made after that", 0},
      {"kill -9 after a save, the file replaced since by other bytes",
       [&] {
         ProjectRoot()->Value = 7;
         ASSERT_EQ(0, SaveProjectFileCopy(plant, -1));
         WriteBytes(plant, ReadBytes(plant) + " ");
       },
       "boot-1", "not the edits made after that", "holds changes the project's file does not", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CreateProject(plant);
    setenv("ORVANTA_BOOT_ID", "boot-1", 1);
    ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
    const std::string work = MarkedFolder(plant);
    c.Run();
    AbandonOpenProject();
    if (std::string(c.Boot) == "boot-2") {
      reboot(c.Boot);
    } else if (std::string(c.Boot) == "emptied") {
      reboot("boot-1");
    } else if (!std::strstr(c.Name, "kill -9")) {
      fs::remove_all(work);
    }
    const bool gone = !fs::exists(work);
    const std::string said = saidAtOpen(c.Said && !gone ? IDYES : 0);
    if (c.Said) {
      EXPECT_NE(std::string::npos, said.find(c.Said)) << said;
    } else {
      EXPECT_EQ("", said);
    }
    if (c.NotSaid) {
      EXPECT_EQ(std::string::npos, said.find(c.NotSaid)) << said;
    }
    EXPECT_EQ(c.Value, ProjectRoot()->Value);
    if (!c.Said) {
      // Cleared, not said again at the next start after another cut.
      AbandonOpenProject();
      reboot("boot-3");
      EXPECT_EQ("", saidAtOpen(0));
      EXPECT_EQ(0, CloseProjectAndDeleteBackup());
      EXPECT_FALSE(fs::exists(proj + "Plant.tmp"));
    } else {
      EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    }
    fs::remove(proj + "Plant.tmp");
    fs::remove(proj + "BKP_Plant.dpk");
    fs::remove_all(XdgFolder(TXdgFolder::State) + "/orvanta/markers");
  }
  unsetenv("ORVANTA_BOOT_ID");
}

}  // namespace

namespace {

// Kept changes in a folder the user closed to writing (0500) are still the
// user's own and offered; a replaced file written in the same second as the
// one the changes were made over shows a date apart from it.
TEST_F(ProjectOpenFilesTest, KeptChangesInA0500FolderAndAReplacementOfTheSameSecond) {
  std::string kept = KeepAnEditAndEnd();
  ASSERT_EQ(0, chmod(kept.c_str(), 0500));
  std::string said = [&] {
    ui.Clear();
    ui.QueueAnswer(IDYES);
    EXPECT_EQ(0, OpenProjectWithRecovery(plant, -1));
    return ui.Calls().empty() ? std::string() : std::string(ui.Calls()[0].Text);
  }();
  EXPECT_NE(std::string::npos, said.find("Recover them?")) << said;
  EXPECT_EQ(std::string::npos, said.find("other users may enter it")) << said;
  EXPECT_EQ(5, ProjectRoot()->Value);
  EXPECT_FALSE(fs::exists(kept)) << "taken, the kept folder goes";
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());

  kept = KeepAnEditAndEnd();
  // The replacement written in the second of the version the changes were
  // made over, as their note gives it ("<seconds>.<nanoseconds> <size>").
  const std::string note = ReadBytes(kept + "kept-changes.note");
  const std::string over = note.substr(note.find('\n') + 1);
  long long seconds = 0, nanoseconds = 0;
  ASSERT_EQ(2, std::sscanf(over.c_str(), "%lld.%lld", &seconds, &nanoseconds)) << note;
  const std::string aside = root + "/aside.dpk";
  fs::copy_file(plant, aside);
  const long long other = nanoseconds < 500000000 ? nanoseconds + 300000000 : nanoseconds - 300000000;
  const timespec times[2] = {{static_cast<time_t>(seconds), static_cast<long>(other)},
                             {static_cast<time_t>(seconds), static_cast<long>(other)}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, aside.c_str(), times, 0));
  fs::rename(aside, plant);
  ui.Clear();
  ui.QueueAnswer(IDCANCEL);
  EXPECT_EQ(35085, OpenProjectWithRecovery(plant, -1));  // left closed, kept for later
  ASSERT_EQ(1u, BoxCount());
  said = ui.Calls()[0].Text;
  std::vector<std::string> dates;
  for (std::size_t at = said.find("written on "); at != std::string::npos; at = said.find("written on ", at + 1))
    dates.push_back(said.substr(at + 11, said.find_first_of(" (", at + 11 + 19) - at - 11));
  ASSERT_EQ(2u, dates.size()) << said;
  EXPECT_EQ(dates[0].substr(0, 19), dates[1].substr(0, 19)) << "one second";
  EXPECT_NE(dates[0], dates[1]) << said;
}

// An ending killed before its kept folder had its mark leaves the folder
// empty or with the mark's unfinished temporary: the next start removes it.
// A folder with its mark, or one an ending still holds, stays.
TEST_F(ProjectOpenFilesTest, KeptFoldersAnEndingLeftWithoutTheirMarkGo) {
  const std::string keptRoot = XdgFolder(TXdgFolder::State) + "/orvanta/kept-changes/";
  fs::create_directories(keptRoot);
  chmod((XdgFolder(TXdgFolder::State) + "/orvanta").c_str(), 0700);
  chmod(keptRoot.c_str(), 0700);
  struct Case { const char* Name; std::vector<std::string> Files; bool Held; bool Goes; } cases[] = {
      {"TADempty", {}, false, true},
      {"TADtemp", {"working-folder.mark.Ab3dEf~"}, false, true},
      {"TADmarked", {"working-folder.mark"}, false, false},
      {"TADother", {"working-folder.mark.Ab3dEf~", "Plant.dpk"}, false, false},
      {"TADheld", {"working-folder.mark.Zz9yXx~"}, true, false},
  };
  std::vector<pid_t> holders;
  for (const Case& c : cases) {
    fs::create_directory(keptRoot + c.Name);
    chmod((keptRoot + c.Name).c_str(), 0700);
    for (const std::string& f : c.Files) WriteBytes(keptRoot + c.Name + "/" + f, "x");
    if (c.Held) holders.push_back(HoldElsewhere(keptRoot + c.Name));
  }
  RemoveEndedRunsLeftovers();
  for (const Case& c : cases) EXPECT_EQ(c.Goes, !fs::exists(keptRoot + c.Name)) << c.Name;
  for (const pid_t holder : holders) {
    ASSERT_GT(holder, 0);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
  }
}

}  // namespace

namespace {

// A recovery whose project folder took no marker leaves the changes it took
// twice: in the folder the marker beside the project still names, and in the
// one the state folder's marker names. Once the first is taken, the second
// goes with it: the next start after the save offers nothing.
TEST_F(ProjectOpenFilesTest, ASecondCopyOfTakenChangesGoesWithThem) {
  const std::string first = KeepAnEditAndEnd();
  ASSERT_FALSE(first.empty());
  const std::string second = fs::path(first).parent_path().parent_path().string() + "/TADsecondcopy01/";
  fs::create_directory(second);
  chmod(second.c_str(), 0700);
  for (const auto& entry : fs::directory_iterator(first)) fs::copy_file(entry.path(), second + entry.path().filename().string());
  const std::string marker = StateMarkerFile(plant);
  fs::create_directories(fs::path(marker).parent_path());
  WriteBytes(marker, second + "\r\n");
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  EXPECT_EQ(5, ProjectRoot()->Value);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second)) << "the second copy stayed";
  ASSERT_EQ(0, SaveProjectFileCopy(plant, -1));
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
  ui.Clear();
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  EXPECT_EQ(0u, BoxCount()) << ui.Calls()[0].Text;
  EXPECT_EQ(5, ProjectRoot()->Value);
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
}

}  // namespace

namespace {

// The project's folder made read-only (a read-only mount of it) for as long
// as this lives, so that no marker beside the project can be written or
// removed.
struct TReadOnlyFolder {
  std::string path;
  bool made = false;
  explicit TReadOnlyFolder(const std::string& folder) : path(folder) {
    made = ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (made && ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) Undo();
  }
  void Undo() {
    if (made) ::umount2(path.c_str(), MNT_DETACH);
    made = false;
  }
  ~TReadOnlyFolder() { Undo(); }
};

// The project's folder shown at a second path by a bind mount (a container's
// volume, a shared folder mounted twice) for as long as this lives.
struct TBoundFolder {
  std::string path;
  bool made = false;
  TBoundFolder(const std::string& folder, const std::string& at) : path(at) {
    fs::create_directories(at);
    made = ::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~TBoundFolder() {
    if (made) ::umount2(path.c_str(), MNT_DETACH);
  }
};

// Through a bind mount no link resolves, the project is the one its marker
// and kept changes name: they are offered and taken as at its own path,
// where a copy of its folder is told the changes are another project's.
TEST_F(ProjectOpenFilesTest, KeptChangesAreOfferedThroughABindMountOfTheProjectsFolder) {
  ORV_SKIP_WITHOUT(orvtest::TFacility::Mount);
  const std::string kept = KeepAnEditAndEnd();
  const TBoundFolder bound(proj, root + "/bound/");
  ASSERT_TRUE(bound.made) << std::strerror(errno);
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ASSERT_EQ(0, OpenProjectWithRecovery(bound.path + "Plant.dpk", -1));
  ASSERT_EQ(1u, BoxCount());
  EXPECT_NE(std::string::npos, ui.Calls()[0].Text.find("Recover them?")) << ui.Calls()[0].Text;
  EXPECT_EQ(std::string::npos, ui.Calls()[0].Text.find("a copy of its folder")) << ui.Calls()[0].Text;
  EXPECT_EQ(5, ProjectRoot()->Value);
  EXPECT_FALSE(fs::exists(kept)) << "taken, the kept folder goes";
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
}

// Recovered changes of a project whose folder is read-only through the
// recovery, settled by every road that drops their copy: the marker beside
// the project, which nothing could remove, never makes a later start say
// they were lost, nor offer them again; a newer ending's copy is offered
// alone; once the folder takes writes again, the marker goes.
TEST_F(ProjectOpenFilesTest, ChangesSettledBehindAMarkerNoneCouldRemoveAreNeverSaidLost) {
  ORV_SKIP_WITHOUT(orvtest::TFacility::Mount);
  const std::string elsewhere = root + "/elsewhere/";
  struct Row {
    const char* road;
    int answer;                    // to the recovery's question
    std::function<void()> settle;  // what the run does with the recovered changes
    int offered;                   // the value a later start offers (0: nothing)
  };
  const Row rows[] = {
      {"Save As elsewhere", IDYES,
       [&] {
         ASSERT_EQ(0, SaveProjectFile(elsewhere + "New.dpk", -1));
         ASSERT_EQ(0, CloseProjectAndDeleteBackup());
       },
       0},
      {"a close that let them go", IDYES, [&] { ASSERT_EQ(0, CloseProjectAndDeleteBackup()); }, 0},
      {"No to the recovery", IDNO, [&] { ASSERT_EQ(0, CloseProjectAndDeleteBackup()); }, 0},
      {"a newer ending", IDYES,
       [&] {
         ProjectRoot()->Value = 6;
         ASSERT_EQ(0, KeepChangesForRecovery());
         AbandonOpenProject();
       },
       6},
  };
  setenv("ORVANTA_BOOT_ID", "boot-1", 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.road);
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    CreateProject(plant);
    const std::string k1 = KeepAnEditAndEnd();
    // A folder held from before the mount would still take writes.
    mgr->FolderHold.reset();
    TReadOnlyFolder readOnly(proj);
    ASSERT_TRUE(readOnly.made);
    ui.Clear();
    ui.QueueAnswer(row.answer);
    ui.QueueAnswer(IDOK);
    ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
    ASSERT_NE(0, mgr->ReadOnlyError);
    EXPECT_EQ(row.answer == IDYES ? 5 : 0, ProjectRoot()->Value);
    row.settle();
    EXPECT_FALSE(fs::exists(k1)) << "the recovered copy outlived its changes";
    EXPECT_EQ(k1 + "\r\n", ReadBytes(proj + "Plant.tmp")) << "the read-only folder's marker changed";
    Reboot("boot-2");
    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start == 0 ? "the next start" : "the start after");
      ui.Clear();
      if (row.offered && start == 0) ui.QueueAnswer(IDYES);
      ui.QueueAnswer(IDOK);
      ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
      const std::string said = Said();
      for (const char* untrue : {"were lost", "is not here", "is not a working folder of yours", "left as it is"})
        EXPECT_EQ(std::string::npos, said.find(untrue)) << untrue << ": " << said;
      EXPECT_EQ(row.offered && start == 0, said.find("Recover them?") != std::string::npos) << said;
      EXPECT_EQ(start == 0 ? row.offered : 0, ProjectRoot()->Value);
      EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    }
    if (std::string(row.road) == "Save As elsewhere") {
      ui.Clear();
      ASSERT_EQ(0, OpenProjectWithRecovery(elsewhere + "New.dpk", -1));
      EXPECT_EQ(5, ProjectRoot()->Value) << "the Save As file does not hold the changes";
      EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    }
    // Writable again: the marker that led nowhere goes at the next open.
    readOnly.Undo();
    ui.Clear();
    ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
    EXPECT_EQ("", Said());
    EXPECT_EQ(mgr->WorkFolder + "\r\n", ReadBytes(proj + "Plant.tmp"));
    EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    EXPECT_FALSE(fs::exists(proj + "Plant.tmp"));
    const std::string settled = XdgFolder(TXdgFolder::State) + "/orvanta/settled";
    EXPECT_TRUE(!fs::exists(settled) || fs::is_empty(settled)) << "a settled record outlived its marker";
    const std::string kept = XdgFolder(TXdgFolder::State) + "/orvanta/kept-changes";
    EXPECT_TRUE(!fs::exists(kept) || fs::is_empty(kept)) << "a copy of settled changes stayed";
  }
  unsetenv("ORVANTA_BOOT_ID");
}

}  // namespace

namespace {

// What another user's live run leaves where this user cannot look (a folder
// closed to them on the way to the working folder a marker names, a process
// whose descriptors they may not read) is never taken over, deleted or said
// lost: the marker is said as one this user cannot judge and left as it
// is, and a run that may still work on the project refuses the open. Root
// looks into everything, so the checks run again as nobody.
TEST_F(ProjectOpenFilesTest, ARunNoneCanLookIntoIsNeitherTakenOverNorSaidLost) {
  const std::string given = as_ordinary_user::ChildFolder();
  if (given.empty()) {
    if (const std::string why = orvtest::Missing(orvtest::TFacility::OtherUser); !why.empty()) {
      std::printf("[ SKIPPED  ] another user's run: %s\n", why.c_str());
      return;
    }
    char made[] = "/tmp/orv-unjudged-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string base = made;
    // Another user's run of root's: its working folder behind a folder
    // closed to nobody.
    const std::string live = base + "/closed/TADlive/";
    fs::create_directories(live);
    WriteBytes(live + "Plant.dpk", "their changes");
    // nobody's project, moved since its working folder was made, which a
    // process nobody may not look into holds, with the project's folder.
    fs::create_directories(base + "/proj");
    fs::copy_file(plant, base + "/proj/Plant.dpk");
    const std::string moved = base + "/tmp/TADmoved/";
    fs::create_directories(moved);
    const std::string mark = TProjectFileManager::WorkFolderMarkText(base + "/old/Plant.dpk");
    WriteBytes(moved + TProjectFileManager::kWorkFolderMark, mark);
    WriteBytes(moved + "Plant.dpk", "another version");
    as_ordinary_user::GiveToNobody(base);
    ASSERT_EQ(0, chown((base + "/closed").c_str(), 0, 0));
    ASSERT_EQ(0, chmod((base + "/closed").c_str(), 0700));
    ASSERT_EQ(0, chmod(moved.c_str(), 0700));
    ASSERT_EQ(0, chmod(base.c_str(), 0755));
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t holder = fork();
    if (holder == 0) {
      const int folder = open((base + "/proj").c_str(), O_RDONLY | O_DIRECTORY);
      const int work = open(moved.c_str(), O_RDONLY | O_DIRECTORY);
      const char ok = folder >= 0 && work >= 0 && flock(work, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &ok, 1);
      pause();
      _exit(0);
    }
    char ok = 0;
    ASSERT_GT(holder, 0);
    EXPECT_EQ(1, read(ready[0], &ok, 1));
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ('y', ok);
    EXPECT_EQ("", as_ordinary_user::RunCurrentTest(base));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ("their changes", ReadBytes(live + "Plant.dpk"));
    EXPECT_EQ("another version", ReadBytes(moved + "Plant.dpk"));
    fs::remove_all(base);
    return;
  }
  const std::string marker = given + "/closed/TADlive/\r\n";
  WriteBytes(proj + "Plant.tmp", marker);
  ui.Clear();
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  const std::string said = Said();
  for (const char* untrue : {"were lost", "is not here"}) EXPECT_EQ(std::string::npos, said.find(untrue)) << said;
  EXPECT_NE(std::string::npos, said.find("closed to you")) << said;
  EXPECT_EQ(marker, ReadBytes(proj + "Plant.tmp")) << "another user's marker was written";
  EXPECT_EQ(0, CloseProjectAndDeleteBackup());
  EXPECT_EQ(marker, ReadBytes(proj + "Plant.tmp")) << "another user's marker went with this run's close";

  setenv("TMPDIR", (given + "/tmp").c_str(), 1);
  ui.Clear();
  EXPECT_EQ(38584, OpenProjectWithRecovery(given + "/proj/Plant.dpk", -1)) << Said();
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
}

}  // namespace

namespace {

// Recovered changes whose run was killed before a save, then a restart that
// emptied the temporary folder: whatever stands at the name of that run's
// working folder by then (nothing, a folder or a link another user put
// there, a folder of the user's that is no working folder) is not the
// folder the run worked in, and the changes' copy in the state folder is
// offered all the same, every start until they are taken and saved, and
// nothing says them lost or another's: also where the project's folder
// takes no write at the restart (a read-only mount), so that no marker
// beside it can be pointed at the copy, and the run that takes them is
// killed as well.
TEST_F(ProjectOpenFilesTest, RecoveredChangesAreOfferedWhateverStandsWhereTheirRunWorked) {
  const uid_t other = as_ordinary_user::UnusedUid();
  // The temporary folders planted over, and the session's own after them.
  std::vector<std::string> sessions;
  const auto newSession = [&](const std::string& planted) {
    sessions.push_back(planted);
    const std::string tmp = root + "/tmp-" + std::to_string(sessions.size());
    fs::create_directories(tmp);
    fs::permissions(tmp, fs::perms::owner_all, fs::perm_options::replace);
    setenv("TMPDIR", tmp.c_str(), 1);
  };
  struct Row {
    const char* stands;
    bool needsOther;
    std::function<void(const std::string& at)> plant;
  };
  const Row rows[] = {
      {"nothing", false, [](const std::string&) {}},
      {"another user's folder", true,
       [&](const std::string& at) {
         ASSERT_EQ(0, mkdir(at.c_str(), 0700));
         ASSERT_EQ(0, lchown(at.c_str(), other, other));
       }},
      {"another user's link to a folder of the user's", true,
       [&](const std::string& at) {
         ASSERT_EQ(0, symlink(root.c_str(), at.c_str()));
         ASSERT_EQ(0, lchown(at.c_str(), other, other));
       }},
      {"a folder of the user's without the mark", false,
       [&](const std::string& at) { ASSERT_EQ(0, mkdir(at.c_str(), 0700)); }},
      // A temporary folder of the session's own (/tmp/<name>), which the
      // restart took whole: another user's folder or link stands at its
      // name, and the next session has one of its own elsewhere.
      {"another user's folder where the run's temporary folder was", true,
       [&](const std::string& at) {
         const std::string tmp = fs::path(at).parent_path().string();
         fs::remove_all(tmp);
         ASSERT_EQ(0, mkdir(tmp.c_str(), 0700));
         ASSERT_EQ(0, lchown(tmp.c_str(), other, other));
         newSession(tmp);
       }},
      {"another user's link where the run's temporary folder was", true,
       [&](const std::string& at) {
         const std::string tmp = fs::path(at).parent_path().string();
         fs::remove_all(tmp);
         ASSERT_EQ(0, symlink("/", tmp.c_str()));
         ASSERT_EQ(0, lchown(tmp.c_str(), other, other));
         newSession(tmp);
       }},
  };
  const std::string noMount = orvtest::Missing(orvtest::TFacility::Mount);
  for (const bool readOnly : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.stands) + (readOnly ? ", the project's folder read-only" : ""));
      if (row.needsOther && other == 0) {
        std::printf("[ SKIPPED  ] %s: %s\n", row.stands, orvtest::Missing(orvtest::TFacility::OtherUser).c_str());
        continue;
      }
      if (readOnly && !noMount.empty()) {
        std::printf("[ SKIPPED  ] %s, read-only: %s\n", row.stands, noMount.c_str());
        continue;
      }
      fs::remove_all(XdgFolder(TXdgFolder::State) + "/orvanta");
      CreateProject(plant);
      setenv("ORVANTA_BOOT_ID", "boot-1", 1);
      KeepAnEditAndEnd();
      std::vector<std::string> planted;
      std::optional<TReadOnlyFolder> folder;
      for (int kill = 0; kill < 2; ++kill) {
        SCOPED_TRACE(kill == 0 ? "the first recovery killed" : "the second recovery killed");
        ui.Clear();
        ui.QueueAnswer(IDYES);
        ui.QueueAnswer(IDOK);
        ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
        ASSERT_EQ(5, ProjectRoot()->Value);
        const std::string work = mgr->WorkFolder;
        mgr->FolderHold.reset();
        AbandonOpenProject();  // kill -9
        Reboot(kill == 0 ? "boot-2" : "boot-3");
        planted.push_back(work.substr(0, work.size() - 1));
        row.plant(planted.back());
        if (readOnly && !folder) {
          folder.emplace(proj);
          ASSERT_TRUE(folder->made);
        }
        ui.Clear();
        ui.QueueAnswer(IDCANCEL);
        EXPECT_EQ(35085, OpenProjectWithRecovery(plant, -1));
        const std::string said = Said();
        EXPECT_NE(std::string::npos, said.find("Recover them?")) << said;
        for (const char* untrue : {"were lost", "another user", "is not a working folder", "left as it is", "link"})
          EXPECT_EQ(std::string::npos, said.find(untrue)) << untrue << ": " << said;
      }
      folder.reset();
      ui.Clear();
      ui.QueueAnswer(IDYES);
      ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
      EXPECT_NE(std::string::npos, Said().find("Recover them?")) << Said();
      for (const char* untrue : {"were lost", "another user", "is not a working folder", "left as it is", "link"})
        EXPECT_EQ(std::string::npos, Said().find(untrue)) << untrue << ": " << Said();
      EXPECT_EQ(5, ProjectRoot()->Value);
      SaveAndFindNothingLeft(5);
      for (const std::string& at : planted) fs::remove_all(at);
      for (const std::string& tmp : sessions) fs::remove_all(tmp);
      sessions.clear();
      fs::create_directories(root + "/tmp");
      setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    }
  }
  unsetenv("ORVANTA_BOOT_ID");
}

}  // namespace

namespace {

// What a recovery leaves behind is one copy of the changes, wherever the
// project's folder went: the working folder of the run that kept them (its
// copy of the changes went to the state folder) goes with the recovery,
// also of a project whose folder moved since.
TEST_F(ProjectOpenFilesTest, ARecoveryLeavesNoSecondCopyOfTheChanges) {
  const std::string moved = root + "/moved/";
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "the folder moved" : "in place");
    fs::remove_all(moved);
    CreateProject(plant);
    ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
    const std::string first = mgr->WorkFolder;
    ProjectRoot()->Value = 5;
    ASSERT_EQ(0, KeepChangesForRecovery());
    AbandonOpenProject();
    const std::string project = move ? moved + "Plant.dpk" : plant;
    if (move) fs::rename(proj, moved);
    ui.Clear();
    ui.QueueAnswer(IDYES);
    ASSERT_EQ(0, OpenProjectWithRecovery(project, -1));
    EXPECT_EQ(5, ProjectRoot()->Value);
    EXPECT_FALSE(fs::exists(first)) << "the first run's working folder stayed";
    std::size_t copies = 0;
    for (const std::string& place : {root + "/tmp", XdgFolder(TXdgFolder::State) + "/orvanta/kept-changes"}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(place, ec))
        if (fs::exists(e.path() / "Plant.dpk") && e.path().string() + "/" != mgr->WorkFolder) ++copies;
    }
    EXPECT_EQ(1u, copies) << "the recovered changes' one copy in the state folder";
    EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    if (move) fs::rename(moved, proj);
  }
}

// A run killed right after a save, its project's folder moved, then a
// power cut: the folder the marker names held only the file's copy, and the
// moved project's next start says nothing of it.
TEST_F(ProjectOpenFilesTest, AMovedProjectAfterAPowerCutThatLostNothingSaysNothing) {
  const std::string moved = root + "/moved/";
  setenv("ORVANTA_BOOT_ID", "boot-1", 1);
  ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
  ProjectRoot()->Value = 3;
  ASSERT_EQ(0, SaveProjectFileCopy(plant, -1));
  mgr->FolderHold.reset();
  AbandonOpenProject();
  fs::rename(proj, moved);
  Reboot("boot-2");
  for (int start = 0; start < 2; ++start) {
    ui.Clear();
    RemoveEndedRunsLeftovers();  // the start's own sweep, before any open
    ASSERT_EQ(0, OpenProjectWithRecovery(moved + "Plant.dpk", -1));
    EXPECT_EQ("", Said());
    EXPECT_EQ(3, ProjectRoot()->Value);
    EXPECT_EQ(0, CloseProjectAndDeleteBackup());
  }
  EXPECT_FALSE(fs::exists(moved + "Plant.tmp"));
  fs::rename(moved, proj);
  unsetenv("ORVANTA_BOOT_ID");
}

}  // namespace

namespace {

// The project's folder stops taking writes while the project is open (a
// read-only remount, its disk full, 0555, the folder replaced by a file):
// its save fails, and the ending that follows keeps the changes in the
// state folder all the same, says where, and every later start (a restart
// between, or not; the folder still refusing, then mended) offers them and
// says only what the files hold, until a save; then nothing is left over.
TEST_F(ProjectOpenFilesTest, AnEndingKeepsTheChangesWhereverTheProjectsFolderRefusesWrites) {
  struct Row {
    const char* refusal;
    std::optional<orvtest::TFacility> needs;
    bool noticed;  // the ending says where it kept them: the marker beside could not name them
  };
  const Row rows[] = {
      {"a read-only remount", orvtest::TFacility::Mount, true},
      {"its disk full", orvtest::TFacility::Mount, true},
      {"0555", orvtest::TFacility::ModesDeny, true},
      // The run works on in the folder it holds, wherever that went.
      {"the folder replaced by a file", std::nullopt, false},
  };
  const std::string aside = root + "/aside";
  const std::string state = XdgFolder(TXdgFolder::State) + "/orvanta/";
  for (const bool restart : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.refusal) + (restart ? ", a restart after the ending" : ""));
      if (const std::string missing = row.needs ? orvtest::Missing(*row.needs) : std::string(); !missing.empty()) {
        std::printf("[ SKIPPED  ] %s: %s\n", row.refusal, missing.c_str());
        continue;
      }
      fs::remove_all(state);
      setenv("ORVANTA_BOOT_ID", "boot-1", 1);
      // The project on a disk of its own, which a remount makes read-only
      // for every road to it, the folder the run holds too.
      std::optional<orvtest::TSmallDisk> disk;
      if (row.needs == orvtest::TFacility::Mount) disk.emplace(proj.substr(0, proj.size() - 1), 512);
      CreateProject(plant);
      const auto refuse = [&] {
        const std::string r = row.refusal;
        if (r == "a read-only remount") {
          ASSERT_TRUE(disk->SetReadOnly(true));
        } else if (r == "its disk full") {
          disk->Fill();
        } else if (r == "0555") {
          ASSERT_EQ(0, chmod(proj.c_str(), 0555));
        } else {
          fs::rename(proj, aside);
          WriteBytes(proj.substr(0, proj.size() - 1), "a file where the folder was");
        }
      };
      const auto mend = [&] {
        const std::string r = row.refusal;
        if (r == "a read-only remount") disk->SetReadOnly(false);
        if (r == "its disk full") disk->Free();
        if (r == "0555") chmod(proj.c_str(), 0755);
        if (r == "the folder replaced by a file" && fs::exists(aside)) {
          fs::remove(proj.substr(0, proj.size() - 1));
          fs::rename(aside, proj);
        }
      };
      ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
      ProjectRoot()->Value = 5;
      refuse();
      ASSERT_EQ(0, KeepChangesForRecovery());
      const std::string notice = KeptChangesNotice();
      if (row.noticed) {
        EXPECT_NE(std::string::npos, notice.find(state + "kept-changes/TAD")) << notice;
        EXPECT_NE(std::string::npos, notice.find("takes no writes any more")) << notice;
      } else {
        EXPECT_EQ("", notice);
      }
      mgr->FolderHold.reset();
      AbandonOpenProject();
      if (restart) Reboot("boot-2");
      // The next start, the folder still refusing (one replaced by a file
      // holds no project to open: put back first); the one after, mended.
      if (std::string(row.refusal) == "the folder replaced by a file") mend();
      for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "the next start" : "the start after it, the folder mended");
        ui.Clear();
        ui.QueueAnswer(IDYES);
        ui.QueueAnswer(IDOK);
        ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
        const std::string said = Said();
        EXPECT_NE(std::string::npos, said.find("Recover them?")) << said;
        for (const char* untrue : {"were lost", "is not here", "left as it is", "another user", "was not closed"})
          EXPECT_EQ(std::string::npos, said.find(untrue)) << untrue << ": " << said;
        ASSERT_NE(nullptr, ProjectRoot());
        EXPECT_EQ(5, ProjectRoot()->Value);
        if (start == 1) break;
        // Killed, then the folder mended.
        mgr->FolderHold.reset();
        AbandonOpenProject();
        mend();
        if (restart) Reboot("boot-3");
      }
      SaveAndFindNothingLeft(5);
      mend();
      disk.reset();
    }
  }
  unsetenv("ORVANTA_BOOT_ID");
}

}  // namespace

namespace {

// The state folder full, or read-only, when an ending keeps the changes: no
// copy of them there outlives a restart, and the ending says they are only
// in the working folder. The next start without a restart offers them; after
// one, it says they were lost with that folder, never nothing.
TEST_F(ProjectOpenFilesTest, AnEndingWhoseStateFolderTakesNoCopySaysSoAndARestartSaysTheyWereLost) {
  ORV_SKIP_WITHOUT(orvtest::TFacility::Mount);
  struct Row {
    const char* refusal;
    bool restart;
  };
  const Row rows[] = {{"its disk full", false}, {"its disk full", true}, {"a read-only remount", false}};
  const std::string state = XdgFolder(TXdgFolder::State) + "/orvanta";
  for (const Row& row : rows) {
    const bool full = std::string(row.refusal) == "its disk full";
    SCOPED_TRACE(std::string("the state folder: ") + row.refusal + (row.restart ? ", a restart after the ending" : ""));
    fs::remove_all(state);
    setenv("ORVANTA_BOOT_ID", "boot-1", 1);
    CreateProject(plant);
    {
      const orvtest::TSmallDisk disk(state, 256);
      ASSERT_TRUE(disk.Mounted());
      ASSERT_EQ(0, chmod(state.c_str(), 0700));
      ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
      ProjectRoot()->Value = 5;
      if (full)
        disk.Fill();
      else
        ASSERT_TRUE(disk.SetReadOnly(true));
      ASSERT_EQ(0, KeepChangesForRecovery());
      const std::string notice = KeptChangesNotice();
      EXPECT_NE(std::string::npos, notice.find("were kept only in " + root + "/tmp/TAD")) << notice;
      mgr->FolderHold.reset();
      AbandonOpenProject();
      if (full)
        disk.Free();
      else
        disk.SetReadOnly(false);
      if (row.restart) Reboot("boot-2");
      ui.Clear();
      ui.QueueAnswer(IDYES);
      ui.QueueAnswer(IDOK);
      ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
      const std::string said = Said();
      ASSERT_NE(nullptr, ProjectRoot());
      if (row.restart) {
        EXPECT_NE(std::string::npos, said.find("were lost with it")) << said;
        EXPECT_NE(5, ProjectRoot()->Value);
      } else {
        EXPECT_NE(std::string::npos, said.find("Recover them?")) << said;
        EXPECT_EQ(5, ProjectRoot()->Value);
      }
      EXPECT_EQ(0, CloseProjectAndDeleteBackup());
    }
    fs::remove(proj + "Plant.tmp");
    fs::remove(proj + "BKP_Plant.dpk");
  }
  unsetenv("ORVANTA_BOOT_ID");
}

}  // namespace

namespace {

// Recovered changes, edited further, and the ending that keeps them killed
// once their working copy is written (before its note, or while it fills
// their new copy in the state folder): without a restart the working
// folder holds the newest edits whole and is offered; after one, only the
// older copy is left, offered with the word that the edits since were
// lost. Either way one copy is left once they are saved.
TEST_F(ProjectOpenFilesTest, AnEndingKilledBeforeItsCopyWasWholeOffersWhatIsLeftAndSaysWhatWasLost) {
  for (const char* step : {"keeping", "keeping-copy"})
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(std::string("killed at ") + step + (restart ? ", a restart after the kill" : ", no restart"));
    fs::remove_all(XdgFolder(TXdgFolder::State) + "/orvanta");
    CreateProject(plant);
    setenv("ORVANTA_BOOT_ID", "boot-1", 1);
    KeepAnEditAndEnd();
    ui.Clear();
    ui.QueueAnswer(IDYES);
    ASSERT_EQ(0, OpenProjectWithRecovery(plant, -1));
    ProjectRoot()->Value = 6;
    KilledAt(step, [] { KeepChangesForRecovery(); });
    if (restart) Reboot("boot-2");
    for (int start = 0; start < 2; ++start) {
      ui.Clear();
      ui.QueueAnswer(start == 0 ? IDCANCEL : IDYES);
      EXPECT_EQ(start == 0 ? 35085 : 0, OpenProjectWithRecovery(plant, -1));
      const std::string said = Said();
      EXPECT_NE(std::string::npos, said.find("Recover them?")) << said;
      EXPECT_EQ(restart, said.find("the edits made after the changes offered below were kept were lost") !=
                             std::string::npos)
          << said;
    }
    EXPECT_EQ(restart ? 5 : 6, ProjectRoot()->Value);
    SaveAndFindNothingLeft(restart ? 5 : 6);
  }
  unsetenv("ORVANTA_BOOT_ID");
}

}  // namespace
