#include "ui/main/TerminationSignals.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "comm/link/ServerTransportManager.h"
#include "compiler/target/BuildProcess.h"
#include "core/AppSupportBatch.h"
#include "core/HeadlessEcho.h"
#include "core/MessageTexts.h"
#include "items/TaskProgress.h"
#include "lua/ScriptChildren.h"
#include "sys/Encoding.h"
#include "sys/HeldSteps.h"
#include "sys/OpenFilesReserve.h"
#include "sys/Messages.h"
#include "sys/Thread.h"
#include "sys/UiServices.h"
#include "ui/main/MainWindow.h"

void FlushStandardStreams() {
  for (FILE* f : {stdout, stderr}) {
    if (ftrylockfile(f) != 0) continue;
    fflush_unlocked(f);
    funlockfile(f);
  }
}

namespace {

// Every signal whose default action would end the program, and what it is
// taken for here. "ends": the one ending path (the work kept for recovery, a
// build and its tools ended, status 0). "goes on": a handler that does
// nothing, so that the system call that raised it fails and its caller
// reports it; children get the default back when they start (a handler,
// unlike an ignore, is not inherited).
//
//   SIGHUP      ends     the terminal or ssh session the program runs in went
//                        away. Left ignored when the start found it ignored:
//                        that is what nohup asks for.
//   SIGINT      ends     Ctrl+C, or an interrupt from a script or a CI runner.
//   SIGQUIT     ends     Ctrl+\ : a user's request, not a fault of ours; the
//                        core it would leave is worth less than the work.
//   SIGTERM     ends     kill, a logout, systemd, a CI job's time-out.
//   SIGPWR      ends     the power is failing: the system asks programs to end.
//   SIGXCPU     ends     the CPU-time soft limit: the last word before SIGKILL.
//   SIGUSR1/2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO (SIGPOLL), SIGSTKFLT, the
//   real-time signals
//               ends     the program gives them no meaning and arms no timer
//                        that raises them, so one comes from a sender whose
//                        default action promised an end. One that something
//                        in the process took before us (a profiler's SIGPROF)
//                        stays with it. The first real-time signal is the
//                        program's own (BlockedCallWakeSignal).
//   SIGPIPE     goes on  a peer that went away: the write answers EPIPE.
//   SIGXFSZ     goes on  the file-size limit: the write answers EFBIG, and the
//                        save names the file and the reason.
//   SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS
//               default  faults of the program itself, not requests: the
//                        state is not to be trusted with the user's files.
//   SIGKILL, SIGSTOP     cannot be caught.
const int kNamedEndings[] = {SIGHUP,   SIGINT,  SIGQUIT, SIGTERM,   SIGPWR,  SIGXCPU,   SIGUSR1,
                             SIGUSR2,  SIGALRM, SIGVTALRM, SIGPROF, SIGIO,  SIGSTKFLT};
const int kGoesOn[] = {SIGPIPE, SIGXFSZ};

struct TTaken {
  int number;
  struct sigaction previous;
};

int gSignalPipe[2] = {-1, -1};
// Read by a thread of its own: the GUI thread may be the one that waits.
int gCutPipe[2] = {-1, -1};
std::vector<TTaken> gTaken;
bool gInstalled = false;
QPointer<QSocketNotifier> gNotifier;

// What the ending's own thread reads from its pipe.
constexpr char kSignalled = 1;    // an ending signal, or the display's hang-up
constexpr char kEndUnderWay = 2;  // the close is past its questions

extern "C" void OnTerminationSignal(int) {
  int saved = errno;
  // A lock-free store: work that runs long without the event loop (a build)
  // sees it at its next step and ends. Stored before the signal is counted,
  // so that a step held until the signal comes goes on already told to end.
  SetTerminationRequested(true);
  CountEndingSignal();
  char byte = kSignalled;
  // A full pipe already holds a pending close request; nothing is lost.
  ssize_t ignored = write(gSignalPipe[1], &byte, 1);
  ignored = write(gCutPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

// --- Who keeps the work at an ending ----------------------------------------

// The window's thread keeps it, as every ending's table says, unless it does
// not answer within the ending's bound: then the ending's own thread does,
// and the window's thread is stopped where it waits, for good, so that no
// two writers meet over the same files. Whichever begins first keeps.
enum TKeeper : int { kNobodyYet, kWindowKeeps, kWindowKept, kEndingKeeps };
std::atomic<int> gKeeper{kNobodyYet};
std::atomic<long long> gKeepBegunMs{0};
std::atomic<long long> gKeptMs{0};
// The status the end has decided so far, and what its keep did.
std::atomic<int> gEndStatus{0};
std::atomic<int> gEndWork{static_cast<int>(TfmMain::TKept::NotYet)};
// The thread that keeps on the ending's behalf.
thread_local bool tEndingKeeper = false;
// The program's own run, not a test's process: the bound is watched.
std::atomic<bool> gBounded{false};
pthread_t gWindowThread{};
pid_t gWindowTid = 0;
std::atomic<bool> gParkAsked{false};
std::atomic<bool> gParked{false};

// The program's own second real-time signal: the window's thread stopped
// for good. Sent by anyone else, it is the ending it always was.
int ParkSignal() { return SIGRTMIN + 1; }

extern "C" void OnParkSignal(int number, siginfo_t* info, void*) {
  if (info && info->si_code == SI_TKILL && info->si_pid == getpid() && gParkAsked.load()) {
    gParked = true;
    sigset_t all;
    sigfillset(&all);
    for (;;) sigsuspend(&all);
  }
  OnTerminationSignal(number);
}

long long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

extern "C" void OnSignalThatGoesOn(int) {}

std::vector<int> AllEndings() {
  std::vector<int> all(std::begin(kNamedEndings), std::end(kNamedEndings));
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
    if (s != BlockedCallWakeSignal()) all.push_back(s);
  return all;
}

// Takes `number` unless something else already did (or, for SIGHUP, the
// start found it ignored).
bool Take(int number, void (*handler)(int), void (*withInfo)(int, siginfo_t*, void*) = nullptr) {
  struct sigaction current;
  if (sigaction(number, nullptr, &current) != 0) return false;
  const bool ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
  const bool isDefault = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
  if (ignored && number == SIGHUP) return true;
  if (!isDefault && !ignored) return true;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  if (withInfo)
    sa.sa_sigaction = withInfo;
  else
    sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | (withInfo ? SA_SIGINFO : 0);
  if (sigaction(number, &sa, nullptr) != 0) return false;
  gTaken.push_back({number, current});
  return true;
}

// --- The display ------------------------------------------------------------

constexpr MessageId kDisplayLostWorkKept = 39541;
constexpr MessageId kDisplayLostNothingUnsaved = 39542;
constexpr MessageId kDisplayLostWorkNotKept = 39543;
constexpr MessageId kDisplayLostAsItEnded = 39544;
constexpr MessageId kBuildCutByEnding = 39405;
constexpr MessageId kWindowDidNotAnswer = 43834;
constexpr MessageId kEndingCouldNotKeep = 43835;

using HasErrorFn = int (*)(void*);
void* gXConnection = nullptr;
HasErrorFn gHasError = nullptr;
QtMessageHandler gPreviousHandler = nullptr;
std::atomic<bool> gDisplayLost{false};
// Set once the event loop has returned: Qt then closes its connection and
// frees it, and a look at it after that reads freed memory (which then
// says "broken" as often as not, and a plain close would end with the
// display's status).
std::atomic<bool> gWatchEnded{false};

// Seen by the thread that watches the connection before Qt learns of it:
// the ending it asks for is the display's.
std::atomic<bool> gDisplayHungUp{false};

// The one line that says the display went away and what the ending did,
// and the status: the display's, 1 when work could not be kept, or, when
// the display went away after an ending of another cause had done its work,
// that ending's own.
int SayDisplayEnding(bool displaysEnding, int status) {
  MessageId said = kDisplayLostAsItEnded;
  if (displaysEnding) {
    said = kDisplayLostNothingUnsaved;
    const TfmMain::TKept work = fmMain ? fmMain->WorkAtEnding() : TfmMain::TKept::NothingUnsaved;
    if (work == TfmMain::TKept::Kept) said = kDisplayLostWorkKept;
    if (work == TfmMain::TKept::NotKept) said = kDisplayLostWorkNotKept;
    status = work == TfmMain::TKept::NotKept || status == 1 ? 1 : kDisplayLostStatus;
  }
  const char* display = std::getenv("DISPLAY");
  WriteStderrLine("orvanta: " + MessageTextWith(said, {FromOsPath(display ? display : "")}));
  FlushStandardStreams();
  return status;
}

bool DisplayBroken() {
  return !gWatchEnded.load() && gXConnection && gHasError && gHasError(gXConnection) != 0;
}

// Qt's X platform ends the process (exit(1), after a warning) as soon as its
// connection breaks; no event loop runs after that. So whatever the ending
// path can do without a display is done here, on the spot: the editors'
// text and the unsaved changes go to the working copy, a build's tools are
// ended, and the program ends before Qt's exit runs destructors beneath
// threads that still work.
void EndOnDisplayLoss() {
  if (gWatchEnded.load() || gDisplayLost.exchange(true)) return;
  SetTerminationRequested(true);
  // The waits below (the build's tools ending) would otherwise let the
  // window paint: Qt's platform would read the broken connection and end
  // the process itself, with its own status, before this ending has done.
  SetBusyPaintHook(nullptr);
  // The build command's own answer never comes (the process ends below,
  // inside its wait or on its way back): the cut is said here, as an ending
  // by a signal says it, unless the command has said it already.
  CancelBuild();
  EndRunningBatchGroups();
  if (TCplProcess::ClaimBuildCutLine()) WriteStderrLine(GetMessageText(kBuildCutByEnding));
  // The line says what the ending did, once it has: the work kept, nothing
  // to keep, or what could not be kept (said above it, with the reason).
  // A close past its questions had already done what it was to do, and
  // ends with its own status.
  // The ending the connection's hang-up started is the display's too.
  const bool ending = fmMain && fmMain->Ending();
  if (fmMain && !ending) fmMain->KeepWorkWithoutDisplay();
  EndScriptChildren();
  _exit(SayDisplayEnding(!ending || gDisplayHungUp.load(), fmMain ? fmMain->FExitStatus : 0));
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  // Every message of the X platform after the break is the last it says.
  // Only the GUI thread may touch the window's objects; Qt's own exit comes
  // on that thread.
  if (!gDisplayLost.load() && IsMainThread() && DisplayBroken()) EndOnDisplayLoss();
  if (gPreviousHandler) gPreviousHandler(type, context, text);
}

void WatchDisplay() {
  static bool watched = false;
  if (watched) return;
  watched = true;
  auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!gui || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = gui->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  // libxcb is already loaded by Qt's platform; asked by name so that the
  // program does not link it for one call.
  void* lib = dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return;
  gHasError = reinterpret_cast<HasErrorFn>(dlsym(lib, "xcb_connection_has_error"));
  gXConnection = x11->connection();
  gPreviousHandler = qInstallMessageHandler(OnQtMessage);
  // Xlib (which Qt's platform also opens on the connection) ends the process
  // itself once it meets the break, even while the ending above is under way
  // and touches a window: its exit is taken here, and the ending finishes.
  if (void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD)) {
    using ExitHandler = void (*)(void*, void*);
    using SetExitHandler = void (*)(void*, ExitHandler, void*);
    const auto setExit = reinterpret_cast<SetExitHandler>(dlsym(xlib, "XSetIOErrorExitHandler"));
    if (setExit && x11->display())
      setExit(x11->display(), [](void*, void*) {
        if (!gDisplayLost.load() && IsMainThread()) EndOnDisplayLoss();
      }, nullptr);
    // Its default error handler, which Qt's calls, ends the process too.
    using IoHandler = int (*)(void*);
    using SetIoHandler = IoHandler (*)(IoHandler);
    const auto setIo = reinterpret_cast<SetIoHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    if (setExit && setIo)
      setIo([](void*) -> int {
        if (!gDisplayLost.load() && IsMainThread()) EndOnDisplayLoss();
        return 0;
      });
  }
  // Qt learns of the break only when the GUI thread next handles events; a
  // build that keeps that thread busy would run on for minutes. A thread of
  // its own sees the connection hang up (POLLRDHUP reads nothing of Qt's)
  // and asks for the end at once, as a signal does: the build is cut, and
  // the GUI thread's next look at its events meets Qt's end above.
  using FdFn = int (*)(void*);
  const auto fdOf = reinterpret_cast<FdFn>(dlsym(lib, "xcb_get_file_descriptor"));
  const int fd = fdOf ? fdOf(gXConnection) : -1;
  if (fd >= 0) {
    std::thread([fd] {
      pollfd p{fd, POLLRDHUP, 0};
      while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      if (gWatchEnded.load() || (p.revents & POLLNVAL) || !(p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
      gDisplayHungUp = true;
      OnTerminationSignal(0);
    }).detach();
  }
  // Should a later Qt end without a warning (its exit in the middle of the
  // loop, the connection still there), that exit still passes here; once
  // the loop has returned, the program ends as it was told to.
  std::atexit([] {
    if (!gDisplayLost.load() && IsMainThread() && DisplayBroken()) EndOnDisplayLoss();
  });
}

// Every wait the end meets is cut within a bound of time, not of work: a
// device that answers late or a server that never speaks holds the GUI
// thread in its request, so the cut comes from here.
// A signal that comes while the program exits wakes the thread too: by
// then the transport's library may be going away beneath it. The exit's own
// handlers, which run before any library is unloaded, stop the cuts, once
// a cut under way is over.
std::mutex gCutLock;
bool gCutsEnded = false;

// --- The ending's own thread ------------------------------------------------

// Once an ending has begun, the window's thread is to have begun keeping the
// work within this much: every wait the end meets is cut by then
// (kEndingBoundMs), and one more second covers a loaded machine.
constexpr int kEndingTakeOverMs = kEndingBoundMs + 1000;
// What a keep of the work may take, the window's or the ending's own, when
// it stops working; one that works on (a large project on a loaded
// machine's share, a slow disk) is let finish up to the most, the work
// being nowhere else.
constexpr int kEndingKeepMs = 20000;
constexpr int kEndingKeepMostMs = 60000;
// Once the work is kept (or the close is past its questions), what the rest
// of the end may take: the program's threads get 5 s to end, the waits they
// meet are cut within the bound.
constexpr int kEndAfterKeptMs = 5000 + kEndingBoundMs + 1000;

// A line on stderr without the C library's stream, whose lock a thread
// stopped for good may hold.
void SayDirectly(const AnsiString& text) {
  const std::string line = AnsiToShownUtf8(OneLine(text)) + "\n";
  for (std::size_t at = 0; at < line.size();) {
    const ssize_t n = ::write(2, line.data() + at, line.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
}

// The window's thread as the system sees it: whether it runs (or is about
// to) rather than waiting, and the CPU time it has had, in clock ticks. Read
// through a descriptor held from the start: the table may be full by then.
struct TThreadState {
  bool runs = false;
  // In a wait the system does not break for a signal: a disk's answer; or
  // waiting for its own work done aside.
  bool onDisk = false;
  bool aside = false;
  long long ticks = -1;
};
int gWindowStat = -1;

TThreadState WindowThreadState() {
  TThreadState state;
  char stat[1024];
  const ssize_t n = gWindowStat < 0 ? -1 : ::pread(gWindowStat, stat, sizeof stat - 1, 0);
  if (n <= 0) return state;
  stat[n] = 0;
  const char* at = std::strrchr(stat, ')');
  if (!at || at[1] != ' ') return state;
  state.runs = at[2] == 'R';
  state.onDisk = at[2] == 'D';
  // After the name: state, then ppid ... utime (the 12th) and stime.
  int field = 0;
  long long utime = 0, stime = 0;
  for (const char* p = at + 2; *p; ++p) {
    if (*p == ' ') {
      ++field;
      continue;
    }
    if (field == 11) utime = utime * 10 + (*p - '0');
    if (field == 12) stime = stime * 10 + (*p - '0');
    if (field > 12) break;
  }
  state.ticks = utime + stime;
  state.aside = AsideWorkRunning();
  return state;
}

long TicksPerSecond() {
  static const long ticks = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
  return ticks;
}

// A thread known by its processor clock alone (the ending's own keeper,
// which takes no descriptor from a table that may be full): its time only.
TThreadState ClockedThreadState(clockid_t clock) {
  TThreadState state;
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return state;
  state.ticks = (static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec) * TicksPerSecond() / 1000000000;
  return state;
}

// Whether a thread has had a tenth of the last half second's time, runs (a
// loaded machine's thread that waits for the processor), or waits for the
// disk or for its own work aside: one that works (a long step of a build, a
// loaded machine's share, a save's write, a keep's copy) is on its way and
// is waited for, up to its bound's most; one that waits for what never comes
// has had none. The last half second of a thread just back from a wait aside
// or on the disk is that wait's, not idleness: it is taken as working until
// a half second of its own is known, else an ending that came during a slow
// save took the window's thread, back from that save, for one that did not
// answer. Looked at every turn, so that the last half second is known.
class TThreadWatch {
 public:
  bool Works(long long now, const TThreadState& state) {
    if (state.ticks < 0) return false;
    // Kept a turn's time apart, whatever wakes the turns: a storm of ending
    // signals (a key held on ^C, a supervisor that repeats its SIGTERM) made
    // a turn each, and the samples, all younger than half a second, had
    // the thread taken as working to the most.
    const TSample& last = samples_[(next_ + kSamples - 1) % kSamples];
    if (last.ticks < 0 || now - last.ms >= kTurnMs) {
      samples_[next_] = {now, state.ticks};
      next_ = (next_ + 1) % kSamples;
    }
    if (state.onDisk || state.aside) {
      seenWorking_ = now;
      return true;
    }
    if (state.runs) return true;
    // The newest sample half a second old: one older (the watching thread
    // itself kept waiting by a loaded machine) measures a longer while.
    const TSample* from = nullptr;
    for (const TSample& s : samples_)
      if (s.ticks >= 0 && now - s.ms >= 500 && (!from || s.ms > from->ms)) from = &s;
    if (from)
      return (state.ticks - from->ticks) * 1000 * 10 >= (now - from->ms) * TicksPerSecond() || now - seenWorking_ <= 800;
    // No sample half a second old yet: taken as working until there is.
    return true;
  }

 private:
  struct TSample {
    long long ms = 0, ticks = -1;
  };
  static constexpr int kSamples = 16;
  static constexpr long long kTurnMs = 50;
  TSample samples_[kSamples];
  int next_ = 0;
  long long seenWorking_ = 0;
};

// Whether a keep that has taken `keeping` ms is to be given up: past its
// bound once it stops working, past the most whatever it does.
bool KeepPastItsBound(long long keeping, bool works) {
  return keeping >= kEndingKeepMs && (!works || keeping >= kEndingKeepMostMs);
}

// The window's thread, watched from the ending's signal on.
TThreadWatch gWindowWatch;

// Stops the window's thread where it is, for good. One that runs is given a
// moment to reach a wait first: stopped while it changes an item, the keep
// would write the item half changed.
void ParkWindowThread() {
  if (gWindowTid == 0 || pthread_equal(pthread_self(), gWindowThread)) return;
  for (int i = 0; i < 50 && WindowThreadState().runs; ++i) ::poll(nullptr, 0, 20);
  gParkAsked = true;
  if (pthread_kill(gWindowThread, ParkSignal()) != 0) return;
  for (int i = 0; i < 200 && !gParked.load(); ++i) ::poll(nullptr, 0, 5);
}

// The work kept as the display's loss keeps it (nothing shown, nothing
// painted, the build's tools ended), on this thread; the status the end
// then has.
int KeepForTheEnding() {
  tEndingKeeper = true;
  // Past its questions the close has kept or closed the work and decided
  // the status; what it has freed since is not to be touched.
  if (ExitUnderWay() || !fmMain) return gEndStatus.load();
  CancelBuild();
  EndRunningBatchGroups();
  if (TCplProcess::ClaimBuildCutLine()) SayDirectly(GetMessageText(kBuildCutByEnding));
  if (!fmMain->Ending()) fmMain->KeepWorkWithoutDisplay();
  EndScriptChildren();
  const int status = fmMain->FExitStatus;
  if (gDisplayHungUp.load() && !gDisplayLost.exchange(true)) return SayDisplayEnding(true, status);
  return fmMain->WorkAtEnding() == TfmMain::TKept::NotKept ? 1 : status;
}

[[noreturn]] void GiveUpTheKeep(long long keeping);

// The window's thread did not answer the ending in time (`waited` ms since
// it began): this thread keeps the work and ends the program.
void TakeOverTheEnding(long long waited) {
  int expected = kNobodyYet;
  if (!gKeeper.compare_exchange_strong(expected, kEndingKeeps)) return;
  ParkWindowThread();
  // The table may be full: the keep's own descriptors are let go for it.
  ReleaseEndingDescriptors();
  SetBusyPaintHook(nullptr);
  SayDirectly(MessageTextWith(kWindowDidNotAnswer, {std::to_string(waited / 1000)}));
  struct TKeep {
    std::mutex lock;
    std::condition_variable done;
    bool over = false;
    int status = 0;
    clockid_t clock{};
    bool clocked = false;
  };
  const auto keep = std::make_shared<TKeep>();
  std::thread([keep] {
    {
      const std::lock_guard<std::mutex> hold(keep->lock);
      if (pthread_getcpuclockid(pthread_self(), &keep->clock) == 0) keep->clocked = true;
      keep->done.notify_all();
    }
    const int status = KeepForTheEnding();
    const std::lock_guard<std::mutex> hold(keep->lock);
    keep->status = status;
    keep->over = true;
    keep->done.notify_all();
  }).detach();
  int status = 1;
  {
    // Bounded as the window's keep is, by the keeper's own time.
    TThreadWatch watch;
    const long long begun = NowMs();
    std::unique_lock<std::mutex> hold(keep->lock);
    for (;;) {
      if (keep->done.wait_for(hold, std::chrono::milliseconds(50), [&] { return keep->over; })) {
        status = keep->status;
        break;
      }
      const long long now = NowMs();
      const bool works = keep->clocked && watch.Works(now, ClockedThreadState(keep->clock));
      if (KeepPastItsBound(now - begun, works)) GiveUpTheKeep(now - begun);
    }
  }
  FlushStandardStreams();
  _exit(status);
}

// The end was left to the window's thread, and does not come.
[[noreturn]] void EndAsDecided() {
  int status = gEndStatus.load();
  // The display's hang-up began it: said as SayDisplayEnding says it, from
  // what the keep did.
  if (gDisplayHungUp.load() && !gDisplayLost.exchange(true)) {
    const auto work = static_cast<TfmMain::TKept>(gEndWork.load());
    const MessageId said = work == TfmMain::TKept::Kept      ? kDisplayLostWorkKept
                           : work == TfmMain::TKept::NotKept ? kDisplayLostWorkNotKept
                                                             : kDisplayLostNothingUnsaved;
    const char* display = std::getenv("DISPLAY");
    SayDirectly("orvanta: " + MessageTextWith(said, {FromOsPath(display ? display : "")}));
    status = work == TfmMain::TKept::NotKept || status == 1 ? 1 : kDisplayLostStatus;
  }
  FlushStandardStreams();
  _exit(status);
}

// A keep, the window's or the ending's own, given up at its bound after
// `keeping` ms: whatever it had done, the work is not kept, and the display's
// line, when its loss began or joined the ending, says so rather than that
// nothing was unsaved.
[[noreturn]] void GiveUpTheKeep(long long keeping) {
  SayDirectly(MessageTextWith(kEndingCouldNotKeep, {std::to_string(keeping / 1000)}));
  gEndStatus = 1;
  gEndWork = static_cast<int>(TfmMain::TKept::NotKept);
  EndAsDecided();
}

// Looks at the ending's bound: `signalled` and `underWay` are the moments
// (ms) an ending signal came and the close passed its questions, 0 before.
void WatchTheBound(long long& signalled, long long& underWay) {
  const long long now = NowMs();
  // A test's pause holds the clock too.
  if (StepHeld()) {
    if (signalled) signalled = now;
    if (underWay) underWay = now;
    if (gKeptMs.load()) gKeptMs = now;
    if (gKeepBegunMs.load()) gKeepBegunMs = now;
    return;
  }
  switch (gKeeper.load()) {
    case kNobodyYet:
      // Past its questions the close has decided: the rest of the end's
      // bound, not the keep's.
      if (underWay || ExitUnderWay()) {
        if ((underWay || signalled) && now - std::max(underWay, signalled) >= kEndAfterKeptMs) EndAsDecided();
      } else if (signalled) {
        // Looked at every turn, so that the last half second is known. A
        // window's thread that waits for its own work aside (a save's write
        // to a slow disk, which takes no time of its own) is busy as well:
        // stopped there, its save would be left half done.
        const bool works = gWindowWatch.Works(now, WindowThreadState());
        if (now - signalled >= kEndingTakeOverMs && (!works || now - signalled >= kEndingKeepMs)) TakeOverTheEnding(now - signalled);
      }
      break;
    case kWindowKeeps: {
      const bool works = gWindowWatch.Works(now, WindowThreadState());
      const long long keeping = now - gKeepBegunMs.load();
      if ((signalled || underWay) && KeepPastItsBound(keeping, works)) GiveUpTheKeep(keeping);
      break;
    }
    case kWindowKept: {
      const long long from = std::max({gKeptMs.load(), signalled, underWay});
      if ((signalled || underWay) && now - from >= kEndAfterKeptMs) EndAsDecided();
      break;
    }
    default:
      break;
  }
}

void StartEndingThread() {
  if (pipe2(gCutPipe, O_CLOEXEC) != 0) return;
  // The handler must never block on a full pipe; the thread may.
  fcntl(gCutPipe[1], F_SETFL, O_NONBLOCK);
  std::atexit([] {
    const std::lock_guard<std::mutex> hold(gCutLock);
    gCutsEnded = true;
  });
  std::thread([] {
    long long signalled = 0, underWay = 0;
    for (;;) {
      pollfd p{gCutPipe[0], POLLIN, 0};
      const bool watching = gBounded.load() && (signalled || underWay);
      const int ready = ::poll(&p, 1, watching ? 50 : -1);
      if (ready > 0) {
        char bytes[64];
        const ssize_t n = read(gCutPipe[0], bytes, sizeof bytes);
        if (n == 0 || (n < 0 && errno != EINTR)) return;
        for (ssize_t i = 0; i < n; ++i) {
          if (bytes[i] == kEndUnderWay) {
            if (!underWay) underWay = NowMs();
            continue;
          }
          if (!signalled) signalled = NowMs();
          // Every wait the end meets is cut within a bound of time, not of
          // work: a device that answers late or a server that never speaks
          // holds the window's thread in its request, so the cut comes from
          // here. Not once the exit's handlers have begun: the transport's
          // library may be going away beneath it.
          const std::lock_guard<std::mutex> hold(gCutLock);
          if (gCutsEnded) continue;
          if (ExitUnderWay()) PassStep("cutting");
          CutTransportWaits();
        }
      }
      if (gBounded.load()) WatchTheBound(signalled, underWay);
    }
  }).detach();
}

}  // namespace

std::vector<int> EndingSignals() { return AllEndings(); }

bool InstallTerminationSignals() {
  if (gInstalled) return true;
  if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  if (gCutPipe[0] < 0) StartEndingThread();
  InstallBlockedCallWake();
  gWindowThread = pthread_self();
  gWindowTid = static_cast<pid_t>(::syscall(SYS_gettid));
  gWindowStat = ::open(("/proc/self/task/" + std::to_string(gWindowTid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = true;
  for (const int s : AllEndings())
    ok = (s == ParkSignal() ? Take(s, nullptr, OnParkSignal) : Take(s, OnTerminationSignal)) && ok;
  for (const int s : kGoesOn) ok = Take(s, OnSignalThatGoesOn) && ok;
  gInstalled = true;
  return ok;
}

void WatchTerminationSignals() {
  if (gSignalPipe[0] < 0 || gNotifier) return;
  // Owned by the Qt application, which outlives the loop.
  gNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(gNotifier, &QSocketNotifier::activated, gNotifier, [] {
    char buf[64];
    while (read(gSignalPipe[0], buf, sizeof buf) > 0) {
    }
    if (fmMain)
      fmMain->SignalClose();
    else if (Application)
      Application->Terminate();
  });
  WatchDisplay();
}

void WatchDisplayLoss() { WatchDisplay(); }

int EndDisplayWatch(int status) {
  gWatchEnded = true;
  // The display's hang-up ended the program, and Qt never met the broken
  // connection on the way (the ending's loop returned first): said all the
  // same, with the display's status.
  if (gDisplayHungUp.load() && !gDisplayLost.exchange(true)) return SayDisplayEnding(true, status);
  return status;
}

void ReleaseTerminationSignals() {
  if (gInstalled) {
    for (auto it = gTaken.rbegin(); it != gTaken.rend(); ++it) sigaction(it->number, &it->previous, nullptr);
    gTaken.clear();
    gInstalled = false;
  }
  delete gNotifier;
  for (int& fd : gSignalPipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void WatchEndingBound() {
  gBounded = true;
  HoldEndingDescriptors();
}

bool ClaimEndingKeep() {
  if (tEndingKeeper) return true;
  int now = gKeeper.load();
  while (now != kEndingKeeps) {
    if (gKeeper.compare_exchange_weak(now, kWindowKeeps)) {
      gKeepBegunMs = NowMs();
      return true;
    }
  }
  return false;
}

void EndingKeepDone(int status, int work) {
  gEndStatus = status;
  gEndWork = work;
  if (tEndingKeeper) return;
  gKeptMs = NowMs();
  int keeping = kWindowKeeps;
  gKeeper.compare_exchange_strong(keeping, kWindowKept);
}

[[noreturn]] void HoldForTheEnding() {
  sigset_t all;
  sigfillset(&all);
  for (;;) sigsuspend(&all);
}

void EndUnderWay(int status) {
  gEndStatus = status;
  const char byte = kEndUnderWay;
  if (gCutPipe[1] >= 0) (void)!write(gCutPipe[1], &byte, 1);
}
