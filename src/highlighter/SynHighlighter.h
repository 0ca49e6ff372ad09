// The highlighter base the source editor colours its text with: a tokenizer
// fed one line at a time, with an integer range state carried from the end of
// one line to the start of the next (0: nothing open). The editor asks again
// only from an edited line on until a line ends in the state it had before,
// so a language keeps everything that crosses a line end in that integer.
// No Qt here: the language engine and its tests build without the GUI.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <memory>

class TComponent;

// Style bits of an attribute (the font style bits of the editor's font).
enum : std::uint8_t { hsBold = 0x1, hsItalic = 0x2, hsUnderline = 0x4, hsStrikeOut = 0x8 };

// Colours are 0x00BBGGRR; clNone leaves the editor's own colour.
constexpr std::uint32_t clNoColor = 0x1FFFFFFFu;

class TSynHighlighterAttributes {
 public:
  explicit TSynHighlighterAttributes(AnsiString name) : Name(std::move(name)) {}
  AnsiString Name;
  std::uint32_t Background = clNoColor;
  std::uint32_t Foreground = clNoColor;
  std::uint8_t Style = 0;
};

// The default attributes a language names (GetDefaultAttribute).
enum TSynDefaultAttribute { SYN_ATTR_COMMENT, SYN_ATTR_IDENTIFIER, SYN_ATTR_KEYWORD, SYN_ATTR_STRING,
                            SYN_ATTR_WHITESPACE, SYN_ATTR_SYMBOL };

class TSynCustomHighlighter {
 public:
  virtual ~TSynCustomHighlighter() = default;
  // Starts a line (its text without the line end) at line index `lineNumber`.
  virtual void SetLine(const AnsiString& line, int lineNumber) = 0;
  // Moves to the next token; GetEol is true once the line is used up.
  virtual void Next() = 0;
  virtual bool GetEol() const = 0;
  // Start (from 0, in characters) and text of the current token.
  virtual int GetTokenPos() const = 0;
  virtual AnsiString GetToken() const = 0;
  // The current token's length; the painting path reads this, not the text.
  virtual int GetTokenLength() const { return static_cast<int>(GetToken().size()); }
  virtual int GetTokenKind() const = 0;
  // Null: the token is drawn as plain text.
  virtual TSynHighlighterAttributes* GetTokenAttribute() const = 0;
  virtual int GetRange() const { return 0; }
  virtual void SetRange(int range) { (void)range; }
  virtual void ResetRange() { SetRange(0); }
  virtual TSynHighlighterAttributes* GetDefaultAttribute(int index) const { (void)index; return nullptr; }
  virtual AnsiString SampleSource() const { return AnsiString(); }
};
