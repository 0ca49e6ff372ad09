/*
 * Exercises functions, function blocks and programs as items of a tree: their names, types,
 * property rows, stored state, used-item lists, recursion checks, block registration and layout
 * text. The fixture's one programs container serves both as the place where the services look up
 * POUs and as the parent of most test items. Tests build POUs under it or under a library, then
 * read the outcome from the items, the fake services or the fake block list. A library kept
 * outside the container is deleted by its test; what the container holds goes with it in TearDown.
 */
#include "project/CCode.h"
#include "project/Function.h"
#include "project/IECPrograms.h"
#include "project/LDCode.h"
#include "project/POUElement.h"
#include "project/Program.h"
#include "project/VirtualLibFolder.h"
#include "vars/LocalVariables.h"
#include "vars/VarsMan.h"

#include "ProjectTestSupport.h"

#include <cstring>

using namespace ptest;

namespace {

class POUElementTest : public ModelTest {
 protected:
  TCustomXItem* programs = nullptr;
  TFakeBlockList blocks;

  void SetUp() override {
    ModelTest::SetUp();
    programs = CreateXItem(kProgramsType, "POUs", 0);
    // FindPOU searches the container named here, so POUs inserted into programs can be found by
    // name.
    services.Programs = programs;
    SetCompBlockList(&blocks);
  }
  void TearDown() override {
    // The block list and the look-up are set outside the fixture and would outlast it. The list
    // points at the member blocks, which dies with the test, so both are cleared here.
    SetCompBlockList(nullptr);
    SetLibsCachePouLookup(nullptr);
    delete programs;
    ModelTest::TearDown();
  }

  // Creates an item and hands it to the parent, if there is one; with a null parent it stays the
  // caller's. A type id that does not build a T fails the expectation and gives null, with nothing
  // inserted.
  template <class T>
  static T* NewPou(TCustomXItem* parent, int typeId, const AnsiString& name) {
    auto* item = dynamic_cast<T*>(CreateXItem(typeId, name, 0));
    EXPECT_NE(item, nullptr) << name;
    if (parent && item) parent->InsertChild(item);
    return item;
  }

  // A variable of the POU's local variable list, created with the list.
  static void Declare(TPOUElement* pou, const AnsiString& name, std::uint8_t scope, std::int32_t code,
                      const AnsiString& userType = "") {
    auto* vars = dynamic_cast<TCustomVariables*>(pou->GetVariables());
    if (!vars) {
      vars = dynamic_cast<TCustomVariables*>(CreateXItem(10320, "Vars", 0));
      ASSERT_NE(vars, nullptr);
      pou->InsertChild(vars);
    }
    // The code picks the type: in the layout test 1 prints as BOOL and 3 as INT. With
    // kUserTypeCode the type is the one named by userType. A failed assertion here leaves only
    // this helper, not the calling test.
    ASSERT_NE(vars->Vars->AddVar(name, "", "", 0, scope, code, userType, "", ""), nullptr);
  }
};

}  // namespace

TEST_F(POUElementTest, NamesInsideLibrariesAndFolders) {
  auto* lib = dynamic_cast<TPOULib*>(CreateXItem(kLibraryType, "MathLib", 0));
  ASSERT_NE(lib, nullptr);
  lib->Attributes().lib_namespace = "Math";
  auto* add = NewPou<TFunction>(lib, kFunctionType, "Add");
  auto* f1 = NewPou<TVirtualLibFolder>(lib, kVirtualLibFolderType, "F1");
  auto* f2 = NewPou<TVirtualLibFolder>(f1, kVirtualLibFolderType, "F2");
  auto* f3 = NewPou<TVirtualLibFolder>(f2, kVirtualLibFolderType, "F3");
  auto* deep = NewPou<TFBlock>(f3, kFunctionBlockType, "Sub");
  auto* app = NewPou<TFunction>(programs, kFunctionType, "Add");
  EXPECT_EQ(add->GetQualifiedName(), "Math.Add");
  // The C name is the qualified name with an underscore in front and another for the dot: Math.Add
  // gives _Math_Add. Folders leave no trace, so Sub, three folders down, is plain Math.Sub.
  EXPECT_EQ(add->GetCName(), "_Math_Add");
  EXPECT_EQ(deep->GetQualifiedName(), "Math.Sub");
  EXPECT_EQ(deep->GetCName(), "_Math_Sub");
  EXPECT_EQ(app->GetQualifiedName(), "Add");
  EXPECT_EQ(app->GetCName(), "Add");
  // The namespace is read at the time of the call. Once it is empty, the library's Add has the
  // same C name as the container's Add, so the namespace alone kept the two apart.
  lib->Attributes().lib_namespace.clear();
  EXPECT_EQ(add->GetCName(), "Add");

  // The library's folder-transparent walks reach the function three folders down.
  TItemList found;
  lib->GetFunctionBlocks(&found);
  // Sub is the one function block; Add, a function directly in the library, is not collected by
  // this walk.
  EXPECT_EQ(found.size(), 1u);
  EXPECT_TRUE(f1->IsOfType(11105));
  EXPECT_FALSE(f1->IsOfType(11600));
  EXPECT_FALSE(f1->IsOfType(11100));
  EXPECT_EQ(f1->GetDataBlock(0), nullptr);
  EXPECT_EQ(f1->ChildNameFormat, "_%02d");
  EXPECT_FALSE(f1->AllowDuplicateNames);

  // The library marks and documents real POUs through their element interface.
  deep->Description = "subtracts";
  // Starting at the library itself, the mark reaches both Add, a direct child, and Sub inside F3.
  EXPECT_EQ(lib->MarkFolderPOUs(lib, 5), 0);
  EXPECT_EQ(deep->GetProtectionMark(), 5);
  EXPECT_EQ(add->GetProtectionMark(), 5);
  EXPECT_EQ(lib->ExportDocumentation(), 0);
  ASSERT_GE(services.Exports.size(), 2u);
  EXPECT_EQ(services.Exports[0].Name, "Sub");  // function blocks first
  EXPECT_EQ(services.Exports[0].Text, "subtracts");
  // This export puts the library's name in lower case, MathLib to mathlib. The export row of a
  // single POU keeps the case, as StoredDescriptionAndEditorState shows with libs/L/.
  EXPECT_EQ(services.Exports[0].Folder, "libs/mathlib/");
  delete lib;
}

