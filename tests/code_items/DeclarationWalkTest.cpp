/*
 * Checks how TSTCode turns project items into declarations and symbol tables. The tests build
 * items in memory, let DeclareSymbols walk them into a tree of DeclarationNode, and look nodes up
 * by kind and name to compare their details. Type names are resolved through a symbol cache, so
 * the cache has to be filled before the walk; with a null cache the walk still yields its nodes.
 * Further tests cover very deep trees, the order in which a tree is flattened, and whether the
 * table built straight from the items equals the one built from the tree.
 */
#include "code_items/CodeItemsTestSupport.h"

#include "code_items/STCode.h"
#include "code_items/SymbolCache.h"
#include "code_items/TestSymbolCaches.h"
#include "compiler/iec/symbols/SymbolTable.h"
#include "compiler/iec/symbols/DeclarationNode.h"
#include "project/CustomPOULib.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <sstream>

using namespace citest;

namespace {

class DeclarationWalkTest : public CodeItemsTest {
 protected:
  // The first node of `kind` and `name` in the tree, depth first; null when none.
  static const DeclarationNode* FindNode(const DeclarationNode& root, DeclarationKind kind, const AnsiString& name) {
    // Children are pushed in order and taken from the end, so a later sibling is searched before
    // an earlier one; that decides which node is found when a name occurs twice. The result points
    // into the tree of `root` and is valid only as long as that tree.
    std::vector<const DeclarationNode*> pending{&root};
    while (!pending.empty()) {
      const DeclarationNode* n = pending.back();
      pending.pop_back();
      if (n->kind == kind && n->name == name) return n;
      for (const DeclarationNode& c : n->children) pending.push_back(&c);
    }
    return nullptr;
  }

