// The single road by which commands run: every menu entry, tool button, viewer
// action, script command and command-line command becomes a command code and a
// parameter text handed to a queue. The queue builds the command through its
// factory on the enqueuing thread, runs commands one after the other on the GUI
// thread (driven by WM_CMDQUEUE_PROCESS to the main window), keeps successful
// undoable commands for undo and redo when asked to, and records each result
// so that a requester can wait for it.
//
// There is one queue per registered command table (the action registry makes
// it); the main queue is reached through GetCommandQueue. No Qt here: the queue
// reaches the GUI thread through window messages only.
#pragma once

#include "sys/PayloadTokens.h"
#include "sys/WinTypes.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

class ICommand;

// What the asker of a command sets besides its code and text (the fields of
// the same names of ICommand).
struct TCommandRequest {
  bool InOrder = false;
  bool Scripted = false;
  // Asked for by the command running now, which waits for it inside its own
  // run (a build before the download it leads to).
  bool ForRunning = false;
  // The asker waits for the result (WaitResult): it is kept for that wait
  // until the wait takes it, however many results are filed before the
  // asking thread comes to look, which the kept hundred do not bound.
  bool Awaited = false;
  std::function<void(int result)> OnDone;
};

// Builds the command for a code and a parameter text; null when the code is
// not the factory's. Ownership passes to the caller.
using TCommandFactory = std::function<ICommand*(int code, const AnsiString& params)>;

// What WM_CMDQUEUE_POST carries (as a payload token in wParam).
class TPostedCommand : public TPayload {
 public:
  TPostedCommand(int code, AnsiString text) : TPayload(pkPostedCommand), Code(code), Text(std::move(text)) {}
  int Code;
  AnsiString Text;
};

class TCommandQueue : public TPayload {
 public:
  TCommandQueue();
  ~TCommandQueue() override;

  // From any thread: carries (code, text) to the GUI thread through the main
  // window, then lets the calling thread's pending messages run once. A post
  // that cannot be delivered (no main window, shutdown) drops the record.
  void PostCommand(int code, const AnsiString& text);
  // Builds the command with the factory and queues it; the command id to wait
  // for, or 0 (no factory, or a code the factory does not know). An exception
  // from the factory passes to the caller. GUI or script thread.
  // `inOrder`: see ICommand::InOrder.
  int EnqueueCommand(int code, const AnsiString& text, bool inOrder = false);
  int EnqueueCommand(int code, const AnsiString& text, TCommandRequest request);
  void Push(ICommand* command);
  void ScheduleNext();
  // Runs the next pending command and files it; its Execute result, or 40022
  // when nothing was pending.
  int ProcessNext();
  void RecordResult(int commandId, int result);
  // 0 and `result` set once the id's result is there; -1 at the time-out, once
  // the queue is closed, or once the calling thread is asked to stop (its
  // ThreadStopFd). Keeps the calling thread's window messages flowing
  // meanwhile (on the GUI thread the commands themselves run inside the wait).
  int WaitResult(int commandId, int timeoutMs, int& result);
  // At the program's end, before what the commands use is freed: pending
  // commands never run (the destructor releases them), and later ones are
  // released unqueued (EnqueueCommand answers 0). The command running now
  // ends as it would have.
  void Close();
  bool Closed();
  // Undo and redo of the last command; 0 on empty lists. A command whose undo
  // (or redo) fails stays where it was, so it is never applied twice.
  int Undo();
  int Redo();

  // The token under which WM_CMDQUEUE_POST and WM_CMDQUEUE_PROCESS name this queue.
  TPayloadToken Token() const { return token_; }
  int PendingCountForTest();
  // Threads inside WaitResult now.
  int WaitingCountForTest();
  // Every command kept for undo or redo, for a change the project made
  // underneath them that what they put back must follow. GUI thread.
  void ForEachKept(const std::function<void(ICommand&)>& visit);
  int UndoCount() const { return static_cast<int>(undo_.size()); }
  int RedoCount() const { return static_cast<int>(redo_.size()); }
  int ResultCount();
  // True while the innermost command running on the GUI thread is Scripted.
  bool RunningScripted() const;

