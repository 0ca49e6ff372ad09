#include "editors/source/IECCustomEditor.h"

#include <QLineEdit>
#include <QWidget>

#include <cstdio>
#include <map>

#include "core/ChangesQuestion.h"
#include "core/MessageBoxes.h"
#include "core/ProjectFileManager.h"
#include "editors/grid/VarEditor.h"
#include "editors/source/DocEditorCustom.h"
#include "model/AppItemServices.h"
#include "project/CodeImplem.h"
#include "project/POUElement.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/SynEdit.h"

namespace {

constexpr int kCBodyType = 11670;
constexpr int kSTBodyType = 11660;
constexpr int kLDBodyType = 11650;
constexpr unsigned kAllCommandsHidden = 0x3FF7;

std::map<int, TPouEditorMaker>& CodeMakers() {
  static std::map<int, TPouEditorMaker> makers;
  return makers;
}
TPouEditorMaker& DocMaker() {
  static TPouEditorMaker maker;
  return maker;
}
TPouGridMaker& VarsMaker() {
  static TPouGridMaker maker;
  return maker;
}
TNavigationPointHook& NavigationHook() {
  static TNavigationPointHook hook;
  return hook;
}

// The language definition an editor of the body colours with.
AnsiString DefinitionFileFor(const TCodeImplem* body) {
  if (body && body->TypeId == kSTBodyType) return "shl_st.xml";
  if (body && body->TypeId == kCBodyType) return "shl_c.xml";
  return AnsiString();
}

// The body's text, read-only, until the code editors are registered.
class TCodeTextView : public TDocEditorCustom {
 public:
  TCodeTextView(TComponent* owner, TCustomViewer* viewer, TCodeImplem* body)
      : TDocEditorCustom(owner, viewer, kAllCommandsHidden, DefinitionFileFor(body)), FBody(body) {
    SynEdit1->SetReadOnly(true);
    Open();
  }
  int Open() override {
    LoadText(CodeBodyText(FBody));
    return 0;
  }
  int Save() override { return 0; }

 private:
  TCodeImplem* FBody;
};

bool ProjectClosing() {
  TProjectFileManager* m = GetProjectFileManager();
  return m && m->Closing;
}

}  // namespace

void SetPouCodeEditorMaker(int bodyType, TPouEditorMaker maker) {
  if (maker) CodeMakers()[bodyType] = std::move(maker);
  else CodeMakers().erase(bodyType);
}
void SetPouDocEditorMaker(TPouEditorMaker maker) { DocMaker() = std::move(maker); }
void SetPouVarsEditorMaker(TPouGridMaker maker) { VarsMaker() = std::move(maker); }
void SetNavigationPointHook(TNavigationPointHook hook) { NavigationHook() = std::move(hook); }

TMemo* TfrIECCustomEditor::Note(TWinControl* parent) {
  auto* note = new TMemo(parent);
  note->SetParent(parent);
  note->SetAlign(alClient);
  note->SetReadOnly(true);
  note->SetText(GetMessageText(38714));
  return note;
}

