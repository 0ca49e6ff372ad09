#include "lua/LuaTestSupport.h"

#include "core/MessageTexts.h"
#include "sys/Encoding.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using luatest::LuaHostFixture;

TEST(ScriptThreadListTest, GrowsOnDemandUpToItsMaximum) {
  TScriptThreadList pool(5, 30);
  EXPECT_EQ(5, pool.Count());
  std::vector<TScriptThread*> held;
  for (int i = 0; i < 6; ++i) held.push_back(pool.Acquire());
  EXPECT_EQ(6, pool.Count());
  while (TScriptThread* t = pool.Acquire()) held.push_back(t);
  EXPECT_EQ(30u, held.size());
  EXPECT_EQ(30, pool.Count());
  for (TScriptThread* t : held) pool.Release(t);
}

TEST(ScriptThreadListTest, InitialCounts) {
  TScriptThreadList empty(0, 30);
  EXPECT_EQ(0, empty.Count());
  EXPECT_NE(nullptr, empty.Acquire());
  EXPECT_EQ(1, empty.Count());

  TScriptThreadList over(3, 2);
  EXPECT_EQ(3, over.Count());
  for (int i = 0; i < 3; ++i) EXPECT_NE(nullptr, over.Acquire());
  EXPECT_EQ(nullptr, over.Acquire());
  EXPECT_EQ(3, over.Count());
}

TEST(ScriptThreadListTest, IdleThreadsAreHandedOutInReleaseOrder) {
  TScriptThreadList pool(3, 3);
  TScriptThread* a = pool.Acquire();
  TScriptThread* b = pool.Acquire();
  TScriptThread* c = pool.Acquire();
  pool.Release(b);
  pool.Release(a);
  pool.Release(c);
  EXPECT_EQ(b, pool.Acquire());
  EXPECT_EQ(a, pool.Acquire());
  EXPECT_EQ(c, pool.Acquire());
}

struct RunRecord {
  bool done = false;
  int result = -1;
  std::string error;
  std::string probe;  // the global "probe" when the run ended
};

void RecordAndClose(int result, void* data, TScriptThread* thread) {
  auto* record = static_cast<RunRecord*>(data);
  record->result = result;
  record->error = thread->FErrorText;
  // A run that closes its own state has closed it by now.
  if (thread->FLuaState) {
    lua_getglobal(thread->FLuaState, "probe");
    record->probe = luaL_tolstring(thread->FLuaState, -1, nullptr);
  }
  CloseScriptState(result, data, thread);
  record->done = true;
}

int Boom(lua_State*) { throw std::runtime_error("boom"); }
int Unknown(lua_State*) { throw 42; }

// A host call that no stop request reaches, as one that waits for the GUI
// thread does while that thread closes the program.
std::atomic<bool> gHoldCalled{false};
std::atomic<bool> gHoldReleased{false};
// Called where a script has done what comes before its endless loop.
std::atomic<bool> gReached{false};
std::thread::id gReachedOn;
int Reached(lua_State*) {
  gReachedOn = std::this_thread::get_id();
  gReached = true;
  return 0;
}

int Hold(lua_State*) {
  gHoldCalled = true;
  while (!gHoldReleased) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return 0;
}

class ScriptThreadTest : public LuaHostFixture {
 protected:
  // Starts `source` (defining the global function main) on a pooled thread;
  // the Run result, and the thread through `out`.
  int Start(const std::string& source, RunRecord& record, TScriptThread** out = nullptr,
            const std::vector<std::string>& chunks = {}, IScriptDebugView* view = nullptr) {
    TScriptThread* thread = GetLuaHost()->AcquireScriptThread(nullptr);
    if (!thread) return -1;
    lua_pushcfunction(thread->FLuaState, &LuaGuard<Boom>);
    lua_setglobal(thread->FLuaState, "boom");
    lua_pushcfunction(thread->FLuaState, &LuaGuard<Unknown>);
    lua_setglobal(thread->FLuaState, "unknown");
    lua_pushcfunction(thread->FLuaState, &LuaGuard<Hold>);
    lua_setglobal(thread->FLuaState, "hold");
    lua_pushcfunction(thread->FLuaState, &LuaGuard<Reached>);
    lua_setglobal(thread->FLuaState, "reached");
    for (const auto& chunk : chunks) thread->QueueChunk(chunk);
    if (out) *out = thread;
    TScriptRunOptions options;
    options.OnFinished = &RecordAndClose;
    options.CallbackData = &record;
    options.DebugRun = view != nullptr;
    options.DebugView = view;
    options.FileName = fileName;
    options.ClosesState = closesState;
    lua_State* L = thread->FLuaState;
    const int rc = thread->Run("main", source, &options);
    if (rc != 0) {
      loadMessage = ScriptMessage(L, -1, fileName);
      lua_close(L);
    }
    return rc;
  }
  // The script's file, for the runs Start makes; and the message of a text
  // that did not load.
  AnsiString fileName;
  AnsiString loadMessage;
  bool closesState = false;

