// One row of the property grid: a caption, a kind, flags and the address of
// the variable that holds the value. The row never copies the value, so a
// repaint shows the variable as it is and a committed edit lands in it at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "items/PropertyXItem.h"

class TStrings;

// Row kinds beyond the item table's names.
constexpr int pkInteger = pkInt;
constexpr int pkHexInteger = pkHex;
constexpr int pkButton = pkFolder;
constexpr int pkColor = pkKind8;
constexpr int pkFile = pkTextObject;
constexpr int pkTwoState = pkKind16;

constexpr DWORD pfInvisibleMask = pfHidden | pfCollapsed;

class TPropEditorField {
 public:
  TPropEditorField() = default;

  // Exactly one initialiser is applied to a fresh row. A null name takes the
  // text of the message whose id is the field id.
  void InitGroup(int id, DWORD flags, const char* name);
  // A record's text field: a commit keeps the text whole (the item refused
  // one over the field's limit before, in words).
  void InitText(int id, TFixedTextRef field, const char* name, DWORD flags);
  void InitInteger(int id, std::int32_t minimum, const char* name, DWORD flags, void* variable, std::int32_t maximum);
  void InitColor(int id, std::uint32_t* variable, const char* name, DWORD flags);
  void InitReal(int id, double* variable, const char* name, DWORD flags, double maximum, double minimum);
  void InitList(int id, TStrings* list, const char* name, DWORD flags, std::int32_t* variable);
  // The state lives in one byte (the items' `bool`).
  void InitTwoState(int id, const char* falseText, const char* name, DWORD flags, bool* variable,
                    const char* trueText);
  void InitButton(int id, char* buffer, std::size_t capacity, const char* name, DWORD flags);
  void InitAction(int id, AnsiString* text, const char* name, DWORD flags);
  void InitFile(int id, AnsiString* text, const char* name, DWORD flags);
  void InitItemSelect(int id, TStrings* list, const char* name, DWORD flags, std::int32_t* variable);
  void InitFont(int id, AnsiString* text, const char* name, DWORD flags);

  // Texts of kinds 1 and 7 (character buffers) and 12, 15, 17 (string objects).
  AnsiString GetValueText() const;
  void SetValueText(const AnsiString& text);
  std::int32_t GetIntValue() const;
  void SetIntValue(std::int32_t value);
  double GetRealValue() const;
  void SetRealValue(double value);
  std::int32_t GetColorValue() const;
  void SetColorValue(std::int32_t value);
  int GetListIndex() const;
  void SetListIndex(int position);
  void SetExpanded(bool expanded);

  AnsiString GetDisplayText() const;
  AnsiString GetCaptionText() const;

  bool IsVisible() const { return (FFlags & pfInvisibleMask) == 0; }
  // The most characters a text row's field holds.
  std::size_t TextLimit() const;

  DWORD FFlags = 0;
  int FFieldId = 0;
  void* FData = nullptr;
  AnsiString FName;
  AnsiString FTrueText;
  AnsiString FFalseText;
  std::int32_t FMaxLength = 0;  // text: the field's limit in characters
  std::size_t FCapacity = 0;    // text, button: the field's bytes
  std::int32_t FMaxValue = 0;
  std::int32_t FMinValue = 0;
  double FMaxReal = 0;
  double FMinReal = 0;
  int FKind = pkText;
  TStrings* FList = nullptr;

 private:
  void InitCommon(int kind, int id, DWORD flags, const char* name);
  bool HoldsStringObject() const { return FKind == pkFile || FKind == pkAction || FKind == pkFont; }
  bool HoldsBuffer() const { return FKind == pkText || FKind == pkButton; }
  TFixedTextRef TextField() const {
    return TFixedTextRef::InRecord(FData, 0, FCapacity, static_cast<std::size_t>(FMaxLength));
  }
};
