/*
 * Keeps a table of property rows that point straight at an item's own variables, and uses it both
 * for editing and for telling others which field changed. An item fills the table between
 * BeginPropertyTable and ClearPropertyTable through the Add methods, which all go through
 * AppendRow. An edit runs through ChangeProperty, which keeps the entered text, and
 * PropertyChanged, which turns that text and the field's offset in its data block into a posted
 * notice. The field queries at the end go the other way, from a field number to storage, and build
 * a temporary table when none stands.
 */
#include "items/PropertyXItem.h"

#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/ItemsPlatform.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The answer of the default GetFieldValue and SetFieldValue, so an item that overrides neither
// gives it for every field.
constexpr int kFieldNotAvailable = 15450;

// Null stays null, but an empty text is kept as a caption of its own, unlike in StateText.
// ChangeProperty depends on the difference: only a null caption falls back to the message text of
// the id.
std::unique_ptr<AnsiString> CopyOrNull(const char* text) {
  return text ? std::make_unique<AnsiString>(text) : nullptr;
}

// State texts are kept only when present and not empty.
std::unique_ptr<AnsiString> StateText(const char* text) {
  return text && *text ? std::make_unique<AnsiString>(text) : nullptr;
}

// The letter is the type part of a change notice, and several kinds share one. Null makes
// FormatFieldChange refuse the row, so a change to it is not posted as a field notice.
const char* KindLetter(int kind) {
  switch (kind) {
    case 1: case 13: return "C";
    case 2: case 5: case 6: case 8: case 9: case 14: return "I";
    case 3: return "H";
    case 4: return "R";
    case 7: return "E";
    case 11: case 12: return "A";
    case 17: return "F";
    default: return nullptr;  // groups, actions, kind 16 and unknown kinds
  }
}

}  // namespace

TPropertyXItem::TPropertyXItem(const AnsiString& name, int typeId, int idClass)
    : TObserverXItem(name, typeId, idClass) {}

TPropertyXItem::~TPropertyXItem() { ClearPropertyTable(); }

// A mask of 0 leaves the modified state alone. The qualified call runs the base version of
// SetModified even if a derived class has its own.
void TPropertyXItem::ResetDefaults(int mask) {
  if (mask != 0) TCustomXItem::SetModified(false);
}

// ---- hooks: the defaults do nothing ----

void TPropertyXItem::PropertyText(int, AnsiString&, bool&, DWORD&) {}
// PropertyChanged calls this after the item is marked modified and before the change is announced,
// so variables an override adjusts here are already set when the notice is formed.
void TPropertyXItem::UpdatePropertyStates(int, DWORD&, IPropertyEditor*) {}
void TPropertyXItem::PropertyActivated(int, DWORD&, IPropertyEditor*) {}
void TPropertyXItem::FilterPropertyInput(int, IPropertyEditor*, WORD&, WORD, DWORD&) {}
int TPropertyXItem::GetFieldValue(int, int) { return kFieldNotAvailable; }
int TPropertyXItem::SetFieldValue(int, int) { return kFieldNotAvailable; }
void TPropertyXItem::CustomizeView(IPropertyEditor*) {}
void TPropertyXItem::BuildPropertyRows(IPropertyEditor*) {}
void TPropertyXItem::OnPropertyRowsLoaded(IPropertyEditor*) {}

bool TPropertyXItem::IsProtected() { return ItemTypes().HasFlag9(TypeId); }

// ---- the table ----

void TPropertyXItem::BeginPropertyTable() {
  ClearPropertyTable();
  table_ = std::make_unique<std::array<PropertyRow, kMaxPropertyRows>>();
  count_ = 0;
}

void TPropertyXItem::ClearPropertyTable() {
  table_.reset();  // rows release their caption and state texts; lists are the item's
  count_ = 0;
}

// Null means that no table was begun or that it is full; the Add methods then leave the row out
// without telling the caller. The array never moves while it stands, so a returned row stays valid
// until the table is cleared or begun anew.
PropertyRow* TPropertyXItem::AppendRow(int kind, int captionId, DWORD flags, ItemId owner,
                                       const char* caption) {
  if (!table_ || count_ >= kMaxPropertyRows) return nullptr;
  PropertyRow* row = &(*table_)[count_++];
  row->CaptionId = captionId;
  row->OwnerId = owner;
  row->Flags = flags;
  row->Kind = kind;
  row->CaptionText = CopyOrNull(caption);
  return row;
}

void TPropertyXItem::AddPropertyGroup(int captionId, DWORD flags, const char* caption) {
  const ItemId owner = 0;
  PropertyRow* row = AppendRow(pkGroup, captionId, flags, owner, caption);
  if (!row) return;
}

