// Window messages: per-thread message queues, windows (message targets) owned
// by a thread, PostMessage/SendMessage between threads.
//
// Each thread has one queue, created on first use. The queue owns an eventfd
// that is readable exactly while something is pending for that thread (posted
// or sent messages, and on the main thread Synchronize/Queue requests), so a
// GUI loop can watch MessageQueueFd() level-triggered (e.g. a QSocketNotifier
// on the main thread's fd calling ProcessMessages()) and a plain thread can run
// RunMessageLoop().
#pragma once

#include "WinTypes.h"

#include <cstdint>

#include <functional>
#include <memory>

class TMessageQueue;   // one per thread; private to Messages.cpp

// A SendMessage from another thread, waiting to be served on the target's
// thread. Reference-counted and completed through virtuals so that the
// sender's copy of this layer and the target's need not be the same.
class TSendRequest {
public:
    virtual UINT Msg() const = 0;
    virtual WPARAM WParam() const = 0;
    virtual LPARAM LParam() const = 0;
    // Hands the result to the waiting sender (0 when the target went away).
    virtual void Complete(LRESULT result) = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;

protected:
    virtual ~TSendRequest() = default;
};

// What an HWND points to. Post and Send are virtual, and an implementation
// reaches its queue through the object, never through globals of the caller:
// a module loaded at run time with its own copy of this layer posts to the
// program's windows through these pointers.
class TMessageTarget {
public:
    TMessageTarget() = default;
    TMessageTarget(const TMessageTarget&) = delete;
    TMessageTarget& operator=(const TMessageTarget&) = delete;
    virtual ~TMessageTarget();

    // Queue a message for the owner thread; false when the owner's queue is gone.
    virtual bool Post(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    // Deliver a message and return the handler's result: a direct call on the
    // owner thread, otherwise queued ahead of posted messages while the sender
    // blocks (dispatching messages sent to its own thread meanwhile).
    // 0 when the owner's queue is gone or the window is destroyed first.
    virtual LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    // The thread whose queue serves this target.
    virtual DWORD OwnerThreadId() const = 0;
    // Queues a send from another thread (taking a reference on success); false
    // when the owner's queue is gone.
    virtual bool PostSendRequest(TSendRequest* request) = 0;
};

// A window: belongs to the thread that creates it and receives its messages on
// that thread. Handle messages by overriding WndProc or by setting a handler.
// Destroy it on its owner thread; posts still queued for it are dropped and
// senders still waiting get 0.
class TWindowTarget : public TMessageTarget {
public:
    using THandler = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;

    TWindowTarget();
    explicit TWindowTarget(THandler handler);
    ~TWindowTarget() override;

    HWND Handle() { return this; }
    // Set on the owner thread (or before any message can arrive).
    void SetHandler(THandler handler) { handler_ = std::move(handler); }

