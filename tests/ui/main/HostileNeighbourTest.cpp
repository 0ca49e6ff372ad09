// Another user of the same machine plants things where the user works: in
// a shared folder (sticky, as /tmp is) on the path the user names, in the
// temporary folder, in a shared state or runtime folder. Every command that
// takes a path or reads a state file is run against every planted thing, as
// the window runs it; none may write, delete or read into the user's own
// files through what was planted, take what another user planted for the
// user's, or hang on it. The other user is a child process dropped to a uid
// no account has, so the table runs as root only.
#include "MainWindowSupport.h"
#include "SpawnSupport.h"

#include "FileTestSupport.h"

#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "core/InstalledPrograms.h"
#include "core/KeptTexts.h"
#include "compiler/target/ObjectCache.h"
#include "items/GroupFiles.h"
#include "sys/AsOrdinaryUser.h"
#include "support/TestIsolation.h"
#include "sys/FileUtils.h"
#include "sys/ShellFolders.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "vars/VarGridRules.h"
#include "vars/VarsMan.h"
#include "compiler/iec/IECDataDef.h"

#include <QStandardPaths>

#include <ifaddrs.h>
#include <net/if.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using mainwindowtest::PumpAll;
using as_ordinary_user::AsOtherUser;
using as_ordinary_user::UnusedUid;

// Every file below `folder`, its bytes and mode: what the user had must
// stay exactly so.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    const std::string key = fs::relative(it->path(), folder).string() + " " + std::to_string(st.st_mode);
    files[key] = it->is_regular_file() ? orvtest::ReadAll(it->path()) : std::string();
  }
  return files;
}

// The names (with their modes) that `after` holds otherwise than `before`.
std::string Changed(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
  std::string changed;
  for (const auto& [name, bytes] : before)
    if (!after.count(name) || after.at(name) != bytes) changed += " " + name;
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) changed += " +" + name;
  return changed;
}

// Runs `plant` as the other user with the open folder `at`, the only way
// that user reaches into the test's folders.
bool PlantIn(const std::string& folder, const std::function<bool(int at)>& plant) {
  const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return false;
  const bool done = AsOtherUser([&] { return plant(at); });
  ::close(at);
  return done;
}

// The other user's process holding a lock on their folder `name` of
// `folder` while it lives.
class TOthersLock {
 public:
  TOthersLock(const std::string& folder, const std::string& name) {
    int ready[2];
    // Close-on-exec: a program the test starts meanwhile must not keep them open.
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release_, O_CLOEXEC) != 0) return;
    const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const uid_t uid = UnusedUid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Its own copy of the release end would keep it waiting for ever.
      ::close(release_[1]);
      ::close(ready[0]);
      if (!as_ordinary_user::DropToOtherUser(uid)) ::_exit(2);
      const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      (void)!::write(ready[1], "y", 1);
      char c;
      (void)!::read(release_[0], &c, 1);
      ::_exit(0);
    }
    ::close(at);
    ::close(ready[1]);
    ::close(release_[0]);
    char c = 0;
    held_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~TOthersLock() {
    ::close(release_[1]);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool Held() const { return held_; }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool held_ = false;
};

// The window, with a step of the other user's run as it is asked to open a
// project, before it does; the step stays until it says it did its work.
class THostileMain : public TfmMain {
 public:
  using TfmMain::TfmMain;
  std::function<bool()> AtOpen;
  void WndProc(TMessage& Message) override {
    if (Message.Msg == WM_PROJECT_LOAD && AtOpen && AtOpen()) AtOpen = nullptr;
    TfmMain::WndProc(Message);
  }
};

class HostileNeighbourTest : public mainwindowtest::TMainWindowFixture<THostileMain> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    // The user's project, and its files in plain form, to copy into each case.
    fs::create_directories(root + "template/plain");
    SendPath(WM_PROJECT_CREATE, root + "template/Plant.dpk");
    ASSERT_EQ(0, GetProjectFileManager()->LastResult);
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    PumpAll();
    fs::copy_file(root + "template/Plant.dpk", root + "template/plain/Plant.dpk");
    ASSERT_EQ(0, Fire("MaUnpackProject", root + "template/plain/Plant.dpk"));
    fs::remove(root + "template/plain/Plant.dpk");
    ui.Clear();
  }

  LRESULT SendPath(UINT msg, const std::string& path) {
    const LRESULT r = TModelHandlers::SendProjectPath(form->Handle(), msg, 0, path);
    PumpAll();
    return r;
  }
  // A command as a script fires it, with its path.
  int Fire(const char* command, const std::string& path) {
    TAnsiMarshallWriter writer;
    if (!path.empty()) writer.PutString(path);
    TCommandQueue* queue = GetCommandQueue()->Queue;
    const int id = queue->EnqueueCommand(FindAppCommandId(command), writer.Text);
    int result = -1;
    if (queue->WaitResult(id, 60000, result) != 0) return -1;
    PumpAll();
    return result;
  }
  // The project open in a private folder of the case, for the commands
  // that work on an open project.
  void OpenOwnProject(const std::string& at) {
    fs::create_directories(at);
    fs::copy_file(root + "template/Plant.dpk", at + "/Plant.dpk");
    ASSERT_EQ(0, SendPath(WM_PROJECT_LOAD, at + "/Plant.dpk"));
  }
  void CloseProject() {
    form->FSaveAnswer = 2;
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    form->FSaveAnswer = 0;
    PumpAll();
  }
};

// The folders of one case: the user's private folder, a shared folder with a
// shared folder in it, both sticky as /tmp is, and a shared temporary folder.
struct TCase {
  std::string base, mine, share, inner, temp;
  explicit TCase(const std::string& folder)
      : base(folder), mine(folder + "mine"), share(folder + "share"), inner(folder + "share/a"),
        temp(folder + "tmp") {
    fs::create_directories(mine);
    fs::create_directories(inner);
    fs::create_directories(temp);
    ::chmod(mine.c_str(), 0700);
    for (const std::string& shared : {share, inner, temp}) ::chmod(shared.c_str(), 01777);
  }
};

// What another user plants on the path the user names: each gives the
// path the command is then given for `name`, and where the planted thing is.
struct TPlanted {
  using TPath = std::function<std::string(const TCase&, const std::string& name)>;
  const char* what;
  std::function<bool(const TCase&, const std::string& name)> plant;
  TPath named, entry;
};

std::string AtTheFile(const TCase& c, const std::string& name) { return c.inner + "/" + name; }

const std::vector<TPlanted>& PathPlants() {
  static const std::vector<TPlanted> plants = {
      {"a link at the first level",
       [](const TCase& c, const std::string&) {
         return PlantIn(c.share, [&](int at) { return ::symlinkat(c.mine.c_str(), at, "sub") == 0; });
       },
       [](const TCase& c, const std::string& name) { return c.share + "/sub/" + name; },
       [](const TCase& c, const std::string&) { return c.share + "/sub"; }},
      {"a link at the second level",
       [](const TCase& c, const std::string&) {
         return PlantIn(c.inner, [&](int at) { return ::symlinkat(c.mine.c_str(), at, "sub") == 0; });
       },
       [](const TCase& c, const std::string& name) { return c.inner + "/sub/" + name; },
       [](const TCase& c, const std::string&) { return c.inner + "/sub"; }},
      {"a link at the file",
       [](const TCase& c, const std::string& name) {
         const std::string target = c.mine + "/" + name;
         return PlantIn(c.inner, [&](int at) { return ::symlinkat(target.c_str(), at, name.c_str()) == 0; });
       },
       AtTheFile, AtTheFile},
      {"a FIFO at the file",
       [](const TCase& c, const std::string& name) {
         return PlantIn(c.inner, [&](int at) { return ::mkfifoat(at, name.c_str(), 0666) == 0; });
       },
       AtTheFile, AtTheFile},
      {"a sparse huge file at the file",
       [](const TCase& c, const std::string& name) {
         return PlantIn(c.inner, [&](int at) {
           const int fd = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
           const bool made = fd >= 0 && ::ftruncate(fd, off_t{8} << 30) == 0;
           if (fd >= 0) ::close(fd);
           return made;
         });
       },
       AtTheFile, AtTheFile},
  };
  return plants;
}