  bool Finish(RunRecord& record) {
    TLuaHost* host = GetLuaHost();
    return WaitUntil([&] { return record.done && host->Pool()->IdleCount() == host->Pool()->Count(); });
  }
};

TEST_F(ScriptThreadTest, RunOutcomes) {
  struct Case {
    const char* source;
    int result;
    std::string error;    // the posted error text (empty: nothing posted)
    std::string probe;
  } cases[] = {
      {"function main() probe = 'ran' end", 0, "", "ran"},
      {"function main() error('bad thing', 0) end", 2, "bad thing", "nil"},
      // A table as error value has no text: an empty line is posted.
      {"function main() error({}) end", 2, "", "nil"},
      {"function main() probe = 1 boom() probe = 2 end", 2, "LUA Panic: boom", "1"},
      {"function main() unknown() end", 2, "LUA Panic: Exce\xE7\xE3o ocorreu na thread", "nil"},
  };
  for (const Case& c : cases) {
    output_.clear();
    RunRecord record;
    TScriptThread* thread = nullptr;
    ASSERT_EQ(0, Start(c.source, record, &thread)) << c.source;
    ASSERT_TRUE(Finish(record)) << c.source;
    EXPECT_EQ(c.result, record.result) << c.source;
    EXPECT_EQ(c.probe, record.probe) << c.source;
    const auto out = Output();
    if (c.result == 0) {
      EXPECT_TRUE(out.empty()) << c.source;
    } else {
      ASSERT_EQ(1u, out.size()) << c.source;
      EXPECT_EQ(1104, out[0].first);
      EXPECT_EQ(0u, out[0].second.find(c.error)) << out[0].second;
      EXPECT_EQ('\n', out[0].second.back());
    }
    if (c.error.rfind("LUA Panic", 0) == 0) {
      const std::string tail = " " + std::to_string(static_cast<DWORD>(thread->ThreadID)) + " executando main\n";
      EXPECT_EQ(tail, out[0].second.substr(out[0].second.size() - tail.size())) << out[0].second;
    }
  }
}

TEST_F(ScriptThreadTest, TextThatDoesNotLoadReturnsTheThreadAtOnce) {
  TLuaHost* host = GetLuaHost();
  const int idle = host->Pool()->IdleCount();
  for (const char* source : {"function main( end", "error('top level')"}) {
    RunRecord record;
    EXPECT_EQ(1, Start(source, record)) << source;
    EXPECT_EQ(idle, host->Pool()->IdleCount());
    EXPECT_FALSE(record.done);
  }
  EXPECT_TRUE(Output().empty());
}

