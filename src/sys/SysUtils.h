// Run-time library text helpers under the names the system's code uses:
// exceptions, Format, integer/float conversion, trimming, case, comparison
// and 1-based string editing. AnsiString holds Windows-1252 bytes.
#pragma once

#include "sys/WinTypes.h"

#include <concepts>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <type_traits>

// One argument of Format. Built implicitly from integers, floats, chars,
// strings and pointers, so that both Format("%d: %s", {n, name}) and
// Format("%d: %s", n, name) type-check at compile time; what is left to run
// time is matching the argument's kind to the conversion character.
class TVarRec {
public:
    enum Kind { vtInt, vtUInt, vtFloat, vtChar, vtString, vtPointer };

    TVarRec(char c) : kind_(vtChar), c_(c) {}
    TVarRec(bool b) : kind_(vtInt), i_(b ? 1 : 0) {}
    template <std::integral T>
        requires(!std::same_as<T, char> && !std::same_as<T, bool>)
    TVarRec(T v)
    {
        if constexpr (std::is_signed_v<T>) { kind_ = vtInt; i_ = v; }
        else { kind_ = vtUInt; u_ = v; }
        wide_ = sizeof(T) > 4;
    }
    template <class T>
        requires std::is_enum_v<T>
    TVarRec(T v) : TVarRec(static_cast<std::underlying_type_t<T>>(v)) {}
    TVarRec(double v) : kind_(vtFloat), f_(v) {}
    TVarRec(long double v) : kind_(vtFloat), f_(static_cast<double>(v)) {}
    TVarRec(float v) : kind_(vtFloat), f_(v) {}
    TVarRec(const char* s) : kind_(vtString), s_(s ? s : "") {}
    TVarRec(const AnsiString& s) : kind_(vtString), s_(s.c_str()), len_(s.size()) {}
    TVarRec(const void* p) : kind_(vtPointer), p_(p) {}
    TVarRec(std::nullptr_t) : kind_(vtPointer), p_(nullptr) {}

    Kind kind() const { return kind_; }
    bool isWide() const { return wide_; }   // a 64-bit integer: %x/%u show 64 bits
    std::int64_t asInt() const { return i_; }
    std::uint64_t asUInt() const { return u_; }
    double asFloat() const { return f_; }
    char asChar() const { return c_; }
    const void* asPointer() const { return p_; }
    AnsiString asString() const;   // vtString only

private:
    Kind kind_;
    union {
        std::int64_t i_;
        std::uint64_t u_;
        double f_;
        char c_;
        const char* s_;   // borrowed: a TVarRec lives only for the Format call
        const void* p_;
    };
    std::size_t len_ = std::size_t(-1);   // -1: s_ is NUL-terminated
    bool wide_ = false;
};

// ---- exceptions ----------------------------------------------------------

class Exception : public std::exception {
public:
    explicit Exception(const AnsiString& msg) : Message(msg) {}
    Exception(const AnsiString& fmt, std::initializer_list<TVarRec> args);
    const char* what() const noexcept override { return Message.c_str(); }
    AnsiString Message;
};

#define ORV_DECLARE_EXCEPTION(Name, Base)                                      \
    class Name : public Base {                                                 \
    public:                                                                    \
        using Base::Base;                                                      \
    }

ORV_DECLARE_EXCEPTION(EConvertError, Exception);
ORV_DECLARE_EXCEPTION(EStringListError, Exception);
ORV_DECLARE_EXCEPTION(EStreamError, Exception);
ORV_DECLARE_EXCEPTION(EFOpenError, EStreamError);
ORV_DECLARE_EXCEPTION(EFCreateError, EStreamError);
ORV_DECLARE_EXCEPTION(EReadError, EStreamError);
ORV_DECLARE_EXCEPTION(EWriteError, EStreamError);

// ---- locale-ish settings (process-wide, like the run-time library's) -----

extern char DecimalSeparator;    // '.'
extern char ThousandSeparator;   // ','
extern AnsiString CurrencyString;   // "$"
extern int CurrencyDecimals;        // 2

// ---- Format ----------------------------------------------------------------
//
// "%" ["index:"] ["-"] [width] ["." precision] type, with '*' for index, width
// or precision taking the next argument. Types (either case; hex digits are
// upper case for %x too, as in the run-time library):
//   d u x   integers; precision = minimum digits
//   s c     strings / a char; precision = maximum chars for s
//   f n m   fixed, with thousands, currency; precision = decimals (2 default)
//   e g     scientific / shortest; precision = significant digits (15)
//   p       a pointer as hex
// Floats round half away from zero on their decimal digits. Integers are also
// accepted where a float is expected. A missing argument or one of the wrong
// kind raises EConvertError ("No argument for format '<fmt>'" / "Format
// '<fmt>' invalid or incompatible with argument"), as the run-time library does.

