// The open editors' pending text goes into the items before anything reads
// the project: a build, a validation, a save or a close must see what the
// user typed, not what was last stored.
#include "core/AppSupport.h"

#include "panels/work/EditorPanels.h"
#include "ui/main/MainFormServices.h"
#include "ui/main/WorkViewer.h"
#include "vcl/Forms.h"

namespace {

constexpr int kCEditorPage = 2104;
constexpr int kSTEditorPage = 2105;
constexpr int kUnspecifiedFailure = -1;

int SavePage(TCustomViewer* page) {
  if (page->Kind == kCEditorPage) {
    auto* editor = dynamic_cast<TPnCEditor*>(page);
    return editor ? editor->SaveEditors() : kUnspecifiedFailure;
  }
  auto* editor = dynamic_cast<TPnSTEditor*>(page);
  return editor ? editor->SaveEditors() : kUnspecifiedFailure;
}

}  // namespace

// Every page is stored even after one failed, so that one bad page does not
// keep the others' edits out of the items; each failure has its own line.
int TAppSupport::SaveOpenPOUEditors() {
  // First what is still in an in-place editor (a property, a grid cell, a
  // name): its owner stores it as on leaving the editor.
  CommitPendingEdits();
  TWorkViewer* work = GetMainFormServices()->GetWorkViewer();
  if (!work) return 0;
  int first = 0;
  work->ResetPageIterator();
  while (TCustomViewer* page = work->NextPage()) {
    if (page->Kind != kCEditorPage && page->Kind != kSTEditorPage) continue;
    const int result = SavePage(page);
    if (result == 0) continue;
    ReportMessage(result, -1);
    if (first == 0) first = result;
  }
  return first;
}