void TPropertyXItem::AddTextProperty(int captionId, TFixedTextRef field, DWORD flags, ItemId owner,
                                     const char* caption) {
  PropertyRow* row = AppendRow(pkText, captionId, flags, owner, caption);
  if (!row) return;
  // Only read and kept whole through the field's own functions: the address
  // is where a peer's offsets find it.
  row->Variable = const_cast<void*>(field.Address());
  // Two measures of the same field: LimitA counts characters and is what ChangeProperty checks,
  // Capacity counts bytes and is what RowStorage reports as the extent.
  row->LimitA = static_cast<std::int32_t>(field.Limit());
  row->Capacity = field.Bytes();
}

void TPropertyXItem::AddIntProperty(int captionId, std::int32_t minimum, std::int32_t maximum,
                                    std::int32_t* variable, DWORD flags, ItemId owner, const char* caption) {
  PropertyRow* row = AppendRow(pkInt, captionId, flags, owner, caption);
  if (!row) return;
  row->Variable = variable;
  // The limits are stored in the reverse order of the parameters: a range of 1 to 99 gives LimitA
  // 99 and LimitB 1.
  row->LimitA = maximum;
  row->LimitB = minimum;
}

void TPropertyXItem::AddBoolProperty(int captionId, const char* falseText, const char* trueText, bool* variable,
                                     DWORD flags, ItemId owner, const char* caption) {
  PropertyRow* row = AppendRow(pkBool, captionId, flags, owner, caption);
  if (!row) return;
  row->Variable = variable;
  row->TrueText = StateText(trueText);
  row->FalseText = StateText(falseText);
}

void TPropertyXItem::AddBoolPropertyById(int captionId, int falseTextId, int trueTextId, bool* variable,
                                         DWORD flags, ItemId owner, const char* caption) {
  const AnsiString falseText = items_platform::MessageText(falseTextId);
  const AnsiString trueText = items_platform::MessageText(trueTextId);
  // The row makes its own copies of the state texts, so the two local strings may end with this
  // call.
  AddBoolProperty(captionId, falseText.c_str(), trueText.c_str(), variable, flags, owner, caption);
}

void TPropertyXItem::AddListProperty(int captionId, TStrings* entries, std::int32_t* index, DWORD flags,
                                     ItemId owner, const char* caption) {
  PropertyRow* row = AppendRow(pkList, captionId, flags, owner, caption);
  if (!row) return;
  row->Variable = index;
  // Only the pointer is stored, so the entries must outlive the table.
  row->List = entries;
}

void TPropertyXItem::AddFolderBuffer(int captionId, char* buffer, std::size_t capacity, DWORD flags, ItemId owner,
                                     const char* caption) {
  PropertyRow* row = AppendRow(pkFolder, captionId, flags, owner, caption);
  if (!row) return;
  row->Variable = buffer;
  row->Capacity = capacity;
}

void TPropertyXItem::AddTextObjectProperty(int captionId, AnsiString* text, DWORD flags, ItemId owner,
                                           const char* caption) {
  PropertyRow* row = AppendRow(pkTextObject, captionId, flags, owner, caption);
  if (!row) return;
  row->Variable = text;
}

void TPropertyXItem::AddItemSelectProperty(int captionId, TStrings* candidates, ItemId* id, DWORD flags,
                                           ItemId owner, const char* caption) {
  PropertyRow* row = AppendRow(pkItemSelect, captionId, flags, owner, caption);
  if (!row) return;
  row->Variable = id;
  row->List = candidates;
}

void TPropertyXItem::AddActionProperty(int captionId, void* variable, DWORD flags, ItemId owner,
                                       const char* caption) {
  PropertyRow* row = AppendRow(pkAction, captionId, flags, owner, caption);
  if (!row) return;
  row->Variable = variable;
}


// The first row with the id wins, so a later row with the same caption id can't be reached by this
// search. Null also when no table stands.
PropertyRow* TPropertyXItem::FindProperty(int captionId) {
  if (!table_) return nullptr;
  for (int i = 0; i < count_; ++i)
    if ((*table_)[i].CaptionId == captionId) return &(*table_)[i];
  return nullptr;
}

// The rows are lent, not copied: the pointer ends with the table.
PropertyRow* TPropertyXItem::GetPropertyTable(int& count) {
  count = count_;
  return table_ ? table_->data() : nullptr;
}

// Ids without a row are passed over. The flag goes to whichever row has the id, as its kind is not
// checked.
void TPropertyXItem::MarkExpandedGroups(const int* captionIds, int count) {
  if (!captionIds) return;
  for (int i = 0; i < count; ++i)
    if (PropertyRow* row = FindProperty(captionIds[i])) row->Flags |= pfExpanded;
}

// ---- the change protocol ----

