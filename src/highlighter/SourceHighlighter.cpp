#include "highlighter/SourceHighlighter.h"

// No language engine is built in yet: every editor shows plain text.
std::unique_ptr<TSynCustomHighlighter> CreateSourceHighlighter(const AnsiString& definitionFile, TComponent* owner,
                                                               AnsiString& errorText) {
  (void)definitionFile;
  (void)owner;
  errorText.clear();
  return nullptr;
}
