#include "lua/ScriptThread.h"

#include "core/AppSupport.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/HeadlessEcho.h"
#include "core/MessageTexts.h"
#include "lua/LuaApi.h"
#include "lua/LuaRtwServices.h"
#include "lua/ScriptChildren.h"
#include "lua/ScriptChunks.h"
#include "sys/FileUtils.h"
#include "sys/Encoding.h"
#include "sys/HeldSteps.h"
#include "sys/Waits.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>

namespace {

// Outlives every pool: guards the hand-over of a thread a pool left behind.
std::mutex gOrphanLock;
// The threads pools left behind, kept to the process's end (a run may end
// meanwhile): what they hold is the process's, never lost memory.
std::vector<TScriptThread*>* gLeftBehind = new std::vector<TScriptThread*>;

constexpr MessageId kScriptLeftAtEnding = 43620;

// The registry value that a panicking host function raises: the run then ends
// with the panic text its thread stored, not with this value's text.
char gPanicMarker;
// The value a script's own end raises (EndScriptRun): the run ends there as
// it would after its last line, with nothing to report.
char gEndMarker;

// The script thread the calling thread runs, for the host functions' guard.
thread_local const TScriptThread* tScriptThread = nullptr;

TScriptThread* ThreadOfState(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, "_thread_");
  auto* thread = static_cast<TScriptThread*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return thread;
}

}  // namespace

AnsiString LuaText(lua_State* L, int index, const char* fallback) {
  if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER) return fallback;
  size_t len = 0;
  const char* s = lua_tolstring(L, index, &len);
  const std::string bytes(s, len);
  return IsWellFormedUtf8(s, len) ? Utf8ToAnsi(bytes) : bytes;
}

AnsiString LuaKeptText(lua_State* L, int index, const char* fallback) {
  if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER) return fallback;
  size_t len = 0;
  const char* s = lua_tolstring(L, index, &len);
  if (!IsWellFormedUtf8(s, len)) return AnsiString(s, len);
  AnsiString kept;
  AppendUtf8KeepingCharacters(kept, s, len);
  return kept;
}

namespace {

// A line for a person: Lua's texts are UTF-8, so a byte that is none is
// shown as the byte it is (\xe9), and the UTF-8 letters beside it as
// themselves, never each read as 1252 ("nÃ£o").
AnsiString ShownText(const std::string& bytes) { return Utf8ToShownAnsi(bytes); }

}  // namespace

AnsiString LuaShownText(lua_State* L, int index, const char* fallback) {
  if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER) return fallback;
  size_t len = 0;
  const char* s = lua_tolstring(L, index, &len);
  return ShownText(std::string(s, len));
}

bool LuaTextUnheld(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TSTRING) return false;
  size_t len = 0;
  const char* s = lua_tolstring(L, index, &len);
  bool lossy = false;
  Utf8ToAnsi(std::string(s, len), &lossy);
  return lossy;
}

void PushLuaText(lua_State* L, const AnsiString& text) {
  const std::string utf8 = AnsiToUtf8(text);
  lua_pushlstring(L, utf8.data(), utf8.size());
}

std::string LuaChunk(const AnsiString& text) { return AnsiToUtf8(text); }

AnsiString ScriptMessage(lua_State* L, int index, const AnsiString& file) {
  if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER) {
    // error(nil) or error({...}) has no text of its own: the line names the
    // script and the value's type, as Lua's own interpreter does, so that a
    // failed run never ends without a word. No metamethod is called: nothing
    // protects this call any more.
    const AnsiString text = "(error object is a " + AnsiString(luaL_typename(L, index)) + " value)";
    return file.empty() ? text : file + ": " + text;
  }
  const std::string path = LuaChunk(file);
  if (lua_type(L, index) != LUA_TSTRING || path.size() + 1 <= LUA_IDSIZE) return LuaShownText(L, index);
  // A longer name Lua gives as "..." and the end that fits its id.
  size_t length = 0;
  const char* s = lua_tolstring(L, index, &length);
  std::string message(s, length);
  const std::string shortened = "..." + path.substr(path.size() - (LUA_IDSIZE - 4)) + ":";
  if (message.compare(0, shortened.size(), shortened) == 0) message.replace(0, shortened.size() - 1, path);
  return ShownText(message);
}

