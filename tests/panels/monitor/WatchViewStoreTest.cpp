// The watch list's stored texts, view names, visit history, row command states
// and the placement of an expression's rows, without a widget.
#include "panels/monitor/WatchViewStore.h"
#include "support/CsvCases.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace {

WatchStoredRow ws_Row(const AnsiString& name, const AnsiString& type, const AnsiString& format, bool reading,
                      std::uint32_t mask, int level = 0) {
  WatchStoredRow r;
  r.Level = level;
  r.Reading = reading;
  r.Name = name;
  r.Type = type;
  r.Format = format;
  r.HasItem = true;
  r.OptionMask = mask;
  return r;
}

WatchStoredRow ws_NotFound(const AnsiString& name) {
  WatchStoredRow r;
  r.Name = name;
  return r;
}

TEST(WatchListStoredText, TwoVariablesWriteExactBytes) {
  WatchStoredGrid g;
  g.Rows = {ws_Row("MOTOR_ON", "BOOL", "BOOLEAN", true, 0), ws_Row("SPEED", "REAL", "REAL", false, 2)};
  g.CurrentIndex = 1;
  EXPECT_EQ(BuildWatchConfigText(g), "1\tMOTOR_ON\tBOOL\tBOOLEAN\t0\n0\tSPEED\tREAL\tREAL\t2");
  EXPECT_EQ(BuildWatchNamesText(g), "MOTOR_ON\nSPEED");
  EXPECT_EQ(StoredWatchSelectedLine(g.CurrentIndex), 1);

  // Not found: no watch item, so no option mask, and its empty cells marked.
  g.Rows = {ws_NotFound("SPEED")};
  EXPECT_EQ(BuildWatchConfigText(g), "0\tSPEED\t@COLEMPTY@\t@COLEMPTY@");

  // The address column comes before the mask; the value is never stored.
  g.ShowAddress = true;
  g.Rows = {ws_Row("X", "INT", "DECIMAL", true, 4)};
  g.Rows[0].Address = "1234 ( 0x000004D2 )";
  EXPECT_EQ(BuildWatchConfigText(g), "1\tX\tINT\tDECIMAL\t1234 ( 0x000004D2 )\t4");
  g.Rows.push_back(ws_NotFound("Y"));
  EXPECT_EQ(BuildWatchConfigText(g),
            "1\tX\tINT\tDECIMAL\t1234 ( 0x000004D2 )\t4\n0\tY\t@COLEMPTY@\t@COLEMPTY@\t@COLEMPTY@");

  // An element row is stored in flat order but has no line of its own in the names.
  g.ShowAddress = false;
  g.Rows = {ws_Row("ARR", "INT[2]", "DECIMAL", false, 0), ws_Row("ARR[0]", "INT", "DECIMAL", false, 0, 1),
            ws_Row("ARR[1]", "INT", "DECIMAL", false, 0, 1)};
  EXPECT_EQ(BuildWatchNamesText(g), "ARR");
  const AnsiString arrayLines = BuildWatchConfigText(g);
  EXPECT_EQ(std::count(arrayLines.begin(), arrayLines.end(), '\n'), 2);

  // The placeholder row alone stores nothing.
  g.Rows = {ws_NotFound("")};
  g.HasRealRows = false;
  EXPECT_EQ(BuildWatchConfigText(g), "");
  EXPECT_EQ(BuildWatchNamesText(g), "");
}

TEST(WatchListStoredText, SelectedLineKeepsLowBitsAndSelectsOnlyExistingRows) {
  EXPECT_EQ(StoredWatchSelectedLine(-1), 65535);
  EXPECT_EQ(StoredWatchSelectedLine(65536 + 3), 3);
  EXPECT_EQ(RestoredWatchRowIndex(1, 2), 1);
  EXPECT_EQ(RestoredWatchRowIndex(2, 2), -1);
  EXPECT_EQ(RestoredWatchRowIndex(65535, 70000), 65535);
  EXPECT_EQ(RestoredWatchRowIndex(65535, 3), -1);
  EXPECT_EQ(RestoredWatchRowIndex(0, 0), -1);
}

