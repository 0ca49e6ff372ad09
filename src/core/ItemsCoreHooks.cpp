// The application core's answers to the item framework's hooks
// (items/ItemHooks.h), installed before main in every program that links the
// kernel: nothing calls into this file, so orv_kernel's link options name its
// symbol to keep it in each link.
#include "core/AppSupport.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/MessageTexts.h"
#include "core/TextHelpers.h"
#include "core/WriteFailures.h"
#include "items/ItemHooks.h"

namespace {

AnsiString MessageText(int id) { return GetMessageText(id, -1); }

void SetMessageParam0(const AnsiString& text) { SetMessageParam(0, text, false); }

void ReportLoadWarning(int messageId, const std::vector<AnsiString>& params) {
  // Filled in here rather than through the process-wide parameters, which may
  // hold a value set for a text that another caller is about to show.
  GetAppSupport()->ReportText(MessageTextWith(messageId, params), true);
}

void LogWarning(const AnsiString& line) {
  if (TDebugEventLogger* log = GetDebugLog()->Logger) log->Log(line, lcWarning);
}

TItemsCoreHooks Answers() {
  TItemsCoreHooks hooks;
  hooks.MessageText = &MessageText;
  hooks.MessageTextWith = [](int id, const std::vector<AnsiString>& params) { return MessageTextWith(id, params); };
  hooks.SetMessageParam0 = &SetMessageParam0;
  hooks.SetMessageParam = [](int index, const AnsiString& text) { SetMessageParam(index, text, false); };
  hooks.ReportLoadWarning = &ReportLoadWarning;
  hooks.LogWarning = &LogWarning;
  hooks.PathNotMade = [](const AnsiString& folder, int error) { return static_cast<int>(PathNotMade(folder, error)); };
  return hooks;
}

}  // namespace

extern "C" const bool orv_items_core_hooks_installed = (SetItemsCoreHooks(Answers()), true);
