// The one question a command asks before it replaces, clears or drops a
// changed text ("save it?"): a page's New, Open, Close and reload, a POU's
// close, the project's close, New and Open, the library repository's end.
// Its answer lets the command go on only when the text is safe: saved, or
// let go by the user's own No.
#pragma once

#include "core/MessageTexts.h"

#include <functional>
#include <vector>

// Said when a Yes did not save: the command stopped as after a Cancel.
constexpr MessageId kSaveDidNotHappen = 41400;

enum class TChangesAnswer {
  Saved,    // Yes, and `save` reached the file (or the item)
  LetGo,    // No: the user's own
  Stay,     // Cancel, Escape, the box's own close, an ending
  NotSaved, // a Yes whose save did not happen: a Stay, said (kSaveDidNotHappen)
};

// Asks `question` (with `params`) as a close asks it: a Yes/No box gets a
// Cancel beside, so that Escape and the box's own close back out. On Yes runs
// `save`, which answers whether the text reached its place; when it did not
// (its Save As dialog given up, its write refused) the answer is NotSaved,
// and one line (kSaveDidNotHappen, naming `what`) says that nothing was
// replaced. A caller that cannot stay (its page is being freed, the program
// ends) passes an empty `what` and says what it does instead.
TChangesAnswer AskBeforeChangesGo(MessageId question, const std::vector<AnsiString>& params, const AnsiString& what,
                                  const std::function<bool()>& save);

// Whether the command that asked may go on and replace or drop the text.
inline bool MayGoOn(TChangesAnswer answer) {
  return answer == TChangesAnswer::Saved || answer == TChangesAnswer::LetGo;
}