AnsiString Format(const AnsiString& fmt, std::initializer_list<TVarRec> args);
AnsiString FormatArgs(const AnsiString& fmt, const TVarRec* args, int count);

template <class... A>
AnsiString Format(const AnsiString& fmt, const A&... args)
{
    if constexpr (sizeof...(A) == 0) {
        return FormatArgs(fmt, nullptr, 0);
    } else {
        const TVarRec recs[] = {TVarRec(args)...};
        return FormatArgs(fmt, recs, int(sizeof...(A)));
    }
}

// C printf semantics (the AnsiString::sprintf the code also uses).
AnsiString FormatPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- numbers ---------------------------------------------------------------

AnsiString IntToStr(std::int64_t v);
AnsiString UIntToStr(std::uint64_t v);
// Every value of the 64-bit signed and unsigned ranges at once, whole: IntToStr
// would take a __int128 as an int64_t and drop its high bits.
AnsiString Int128ToStr(__int128 v);
template <std::integral T>
    requires(!std::same_as<T, std::int64_t>)
AnsiString IntToStr(T v)
{
    if constexpr (std::is_signed_v<T>) return IntToStr(std::int64_t(v));
    else return UIntToStr(std::uint64_t(v));
}

// Upper-case hex, at least `digits` digits. Negative values show their two's
// complement in the width of their type (32 bits for int, 64 for int64).
AnsiString IntToHex(std::uint64_t v, int digits);
template <std::integral T>
    requires(!std::same_as<T, std::uint64_t>)
AnsiString IntToHex(T v, int digits)
{
    using U = std::make_unsigned_t<T>;
    return IntToHex(std::uint64_t(U(v)), digits);
}

// Leading blanks, a sign, decimal digits or '$'/'x'/'0x' hex; nothing after.
// Hex may use the full width (StrToInt("$FFFFFFFF") == -1).
int StrToInt(const AnsiString& s);                 // EConvertError
std::int64_t StrToInt64(const AnsiString& s);      // EConvertError
int StrToIntDef(const AnsiString& s, int def);
std::int64_t StrToInt64Def(const AnsiString& s, std::int64_t def);
bool TryStrToInt(const AnsiString& s, int& value);
bool TryStrToInt64(const AnsiString& s, std::int64_t& value);

// 15 significant digits, shortest form, DecimalSeparator.
AnsiString FloatToStr(double v);
// Blanks around, sign, digits with DecimalSeparator, exponent.
double StrToFloat(const AnsiString& s);            // EConvertError
double StrToFloatDef(const AnsiString& s, double def);
bool TryStrToFloat(const AnsiString& s, double& value);

// ---- trimming and case -----------------------------------------------------

AnsiString Trim(const AnsiString& s);        // removes chars <= ' ' at both ends
AnsiString TrimLeft(const AnsiString& s);
AnsiString TrimRight(const AnsiString& s);

AnsiString UpperCase(const AnsiString& s);   // ASCII letters only
AnsiString LowerCase(const AnsiString& s);
AnsiString AnsiUpperCase(const AnsiString& s);   // Windows-1252 letters too
AnsiString AnsiLowerCase(const AnsiString& s);
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);

// Ordinal: byte order, ASCII case folded for *Text. Result <0, 0, >0.
int CompareStr(const AnsiString& a, const AnsiString& b);
int CompareText(const AnsiString& a, const AnsiString& b);
bool SameText(const AnsiString& a, const AnsiString& b);
// Linguistic, like the user locale's sort order: punctuation before digits
// before letters, accented letters beside their base letter; ties broken by
// accent, then (AnsiCompareStr only) lower case before upper case.
int AnsiCompareStr(const AnsiString& a, const AnsiString& b);
int AnsiCompareText(const AnsiString& a, const AnsiString& b);
bool AnsiSameText(const AnsiString& a, const AnsiString& b);   // 1252 case-insensitive equality
bool AnsiSameStr(const AnsiString& a, const AnsiString& b);

// ---- replacing and 1-based editing ------------------------------------------

enum TReplaceFlag { rfReplaceAll, rfIgnoreCase };

