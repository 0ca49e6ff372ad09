// One transfer runs at a time, on the GUI thread, so the progress state is
// class-wide and needs no lock.
#include "comm/device/DeviceAccess.h"

#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "sys/DateTime.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"
#include "transport/core/AnsiMarshallWriter.h"

#include <cstdio>
#include <filesystem>

namespace {

ITransferProgressPanel* g_panel = nullptr;
TDateTime g_start = 0;
int g_spinner = 0;
bool g_panelOpen = false;

constexpr char kSpinner[4] = {'|', '/', '-', '\\'};

AnsiString SafeFormat(const AnsiString& format, std::initializer_list<TVarRec> args) {
  try {
    return Format(format, args);
  } catch (...) {
    return format;
  }
}

AnsiString Elapsed() {
  const double seconds = (Now() - g_start) * 86400.0;
  const long s = seconds > 0 ? static_cast<long>(seconds) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
  return text;
}

void PostUpdate(std::uint32_t done, const AnsiString& line) {
  TAnsiMarshallWriter w;
  w.PutString("set");
  w.PutInt(static_cast<std::int32_t>(done));
  w.PutString(line);
  if (TCommandQueueCell* cell = GetCommandQueue(); cell && cell->Queue)
    cell->Queue->PostCommand(progress::PanelCommand, w.Text);
}

}  // namespace

void SetTransferProgressPanel(ITransferProgressPanel* panel) { g_panel = panel; }
ITransferProgressPanel* TransferProgressPanel() { return g_panel; }

AnsiString progress::ProgressLine(const TransferEvent& event, const AnsiString& elapsed, int spinner) {
  const AnsiString resultText = GetMessageText(event.result);
  switch (event.kind) {
    case transfer::BufferStep:
      if (event.result == 0) {
        const int percent = event.total ? static_cast<int>(std::uint64_t(event.done) * 100 / event.total) : 0;
        return SafeFormat(GetMessageText(38317), {elapsed, percent, kSpinner[spinner % 4]});
      }
      return SafeFormat(GetMessageText(38318),
                        {elapsed, AnsiString(std::to_string(event.done)), AnsiString(std::to_string(event.total)),
                         resultText});
    case transfer::Commit:
      return event.result == 0 ? AnsiString() : SafeFormat(GetMessageText(38319), {resultText});
    case transfer::Finished:
      return SafeFormat(GetMessageText(38320), {resultText});
    case transfer::ToBootloader:
      return GetMessageText(38322);
    case transfer::Activating:
      return GetMessageText(38321);
    default:
      return AnsiString();
  }
}

void TDeviceAccess::OnTransferProgress(void* context, TransferEvent& event) {
  auto* self = static_cast<TDeviceAccess*>(context);
  switch (event.kind) {
    case transfer::Start:
      if (!g_panelOpen) {
        g_start = Now();
        TAnsiMarshallWriter w;
        w.PutString("start");
        w.PutString("Arquivo: " + (self ? self->FileName : AnsiString()));
        w.PutInt(static_cast<std::int32_t>(event.total));
        w.PutInt(2);
        if (TCommandQueueCell* cell = GetCommandQueue(); cell && cell->Queue) {
          const int id = cell->Queue->EnqueueCommand(progress::PanelCommand, w.Text);
          int ignored = 0;
          if (id != 0) cell->Queue->WaitResult(id, 2000, ignored);
        }
        g_panelOpen = true;
      }
      g_spinner = 0;
      break;
    case transfer::BufferStep: {
      const AnsiString line = progress::ProgressLine(event, Elapsed(), g_spinner);
      g_spinner = event.result == 0 ? g_spinner + 1 : 0;
      PostUpdate(event.done, line);
      break;
    }
    case transfer::Commit:
    case transfer::ToBootloader:
    case transfer::Activating:
      PostUpdate(event.done, progress::ProgressLine(event, AnsiString(), 0));
      break;
    case transfer::Finished:
      PostUpdate(event.done, progress::ProgressLine(event, AnsiString(), 0));
      g_panelOpen = false;
      break;
    default:
      break;
  }
  if (g_panel) {
    if (g_panel->IsCancelled()) event.cancel |= 1;
    g_panel->SetStatus(event.result == 0 ? AnsiString() : GetMessageText(event.result));
  } else if (event.result != 0) {
    // Nobody could cancel the retries of a failing step: the first failure ends it.
    event.cancel |= 1;
  }
  ProcessMessages();
}

void TDeviceAccess::CloseProgressPanel() {
  TAnsiMarshallWriter w;
  w.PutString("stop");
  if (TCommandQueueCell* cell = GetCommandQueue(); cell && cell->Queue)
    cell->Queue->PostCommand(progress::PanelCommand, w.Text);
  g_panelOpen = false;
}
