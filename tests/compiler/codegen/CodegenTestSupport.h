#pragma once
// A small stub project for the code generator tests: POUs with their local
// lists, a library with a namespace, a table-driven symbol lookup and a
// resolver stand-in that types identifiers from a table.
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/st/ParserDriver.h"
#include "compiler/st/ast/AstNode.h"
#include "items/CustomXItem.h"
#include "project/POULib.h"
#include "vars/LocalVariables.h"
#include "vars/VarsMan.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace cgtest {

constexpr int kFunction = 11610;
constexpr int kFunctionBlock = 11620;
constexpr int kProgram = 11510;

namespace scope {
constexpr std::uint8_t In = 0x01, Out = 0x02, InOut = 0x04, Local = 0x10, Temp = 0x20;
}

class StubItem : public TCustomXItem {
 public:
  StubItem(const AnsiString& name, int typeId) : TCustomXItem(name, typeId, 0) {}
  void ResetDefaults(int) override {}
};

// Stands for TFunction / TFunctionBlock / TProgram until those classes exist.
class StubPou : public StubItem, public IFunctionResult {
 public:
  StubPou(const AnsiString& name, int typeId, std::int32_t ret) : StubItem(name, typeId), retVal(ret) {}
  std::int32_t GetReturnTypeCode() const override { return retVal; }
  TLocalVariables* Locals() {
    if (!locals_) {
      locals_ = new TLocalVariables("Vars", kLocalVariablesType, 0);
      InsertChild(locals_);
    }
    return locals_;
  }
  std::int32_t retVal;

 private:
  TLocalVariables* locals_ = nullptr;
};

class TableLookup : public ISymbolLookup {
 public:
  std::int32_t FindSymbol(const AnsiString& name) const override {
    auto it = ids.find(AsciiUpper(name));
    return it == ids.end() ? 0 : it->second;
  }
  // Past a variable of the name, as the project's scopes are searched.
  std::int32_t FindTypeSymbol(const AnsiString& name) const override {
    auto it = itemIds.find(AsciiUpper(name));
    return it == itemIds.end() ? FindSymbol(name) : it->second;
  }
  std::map<AnsiString, std::int32_t> ids;
  std::map<AnsiString, std::int32_t> itemIds;  // the POUs' and types', whatever a variable hides
};

class TypeSet : public ITypeSupport {
 public:
  explicit TypeSet(std::set<std::int32_t> codes) : supported(std::move(codes)) {}
  bool SupportsDataType(std::int32_t code) const override { return supported.count(code) != 0; }
  std::set<std::int32_t> supported;
};

struct TypedName {
  TypeDescriptor type;
  bool inOut = false;
};

// The generated POU ("Self"), the callees Motor (FB), Scale (FUNCTION INT),
// Valve (FUNCTION BOOL in library namespace Hyd) and the data type Color.
class StubProject {
 public:
  explicit StubProject(int selfType = kFunctionBlock, std::int32_t selfRet = 0) {
    root = std::make_unique<StubItem>("Project", 10000);
    self = AddPou("Self", selfType, selfRet);
    motor = AddPou("Motor", kFunctionBlock, 0);
    scale = AddPou("Scale", kFunction, 3);
    lib = new TPOULib("HydLib", kLibraryType, 0);
    lib->Attributes().lib_namespace = "Hyd";
    root->InsertChild(lib);
    valve = new StubPou("Valve", kFunction, 1);
    lib->InsertChild(valve);
    Register(valve, FUNCTION);
    color = new StubItem("Color", kDataTypeType);
    root->InsertChild(color);
  }

  StubPou* AddPou(const AnsiString& name, int typeId, std::int32_t ret) {
    auto* pou = new StubPou(name, typeId, ret);
    root->InsertChild(pou);
    Register(pou, typeId == kFunction ? FUNCTION : typeId == kFunctionBlock ? FB : PROGRAM);
    return pou;
  }
  void Register(StubPou* pou, CustomTypeKind kind) {
    names[AsciiUpper(pou->Name)] = {TypeDescriptor::Custom({static_cast<std::uint32_t>(pou->Id), kind}), false};
    lookup.ids[AsciiUpper(pou->Name)] = pou->Id;
    lookup.itemIds[AsciiUpper(pou->Name)] = pou->Id;
  }

  // A declaration of `pou`; those of Self are known to the look-up and typed.
  TVarRecord* Var(StubPou* pou, const AnsiString& name, std::uint8_t scopeBits, std::int32_t type,
                  const AnsiString& userType = "", const AnsiString& dim = "", const AnsiString& init = "") {
    TVarRecord* rec = pou->Locals()->Vars->AddVar(name, "", "", init.empty() ? 0 : 0x80, scopeBits, type, userType,
                                                  dim, init);
    if (pou == self) {
      lookup.ids[AsciiUpper(name)] = pou->Locals()->Id;
      TypeDescriptor t = userType.empty() ? TypeDescriptor::Iec(type) : TypeDescriptor::Custom({1, STRUCT});
      if (!dim.empty() && dim[0] != ':') t.dimensions = 1;
      names[AsciiUpper(name)] = {t, (scopeBits & scope::InOut) != 0};
    }
    return rec;
  }

  // The resolver's stand-in: every identifier of a known name gets its type.
  std::unique_ptr<NodeTypeMap> Annotate(const ast::AstNode* root) const {
    auto map = std::make_unique<NodeTypeMap>();
    std::vector<const ast::AstNode*> stack{root};
    while (!stack.empty()) {
      const ast::AstNode* n = stack.back();
      stack.pop_back();
      if (!n) continue;
      if (auto* id = dynamic_cast<const ast::Identifier*>(n)) {
        auto it = names.find(AsciiUpper(id->name));
        if (it != names.end())
          map->emplace(n, ExpressionType(std::make_unique<TypeDescriptor>(it->second.type), it->second.inOut));
      }
      for (const ast::AstNode* c : n->children) stack.push_back(c);
    }
    return map;
  }

  std::unique_ptr<StCodeGenerator> Generator(std::unique_ptr<NodeTypeMap> map, const ITypeSupport* spec = nullptr) {
    return std::make_unique<StCodeGenerator>(self, 0, std::move(map), nullptr, &lookup, spec);
  }

  // Parses, types and generates one body.
  PouCode Generate(const std::string& text, const ITypeSupport* spec = nullptr) {
    stparser::ParserDriver driver(text);
    driver.Parse();
    auto gen = Generator(Annotate(driver.Root()), spec);
    return std::move(*gen->GeneratePouFunction(driver.Root()));
  }

  std::unique_ptr<StubItem> root;
  StubPou* self = nullptr;
  StubPou* motor = nullptr;
  StubPou* scale = nullptr;
  StubPou* valve = nullptr;
  TPOULib* lib = nullptr;
  StubItem* color = nullptr;
  TableLookup lookup;
  std::map<AnsiString, TypedName> names;
};

inline std::vector<int> Ids(const SemanticErrorList& errors) {
  std::vector<int> ids;
  for (const SemanticError& e : errors) ids.push_back(e.messageId);
  return ids;
}

}  // namespace cgtest