TEST(WatchListStoredText, ReaderCutsLinesAndTakesTheLastFieldAsMask) {
  EXPECT_EQ(SplitWatchText("A\n\nB"), (std::vector<AnsiString>{"A", "", "B"}));
  EXPECT_EQ(SplitWatchText("A\nB\n"), (std::vector<AnsiString>{"A", "B"}));
  EXPECT_EQ(SplitWatchText("\nA"), (std::vector<AnsiString>{"", "A"}));
  EXPECT_TRUE(SplitWatchText("").empty());

  struct Case {
    const char* line;
    bool reading;
    const char* type;
    const char* format;
    std::int32_t mask;
  };
  const Case cases[] = {
      {"1\tX\tINT\tHEXA", true, "INT", "HEXA", 0},
      {"1\tX\tINT\tHEXA\tab", true, "INT", "HEXA", 0},
      {"0\tX\tREAL\tREAL\t2", false, "REAL", "REAL", 2},
      {"1\tX\tREAL\tREAL\t1234 ( 0x000004D2 )\t8", true, "REAL", "REAL", 8},
      {"1\tX\tREAL\tREAL\t8\t1234 ( 0x000004D2 )", true, "REAL", "REAL", 0},
      {"1\tX\tINT\tHEXA\t", true, "INT", "HEXA", 0},
      {"1\tX\tINT\tHEXA\tabc", true, "INT", "HEXA", 0},
      {"1\tX\tINT\tHEXA\t-1", true, "INT", "HEXA", -1},
      {"1\tX\tINT\tHEXA\t2147483647", true, "INT", "HEXA", 2147483647},
      {"1\tX\tINT\tHEXA\t2147483648", true, "INT", "HEXA", 0},
      {"1\tX\tINT\tHEXA\t4294967295", true, "INT", "HEXA", 0},
      {"1\tX\tINT\tHEXA\t-2147483649", true, "INT", "HEXA", 0},
      {"1\tX\tINT\tHEXA\t4294967296", true, "INT", "HEXA", 0},
      {"1\tX\t@COLEMPTY@\t@COLEMPTY@\t64", true, "", "", 64},
      {"@COLEMPTY@\tX\tINT", false, "INT", "", 0},
      {"true\tX", false, "", "", 0},
      {" 1\tX", false, "", "", 0},
      {"", false, "", "", 0},
      {"1\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t5", true, "", "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const WatchConfigLine l = ParseWatchConfigLine(c.line);
    EXPECT_EQ(l.Reading, c.reading);
    EXPECT_EQ(l.Type, c.type);
    EXPECT_EQ(l.Format, c.format);
    EXPECT_EQ(l.OptionMask, c.mask);
  }
}

TEST(WatchListStoredText, LineChangesOnlyRowsWithAWatchItem) {
  WatchStoredRow r = ws_Row("X", "DINT", "DECIMAL", false, 3);
  ApplyWatchConfigLine(r, ParseWatchConfigLine("1\tX\t@COLEMPTY@\tHEXA\t64"));
  EXPECT_TRUE(r.Reading);
  EXPECT_EQ(r.Type, "DINT");     // no stored type: neither the type nor the mask change
  EXPECT_EQ(r.OptionMask, 3u);
  EXPECT_EQ(r.Format, "HEXA");   // the format is taken even when empty
  ApplyWatchConfigLine(r, ParseWatchConfigLine("0\tX\tINT\t@COLEMPTY@\t-1"));
  EXPECT_FALSE(r.Reading);
  EXPECT_EQ(r.Type, "INT");
  EXPECT_EQ(r.Format, "");
  EXPECT_EQ(r.OptionMask, 0xFFFFFFFFu);

  WatchStoredRow lost = ws_NotFound("Y");
  ApplyWatchConfigLine(lost, ParseWatchConfigLine("1\tY\tINT\tHEXA\t4"));
  EXPECT_FALSE(lost.Reading);
  EXPECT_EQ(lost.Type, "");
}

// Resolves the names of a fixture: a structure S with two members, an
// unknown name, everything else an elementary DINT.
std::vector<WatchStoredRow> ws_Resolve(const AnsiString& name) {
  if (name == "UNKNOWN") return {ws_NotFound(name)};
  if (name == "S")
    return {ws_Row("S", "T_S", "DEFAULT", false, 0), ws_Row("S.A", "INT", "DECIMAL", false, 0, 1),
            ws_Row("S.B", "BOOL", "BOOLEAN", false, 0, 1)};
  return {ws_Row(name, "DINT", "DECIMAL", false, 0)};
}

TEST(WatchListStoredText, LeadingEmptyNamesKeepLinesOnTheirRows) {
  WatchStoredGrid g;
  g.Rows = {ws_NotFound(""), ws_NotFound(""), ws_Row("A", "DINT", "HEXA", true, 0),
            ws_Row("B", "REAL", "REAL", false, 4)};
  const AnsiString names = BuildWatchNamesText(g);
  EXPECT_EQ(names, "\n\nA\nB");
  const auto rows = RestoreWatchRows(names, BuildWatchConfigText(g), ws_Resolve);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].Name, "");
  EXPECT_EQ(rows[1].Name, "");
  EXPECT_EQ(rows[2].Name, "A");
  EXPECT_EQ(rows[2].Format, "HEXA");
  EXPECT_TRUE(rows[2].Reading);
  EXPECT_EQ(rows[3].Name, "B");
  EXPECT_EQ(rows[3].Type, "REAL");
  EXPECT_EQ(rows[3].Format, "REAL");
  EXPECT_EQ(rows[3].OptionMask, 4u);

  // Trailing empty names keep their lines too; a text of the old form reads as before.
  EXPECT_EQ(BuildWatchNamesText(std::vector<AnsiString>{"A", ""}), "A\n\n");
  EXPECT_EQ(SplitWatchText(BuildWatchNamesText(std::vector<AnsiString>{"", ""})).size(), 2u);
  WatchStoredGrid lone;
  lone.Rows = {ws_NotFound("")};
  EXPECT_EQ(RestoreWatchRows(BuildWatchNamesText(lone), BuildWatchConfigText(lone), ws_Resolve).size(), 1u);
  EXPECT_EQ(RestoreWatchRows("A\nB", "0\tA\tDINT\tHEXA\t0\n1\tB\tDINT\tBINARY\t0", ws_Resolve)[1].Format, "BINARY");
}

