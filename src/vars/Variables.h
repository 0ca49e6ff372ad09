// The project items that own a variable list: the shared base with the editor
// state, and the plain list (type 10300) that creates the declarations, stores
// them with the editor state under "PrivateData" and answers the queries every
// list kind shares. Global, local and I/O lists derive from TVariables.
#pragma once

#include "model/AppCustomXItem.h"

#include <cstdint>
#include <vector>

class TStrings;
class TVarsMan;
struct TVarRecord;
struct TVarCheckRun;

constexpr int kVariablesType = 10300;
constexpr int kGlobalVariablesType = 10310;
constexpr int kLocalVariablesType = 10320;
constexpr int kIOMappingType = 10700;

// Stored as "VAR_EDITOR": whether an editor shows the list and its row.
struct TVarEditorState {
  bool Opened = false;
  std::int32_t SelectedRow = 0;
};

class TCustomVariables : public TAppCustomXItem {
 public:
  TCustomVariables(const AnsiString& name, int typeId, int idClass);
  ~TCustomVariables() override;

  TVarsMan* Vars = nullptr;  // owned by TVariables
  TVarEditorState EditorState;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int block) override;
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override;

 protected:
  // The kernel settings every list kind applies for its own type.
  void ApplyListSettings(int typeId, bool allowDuplicateNames);
};

class TVariables : public TCustomVariables {
 public:
  // While one lives on a thread, the validations of the lists there look the
  // class names' texts up once, not once a list: a project's validation walks
  // thousands of lists, and nothing changes the texts meanwhile.
  class TValidationTexts {
   public:
    TValidationTexts();
    ~TValidationTexts();
    TValidationTexts(const TValidationTexts&) = delete;
    TValidationTexts& operator=(const TValidationTexts&) = delete;
    const std::vector<AnsiString>& ClassTexts();

   private:
    TValidationTexts* outer_;
    std::vector<AnsiString> classTexts_;
  };

  TVariables(const AnsiString& name, int typeId, int idClass);
  ~TVariables() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void PropagatePath(const AnsiString& path) override;
  void OpenInWorkPanel(const TItemEvent* event) override;

  // Every option text is accepted.
  virtual bool CheckVarFlags(const AnsiString& options);
  // Appends every declaration's name, upper-cased, in list order.
  virtual void AddVarNames(TStrings* list);
  // Lowest and highest address number that the declarations use in one area
  // (0 M, 1 I, 2 Q) and size class; -1 when none counts. Always 0.
  virtual int GetAddressRange(int area, int sizeClass, int& minimum, int& maximum);
  // Whether the address fits the declaration; a plain list accepts none.
  virtual bool CheckVarAddress(const std::vector<TVarRecord*>& vars, const AnsiString& name, int typeCode,
                               const AnsiString& userTypeName, const AnsiString& dimension,
                               const AnsiString& address, AnsiString& description);

  // Identifier syntax, uniqueness in the list, and no global variable named
  // like a variable of the current I/O mapping. 0 or a message id.
  virtual int CheckVarName(const AnsiString& name);
  // Whether the list whose names this one's must not take (the current
  // device's I/O mapping for the globals, the globals for the mapping) has
  // the name, in any case.
  bool NameClashesWithOtherList(const AnsiString& name);
  // Defined type, no instance or data recursion, generic types only for
  // parameters. The texts name where a recursion closes.
  virtual int CheckVarType(TVarRecord* record, AnsiString& text1, AnsiString& text2);
  // The class text in the current language; externals must name a global
  // variable; temporaries cannot be retentive.
  virtual int CheckVarClass(const AnsiString& name, const AnsiString& classText, std::uint16_t attributes);
  // Runs the checks over every declaration and records each finding as a
  // compile message of the list; 0 when nothing failed, else -1.
  virtual int ValidateVariables();

  // ---- declaration checks: no item needed, nothing recorded ----
  // 1 to 31 ASCII letters, digits and single inner underscores, not starting
  // with a digit.
  static bool IsValidIdentifier(const AnsiString& name);
  // The same form at any length: a POU's name has a limit of its own.
  static bool IsIdentifierForm(const AnsiString& name);
  // What refuses `name` as a variable's name, naming it and the rule it
  // breaks: the form of an IEC identifier or the length.
  static AnsiString InvalidNameText(const AnsiString& name);
  // The rule alone: the identifier's form or its length.
  static AnsiString IdentifierRuleBroken(const AnsiString& name);
  // "[l..u, ...]" (STRING may add or be ":n"), at most `maxRanges` ranges of
  // at most `maxElements` elements, every bound within 32 bits.
  static bool CheckDimension(const AnsiString& dimension, int typeCode, int maxRanges, int maxElements);
  // A dimension as a user types it into a cell: "0..7" (or "0..7, 1..3")
  // without its brackets is the array the user means, "[0..7]"; anything
  // else stands as typed, for CheckDimension to judge.
  static AnsiString TypedDimension(const AnsiString& text);
  // Whether `value` may initialise a declaration of the type and dimension; the
  // empty value always may.
  static bool CheckValue(const AnsiString& typeName, const AnsiString& value, const AnsiString& dimension);
  static bool CheckTypedValue(const AnsiString& typeName, int typeCode, const AnsiString& value,
                              const AnsiString& dimension);
  static bool CheckElementaryLiteral(int typeCode, const AnsiString& literal);
  // Why a literal is no value of the elementary type `typeCode`, where the
  // reason is one a user would not guess: a text holding a zero, a date
  // before the device's first. The message's text, or empty.
  static AnsiString LiteralProblem(int typeCode, const AnsiString& literal);
  // `refused`, where given, takes the first element the list is refused at.
  static bool CheckArrayInitialValues(const AnsiString& typeName, const AnsiString& value,
                                      const AnsiString& dimension, AnsiString* refused = nullptr);
  // Why `value` is no start value of `name`, declared of the type code (a
  // user type's by name) and dimension, in the words of the build's
  // message: a value outside its type's or subrange's values with them, an
  // array's first refused element as a value of the element type, a text
  // holding a zero, a date before the device's first, an expression.
  static AnsiString StartValueProblem(const AnsiString& name, std::int32_t code, const AnsiString& userType,
                                      const AnsiString& dimension, const AnsiString& value);
  // Appends the elements of "[a, b, ...]"; 0, or 35051 for a malformed list
  // or one of more than `maximum` elements.
  static int SplitInitList(const AnsiString& value, int maximum, TStrings* list);
  // The first element of a bracketed list, or the empty text.
  static AnsiString FirstListElement(const AnsiString& text);

  // ---- export layout of a type by name ----
  // Adds the type's storage for `count` elements to `offset`; 0, 35321 (no
  // such type), 35322 (not aligned; `misalignment` set) or a data type's answer.
  static int AccumulateTypeLayout(const AnsiString& typeName, std::uint16_t count, std::uint16_t alignment,
                                  std::uint16_t& offset, std::uint16_t& misalignment);
  // Raises `maximum` to the alignment the type needs; 0 or a data type's answer.
  static int MaxTypeAlignment(const AnsiString& typeName, std::uint16_t& maximum);

 private:
  // While a validation run lasts (the list does not change meanwhile): the
  // upper-cased names and how often each occurs, and the class names' texts.
  TVarCheckRun* CheckRun = nullptr;
};
