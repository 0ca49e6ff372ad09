/*
 * Narrows a page's Content to the editor or message frame by a checked cast; a null page gives
 * null too.
 */
#include "panels/work/SourcePanels.h"

#include "editors/source/CompileMessages.h"
#include "editors/source/IECCustomEditor.h"
#include "ui/framework/CustomViewer.h"

TfrIECCustomEditor* PouEditorOf(const TCustomViewer* page) {
  return page ? dynamic_cast<TfrIECCustomEditor*>(page->Content) : nullptr;
}

TfrCompileMessages* CompileMessagesOf(const TCustomViewer* page) {
  return page ? dynamic_cast<TfrCompileMessages*>(page->Content) : nullptr;
}