TEST_F(HostileNeighbourTest, NothingAnotherUserPlantsSteersTheUsersFiles) {
  if (UnusedUid() == 0) {
    std::printf("[ SKIPPED  ] the hostile-neighbour table: only root can be another user\n");
    return;
  }
  // The commands that take a path: what each is given, what it must answer
  // for each planted thing (0: it works, past what was planted, and writes
  // only where the path leads without it; else it refuses).
  enum TOutcome { Works, Refuses };
  struct TRow {
    const char* command;
    std::string name;  // the file the path names
    std::function<void(const TCase&)> prepare;
    std::function<int(const std::string& named)> run;
    std::map<std::string, TOutcome> outcomes;  // by planted thing
  };
  const std::map<std::string, TOutcome> refusedThroughLinks = {
      {"a link at the first level", Refuses}, {"a link at the second level", Refuses}};
  const auto with = [&](std::map<std::string, TOutcome> more) {
    more.insert(refusedThroughLinks.begin(), refusedThroughLinks.end());
    return more;
  };
  const std::vector<TRow> rows = {
      {"open", "Plant.dpk", nullptr,
       [&](const std::string& named) {
         const int r = static_cast<int>(SendPath(WM_PROJECT_LOAD, named));
         CloseProject();
         return r;
       },
       with({{"a link at the file", Refuses}, {"a FIFO at the file", Refuses}, {"a sparse huge file at the file", Refuses}})},
      {"Save As", "Copy.dpk", [&](const TCase& c) { OpenOwnProject(c.base + "proj"); },
       [&](const std::string& named) {
         const int r = static_cast<int>(SendPath(WM_PROJECT_SAVE_UNDER, named));
         CloseProject();
         return r;
       },
       with({{"a link at the file", Works}, {"a FIFO at the file", Works}, {"a sparse huge file at the file", Works}})},
      {"New", "Fresh.dpk", nullptr,
       [&](const std::string& named) {
         SendPath(WM_PROJECT_CREATE, named);
         const int r = GetProjectFileManager()->LastResult;
         CloseProject();
         return r;
       },
       with({{"a link at the file", Works}, {"a FIFO at the file", Works}, {"a sparse huge file at the file", Works}})},
      {"pack", "Plant.lsp",
       [&](const TCase& c) {
         for (const auto& e : fs::directory_iterator(root + "template/plain")) {
           fs::copy_file(e.path(), fs::path(c.mine) / e.path().filename());
           if (e.path().filename() != "Plant.lsp") fs::copy_file(e.path(), fs::path(c.inner) / e.path().filename());
         }
       },
       [&](const std::string& named) { return Fire("MaPackProject", named); },
       with({{"a link at the file", Refuses}, {"a FIFO at the file", Refuses}, {"a sparse huge file at the file", Refuses}})},
      {"unpack", "Plant.dpk", nullptr, [&](const std::string& named) { return Fire("MaUnpackProject", named); },
       with({{"a link at the file", Refuses}, {"a FIFO at the file", Refuses}, {"a sparse huge file at the file", Refuses}})},
      {"export", "Panels.dmf",
       [&](const TCase& c) {
         OpenOwnProject(c.base + "proj");
         ASSERT_EQ(0, Fire("MaMDBMonNew", ""));
       },
       [&](const std::string& named) {
         const int r = Fire("MaMDBMonExport", named);
         CloseProject();
         return r;
       },
       with({{"a link at the file", Works}, {"a FIFO at the file", Works}, {"a sparse huge file at the file", Works}})},
  };
  int n = 0;
  for (const TRow& row : rows)
    for (const TPlanted& planted : PathPlants()) {
      SCOPED_TRACE(std::string(row.command) + ", " + planted.what);
      const TCase c(root + "case" + std::to_string(++n) + "/");
      setenv("TMPDIR", c.temp.c_str(), 1);
      // The user's own files where the links lead.
      fs::copy_file(root + "template/Plant.dpk", c.mine + "/Plant.dpk");
      std::ofstream(c.mine + "/Copy.dpk") << "mine";
      std::ofstream(c.mine + "/Fresh.dpk") << "mine";
      std::ofstream(c.mine + "/Panels.dmf") << "mine";
      if (row.prepare) row.prepare(c);
      ASSERT_TRUE(planted.plant(c, row.name));
      const std::string named = planted.named(c, row.name);
      const auto before = Contents(c.mine);
      // A command that waited on the pipe or read the huge file through
      // would hold the table up until its time ran out.
      const int result = row.run(named);
      const TOutcome outcome = row.outcomes.at(planted.what);
      if (outcome == Works)
        EXPECT_EQ(result, 0);
      else
        EXPECT_NE(result, 0);
      EXPECT_EQ(Contents(c.mine), before) << "the user's private folder changed";
      // What was planted stays the other user's, or a command that worked
      // put a file of the user's own in its place.
      const std::string entry = planted.entry(c, row.name);
      struct stat st {};
      ASSERT_EQ(::lstat(entry.c_str(), &st), 0) << entry;
      if (st.st_uid != UnusedUid()) {
        EXPECT_EQ(outcome, Works) << entry << " was replaced though the command refused";
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) << entry;
      }
      ui.Clear();
    }
}

// Save As and New write the project, close it and open what they wrote. In
// a share whose entries anyone may rename (0777, without the sticky bit),
// the other user swaps the file written for a project of theirs just before
// that open: the open refuses it and says why, instead of going on working
// (building, saving) in their project as the user's.
TEST_F(HostileNeighbourTest, AProjectSwappedInAfterSaveAsOrNewIsNotOpenedAsTheUsers) {
  if (UnusedUid() == 0) {
    std::printf("[ SKIPPED  ] another user's swap: only root can be another user\n");
    return;
  }
  // Their project, a whole one under the name the user saves.
  OpenOwnProject(root + "theirs");
  ASSERT_EQ(0, SendPath(WM_PROJECT_SAVE_UNDER, root + "theirs/Copy.dpk"));
  CloseProject();
  const std::string theirs = orvtest::ReadAll(root + "theirs/Copy.dpk");
  const struct {
    const char* what;
    std::function<void(const TCase&)> prepare;
    UINT message;
  } rows[] = {{"Save As", [&](const TCase& c) { OpenOwnProject(c.base + "proj"); }, WM_PROJECT_SAVE_UNDER},
              {"New", nullptr, WM_PROJECT_CREATE}};
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const TCase c(root + "swap" + std::to_string(++n) + "/");
    setenv("TMPDIR", c.temp.c_str(), 1);
    ::chmod(c.share.c_str(), 0777);
    if (row.prepare) row.prepare(c);
    const std::string named = c.share + "/Copy.dpk";
    bool swapped = false;
    form->AtOpen = [&] {
      swapped = PlantIn(c.share, [&](int at) {
        if (::renameat(at, "Copy.dpk", at, "Taken.dpk") != 0) return false;
        const int fd = ::openat(at, "Copy.dpk", O_WRONLY | O_CREAT | O_EXCL, 0644);
        const bool put = fd >= 0 && ::write(fd, theirs.data(), theirs.size()) == static_cast<ssize_t>(theirs.size());
        if (fd >= 0) ::close(fd);
        return put;
      });
      return true;
    };
    SendPath(row.message, named);
    form->AtOpen = nullptr;
    ASSERT_TRUE(swapped);
    TProjectFileManager* files = GetProjectFileManager();
    EXPECT_FALSE(files->ProjectOpen && files->ProjectFileName == named) << "their project is open as the user's";
    // Save As says so itself; New leaves its result to the command that asked.
    const AnsiString replaced = GetMessageText(39467);
    bool told = GetMessageText(static_cast<MessageId>(files->LastResult)).find(replaced) != AnsiString::npos;
    for (const TUiCall& call : ui.Calls()) told = told || call.Text.find(replaced) != AnsiString::npos;
    EXPECT_TRUE(told) << "the refusal does not say the file was replaced";
    CloseProject();
    ui.Clear();
  }
}

