#include "sys/Encoding.h"
#include "sys/SysUtils.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

struct FormatCase {
    const char* expected;
    AnsiString actual;
};

TEST(Format, ConversionsWidthPrecisionAndIndex)
{
    int n = 42;
    const FormatCase cases[] = {
        {"42", Format("%d", n)},
        {"-00012", Format("%.5d", -12)},
        {"   42|42   |", Format("%5d|%-5d|", 42, 42)},
        {"4294967295", Format("%u", -1)},
        {"FF 00FF FFFFFFFF", Format("%x %.4X %x", 255, 255, -1)},
        {"FFFFFFFFFFFFFFFF", Format("%x", std::int64_t(-1))},
        {"abc|ab|  abc|abc  |", Format("%s|%.2s|%5s|%-5s|", "abc", "abc", "abc", AnsiString("abc"))},
        {"x=A", Format("x=%c", 'A')},
        {"3.14 3 2.50", Format("%.2f %.0f %f", 3.14159, 3.14159, 2.5)},
        {"0.13 -0.13 2.67", Format("%.2f %.2f %.2f", 0.125, -0.125, 2.675)},   // half away from zero on decimal digits
        {"0.00", Format("%.2f", -0.001)},   // no sign on a value that rounds to zero
        {"1,234,567.89", Format("%n", 1234567.891)},
        {"$1,234.50 -$2.00", Format("%m %m", 1234.5, -2.0)},
        {"1.50000000000000E+003", Format("%e", 1500.0)},
        {"1.5E-007", Format("%.2e", 1.5e-7)},
        {"0.1 100 1E20 1.5E-6 0.00001", Format("%g %g %g %g %g", 0.1, 100.0, 1e20, 1.5e-6, 0.00001)},
        {"2 1", Format("%1:s %0:s", "1", "2")},
        {"b c", Format("%1:s %s", "a", "b", "c")},
        {"   7|7", Format("%*d|%-*d", 4, 7, 0, 7)},
        {"100%", Format("%d%%", 100)},
        {"1 two 3.0", Format("%d %s %.1f", {1, "two", 3.0})},
        {"NAN INF -INF", Format("%f %g %e", 0.0 / 0.0, 1.0 / 0.0, -1.0 / 0.0)},
        {"5.0", Format("%.1f", 5)},   // an integer where a float is asked for
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.actual);
    EXPECT_EQ(Format("%p", reinterpret_cast<void*>(0xABCD)), AnsiString(sizeof(void*) * 2 - 4, '0') + "ABCD");
}

TEST(Format, BadArgumentsRaiseConvertError)
{
    EXPECT_THROW(Format("%d", "text"), EConvertError);
    EXPECT_THROW(Format("%s", 1), EConvertError);
    EXPECT_THROW(Format("%d %d", 1), EConvertError);
    EXPECT_THROW(Format("%5", 1), EConvertError);
    EXPECT_THROW(Format("%q", 1), EConvertError);
    try {
        Format("%d", 1.5);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ("Format '%d' invalid or incompatible with argument", e.Message);
    }
}

TEST(Format, ExceptionFormatsItsMessage)
{
    Exception e("Line %d: %s", {12, "bad"});
    EXPECT_EQ("Line 12: bad", e.Message);
    EXPECT_STREQ("Line 12: bad", e.what());
    EXPECT_EQ("7 / x", FormatPrintf("%d / %s", 7, "x"));
}

