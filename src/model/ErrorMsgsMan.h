// The compile-message list of one validation or build run: one record per
// distinct message ("@!"-joined fields), counters per kind, and the reset of
// the compile-messages page before a run.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <memory>
#include <unordered_set>

#include <vector>

class TStringList;

constexpr const char* kCompileRecordSeparator = "@!";
constexpr const char* kNoItemField = "---------";

// The parts of a compile-message record between its separators: an empty
// part between two separators counts, a separator at the very end yields no
// empty last part, an empty record has none. The one split of the record for
// every reader of it.
std::vector<AnsiString> SplitCompileRecord(const AnsiString& record);

// `name` after the name of the POU that holds item `itemId` ("Ramp/Body",
// "Ramp/level"): every POU's items have the same few names. Unchanged for an
// item of no POU.
AnsiString NameWithPou(std::int32_t itemId, const AnsiString& name);

class TErrorMsgsMan {
 public:
  TErrorMsgsMan();
  ~TErrorMsgsMan();
  TErrorMsgsMan(const TErrorMsgsMan&) = delete;
  TErrorMsgsMan& operator=(const TErrorMsgsMan&) = delete;

  // Created empty on first use.
  static TErrorMsgsMan* Instance();
  // Frees the list and its counters; the next Instance() starts empty.
  static void FreeInstance();
  // Resets the compile-messages page of the current resource, when one is open.
  static void ShowPanel();

  // Kind 0 error, 1 warning, 2 message; every call counts, an equal record is stored once.
  void AddMessage(std::uint32_t itemId, int messageId, AnsiString line, AnsiString column, AnsiString text,
                  int kind);
  int GetErrorCount() const { return KindCounts[0]; }
  int GetWarningCount() const { return KindCounts[1]; }
  int GetMessageCount() const { return KindCounts[2]; }
  void ResetReadPosition() { ReadIndex = 0; }

  // Hands every record, as stored, to the compile-messages page of the current
  // resource, asking the main window to open it first when it is not open.
  void FlushToPanel();
  // Decodes the record at ReadIndex and advances it; -1 (outputs untouched) at
  // the end. The text is everything after the seventh separator, so a text
  // holding the separator comes back whole; an empty text gives the message
  // id's text.
  int GetNextMessage(std::int32_t& itemId, int& kind, AnsiString& typeName, AnsiString& line, AnsiString& column,
                     std::int32_t& messageId, AnsiString& text);

  std::unique_ptr<TStringList> Messages;
  std::int32_t KindCounts[3] = {0, 0, 0};
  std::int32_t ReadIndex = 0;

  // The record as one line of text for a console: kind, item (after the
  // name of the POU that holds it, "Ramp/Body"), position and text, in the
  // current language.
  static AnsiString ConsoleLine(const AnsiString& record);

  // The record AddMessage would store.
  static AnsiString FormatRecord(std::uint32_t itemId, int messageId, const AnsiString& line,
                                 const AnsiString& column, const AnsiString& text, int kind);

 private:
  // The records already in Messages, so that a long run is not quadratic.
  std::unordered_set<AnsiString> seen_;
};