// The state files and folders the program finds by name: the recovery
// marker beside a project and the working folder it names, the scratch
// folders in the temporary folder, the kept texts and the presence folder.
// Each check says what went wrong, or nothing.
TEST_F(HostileNeighbourTest, NothingAnotherUserPlantsIsTakenForTheUsersState) {
  if (UnusedUid() == 0) {
    std::printf("[ SKIPPED  ] the hostile-neighbour table: only root can be another user\n");
    return;
  }
  // An open of the user's project in a shared folder, its marker planted or not.
  const auto open = [&](const std::string& project) {
    const int r = static_cast<int>(SendPath(WM_PROJECT_LOAD, project));
    CloseProject();
    return r;
  };
  // A folder of the other user's with their own project and a note saying
  // its changes were kept for the user's project.
  const auto othersWorkFolder = [&](const TCase& c, const std::string& name) {
    const std::string project = c.inner + "/Plant.dpk", theirs = c.temp + "/" + name;
    const std::string bytes = orvtest::ReadAll(root + "template/Plant.dpk"), note = project + "\n";
    const std::string marker = theirs + "/\r\n";
    return PlantIn(c.temp, [&](int at) {
      if (::mkdirat(at, name.c_str(), 0700) != 0) return false;
      const int folder = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY);
      const auto put = [&](const char* file, const std::string& text) {
        const int fd = ::openat(folder, file, O_WRONLY | O_CREAT | O_EXCL, 0600);
        const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) ::close(fd);
        return ok;
      };
      return folder >= 0 && put("Plant.dpk", bytes) && put("kept-changes.note", note);
    }) && PlantIn(c.inner, [&](int at) {
      const int fd = ::openat(at, "Plant.tmp", O_WRONLY | O_CREAT | O_EXCL, 0644);
      const bool ok = fd >= 0 && ::write(fd, marker.data(), marker.size()) == static_cast<ssize_t>(marker.size());
      if (fd >= 0) ::close(fd);
      return ok;
    });
  };
  // Nothing of the other user's folder was taken or removed as a left run
  // of the user's, and no box says another run of the user's has the project.
  const auto noRecovery = [&](const TCase& c, const std::function<int()>& open) -> std::string {
    const auto theirs = Contents(c.temp + "/TAD0123456789AB");
    const int result = open();
    if (Contents(c.temp + "/TAD0123456789AB") != theirs) return "the other user's folder was taken for a left run";
    if (result == 38584) return "another user's lock was taken for a run of the user's";
    return {};
  };
  struct TCell {
    const char* row;
    const char* planted;
    std::function<std::string(const TCase&)> run;
  };
  const std::string page = root + "pages/tool.lua";
  const std::vector<TCell> cells = {
      {"open with recovery", "a planted marker and note",
       [&](const TCase& c) {
         fs::copy_file(root + "template/Plant.dpk", c.inner + "/Plant.dpk");
         if (!othersWorkFolder(c, "TAD0123456789AB")) return std::string("not planted");
         return noRecovery(c, [&] { return open(c.inner + "/Plant.dpk"); });
       }},
      {"open with recovery", "a folder renamed to a name the program uses",
       [&](const TCase& c) {
         // Named by the marker, the working folder's name is a link to the
         // user's private folder.
         fs::copy_file(root + "template/Plant.dpk", c.inner + "/Plant.dpk");
         std::ofstream(c.mine + "/kept-changes.note") << c.inner + "/Plant.dpk\n";
         const auto before = Contents(c.mine);
         if (!othersWorkFolder(c, "TAD0123456789AB") ||
             !PlantIn(c.temp, [&](int at) {
               return ::renameat(at, "TAD0123456789AB", at, "TADaway") == 0 &&
                      ::symlinkat(c.mine.c_str(), at, "TAD0123456789AB") == 0;
             }))
           return std::string("not planted");
         const auto theirs = Contents(c.temp + "/TADaway");
         std::string found = noRecovery(c, [&] { return open(c.inner + "/Plant.dpk"); });
         if (found.empty() && Contents(c.temp + "/TADaway") != theirs) found = "the other user's folder was taken";
         if (found.empty() && Contents(c.mine) != before) found = "the user's private folder changed";
         return found;
       }},
      {"open with recovery", "a sparse huge file",
       [&](const TCase& c) {
         fs::copy_file(root + "template/Plant.dpk", c.inner + "/Plant.dpk");
         if (!PlantIn(c.inner, [&](int at) {
               const int fd = ::openat(at, "Plant.tmp", O_WRONLY | O_CREAT | O_EXCL, 0644);
               const bool made = fd >= 0 && ::ftruncate(fd, off_t{1000} << 20) == 0;
               if (fd >= 0) ::close(fd);
               return made;
             }))
           return std::string("not planted");
         // Read through, it would hold the open up for a minute and more.
         open(c.inner + "/Plant.dpk");
         return std::string();
       }},
      {"open with recovery", "a FIFO",
       [&](const TCase& c) {
         fs::copy_file(root + "template/Plant.dpk", c.inner + "/Plant.dpk");
         if (!PlantIn(c.inner, [&](int at) { return ::mkfifoat(at, "Plant.tmp", 0666) == 0; }))
           return std::string("not planted");
         // Nothing waits on the pipe: the open asks about a marker it cannot
         // read, and Yes opens the user's project.
         ui.QueueAnswer(IDYES);
         return open(c.inner + "/Plant.dpk") == 0 ? std::string() : std::string("the project did not open");
       }},
      {"open with recovery", "a held lock",
       [&](const TCase& c) {
         fs::copy_file(root + "template/Plant.dpk", c.inner + "/Plant.dpk");
         if (!othersWorkFolder(c, "TAD0123456789AB")) return std::string("not planted");
         const TOthersLock lock(c.temp, "TAD0123456789AB");
         if (!lock.Held()) return std::string("not locked");
         return noRecovery(c, [&] { return open(c.inner + "/Plant.dpk"); });
       }},
      {"the scratch sweep", "a folder renamed to a name the program uses",
       [&](const TCase& c) {
         // A temporary folder others may rename in, without the sticky bit:
         // the user's folder is renamed to a scratch folder's name.
         ::chmod(c.temp.c_str(), 0777);
         fs::create_directories(c.temp + "/rootdata");
         std::ofstream(c.temp + "/rootdata/data") << "the user's";
         ::chmod((c.temp + "/rootdata").c_str(), 0700);
         if (!PlantIn(c.temp, [](int at) { return ::renameat(at, "rootdata", at, "BCL333333333333") == 0; }))
           return std::string("not planted");
         fs::copy_file(root + "template/Plant.dpk", c.base + "Plant.dpk");
         open(c.base + "Plant.dpk");
         return orvtest::ReadAll(c.temp + "/BCL333333333333/data") == "the user's" ? std::string()
                                                                                    : std::string("the user's folder was swept");
       }},
      {"the scratch sweep", "a planted marker and note",
       [&](const TCase& c) {
         // The other user's own scratch-named folder, a mark copied into it.
         AnsiString scratch;
         int hold = -1;
         if (TGroupFiles::CreateScratch(scratch, hold) != 0) return std::string("no scratch folder");
         const std::string mark = orvtest::ReadAll(fs::path(std::string(scratch)).parent_path() / ".orvanta-made");
         TGroupFiles::ReleaseScratch(scratch, hold);
         if (!PlantIn(c.temp, [&](int at) {
               if (::mkdirat(at, "BCL444444444444", 0700) != 0) return false;
               const int folder = ::openat(at, "BCL444444444444", O_RDONLY | O_DIRECTORY);
               const int fd = ::openat(folder, ".orvanta-made", O_WRONLY | O_CREAT, 0600);
               return fd >= 0 && ::write(fd, mark.data(), mark.size()) == static_cast<ssize_t>(mark.size());
             }))
           return std::string("not planted");
         fs::copy_file(root + "template/Plant.dpk", c.base + "Plant.dpk");
         open(c.base + "Plant.dpk");
         return fs::exists(c.temp + "/BCL444444444444/.orvanta-made") ? std::string()
                                                                      : std::string("the other user's folder was swept");
       }},
      {"the scratch sweep", "a link",
       [&](const TCase& c) {
         std::ofstream(c.mine + "/data") << "mine";
         if (!PlantIn(c.temp, [&](int at) { return ::symlinkat(c.mine.c_str(), at, "BCL555555555555") == 0; }))
           return std::string("not planted");
         fs::copy_file(root + "template/Plant.dpk", c.base + "Plant.dpk");
         open(c.base + "Plant.dpk");
         return orvtest::ReadAll(c.mine + "/data") == "mine" ? std::string() : std::string("swept through the link");
       }},
      {"the scratch sweep", "a held lock",
       [&](const TCase& c) {
         // Owned by the other user and held by them: no run of the user's.
         if (!PlantIn(c.temp, [](int at) { return ::mkdirat(at, "BCL666666666666", 0700) == 0; }))
           return std::string("not planted");
         const TOthersLock lock(c.temp, "BCL666666666666");
         fs::copy_file(root + "template/Plant.dpk", c.base + "Plant.dpk");
         open(c.base + "Plant.dpk");
         return fs::exists(c.temp + "/BCL666666666666") ? std::string() : std::string("the other user's folder was swept");
       }},
      {"kept texts", "a planted marker and note",
       [&](const TCase& c) {
         // The state folder shared: the other user made its "orvanta" first,
         // with a text of theirs under the page's kept name.
         setenv("XDG_STATE_HOME", c.share.c_str(), 1);
         AnsiString kept, failure;
         if (!PlantIn(c.share, [&](int at) {
               if (::mkdirat(at, "orvanta", 0777) != 0 || ::fchmodat(at, "orvanta", 0777, 0) != 0) return false;
               const int o = ::openat(at, "orvanta", O_RDONLY | O_DIRECTORY);
               return o >= 0 && ::mkdirat(o, "kept-texts", 0777) == 0 && ::fchmodat(o, "kept-texts", 0777, 0) == 0;
             }))
           return std::string("not planted");
         // Their text under the name the page's copy would have.
         setenv("XDG_STATE_HOME", (c.base + "own").c_str(), 1);
         if (!KeepPageText(page, "untitled.lua", "probe", kept, failure)) return "no name to plant: " + std::string(failure);
         const std::string keptName = ExtractFileName(kept);
         setenv("XDG_STATE_HOME", c.share.c_str(), 1);
         if (!PlantIn(c.share + "/orvanta/kept-texts", [&](int at) {
               const int fd = ::openat(at, keptName.c_str(), O_WRONLY | O_CREAT, 0666);
               return fd >= 0 && ::write(fd, "theirs", 6) == 6;
             }))
           return std::string("not planted");
         if (!FindKeptTexts(page, "untitled.lua").empty() || !AllKeptTexts().empty())
           return std::string("the other user's text was offered as the user's");
         if (KeepPageText(page, "untitled.lua", "typed", kept, failure)) return "kept in the other user's folder: " + std::string(kept);
         if (failure.find(c.share + "/orvanta") == AnsiString::npos) return "the refusal names no folder: " + std::string(failure);
         return std::string();
       }},
      {"kept texts", "a link",
       [&](const TCase& c) {
         setenv("XDG_STATE_HOME", c.share.c_str(), 1);
         fs::create_directories(c.mine + "/kept-texts");
         std::ofstream(c.mine + "/kept-texts/tool-0000000000000000.lua") << "mine";
         if (!PlantIn(c.share, [&](int at) { return ::symlinkat(c.mine.c_str(), at, "orvanta") == 0; }))
           return std::string("not planted");
         const auto before = Contents(c.mine);
         AnsiString kept, failure;
         if (!AllKeptTexts().empty()) return std::string("texts were read through the link");
         if (KeepPageText(page, "untitled.lua", "typed", kept, failure)) return std::string("kept through the link");
         return Contents(c.mine) == before ? std::string() : std::string("the user's private folder changed");
       }},
      {"kept texts", "a FIFO",
       [&](const TCase& c) {
         setenv("XDG_STATE_HOME", c.share.c_str(), 1);
         if (!PlantIn(c.share, [](int at) { return ::mkfifoat(at, "orvanta", 0666) == 0; })) return std::string("not planted");
         AnsiString kept, failure;
         return KeepPageText(page, "untitled.lua", "typed", kept, failure) || !AllKeptTexts().empty()
                    ? std::string("kept or read at a pipe")
                    : std::string();
       }},
      {"the presence folder", "a held lock",
       [&](const TCase& c) {
         // The runtime folder shared: the other user's "orvanta" there, with
         // their presence of the server held.
         unsetenv("ORVANTA_ROOT");
         setenv("XDG_RUNTIME_DIR", c.share.c_str(), 1);
         setenv("XDG_STATE_HOME", (c.base + "state").c_str(), 1);
         if (!PlantIn(c.share, [](int at) {
               if (::mkdirat(at, "orvanta", 0700) != 0) return false;
               const int o = ::openat(at, "orvanta", O_RDONLY | O_DIRECTORY);
               const int fd = o >= 0 ? ::openat(o, "OrvServer.presence", O_RDWR | O_CREAT, 0644) : -1;
               return fd >= 0;
             }))
           return std::string("not planted");
         const TOthersLock lock(c.share, "orvanta");
         if (ProgramPresenceFolder() == c.share + "/orvanta") return std::string("the other user's folder was taken");
         return IsProgramPresent("OrvServer") ? std::string("the other user's presence was taken") : std::string();
       }},
      {"the presence folder", "a link",
       [&](const TCase& c) {
         unsetenv("ORVANTA_ROOT");
         setenv("XDG_RUNTIME_DIR", c.share.c_str(), 1);
         setenv("XDG_STATE_HOME", (c.base + "state").c_str(), 1);
         if (!PlantIn(c.share, [&](int at) { return ::symlinkat(c.mine.c_str(), at, "orvanta") == 0; }))
           return std::string("not planted");
         return ProgramPresenceFolder() == c.share + "/orvanta" ? std::string("taken through the link") : std::string();
       }},
  };
  int n = 0;
  for (const TCell& cell : cells) {
    const std::string label = std::string(cell.row) + ", " + cell.planted;
    SCOPED_TRACE(label);
    const orvtest::EnvironmentSnapshot env;
    const TCase c(root + "state" + std::to_string(++n) + "/");
    fs::create_directories(root + "pages");
    setenv("TMPDIR", c.temp.c_str(), 1);
    const std::string found = cell.run(c);
    CloseProject();
    EXPECT_EQ(found, "");
    ui.Clear();
    env.Restore();
  }
}

