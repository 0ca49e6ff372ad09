// The bridge from the Qt-free highlighter to Qt's per-block highlighting. The
// range a line ends in is the block's state, so Qt colours again only from an
// edited line until a line ends in the state it had before.
#pragma once

#include <QSyntaxHighlighter>

class TSynCustomHighlighter;

class TSynQtHighlighter : public QSyntaxHighlighter {
 public:
  TSynQtHighlighter(QTextDocument* Document, TSynCustomHighlighter* Highlighter);

 protected:
  void highlightBlock(const QString& Text) override;

 private:
  TSynCustomHighlighter* FHighlighter;
};
