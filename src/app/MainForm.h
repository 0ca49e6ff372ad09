// The program's main window: empty for now, titled with the product name.
#pragma once

#include "vcl/Forms.h"

class TMainForm : public TForm {
public:
  explicit TMainForm(TComponent* AOwner);
};

extern TMainForm* MainForm;