TEST(WatchListStoredText, RestorePairsLinesWithRowsByPosition) {
  // Lines fall on the structure row, then its members; a name that no longer
  // resolves consumes its line; a line without a row is ignored.
  const auto rows = RestoreWatchRows("S\nUNKNOWN\nV",
                                     "1\tS\tT_S\tDEFAULT\t0\n1\tS.A\tINT\tHEXA\t0\n0\tS.B\tBOOL\tBOOLEAN\t0\n"
                                     "1\tUNKNOWN\tINT\tHEXA\t4\n1\tV\tINT\tBINARY\t2\n1\tEXTRA\tINT\tHEXA\t0",
                                     ws_Resolve);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1].Format, "HEXA");
  EXPECT_EQ(rows[3].Name, "UNKNOWN");
  EXPECT_FALSE(rows[3].HasItem);
  EXPECT_FALSE(rows[3].Reading);
  EXPECT_EQ(rows[4].Type, "INT");
  EXPECT_EQ(rows[4].Format, "BINARY");
  EXPECT_EQ(rows[4].OptionMask, 2u);

  // A row without a line keeps what adding it gave; an empty middle name gives an empty row.
  const auto fewer = RestoreWatchRows("V\n\nW", "1\tV\tINT\tHEXA\t0\n1\t\tINT\tHEXA\t0", ws_Resolve);
  ASSERT_EQ(fewer.size(), 3u);
  EXPECT_FALSE(fewer[1].HasItem);
  EXPECT_EQ(fewer[2].Format, "DECIMAL");
  EXPECT_FALSE(fewer[2].Reading);
}