TEST(Integers, ParseLikeTheRuntimeLibrary)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"0", true, 0},          {"  12", true, 12},         {"-12", true, -12},
        {"+7", true, 7},         {"$FF", true, 255},         {"0x1f", true, 31},
        {"-$10", true, -16},     {"$FFFFFFFF", true, -1},    {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0}, {"$100000000", false, 0},  {"12 ", false, 0},
        {"", false, 0},          {" ", false, 0},            {"-", false, 0},
        {"1.5", false, 0},       {"abc", false, 0},          {"$", false, 0},
        {"\t1", false, 0},       {"x1F", true, 31},          {"-0X10", true, -16},
    };
    for (const auto& c : cases) {
        int v = -99;
        EXPECT_EQ(c.ok, TryStrToInt(c.text, v)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.value, v) << c.text;
        }
        EXPECT_EQ(c.ok ? c.value : 5, StrToIntDef(c.text, 5)) << c.text;
    }
    EXPECT_EQ(INT64_C(9000000000), StrToInt64("9000000000"));
    EXPECT_EQ(-1, StrToInt64("$FFFFFFFFFFFFFFFF"));
    EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
    EXPECT_EQ(INT64_MIN, StrToInt64("-9223372036854775808"));
    try {
        StrToInt("xyz");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ("'xyz' is not a valid integer value", e.Message);
    }
}

TEST(Integers, ToText)
{
    EXPECT_EQ("-5", IntToStr(-5));
    EXPECT_EQ("18446744073709551615", IntToStr(UINT64_MAX));
    EXPECT_EQ("-9223372036854775808", IntToStr(INT64_MIN));
    EXPECT_EQ("00FF", IntToHex(255, 4));
    EXPECT_EQ("FFFFFFFF", IntToHex(-1, 2));
    EXPECT_EQ("FFFFFFFFFFFFFFFE", IntToHex(std::int64_t(-2), 1));
    EXPECT_EQ("FF", IntToHex(std::uint8_t(255), 0));
}

TEST(Floats, TextRoundTripAndSeparator)
{
    EXPECT_EQ("0.1", FloatToStr(0.1));
    EXPECT_EQ("-2.5", FloatToStr(-2.5));
    EXPECT_EQ("1E15", FloatToStr(1e15));
    EXPECT_EQ("123456789012345", FloatToStr(123456789012345.0));
    EXPECT_EQ("0", FloatToStr(0.0));
    EXPECT_EQ("0.333333333333333", FloatToStr(1.0 / 3));
    EXPECT_DOUBLE_EQ(1.5, StrToFloat(" 1.5 "));
    EXPECT_DOUBLE_EQ(-1500, StrToFloat("-1.5e3"));
    EXPECT_DOUBLE_EQ(0.5, StrToFloat(".5"));
    EXPECT_DOUBLE_EQ(7, StrToFloatDef("1,5", 7));
    EXPECT_DOUBLE_EQ(7, StrToFloatDef("1e", 7));
    EXPECT_DOUBLE_EQ(7, StrToFloatDef("1e999", 7));
    EXPECT_DOUBLE_EQ(7, StrToFloatDef("-12345e305", 7));
    EXPECT_DOUBLE_EQ(0, StrToFloatDef("0.001e-999", 7));
    EXPECT_DOUBLE_EQ(7, StrToFloatDef("", 7));
    try {
        StrToFloat("x");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ("'x' is not a valid floating point value", e.Message);
    }

    char saved = DecimalSeparator;
    DecimalSeparator = ',';
    EXPECT_DOUBLE_EQ(1.5, StrToFloat("1,5"));
    EXPECT_DOUBLE_EQ(7, StrToFloatDef("1.5", 7));
    EXPECT_EQ("1,25", FloatToStr(1.25));
    EXPECT_EQ("1,50", Format("%.2f", 1.5));
    DecimalSeparator = saved;
}

