// The shared road of the commands that act on the connected controller: one
// confirmed, bracketed exchange with the device, and the seams through which
// the tests put a recording device, a fixed clock and a recorder of delayed
// follow-up commands in place of the real ones.
#pragma once

#include "sys/Messages.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <ctime>
#include <functional>

class TDeviceAccessN7;
class TN7ApiModbus;

namespace devcmd {

// Confirmation ids of the controller commands.
constexpr int kAskStart = 35098;
constexpr int kAskStop = 35099;
constexpr int kAskResetStatistics = 35095;
constexpr int kAskColdRestart = 35096;
constexpr int kAskRestart = 35094;
constexpr int kAskDeleteApp = 35097;
constexpr int kAskSetClock = 35093;
constexpr int kAskFactoryComm = 38675;
constexpr int kLoaderProgrammed = 35091;
constexpr int kSuspended = 35085;
constexpr int kNoProject = 35064;
constexpr int kInvalidAddress = 35022;

// The work of one exchange, on the connection's command API and the device's address.
using TDeviceWork = std::function<int(TN7ApiModbus& api, int address)>;
// Opens a connection to `address`, runs `work` on it and closes it again:
// the open error, else the work's result, else the close's.
using TDeviceSessionFn = std::function<int(int address, const TDeviceWork& work)>;
void SetDeviceSessionHook(TDeviceSessionFn fn);
int RunOnDevice(int address, const TDeviceWork& work);

// Queues `code` with `text` on the main command queue after `delayMs`,
// without holding the GUI thread meanwhile.
using TFollowUpFn = std::function<void(int code, const AnsiString& text, int delayMs)>;
void SetFollowUpHook(TFollowUpFn fn);
void PostCommandLater(int code, const AnsiString& text, int delayMs);
// The reconnect a device command asks for once its exchange is done (a mode
// switch, a reset, the link to a device): in the window it is posted, after
// `delayMs`, so that the command ends first and the window stays free, and 0
// is answered. A script or a -X list that runs the command waits for it
// instead and is answered with its result: a run that ended before it would
// cut it short and report success for a device nobody reached.
int ReconnectAfter(int delayMs);

// The computer's local time as the clock command sends it.
using TLocalTimeFn = std::function<std::tm()>;
void SetLocalTimeHook(TLocalTimeFn fn);
// The 8 bytes of the device clock: 0, seconds, minutes, hours, day, month, year LE.
void BuildClockRecord(const std::tm& time, std::uint8_t record[8]);

// The bracket of a device operation: the main window's busy count goes up on
// construction and down on every way out. From its start, before the work
// moves the focus, what is typed meanwhile is kept as for every long work.
class TBusyBracket {
 public:
  TBusyBracket();
  ~TBusyBracket();
  TBusyBracket(const TBusyBracket&) = delete;
  TBusyBracket& operator=(const TBusyBracket&) = delete;

 private:
  TLongWorkKeys keys_;
};

// What a device command does after its exchange succeeded, each step only
// then: a declined question or a failure runs none of them.
struct TDeviceCommandSteps {
  // While the busy count is still raised; its answer is the command's when
  // it is not 0.
  std::function<int()> InsideBracket;
  // Once the count is lowered again, before the report; its answer is the
  // command's when it is not 0.
  std::function<int()> AfterBracket;
  // Once the result is on the console.
  std::function<void()> AfterReport;
};

// Busy → the link to the project's device address → confirm (0 skips the
// question) → device exchange → busy end → report (mode 1). A link that
// cannot be had is reported without a question. A declined question is 0
// with nothing sent, reported or followed up; in a run without a window,
// whose boxes take their default answer, the command queue makes a default
// No 39634, reported.
int RunDeviceCommand(int confirmId, const TDeviceWork& operation, const TDeviceCommandSteps& steps = {});

// Switches the debugger display off when it is on; whether it was on. A
// build or a download changes the code the on-line reads stand on.
bool LeaveDebuggerMode();

// Reports a device command's result and answers what it reported: a device's
// bare error word becomes the message that names the device, the command and
// the error; a connection its server closed, or one that could not be
// opened, the message that names the server (host and port) and says to
// start it.
int ReportDeviceResult(int result, int show);

// The status bar's run state from the start to every way out, and the
// device access at `address` (-1: none, whose box was shown) opened for
// `work` and closed again however it ends: the open's error, else the
// work's, else the close's. The downloads and the firmware's upload hold
// their access through it.
using TAccessWork = std::function<int(TDeviceAccessN7& access)>;
int WithDeviceAccess(int address, const TAccessWork& work);

// What an image sent to the device ends with: the device restarts into it
// and may take longer than one read before it answers again, so it is read
// again, for a bounded wait told on the console, while it does not answer.
// The image went whatever that read answers: the success is said, and apart
// from it a device still silent at the end (`silentNote`, its seconds as
// parameter 0) or the read's own failure; `answered` runs once the device
// was read. 0: the command did its work.
int ReportSentThenReadDevice(int silentNote, int show, const std::function<void()>& answered = {});
// Its two halves, for a command that reads inside its own bracket: the
// device read, again while it is silent, up to the bounded wait; then the
// success and, apart, what that read found.
int AwaitDeviceAnswer();
int ReportSentAndRead(int read, int silentNote, int show);

// The download of the application built for the current device, as the load
// command runs it; also the last step of the build-and-load command.
int LoadApplication();

}  // namespace devcmd