void RaiseLuaError(lua_State* L, const AnsiString& text) {
  luaL_where(L, 1);
  PushLuaText(L, text);
  lua_concat(L, 2);
  lua_error(L);
  // lua_error unwinds (the library is C++); nothing returns here.
  std::abort();
}

void EndScriptRun(lua_State* L) {
  lua_pushlightuserdata(L, &gEndMarker);
  lua_error(L);
  throw 0;  // lua_error does not return
}

bool ScriptRunAbandoned() { return tScriptThread && tScriptThread->Abandoned(); }

void RaiseHostPanic(lua_State* L, const char* what, const char* function) {
  TScriptThread* thread = ThreadOfState(L);
  if (thread) {
    const AnsiString fn = function ? AnsiString(function) : thread->FFunctionName;
    const AnsiString tid = std::to_string(static_cast<DWORD>(thread->ThreadID));
    thread->SetPanic(what ? "LUA Panic: " + AnsiString(what) + " " + tid + " executando " + fn
                          : "LUA Panic: Exce\xE7\xE3o ocorreu na thread " + tid + " executando " + fn);
  }
  lua_pushlightuserdata(L, &gPanicMarker);
  lua_error(L);
  throw 0;  // lua_error does not return
}

TScriptThread::TScriptThread(TScriptThreadList* owner)
    : TThread(false), FOwner(owner), FLastRecordStore(std::make_unique<lua_Debug>()) {
  Start();
}

TScriptThread::~TScriptThread() {
  // Reports of the connections its scripts opened must stop coming here.
  ForgetRtwNotifyThread(this);
  FQuit = true;
  Terminate();
  FStartEvent.SetEvent();
  FResumeEvent.SetEvent();
  WaitFor();
}

int TScriptThread::Run(const AnsiString& functionName, const AnsiString& text, const TScriptRunOptions* options) {
  const TScriptRunOptions none;
  if (!options) options = &none;
  FDebugRun = options->DebugRun;
  SetBreakpoints(options->DebugRun ? options->Breakpoints : std::vector<int>());
  FStepInto = options->DebugRun && !FHasBreakpoints;
  FStepOver = false;
  FCallDepth = 0;
  FStepDepth = 0;
  FDebugView = options->DebugView;
  FOnFinished = options->OnFinished;
  FCallbackData = options->CallbackData;
  FClosesState = options->ClosesState;
  FPanicText.clear();
  // A stop asked of the thread's last run, or a resume given after it, is
  // not meant for this one; a stopping pool's request stays.
  if (!FQuit) {
    FStop = false;
    FStopReason = 0;
    FStopEvent.ResetEvent();
  }
  FSignalsAtStart = EndingSignalCount();
  FResumeEvent.ResetEvent();
  lua_State* L = FLuaState;
  FScriptSource = nullptr;
  FScriptFile = options->FileName;
  // Lua names a chunk in its messages by this: a file by its path, a text
  // of no file by its function's name, never by the text's first words.
  const std::string chunkName = LuaChunk(FScriptFile.empty() ? "=" + functionName : "@" + FScriptFile);
  std::string code = options->Chunk.empty() ? LuaChunk(text) : options->Chunk;
  if (options->Body) code = ScriptBodyChunk(code);
  const std::string name = LuaChunk(functionName);
  const bool named = !options->Body || IsScriptFunctionName(name);
  // A name no function can have fails as its function's text did.
  if (!named) lua_pushfstring(L, "'%s' is no function name", name.c_str());
  const bool loaded = named && LoadScriptText(L, code, chunkName) == LUA_OK;
  if (loaded) {
    lua_Debug chunk;
    lua_pushvalue(L, -1);
    lua_getinfo(L, ">S", &chunk);
    FScriptSource = chunk.source;
  }
  bool ready = loaded;
  if (loaded && options->Body) {
    // The script's function, by its name, as its text once defined it.
    lua_pushvalue(L, -1);
    lua_setglobal(L, name.c_str());
  } else if (loaded) {
    ready = lua_pcall(L, 0, LUA_MULTRET, 0) == LUA_OK;
    if (ready) lua_getglobal(L, name.c_str());
  }
  if (!ready) {
    // The state stays the caller's (the message is on its stack); once
    // released, the thread may be handed out again at once.
    FLuaState = nullptr;
    FOwner->Release(this);
    return 1;
  }
  FFunctionName = functionName;
  FRunning = true;
  FStartEvent.SetEvent();
  return 0;
}

