// One declaration of the project as the ST compiler sees it: a project item,
// a variable, a structure field or an enumeration value, with the nodes
// declared inside it. Nodes are moved, never copied; each owns its details.
#pragma once

#include "compiler/iec/symbols/SymbolDetails.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

enum class DeclarationKind : std::int32_t {
  Other = 0,
  Resource = 1,
  Library = 2,
  VariableList = 3,
  FunctionBlock = 4,
  Function = 5,
  Variable = 6,
  TypeDef = 7,
  Struct = 8,
  Enum = 9,
  EnumItem = 10,
};

class DeclarationNode {
 public:
  DeclarationNode(std::uint32_t id, AnsiString declaredName, DeclarationKind declaredKind,
                  std::unique_ptr<SymbolDetails> declaredDetails, std::vector<DeclarationNode> declared = {});
  // Takes the children over; the new node gets its own clone of the details
  // and the source keeps name, id, kind and details.
  DeclarationNode(DeclarationNode&& source);
  DeclarationNode(const DeclarationNode&) = delete;
  DeclarationNode& operator=(const DeclarationNode&) = delete;
  DeclarationNode& operator=(DeclarationNode&&) = delete;
  ~DeclarationNode();

  SymbolDetails* GetDetails() const { return details.get(); }
  std::vector<DeclarationNode*> ChildPointers();
  std::vector<const DeclarationNode*> ChildPointers() const;

  std::vector<DeclarationNode> children;
  std::uint32_t itemId;
  AnsiString name;
  DeclarationKind kind;
  std::unique_ptr<SymbolDetails> details;
};