TfrIECCustomEditor::TfrIECCustomEditor(TComponent* AOwner, TCustomViewer* hostPanel, int itemType, int itemId)
    : TFrame(AOwner), FHost(hostPanel) {
  SetName("frIECCustomEditor");
  SetBounds(0, 0, 580, 287);
  SetAlign(alClient);
  pcIECEditor = new TPageControl(this);
  pcIECEditor->SetName("pcIECEditor");
  pcIECEditor->SetParent(this);
  pcIECEditor->SetAlign(alClient);
  auto sheet = [&](const char* name, int caption) {
    auto* s = new TTabSheet(this);
    s->SetName(name);
    s->SetPageControl(pcIECEditor);
    s->SetCaption(GetMessageText(caption));
    return s;
  };
  tsCode = sheet("tsCode", 39041);
  tsLocalVars = sheet("tsLocalVars", 39042);
  tsDocumentation = sheet("tsDocumentation", 39043);
  PanelURL = new TPanel(this);
  PanelURL->SetName("PanelURL");
  PanelURL->SetParent(tsDocumentation);
  PanelURL->SetBounds(0, 0, 560, 49);
  PanelURL->SetAlign(alTop);
  PanelURL->SetBevelOuter(bvNone);
  LabelURL = new TLabel(this);
  LabelURL->SetName("LabelURL");
  LabelURL->SetParent(PanelURL);
  LabelURL->SetBounds(11, 16, 159, 16);
  LabelURL->SetCaption(GetMessageText(39045));
  EditUrl = new TEdit(this);
  EditUrl->SetName("EditUrl");
  EditUrl->SetParent(PanelURL);
  EditUrl->SetBounds(177, 13, 360, 24);
  PanelDoc = new TPanel(this);
  PanelDoc->SetName("PanelDoc");
  PanelDoc->SetParent(tsDocumentation);
  PanelDoc->SetAlign(alClient);
  PanelDoc->SetBevelOuter(bvNone);

  if (itemId == 0 && hostPanel) itemId = hostPanel->ItemId;
  const int panelId = hostPanel ? hostPanel->Kind : 0;
  VarsViewer = new TCustomViewer(tsLocalVars, nullptr, panelId, itemType, itemId);
  PouItem = FindItemById(itemId);
  PouElement = dynamic_cast<TPOUElement*>(PouItem);
  if (VarsMaker() && PouElement) LocalVarEditor = VarsMaker()(tsLocalVars, VarsViewer, PouElement);
  if (!LocalVarEditor) LocalVarEditor = Note(tsLocalVars);
  // The variables page records its places in the history like the text pages.
  if (auto* grid = dynamic_cast<TVarEditor*>(LocalVarEditor))
    grid->OnGridEnter = [this](const AnsiString& position) { AddNavigationPoint(position); };
  if (PouItem) {
    for (int type : {kCBodyType, kSTBodyType, kLDBodyType})
      if ((CodeItem = dynamic_cast<TCodeImplem*>(PouItem->FindDescendantOfType(type)))) break;
  }
  if (!CodeItem) return;

  const bool dummy = PouElement && PouElement->DummyPou != 0;
  if (!dummy) {
    CodeViewer = new TCustomViewer(tsCode, nullptr, panelId, itemType, itemId);
    TfrSEditor* editor = nullptr;
    if (CodeItem->TypeId != kLDBodyType) {
      auto maker = CodeMakers().find(CodeItem->TypeId);
      if (maker != CodeMakers().end()) editor = maker->second(tsCode, CodeViewer, PouElement, CodeItem);
      if (!editor) editor = new TCodeTextView(tsCode, CodeViewer, CodeItem);
      editor->SetParent(tsCode);
      editor->SetAlign(alClient);
      editor->SetName("CodeEditor");
      (CodeItem->TypeId == kCBodyType ? CEditor : STEditor) = editor;
    }
  } else {
    tsCode->SetTabVisible(false);
  }
  DocViewer = new TCustomViewer(PanelDoc, nullptr, panelId, itemType, itemId);
  if (DocMaker()) DocEditor = DocMaker()(PanelDoc, DocViewer, PouElement, CodeItem);
  if (DocEditor) {
    DocEditor->SetParent(PanelDoc);
    DocEditor->SetAlign(alClient);
  } else {
    Note(PanelDoc);
  }
  for (TfrSEditor* e : {CEditor, STEditor, DocEditor}) {
    if (!e) continue;
    e->OnViewState = [this](const AnsiString& text) { AddNavigationPoint(text); };
    e->OnTextChange = [this](TObject*) { EditorModified(); };
  }

  if (PouElement) {
    std::uint8_t& open = PouElement->EditorState.OpenStatus;
    open |= 1;
    if (!dummy && (open & 2)) SelectPage(ppCode);
    else if (open & 8) SelectPage(ppDocumentation);
    else SelectPage(ppVariables);
    EditUrl->SetText(PouElement->HelpUrl);
  }
  pcIECEditor->OnChange = [this](TObject*) { PageChanged(); };
  if (auto* line = dynamic_cast<QLineEdit*>(EditUrl->Widget()))
    QObject::connect(line, &QLineEdit::textEdited, line, [this] { EditUrlChange(); });
}

