// The property item: an observable item with a table of at most 100 typed
// property rows that the property editor shows and edits, and the change
// protocol of an edit (check, modified mark, dependent rows, field-change
// notice, item-changed message, change events).
#pragma once

#include "items/FixedText.h"
#include "items/ItemFields.h"
#include "items/ObserverXItem.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

class TStrings;

// What the property items need of the property grid; the UI framework's grid
// implements it.
class IPropertyEditor {
 public:
  virtual ~IPropertyEditor() = default;
  // Shows or hides the row with `captionId`; 15440 when no row has it.
  virtual int SetFieldVisible(int captionId, bool visible) = 0;
  // The text colour of read-only rows (0x00BBGGRR).
  virtual void SetReadOnlyTextColor(std::uint32_t color) = 0;
};

// Row kinds.
enum : int {
  pkText = 1,         // char buffer, limit A the maximum length
  pkInt = 2,          // int32, limit A maximum, limit B minimum
  pkHex = 3,
  pkReal = 4,
  pkBool = 5,         // one-byte bool, state texts
  pkList = 6,         // int32 index into the entry list
  pkFolder = 7,       // char buffer holding a folder
  pkKind8 = 8,
  pkKind9 = 9,
  pkGroup = 10,
  pkKind11 = 11,
  pkTextObject = 12,  // AnsiString
  pkKind13 = 13,
  pkItemSelect = 14,  // ItemId, candidate list
  pkAction = 15,
  pkKind16 = 16,
  pkFont = 17,        // AnsiString, announced by its content
};

// Row flags.
constexpr DWORD pfGroupHead = 0x1;
constexpr DWORD pfGroupMember = 0x2;
constexpr DWORD pfReadOnly = 0x4;
constexpr DWORD pfNoAnnounce = 0x8;
constexpr DWORD pfNotShown = 0x10;
constexpr DWORD pfHex = 0x100;
constexpr DWORD pfMasked = 0x200;
constexpr DWORD pfHidden = 0x400;
constexpr DWORD pfExpanded = 0x800;
// Bits the property grid keeps on its own rows; an item may preset them.
constexpr DWORD pfCollapsed = 0x1000;      // hidden because its group head is collapsed
constexpr DWORD pfKeepBlanks = 0x2000;     // a committed text keeps its outer blanks
constexpr DWORD pfFontNoEffects = 0x10000; // the font chooser offers no colour or lines
constexpr DWORD pfInt8 = 0x20000;          // integer storage 8 bits wide (wins over pfInt16)
constexpr DWORD pfInt16 = 0x40000;         // integer storage 16 bits wide
constexpr DWORD pfUnsigned = 0x80000;      // narrow integer storage zero-extended
// The text names a file or folder: what is typed is judged as every path a
// user names (letters outside Windows-1252, blanks at a name's end refused
// by name), and kept with its blanks.
constexpr DWORD pfPath = 0x100000;

// Response flags, through which the hooks ask the editor for more work.
constexpr DWORD prfRebuild = 1;
constexpr DWORD prfRefresh = 2;
constexpr DWORD prfExpand = 4;
constexpr DWORD prfCollapse = 8;

constexpr int kMaxPropertyRows = 100;

struct PropertyRow {
  int CaptionId = 0;     // the row's identity
  ItemId OwnerId = 0;    // 0: the variable lies in the item that owns the table
  void* Variable = nullptr;
  int Kind = 0;
  DWORD Flags = 0;
  std::unique_ptr<AnsiString> CaptionText;  // shown instead of the caption id's text
  std::int32_t LimitA = 0;                  // text: the field's limit in characters; int: maximum
  std::size_t Capacity = 0;                 // text fields: the field's bytes
  std::int32_t LimitB = 0;                  // int: minimum
  double RealMin = 0, RealMax = 0;          // kind 4
  std::unique_ptr<AnsiString> TrueText;     // kind 5
  std::unique_ptr<AnsiString> FalseText;    // kind 5
  TStrings* List = nullptr;                 // kinds 6 and 14; owned by the item
};

// A peer may write exactly the fields that the item's own property rows
// announce when they change: a row bound in this item, neither read-only,
// masked nor kept from announcing, of a kind whose storage size is known.
class TPropertyXItem : public TObserverXItem, public TItemFieldAccess {
 public:
  class TOEChanging : public TObsEventData {};
  class TOEChanged : public TObsEventData {};

  TPropertyXItem(const AnsiString& name, int typeId, int idClass);
  ~TPropertyXItem() override;

  // The reset to defaults: a non-zero selector clears the modified flag.
  void ResetDefaults(int mask) override;

