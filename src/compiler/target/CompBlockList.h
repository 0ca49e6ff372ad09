// The blocks of one build (one per POU code body) and the C text of the file
// being generated, with the running line counter that ties a compiler's line
// number back to a POU and a line of its code.
#pragma once

#include "compiler/target/UnitDeclarations.h"

#include "compiler/iec/IecNames.h"
#include "project/CompBlock.h"
#include "sys/FilePlacing.h"
#include "sys/WinTypes.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class TCodeImplem;
class TContentDigester;
class TPOUElement;
class TCompBlockList;
class THeldFolder;
class TVarRecord;
class TVarsMan;

using TVarRecordList = std::vector<TVarRecord*>;

// The statements that give one variable its start value, and the group of
// an init function's body they stand in: the structures, then the retained,
// the default and the non-retained variables, each under its guard.
enum TVarInitGroup { kInitStructures, kInitRetained, kInitDefault, kInitNonRetained };
struct TVarInitStatement {
  int group;
  AnsiString text;
  // One variable's statements; otherwise an empty group's guard.
  bool ofVar = true;
};

class TCompBlock : public ICompBlock {
 public:
  TCompBlock(ItemId codeItemId, int flags);
  // For the body itself, the item of its id.
  TCompBlock(TCustomXItem* codeItem, int flags);
  ~TCompBlock() override;

  // Notes where the block's text starts and has the code body write it; 0 or
  // the body's error; -1 for a block without code body.
  virtual int Generate(int arg1, int arg2);
  // A walk that generates block after block asks, a few blocks ahead, for
  // what the generation of one first reads (the block, its POU's children,
  // its body's texts), one step of the chain at a time: `step` 0 to 4, each
  // read from what the one before brought. Reads nothing it cannot reach.
  void PrefetchGeneration(int step) const;

  // ICompBlock. The name is empty for a block without POU.
  AnsiString GetCPrototype() override;
  AnsiString GetPouName() override;
  TCustomXItem* GetPouItem() override;
  TCustomXItem* GetVarListItem() override;
  AnsiString WriteVarMembers(int scopeMask, int& error) override;
  void AppendOutput(const AnsiString& text) override;
  int OutputLineCount() override;
  void SetCodeStartLine(int offset) override;
  void SetCodeEndLine(int offset) override;
  void SetSourceLines(const std::vector<TSourceLineMark>& marks) override;

  // The body's source position that a line of the generated file came from:
  // false for a line of no statement (the function's head, declarations, the
  // closing lines) and for a block whose body keeps no source positions.
  bool SourcePosition(int fileLine, int& line, int& column) const;

  // ---- declaration writer; the static members need no block.
  // One declaration line ("  __DECLARE_...", no line break); empty for a
  // constant, an external or a STRING array; `error` 0, 35215, 35220 or 35225.
  static AnsiString GetVarDeclaration(const TVarRecord& var, int& error);
  // One line (line feed included) per variable of `scopeMask`, constants,
  // externals and temporaries left out; `error` is the first failure.
  static AnsiString WriteVarMembers(const TVarRecordList& vars, int scopeMask, int& error);
  // The POU's constant defines and, for a program or function block, its
  // instance structure __IEC_<PouTypeCName>_t.
  AnsiString WriteDataStructure(int& error);
  // The same, appended to `text`.
  void WriteDataStructure(AnsiString& text, int& error);
  // The head of the POU's C function, built anew from its current declarations:
  // "void MAIN(__IEC_Main_t* __data)" for a program or function block, the
  // result type and the inputs and in-outs for a function.
  // The parameters are named in upper case (kHeadDeclaration); in the head of
  // an ST body's own definition the inputs it copies (CopiedFunctionInput)
  // are "__arg_" and their name (kHeadStBody); in a C body's they are named
  // as declared where C takes the name (kHeadCBody, CBodyParameterName).
  enum THeadNames { kHeadDeclaration, kHeadStBody, kHeadCBody };
  AnsiString BuildCPrototype(TCustomXItem* variables, const AnsiString& cName, THeadNames names = kHeadDeclaration);
  AnsiString GetCDefinitionHead() override;
  AnsiString GetCBodyHead() override;
  AnsiString WriteParameterAliases() override;
  // A parameter's name in a C body: as declared, unless that is its upper
  // case already or a keyword of C (int, auto) or the build's (num), which
  // the body then reads in upper case.
  static AnsiString CBodyParameterName(const AnsiString& declared);
  AnsiString WriteInputCopies(int& error) override;
  // A FUNCTION input passed by its address that the body reads as a copy of
  // its own, as IEC passes inputs by value: an array, a structure, a named
  // array type, a STRING.
  static bool CopiedFunctionInput(const TVarRecord& var);
  // The text type (STRING, WSTRING) a variable of a direct type over one
  // holds, 0 for any other variable: it is passed, copied and lent as that
  // text.
  static int TextBaseOf(const TVarRecord& var);
  // The C type token of a variable: the elementary type name, the instance
  // token of a POU of the build, or the data type token.
  static AnsiString VarTypeToken(const TVarRecord& var);
  // The statements that give one variable its start value in an init function
  // (reached through __data) or, for a VAR_TEMP, in the POU's body; empty for
  // a constant or an external. `error` 0 or the reason.
  static AnsiString WriteVarInit(const TVarRecord& var, int& error);
  // The initialisers of a list, each variable's statements apart, in
  // `group`, after `out`'s; each failing variable is reported as a compile
  // message of `ownerId` with its name, and `error` becomes 35135.
  static void AddVarListInits(ItemId ownerId, const TVarRecordList& vars, int group,
                              std::vector<TVarInitStatement>& out, int& error);
  // The body of an init function over a variable manager: structures, then the
  // retain, default and non-retain partitions under their guards.
  static AnsiString WriteInitBody(TVarsMan& vars, int& error);
  // The same, appended to `text`.
  static void AppendInitBody(TVarsMan& vars, AnsiString& text, int& error);
  // The same, each variable's statements apart in the body's order, and the
  // statements [from, to) of such a list as a body's text.
  static std::vector<TVarInitStatement> InitStatements(TVarsMan& vars, int& error);
  // The list's variables of an init function in its groups (TVarInitGroup).
  static void InitGroups(TVarsMan& vars, TVarRecordList (&groups)[4]);
  static AnsiString JoinInitStatements(const std::vector<TVarInitStatement>& statements, std::size_t from,
                                       std::size_t to);
  // The body of the resource's init function: its global variables; 35020
  // without a resource or global list. Its statements apart, as above.
  static AnsiString WriteGlobalVarsInit(int& error);
  static std::vector<TVarInitStatement> GlobalVarsInitStatements(int& error);
  // How many of the globals that list starts (each has its statements).
  static std::size_t GlobalVarsInitCount();
  // Those globals, in their statements' order.
  static std::vector<const TVarRecord*> GlobalVarsInitOrder();
  // The init function __<PouTypeCName>_init of a program or function block;
  // empty for any other POU.
  AnsiString WriteInitFunction(int& error);