void TPropertyXItem::ChangeProperty(int captionId, AnsiString& text, bool& accepted, DWORD& response) {
  // Kept for the announcement that PropertyChanged makes later: it passes no value, and
  // FormatFieldChange then takes this text. It is taken before PropertyText, which may alter its
  // argument.
  keptText_ = text;
  // A text row's field holds its limit in characters: a longer entry is
  // refused in words, whatever road it came by, before the item hears of it.
  if (const PropertyRow* row = FindProperty(captionId); row && row->Kind == pkText && row->Capacity) {
    const AnsiString shown = row->CaptionText ? *row->CaptionText : items_platform::MessageText(captionId);
    const std::vector<AnsiString> over =
        FixedTextOverLimit(Name, shown, text, static_cast<std::size_t>(row->LimitA));
    if (!over.empty()) {
      accepted = false;
      items_platform::ReportRefusal(kFieldOverLimit, over);
      return;
    }
  }
  // The default hook leaves `accepted` as the caller set it, so that value decides for items
  // without an override.
  PropertyText(captionId, text, accepted, response);
  if (!accepted || !ChangeTracking) return;
  // Going through the unsigned type keeps an id with its top bit set from being sign-extended when
  // LPARAM is 64 bits wide.
  items_platform::PostNotice(WM_ITEM_CHANGING, 0, static_cast<LPARAM>(static_cast<std::uint32_t>(Id)));
  items_platform::ProcessMessages();
  TOEChanging event;
  NotifyObservers(&event);
}

int TPropertyXItem::PropertyChanged(int captionId, DWORD& response, IPropertyEditor* editor) {
  SetModified(true);
  UpdatePropertyStates(captionId, response, editor);
  // Any result but 0 ends the change here without WM_ITEM_CHANGED or TOEChanged, for example for a
  // row flagged pfNoAnnounce, one whose owner has no data block, or while change tracking is off.
  // The item stays marked modified all the same.
  if (AnnounceFieldChange(captionId, nullptr) != 0) return 0;
  if (ChangeTracking)
    items_platform::PostNotice(WM_ITEM_CHANGED, static_cast<WPARAM>(captionId),
                               static_cast<LPARAM>(static_cast<std::uint32_t>(Id)));
  TOEChanged event;
  NotifyObservers(&event);
  return 0;
}

int TPropertyXItem::AnnounceFieldChange(int captionId, const char* value) {
  const PropertyRow* row = FindProperty(captionId);
  if (!row || (row->Flags & pfNoAnnounce)) return -1;
  // Owner 0 stands for this item. Another owner is looked up by id, and the offset below is then
  // measured in that owner's data block.
  TCustomXItem* owner = row->OwnerId == 0 ? this : FindItemById(row->OwnerId);
  if (!owner) return -1;
  const char* record = static_cast<const char*>(owner->GetDataBlock(captionId));
  if (!record) return -1;
  // The variable's distance in bytes from the start of the record: a variable 16 bytes into the
  // block gives 16. A negative distance means it does not lie in the block, and nothing is
  // announced.
  const std::ptrdiff_t offset = static_cast<const char*>(row->Variable) - record;
  if (!row->Variable || offset < 0) return -1;
  return PostFieldChange(owner, row, offset, value);
}

int TPropertyXItem::PostFieldChange(TCustomXItem* owner, const PropertyRow* row, std::ptrdiff_t offset,
                                    const char* value) {
  AnsiString notice;
  if (!owner || !FormatFieldChange(row, offset, value, notice)) return -1;
  HWND window = ItemNoticeWindow();
  // Without tracking the result is -1, which also stops PropertyChanged. With tracking but no
  // window it is 0, so the observers still hear of the change.
  if (!ChangeTracking || !window) return ChangeTracking ? 0 : -1;
  // The message carries a token instead of a pointer, and whoever takes the token owns the
  // payload. If posting fails, it is taken back here and deleted, or it would stay behind with no
  // receiver.
  const TPayloadToken token = payload_tokens::Put(new TTextPayload(pkFieldChangeText, std::move(notice)));
  if (!PostMessage(window, WM_ITEM_FIELD_CHANGE, static_cast<WPARAM>(static_cast<std::uint32_t>(owner->Id)),
                   TokenToLParam(token)))
    delete payload_tokens::Take(token, pkFieldChangeText);  // nobody will take it over
  return 0;
}

