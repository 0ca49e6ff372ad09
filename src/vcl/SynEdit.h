// The source text editor control: a memo with a line-number gutter, caret
// columns that may lie past the end of a line, insert and overwrite modes,
// grouped undo, tabs typed as spaces, auto indent, a search-and-replace over
// the document and a hook for language colouring. It wraps QPlainTextEdit
// rather than drawing text of its own; options of the original control that
// mean nothing here (scroll arrows, dropped files, scroll hints, smoothing,
// gradients) are not offered.
#pragma once

#include <functional>

#include "vcl/KeyCodes.h"
#include "vcl/Memo.h"

#include <vector>

// The debugger's mark of the line about to run, and no colour at all.
constexpr TColor clSkyBlue = 0x00F0CAA6;
constexpr TColor clNone = 0x1FFFFFFF;

class TSynCustomHighlighter;
class TSynEditWidget;
class TSynQtHighlighter;

// What a status change reports; a set of these bits.
enum : unsigned {
  scAll = 0x1,
  scCaretX = 0x2,
  scCaretY = 0x4,
  scLeftChar = 0x8,
  scTopLine = 0x10,
  scInsertMode = 0x20,
  scModified = 0x40,
  scSelection = 0x80,
  scReadOnly = 0x100,
};
using TSynStatusChanges = unsigned;

// Options of SearchReplace; a set of these bits.
enum : unsigned {
  ssoMatchCase = 0x1,
  ssoWholeWord = 0x2,
  ssoBackwards = 0x4,
  ssoEntireScope = 0x8,
  ssoSelectedOnly = 0x10,
  ssoReplace = 0x20,
  ssoReplaceAll = 0x40,
  ssoPrompt = 0x80,
};
using TSynSearchOptions = unsigned;

using TSynStatusChangeEvent = std::function<void(TObject* Sender, TSynStatusChanges Changes)>;
// X and Y in the control's client area; the shift state is not reported (0).
using TSynMouseMoveEvent = std::function<void(TObject* Sender, unsigned Shift, int X, int Y)>;
// A click on the gutter beside line `Line` (from 1).
using TSynGutterClickEvent = std::function<void(TObject* Sender, int Line)>;

class TSynEdit : public TCustomMemo {
 public:
  explicit TSynEdit(TComponent* AOwner);
  ~TSynEdit() override;

  // Caret column (characters) and line, both from 1. A column set beyond the
  // end of its line is kept until the caret moves, as the editor scrolls
  // past line ends.
  int CaretX() const;
  int CaretY() const;
  void SetCaretX(int Value);
  void SetCaretY(int Value);
  int TopLine() const;
  void SetTopLine(int Value);
  int LeftChar() const;
  void SetLeftChar(int Value);
  bool Modified() const;
  void SetModified(bool Value);
  bool InsertMode() const;
  void SetInsertMode(bool Value);
  void SetReadOnly(bool Value);
  int SelLength() const;
  int LineCount() const;
  // The text of line `Line` (from 1); empty past the end.
  AnsiString LineText(int Line) const;
  // The word under (column, line), or empty when none is there.
  AnsiString WordAtRowCol(int Col, int Line) const;
  // Finds from the caret (or in the selection / whole text for replace-all),
  // selects what it found, replaces as the options ask. The number of matches
  // found or replaced; 0 calls OnSearchNotFound.
  int SearchReplace(const AnsiString& Search, const AnsiString& Replacement, TSynSearchOptions Options);
  // Clipboard through the user-interface services, so every copy of the
  // program's text goes the same way.
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  void SelectAll();
  // "Courier New" in points, or the system's fixed-pitch font when missing.
  void SetEditorFont(const AnsiString& Name, int PointSize);
  AnsiString FontName() const;
  int FontSize() const;
  // The text as lines with their trailing blanks removed, CR LF after each.
  AnsiString TrimmedText() const;

  // Not owned. Null: plain text.
  void SetHighlighter(TSynCustomHighlighter* Value);
  TSynCustomHighlighter* Highlighter() const { return FHighlighter; }

  int TabWidth() const { return FTabWidth; }
  int GutterWidth() const;

  // The background of the caret's line; clNone leaves it unmarked.
  TColor ActiveLineColor() const { return FActiveLineColor; }
  void SetActiveLineColor(TColor Value);
  // The colour of the whole text.
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor Value);
  // Selects line `Line` (from 1) over its whole length, caret at its end;
  // nothing for a line that does not exist.
  void SelectLine(int Line);
  AnsiString SelText() const;
  // The (column, line) of the character under the point (X, Y) of the
  // control's client area; false over no text.
  bool RowColAt(int X, int Y, int& Col, int& Line) const;

  // Lines marked with a dot in the gutter (the debugger's breakpoints). A
  // mark belongs to its line: it moves with it as lines above are added or
  // removed, and goes with it.
  bool LineMarked(int Line) const;
  void SetLineMarked(int Line, bool Marked);
  std::vector<int> MarkedLines() const;

  TNotifyEvent OnChange;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TNotifyEvent OnSearchNotFound;
  TSynStatusChangeEvent OnStatusChange;
  TSynMouseMoveEvent OnMouseMove;
  TSynGutterClickEvent OnGutterClick;
  // Before the editor handles a key; a handler that sets Key to 0 takes it.
  TKeyEvent OnKeyDown;

 private:
  friend class TSynEditWidget;
  TSynEditWidget* Editor() const;
  void NotifyStatus(TSynStatusChanges Changes);
  void CaretMoved();
  void MarkActiveLine();
  int FTabWidth = 4;
  TColor FActiveLineColor = clNone;
  TColor FFontColor = clBlack;
  int FLastX = 1, FLastY = 1;
  // A column set past the line end, valid while the caret stays at FPastEolPos.
  int FPastEolX = 0;
  int FPastEolPos = -1;
  TSynCustomHighlighter* FHighlighter = nullptr;
  TSynQtHighlighter* FQtHighlighter = nullptr;
};
