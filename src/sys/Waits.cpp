#include "Waits.h"

#include "Messages.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

TWaitable::~TWaitable() = default;

short TWaitable::pollEvents() const { return POLLIN; }

bool TWaitable::TryAcquire(short) { return true; }

void TWaitable::Unacquire() {}

std::uint64_t GetTickCount64() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u;
}

DWORD GetTickCount() { return DWORD(GetTickCount64()); }

void Sleep(DWORD milliseconds) {
    if (milliseconds == INFINITE) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace sys_detail {

int PollTimeout(std::uint64_t deadline, bool infinite) {
    if (infinite) return -1;
    const std::uint64_t now = GetTickCount64();
    if (now >= deadline) return 0;
    const std::uint64_t left = deadline - now;
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : int(left);
}

}   // namespace sys_detail

namespace {

bool Signalled(const pollfd& p, short wanted) {
    // An error or hang-up on the descriptor wakes the wait too: the waiter's
    // next call on the object reports it instead of the wait hanging forever.
    return (p.revents & (wanted | POLLERR | POLLHUP)) != 0;
}

// The one wait loop behind every Wait* call. messageFd >= 0 adds the calling
// thread's message queue as slot `count`.
DWORD WaitImpl(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, int messageFd) {
    if (count > MAXIMUM_WAIT_OBJECTS || (count == 0 && messageFd < 0) || (count > 0 && !handles))
        return WAIT_FAILED;
    pollfd fds[MAXIMUM_WAIT_OBJECTS + 1];
    for (DWORD i = 0; i < count; ++i) {
        if (!handles[i] || handles[i]->fd() < 0) return WAIT_FAILED;
        fds[i] = pollfd{handles[i]->fd(), handles[i]->pollEvents(), 0};
    }
    nfds_t n = count;
    if (messageFd >= 0) fds[n++] = pollfd{messageFd, POLLIN, 0};

    const bool infinite = milliseconds == INFINITE;
    const std::uint64_t deadline = infinite ? 0 : GetTickCount64() + milliseconds;
    for (;;) {
        for (nfds_t i = 0; i < n; ++i) fds[i].revents = 0;
        const int rc = poll(fds, n, sys_detail::PollTimeout(deadline, infinite));
        if (rc < 0) {
            if (errno == EINTR) continue;
            return WAIT_FAILED;
        }
        if (rc == 0) {
            if (!infinite && GetTickCount64() >= deadline) return WAIT_TIMEOUT;
            continue;
        }
        for (nfds_t i = 0; i < n; ++i)
            if (fds[i].revents & POLLNVAL) return WAIT_FAILED;   // a closed descriptor never signals
        if (waitAll && count > 0) {
            bool all = true;
            for (DWORD i = 0; i < count && all; ++i) all = Signalled(fds[i], handles[i]->pollEvents());
            if (all) {
                DWORD taken = 0;
                while (taken < count && handles[taken]->TryAcquire(fds[taken].revents)) ++taken;
                if (taken == count) return WAIT_OBJECT_0;
                // One lost its signal to another waiter: give back what we took and wait again.
                while (taken > 0) handles[--taken]->Unacquire();
            }
        } else {
            for (DWORD i = 0; i < count; ++i) {
                if (Signalled(fds[i], handles[i]->pollEvents()) && handles[i]->TryAcquire(fds[i].revents))
                    return WAIT_OBJECT_0 + i;
            }
        }
        if (messageFd >= 0 && (fds[count].revents & POLLIN)) return WAIT_OBJECT_0 + count;
        if (waitAll && count > 0) {
            // Some are signalled and some not: poll only the missing ones so a
            // level-triggered ready object does not spin the loop.
            pollfd missing[MAXIMUM_WAIT_OBJECTS + 1];
            nfds_t m = 0;
            for (DWORD i = 0; i < count; ++i)
                if (!Signalled(fds[i], handles[i]->pollEvents())) missing[m++] = fds[i];
            if (messageFd >= 0) missing[m++] = pollfd{messageFd, POLLIN, 0};
            if (m > 0) {
                for (nfds_t i = 0; i < m; ++i) missing[i].revents = 0;
                const int r2 = poll(missing, m, sys_detail::PollTimeout(deadline, infinite));
                if (r2 == 0 && !infinite && GetTickCount64() >= deadline) return WAIT_TIMEOUT;
            } else {
                // All were signalled but taking them failed: let the winner run.
                std::this_thread::yield();
            }
        }
    }
}

}   // namespace

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitImpl(1, &handle, false, milliseconds, -1);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    return WaitImpl(count, handles, waitAll != FALSE, milliseconds, -1);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask) {
    int fd = -1;
    if (wakeMask & (QS_POSTMESSAGE | QS_SENDMESSAGE | QS_ALLINPUT)) fd = MessageQueueFd();
    return WaitImpl(count, handles, waitAll != FALSE, milliseconds, fd);
}

BOOL CloseHandle(HANDLE handle) {
    if (!handle) return FALSE;
    delete handle;
    return TRUE;
}
