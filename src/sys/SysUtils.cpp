/*
 * Gives the program its text routines (formatting, parsing, trimming, case, collation, search,
 * quoting) and, at the end, heap and standard-output helpers for command-line tools. Finite floats
 * take one path out: toDecimal yields 17 digits, roundDigits cuts them, and a fixed, exponent or
 * general layout places the point. Integer parsing goes through parseInt, with Try, raising and
 * default forms around it. RunToolMain ties the output helpers together: the standard descriptors
 * are held first, the tool runs, and EndStdout settles the exit status.
 */
#include "sys/SysUtils.h"
#include "sys/Encoding.h"
#include "sys/ToolNumber.h"

#include <fcntl.h>
#if __has_include(<mimalloc.h>)
#include <mimalloc.h>
// Linked into the programs only (not the sanitizers' builds, not a library
// another program loads): absent, there is no heap of ours to set.
#pragma weak mi_option_set_default
#pragma weak mi_collect
#pragma weak mi_option_get
#pragma weak mi_option_set
#define ORV_HEAP_OPTIONS 1
#endif
#include <malloc.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// Used both to write floats and to read them in TryStrToFloat, so a text reads back only under the
// separator it was written with. No lock guards these settings.
char DecimalSeparator = '.';
char ThousandSeparator = ',';
AnsiString CurrencyString = "$";
int CurrencyDecimals = 2;

AnsiString TVarRec::asString() const
{
    if (kind_ != vtString) return AnsiString();
    // A length of size_t(-1) marks a NUL-terminated text; any other length is taken as given, so
    // zero bytes inside the text are kept.
    return len_ == std::size_t(-1) ? AnsiString(s_) : AnsiString(s_, len_);
}

// A format that does not fit its arguments makes Format throw EConvertError from here, in place of
// the exception being built.
Exception::Exception(const AnsiString& fmt, std::initializer_list<TVarRec> args)
    : Message(Format(fmt, args))
{
}

// ---- float digits ----------------------------------------------------------