// The entries of the inventory of docs/security.md (the files the programs
// reach) in a folder others may write into: the user's project folder, a
// file named by its path, the temporary folder and what the program makes
// in it.
std::vector<std::string> SharedInventoryEntries() {
  std::ifstream in(ORV_SECURITY_DOC);
  std::vector<std::string> entries;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) inside = line.rfind("## The files the programs reach", 0) == 0;
    if (!inside || line.rfind("| `", 0) != 0) continue;
    const std::string first = line.substr(1, line.find('|', 1) - 1);
    for (std::size_t at = first.find('`'); at != std::string::npos; at = first.find('`', at)) {
      const std::size_t end = first.find('`', at + 1);
      if (end == std::string::npos) break;
      const std::string entry = first.substr(at + 1, end - at - 1);
      // What lies in those folders; the folder itself is the place of the planting.
      for (const char* shared : {"$PROJECT", "$NAMED", "$TMPDIR", "$WORK", "$SCRATCH"})
        if (entry.rfind(shared, 0) == 0 && entry != shared &&
            std::find(entries.begin(), entries.end(), entry) == entries.end())
          entries.push_back(entry);
      at = end + 1;
    }
  }
  return entries;
}

// The name Qt gives its runtime folder in the temporary folder.
std::string QtRuntimeName() {
  const passwd* pw = ::getpwuid(::geteuid());
  return std::string("runtime-") + (pw ? pw->pw_name : std::to_string(::geteuid()).c_str());
}

// The other user renaming their entry at `name` of `folder` and a link of
// theirs to `target` into each other's place, over and over, while it lives:
// whatever the program finds at the name between two of its calls may be
// the other one. In a folder whose entries anyone may rename, the user's own
// file at the name takes part too.
class TSwapLoop {
 public:
  TSwapLoop(const std::string& folder, const std::string& name, const std::string& target, bool folderEntry) {
    if (::pipe2(release_, O_CLOEXEC) != 0) return;
    const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const uid_t uid = UnusedUid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(release_[1]);
      if (!as_ordinary_user::DropToOtherUser(uid)) ::_exit(2);
      if (folderEntry) {
        (void)::mkdirat(at, name.c_str(), 0777);
      } else if (const int fd = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666); fd >= 0) {
        (void)!::write(fd, "theirs", 6);
        ::close(fd);
      }
      if (::symlinkat(target.c_str(), at, ".decoy") != 0) ::_exit(3);
      ::fcntl(release_[0], F_SETFL, O_NONBLOCK);
      for (char c = 0;;) {
        ::renameat2(at, name.c_str(), at, ".decoy", RENAME_EXCHANGE);
        if (::read(release_[0], &c, 1) != -1 || errno != EAGAIN) break;
      }
      ::_exit(0);
    }
    ::close(at);
    ::close(release_[0]);
  }
  ~TSwapLoop() { Stop(); }
  bool Running() const { return pid_ > 0; }
  // Ends the loop; true when it swapped until then.
  bool Stop() {
    if (release_[1] >= 0) ::close(release_[1]);
    release_[1] = -1;
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) stopped_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    pid_ = -1;
    return stopped_;
  }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool stopped_ = false;
};

