// The commands that run Lua scripts and prepare their files.
#include "commands/CommandClasses.h"
#include "commands/PathParameter.h"
#include "commands/ScriptCommands.h"

#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/HeadlessEcho.h"
#include "core/MessageTexts.h"
#include "core/SharedDialogs.h"
#include "core/WriteFailures.h"
#include "items/CustomXItem.h"
#include "items/LoadedItems.h"
#include "items/ZLibInterface.h"
#include "lua/LuaApi.h"
#include "lua/LuaHost.h"
#include "lua/ScriptChunks.h"
#include "lua/ScriptFiles.h"
#include "model/AppItemServices.h"
#include "project/LuaScriptItems.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/main/MainFormServices.h"
#include "ui/main/ProjectViewer.h"
#include "vcl/Forms.h"

#include <cerrno>
#include <poll.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

constexpr int kScriptNotFound = 15524;
constexpr int kScriptUnreadable = 39381;
// A script file that is not the user's own code.
constexpr int kCodeNotRun = 42335;
constexpr int kPrecompiledScript = 42346;
constexpr MessageId kUnheldLettersWarning = 39921;
constexpr int kBadFileSize = 35004;
constexpr int kNoScriptThread = 35104;
constexpr int kFileNotFound = 35003;
constexpr int kProjectPanelMissing = 35068;
constexpr int kOutputNotCreated = 15472;
constexpr int kNoLibraryFiles = 38592;
constexpr int kDurationReport = 38347;
// What a script that heeds the stop takes to see it, however late the stop
// comes in the end's bound.
constexpr double kStopGlanceMs = 200;
constexpr int kSelectScriptTitle = 38357;
constexpr int kLuaScriptType = 12200;
constexpr const char* kInteractive = "__interactive__";
constexpr const char* kLibraryName = "scripts_lib";
// Where the library's sources are kept for packing.
constexpr const char* kLibrarySources = "unpack_scripts/scripts_lib";

TScriptClock gClock;

double NowMs() {
  if (gClock) return gClock();
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

HWND MainForm() { return AppItemServices().MainWindow(); }

bool IsRegularFile(const AnsiString& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(ToOsPath(path)), ec);
}

// The lines of a text file, each followed by CR LF, in the ANSI code page.
bool ReadScriptLines(const AnsiString& path, AnsiString& text) {
  std::string data;
  if (!ReadFileBytes(path, data, kScriptFileLimit)) return false;
  text = ScriptFileText(data, false);
  return true;
}

// Through the one replacing writer: a reader never sees half a file, a failed
// write leaves the old one, and a link at the name is replaced, not followed.
bool WriteFileAtomically(const AnsiString& target, const std::string& data) {
  return ReplaceFileContents(target, data.data(), data.size()) == TReplaceError::None;
}

// A library of empty folders is no library: nothing would be loaded from it.
bool HasFiles(const AnsiString& folder) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(std::filesystem::path(ToOsPath(folder)), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) return true;
  return false;
}

// Whether a file was refused as code another user may have written (their
// file, one others may write, a folder others may change, a FIFO).
bool IsCodeRefusal(TInputFailure failure, int osError) {
  return failure == TInputFailure::NotRegular ||
         (failure == TInputFailure::Unreadable &&
          (osError == ELOOP || osError == kOthersMayChangeError || osError == kNotOwnFileError ||
           osError == kSharedFolderError || osError == kSeveralNamesError));
}

void ProcessPendingOnce() {
  if (Application) Application->ProcessMessages();
  ProcessMessages();
}

}  // namespace

void SetScriptClock(TScriptClock clock) { gClock = std::move(clock); }

