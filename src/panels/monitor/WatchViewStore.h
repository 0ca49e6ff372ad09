// The watch list's stored views without widgets: the two texts that carry a
// view's rows in the IEC resource, the names given to views, which view shows
// after a deletion, and which row commands a grid position allows. The frame
// and its grids keep no rule of their own for these, so a project file reads
// the same whether a window is open or not.
#pragma once

#include "sys/WinTypes.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

// Stands for an empty cell of a stored line, as every version writes and
// reads it; a cell holding this text is written quoted.
inline constexpr const char* kWatchEmptyCell = "@COLEMPTY@";

// One grid row as it is stored, in flat tree order (a row, then all its
// descendants, then the next top-level row).
struct WatchStoredRow {
  int Level = 0;              // tree depth: 0 for a variable the user added
  bool Reading = false;       // read on-line and readable: written as "1"
  AnsiString Name;
  AnsiString Type;
  AnsiString Format;          // the format's name in the language of the day
  AnsiString Address;         // written only when the grid shows addresses
  bool HasItem = false;       // a resolved variable: carries the option mask
  std::uint32_t OptionMask = 0;
};

struct WatchStoredGrid {
  std::vector<WatchStoredRow> Rows;
  bool ShowAddress = false;
  // False while the grid shows only its placeholder row: nothing is stored.
  bool HasRealRows = true;
  int CurrentIndex = -1;      // flat index of the current row, -1 for none
};

// A TAB, CR or LF in a name would split the stored names text, and in an
// address is no address: such an edit of either cell is refused.
bool IsStorableWatchText(const AnsiString& text);

// One line per top-level row, LF between them, none after the last; an empty
// name keeps its line wherever it stands, so lines and rows still pair up by
// position after a restore. A lone empty name gives "" unless `realRows` says
// it is a row the user added rather than the grid's placeholder.
AnsiString BuildWatchNamesText(const std::vector<AnsiString>& topLevelNames, bool realRows = false);
AnsiString BuildWatchNamesText(const WatchStoredGrid& grid);

// The configuration line of one row: Ena., Name, Type, Format, the address
// when shown, the option mask when the row has a watch item; a record of the
// one table form of core/CsvCodec.h, its cells between TABs, an empty cell
// written as kWatchEmptyCell (which earlier versions read as one) and a
// cell holding that text quoted.
void AppendWatchConfigLine(AnsiString& text, const WatchStoredRow& row, bool showAddress);
// Every row's line, LF between them; "" for a grid without real rows.
AnsiString BuildWatchConfigText(const WatchStoredGrid& grid);

// A program renamed: each stored path through it ("Main.x", or "RES1.Main.x"
// under `resourceName`, in any letter case) names it by `to`, in the names
// text and in the configuration lines' name field; every other byte stays.
// False when no path named it.
bool RenameWatchedProgram(AnsiString& namesText, AnsiString& configText, const AnsiString& resourceName,
                          const AnsiString& from, const AnsiString& to);
// The same for any name a path holds: a global or an I/O point ("gLevel",
// "RES1.gLevel": `through` empty), a program's variable ("Main.n": `through`
// the program); `more` when the name alone is no path (a program).
bool RenameWatchedName(AnsiString& namesText, AnsiString& configText, const AnsiString& resourceName,
                       const AnsiString& through, const AnsiString& from, const AnsiString& to, bool more);
// The road of every rename into the stored views: each path's names in
// order ("RES1.Main.s[2].v": RES1, Main, s, v; the subscripts stay where they
// stand) given to `path`, which renames the ones it takes in place and says
// whether it did; each configuration line's type ("S_G", "E_MODE[3]") given
// so to `type`, when there is one. Every other byte stays. False when nothing
// changed.
using TWatchPathRule = std::function<bool(std::vector<AnsiString>& names)>;
using TWatchTypeRule = std::function<bool(AnsiString& type)>;
bool RenameWatchedPaths(AnsiString& namesText, AnsiString& configText, const TWatchPathRule& path,
                        const TWatchTypeRule& type);
// The rule of RenameWatchedName.
TWatchPathRule WatchedNameRule(const AnsiString& resourceName, const AnsiString& through, const AnsiString& from,
                               const AnsiString& to, bool more);

// The current row as stored: its low 16 bits, so "none" is 65535.
std::uint16_t StoredWatchSelectedLine(int currentIndex);
// The flat index to select again; -1 when the stored line lies past the rows.
int RestoredWatchRowIndex(std::uint16_t storedLine, int rowCount);