TfrIECCustomEditor::~TfrIECCustomEditor() {
  if (auto* grid = dynamic_cast<TVarEditor*>(LocalVarEditor)) grid->OnGridEnter = nullptr;
  if (CodeItem && PouElement) {
    int zoom = 0;
    if (PouElement->DummyPou == 0) {
      TCodeEditorState& s = CodeItem->EditorState;
      GetCodeEditorState(zoom, s.TopLine, s.LeftCol, s.CursorLine, s.CursorCol);
      s.Zoom = zoom;
    }
    TPOUEditorState& d = PouElement->EditorState;
    GetDocEditorState(zoom, d.TopLine, d.LeftCol, d.CaretLine, d.CaretCol);
    const std::uint8_t pageBits[] = {2, 4, 8};
    d.OpenStatus = static_cast<std::uint8_t>(1 | pageBits[ActivePage()]);
    if (!ProjectClosing()) d.OpenStatus &= ~1u;
  }
  // The viewers are not components: they go with the frame, after the editors
  // built on them, which the sheets free first.
  for (TfrSEditor* e : {CEditor, STEditor, DocEditor})
    if (e) e->Free();
  delete CodeViewer;
  delete DocViewer;
  delete VarsViewer;
}

int TfrIECCustomEditor::ActivePage() const {
  TTabSheet* page = pcIECEditor->ActivePage();
  return page == tsCode ? ppCode : page == tsDocumentation ? ppDocumentation : ppVariables;
}

void TfrIECCustomEditor::SelectPage(int page) {
  TTabSheet* sheets[] = {tsCode, tsLocalVars, tsDocumentation};
  if (page >= 0 && page <= 2) pcIECEditor->SetActivePage(sheets[page]);
}

void TfrIECCustomEditor::OpenInPageEditor(int page) {
  if (page == ppCode) {
    if (CEditor) CEditor->Open();
    if (STEditor) STEditor->Open();
  } else if (page == ppDocumentation && DocEditor) {
    DocEditor->Open();
  }
}

void TfrIECCustomEditor::OpenInActivePageEditor() { OpenInPageEditor(ActivePage()); }

void TfrIECCustomEditor::GotoTextPos(int column, int line) {
  auto go = [&](TfrSEditor* e) {
    if (!e) return;
    if (auto* doc = dynamic_cast<TDocEditorCustom*>(e)) doc->ForgetStoredView();
    e->SynEdit1->SetCaretX(column);
    e->SynEdit1->SetCaretY(line);
    if (e->SynEdit1->CanFocus()) e->SynEdit1->SetFocus();
  };
  switch (ActivePage()) {
    case ppCode:
      go(CEditor);
      go(STEditor);
      break;
    case ppDocumentation:
      go(DocEditor);
      break;
    default:
      break;
  }
}

namespace {

void EditorState(TfrSEditor* e, int& topLine, int& leftCol, int& caretLine, int& caretCol) {
  const TCaretPos p = e->GetClampedCaretPos();
  caretCol = p.X;
  caretLine = p.Y;
  topLine = e->SynEdit1->TopLine();
  leftCol = e->SynEdit1->LeftChar();
}

}  // namespace

void TfrIECCustomEditor::GetCodeEditorState(int& zoom, int& topLine, int& leftCol, int& caretLine, int& caretCol) {
  if (!CodeItem) return;
  zoom = 100;
  if (TfrSEditor* e = CodeEditor()) EditorState(e, topLine, leftCol, caretLine, caretCol);
}

void TfrIECCustomEditor::GetDocEditorState(int& zoom, int& topLine, int& leftCol, int& caretLine, int& caretCol) {
  if (!DocEditor) return;
  zoom = 100;
  EditorState(DocEditor, topLine, leftCol, caretLine, caretCol);
}

int TfrIECCustomEditor::SaveModifiedEditors() {
  int first = 0;
  for (TfrSEditor* e : {CEditor, STEditor, DocEditor}) {
    if (!e || !e->GetModified()) continue;
    const int r = e->Save();
    if (r && !first) first = r;
  }
  return first;
}

