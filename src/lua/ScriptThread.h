// The worker threads on which Lua script functions run, and their pool.
//
// A thread is handed out with a Lua state (TLuaHost::AcquireScriptThread),
// `Run` runs the script's top-level chunk on the caller's thread and wakes the
// worker, which calls the script's function in a protected call, reports the
// end on the GUI thread and goes back to the pool. Other threads may queue Lua
// chunks that the worker runs between two instructions of the script.
#pragma once

#include "sys/SyncObjs.h"
#include "sys/Thread.h"
#include "sys/WinTypes.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct lua_State;
struct lua_Debug;
class TScriptThread;
class TScriptThreadList;

// What a debug run reports to the view that shows it, on the GUI thread:
// every event while it steps, and the line of a breakpoint it holds at.
// `callDepth` is the thread's depth counter, which the view keeps while it
// is told of the events (one up at a call event, one down at a return event).
// At the end of a run that closes its own state (ClosesState), `L` is null
// and the texts the last record points to (source, name) went with the state.
class IScriptDebugView {
 public:
  virtual ~IScriptDebugView() = default;
  virtual void DebugEvent(TScriptThread* thread, lua_State* L, int* callDepth, const lua_Debug& record) = 0;
  virtual void DebugEnd(TScriptThread* thread, lua_State* L, const lua_Debug* lastRecord) = 0;
};

using TScriptFinishedProc = void (*)(int result, void* data, TScriptThread* thread);

struct TScriptRunOptions {
  // A debug run holds at its first line, or, with breakpoints, at the first
  // breakpoint it reaches.
  bool DebugRun = false;
  // Lines of the script's own text, as the editor numbers them.
  std::vector<int> Breakpoints;
  IScriptDebugView* DebugView = nullptr;
  TScriptFinishedProc OnFinished = nullptr;
  void* CallbackData = nullptr;
  // The run's state is its own: the thread closes it as the run ends, before
  // OnFinished is called (which then finds FLuaState null). Closing runs the
  // script's finalizers, its own code, which no hook stops: on this thread
  // the run is still running while they do, so the program's end leaves it
  // behind after its bound, where on the GUI thread one that looped or
  // paused held the window and the ending for as long as it ran.
  bool ClosesState = false;
  // The script's file: its messages name it and the line in it, rather than
  // the first words of its text. Empty for a text of no file, which its
  // function's name names.
  AnsiString FileName;
  // The text is a script's body (ScriptBodyChunk): compiled as one chunk,
  // which is the run's function, set as the global of the run's name; none
  // of it runs on the calling thread. Otherwise the text is a chunk whose
  // top level, run on the calling thread, defines that global function.
  bool Body = false;
  // The text as Lua runs it, in UTF-8, when it holds letters the program's
  // texts cannot hold: each reaches the script's strings as written, so that
  // a command or a file given one refuses it by name rather than taking the
  // "?" the text of `Run` has in its place. Empty: that text.
  std::string Chunk;
};

// A script file as its messages name it: its name without the folder and
// the last extension.
AnsiString ScriptFileShownName(const AnsiString& path);

// Lua's message at `index` of the state's stack as the user is shown it:
// the script's `file` (as its run was given it) named whole where Lua
// shortened a long one; a value with no text (error(nil), a table) is named
// by its type after the file.
AnsiString ScriptMessage(lua_State* L, int index, const AnsiString& file);

class TScriptThread : public TThread {
 public:
  explicit TScriptThread(TScriptThreadList* owner);
  ~TScriptThread() override;

  // 0 when the run has started; 1 when the text or its top-level chunk failed
  // (the message stays on the state's stack and the thread is back in the pool).
  int Run(const AnsiString& functionName, const AnsiString& text, const TScriptRunOptions* options);
  // Sets the global Sender = {_thread_ = this thread, Name = name}.
  void SetSender(const AnsiString& name);
  // Queues a chunk that the running script executes between two instructions.
  void QueueChunk(const AnsiString& chunk);

  // The debugger's commands, on the GUI thread.
  void StepInto();
  void StepOver();
  // Runs on to the next breakpoint, or to the end when there is none.
  void Continue();
  // The lines at which a debug run holds from now on (any thread).
  void SetBreakpoints(std::vector<int> lines);

  // Hands the run over from `view` (when it is this run's view) to the
  // given end callback: a view that goes away before its run ends is then
  // never called again. GUI thread.
  void DetachView(IScriptDebugView* view, TScriptFinishedProc onFinished, void* data);

