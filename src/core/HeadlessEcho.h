// A run without its window (-g) shows nobody what a user would see: every
// info-panel text, compile message and message-box text is then also written
// to stderr in the current language, so that scripts and CI read the outcome
// of what they fired. A compile message or a box is one line each; an
// info-panel text keeps its lines, as a table in it is read by its rows.
#pragma once

#include "sys/WinTypes.h"

// True while the program runs without its window.
bool RunsHeadless();
// The text on one line: its line breaks (and the blanks around them) become
// one blank, a trailing break goes.
AnsiString OneLine(const AnsiString& text);
// `text` as one line on stderr (Windows-1252 to UTF-8); nothing for an empty
// text. Safe from any thread: the line is written whole.
void WriteStderrLine(const AnsiString& text);
// Each line of `text` on a line of stderr as WriteStderrLine writes one,
// blank lines left out; the whole text in one write.
void WriteStderrLines(const AnsiString& text);
// WriteStderrLines while the program runs headless, or ends on a signal.
void EchoHeadless(const AnsiString& text);