TEST_F(POUElementTest, KindsTypesAndFactory) {
  auto* prog = NewPou<TProgram>(programs, kProgramType, "Main");
  auto* fn = NewPou<TFunction>(programs, kFunctionType, "F");
  auto* fb = NewPou<TFBlock>(programs, kFunctionBlockType, "FB");
  EXPECT_EQ(fn->GetPOUKind(), 0);
  EXPECT_EQ(fb->GetPOUKind(), 1);
  EXPECT_EQ(prog->GetPOUKind(), 2);
  EXPECT_TRUE(prog->IsOfType(11510));
  // The program and the function block both answer to 11600, while a folder denies it, so this id
  // tells POUs from other items. 11620 holds for the block and not for the program.
  EXPECT_TRUE(prog->IsOfType(11600));
  EXPECT_FALSE(prog->IsOfType(11610));
  EXPECT_FALSE(prog->IsOfType(11620));
  EXPECT_TRUE(fb->IsOfType(11620) && fb->IsOfType(11600) && !fb->IsOfType(11610));
  EXPECT_EQ(prog->ChildNameFormat, "_%02d");
  // Only the last three characters are compared, as the name's beginning is not at issue. The
  // format gives two digits, and the program has no children yet, so the number is 01.
  EXPECT_EQ(prog->NewChildName(10320).substr(prog->NewChildName(10320).size() - 3), "_01");
  EXPECT_EQ(fn->GetProtectionMark(), 0);
  EXPECT_EQ(fn->EditorState.OpenStatus, 0);
  EXPECT_EQ(fn->SourceLang, 2);

  auto* ld = dynamic_cast<TLDCode*>(CreateXItem(11650, "LD", 0));
  ASSERT_NE(ld, nullptr);
  EXPECT_TRUE(ld->IsOfType(11650) && ld->IsOfType(11690));
  EXPECT_EQ(ld->GetDataBlock(0), nullptr);
  delete ld;
}

TEST_F(POUElementTest, ContainerLookupValidationAndNaming) {
  auto* fn1 = NewPou<TFunction>(programs, kFunctionType, "FUNCTION_01");
  NewPou<TFunction>(programs, kFunctionType, "FUNCTION_03");
  // 01 and 03 are taken, so the first gap is used and not the number after the highest.
  EXPECT_EQ(programs->NewChildName(kFunctionType), "FUNCTION_02");
  // Siblings never share a name, in the container or in a library folder.
  TCustomXItem* twin = CreateXItem(kFunctionBlockType, "FUNCTION_01", 0);
  // The check goes across kinds: twin is a function block, the item that holds the name a
  // function. A refused item is not taken over, so twin can go into the shelf next and end with
  // it, while refused has to be deleted by hand.
  EXPECT_EQ(programs->AddItem(twin), 15442);
  auto* shelf = CreateXItem(kVirtualLibFolderType, "Shelf", 0);
  EXPECT_EQ(shelf->AddItem(twin), 0);
  TCustomXItem* refused = CreateXItem(kFunctionType, "FUNCTION_01", 0);
  EXPECT_EQ(shelf->AddItem(refused), 15442);
  delete refused;
  delete shelf;
  auto* folderLib = CreateXItem(kLibraryType, "L", 0);
  programs->InsertChild(folderLib);  // not a POU: never found
  NewPou<TFBlock>(folderLib, kFunctionBlockType, "Hidden");

  EXPECT_EQ(TIECPrograms::FindPOU("FUNCTION_01"), fn1);
  // This look-up heeds case, unlike the one InstanceRecursion relies on, where SELF finds Self. It
  // also stays on the container's own level: Hidden sits inside the library, and L is no POU.
  EXPECT_EQ(TIECPrograms::FindPOU("function_01"), nullptr);
  EXPECT_EQ(TIECPrograms::FindPOU("Hidden"), nullptr);
  EXPECT_EQ(TIECPrograms::FindPOU("L"), nullptr);
  services.Programs = nullptr;
  // With no container to search, the answer is null even for a name found a moment ago. The
  // pointer is put back for the rest of the test.
  EXPECT_EQ(TIECPrograms::FindPOU("FUNCTION_01"), nullptr);
  services.Programs = programs;

  // A container without a program reports it once per validation.
  programs->PropagatePath("");
  programs->PropagatePath("");
  int reports = 0;
  for (const CompileMessage& m : services.Compile) reports += m.Id == 35136 && m.Item == programs->Id;
  // Two passes give two messages: a pass reports the lack once and does not hold back because an
  // earlier one already did.
  EXPECT_EQ(reports, 2);
  services.Compile.clear();
  NewPou<TProgram>(programs, kProgramType, "Main");
  programs->PropagatePath("");
  for (const CompileMessage& m : services.Compile) EXPECT_NE(m.Id, 35136);

  // env_vars is always written; only its row discards the libraries cache.
  TXmlDoc doc;
  _xmlNode* e = doc.NewElement("TIECPrograms");
  programs->SaveAttributes(e, 0x10);
  EXPECT_EQ(TXmlDoc::Attr(e, "env_vars"), "");
  auto* container = dynamic_cast<TIECPrograms*>(programs);
  DWORD response = 0;
  container->UpdatePropertyStates(31000, response, nullptr);
  EXPECT_EQ(services.Discards, 0);
  container->UpdatePropertyStates(31063, response, nullptr);
  EXPECT_EQ(services.Discards, 1);
}

