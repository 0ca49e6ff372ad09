/*
 * Checks the symbol model from its smallest parts upward: type descriptors, cloned symbol details,
 * one scope's name lookup, a table's id lookups, and whole tables built from declaration trees.
 * The tree tests put a hierarchy together with Node, List and Var, hand its roots to
 * BuildSymbolTable, and then query the resulting table by scope number with Resolve or by item id
 * with FindItemSymbol. Names and scope numbers keep their first entry when one comes twice, while
 * an item id leads to the last symbol entered. Scope 0 takes what stands outside every
 * scope-opening node, and an undotted name climbs outward from an inner scope until it gets there.
 * The fixture rebuilds its trees and its table for each test, so a test may drop the trees or add
 * scopes freely.
 */
#include "compiler/DeclarationTreeSupport.h"
#include "compiler/iec/symbols/DeclarationNode.h"
#include "compiler/iec/symbols/ScopeBuilder.h"
#include "compiler/iec/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

namespace {

using orvtest::K;
using orvtest::List;
using orvtest::Node;
using orvtest::Var;

TEST(TypeDescriptors, FormsEqualityAndElements) {
  const auto fb = TypeDescriptor::Custom({7, FB});
  // A custom type of kind FB is a POU only without dimensions: {7, FB} with one dimension is an
  // array of blocks, which cannot be called as one.
  EXPECT_TRUE(fb.IsPou());
  EXPECT_FALSE(TypeDescriptor::Custom({7, FB}, 1).IsPou());
  for (int kind : {STRUCT, ENUM, OTHER}) EXPECT_FALSE(TypeDescriptor::Custom({7, kind}).IsPou());
  EXPECT_FALSE(TypeDescriptor::Iec(3).IsPou());

  TypeDescriptor a = TypeDescriptor::Iec(3), b = TypeDescriptor::Iec(3);
  b.customType.kind = 99;  // the kind place of an elementary descriptor means nothing
  b.iecType = 3;
  EXPECT_EQ(a, b);
  // Kind, dimension count and form all take part in the comparison. Number 5 as a structure, as a
  // function block and as an elementary type are three different types, so comparing by number
  // alone would mix them up.
  EXPECT_NE(TypeDescriptor::Custom({5, STRUCT}), TypeDescriptor::Custom({5, FB}));
  EXPECT_NE(TypeDescriptor::Iec(3, 1), TypeDescriptor::Iec(3, 2));
  EXPECT_NE(TypeDescriptor::Iec(5), TypeDescriptor::Custom({5, OTHER}));

  // ElementType drops all dimensions in one step: Iec(3, 2) gives Iec(3), not Iec(3, 1). Kind and
  // number of a custom type survive it.
  EXPECT_EQ(TypeDescriptor::Iec(3, 2).ElementType(), TypeDescriptor::Iec(3));
  EXPECT_EQ(TypeDescriptor::Custom({9, STRUCT}, 1).ElementType(), TypeDescriptor::Custom({9, STRUCT}));
  TypeDescriptor copy;
  copy.Assign(TypeDescriptor::Iec(4, 2));
  EXPECT_EQ(copy.dimensions, 2);

  // Asking a descriptor for the type of its other form throws, and FAIL() is reached only if it
  // did not. The message is compared byte by byte, with \xE3 as a single byte, so the same words
  // encoded as UTF-8 would not match.
  try {
    TypeDescriptor::Iec(3).CustomType();
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Tentando acessar tipo customizado a partir de um tipo padr\xE3o.");
  }
  try {
    TypeDescriptor::Custom({1, FB}).IecType();
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Tentando acessar tipo padr\xE3o a partir de um tipo customizado.");
  }
}

TEST(SymbolDetailsClone, KeepsClassAndFields) {
  // The sources are held by base pointer, so clone() is reached by virtual dispatch and has to
  // bring the derived class along by itself.
  std::vector<std::unique_ptr<SymbolDetails>> all;
  all.push_back(std::make_unique<NamespaceDetails>(1, "lib"));
  all.push_back(std::make_unique<TypeDefDetails>(2));
  all.push_back(std::make_unique<EnumDetails>(3, TypeDescriptor::Iec(3)));
  all.push_back(std::make_unique<StructDetails>(4));
  all.push_back(std::make_unique<FbDetails>(5));
  all.push_back(std::make_unique<FunctionDetails>(6));
  all.push_back(std::make_unique<EnumItemDetails>("RED", 3));
  all.push_back(std::make_unique<VarDetails>(true, false, true, false, TypeDescriptor::Iec(16, 1), "t", 8));
  for (auto& source : all) {
    auto copy = source->clone();
    EXPECT_NE(copy.get(), source.get());
    // typeid of a dereferenced polymorphic pointer gives the dynamic class, so a clone cut down to
    // a base class, or a class that inherited its parent's clone(), shows up here.
    EXPECT_EQ(typeid(*copy), typeid(*source));
    const auto* id = dynamic_cast<const IdentifiedDetails*>(source.get());
    const auto* copyId = dynamic_cast<const IdentifiedDetails*>(copy.get());
    EXPECT_EQ(id != nullptr, copyId != nullptr);
    if (id) {
      EXPECT_EQ(id->id, copyId->id);
    }
    EXPECT_EQ(dynamic_cast<FunctionDetails*>(copy.get()) != nullptr,
              dynamic_cast<FunctionDetails*>(source.get()) != nullptr);
    source.reset();  // the copy owns its own texts
    if (auto* v = dynamic_cast<VarDetails*>(copy.get())) {
      EXPECT_EQ(v->text, "t");
      // The flags went in as true, false, true, false. Looking at set and unset ones together
      // catches a clone that clears them as well as one that sets them all.
      EXPECT_TRUE(v->isInOut && v->isExternal && !v->isRetain);
      EXPECT_EQ(v->type, TypeDescriptor::Iec(16, 1));
      EXPECT_EQ(v->ownerId, 8u);
    }
    if (auto* n = dynamic_cast<NamespaceDetails*>(copy.get())) {
      EXPECT_EQ(n->namespaceName, "lib");
    }
    if (auto* e = dynamic_cast<EnumItemDetails*>(copy.get())) {
      EXPECT_EQ(e->name, "RED");
      EXPECT_EQ(e->enumId, 3u);
    }
  }
  EnumItemDetails item("RED", 3);
  // An enumeration item keeps the number of its enumeration in enumId but is no IdentifiedDetails,
  // so a search for identified details does not take RED for item 3 itself.
  EXPECT_EQ(dynamic_cast<IdentifiedDetails*>(static_cast<SymbolDetails*>(&item)), nullptr);
}

TEST(Scopes, FoldingAndFirstNameWins) {
  EXPECT_EQ(ToLower("Motor_1.Speed"), "motor_1.speed");
  // Folding leaves bytes above ASCII alone: \xC9 stays \xC9 and does not become \xE9. That is why
  // the two one-byte names defined further down count as two symbols and bring the total to three.
  EXPECT_EQ(ToLower("\xC9t\xE9"), "\xC9t\xE9");
  Scope scope(0, nullptr, nullptr);
  EXPECT_EQ(scope.parent, nullptr);
  EXPECT_EQ(scope.owner, nullptr);
  auto first = std::make_shared<Symbol>("Counter", nullptr);
  // Of these three calls the first alone adds a symbol. COUNTER folds to the same key and is
  // dropped, and entering the same pointer again changes nothing in the list; the symbol that
  // stays is marked through hasTwin.
  scope.define(first);
  scope.define(std::make_shared<Symbol>("COUNTER", nullptr));
  scope.define(first);
  ASSERT_EQ(scope.symbols.size(), 1u);
  EXPECT_EQ(scope.symbols.front()->name, "Counter");
  EXPECT_EQ(scope.FindLocal("counter"), first.get());
  EXPECT_TRUE(first->hasTwin);
  scope.define(std::make_shared<Symbol>("\xC9", nullptr));
  scope.define(std::make_shared<Symbol>("\xE9", nullptr));
  EXPECT_EQ(scope.symbols.size(), 3u);
  // Restricted lookups see only functions and enumerations.
  scope.define(std::make_shared<Symbol>("F", std::make_unique<FunctionDetails>(1).get()));
  EXPECT_NE(scope.Find("f", true), nullptr);
  EXPECT_EQ(scope.Find("counter", true), nullptr);
  EXPECT_NE(scope.FindLocal("counter"), nullptr);
}

// Past the first few names and ids the look-ups' arrays grow: each name and
// id must still lead to what it did when it was entered.
TEST(Scopes, ManyNamesAndIdsStayFound) {
  ConcreteTable table;
  auto scope = std::make_unique<Scope>(7, nullptr, nullptr);
  std::vector<std::shared_ptr<Symbol>> firsts;
  for (int i = 0; i < 300; ++i) {
    // The FbDetails temporary is destroyed at the end of this statement, so the symbol must hold a
    // copy of its own for its id to be found later.
    firsts.push_back(std::make_shared<Symbol>("Item_" + std::to_string(i), std::make_unique<FbDetails>(1000 + i)));
    scope->define(firsts.back());
    // The twin differs in case alone, so for i = 5 the name Item_5 with id 1005 stays and ITEM_5
    // does no more than set hasTwin on it.
    scope->define(std::make_shared<Symbol>("ITEM_" + std::to_string(i), nullptr));
  }
  // The address is taken before the move, which leaves the unique_ptr empty but does not relocate
  // the Scope. It stays usable as long as the table keeps that scope.
  const Scope* kept = scope.get();
  table.AddScope(std::move(scope));
  for (int i = 0; i < 300; ++i) {
    const AnsiString key = "item_" + std::to_string(i);
    ASSERT_EQ(kept->FindLocal(key), firsts[i].get()) << key;
    EXPECT_TRUE(firsts[i]->hasTwin);
    EXPECT_EQ(table.FindItemSymbol(1000 + i), firsts[i].get());
  }
  EXPECT_EQ(kept->FindLocal("item_300"), nullptr);
  EXPECT_EQ(kept->FindLocal("Item_1"), nullptr);  // keys come folded
  // The ids entered run from 1000 to 1299, so 1300 is the first one past the end, as item_300 is
  // for the names.
  EXPECT_EQ(table.FindItemSymbol(1300), nullptr);
  for (std::uint32_t id = 8; id < 200; ++id) table.AddScope(std::make_unique<Scope>(id, nullptr, nullptr));
  // A second scope numbered 7 arrives after 192 others. It must not displace the first, so
  // GetScope(7) still gives the address kept above.
  table.AddScope(std::make_unique<Scope>(7, nullptr, nullptr));
  EXPECT_EQ(table.GetScope(7), kept);
  for (std::uint32_t id = 8; id < 200; ++id) ASSERT_EQ(table.GetScope(id)->number, id);
  EXPECT_EQ(table.GetScope(200), nullptr);
  // A later symbol of an item already entered is the one its id finds.
  auto later = std::make_unique<Scope>(300, nullptr, nullptr);
  auto replacing = std::make_shared<Symbol>("Other", std::make_unique<FbDetails>(1000));
  later->define(replacing);
  table.AddScope(std::move(later));
  // Item 1000 belonged to Item_0 until now. The item index replaces its entry where the scope
  // index and the names keep theirs, so code that adds scopes has to mind their order.
  EXPECT_EQ(table.FindItemSymbol(1000), replacing.get());
}

TEST(DeclarationNodes, MoveClonesDetailsAndKeepsSource) {
  DeclarationNode source = Node(3, "Vars", K::VariableList, nullptr,
                                List(Node(3, "x", K::Variable, Var(TypeDescriptor::Iec(3)))));
  // The list was made without details, so they are set here to give the move something to clone.
  source.details = std::make_unique<StructDetails>(3);
  // The move takes the children away but leaves the source its name and its details, so a node can
  // still say what it is after its subtree has gone.
  DeclarationNode moved(std::move(source));
  EXPECT_TRUE(source.children.empty());
  EXPECT_EQ(source.name, "Vars");
  ASSERT_NE(source.GetDetails(), nullptr);
  ASSERT_NE(moved.GetDetails(), nullptr);
  // Two different addresses mean that each node owns its own details; a shared one would be
  // deleted twice.
  EXPECT_NE(moved.GetDetails(), source.GetDetails());
  ASSERT_EQ(moved.ChildPointers().size(), 1u);
  EXPECT_TRUE(moved.ChildPointers()[0]->ChildPointers().empty());
  EXPECT_EQ(moved.ChildPointers()[0]->name, "x");
}

// Libraries: namespace "lib" (10) with function F (11), a variable list, the
// enumeration Colour (14) and function block Timer (15); a library without
// namespace (20) with function Helper (21). Project: resource 101 with global
// g, function block Motor (110) with locals, structure Point (120), function
// block Inner (130), and a variable named "helper" at the root.
class SymbolTables : public ::testing::Test {
 protected:
  void SetUp() override {
    // A variable carries the id of the list it stands in (a is 12, like its list) and an
    // enumeration item that of its enumeration (RED is 14). One id can therefore appear on several
    // nodes without opening several scopes.
    libs = std::make_unique<DeclarationNode>(Node(
        1, "Libraries", K::Other, nullptr,
        List(Node(10, "MyLib", K::Library, std::make_unique<NamespaceDetails>(10, "lib"),
                  List(Node(11, "F", K::Function, std::make_unique<FunctionDetails>(11),
                            List(Node(12, "Vars", K::VariableList, nullptr,
                                      List(Node(12, "a", K::Variable, Var(TypeDescriptor::Iec(3))))))),
                       Node(13, "Vars", K::VariableList, nullptr,
                            List(Node(13, "LibVar", K::Variable, Var(TypeDescriptor::Iec(4))))),
                       Node(14, "Colour", K::Enum, std::make_unique<EnumDetails>(14, TypeDescriptor::Iec(3)),
                            List(Node(14, "RED", K::EnumItem, std::make_unique<EnumItemDetails>("RED", 14)),
                                 Node(14, "GREEN", K::EnumItem, std::make_unique<EnumItemDetails>("GREEN", 14)))),
                       Node(15, "Timer", K::FunctionBlock, std::make_unique<FbDetails>(15)))),
             Node(20, "Plain", K::Library, std::make_unique<NamespaceDetails>(20, ""),
                  List(Node(21, "Helper", K::Function, std::make_unique<FunctionDetails>(21)))))));
    // The types of s, fb and fn refer to other items by id: s to structure 120 and fb to block
    // 130, both declared after Motor, and fn to function 11 in the library tree. The dotted
    // lookups follow these ids, so changing a number here changes what they find.
    project = std::make_unique<DeclarationNode>(Node(
        100, "Project", K::Other, nullptr,
        List(Node(101, "Res", K::Resource, std::make_unique<NamespaceDetails>(101, ""),
                  List(Node(102, "Globals", K::VariableList, nullptr,
                            List(Node(102, "g", K::Variable, Var(TypeDescriptor::Iec(3))))),
                       Node(110, "Motor", K::FunctionBlock, std::make_unique<FbDetails>(110),
                            List(Node(111, "Locals", K::VariableList, nullptr,
                                      List(Node(111, "x", K::Variable, Var(TypeDescriptor::Iec(3))),
                                           Node(111, "m", K::Variable, Var(TypeDescriptor::Iec(3, 2))),
                                           Node(111, "s", K::Variable, Var(TypeDescriptor::Custom({120, STRUCT}))),
                                           Node(111, "fb", K::Variable, Var(TypeDescriptor::Custom({130, FB}))),
                                           Node(111, "fn", K::Variable, Var(TypeDescriptor::Custom({11, FUNCTION}))),
                                           Node(111, "X2", K::Variable, Var(TypeDescriptor::Iec(16))))))),
                       Node(120, "Point", K::Struct, std::make_unique<StructDetails>(120),
                            List(Node(120, "px", K::Variable, Var(TypeDescriptor::Iec(10))))),
                       Node(130, "Inner", K::FunctionBlock, std::make_unique<FbDetails>(130),
                            List(Node(131, "Vars", K::VariableList, nullptr,
                                      List(Node(131, "y", K::Variable, Var(TypeDescriptor::Iec(3), true)))))))),
             Node(199, "RootVars", K::VariableList, nullptr,
                  List(Node(199, "rootVar", K::Variable, Var(TypeDescriptor::Iec(1))))))));
    // A null root adds nothing and is allowed. Standing between the two trees, it also shows that
    // the roots after it are still read.
    table = BuildSymbolTable({}, {libs.get(), nullptr, project.get()});
  }

