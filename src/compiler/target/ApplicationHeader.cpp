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
  // The header's text, made in one buffer at about its size, each entry
  // followed by the line break the file has after it: kept as an entry of
  // the list each, the header's tens of thousands of declarations were as
  // many blocks of the heap, held to the save and read back cold by it, and
  // each was copied again for its piece. The pieces are kept in it, and the
  // room not written is never touched.
  AnsiString& header = pieces.Text();
  header.reserve(64 * 1024 + 384 * static_cast<std::size_t>(std::max(list.Count(), 0)) +
                 256 * static_cast<std::size_t>(TCompDataTypes::Count()));
  constexpr std::string_view lineBreak = "\r\n";
  // What the writers of other parts put into the list goes into the header
  // where it stands.
  const auto takeListed = [&] {
    for (const AnsiString& entry : list.Text()) header.append(entry).append(lineBreak);
    list.ClearText();
  };
  // The text written since `from`, an entry of its own and a piece: a
  // declaration a block, a type or a global. The window paints between
  // them, tens of thousands at scale.
  const auto emit = [&](std::size_t from) {
    PaintWhileBusy();
    if (header.size() > from) pieces.AddLine(from);
    header.append(lineBreak);
  };
  const AnsiString guard = ApplicationHeaderGuard(resourceName);
  pieces.SetHeaderGuard(guard);
  takeListed();
  header.append("#ifndef ").append(guard).append("\n#define ").append(guard).append("\n\n").append(lineBreak);
  header.append("#include \"orvanta_lib.h\"\n\n").append(lineBreak);

  // What a unit names is what it is given, the I/O points and the globals
  // too: an edit of one leaves the units that name none of it as they were.
  if (const int io = TExportedVarsMan::WriteIOHeader()) {
    TIOMapping* mapping = TIOMapping::GetCurrent();
    messages.AddMessage(mapping ? static_cast<std::uint32_t>(mapping->Id) : 0, io, "", "", "", 0);
    pieces.Clear();
    return kRegisteredFailure;
  }
  {
    AnsiString text;
    std::size_t size = 0;
    for (const AnsiString& entry : list.Text()) size += entry.size() + 1;
    text.reserve(size);
    for (const AnsiString& entry : list.Text()) text.append(entry).append(1, '\n');
    pieces.Add(text, false);
  }
  takeListed();

  header.append("\n// __ Class structs and typedefs\n").append(lineBreak);
  for (int i = 0; i < TCompDataTypes::Count(); ++i) {
    TCompDataTypes* type = TCompDataTypes::GetItem(i);
    if (!type) continue;
    int error = 0;
    AnsiString text = type->GetDefinition(error);
    if (error != 0) return pieces.Clear(), error;
    if (text.empty()) continue;
    const std::size_t from = header.size();
    header.append(text);
    emit(from);
  }
  for (int i = 0; i < list.Count(); ++i) {
    int error = 0;
    TCompBlock* block = list.GetBlock(i);
    const std::size_t from = header.size();
    // Written where it stands in the header, not made apart and copied.
    if (block) block->WriteDataStructure(header, error);
    if (error != 0) return pieces.Clear(), error;
    emit(from);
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
  takeListed();
  if (BuildCancelled()) return pieces.Clear(), kToolRunCancelled;

  // Asked once a block: the cast of a block's item, long out of the cache,
  // was a seventh of the header at 10,000 POUs, asked twice.
  std::vector<TPOUElement*> generated(static_cast<std::size_t>(std::max(list.Count(), 0)));
  for (int i = 0; i < list.Count(); ++i) generated[static_cast<std::size_t>(i)] = GeneratedPou(list.GetBlock(i));
  header.append("\n// __ Initialization Prototypes\n").append(lineBreak);
  for (int i = 0; i < list.Count(); ++i) {
    TCompBlock* block = list.GetBlock(i);
    TPOUElement* pou = generated[static_cast<std::size_t>(i)];
    if (!pou || pou->TypeId == kFunctionType) continue;
    const AnsiString name = block->GetPouName();
    const std::size_t from = header.size();
    header.append("void __").append(name).append("_init(__IEC_").append(name).append("_t* __data, retainFlag_t retain);");
    emit(from);
  }
  // The programs' data objects, each defined by the unit that starts it.
  header.append("\n// __ Program instances\n").append(lineBreak);
  for (int i = 0; i < list.Count(); ++i) {
    TCompBlock* block = list.GetBlock(i);
    if (block && block->GetPouItem() && block->GetPouItem()->TypeId == kProgramType) {
      const std::size_t from = header.size();
      header.append("extern ").append(ProgramInstance(block));
      emit(from);
    }
  }
  if (BuildCancelled()) return pieces.Clear(), kToolRunCancelled;
  header.append("\n// __ Execution Prototypes\n").append(lineBreak);
  for (int i = 0; i < list.Count(); ++i)
    if (generated[static_cast<std::size_t>(i)]) {
      const std::size_t from = header.size();
      header.append(list.GetBlock(i)->GetCPrototype()).append(1, ';');
      emit(from);
    }
  // The last line break is the save's, as it gives each entry its own.
  header.append("\n#endif // ").append(guard).append("\n");
  const int saved = SaveGeneratedEntries({&header}, folder, resourceName + ".h");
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