namespace {

// v (finite, > 0) as decimal digits d1 d2 ... with v = d1.d2d3... * 10^exp.
// 17 digits hold every double exactly enough; rounding to fewer digits is done
// on this text, half away from zero, as the run-time library does.
struct Decimal {
    std::string digits;   // no leading zero, at least one digit; "0" for zero
    // Power of ten of the first digit: 123.45 has the digits 12345... and exp 2.
    int exp = 0;
};

Decimal toDecimal(double v)
{
    Decimal d;
    if (v == 0) {
        d.digits = "0";
        return d;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.16e", v);   // d.dddddddddddddddde±xx
    const char* e = std::strchr(buf, 'e');
    d.exp = std::atoi(e + 1);
    // Copying digits alone drops the decimal point, whichever character the C locale prints for
    // it.
    for (const char* p = buf; p < e; ++p)
        if (*p >= '0' && *p <= '9') d.digits += *p;
    return d;
}

// Keeps `keep` digits (may be <= 0), rounding half up on the next digit.
void roundDigits(Decimal& d, int keep)
{
    if (keep >= int(d.digits.size())) return;
    // The first digit lies at least one place below the rounding position, so it cannot round up:
    // 0.0004 at two decimals has exp -4 and keep -1.
    if (keep < 0) {
        d.digits = "0";
        d.exp = 0;
        return;
    }
    // With keep 0 the first digit alone decides: 0.006 at two decimals rounds up to 0.01, 0.004
    // falls to zero.
    bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
        if (i >= 0) {
            ++d.digits[i];
        } else {
            // The carry ran out of the front, so the number gains a leading 1, loses its last
            // digit to keep the length, and moves up a power of ten: 9.996 kept to three digits
            // goes from 999 to 000 to 100 with exp 1. With keep 0 the pop removes the 1 again,
            // hence the test below.
            d.digits.insert(d.digits.begin(), '1');
            d.digits.pop_back();
            ++d.exp;
            if (d.digits.empty()) d.digits = "1";
        }
    }
    // Only keep 0 without a carry gets here with nothing left: the value rounded to zero.
    if (d.digits.empty()) {
        d.digits = "0";
        d.exp = 0;
    }
}

AnsiString nonFinite(double v)
{
    // NaN is tested first because v < 0 is false for it, and it would come out as INF.
    if (std::isnan(v)) return "NAN";
    return v < 0 ? "-INF" : "INF";
}

AnsiString groupThousands(const AnsiString& intPart)
{
    // A zero character as separator switches grouping off.
    if (!ThousandSeparator) return intPart;
    AnsiString out;
    int n = int(intPart.size());
    for (int i = 0; i < n; ++i) {
        // n - i is the number of digits still to come, so 1234567 breaks before the 2 and before
        // the 5.
        if (i > 0 && (n - i) % 3 == 0) out += ThousandSeparator;
        out += intPart[i];
    }
    return out;
}

// Fixed notation without sign; `thousands` groups the integer part.
AnsiString fixedText(double v, int decimals, bool thousands, bool& isZero)
{
    Decimal d = toDecimal(std::fabs(v));
    // exp + 1 digits stand before the point, so this keeps those and `decimals` more: 123.456 at
    // two decimals keeps five digits and becomes 12346. For a small value the count can be zero or
    // negative.
    roundDigits(d, d.exp + 1 + decimals);
    // Reported to the caller, which must not put a minus before a value that rounded to zero.
    isZero = d.digits == "0";
    AnsiString intPart, frac;
    // Read after the rounding, since a carry may have raised exp. It is zero or negative for
    // values below 1.
    int intDigits = d.exp + 1;
    // Places beyond the digits held are filled with zeros, as in the tail of 1e20.
    for (int i = 0; i < intDigits; ++i) intPart += i < int(d.digits.size()) ? d.digits[i] : '0';
    if (intPart.empty()) intPart = "0";
    for (int i = 0; i < decimals; ++i) {
        // k is negative for zeros between the point and the first digit: 0.05 has intDigits -1, so
        // its decimals look up k = -1, giving 0, and k = 0, giving 5.
        int k = intDigits + i;
        frac += (k >= 0 && k < int(d.digits.size())) ? d.digits[k] : '0';
    }
    if (isZero) intPart = "0";
    if (thousands) intPart = groupThousands(intPart);
    return decimals > 0 ? intPart + DecimalSeparator + frac : intPart;
}

AnsiString exponentText(int exp, bool alwaysSign, int minDigits)
{
    AnsiString s = "E";
    if (exp < 0) s += '-';
    else if (alwaysSign) s += '+';
    AnsiString n = std::to_string(std::abs(exp));
    // Pads only: exponent 5 with three digits gives 005, while a longer exponent stays whole.
    if (int(n.size()) < minDigits) n.insert(0, minDigits - n.size(), '0');
    return s + n;
}

AnsiString formatFixed(double v, int decimals, bool thousands)
{
    if (!std::isfinite(v)) return nonFinite(v);
    bool zero;
    AnsiString s = fixedText(v, decimals, thousands, zero);
    // -0.001 at two decimals prints 0.00, without the minus.
    return (v < 0 && !zero) ? "-" + s : s;
}

AnsiString formatExponent(double v, int precision)
{
    if (!std::isfinite(v)) return nonFinite(v);
    // precision counts all significant digits, the one before the point included: 1234.5 with
    // precision 4 gives 1.235E+003.
    precision = std::clamp(precision, 1, 17);
    Decimal d = toDecimal(std::fabs(v));
    roundDigits(d, precision);
    // Zero arrives as a single digit, so it needs filling up to the precision; a longer number was
    // already cut to it.
    d.digits.resize(precision, '0');
    AnsiString s = v < 0 ? "-" : "";
    s += d.digits[0];
    if (precision > 1) s += DecimalSeparator + d.digits.substr(1);
    if (d.digits == AnsiString(precision, '0')) d.exp = 0;
    return s + exponentText(d.exp, true, 3);
}

AnsiString formatGeneral(double v, int precision, int expDigits)
{
    if (!std::isfinite(v)) return nonFinite(v);
    precision = std::clamp(precision, 1, 17);
    Decimal d = toDecimal(std::fabs(v));
    roundDigits(d, precision);
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    // Returns before the sign is looked at, so a zero is a bare 0.
    if (d.digits == "0") return "0";
    AnsiString s = v < 0 ? "-" : "";
    int n = int(d.digits.size());
    // Fixed notation covers exponents from -5 up to precision - 1. With 15 digits, 0.00001 stays
    // as it is, while 0.000001 becomes 1E-6 and 1e15 becomes 1E15.
    if (d.exp >= precision || d.exp < -5) {
        s += d.digits[0];
        if (n > 1) s += DecimalSeparator + d.digits.substr(1);
        return s + exponentText(d.exp, false, expDigits);
    }
    if (d.exp < 0) {
        s += '0';
        s += DecimalSeparator;
        // One zero fewer than the size of the exponent: 0.00123 has exp -3 and takes two zeros
        // after the point.
        s.append(-d.exp - 1, '0');
        return s + d.digits;
    }
    int intDigits = d.exp + 1;
    // The trailing zeros removed above come back for whole numbers: 1200 is held as 12 with exp 3
    // and gets two zeros.
    if (n <= intDigits) return s + d.digits + AnsiString(intDigits - n, '0');
    return s + d.digits.substr(0, intDigits) + DecimalSeparator + d.digits.substr(intDigits);
}

AnsiString hexText(std::uint64_t v, int minDigits)
{
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    AnsiString s(buf, n);
    // minDigits pads but does not cut: a longer value keeps all its digits.
    if (int(s.size()) < minDigits) s.insert(0, minDigits - s.size(), '0');
    return s;
}

// A negative integer shown unsigned, in the width of its type.
std::uint64_t asUnsigned(const TVarRec& a)
{
    std::int64_t v = a.asInt();
    // A 32-bit -1 becomes FFFFFFFF here; a wide one goes on to the 64-bit cast and becomes sixteen
    // F digits.
    if (!a.isWide() && v < 0 && v >= std::numeric_limits<std::int32_t>::min()) return std::uint32_t(v);
    return std::uint64_t(v);
}

}   // namespace

// ---- Format ----------------------------------------------------------------

