// The base of every text editor shown in a work page: the text-editor frame
// whose creator hides some of the thirteen commands with one mask, and which
// can have its own page closed.
#pragma once

#include "editors/source/SEditor.h"

#include <cstdint>
#include <functional>
#include <vector>

class QObject;
class TCodeImplem;

// Hiding bits of the commands, by command index (ORDER: SynEdCommandTable).
// They do not follow the index order; bit 0x8 and bits above 0x2000 hide nothing.
extern const unsigned kSEditorHidingBits[kSEditorCommandCount];

class TDocEditorCustom : public TfrSEditor {
 public:
  TDocEditorCustom(TComponent* AOwner, TCustomViewer* viewer, unsigned hiddenCommands,
                   const AnsiString& definitionFile);
  ~TDocEditorCustom() override;
  // Has the work area close any page that shows the viewer's item, once the
  // caller has returned; always 0. Also called RequestClose.
  virtual int ClosePage();
  // A place the program moves the caret to (a message's line) wins over the
  // stored view, which would otherwise come back as the new page is laid out.
  void ForgetStoredView();
  // The body's text in place of the editor's as one edit of the part that
  // differs (a rename's): the caret and view stay where the user had them,
  // the editor's earlier undo steps stay, and Ctrl+Z on this edit takes back
  // the whole rename, as Ctrl+Z in the project tree does; unmodified after.
  void ShowChangeAsEdit(TCodeImplem* body);

 protected:
  // Where an item left its editor: the caret, its column limited to one past
  // the end of its line, the top line and the left column; values beyond the
  // text come to its last line or column. Shown again as the editor is placed
  // and sized, until it is first painted or used.
  void ShowStoredView(int topLine, int leftCol, int caretLine, int caretCol);
  // Shows `text` in place of the editor's text, unmodified. Loading is no
  // edit: the owner's change handler does not hear of it.
  void LoadText(const AnsiString& text);
  // LoadText that keeps the place the user was looking at, caret included.
  void ReloadKeepingView(const AnsiString& text);
  // True, with the editor's text in `text`, when it differs from `stored`
  // other than by how the lines are broken: a text nobody changed must not
  // make its item ask to be saved.
  bool TextDiffersFrom(const AnsiString& stored, AnsiString& text) const;
  // The C or ST body's text into the editor, or the editor's text into the
  // body; the body is marked modified only when its text changes. 0 both.
  // Over a text typed and not yet stored, the body's text comes only when
  // the body changed since (a rename's edit of its calls, an import) and the
  // user lets the typed text go (35239's No); Yes stores the typed text over
  // the body, and anything else keeps the page as it is.
  int LoadCodeBody(TCodeImplem* body);
  int SaveCodeBody(TCodeImplem* body);
  // The one road by which an item's text `stored` replaces the editor's:
  // over a text typed and not yet stored, only when the item's text changed
  // since it was loaded or stored and the user lets the typed text go
  // (35239's No, naming `owner`); Yes stores the typed text by `store`
  // (true once it reached the item), and anything else keeps the page.
  void ReloadItemText(const AnsiString& stored, const AnsiString& owner, const std::function<bool()>& store);
  // The item's text once the editor's text was stored into it.
  void StoredItemText(const AnsiString& stored) { FBodyText = stored; }

 private:
  QObject* FViewKeeper = nullptr;
  // The item's text as last loaded or stored: what the typed text was made over.
  AnsiString FBodyText;
  // The renames whose changes are steps of the editor's undo, oldest first:
  // each one's number, the undo steps the document had after it, and the
  // project it was made in. A redo of a rename taken back is no edit of this
  // editor's: the steps the document had then.
  struct TRenameMark {
    int serial = 0;
    int steps = 0;
    std::int32_t root = 0;
  };
  std::vector<TRenameMark> FRenameMarks;
  int FRenameRedoAt = -1;
  bool FRenameKeys = false;
};

// The text of a C or ST body; empty for any other item.
AnsiString CodeBodyText(TCodeImplem* body);
// Stores `text` as a C or ST body's text, dropping the texts derived from it.
void SetCodeBodyText(TCodeImplem* body, const AnsiString& text);
