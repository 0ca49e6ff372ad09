// The small window a script describes in one text and then polls: buttons,
// labels, check boxes, edit fields, memos and combo boxes stacked in the
// order of their entries. One panel exists at a time for the whole program.
#pragma once

#include "vcl/Forms.h"

#include <stdexcept>

class TStringList;

// A control name that is no identifier or that another control of the panel
// already bears (in any letter case); the panel is not built.
class EPanelControlName : public std::runtime_error {
 public:
  explicit EPanelControlName(const AnsiString& name) : std::runtime_error(name), Name(name) {}
  AnsiString Name;
};

class TfrLuaUserPanel : public TForm {
 public:
  // Builds every control of the description; not shown yet.
  TfrLuaUserPanel(TComponent* owner, const AnsiString& description);
  ~TfrLuaUserPanel() override;

  // Pairs of name and value of the edit fields, memos, check boxes and combo
  // boxes in the order they were built; the list stays the panel's.
  TStringList* GetValues();

  int ClientWidth() const { return FClientWidth; }
  int ClientHeight() const { return FClientHeight; }

  int FButtonCount = 0;
  int FEditCount = 0;
  int FCheckBoxCount = 0;
  int FLabelCount = 0;
  int FMemoCount = 0;
  int FClickedButtonTag = 0;

 private:
  void ApplyFormAttributes(const std::vector<AnsiString>& attributes);
  void CreateComboBox(const std::vector<AnsiString>& attributes);
  void CreateSimple(const AnsiString& kind, const std::vector<AnsiString>& attributes);
  void NameControl(TControl* control, const AnsiString& name, const char* kind, int number);
  // Sets size and place from the attributes and stacks a control that has no LEFT.
  void Place(TControl* control, const struct TControlAttributes& a);
  void SetClientSize(int width, int height);

  int FClientWidth = 400;
  int FClientHeight = 0;
  TStringList* FValues = nullptr;
};

// The open panel, or null; GUI thread only.
TfrLuaUserPanel* OpenUserPanel();
