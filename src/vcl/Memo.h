// The memo (multi-line plain text on a QPlainTextEdit) and the frame, a
// control that groups other controls and is placed into a parent.
#pragma once

#include "sys/StringList.h"
#include "vcl/Controls.h"
#include "vcl/Graphics.h"

class QPlainTextEdit;
class TCustomMemo;
class TPopupMenu;

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

struct TMemoFont {
  AnsiString Name;
  int Height = 0;  // negative: character height in pixels
  TFontPitch Pitch = fpDefault;
};

// The memo's lines: the text's lines, read and written through the edit.
class TMemoStrings : public TStrings {
 public:
  explicit TMemoStrings(TCustomMemo* Memo) : FMemo(Memo) {}
  int Count() const override;
  AnsiString Strings(int Index) const override;
  void SetStrings(int Index, const AnsiString& S) override;
  void Insert(int Index, const AnsiString& S) override;
  void Delete(int Index) override;
  void Clear() override;
  AnsiString Text() const;
  void SetText(const AnsiString& Value);
  // Writes `text` at the end as a simple terminal does, in one edit of the
  // document: a line feed opens a new line, a carriage return empties the open
  // line and drops what came before it. With `returnFirst` the text's last
  // carriage return is taken before any line feed, so line feeds in front of
  // it are lost; otherwise each control character acts where it stands.
  void AppendTerminalText(const AnsiString& text, bool returnFirst);

 private:
  // An empty edit holds one empty line or none; the list remembers which.
  bool FNoLines = true;
  TCustomMemo* FMemo;
};

class TCustomMemo : public TWinControl {
 public:
  explicit TCustomMemo(TComponent* AOwner);
  ~TCustomMemo() override;
  QPlainTextEdit* Edit() const;
  TMemoStrings* Lines() const { return FLines; }
  // The whole text, lines joined by CR LF.
  AnsiString Text() const { return FLines->Text(); }
  void SetText(const AnsiString& Value) { FLines->SetText(Value); }
  // Read-only keeps the user from changing the text; the program still can.
  bool ReadOnly() const;
  void SetReadOnly(bool Value);
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  const TMemoFont& Font() const { return FFont; }
  void SetFont(const TMemoFont& Value);
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* Value);
  // For output pages: the view stays on the last line as text comes in,
  // until the user scrolls away from it; back at the end, it follows again.
  void SetTracksEnd(bool Value) { FTracksEnd = Value; }

 protected:
  // For a memo whose edit is a subclass (the source editor's); takes `edit`.
  TCustomMemo(TComponent* AOwner, QPlainTextEdit* edit);

 private:
  void ApplyWrapAndBars();
  TMemoStrings* FLines;
  TScrollStyle FScrollBars = ssNone;
  bool FWordWrap = true;
  TMemoFont FFont;
  TPopupMenu* FPopupMenu = nullptr;
  bool FTracksEnd = false;
  int FLastMaximum = 0;
};

class TMemo : public TCustomMemo {
 public:
  using TCustomMemo::TCustomMemo;
};

// A group of controls made in code and placed into a parent like a panel.
class TFrame : public TWinControl {
 public:
  explicit TFrame(TComponent* AOwner);
};
