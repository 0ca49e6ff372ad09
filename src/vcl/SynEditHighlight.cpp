#include "vcl/SynEditHighlight.h"

#include <QTextCharFormat>

#include "highlighter/SynHighlighter.h"
#include "sys/Encoding.h"

namespace {

QColor ToQColor(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QTextCharFormat FormatOf(const TSynHighlighterAttributes& a) {
  QTextCharFormat f;
  if (a.Foreground != clNoColor) f.setForeground(ToQColor(a.Foreground));
  if (a.Background != clNoColor) f.setBackground(ToQColor(a.Background));
  if (a.Style & hsBold) f.setFontWeight(QFont::Bold);
  if (a.Style & hsItalic) f.setFontItalic(true);
  if (a.Style & hsUnderline) f.setFontUnderline(true);
  if (a.Style & hsStrikeOut) f.setFontStrikeOut(true);
  return f;
}

// One byte per UTF-16 unit, so the engine's token positions are the block's
// columns: a character without an 8-bit form, and each half of a surrogate
// pair, becomes '?'.
AnsiString LineBytes(const QString& text) {
  AnsiString out;
  out.resize(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text[i].unicode();
    const int c = (u >= 0xD800 && u <= 0xDFFF) ? -1 : UnicodeToAnsiChar(u);
    out[static_cast<std::size_t>(i)] = c < 0 ? '?' : static_cast<char>(c);
  }
  return out;
}

}  // namespace

TSynQtHighlighter::TSynQtHighlighter(QTextDocument* Document, TSynCustomHighlighter* Highlighter)
    : QSyntaxHighlighter(Document), FHighlighter(Highlighter) {}

void TSynQtHighlighter::highlightBlock(const QString& Text) {
  const int previous = previousBlockState();
  FHighlighter->SetRange(previous < 0 ? 0 : previous);
  FHighlighter->SetLine(LineBytes(Text), currentBlock().blockNumber());
  // A tokenizer that stops moving must not hang the editor.
  for (int guard = 0; !FHighlighter->GetEol() && guard <= Text.size(); ++guard) {
    if (TSynHighlighterAttributes* a = FHighlighter->GetTokenAttribute()) {
      const int length = FHighlighter->GetTokenLength();
      if (length > 0) setFormat(FHighlighter->GetTokenPos(), length, FormatOf(*a));
    }
    FHighlighter->Next();
  }
  setCurrentBlockState(FHighlighter->GetRange());
}
