// The IEC 61131-3 elementary and generic types: their static tables, the
// lookups on them, and the checking and conversion of literal texts into the
// values and C initialisers the code generation writes. Every operation is
// static and keeps no state, so any thread may call it; only ResolveTypeCode
// reaches project data (through the lookup hook) and belongs to the GUI thread.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <string>
#include <functional>
#include <string_view>
#include <vector>

class TStrings;

struct TIECSizeClass {
  std::int32_t Code;
  char Letter;
  std::uint8_t Bits;
};

struct TIECElementaryType {
  std::int32_t Code;
  char Name[8];
  char StorageName[8];
  char SizeLetter;
  std::int32_t SizeClass;
  std::int32_t ClassMask;
  char CType[12];
  std::int32_t ByteSize;
  char ClassText[16];
  const char* LiteralExpression;
  std::int32_t SignedTwin;
  std::int32_t UnsignedTwin;
};

struct TIECGenericType {
  std::int32_t Code;
  char Name[16];
  std::int32_t ByteSize;
  std::int32_t Alignment;
};

// What ResolveTypeCode needs of a user data type: its derivation (0 direct,
// 1 subrange, 2 enumerated, 3 array, 4 structure) and the three base fields.
struct TIECUserTypeInfo {
  std::int32_t Derivation = 0;
  AnsiString DirectIec;   // base type name of a direct type
  std::int32_t SubIec = 0;  // base type code of a subrange
  AnsiString ArrayType;   // element type name of an array
};

// Finds a user data type by name, ignoring case; false when there is none.
// The project model registers it at start-up; without one no name resolves.
using TIECUserTypeLookup = std::function<bool(const AnsiString& name, TIECUserTypeInfo& info)>;

class TIECDataDef {
 public:
  virtual ~TIECDataDef() = default;

  static constexpr std::int32_t GenericTypeFlag = 0x100;
  static constexpr std::int32_t TypeClassMask = 0xFF;
  static constexpr std::int32_t TypeClassShift = 0;

  static constexpr int ElementaryTypeCount = 21;
  static constexpr int GenericTypeCount = 11;
  static constexpr int SizeClassRowCount = 7;
  static const TIECElementaryType ElementaryTypes[ElementaryTypeCount];
  static const TIECGenericType GenericTypes[GenericTypeCount];
  static const TIECSizeClass SizeClasses[SizeClassRowCount];

  // ---- lookups by code
  static AnsiString TypeName(int code);
  // The same without a copy, for a caller that only writes it out.
  static std::string_view TypeNameView(int code);
  static AnsiString CTypeName(int code);
  static AnsiString LiteralRegex(int code);
  static int TypeByteSize(int code);
  // The bytes the generated C gives a value of elementary type `code` and
  // the multiple of them it starts at: a STRING its length (`dimension`'s
  // ":n", else the longest) and a zero, a WSTRING the run-time library's
  // buffer of 16-bit units, any other type its size at a multiple of it.
  // The table's size of a text is no size its C has: a layout of the
  // device's memory asks here.
  struct Storage {
    int size = 0;
    int alignment = 0;
  };
  static Storage StorageOf(int code, const AnsiString& dimension = AnsiString());
  static int SizeClassOfType(int code);
  static char SizeLetterOfType(int code);
  static AnsiString GenericTypeName(int code);

  // An elementary type's name as the table spells it, for a name typed in any
  // letter case, IEC's long names included (TIME_OF_DAY is TOD, DATE_AND_TIME
  // is DT); any other text as it is.
  static AnsiString ElementaryTypeName(const AnsiString& typed);

  // ---- lookups by exact name (case counts, no trimming)
  static int TypeCode(const AnsiString& name);
  static int TypeByteSizeOfName(const AnsiString& name);
  static int GenericTypeCode(const AnsiString& name);
  static int GenericByteSizeOfName(const AnsiString& name);
  static int GenericAlignmentOfName(const AnsiString& name);

  // ---- direct-address size classes
  static int SizeClassCount();
  static int SizeClassAt(int index);
  static int SizeClassBits(int sizeClass);
  static int SizeClassBytes(int sizeClass);
  static char SizeLetter(int sizeClass);
  static int SizeClassOfLetter(char letter);

  // ---- pick lists (appended, never cleared)
  static void ListTypesInClass(TStrings* list, int classMask);
  static void ListGenericTypes(TStrings* list);

  // Elementary code of a type name, following a user data type one level.
  static int ResolveTypeCode(const AnsiString& name);
  // The registered lookup's answer for a user data type; false without one.
  static bool UserTypeInfo(const AnsiString& name, TIECUserTypeInfo& info);
  // Replaces the user data type lookup; an empty function removes it.
  static void SetUserTypeLookup(TIECUserTypeLookup lookup);

  // True when the whole text (up to its first zero byte) matches the pattern;
  // RegexSearch when it matches anywhere. A pattern the regular-expression
  // library cannot compile throws its exception on every call.
  static bool RegexFullMatch(const AnsiString& text, const AnsiString& pattern);
  static bool RegexSearch(const AnsiString& text, const AnsiString& pattern);

  // Locale-independent decimal text at single precision; 0 for no number.
  static float TextToReal(const AnsiString& text);