void TScriptThread::SetSender(const AnsiString& name) {
  lua_State* L = FLuaState;
  lua_createtable(L, 0, 0);
  lua_pushlightuserdata(L, this);
  lua_setfield(L, -2, "_thread_");
  PushLuaText(L, name);
  lua_setfield(L, -2, "Name");
  lua_setglobal(L, "Sender");
}

void TScriptThread::QueueChunk(const AnsiString& chunk) {
  TLockGuard guard(FLock);
  FPendingChunks.push_back(chunk);
}

void TScriptThread::StepInto() {
  FStepInto = true;
  FStepOver = false;
  FResumeEvent.SetEvent();
}

void TScriptThread::StepOver() {
  FStepOver = true;
  FStepInto = false;
  FStepDepth = FCallDepth;
  FResumeEvent.SetEvent();
}

void TScriptThread::Continue() {
  FStepOver = false;
  FStepInto = false;
  FResumeEvent.SetEvent();
}

void TScriptThread::SetBreakpoints(std::vector<int> lines) {
  std::sort(lines.begin(), lines.end());
  std::lock_guard<std::mutex> guard(FBreakpointLock);
  FBreakpoints = std::move(lines);
  FHasBreakpoints = !FBreakpoints.empty();
}

bool TScriptThread::AtBreakpoint(const lua_Debug& record) {
  if (!FHasBreakpoints || !FScriptSource || record.source != FScriptSource) return false;
  std::lock_guard<std::mutex> guard(FBreakpointLock);
  return std::binary_search(FBreakpoints.begin(), FBreakpoints.end(), record.currentline);
}

void TScriptThread::DetachView(IScriptDebugView* view, TScriptFinishedProc onFinished, void* data) {
  if (FDebugView != view) return;
  FDebugView = nullptr;
  FOnFinished = onFinished;
  FCallbackData = data;
}

void TScriptThread::RequestStop(int reason) {
  int none = 0;
  FStopReason.compare_exchange_strong(none, reason);
  FStop = true;
  FStopEvent.SetEvent();
  FResumeEvent.SetEvent();
  if (const unsigned long native = FNativeThread.load(); native != 0 && FRunning) {
    EndScriptChildrenOf(native);
    WakeBlockedCall(native);
  }
}

AnsiString ScriptFileShownName(const AnsiString& path) { return ChangeFileExt(ExtractFileName(path), ""); }

AnsiString TScriptThread::ShownName() const {
  return FScriptFile.empty() ? FFunctionName : ScriptFileShownName(FScriptFile);
}

AnsiString TScriptThread::StopText() const {
  const int reason = FStopReason.load();
  return GetMessageText(reason ? reason : kScriptStoppedByProgramEnd);
}

void TScriptThread::RaiseStopped(lua_State* L) const {
  RaiseLuaError(L, StopText());
  std::abort();  // RaiseLuaError does not return
}

