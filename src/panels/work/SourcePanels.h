// The frames of the source-editor pages: the POU editor of work panels 2104 (C)
// and 2105 (ST), and the compile-messages list of info panel 1101.
#pragma once

class TCustomViewer;
class TfrCompileMessages;
class TfrIECCustomEditor;

// The frames a page shows, or null when it shows another.
TfrIECCustomEditor* PouEditorOf(const TCustomViewer* page);
TfrCompileMessages* CompileMessagesOf(const TCustomViewer* page);
