// A run without its window (-g) shows nobody what a user would see: every
// info-panel line, compile message and message-box text is then also written
// to stderr, one line each, in the current language, so that scripts and CI
// read the outcome of what they fired.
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
// WriteStderrLine while the program runs headless.
void EchoHeadless(const AnsiString& text);
