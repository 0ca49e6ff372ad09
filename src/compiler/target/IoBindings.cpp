/*
 * Binds program variables at direct addresses to the points of the I/O mapping and writes the C
 * lines that copy between them. Bind makes the decision for both users: ProgramIoBindings keeps
 * what binds and drops a refused variable without a word, while CheckIoBindings turns each refusal
 * into a message, so it has to run for a refusal to be reported. IoCopyIn and IoCopyOut split the
 * resulting list by direction.
 */
#include "compiler/target/IoBindings.h"

#include "code_items/IOMapping.h"
#include "compiler/codegen/CNames.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/IecNames.h"
#include "compiler/target/CompBlockList.h"
#include "core/MessageTexts.h"
#include "items/ItemCast.h"
#include "model/ErrorMsgsMan.h"
#include "project/POUElement.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

namespace {

constexpr int kRegistered = 35135;
constexpr int kSizeMismatch = 35009;
constexpr int kNoPointAtAddress = 38446;
constexpr int kAddressNotInProgram = 38447;
constexpr std::int32_t kBool = 1;

TVarsMan* VarsOf(TCustomXItem* list) {
  auto* vars = ItemAs<TCustomVariables>(list);
  return vars ? vars->Vars : nullptr;
}

TVarRecord* PointAt(const AnsiString& address) {
  TIOMapping* mapping = TIOMapping::GetCurrent();
  if (!mapping || !mapping->Vars) return nullptr;
  // Case is ignored but the spelling must otherwise agree; the first point that matches wins.
  const AnsiString key = AnsiUpperCase(address);
  for (TVarRecord* point : mapping->Vars->Records)
    if (point && AnsiUpperCase(point->GetAddress()) == key) return point;
  return nullptr;
}

// 0 and the point when `var` of `pou` is bound to one; -1 when its address
// asks for nothing (it has none, or it is a global's, reached through an
// external); else the message that refuses it.
int Bind(const TCustomXItem* pou, const TVarRecord& var, TVarRecord*& point) {
  // Cleared ahead of the early returns, so `point` is null unless one was found. It is set on a
  // size mismatch too, hence the result is what tells a binding.
  point = nullptr;
  if (!var.HasAddress() || var.IsExternal()) return -1;
  const bool ownMember = !var.IsConstant() && !var.IsTemp() && !var.IsInOut();
  if (!pou || pou->TypeId != kProgramType || !ownMember) return kAddressNotInProgram;
  point = PointAt(var.GetAddress());
  if (!point) return kNoPointAtAddress;
  const std::int32_t code = var.GetTypeCode();
  const std::int32_t pointCode = point->GetTypeCode();
  const bool elementary = code > 0 && code <= 21 && !var.IsArray() && !var.HasUserType();
  // A STRING's ":n" is its length, which its size counts.
  const int size = TIECDataDef::StorageOf(code, var.GetDimension()).size;
  // A BOOL goes with a BOOL alone; other types need just the same size, so a 4-byte variable fits
  // a 4-byte point of another type and gets kSizeMismatch on a 2-byte one.
  const bool fits = elementary && (pointCode == kBool ? code == kBool
                                                      : code != kBool && size == TIECDataDef::StorageOf(pointCode).size);
  return fits ? 0 : kSizeMismatch;
}

}  // namespace

std::vector<TIoBinding> ProgramIoBindings(TCustomXItem* program) {
  std::vector<TIoBinding> out;
  auto* pou = dynamic_cast<TPOUElement*>(program);
  TVarsMan* vars = pou ? VarsOf(pou->GetVariables()) : nullptr;
  if (!vars) return out;
  for (const TVarRecord* var : vars->Records) {
    TVarRecord* point = nullptr;
    if (!var || Bind(program, *var, point) != 0) continue;
    out.push_back({MemberCName(var->GetName()), IoPointCName(point->GetName()), point->IsOutput()});
  }
  return out;
}

int CheckIoBindings(TCompBlockList& list) {
  int result = 0;
  // Every block's variables: the window paints between blocks.
  for (int i = 0; i < list.Count(); ++i) {
    PaintWhileBusy();
    TCompBlock* block = list.GetBlock(i);
    TCustomXItem* listItem = block ? block->GetVarListItem() : nullptr;
    TVarsMan* vars = VarsOf(listItem);
    if (!vars) continue;
    for (const TVarRecord* var : vars->Records) {
      TVarRecord* point = nullptr;
      const int r = var ? Bind(block->GetPouItem(), *var, point) : -1;
      // Passes over both 0, a bound variable, and -1, an empty record or a variable that asks for
      // nothing.
      if (r <= 0) continue;
      SetMessageParam(0, var->GetName());
      SetMessageParam(1, var->GetAddress());
      const AnsiString text = GetMessageText(r);
      // The parameters outlive this message, so they are emptied once its text is made.
      SetMessageParam(0, AnsiString());
      SetMessageParam(1, AnsiString());
      TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(listItem->Id), r, var->GetName(), "", text, 0);
      result = kRegistered;
    }
  }
  return result;
}

AnsiString IoCopyIn(const std::vector<TIoBinding>& bindings, const AnsiString& data, const char* indent) {
  AnsiString text;
  for (const TIoBinding& b : bindings)
    if (!b.output) text += indent + data + "." + b.member + " = *" + b.point + "();\n";
  return text;
}

AnsiString IoCopyOut(const std::vector<TIoBinding>& bindings, const AnsiString& data, const char* indent) {
  AnsiString text;
  // `indent` is made a string first, since two plain C strings cannot be joined with +. For point
  // p and member m of d the line reads *p() = d.m;
  for (const TIoBinding& b : bindings)
    if (b.output) text += AnsiString(indent) + "*" + b.point + "() = " + data + "." + b.member + ";\n";
  return text;
}
