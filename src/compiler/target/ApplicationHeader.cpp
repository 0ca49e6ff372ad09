// The application header "<resource_name>.h": everything the application's C
// source and its POU bodies declare, in the order C needs it.
#include "compiler/target/BuildSources.h"

#include "code_items/IOMapping.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/CompDataTypes.h"
#include "compiler/target/ExportedVarsMan.h"
#include "core/AppSupportBatch.h"
#include "model/ErrorMsgsMan.h"
#include "model/PouElementInfo.h"
#include "project/POUElement.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kRegisteredFailure = 35135;

// A block whose POU the build generates code for; blocks without a live POU
// declare nothing.
TPOUElement* GeneratedPou(TCompBlock* block) {
  auto* pou = block ? dynamic_cast<TPOUElement*>(block->GetPouItem()) : nullptr;
  return pou && pou->DummyPou == 0 ? pou : nullptr;
}

}  // namespace

AnsiString ApplicationHeaderGuard(const AnsiString& resourceName) { return "_" + AnsiUpperCase(resourceName) + "_H_"; }

int WriteApplicationHeader(const AnsiString& folder, const AnsiString& resourceName, TCompBlockList& list,
                           TErrorMsgsMan& messages) {
  // Each group of declarations is also kept as a piece, for the units that
  // take only what they name.
  TUnitDeclarations& pieces = list.Declarations();
  pieces.Clear();
  // A block gives a structure and up to three prototypes, a type one piece.
  pieces.Reserve(4 * static_cast<std::size_t>(list.Count()) + static_cast<std::size_t>(TCompDataTypes::Count()) + 8);
  std::size_t mark = 0;
  const auto open = [&] { mark = list.Text().size(); };
  // The piece written since it opened.
  const auto close = [&](bool always) {
    AnsiString text;
    std::size_t size = 0;
    for (std::size_t i = mark; i < list.Text().size(); ++i) size += list.Text()[i].size() + 1;
    text.reserve(size);
    for (std::size_t i = mark; i < list.Text().size(); ++i) {
      text += list.Text()[i];
      text += '\n';
    }
    pieces.Add(text, always);
  };
  // A declaration a block, a type or a global: the window paints between
  // them, tens of thousands at scale.
  // The piece is the text and its line's end, as close() would join it; the
  // text itself goes to the header's list, moved rather than copied.
  const auto emit = [&](AnsiString text) {
    PaintWhileBusy();
    if (!text.empty()) {
      text += '\n';
      pieces.Add(text, false);
      text.pop_back();
    }
    list.WriteText(std::move(text));
  };
  const AnsiString guard = ApplicationHeaderGuard(resourceName);
  pieces.SetHeaderGuard(guard);
  list.WriteText("#ifndef " + guard + "\n#define " + guard + "\n\n");
  list.WriteText("#include \"orvanta_lib.h\"\n\n");

  // What a unit names is what it is given, the I/O points and the globals
  // too: an edit of one leaves the units that name none of it as they were.
  open();
  if (const int io = TExportedVarsMan::WriteIOHeader()) {
    TIOMapping* mapping = TIOMapping::GetCurrent();
    messages.AddMessage(mapping ? static_cast<std::uint32_t>(mapping->Id) : 0, io, "", "", "", 0);
    pieces.Clear();
    return kRegisteredFailure;
  }
  close(false);

  list.WriteText("\n// __ Class structs and typedefs\n");
  for (int i = 0; i < TCompDataTypes::Count(); ++i) {
    TCompDataTypes* type = TCompDataTypes::GetItem(i);
    if (!type) continue;
    int error = 0;
    AnsiString text = type->GetDefinition(error);
    if (error != 0) return pieces.Clear(), error;
    if (!text.empty()) emit(std::move(text));
  }
  for (int i = 0; i < list.Count(); ++i) {
    int error = 0;
    TCompBlock* block = list.GetBlock(i);
    AnsiString text = block ? block->WriteDataStructure(error) : AnsiString();
    if (error != 0) return pieces.Clear(), error;
    emit(std::move(text));
  }
  // Each part of the header takes a good part of a second at ten thousand
  // POUs, which a close that cancelled the build would wait out.
  if (BuildCancelled()) return pieces.Clear(), kToolRunCancelled;
  if (const int r = WriteGlobalVarsBase(
          [&](const AnsiString& text, const AnsiString& declaring) {
            PaintWhileBusy();
            pieces.Add(text, false, declaring);
          }))
    return pieces.Clear(), r;
  if (BuildCancelled()) return pieces.Clear(), kToolRunCancelled;

  // Asked once a block: the cast of a block's item, long out of the cache,
  // was a seventh of the header at 10,000 POUs, asked twice.
  std::vector<TPOUElement*> generated(static_cast<std::size_t>(std::max(list.Count(), 0)));
  for (int i = 0; i < list.Count(); ++i) generated[static_cast<std::size_t>(i)] = GeneratedPou(list.GetBlock(i));
  list.WriteText("\n// __ Initialization Prototypes\n");
  for (int i = 0; i < list.Count(); ++i) {
    TCompBlock* block = list.GetBlock(i);
    TPOUElement* pou = generated[static_cast<std::size_t>(i)];
    if (!pou || pou->TypeId == kFunctionType) continue;
    const AnsiString name = block->GetPouName();
    emit("void __" + name + "_init(__IEC_" + name + "_t* __data, retainFlag_t retain);");
  }
  // The programs' data objects, each defined by the unit that starts it.
  list.WriteText("\n// __ Program instances\n");
  for (int i = 0; i < list.Count(); ++i) {
    TCompBlock* block = list.GetBlock(i);
    if (block && block->GetPouItem() && block->GetPouItem()->TypeId == kProgramType)
      emit("extern " + ProgramInstance(block));
  }
  if (BuildCancelled()) return pieces.Clear(), kToolRunCancelled;
  list.WriteText("\n// __ Execution Prototypes\n");
  for (int i = 0; i < list.Count(); ++i)
    if (generated[static_cast<std::size_t>(i)]) emit(list.GetBlock(i)->GetCPrototype() + ";");
  list.WriteText("\n#endif // " + guard + "\n");
  const int saved = SaveGeneratedText(list, folder, resourceName + ".h");
  if (saved != 0) pieces.Clear();
  return saved;
}

int DataTypeCount() { return TCompDataTypes::Count(); }

void WriteDataTypeFunctions(TCompBlockList& list, int first, int end) {
  list.WriteText("\n// __ Data type functions\n");
  if (end < 0 || end > TCompDataTypes::Count()) end = TCompDataTypes::Count();
  for (int i = std::max(first, 0); i < end; ++i)
    if (TCompDataTypes* type = TCompDataTypes::GetItem(i)) {
      const AnsiString text = type->GetFunctions();
      if (!text.empty()) list.WriteText(text);
    }
}