AnsiString FormatArgs(const AnsiString& fmt, const TVarRec* args, int count)
{
    // Both helpers throw, so nothing after a call to them runs; the return in floatArg is there
    // only to give the lambda a value on every path.
    auto invalid = [&]() { throw EConvertError("Format '" + fmt + "' invalid or incompatible with argument"); };
    auto missing = [&]() { throw EConvertError("No argument for format '" + fmt + "'"); };

    AnsiString out;
    int next = 0;
    const std::size_t n = fmt.size();
    std::size_t i = 0;

    auto takeArg = [&]() -> const TVarRec& {
        // next may come from an explicit index, so it is checked on every take. Plain specifiers
        // go on after an indexed one: "%1:s %s" takes arguments 1 and 2.
        if (next < 0 || next >= count) missing();
        return args[next++];
    };
    // digits or '*'; -1 when neither
    auto number = [&]() -> int {
        if (i < n && fmt[i] == '*') {
            // A star uses up an argument, in the order in which the stars stand. A negative value
            // is passed on: as a width it has no effect, as a precision it becomes 0.
            ++i;
            const TVarRec& a = takeArg();
            if (a.kind() == TVarRec::vtInt) return int(a.asInt());
            if (a.kind() == TVarRec::vtUInt) return int(a.asUInt());
            invalid();
        }
        if (i >= n || fmt[i] < '0' || fmt[i] > '9') return -1;
        long v = 0;
        while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
            // The cap of 1,048,576 keeps a long run of digits from overflowing, and also bounds
            // the padding that digits in the format can ask for.
            v = std::min<long>(v * 10 + (fmt[i] - '0'), 1 << 20);
            ++i;
        }
        return int(v);
    };

    while (i < n) {
        char c = fmt[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i >= n) invalid();
        if (fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // optional "index:"
        std::size_t save = i;
        // Digits here may be an index or a width, and only a colon after them tells. "%5d" is read
        // as 5, finds no colon, and is rewound to be read again as the width. The argument
        // position is restored as well.
        int saveNext = next;
        // A star without a colon is the width. Reading it here would use up its argument too
        // early, so it is left for the width step.
        if (fmt[i] != '*' || (i + 1 < n && fmt[i + 1] == ':')) {
            int idx = number();
            if (idx >= 0 && i < n && fmt[i] == ':') {
                ++i;
                next = idx;
            } else {
                i = save;
                next = saveNext;
            }
        }
        bool left = false;
        if (i < n && fmt[i] == '-') {
            left = true;
            ++i;
        }
        int width = number();
        int prec = -1;
        if (i < n && fmt[i] == '.') {
            ++i;
            prec = number();
            // A point with no digits after it means precision 0, so "%.f" prints no decimals.
            if (prec < 0) prec = 0;
        }
        if (i >= n) invalid();
        char type = fmt[i++];
        if (type >= 'a' && type <= 'z') type = char(type - 32);

        AnsiString field;
        // Taken after width and precision so that their stars get their arguments first: "%*d"
        // with 5 and 42 pads 42 to five characters.
        const TVarRec& a = takeArg();
        auto kind = a.kind();
        bool isInt = kind == TVarRec::vtInt || kind == TVarRec::vtUInt;
        auto floatArg = [&]() -> double {
            if (kind == TVarRec::vtFloat) return a.asFloat();
            if (kind == TVarRec::vtInt) return double(a.asInt());
            if (kind == TVarRec::vtUInt) return double(a.asUInt());
            invalid();
            return 0;
        };
        switch (type) {
        case 'D': {
            if (!isInt) invalid();
            bool neg = kind == TVarRec::vtInt && a.asInt() < 0;
            // Negated as an unsigned number, because the lowest 64-bit integer has no positive
            // counterpart in its own type.
            std::uint64_t mag = kind == TVarRec::vtUInt ? a.asUInt()
                                : neg ? std::uint64_t(0) - std::uint64_t(a.asInt())
                                      : std::uint64_t(a.asInt());
            field = std::to_string(mag);
            // For integers precision is the least number of digits. The zeros go in before the
            // sign does, so -5 under "%.3d" gives -005.
            if (prec > int(field.size())) field.insert(0, prec - field.size(), '0');
            if (neg) field.insert(0, 1, '-');
            break;
        }
        case 'U':
        case 'X': {
            if (!isInt) invalid();
            std::uint64_t v = kind == TVarRec::vtUInt ? a.asUInt() : asUnsigned(a);
            field = type == 'U' ? AnsiString(std::to_string(v)) : hexText(v, 0);
            if (prec > int(field.size())) field.insert(0, prec - field.size(), '0');
            break;
        }
        case 'S':
            if (kind == TVarRec::vtString) field = a.asString();
            else if (kind == TVarRec::vtChar) field = AnsiString(1, a.asChar());
            else invalid();
            // For text precision is a maximum, counted in bytes.
            if (prec >= 0 && prec < int(field.size())) field.resize(prec);
            break;
        case 'C':
            if (kind == TVarRec::vtChar) field = AnsiString(1, a.asChar());
            else if (isInt) field = AnsiString(1, char(kind == TVarRec::vtInt ? a.asInt() : a.asUInt()));
            else invalid();
            break;
        case 'F': field = formatFixed(floatArg(), prec < 0 ? 2 : prec, false); break;
        case 'N': field = formatFixed(floatArg(), prec < 0 ? 2 : prec, true); break;
        // For E and G precision means significant digits, not decimals, and 15 is the default.
        case 'E': field = formatExponent(floatArg(), prec < 0 ? 15 : prec); break;
        case 'G': field = formatGeneral(floatArg(), prec < 0 ? 15 : prec, 0); break;
        case 'M': {
            double v = floatArg();
            // The amount is formatted without its sign so that the minus can stand before the
            // currency text: -1234.5 gives -$1,234.50 with the initial settings.
            AnsiString num = formatFixed(std::fabs(v), prec < 0 ? CurrencyDecimals : prec, true);
            // The signed value is formatted once more to see whether a minus survives rounding, so
            // -0.001 shows as $0.00.
            bool neg = v < 0 && formatFixed(v, prec < 0 ? CurrencyDecimals : prec, false)[0] == '-';
            field = (neg ? "-" : "") + CurrencyString + num;
            break;
        }
        case 'P':
            if (kind != TVarRec::vtPointer) invalid();
            // Padded to the full pointer width, two digits a byte; a precision in the format has
            // no effect.
            field = hexText(reinterpret_cast<std::uintptr_t>(a.asPointer()), int(sizeof(void*) * 2));
            break;
        default:
            invalid();
        }
        // Width only pads. A field longer than it goes out whole.
        if (width > int(field.size())) {
            if (left) field.append(width - field.size(), ' ');
            else field.insert(0, width - field.size(), ' ');
        }
        out += field;
    }
    return out;
}