  // Asks a running script to stop: the hooks raise an error into it, and a
  // wait of the script for a command's result ends. `reason` is the message
  // that the run then ends with; the first request of a run keeps its reason.
  // Also ends the programs the script started and frees it from a blocked
  // read; again when called again, for a read entered just after.
  void RequestStop(int reason = kScriptStoppedByProgramEnd);
  bool StopRequested() const { return FStop.load(); }
  // Asked to stop, or the program got an ending signal.
  bool StopDue() const;
  // The run as its messages name it: its file's name, without folder and
  // extension, or its function's name for a text of no file.
  AnsiString ShownName() const;
  // The text a stopped run ends with, and the error that ends it.
  AnsiString StopText() const;
  [[noreturn]] void RaiseStopped(lua_State* L) const;
  // Waits up to `ms` on the thread's stop signal; true when stopped.
  bool SleepUnlessStopped(int ms);
  static constexpr int kScriptStoppedByProgramEnd = 38642;

  // Called by a host function that failed with an exception.
  void SetPanic(const AnsiString& text) { FPanicText = text; }

  std::atomic<bool> FRunning{false};
  int FResult = 0;
  AnsiString FErrorText;
  AnsiString FFunctionName;
  lua_State* FLuaState = nullptr;
  int FCallDepth = 0;
  int FStepDepth = 0;
  std::atomic<bool> FStepInto{false};
  std::atomic<bool> FStepOver{false};
  // How often a debug run has been held at a line so far.
  std::atomic<int> FHoldCount{0};

 protected:
  void Execute() override;

 private:
  friend class TScriptThreadList;
  static void CountHook(lua_State* L, lua_Debug* ar);
  static void DebugHook(lua_State* L, lua_Debug* ar);
  void RunPendingChunks(lua_State* L);
  void NotifyFinished(const lua_Debug* lastRecord);
  // Whether the hook's record is at a breakpoint of the script's own text
  // (not of a chunk queued into it or of another script it runs).
  bool AtBreakpoint(const lua_Debug& record);

  TScriptThreadList* FOwner;
  TEvent FStartEvent{false, false};
  TEvent FResumeEvent{false, false};
  TEvent FStopEvent{true, false};
  TCriticalSection FLock;
  std::deque<AnsiString> FPendingChunks;
  // Read by the hook before it asks the GUI thread; cleared there.
  std::atomic<IScriptDebugView*> FDebugView{nullptr};
  TScriptFinishedProc FOnFinished = nullptr;
  void* FCallbackData = nullptr;
  bool FClosesState = false;
  AnsiString FPanicText;
  // The last hook record of a debug run, for the view's end handler; kept
  // per thread, as every thread reports its own run.
  std::unique_ptr<lua_Debug> FLastRecordStore;
  bool FHasLastRecord = false;
  std::atomic<bool> FStop{false};
  std::atomic<int> FStopReason{0};
  unsigned FSignalsAtStart = 0;  // the ending signals come before this run
  // The system's handle of the thread (a pthread_t) once it runs, for the
  // signal that frees it from a blocked read.
  std::atomic<unsigned long> FNativeThread{0};
  std::atomic<bool> FQuit{false};
  bool FDebugRun = false;
  std::mutex FBreakpointLock;
  std::vector<int> FBreakpoints;  // sorted
  std::atomic<bool> FHasBreakpoints{false};
  // The source text of the run's chunk as the hook records show it: the
  // functions of the script's own text, and only they, carry this pointer.
  const char* FScriptSource = nullptr;
  // The run's file, empty for a text of no file.
  AnsiString FScriptFile;
  // Set (under a lock that outlives the pool) when the pool gave up waiting
  // for this thread at its end: the thread then never touches the pool again.
  bool FOrphaned = false;
};

class TScriptThreadList {
 public:
  // `initialCount` threads start at once; never more than `maxCount` exist.
  TScriptThreadList(int initialCount, int maxCount);
  ~TScriptThreadList();

  // An idle thread, a new one while fewer than the maximum exist, else null.
  TScriptThread* Acquire();
  void Release(TScriptThread* thread);
  // Stops every thread: a running script is told to stop and each thread is
  // waited for at most `waitMs`; one that does not end is left behind (and
  // logged), so shutdown never hangs on a script.
  void TerminateAll(int waitMs = 3000);
  // The program goes on without `thread`, a run that did not stop when it
  // was asked to (a script inside one long call of the C library): it leaves
  // the pool, reports to nobody, runs none of the host's functions any more,
  // and is no thread the program's end waits for.
  void Abandon(TScriptThread* thread);
  // Tells every script that runs to stop, waiting for none: their threads
  // stay in the pool and end as a stop ends them.
  void StopRuns();
  // Waits at most `waitMs` for the scripts that run to end by themselves;
  // false when one still runs then.
  bool AwaitRunsEnd(int waitMs);

  int Count();
  int IdleCount();

 private:
  TCriticalSection gPoolLock;
  std::vector<std::unique_ptr<TScriptThread>> FThreads;
  std::deque<TScriptThread*> FIdle;
  int FMax;
  static void LeaveBehind(TScriptThread* thread);
};