// Every entry of the inventory that lies in a folder others may write into,
// against each thing another user plants there: a link to a file (or
// folder) of the user's, a file or folder of theirs, a FIFO, a huge sparse
// file, and a loop swapping a link in while the command runs. Whatever the
// command answers, the user's own files stay as they were, nothing waits
// for ever, and what was planted is still the other user's or a file of the
// user's own was put in its place. An entry added to the inventory in such
// a folder fails here until it has its case.
TEST_F(HostileNeighbourTest, EveryEntryOthersMayWriteBesideHoldsAgainstWhatTheyPlant) {
  if (UnusedUid() == 0) {
    std::printf("[ SKIPPED  ] the inventory's table: only root can be another user\n");
    return;
  }
  struct TEntryCase {
    const char* entry;   // as the inventory writes it
    const char* command;
    bool folder;         // the entry is a folder
    std::function<std::string(const TCase&)> where;  // the folder the entry lies in
    std::string name;    // its name there
    std::function<void(const TCase&)> prepare;
    std::function<int(const TCase&)> run;
  };
  const auto inner = [](const TCase& c) { return c.inner; };
  const auto share = [](const TCase& c) { return c.share; };
  const auto temp = [](const TCase& c) { return c.temp; };
  const auto project = [&](const TCase& c) { fs::copy_file(root + "template/Plant.dpk", c.inner + "/Plant.dpk"); };
  const auto ownProject = [&](const TCase& c) { fs::copy_file(root + "template/Plant.dpk", c.base + "Plant.dpk"); };
  const auto plain = [&](const std::string& except) {
    return [&, except](const TCase& c) {
      for (const auto& e : fs::directory_iterator(root + "template/plain"))
        if (e.path().filename() != except) fs::copy_file(e.path(), fs::path(c.inner) / e.path().filename());
    };
  };
  const auto open = [&](const std::string& file) {
    const int r = static_cast<int>(SendPath(WM_PROJECT_LOAD, file));
    CloseProject();
    return r;
  };
  const std::vector<TEntryCase> cases = {
      {"$PROJECT", "open", true, share, "proj", nullptr,
       [&](const TCase& c) { return open(c.share + "/proj/Plant.dpk"); }},
      {"$PROJECT/*.dpk", "open", false, inner, "Plant.dpk", nullptr,
       [&](const TCase& c) { return open(c.inner + "/Plant.dpk"); }},
      {"$PROJECT/*.dpk", "Save As", false, inner, "Copy.dpk", [&](const TCase& c) { OpenOwnProject(c.base + "proj"); },
       [&](const TCase& c) {
         const int r = static_cast<int>(SendPath(WM_PROJECT_SAVE_UNDER, c.inner + "/Copy.dpk"));
         CloseProject();
         return r;
       }},
      {"$PROJECT/*.??????~", "open", false, inner, "Plant.dpk.Ab12Cd~", project,
       [&](const TCase& c) { return open(c.inner + "/Plant.dpk"); }},
      {"$PROJECT/BKP_*.dpk", "open", false, inner, "BKP_Plant.dpk", project,
       [&](const TCase& c) { return open(c.inner + "/Plant.dpk"); }},
      {"$PROJECT/*.tmp", "open", false, inner, "Plant.tmp", project,
       [&](const TCase& c) {
         ui.QueueAnswer(IDYES);
         return open(c.inner + "/Plant.dpk");
       }},
      {"$PROJECT/*.lsp", "unpack", false, inner, "Plant.lsp", project,
       [&](const TCase& c) { return Fire("MaUnpackProject", c.inner + "/Plant.dpk"); }},
      {"$PROJECT/*.jpf", "unpack", false, inner, "Plant.jpf", project,
       [&](const TCase& c) { return Fire("MaUnpackProject", c.inner + "/Plant.dpk"); }},
      {"$PROJECT/*.jpf", "pack", false, inner, "Plant.jpf", plain("Plant.jpf"),
       [&](const TCase& c) { return Fire("MaPackProject", c.inner + "/Plant.lsp"); }},
      {"$PROJECT/*UPK", "pack", false, inner, "Plant.lspUPK", plain(""),
       [&](const TCase& c) { return Fire("MaPackProject", c.inner + "/Plant.lsp"); }},
      {"$PROJECT/orvanta_prj_tree.txt", "tree dump", false, inner, "orvanta_prj_tree.txt", project,
       [&](const TCase& c) {
         if (SendPath(WM_PROJECT_LOAD, c.inner + "/Plant.dpk") != 0) return -1;
         const int r = Fire("MaDumpTree", "");
         CloseProject();
         return r;
       }},
      {"$PROJECT/*.dmf", "export", false, inner, "Panels.dmf",
       [&](const TCase& c) {
         OpenOwnProject(c.base + "proj");
         ASSERT_EQ(0, Fire("MaMDBMonNew", ""));
       },
       [&](const TCase& c) {
         const int r = Fire("MaMDBMonExport", c.inner + "/Panels.dmf");
         CloseProject();
         return r;
       }},
      {"$NAMED/**", "CSV export", false, inner, "vars.csv", nullptr,
       [&](const TCase& c) {
         TVarsMan vars;
         vars.AddVar("level", "", "", 0, VarScope::Local, TIECDataDef::TypeCode("INT"), "", "", "");
         return vargrid::WriteCsvFile(c.inner + "/vars.csv", vars);
       }},
      {"$TMPDIR", "open", true, share, "tmp", ownProject,
       [&](const TCase& c) {
         setenv("TMPDIR", (c.share + "/tmp").c_str(), 1);
         const int r = open(c.base + "Plant.dpk");
         setenv("TMPDIR", c.temp.c_str(), 1);
         return r;
       }},
      {"$WORK", "open", true, temp, "TAD0123456789AB", ownProject,
       [&](const TCase& c) { return open(c.base + "Plant.dpk"); }},
      {"$SCRATCH", "open", true, temp, "BCL0123456789AB", ownProject,
       [&](const TCase& c) { return open(c.base + "Plant.dpk"); }},
      {"$TMPDIR/orvanta-*", "the server's presence", true, temp, "orvanta-" + std::to_string(::getuid()), nullptr,
       [&](const TCase& c) {
         unsetenv("ORVANTA_ROOT");
         unsetenv("XDG_RUNTIME_DIR");
         setenv("XDG_STATE_HOME", (c.base + "state").c_str(), 1);
         const bool theirs = ProgramPresenceFolder() == c.temp + "/orvanta-" + std::to_string(::getuid());
         return theirs || IsProgramPresent("OrvServer") ? 1 : 0;
       }},
      // Qt's own runtime folder, made in the temporary folder when no
      // XDG_RUNTIME_DIR is set: one that is not the user's is not taken.
      {"$TMPDIR/runtime-*", "Qt's runtime folder", true, temp, QtRuntimeName(), nullptr,
       [&](const TCase& c) {
         unsetenv("XDG_RUNTIME_DIR");
         const std::string taken =
             QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
         return taken.empty() || taken != c.temp + "/" + QtRuntimeName() ? 0 : 1;
       }},
  };
  // Made afresh for each run under a name nobody can foresee, 0700, and
  // reached through its held descriptor: what the user alone may enter.
  // What lies inside them, or inside the presence folder judged the user's own, is reached through it.
  // The README road's folder is made the same way (mkdir, 0700), and a name
  // anyone took first is passed over for the next: nothing planted is used.
  const auto madeFresh = [](const std::string& entry) {
    return entry.rfind("$WORK/", 0) == 0 || entry.rfind("$SCRATCH/", 0) == 0 || entry == "$TMPDIR/orvanta-*/*" ||
           entry.rfind("$TMPDIR/orvanta-road-*", 0) == 0;
  };
  // The code file's cases need a build: CrossHostileNeighbour plants them.
  const std::set<std::string> builtElsewhere = {"$PROJECT/APP*.dbc"};
  for (const std::string& entry : SharedInventoryEntries()) {
    const bool cased = std::any_of(cases.begin(), cases.end(), [&](const TEntryCase& c) { return entry == c.entry; });
    EXPECT_TRUE(cased || madeFresh(entry) || builtElsewhere.count(entry))
        << entry << ": an entry of the inventory in a folder others may write into has no case here";
  }

  struct TKind {
    const char* what;
    bool loops;
  };
  const TKind kinds[] = {{"a link", false}, {"a file of theirs", false}, {"a FIFO", false},
                         {"a huge sparse file", false}, {"a swap loop", true}};
  int n = 0;
  for (const TEntryCase& entry : cases)
    for (const TKind& kind : kinds) {
      SCOPED_TRACE(std::string(entry.entry) + " (" + entry.command + "), " + kind.what);
      const orvtest::EnvironmentSnapshot env;
      const TCase c(root + "entry" + std::to_string(++n) + "/");
      setenv("TMPDIR", c.temp.c_str(), 1);
      // The user's own files where a link leads.
      fs::copy_file(root + "template/Plant.dpk", c.mine + "/Plant.dpk");
      for (const char* mine : {"Copy.dpk", "Plant.lsp", "Plant.jpf", "Plant.tmp", "Plant.dpk.Ab12Cd~", "BKP_Plant.dpk",
                               "Plant.lspUPK", "orvanta_prj_tree.txt", "Panels.dmf", "vars.csv"})
        if (!fs::exists(c.mine + "/" + mine)) std::ofstream(c.mine + "/" + mine) << "mine";
      if (entry.prepare) entry.prepare(c);
      const std::string folder = entry.where(c), at = folder + "/" + entry.name;
      const std::string target = entry.folder ? c.mine : c.mine + "/" + (fs::exists(c.mine + "/" + entry.name) ? entry.name : "Plant.dpk");
      // A swap needs a folder whose entries anyone may rename.
      if (kind.loops) ::chmod(folder.c_str(), 0777);
      const auto before = Contents(c.mine);
      std::unique_ptr<TSwapLoop> loop;
      if (kind.loops) {
        loop = std::make_unique<TSwapLoop>(folder, entry.name, target, entry.folder);
        ASSERT_TRUE(loop->Running());
      } else {
        ASSERT_TRUE(PlantIn(folder, [&](int fd) {
          const char* name = entry.name.c_str();
          if (std::string(kind.what) == "a link") return ::symlinkat(target.c_str(), fd, name) == 0;
          if (std::string(kind.what) == "a FIFO") return ::mkfifoat(fd, name, 0666) == 0;
          if (std::string(kind.what) == "a file of theirs" && entry.folder) return ::mkdirat(fd, name, 0777) == 0;
          const int file = ::openat(fd, name, O_WRONLY | O_CREAT | O_EXCL, 0666);
          bool made = file >= 0 && ::write(file, "theirs", 6) == 6;
          if (made && std::string(kind.what) == "a huge sparse file") made = ::ftruncate(file, off_t{1} << 30) == 0;
          if (file >= 0) ::close(file);
          return made;
        }));
      }
      // Bounded: every command waits for its answer at most a minute.
      const int result = entry.run(c);
      if (loop) {
        EXPECT_TRUE(loop->Stop()) << "the other user's swap loop did not run";
      }
      loop.reset();
      CloseProject();
      EXPECT_EQ(Changed(before, Contents(c.mine)), "") << "the user's private folder changed (" << result << ")";
      struct stat st {};
      if (!kind.loops && ::lstat(at.c_str(), &st) == 0 && st.st_uid != UnusedUid()) {
        EXPECT_TRUE((entry.folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) && st.st_uid == ::geteuid())
            << at << " is no longer theirs, nor a file of the user's own";
      }
      // Qt looks at its runtime folder by its path, twice: a swap between
      // the looks passes (docs/security.md says so, and how to keep out of it).
      const bool qtsRace = kind.loops && std::string(entry.entry) == "$TMPDIR/runtime-*";
      if (std::string(entry.entry) == "$TMPDIR/orvanta-*" ||
          (std::string(entry.entry) == "$TMPDIR/runtime-*" && !qtsRace)) {
        EXPECT_EQ(result, 0) << "their folder was taken";
      }
      ui.Clear();
      env.Restore();
    }

  // What is made afresh is the user's alone.
  const TCase c(root + "fresh/");
  setenv("TMPDIR", c.temp.c_str(), 1);
  fs::copy_file(root + "template/Plant.dpk", c.base + "Plant.dpk");
  ASSERT_EQ(0, SendPath(WM_PROJECT_LOAD, c.base + "Plant.dpk"));
  struct stat st {};
  ASSERT_EQ(::stat(GetProjectFileManager()->WorkFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  CloseProject();
}

// The folders the program makes for itself when they are missing (the data
// folders of ORVANTA_ROOT, the server's presence, the kept texts, the object
// cache) are made as walked: through a link another user planted on the
// way, into the user's private folder, nothing is made, and what refuses
// says so instead of working in the folder the link leads to.
TEST_F(HostileNeighbourTest, NoFolderIsMadeThroughALinkAnotherUserPlanted) {
  if (UnusedUid() == 0) {
    std::printf("[ SKIPPED  ] another user's link: only root can be another user\n");
    return;
  }
  struct TRow {
    const char* what;
    const char* variable;  // names a missing folder below their link
    std::function<bool()> made;  // whether the program took a folder there
  };
  const TRow rows[] = {
      {"the data folders", "ORVANTA_ROOT",
       [] {
         AnsiString path;
         return SHGetFolderPath(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path) >= 0;
       }},
      {"the server's presence", "ORVANTA_ROOT",
       [] { return DirectoryExists(ProgramPresenceFolder()); }},
      {"the kept texts", "XDG_STATE_HOME",
       [&] {
         AnsiString kept, failure;
         return KeepPageText(root + "pages/tool.lua", "untitled.lua", "typed", kept, failure);
       }},
      {"the object cache", "XDG_CACHE_HOME",
       [] {
         std::shared_ptr<const TObjectCache> cache;
         return PrepareObjectCache(cache) == 0 && cache;
       }},
  };
  int n = 0;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    const orvtest::EnvironmentSnapshot env;
    const TCase c(root + "made" + std::to_string(++n) + "/");
    ASSERT_TRUE(PlantIn(c.share, [&](int at) { return ::symlinkat(c.mine.c_str(), at, "sub") == 0; }));
    setenv(row.variable, (c.share + "/sub/missing/deeper").c_str(), 1);
    const auto before = Contents(c.mine);
    EXPECT_FALSE(row.made()) << "a folder was taken through their link";
    EXPECT_EQ(Changed(before, Contents(c.mine)), "") << "a folder was made through their link";
    env.Restore();
  }
}

}  // namespace

