#include "core/CommandQueue.h"

#include "core/AppSupport.h"
#include "core/Command.h"
#include "core/HeadlessEcho.h"
#include "core/MessageBoxes.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "items/ItemHooks.h"
#include "items/TaskProgress.h"
#include "sys/Encoding.h"
#include "sys/Messages.h"
#include "sys/Thread.h"
#include "sys/WinMessages.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

constexpr int NothingPending = 40022;
// The longest a command waits for the frees before it (the document of a
// large project takes tens of milliseconds); it starts anyway after that.
constexpr int kReleaseSettleMs = 10000;
constexpr std::size_t ResultLimit = 100;

void LogFailure(const AnsiString& line) {
  if (TDebugLogHolder* log = GetDebugLog(); log && log->Logger) log->Logger->Log(line, lcErrors);
}

// One descriptor per thread that waits for results; RecordResult wakes it.
int WaitFd() {
  thread_local struct Fd {
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ~Fd() {
      if (fd >= 0) close(fd);
    }
  } holder;
  return holder.fd;
}

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

TCommandQueue::TCommandQueue() : TPayload(pkCommandQueue) { token_ = payload_tokens::Lend(this); }

TCommandQueue::~TCommandQueue() {
  payload_tokens::Revoke(token_);
  std::deque<ICommand*> pending;
  {
    std::lock_guard<std::mutex> lock(lock_);
    pending.swap(pending_);
  }
  // A command pushed twice stands twice in the list but is one object.
  std::sort(pending.begin(), pending.end());
  pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
  ReleaseAll(pending);
  ReleaseAll(undo_);
  ReleaseAll(redo_);
}

void TCommandQueue::Release(ICommand* command) { delete command; }

void TCommandQueue::ReleaseAll(std::deque<ICommand*>& list) {
  while (!list.empty()) {
    ICommand* command = list.front();
    list.pop_front();
    Release(command);
  }
}

void TCommandQueue::PostCommand(int code, const AnsiString& text) {
  const TPayloadToken record = payload_tokens::Put(new TPostedCommand(code, text));
  if (!PostMessage(ItemNoticeWindow(), WM_CMDQUEUE_POST, TokenToWParam(record), TokenToLParam(token_)))
    delete payload_tokens::Take(record, pkPostedCommand);
  ProcessMessages();
}

int TCommandQueue::EnqueueCommand(int code, const AnsiString& text, bool inOrder) {
  TCommandRequest request;
  request.InOrder = inOrder;
  return EnqueueCommand(code, text, std::move(request));
}

int TCommandQueue::EnqueueCommand(int code, const AnsiString& text, TCommandRequest request) {
  if (!Factory || Closed()) return 0;
  ICommand* command = Factory(code, text);
  if (!command) return 0;
  command->InOrder = request.InOrder;
  command->Scripted = request.Scripted;
  command->ForRunning = request.ForRunning;
  command->OnDone = std::move(request.OnDone);
  const int id = command->Id & 0x7FFFFFFF;
  if (request.Awaited) {
    // Before the command can run: its result finds the entry however soon it comes.
    std::lock_guard<std::mutex> lock(lock_);
    awaited_[id].reset();
  }
  Push(command);
  return id;
}

void TCommandQueue::Push(ICommand* command) {
  bool schedule;
  {
    std::lock_guard<std::mutex> lock(lock_);
    ++command->PendingCount;
    pending_.push_back(command);
    schedule = current_ == nullptr || current_->NonBlocking;
  }
  if (schedule) PostMessage(ItemNoticeWindow(), WM_CMDQUEUE_PROCESS, 0, TokenToLParam(token_));
}

void TCommandQueue::ScheduleNext() {
  bool any;
  {
    std::lock_guard<std::mutex> lock(lock_);
    any = !pending_.empty();
  }
  if (any) PostMessage(ItemNoticeWindow(), WM_CMDQUEUE_PROCESS, 0, TokenToLParam(token_));
}

namespace {
constexpr int kDefaultNoTaken = 39634;
}  // namespace

