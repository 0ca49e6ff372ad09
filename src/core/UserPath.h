// A path a user or a script names, taken in once where it enters the program
// (an argument, a -X list's value, a command a script fires, Lua's io and os)
// and judged there: every road to the same file passes the same rules, and
// what is carried on is the program's form and the system's, made once.
#pragma once

#include "core/MessageTexts.h"

#include <string>
#include <vector>

// An empty or blank path (a script's variable without a value).
constexpr MessageId kPathNamesNothing = 39920;
// A backslash that is part of a name on the disk (back\slash\Plant.dpk beside
// back/slash/Plant.dpk): the program, which takes it for a separator, would
// open another file.
constexpr MessageId kBackslashNameOnDisk = 39830;
// A relative path from a start folder whose name the texts cannot hold.
constexpr MessageId kStartFolderUnrepresentable = 39562;
// A letter the program's texts (Windows-1252) cannot hold: with "?" in its
// place a path would name another file. One refusal for every road such a
// text comes by, naming the road (UnheldLettersParams).
constexpr MessageId kUnheldLetters = 42310;
// A folder on the way, or a link on it or at its end, that another user may
// change or put there: what is reached could be theirs.
constexpr MessageId kPathOthersMayChange = 41601;
// A name that begins or ends with a blank (" x.dpk", "x.dpk\r"): it looks
// like the name without it and is another file, which a road that dropped
// the blank would reach in its place.
constexpr MessageId kBlankAtNameEnd = 42320;
// A zero byte in a path (a script's "a\0b.txt"): the system's name ends
// there, and the path would open the file named by what comes before it.
constexpr MessageId kZeroInPath = 42323;
// A backslash in a name chosen in a dialog: the program, which takes it for
// a separator, would reach another file than the one chosen.
constexpr MessageId kBackslashInChosenName = 42321;

// The roads a text the program's texts cannot hold is refused on.
enum class TTextRoad {
  Argument,  // the command line's
  Path,      // a path a script or a list names
  Command,   // a command's text fired by a script
  Dialog,    // a name chosen in a file dialog
};
// kUnheldLetters's parameters for `shown` (the text as ShownOsText keeps it,
// or a placeholder the caller fills in) come by `road`; `command` names the
// command of TTextRoad::Command.
std::vector<AnsiString> UnheldLettersParams(TTextRoad road, const AnsiString& shown, const AnsiString& command = {});

// A file a folder's listing gives (ListFolderFiles's `unheld`) whose name
// the program's texts cannot hold (a letter outside Windows-1252, a
// backslash), named as the system names it (ShownOsText) in its one
// parameter.
constexpr MessageId kUnheldListedFile = 42351;

class TUserPath {
 public:
  // Names nothing, as an empty path does: a command that has read no value yet.
  TUserPath();
  // A path in the program's own text (a command's value).
  static TUserPath OfText(const AnsiString& given);
  // A path as the system or Lua hands it over, in UTF-8. Bytes that are no
  // UTF-8 are refused as the command line refuses them: read as 1252, the
  // byte e9 and UTF-8's \xc3\xa9 would both name one file.
  static TUserPath OfUtf8(const std::string& given);
  // A name the user chose in a file dialog, as the system names it (UTF-8,
  // '/' between folders, absolute): every letter is part of a name there, a
  // backslash too, so one is refused rather than read as a separator.
  static TUserPath OfChosen(const std::string& chosen);
  // The same for a road whose opener follows every link it meets (Lua's
  // io and os): a folder on the way that another user may change, a link on
  // it that another user could have put there, or another user's link at
  // its end, is refused naming it, as the program's own readers and writers
  // refuse them.
  static TUserPath OfUtf8Followed(const std::string& given);

  // 0 when the path names a file; else why not, with Said() naming it.
  MessageId Refusal() const { return refusal_; }
  bool Named() const { return refusal_ == 0; }
  // Absolute from the folder the program was started in, in the program's
  // text and as the system names it.
  const AnsiString& Path() const { return path_; }
  const std::string& OsPath() const { return osPath_; }
  // The part of the path with a backslash in a name that exists so, for
  // kBackslashNameOnDisk.
  const AnsiString& NameOnDisk() const { return onDisk_; }
  // The refusal as the user reads it; a name the texts cannot hold is kept
  // for AnsiToShownUtf8.
  AnsiString Said() const;
  // The refusal in the form the commands report: its parameters set
  // (SetMessageParam), its id returned.
  MessageId Report() const;

 private:
  void Judge(const AnsiString& held, const std::string& os);
  MessageId refusal_ = 0;
  std::vector<AnsiString> params_;
  AnsiString path_, onDisk_;
  std::string osPath_;
};