namespace {

// The communication server's named paths, each against what another user
// plants there: every start is refused at once, naming the path and why, and
// no file another user could have put there is taken for the user's.
TEST(HostileNeighbourServer, EveryPathTheServerIsNamedIsJudgedAsTheProgramJudgesOne) {
  if (UnusedUid() == 0) {
    std::printf("[ SKIPPED  ] the server's named paths: only root can be another user\n");
    return;
  }
  const std::string base = orvtest::TestFolder() + "/paths/";
  // What the user keeps, where the other user's links lead.
  const std::string mine = base + "mine";
  fs::create_directories(mine + "/state");
  std::ofstream(mine + "/auth") << "anna s3cret\n";
  std::ofstream(mine + "/devices") << "[device]\naddress=255\n";
  ::chmod(mine.c_str(), 0700);
  enum TKind { File, Folder, Socket };
  struct TOption {
    const char* name;
    TKind kind;
  } options[] = {{"--auth-file", File},    {"--device-file", File}, {"--state-dir", Folder},
                 {"--items-dir", Folder}, {"--files-dir", Folder},  {"--control", Socket}};
  struct TPlant {
    const char* what;
    // Plants at `name` in the sticky shared folder `share` (or makes the
    // shared folders the row needs) and gives the path the server is named.
    std::function<std::string(const std::string& share, const std::string& name, TKind)> plant;
    const char* reason;  // a word of the refusal
  };
  const auto theirs = [&](const std::string& share, const std::string& name, const std::string& text) {
    return PlantIn(share, [&](int at) {
      const int fd = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      const bool made = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return made;
    });
  };
  const TPlant plants[] = {
      {"a link of theirs to the user's own",
       [&](const std::string& share, const std::string& name, TKind kind) {
         const std::string target = kind == Folder ? mine + "/state" : kind == File ? mine + "/auth" : mine + "/sock";
         PlantIn(share, [&](int at) { return ::symlinkat(target.c_str(), at, name.c_str()) == 0; });
         return share + "/" + name + (kind == Socket ? "/sock" : "");
       },
       "link"},
      {"their own file or folder",
       [&](const std::string& share, const std::string& name, TKind kind) {
         if (kind == File) theirs(share, name, "anna evil\n[device]\naddress=255\n");
         else PlantIn(share, [&](int at) { return ::mkdirat(at, name.c_str(), 0755) == 0; });
         return share + "/" + name + (kind == Socket ? "/sock" : "");
       },
       "other user"},
      {"a FIFO",
       [&](const std::string& share, const std::string& name, TKind kind) {
         PlantIn(share, [&](int at) { return ::mkfifoat(at, name.c_str(), 0666) == 0; });
         return share + "/" + name + (kind == Socket ? "/sock" : "");
       },
       "not"},
      {"a sparse huge file",
       [&](const std::string& share, const std::string& name, TKind kind) {
         PlantIn(share, [&](int at) {
           const int fd = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
           const bool made = fd >= 0 && ::ftruncate(fd, off_t{8} << 30) == 0;
           if (fd >= 0) ::close(fd);
           return made;
         });
         return share + "/" + name + (kind == Socket ? "/sock" : "");
       },
       "",
      },
      {"a folder anyone may write into",
       [&](const std::string& share, const std::string& name, TKind kind) {
         // The user's own folder, opened to all: a folder on the way for a
         // file, the named folder itself for a folder.
         const std::string open = share + "/" + name + "-open";
         fs::create_directories(open + "/sub");
         ::chmod(open.c_str(), 0777);
         if (kind == Folder) return open;
         std::ofstream(open + "/sub/" + name) << "anna s3cret\n[device]\naddress=255\n";
         return open + "/sub/" + name;
       },
       "other users"},
  };
  int n = 0;
  for (const TOption& option : options)
    for (const TPlant& plant : plants) {
      SCOPED_TRACE(std::string(option.name) + ", " + plant.what);
      const std::string share = base + "share" + std::to_string(++n);
      fs::create_directories(share);
      ::chmod(share.c_str(), 01777);
      const std::string named = plant.plant(share, "named", option.kind);
      const auto before = Contents(mine);
      const std::string log = base + "server" + std::to_string(n) + ".log";
      std::vector<std::string> args{"--port", "0", "--udp-port", "0", option.name, named};
      const pid_t server = mainwindowtest::SpawnWithRoot(ORV_COMMSERVER_EXE, args, base, base + "orvanta", log);
      ASSERT_GT(server, 0);
      // A pipe waited on or a huge file read would hold the start up.
      const int exit = mainwindowtest::AwaitExit(server, std::chrono::seconds(30));
      const std::string said = mainwindowtest::ReadWhole(log);
      EXPECT_EQ(exit, 2) << said;
      EXPECT_NE(said.find(named), std::string::npos) << "the refusal names no path: " << said;
      EXPECT_NE(said.find(plant.reason), std::string::npos) << said;
      EXPECT_EQ(said.find("tcp-port"), std::string::npos) << "the server started: " << said;
      EXPECT_EQ(Contents(mine), before) << "the user's private folder changed";
    }
  // The user's own link, in a folder of the user's alone, is taken as the
  // program takes one: the server starts on the file it leads to.
  fs::create_symlink(mine + "/auth", mine + "/auth-link");
  const std::string log = base + "own-link.log";
  const pid_t server = mainwindowtest::SpawnWithRoot(
      ORV_COMMSERVER_EXE, {"--port", "0", "--udp-port", "0", "--auth-file", mine + "/auth-link"}, base,
      base + "orvanta", log);
  ASSERT_GT(server, 0);
  EXPECT_TRUE(mainwindowtest::UntilOrExit(
      [&] { return mainwindowtest::ReadWhole(log).find("tcp-port") != std::string::npos; }, server,
      std::chrono::seconds(30)))
      << mainwindowtest::ReadWhole(log);
  EXPECT_EQ(mainwindowtest::StopSpawned(server), 0);
}

// Another user's server on the environment's port, before any of the user's
// (which then could not listen there): the program talks to it not at all,
// and says whose the port is where the user looks, at the first command that
// needs the server, instead of answering 0 with their device at every step.
// So too on a kernel that answers no sock_diag question of TCP (tcp_diag not
// loaded), and with their server on this computer's own network address,
// which must not pass for another computer's.
TEST(HostileNeighbourServer, AnotherUsersServerOnThePortIsNeverTakenForTheUsers) {
  const uid_t other = UnusedUid();
  if (other == 0) {
    std::printf("[ SKIPPED  ] another user's server: only root can be another user\n");
    return;
  }
  // This computer's first address that is not loopback, if it has one.
  std::string network;
  if (ifaddrs* all = nullptr; ::getifaddrs(&all) == 0) {
    for (const ifaddrs* a = all; a && network.empty(); a = a->ifa_next)
      if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && (a->ifa_flags & IFF_LOOPBACK) == 0) {
        char text[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        network = text;
      }
    ::freeifaddrs(all);
  }
  // Their server, with a home of theirs: a whole orv-commserver that answers
  // every request, so only the program's own judgement keeps it out.
  // They reach their own folder through the test's, which they may pass
  // through and no more.
  const std::string theirs = orvtest::TestFolder() + "/theirs";
  fs::create_directories(theirs + "/tmp");
  as_ordinary_user::GiveToOther(theirs, other);
  for (fs::path up = orvtest::TestFolder(); up.has_relative_path() && up != fs::temp_directory_path();
       up = up.parent_path()) {
    struct stat st {};
    if (::stat(up.c_str(), &st) == 0) ::chmod(up.c_str(), (st.st_mode & 07777) | S_IXOTH);
  }
  const std::string id = std::to_string(other);
  struct TRow {
    const char* what;
    bool onNetwork;  // their server on this computer's network address, not loopback
    bool noTcpDiag;  // the program's kernel answers no sock_diag question of TCP
  } rows[] = {{"on loopback", false, false},
#ifdef ORV_NO_TCP_DIAG_LIB
              {"on loopback, a kernel without tcp_diag", false, true},
              {"on this computer's network address, a kernel without tcp_diag", true, true},
#endif
              {"on this computer's network address", true, false}};
  int n = 0;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.onNetwork && network.empty()) {
      std::printf("[ SKIPPED  ] %s: this computer has no address but loopback\n", row.what);
      continue;
    }
    const std::string tag = std::to_string(++n);
    const std::string run = orvtest::TestFolder() + "/run" + tag, orvantaRoot = orvtest::TestFolder() + "/orvanta-port" + tag;
    fs::create_directories(run);
    mainwindowtest::PrepareScriptRoot(orvantaRoot, ORV_ORVANTA_EXE);
    const std::string serverLog = run + "/their-server.log";
    std::vector<std::string> serverArgs{"--reuid", id, "--regid", id, "--clear-groups", ORV_COMMSERVER_EXE,
                                        "--port", "0", "--udp-port", "0", "--log"};
    if (row.onNetwork) serverArgs.insert(serverArgs.end(), {"--bind", network});
    const pid_t server = mainwindowtest::SpawnWithRoot("/usr/bin/setpriv", serverArgs, theirs, theirs + "/root" + tag,
                                                       serverLog,
                                                       {"HOME=" + theirs, "TMPDIR=" + theirs + "/tmp", "XDG_RUNTIME_DIR="});
    ASSERT_GT(server, 0);
    mainwindowtest::TStopAtEnd stopServer{server};
    int port = 0;
    ASSERT_TRUE(mainwindowtest::UntilOrExit(
        [&] {
          const std::string text = mainwindowtest::ReadWhole(serverLog);
          const auto at = text.find("tcp-port ");
          if (at != std::string::npos) port = std::atoi(text.c_str() + at + 9);
          in_addr address{};
          ::inet_pton(AF_INET, row.onNetwork ? network.c_str() : "127.0.0.1", &address);
          return port > 0 && mainwindowtest::Accepts(port, ntohl(address.s_addr));
        },
        server, std::chrono::seconds(60)))
        << mainwindowtest::ReadWhole(serverLog);
    ASSERT_EQ(mainwindowtest::LayOutEnvironmentFor(run, orvantaRoot, port), "");
    if (row.onNetwork) {
      const std::string context = mainwindowtest::FileWith(orvantaRoot, " server.port=\"");
      const std::string text = mainwindowtest::ReadWhole(context);
      std::ofstream(context, std::ios::binary | std::ios::trunc)
          << std::regex_replace(text, std::regex(" server\\.ip_host=\"[^\"]*\""), " server.ip_host=\"" + network + "\"");
    }
    const std::string project = run + "/Plant.dpk", results = run + "/results.txt";
    fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", project);
    {
      std::ofstream script(run + "/road.lua");
      script << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
             << "local function note(name, r) out:write(name, \" \", tostring(r), \"\\n\") out:flush() end\n"
             << "note(\"MaLoadProject\", orv.fireCommandString(\"MaLoadProject\", \"" << project << "\"))\n"
             << "note(\"MaEnvCommAlways\", orv.fireCommandString(\"MaEnvCommAlways\", \"1\"))\n"
             << "for _, name in ipairs({\"MaConnect\", \"MaActiveCtrl\"}) do note(name, orv.fireCommand(name)) end\n"
             << "note(\"MaDeviceSetClock\", orv.fireCommandString(\"MaDeviceSetClock\", \"1\"))\n"
             << "out:write(\"done\\n\") out:close()\n";
    }
    std::vector<std::string> programEnv;
#ifdef ORV_NO_TCP_DIAG_LIB
    if (row.noTcpDiag) programEnv.push_back(mainwindowtest::PreloadEntry(ORV_NO_TCP_DIAG_LIB, run + "/preload"));
#endif
    const pid_t program = mainwindowtest::SpawnWithRoot(ORV_ORVANTA_EXE, {"-g", "-S", run + "/road.lua"}, run,
                                                        orvantaRoot, run + "/out.txt", programEnv);
    ASSERT_GT(program, 0);
    const bool finished = mainwindowtest::AwaitScriptDone(results, program, std::chrono::seconds(120));
    EXPECT_EQ(mainwindowtest::StopSpawned(program), 0);
    const std::string output = mainwindowtest::ReadWhole(run + "/out.txt");
    ASSERT_TRUE(finished) << output;
    const std::map<std::string, int> got = mainwindowtest::ScriptResults(mainwindowtest::ReadWhole(results));
    EXPECT_EQ(got.at("MaLoadProject"), 0) << output;
    for (const char* step : {"MaConnect", "MaActiveCtrl", "MaDeviceSetClock"}) EXPECT_NE(got.at(step), 0) << step;
    // Said where the user reads it, naming the port and its holder.
    const std::string text =
        mainwindowtest::Occurrences(output, "is held by a program of another user") > 0 ? output : "";
    EXPECT_NE(text.find(":" + std::to_string(port)), std::string::npos) << output;
    EXPECT_NE(text.find("uid " + id), std::string::npos) << output;
    // Their server was asked nothing: no driver made, no device reached.
    mainwindowtest::StopSpawned(server);
    stopServer.pid = 0;
    const std::string asked = mainwindowtest::ReadWhole(serverLog);
    EXPECT_EQ(asked.find("CreateDriver"), std::string::npos) << asked;
    EXPECT_EQ(asked.find("command "), std::string::npos) << asked;
  }
}

}  // namespace

