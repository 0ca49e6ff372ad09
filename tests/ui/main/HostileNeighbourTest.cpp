// Another user of the same machine plants things where the user works: in
// a shared folder (sticky, as /tmp is) on the path the user names, in the
// temporary folder, in a shared state or runtime folder. Every command that
// takes a path or reads a state file is run against every planted thing, as
// the window runs it; none may write, delete or read into the user's own
// files through what was planted, take what another user planted for the
// user's, or hang on it. The other user is a child process dropped to a uid
// no account has, so the table runs as root only.
#include "MainWindowSupport.h"

#include "FileTestSupport.h"

#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "core/InstalledPrograms.h"
#include "core/KeptTexts.h"
#include "items/GroupFiles.h"
#include "sys/AsOrdinaryUser.h"
#include "support/TestIsolation.h"
#include "sys/FileUtils.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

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

}  // namespace