int TCommandQueue::Guarded(const char* what, ICommand* command, int (ICommand::*op)(), bool& threw) {
  threw = false;
  try {
    const TDeclinedDefaults declined;
    const int result = (command->*op)();
    // Without a window a question's default answers for nobody: a command
    // that a default No or Cancel stopped did not do its work, whichever
    // command, whichever box, and whoever asked for it (-X, -S, a script).
    if (result == 0 && RunsHeadless() && declined.Count() != 0) {
      GetAppSupport()->ReportMessage(kDefaultNoTaken, 1);
      return kDefaultNoTaken;
    }
    return result;
  } catch (const std::exception& e) {
    threw = true;
    LogFailure(AnsiString("Command ") + command->Name + " " + what + ": " + ExceptionText(e));
  } catch (...) {
    threw = true;
    LogFailure(AnsiString("Command ") + command->Name + " " + what + ": unknown exception");
  }
  return -1;
}

int TCommandQueue::ProcessNext() {
  ICommand* command = nullptr;
  ICommand* outer = nullptr;
  {
    // Commands queued while the queue was idle each had their turn posted; a
    // blocking command that pumps messages must not start them inside it.
    // Its own end schedules the next one. The command is taken and marked as
    // running in one step: a thread that pushes meanwhile sees either.
    std::lock_guard<std::mutex> lock(lock_);
    if (closed_) return NothingPending;
    if (current_ && !current_->NonBlocking) return NothingPending;
    const bool inOrderWaits = running_ > 0 && !pending_.empty() && pending_.front()->InOrder;
    // The first pending command that Holds lets start.
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (inOrderWaits && !(*it)->ForRunning) continue;
      if (Holds && Holds(**it)) continue;
      command = *it;
      pending_.erase(it);
      break;
    }
    if (!command) return NothingPending;
    --command->PendingCount;
    // A command that runs inside a non-blocking one hands the mark back to
    // it at its end: the outer one still runs.
    outer = current_;
    current_ = command;
    ++running_;
  }
  const int id = command->Id & 0x7FFFFFFF;
  // A command of its own, not one inside another's work: what the command
  // before it handed over to be freed goes first, whoever asked for either
  // (a build right after its open, a click). A script's commands are each
  // one of their own though they run inside the command that runs the
  // script, which only waits for the script meanwhile: skipped there, a
  // script's build ran beside its open's frees where a command list's
  // did not.
  if (!outer || command->Scripted) SettleReleases(kReleaseSettleMs);
  bool threw = false;
  ICommand* const outerInnermost = innermost_;
  innermost_ = command;
  runningChain_.push_back(command);
  int result;
  {
    // Any command may hold the window's thread for long (a check, a script,
    // an import, an open): what is typed meanwhile is kept for where it was
    // typed, as during a build.
    const TLongWorkKeys keys;
    result = Guarded("failed", command, &ICommand::Execute, threw);
  }
  runningChain_.pop_back();
  innermost_ = outerInnermost;
  // Taken before the command may be released; called once its result is filed.
  const std::function<void(int)> onDone = std::move(command->OnDone);
  command->OnDone = nullptr;
  int stillPending;
  {
    // From here on only this thread can reach the command (unless it is
    // queued again): Push on another thread reads the running command under
    // this lock, so the mark goes before the command may be freed.
    std::lock_guard<std::mutex> lock(lock_);
    stillPending = command->PendingCount;
    --running_;
    current_ = outer;
  }
  if (stillPending != 0) {
    // Queued again further down: that run files it.
  } else if (result != 0 || threw) {
    Release(command);
  } else if (UndoRecording) {
    if (command->Undoable) {
      undo_.push_back(command);
      while (static_cast<int>(undo_.size()) > std::max(UndoLimit, 0)) {
        ICommand* oldest = undo_.front();
        undo_.pop_front();
        Release(oldest);
      }
    } else {
      Release(command);
    }
    ReleaseAll(redo_);
  } else {
    Release(command);
  }
  RecordResult(id, result);
  if (onDone) onDone(result);
  // Only after a run: commands that Holds keeps wait for the next end, not
  // for a turn posted again and again.
  ScheduleNext();
  return result;
}