  ItemId FCodeItemId = 0;
  TCodeImplem* FCodeItem = nullptr;
  TCustomXItem* FVariables = nullptr;
  TPOUElement* FPou = nullptr;
  int FFlags = 0;
  int FFirstLine = 0;
  int FLastLine = 0;  // past the block's last line
  int FCodeStartLine = 0;
  int FCodeEndLine = 0;
  // The body's marks, their lines those of the generated file.
  std::vector<TSourceLineMark> FSourceLines;
};

class TCompBlockList : public ICompBlockList {
 public:
  TCompBlockList();
  ~TCompBlockList() override;
  TCompBlockList(const TCompBlockList&) = delete;
  TCompBlockList& operator=(const TCompBlockList&) = delete;

  // Created on first use; Release destroys it so the next build starts anew.
  static TCompBlockList* Instance();
  // The list of the running build, or null; never creates one.
  static TCompBlockList* Current();
  static void Release();

  void AddBlock(ItemId codeItemId, int flags) override;
  void AddBodyBlock(TCustomXItem* codeBody, int flags) override;
  TCompBlock* GetBlock(int index) override;
  int Count() override { return static_cast<int>(blocks_.size()); }
  // The block of the POU whose C name is `cName`, letters A-Z compared without case.
  TCompBlock* FindBlock(const AnsiString& cName) const;
  // Frees every block and empties the text.
  void ClearBlocks();

  // Decides what the build holds: checks the tasks, collects and orders the
  // POUs (each after the POUs it uses), has each generate its block, and
  // registers an emitter per user data type. 0, 35135 after reporting, or
  // the failure of a block or of the types' order.
  int GenerateBlocks(int flags);
  // Whether GenerateBlocks refused a name the application header spells as
  // the run-time library's, or two it spells as one: the header then does
  // not compile, whatever includes it.
  bool HeaderNamesRefused() const { return headerNamesRefused_; }
  // The POUs in the order of their blocks and, for the look-ups, the same as
  // a set: searched in the order itself, each placement cost a pass over
  // every POU placed before, seconds at ten thousand POUs with no paint and
  // no close heard.
  struct TPlacement {
    std::vector<TCustomXItem*> ordered;
    std::unordered_set<const TCustomXItem*> placed;
    bool Holds(const TCustomXItem* item) const { return placed.count(item) != 0; }
  };
  // Appends the POU to the order after the POUs it uses (depth first); false,
  // appending nothing, when a use cannot be placed (a cycle among them).
  static bool PlaceAfterUses(TPlacement& placement, TCustomXItem* pou);