bool TPropertyXItem::FormatFieldChange(const PropertyRow* row, std::ptrdiff_t offset, const char* value,
                                       AnsiString& notice) {
  if (!row) return false;
  const char* letter = KindLetter(row->Kind);
  if (!letter) return false;
  // An explicit value goes before the kept text, and an empty one counts as a value; only null
  // selects keptText_.
  AnsiString text = value ? AnsiString(value) : keptText_;
  if (row->Kind == pkHex) {
    char hex[16];
    // The text is read as decimal and written as hex: "255" becomes "FF" and "-1" becomes
    // "FFFFFFFF". Text that does not start with a number gives "0".
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(std::strtol(text.c_str(), nullptr, 10)));
    text = hex;
  } else if (row->Kind == pkFolder) {
    // Folder notices carry offset 0 wherever the buffer lies.
    offset = 0;
  } else if (row->Kind == pkFont) {
    text = row->Variable ? *static_cast<const AnsiString*>(row->Variable) : AnsiString();
  }
  char head[64];
  std::snprintf(head, sizeof head, "%d:%lld:%s:", row->CaptionId, static_cast<long long>(offset), letter);
  notice = head + text;
  return true;
}

// ---- fields a peer may write ----

std::ptrdiff_t TPropertyXItem::FieldNoticeOffset(const PropertyRow& row) {
  // Unlike AnnounceFieldChange, which follows a row to its owner, this refuses rows of other
  // items, so DescribeField finds only fields within this item's own block.
  if (row.OwnerId != 0 && row.OwnerId != Id) return -1;
  const char* record = static_cast<const char*>(GetDataBlock(row.CaptionId));
  if (!record || !row.Variable) return -1;
  return static_cast<const char*>(row.Variable) - record;
}

namespace {

// The storage size and kind behind a row; false for rows no peer may write.
bool RowStorage(const PropertyRow& row, std::size_t& bytes, FieldKind& kind) {
  if (!row.Variable || (row.Flags & (pfNoAnnounce | pfReadOnly | pfMasked))) return false;
  // pfInt8 is tested first and wins if both width flags are set; with neither, the integer takes 4
  // bytes.
  const std::size_t intBytes = (row.Flags & pfInt8) ? 1 : (row.Flags & pfInt16) ? 2 : 4;
  switch (row.Kind) {
    case pkText:
      if (row.Capacity == 0) return false;
      bytes = row.Capacity;
      kind = FieldKind::FixedText;
      return true;
    case pkInt:
    case pkHex:
    case pkList:
      bytes = intBytes;
      kind = FieldKind::Int;
      return true;
    case pkItemSelect:
      bytes = sizeof(ItemId);
      kind = FieldKind::Int;
      return true;
    case pkBool:
      bytes = sizeof(bool);
      kind = FieldKind::Bool;
      return true;
    case pkReal:
      bytes = sizeof(double);
      kind = FieldKind::Double;
      return true;
    case pkTextObject:
    case pkFont:
      // The variable is a string object without a fixed extent, so 0 bytes here does not mean that
      // the field is missing.
      bytes = 0;
      kind = FieldKind::Text;
      return true;
    default:
      // Folders, groups, actions and the kinds whose storage is not known here.
      return false;
  }
}

}  // namespace

bool TPropertyXItem::DescribeField(int field, FieldShape& shape) {
  // Remembers whether the table is made just for this query. One that already stands, perhaps in
  // use by an editor, is searched as it is and left in place.
  const bool built = !table_;
  if (built) {
    // Only types that show their rows have rows a user could have changed.
    if (!ItemTypes().HasFlag3(TypeId)) return false;
    BeginPropertyTable();
    // There is no editor here, so an override of BuildPropertyRows must cope with a null one.
    BuildPropertyRows(nullptr);
  }
  bool found = false;
  if (const PropertyRow* row = FindProperty(field)) {
    const std::ptrdiff_t start = FieldNoticeOffset(*row);
    if (start >= 0 && RowStorage(*row, shape.Bytes, shape.Kind)) {
      // Points at the item's variable and not into the table, so it remains usable after the
      // temporary rows are cleared below.
      shape.Data = row->Variable;
      shape.Start = static_cast<std::size_t>(start);
      // The row's own limit holds for a peer as for the user.
      if (shape.Kind == FieldKind::FixedText) shape.Limit = static_cast<std::size_t>(row->LimitA);
      found = true;
    }
  }
  if (built) ClearPropertyTable();
  return found;
}

void* TPropertyXItem::GetFieldData(int field) {
  FieldShape shape;
  return DescribeField(field, shape) ? shape.Data : nullptr;
}

// On false, `bytes` and `kind` are left as the caller had them.
bool TPropertyXItem::GetFieldExtent(int field, std::size_t& bytes, FieldKind& kind) {
  FieldShape shape;
  if (!DescribeField(field, shape)) return false;
  bytes = shape.Bytes;
  kind = shape.Kind;
  return true;
}

// 0 is also the start of a field at the beginning of the block; GetFieldExtent tells whether the
// field can be described at all.
std::size_t TPropertyXItem::GetFieldStart(int field) {
  FieldShape shape;
  return DescribeField(field, shape) ? shape.Start : 0;
}

std::size_t TPropertyXItem::GetFieldLimit(int field) {
  FieldShape shape;
  return DescribeField(field, shape) ? shape.Limit : 0;
}