// Random grids of top-level variables with members, empty names, not-found
// rows and all kinds of cell texts survive write, read, write unchanged.
TEST(WatchListStoredText, RandomGridsRoundTripByteIdentical) {
  std::mt19937 rng(64);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  auto text = [&](bool mayBeEmpty) {
    static const char* const pool[] = {"X", "Motor_1", "A.B", "[3]", "16#0", "\xC4\xD6\xE9", "a b", "@", "0xFFFFFFFF"};
    if (mayBeEmpty && pick(5) == 0) return AnsiString();
    AnsiString t = pool[pick(9)];
    if (pick(4) == 0) t += std::to_string(pick(1000));
    return t;
  };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    WatchStoredGrid g;
    g.ShowAddress = pick(2) == 0;
    std::map<AnsiString, std::vector<WatchStoredRow>> known;  // what each name resolves to
    std::set<AnsiString> unknown;
    const int top = pick(8);
    for (int t = 0; t < top; ++t) {
      AnsiString name = text(true);
      std::vector<WatchStoredRow> variable;
      if (name.empty() || unknown.count(name) || (!known.count(name) && pick(6) == 0)) {
        variable.push_back(ws_NotFound(name));
        unknown.insert(name);
      } else if (known.count(name)) {
        variable = known[name];
      } else {
        const int members = pick(4);
        for (int m = 0; m <= members; ++m) {
          WatchStoredRow r = ws_Row(m == 0 ? name : name + "." + std::to_string(m), text(true), text(true),
                                    pick(2) == 0, pick(9) == 0 ? std::uint32_t(rng() & 0x7FFFFFFF) : std::uint32_t(pick(128)), m == 0 ? 0 : 1 + pick(2) * (m > 1));
          if (r.Type.empty()) r.OptionMask = 0;  // a mask without a type is never read back
          variable.push_back(r);
        }
      }
      if (!name.empty() && variable.front().HasItem) known.emplace(name, variable);
      for (WatchStoredRow r : variable) {
        if (g.ShowAddress) r.Address = text(true);
        g.Rows.push_back(r);
      }
    }
    g.HasRealRows = !g.Rows.empty();
    const AnsiString names = BuildWatchNamesText(g), config = BuildWatchConfigText(g);
    auto resolve = [&](const AnsiString& name) {
      auto it = known.find(name);
      std::vector<WatchStoredRow> rows = it == known.end() ? std::vector<WatchStoredRow>{ws_NotFound(name)} : it->second;
      for (WatchStoredRow& r : rows) {  // as freshly added: defaults the lines must bring back
        if (!r.HasItem) continue;
        r.Reading = false;
        r.Format = "DEFAULT";
        r.OptionMask = 0;
      }
      return rows;
    };
    WatchStoredGrid back;
    back.Rows = RestoreWatchRows(names, config, resolve);
    back.ShowAddress = g.ShowAddress;
    back.HasRealRows = !back.Rows.empty();
    ASSERT_EQ(back.Rows.size(), g.Rows.size());
    for (std::size_t i = 0; i < g.Rows.size(); ++i) back.Rows[i].Address = g.Rows[i].Address;  // comes from the device
    EXPECT_EQ(BuildWatchNamesText(back), names);
    EXPECT_EQ(BuildWatchConfigText(back), config);
  }
}

TEST(WatchListStoredText, CellTextsThatWouldSplitALineAreNotStorable) {
  EXPECT_TRUE(IsStorableWatchText(""));
  EXPECT_TRUE(IsStorableWatchText("Motor 1 (\xE9)"));
  for (const char* bad : {"A\tB", "A\nB", "A\rB", "\t", "A\r"}) EXPECT_FALSE(IsStorableWatchText(bad)) << bad;
}

// A program's rename takes the stored paths through it along, by its own
// name or the resource's, in any letter case; a longer name, a variable
// named like it, the program alone and the rest of each line stay.
TEST(WatchListStoredText, AProgramsRenameFollowsIntoItsPaths) {
  struct Case {
    const char* names;
    const char* config;
    const char* namesAfter;
    const char* configAfter;
  };
  const Case cases[] = {
      {"Main.x\nMAIN.arr[2]\nRES1.main.s.v", "1\tMain.x\tINT\tDec\n0\tmain.arr\t@COLEMPTY@\tDec\t3",
       "Cell.x\nCell.arr[2]\nRES1.Cell.s.v", "1\tCell.x\tINT\tDec\n0\tCell.arr\t@COLEMPTY@\tDec\t3"},
      {"MainLine.x\nMain\ngMain.x\nRES2.Main.x\n\nx.Main", "1\tMainLine.x\tINT\tDec", nullptr, nullptr},
      {"\nMain.a\n", "", "\nCell.a\n", ""},
  };
  for (const Case& c : cases) {
    AnsiString names = c.names, config = c.config;
    const bool renamed = RenameWatchedProgram(names, config, "Res1", "Main", "Cell");
    EXPECT_EQ(renamed, c.namesAfter != nullptr) << c.names;
    EXPECT_EQ(names, c.namesAfter ? c.namesAfter : c.names);
    EXPECT_EQ(config, c.configAfter ? c.configAfter : c.config);
  }
}