namespace {

// The road, with the other user at the code file a build writes beside the
// project and a download sends: planted before the user's first build in a
// sticky shared folder (the build cannot replace it), or swapped in between
// the build and the download in a folder anyone may rename in. Their image
// never reaches the device, and the user reads why.
TEST(CrossHostileNeighbour, TheDownloadSendsOnlyTheImageTheUsersOwnBuildWrote) {
  if (UnusedUid() == 0) {
    std::printf("[ SKIPPED  ] another user's code file: only root can be another user\n");
    return;
  }
  const std::string base = orvtest::TestFolder() + "/code/";
  const std::string run = base + "run", orvantaRoot = base + "orvanta";
  fs::create_directories(run);
  mainwindowtest::PrepareScriptRoot(orvantaRoot, ORV_ORVANTA_EXE);
  const std::string serverLog = run + "/server.log";
  int port = 0;
  const pid_t server = mainwindowtest::StartCommServer(run, orvantaRoot, serverLog, port);
  ASSERT_GT(server, 0) << mainwindowtest::ReadWhole(serverLog);
  mainwindowtest::TStopAtEnd stopServer{server};
  ASSERT_EQ(mainwindowtest::LayOutEnvironmentFor(run, orvantaRoot, port), "");
  const auto flashed = [&] { return mainwindowtest::Occurrences(mainwindowtest::ReadWhole(serverLog), "command 147"); };

  // The road in `folder`: build, then (when `between` is given) the other
  // user's step while the script waits, then connect and download.
  struct TRun {
    std::map<std::string, int> got;
    std::string output;
  };
  int runs = 0;
  const auto road = [&](const std::string& folder, bool build, const std::function<bool()>& between) {
    TRun out;
    const std::string tag = std::to_string(++runs);
    const std::string results = run + "/results" + tag, go = run + "/go" + tag, script = run + "/road" + tag + ".lua";
    const std::string project = folder + "/Plant.dpk";
    fs::copy_file(fs::path(ORV_ORVANTA_EXE).parent_path() / "examples/Plant.dpk", project);
    {
      std::ofstream lua(script);
      lua << "local out = assert(io.open(\"" << results << "\", \"w\"))\n"
          << "local function note(name, r) out:write(name, \" \", tostring(r), \"\\n\") out:flush() end\n"
          << "note(\"MaLoadProject\", orv.fireCommandString(\"MaLoadProject\", \"" << project << "\"))\n"
          << "note(\"MaEnvCommAlways\", orv.fireCommandString(\"MaEnvCommAlways\", \"1\"))\n"
          << (build ? "note(\"MaCompileApp\", orv.fireCommand(\"MaCompileApp\"))\n" : "")
          << (between ? "assert(io.open(\"" + go + ".built\", \"w\")):close()\n"
                        "while true do local f = io.open(\"" + go + "\") if f then f:close() break end sleep(20) end\n"
                      : "")
          << "note(\"MaConnect\", orv.fireCommand(\"MaConnect\"))\n"
          << "note(\"MaLoadApp\", orv.fireCommand(\"MaLoadApp\"))\n"
          << "out:write(\"done\\n\") out:close()\n";
    }
    const pid_t program = mainwindowtest::SpawnWithRoot(ORV_ORVANTA_EXE, {"-g", "-S", script}, run, orvantaRoot,
                                                        run + "/out" + tag);
    EXPECT_GT(program, 0);
    if (program <= 0) return out;
    mainwindowtest::TStopAtEnd stop{program};
    if (between) {
      EXPECT_TRUE(mainwindowtest::UntilOrExit(
          [&] { return fs::exists(go + ".built"); }, program,
          std::chrono::seconds(240)));
      EXPECT_TRUE(between()) << "not planted";
      std::ofstream(go) << "go";
    }
    EXPECT_TRUE(mainwindowtest::AwaitScriptDone(results, program, std::chrono::seconds(240)));
    stop.pid = 0;
    EXPECT_EQ(mainwindowtest::StopSpawned(program), 0);
    out.got = mainwindowtest::ScriptResults(mainwindowtest::ReadWhole(results));
    out.output = mainwindowtest::ReadWhole(run + "/out" + tag);
    return out;
  };

  // The user's own road, in a folder of the user's alone: it goes through,
  // and its image is what the other user copies for theirs.
  const std::string mine = base + "mine";
  fs::create_directories(mine);
  ::chmod(mine.c_str(), 0700);
  const TRun own = road(mine, true, nullptr);
  for (const char* step : {"MaLoadProject", "MaCompileApp", "MaConnect", "MaLoadApp"})
    ASSERT_EQ(own.got.count(step) ? own.got.at(step) : -1, 0) << step << own.output;
  std::string codeName;
  for (const auto& e : fs::directory_iterator(mine)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dbc") == 0) codeName = name;
    // The snapshot the download takes for the on-line reads is no file of the project's.
    EXPECT_NE(name.back(), 'K') << name << " stayed beside the project";
  }
  ASSERT_FALSE(codeName.empty());
  const std::string image = orvtest::ReadAll(mine + "/" + codeName);
  // Read-only, as what a build of the user's cannot replace: another user's
  // file in a sticky folder is that to any user but root, who runs the test.
  const auto putTheirs = [&](int at) {
    const int fd = ::openat(at, codeName.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
    const bool put = fd >= 0 && ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
    if (fd >= 0) ::close(fd);
    return put;
  };

  struct TRow {
    const char* what;
    mode_t share;
    bool build, built;  // the road builds; the build goes through
    const char* said;   // what the refusal of the download says
    std::function<bool(const std::string& share)> before, between;
  };
  const TRow rows[] = {
      {"planted before the first build, sticky folder", 01777, true, false, "The last build of",
       [&](const std::string& share) { return PlantIn(share, putTheirs); }, nullptr},
      {"planted, downloaded without a build, sticky folder", 01777, false, false, "another user's file",
       [&](const std::string& share) { return PlantIn(share, putTheirs); }, nullptr},
      // The remedy is the build's, not a save's.
      {"swapped in between the build and the download, open folder", 0777, true, true,
       "was replaced by another file after the build wrote it, in a folder where other users may rename what it "
       "holds; build the application again",
       nullptr,
       [&](const std::string& share) {
         return PlantIn(share, [&](int at) {
           return ::renameat(at, codeName.c_str(), at, "away.dbc") == 0 && putTheirs(at);
         });
       }},
      // The user's own copy over the build, in a folder nobody else may
      // change: no other user is blamed, and the remedy is the same build.
      {"copied over the build by the user, own folder", 0755, true, true,
       "was replaced by another file after the build wrote it; build the application again", nullptr,
       [&](const std::string& share) {
         const std::string at = share + "/" + codeName;
         return ::rename(at.c_str(), (share + "/away.dbc").c_str()) == 0 && (std::ofstream(at) << image).good();
       }},
      // What is not one plain file of the user's is refused for what it is.
      {"a pipe at the name, own folder", 0755, false, false, "it is no regular file",
       [&](const std::string& share) { return ::mkfifo((share + "/" + codeName).c_str(), 0600) == 0; }, nullptr},
      {"a second name of the user's own build, own folder", 0755, false, false, "it has another name too",
       [&](const std::string& share) {
         return ::link((mine + "/" + codeName).c_str(), (share + "/" + codeName).c_str()) == 0;
       }, nullptr},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string share = base + "share" + std::to_string(&row - rows);
    fs::create_directories(share);
    ::chmod(share.c_str(), row.share);
    if (row.before) {
      ASSERT_TRUE(row.before(share));
    }
    const std::size_t flashes = flashed();
    const TRun theirs =
        road(share, row.build, row.between ? std::function<bool()>([&] { return row.between(share); }) : nullptr);
    ASSERT_TRUE(theirs.got.count("MaLoadApp")) << theirs.output;
    if (row.build) {
      EXPECT_EQ(theirs.got.at("MaCompileApp") == 0, row.built) << theirs.output;
    }
    EXPECT_NE(theirs.got.at("MaLoadApp"), 0) << theirs.output;
    EXPECT_NE(theirs.output.find(row.said), std::string::npos) << theirs.output;
    EXPECT_NE(theirs.output.find(codeName), std::string::npos) << "the refusal names no file: " << theirs.output;
    EXPECT_EQ(flashed(), flashes) << "their image went to the device";
  }
}

}  // namespace
