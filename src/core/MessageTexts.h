// Message texts: every text the program shows, logs or writes for its user is
// a message of the string table (or a literal of the same form), held as
//   [KKK:]part0||part1||part2
// with an optional three-letter kind prefix and the placeholders @0@ and @1@.
// A MessageId is also the result code of operations throughout the program:
// 0 success, -1 an unspecified failure, bit 31 set a system error code.
#pragma once

#include "sys/WinTypes.h"

#include <vector>

#include <cstdint>

using MessageId = std::int32_t;

// The failure of an operation that has told the user itself, in a box or an
// information line: it travels up as the operation's result so that the
// callers stop, and the boxes and reports further up show nothing for it,
// so one failure never reaches the user twice.
constexpr MessageId kFailureReported = -3;

// Position of the prefix in the kind table; mkNone for a text without one.
enum MessageKind : int {
  mkINW = 0,  // information
  mkWAW = 1,  // warning
  mkERW = 2,  // error
  mkOC1 = 3,  // OK, Cancel
  mkOC2 = 4,
  mkYN1 = 5,  // Yes, No
  mkYN2 = 6,
  mkYC1 = 7,  // Yes, No, Cancel
  mkYC2 = 8,
  mkYC3 = 9,
  mkRC1 = 10,  // Retry, Cancel
  mkRC2 = 11,
  mkNone = 12,
};

// The text of `id` in `language` (-1: the current one), kind prefix removed and
// the message parameters filled in.
AnsiString GetMessageText(MessageId id, int language = -1);
// The same in the current language, into the caller's text.
void CopyMessageText(MessageId id, AnsiString& target);
void GetMessageTextInto(MessageId id, AnsiString& target);

// The current-language part of a bilingual literal; a kind prefix at the start
// of `literal` is removed from the caller's text.
AnsiString TextForCurrentLanguage(AnsiString& literal);
// The part of `language` of a copy of the literal.
AnsiString TextForLanguage(AnsiString literal, int language = -1);

// Message parameter 0 or 1 (replaces @0@ / @1@ in the next text that shows it).
// A parameter is cleared when a text uses it unless `keep` is set; any other
// index is ignored.
void SetMessageParam(int index, const AnsiString& value, bool keep = false);
// The text of `id` in the current language (Portuguese where it has no part
// in it), each @n@ replaced by `params[n]`, every other @0@ and @1@ by
// nothing; the parameters SetMessageParam sets are neither read nor changed,
// so a text made with this shows nothing of another's.
AnsiString MessageTextWith(MessageId id, const std::vector<AnsiString>& params);
// The text of `id` in the current language with the parameters filled in but
// left for the next text: a hint that shows a failure as it happens must not
// take the name from the report of the same failure that follows.
AnsiString PeekMessageText(MessageId id);
// 0 Portuguese, 1 English (2 Spanish); not range-checked.
void SetMessageLanguage(int index);
int GetMessageLanguage();
// When on, a text without a part for the language shows its part 0.
void SetMessageLanguageFallback(bool on);

// The stored text of an id with its prefix and all parts, placeholders
// untouched; replacement texts for -1, system errors and missing ids.
AnsiString LoadMessageRawText(MessageId id, int language = -1);
// The part of `language` with the fallback and the parameters applied; the kind
// goes to `kind` and the prefix is removed from `raw`.
AnsiString SelectLanguagePart(AnsiString& raw, MessageKind& kind, int language);
// Part `language` exactly as stored, or "" when the text has no such part.
AnsiString GetLanguagePart(AnsiString& raw, int language, MessageKind& kind);
// The kind of `raw`; its four-character prefix is removed when it has one.
MessageKind ParseMessageKind(AnsiString& raw);
MessageKind GetMessageKind(const AnsiString& raw);
// A raw text that holds `part` as its part `language`, behind the kind prefix.
AnsiString ComposeMessageRawText(const AnsiString& part, MessageKind kind, int language);

// The text a system error code (the low 31 bits of a MessageId with bit 31 set)
// stands for, "" for code 0.
AnsiString SystemErrorText(std::uint32_t code);

// The message id of a system error code.
constexpr MessageId SystemErrorId(std::uint32_t code) {
  return static_cast<MessageId>(0x80000000u | (code & 0x7FFFFFFFu));
}

// The literal texts of this module (Windows-1252).
extern const char* const kTextNotFoundForLanguage;  // "Texto não encontrado para o idioma selecionado"
