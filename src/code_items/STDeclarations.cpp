#include "code_items/STCode.h"

#include "code_items/SymbolCache.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/symbols/DeclarationNode.h"
#include "project/CustomPOULib.h"
#include "project/Function.h"
#include "project/POUElement.h"
#include "project/Program.h"
#include "sys/StringList.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <utility>
#include <vector>

namespace {

constexpr int kResourceType = 10600;
constexpr std::int32_t kDerivationEnum = 2;
constexpr std::int32_t kDerivationStruct = 4;

int DimensionCount(const AnsiString& dimension) {
  TStringList ranges;
  TIECDataDef::SplitDimension(dimension, &ranges);
  return ranges.Count();
}

TypeDescriptor NamedType(const AnsiString& typeName, int dims, const TSymbolCache* cache) {
  CustomTypeRef ref;
  ref.itemId = 0;
  ref.kind = OTHER;
  const TSymbolCacheItem* entry = cache ? cache->FindEntry(typeName) : nullptr;
  if (TCustomXItem* item = entry ? FindItemById(entry->Data.SourceId) : nullptr) {
    ref.itemId = static_cast<std::uint32_t>(item->Id);
    if (auto* type = dynamic_cast<TCustomDataType*>(item)) {
      if (type->Def.dt_derivation == kDerivationStruct) ref.kind = STRUCT;
    } else if (dynamic_cast<TPOUElement*>(item)) {
      ref.kind = FB;
    }
  }
  return TypeDescriptor::Custom(ref, dims);
}

DeclarationNode VariableNode(const TVarRecord& rec, ItemId listId, const TSymbolCache* cache) {
  const int dims = DimensionCount(rec.GetDimension());
  const AnsiString userType = rec.GetUserTypeName();
  const TypeDescriptor type =
      userType.empty() ? TypeDescriptor::Iec(rec.GetTypeCode(), dims) : NamedType(userType, dims, cache);
  const auto owner = static_cast<std::uint32_t>(listId);
  return DeclarationNode(owner, rec.GetName(), DeclarationKind::Variable,
                         std::make_unique<VarDetails>(rec.IsInOut(), rec.IsRetain(), rec.IsExternal(),
                                                      rec.IsConstant(), type, AnsiString(), owner));
}

DeclarationNode MemberNode(const TDataTypeMember& member, ItemId typeId, const TSymbolCache* cache) {
  const int dims = DimensionCount(member.Dim);
  const int code = TIECDataDef::TypeCode(member.Type);
  const TypeDescriptor type = code != 0 ? TypeDescriptor::Iec(code, dims) : NamedType(member.Type, dims, cache);
  const auto owner = static_cast<std::uint32_t>(typeId);
  return DeclarationNode(owner, member.Name, DeclarationKind::Variable,
                         std::make_unique<VarDetails>(false, false, false, false, type, AnsiString(), owner));
}

// The item's own node over the nodes of its children.
DeclarationNode ItemNode(TCustomXItem& item, std::vector<DeclarationNode> nodes, const TSymbolCache* cache) {
  const auto id = static_cast<std::uint32_t>(item.Id);
  DeclarationKind kind = DeclarationKind::Other;
  std::unique_ptr<SymbolDetails> details;
  if (dynamic_cast<TCustomFunction*>(&item)) {
    kind = DeclarationKind::Function;
    details = std::make_unique<FunctionDetails>(id);
  } else if (auto* list = dynamic_cast<TCustomVariables*>(&item)) {
    kind = DeclarationKind::VariableList;
    if (list->Vars)
      for (int i = 0; i < list->Vars->Count(); ++i)
        if (const TVarRecord* rec = list->Vars->GetVar(i)) nodes.push_back(VariableNode(*rec, item.Id, cache));
  } else if (dynamic_cast<TCustomFBlock*>(&item) || dynamic_cast<TCustomProgram*>(&item)) {
    kind = DeclarationKind::FunctionBlock;
    details = std::make_unique<FbDetails>(id);
  } else if (auto* library = dynamic_cast<TCustomPOULib*>(&item)) {
    kind = DeclarationKind::Library;
    details = std::make_unique<NamespaceDetails>(id, library->Attributes().lib_namespace);
  } else if (auto* type = dynamic_cast<TCustomDataType*>(&item)) {
    const TDataTypeDefinition& def = type->Def;
    if (def.dt_derivation == kDerivationStruct) {
      kind = DeclarationKind::Struct;
      for (const TDataTypeMember& member : def.Members) nodes.push_back(MemberNode(member, item.Id, cache));
      details = std::make_unique<StructDetails>(id);
    } else if (def.dt_derivation == kDerivationEnum) {
      kind = DeclarationKind::Enum;
      for (const TDataTypeEnumItem& value : def.EnumItems)
        nodes.emplace_back(id, value.Name, DeclarationKind::EnumItem, std::make_unique<EnumItemDetails>(value.Name, id));
      details = std::make_unique<EnumDetails>(id, TypeDescriptor::Iec(def.dt_enum_iec, 0));
    } else {
      kind = DeclarationKind::TypeDef;
      details = std::make_unique<TypeDefDetails>(id);
    }
  } else if (item.TypeId == kResourceType) {
    kind = DeclarationKind::Resource;
    details = std::make_unique<NamespaceDetails>(id, AnsiString());
  }
  return DeclarationNode(id, item.Name, kind, std::move(details), std::move(nodes));
}

}  // namespace

DeclarationNode TSTCode::DeclareSymbols(TCustomXItem& root, const TSymbolCache* cache) {
  struct Frame {
    TCustomXItem* Item;
    int Next;
    std::vector<DeclarationNode> Nodes;
  };
  std::vector<Frame> stack;
  stack.push_back({&root, 0, {}});
  for (;;) {
    Frame& top = stack.back();
    if (top.Next < top.Item->GetChildCount()) {
      TCustomXItem* child = top.Item->GetChild(top.Next++);
      if (child) stack.push_back({child, 0, {}});
      continue;
    }
    DeclarationNode node = ItemNode(*top.Item, std::move(top.Nodes), cache);
    stack.pop_back();
    if (stack.empty()) return node;
    stack.back().Nodes.push_back(std::move(node));
  }
}
