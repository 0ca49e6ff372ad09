// The one door through which a source editor gets its language colouring.
#pragma once

#include "highlighter/SynHighlighter.h"

// The highlighter for a language definition file, or null (the editor then
// shows plain text). A definition that cannot be used gives null and its
// reason in `errorText`; a half-loaded highlighter is never handed out. A
// missing file gives null and no text.
std::unique_ptr<TSynCustomHighlighter> CreateSourceHighlighter(const AnsiString& definitionFile, TComponent* owner,
                                                               AnsiString& errorText);

// A folder searched before every other for definitions given by bare name
// (tools and tests); empty for none.
void SetHighlighterFolder(const AnsiString& folder);
AnsiString HighlighterFolder();
// Where a definition given by bare name is read from, first hit wins: the
// folder above, "highlighters" in the user's application data folder (the
// engineer's own copies), then "highlighters" beside the program (the shipped
// ones). Never the process's current folder, whose files nobody chose. A name
// with a folder is taken as it stands. The full path, or empty when the file
// exists in none of them.
AnsiString ResolveHighlighterFile(const AnsiString& name);
