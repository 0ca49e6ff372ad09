/*
 * Hands the POU editor three captureless factories, two keyed by code type and one for
 * documentation; registering builds no editor, each call of a factory makes a new one under the
 * given parent.
 */
#include "editors/source/PouPageEditors.h"

#include "code_items/STCode.h"
#include "editors/source/CEditorCustom.h"
#include "editors/source/IECCustomEditor.h"
#include "editors/source/RstEditorCustom.h"
#include "editors/source/STEditorCustom.h"
#include "project/CCode.h"
#include "project/POUElement.h"
#include "ui/framework/CustomViewer.h"

namespace {

// New, Open, Save As, Close, Print and Preview hidden: the page saves into
// its items, never into files of its own.
constexpr unsigned kPouPageCommands = 0x3033;

// A null `pou` is allowed: the viewer's own item id then stands in for it.
ItemId PouIdOf(TCustomViewer* viewer, TPOUElement* pou) { return pou ? pou->Id : viewer->ItemId; }

}  // namespace

void RegisterPouPageEditors() {
  SetPouCodeEditorMaker(kCCodeType, [](TWinControl* parent, TCustomViewer* viewer, TPOUElement* pou, TCodeImplem*) {
    return new TCEditorCustom(parent, viewer, PouIdOf(viewer, pou), kPouPageCommands);
  });
  SetPouCodeEditorMaker(kSTCodeType, [](TWinControl* parent, TCustomViewer* viewer, TPOUElement* pou, TCodeImplem*) {
    return new TSTEditorCustom(parent, viewer, PouIdOf(viewer, pou), kPouPageCommands);
  });
  SetPouDocEditorMaker([](TWinControl* parent, TCustomViewer* viewer, TPOUElement* pou, TCodeImplem*) {
    // This constructor ignores the id and finds its POU through `viewer->ItemId`, so a different
    // `pou` would not change what is edited.
    return new TRstEditorCustom(parent, viewer, PouIdOf(viewer, pou), kPouPageCommands);
  });
}