AnsiString Format(const AnsiString& fmt, std::initializer_list<TVarRec> args)
{
    return FormatArgs(fmt, args.begin(), int(args.size()));
}

AnsiString FormatPrintf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The first vsnprintf, which only measures, uses up ap, so the second needs a copy of its own.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    AnsiString s;
    // An empty result and a formatting error, where n is negative, both return an empty string.
    if (n > 0) {
        // One byte more than the text, for the terminator vsnprintf writes; the resize after it
        // takes that byte off again.
        s.resize(std::size_t(n) + 1);
        std::vsnprintf(s.data(), s.size(), fmt, ap2);
        s.resize(std::size_t(n));
    }
    va_end(ap2);
    return s;
}

// ---- numbers ---------------------------------------------------------------

AnsiString IntToStr(std::int64_t v) { return std::to_string(v); }
AnsiString UIntToStr(std::uint64_t v) { return std::to_string(v); }
AnsiString Int128ToStr(__int128 v)
{
    // 39 digits and a sign hold the widest.
    char text[41];
    // Digits are written from the end backwards, lowest first, with no terminator; the length
    // comes from the pointers.
    char* p = text + sizeof text;
    // Converted to unsigned before negating, so that the lowest value does not overflow.
    auto magnitude = v < 0 ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    // The body runs at least once, so zero still yields a digit.
    do {
        *--p = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (v < 0) *--p = '-';
    return AnsiString(p, static_cast<std::size_t>(text + sizeof text - p));
}
AnsiString IntToHex(std::uint64_t v, int digits) { return hexText(v, digits); }

namespace {

// Parses an integer the way the run-time library's Val does. `bits` is the
// width of the target: decimal must fit the signed range, hex the unsigned one.
bool parseInt(const AnsiString& s, int bits, std::int64_t& out)
{
    // Only leading spaces are skipped. A trailing space reaches the digit loop and makes the text
    // invalid.
    std::size_t i = 0, n = s.size();
    while (i < n && s[i] == ' ') ++i;
    bool neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    bool hex = false;
    // Three hex prefixes are accepted, after an optional sign: $1F, x1F and 0x1F.
    if (i < n && s[i] == '$') {
        hex = true;
        ++i;
    } else if (i < n && (s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Rejects an empty text, a lone sign and a prefix with no digits after it.
    if (i >= n) return false;
    const std::uint64_t umax = bits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1;
    std::uint64_t v = 0;
    for (; i < n; ++i) {
        int d;
        char c = s[i];
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        unsigned base = hex ? 16 : 10;
        // Tested before multiplying, so v cannot wrap. At 32 bits with v at 429496729, a next
        // digit 5 gives exactly 4294967295 and passes, while 6 lowers the quotient to 429496728
        // and fails.
        if (v > (umax - d) / base) return false;
        v = v * base + d;
    }
    if (hex) {
        // full width; wraps into the signed type as the library does
        std::int64_t sv = bits == 64 ? std::int64_t(v) : std::int64_t(std::int32_t(std::uint32_t(v)));
        // The sign applies after the wrap: at 32 bits $FFFFFFFF is -1, so -$FFFFFFFF is 1.
        out = neg ? std::int64_t(0 - std::uint64_t(sv)) : sv;
        return true;
    }
    // The negative side reaches one further: at 32 bits 2147483648 is accepted only with a minus.
    const std::uint64_t limit = (std::uint64_t(1) << (bits - 1)) - (neg ? 0 : 1);
    if (v > limit) return false;
    out = neg ? std::int64_t(0 - v) : std::int64_t(v);
    return true;
}

[[noreturn]] void badInteger(const AnsiString& s)
{
    throw EConvertError("'" + s + "' is not a valid integer value");
}

}   // namespace

bool TryStrToInt(const AnsiString& s, int& value)
{
    // The caller's value is written only on success; the raising and default forms below therefore
    // look at theirs only after a true result.
    std::int64_t v;
    if (!parseInt(s, 32, v)) return false;
    value = int(v);
    return true;
}

bool TryStrToInt64(const AnsiString& s, std::int64_t& value) { return parseInt(s, 64, value); }

int StrToInt(const AnsiString& s)
{
    int v;
    if (!TryStrToInt(s, v)) badInteger(s);
    return v;
}

std::int64_t StrToInt64(const AnsiString& s)
{
    std::int64_t v;
    if (!TryStrToInt64(s, v)) badInteger(s);
    return v;
}

int StrToIntDef(const AnsiString& s, int def)
{
    int v;
    return TryStrToInt(s, v) ? v : def;
}

std::int64_t StrToInt64Def(const AnsiString& s, std::int64_t def)
{
    std::int64_t v;
    return TryStrToInt64(s, v) ? v : def;
}

// Fifteen digits print 0.1 as 0.1 and not with a tail of noise; in return, some doubles read back
// slightly different.
AnsiString FloatToStr(double v) { return formatGeneral(v, 15, 0); }

bool TryStrToFloat(const AnsiString& s, double& value)
{
    std::size_t i = 0, n = s.size();
    while (i < n && (unsigned char)s[i] <= ' ') ++i;
    while (n > i && (unsigned char)s[n - 1] <= ' ') --n;
    // The number is rebuilt in the form from_chars takes: a point for DecimalSeparator and no
    // leading plus, which it would refuse.
    std::string norm;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') norm += '-';
        ++i;
    }
    int digits = 0;
    bool sep = false;
    // decimal magnitude of the mantissa, to tell overflow from underflow
    int intSig = 0, fracZeros = 0;
    bool nonZero = false;
    for (; i < n; ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            norm += c;
            ++digits;
            if (c != '0') nonZero = true;
            // Counts integer digits from the first nonzero one, so leading zeros do not make the
            // number look larger.
            if (!sep && nonZero) ++intSig;
            if (sep && !nonZero) ++fracZeros;
        } else if (c == DecimalSeparator && !sep) {
            norm += '.';
            sep = true;
        } else {
            // Only an exponent may follow. Any other character, a thousands separator included,
            // fails the i != n test below.
            break;
        }
    }
    if (digits == 0) return false;
    int expValue = 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        norm += 'e';
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) norm += s[i++];
        int expDigits = 0;
        for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i, ++expDigits) {
            norm += s[i];
            // Held at 100000, far outside the range of a double, so that a long exponent cannot
            // overflow the int.
            expValue = std::min(expValue * 10 + (s[i] - '0'), 100000);
        }
        if (expDigits == 0) return false;
        // The character before the exponent's digits is its sign, or the e itself when none was
        // written.
        if (norm[norm.size() - expDigits - 1] == '-') expValue = -expValue;
    }
    if (i != n) return false;
    double v = 0;
    auto r = std::from_chars(norm.data(), norm.data() + norm.size(), v);
    if (r.ec != std::errc() || r.ptr != norm.data() + norm.size()) {
        // underflow yields a usable zero/denormal; overflow does not
        int magnitude = intSig > 0 ? intSig : -fracZeros;
        // magnitude + expValue estimates the decimal size: 1e-400 gives 1 - 400 and reads as 0,
        // while 1e400 gives 401 and goes on to the overflow check.
        if (r.ec == std::errc::result_out_of_range && magnitude + expValue <= 0) {
            value = 0;
            return true;
        }
        // FloatToStr's 15 digits put the largest double just above itself
        // ("1.79769313486232E308"); what rounds to that text reads back as it.
        if (r.ec == std::errc::result_out_of_range) {
            long double wide = 0;
            auto w = std::from_chars(norm.data(), norm.data() + norm.size(), wide);
            if (w.ec == std::errc() && w.ptr == norm.data() + norm.size() &&
                std::fabs(wide) < 1.797693134862325e308L) {
                // copysign keeps the minus of a negative text on the largest double.
                value = std::copysign(std::numeric_limits<double>::max(), static_cast<double>(wide));
                return true;
            }
        }
        return false;
    }
    value = v;
    return true;
}