  // The derivation decides which fields of Def count in these tests: 4 is a structure with
  // Members, 2 an enumeration with EnumItems, 3 an array with dt_array_type and dt_array_dim. An
  // item of derivation 1 is declared as a plain TypeDef.
  TCustomDataType* AddType(TCustomXItem* folder, const char* name, int derivation) {
    auto* type = dynamic_cast<TCustomDataType*>(folder->CreateChild(name, 10410, 0));
    type->Def.dt_derivation = derivation;
    return type;
  }
};

TEST_F(DeclarationWalkTest, NodesKindsAndTypeDescriptors) {
  TIECResource* resource = NewProjectWithCurrentResource();
  TCustomXItem* types = resource->FindDescendantOfType(10400);
  TCustomDataType* point = AddType(types, "Point", 4);
  point->Def.Members.push_back({"X", "INT", "", "", "", ""});
  // No item is named Motion, so Pos stands for a member whose type can't be resolved: it is still
  // custom, with item id 0, and keeps its one dimension.
  point->Def.Members.push_back({"Pos", "Motion", "1..3", "", "", ""});
  TCustomDataType* color = AddType(types, "Color", 2);
  color->Def.dt_enum_iec = 2;
  color->Def.EnumItems.push_back({"Red", "", ""});
  TCustomDataType* range = AddType(types, "Small", 1);
  // Enum items on a type that is no enumeration: the node for Small must come out without
  // children.
  range->Def.EnumItems.push_back({"Ignored", "", ""});
  // Array data types stand for their elements with the array's dimensions.
  TCustomDataType* vec = AddType(types, "Vec", 3);
  vec->Def.dt_array_type = "REAL";
  vec->Def.dt_array_dim = "[1..4]";
  TCustomDataType* points = AddType(types, "Points", 3);
  points->Def.dt_array_type = "Point";
  // A data type's dimensions are written in brackets, a variable's without them. Each range counts
  // as one dimension, so this text counts as 2.
  points->Def.dt_array_dim = "[0..1, 0..1]";
  TCustomXItem* programs = resource->FindDescendantOfType(11500);
  TCustomXItem* valve = programs->CreateChild("Valve", 11620, 0);
  TCustomXItem* main = programs->CreateChild("Main", 11510, 0);
  TCustomXItem* scale = programs->CreateChild("Scale", 11610, 0);
  TCustomXItem* listItem = main->FindChildOfType(10320);
  // A new item may already have a variable list, so one is created only when none is found.
  if (!listItem) listItem = main->CreateChild("Vars", 10320, 0);
  auto* list = dynamic_cast<TCustomVariables*>(listItem);
  TVarsMan& vars = *list->Vars;
  // Speed sets two bits in each of the two flag arguments, and all four flags checked further down
  // must come out set. Its built-in type is given by number; the variables after it pass 0 there
  // and name their type instead.
  vars.AddVar("Speed", "", "", 0x1 | 0x4, 0x4 | 0x8, 2, "", "1..10", "");
  vars.AddVar("P", "", "", 0, 0x10, 0, "Point", "1..10,0..3", "");
  // Text after a colon is no dimension: V is expected with 0 of them.
  vars.AddVar("V", "", "", 0, 0x10, 0, "Valve", ":20", "");
  vars.AddVar("C", "", "", 0, 0x10, 0, "Color", "", "");
  vars.AddVar("S", "", "", 0, 0x10, 0, "Small", "", "");
  vars.AddVar("U", "", "", 0, 0x10, 0, "Nowhere", "", "");
  // The variable's own range adds to that of its array type: 1 for "1..2" and 1 for "[1..4]" make
  // 2, and the element type REAL makes W a built-in type. G has no range of its own and takes both
  // of its dimensions, and the structure Point, from Points.
  vars.AddVar("W", "", "", 0, 0x10, 0, "Vec", "1..2", "");
  vars.AddVar("G", "", "", 0, 0x10, 0, "Points", "", "");

  // Only what is added to this cache can be resolved by name. The five data types and Valve go in,
  // while Nowhere and Motion stay unknown. It is filled before DeclareSymbols runs, since the type
  // descriptors are made during that walk.
  TSymbolCache* cache = dynamic_cast<TSymbolCache*>(CreateItemByType(kSymbolCacheType, "Symbol Cache", 0));
  main->InsertChild(cache);
  for (TCustomXItem* item : {static_cast<TCustomXItem*>(point), static_cast<TCustomXItem*>(color),
                             static_cast<TCustomXItem*>(range), static_cast<TCustomXItem*>(vec),
                             static_cast<TCustomXItem*>(points), valve})
    cache->AddSymbols(item);

  const DeclarationNode tree = TSTCode::DeclareSymbols(*project, cache);
  // The project has no declaration kind of its own, but its node still carries the project's id.
  EXPECT_EQ(tree.kind, DeclarationKind::Other);
  EXPECT_EQ(tree.itemId, static_cast<std::uint32_t>(project->Id));

  struct VarCase {
    const char* name;
    bool custom;
    std::int32_t kind;  // custom kind, or the IEC code
    // 0 in a custom row means that the name was not resolved.
    ItemId ref;
    int dims;
  } varCases[] = {{"Speed", false, 2, 0, 1},          {"P", true, STRUCT, point->Id, 2},
                  {"V", true, FB, valve->Id, 0},      {"C", true, OTHER, color->Id, 0},
                  {"S", true, OTHER, range->Id, 0},   {"U", true, OTHER, 0, 0},
                  {"Pos", true, OTHER, 0, 1},          {"X", false, 3, 0, 0},
                  {"W", false, 10, 0, 2},              {"G", true, STRUCT, point->Id, 2}};
  // Pos and X are members of Point, the others are variables of Main's list; both sorts are
  // declared as Variable nodes and found the same way.
  for (const VarCase& c : varCases) {
    const DeclarationNode* n = FindNode(tree, DeclarationKind::Variable, c.name);
    ASSERT_NE(n, nullptr) << c.name;
    auto* d = dynamic_cast<VarDetails*>(n->details.get());
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_EQ(d->type.isCustom, c.custom) << c.name;
    // The custom kind and item id are compared only for custom types; for built-in ones the flag
    // and the dimensions are checked.
    if (c.custom) {
      EXPECT_EQ(d->type.customType.kind, c.kind) << c.name;
      EXPECT_EQ(d->type.customType.itemId, static_cast<std::uint32_t>(c.ref)) << c.name;
    }
    EXPECT_EQ(d->type.dimensions, c.dims) << c.name;
  }
  const auto* speed = dynamic_cast<VarDetails*>(FindNode(tree, DeclarationKind::Variable, "Speed")->details.get());
  EXPECT_TRUE(speed->isInOut && speed->isRetain && speed->isExternal && speed->isConstant);
  const auto* x = dynamic_cast<VarDetails*>(FindNode(tree, DeclarationKind::Variable, "X")->details.get());
  EXPECT_FALSE(x->isInOut || x->isRetain || x->isExternal || x->isConstant);
  // A member's owner is the data type that holds it, not the variable declared with that type.
  EXPECT_EQ(x->ownerId, static_cast<std::uint32_t>(point->Id));

  // Item kinds and their details.
  EXPECT_NE(FindNode(tree, DeclarationKind::FunctionBlock, "Main"), nullptr);
  EXPECT_NE(FindNode(tree, DeclarationKind::FunctionBlock, "Valve"), nullptr);
  const DeclarationNode* scaleNode = FindNode(tree, DeclarationKind::Function, "Scale");
  ASSERT_NE(scaleNode, nullptr);
  EXPECT_EQ(dynamic_cast<FunctionDetails*>(scaleNode->details.get())->id, static_cast<std::uint32_t>(scale->Id));
  // A function must not be declared a second time as a function block.
  EXPECT_EQ(FindNode(tree, DeclarationKind::FunctionBlock, "Scale"), nullptr);
  EXPECT_NE(FindNode(tree, DeclarationKind::Resource, resource->Name), nullptr);
  const DeclarationNode* small = FindNode(tree, DeclarationKind::TypeDef, "Small");
  ASSERT_NE(small, nullptr);
  EXPECT_TRUE(small->children.empty());
  const DeclarationNode* colorNode = FindNode(tree, DeclarationKind::Enum, "Color");
  ASSERT_NE(colorNode, nullptr);
  ASSERT_EQ(colorNode->children.size(), 1u);
  EXPECT_EQ(colorNode->children[0].kind, DeclarationKind::EnumItem);
  // The base type is the number set in dt_enum_iec above.
  EXPECT_EQ(dynamic_cast<EnumDetails*>(colorNode->details.get())->baseType.iecType, 2);
  // A variable list's variables follow its own children.
  const DeclarationNode* listNode = FindNode(tree, DeclarationKind::VariableList, list->Name);
  ASSERT_NE(listNode, nullptr);
  // One child for each of the eight AddVar calls, in the order they were made.
  ASSERT_EQ(listNode->children.size(), 8u);
  EXPECT_EQ(listNode->children[0].name, "Speed");

  // Without a cache nothing resolves; a library with no namespace is still a library.
  auto* library = dynamic_cast<TCustomPOULib*>(CreateItemByType(11100, "Lib", 0));
  // The library is put into no project, so the test has to own it.
  std::unique_ptr<TCustomXItem> owned(library);
  const DeclarationNode libraryNode = TSTCode::DeclareSymbols(*library, nullptr);
  EXPECT_EQ(libraryNode.kind, DeclarationKind::Library);
  EXPECT_EQ(dynamic_cast<NamespaceDetails*>(libraryNode.details.get())->namespaceName, "");
}

// The item tree itself recurses on insertion and destruction: the depth stays
// within what it takes under the sanitizers.
TEST_F(DeclarationWalkTest, DeepTreesDoNotExhaustTheStack) {
  constexpr int kDepth = 2000;
  std::unique_ptr<TCustomXItem> root(CreateItemByType(11105, "F0", 0));
  TCustomXItem* at = root.get();
  // Each child goes in as a leaf below the last one, so the result is a single chain of 2000
  // items, F0 to F1999.
  for (int i = 1; i < kDepth; ++i) {
    TCustomXItem* child = CreateItemByType(11105, "F" + std::to_string(i), 0);
    at->InsertChild(child);
    at = child;
  }
  const DeclarationNode tree = TSTCode::DeclareSymbols(*root, nullptr);
  int depth = 0;
  // Every node of the chain has one child at most, so following children[0] reaches the bottom.
  // The loop counts steps, not nodes: 2000 items give 1999.
  for (const DeclarationNode* n = &tree; !n->children.empty(); n = &n->children[0]) ++depth;
  EXPECT_EQ(depth, kDepth - 1);
}

}  // namespace

