/*
 * Turns a connection or program state into the status bar's wording by picking a message number
 * and filling it with the device's text, and hands out fixed lists of the states and stop reasons
 * for callers that go through them all.
 */
#include "ui/main/DevicePanelText.h"

#include "core/MessageTexts.h"

namespace {
constexpr int kOffline = 39767;
constexpr int kDownloading = 39771;
constexpr int kReading = 39772;
constexpr int kStopped = 39688;
constexpr int kOtherProgram = 41304;
}  // namespace

const std::vector<TDevicePanelState>& DevicePanelStates() {
  // Built once on the first call and returned by reference; a state added to the enum must be
  // added here by hand too.
  static const std::vector<TDevicePanelState> states = {
      TDevicePanelState::Offline, TDevicePanelState::Downloading, TDevicePanelState::Stopped,
      TDevicePanelState::OtherProgram, TDevicePanelState::Reading, TDevicePanelState::Online};
  return states;
}

const std::vector<int>& ProgramStopReasons() {
  static const std::vector<int> reasons = {kStopByWatchdog, kStopByFault, kStopByCommand, kStopNoProgram};
  return reasons;
}

AnsiString DevicePanelText(TDevicePanelState state, const AnsiString& device, const AnsiString& reason) {
  switch (state) {
    case TDevicePanelState::Offline: return MessageTextWith(kOffline, {device});
    case TDevicePanelState::Downloading: return MessageTextWith(kDownloading, {device});
    case TDevicePanelState::Stopped: return MessageTextWith(kStopped, {device, reason});
    case TDevicePanelState::OtherProgram: return MessageTextWith(kOtherProgram, {device});
    case TDevicePanelState::Reading: return MessageTextWith(kReading, {device});
    // Online has no message, so the device's own text is returned unchanged.
    case TDevicePanelState::Online: break;
  }
  return device;
}
