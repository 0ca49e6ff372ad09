// Task-modal message boxes for message ids and bilingual texts. The kind
// prefix of the text chooses icon and buttons, its digit the default button;
// the answer is 0 for OK or Yes, -1 No, -2 Cancel, -3 Retry (any other button
// its dialog result).
#pragma once

#include "core/MessageTexts.h"

#include <vector>

using MessageBoxAnswer = std::int32_t;

// The box of a message id; with `osError` not 0 the system's text of that
// error code follows the message on a line of its own. A failure already
// reported (kFailureReported) shows no box and answers OK.
MessageBoxAnswer ShowMessageById(MessageId id, std::uint32_t osError = 0);
// The box of a message id whose @0@, @1@, ... are `params` (MessageTextWith),
// with the kind and default button of its text.
MessageBoxAnswer ShowMessageWith(MessageId id, const std::vector<AnsiString>& params);
// The same, `before` (a text of the current language) on the lines ahead of
// it: what the box's question depends on, said in the same box.
MessageBoxAnswer ShowMessageWith(MessageId id, const std::vector<AnsiString>& params, const AnsiString& before);
// The box of a message id that does not say which file it means ("File
// exists. Do you want to overwrite it?"), with the file named on a line
// before it, as the system names it: a user who typed a name in a dialog,
// or whose script did, sees which file the answer is about.
MessageBoxAnswer ShowMessageNamingFile(MessageId id, const AnsiString& file);
// A question a close asks before it lets work go ("save it?"). A Yes/No
// one gets a Cancel beside: Escape and the box's own close of a Yes/No box
// give No, which would let the work go unsaved when the user only meant to
// back out. -2 (Cancel) then stops the close.
MessageBoxAnswer ShowCloseQuestion(MessageId id, const std::vector<AnsiString>& params = {});
MessageBoxAnswer ShowMessageString(const AnsiString& text);
MessageBoxAnswer ShowMessageText(const char* text);
// `text` is already the part of the current language, without prefix.
MessageBoxAnswer ShowMessageBox(const AnsiString& text, MessageKind kind, WORD defaultButton);

// The questions nobody could answer that took a default declining what they
// propose (No, Cancel), counted while one of these lives on this thread, to
// the innermost alone: whoever runs a command for a caller without a window
// tells by it that a "done" is the default's, not the work's, and a command
// run inside another's (a script's) counts its own boxes, which its caller
// was answered about. A program told to end, which backs out of every
// question, adds nothing: the ending is its answer.
class TDeclinedDefaults {
 public:
  TDeclinedDefaults();
  ~TDeclinedDefaults();
  TDeclinedDefaults(const TDeclinedDefaults&) = delete;
  TDeclinedDefaults& operator=(const TDeclinedDefaults&) = delete;
  std::uint64_t Count() const { return count_; }
  // A declining default taken on this thread.
  static void Note();

 private:
  std::uint64_t count_ = 0;
  TDeclinedDefaults* outer_;
};

// The Windows style word of a box: kind bits, default-button bits, task-modal.
WORD MessageBoxStyle(MessageKind kind, WORD defaultButton);
// The default-button bits for the digit of a question prefix ('1'..'3').
WORD DefaultButtonBits(char digit);
// The answer for a dialog result.
MessageBoxAnswer MapMessageBoxResult(int result);
