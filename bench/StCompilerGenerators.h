// Generated inputs of the ST compiler: literal texts of every elementary type,
// declaration trees of a project with a namespaced library, and POU bodies of
// identifier, field and index accesses over those declarations. Deterministic,
// so runs compare.
#pragma once

#include "compiler/iec/symbols/DeclarationNode.h"
#include "compiler/st/ast/AstNode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bench_st {

struct Literal {
  int typeCode;
  std::string text;
};

// `count` literals cycling through the 21 elementary types, each a valid
// literal of its type with varying digits.
inline std::vector<Literal> GenerateLiterals(int count) {
  std::vector<Literal> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int code = 1 + i % 21;
    const std::string n = std::to_string(i);
    const std::string d2 = std::to_string(1 + i % 28);
    std::string t;
    switch (code) {
      case 1: t = (i & 1) ? "TRUE" : "BOOL#0"; break;
      case 2: case 3: case 4: case 5: t = (i & 1) ? "INT#-" + n : n.substr(0, 1) + "_" + n; break;
      case 6: case 7: case 8: case 9: t = "16#" + std::to_string(i % 9) + "F_A" + std::to_string(i % 7); break;
      case 10: case 11: t = "REAL#" + n + ".5E-3"; break;
      case 12: t = "T#" + std::to_string(i % 5) + "d" + std::to_string(i % 24) + "h" + std::to_string(i % 60) + "m1.5s"; break;
      case 13: t = "D#20" + std::to_string(10 + i % 89) + "-02-" + d2; break;
      case 14: t = "TOD#" + std::to_string(i % 24) + ":30:15." + std::to_string(i % 1000); break;
      case 15: t = "DT#2024-05-" + d2 + "-13:45:10.250"; break;
      case 16: t = "'text $N" + n + "$$ and $41'"; break;
      case 17: case 18: case 19: case 20: t = "2#1010_" + std::string(i % 2 ? "1100" : "0011"); break;
      default: t = "\"wide " + n + "\""; break;
    }
    out.push_back({code, t});
  }
  return out;
}

inline std::unique_ptr<SymbolDetails> VarOf(TypeDescriptor t, bool inOut = false) {
  return std::make_unique<VarDetails>(inOut, false, false, false, t, "", 0);
}

// Item ids of the generated declarations.
struct DeclarationLayout {
  std::uint32_t library = 1000;
  std::uint32_t firstPou = 10000;  // POU k: firstPou + 2k, its variable list +1
  std::uint32_t firstStruct = 50000;  // structure k: firstStruct + k
  std::uint32_t firstEnum = 60000;  // enumeration k: firstEnum + k
  int pous = 500;
  int variables = 40;
  int structs = 100;
  int enums = 100;
};