double StrToFloat(const AnsiString& s)
{
    double v;
    if (!TryStrToFloat(s, v)) throw EConvertError("'" + s + "' is not a valid floating point value");
    return v;
}

double StrToFloatDef(const AnsiString& s, double def)
{
    double v;
    return TryStrToFloat(s, v) ? v : def;
}

// ---- trimming and case -----------------------------------------------------

namespace {
// Compared as unsigned: where char is signed, accented letters are negative and would count as
// blanks.
bool blank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}   // namespace

// A control byte that begins a kept character's mark (sys/Encoding.h) is
// that character, not a blank: trimmed, the mark's digits would be left as
// text. A mark ends in a hex digit, so the end of a text needs no such care.
static bool leadingBlank(const AnsiString& s, std::size_t at)
{
    return blank(s[at]) && !UnheldMarkAt(s.data(), s.size(), at);
}

AnsiString Trim(const AnsiString& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && leadingBlank(s, b)) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

AnsiString TrimLeft(const AnsiString& s)
{
    std::size_t b = 0;
    while (b < s.size() && leadingBlank(s, b)) ++b;
    return s.substr(b);
}

AnsiString TrimRight(const AnsiString& s)
{
    std::size_t e = s.size();
    while (e > 0 && blank(s[e - 1])) --e;
    return s.substr(0, e);
}

AnsiString UpperCase(const AnsiString& s)
{
    AnsiString r = s;
    // Only ASCII letters change here; accented ones need AnsiUpperCase.
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return r;
}

AnsiString LowerCase(const AnsiString& s)
{
    AnsiString r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return r;
}

char AnsiUpperChar(char ch)
{
    unsigned char c = static_cast<unsigned char>(ch);
    // In Windows-1252 a capital lies 0x20 below its small letter. 0xF7 is the division sign and
    // would turn into the multiplication sign. Sharp s, 0xDF, has no capital in the set and stays.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char(c - 0x20);
    switch (c) {
    case 0x9A: return char(0x8A);   // s caron
    case 0x9C: return char(0x8C);   // oe
    case 0x9E: return char(0x8E);   // z caron
    case 0xFF: return char(0x9F);   // y diaeresis
    default: return ch;
    }
}

char AnsiLowerChar(char ch)
{
    unsigned char c = static_cast<unsigned char>(ch);
    // The mirror of AnsiUpperChar: 0xD7, the multiplication sign, is left out, and the range ends
    // before 0xDF, which is already small.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return char(c + 0x20);
    switch (c) {
    case 0x8A: return char(0x9A);
    case 0x8C: return char(0x9C);
    case 0x8E: return char(0x9E);
    case 0x9F: return char(0xFF);
    default: return ch;
    }
}