TEST_F(POUElementTest, ReturnTypeRows) {
  auto* plain = NewPou<TFunction>(programs, kFunctionType, "Plain");
  // The choice of return types is settled when the function is created. Full is made in full mode
  // and still offers 33 types after the mode is switched off, against 22 for plain.
  services.FullMode = true;
  auto* full = NewPou<TFunction>(programs, kFunctionType, "Full");
  services.FullMode = false;
  EXPECT_EQ(plain->ReturnTypes().Count(), 22);
  EXPECT_EQ(full->ReturnTypes().Count(), 33);
  EXPECT_EQ(plain->ReturnTypes().Strings(0), "NONE");

  // BuildPropertyRows also sets RetRow from RetVal, so the table is begun and built anew below
  // after RetVal or the mode has changed; until then the rows show the state of the last build.
  plain->BeginPropertyTable();
  plain->BuildPropertyRows(nullptr);
  ASSERT_NE(plain->FindProperty(31075), nullptr);
  EXPECT_EQ(plain->FindProperty(39058), nullptr);
  // RetRow is a position in the list of names, RetVal the stored type code. Updating row 31075
  // turns the one into the other: the position of DINT becomes code 4, and position 0, NONE,
  // becomes code 0.
  plain->RetRow = plain->ReturnTypes().IndexOf("DINT");
  DWORD response = 0;
  plain->UpdatePropertyStates(31075, response, nullptr);
  EXPECT_EQ(plain->RetVal, 4);
  plain->RetRow = 0;
  plain->UpdatePropertyStates(31075, response, nullptr);
  EXPECT_EQ(plain->RetVal, 0);

  // A generic class outside full mode shows as none and is kept.
  plain->RetVal = 264;
  plain->BeginPropertyTable();
  plain->BuildPropertyRows(nullptr);
  // 264 is the code that full shows as ANY_REAL further down. Plain shows it as row 0, NONE, but
  // only the displayed row falls back: RetVal stays 264 and is saved as such, so opening the
  // properties loses nothing.
  EXPECT_EQ(plain->RetRow, 0);
  TXmlDoc doc;
  _xmlNode* e = doc.NewElement("TFunction");
  plain->SaveAttributes(e, 0x10);
  EXPECT_EQ(TXmlDoc::Attr(e, "ret_val"), "264");
  full->RetVal = 264;
  services.FullMode = true;
  full->BeginPropertyTable();
  full->BuildPropertyRows(nullptr);
  EXPECT_EQ(full->ReturnTypes().Strings(full->RetRow), "ANY_REAL");
  EXPECT_NE(full->FindProperty(39058), nullptr);
  EXPECT_NE(full->FindProperty(39059), nullptr);
  services.FullMode = false;

  // A library function shows no rows outside full mode.
  auto* lib = CreateXItem(kLibraryType, "L", 0);
  auto* libFn = NewPou<TFunction>(lib, kFunctionType, "LF");
  auto* libFb = NewPou<TFBlock>(lib, kFunctionBlockType, "LB");
  // The element type is spelled out because the two pointers differ in type, and a plain braced
  // list could not be deduced from them.
  for (TPropertyXItem* item : std::initializer_list<TPropertyXItem*>{libFn, libFb}) {
    item->BeginPropertyTable();
    item->BuildPropertyRows(nullptr);
    EXPECT_EQ(item->PropertyCount(), 0);
  }
  delete lib;
}