// A failing script names its file and the line in it, whole however long
// the path, or the function it runs when it has no file; never the first
// words of its text.
TEST_F(ScriptThreadTest, ErrorsNameTheScriptsFileAndLine) {
  const std::string longPath = "/" + std::string(120, 'd') + "/scripts/road.lua";
  struct Case {
    std::string file;
    const char* source;
    bool loads;
    std::string starts;
  } cases[] = {
      {"/s/road.lua", "function main()\n  local x = nil\n  x()\nend", true, "/s/road.lua:3: attempt to call"},
      {longPath, "function main()\n  local x = nil\n  x()\nend", true, longPath + ":3: attempt to call"},
      {"", "function main()\n  local x = nil\n  x()\nend", true, "main:3: attempt to call"},
      {longPath, "function main()\n\n  x = = 1\nend", false, longPath + ":3: unexpected symbol"},
      {"/s/a\xE7\xE3o.lua", "function main()\n  error('stop')\nend", true, "/s/a\xE7\xE3o.lua:2: stop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.source);
    fileName = c.file;
    output_.clear();
    RunRecord record;
    const int rc = Start(c.source, record);
    if (!c.loads) {
      EXPECT_EQ(1, rc);
      EXPECT_EQ(0u, loadMessage.find(c.starts)) << loadMessage;
      continue;
    }
    ASSERT_EQ(0, rc);
    ASSERT_TRUE(Finish(record));
    EXPECT_EQ(0u, record.error.find(c.starts)) << record.error;
  }
}

TEST_F(ScriptThreadTest, QueuedChunksRunInOrderBeforeTheScriptGoesOn) {
  RunRecord record;
  ASSERT_EQ(0, Start("function main() local first = 0 probe = probe .. 'M' end", record, nullptr,
                     {"probe = 'A'", "this is not Lua", "probe = probe .. 'B'", "error('skipped')", "probe = probe .. 'C'"}));
  ASSERT_TRUE(Finish(record));
  EXPECT_EQ(0, record.result);
  EXPECT_EQ("ABCM", record.probe);
}

TEST_F(ScriptThreadTest, PanicsGiveTheThreadBack) {
  for (int i = 0; i < 40; ++i) {
    RunRecord record;
    ASSERT_EQ(0, Start("function main() boom() end", record)) << i;
    ASSERT_TRUE(Finish(record)) << i;
    ASSERT_EQ(2, record.result);
  }
  RunRecord record;
  ASSERT_EQ(0, Start("function main() probe = 'fine' end", record));
  ASSERT_TRUE(Finish(record));
  EXPECT_EQ("fine", record.probe);
}

// Also one that tried to take the hook the stop comes by away, from itself
// or from a coroutine it then runs.
TEST_F(ScriptThreadTest, TeardownStopsAnEndlessScript) {
  for (const char* source : {"function main() reached() while true do end end",
                             "function main() pcall(debug.sethook) reached() while true do end end",
                             "function main() local co = coroutine.create(function() reached() while true do end end) "
                             "pcall(debug.sethook, co) coroutine.resume(co) end"}) {
    SCOPED_TRACE(source);
    gReached = false;
    RunRecord record;
    ASSERT_EQ(0, Start(source, record));
    ASSERT_TRUE(WaitUntil([&] { return gReached.load(); }));
    const auto t0 = std::chrono::steady_clock::now();
    FreeLuaHost();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
    EXPECT_TRUE(record.done);
    EXPECT_EQ(2, record.result);
  }
}

TEST_F(ScriptThreadTest, LongSleepEndsAtTeardown) {
  RunRecord record;
  TScriptThread* thread = nullptr;
  ASSERT_EQ(0, Start("function main() sleep(-1) sleep(600000) end", record, &thread));
  ASSERT_TRUE(WaitUntil([&] { return thread->FRunning.load(); }));
  const auto t0 = std::chrono::steady_clock::now();
  FreeLuaHost();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
  EXPECT_TRUE(record.done);
}

// A script still inside a host call when the host goes is left running; once
// the call returns, its thread ends without reaching for the freed pool, and
// without reporting to a program that has gone on to its end.
TEST_F(ScriptThreadTest, AThreadLeftRunningAtTeardownNeverTouchesTheFreedPool) {
  gHoldCalled = false;
  gHoldReleased = false;
  RunRecord record;
  TScriptThread* thread = nullptr;
  ASSERT_EQ(0, Start("function main() hold() probe = 'after' end", record, &thread));
  ASSERT_TRUE(WaitUntil([] { return gHoldCalled.load(); }));
  testing::internal::CaptureStderr();
  FreeLuaHost();
  // Said as the road of a script file says it, whatever road started the run.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), AnsiToUtf8(MessageTextWith(43620, {"main"})) + "\n");
  EXPECT_TRUE(thread->FRunning.load()) << "the thread was waited for to its end";
  const int running = RunningThreadCount();
  gHoldReleased = true;
  ASSERT_TRUE(WaitUntil([&] { return thread->Finished && RunningThreadCount() < running; }));
  EXPECT_FALSE(record.done);
  // Left to the process end by the program; the test takes it back.
  lua_close(thread->FLuaState);
  delete thread;
}

// A run the program went on without (a script inside one long call when
// the end's bound is over): it leaves the pool at once, does not count
// among the threads the end waits for, runs none of the host's functions
// once the call returns (neither on its thread nor through the GUI thread),
// reports to nobody, and ends.
TEST_F(ScriptThreadTest, AnAbandonedRunRunsNoHostFunctionAndIsNotWaitedFor) {
  gHoldCalled = false;
  gHoldReleased = false;
  gReached = false;
  RunRecord record;
  TScriptThread* thread = nullptr;
  ASSERT_EQ(0, Start("function main() hold() reached() print('late') end", record, &thread));
  ASSERT_TRUE(WaitUntil([] { return gHoldCalled.load(); }));
  const int pooled = GetLuaHost()->Pool()->Count(), left = AbandonedThreadCount();
  testing::internal::CaptureStderr();
  GetLuaHost()->Pool()->Abandon(thread);
  EXPECT_EQ(GetLuaHost()->Pool()->Count(), pooled - 1);
  EXPECT_EQ(AbandonedThreadCount(), left + 1);
  const auto t0 = std::chrono::steady_clock::now();
  FreeLuaHost();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << "the host's end waited for it";
  // Once, by the pool, for the run it leaves; the host's end says no more.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), AnsiToUtf8(MessageTextWith(43620, {"main"})) + "\n");
  gHoldReleased = true;
  ASSERT_TRUE(WaitUntil([&] { return thread->Finished(); }));
  EXPECT_FALSE(gReached.load());
  EXPECT_FALSE(record.done);
  EXPECT_EQ(AbandonedThreadCount(), left);
  lua_close(thread->FLuaState);
  delete thread;
}

// A run that closes its own state closes it on the script's thread: its
// finalizers are the script's code, which no hook stops, and one that looped
// or paused on the GUI thread held the window and the program's end with it.
TEST_F(ScriptThreadTest, AStateTheRunClosesRunsTheScriptsFinalizersOnItsThread) {
  gReached = false;
  gReachedOn = std::this_thread::get_id();
  closesState = true;
  RunRecord record;
  TScriptThread* thread = nullptr;
  ASSERT_EQ(0, Start("function main() probe = setmetatable({}, {__gc = function() reached() end}) end", record,
                     &thread));
  ASSERT_TRUE(Finish(record));
  EXPECT_EQ(record.result, 0) << record.error;
  ASSERT_TRUE(gReached.load()) << "the state was not closed";
  EXPECT_NE(gReachedOn, std::this_thread::get_id()) << "the finalizer ran on the GUI thread";
  EXPECT_EQ(thread->FLuaState, nullptr);
}

// Keeps the call depth as the Lua editor does and records every line event.
class RecordingView : public IScriptDebugView {
 public:
  void DebugEvent(TScriptThread*, lua_State*, int* callDepth, const lua_Debug& record) override {
    if (record.event == LUA_HOOKCALL) ++*callDepth;
    if (record.event == LUA_HOOKRET) --*callDepth;
    if (record.event == LUA_HOOKLINE) lastLine = record.currentline;
  }
  void DebugEnd(TScriptThread*, lua_State*, const lua_Debug* last) override { ended = true; }
  int lastLine = 0;
  bool ended = false;
};

TEST_F(ScriptThreadTest, StepOverDoesNotHoldInsideACalledFunction) {
  const char* source =
      "function f()\n"        // 1
      "  local x = 1\n"       // 2
      "  return x\n"          // 3
      "end\n"                 // 4
      "function main()\n"     // 5
      "  local a = f()\n"     // 6
      "  probe = a + 1\n"     // 7
      "end\n";                // 8
  RecordingView view;
  RunRecord record;
  TScriptThread* thread = nullptr;
  ASSERT_EQ(0, Start(source, record, &thread, {}, &view));
  std::vector<int> held;
  int seen = 0;
  ASSERT_TRUE(WaitUntil([&] {
    if (thread->FHoldCount > seen) {
      ++seen;
      held.push_back(view.lastLine);
      thread->StepOver();
    }
    return record.done;
  }));
  EXPECT_EQ((std::vector<int>{6, 7, 8}), held);
  EXPECT_TRUE(view.ended);
  EXPECT_EQ("2", record.probe);
}

}  // namespace
