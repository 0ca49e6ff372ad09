// The program's main window, titled with the product name. It receives the
// item notices and runs the main command queue: the application command table
// is registered as its action group, the command classes build its commands,
// and its menu and tool bars follow the menu layout.
#pragma once

#include "vcl/Forms.h"

class TCommandQueue;

class TMainForm : public TForm {
public:
  explicit TMainForm(TComponent* AOwner);
  ~TMainForm() override;

  void WndProc(TMessage& Message) override;

  TCommandQueue* CommandQueue = nullptr;  // the registry's; not owned

private:
  // The main menu and the tool groups of the menu layout, with the action images.
  void BuildMenuAndToolBars();
};

extern TMainForm* MainForm;