AnsiString FormatScriptDuration(const AnsiString& scriptPath, double milliseconds) {
  const long long total = static_cast<long long>(milliseconds < 0 ? 0 : milliseconds);
  const long long ms = total % 1000, s = (total / 1000) % 60, minutes = total / 60000;
  const AnsiString format = GetMessageText(kDurationReport);
  const AnsiString name = ScriptFileShownName(scriptPath);
  // The format is the program's own message text, never the script's.
  const int n = std::snprintf(nullptr, 0, format.c_str(), name.c_str(), static_cast<int>(minutes), static_cast<int>(s),
                              static_cast<int>(ms));
  if (n < 0) return format;
  AnsiString out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format.c_str(), name.c_str(), static_cast<int>(minutes), static_cast<int>(s),
                static_cast<int>(ms));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

int TCmdMaExecuteScript::Execute() {
  TUserPath judged;
  int rc = ReadPathParameter(Params, judged);
  if (rc != 0) {
    GetAppSupport()->ReportMessage(rc, -1);
    return rc;
  }
  const AnsiString& path = judged.Path();
  // Read before anything is prepared for it: a folder, a device or a file
  // that cannot be read is named with its reason, a missing one as before.
  // The script runs as the user, whoever asked for it (the command line, the
  // Scripts menu, a project's item, another script): only a file of the
  // user's or root's that nobody else may write, in a folder nobody else
  // may write into, as dofile runs one.
  std::string data;
  int osError = 0;
  const TInputFailure failure = ReadOwnCodeFile(judged.OsPath(), data, osError, kScriptFileLimit);
  if (failure != TInputFailure::None) {
    SetMessageParam(0, path);
    rc = kScriptNotFound;
    if (failure != TInputFailure::Missing) {
      SetMessageParam(1, InputFailureReason(failure, osError, kScriptFileLimit));
      rc = IsCodeRefusal(failure, osError) ? kCodeNotRun : kScriptUnreadable;
    }
    GetAppSupport()->ReportMessage(rc, -1);
    return rc;
  }
  // Run as the body of a function, a precompiled chunk would be refused
  // only as text that does not parse: it is named for what it is.
  if (HoldsPrecompiledChunk(data) || (IsPackedScriptFile(path) && HoldsPrecompiledChunk(ScriptFileText(data, true)))) {
    SetMessageParam(0, path);
    GetAppSupport()->ReportMessage(kPrecompiledScript, -1);
    return kPrecompiledScript;
  }

  int err = 0;
  // The library is unpacked there for the run: a fresh installation has no
  // such folder yet.
  const AnsiString scriptsFolder = GetAppPaths()->GetAppDataSubfolder("scripts", err, true);
  rc = err;
  bool library = false;
  const AnsiString libraryFolder = scriptsFolder + kLibraryName;
  if (rc == 0) {
    const AnsiString libraryFile = scriptsFolder + kLibraryName + ".lib";
    if (IsRegularFile(libraryFile)) {
      TZLibInterface zlib;
      std::int32_t crc = 0;
      rc = zlib.UncompressFolder(libraryFile, "", scriptsFolder, crc, 0);
      if (rc == 0) library = true;
      else TGroupFiles::DeleteFolderTree(libraryFolder);  // nothing half unpacked stays behind
    }
  }

  AnsiString text;
  std::string chunk;
  if (rc == 0) {
    text = ScriptFileText(data, IsPackedScriptFile(path));
    // The program's text of it has "?" for a letter it cannot hold: Lua runs
    // the file's own, so that a path with one is refused where it is given,
    // never taken as the other file the "?" would name.
    if (const std::size_t line = IsPackedScriptFile(path) ? 0 : FirstLineOfUnheldLetters(data)) {
      GetAppSupport()->ReportText(MessageTextWith(kUnheldLettersWarning, {path, std::to_string(line)}), false);
      chunk = data.rfind("\xEF\xBB\xBF", 0) == 0 ? data.substr(3) : data;
    }
  }

  TScriptThread* thread = nullptr;
  if (rc == 0) {
    SendMessage(MainForm(), WM_NAVIGATE_ITEM, static_cast<WPARAM>(kLuaOutputPage) | kPageShownByWork, 0);
    TLuaHost* host = GetLuaHost();
    thread = host->AcquireScriptRun(kInteractive);
    if (!thread) {
      rc = kNoScriptThread;
    } else {
      lua_State* L = thread->FLuaState;
      host->RegisterScript(kInteractive, text);
      if (library) {
        lua_getglobal(L, "package");
        if (lua_istable(L, -1)) {
          lua_getfield(L, -1, "path");
          // Templates, each file of which the module searcher judges.
          const AnsiString templates = LuaText(L, -1) + ";" + libraryFolder + "/?.lua";
          lua_pop(L, 1);
          PushLuaText(L, templates);
          lua_setfield(L, -2, "path");
        }
        lua_pop(L, 1);
      }
      PostMessage(MainForm(), WM_OPERATION_STATE, 1, 0);
      ProcessPendingOnce();
    }
  }

  AnsiString loadFailure;
  if (thread) {
    TLuaHost* host = GetLuaHost();
    const double start = NowMs();
    lua_State* L = thread->FLuaState;
    TScriptRunOptions options;
    options.OnFinished = &CloseScriptState;
    options.ClosesState = true;
    options.FileName = path;
    options.Chunk = std::move(chunk);
    // The file's text is the run's function, run on the script's thread
    // alone, where the ending stops it.
    options.Body = true;
    rc = thread->Run(kInteractive, text, &options);
    if (rc != 0) {
      // A script that does not load says where: Lua's own message names the
      // file and the line.
      loadFailure = ScriptMessage(L, -1, path);
      lua_close(L);
    }
    bool stopAsked = false;
    double firstAsked = 0, lastAsked = 0;
    // No time limit: a script may run for hours. Shutdown ends it through
    // the pool's stop request, or the host is gone and so is the thread.
    while (CurrentLuaHost() == host && thread->FRunning) {
      // Told to end, the script stops at once; one that closed the program
      // itself (MaCloseApp) is given its moment to reach its own end first.
      // Asked again now and then: a read the script entered just after the
      // first request is freed by the next.
      const bool stop = TerminationRequested() || (EndingBegun() && ScriptStopMsLeft() == 0);
      if (stop && (!stopAsked || NowMs() - lastAsked >= 200)) {
        if (!stopAsked) firstAsked = NowMs();
        thread->RequestStop();
        stopAsked = true;
        lastAsked = NowMs();
      }
      // The stop is seen between two of the script's instructions: one long
      // call of the C library (a search that backtracks, a huge string) sees
      // it only when it returns, which may be minutes later. The end, held
      // until this command returns, keeps its own time and goes on without it.
      if (stopAsked && ScriptStopMsLeft() == 0 && NowMs() - firstAsked >= kStopGlanceMs) {
        // Said by the pool, as for every run the end leaves.
        host->Pool()->Abandon(thread);
        break;
      }
      ProcessPendingOnce();
      if (CurrentLuaHost() != host || !thread->FRunning) break;
      // Each command the script fires comes as a window message, which is
      // run as it comes: woken only by the script thread's own requests,
      // every command waited for the end of a 20 ms turn, a loop of a
      // thousand commands twenty seconds with the program idle.
      pollfd wake[2] = {{sys_detail::UrgentQueueFd(), POLLIN, 0}, {MessageQueueFd(), POLLIN, 0}};
      ::poll(wake, 2, 20);
      CheckSynchronize(0);
    }
    // A script that stopped with an error has said so itself; its asker
    // learns that it failed. One stopped for the program's end has not failed.
    if (rc == 0 && !stopAsked && CurrentLuaHost() == host && thread->FResult != 0) rc = kFailureReported;
    const double elapsed = NowMs() - start;
    GetAppSupport()->PostText(FormatScriptDuration(path, elapsed), kInfoPanelPage);
    PostMessage(MainForm(), WM_OPERATION_STATE, 2, 0);
    ProcessPendingOnce();
  }

  if (library) {
    const int deleted = TGroupFiles::DeleteFolderTree(libraryFolder);
    if (rc == 0) rc = deleted;
  }
  if (rc != 0 && !loadFailure.empty()) GetAppSupport()->ReportText(loadFailure, true);
  else if (rc != 0) GetAppSupport()->ReportMessage(rc, -1);
  return rc;
}

