// The information viewer: the dock form of the info pages (compile messages,
// progress, data visualizer, Lua output, log and console), with writers that
// append text to the text pages as a terminal would.
//
// Other names in use: TModelInfoViewer::CreatePageObject is also
// CreateInfoPanel, BuildPagePopup FillPagePopup (and FillInfoPopup);
// WriteTimestampedText is also WriteTimedText, AddTextToPage AppendText.
#pragma once

#include "ui/framework/FormContainer.h"

class TStrings;

class TModelInfoViewer : public TFormContainer {
 public:
  explicit TModelInfoViewer(TComponent* AOwner);

  // 0; 40000 without a page of the panel; -1 when the page shows no text.
  virtual int WriteText(int panelId, const AnsiString& text, int itemId = 0);
  virtual int WriteText(int panelId, const char* text, int itemId = 0);
  virtual int WriteText(int panelId, int messageId, int itemId = 0);
  // Appends "<date and time>: <text>\n" as one entry to `lines`.
  virtual int AddTimestampedLine(TStrings* lines, const AnsiString& text, int itemId = 0);
  virtual int WriteTimestampedText(int panelId, const AnsiString& text, int itemId = 0);
  virtual int WriteTimestampedText(int panelId, const char* text, int itemId = 0);
  virtual int WriteTimestampedText(int panelId, int messageId, int itemId = 0);
  // Line feeds end the open line, a carriage return empties it; -1 for a page without text.
  virtual int AddTextToPage(TCustomViewer* page, const AnsiString& text);

  TCustomViewer* CreatePageObject(int key, int itemId, TTabSheet* sheet, TPopupMenu* popup) override;
  void BuildPagePopup(TCustomViewer* page) override;
  int ClearPageContent(TCustomViewer* page) override;
  void ItemOpen(TMessage& Message) override;
  void GetHelpKeyword(AnsiString& keyword) override;
  void WndProc(TMessage& Message) override;

  static AnsiString StampedText(const AnsiString& text);
};

class TInfoViewer : public TModelInfoViewer {
 public:
  explicit TInfoViewer(TComponent* AOwner);
  // In full mode the log page is made at start-up, before the console.
  void PhaseStart(TMessage& Message) override;
};