  // ---- hooks ----
  // 0 when the notice was posted, -1 otherwise. WM_ITEM_FIELD_CHANGE carries
  // the owner's id in wParam and in lParam a payload token (pkFieldChangeText)
  // whose text the main window takes.
  virtual int AnnounceFieldChange(int captionId, const char* value);
  virtual void PropertyText(int captionId, AnsiString& text, bool& accepted, DWORD& response);
  virtual void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor);
  virtual void PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor);
  virtual void FilterPropertyInput(int captionId, IPropertyEditor* editor, WORD& key, WORD shift,
                                   DWORD& response);
  virtual int GetFieldValue(int field, int arg);  // 15450
  virtual int SetFieldValue(int field, int arg);  // 15450
  virtual void CustomizeView(IPropertyEditor* editor);
  virtual void BuildPropertyRows(IPropertyEditor* editor);
  virtual void OnPropertyRowsLoaded(IPropertyEditor* editor);
  virtual bool IsProtected();

  // ---- the table ----
  void BeginPropertyTable();
  void ClearPropertyTable();
  bool HasPropertyTable() const { return table_ != nullptr; }
  int PropertyCount() const { return count_; }

  // Each adder appends one row; a row beyond the 100th, or before the first
  // BeginPropertyTable, is ignored.
  void AddPropertyGroup(int captionId, DWORD flags = 0, const char* caption = nullptr);
  // A text row edits a record's fixed text field: an entry over the field's
  // limit is refused by name (41122), never cut, and a kept one stored whole.
  void AddTextProperty(int captionId, TFixedTextRef field, DWORD flags = 0, ItemId owner = 0,
                       const char* caption = nullptr);
  void AddIntProperty(int captionId, std::int32_t minimum, std::int32_t maximum, std::int32_t* variable,
                      DWORD flags = 0, ItemId owner = 0, const char* caption = nullptr);
  void AddBoolProperty(int captionId, const char* falseText, const char* trueText, bool* variable,
                       DWORD flags = 0, ItemId owner = 0, const char* caption = nullptr);
  void AddBoolPropertyById(int captionId, int falseTextId, int trueTextId, bool* variable, DWORD flags = 0,
                           ItemId owner = 0, const char* caption = nullptr);
  void AddListProperty(int captionId, TStrings* entries, std::int32_t* index, DWORD flags = 0,
                       ItemId owner = 0, const char* caption = nullptr);
  template <std::size_t N>
  void AddFolderProperty(int captionId, char (&buffer)[N], DWORD flags = 0, ItemId owner = 0,
                         const char* caption = nullptr) {
    AddFolderBuffer(captionId, buffer, N, flags, owner, caption);
  }
  void AddFolderBuffer(int captionId, char* buffer, std::size_t capacity, DWORD flags = 0, ItemId owner = 0,
                       const char* caption = nullptr);
  void AddTextObjectProperty(int captionId, AnsiString* text, DWORD flags = 0, ItemId owner = 0,
                             const char* caption = nullptr);
  void AddItemSelectProperty(int captionId, TStrings* candidates, ItemId* id, DWORD flags = 0,
                             ItemId owner = 0, const char* caption = nullptr);
  void AddActionProperty(int captionId, void* variable, DWORD flags = 0, ItemId owner = 0,
                         const char* caption = nullptr);

  // The first row with the caption id, in the order of adding; null when none.
  PropertyRow* FindProperty(int captionId);
  // The first row (null without a table) and the row count.
  PropertyRow* GetPropertyTable(int& count);
  void MarkExpandedGroups(const int* captionIds, int count);

  // ---- the change protocol ----
  void ChangeProperty(int captionId, AnsiString& text, bool& accepted, DWORD& response);
  int PropertyChanged(int captionId, DWORD& response, IPropertyEditor* editor);
  // The notice "caption:offset:letter:value"; false for a kind that is not announced.
  bool FormatFieldChange(const PropertyRow* row, std::ptrdiff_t offset, const char* value, AnsiString& notice);
  const AnsiString& KeptText() const { return keptText_; }

  // ---- fields a peer may write, by caption id ----
  void* GetFieldData(int field) override;
  bool GetFieldExtent(int field, std::size_t& bytes, FieldKind& kind) override;
  std::size_t GetFieldStart(int field) override;
  std::size_t GetFieldLimit(int field) override;

 protected:
  // The offset the row's change notice names; negative when the row's notice
  // does not name this item's own storage.
  virtual std::ptrdiff_t FieldNoticeOffset(const PropertyRow& row);
  // Formats the notice of `row` at `offset` of `owner`'s record and posts it;
  // for items whose stored offsets are not their in-memory layout.
  int PostFieldChange(TCustomXItem* owner, const PropertyRow* row, std::ptrdiff_t offset, const char* value);

 private:
  // The next free row with its common fields filled and counted; null when the
  // table is not begun or full (the row is then silently left out).
  PropertyRow* AppendRow(int kind, int captionId, DWORD flags, ItemId owner, const char* caption);
  // The writable field of `field`'s row; false when there is none. Builds
  // the table for the look-up when the item has none, and drops it again.
  struct FieldShape {
    void* Data = nullptr;
    std::size_t Start = 0, Bytes = 0, Limit = 0;
    FieldKind Kind = FieldKind::Bytes;
  };
  bool DescribeField(int field, FieldShape& shape);

  std::unique_ptr<std::array<PropertyRow, kMaxPropertyRows>> table_;
  int count_ = 0;
  AnsiString keptText_;
};