namespace {

// The variable list comes before Body among the function's children, and first before second in
// the list. The flattened order turns each group of siblings round but keeps a parent ahead of its
// children, hence Fun, Body, the list, second, first.
TEST_F(DeclarationWalkTest, FlatteningListsParentsFirstAndChildrenReversed) {
  std::unique_ptr<TCustomXItem> function(CreateItemByType(11610, "Fun", 0));
  TCustomXItem* listItem = function->FindChildOfType(10320);
  if (!listItem) listItem = function->CreateChild("Vars", 10320, 0);
  auto* list = dynamic_cast<TCustomVariables*>(listItem);
  list->Vars->AddVar("first", "", "", 0, 0x10, 2, "", "", "");
  list->Vars->AddVar("second", "", "", 0, 0x10, 2, "", "", "");
  function->CreateChild("Body", kSTCodeType, 0);
  std::vector<DeclarationNode> trees;
  trees.push_back(TSTCode::DeclareSymbols(*function, nullptr));
  std::vector<const DeclarationNode*> nodes, roots;
  // The lists receive pointers to the nodes inside `trees`, not copies, so `trees` must not grow
  // or go away while they are in use.
  TSTCode::FlattenDeclarations(trees, nodes, roots);
  std::vector<AnsiString> names;
  for (const DeclarationNode* n : nodes) names.push_back(n->name);
  EXPECT_EQ(names, (std::vector<AnsiString>{"Fun", "Body", list->Name, "second", "first"}));
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0], &trees[0]);
  // The list's own node comes before its variables, which carry the list's id.
  EXPECT_EQ(nodes[2]->kind, DeclarationKind::VariableList);
  // Index 3 is the variable "second"; a variable has no item of its own and takes the id of its
  // list.
  EXPECT_EQ(nodes[3]->itemId, nodes[2]->itemId);
}

}  // namespace