// A date-time or number written at the edge of double must read back: the
// 15-digit text of the largest double rounds just above it.
TEST(Floats, TheLargestDoubleReadsBackFromItsText)
{
    const char saved = DecimalSeparator;
    for (char sep : {'.', ','}) {
        DecimalSeparator = sep;
        for (double v : {DBL_MAX, -DBL_MAX, std::nextafter(DBL_MAX, 0.0)}) {
            const AnsiString text = FloatToStr(v);
            double back = 0;
            ASSERT_TRUE(TryStrToFloat(text, back)) << text;
            EXPECT_EQ(std::copysign(DBL_MAX, v), back) << text;
            EXPECT_EQ(text, FloatToStr(back));
            EXPECT_DOUBLE_EQ(back, StrToFloat(text));
        }
    }
    DecimalSeparator = '.';
    EXPECT_EQ("-1.79769313486232E308", FloatToStr(-DBL_MAX));  // the writer's form stays

    // Only what rounds to that 15-digit text is taken; a larger number fails.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"1.79769313486232E308", true},
        {"-1.7976931348623249E308", true},
        {"179769313486232E294", true},
        {"1.797693134862325E308", false},
        {"1.79769313486233E308", false},
        {"-1.8E308", false},
        {"1E309", false},
    };
    for (const auto& c : cases) {
        double v = 0;
        EXPECT_EQ(c.ok, TryStrToFloat(c.text, v)) << c.text;
        if (c.ok) {
          EXPECT_EQ(DBL_MAX, std::fabs(v)) << c.text;
        }
    }
    DecimalSeparator = saved;
}

TEST(Text, TrimAndCase)
{
    EXPECT_EQ("a b", Trim("\t\r\n a b \x01"));
    EXPECT_EQ("a ", TrimLeft("  a "));
    EXPECT_EQ("  a", TrimRight("  a \n"));
    EXPECT_EQ("\xE9", Trim("\xE9"));   // bytes above 0x7F are text, not blanks
    // A kept letter's mark begins with a control byte: that letter is text,
    // at either end; a lone control byte that begins no mark is a blank.
    const AnsiString zh = UnheldMark(0x6C34);
    EXPECT_EQ(zh + "a" + zh, Trim(" " + zh + "a" + zh + " "));
    EXPECT_EQ(zh + " ", TrimLeft("\t" + zh + " "));
    EXPECT_EQ("0000E9", Trim("\x1A" "0000E9"));  // no mark: U+00E9 has a byte of its own

    EXPECT_EQ("ABC\xE3", UpperCase("abc\xE3"));
    EXPECT_EQ("ABC\xC3\x8A\x8C\x8E\x9F\xDF\xF7", AnsiUpperCase("abc\xE3\x9A\x9C\x9E\xFF\xDF\xF7"));
    EXPECT_EQ("abc\xE3\x9A\x9C\x9E\xFF\xD7", AnsiLowerCase("ABC\xC3\x8A\x8C\x8E\x9F\xD7"));
    for (int c = 0; c < 256; ++c) {
        char up = AnsiUpperChar(char(c));
        if (up != char(c)) {
            EXPECT_EQ(char(c), AnsiLowerChar(up)) << c;
        }
    }
}

TEST(Text, Comparisons)
{
    EXPECT_TRUE(SameText("Abc", "aBC"));
    EXPECT_FALSE(SameText("Abc", "aBCd"));
    EXPECT_EQ(0, CompareText("HeLLo", "hello"));
    EXPECT_LT(CompareText("a", "B"), 0);
    EXPECT_GT(CompareStr("a", "B"), 0);   // ordinal
    EXPECT_LT(CompareStr("ab", "abc"), 0);

    EXPECT_TRUE(AnsiSameText("\xC9T\xC9", "\xE9t\xE9"));
    EXPECT_EQ(0, AnsiCompareText("\xC9t\xE9", "\xE9T\xC9"));
    EXPECT_LT(AnsiCompareText("a", "B"), 0);
    EXPECT_LT(AnsiCompareText("\xE9", "f"), 0);   // e acute sorts with e
    EXPECT_LT(AnsiCompareText("e", "\xE9"), 0);
    EXPECT_LT(AnsiCompareText("_x", "1"), 0);     // punctuation < digits < letters
    EXPECT_LT(AnsiCompareText("9", "a"), 0);
    EXPECT_LT(AnsiCompareStr("a", "A"), 0);
    EXPECT_LT(AnsiCompareStr("A", "b"), 0);
    EXPECT_NE(0, AnsiCompareStr("a", "A"));
}