bool TScriptThread::SleepUnlessStopped(int ms) {
  if (ms <= 0) {
    std::this_thread::yield();
    return FStop;
  }
  return FStopEvent.WaitFor(static_cast<DWORD>(ms)) == wrSignaled;
}

void TScriptThread::RunPendingChunks(lua_State* L) {
  // Inside a hook the stack top covers the interrupted function's registers:
  // the chunks must leave it exactly there, not at 0, or they overwrite them.
  const int base = lua_gettop(L);
  for (;;) {
    AnsiString chunk;
    {
      // Not held while the chunk runs: a handler that closes its connection
      // waits for the transport's thread, which may be queueing the next
      // report here.
      TLockGuard guard(FLock);
      if (FPendingChunks.empty()) break;
      chunk = std::move(FPendingChunks.front());
      FPendingChunks.pop_front();
    }
    const std::string code = LuaChunk(chunk);
    if (LoadScriptText(L, code, code) == LUA_OK) lua_pcall(L, 0, LUA_MULTRET, 0);
    lua_settop(L, base);
  }
}

bool TScriptThread::StopDue() const {
  // An ending signal stops every script at its next instruction. The window's
  // thread tells each script so only once it reads the signal from its pipe,
  // which a loaded machine may give the script several lines after. One
  // that came before the run began is not this run's news: if the end goes
  // on, the window's thread stops the run as it stops every other.
  return FStop || EndingSignalCount() != FSignalsAtStart;
}

void TScriptThread::CountHook(lua_State* L, lua_Debug* ar) {
  TScriptThread* thread = ThreadOfState(L);
  if (!thread) return;
  // Left behind, it reports nothing: the message texts may be going away.
  if (thread->Abandoned()) EndScriptRun(L);
  if (thread->StopDue()) thread->RaiseStopped(L);
  thread->RunPendingChunks(L);
}

void TScriptThread::DebugHook(lua_State* L, lua_Debug* ar) {
  TScriptThread* thread = ThreadOfState(L);
  if (!thread) return;
  if (thread->StopDue()) thread->RaiseStopped(L);
  lua_getinfo(L, "nSl", ar);
  const lua_Debug record = *ar;
  // A breakpoint holds the run as a step does, and the view shows where.
  if (record.event == LUA_HOOKLINE && !thread->FStepInto && !thread->FStepOver && thread->AtBreakpoint(record))
    thread->FStepInto = true;
  if (thread->FDebugView && (thread->FStepInto || thread->FStepOver)) {
    Synchronize(thread, [thread, L, &record] {
      if (IScriptDebugView* view = thread->FDebugView) view->DebugEvent(thread, L, &thread->FCallDepth, record);
    });
  } else if (record.event == LUA_HOOKCALL) {
    // Running on to a breakpoint, the depth is counted here: the view that
    // counts it between holds is not asked at every event.
    ++thread->FCallDepth;
  } else if (record.event == LUA_HOOKRET) {
    --thread->FCallDepth;
  }
  *thread->FLastRecordStore = record;
  thread->FHasLastRecord = true;
  if (record.event == LUA_HOOKLINE &&
      (thread->FStepInto || (thread->FStepOver && thread->FCallDepth <= thread->FStepDepth))) {
    ++thread->FHoldCount;
    thread->FResumeEvent.WaitFor(INFINITE);
    if (thread->StopDue()) thread->RaiseStopped(L);
  }
  // The view may have taken the hook off: then nothing runs the chunks.
  if (lua_gethook(L) == &TScriptThread::DebugHook) thread->RunPendingChunks(L);
}

void TScriptThread::NotifyFinished(const lua_Debug* lastRecord) {
  if (IScriptDebugView* view = FDebugView) view->DebugEnd(this, FLuaState, lastRecord);
  if (FResult != 0) {
    // A failed script is a failure to report wherever the program runs; its
    // prints are not.
    EchoHeadless(FErrorText);
    if (TAppSupport* app = GetAppSupport()) app->PostText(FErrorText + "\n", kLuaOutputPage);
  }
  if (FOnFinished) FOnFinished(FResult, FCallbackData, this);
}

