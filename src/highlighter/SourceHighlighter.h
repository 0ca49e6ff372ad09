// The one door through which a source editor gets its language colouring.
#pragma once

#include "highlighter/SynHighlighter.h"

// The highlighter for a language definition file, or null (the editor then
// shows plain text). A definition that cannot be used gives null and its
// reason in `errorText`; a half-loaded highlighter is never handed out.
std::unique_ptr<TSynCustomHighlighter> CreateSourceHighlighter(const AnsiString& definitionFile, TComponent* owner,
                                                               AnsiString& errorText);
