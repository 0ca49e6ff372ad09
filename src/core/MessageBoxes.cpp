#include "core/MessageBoxes.h"

#include "core/AppInfo.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/HeadlessEcho.h"
#include "sys/Encoding.h"
#include "sys/UiServices.h"

#include <cstdio>
#include <cstring>

namespace {

// The line that names the file a question is about.
constexpr MessageId kTheFileNamed = 42322;

WORD KindBits(MessageKind kind) {
  switch (kind) {
    case mkINW: return MB_ICONINFORMATION;
    case mkWAW: return MB_ICONWARNING;
    case mkERW: return MB_ICONERROR;
    case mkOC1:
    case mkOC2: return MB_OKCANCEL | MB_ICONQUESTION;
    case mkYN1:
    case mkYN2: return MB_YESNO | MB_ICONQUESTION;
    case mkYC1:
    case mkYC2:
    case mkYC3: return MB_YESNOCANCEL | MB_ICONQUESTION;
    case mkRC1:
    case mkRC2: return MB_RETRYCANCEL | MB_ICONQUESTION;
    default: return MB_ICONINFORMATION;
  }
}

const char* AnswerName(int result) {
  switch (result) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDRETRY: return "Retry";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
  }
}

thread_local TDeclinedDefaults* t_declinedDefaults = nullptr;

}  // namespace

TDeclinedDefaults::TDeclinedDefaults() : outer_(t_declinedDefaults) { t_declinedDefaults = this; }
TDeclinedDefaults::~TDeclinedDefaults() { t_declinedDefaults = outer_; }

void TDeclinedDefaults::Note() {
  if (t_declinedDefaults) ++t_declinedDefaults->count_;
}

WORD DefaultButtonBits(char digit) {
  switch (digit) {
    case '2': return MB_DEFBUTTON2;
    case '3': return MB_DEFBUTTON3;
    default: return MB_DEFBUTTON1;
  }
}

WORD MessageBoxStyle(MessageKind kind, WORD defaultButton) {
  return static_cast<WORD>(defaultButton | KindBits(kind) | MB_TASKMODAL);
}

MessageBoxAnswer MapMessageBoxResult(int result) {
  switch (result) {
    case IDOK:
    case IDYES: return 0;
    case IDNO: return -1;
    case IDCANCEL: return -2;
    case IDRETRY: return -3;
    default: return result;
  }
}

MessageBoxAnswer ShowMessageBox(const AnsiString& shownText, MessageKind kind, WORD defaultButton) {
  // Some of the table's texts begin with a blank (" File ... was not found"):
  // a box or a line starts with the text's first word.
  std::size_t first = 0;
  while (first < shownText.size() && (shownText[first] == ' ' || shownText[first] == '\t')) ++first;
  const AnsiString text = shownText.substr(first);
  const WORD style = MessageBoxStyle(kind, defaultButton);
  IUiServices& ui = UiServices();
  const AnsiString caption = ApplicationTitle();
  int result;
  const bool ending = TerminationRequested();
  // A hidden run answers every box itself, whatever screen the session has.
  if (!ending && !RunsHeadless() && ui.HasDisplay()) {
    result = ui.MessageBox(text, caption, style);
  } else {
    // Nobody can answer: take the default button and leave the box in the
    // debug log, so a run without a screen never waits on a box. A program
    // told to end backs out of every question instead: it must not go on
    // to do what a question proposes.
    result = ending ? MessageBoxCancelAnswer(style) : MessageBoxDefaultAnswer(style);
    if (!ending && (result == IDNO || result == IDCANCEL)) TDeclinedDefaults::Note();
    AnsiString line = "Message box [";
    line += caption;
    line += "]: ";
    line += text;
    line += " -> ";
    line += AnswerName(result);
    GetDebugLog()->Logger->Log(line, lcInfo);
    WriteStderrLine(line);
  }
  return MapMessageBoxResult(result);
}

MessageBoxAnswer ShowMessageText(const char* text) {
  if (!text) text = "";
  AnsiString copy = text;
  MessageKind kind;
  const AnsiString part = SelectLanguagePart(copy, kind, -1);
  if (kind == mkNone) kind = mkINW;
  WORD defaultButton = 0;
  // The digit is read from the text as passed in (its prefix is still there).
  if (kind >= mkOC1 && std::strlen(text) > 2) defaultButton = DefaultButtonBits(text[2]);
  return ShowMessageBox(part, kind, defaultButton);
}

MessageBoxAnswer ShowMessageString(const AnsiString& text) { return ShowMessageText(text.c_str()); }

MessageBoxAnswer ShowMessageById(MessageId id, std::uint32_t osError) {
  if (id == kFailureReported) return 0;
  const AnsiString raw = LoadMessageRawText(id, -1);
  if (osError == 0) return ShowMessageText(raw.c_str());
  AnsiString copy = raw;
  MessageKind kind;
  AnsiString part = SelectLanguagePart(copy, kind, -1);
  if (kind == mkNone) kind = mkINW;
  const AnsiString osText = SystemErrorText(osError);
  if (!osText.empty()) part += "\n" + osText;
  WORD defaultButton = 0;
  if (kind >= mkOC1 && raw.size() > 2) defaultButton = DefaultButtonBits(raw[2]);
  return ShowMessageBox(part, kind, defaultButton);
}

MessageBoxAnswer ShowMessageWith(MessageId id, const std::vector<AnsiString>& params) {
  return ShowMessageWith(id, params, AnsiString());
}

MessageBoxAnswer ShowMessageWith(MessageId id, const std::vector<AnsiString>& params, const AnsiString& before) {
  const AnsiString raw = LoadMessageRawText(id, -1);
  // The kind alone: selecting the part would fill, and so clear, message
  // parameters set for another text still to come (a script thread's box).
  MessageKind kind = GetMessageKind(raw);
  if (kind == mkNone) kind = mkINW;
  WORD defaultButton = 0;
  if (kind >= mkOC1 && raw.size() > 2) defaultButton = DefaultButtonBits(raw[2]);
  return ShowMessageBox(before.empty() ? MessageTextWith(id, params) : before + "\n" + MessageTextWith(id, params), kind,
                        defaultButton);
}

MessageBoxAnswer ShowMessageNamingFile(MessageId id, const AnsiString& file) {
  return ShowMessageWith(id, {}, MessageTextWith(kTheFileNamed, {file}));
}

MessageBoxAnswer ShowCloseQuestion(MessageId id, const std::vector<AnsiString>& params) {
  const AnsiString raw = LoadMessageRawText(id, -1);
  MessageKind kind = GetMessageKind(raw);
  if (kind == mkYN1) kind = mkYC1;
  if (kind == mkYN2) kind = mkYC2;
  if (kind == mkNone) kind = mkINW;
  WORD defaultButton = 0;
  if (kind >= mkOC1 && raw.size() > 2) defaultButton = DefaultButtonBits(raw[2]);
  return ShowMessageBox(MessageTextWith(id, params), kind, defaultButton);
}
