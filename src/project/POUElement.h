// The base of every program organisation unit (function, function block,
// program): its stored properties, its names in ST and in C, its code body and
// variable list, the items it uses, the hand-over of its code body to a build,
// the instance-recursion check and the text drawing of its block.
#pragma once

#include <cstdint>

#include "model/AppCustomXItem.h"
#include "model/PouElementInfo.h"
#include "vars/NamedItem.h"
#include "vars/Variables.h"

#include <memory>
#include <vector>

class TCodeImplem;
class TStringList;
struct TCallScanMemo;

constexpr int kProgramType = 11510;

// Where the POU's editor was left; bit 0 of the open status: an editor was
// open, bits 1 to 3: its Code, Variables or Documentation page was active.
// The positions are those of the documentation editor.
struct TPOUEditorState {
  std::uint8_t OpenStatus = 0;
  std::int32_t TopLine = 0;
  std::int32_t LeftCol = 0;
  std::int32_t CaretLine = 0;
  std::int32_t CaretCol = 0;
};

class TCustomPOUElement : public TAppPropertyXItem {
 public:
  TCustomPOUElement(const AnsiString& name, int typeId, int idClass);
  ~TCustomPOUElement() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &EditorState; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == kPouElementType || TCustomXItem::IsOfType(typeId); }
  void BuildPropertyRows(IPropertyEditor* editor) override;

  std::int32_t SourceLang = 2;  // 0 none, 1 LD, 2 ST, 3 C
  AnsiString HelpUrl;
  std::int32_t DummyPou = 0;    // declared but not generated
  std::int32_t Extensible = 0;  // variadic parameter tail
  AnsiString Description;
  AnsiString ActionCaption;
  TPOUEditorState EditorState;

 protected:
  // Made when the rows are first built: few of a project's POUs show them.
  std::unique_ptr<TStringList> languages_;
};

class TPOUElement : public TCustomPOUElement, public IPouElementInfo {
 public:
  TPOUElement(const AnsiString& name, int typeId, int idClass);
  ~TPOUElement() override;

