#include "core/ChangesQuestion.h"

#include "core/AppSupport.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/HeadlessEcho.h"
#include "core/MessageBoxes.h"
#include "sys/UiServices.h"

namespace {

// Where the user looks after a dialog given up or a write refused: the
// message panel while the window stands; stderr without one.
void SayNotSaved(const AnsiString& what) {
  const AnsiString text = MessageTextWith(kSaveDidNotHappen, {what});
  if (TDebugEventLogger* logger = GetDebugLog()->Logger) logger->Log(text, lcInfo);
  if (const TInfoReportFn& report = MainWindowHook().Report) {
    report(kInfoPanelPage, text, true, true);
    return;
  }
  WriteStderrLine(text);
}

}  // namespace

TChangesAnswer AskBeforeChangesGo(MessageId question, const std::vector<AnsiString>& params, const AnsiString& what,
                                  const std::function<bool()>& save) {
  const MessageBoxAnswer answer = ShowCloseQuestion(question, params);
  // An ending met at the question answered it for nobody: the ending keeps
  // the text, and nothing may replace it meanwhile.
  if (TerminationRequested()) return TChangesAnswer::Stay;
  if (answer == -1) return TChangesAnswer::LetGo;
  if (answer != 0) return TChangesAnswer::Stay;
  if (save && save()) return TChangesAnswer::Saved;
  if (TerminationRequested()) return TChangesAnswer::Stay;
  if (!what.empty()) SayNotSaved(what);
  return TChangesAnswer::NotSaved;
}
