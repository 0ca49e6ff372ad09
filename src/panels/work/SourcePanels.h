// The pages of the source editors: the POU editor of work panels 2104 (C) and
// 2105 (ST), and the compile-messages list of info panel 1101.
#pragma once

class TCustomViewer;
class TfrCompileMessages;
class TfrIECCustomEditor;

// Registers their creators with the panel factory (once is enough).
void RegisterSourcePanels();
// The frames a page shows, or null when it shows another.
TfrIECCustomEditor* PouEditorOf(const TCustomViewer* page);
TfrCompileMessages* CompileMessagesOf(const TCustomViewer* page);