void TScriptThread::Execute() {
  // A stop request ends the script's waits too (a command's result, a pause).
  SetThreadStopFd(FStopEvent.fd());
  tScriptThread = this;
  InstallBlockedCallWake();
  FNativeThread = static_cast<unsigned long>(pthread_self());
  while (true) {
    // The pool's wake-up may have merged with the start of the last run.
    if (FQuit && !FRunning) return;
    FStartEvent.WaitFor(INFINITE);
    // A run started just before the pool stopped still runs (the stop flag
    // ends it at its first instruction) so that its starter hears of its end.
    if ((Terminated || FQuit) && !FRunning) return;
    lua_State* L = FLuaState;
    if (!L) continue;
    FHasLastRecord = false;
    if (FDebugRun) lua_sethook(L, &TScriptThread::DebugHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE, 0);
    else lua_sethook(L, &TScriptThread::CountHook, LUA_MASKCOUNT, 2);
    try {
      FResult = lua_pcall(L, 0, LUA_MULTRET, 0);
      switch (FResult) {
        case LUA_OK:
          break;
        case LUA_ERRERR:
          FErrorText = "Erro no contexto da fun\xE7\xE3o de tratamento de erro.";
          break;
        case LUA_ERRMEM:
          FErrorText = "Erro de aloca\xE7\xE3o de mem\xF3ria.";
          break;
        case LUA_ERRRUN:
          if (lua_touserdata(L, -1) == &gEndMarker) FResult = LUA_OK;
          else if (lua_touserdata(L, -1) == &gPanicMarker && !FPanicText.empty()) FErrorText = FPanicText;
          // A stopped run says why, as a line of its own.
          else if (StopDue()) FErrorText = StopText();
          else FErrorText = ScriptMessage(L, -1, FScriptFile);
          break;
        default:
          if (!FPanicText.empty()) FErrorText = FPanicText;
          break;
      }
    } catch (const std::exception& e) {
      // Nothing of the host should get here (LuaGuard), but a thread that
      // dies leaves the pool one short for the rest of the session.
      FResult = LUA_ERRRUN;
      FErrorText = "LUA Panic: " + ExceptionText(e) + " " + std::to_string(static_cast<DWORD>(ThreadID)) +
                   " executando " + FFunctionName;
    } catch (...) {
      FResult = LUA_ERRRUN;
      FErrorText = "LUA Panic: Exce\xE7\xE3o ocorreu na thread " + std::to_string(static_cast<DWORD>(ThreadID)) +
                   " executando " + FFunctionName;
    }
    lua_sethook(L, nullptr, 0, 0);
    // A thread its pool left behind at the end (a script that was still in a
    // call that did not heed the stop) has no pool to go back to and nobody
    // to report to: the pool, the window and the GUI thread's loop are gone.
    // Its state stays as it is, the process's to the end: its finalizers
    // would find every host function refused, and the objects they free
    // (a client, what it holds) lost rather than freed.
    {
      std::lock_guard<std::mutex> orphans(gOrphanLock);
      if (FOrphaned) return;
    }
    if (FClosesState) {
      lua_close(L);
      FLuaState = nullptr;
    }
    {
      std::lock_guard<std::mutex> orphans(gOrphanLock);
      if (FOrphaned) return;
    }
    const lua_Debug* last = FHasLastRecord ? FLastRecordStore.get() : nullptr;
    try {
      Synchronize([this, last] { NotifyFinished(last); });
    } catch (...) {
    }
    FRunning = false;
    std::lock_guard<std::mutex> orphans(gOrphanLock);
    if (FOrphaned) return;
    FOwner->Release(this);
  }
}

