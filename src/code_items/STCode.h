// The Structured Text body of a POU: the ST text the user writes, a free
// description and the editor state; the source text the build compiles is
// derived from it through the pre-compiler.
#pragma once

#include "project/CodeImplem.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SemanticError;
class ConcreteTable;
class DeclarationNode;
class TSymbolCache;
class ITypeSupport;
struct TVarRecord;
struct CalleeSignatures;

// The C declaration and initialisation of one VAR_TEMP variable; `error` 0 or
// a message id. The build's declaration writer installs them; without them a
// POU with a VAR_TEMP variable cannot be written (38272).
using TVarCodeWriter = std::function<AnsiString(const TVarRecord& var, int& error)>;
void SetVarCodeWriters(TVarCodeWriter declare, TVarCodeWriter initialise);
// The target's supported data types for the ST compile runs of a build; null
// (the default) supports every type.
void SetStFirmwareSupport(const ITypeSupport* firmware);

// Opened by a build around the compile runs of its ST bodies. While one is
// open, the runs share the symbol table declared from the library repository
// and the project instead of each declaring the whole project again. The
// first run reads what the table is declared from (the items, their variables
// and types); an item notice of a change that may reach a declaration has the
// next run read it again and declare afresh on any difference. Changes to the
// items are thus seen only when they are announced, as the program's own
// editing does. Named types are bound as each run's POU resolves them, so the
// answers are those of a run on its own. Sessions nest; the table stays after
// the outermost one closes, for the next build to keep when the project's
// declarations read the same.
class TSTCompileSession {
 public:
  TSTCompileSession();
  ~TSTCompileSession();
  TSTCompileSession(const TSTCompileSession&) = delete;
  TSTCompileSession& operator=(const TSTCompileSession&) = delete;

  static bool IsOpen();
  // How often runs inside sessions have read the whole project since the
  // program started.
  static unsigned ProjectReads();
  // How often they have declared its table anew.
  static unsigned ProjectDeclarations();
  // Drops the table kept from one build to the next (none may be open): the
  // next build declares the project as a program's first build does.
  static void ForgetTable();
};

namespace stparser {
class ParserDriver;
}

constexpr int kSTCodeType = 11660;

struct TSTCodeData {
  TSTCodeData();
  ~TSTCodeData();
  AnsiString description;               // attribute "desc"
  AnsiString codeText;                  // private data "st_code"
  std::unique_ptr<stparser::ParserDriver> driver;  // the last compile run's front end
};

class TCustomSTCode : public TCodeImplem {
 public:
  TCustomSTCode(const AnsiString& name, int typeId, int idClass);
  ~TCustomSTCode() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &data_; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == kSTCodeType || TCodeImplem::IsOfType(typeId); }

  const AnsiString& GetCodeText() const { return data_.codeText; }
  // Replaces the text and forgets the texts derived from it.
  void SetCodeText(const AnsiString& text);
  const AnsiString& GetDescription() const { return data_.description; }
  void SetDescription(const AnsiString& text) { data_.description = text; }
  stparser::ParserDriver* GetDriver() const { return data_.driver.get(); }

 protected:
  TSTCodeData data_;
};

class TSTCode : public TCustomSTCode {
 public:
  TSTCode(const AnsiString& name, int typeId, int idClass);
  ~TSTCode() override;

  void PropagatePath(const AnsiString& path) override { TCodeImplem::PropagatePath(path); }
  // The code text without comments, kept until the code text changes.
  AnsiString GetStrippedText() override;
  const AnsiString* KeptBuiltText() override { return &StrippedText(); }
  const AnsiString* WrittenText() override { return &data_.codeText; }
  void SetWrittenText(const AnsiString& text) override {
    SetCodeText(text);
    SetModified(true);
  }
  // The comment-free text with the pre-compiler's directives worked out; a
  // pre-compiler failure becomes a compile message of this body. Kept until
  // the code text or the pre-compiler's defines change.
  AnsiString GetSourceText() override;
  const AnsiString* KeptSourceText() override { return &SourceText(); }
  // Asked of a text derived before, never deriving one: a derivation may
  // report a directive's fault, which is the build's to say. A text not
  // derived yet may follow them.
  bool SourceFollowsDefines() override { return Texts.Source.empty() || !sourceWithoutDirectives_; }
  // The POU's C function: the marker lines, the block's prototype, the
  // VAR_TEMP declarations and initialisations and the compiled statements,
  // each line ended by CR LF. 0, or the compile run's or a writer's message id
  // (the statements then stay in GeneratedText).
  int GenerateCode(ICompBlock* block) override;