AnsiString AnsiUpperCase(const AnsiString& s)
{
    AnsiString r = s;
    // Works byte for byte, so the length stays the same; AnsiSameText relies on that when it
    // compares sizes first.
    for (char& c : r) c = AnsiUpperChar(c);
    return r;
}

AnsiString AnsiLowerCase(const AnsiString& s)
{
    AnsiString r = s;
    for (char& c : r) c = AnsiLowerChar(c);
    return r;
}

int CompareStr(const AnsiString& a, const AnsiString& b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned bytes put accented letters after ASCII whatever the signedness of char. Callers
        // can rely on the sign of the result, not on its size.
        int d = int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i]));
        if (d) return d;
    }
    return int(a.size()) - int(b.size());
}

int CompareText(const AnsiString& a, const AnsiString& b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Folding goes to capitals, which decides where the signs between Z and a land: "ab" sorts
        // before "a_", because B is 0x42 and the underscore 0x5F.
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return int(x) - int(y);
    }
    return int(a.size()) - int(b.size());
}

bool SameText(const AnsiString& a, const AnsiString& b)
{
    return a.size() == b.size() && CompareText(a, b) == 0;
}

namespace {

// Sort weights of each 1252 byte: primary (symbols < digits < letters, the
// letter without accent or case), secondary (accent), tertiary (case).
struct Collation {
    unsigned short primary[256];
    unsigned char secondary[256];
    unsigned char tertiary[256];

    Collation()
    {
        for (int c = 0; c < 256; ++c) {
            char lower = AnsiLowerChar(char(c));
            unsigned char l = static_cast<unsigned char>(lower);
            char base = baseLetter(l);
            if (base) {
                // The offsets keep the groups apart: symbols stay at or below 0xFF, digits start
                // at 0x130 and letters at 0x261.
                primary[c] = 0x200 + static_cast<unsigned char>(base);
                // The small letter's own byte serves as accent weight, so e (0x65) comes before e
                // acute (0xE9) and both cases of a letter share one weight.
                secondary[c] = l;
                tertiary[c] = (l != c) ? 1 : 0;
            } else if (c >= '0' && c <= '9') {
                primary[c] = 0x100 + c;
                secondary[c] = 0;
                tertiary[c] = 0;
            } else {
                // Each symbol keeps its own byte as weight, so two different symbols already
                // differ at the first level.
                primary[c] = static_cast<unsigned short>(c);
                secondary[c] = 0;
                tertiary[c] = 0;
            }
        }
    }

    // Expects a byte already in lower case; 0 means that it is not a letter.
    static char baseLetter(unsigned char l)
    {
        if (l >= 'a' && l <= 'z') return char(l);
        if (l >= 0xE0 && l <= 0xE6) return 'a';
        if (l >= 0xE8 && l <= 0xEB) return 'e';
        if (l >= 0xEC && l <= 0xEF) return 'i';
        if ((l >= 0xF2 && l <= 0xF6) || l == 0xF8) return 'o';
        if (l >= 0xF9 && l <= 0xFC) return 'u';
        switch (l) {
        case 0xE7: return 'c';
        case 0xF0: return 'd';
        case 0xF1: return 'n';
        case 0xFD: case 0xFF: return 'y';
        case 0xFE: return 't';
        case 0xDF: return 's';
        case 0x9A: return 's';
        case 0x9C: return 'o';
        case 0x9E: return 'z';
        case 0x83: return 'f';
        case 0xAA: return 'a';
        case 0xBA: return 'o';
        case 0xB5: return 'm';
        default: return 0;
        }
    }
};

const Collation& collation()
{
    // Built on the first comparison; the language makes other threads wait until the table is
    // complete.
    static const Collation c;
    return c;
}

template <class Weight>
int compareBy(const AnsiString& a, const AnsiString& b, Weight w)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        int x = w(static_cast<unsigned char>(a[i])), y = w(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // When one text is the start of the other, the shorter comes first. As the primary pass
    // already settles this, the later passes see only texts of equal length.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int ansiCompare(const AnsiString& a, const AnsiString& b, bool caseSensitive)
{
    const Collation& c = collation();
    // Each level runs over the whole text before the next one counts, so an accent matters only
    // when all letters agree: e acute followed by a sorts before plain e followed by b.
    if (int r = compareBy(a, b, [&](unsigned char x) { return int(c.primary[x]); })) return r;
    if (int r = compareBy(a, b, [&](unsigned char x) { return int(c.secondary[x]); })) return r;
    if (caseSensitive) {
        if (int r = compareBy(a, b, [&](unsigned char x) { return int(c.tertiary[x]); })) return r;
        // distinct symbols of equal weight do not exist; bytes settle the rest
        return compareBy(a, b, [](unsigned char x) { return int(x); });
    }
    return 0;
}

}   // namespace

int AnsiCompareStr(const AnsiString& a, const AnsiString& b) { return ansiCompare(a, b, true); }
int AnsiCompareText(const AnsiString& a, const AnsiString& b) { return ansiCompare(a, b, false); }
bool AnsiSameText(const AnsiString& a, const AnsiString& b)
{
    return a.size() == b.size() && AnsiUpperCase(a) == AnsiUpperCase(b);
}
bool AnsiSameStr(const AnsiString& a, const AnsiString& b) { return a == b; }

// ---- replacing and 1-based editing ------------------------------------------

AnsiString StringReplace(const AnsiString& s, const AnsiString& oldPattern,
                         const AnsiString& newPattern, TReplaceFlags flags)
{
    // An empty pattern would be found at every position without moving on, so the text is returned
    // unchanged.
    if (oldPattern.empty()) return s;
    const bool ignoreCase = flags.Contains(rfIgnoreCase);
    // Case folding keeps byte lengths, so positions in the folded text are
    // positions in s.
    const AnsiString hay = ignoreCase ? AnsiUpperCase(s) : s;
    const AnsiString needle = ignoreCase ? AnsiUpperCase(oldPattern) : oldPattern;
    AnsiString out;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = hay.find(needle, from);
        if (at == AnsiString::npos) break;
        // The text between matches comes from s, not from the folded copy, so it keeps its case.
        out.append(s, from, at - from);
        out += newPattern;
        // The search goes on behind the match in the source, and inserted text is not searched:
        // replacing a by aa comes to an end.
        from = at + needle.size();
        if (!flags.Contains(rfReplaceAll)) break;
    }
    out.append(s, from, AnsiString::npos);
    return out;
}

