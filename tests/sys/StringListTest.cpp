/*
 * Checks TStringList through its whole range: splitting and joining text, names with values,
 * sorting, attached objects, change notices and files. Most splitting tests run a table of inputs
 * and compare the resulting lines, using one helper that copies a list into a vector. The settings
 * of a list, such as its delimiter, case sensitivity, sort order and ownership, act on the calls
 * that come after them, so the order of steps within a test matters.
 */
#include "sys/StringList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

std::vector<AnsiString> lines(const TStrings& l)
{
    std::vector<AnsiString> r;
    for (int i = 0; i < l.Count(); ++i) r.push_back(l[i]);
    return r;
}

using V = std::vector<AnsiString>;

TEST(StringList, TextSplitsAtAnyLineBreakAndJoinsWithCrLf)
{
    // A break ends a line and does not open a new one: a text that ends in a break has no empty
    // line after it, and a lone CR LF is one empty line. The zero-byte row gives its length, since
    // the literal would otherwise stop at the zero.
    struct Case {
        AnsiString text;
        V expected;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},   // LF then CR: two breaks
        {"\r\n", {""}},
        {"\n\n", {"", ""}},
        {AnsiString("a\0b\n", 4), {AnsiString("a\0b", 3)}},
    };
    for (const auto& c : cases) {
        TStringList l;
        l.SetText(c.text);
        EXPECT_EQ(c.expected, lines(l)) << c.text;
    }
    TStringList l;
    l.SetText("x\ny");
    // Each line gets its CR LF, the last one included, so the text does not come back byte for
    // byte. That also keeps a list with one empty line apart from an empty list.
    EXPECT_EQ("x\r\ny\r\n", l.Text());
    l.Clear();
    EXPECT_EQ("", l.Text());
    l.Add("");
    EXPECT_EQ("\r\n", l.Text());
}