void TCommandQueue::Close() {
  // Left in the list rather than released here: a command re-queued while it
  // runs stands in it too, and only the destructor knows none runs any more.
  std::lock_guard<std::mutex> lock(lock_);
  closed_ = true;
  // A command that closes its queue by ending the program has its answer
  // now: its Execute returns only once the program's end is over.
  for (ICommand* running : runningChain_)
    if (running->AnswerAtQueueClose) FileResult(running->Id & 0x7FFFFFFF, *running->AnswerAtQueueClose);
  // A waiter for a command that will never run must not wait out its time:
  // the program's end waits for the waiting threads.
  WakeWaiters();
}

void TCommandQueue::WakeWaiters() {
  const std::uint64_t one = 1;
  for (const TResultWaiter* waiter : waiters_) (void)!write(waiter->Fd, &one, sizeof one);
}

bool TCommandQueue::Closed() {
  std::lock_guard<std::mutex> lock(lock_);
  return closed_;
}

void TCommandQueue::RecordResult(int commandId, int result) {
  std::lock_guard<std::mutex> lock(lock_);
  FileResult(commandId, result);
}

void TCommandQueue::FileResult(int commandId, int result) {
  results_.emplace_back(commandId, result);
  if (results_.size() > ResultLimit) results_.pop_front();
  if (auto kept = awaited_.find(commandId); kept != awaited_.end() && !kept->second) kept->second = result;
  // Only the thread waiting for this command is woken: a build files a
  // command for every panel it refreshes, and a script waiting for the
  // build woken by each would take the build's core from it a hundred
  // times over. Handed over here, the result is not lost either to the
  // others filed before the waiter looks.
  const std::uint64_t one = 1;
  for (TResultWaiter* waiter : waiters_)
    if (waiter->CommandId == commandId && !waiter->Filed) {
      waiter->Filed = true;
      waiter->Result = result;
      (void)!write(waiter->Fd, &one, sizeof one);
    }
}

int TCommandQueue::WaitResult(int commandId, int timeoutMs, int& result) {
  if (timeoutMs <= 0) {
    std::lock_guard<std::mutex> lock(lock_);
    awaited_.erase(commandId);
    return -1;
  }
  const int fd = WaitFd();
  std::uint64_t deadline = NowMs() + static_cast<std::uint64_t>(timeoutMs);
  TResultWaiter waiter{fd, commandId};
  int state = -1;
  {
    // Listed before the results are read: a result filed after this finds
    // the waiter, one filed before is kept for it when it was awaited, else
    // among the last results.
    std::lock_guard<std::mutex> lock(lock_);
    waiters_.push_back(&waiter);
    if (auto kept = awaited_.find(commandId); kept != awaited_.end() && kept->second) {
      result = *kept->second;
      state = 0;
    }
    for (auto entry = results_.begin(); state != 0 && entry != results_.end(); ++entry)
      if (entry->first == commandId) {
        result = entry->second;
        state = 0;
      }
  }
  for (; state != 0;) {
    bool closed;
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (waiter.Filed) {
        result = waiter.Result;
        state = 0;
      }
      closed = closed_;
    }
    // A closed queue records only the result of the command running now,
    // and the program's end does not wait for that one.
    if (state == 0 || closed) break;
    const std::uint64_t now = NowMs();
    if (now >= deadline) {
      // The time-out bounds a hang, not the work: while a command runs on
      // the window's thread and that thread keeps taking its turns (a build
      // waits for its compiler, a download for its device), the wait goes
      // on until the thread falls silent for a whole time-out. The window's
      // thread waits only for what it runs itself, inside the wait.
      bool running;
      {
        std::lock_guard<std::mutex> lock(lock_);
        running = running_ > 0;
      }
      const std::uint64_t turn = MainThreadLastTurnMs();
      if (!running || IsMainThread() || turn + static_cast<std::uint64_t>(timeoutMs) <= now) break;
      deadline = turn + static_cast<std::uint64_t>(timeoutMs);
    }
    // A script asked to stop stops waiting too (poll passes over a -1). The
    // window's thread waits in rounds it can paint between (a build waiting
    // for its save).
    pollfd fds[3] = {{fd, POLLIN, 0}, {MessageQueueFd(), POLLIN, 0}, {ThreadStopFd(), POLLIN, 0}};
    const std::uint64_t round = BusyPaintHooked() ? kBusyPaintSliceMs : 1000;
    poll(fds, 3, static_cast<int>(std::min<std::uint64_t>(deadline - now, round)));
    PaintWhileBusy();
    std::uint64_t drained;
    (void)!read(fd, &drained, sizeof drained);
    if (fds[2].revents & POLLIN) break;
    if (fds[1].revents & POLLIN) ProcessMessages();
  }
  std::lock_guard<std::mutex> lock(lock_);
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
  // Taken, or given up: a result that comes later is kept as any other.
  awaited_.erase(commandId);
  return state;
}