int Pos(const AnsiString& sub, const AnsiString& s) { return PosEx(sub, s, 1); }
int AnsiPos(const AnsiString& sub, const AnsiString& s) { return PosEx(sub, s, 1); }

int PosEx(const AnsiString& sub, const AnsiString& s, int offset)
{
    // Positions are 1-based and 0 means not found, which is also the answer for an empty sub or an
    // offset outside the text.
    if (sub.empty() || offset < 1 || offset > int(s.size())) return 0;
    std::size_t at = s.find(sub, std::size_t(offset - 1));
    return at == AnsiString::npos ? 0 : int(at) + 1;
}

AnsiString Copy(const AnsiString& s, int index, int count)
{
    // A low index moves to 1 without shortening count: Copy("abc", -1, 2) gives "ab". Delete, by
    // contrast, ignores such an index.
    if (index < 1) index = 1;
    if (count <= 0 || index > int(s.size())) return AnsiString();
    return s.substr(std::size_t(index - 1), std::size_t(count));
}

void Delete(AnsiString& s, int index, int count)
{
    if (index < 1 || index > int(s.size()) || count <= 0) return;
    s.erase(std::size_t(index - 1), std::size_t(count));
}

void Insert(const AnsiString& sub, AnsiString& s, int index)
{
    if (sub.empty()) return;
    // An index outside the text goes to the nearest end; size + 1 appends.
    index = std::clamp(index, 1, int(s.size()) + 1);
    s.insert(std::size_t(index - 1), sub);
}

AnsiString StringOfChar(char ch, int count) { return count > 0 ? AnsiString(std::size_t(count), ch) : AnsiString(); }

AnsiString QuotedStr(const AnsiString& s) { return AnsiQuotedStr(s, '\''); }

AnsiString AnsiQuotedStr(const AnsiString& s, char quote)
{
    AnsiString r(1, quote);
    for (char c : s) {
        r += c;
        // A quote inside the text is doubled, which AnsiExtractQuotedStr undoes.
        if (c == quote) r += c;
    }
    r += quote;
    return r;
}

