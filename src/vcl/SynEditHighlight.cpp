#include "vcl/SynEditHighlight.h"

#include <QTextCharFormat>

#include "highlighter/SynHighlighter.h"
#include "vcl/QtText.h"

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

}  // namespace

TSynQtHighlighter::TSynQtHighlighter(QTextDocument* Document, TSynCustomHighlighter* Highlighter)
    : QSyntaxHighlighter(Document), FHighlighter(Highlighter) {}

void TSynQtHighlighter::highlightBlock(const QString& Text) {
  const int previous = previousBlockState();
  FHighlighter->SetRange(previous < 0 ? 0 : previous);
  FHighlighter->SetLine(QStringToAnsi(Text), currentBlock().blockNumber());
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