// A set of TReplaceFlag: TReplaceFlags{rfReplaceAll} or TReplaceFlags() << rfIgnoreCase.
class TReplaceFlags {
public:
    TReplaceFlags() = default;
    TReplaceFlags(std::initializer_list<TReplaceFlag> flags)
    {
        for (TReplaceFlag f : flags) *this << f;
    }
    TReplaceFlags& operator<<(TReplaceFlag f) { bits_ |= 1u << f; return *this; }
    TReplaceFlags& operator>>(TReplaceFlag f) { bits_ &= ~(1u << f); return *this; }
    bool Contains(TReplaceFlag f) const { return bits_ & (1u << f); }

private:
    unsigned bits_ = 0;
};

AnsiString StringReplace(const AnsiString& s, const AnsiString& oldPattern,
                         const AnsiString& newPattern, TReplaceFlags flags);

int Pos(const AnsiString& sub, const AnsiString& s);   // 1-based; 0 when absent or sub empty
int PosEx(const AnsiString& sub, const AnsiString& s, int offset = 1);
int AnsiPos(const AnsiString& sub, const AnsiString& s);
AnsiString Copy(const AnsiString& s, int index, int count);   // clamped to the string
void Delete(AnsiString& s, int index, int count);
void Insert(const AnsiString& sub, AnsiString& s, int index);
AnsiString StringOfChar(char ch, int count);

AnsiString QuotedStr(const AnsiString& s);                    // 'it''s'
AnsiString AnsiQuotedStr(const AnsiString& s, char quote);
// s in double quotes with C's escapes: '"' and '\\' after a backslash, CR, LF
// and tab as \r, \n and \t, any other control character as \xnn. The text
// stays on one line and reads back as it is: how a message shows a name that
// may hold anything, and how the registry file stores its texts.
AnsiString EscapedQuotedStr(const AnsiString& s);
// Takes the quoted text from the front of s (doubled quotes become one);
// s itself when s is not a quoted text.
AnsiString AnsiDequotedStr(const AnsiString& s, char quote);
// The quoted text at s[pos] (0-based); pos moves past the closing quote.
// Empty when s[pos] is not the quote.
AnsiString AnsiExtractQuotedStr(const AnsiString& s, std::size_t& pos, char quote);

// A tool's main: runs `run`, and says on stderr, as "<tool>: <what>", any
// exception that leaves it, ending with `failureStatus` rather than an abort.
// The standard descriptors are held first (HoldStandardDescriptors), and a
// lost stdout is said at the end (EndStdout).
int RunToolMain(const char* tool, int failureStatus, int (*run)(int, char**), int argc, char** argv);

// Why `value` (nullptr: none was given) is no value for a tool's `option`
// that needs one, as "<option> needs a value, and ..."; "" when it is one.
// An empty or blank value (a script's unset variable) names nothing, and an
// argument that begins with `optionPrefix` is the next option, which would
// be lost as the value.
std::string ToolOptionValueProblem(const std::string& option, const char* value, const char* optionPrefix = "--");

// Before a program opens any file: a standard descriptor it was started
// without (`prog >&-`) would be the next file opened, and a print would land
// in it. stdin and stderr get /dev/null; stdout gets /dev/full, whose writes
// fail, so that what the program prints there is known to be lost.
void HoldStandardDescriptors();
// At a program's start, before its work: the heap set for a program that
// makes and frees millions of small blocks (a build of a large project).
void TuneHeap();
// What the heap holds free goes back to the system: the calling thread's
// part of it, with the fast heap, which keeps each thread's blocks apart.
// After a large document went (a project closed), not in a build's loops.
void ReturnFreedMemory();
// While one stands, on any thread, what is freed goes back to the system as
// it is freed, and at its end what the calling thread holds free: for a
// large document freed at once (a project closed). The fast heap leaves a
// freed page in place for a moment, to be made again by the next
// allocations, which a window idle after a close never makes; a collect
// alone gives back only whole empty segments, not the pages freed inside
// segments that still hold something.
class TReturnedFrees {
 public:
  TReturnedFrees();
  ~TReturnedFrees();
  TReturnedFrees(const TReturnedFrees&) = delete;
  TReturnedFrees& operator=(const TReturnedFrees&) = delete;
};
// `utf8` onto stdout, flushed; false, the loss noted, when it could not be
// written whole (a full disk, a pipe whose reader has gone, a closed stdout).
bool WriteStdout(const std::string& utf8);
// The end of a program that printed on stdout: what it could not write there
// is said on stderr, once, as "<program>: ..." with the reason, and the
// status becomes 1 if it was 0; `status` otherwise.
int EndStdout(const char* program, int status);
