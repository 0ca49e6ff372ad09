// Actions of a form: a caption, hint and states shared by the controls that
// show them, each a Qt action.
#pragma once

#include "core/ShortCuts.h"
#include "vcl/Classes.h"
#include "vcl/Hints.h"

class QAction;

class TCustomAction : public TComponent, public THintProperty {
 public:
  explicit TCustomAction(TComponent* AOwner);
  ~TCustomAction() override;

  const AnsiString& Caption() const { return FCaption; }
  void SetCaption(const AnsiString& Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  bool Checked() const { return FChecked; }
  void SetChecked(bool Value);
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut Value);
  int ImageIndex = -1;

  TNotifyEvent OnExecute;
  // Runs OnExecute; false when the action is disabled or has no handler.
  virtual bool Execute();

  QAction* Action() const { return FAction; }

 protected:
  void HintChanged() override;

 private:
  AnsiString FCaption;
  bool FEnabled = true;
  bool FVisible = true;
  bool FChecked = false;
  TShortCut FShortCut = 0;
  QAction* FAction;
};

class TAction : public TCustomAction {
 public:
  using TCustomAction::TCustomAction;
};
