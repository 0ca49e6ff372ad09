/*
 * Ties one grid row to a variable that its caller owns, and converts between that variable and the
 * texts and numbers the grid shows. An initialiser stores kind, id, flags, name and address; the
 * getters and setters then look at FKind before they touch FData, because the bare pointer says
 * nothing about the type behind it. A getter asked for the wrong kind, or without an address,
 * returns a neutral value (empty text, 0 or -1), and a setter leaves the variable alone.
 * GetDisplayText picks the getter that suits the kind.
 */
#include "ui/framework/PropEditorField.h"

#include <algorithm>
#include <cstring>

#include "core/MessageTexts.h"
#include "sys/StringList.h"
#include "ui/framework/PropValueTexts.h"

// Runs first in each initialiser, which then adds the address and the limits of its kind. The id
// must be a message id when no name is given.
void TPropEditorField::InitCommon(int kind, int id, DWORD flags, const char* name) {
  FKind = kind;
  FFieldId = id;
  FFlags = flags;
  // Only a null name falls back to the message; an empty name stays empty.
  FName = name ? AnsiString(name) : GetMessageText(id);
}

void TPropEditorField::InitGroup(int id, DWORD flags, const char* name) { InitCommon(pkGroup, id, flags, name); }

// The limit counts characters and the capacity counts bytes; TextField needs both to rebuild the
// reference. The const is cast away because SetValueText later writes through the same address.
void TPropEditorField::InitText(int id, TFixedTextRef field, const char* name, DWORD flags) {
  InitCommon(pkText, id, flags, name);
  FMaxLength = static_cast<std::int32_t>(field.Limit());
  FData = const_cast<void*>(field.Address());
  FCapacity = field.Bytes();
}

// pfHex alone chooses between the two integer kinds. The variable is untyped here: pfInt8 and
// pfInt16 tell GetIntValue and SetIntValue its width, and without either it must have four bytes.
void TPropEditorField::InitInteger(int id, std::int32_t minimum, const char* name, DWORD flags, void* variable,
                                   std::int32_t maximum) {
  InitCommon((flags & pfHex) ? pkHexInteger : pkInteger, id, flags, name);
  FMinValue = minimum;
  FMaxValue = maximum;
  FData = variable;
}

void TPropEditorField::InitColor(int id, std::uint32_t* variable, const char* name, DWORD flags) {
  InitCommon(pkColor, id, flags, name);
  FData = variable;
}

// Note the order: the maximum comes before the minimum, while InitInteger takes the minimum early
// and the maximum last. Swapped arguments would still compile.
void TPropEditorField::InitReal(int id, double* variable, const char* name, DWORD flags, double maximum,
                                double minimum) {
  InitCommon(pkReal, id, flags, name);
  FData = variable;
  FMaxReal = maximum;
  FMinReal = minimum;
}

void TPropEditorField::InitList(int id, TStrings* list, const char* name, DWORD flags, std::int32_t* variable) {
  InitCommon(pkList, id, flags, name);
  FList = list;
  FData = variable;
}

// Null texts become empty ones, since a string must not be built from a null pointer.
void TPropEditorField::InitTwoState(int id, const char* falseText, const char* name, DWORD flags, bool* variable,
                                    const char* trueText) {
  InitCommon(pkTwoState, id, flags, name);
  FFalseText = falseText ? falseText : "";
  FTrueText = trueText ? trueText : "";
  FData = variable;
}

void TPropEditorField::InitButton(int id, char* buffer, std::size_t capacity, const char* name, DWORD flags) {
  InitCommon(pkButton, id, flags, name);
  FData = buffer;
  FCapacity = capacity;
}

void TPropEditorField::InitAction(int id, AnsiString* text, const char* name, DWORD flags) {
  InitCommon(pkAction, id, flags, name);
  FData = text;
}

void TPropEditorField::InitFile(int id, AnsiString* text, const char* name, DWORD flags) {
  InitCommon(pkFile, id, flags, name);
  FData = text;
}

void TPropEditorField::InitItemSelect(int id, TStrings* list, const char* name, DWORD flags,
                                      std::int32_t* variable) {
  InitCommon(pkItemSelect, id, flags, name);
  FList = list;
  FData = variable;
}

void TPropEditorField::InitFont(int id, AnsiString* text, const char* name, DWORD flags) {
  InitCommon(pkFont, id, flags, name);
  FData = text;
}

// Zero for kinds other than text.
std::size_t TPropEditorField::TextLimit() const { return FKind == pkText ? static_cast<std::size_t>(FMaxLength) : 0; }

// String objects are copied out, a text field is read through its record reference, and a button's
// buffer is read directly. A button with capacity 0 is read up to its terminating zero, so the
// caller must supply one.
AnsiString TPropEditorField::GetValueText() const {
  if (!FData) return {};
  if (HoldsStringObject()) return *static_cast<const AnsiString*>(FData);
  if (!HoldsBuffer()) return {};
  if (FKind == pkText) return FCapacity ? TextField().Get() : AnsiString();
  const char* buffer = static_cast<const char*>(FData);
  // A buffer that lost its terminating zero is read no further than its size.
  return FCapacity ? AnsiString(buffer, strnlen(buffer, FCapacity)) : AnsiString(buffer);
}

void TPropEditorField::SetValueText(const AnsiString& text) {
  if (!FData) return;
  if (HoldsStringObject()) {
    *static_cast<AnsiString*>(FData) = text;
    return;
  }
  // A button's buffer is for display only: a set on that kind falls out here and writes nothing.
  if (FKind != pkText || FCapacity == 0) return;
  TextField().Set(text);
}