int TCmdMaScriptLuaEditor::Execute() {
  PostMessage(MainForm(), WM_SHOW_LUA_EDITOR, 0, 0);
  return 0;
}

int TCmdMaExecuteItemScript::Execute() {
  TProjectViewer* viewer = GetMainFormServices()->GetProjectViewer();
  if (!viewer) {
    GetAppSupport()->ReportMessage(kProjectPanelMissing, -1);
    return kProjectPanelMissing;
  }
  auto* item = dynamic_cast<TCustomLuaScript*>(FindItemById(viewer->GetSelectedItemIndex()));
  if (!item || item->TypeId != kLuaScriptType) return 0;
  TAnsiMarshallWriter writer;
  writer.PutString(item->FileName);
  if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->PostCommand(app_commands::MaExecuteScript, writer.Text);
  return 0;
}

int TCmdMaPackScript::Execute() {
  int err = 0;
  const AnsiString startFolder = GetAppPaths()->GetAppDataSubfolder("unpack_scripts", err, true);
  int rc = err;
  TFileDialogOptions options(TFileDialog::ScriptFile);
  options.DefaultExt = "lua";
  options.Filter = "LUA Script File|*.lua";
  options.Title = GetMessageText(kSelectScriptTitle);
  options.InitialDir = startFolder;
  options.FileMustExist = true;
  AnsiString chosen;
  // A cancelled chooser packed nothing: the user's cancel is the answer.
  if (!UiServices().OpenFileDialog(options, chosen) || chosen.empty()) return rc != 0 ? rc : kDialogCancelled;
  if (!IsRegularFile(chosen)) {
    SetMessageParam(0, chosen);
    rc = kFileNotFound;
  } else {
    AnsiString text;
    if (!ReadScriptLines(chosen, text)) {
      SetMessageParam(0, chosen);
      rc = kFileNotFound;
    } else {
      const std::string scrambled = PackedScriptFile(text);
      const AnsiString scriptsFolder = GetAppPaths()->GetAppDataSubfolder("scripts", err, true);
      rc = err;
      if (rc == 0) {
        const AnsiString target = scriptsFolder + ScriptFileShownName(chosen) + ".lcf";
        // A file that cannot be written is a failure, not a success with no
        // file; an older file of that name stays as it was.
        const TWriteFailureWatch writes;
        if (!WriteFileAtomically(target, scrambled)) rc = NamedWriteFailure(kOutputNotCreated, writes);
      }
    }
  }
  GetAppSupport()->ReportMessage(rc, -1);
  return rc;
}

int TCmdMaPackScriptLib::Execute() {
  int err = 0;
  // The library's sources have their folder from the first use on, so that
  // the user learns where they go; an empty one names it.
  const AnsiString source = GetAppPaths()->GetAppDataSubfolder(kLibrarySources, err, true);
  int rc = err;
  if (rc == 0 && !HasFiles(ExcludeTrailingPathDelimiter(source))) {
    SetMessageParam(0, ExcludeTrailingPathDelimiter(source));
    rc = kNoLibraryFiles;
  }
  AnsiString scriptsFolder;
  if (rc == 0) {
    scriptsFolder = GetAppPaths()->GetAppDataSubfolder("scripts", err, true);
    rc = err;
  }
  if (rc == 0) {
    // The compression writes beside the target under a name of its own and
    // puts the whole file in place: an older library goes only for a new one.
    const AnsiString target = scriptsFolder + kLibraryName + ".lib";
    TZLibInterface zlib;
    std::int32_t crc = 0;
    const TWriteFailureWatch writes;
    rc = NamedWriteFailure(zlib.CompressFolder(source, "", target, 10, crc, nullptr));
  }
  GetAppSupport()->ReportMessage(rc, -1);
  return rc;
}
