// The POU editor: the page of work panels 2104 (C bodies) and 2105 (ST bodies
// and programs) with its Code, Variables and Documentation tabs. It keeps the
// editor state in the items (which page was open, the view of the code and
// documentation editors), records editor positions in the navigation history,
// marks the body modified as its text changes and answers the main window's
// requests: show a page, put the caret at a place, reload, save, ask to save.
//
// The editors of the three pages come from makers their subsystems register;
// until then the Code page shows the body's text read-only (so a compile
// message still opens at its line) and the other pages a note.
#pragma once

#include <functional>

#include "ui/framework/CustomViewer.h"
#include "vcl/Memo.h"

class TCodeImplem;
class TCustomXItem;
class TEdit;
class TLabel;
class TMemo;
class TPageControl;
class TPanel;
class TPOUElement;
class TTabSheet;
class TfrSEditor;

enum TPouPage { ppCode = 0, ppVariables = 1, ppDocumentation = 2 };

// Makers of the pages' editors. A code or documentation editor is built on
// `viewer`, owned by and placed on `parent`.
using TPouEditorMaker =
    std::function<TfrSEditor*(TWinControl* parent, TCustomViewer* viewer, TPOUElement* pou, TCodeImplem* body)>;
using TPouGridMaker = std::function<TWinControl*(TWinControl* parent, TCustomViewer* viewer, TPOUElement* pou)>;
// The code editor of bodies of `bodyType` (11670 C, 11660 ST); an empty maker
// restores the read-only text.
void SetPouCodeEditorMaker(int bodyType, TPouEditorMaker maker);
void SetPouDocEditorMaker(TPouEditorMaker maker);
void SetPouVarsEditorMaker(TPouGridMaker maker);
// Where the frame records navigation points; the main window installs it.
using TNavigationPointHook = std::function<void(int kind, int panelId, int itemId, const AnsiString& text)>;
void SetNavigationPointHook(TNavigationPointHook hook);

class TfrIECCustomEditor : public TFrame {
 public:
  TfrIECCustomEditor(TComponent* AOwner, TCustomViewer* hostPanel, int itemType, int itemId);
  ~TfrIECCustomEditor() override;

  void SelectPage(int page);
  int ActivePage() const;
  void OpenInPageEditor(int page);
  void OpenInActivePageEditor();
  void GotoTextPos(int column, int line);
  void GetCodeEditorState(int& zoom, int& topLine, int& leftCol, int& caretLine, int& caretCol);
  void GetDocEditorState(int& zoom, int& topLine, int& leftCol, int& caretLine, int& caretCol);
  // 0, or the first failed save's result; every modified editor is saved.
  int SaveModifiedEditors();
  // False when the user cancelled (never while the project closes).
  bool QuerySaveChanges();
  void AddNavigationPoint(const AnsiString& positionText);
  void GotoNavigationPoint(const AnsiString& text);
  void FocusActiveEditor();

  TPageControl* pcIECEditor = nullptr;
  TTabSheet* tsCode = nullptr;
  TTabSheet* tsLocalVars = nullptr;
  TTabSheet* tsDocumentation = nullptr;
  TPanel* PanelURL = nullptr;
  TLabel* LabelURL = nullptr;
  TEdit* EditUrl = nullptr;
  TPanel* PanelDoc = nullptr;
  TCustomViewer* CodeViewer = nullptr;
  TCustomViewer* VarsViewer = nullptr;
  TCustomViewer* DocViewer = nullptr;
  TCustomXItem* PouItem = nullptr;
  TCodeImplem* CodeItem = nullptr;
  TfrSEditor* DocEditor = nullptr;
  TfrSEditor* CEditor = nullptr;
  TfrSEditor* STEditor = nullptr;
  TWinControl* LocalVarEditor = nullptr;
  TPOUElement* PouElement = nullptr;

 private:
  TfrSEditor* CodeEditor() const { return CEditor ? CEditor : STEditor; }
  void PageChanged();
  void EditorModified();
  void EditUrlChange();
  TMemo* Note(TWinControl* parent);
  TCustomViewer* FHost;
};