    bool Post(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam) override;
    DWORD OwnerThreadId() const override { return ownerThreadId_; }
    bool PostSendRequest(TSendRequest* request) override;

protected:
    // Default: the handler if set, else 0.
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    friend class TMessageQueue;
    std::shared_ptr<TMessageQueue> queue_;
    DWORD ownerThreadId_ = 0;
    THandler handler_;
};

// FALSE for a null handle, a destroyed window or a window whose thread has ended.
BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// 0 for a null or destroyed window.
LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// TRUE while the window exists (the registry is shared by every copy of this
// layer in the process).
BOOL IsWindow(HWND hWnd);

// Messages posted to a thread rather than a window go to the handler that
// thread set for itself (dropped when it has none). FALSE for an unknown thread.
BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
using TThreadMessageHandler = std::function<void(UINT msg, WPARAM wParam, LPARAM lParam)>;
void SetThreadMessageHandler(TThreadMessageHandler handler);   // for the calling thread

// Posts WM_QUIT with the exit code to the calling thread's queue.
void PostQuitMessage(int exitCode);

// The calling thread's queue descriptor: readable while anything is pending.
int MessageQueueFd();
// Dispatches what is pending for the calling thread: sent messages, on the main
// thread Synchronize/Queue requests, then the posted messages that were queued
// when it started (later ones keep the descriptor readable for the next call).
// Returns false when it met WM_QUIT (the rest stays queued).
bool ProcessMessages();
// When the main thread last took its turn through its messages
// (ProcessMessages, PaintWhileBusy), in steady-clock milliseconds; 0 before
// the first. A thread that waits for a command running there tells by it a
// command that works (a build waiting for its compiler, a download for its
// device) from one that hangs.
std::uint64_t MainThreadLastTurnMs();
// True when the calling thread's queue has something pending.
bool HasPendingMessages();
// Blocks on the calling thread's queue and dispatches until WM_QUIT; returns its code.
int RunMessageLoop();
// The exit code of the last WM_QUIT ProcessMessages met on this thread.
int LastQuitCode();

// Walks of the item tree (a save, a load, a build, a close, a rename, an
// export) reach a message pump in the middle: a progress display that
// repaints, a box, a wait that keeps the window answering. A handler that
// adds, removes or renames items, run there, would change the tree under the
// walk (a children's list freed under the loop over it, an item freed while
// it is written). So while a walk runs on a thread, the posted messages whose
// handlers may change the tree (ChangesItemTree) stay in that thread's queue,
// in their order, and run at the first turn after the outermost walk ends;
// every other message, and what is sent, runs as before. Held messages do
// not count as pending (HasPendingMessages, the queue's descriptor), so a
// wait inside the walk that pumps until the queue is empty does not spin.
class TTreeWalk {
 public:
  TTreeWalk();
  ~TTreeWalk();
  TTreeWalk(const TTreeWalk&) = delete;
  TTreeWalk& operator=(const TTreeWalk&) = delete;
};
// Whether a walk of the tree runs on the calling thread.
bool TreeWalkRunning();
// The item notices and requests whose handlers change the tree or the open
// project: the item's own notices (added, deleted, renamed, moved, changed,
// a field's change, an id conflict), the tree's edits (add, delete, move,
// cut, paste), an item's open, and the project's new, open, save and close.
// The command queue's messages are not among them: it holds what would
// clash with a build itself, and a build waits for the save it queues.
bool ChangesItemTree(UINT msg);
// A step of a walk: nothing, unless the process runs with ORV_TEST_WALK_PUMP=1
// (or SetTreeWalkStepPumping(true)), when every step of every walk runs what
// is pending for its thread, so that a handler that would change the tree
// under a walk runs at once there and the sanitizers see it. Every
// PaintWhileBusy of a walk is such a step too.
void TreeWalkStep();
void SetTreeWalkStepPumping(bool on);
bool TreeWalkStepPumping();

// Long work or a long wait of the main thread (a build's compile, link and
// cache steps, a device's late answer) still lets the windows paint and hear
// a close, and takes no other input: the main window installs what that
// takes for as long as it is busy (an empty function: nothing). Each wait
// calls PaintWhileBusy every round of at most kBusyPaintSliceMs; the hook
// runs at most every kBusyPaintIntervalMs however often it is called, so
// that work may call it at every step. On another thread it does nothing.
constexpr int kBusyPaintSliceMs = 25;
constexpr int kBusyPaintIntervalMs = 20;
void SetBusyPaintHook(std::function<void()> hook);
void PaintWhileBusy();
// Whether a hook is installed: a wait that would block the main thread
// without one rounds may then take another way.
bool BusyPaintHooked();
// Whether the window is busy (a hook installed), asked from any thread: work
// that would contend with the window's thread for the allocator (freeing a
// large document aside) waits for its end.
bool WindowBusy();

// Long work of the window's thread, from construction to destruction (a
// command, the open or save of a project, a device operation): what is typed
// meanwhile is kept for the place that held the keyboard focus when it began
// and reaches it, in its order, once the outermost such work is over; what
// had no place to go is said once. The window installs how (begin, end); on
// another thread, or with nothing installed, it does nothing.
struct TLongWorkKeysHooks {
  std::function<void()> Begin, End;
};
TLongWorkKeysHooks& LongWorkKeysHooks();
class TLongWorkKeys {
 public:
  TLongWorkKeys();
  ~TLongWorkKeys();
  TLongWorkKeys(const TLongWorkKeys&) = delete;
  TLongWorkKeys& operator=(const TLongWorkKeys&) = delete;

 private:
  // The end that belongs to the begin: the window may go while the work runs.
  std::function<void()> end_;
};

namespace sys_detail {
// Readable while sent messages or (main thread) Synchronize/Queue requests are
// pending for the calling thread: what a blocked sender, a thread in
// Synchronize or a main thread in TThread::WaitFor keeps serving.
int UrgentQueueFd();
// Serves those for the calling thread; true when it ran any.
bool ProcessUrgent();
// Runs fn on the main thread: wait = true blocks until it ran (serving sends
// to the calling thread meanwhile; an exception fn throws is rethrown here);
// false queues it and returns.
void RunOnMainThread(std::function<void()> fn, bool wait);
}
