// The calls a POU's code text makes, as the dependency scan reads them: one
// pass over the characters, for ST, C and ladder texts alike; and the
// identifiers of a C text, as a rename follows into them.
#pragma once

#include "sys/WinTypes.h"

#include <cstddef>
#include <string_view>
#include <vector>

// A called name: where it starts in the text and how many characters it has.
struct TCallSite {
  std::size_t offset = 0;
  std::size_t length = 0;
  bool operator==(const TCallSite&) const = default;
};

// Every call of `text` in text order: a name, any spaces, tabs, CRs and LFs,
// then "(". A name is an identifier, two identifiers joined by a point, or one
// after a point; an identifier starts with a letter, or with "_" and a letter
// or digit, and goes on with letters and digits, each after at most one "_".
// Where the run of letters, digits, "_" and "." in front of the parenthesis
// is no name as a whole, its longest ending that is one is the name ("9Foo("
// calls Foo, "a.b.c(" calls b.c, "x__y(" calls _y). Only ASCII letters count;
// calls inside string literals count too (the bodies blank their comments).
void ScanCalls(std::string_view text, std::vector<TCallSite>& calls);

// Every identifier of a C text that names something of its own (a function,
// a type, an object, a macro), in text order, as the C compiler reads the
// tokens: none inside comments, string and character literals, numbers or an
// #include's <header>, none that is part of a longer identifier, and none
// that follows "." or "->" (a member, whatever its structure). Bytes past
// ASCII count as identifier characters, so no name is found inside one.
// `members`, when given, takes those that follow "." or "->", read alike.
void ScanCIdentifiers(std::string_view text, std::vector<TCallSite>& names, std::vector<TCallSite>* members = nullptr);

// A call through an instance that a path reaches: "fbs[i](", "s.fb (",
// "a[1].b[j, k].c(": names joined by points, each with any subscripts, then
// any blanks and "(". The names in order, the subscripts left out; a plain
// name is no path (ScanCalls reads it). Spaces, tabs, CRs and LFs may stand
// around the points and subscripts; a path whose names are not identifiers
// as ScanCalls reads them, or whose subscripts do not close, is none.
struct TPathCall {
  std::size_t offset = 0;  // where the first name starts
  std::vector<std::string_view> names;
  bool operator==(const TPathCall&) const = default;
};
void ScanPathCalls(std::string_view text, std::vector<TPathCall>& calls);

// What one scan of a body's text found, kept by its POU: a later scan of the
// same text takes the names from here instead of reading the text again.
// A name is kept as its place in the text: its key, the name upper-cased
// (AnsiUpperCase), is what the look-ups take.
struct TCallScanMemo {
  struct Call {
    std::size_t offset = 0;   // of the name's first call
    std::size_t length = 0;
  };
  AnsiString text;            // the text scanned
  std::vector<Call> calls;    // each key once, in the order of first calls
  // The paths called through, each once, their names upper-cased.
  std::vector<std::vector<AnsiString>> paths;
};
