#include "lua/ui/LuaUserPanel.h"

#include "core/MessageTexts.h"
#include "lua/LuaApi.h"
#include "lua/LuaServices.h"
#include "lua/PanelDescription.h"
#include "sys/Thread.h"
#include "sys/StringList.h"
#include "vcl/Memo.h"
#include "vcl/StdCtrls.h"

#include <QFont>
#include <QMainWindow>
#include <QWidget>

namespace {

TfrLuaUserPanel* gOpenUserPanel = nullptr;

bool IsIdentifier(const AnsiString& name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!(letter || (i > 0 && c >= '0' && c <= '9'))) return false;
  }
  return true;
}

void SetFontSize(TControl* control, int points) {
  QWidget* w = control->Widget();
  if (!w || points <= 0) return;
  QFont f = w->font();
  f.setPointSize(points);
  w->setFont(f);
}

}  // namespace

TfrLuaUserPanel* OpenUserPanel() { return gOpenUserPanel; }

TfrLuaUserPanel::TfrLuaUserPanel(TComponent* owner, const AnsiString& description) : TForm(owner) {
  SetBorderStyle(bsDialog);
  SetBorderIcons(0);
  Position = poOwnerFormCenter;
  if (QWidget* w = Widget()) {
    QFont f("Tahoma");
    f.setPointSize(8);
    w->setFont(f);
  }
  SetClientSize(FClientWidth, 0);
  for (const TPanelEntry& entry : SplitPanelDescription(description)) {
    if (entry.Kind == "FORM") ApplyFormAttributes(entry.Attributes);
    else if (entry.Kind == "COMBOBOX") CreateComboBox(entry.Attributes);
    else if (entry.Kind == "BUTTON" || entry.Kind == "LABEL" || entry.Kind == "EDIT" || entry.Kind == "CHECKBOX" ||
             entry.Kind == "MEMO")
      CreateSimple(entry.Kind, entry.Attributes);
  }
  FValues = new TStringList;
}

TfrLuaUserPanel::~TfrLuaUserPanel() {
  // The main form frees a panel still open at the end with itself.
  if (gOpenUserPanel == this) gOpenUserPanel = nullptr;
  delete FValues;
}

void TfrLuaUserPanel::SetClientSize(int width, int height) {
  FClientWidth = width;
  FClientHeight = height;
  if (QWidget* w = Widget()) w->resize(width, height);
}

void TfrLuaUserPanel::ApplyFormAttributes(const std::vector<AnsiString>& attributes) {
  TControlAttributes a;
  ParseControlAttributes(attributes, a);
  SetCaption(a.Text);
  SetClientSize(a.Width != -1 ? a.Width : FClientWidth, a.Height != -1 ? a.Height : FClientHeight);
  // Left and top are kept, but the panel is centred on the main window when shown.
  if (QWidget* w = Widget()) {
    if (a.Left != -1) w->move(a.Left, w->y());
    if (a.Top != -1) w->move(w->x(), a.Top);
  }
  if (a.FontSize != -1) SetFontSize(this, a.FontSize);
}

void TfrLuaUserPanel::NameControl(TControl* control, const AnsiString& name, const char* kind, int number) {
  const AnsiString chosen = name.empty() ? AnsiString(kind) + std::to_string(number) : name;
  if (!IsIdentifier(chosen) || !control->SetName(chosen)) throw EPanelControlName(chosen);
}

void TfrLuaUserPanel::Place(TControl* control, const TControlAttributes& a) {
  if (a.Width != -1) control->SetWidth(a.Width);
  if (a.Height != -1) control->SetHeight(a.Height);
  if (a.Width == -1) control->SetWidth(FClientWidth - 20);
  if (a.Top != -1) control->SetTop(a.Top);
  if (a.Left != -1) control->SetLeft(a.Left);
  if (a.Left != -1) return;
  control->SetLeft(10);
  int height = FClientHeight == 0 ? 5 : FClientHeight;
  height += control->Height() + 5;
  SetClientSize(FClientWidth, height);
  control->SetTop(FClientHeight - (control->Height() + 5));
}

void TfrLuaUserPanel::CreateComboBox(const std::vector<AnsiString>& attributes) {
  TControlAttributes a;
  ParseControlAttributes(attributes, a);
  auto* box = new TComboBox(this);
  box->SetParent(this);
  box->Tag = ++FButtonCount;
  NameControl(box, a.Name, "COMBOBOX", FButtonCount);
  if (a.FontSize != -1) SetFontSize(box, a.FontSize);
  box->SetText(a.Text);
  Place(box, a);
  for (const AnsiString& item : ParseComboItems(attributes)) box->Items()->Add(item);
  // Filling the list must not replace the text the entry asked for.
  box->SetText(a.Text);
}