std::int32_t TPropEditorField::GetIntValue() const {
  if (!FData) return 0;
  // The low bit gives 0 or 1, which doubles as the position in the drop-down list, where the false
  // text comes first.
  if (FKind == pkTwoState) return *static_cast<const unsigned char*>(FData) & 1;
  if (FKind != pkInteger && FKind != pkHexInteger) return 0;
  // The width flag decides how many bytes are read, the sign flag how they are widened: a byte of
  // 0xFF gives 255 with pfUnsigned and -1 without. Copying the bytes works at any alignment of the
  // variable.
  if (FFlags & pfInt8) {
    std::uint8_t v;
    std::memcpy(&v, FData, 1);
    return (FFlags & pfUnsigned) ? static_cast<std::int32_t>(v) : static_cast<std::int8_t>(v);
  }
  if (FFlags & pfInt16) {
    std::uint16_t v;
    std::memcpy(&v, FData, 2);
    return (FFlags & pfUnsigned) ? static_cast<std::int32_t>(v) : static_cast<std::int16_t>(v);
  }
  // At full width pfUnsigned changes nothing, since the result is a signed 32-bit number anyway.
  std::int32_t v;
  std::memcpy(&v, FData, 4);
  return v;
}

// Writes exactly the width that GetIntValue reads, so bytes beside a narrow variable stay as they
// are. Higher bits are dropped without notice: 300 in a one-byte row is stored as 44. The range
// check belongs to the caller.
void TPropEditorField::SetIntValue(std::int32_t value) {
  if (!FData || (FKind != pkInteger && FKind != pkHexInteger)) return;
  if (FFlags & pfInt8) {
    const auto v = static_cast<std::uint8_t>(value);
    std::memcpy(FData, &v, 1);
  } else if (FFlags & pfInt16) {
    const auto v = static_cast<std::uint16_t>(value);
    std::memcpy(FData, &v, 2);
  } else {
    std::memcpy(FData, &value, 4);
  }
}

double TPropEditorField::GetRealValue() const {
  return (FData && FKind == pkReal) ? *static_cast<const double*>(FData) : 0.0;
}

void TPropEditorField::SetRealValue(double value) {
  if (FData && FKind == pkReal) *static_cast<double*>(FData) = value;
}

std::int32_t TPropEditorField::GetColorValue() const {
  return (FData && FKind == pkColor) ? static_cast<std::int32_t>(*static_cast<const std::uint32_t*>(FData)) : 0;
}

void TPropEditorField::SetColorValue(std::int32_t value) {
  if (FData && FKind == pkColor) *static_cast<std::uint32_t*>(FData) = static_cast<std::uint32_t>(value);
}

// The two list kinds store different things. A pkList variable holds the position itself; a
// pkItemSelect variable holds the number attached to the entry, which is searched for. With
// attached numbers 10, 20, 30 a stored 20 gives position 1. An unknown value gives -1, and of
// duplicates the first wins.
int TPropEditorField::GetListIndex() const {
  if (!FList || !FData) return -1;
  const std::int32_t stored = *static_cast<const std::int32_t*>(FData);
  if (FKind == pkList) return (stored >= 0 && stored < FList->Count()) ? stored : -1;
  if (FKind == pkItemSelect) {
    for (int i = 0; i < FList->Count(); ++i)
      if (static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(FList->Objects(i))) == stored) return i;
  }
  return -1;
}

// The reverse of GetListIndex. A pkList position is stored unchecked, -1 included.
void TPropEditorField::SetListIndex(int position) {
  if (!FData) return;
  if (FKind == pkList) {
    *static_cast<std::int32_t*>(FData) = position;
  } else if (FKind == pkTwoState) {
    // Only the two offered states are stored, as the one byte the item binds.
    if (position == 0 || position == 1) *static_cast<unsigned char*>(FData) = static_cast<unsigned char>(position);
  } else if (FKind == pkItemSelect) {
    // A position outside the list, or a missing list, stores 0.
    std::int32_t value = 0;
    if (FList && position >= 0 && position < FList->Count())
      value = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(FList->Objects(position)));
    *static_cast<std::int32_t*>(FData) = value;
  }
}

// Changes only the head's own flag and ignores other rows. Showing or hiding the members is the
// work of the grid's SetFieldExpanded.
void TPropEditorField::SetExpanded(bool expanded) {
  if (!(FFlags & pfGroupHead)) return;
  FFlags &= ~pfExpanded;
  if (expanded) FFlags |= pfExpanded;
}

AnsiString TPropEditorField::GetDisplayText() const {
  switch (FKind) {
    case pkText:
    case pkButton:
    case pkFile:
    case pkAction:
    case pkFont:
      return GetValueText();
    case pkInteger:
      return IntValueText(GetIntValue());
    case pkHexInteger:
      return HexValueText(GetIntValue());
    case pkReal:
      return RealValueText(GetRealValue());
    case pkColor:
      return IntValueText(GetColorValue());
    // A group's name is handed out as its value, while GetCaptionText returns nothing for it, so
    // the name is painted once, from the value column across both.
    case pkGroup:
      return FName;
    case pkTwoState:
      if (!FData) return {};
      return *static_cast<const unsigned char*>(FData) != 0 ? FTrueText : FFalseText;
    case pkList:
    case pkItemSelect: {
      // An index of 0 or more also proves that FList is set, as GetListIndex returns -1 without
      // it.
      const int index = GetListIndex();
      return index < 0 ? AnsiString() : FList->Strings(index);
    }
    default:
      return {};
  }
}

AnsiString TPropEditorField::GetCaptionText() const { return FKind == pkGroup ? AnsiString() : FName; }