void TCommandQueue::ForEachKept(const std::function<void(ICommand&)>& visit) {
  for (ICommand* command : undo_) visit(*command);
  for (ICommand* command : redo_) visit(*command);
}

int TCommandQueue::Undo() { return Replay(undo_, redo_, "undo failed", &ICommand::Undo); }

int TCommandQueue::Redo() { return Replay(redo_, undo_, "redo failed", &ICommand::Run); }

int TCommandQueue::Replay(std::deque<ICommand*>& from, std::deque<ICommand*>& to, const char* what,
                          int (ICommand::*op)()) {
  if (from.empty()) return 0;
  ICommand* command = from.back();
  bool threw = false;
  const int result = Guarded(what, command, op, threw);
  // The lists may have changed while the command ran.
  auto it = std::find(from.begin(), from.end(), command);
  if (threw) {
    if (it != from.end()) from.erase(it);
    Release(command);
  } else if (result == 0 && it != from.end()) {
    from.erase(it);
    to.push_back(command);
  }
  return result;
}

int TCommandQueue::PendingCountForTest() {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<int>(pending_.size());
}

int TCommandQueue::WaitingCountForTest() {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<int>(waiters_.size());
}

int TCommandQueue::ResultCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<int>(results_.size());
}

bool TCommandQueue::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CMDQUEUE_PROCESS) {
    if (auto* queue = static_cast<TCommandQueue*>(payload_tokens::Borrow(TokenFromParam(lParam), pkCommandQueue)))
      queue->ProcessNext();
    return true;
  }
  if (msg != WM_CMDQUEUE_POST) return false;
  // Taken first, so a record whose queue is gone is still dropped.
  std::unique_ptr<TPayload> record(payload_tokens::Take(TokenFromParam(wParam), pkPostedCommand));
  auto* queue = static_cast<TCommandQueue*>(payload_tokens::Borrow(TokenFromParam(lParam), pkCommandQueue));
  if (!record || !queue) return true;
  auto* posted = static_cast<TPostedCommand*>(record.get());
  try {
    queue->EnqueueCommand(posted->Code, posted->Text);
  } catch (const std::exception& e) {
    LogFailure(AnsiString("Posted command ") + std::to_string(posted->Code) + " not queued: " + ExceptionText(e));
  } catch (...) {
    LogFailure(AnsiString("Posted command ") + std::to_string(posted->Code) + " not queued");
  }
  return true;
}

// ---- the command-queue cell ----

namespace {
TCommandQueueCell* g_cell = nullptr;
TAuthSettingReader g_authReader;
TProjectFolderReader g_projectFolderReader;
}  // namespace

bool TCommandQueue::RunningScripted() const { return innermost_ && innermost_->Scripted; }

bool ScriptedCommandRunning() {
  const TCommandQueue* queue = GetCommandQueue()->Queue;
  return queue && queue->RunningScripted();
}

TCommandQueueCell* GetCommandQueue() {
  if (!g_cell) g_cell = new TCommandQueueCell;
  return g_cell;
}

void ReleaseCommandQueueCell() {
  delete g_cell;
  g_cell = nullptr;
}

void SetAuthSettingReader(TAuthSettingReader reader) { g_authReader = std::move(reader); }

void SetProjectFolderReader(TProjectFolderReader reader) { g_projectFolderReader = std::move(reader); }

bool ReadProjectFolderSetting(AnsiString& folder) { return g_projectFolderReader && g_projectFolderReader(folder); }

bool IsAuthRequired() {
  bool requestAuth = true;
  if (!g_authReader || !g_authReader(requestAuth)) return true;
  return requestAuth;
}