void TfrLuaUserPanel::CreateSimple(const AnsiString& kind, const std::vector<AnsiString>& attributes) {
  TControlAttributes a;
  ParseControlAttributes(attributes, a);
  TControl* control = nullptr;
  int number = 0;
  if (kind == "BUTTON") {
    auto* button = new TButton(this);
    control = button;
    number = ++FButtonCount;
    button->OnClick = [this](TObject* sender) {
      FClickedButtonTag = static_cast<TComponent*>(sender)->Tag;
    };
  } else if (kind == "LABEL") {
    control = new TLabel(this);
    number = ++FLabelCount;
  } else if (kind == "EDIT") {
    control = new TEdit(this);
    number = ++FEditCount;
  } else if (kind == "CHECKBOX") {
    control = new TCheckBox(this);
    number = ++FCheckBoxCount;
  } else {
    control = new TMemo(this);
    number = ++FMemoCount;
  }
  control->SetParent(this);
  control->Tag = number;
  NameControl(control, a.Name, kind.c_str(), number);
  if (a.FontSize != -1) SetFontSize(control, a.FontSize);
  if (auto* edit = dynamic_cast<TCustomEdit*>(control)) edit->SetText(a.Text);
  else if (auto* memo = dynamic_cast<TCustomMemo*>(control)) memo->SetText(a.Text);
  else control->SetCaption(a.Text);
  Place(control, a);
  if (dynamic_cast<TCheckBox*>(control)) {
    // A check box takes its given values once more after the stacking.
    control->SetCaption(a.Text);
    if (a.Width != -1) control->SetWidth(a.Width);
    if (a.Height != -1) control->SetHeight(a.Height);
    if (a.Left != -1) control->SetLeft(a.Left);
    if (a.Top != -1) control->SetTop(a.Top);
    if (a.FontSize != -1) SetFontSize(control, a.FontSize);
  }
}

TStringList* TfrLuaUserPanel::GetValues() {
  FValues->Clear();
  for (int i = 0; i < ComponentCount(); ++i) {
    TComponent* c = Components[i];
    AnsiString value;
    if (auto* edit = dynamic_cast<TCustomEdit*>(c)) {
      value = edit->Text();
    } else if (auto* memo = dynamic_cast<TCustomMemo*>(c)) {
      TMemoStrings* lines = memo->Lines();
      for (int j = 0; j < lines->Count(); ++j) value += (j ? "\r\n" : "") + lines->Strings(j);
    } else if (auto* check = dynamic_cast<TCustomCheckBox*>(c)) {
      value = check->Checked() ? "TRUE" : "FALSE";
    } else if (auto* combo = dynamic_cast<TCustomComboBox*>(c)) {
      value = combo->Text();
    } else {
      continue;
    }
    FValues->Add(c->Name());
    FValues->Add(value);
  }
  return FValues;
}

// ---- the script functions: every one does its work on the GUI thread ----

namespace {

constexpr int kRefusedControlName = 38655;

int OpenUserPanelFn(lua_State* L) {
  const AnsiString description = LuaKeptText(L, 1);
  int result = -1;
  bool refused = false;
  AnsiString refusedName;
  TThread::Synchronize(nullptr, [&] {
    if (gOpenUserPanel) return;
    TForm* main = Application ? Application->MainForm() : nullptr;
    try {
      gOpenUserPanel = new TfrLuaUserPanel(main, description);
    } catch (const EPanelControlName& e) {
      refused = true;
      refusedName = e.Name;
      return;
    }
    // Without a visible main window (-g) the panel stays hidden and still answers.
    if (main && main->Visible()) gOpenUserPanel->Show();
    result = 0;
  });
  if (refused) {
    const AnsiString format = GetMessageText(kRefusedControlName);
    const AnsiString::size_type at = format.find("%s");
    const AnsiString text =
        at == AnsiString::npos ? format : format.substr(0, at) + refusedName + format.substr(at + 2);
    PushLuaText(L, text);
    return lua_error(L);
  }
  lua_pushinteger(L, result);
  return 1;
}

int GetUserPanelStatusFn(lua_State* L) {
  std::vector<AnsiString> values;
  int tag = -1;
  TThread::Synchronize(nullptr, [&] {
    if (!gOpenUserPanel) return;
    TStringList* list = gOpenUserPanel->GetValues();
    for (int i = 0; i < list->Count(); ++i) values.push_back(list->Strings(i));
    tag = gOpenUserPanel->FClickedButtonTag;
  });
  lua_createtable(L, 0, static_cast<int>(values.size() / 2));
  for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
    PushLuaText(L, values[i + 1]);
    lua_setfield(L, -2, values[i].c_str());
  }
  lua_pushinteger(L, tag);
  return 2;
}

int CloseUserPanelFn(lua_State* L) {
  int result = -1;
  TThread::Synchronize(nullptr, [&] {
    if (!gOpenUserPanel) return;
    TfrLuaUserPanel* panel = gOpenUserPanel;
    gOpenUserPanel = nullptr;
    delete panel;
    result = 0;
  });
  lua_pushinteger(L, result);
  return 1;
}

void RegisterUserPanelFunctions(TScriptThread*, lua_State* L) {
  lua_register(L, "openUserPanel", &LuaGuard<OpenUserPanelFn>);
  lua_register(L, "getUserPanelStatus", &LuaGuard<GetUserPanelStatusFn>);
  lua_register(L, "closeUserPanel", &LuaGuard<CloseUserPanelFn>);
}

}  // namespace

// Kept in every link of the GUI by orv_gui's link options.
extern "C" const bool orv_lua_user_panel_installed = (SetUserPanelRegistrar(&RegisterUserPanelFunctions), true);