  // The window procedure's part: WM_CMDQUEUE_PROCESS and WM_CMDQUEUE_POST.
  // Parameters that name no live queue or record are ignored. True when `msg`
  // is one of the two.
  static bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

  int UndoLimit = 10000;
  bool UndoRecording = false;
  TCommandFactory Factory;
  // Asked on the GUI thread, under the queue's lock, of each pending command
  // in turn as the next one to start is chosen: true keeps it waiting, and
  // the first one not kept starts. The queue is asked again as the running
  // command ends. Unset, every command starts in its turn. It must not call
  // into the queue.
  std::function<bool(const ICommand& pending)> Holds;

 private:
  void ReleaseAll(std::deque<ICommand*>& list);
  // Undo or redo: the last command of `from` moves to `to` only when `op` succeeds.
  int Replay(std::deque<ICommand*>& from, std::deque<ICommand*>& to, const char* what, int (ICommand::*op)());
  void Release(ICommand* command);
  // A thread in WaitResult: woken by its own command's result, or by the
  // queue's close, and by no other command's.
  struct TResultWaiter {
    int Fd;
    int CommandId;
    bool Filed = false;
    int Result = 0;
  };
  void WakeWaiters();  // under lock_: every waiter, for the close
  // Under lock_: the one road of every result, a command's end's and the
  // answer a close gives the command it cuts, to the kept results and to
  // the thread waiting for it.
  void FileResult(int commandId, int result);
  // Runs one of the command's operations; an exception is logged and becomes
  // the result (its message id, else -1). `threw` tells which. In a run
  // without a window, an operation that answers 0 after a question of its
  // own took a default that declines (TDeclinedDefaults) answers 39634,
  // said: the one rule of a declined box, for every command and every road
  // to it.
  int Guarded(const char* what, ICommand* command, int (ICommand::*op)(), bool& threw);

  std::mutex lock_;  // pending list, PendingCount, current, results
  std::deque<std::pair<int, int>> results_;  // (command id, result), oldest first
  std::deque<ICommand*> pending_;
  std::deque<ICommand*> undo_;
  std::deque<ICommand*> redo_;
  ICommand* current_ = nullptr;
  int running_ = 0;  // commands inside Execute, nested ones included
  ICommand* innermost_ = nullptr;  // GUI thread only
  std::vector<ICommand*> runningChain_;  // GUI thread only: inside Execute, outermost first
  bool closed_ = false;
  std::vector<TResultWaiter*> waiters_;  // under lock_
  // Under lock_: the commands enqueued as awaited whose wait has not taken
  // their result yet, and the result once it is filed.
  std::unordered_map<int, std::optional<int>> awaited_;
  TPayloadToken token_ = 0;
};

// The command-queue cell: the one place that holds the main command queue.
struct TCommandQueueCell {
  TCommandQueue* Queue = nullptr;  // not owned
};
TCommandQueueCell* GetCommandQueue();
// RunningScripted of the main queue; false without one.
bool ScriptedCommandRunning();
// Frees the cell, not the queue.
void ReleaseCommandQueueCell();

// Whether the program's server side asks for authentication: the environment
// preferences' request_auth; true while no preferences are loaded or nobody
// registered the reader.
bool IsAuthRequired();
// The project model's reader of request_auth on the first loaded environment
// preferences root; returns false when there is none.
using TAuthSettingReader = std::function<bool(bool& requestAuth)>;
void SetAuthSettingReader(TAuthSettingReader reader);
// The same for the preferences' project_folder: false (folder untouched) when
// no preferences are loaded or nobody registered the reader.
using TProjectFolderReader = std::function<bool(AnsiString& folder)>;
void SetProjectFolderReader(TProjectFolderReader reader);
bool ReadProjectFolderSetting(AnsiString& folder);