// A stored configuration line as the loader takes it.
struct WatchConfigLine {
  bool Reading = false;       // field 1 exactly "1"
  AnsiString Name;            // not used for restoring: names come from the names text
  AnsiString Type;            // "" when absent or the empty marker
  AnsiString Format;
  // The last field after the fourth, as a signed 32-bit number; 0 when there
  // is none, or it is no number or out of range.
  std::int32_t OptionMask = 0;
};

// The parts of a stored text between LFs: "" gives none, a trailing LF no
// empty last part, two LFs in a row an empty part.
std::vector<AnsiString> SplitWatchText(const AnsiString& text);
// The configuration lines of a stored text, the same way, but for an LF
// inside a quoted cell, which is the cell's own.
std::vector<AnsiString> SplitWatchConfigText(const AnsiString& text);
WatchConfigLine ParseWatchConfigLine(const AnsiString& line);
std::vector<WatchConfigLine> ParseWatchConfigText(const AnsiString& text);

// What a stored line changes on the row it meets by position: nothing on a row
// without a watch item; the option mask only when the line names a type.
void ApplyWatchConfigLine(WatchStoredRow& row, const WatchConfigLine& line);

// The rows that restoring a view gives: `resolve` stands for adding one stored
// name (the rows that variable brings, its own first; an empty name gives one
// empty row); the stored lines are then laid over the rows by position.
using WatchNameResolver = std::function<std::vector<WatchStoredRow>(const AnsiString& name)>;
std::vector<WatchStoredRow> RestoreWatchRows(const AnsiString& namesText, const AnsiString& configText,
                                             const WatchNameResolver& resolve);

// The first "VIEW_%d" (from 1) that no page bears, compared exactly.
AnsiString MakeWatchViewName(const std::vector<AnsiString>& pageNames);
// The name the page of a stored view gets: the stored one, unless it is empty
// or repeats a page that exists already (then a new name, `renamed` set).
AnsiString UsableWatchViewName(const AnsiString& storedName, const std::vector<AnsiString>& pageNames,
                               bool* renamed = nullptr);

// The views the user left, the most recent last. It refers to views without
// owning them; a deleted view leaves it completely.
template <class Entry>
class TWatchVisitHistory {
 public:
  void Leave(Entry* entry) { Items.push_back(entry); }
  void Forget(const Entry* entry) { std::erase(Items, entry); }
  Entry* Last() const { return Items.empty() ? nullptr : Items.back(); }
  void Clear() { Items.clear(); }
  const std::vector<Entry*>& GetItems() const { return Items; }

 private:
  std::vector<Entry*> Items;
};

// The tab shown while the selected one is deleted: its right neighbour, or
// its left one when it is the last tab.
int WatchNeighbourTab(int selected, int count);

// Action ids of the watch-list panel's commands.
enum WatchActionId : int {
  kWatchActDelVar = 0,
  kWatchActMoveUp = 1,
  kWatchActDelView = 2,
  kWatchActUpdate = 3,
  kWatchActClose = 4,
  kWatchActAddView = 5,
  kWatchActMoveDown = 6,
  kWatchActAddVar = 7,
  kWatchActSetMode = 8,
};

// Where the current row of a grid stands.
struct WatchGridPosition {
  int RowCount = 0;           // top-level rows
  int TopPosition = -1;       // of the top-level row holding the current row
  int Level = 0;              // tree level of the current row
  bool HasRealRows = false;
};

struct WatchCommandStates {
  bool AddView = false, DelView = false, AddVar = false;
  bool DelVar = false, MoveUp = false, MoveDown = false;
};

// Deleting and moving only for a top-level row; moves only where there is
// room. `enabled` false turns all six off.
WatchCommandStates ComputeWatchCommandStates(bool enabled, const WatchGridPosition& grid);

// Where the rows of an inspected expression go. The first element fills the
// grid's current row; each further one becomes the last child of the row
// placed before it when it is deeper, its next sibling at the same level, and
// otherwise the next sibling of the nearest row above it on the path to the
// top that is not deeper than it. So every element gets a row, also in lists
// whose levels break the order.
enum class WatchRowAttach { None = -1, Current = 0, LastChild = 1, NextSibling = 2 };

struct WatchRowPlace {
  WatchRowAttach Attach = WatchRowAttach::None;
  int Reference = -1;         // the element whose row this one attaches to
  int TreeLevel = 0;          // the row's depth below the expression's row
};

// `levels` holds each element's nesting level; a negative level is an element
// that is missing from the list and gets no row (Attach None).
std::vector<WatchRowPlace> PlaceWatchRows(const std::vector<int>& levels);
