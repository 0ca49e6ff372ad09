// The work viewer: the dock form of the work panels (editors and tools, one
// tab per open panel), which opens an item's panels, loads script files into
// the script editor page, keeps an open library manager told about changes of
// the library items, and gives each page's help keyword.
//
// Other names in use: CreatePageObject is also CreateWorkPanel (and
// CreatePanel), BuildPagePopup FillPagePopup (and FillWorkPopup,
// AddPanelMenuItems).
#pragma once

#include <functional>

#include "ui/framework/FormContainer.h"

class TScriptThread;
class TCustomViewer;

// What the script libraries open in a script thread's Lua state; installed by
// the Lua host. An unset opener opens nothing and counts as success.
using TScriptLibraryOpener = std::function<int(TScriptThread* thread)>;
void SetScriptLibraryOpeners(TScriptLibraryOpener globals, TScriptLibraryOpener hostApi);

class TModelWorkViewer : public TFormContainer {
 public:
  explicit TModelWorkViewer(TComponent* AOwner);
  ~TModelWorkViewer() override;

  // Opens the utility functions in the thread's state; 0.
  virtual int RegisterScriptLibraries(TScriptThread* thread);

  TCustomViewer* CreatePageObject(int key, int itemId, TTabSheet* sheet, TPopupMenu* popup) override;
  void BuildPagePopup(TCustomViewer* page) override;
  int ClearPageContent(TCustomViewer*) override { return 0; }
  void ItemOpen(TMessage& Message) override;
  void GetHelpKeyword(AnsiString& keyword) override;
  void WndProc(TMessage& Message) override;

  // Hands a message id and its two texts to the page of (panel, item) (item 0:
  // the panel's first page), which moves to what the message concerns; false
  // without such a page.
  bool GoToPageMessage(int panelId, int itemId, int messageId, const AnsiString& text1, const AnsiString& text2);

  // The live work viewer, for the script editor's library hook; null when none.
  static TModelWorkViewer* Current();
};

class TWorkViewer : public TModelWorkViewer {
 public:
  explicit TWorkViewer(TComponent* AOwner);
  int RegisterScriptLibraries(TScriptThread* thread) override;
  void ItemModified(TMessage& Message) override;
  void ItemRefreshed(TMessage& Message) override;
  void ItemAdded(TMessage& Message) override;
  void ItemDeleting(TMessage& Message) override;
  void GetHelpKeyword(AnsiString& keyword) override;

 private:
  // Tells the page that shows the library ancestor of a library item about its change.
  void LibraryNotice(int itemId, unsigned change);
};

// The script editor page's library hook: the live work viewer's
// RegisterScriptLibraries, -1 without a work viewer.
int WorkViewerRegisterLibraries(TScriptThread* thread);

// Loads a script file as text into the script editor page; -1 when the file
// does not exist or the page shows no text.
int LoadScriptEditorFile(TCustomViewer* page, const AnsiString& path);
