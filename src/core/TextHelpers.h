// Small stateless helpers on the program's 8-bit texts: cutting, regular-expression
// matching, replacing, version numbers and the scrambled form of short texts.
// Every function may run on any thread; a string list handed in must be used by
// one thread at a time.
#pragma once

#include "sys/WinTypes.h"

class TStrings;

// Appends to `list` the parts of `text` between occurrences of `delimiter`
// (exact bytes). An empty part before a leading or between adjacent delimiters
// is kept; a delimiter at the very end yields no empty last part; an empty text
// or delimiter appends nothing, and so does a missing list.
void SplitString(TStrings* list, const AnsiString& text, const AnsiString& delimiter);

// Appends to `list` the parts of `text` between matches of the regular
// expression `pattern` (Perl syntax). Each search starts afresh behind the
// previous match, as if the text began there; zero-length matches never cut.
// An invalid pattern throws boost::regex_error (a std::runtime_error) before
// anything is appended; a missing list does nothing and throws nothing.
void RegexSplit(TStrings* list, const AnsiString& text, const AnsiString& pattern);

// Group `index` (0 = the whole match) of the leftmost match of `pattern` in
// `text`; empty when nothing matches, the group took no part or does not exist.
// An invalid pattern throws boost::regex_error (a std::runtime_error).
AnsiString RegexGroup(const AnsiString& text, const AnsiString& pattern, int index);

// `text` with every occurrence of `search` replaced, scanning left to right
// without overlap; inserted text is never searched again. An empty search text
// leaves the text as it is.
AnsiString ReplaceAll(const AnsiString& text, const AnsiString& search, const AnsiString& replacement);

// major*1000 + minor*100 + release shown as "major.minor.rr" (19000 -> "19.0.00").
AnsiString FormatVersionNumber(int version);

// Turns a text into its scrambled form (descramble false) or back (true). A text
// that is not in scrambled form descrambles to the empty text. Results end at
// the first zero byte.
void ScrambleText(const AnsiString& text, AnsiString& result, bool descramble);