TScriptThreadList::TScriptThreadList(int initialCount, int maxCount) : FMax(maxCount) {
  for (int i = 0; i < initialCount; ++i) {
    FThreads.push_back(std::make_unique<TScriptThread>(this));
    FIdle.push_back(FThreads.back().get());
  }
}

TScriptThreadList::~TScriptThreadList() { TerminateAll(); }

TScriptThread* TScriptThreadList::Acquire() {
  TLockGuard guard(gPoolLock);
  if (FIdle.empty()) {
    if (static_cast<int>(FThreads.size()) >= FMax) return nullptr;
    FThreads.push_back(std::make_unique<TScriptThread>(this));
    FIdle.push_back(FThreads.back().get());
  }
  TScriptThread* thread = FIdle.front();
  FIdle.pop_front();
  return thread;
}

void TScriptThreadList::Release(TScriptThread* thread) {
  TLockGuard guard(gPoolLock);
  FIdle.push_back(thread);
}

int TScriptThreadList::Count() {
  TLockGuard guard(gPoolLock);
  return static_cast<int>(FThreads.size());
}

int TScriptThreadList::IdleCount() {
  TLockGuard guard(gPoolLock);
  return static_cast<int>(FIdle.size());
}

void TScriptThreadList::StopRuns() {
  // Told outside the lock, as TerminateAll tells them: the stop ends the
  // script's children and wakes its blocked call. Only this (the GUI)
  // thread frees pool threads, so the pointers outlive the loop.
  std::vector<TScriptThread*> running;
  {
    TLockGuard guard(gPoolLock);
    for (const auto& t : FThreads)
      if (t->FRunning) running.push_back(t.get());
  }
  for (TScriptThread* t : running) t->RequestStop();
}

bool TScriptThreadList::AwaitRunsEnd(int waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    bool running = false;
    {
      TLockGuard guard(gPoolLock);
      for (const auto& t : FThreads) running = running || t->FRunning;
    }
    if (!running) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A script's end is reported on this (the GUI) thread.
    CheckSynchronize(10);
  }
}

void TScriptThreadList::Abandon(TScriptThread* thread) {
  {
    TLockGuard guard(gPoolLock);
    const auto it = std::find_if(FThreads.begin(), FThreads.end(), [thread](const auto& t) { return t.get() == thread; });
    if (it == FThreads.end()) return;
    // Its state may still be in use: left to the process's end.
    (void)it->release();
    FThreads.erase(it);
    FIdle.erase(std::remove(FIdle.begin(), FIdle.end(), thread), FIdle.end());
  }
  LeaveBehind(thread);
}

void TScriptThreadList::LeaveBehind(TScriptThread* thread) {
  GetDebugLog()->Logger->Log("Lua: a script thread did not stop in time and is left running", lcWarning);
  // Whichever road started it (a file, the Lua page, a registered script),
  // the one who ran it learns that the end went on without it.
  if (thread->FRunning) WriteStderrLine(MessageTextWith(kScriptLeftAtEnding, {thread->ShownName()}));
  std::lock_guard<std::mutex> orphans(gOrphanLock);
  thread->FOrphaned = true;
  gLeftBehind->push_back(thread);
  thread->TThread::Abandon();
}

void TScriptThreadList::TerminateAll(int waitMs) {
  std::vector<std::unique_ptr<TScriptThread>> threads;
  {
    TLockGuard guard(gPoolLock);
    threads.swap(FThreads);
    FIdle.clear();
  }
  for (auto& t : threads) {
    t->Terminate();
    t->FQuit = true;
    t->RequestStop();
    t->FStartEvent.SetEvent();
  }
  // One bound for them all: they were all told at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (auto& t : threads) {
    // The thread may be reporting its end on this (the GUI) thread.
    while (!t->Finished && std::chrono::steady_clock::now() < deadline) {
      if (!CheckSynchronize(10)) WaitForSingleObject(t->Handle, 10);
    }
    if (!t->Finished) LeaveBehind(t.release());
  }
}