AnsiString EscapedQuotedStr(const AnsiString& s)
{
    AnsiString out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Remaining control bytes become a two-digit hex escape, such as \x01. Bytes from
                // 0x80 up pass through unchanged.
                if (c < 0x20 || c == 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", c);
                    out += hex;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

AnsiString AnsiExtractQuotedStr(const AnsiString& s, std::size_t& pos, char quote)
{
    // Without an opening quote pos stays where it is, which lets a caller tell this from an empty
    // quoted text, where pos moves on.
    if (pos >= s.size() || s[pos] != quote) return AnsiString();
    AnsiString r;
    ++pos;
    while (pos < s.size()) {
        if (s[pos] == quote) {
            // pos steps over the quote first. A second quote right behind it stands for one in the
            // text; otherwise the text has ended and pos is just past it.
            ++pos;
            if (pos < s.size() && s[pos] == quote) {
                r += quote;
                ++pos;
            } else {
                return r;
            }
        } else {
            r += s[pos++];
        }
    }
    // The closing quote was missing: everything up to the end is returned, with pos at the end of
    // s.
    return r;
}

AnsiString AnsiDequotedStr(const AnsiString& s, char quote)
{
    std::size_t pos = 0;
    AnsiString r = AnsiExtractQuotedStr(s, pos, quote);
    // Text that does not both begin and end with the quote comes back unchanged, unless a
    // non-empty quoted part closed before the end: 'ab'c gives ab.
    if ((r.empty() || pos >= s.size()) && !s.empty() && (s.front() != quote || s.back() != quote)) return s;
    return r;
}

namespace {

std::atomic<int> g_stdoutError{0};     // the errno of the first write to stdout that failed
std::atomic<bool> g_stdoutClosed{false};  // the program was started without a stdout

}  // namespace

// Must run before the program opens anything. With descriptor 1 closed, the next file opened would
// take that number and receive whatever is printed.
void HoldStandardDescriptors() {
  for (const int fd : {0, 1, 2}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Writes to /dev/full fail, so output to a missing stdout is noticed as an error and not
    // swallowed, as /dev/null would do.
    const int held = ::open(fd == 1 ? "/dev/full" : "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // open returns the lowest free number, which is usually fd itself; only another number has to
    // be moved into place.
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
    if (fd == 1) g_stdoutClosed = true;
  }
}

void TuneHeap() {
#ifdef ORV_HEAP_OPTIONS
  // A build frees blocks by the million and makes as many again moments
  // later: memory unused a quarter of a second goes back to the system, not
  // after the allocator's 25 ms, which made a build fault thousands of its
  // pages in again (3,000 of 53,000 at 10,000 POUs).
  if (&mi_option_set_default != nullptr) mi_option_set_default(mi_option_decommit_delay, 250);
#endif
}

namespace {
// Each change of the heap's delay is made under it: a collect's moment of
// no delay must not be taken for the delay to go back to.
std::mutex g_heapDelayLock;
// The number of TReturnedFrees objects alive; the value below is the delay to put back when the
// last one goes.
int g_returnedFrees = 0;
[[maybe_unused]] long g_heldDecommitDelay = 0;

void CollectHeld() {
#ifdef ORV_HEAP_OPTIONS
  // The fast heap gives back only what it is asked to collect, each
  // thread's own part (the initial thread's collect takes in the parts of
  // threads that ended): the C library's trim would find nothing of its own.
  // Its delay before memory goes back would leave what the collect frees
  // in place until some later call, which an idle program never makes.
  if (&mi_collect != nullptr && &mi_option_get != nullptr && &mi_option_set != nullptr) {
    // Callers hold g_heapDelayLock. While a TReturnedFrees is alive the delay read here is already
    // 0, and putting that back leaves its setting in force.
    const long delay = mi_option_get(mi_option_decommit_delay);
    mi_option_set(mi_option_decommit_delay, 0);
    mi_collect(true);
    mi_option_set(mi_option_decommit_delay, delay);
    return;
  }
#endif
  malloc_trim(0);
}
}  // namespace

void ReturnFreedMemory() {
  const std::lock_guard<std::mutex> hold(g_heapDelayLock);
  CollectHeld();
}

TReturnedFrees::TReturnedFrees() {
  const std::lock_guard<std::mutex> hold(g_heapDelayLock);
  // Only the first object saves the delay; a nested one would save the 0 set by the first and lose
  // the real value.
  if (g_returnedFrees++ > 0) return;
#ifdef ORV_HEAP_OPTIONS
  if (&mi_option_get != nullptr && &mi_option_set != nullptr) {
    g_heldDecommitDelay = mi_option_get(mi_option_decommit_delay);
    mi_option_set(mi_option_decommit_delay, 0);
  }
#endif
}

TReturnedFrees::~TReturnedFrees() {
  const std::lock_guard<std::mutex> hold(g_heapDelayLock);
  if (--g_returnedFrees == 0) {
#ifdef ORV_HEAP_OPTIONS
    if (&mi_option_set != nullptr) mi_option_set(mi_option_decommit_delay, g_heldDecommitDelay);
#endif
  }
  // Runs for nested objects too, and still under the lock, since CollectHeld changes the delay for
  // a moment.
  CollectHeld();
}

bool WriteStdout(const std::string& utf8) {
  errno = 0;
  // The flush makes a failed write show here, while errno still tells the reason, and not at some
  // later call.
  const bool written = std::fwrite(utf8.data(), 1, utf8.size(), stdout) == utf8.size() && std::fflush(stdout) == 0;
  if (!written) {
    int none = 0;
    // Stored only while no error is recorded, so the first cause is kept when later writes fail as
    // well.
    g_stdoutError.compare_exchange_strong(none, errno != 0 ? errno : EIO);
  }
  return written;
}

int EndStdout(const char* program, int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  int error = g_stdoutError.load();
  // An error recorded by WriteStdout takes precedence over that of this last flush.
  if (!flushed && error == 0) error = errno != 0 ? errno : EIO;
  // A write the program's own writers did not make (a script's io.write)
  // leaves only the stream's mark.
  if (error == 0 && !std::ferror(stdout)) return status;
  // The stream's mark carries no errno, so the descriptor is asked: a pipe or socket that polls
  // with an error has lost its reader, and anything else is reported as an I/O error.
  if (error == 0) {
    struct stat st {};
    pollfd p{1, POLLOUT, 0};
    error = ::fstat(1, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) && ::poll(&p, 1, 0) > 0 &&
                    (p.revents & POLLERR) != 0
                ? EPIPE
                : EIO;
  }
  // A stdout that was closed at the start is named as such; errno would speak of the full device
  // put in its place.
  const std::string why = g_stdoutClosed ? std::string("it was closed when the program started")
                                         : std::string(std::strerror(error));
  std::fprintf(stderr, "%s: the standard output was lost (%s): what the program printed there is incomplete\n",
               program, why.c_str());
  std::fflush(stderr);
  // Lost output turns success into 1, but a failure status the tool already chose is kept.
  return status == 0 ? 1 : status;
}

// An empty result means the value can be used; otherwise it is a message to show. The tests run
// from null to empty to blank, so each case gets its own wording.
std::string ToolOptionValueProblem(const std::string& option, const char* value, const char* optionPrefix) {
  const std::string head = option + " needs a value, and ";
  if (!value) return head + "none was given";
  const std::string text = value;
  if (text.empty()) return head + "the one given is empty";
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return head + "the one given is blank";
  // A test for a leading prefix. With "-" as prefix a negative number counts as an option too.
  if (text.rfind(optionPrefix, 0) == 0) return head + "what follows, " + QuotedForDisplay(text) + ", is an option";
  return {};
}

bool ParseToolNumber(const char* text, long long low, long long high, long long& value) {
  // strtoll would skip blanks and accept a sign, so the first character must be a digit. Negative
  // numbers are thus refused whatever low is.
  if (!text || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  value = v;
  return true;
}

int RunToolMain(const char* tool, int failureStatus, int (*run)(int, char**), int argc, char** argv) {
  HoldStandardDescriptors();
  // Stays in force when run throws, because the assignment below is then not reached.
  int status = failureStatus;
  try {
    status = run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unexpected failure\n", tool);
  }
  // Placed after the handlers, so lost output is reported even when the tool ended by an
  // exception.
  return EndStdout(tool, status);
}