TEST(Text, ReplaceAndEditing)
{
    EXPECT_EQ("xbab", StringReplace("abab", "a", "x", {}));
    EXPECT_EQ("xbxb", StringReplace("abab", "a", "x", {rfReplaceAll}));
    EXPECT_EQ("y-y-x", StringReplace("\xC3-\xE3-x", "\xE3", "y", TReplaceFlags() << rfReplaceAll << rfIgnoreCase));
    EXPECT_EQ("y-\xE3", StringReplace("\xC3-\xE3", "\xE3", "y", {rfIgnoreCase}));
    EXPECT_EQ("aaaa", StringReplace("aa", "a", "aa", {rfReplaceAll}));   // replacements are not searched again
    EXPECT_EQ("abc", StringReplace("abc", "", "x", {rfReplaceAll}));

    EXPECT_EQ(3, Pos("c", "abcabc"));
    EXPECT_EQ(0, Pos("", "abc"));
    EXPECT_EQ(0, Pos("x", "abc"));
    EXPECT_EQ(6, PosEx("c", "abcabc", 4));
    EXPECT_EQ(0, PosEx("c", "abcabc", 7));
    EXPECT_EQ(0, PosEx("c", "abcabc", 0));

    EXPECT_EQ("bc", Copy("abcd", 2, 2));
    EXPECT_EQ("ab", Copy("abcd", -3, 2));
    EXPECT_EQ("cd", Copy("abcd", 3, 100));
    EXPECT_EQ("", Copy("abcd", 5, 1));
    EXPECT_EQ("", Copy("abcd", 1, -1));

    AnsiString s = "abcdef";
    Delete(s, 2, 2);
    EXPECT_EQ("adef", s);
    Delete(s, 3, 100);
    EXPECT_EQ("ad", s);
    Delete(s, 0, 1);
    Delete(s, 3, 1);
    EXPECT_EQ("ad", s);
    Insert("XY", s, 2);
    EXPECT_EQ("aXYd", s);
    Insert("<", s, -5);
    Insert(">", s, 99);
    EXPECT_EQ("<aXYd>", s);
    EXPECT_EQ("---", StringOfChar('-', 3));
    EXPECT_EQ("", StringOfChar('-', -1));
}

TEST(Text, Quoting)
{
    EXPECT_EQ("'it''s'", QuotedStr("it's"));
    EXPECT_EQ("\"a\"\"b\"", AnsiQuotedStr("a\"b", '"'));
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"'abc'", "abc"}, {"'it''s'", "it's"}, {"abc", "abc"},    {"'abc", "'abc"},
        {"'abc'def", "abc"}, {"''", ""},       {"", ""},          {"'", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, AnsiDequotedStr(c.in, '\'')) << c.in;
}

TEST(Encoding, Every1252ByteRoundTrips)
{
    AnsiString all;
    for (int c = 0; c < 256; ++c) all += char(c);
    bool lossy = true;
    EXPECT_EQ(all, Utf8ToAnsi(AnsiToUtf8(all), &lossy));
    EXPECT_FALSE(lossy);
    lossy = true;
    EXPECT_EQ(all, Utf16ToAnsi(AnsiToUtf16(all), &lossy));
    EXPECT_FALSE(lossy);

    EXPECT_EQ("\xE2\x82\xAC", AnsiToUtf8("\x80"));     // euro sign
    EXPECT_EQ("\xC3\xA3", AnsiToUtf8("\xE3"));         // a tilde
    EXPECT_EQ("\xC2\x81", AnsiToUtf8("\x81"));         // undefined byte keeps its C1 code point
    EXPECT_EQ(u"\u0178\u00FF", AnsiToUtf16("\x9F\xFF"));
}

