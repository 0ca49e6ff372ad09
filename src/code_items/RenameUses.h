// A rename of anything of the project that other things name: the POU, its
// result, a data type, an enumeration's value, a structure's member, a
// global, an I/O point, a variable, the resource, a task. Every use the build
// would resolve to the old name (the ST and C bodies, the declarations, the
// types' members, the initial values as the build reads them) and every
// watch list's path and row type that names it is changed with it, or the
// rename is refused naming the use that cannot follow; and the rename is one
// step that an undo takes back whole.
#pragma once

#include "sys/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TCustomXItem;
struct TVarRecord;
using ItemId = std::int32_t;

enum class TRenamedKind {
  Pou,        // owner: the POU (a function's result follows in its own body)
  DataType,   // owner: the data type
  EnumValue,  // owner: the enumeration data type; from/to: the value
  Global,     // owner: the global variables' list; from/to: the variable
  Member,     // owner: the structure data type; from/to: the member
  IoPoint,    // owner: the device's I/O mapping; from/to: the point
  Variable,   // owner: a POU's variable list; from/to: the variable
  Resource,   // owner: the resource, whose name its globals' C names carry
  Task,       // owner: a task or its instance of a program, which only their own rows name
};
// Every kind, in the order above: what is renamed at all.
inline constexpr TRenamedKind kEveryRenamedKind[] = {
    TRenamedKind::Pou,      TRenamedKind::DataType, TRenamedKind::EnumValue, TRenamedKind::Global,
    TRenamedKind::Member,   TRenamedKind::IoPoint,  TRenamedKind::Variable,  TRenamedKind::Resource,
    TRenamedKind::Task};
static_assert(std::size(kEveryRenamedKind) == static_cast<std::size_t>(TRenamedKind::Task) + 1,
              "a kind added takes its place in the list");

struct TRenamed {
  TRenamedKind kind = TRenamedKind::Pou;
  TCustomXItem* owner = nullptr;
  AnsiString from;
  AnsiString to;
  // Global, IoPoint, Variable: the renamed row's record, when the road that
  // renames it holds it (a grid's row), for this call only. Without it the
  // list is searched for the record, a walk as long as the list.
  TVarRecord* record = nullptr;
};

// What one rename changed, each change with the way back, so that one undo
// gives every use its old name again.
class TRenameStep {
 public:
  ItemId root = 0;  // the project the rename was made in
  TRenamed what;    // owner by id below: the item may be gone by the undo
  ItemId owner = 0;
  int serial = 0;
  void Add(std::function<void()> undo) { undo_.push_back(std::move(undo)); }
  bool Empty() const { return undo_.empty(); }
  // Newest change first.
  void Undo();

 private:
  std::vector<std::function<void()>> undo_;
};

// The build's word on a rename's new name read alone (a keyword, a name its
// C would spell as the run-time library's): the text refusing it, or empty.
// Its rules live with the build, which installs them here.
using TBuildNameCheck = AnsiString (*)(const TRenamed& what);
void SetBuildNameCheck(TBuildNameCheck check);

// Every road a rename comes by (the tree, each grid, a type's page, a grid's
// undo) judges it here and follows it here, and both first store the text
// typed in the open editors into their bodies: what is typed and not stored
// yet is judged and followed as the stored uses are.

// The first use a rename of `what` could not change, as the message that
// refuses the rename (its parameters filled in); empty when all can follow.
AnsiString RenameRefusal(const TRenamed& what);

// Every use of `what.from` that the build resolves to the renamed thing now
// spells `what.to`; `what.owner` already bears the new name for a POU or a data
// type. Each change is written to `step` when there is one.
void FollowRename(const TRenamed& what, TRenameStep* step);

// Whether the names `after` are `before` with one of them renamed (the same
// count, one name gone and one come): that one's old and new name.
bool FindOneRename(const std::vector<AnsiString>& before, const std::vector<AnsiString>& after, AnsiString& from,
                   AnsiString& to);

// The renames made, newest last. A rename made while an undo runs is no new
// step.
void RecordRename(std::unique_ptr<TRenameStep> step);
bool UndoingRename();
// The number of the rename being made or last made (they count up from 1),
// and of the newest one below `root` that an undo would take back (0: none):
// an editor that took a rename's change as an edit knows by these whether
// its undo is that rename's.
int CurrentRenameSerial();
int NewestRenameSerial(TCustomXItem* root);
// Takes back the newest rename of the project below `root` (the item's name
// and every use that followed it); false when there is none.
bool UndoLastRename(TCustomXItem* root);
bool CanUndoRename(TCustomXItem* root);
// Makes the newest rename below `root` taken back again, as renaming the
// item would (its uses follow, an undo takes it back); false when there is
// none, or a rename made since took its place.
bool RedoLastRename(TCustomXItem* root);
bool CanRedoRename(TCustomXItem* root);

// The type names a rename changed in the model (old, new), oldest first, for
// the item's notice to retype the open grids with; taken once.
void NoteRetypedName(ItemId item, const AnsiString& from, const AnsiString& to);
std::vector<std::pair<AnsiString, AnsiString>> TakeRetypedNames(ItemId item);

// The model hooks' answer for the rename of a POU, a data type or a
// resource (model/ModelHooks.h).
AnsiString RefuseItemRename(TCustomXItem* item, const AnsiString& name);
void FollowItemRename(TCustomXItem* item, const AnsiString& from);
