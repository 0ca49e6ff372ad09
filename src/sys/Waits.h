// Waitable objects and the waits on them.
//
// Every waitable thing is a file descriptor that polls readable (or whatever
// pollEvents() asks for) while the object is signalled; a wait is one poll(2)
// over those descriptors. Objects that reset themselves when a wait takes them
// (auto-reset events, semaphores, auto-reset timers) do the taking in
// TryAcquire(), which may find the signal already gone when another thread won
// the race; the wait then goes back to polling.
#pragma once

#include "WinTypes.h"

#include <cstdint>

constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Wake masks for MsgWaitForMultipleObjects: every kind of input is one queue here.
constexpr DWORD QS_ALLINPUT = 0x04FF;
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_SENDMESSAGE = 0x0040;
constexpr DWORD QS_ALLEVENTS = 0x04BF;

class TWaitable {
public:
    TWaitable() = default;
    TWaitable(const TWaitable&) = delete;
    TWaitable& operator=(const TWaitable&) = delete;
    virtual ~TWaitable();

    // The descriptor a wait polls; -1 means the object cannot be waited on.
    virtual int fd() const = 0;
    // The poll(2) events that mean "signalled" (POLLIN unless a subclass,
    // e.g. a socket event watching for writability, says otherwise).
    virtual short pollEvents() const;
    // Called when a wait is about to return this object, with the poll result.
    // Auto-reset objects consume their signal here; return false when the
    // signal was gone (another waiter took it) so the wait keeps waiting.
    virtual bool TryAcquire(short revents);
    // Undo a TryAcquire (used by wait-all when a later object lost its signal
    // before all could be taken together).
    virtual void Unacquire();
};

// A waitable over a descriptor owned elsewhere (a socket, a pipe): signalled
// while the descriptor polls for `events`; waits never consume anything.
class TFdWaitable : public TWaitable {
public:
    explicit TFdWaitable(int fd, short events = 0x001 /*POLLIN*/) : fd_(fd), events_(events) {}
    int fd() const override { return fd_; }
    short pollEvents() const override { return events_; }

private:
    int fd_;
    short events_;
};

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Returns WAIT_OBJECT_0 + the lowest index of a signalled object (only that one
// is acquired), or, with waitAll, WAIT_OBJECT_0 once all were acquired together.
// WAIT_TIMEOUT on time-out, WAIT_FAILED for a bad argument (no handles, more
// than MAXIMUM_WAIT_OBJECTS, a null handle, one without a descriptor or with a
// closed one).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
// As WaitForMultipleObjects, and also wakes when the calling thread's message
// queue has something pending: then returns WAIT_OBJECT_0 + count (messages are
// left in the queue for ProcessMessages). count may be 0. With waitAll the
// objects must all be signalled, while pending messages wake the wait on their own.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask = QS_ALLINPUT);

// Destroys a waitable created by CreateEvent, CreateSemaphore, CreateWaitableTimer
// or a socket-event factory. Never pass a TThread's Handle (the thread owns it).
BOOL CloseHandle(HANDLE handle);

// Milliseconds of a monotonic clock; the 32-bit form wraps after 49.7 days.
DWORD GetTickCount();
std::uint64_t GetTickCount64();
void Sleep(DWORD milliseconds);

namespace sys_detail {
// Milliseconds left until `deadline` (GetTickCount64 time), for poll(2); -1 for INFINITE.
int PollTimeout(std::uint64_t deadline, bool infinite);
}