TEST(Encoding, CharactersOutside1252AreReportedLossy)
{
    bool lossy = false;
    EXPECT_EQ("a?b", Utf8ToAnsi("a\xE4\xB8\xAD" "b", &lossy));   // CJK
    EXPECT_TRUE(lossy);
    lossy = false;
    EXPECT_EQ("?", Utf8ToAnsi("\xF0\x9F\x98\x80", &lossy));     // emoji, 4 bytes
    EXPECT_TRUE(lossy);
    lossy = false;
    EXPECT_EQ("?", Utf8ToAnsi("\xC2\x80", &lossy));             // U+0080 has no 1252 byte
    EXPECT_TRUE(lossy);
    lossy = false;
    EXPECT_EQ("?x", Utf16ToAnsi(u"\U0001F600x", &lossy));
    EXPECT_TRUE(lossy);
    lossy = false;
    EXPECT_EQ("?", Utf16ToAnsi(std::u16string(1, char16_t(0xD800)), &lossy));
    EXPECT_TRUE(lossy);
}

TEST(Encoding, MalformedUtf8BecomesReplacements)
{
    struct Case {
        std::string in;
        const char* out;
    } cases[] = {
        {"\xC3", "?"},                   // truncated at the end
        {"\xC3(", "?("},                 // bad continuation
        {"\x80\xBF", "??"},              // lone continuations
        {"\xC0\xAF", "??"},              // overlong '/'
        {"\xED\xA0\x80", "???"},         // encoded surrogate
        {"\xF4\x90\x80\x80", "????"},    // beyond U+10FFFF
        {"\xFF" "a", "?a"},
    };
    for (const auto& c : cases) {
        bool lossy = false;
        EXPECT_EQ(c.out, Utf8ToAnsi(c.in, &lossy));
        EXPECT_TRUE(lossy);
    }
}

// A line from outside keeps what the texts cannot hold for the person who
// reads it: the letters as they came, a malformed byte as \xNN, and every
// letter the texts hold (line breaks too) as the text itself.
TEST(Encoding, ShownLinesKeepTheLettersTheTextsCannotHold)
{
    const struct {
        std::string in;
        std::string shown;
    } cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"The path \xCE\xA9x.txt\nline \xE6\x97\xA5\xE6\x9C\xAC!", "The path \xCE\xA9x.txt\nline \xE6\x97\xA5\xE6\x9C\xAC!"},
        {"\xCE\xA9", "\xCE\xA9"},
        {"a\xFF" "b\xC3\xA9", "a\\xff" "b\xC3\xA9"},
    };
    for (const auto& c : cases) {
        const AnsiString held = Utf8ToShownAnsi(c.in);
        EXPECT_EQ(AnsiToShownUtf8(held), c.shown) << c.in;
        EXPECT_EQ(held.find('?'), AnsiString::npos) << c.in;
    }
    EXPECT_EQ(Utf8ToShownAnsi("caf\xC3\xA9\n"), "caf\xE9\n");
}

