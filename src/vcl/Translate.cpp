#include "vcl/Translate.h"

#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/MessageTexts.h"
#include "sys/StringTable.h"
#include "vcl/ActnList.h"
#include "vcl/Buttons.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Grids.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

namespace {

constexpr int kFirstTranslatedTag = 10000;
constexpr int kStringNotDefined = 15425;

// A design-time hint is replaced by the message's text when that is not empty;
// a component without one never gets one.
void TranslateHint(TComponent* c, MessageId id) {
  auto* h = dynamic_cast<THintProperty*>(c);
  if (!h || h->Hint().empty()) return;
  const AnsiString text = GetMessageText(id);
  if (!text.empty()) h->SetHint(text);
}

void HintFromText(TComponent* c, const AnsiString& text) {
  auto* h = dynamic_cast<THintProperty*>(c);
  if (h && !h->Hint().empty() && !text.empty()) h->SetHint(text);
}

template <class T>
bool SetCaptionIf(TComponent* c, const AnsiString& text, MessageId tag) {
  auto* t = dynamic_cast<T*>(c);
  if (!t) return false;
  if (!text.empty()) t->SetCaption(text);
  TranslateHint(c, tag);
  return true;
}

// Items of a list from consecutive ids starting at `id`; an empty text keeps
// the item. Returns the id after the last item.
MessageId TranslateItems(TStrings* items, MessageId id) {
  for (int i = 0; i < items->Count(); ++i) {
    const AnsiString text = GetMessageText(id++);
    if (!text.empty()) items->SetStrings(i, text);
  }
  return id;
}

// Sections and panels take every text, empty or not, and the hint the text
// that follows them.
template <class Collection>
void TranslateCollection(TComponent* c, Collection* items, AnsiString inHand, MessageId tag) {
  if (inHand.empty()) return;
  for (int i = 0; i < items->Count(); ++i) {
    items->Items(i)->SetText(inHand);
    inHand = GetMessageText(tag + i + 1);
  }
  HintFromText(c, inHand);
}

}  // namespace

int TranslateComponent(TComponent* c) {
  if (!c || c->Tag <= kFirstTranslatedTag) return 0;
  const MessageId tag = c->Tag;
  if (LoadResString(tag).empty()) return kStringNotDefined;
  const AnsiString text = GetMessageText(tag);

  // In this order: a class matches its own row and those of its bases, and
  // only the first matching row applies.
  if (SetCaptionIf<TCustomLabel>(c, text, tag)) return 0;
  if (auto* f = dynamic_cast<TForm*>(c)) {
    if (!text.empty()) f->SetCaption(text);
    TranslateHint(c, tag);
    return 0;
  }
  if (auto* edit = dynamic_cast<TCustomEdit*>(c)) {
    if (!text.empty()) edit->SetText(text);
    TranslateHint(c, tag);
    return 0;
  }
  if (SetCaptionIf<TCustomButton>(c, text, tag)) return 0;
  if (SetCaptionIf<TToolButton>(c, text, tag)) return 0;
  if (SetCaptionIf<TCustomCheckBox>(c, text, tag)) return 0;
  if (SetCaptionIf<TTabSheet>(c, text, tag)) return 0;
  if (dynamic_cast<TStringGrid*>(c)) {
    // The cells hold data, never texts of the form.
    HintFromText(c, text);
    return 0;
  }
  if (SetCaptionIf<TMenuItem>(c, text, tag)) return 0;
  if (SetCaptionIf<TCustomAction>(c, text, tag)) return 0;
  if (SetCaptionIf<TCustomPanel>(c, text, tag)) return 0;
  if (auto* box = dynamic_cast<TCustomComboBox*>(c)) {
    // Replacing an item must not change what the edit field shows.
    const AnsiString editText = box->Text();
    const MessageId next = TranslateItems(box->Items(), tag);
    box->SetText(editText);
    TranslateHint(c, next);
    return 0;
  }
  if (auto* group = dynamic_cast<TCustomRadioGroup*>(c)) {
    if (!text.empty()) group->SetCaption(text);
    TranslateHint(c, TranslateItems(group->Items(), tag + 1));
    return 0;
  }
  if (SetCaptionIf<TCustomStaticText>(c, text, tag)) return 0;
  if (SetCaptionIf<TSpeedButton>(c, text, tag)) return 0;
  if (auto* header = dynamic_cast<THeaderControl*>(c)) {
    TranslateCollection(c, header->Sections(), text, tag);
    return 0;
  }
  if (auto* bar = dynamic_cast<TCustomStatusBar*>(c)) {
    TranslateCollection(c, bar->Panels(), text, tag);
    return 0;
  }
  SetCaptionIf<TCustomGroupBox>(c, text, tag);
  return 0;
}

int TranslateComponents(TComponent* c) {
  if (!c) return 0;
  int result = TranslateComponent(c);
  if (result != 0) {
    // One missing text leaves that component as designed; the rest of the
    // form is still translated.
    AnsiString line = "Form translation: no message " + std::to_string(c->Tag) + " for component \"" + c->Name() + "\"";
    GetDebugLog()->Logger->Log(line, lcWarning);
  }
  for (int i = 0; i < c->ComponentCount(); ++i) {
    const int r = TranslateComponents(c->Components[i]);
    if (result == 0) result = r;
  }
  return result;
}
