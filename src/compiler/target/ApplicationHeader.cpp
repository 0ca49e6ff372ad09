// The application header "<resource_name>.h": everything the application's C
// source and its POU bodies declare, in the order C needs it.
#include "compiler/target/BuildSources.h"

#include "code_items/IOMapping.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/CompDataTypes.h"
#include "compiler/target/ExportedVarsMan.h"
#include "model/ErrorMsgsMan.h"
#include "model/PouElementInfo.h"
#include "project/POUElement.h"
#include "sys/SysUtils.h"

namespace {

constexpr int kRegisteredFailure = 35135;

// A block whose POU the build generates code for; blocks without a live POU
// declare nothing.
TPOUElement* GeneratedPou(TCompBlock* block) {
  auto* pou = block ? dynamic_cast<TPOUElement*>(block->GetPouItem()) : nullptr;
  return pou && pou->DummyPou == 0 ? pou : nullptr;
}

}  // namespace

int WriteApplicationHeader(const AnsiString& folder, const AnsiString& resourceName, TCompBlockList& list,
                           TErrorMsgsMan& messages) {
  const AnsiString guard = "_" + AnsiUpperCase(resourceName) + "_H_";
  list.WriteText("#ifndef " + guard + "\n#define " + guard + "\n\n");
  list.WriteText("#include \"orvanta_lib.h\"\n\n");

  if (const int io = TExportedVarsMan::WriteIOHeader()) {
    TIOMapping* mapping = TIOMapping::GetCurrent();
    messages.AddMessage(mapping ? static_cast<std::uint32_t>(mapping->Id) : 0, io, "", "", "", 0);
    return kRegisteredFailure;
  }

  list.WriteText("\n// __ Class structs and typedefs\n");
  for (int i = 0; i < TCompDataTypes::Count(); ++i) {
    TCompDataTypes* type = TCompDataTypes::GetItem(i);
    if (!type) continue;
    int error = 0;
    const AnsiString text = type->GetDefinition(error);
    if (error != 0) return error;
    if (!text.empty()) list.WriteText(text);
  }
  for (int i = 0; i < list.Count(); ++i) {
    int error = 0;
    TCompBlock* block = list.GetBlock(i);
    list.WriteText(block ? block->WriteDataStructure(error) : AnsiString());
    if (error != 0) return error;
  }
  if (const int r = WriteGlobalVarsBase()) return r;

  list.WriteText("\n// __ Initialization Prototypes\n");
  for (int i = 0; i < list.Count(); ++i) {
    TCompBlock* block = list.GetBlock(i);
    TPOUElement* pou = GeneratedPou(block);
    if (!pou || pou->TypeId == kFunctionType) continue;
    const AnsiString name = block->GetPouName();
    list.WriteText("void __" + name + "_init(__IEC_" + name + "_t* __data, retainFlag_t retain);");
  }
  list.WriteText("\n// __ Execution Prototypes\n");
  for (int i = 0; i < list.Count(); ++i) {
    TCompBlock* block = list.GetBlock(i);
    if (GeneratedPou(block)) list.WriteText(block->GetCPrototype() + ";");
  }
  list.WriteText("\n#endif // " + guard + "\n");
  return SaveGeneratedText(list, folder, resourceName + ".h");
}

void WriteDataTypeFunctions(TCompBlockList& list) {
  list.WriteText("\n// __ Data type functions\n");
  for (int i = 0; i < TCompDataTypes::Count(); ++i)
    if (TCompDataTypes* type = TCompDataTypes::GetItem(i)) {
      const AnsiString text = type->GetFunctions();
      if (!text.empty()) list.WriteText(text);
    }
}