  // ---- STRING literals and lengths
  // A STRING literal's bytes, its $ escapes resolved; a $00 is refused
  // (kMsgZeroInText), since a text ends at its first zero on the device.
  // A "..." literal is read with its own escapes ($hhhh one character),
  // each character as its Windows-1252 byte. A character with none (one
  // the project's file held, kept as its mark, or a $hhhh) is refused
  // (kMsgNoStringCharacter) and given in `character`, when asked for.
  static AnsiString StringLiteralToC(AnsiString literal, int& errorId, char32_t* character = nullptr);
  // A WSTRING literal's UTF-16 code units: "..." with its $ escapes ($hhhh
  // a unit) and its characters, a kept one as its own unit; or '...' read
  // as a STRING literal's characters. False, with the message in `errorId`
  // (and the character at fault, as for StringLiteralToC), for no literal,
  // a zero unit or a character past the 16-bit ones (kMsgBeyondWString).
  static bool WStringLiteralUnits(AnsiString literal, std::u16string& units, int& errorId,
                                  char32_t* character = nullptr);
  // The parameters of a literal's message: the literal and, when a character
  // is at fault, that character as the texts hold it and its code point in
  // hex ("03A9").
  static std::vector<AnsiString> LiteralFaultParams(const AnsiString& literal, char32_t character);
  // The most characters a STRING holds, and the length of one declared without.
  static constexpr int kMaxStringLength = 246;
  // The most units a WSTRING holds, which takes no length of its own.
  static constexpr int kMaxWStringLength = 255;
  static int ParseStringLength(AnsiString dimension, int& length);

  // ---- start values written as constant expressions
  // A start value of integer literals alone under +, -, *, /, MOD, signs,
  // parentheses and the functions of those operators (ADD, SUB, MUL, DIV,
  // MOD, MOVE; for TIME, a duration literal times or divided by one such,
  // or MUL, MUL_TIME, DIV or DIV_TIME of them) is the one constant of its
  // exact value, as the same text in a body is: `literal` takes it as a
  // literal of `typeCode` (an integer's or a bit string's decimal, a real's
  // nearest value, a duration's microseconds; 0 for the integers of any
  // type). False for a lone literal, any other text, a step beyond 64 bits
  // (then `beyond`) or a division or remainder by zero (then `byZero`).
  static bool FoldedConstantLiteral(int typeCode, const AnsiString& text, AnsiString& literal, bool* beyond = nullptr,
                                    bool* byZero = nullptr);
  // A start value's text as its type's readers take it: folded where it is
  // such an expression of a type that has them, else as it is.
  static AnsiString StartValueText(int typeCode, const AnsiString& text);

  // ---- C initialisers
  static AnsiString LiteralToCInit(int typeCode, AnsiString literal, bool useDefault, int& errorId);
  static AnsiString NormalizeBoolLiteral(AnsiString literal);
  static AnsiString NormalizeIntegerLiteral(AnsiString literal, bool isSigned);
  static AnsiString NormalizeRealLiteral(AnsiString literal);

  // ---- temporal literals; values are microsecond counts
  static int ParseTimeLiteral(AnsiString text, double& days, double& hours, double& minutes, double& seconds,
                              double& milliseconds, int& sign);
  // 0, or 35209 when a whole part is beyond 64 bits. `microseconds` takes
  // what is left below the millisecond, rounded to the microsecond.
  static int NormalizeDurationParts(double days, double hours, double minutes, double seconds, double milliseconds,
                                    std::int64_t& d, std::int64_t& h, std::int64_t& m, std::int64_t& s,
                                    std::int64_t& ms, double* microseconds = nullptr);
  static int TemporalLiteralToMicroseconds(AnsiString text, std::int64_t& value);
  // A declaration's literal of the duration or date type `typeCode` (TIME,
  // DATE, TOD, DT) as LiteralToCInit reads it; 0, or the message id.
  static int TemporalLiteralValue(int typeCode, AnsiString literal, std::int64_t& value);
  // The same reading through the literal expressions alone; slower, and the
  // reference that the direct reading must agree with.
  static int TemporalLiteralToMicrosecondsByPattern(AnsiString text, std::int64_t& value);
  static bool CheckTimeLiteral(AnsiString text, int typeCode);
  static int ParseDateLiteral(AnsiString text, int& day, int& month, int& year);
  static int ParseTimeOfDayLiteral(AnsiString text, int& hour, int& minute, int& second, int& millisecond);
  static int ParseDateAndTimeLiteral(AnsiString text, int& day, int& month, int& year, int& hour, int& minute,
                                     int& second, int& millisecond);

  // ---- dimensions
  static int SplitDimension(const AnsiString& dimension, TStrings* ranges);
  static int ParseSubrange(const AnsiString& text, int& lower, int& upper);
  // The same reading through the range expression; slower, and the reference
  // that ParseSubrange must agree with.
  static int ParseSubrangeByPattern(const AnsiString& text, int& lower, int& upper);
  static int RangeLength(const AnsiString& text);
  static int ArrayElementCount(const AnsiString& dimension);
  static AnsiString DimensionToCArraySuffix(const AnsiString& dimension);
};