  // One compile message of body `itemId` per record, in order, the message
  // text in the current language with the record's parameters in @0@ and
  // @1@. 0 for no record, else 35135.
  static int ReportErrors(ItemId itemId, const std::vector<SemanticError>& errors);

  // The declaration tree of `root`'s item tree: one node per item in child
  // order, each variable list, structure and enumeration followed by its
  // variables, members or items. Named types resolve through `cache` (none:
  // every named type unresolved). Walks with its own stack, so deep trees do
  // not exhaust the thread's.
  static DeclarationNode DeclareSymbols(TCustomXItem& root, const TSymbolCache* cache);
  // The resolved named types and dimension counts of one walk (or of several
  // walks with the same cache).
  struct DeclarationMemo;
  static DeclarationNode DeclareSymbols(TCustomXItem& root, DeclarationMemo& memo);
  // Appends to `out` what DeclareSymbols builds `root`'s tree from: equal
  // texts, equal trees; and to `binding` what binding the tree's named types
  // reads besides (an array type's element type and dimensions).
  static void AppendDeclarationSignature(TCustomXItem& root, std::string& out, std::string& binding);
  // The roots the project's symbol table is declared from: the library
  // repository and the project (null where the loaded items hold none).
  static void TableRoots(TCustomXItem* (&roots)[2]);
  // The symbol table of the library repository and the project as `cache`'s
  // POU sees them: the open session's when still valid (kept there), else a
  // new one (in `owned` outside a session).
  static ConcreteTable* ProjectSymbolTable(const TSymbolCache* cache, std::unique_ptr<ConcreteTable>& owned);
  // What a partial declaration of the project takes: the POUs and data types
  // `item` answers true for (each whole, with its variables or members), and
  // of the lists that are no POU's own (the resource's globals, the device's
  // points) the records `record` answers true for. Folders, libraries and
  // resources are always taken.
  struct TDeclarationKeep {
    std::function<bool(TCustomXItem& item)> item;
    std::function<bool(const TVarRecord& rec)> record;
  };
  // A symbol table of the declarations ProjectSymbolTable's holds that `keep`
  // takes (all of them with an empty keep), declared at the first For, for
  // reading a few bodies as the build reads them when the whole project need
  // not be declared: a change on the user's behalf (a rename) that reads the
  // bodies spelling a name keeps what those bodies' names can reach. The
  // build's own table and session are left as they are.
  class TReadingTable {
   public:
    explicit TReadingTable(TDeclarationKeep keep);
    ~TReadingTable();
    TReadingTable(const TReadingTable&) = delete;
    TReadingTable& operator=(const TReadingTable&) = delete;
    // The table as `cache`'s POU sees it; null when none could be declared.
    ConcreteTable* For(const TSymbolCache* cache);

   private:
    struct TState;
    TDeclarationKeep keep_;
    std::unique_ptr<TState> state_;
  };
  // The callee signatures kept for the build in progress, null outside one.
  static CalleeSignatures* BuildCallees();
  // Every node of `trees` once, each before its descendants, children in
  // reverse order, the last tree first; `roots` the trees' roots in order.
  static void FlattenDeclarations(const std::vector<DeclarationNode>& trees,
                                  std::vector<const DeclarationNode*>& nodes,
                                  std::vector<const DeclarationNode*>& roots);

  // Compiles the pre-compiled `source` of this body into the C text of its
  // POU. `messageId` 0 when the text may be used; 35227 without the POU's
  // symbol cache; 35135 when errors went to the compile-message list. Never
  // throws. The run's parser driver stays with the item, but for a run inside
  // a compile session, which releases it at its end. `lines`, when given,
  // receives where the text's lines came from in `source`.
  AnsiString CompileBody(const ITypeSupport* firmwareSpec, const AnsiString& source, int& messageId,
                         std::vector<TSourceLineMark>* lines = nullptr);

 private:
  // GetSourceText's text where it is kept, valid until the next change of the
  // code text or the defines: a build compiles it without a copy.
  const AnsiString& SourceText();
  // GetStrippedText's text where it is kept.
  const AnsiString& StrippedText();
  unsigned sourceDefines_ = 0;  // the defines generation the source text was derived under
  // The source text held no directive: it reads the same under any defines.
  bool sourceWithoutDirectives_ = false;
};
