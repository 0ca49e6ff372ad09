// Turns the error file of a compiler or linker run into compile messages; a
// message on a line of the generated main C file goes to the code body whose
// statement that line came from, at the statement's line and column in the
// body, or, for a line of no statement, to the POU whose code holds the
// line, at the line within that code; a line that neither owns keeps the
// file's name and line in its text. The linker's own lines (a section that
// does not fit its region, a region overflowed, a reference it cannot
// resolve) are errors naming the section, region or symbol. The source echo
// and caret lines gcc prints under a diagnostic are lines of its text.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Where the lines of one compile unit stood in the generated C as the blocks
// counted it: (first line in the unit, its line in the generated C) per piece,
// ascending; a piece of generated line 0 (a unit's own declarations) belongs
// to no block. The generated C as one file is the single piece {1, 1}.
struct TUnitLines {
  AnsiString fileName;
  std::vector<std::pair<int, int>> pieces;
};

// A compiler's warning about the build's own C is an error (38554, its text
// after the message's): the generated code is written to compile clean, and
// a warning there means it does not do what the program says (an index past
// an array, a value cut short). Generated are the units' lines outside the C
// bodies' blocks and the build's headers (the application header, the
// global defines); the C bodies, the run-time library and any header a body
// includes are the user's or the library's, whose warnings stay warnings. A
// warning inside a macro belongs to where the outermost expansion was
// written (gcc's "in expansion of macro" notes), so a library macro the
// generated code misuses is the generated code's.
//
// 0 when the file was read, whatever it held; 35163 when it could not be read
// in 12 attempts, `retryPauseMs` apart, or at once in a cancelled build
// (BuildCancelled). Records are added to the compile-message
// list; nothing collected before is dropped.
int ParseToolOutput(const AnsiString& errorFile, const AnsiString& mainCFile, int retryPauseMs = 500);
// The same for a build of several units: a line of any of them is mapped
// back through its pieces.
int ParseToolOutput(const AnsiString& errorFile, const std::vector<TUnitLines>& units, int retryPauseMs = 500);

// A tool's message as read, before it joins the compile messages.
struct TToolRecord {
  std::uint32_t item;
  int line, column;
  std::string text;
  int kind;
  int id = 0;  // the message id: 0 for the tool's own words
};
// ParseToolOutput in two steps: the file's records, then their addition.
int ReadToolOutput(const AnsiString& errorFile, const std::vector<TUnitLines>& units,
                   std::vector<TToolRecord>& records, int retryPauseMs = 500);
void AddToolRecords(const std::vector<TToolRecord>& records);
// The records of text already read (one tool message per line), not yet added.
std::vector<TToolRecord> ToolRecordsOfText(const AnsiString& text, const std::vector<TUnitLines>& units);

// The same over text already read (one tool message per line).
void ParseToolOutputText(const AnsiString& text, const AnsiString& mainCFile);
void ParseToolOutputText(const AnsiString& text, const std::vector<TUnitLines>& units);

// A relocatable link says only that a section does not fit its region; how
// far the region is overrun its map tells. For each region that the linker's
// text says a section does not fit in, the line the linker gives for a link
// in place, "region `ROM' overflowed by N bytes": N from the output sections
// the map places in the region (those that start inside it, and those that
// follow them without a gap). None for a region the text already gives that
// line for, or whose overrun the map does not show.
std::vector<std::string> RegionOverflowLines(const std::string& linkerText, const std::string& mapText);

// The files a make-style dependency list names (the compiler's -MD, the
// assembler's --MD): each rule "target: first second \<LF> third", the
// names after its first ":" that ends a word, in order. Within a name "\ "
// is a space, "\#" a "#" and "$$" a "$"; backslashes before a space or a
// "#" are halved, an odd one making a space the name's; a backslash ending a
// line joins it with the next. Names are the tool's, in the OS's encoding.
std::vector<std::string> ReadDependencyList(const std::string& text);

// A header a compile looks for by its name: the name of each "#include",
// "#include_next" and "#import" directive and of each "__has_include" and
// "__has_include_next" test, in quotes or in angle brackets as written.
struct TIncludeLookup {
  std::string name;
  bool angled = false;  // <name>: looked for in the compiler's folders alone
  bool next = false;    // the "_next" forms: in the folders after the one of the looking file
  bool operator==(const TIncludeLookup&) const = default;
};
// Every lookup `text` can make, in the branches a compile takes and in those
// it does not, in order; comments and string literals hold none, and a
// backslash that ends a line joins it with the next, as the preprocessor
// reads them. `computed` is set when a name is given by a macro, which only
// the preprocessor can expand: no reading of the text can tell what such a
// lookup looked for.
std::vector<TIncludeLookup> ReadIncludeLookups(const std::string& text, bool& computed);

// The folders a compiler looks for headers in, as its -v output lists them:
// those for a quoted name after the looking file's own, those for any name,
// and those it left out as nonexistent, which the same compiler searches as
// soon as they exist.
struct TIncludeSearchPath {
  std::vector<std::string> quoted, angled, missing;
};
// False when `text` holds no whole list (its start and "End of search list.").
bool ReadIncludeSearchPath(const std::string& text, TIncludeSearchPath& path);
