// The variable list of one POU, one resource's globals or one I/O mapping: the
// records in declaration order (owned), one filtered scan, lookups, the texts
// of the attribute and scope bits, the stored XML form and the checksum that
// tells whether a controller still runs the project. GUI thread only; no lock.
#pragma once

#include "compiler/iec/IECDataDef.h"
#include "sys/WinTypes.h"
#include "vars/VarRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct _xmlNode;
class TStrings;
class TStringList;

using TVarList = std::vector<TVarRecord*>;

// A pass over `list` at `index` asks for the record some places ahead (see
// TVarRecord::Prefetch). At the first record it asks for all those up to
// there, the first one's lines too: most lists are a handful of records,
// which would otherwise each be waited for in turn, and a record's reads lie
// too far apart in a pass for the processor to ask for their lines at once.
inline void PrefetchAhead(const TVarList& list, std::size_t index) {
  constexpr std::size_t kAhead = 4;
  for (std::size_t k = index == 0 ? 0 : kAhead; k <= kAhead; ++k)
    if (index + k < list.size() && list[index + k]) list[index + k]->Prefetch();
}
// The same for a pass that reads only the names.
inline void PrefetchNameAhead(const TVarList& list, std::size_t index) {
  constexpr std::size_t kAhead = 8;
  for (std::size_t k = index == 0 ? 1 : kAhead; k <= kAhead; ++k)
    if (index + k < list.size() && list[index + k]) __builtin_prefetch(list[index + k]);
}

class TVarsMan : public TIECDataDef {
 public:
  TVarsMan();
  ~TVarsMan() override;
  TVarsMan(const TVarsMan&) = delete;
  TVarsMan& operator=(const TVarsMan&) = delete;

  // ---- fields
  std::function<void(bool modified)> OnModified;
  std::int32_t ScanTypeCode = 0;
  std::uint16_t ScanAttrMask = 0xff;
  std::uint16_t ScanScopeMask = 0xff;
  std::int32_t ScanPos = 0;  // an ended scan until BeginScan runs
  std::int32_t OwnerId = 0;
  TVarList Records;
  bool Modified = false;
  bool Loading = false;
  std::unique_ptr<TStringList> Names;

  int Count() const { return static_cast<int>(Records.size()); }

  // ---- scan; an attribute or scope mask of exactly 0xff lets everything pass
  void BeginScan(std::int32_t typeCode, std::uint16_t attrMask, std::uint16_t scopeMask);
  TVarRecord* NextVar();
  // Appends every passing record to `list`; leaves the scan ended.
  void GetVars(std::int32_t typeCode, std::uint16_t attrMask, std::uint16_t scopeMask, TVarList& list);

  // ---- lookups (linear)
  TVarRecord* GetVar(int index) const;
  TVarRecord* FindVar(const char* name, bool ignoreCase) const;
  static TVarRecord* FindVarByAddress(const TVarList& list, const char* address);

  // ---- records
  static TVarRecord* NewVar(const AnsiString& name, const AnsiString& desc, const AnsiString& address,
                            std::uint16_t attrFlags, std::uint8_t scopeFlags, std::int32_t typeCode,
                            const AnsiString& userTypeName, const AnsiString& dimension,
                            const AnsiString& initialValue);
  TVarRecord* AddVar(const AnsiString& name, const AnsiString& desc, const AnsiString& address,
                     std::uint16_t attrFlags, std::uint8_t scopeFlags, std::int32_t typeCode,
                     const AnsiString& userTypeName, const AnsiString& dimension, const AnsiString& initialValue);
  // 0, or 35214 when the record is not in the list. The record ends up just
  // before the record that stood at `target`; targets outside the list clamp.
  int MoveVar(TVarRecord* rec, int target);
  int DeleteVar(TVarRecord* rec);
  static void Clear(TVarList* list);

  virtual void SetModified(bool value);

  // ---- texts of the current message language
  static AnsiString FormatAttrFlags(std::uint16_t bits);
  // error: 0 when every non-empty part is a token, else -1.
  static std::uint16_t ParseAttrFlags(AnsiString text, int& error);
  static AnsiString FormatScopeFlags(std::uint8_t bits);
  static std::uint8_t ParseScope(AnsiString name, int& error);
  static AnsiString ScopeText(const TVarRecord* rec);
  static AnsiString AttrFlagsText(const TVarRecord* rec);

  // Appends each distinct user type name (case counts) in order of first use.
  void ListUserTypes(TStrings* list);

  // ---- stored form
  // 0, or 15454 when an element cannot be created.
  int WriteXml(_xmlNode* element);
  // 0: every variable is read. An I/O number the field cannot take (no
  // number, or past the field's width) is said naming the variable, and the
  // field keeps its zero; the variables after it are read all the same.
  // `pou`, for a POU's own list, names it in what the open says of a
  // variable (POU/variable, as the build says it): a local and the global it
  // refers to share their name.
  int ReadXml(_xmlNode* element, const AnsiString& pou = AnsiString());

  // ---- services to the build
  // 0, 35213 for a non-constant, or the literal conversion's error.
  static int GetConstInfo(const TVarRecord* rec, AnsiString prefix, AnsiString& symbol, AnsiString& value,
                          AnsiString& typeName);
  std::uint16_t GetListCrc() const;
  // The text GetListCrc sums: every field of every record that a build
  // reads, run together; `forIdentity`, the form the identity of a build
  // takes: each field ended by a NUL (an address %MW1 with the start value 23
  // and %MW12 with 3 run together alike), the mark of a start value as a
  // save and reopen give it.
  AnsiString GetListText(bool forIdentity = false) const;
  // GetListCrc, and the identity's form of the text in `identityText`: one
  // walk of the records for both, which a build's identity asks of every
  // list it reaches.
  std::uint16_t GetListCrcAndText(AnsiString& identityText) const;
  bool IsNameDuplicated(AnsiString name, int index) const;
  // The C of the declared value, or of the type's default without one.
  static AnsiString CInitText(const TVarRecord* rec);
};

// Message ids of the list's answers.
constexpr int kMsgInvalidVarIndex = 35214;
constexpr int kMsgNotAConstant = 35213;
constexpr int kMsgFailLoadItemField = 15454;