  // The trees are held by pointer so that a test can destroy them and go on using the table.
  std::unique_ptr<DeclarationNode> libs, project;
  std::unique_ptr<ConcreteTable> table;
};

TEST_F(SymbolTables, BuildsScopesAndKeepsNoReferenceToTheTrees) {
  // With the trees gone, a pointer the table had kept into a node, its name or its details would
  // dangle in all the lookups below.
  libs.reset();
  project.reset();
  for (std::uint32_t id : {0u, 10u, 11u, 14u, 15u, 21u, 101u, 110u, 120u, 130u}) EXPECT_TRUE(table->HasScope(id)) << id;
  // Plain nodes (1, 100), variable lists (102, 111) and the library without namespace (20) open no
  // scope. Their contents go to the nearest scope around them, so Helper ends up in scope 0 and g
  // in 101.
  for (std::uint32_t id : {1u, 20u, 100u, 102u, 111u}) EXPECT_FALSE(table->HasScope(id)) << id;
  EXPECT_EQ(table->GetScope(101)->owner, nullptr);
  // The library's scope is owned by a symbol that bears the namespace name lib, not the node name
  // MyLib, whereas the resource has a scope that no symbol owns.
  EXPECT_EQ(table->GetScope(10)->owner->name, "lib");
  EXPECT_EQ(table->GetScope(110)->parent, table->GetScope(101));
  EXPECT_EQ(table->Resolve(110, "COUNTER", false), nullptr);
  ASSERT_NE(table->Resolve(110, "X", false), nullptr);
  // Resolve folds the name it is given, unlike FindLocal, which wants a folded key. The symbol
  // found keeps its declared spelling.
  EXPECT_EQ(table->Resolve(110, "X", false)->name, "x");
  EXPECT_EQ(table->FindItemSymbol(120)->name, "Point");
  EXPECT_EQ(table->FindItemSymbol(999), nullptr);
  EXPECT_EQ(table->OpenScope(999), nullptr);
  auto view = table->OpenScope(110);
  ASSERT_NE(view, nullptr);
  // The view was opened on 110, yet it finds library block 15, and does so under kind OTHER: the
  // id decides here, not the kind or the scope.
  EXPECT_EQ(view->FindItemSymbol({15, OTHER}), table->FindItemSymbol(15));
}

// A view finds its scope once, when opened: it answers as the table does by
// the scope's id, and keeps that scope when a second record under the id
// arrives later (the table does not index that one).
TEST_F(SymbolTables, AViewAnswersAsTheTableByItsScope) {
  auto view = table->OpenScope(110);
  ASSERT_NE(view, nullptr);
  // The names cover plain hits in both cases, members of an instance and of a structure, a
  // qualified library name and several misses. Results are compared as pointers, so two nulls
  // agree as well.
  for (const char* name : {"x", "X", "fb.Y", "s.px", "lib.LibVar", "lib.g", "COUNTER", "x..y", "nowhere"})
    for (const bool restricted : {false, true})
      EXPECT_EQ(view->Resolve(name, restricted), table->Resolve(110, name, restricted)) << name << restricted;
  const Symbol* x = view->Resolve("x", false);
  ASSERT_NE(x, nullptr);
  // The late record has an x of its own, so taking the wrong scope would give a different pointer
  // instead of passing unnoticed.
  auto later = std::make_unique<Scope>(110, nullptr, nullptr);
  later->define(std::make_shared<Symbol>("x", static_cast<const SymbolDetails*>(nullptr)));
  table->AddScope(std::move(later));
  EXPECT_EQ(view->Resolve("x", false), x);
  EXPECT_EQ(table->OpenScope(110)->Resolve("x", false), x);
}

TEST_F(SymbolTables, DottedNames) {
  // One trailing dot is ignored, but an empty part at the start or in the middle ends the search
  // with null.
  EXPECT_EQ(table->Resolve(110, "x.", false), table->Resolve(110, "x", false));
  EXPECT_EQ(table->Resolve(110, ".x", false), nullptr);
  EXPECT_EQ(table->Resolve(110, "x..y", false), nullptr);
  EXPECT_EQ(table->Resolve(110, "x.y", false), nullptr);     // elementary
  // Each part after the first is sought in the scope that the symbol before it leads to. Here fb
  // has type {130, FB}, so Y is folded and looked up in scope 130.
  EXPECT_EQ(table->Resolve(110, "fb.Y", false)->name, "y");  // instance
  EXPECT_EQ(table->Resolve(110, "s.px", false)->name, "px");
  // Scope 11 exists and holds a, but a variable typed by a function does not lead into it as an
  // instance leads into its block.
  EXPECT_EQ(table->Resolve(110, "fn.a", false), nullptr);    // a function's locals
  EXPECT_EQ(table->Resolve(110, "lib.LibVar", false)->name, "LibVar");
  // From 110 the first part climbs outward until it finds lib. After that the search stays in
  // scope 10, so g is missed although scope 101 lies on the way out from 110.
  EXPECT_EQ(table->Resolve(110, "lib.g", false), nullptr);   // later parts never search outward
  EXPECT_EQ(table->Resolve(0, "lib.f", false)->name, "F");
}

TEST_F(SymbolTables, RestrictedAndEnumerationLookups) {
  EXPECT_NE(table->Resolve(0, "rootVar", false), nullptr);
  // The list with rootVar stands beside resource 101, not in it, so the variable belongs to scope
  // 0 and is reached by climbing from 110 through 101. A restricted search makes the same climb
  // but passes variables over.
  EXPECT_NE(table->Resolve(110, "rootVar", false), nullptr);
  EXPECT_EQ(table->Resolve(110, "rootVar", true), nullptr);
  EXPECT_EQ(table->Resolve(110, "helper", true)->name, "Helper");
  // Enumeration values show unqualified in the declaring scope and below it.
  EXPECT_EQ(table->Resolve(10, "red", false)->name, "RED");
  EXPECT_EQ(table->Resolve(11, "Red", false)->name, "RED");
  EXPECT_EQ(table->Resolve(11, "Red", true)->name, "RED");
  // A climb leads outward and does not enter namespace 10 from beside or above it, so the bare
  // value stays hidden from 110 and from the root.
  EXPECT_EQ(table->Resolve(110, "red", false), nullptr);
  EXPECT_EQ(table->Resolve(0, "red", false), nullptr);
}

TEST(SymbolTableBuild, EmptyRootsAndDump) {
  auto empty = BuildSymbolTable({}, {nullptr});
  // A build makes scope 0 even when it has no tree to read, so callers can resolve from 0 without
  // a check.
  EXPECT_EQ(empty->scopes.size(), 1u);
  // The dump is compared whole. With the root scope it begins with that scope's number, and a
  // default table with no scope leaves just the closing text.
  EXPECT_EQ(empty->Dump(), "[0, NULL, asdf]\n");
  ConcreteTable none;
  EXPECT_EQ(none.Dump(), "asdf]\n");
}

// Function F under root A comes before variable f under root B because the
// scope is filled breadth-first; a duplicate keeps the first silently.
TEST(SymbolTableBuild, BreadthFirstOrderDecidesNameClashes) {
  // Both candidates stand two levels below their roots, so the order of the roots decides and F
  // wins. A depth-first walk would give the same answer; it is the deeper tree further down that
  // tells the two walks apart.
  DeclarationNode a = Node(1, "A", K::Other, nullptr,
                           List(Node(2, "Folder", K::Other, nullptr,
                                     List(Node(3, "F", K::Function, std::make_unique<FunctionDetails>(3))))));
  DeclarationNode b = Node(4, "B", K::Other, nullptr,
                           List(Node(5, "Vars", K::VariableList, nullptr,
                                     List(Node(5, "f", K::Variable, Var(TypeDescriptor::Iec(3)))))));
  auto table = BuildSymbolTable({}, {&a, &b});
  ASSERT_NE(table->Resolve(0, "f", false), nullptr);
  EXPECT_EQ(table->Resolve(0, "f", false)->name, "F");
  // A deeper root-A node loses against a shallower root-B node.
  DeclarationNode c = Node(1, "A", K::Other, nullptr,
                           List(Node(2, "L", K::Other, nullptr,
                                     List(Node(6, "X", K::Other, nullptr,
                                               List(Node(3, "F", K::Function, std::make_unique<FunctionDetails>(3))))))));
  // F now lies three levels down, behind L and X, while f is still at two. The second root's f is
  // therefore entered first, where a depth-first walk would have met F before it.
  auto second = BuildSymbolTable({}, {&c, &b});
  EXPECT_EQ(second->Resolve(0, "f", false)->name, "f");
}

// A function block whose name is taken keeps its scope and its entry in the
// item index; both must stay valid, as must scopes nested in a record whose id
// was already registered.
TEST(SymbolTableBuild, RejectedOwnersAndDuplicateIdsStayValid) {
  // DUP stands first and takes the folded name, which leaves block 40 without an entry by name.
  // The two blocks under id 50 each nest a structure, 51 and 52, to see what becomes of the scopes
  // inside a repeated id.
  DeclarationNode root = Node(
      1, "P", K::Other, nullptr,
      List(Node(2, "DUP", K::Variable, Var(TypeDescriptor::Iec(3))),
           Node(40, "Dup", K::FunctionBlock, std::make_unique<FbDetails>(40),
                List(Node(41, "Vars", K::VariableList, nullptr,
                          List(Node(41, "inner", K::Variable, Var(TypeDescriptor::Iec(3))))))),
           Node(50, "One", K::FunctionBlock, std::make_unique<FbDetails>(50),
                List(Node(51, "Deep", K::Struct, std::make_unique<StructDetails>(51)))),
           Node(50, "Two", K::FunctionBlock, std::make_unique<FbDetails>(50),
                List(Node(52, "Deeper", K::Struct, std::make_unique<StructDetails>(52),
                          List(Node(52, "q", K::Variable, Var(TypeDescriptor::Iec(3)))))))));
  auto table = BuildSymbolTable({}, {&root});
  const Symbol* rejected = table->FindItemSymbol(40);
  ASSERT_NE(rejected, nullptr);
  EXPECT_EQ(rejected->name, "Dup");
  // Scope 40 points at the rejected symbol as its owner, so the table has to keep that symbol
  // alive even though no scope lists it under its name.
  EXPECT_EQ(table->GetScope(40)->owner, rejected);
  EXPECT_NE(table->Resolve(40, "inner", false), nullptr);
  // By name the variable still answers, and its details class proves that it was not replaced by
  // the block.
  EXPECT_NE(dynamic_cast<VarDetails*>(table->Resolve(0, "dup", false)->details.get()), nullptr);
  EXPECT_EQ(table->GetScope(50)->owner->name, "One");
  // The second record under 50 is alive: the scope nested in it still climbs.
  const Scope* deeper = table->GetScope(52);
  ASSERT_NE(deeper, nullptr);
  ASSERT_NE(deeper->parent, nullptr);
  // This parent is not the scope that GetScope(50) returns, since that one belongs to One. The
  // table must own the unindexed record all the same, or the climb from 52 would go through freed
  // memory.
  EXPECT_EQ(deeper->parent->owner->name, "Two");
  EXPECT_NE(table->Resolve(52, "two", false), nullptr);
  EXPECT_NE(table->Resolve(52, "q", false), nullptr);
}

TEST(SymbolTableBuild, OddNodesAreTransparent) {
  // The tree holds a library without details, a node of kind 77 around a variable without details,
  // a type alias, and a function block whose id 0 is also the number of the root scope.
  DeclarationNode root = Node(
      1, "P", K::Other, nullptr,
      List(Node(2, "NoDetailsLib", K::Library, nullptr,
                List(Node(3, "V", K::Variable, Var(TypeDescriptor::Iec(3))))),
           Node(4, "Weird", static_cast<K>(77), nullptr, List(Node(5, "W", K::Variable, nullptr))),
           Node(6, "Alias", K::TypeDef, std::make_unique<TypeDefDetails>(6)),
           Node(0, "Zero", K::FunctionBlock, std::make_unique<FbDetails>(0))));
  auto table = BuildSymbolTable({}, {&root});
  // Neither parent opens a scope, so V and W both land in scope 0, and the block numbered 0 does
  // not hide them.
  EXPECT_NE(table->Resolve(0, "v", false), nullptr);
  EXPECT_NE(table->Resolve(0, "w", false), nullptr);
  // An alias leaves no name to resolve and no scope, unlike the structures and enumerations in the
  // other trees.
  EXPECT_EQ(table->Resolve(0, "alias", false), nullptr);
  EXPECT_FALSE(table->HasScope(6));
}

}  // namespace