// Any rename reaches the stored texts through one road: a path's names are
// given without their subscripts and put back beside them, and a line's type
// cell, its array length kept; the empty-cell marker, the other fields and a
// line the rules leave stay byte for byte.
TEST(WatchListStoredText, ARulesRenameReachesEveryNameAndTypeOfTheStoredLines) {
  const auto path = [](std::vector<AnsiString>& names) {
    bool renamed = false;
    for (std::size_t i = 1; i < names.size(); ++i)
      if (names[i - 1] == "s" && names[i] == "speed") names[i] = "velocity", renamed = true;
    return renamed;
  };
  const auto type = [](AnsiString& typed) {
    if (typed.rfind("S_G", 0) != 0 || (typed.size() > 3 && typed[3] != '[')) return false;
    typed.replace(0, 3, "S_LINE");
    return true;
  };
  struct Case {
    const char* names;
    const char* config;
    const char* namesAfter;
    const char* configAfter;
  };
  const Case cases[] = {
      {"Main.s.speed\nMain.arr[2][1].s.speed\nspeed.s", "1\tMain.s\tS_G\tDec\n1\tMain.s.speed\tREAL\tDec\t3",
       "Main.s.velocity\nMain.arr[2][1].s.velocity\nspeed.s", "1\tMain.s\tS_LINE\tDec\n1\tMain.s.velocity\tREAL\tDec\t3"},
      {"", "0\tMain.cells\tS_G[4]\tDec\n1\tMain.t\t@COLEMPTY@\tDec\n1\tMain.u\tS_GX\tDec", "",
       "0\tMain.cells\tS_LINE[4]\tDec\n1\tMain.t\t@COLEMPTY@\tDec\n1\tMain.u\tS_GX\tDec"},
      {"Main.s.speedy\ns.speed]x\n\n.", "1\tMain.speed\tINT", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    AnsiString names = c.names, config = c.config;
    EXPECT_EQ(RenameWatchedPaths(names, config, path, type), c.namesAfter != nullptr) << c.names;
    EXPECT_EQ(names, c.namesAfter ? c.namesAfter : c.names);
    EXPECT_EQ(config, c.configAfter ? c.configAfter : c.config);
  }
}

TEST(WatchListViewNames, SmallestFreeNumberAndRepeatedStoredNames) {
  using Names = std::vector<AnsiString>;
  EXPECT_EQ(MakeWatchViewName({}), "VIEW_1");
  EXPECT_EQ(MakeWatchViewName(Names{"VIEW_1", "VIEW_3"}), "VIEW_2");
  EXPECT_EQ(MakeWatchViewName(Names{"VIEW_1"}), "VIEW_2");
  EXPECT_EQ(MakeWatchViewName(Names{"Motor"}), "VIEW_1");
  EXPECT_EQ(MakeWatchViewName(Names{"VIEW_1", "view_2"}), "VIEW_2");
  EXPECT_EQ(MakeWatchViewName(Names{"VIEW_01", "VIEW_1"}), "VIEW_2");

  // Stored names taken in order as the pages are made.
  Names pages;
  std::vector<bool> renamed;
  for (const AnsiString& stored : Names{"A", "A", "VIEW_1", "", "a", AnsiString(10000, 'x')}) {
    bool r = false;
    pages.push_back(UsableWatchViewName(stored, pages, &r));
    renamed.push_back(r);
  }
  EXPECT_EQ(pages, (Names{"A", "VIEW_1", "VIEW_2", "VIEW_3", "a", AnsiString(10000, 'x')}));
  EXPECT_EQ(renamed, (std::vector<bool>{false, true, true, true, false, false}));
}

struct ws_View {
  const char* name;
};

TEST(WatchListViewHistory, DeletingReturnsToTheViewLeftLast) {
  ws_View a{"A"}, b{"B"}, c{"C"}, d{"D"};
  // A, B, C loaded and A shown: the history is empty, so the right neighbour shows.
  TWatchVisitHistory<ws_View> h;
  h.Forget(&a);
  EXPECT_EQ(h.Last(), nullptr);
  EXPECT_EQ(WatchNeighbourTab(0, 3), 1);
  // The newest of three shown: the left neighbour.
  EXPECT_EQ(WatchNeighbourTab(2, 3), 1);

  // A loaded, B, C, D added; the user clicks A, C, A (leaving D, A, C).
  h.Leave(&d);
  h.Leave(&a);
  h.Leave(&c);
  h.Forget(&a);
  EXPECT_EQ(h.GetItems(), (std::vector<ws_View*>{&d, &c}));
  EXPECT_EQ(h.Last(), &c);

  // Every occurrence leaves, also repeated ones at the end.
  h.Leave(&b);
  h.Leave(&b);
  h.Forget(&b);
  EXPECT_EQ(h.GetItems(), (std::vector<ws_View*>{&d, &c}));
  h.Clear();
  EXPECT_EQ(h.Last(), nullptr);
}

TEST(WatchListCommandStates, RowCommandsFollowTheCurrentTopLevelRow) {
  struct Case {
    const char* what;
    bool enabled;
    WatchGridPosition pos;
    bool delVar, up, down;
  };
  const Case cases[] = {
      {"empty grid", true, {0, -1, 0, false}, false, false, false},
      {"placeholder row current", true, {1, 0, 0, false}, false, false, false},
      {"one row", true, {1, 0, 0, true}, true, false, false},
      {"first of three", true, {3, 0, 0, true}, true, false, true},
      {"middle of three", true, {3, 1, 0, true}, true, true, true},
      {"last of three", true, {3, 2, 0, true}, true, true, false},
      {"element row", true, {3, 1, 1, true}, false, false, false},
      {"no current row", true, {3, -1, 0, true}, false, false, true},
      {"switched off", false, {3, 1, 0, true}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WatchCommandStates s = ComputeWatchCommandStates(c.enabled, c.pos);
    EXPECT_EQ(s.AddView, c.enabled);
    EXPECT_EQ(s.DelView, c.enabled);
    EXPECT_EQ(s.AddVar, c.enabled);
    EXPECT_EQ(s.DelVar, c.delVar);
    EXPECT_EQ(s.MoveUp, c.up);
    EXPECT_EQ(s.MoveDown, c.down);
  }
}

// Each placed row as "attach:reference:level", for a compact table.
std::vector<AnsiString> ws_Places(const std::vector<int>& levels) {
  std::vector<AnsiString> out;
  for (const WatchRowPlace& p : PlaceWatchRows(levels)) {
    const char* how = p.Attach == WatchRowAttach::Current     ? "cur"
                      : p.Attach == WatchRowAttach::LastChild ? "child"
                      : p.Attach == WatchRowAttach::NextSibling ? "next"
                                                                : "none";
    out.push_back(AnsiString(how) + ":" + std::to_string(p.Reference) + ":" + std::to_string(p.TreeLevel));
  }
  return out;
}

TEST(WatchListRowPlacement, EveryElementGetsARowWhateverItsLevels) {
  using P = std::vector<AnsiString>;
  struct Case {
    std::vector<int> levels;
    P places;
  };
  const Case cases[] = {
      // Ordered lists: an array of three, a structure with a nested structure.
      {{0, 1, 1, 1}, {"cur:-1:0", "child:0:1", "next:1:1", "next:2:1"}},
      {{0, 1, 2, 2, 1}, {"cur:-1:0", "child:0:1", "child:1:2", "next:2:2", "next:1:1"}},
      {{2, 3, 4, 3}, {"cur:-1:0", "child:0:1", "child:1:2", "next:1:1"}},
      // Levels that break the order.
      {{0, 2, 1}, {"cur:-1:0", "child:0:1", "next:1:1"}},
      {{1, 0}, {"cur:-1:0", "next:0:0"}},
      {{0, 1, 3, 1}, {"cur:-1:0", "child:0:1", "child:1:2", "next:1:1"}},
      {{0, 1, 3, 2}, {"cur:-1:0", "child:0:1", "child:1:2", "next:2:2"}},
      {{3, 1, 2, 0}, {"cur:-1:0", "next:0:0", "child:1:1", "next:1:0"}},
      // Missing elements, the first one included, get no row and change nothing.
      {{-1, 0, 1, -1, 1}, {"none:-1:0", "cur:-1:0", "child:1:1", "none:-1:0", "next:2:1"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.levels));
    EXPECT_EQ(ws_Places(c.levels), c.places);
  }
}

}  // namespace

namespace {

// The watch view's configuration lines, a table of the one CSV form, each
// text in each cell the lines carry: restored, a row gets its cells back
// byte for byte, and a rename of the row's path and type leaves every other
// cell as it was. Earlier lines, whose empty cells hold the marker, read as
// before.
TEST(WatchListStoredText, EveryCellTextComesBack) {
  for (const TCsvRoadInfo& road : CsvRoads()) {
    SCOPED_TRACE(road.Name);
    const std::string program = csvcases::DrivingProgram(road.Road);
    EXPECT_NE(program, "") << "a road no table drives";
    if (program != "test_panels_monitor") continue;
    ASSERT_EQ(road.Road, TCsvRoad::WatchView) << "a road of this program without rows";
    for (const AnsiString& text : csvcases::HardTexts()) {
      SCOPED_TRACE(AnsiToUtf8(text));
      for (int cell = 0; cell < 3; ++cell) {
        WatchStoredGrid g;
        g.ShowAddress = true;
        g.Rows = {ws_Row("Main.x", "S_G", "DECIMAL", true, 5), ws_Row("Main.y", "INT", "HEXA", false, 2)};
        AnsiString* cells[] = {&g.Rows[0].Type, &g.Rows[0].Format, &g.Rows[0].Address};
        *cells[cell] = text;
        const AnsiString names = BuildWatchNamesText(g);
        AnsiString config = BuildWatchConfigText(g);
        const std::vector<WatchConfigLine> lines = ParseWatchConfigText(config);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].Type, g.Rows[0].Type);
        EXPECT_EQ(lines[0].Format, g.Rows[0].Format);
        EXPECT_EQ(lines[0].OptionMask, 5);
        EXPECT_EQ(lines[1].Format, "HEXA");
        const std::vector<WatchStoredRow> back = RestoreWatchRows(names, config, [](const AnsiString& name) {
          WatchStoredRow r;
          r.Name = name;
          r.HasItem = true;
          return std::vector<WatchStoredRow>{r};
        });
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back[0].Format, g.Rows[0].Format);
        AnsiString renamedNames = names;
        ASSERT_TRUE(RenameWatchedPaths(
            renamedNames, config, WatchedNameRule("RES1", "", "Main", "Cell", true),
            [](AnsiString& type) { return type == "S_G" ? (type = "S_LINE", true) : false; }));
        const std::vector<WatchConfigLine> renamed = ParseWatchConfigText(config);
        ASSERT_EQ(renamed.size(), 2u);
        EXPECT_EQ(renamed[0].Name, "Cell.x");
        EXPECT_EQ(renamed[0].Type, cell == 0 ? text : AnsiString("S_LINE"));
        EXPECT_EQ(renamed[0].Format, g.Rows[0].Format);
        EXPECT_EQ(renamed[1].Name, "Cell.y");
      }
    }
  }
  const WatchConfigLine earlier = ParseWatchConfigLine("1\tX\t@COLEMPTY@\t@COLEMPTY@\t64");
  EXPECT_EQ(earlier.Type, "");
  EXPECT_EQ(earlier.Format, "");
  EXPECT_EQ(earlier.OptionMask, 64);
  // A cell that begins with a quote and never closes one is an earlier
  // line's text, and stays in its line.
  EXPECT_EQ(SplitWatchConfigText("1\t\"x\tINT\n0\ty"), (std::vector<AnsiString>{"1\t\"x\tINT", "0\ty"}));
}

}  // namespace
