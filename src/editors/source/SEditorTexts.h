// The text editor's status-bar texts and view-state texts, kept apart from the
// widgets so their arithmetic is checked without a window.
#pragma once

#include "sys/WinTypes.h"

// The editor's state the status bar shows.
struct TEditorStatus {
  int Line = 1;
  int Column = 1;
  bool InsertMode = true;
  bool Modified = false;
  bool ReadOnly = false;
};

// Status panels 0..4: caret line, caret column, insert mode, modified mark,
// read-only mark. Panel 5 is never written by the status; after it stands
// the file the page is bound to (kFileNamePanel).
constexpr int kEditorStatusPanels = 6;
constexpr int kFileNamePanel = kEditorStatusPanels;

// Bit p set: panel p is rewritten for that set of status changes.
unsigned StatusPanelsFor(unsigned changes);
AnsiString StatusPanelText(int panel, const TEditorStatus& status);

// "line,column,top,left".
AnsiString FormatViewState(int line, int column, int topLine, int leftColumn);
// The leading items of a view-state text that are numbers, at most four, into
// `values`; how many there are. A text of fewer than two items gives 0, and an
// item that is no number ends the list there.
int ParseViewState(const AnsiString& text, int values[4]);