TEST(StringList, CommaTextQuotesWhereNeededBothWays)
{
    // Blanks, commas, quotes and tabs bring quotes around an item, and a quote inside is doubled.
    // A single empty item is written as two quotes, because an empty text reads back as no items;
    // beside another item the comma alone shows it.
    struct Case {
        V list;
        AnsiString comma;
    } cases[] = {
        {{"a", "b"}, "a,b"},
        {{"a b", "c,d", "e\"f", "g"}, "\"a b\",\"c,d\",\"e\"\"f\",g"},
        {{"tab\there"}, "\"tab\there\""},
        {{""}, "\"\""},
        {{"", "x"}, ",x"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        TStringList l;
        for (const auto& s : c.list) l.Add(s);
        EXPECT_EQ(c.comma, l.CommaText());
        TStringList back;
        back.SetCommaText(c.comma);
        EXPECT_EQ(c.list, lines(back)) << c.comma;
    }

    // Forms that are read but not written this way. A run of blanks parts items once, a delimiter
    // at the end opens one more empty item, an open quote runs to the end of the text, and what
    // follows a closing quote starts a new item.
    struct Split {
        AnsiString comma;
        V expected;
    } splits[] = {
        {"a b  c", {"a", "b", "c"}},          // blanks split outside quotes
        {"  a , b ", {"a", "b"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"\"x, y\" z", {"x, y", "z"}},
        {"\"open", {"open"}},
        {"\"q\"rest", {"q", "rest"}},
    };
    for (const auto& c : splits) {
        TStringList l;
        l.SetCommaText(c.comma);
        EXPECT_EQ(c.expected, lines(l)) << c.comma;
    }
}

TEST(StringList, DelimitedTextWithStrictDelimiter)
{
    TStringList l;
    l.SetDelimiter(';');
    l.SetQuoteChar('\'');
    // With strict splitting only the delimiter parts items, so blanks belong to their item. Quotes
    // still work, which keeps the semicolon in d;e.
    l.SetStrictDelimiter(true);
    l.SetDelimitedText(" a b ;c;;'d;e'");
    EXPECT_EQ((V{" a b ", "c", "", "d;e"}), lines(l));
    EXPECT_EQ(" a b ;c;;'d;e'", l.DelimitedText());   // blanks need no quotes when strict

    l.SetStrictDelimiter(false);
    EXPECT_EQ("' a b ';c;;'d;e'", l.DelimitedText());
    l.SetDelimitedText("a b;c");
    EXPECT_EQ((V{"a", "b", "c"}), lines(l));
    EXPECT_EQ(';', l.Delimiter());   // CommaText leaves the settings alone
    // The comma form uses a comma and double quotes for this call only; the semicolon and the
    // single quote set above must still be there afterwards.
    l.SetCommaText("x,y");
    EXPECT_EQ(';', l.Delimiter());
    EXPECT_EQ('\'', l.QuoteChar());
}

// A zero byte ends the text, as it ends the VCL's character scan; whatever
// follows it is not read, and splitting always finishes.
TEST(StringList, ZeroByteEndsDelimitedText)
{
    // What was begun before the zero byte counts: after a comma the empty second item is kept, and
    // the open quoted item gives x. The lengths are spelled out so that the bytes after the zero
    // reach the list.
    struct Case {
        AnsiString text;
        V expected;
    } cases[] = {
        {AnsiString("\0", 1), {}},
        {AnsiString("a,b\0c,d", 7), {"a", "b"}},
        {AnsiString("a\0 b", 4), {"a"}},
        {AnsiString("a,\0b", 4), {"a", ""}},
        {AnsiString("\"x\0y\",z", 7), {"x"}},
    };
    for (const auto& c : cases) {
        TStringList comma;
        comma.SetCommaText(c.text);
        EXPECT_EQ(c.expected, lines(comma)) << c.text.size();

        TStringList strict;
        strict.SetStrictDelimiter(true);
        strict.SetCommaText(c.text);
        EXPECT_EQ(c.expected, lines(strict)) << c.text.size();
    }
    TStringList l;
    l.SetDelimiter(';');
    l.SetDelimitedText(AnsiString("p;q\0;r", 6));
    EXPECT_EQ((V{"p", "q"}), lines(l));
}

TEST(StringList, NamesAndValues)
{
    TStringList l;
    // The first separator divides name from value, so host has the value local=x.
    l.SetText("Port=4500\nhost=local=x\nplain\n=empty");
    EXPECT_EQ("Port", l.Names(0));
    EXPECT_EQ("host", l.Names(1));
    EXPECT_EQ("", l.Names(2));
    EXPECT_EQ("local=x", l.ValueFromIndex(1));
    EXPECT_EQ("", l.ValueFromIndex(2));   // no separator: no value
    EXPECT_EQ("4500", l.Values("PORT"));  // names ignore case
    EXPECT_EQ("", l.Values("missing"));
    EXPECT_EQ(1, l.IndexOfName("HOST"));

    // The name is found without regard to case, but the whole line is replaced, so it takes the
    // new spelling: Port=4500 becomes port=80.
    l.SetValues("port", "80");
    EXPECT_EQ("port=80", l[0]);
    l.SetValues("new", "1");
    EXPECT_EQ("new=1", l[l.Count() - 1]);
    // Setting an empty value removes the line. The four lines grew to five with new and are four
    // again; for a name that is not there, an empty value adds nothing.
    l.SetValues("HOST", "");
    EXPECT_EQ(-1, l.IndexOfName("host"));
    EXPECT_EQ(4, l.Count());
    l.SetValues("absent", "");
    EXPECT_EQ(4, l.Count());
    l.SetValueFromIndex(0, "81");
    EXPECT_EQ("port=81", l[0]);

    l.SetNameValueSeparator(':');
    l.Add("k:v");
    EXPECT_EQ("v", l.Values("k"));
}

TEST(StringList, UnsortedKeepsOrderAndDuplicates)
{
    TStringList l;
    l.Add("b");
    l.Add("a");
    l.Add("B");
    l.Add("b");
    EXPECT_EQ((V{"b", "a", "B", "b"}), lines(l));
    EXPECT_EQ(0, l.IndexOf("B"));   // ignores case
    l.SetCaseSensitive(true);
    EXPECT_EQ(2, l.IndexOf("B"));
    EXPECT_EQ(-1, l.IndexOf("A"));

    // Traced: first,b,a,B,b,last after both inserts; Delete(1) drops the first b; Exchange(0, 1)
    // gives a,first,B,b,last. Inserting at Count() is allowed and appends.
    l.Insert(0, "first");
    l.Insert(l.Count(), "last");
    l.Delete(1);
    l.Exchange(0, 1);
    EXPECT_EQ((V{"a", "first", "B", "b", "last"}), lines(l));
    // The target index counts after the line has been taken out, so 4 is the last place of five
    // lines.
    l.Move(0, 4);
    EXPECT_EQ((V{"first", "B", "b", "last", "a"}), lines(l));
    l.SetStrings(0, "one");
    EXPECT_EQ("one", l.Strings(0));
}

TEST(StringList, SortedInsertsInOrderAndHandlesDuplicates)
{
    TStringList l;
    l.SetSorted(true);
    // The literal is split after \xC9 because the c of cho is a hex digit and would be read as
    // part of the escape.
    for (const char* s : {"delta", "Alpha", "charlie", "bravo", "\xC9" "cho", "echo"}) l.Add(s);
    // accented letters sort beside their base letter, after it on a tie
    EXPECT_EQ((V{"Alpha", "bravo", "charlie", "delta", "echo", "\xC9" "cho"}), lines(l));
    EXPECT_EQ(3, l.IndexOf("DELTA"));
    int at = -1;
    // When nothing matches, Find still sets the index to where the line would go: c belongs after
    // Alpha and bravo and before charlie, at 2.
    EXPECT_FALSE(l.Find("c", at));
    EXPECT_EQ(2, at);

    EXPECT_EQ(0, l.Add("ALPHA"));   // dupIgnore: the existing line's index
    EXPECT_EQ(6, l.Count());
    l.SetDuplicates(dupError);
    try {
        l.Add("bravo");
        FAIL();
    } catch (const EStringListError& e) {
        EXPECT_EQ("String list does not allow duplicates", e.Message);
    }
    l.SetDuplicates(dupAccept);
    l.Add("BRAVO");
    EXPECT_EQ(7, l.Count());
    EXPECT_TRUE(l.Find("bravo", at));
    EXPECT_EQ(1, at);   // the first of equal lines

    // In a sorted list the order decides a line's place, so calls that name a place are refused,
    // even for a valid index.
    EXPECT_THROW(l.Insert(0, "x"), EStringListError);
    EXPECT_THROW(l.SetStrings(0, "x"), EStringListError);

    TStringList cs;
    cs.SetCaseSensitive(true);
    cs.SetText("b\nB\na\nA");
    cs.SetSorted(true);
    // Case sensitivity only breaks ties: a stands before A, and both before b. An order by byte
    // value would put A and B first.
    EXPECT_EQ((V{"a", "A", "b", "B"}), lines(cs));
    EXPECT_EQ(1, cs.IndexOf("A"));
    EXPECT_EQ(-1, cs.IndexOf("c"));
}

TEST(StringList, ObjectsFollowTheirLinesThroughSorts)
{
    int one = 1, two = 2, three = 3;
    TStringList l;
    l.AddObject("c", &three);
    l.AddObject("a", &one);
    l.AddObject("b", &two);
    l.Sort();
    EXPECT_EQ((V{"a", "b", "c"}), lines(l));
    EXPECT_EQ(&one, l.Objects(0));
    EXPECT_EQ(&three, l.Objects(2));
    EXPECT_EQ(1, l.IndexOfObject(&two));

    // by the number held in each object, descending
    l.CustomSort([](TStringList& list, int i, int j) {
        // Positive when the second object holds the larger number, which moves that line forward:
        // 3, 2, 1, hence c, b, a.
        return *static_cast<int*>(list.Objects(j)) - *static_cast<int*>(list.Objects(i));
    });
    EXPECT_EQ((V{"c", "b", "a"}), lines(l));
    EXPECT_EQ(&one, l.Objects(2));

    // From c,b,a the exchange makes a,b,c and the move b,a,c; the objects must have taken the same
    // two steps.
    l.Exchange(0, 2);
    l.Move(0, 1);
    EXPECT_EQ((V{"b", "a", "c"}), lines(l));
    EXPECT_EQ(&two, l.Objects(0));
    EXPECT_EQ(&one, l.Objects(1));
}

TEST(StringList, OwnedObjectsAreReleasedOnDeleteClearAndDestruction)
{
    // Counts the living Tracked objects. Each holds its own share of the counter, so it stays
    // valid even for an object that outlives the list.
    auto live = std::make_shared<int>(0);
    struct Tracked {
        std::shared_ptr<int> count;
        explicit Tracked(std::shared_ptr<int> c) : count(std::move(c)) { ++*count; }
        ~Tracked() { --*count; }
    };
    {
        TStringList l;
        // The list hands its objects out as untyped pointers, so the type has to be named here for
        // the right destructor to run on release.
        l.SetOwnsObjectsOf<Tracked>();
        for (const char* s : {"a", "b", "c", "d"}) l.AddObject(s, new Tracked(live));
        EXPECT_EQ(4, *live);
        l.Delete(0);
        EXPECT_EQ(3, *live);
        l.Move(0, 2);   // moving must not release
        EXPECT_EQ(3, *live);
        l.Clear();
        EXPECT_EQ(0, *live);
        // Left in the list on purpose: the end of the block has to release it through the list's
        // destructor.
        l.AddObject("e", new Tracked(live));
    }
    EXPECT_EQ(0, *live);

    int borrowed = 5;
    TStringList l;
    l.AddObject("x", &borrowed);
    l.Delete(0);   // not owned: left alone (ASan would catch a delete)
    EXPECT_FALSE(l.OwnsObjects());
}

TEST(StringList, IndexOutOfBoundsRaises)
{
    TStringList l;
    l.Add("a");
    // The nearest indexes outside a list of one line, one on each side.
    for (int bad : {-1, 1}) {
        try {
            (void)l.Strings(bad);
            FAIL();
        } catch (const EStringListError& e) {
            EXPECT_EQ(Format("List index out of bounds (%d)", bad), e.Message);
        }
    }
    EXPECT_THROW(l.Delete(1), EStringListError);
    EXPECT_THROW(l.Objects(-1), EStringListError);
    EXPECT_THROW(l.Insert(2, "x"), EStringListError);
    EXPECT_THROW(l.Exchange(0, 3), EStringListError);
    EXPECT_EQ(1, l.Count());
}

TEST(StringList, AssignAddStringsAndChangeNotifications)
{
    TStringList src;
    src.SetDelimiter('|');
    int obj = 0;
    src.AddObject("x", &obj);
    src.Add("y");

    TStringList dst;
    int changes = 0;
    dst.OnChange = [&](TObject*) { ++changes; };
    dst.Add("old");
    EXPECT_EQ(1, changes);
    changes = 0;
    // Replaces the old line and brings over the lines, the object pointers and the delimiter; the
    // object itself is shared, not copied.
    dst.Assign(src);
    EXPECT_EQ(1, changes);   // one notification for the whole bracket
    EXPECT_EQ((V{"x", "y"}), lines(dst));
    EXPECT_EQ(&obj, dst.Objects(0));
    EXPECT_EQ('|', dst.Delimiter());
    EXPECT_TRUE(dst.Equals(src));

    // The number of lines has to be fixed before the first is added, or the list would grow ahead
    // of the loop that reads it.
    dst.AddStrings(dst);   // adding a list to itself doubles it once
    EXPECT_EQ((V{"x", "y", "x", "y"}), lines(dst));

    changes = 0;
    // Changes between BeginUpdate and EndUpdate are held back and reported as one when the bracket
    // closes.
    dst.BeginUpdate();
    dst.Add("z");
    dst.Delete(0);
    EXPECT_EQ(0, changes);
    dst.EndUpdate();
    EXPECT_EQ(1, changes);
}

TEST(StringList, LoadAndSaveKeepBytesAndRaiseOnFailure)
{
    auto dir = std::filesystem::temp_directory_path() / ("orv_sl_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // a 1252 name: the file on disk carries its UTF-8 form
    AnsiString name = AnsiString(dir.string()) + "\\caf\xE9.txt";
    {
        TStringList l;
        l.Add("a\xE3");
        l.Add("");
        l.Add("b");
        l.SaveToFile(name);
    }
    // The name's backslash has acted as a folder separator and its \xE9 has become the two bytes
    // C3 A9, while the text inside keeps its bytes unchanged.
    std::ifstream raw(dir / "caf\xC3\xA9.txt", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(raw)), {});
    EXPECT_EQ("a\xE3\r\n\r\nb\r\n", bytes);

    TStringList back;
    back.LoadFromFile(name);
    EXPECT_EQ((V{"a\xE3", "", "b"}), lines(back));

    try {
        back.LoadFromFile(AnsiString(dir.string()) + "/missing.txt");
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(0u, e.Message.find("Cannot open file \"" + dir.string() + "/missing.txt\". "));
    }
    EXPECT_THROW(back.LoadFromFile(AnsiString(dir.string())), EFOpenError);   // a folder is not a file
    EXPECT_THROW(back.SaveToFile(AnsiString(dir.string()) + "/no/such/dir.txt"), EFCreateError);
    EXPECT_EQ(3, back.Count());   // a failed load leaves the list as it was

    // A read-only file is refused and kept, whoever runs the test.
    std::filesystem::permissions(dir / "caf\xC3\xA9.txt", std::filesystem::perms::owner_read);
    TStringList other;
    other.Add("x");
    EXPECT_THROW(other.SaveToFile(name), EFCreateError);
    std::ifstream again(dir / "caf\xC3\xA9.txt", std::ios::binary);
    EXPECT_EQ("a\xE3\r\n\r\nb\r\n", std::string((std::istreambuf_iterator<char>(again)), {}));

    // A link at the name is replaced by the file, never written through.
    std::filesystem::create_symlink(dir / "caf\xC3\xA9.txt", dir / "link.txt");
    // The link's target is the read-only file from above, and it must come out with its old bytes
    // while link.txt turns into a file of its own.
    other.SaveToFile(AnsiString(dir.string()) + "/link.txt");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link.txt"));
    std::ifstream target(dir / "caf\xC3\xA9.txt", std::ios::binary);
    EXPECT_EQ("a\xE3\r\n\r\nb\r\n", std::string((std::istreambuf_iterator<char>(target)), {}));
    std::filesystem::remove_all(dir);
}

}   // namespace