// A text read to be written back whole (an ST body) keeps each character
// the texts cannot hold as its mark: the UTF-8 written from it is the
// file's own, at every offset of the eight-byte steps, and Qt's UTF-16 is
// the characters. Only malformed bytes are still replaced, and counted.
TEST(Encoding, KeptCharactersComeBackAsTheyCame)
{
    const std::string texts[] = {
        "w := \"\xCE\xA9\xE6\xBC\xA2\"; (* \xF0\x9F\x98\x80 *) s := '\xC3\xA9\xE2\x82\xAC';",
        "\xCE\xA9", "x\xF0\x9F\x98\x80", "\xC2\x80",
    };
    for (const std::string& text : texts) {
        for (std::size_t pad = 0; pad < 9; ++pad) {
            const std::string in = std::string(pad, 'a') + text;
            AnsiString held;
            EXPECT_EQ(AppendUtf8KeepingCharacters(held, in.data(), in.size()), 0u) << in;
            EXPECT_EQ(held.find('?'), AnsiString::npos) << in;
            EXPECT_EQ(AnsiToUtf8(held), in);
            std::string written;
            AppendAnsiAsUtf8(written, held.data(), held.size(), true);
            EXPECT_EQ(written, in);
        }
    }
    AnsiString held;
    const std::string omega = "\xCE\xA9", smile = "\xF0\x9F\x98\x80";
    AppendUtf8KeepingCharacters(held, (omega + "\xE9" + smile).data(), omega.size() + 1 + smile.size());
    EXPECT_EQ(held, UnheldMark(0x3A9) + "?" + UnheldMark(0x1F600));
    EXPECT_EQ(AnsiToUtf16(held), u"\u03A9?\U0001F600");
    EXPECT_EQ(UnheldMarkAt(held.data(), held.size(), 0), 0x3A9u);
    EXPECT_EQ(UnheldMark(0xE9), "\xE9");
    // A mark's bytes from outside are no kept character: only the keeping
    // readers make one, and a save could not give such a text back.
    const std::string forged = "a\x1a" "0003A9";
    bool lossy = false;
    EXPECT_EQ(Utf8ToAnsi(forged, &lossy), "a?0003A9");
    EXPECT_TRUE(lossy);
    EXPECT_EQ(Utf16ToAnsi(u"a\x1a" u"0003A9", &lossy), "a?0003A9");
    EXPECT_EQ(Utf16ToAnsiKeepingCharacters(u"a\x1a" u"0003A9"), "a?0003A9");
    AnsiString read;
    EXPECT_EQ(AppendUtf8KeepingCharacters(read, forged.data(), forged.size()), 1u);
    EXPECT_EQ(read, "a?0003A9");
    // Bytes that merely look like a mark (a character with a byte, a cut
    // one) stay as they are, and a save's control characters are still '?'.
    for (const AnsiString& other : {AnsiString("\x1a" "0000E9"), AnsiString("\x1a" "0003A"), AnsiString("\x1a" "0003a9")}) {
        EXPECT_EQ(UnheldMarkAt(other.data(), other.size(), 0), 0u) << other;
        std::string written;
        AppendAnsiAsUtf8(written, other.data(), other.size(), true);
        EXPECT_EQ(written, "?" + other.substr(1));
    }
}

// The buffer forms convert eight plain bytes at a time: every byte must come
// through wherever it falls in a block, appended after what the buffer holds.
TEST(Encoding, BufferFormsKeepEveryByteAtEveryOffset)
{
    for (std::size_t offset = 0; offset < 9; ++offset) {
        AnsiString text(offset, 'p');
        for (int c = 0; c < 256; ++c) {
            text += char(c);
            text += "plain tx";   // a clean block between the bytes under test
        }
        std::string utf8 = "head";
        AppendAnsiAsUtf8(utf8, text.data(), text.size());
        EXPECT_EQ("head" + AnsiToUtf8(text), utf8);
        AnsiString back = "head";
        EXPECT_EQ(0u, AppendUtf8AsAnsi(back, utf8.data() + 4, utf8.size() - 4));
        EXPECT_EQ("head" + text, back);

        // Controls other than tab, LF and CR become '?', whatever block they are in.
        std::string safe;
        AppendAnsiAsUtf8(safe, text.data(), text.size(), true);
        AnsiString expected = text;
        for (char& c : expected)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') c = '?';
        EXPECT_EQ(AnsiToUtf8(expected), safe);
    }
    // Replacements are counted one per character, also after a plain block.
    AnsiString out;
    EXPECT_EQ(3u, AppendUtf8AsAnsi(out, "12345678\xE4\xB8\xAD\xF0\x9F\x98\x80x\xFF", 17));
    EXPECT_EQ("12345678??x?", out);
}