bool TfrIECCustomEditor::QuerySaveChanges() {
  bool modified = false;
  for (TfrSEditor* e : {CEditor, STEditor, DocEditor}) modified = modified || (e && e->GetModified());
  if (!modified) return true;
  const bool closing = ProjectClosing();
  const AnsiString name = PouItem ? PouItem->Name : AnsiString();
  const auto store = [this] {
    for (TfrSEditor* e : {CEditor, STEditor, DocEditor})
      if (e && e->GetModified()) e->Save();
    for (TfrSEditor* e : {CEditor, STEditor, DocEditor})
      if (e && e->GetModified()) return false;
    return true;
  };
  // While the project closes no page can stay: nothing is said of a page
  // that stays.
  const TChangesAnswer answer =
      AskBeforeChangesGo(closing ? 35240 : 35239, {name}, closing ? AnsiString() : name, store);
  if (answer == TChangesAnswer::Saved) return true;
  if (answer == TChangesAnswer::LetGo) {
    for (TfrSEditor* e : {CEditor, STEditor, DocEditor})
      if (e) e->SetModified(false);
    return true;
  }
  // An ending answers the question for nobody: the text goes into the POU,
  // as the unsaved change the ending keeps for the next start. So does a
  // Cancel (Escape, the box closed) while the project closes, which no page
  // can stop: the POU's change then stands with the project's own.
  if (TerminationRequested() || closing) {
    store();
    return true;
  }
  return false;
}

void TfrIECCustomEditor::AddNavigationPoint(const AnsiString& positionText) {
  if (!CodeItem) return;
  char page[16];
  std::snprintf(page, sizeof page, "%d,", ActivePage());
  const int panelId = CodeItem->TypeId == kCBodyType ? 2104 : CodeItem->TypeId == kSTBodyType ? 2105 : 0;
  if (NavigationHook()) NavigationHook()(0, panelId, PouItem->Id, page + positionText);
  PostToMainWindow(WM_UPDATE_COMMANDS, 0, 0);
}

void TfrIECCustomEditor::GotoNavigationPoint(const AnsiString& text) {
  if (text.empty() || text[0] < '0' || text[0] > '2') return;
  const int page = text[0] - '0';
  const AnsiString position = text.size() > 2 ? text.substr(2) : AnsiString();
  SelectPage(page);
  auto go = [&](TfrSEditor* e) {
    if (!e) return;
    e->RestoreViewState(position);
    if (e->SynEdit1->CanFocus()) e->SynEdit1->SetFocus();
  };
  if (page == ppCode) {
    go(CEditor);
    go(STEditor);
  } else if (page == ppDocumentation) {
    go(DocEditor);
  } else if (auto* grid = dynamic_cast<TVarEditor*>(LocalVarEditor)) {
    grid->SetPositionText(position);
    if (grid->tvlGrid->CanFocus()) grid->tvlGrid->SetFocus();
  }
}

void TfrIECCustomEditor::FocusActiveEditor() {
  if (!CodeItem) return;
  TWinControl* target = nullptr;
  switch (ActivePage()) {
    case ppCode:
      if (TfrSEditor* e = CodeEditor()) target = e->SynEdit1;
      break;
    case ppVariables:
      target = LocalVarEditor;
      break;
    default:
      if (DocEditor) target = DocEditor->SynEdit1;
      break;
  }
  if (target && target->CanFocus()) target->SetFocus();
}

void TfrIECCustomEditor::PageChanged() {
  FocusActiveEditor();
  PostToMainWindow(WM_UPDATE_COMMANDS, 0, 0);
  const std::uint8_t pageBits[] = {2, 4, 8};
  if (PouElement) PouElement->EditorState.OpenStatus = static_cast<std::uint8_t>(1 | pageBits[ActivePage()]);
}

void TfrIECCustomEditor::EditorModified() {
  if (CodeItem && !CodeItem->IsModified()) CodeItem->SetModified(true);
}

void TfrIECCustomEditor::EditUrlChange() {
  if (!PouElement) return;
  PouElement->HelpUrl = EditUrl->Text();
  if (CodeItem) CodeItem->SetModified(true);
  PouItem->SetModified(true);
}