// The libraries' root (one library with namespace "lib" holding half of the
// POUs) and the project root (a resource with the other POUs, the structures
// and the enumerations). In POU k, variable j is "v<j>": every third a
// structure instance "s<j>", every fifth an array "a<j>" of two dimensions.
inline std::pair<DeclarationNode, DeclarationNode> GenerateDeclarations(const DeclarationLayout& l = {}) {
  auto pou = [&](int k) {
    std::vector<DeclarationNode> vars;
    const std::uint32_t id = l.firstPou + 2u * static_cast<std::uint32_t>(k);
    for (int j = 0; j < l.variables; ++j) {
      std::string name;
      TypeDescriptor t;
      if (j % 3 == 0) {
        name = "s" + std::to_string(j);
        t = TypeDescriptor::Custom({l.firstStruct + static_cast<std::uint32_t>(j % l.structs), STRUCT});
      } else if (j % 5 == 0) {
        name = "a" + std::to_string(j);
        t = TypeDescriptor::Iec(3, 2);
      } else {
        name = "v" + std::to_string(j);
        t = TypeDescriptor::Iec(1 + j % 15);
      }
      vars.emplace_back(id + 1, name, DeclarationKind::Variable, VarOf(t, j == 1));
    }
    std::vector<DeclarationNode> lists;
    lists.emplace_back(id + 1, "Vars", DeclarationKind::VariableList, nullptr, std::move(vars));
    return DeclarationNode(id, "Pou" + std::to_string(k), DeclarationKind::FunctionBlock,
                           std::make_unique<FbDetails>(id), std::move(lists));
  };
  std::vector<DeclarationNode> libPous, projectItems;
  for (int k = 0; k < l.pous; ++k) (k % 2 ? projectItems : libPous).push_back(pou(k));
  for (int k = 0; k < l.structs; ++k) {
    const std::uint32_t id = l.firstStruct + static_cast<std::uint32_t>(k);
    std::vector<DeclarationNode> fields;
    for (int f = 0; f < 8; ++f)
      fields.emplace_back(id, "f" + std::to_string(f), DeclarationKind::Variable, VarOf(TypeDescriptor::Iec(3)));
    projectItems.emplace_back(id, "Struct" + std::to_string(k), DeclarationKind::Struct,
                              std::make_unique<StructDetails>(id), std::move(fields));
  }
  for (int k = 0; k < l.enums; ++k) {
    const std::uint32_t id = l.firstEnum + static_cast<std::uint32_t>(k);
    std::vector<DeclarationNode> items;
    for (int v = 0; v < 4; ++v) {
      const std::string name = "E" + std::to_string(k) + "_" + std::to_string(v);
      items.emplace_back(id, name, DeclarationKind::EnumItem, std::make_unique<EnumItemDetails>(name, id));
    }
    projectItems.emplace_back(id, "Enum" + std::to_string(k), DeclarationKind::Enum,
                              std::make_unique<EnumDetails>(id, TypeDescriptor::Iec(3)), std::move(items));
  }
  std::vector<DeclarationNode> libs;
  libs.emplace_back(l.library, "Library", DeclarationKind::Library,
                    std::make_unique<NamespaceDetails>(l.library, "lib"), std::move(libPous));
  std::vector<DeclarationNode> resources;
  resources.emplace_back(2, "Resource", DeclarationKind::Resource, std::make_unique<NamespaceDetails>(2, ""),
                         std::move(projectItems));
  return {DeclarationNode(1, "Libraries", DeclarationKind::Other, nullptr, std::move(libs)),
          DeclarationNode(3, "Project", DeclarationKind::Other, nullptr, std::move(resources))};
}

// A body of about `nodes` expression nodes for the POU with index `pou` (an
// odd index lies in the project's resource): statements v<j> := s<i>.f<n>
// and a<j>[1, 2] := v<j>, whose identifiers, field and index accesses all
// resolve. The nodes are owned by `store`.
inline ast::AstNode* GenerateBody(int nodes, std::vector<std::unique_ptr<ast::AstNode>>& store,
                                  const DeclarationLayout& l = {}) {
  auto keep = [&](ast::AstNode* n) {
    store.emplace_back(n);
    return n;
  };
  ast::location at;
  std::vector<ast::AstNode*> statements;
  int made = 0;
  std::vector<int> plain;
  for (int j = 1; j < l.variables; ++j)
    if (j % 3 != 0 && j % 5 != 0) plain.push_back(j);
  for (int i = 0; made < nodes; ++i) {
    const int j = plain[static_cast<std::size_t>(i) % plain.size()];
    ast::AstNode* target = keep(new ast::Identifier(at, "V" + std::to_string(j)));
    ast::AstNode* value;
    if (i % 2 == 0) {
      const int s = 3 * (i % (l.variables / 3));
      value = keep(new ast::FieldAccess(at, keep(new ast::Identifier(at, "s" + std::to_string(s))),
                                        keep(new ast::Identifier(at, "F" + std::to_string(i % 8)))));
      made += 4;
    } else {
      const int a = 5 * (1 + i % 7);
      const int arr = a % 3 == 0 ? 10 : a;
      auto* list = keep(new ast::NodeList(at, {keep(new ast::Integer(at, 1, 0)), keep(new ast::Integer(at, 2, 0))}));
      value = target;
      target = keep(new ast::IndexAccess(at, keep(new ast::Identifier(at, "a" + std::to_string(arr))), list));
      made += 6;
    }
    statements.push_back(keep(new ast::Attribution(at, target, value)));
    ++made;
  }
  return keep(new ast::NodeList(at, statements));
}

}  // namespace bench_st