  // One entry of the file; the counter advances by its line feeds plus one.
  void WriteText(AnsiString text);
  void ClearText();
  // Frees the texts of entries [from, to), which stay as empty entries: the
  // later entries keep their places and the counter its count. For a part
  // already written out that nothing reads again.
  void ReleaseText(std::size_t from, std::size_t to);
  int LineCounter() const { return lineCounter_; }
  const std::vector<AnsiString>& Text() const { return text_; }
  // Writes the entries, each followed by `lineBreak`, through a temporary file
  // that replaces `fileName` only when complete: 0, 35155 without text, 35156
  // when any write, the close or the rename fails (an old file then stays).
  int SaveText(const AnsiString& fileName, const AnsiString& lineBreak = "\n") const;
  // The same for entries taken from anywhere, in order (a unit of the C is a
  // run of another list's entries: they are written where they are);
  // `digest`, when given, takes the bytes written.
  static int SaveEntries(const AnsiString& fileName, const std::vector<const AnsiString*>& entries,
                         const AnsiString& lineBreak = "\n", TContentDigester* digest = nullptr);
  // The same for `name` in the folder held, `folderName` as it was named,
  // placed as `placing` says; `digest`, when given, takes the bytes written.
  static int SaveEntriesIn(const THeldFolder& folder, const AnsiString& folderName, const AnsiString& name,
                           const std::vector<const AnsiString*>& entries, const AnsiString& lineBreak = "\n",
                           TFilePlacing placing = TFilePlacing::Replace, TContentDigester* digest = nullptr);

  // Maps a line of the generated file to the block whose text holds it and
  // turns `line` into the line within the POU's code (1 = the code-end mark);
  // null when no block holds it or the result would not be positive.
  TCompBlock* FindBlockOfLine(int& line) const;
  // Whether a line of the generated C is the user's own text: a line of the
  // block of a C body (its declarations included).
  bool IsUserCodeLine(int line) const;
  // A block's first line was set: FindBlockOfLine's index is made again.
  void LinesMoved() { linesIndexed_ = false; }

  // The application header in pieces, as the header's writer left them; empty
  // before it ran.
  TUnitDeclarations& Declarations() { return declarations_; }

 private:
  TUnitDeclarations declarations_;
  int lineCounter_ = 1;
  std::vector<std::unique_ptr<TCompBlock>> blocks_;
  // FindBlock's index by A-Z-folded C name, the first block of a name; built
  // on the first search after the blocks changed.
  mutable std::unordered_map<AnsiString, TCompBlock*, IecNameHash, IecNameEqual> byName_;
  mutable bool indexed_ = false;
  // FindBlockOfLine's index: the POU blocks in order, each with the highest
  // first line up to it; built on the first search after the blocks, their
  // first lines or the text changed.
  mutable std::vector<std::pair<unsigned, TCompBlock*>> lineIndex_;
  mutable bool linesIndexed_ = false;
  mutable int linesIndexedAt_ = 0;
  std::vector<AnsiString> text_;
  bool headerNamesRefused_ = false;
};

// "#define <name padded to 40> <value>\n" for a constant of `owner` (a POU's
// name with its library namespace, or the resource's name with none); empty
// for an external or a type without a define. `error` 0, a literal's message
// id, 35217, 35222 for a STRING longer than its length, or -1 for a type that
// has no define form.
AnsiString WriteConstantDefine(const TVarRecord& var, const AnsiString& owner, const AnsiString& libNamespace,
                               int& error);
// A declaration of `ownerId`'s list whose constant or start value the C
// cannot hold, listed as a compile message naming it (its value's message
// id `error`).
void ReportDeclarationFailure(ItemId ownerId, const TVarRecord& var, int error);
// The defines of the list's constants of `scopeMask`; on the first failure the
// text so far without the failing one.
AnsiString WriteConstantDefines(const TVarRecordList& vars, int scopeMask, const AnsiString& owner,
                                const AnsiString& libNamespace, int& error);

// The resource's global structure: the layout of the exported variables, the
// global constants' defines and "typedef struct __<res>Struct {...}
// __IEC_<res>_t;" with the declaration of the resource's data object
// "__<res>", written to the C output; each define, and the structure with its
// object, also handed to `declared` as a group of the header's declarations.
// 0, 35020 without a resource or global list (nothing written), or the
// failure of the layout, a define (no define written) or a member.
// Each global's own object (GlobalCName) is declared before it, each a
// group of its own; the group of the structure leaves out the address
// comments, which say nothing to the compiler. A unit that names the
// structure's object (a C body may) reaches every global through it: the
// structure's group makes each global's name a member of the object there,
// which it declares for that object's name alone (`declaring`), so that no
// unit takes one object by two names the compiler would hold apart.
int WriteGlobalVarsBase(const std::function<void(const AnsiString& text, const AnsiString& declaring)>& declared = {});
// The definitions of the globals' own objects, for the unit that defines the
// resource's data object: each placed by the assembler at its member's
// offset in that object, so that no unit but this one needs the structure's
// layout. 0, 35020 or a member's failure, as above.
int WriteGlobalPlaces(TCompBlockList& list);

// The build's POUs and user data types: the resource's programs and types
// with what they use, the direct and enumeration types of every library, and
// what the global variables use. 0, or -1 after a POU's scan failed.
int CollectBuildItems(std::vector<TCustomXItem*>& pous, std::vector<TCustomXItem*>& types);
void CollectPOUs(TCustomXItem* parent, std::vector<TCustomXItem*>& list);
int AddItemWithUses(TCustomXItem* item, std::vector<TCustomXItem*>& pous, std::vector<TCustomXItem*>& types);