// The C library's texts in Portuguese for one scope, under `locale` (found
// in `locales` when given); the locale "C" and the variables as they were
// after it.
class TCLibraryLanguage {
 public:
    explicit TCLibraryLanguage(const char* locale, const std::string& locales = std::string())
    {
        Keep("LANGUAGE", language_);
        Keep("LOCPATH", locPath_);
        ::setenv("LANGUAGE", "pt_BR", 1);
        if (!locales.empty()) ::setenv("LOCPATH", locales.c_str(), 1);
        set_ = std::setlocale(LC_ALL, locale) != nullptr;
    }
    ~TCLibraryLanguage()
    {
        std::setlocale(LC_ALL, "C");
        Restore("LANGUAGE", language_);
        Restore("LOCPATH", locPath_);
    }
    // Whether the locale is there and the C library speaks Portuguese in it.
    bool Portuguese() const { return set_ && std::strncmp(std::strerror(EACCES), "Permiss", 7) == 0; }

 private:
    struct Kept {
        bool had = false;
        std::string value;
    };
    static void Keep(const char* name, Kept& kept)
    {
        const char* value = std::getenv(name);
        kept = {value != nullptr, value ? value : ""};
    }
    static void Restore(const char* name, const Kept& kept)
    {
        if (kept.had) ::setenv(name, kept.value.c_str(), 1);
        else ::unsetenv(name);
    }
    Kept language_, locPath_;
    bool set_ = false;
};

// The C library's words join the program's texts once, as 1252, whatever
// the locale's encoding: put in as they come, UTF-8 shows encoded twice.
TEST(Encoding, TextsOfTheCLibraryInTheLocalesEncoding)
{
    {
        const TCLibraryLanguage utf8("C.UTF-8");
        if (!utf8.Portuguese()) GTEST_SKIP() << "no Portuguese C library texts here";
        EXPECT_EQ(ErrnoText(EACCES), "Permiss\xE3o negada");
        EXPECT_EQ(SignalText(SIGSEGV), "Falha de segmenta\xE7\xE3o");
        const std::system_error failed(ENOENT, std::generic_category(), "abrir");
        EXPECT_NE(ExceptionText(failed).find("Arquivo ou diret\xF3rio inexistente"), AnsiString::npos)
            << ExceptionText(failed);
        // The program's own exceptions already speak 1252.
        EXPECT_EQ(ExceptionText(Exception("Permiss\xE3o")), "Permiss\xE3o");
        // A character no 1252 byte holds reaches a person as the system gave it.
        const std::string cyrillic = "\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0";
        EXPECT_EQ(AnsiToShownUtf8(LocaleTextToAnsi(cyrillic.c_str())), cyrillic);
    }
    // A locale of another encoding gives its own bytes, which are not UTF-8.
    char folder[] = "/tmp/orv-locales-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string made = std::string("localedef -i pt_BR -f ISO-8859-1 ") + folder +
                             "/pt_BR.ISO-8859-1 >/dev/null 2>&1";
    const bool defined = std::system(made.c_str()) == 0;
    {
        const TCLibraryLanguage latin1("pt_BR.ISO-8859-1", folder);
        if (defined && latin1.Portuguese()) {
            EXPECT_EQ(ErrnoText(EACCES), "Permiss\xE3o negada");
            EXPECT_EQ(LocaleTextToAnsi("a\xE7\xE3o"), "a\xE7\xE3o");
        }
    }
    std::filesystem::remove_all(folder);
    if (!defined) GTEST_SKIP() << "no localedef for an ISO-8859-1 locale";
}

TEST(Encoding, OsPaths)
{
    EXPECT_EQ("C:/Proj\xC3\xA9/a b/x.txt", ToOsPath("C:\\Proj\xE9\\a b/x.txt"));
    bool lossy = true;
    EXPECT_EQ("/home/jos\xE9/p", FromOsPath("/home/jos\xC3\xA9/p", &lossy));
    EXPECT_FALSE(lossy);
    FromOsPath("/tmp/\xE4\xB8\xAD", &lossy);
    EXPECT_TRUE(lossy);
}

}   // namespace