namespace {

// Every scope of `table` with its symbols in their order, as a lookup sees them.
std::string TableText(ConcreteTable& table) {
  std::ostringstream out;
  // Scopes and symbols are written in the order the table holds them, without sorting, so two
  // texts are equal only when the order is too. A scope without a parent is written as -1 and one
  // without an owner as "-".
  for (const Scope* scope : table.AllScopes()) {
    out << "scope " << scope->number << " in " << (scope->parent ? static_cast<long>(scope->parent->number) : -1L)
        << " of " << (scope->owner ? scope->owner->name : AnsiString("-")) << "\n";
    for (const auto& symbol : scope->symbols) {
      // A symbol may have no details; it is then written with the kind Other and none of the parts
      // below.
      const SymbolDetails* d = symbol->details.get();
      out << "  " << symbol->name << (symbol->hasTwin ? " twin" : "") << " k"
          << static_cast<int>(d ? d->detailsKind : DetailsKind::Other);
      if (const auto* id = IdentifiedAs(d)) out << " id" << id->id;
      if (const auto* ns = DetailsAs<NamespaceDetails>(d)) out << " ns" << ns->namespaceName;
      if (const auto* e = DetailsAs<EnumItemDetails>(d)) out << " " << e->name << "@" << e->enumId;
      // Flags are written as 0 or 1, so a variable with all four set begins with 1111. Then come
      // the type, as custom item id and kind or as built-in number and 0, the dimensions in
      // brackets, the owner and the place.
      if (const auto* v = DetailsAs<VarDetails>(d))
        out << " " << v->isInOut << v->isRetain << v->isExternal << v->isConstant << " c" << v->type.isCustom << " "
            << (v->type.isCustom ? v->type.customType.itemId : static_cast<std::uint32_t>(v->type.iecType)) << "/"
            << (v->type.isCustom ? v->type.customType.kind : 0) << "[" << v->type.dimensions << "] o" << v->ownerId
            << " @" << v->place;
      out << "\n";
    }
  }
  return out.str();
}

// The table a build declares straight from the items is the one the tree of
// declarations builds, order of scopes and of symbols and the first of two
// names alike included: twins across lists and POUs of one scope, folders,
// libraries with and without a namespace, structures, enumerations, array
// types.
TEST_F(DeclarationWalkTest, BuildsTableDeclaresWhatTheTreeDeclares) {
  TIECResource* resource = NewProjectWithCurrentResource();
  // Gives the first variable list of an item, creating it on the first call when there is none;
  // later calls for that item add to the same list.
  const auto varsOf = [](TCustomXItem* item) -> TVarsMan& {
    TCustomXItem* list = item->FindChildOfType(10320);
    if (!list) list = item->CreateChild("Vars", 10320, 0);
    return *dynamic_cast<TCustomVariables*>(list)->Vars;
  };
  TCustomXItem* types = resource->FindDescendantOfType(10400);
  TCustomDataType* point = AddType(types, "Point", 4);
  point->Def.Members.push_back({"X", "INT", "", "", "", ""});
  // Names differing only in letter case count as the same name, so "x" is a twin of "X".
  point->Def.Members.push_back({"x", "REAL", "", "", "", ""});
  // A member of the structure's own type: building the table must cope with a type that refers to
  // itself.
  point->Def.Members.push_back({"Next", "Point", "1..2", "", "", ""});
  TCustomDataType* color = AddType(types, "Color", 2);
  color->Def.EnumItems.push_back({"Red", "", ""});
  color->Def.EnumItems.push_back({"Green", "", ""});
  TCustomDataType* row = AddType(types, "Row", 3);
  row->Def.dt_array_type = "Point";
  row->Def.dt_array_dim = "[0..3]";
  AddType(types, "Small", 1);
  TCustomXItem* programs = resource->FindDescendantOfType(11500);
  TCustomXItem* main = programs->CreateChild("Main", 11510, 0);
  varsOf(main).AddVar("speed", "", "", 0x1 | 0x4, 0x4 | 0x8, 2, "", "1..10", "");
  varsOf(main).AddVar("p", "", "", 0, 0x10, 0, "Point", "", "");
  varsOf(main).AddVar("rows", "", "", 0, 0x10, 0, "Row", "1..2", "");
  // A twin inside one list; its type differs from that of "speed", so a mix-up of the two would
  // change the text.
  varsOf(main).AddVar("SPEED", "", "", 0, 0x10, 3, "", "", "");
  varsOf(main).AddVar("c", "", "", 0, 0x10, 0, "Color", "", "");
  // A second list of the POU, and a folder of POUs beside those at the top:
  // their declarations come after those of the scope's own items.
  auto* second = dynamic_cast<TCustomVariables*>(main->CreateChild("More", 10320, 0));
  // A twin across the two lists of one POU.
  second->Vars->AddVar("p", "", "", 0, 0x10, 3, "", "", "");
  second->Vars->AddVar("scale", "", "", 0, 0x10, 3, "", "", "");
  main->CreateChild("Body", kSTCodeType, 0);
  TCustomXItem* scale = programs->CreateChild("Scale", 11610, 0);
  varsOf(scale).AddVar("x", "", "", 0, 0x10, 3, "", "", "");
  TCustomXItem* folder = programs->CreateChild("Folder", 11105, 0);
  TCustomXItem* valve = folder->CreateChild("Valve", 11620, 0);
  varsOf(valve).AddVar("open", "", "", 0, 0x10, 1, "", "", "");
  // This block in the folder is a twin of the program Main at the top, which is declared first.
  folder->CreateChild("main", 11620, 0);
  // Globals named like a POU and like a structure.
  TCustomXItem* globals = resource->CreateChild("Globals", 10320, 0);
  dynamic_cast<TCustomVariables*>(globals)->Vars->AddVar("Valve", "", "", 0, 0x08, 3, "", "", "");
  dynamic_cast<TCustomVariables*>(globals)->Vars->AddVar("point", "", "", 0, 0x08, 0, "Point", "", "");
  TCustomXItem* libraries = resource->FindDescendantOfType(10500);
  if (!libraries) libraries = resource->CreateChild("Libraries", 10500, 0);
  auto* spaced = dynamic_cast<TCustomPOULib*>(libraries->CreateChild("Geometry", 11100, 0));
  // With a namespace set, the name must show in the table; the library Plain below has none.
  // Geometry brings a second structure called Point, with a member of its own, which the variable
  // "at" names as its type.
  spaced->Attributes().lib_namespace = "Geo";
  TCustomDataType* own = AddType(spaced, "Point", 4);
  own->Def.Members.push_back({"Z", "INT", "", "", "", ""});
  varsOf(spaced->CreateChild("Area", 11620, 0)).AddVar("at", "", "", 0, 0x10, 0, "Point", "", "");
  auto* plain = dynamic_cast<TCustomPOULib*>(libraries->CreateChild("Plain", 11100, 0));
  // Without a namespace this function shares a scope with the project's own Scale and becomes its
  // twin.
  varsOf(plain->CreateChild("Scale", 11610, 0)).AddVar("y", "", "", 0, 0x10, 3, "", "", "");
  // The caches are built only now, when all types, POUs and libraries are in place, so that they
  // can cover every item made above.
  symtest::BuildTestSymbolCaches(project);
  const TSymbolCache* cache = dynamic_cast<const TSymbolCache*>(main->FindChildOfType(kSymbolCacheType));
  ASSERT_NE(cache, nullptr);

  // Declared out here because it may hold the table that `built` points to, and that table is
  // still read when the texts are compared.
  std::unique_ptr<ConcreteTable> owned;
  ConcreteTable* built = TSTCode::ProjectSymbolTable(cache, owned);
  ASSERT_NE(built, nullptr);
  // A keep that takes everything declares through the tree.
  TSTCode::TReadingTable reading(
      {[](TCustomXItem&) { return true; }, [](const TVarRecord&) { return true; }});
  ConcreteTable* fromTree = reading.For(cache);
  ASSERT_NE(fromTree, nullptr);
  const std::string text = TableText(*built);
  EXPECT_EQ(text, TableText(*fromTree));
  // Two tables that both lost the twins would still be equal, so the marks are looked for as well.
  // The search minds letter case: the mark must stand on the spelling declared first, such as
  // "speed" and not "SPEED".
  for (const char* twin : {"Valve twin", "Main twin", "Scale twin", "speed twin", "p twin", "X twin"})
    EXPECT_NE(text.find(twin), std::string::npos) << twin << "\n" << text;
  // The two literals join to "nsGeo", the form in which TableText writes a namespace.
  EXPECT_NE(text.find("ns" "Geo"), std::string::npos) << text;
}

}  // namespace