TEST_F(POUElementTest, StoredDescriptionAndEditorState) {
  auto* fn = NewPou<TFunction>(programs, kFunctionType, "F");
  TXmlDoc doc;
  // An EDITOR element that is present, even an empty one, gives position 1 wherever the number is
  // absent or unreadable; with no EDITOR at all the positions end at 0. The status 259 is 256 + 3,
  // so cutting it to a byte would yield a believable 3, and the expected value is 0.
  const struct {
    const char* name;
    const char* editorXml;  // children of EDITOR; null: no EDITOR at all
    std::uint8_t status;
    std::int32_t position;  // every one of the four positions
  } cases[] = {
      {"only OPEN_STS", "<OPEN_STS>3</OPEN_STS>", 3, 1},
      {"OPEN_STS past its byte, said and never its low byte", "<OPEN_STS>259</OPEN_STS>", 0, 1},
      {"no numbers", "<DOC_LINE>x</DOC_LINE><DOC_COL></DOC_COL><DOC_TOP>1e</DOC_TOP><DOC_LEFT>-</DOC_LEFT>", 0, 1},
      {"no children", "", 0, 1},
      {"all given", "<DOC_LINE>7</DOC_LINE><DOC_COL>7</DOC_COL><DOC_TOP>7</DOC_TOP><DOC_LEFT>7</DOC_LEFT>", 0, 7},
      {"no EDITOR", nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    _xmlNode* e = doc.NewElement("TFunction");
    if (c.editorXml) {
      _xmlNode* editor = GetPrivateData(e, "EDITOR");
      xmlNodePtr list = nullptr;
      // The wrapper gives the parser one element whatever the case holds, even for the empty text.
      // Its children are then moved under EDITOR one by one, and the emptied wrapper is freed.
      const std::string wrapped = std::string("<E>") + c.editorXml + "</E>";
      xmlParseInNodeContext(editor, wrapped.c_str(), static_cast<int>(wrapped.size()), 0, &list);
      if (list) {
        for (xmlNodePtr k = list->children; k;) {
          // Read before the move: unlinking clears the sibling pointers of k, and the walk would
          // stop after the first child.
          xmlNodePtr next = k->next;
          xmlUnlinkNode(k);
          xmlAddChild(editor, k);
          k = next;
        }
        xmlFreeNodeList(list);
      }
    }
    // One function runs through all the cases, so its state is reset before each load. The case
    // without EDITOR follows the one that loads 7s and must not show them.
    fn->ResetDefaults(0x30);
    EXPECT_EQ(fn->LoadAttributes(e, 0x30), 0);
    EXPECT_EQ(fn->EditorState.OpenStatus, c.status);
    EXPECT_EQ(fn->EditorState.CaretLine, c.position);
    EXPECT_EQ(fn->EditorState.CaretCol, c.position);
    EXPECT_EQ(fn->EditorState.TopLine, c.position);
    EXPECT_EQ(fn->EditorState.LeftCol, c.position);
    EXPECT_EQ(fn->Description, "");
  }

  // Saving: an open documentation editor's position wins; empty description writes nothing.
  fn->EditorState = {9, 1, 2, 3, 4};
  services.DocEditorOpen = true;
  services.DocTop = 20, services.DocLeft = 21, services.DocLine = 22, services.DocCol = 23;
  _xmlNode* saved = doc.NewElement("TFunction");
  EXPECT_EQ(fn->SaveAttributes(saved, 0x30), 0);
  EXPECT_EQ(FindPrivateData(saved, "pou_desc"), nullptr);
  _xmlNode* editor = FindPrivateData(saved, "EDITOR");
  ASSERT_NE(editor, nullptr);
  std::vector<std::string> order;
  for (xmlNodePtr k = editor->children; k; k = k->next) {
    // The content is an allocated copy that belongs to the caller, hence the xmlFree once the
    // string has been built.
    xmlChar* v = xmlNodeGetContent(k);
    order.push_back(std::string(reinterpret_cast<const char*>(k->name)) + "=" + reinterpret_cast<const char*>(v));
    xmlFree(v);
  }
  // The open editor's 20 to 23 replace the stored 1 to 4 in the element, and in the item too, as
  // TopLine shows next. The open status 9 is not the editor's to give and stays. The vector also
  // fixes the order of the children.
  EXPECT_EQ(order, (std::vector<std::string>{"DOC_LINE=22", "DOC_COL=23", "DOC_TOP=20", "DOC_LEFT=21", "OPEN_STS=9"}));
  EXPECT_EQ(fn->EditorState.TopLine, 20);
  services.DocEditorOpen = false;

  fn->Description = "adds two";
  fn->HelpUrl = "help/add";
  fn->SourceLang = 3;
  _xmlNode* design = doc.NewElement("TFunction");
  // Mask 0x10 covers the description, the help address and the source language but no EDITOR; the
  // save with 0x30 above wrote it, so the editor state hangs on bit 0x20.
  fn->SaveAttributes(design, 0x10);
  EXPECT_EQ(FindPrivateData(design, "EDITOR"), nullptr);
  auto* copy = NewPou<TFunction>(programs, kFunctionType, "G");
  copy->LoadAttributes(design, 0x10);
  EXPECT_EQ(copy->Description, "adds two");
  EXPECT_EQ(copy->HelpUrl, "help/add");
  EXPECT_EQ(copy->SourceLang, 3);

  // A library POU neither reads nor writes EDITOR; its description still travels.
  auto* lib = CreateXItem(kLibraryType, "L", 0);
  auto* libFn = NewPou<TFunction>(lib, kFunctionType, "LF");
  // The element saved above carries OPEN_STS 9, so the 0 that follows shows that it was passed
  // over, not that it was absent. The status is then set to 3 to give the save something it could
  // have written.
  libFn->LoadAttributes(saved, 0x30);
  EXPECT_EQ(libFn->EditorState.OpenStatus, 0);
  libFn->EditorState.OpenStatus = 3;
  libFn->Description = "lib";
  _xmlNode* libSaved = doc.NewElement("TFunction");
  libFn->SaveAttributes(libSaved, 0x30);
  EXPECT_EQ(FindPrivateData(libSaved, "EDITOR"), nullptr);
  EXPECT_NE(FindPrivateData(libSaved, "pou_desc"), nullptr);

  // The export row names the library's sub-folder.
  DWORD response = 0;
  libFn->PropertyActivated(31068, response, nullptr);
  fn->PropertyActivated(31068, response, nullptr);
  ASSERT_EQ(services.Exports.size(), 2u);
  EXPECT_EQ(services.Exports[0].Folder, "libs/L/");
  EXPECT_EQ(services.Exports[1].Folder, "");
  EXPECT_TRUE(services.Exports[1].Ask);
  EXPECT_EQ(services.Exports[1].Text, "adds two");
  delete lib;
}

TEST_F(POUElementTest, UsedItems) {
  auto* a = NewPou<TFBlock>(programs, kFunctionBlockType, "A");
  auto* b = NewPou<TFBlock>(programs, kFunctionBlockType, "B");
  TFBlock namesake("A", kFunctionBlockType, 3);
  TFBlock otherCase("a", kFunctionBlockType, 3);
  // Neither the POU itself nor another of the same name is entered, and the list stays null rather
  // than empty. Names are compared with their case, so the block called a is entered, and adding B
  // twice leaves one entry, in the order of first use.
  a->AddUsedItem(a);
  a->AddUsedItem(&namesake);
  EXPECT_EQ(a->UsedItems(), nullptr);
  a->AddUsedItem(b);
  a->AddUsedItem(b);
  a->AddUsedItem(&otherCase);
  EXPECT_EQ(*a->UsedItems(), (std::vector<TCustomXItem*>{b, &otherCase}));
  // ClearCalledPous drops the list and leaves the POU unmodified. SetModified(true) drops it as
  // well, since a changed POU may no longer use the same items.
  a->Modified = false;
  a->ClearCalledPous();
  EXPECT_EQ(a->UsedItems(), nullptr);
  EXPECT_FALSE(a->Modified);
  a->AddUsedItem(b);
  a->SetModified(true);
  EXPECT_EQ(a->UsedItems(), nullptr);
  // A POU's end takes every list it may stand in: none is read again.
  a->AddUsedItem(b);
  ASSERT_TRUE(a->HasDependencies());
  delete b;
  EXPECT_FALSE(a->HasDependencies());
  EXPECT_EQ(a->UsedItems(), nullptr);
  // C may be allocated at the very address B had, so a leftover of B could pass for C; the list
  // must hold C alone.
  auto* c = NewPou<TFBlock>(programs, kFunctionBlockType, "C");
  a->AddUsedItem(c);
  EXPECT_EQ(*a->UsedItems(), (std::vector<TCustomXItem*>{c}));
}

// A scan of every POU keeps what each name found while the names answer as
// they did: a POU's end or a changed look-up takes every kept answer.
TEST_F(POUElementTest, ScanLookupsKeptWhileTheNamesAnswerAlike) {
  // Being static, the counter and the answer can be used by the lambda without a capture, which
  // keeps it convertible to a plain function pointer. They also keep their values between runs, so
  // both are set anew before the first look-up.
  static int finds = 0;
  static TPOUElement* answer = nullptr;
  const auto find = [](const AnsiString&, bool) {
    ++finds;
    return answer;
  };
  auto* a = NewPou<TFBlock>(programs, kFunctionBlockType, "A");
  answer = a;
  finds = 0;
  EXPECT_EQ(TPOUElement::TScanLookupsKept::Find("A", true, find), a);
  EXPECT_EQ(TPOUElement::TScanLookupsKept::Find("A", true, find), a);
  EXPECT_EQ(finds, 2);  // none kept outside a scan
  {
    const TPOUElement::TScanLookupsKept kept;
    finds = 0;
    EXPECT_EQ(TPOUElement::TScanLookupsKept::Find("A", true, find), a);
    EXPECT_EQ(TPOUElement::TScanLookupsKept::Find("A", true, find), a);
    EXPECT_EQ(finds, 1);
    // Each spelling and each kind of look-up is its own.
    TPOUElement::TScanLookupsKept::Find("a", true, find);
    TPOUElement::TScanLookupsKept::Find("A", false, find);
    // One look-up for A, one for the spelling a and one for A with the other flag make 3; none of
    // them could be answered from another's entry.
    EXPECT_EQ(finds, 3);
    answer = nullptr;
    NoteUsesLookupsChanged();
    EXPECT_EQ(TPOUElement::TScanLookupsKept::Find("A", true, find), nullptr);
    answer = a;
    delete NewPou<TFBlock>(programs, kFunctionBlockType, "B");
    EXPECT_EQ(TPOUElement::TScanLookupsKept::Find("A", true, find), a);
    // The count went from 3 to 4 after NoteUsesLookupsChanged, and that null answer was kept.
    // Creating and deleting B, a block unrelated to A, discards it, so the fifth look-up finds A
    // again; without the discard the old null would come back.
    EXPECT_EQ(finds, 5);
    {
      // A nested scan starts with nothing kept, so A is looked up a sixth time. After it ends, the
      // outer scan answers A without a new look-up, and the count stays at 6.
      const TPOUElement::TScanLookupsKept inner;
      TPOUElement::TScanLookupsKept::Find("A", true, find);
      EXPECT_EQ(finds, 6);
    }
    TPOUElement::TScanLookupsKept::Find("A", true, find);
    EXPECT_EQ(finds, 6);
  }
  TPOUElement::TScanLookupsKept::Find("A", true, find);
  EXPECT_EQ(finds, 7);
}

TEST_F(POUElementTest, BlockRegistration) {
  auto* fb = NewPou<TFBlock>(programs, kFunctionBlockType, "Motor");
  // A block without a body is refused: one compile message carries its id, with the three texts
  // empty, the name travels through Params, and nothing reaches the block list.
  EXPECT_EQ(fb->GenerateBlock(7), 35184);
  ASSERT_EQ(services.Compile.size(), 1u);
  EXPECT_EQ(services.Compile[0].Item, fb->Id);
  EXPECT_EQ(services.Compile[0].Id, 35184);
  EXPECT_EQ(services.Compile[0].Text1 + services.Compile[0].Text2 + services.Compile[0].Text3, "");
  EXPECT_EQ(services.Params, (std::vector<AnsiString>{"Motor"}));
  EXPECT_TRUE(blocks.Blocks.empty());
  // The qualified call goes past virtual dispatch to the base version, which answers -1; the
  // block's own version answers 0.
  EXPECT_EQ(fb->TPOUElement::CheckImplementation(), -1);
  EXPECT_EQ(fb->CheckImplementation(), 0);

  // With DummyPou set, the missing body is no error any more, but there is still nothing to
  // register.
  fb->DummyPou = 1;
  services.Compile.clear();
  EXPECT_EQ(fb->GenerateBlock(7), 0);
  EXPECT_TRUE(services.Compile.empty());
  EXPECT_TRUE(blocks.Blocks.empty());

  auto* first = CreateXItem(11670, "C", 0);
  auto* second = CreateXItem(11650, "LD", 0);
  fb->InsertChild(first);
  fb->InsertChild(second);
  // DummyPou is still 1, which does not hold back a block that has a body. Each call adds an
  // entry, even for the same block, with its options unchanged, and the body used is the first
  // child, not the second.
  for (int options : {7, -1, 0x12345}) EXPECT_EQ(fb->GenerateBlock(options), 0);
  ASSERT_EQ(blocks.Blocks.size(), 3u);
  EXPECT_EQ(blocks.Blocks[0].Body, first->Id);
  EXPECT_EQ(blocks.Blocks[1].Options, -1);
  EXPECT_EQ(blocks.Blocks[2].Options, 0x12345);
  EXPECT_EQ(fb->GetCodeImplem(), first);

  auto* prog = NewPou<TProgram>(programs, kProgramType, "Main");
  EXPECT_EQ(prog->CheckImplementation(), 0);
  EXPECT_EQ(prog->GetCodeImplem(), nullptr);
}

TEST_F(POUElementTest, InstanceRecursion) {
  SetLibsCachePouLookup(nullptr);  // resolve over the programs item, as a built cache would
  auto* self = NewPou<TFBlock>(programs, kFunctionBlockType, "Self");
  Declare(self, "x", VarScope::Local, 1);
  Declare(self, "me", VarScope::Local, kUserTypeCode, "SELF");  // case differs: still resolves
  auto* a = NewPou<TFBlock>(programs, kFunctionBlockType, "A");
  auto* b = NewPou<TFBlock>(programs, kFunctionBlockType, "B");
  Declare(a, "toB", VarScope::Local, kUserTypeCode, "B");
  Declare(b, "toA", VarScope::Local, kUserTypeCode, "A");
  // P reaches F2 by three ways, i2, i3 and F1's j, which is sharing and not a cycle. SomeStruct
  // names no POU here and has to be passed over.
  auto* p = NewPou<TFBlock>(programs, kFunctionBlockType, "P");
  auto* f1 = NewPou<TFBlock>(programs, kFunctionBlockType, "F1");
  auto* f2 = NewPou<TFBlock>(programs, kFunctionBlockType, "F2");
  NewPou<TFBlock>(programs, kFunctionBlockType, "F3");
  Declare(p, "i1", VarScope::Local, kUserTypeCode, "F1");
  Declare(p, "i2", VarScope::Local, kUserTypeCode, "F2");
  Declare(p, "i3", VarScope::Local, kUserTypeCode, "F2");
  Declare(p, "s", VarScope::Local, kUserTypeCode, "SomeStruct");
  Declare(f1, "j", VarScope::Local, kUserTypeCode, "F2");
  Declare(f2, "k", VarScope::Local, kUserTypeCode, "F3");
  auto* bare = NewPou<TFBlock>(programs, kFunctionBlockType, "Bare");

  // The pair reported is the variable that closes the cycle and the POU that declares it. From A
  // the walk enters B through toB and finds toA leading back, so it names B and toA; started from
  // B, it names A and toB.
  const struct {
    TPOUElement* start;
    bool found;
    const char* pou;
    const char* var;
  } cases[] = {
      {self, true, "Self", "me"}, {a, true, "B", "toA"}, {b, true, "A", "toB"},
      {p, false, "", ""},         {f1, false, "", ""},   {bare, false, "", ""},
  };
  auto check = [&](const auto& c) {
    SCOPED_TRACE(c.start->Name);
    // Filled beforehand so that the cases without a cycle show both texts being emptied, not
    // merely left alone.
    AnsiString pouName = "stale", varName = "stale";
    EXPECT_EQ(TPOUElement::CheckInstanceRecursion(c.start, pouName, varName), c.found);
    EXPECT_EQ(pouName, c.pou);
    EXPECT_EQ(varName, c.var);
  };
  for (const auto& c : cases) check(c);
  {
    // A validation's checks, which remember the POUs that lead into no
    // cycle, answer the same in either order.
    const TPOUElement::TRecursionCheckScope remembered;
    for (const auto& c : cases) check(c);
    // In this order F1 is checked before P, so P comes upon POUs already remembered, while in the
    // first pass P is walked before F1.
    for (auto c = std::rbegin(cases); c != std::rend(cases); ++c) check(*c);
  }

  // A cache that resolves nothing follows nothing.
  SetLibsCachePouLookup([](const AnsiString&) -> TPOUElement* { return nullptr; });
  AnsiString pouName, varName;
  // Self does contain itself, but SELF now resolves to nothing, so the walk has nowhere to go and
  // no cycle is found.
  EXPECT_FALSE(TPOUElement::CheckInstanceRecursion(self, pouName, varName));
}

TEST_F(POUElementTest, LayoutText) {
  auto* fb = NewPou<TFBlock>(programs, kFunctionBlockType, "LevelCtrl");
  Declare(fb, "Enable", VarScope::Input, 1);
  Declare(fb, "Temp1", VarScope::Temp, 3);
  Declare(fb, "Setpoint", VarScope::Input, 3);
  Declare(fb, "Done", VarScope::Output, 1);
  Declare(fb, "Data", VarScope::InOut, kUserTypeCode, "Recipe");
  // Names are put in upper case, Temp1 is left out, and the in-out Data runs across the box to
  // both sides. The argument 4 is the left margin: Recipe, the longest type on the left, begins
  // after four spaces, and BOOL and INT are padded to end in the same column.
  EXPECT_EQ(fb->GenLayoutText(4),
            "                   LevelCtrl\n"
            "               +----------------+\n"
            "      BOOL ----|ENABLE      DONE|---- BOOL\n"
            "               |                |\n"
            "       INT ----|SETPOINT        |\n"
            "               |                |\n"
            "    Recipe ----|DATA ---------- |----\n"
            "               +----------------+\n");

  auto* empty = NewPou<TFBlock>(programs, kFunctionBlockType, "Empty");
  EXPECT_EQ(empty->GenLayoutText(0),
            "          Empty\n"
            "     +-------------+\n"
            "     +-------------+\n");

  // Outputs only; an in-out that fills its column keeps the box width.
  auto* out = NewPou<TFBlock>(programs, kFunctionBlockType, "Out");
  Declare(out, "Q", VarScope::Output, 1);
  // Code 999 has no type name to print, so the line ends after the dashes and one space, and the
  // output keeps its row.
  Declare(out, "Q2", VarScope::Output, 999);
  Declare(out, "Buffer", VarScope::InOut, 3);
  const AnsiString text = out->GenLayoutText(0);
  EXPECT_EQ(text,
            "              Out\n"
            "        +--------------+\n"
            "        |             Q|---- BOOL\n"
            "        |              |\n"
            "        |            Q2|---- \n"
            "        |              |\n"
            "INT ----|BUFFER ------ |----\n"
            "        +--------------+\n");
}

TEST_F(POUElementTest, LadderBodyKeepsOnlyItsViewState) {
  const char* xml =
      "<TLDCode name=\"LD\" type=\"11650\" id=\"0\" panel_zoom=\"80\" top_line=\"4\">"
      "<PrivateData><rungs><![CDATA[|--[ ]--( )--|]]></rungs></PrivateData></TLDCode>";
  xmlDocPtr in = xmlReadMemory(xml, static_cast<int>(strlen(xml)), nullptr, "UTF-8", 0);
  auto* ld = dynamic_cast<TLDCode*>(CreateXItem(11650, "LD", 0));
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(ld->LoadFromXml(xmlDocGetRootElement(in), -1), 0);
  EXPECT_EQ(ld->EditorState.Zoom, 80);
  EXPECT_EQ(ld->EditorState.TopLine, 4);
  // The rungs stood in PrivateData and are dropped on loading: the ladder body has no source text
  // to give.
  EXPECT_EQ(ld->GetSourceText(), "");

  // Both -1 and 0x20 contain bit 0x20 and so write panel_zoom; 0x10 does not, and Attr then
  // answers <missing>. PrivateData is written once under each mask, and empty, so no rungs come
  // back through a save.
  for (int mask : {-1, 0x10, 0x20}) {
    SCOPED_TRACE(mask);
    TXmlDoc out;
    _xmlNode* holder = out.NewElement("Holder");
    EXPECT_EQ(ld->SaveToXml(holder, mask, false), 0);
    _xmlNode* e = holder->children;
    ASSERT_NE(e, nullptr);
    int privateData = 0;
    for (xmlNodePtr k = e->children; k; k = k->next)
      if (k->type == XML_ELEMENT_NODE) {
        EXPECT_STREQ(reinterpret_cast<const char*>(k->name), "PrivateData");
        EXPECT_EQ(k->children, nullptr);
        ++privateData;
      }
    EXPECT_EQ(privateData, 1);
    EXPECT_EQ(TXmlDoc::Attr(e, "panel_zoom"), (mask & 0x20) ? "80" : "<missing>");
  }
  delete ld;
  xmlFreeDoc(in);
}

// A file's items are loaded before they join their parent, so where the POU
// stands is known only afterwards.
TEST_F(POUElementTest, EditorStateFromAFileReachesPousOfTheContainerOnly) {
  auto* fn = NewPou<TFunction>(programs, kFunctionType, "F");
  // As read back below, 5 is the open status, 2 the top line and 4 the caret line.
  fn->EditorState = {5, 2, 3, 4, 6};
  TXmlDoc doc;
  _xmlNode* holder = doc.NewElement("Holder");
  ASSERT_EQ(programs->SaveToXml(holder, -1, false), 0);

  auto* loaded = CreateXItem(kProgramsType, "POUs", 0);
  ASSERT_EQ(loaded->LoadFromXml(holder->children, -1), 0);
  auto* copy = dynamic_cast<TFunction*>(loaded->GetChild(0));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->EditorState.OpenStatus, 5);
  EXPECT_EQ(copy->EditorState.CaretLine, 4);
  EXPECT_EQ(copy->EditorState.TopLine, 2);
  delete loaded;

  // The same element under a library keeps no editor state.
  _xmlNode* fnElement = holder->children->children;
  // The function is sought by element name because other children may stand before it under the
  // container's element.
  while (fnElement && std::strcmp(reinterpret_cast<const char*>(fnElement->name), "TFunction") != 0)
    fnElement = fnElement->next;
  ASSERT_NE(fnElement, nullptr);
  auto* lib = CreateXItem(kLibraryType, "L", 0);
  int result = 0;
  // Loaded without a parent, the function cannot yet tell that it will stand in a library,
  // although its element holds status 5. The status is therefore read only after InsertChild, when
  // the place is known and the state must be gone.
  TCustomXItem* libFn = CreateItemFromXml(fnElement, -1, result, 3);
  ASSERT_NE(libFn, nullptr);
  lib->InsertChild(libFn);
  EXPECT_EQ(dynamic_cast<TFunction*>(libFn)->EditorState.OpenStatus, 0);
  delete lib;
}