  void SetModified(bool modified) override;
  void SetParent(TCustomXItem* parent) override;
  // A POU that comes, goes or takes another name changes what the names in
  // other POUs' code mean.
  void SetName(const AnsiString& name) override;
  // A body or variable list that comes or goes changes what the POU uses.
  void InsertChild(TCustomXItem* child) override;
  void RemoveChild(TCustomXItem* child) override;
  // A POU in the project renamed takes its uses along (code_items/RenameUses:
  // its instances, calls, a function's result, C names), or is refused with a
  // word naming the use that cannot follow. A copy being named before it is
  // placed has no uses of its own.
  bool Rename(const AnsiString& name) override;
  // The names a C body reaches a POU of C name `cName` (GetCName) and kind
  // (GetPOUKind) by, as the build declares them: its function; a block's or
  // program's instance type and init function; a program's data object.
  static std::vector<AnsiString> CBodyNames(const AnsiString& cName, int kind);
  // The spellings the renames retyped (old, new), oldest first, until the
  // rename's notice takes them: copies the model does not hold (a grid's
  // undo steps) follow them too.
  std::vector<std::pair<AnsiString, AnsiString>> RetypedNames;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) override;
  // A message at a line of the POU's code (a C compiler's, on the POU's own
  // lines) opens its body at that line; any other opens the POU's page.
  void OpenInWorkPanel(const TItemEvent* event) override;

  // 0 function, 1 function block, 2 program.
  virtual int GetPOUKind() = 0;
  // 0 with a code body, -1 without.
  virtual int CheckImplementation();
  // Hands the first code body to the build's block list with `options`; 0,
  // or 35184 for a POU without body that is no dummy.
  virtual int GenerateBlock(int options);

  // "namespace.name" inside a library with a namespace, else the name.
  AnsiString GetQualifiedName() const;
  // "_namespace_name" inside a library with a namespace, else the name.
  AnsiString GetCName() const;
  TCodeImplem* GetCodeImplem() const;
  TCustomXItem* GetVariables() const;

  // The items this POU uses; one entry per item, never the POU itself nor an
  // item of its exact name. A list made by hand stands as a scan's would.
  void AddUsedItem(TCustomXItem* item);
  // Forgets the used items without marking the POU modified: the next
  // reader scans again.
  void ClearCalledPous();
  // Null, as a list never made, once what the last scan read may have
  // changed since (see UsedItemsCurrent); an empty list that stands is empty.
  const std::vector<TCustomXItem*>* UsedItems() const;
  // Whether the used items stand as the last scan made them: since then no
  // POU was destroyed (an entry may be that POU), the libraries cache was
  // not dropped or made again (the names the scan looked up), no variable
  // list changed (the types its declarations and instance paths name),
  // neither the POU nor its bodies were changed, and a body of directives is
  // read under the same defines. A POU that uses nothing stands as well as
  // one that uses much: most POUs of a large project use nothing, and each
  // reader would scan them all again.
  bool UsedItemsCurrent() const;
  // Rebuilds the used items from the calls in the code and the POU types of
  // the variables, unless they stand; 0, or -1 after a scan failure it has
  // reported.
  int RefreshDependencies();
  // The same whether or not they stand: for a reader whose look-ups answer
  // otherwise than before, as the libraries cache just filled.
  int RescanDependencies();
  // A walk that scans POU after POU asks for the memory the scan of one
  // reads, a few POUs ahead, one step of the chain at a time (the POU, its
  // list of children, the children, the bodies' texts and the lists'
  // records): `step` 0 to 6, each read from what the one before brought.
  void PrefetchScan(int step) const;
  // While one stands on a thread, the POUs the scans there find by a name
  // are kept by the name: a scan of every POU looks the same few names up
  // in each, in the indexes of every POU of the project. Kept while the
  // names' look-ups answer as they did (UsesMarkNow).
  class TScanLookupsKept {
   public:
    TScanLookupsKept();
    ~TScanLookupsKept();
    TScanLookupsKept(const TScanLookupsKept&) = delete;
    TScanLookupsKept& operator=(const TScanLookupsKept&) = delete;
    // What `find` gives for `name` and `anyCase`, once a name while one stands.
    static TPOUElement* Find(const AnsiString& name, bool anyCase, TPOUElement* (*find)(const AnsiString&, bool));

   private:
    struct TKept;
    std::unique_ptr<TKept> kept_;
    TScanLookupsKept* outer_;
  };
  bool HasDependencies() const { return usedItems_ && !usedItems_->empty() && UsedCurrent(); }
  // The first non-empty source text of a ladder, ST or C body: where the
  // body keeps it, else in `copy`.
  const AnsiString& BodySourceText(AnsiString& copy) const;

  // Whether `pou` holds an instance of itself through its variables' types,
  // directly or through other POUs. On true, `pouName` and `varName` name the
  // variable that closes the cycle and the POU that declares it.
  static bool CheckInstanceRecursion(TPOUElement* pou, AnsiString& pouName, AnsiString& varName);
  // While one is open, the checks remember the POUs whose instances lead into
  // no cycle and do not walk them again: for a validation, which checks every
  // variable of every POU while no POU or variable changes. Scopes nest; what
  // is remembered goes with the outermost.
  class TRecursionCheckScope {
   public:
    TRecursionCheckScope();
    ~TRecursionCheckScope();
    TRecursionCheckScope(const TRecursionCheckScope&) = delete;
    TRecursionCheckScope& operator=(const TRecursionCheckScope&) = delete;
  };

  // The POU's block as text: name, box, inputs left, outputs right, in-outs
  // through; every line ends with a line feed.
  AnsiString GenLayoutText(int indent);

  void SetProtectionMark(std::int32_t mark) override { protectionMark_ = mark; }
  std::int32_t GetProtectionMark() const override { return protectionMark_; }
  AnsiString GetPouDescription() const override { return Description; }

 private:
  // What the used items were listed under: the POUs destroyed by then, and
  // the marks of what the names a scan looks up may mean.
  struct TUsesMark {
    std::uint64_t destroyedPous = 0;
    std::uint64_t lookups = 0;
    std::uint64_t declarations = 0;
    bool operator==(const TUsesMark&) const = default;
  };
  static TUsesMark UsesMarkNow();
  // A body's new text forgets the list whoever set it (a script, a rename, a
  // paste mark nothing); a body of directives is read again under other
  // defines.
  bool UsedCurrent() const;
  // Null while the list is empty: most POUs use nothing.
  std::unique_ptr<std::vector<TCustomXItem*>> usedItems_;
  TUsesMark usedMark_;
  // The defines the source texts were read under, for bodies whose text
  // follows them; 0 for none.
  unsigned usedDefines_ = 0;
  bool usedListed_ = false;
  bool CanUse(const TCustomXItem* item) const;
  void AddUse(TCustomXItem* item);
  // The calls the last dependency scan read from the code text.
  std::unique_ptr<TCallScanMemo> callScan_;
  std::int32_t protectionMark_ = 0;
  // Read while the item was loaded before it had a parent; applied when it
  // joins a POU container.
  std::unique_ptr<TPOUEditorState> pendingEditorState_;
};

// Resolves a type name to a POU as the libraries cache does (names compared
// without regard to case). Until a cache is installed, the current resource's
// POU container is searched.
using TPouLookup = TPOUElement* (*)(const AnsiString& name);
void SetLibsCachePouLookup(TPouLookup lookup);
TPOUElement* FindLibsCachePou(const AnsiString& name);
// The names a scan of uses looks up may answer otherwise from now on (the
// libraries cache dropped or filled): no POU's used items stand.
void NoteUsesLookupsChanged();