// A message on a line of the POU (a C compiler's, on the POU's own lines)
// opens its body at that line; one without a line opens the POU's page.
TEST_F(POUElementTest, AMessageAtALineOfThePouOpensItsBodyThere) {
  auto* block = NewPou<TFBlock>(programs, kFunctionBlockType, "Valve");
  ASSERT_NE(block, nullptr);
  auto* body = dynamic_cast<TCCode*>(CreateXItem(kCCodeType, "C", 0));
  ASSERT_NE(body, nullptr);
  block->InsertChild(body);
  // Three things have to be set up for the jump: a panel number for C code, a work viewer, and an
  // open page. The page is keyed by the id of the block, not of its body.
  services.Panels = {{kCCodeType, 2106}};
  services.WorkViewer = true;
  services.Pages.insert({2106, block->Id});
  TItemEvent at;
  at.Id = block->Id;
  // Value1 is the line and Value2 the column, which gives the 7:3 of the goto call.
  at.Value1 = 7;
  at.Value2 = 3;
  DispatchItemEvent(at);
  EXPECT_EQ(services.PageCalls, (std::vector<AnsiString>{"select 2106", "goto 2106 7:3"}));
  services.PageCalls.clear();
  at.Value1 = 0;
  DispatchItemEvent(at);
  EXPECT_TRUE(services.PageCalls.empty());
}
