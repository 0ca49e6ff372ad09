/*
 * Exercises the variable list items through creation by type number, saving to and loading from
 * XML, resets, queries, storage sizes and navigation. In the XML tests a list comes from the item
 * factory, is saved below a holder node, dumped to text and read into a second list, which shows
 * what survives the trip. The mask given to save, load and reset selects the part concerned: 0x10
 * for the declarations, 0x20 for the editor state. A derived fixture swaps in item services that
 * record page calls, and checks them beside the window messages sent when a local list is opened.
 */
#include "VarsTestSupport.h"

#include "code_items/CustomIOMapping.h"
#include "project/ProjectTestSupport.h"
#include "vars/CustomGlobalVariables.h"
#include "vars/DataTypeLookup.h"
#include "vars/LocalVariables.h"
#include "vars/Variables.h"

#include <libxml/parser.h>

#include <memory>
#include <string>

namespace {

using ptest::ModelTest;
using ptest::Notice;
using ptest::TFakeServices;

class VariablesTest : public ModelTest {
 protected:
  // Nodes returned by SaveElement belong to this document, so they stay valid for the rest of the
  // test and are not freed by the caller.
  ptest::TXmlDoc doc;

  std::string Dump(_xmlNode* node) {
    xmlBufferPtr b = xmlBufferCreate();
    // Level 0 and format 0 give text without indentation or line breaks. The tests search for runs
    // of adjacent tags such as <PrivateData><VAR_EDITOR>, which formatted output would split.
    xmlNodeDump(b, node->doc, node, 0, 0);
    // The content pointer belongs to the buffer, so the text is copied into the string before the
    // buffer is freed.
    std::string s(reinterpret_cast<const char*>(xmlBufferContent(b)));
    xmlBufferFree(b);
    return s;
  }
  // The item's own element as saved with `mask`.
  _xmlNode* SaveElement(TCustomXItem* item, int mask) {
    // A fresh holder for each save makes the first child the element just written, even when one
    // test saves several times.
    _xmlNode* holder = doc.NewElement("Holder");
    EXPECT_EQ(item->SaveToXml(holder, mask, true), 0);
    return holder->children;
  }
  static int LoadFrom(TCustomXItem* item, const std::string& xml, int mask) {
    xmlDocPtr d = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", 0);
    const int r = item->LoadFromXml(xmlDocGetRootElement(d), mask);
    // The parsed tree is gone once this returns, so a loaded item must not keep pointers into it.
    // The result is taken before the free for that reason.
    xmlFreeDoc(d);
    return r;
  }
  template <class T>
  std::unique_ptr<T> Make(int typeId, const AnsiString& name = "V") {
    std::unique_ptr<TCustomXItem> item(CreateXItem(typeId, name, 0));
    auto* typed = dynamic_cast<T*>(item.get());
    EXPECT_NE(typed, nullptr) << typeId;
    // Both pointers name the same object. Ownership is given up here before the typed pointer
    // takes it over, otherwise the object would be deleted twice.
    item.release();
    return std::unique_ptr<T>(typed);
  }
};

TEST_F(VariablesTest, FactoryCreatesEveryListKindAndAllAreVariableLists) {
  auto plain = Make<TVariables>(kVariablesType);
  auto global = Make<TCustomGlobalVariables>(kGlobalVariablesType);
  auto local = Make<TLocalVariables>(kLocalVariablesType);
  auto io = Make<TCustomIOMapping>(kIOMappingType);
  // The type test works along the kind hierarchy: every list answers to the plain list's type as
  // well as to its own, and none to the unrelated number 10600.
  for (TCustomXItem* item : std::initializer_list<TCustomXItem*>{plain.get(), global.get(), local.get(), io.get()}) {
    EXPECT_TRUE(item->IsOfType(kVariablesType)) << item->TypeId;
    EXPECT_TRUE(item->IsOfType(item->TypeId));
    EXPECT_FALSE(item->IsOfType(10600));
  }
  // The relation runs one way. A plain list is not a global one, and a local list is a sibling of
  // the global list, not a kind of it.
  EXPECT_FALSE(plain->IsOfType(kGlobalVariablesType));
  EXPECT_TRUE(global->IsOfType(kGlobalVariablesType));
  EXPECT_FALSE(local->IsOfType(kGlobalVariablesType));
}

TEST_F(VariablesTest, MaskBitsChooseDeclarationsOrEditorState) {
  auto list = Make<TVariables>(kVariablesType);
  varstest::Add(*list->Vars, "a");
  // The name list is filled separately from the declarations. Both are saved under 0x10, with the
  // names ahead of the first VAR.
  list->Vars->Names->Add("a");
  const std::string data = Dump(SaveElement(list.get(), 0x10));
  EXPECT_NE(data.find("<PrivateData><VAR_NAMES_LIST>a</VAR_NAMES_LIST><VAR v_name=\"a\""), std::string::npos) << data;
  EXPECT_EQ(data.find("VAR_EDITOR"), std::string::npos);
  const std::string editor = Dump(SaveElement(list.get(), 0x20));
  // A closed editor writes no OPENED element, while the selected row is written even when it is 0.
  // With Opened true, OPENED comes before SELECTED_ROW.
  EXPECT_NE(editor.find("<PrivateData><VAR_EDITOR><SELECTED_ROW>0</SELECTED_ROW></VAR_EDITOR></PrivateData>"),
            std::string::npos)
      << editor;
  list->EditorState = {true, 7};
  const std::string both = Dump(SaveElement(list.get(), 0x30));
  // The editor state follows the last declaration in the same PrivateData.
  EXPECT_NE(both.find("/><VAR_EDITOR><OPENED"), std::string::npos) << both;
  EXPECT_NE(both.find("<SELECTED_ROW>7</SELECTED_ROW></VAR_EDITOR></PrivateData>"), std::string::npos) << both;

  auto back = Make<TVariables>(kVariablesType);
  varstest::Add(*back->Vars, "kept");
  // The source text holds both parts, but mask 0x20 takes just the editor state from it, so the
  // declaration "kept" must survive.
  EXPECT_EQ(LoadFrom(back.get(), both, 0x20), 0);
  EXPECT_EQ(back->Vars->GetVar(0)->GetName(), "kept");
  EXPECT_TRUE(back->EditorState.Opened);
  EXPECT_EQ(back->EditorState.SelectedRow, 7);
  // Clearing the state first lets the next load prove that mask 0x10 leaves it alone: had the load
  // read OPENED from the same text, Opened would be true again.
  back->EditorState = {};
  EXPECT_EQ(LoadFrom(back.get(), both, 0x10), 0);
  EXPECT_EQ(back->Vars->GetVar(0)->GetName(), "a");
  // Loaded declarations must carry the id of the list that read them, not one from the list that
  // was saved.
  EXPECT_EQ(back->Vars->OwnerId, back->Id);
  EXPECT_FALSE(back->EditorState.Opened);
}

TEST_F(VariablesTest, LoadingToleratesMissingPartsAndReportsBrokenOnes) {
  auto list = Make<TVariables>(kVariablesType);
  varstest::Add(*list->Vars, "kept");
  // No PrivateData: success, declarations as they were.
  EXPECT_EQ(LoadFrom(list.get(), "<TVariables name='V' type='10300' id='0'/>", 0x30), 0);
  EXPECT_EQ(list->Vars->Count(), 1);
  // VAR_EDITOR without SELECTED_ROW: -1 after the declarations were read.
  EXPECT_EQ(LoadFrom(list.get(),
                     "<TVariables name='V' type='10300' id='0'><PrivateData><VAR v_name='x'/><VAR_EDITOR/>"
                     "</PrivateData></TVariables>",
                     0x30),
            -1);
  // A failing load is not rolled back. "kept" has already been replaced by "x" when the missing
  // row is noticed, so a caller that gets -1 holds a changed list.
  EXPECT_EQ(list->Vars->GetVar(0)->GetName(), "x");
  EXPECT_EQ(list->EditorState.SelectedRow, 0);
  // A non-numeric row is row 0.
  list->EditorState.SelectedRow = 5;
  EXPECT_EQ(LoadFrom(list.get(),
                     "<TVariables name='V' type='10300' id='0'><PrivateData><VAR_EDITOR><SELECTED_ROW>z"
                     "</SELECTED_ROW></VAR_EDITOR></PrivateData></TVariables>",
                     0x20),
            0);
  EXPECT_EQ(list->EditorState.SelectedRow, 0);
  // An I/O number that is no integer is said; the list is read whole.
  EXPECT_EQ(LoadFrom(list.get(),
                     "<TVariables name='V' type='10300' id='0'><PrivateData><VAR v_name='x'/>"
                     "<VAR v_name='y' iovar='yes' channel='x'/><VAR v_name='z'/></PrivateData></TVariables>",
                     0x30),
            0);
  // The bad channel of "y" neither drops that declaration nor stops the reading of "z", and the
  // result stays 0.
  EXPECT_EQ(list->Vars->Count(), 3);
}

TEST_F(VariablesTest, ResetAndQueries) {
  auto list = Make<TVariables>(kVariablesType);
  list->EditorState = {true, 3};
  varstest::Add(*list->Vars, "Motor");
  varstest::Add(*list->Vars, "motor", 0, 0x40, 3, "", "", "", "%MW3");
  // Reset follows the same mask bits as saving, but bit 0x10 has no effect on the editor state,
  // and the two declarations outlive both resets.
  list->ResetDefaults(0x10);
  EXPECT_TRUE(list->EditorState.Opened);
  list->ResetDefaults(0x20);
  EXPECT_FALSE(list->EditorState.Opened);
  EXPECT_EQ(list->EditorState.SelectedRow, 0);
  EXPECT_EQ(list->Vars->Count(), 2);
  // The block is the list's own state, not a copy, so writing through the pointer changes the
  // list.
  EXPECT_EQ(list->GetDataBlock(0), &list->EditorState);

  TStringList names;
  // Names are added in upper case and repeats are kept, so "Motor" and "motor" give MOTOR twice. A
  // null target list is accepted and ignored.
  list->AddVarNames(&names);
  list->AddVarNames(nullptr);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0], "MOTOR");
  EXPECT_EQ(names[1], "MOTOR");
  EXPECT_TRUE(list->CheckVarFlags(""));
  EXPECT_TRUE(list->CheckVarFlags("nonsense"));

  int low = 0, high = 0;
  EXPECT_EQ(list->GetAddressRange(0, 3, low, high), 0);
  EXPECT_EQ(low, -1);  // a plain list accepts no address, so none counts
  EXPECT_EQ(high, -1);
  auto local = Make<TLocalVariables>(kLocalVariablesType);
  varstest::Add(*local->Vars, "a", 0, 0x10, 3, "", "", "", "%MW7");
  varstest::Add(*local->Vars, "b", 0, 0x10, 3, "", "", "", "%MW3");
  varstest::Add(*local->Vars, "c", 0, 0x8, 3, "", "", "", "%MW1");  // external
  varstest::Add(*local->Vars, "d", 0, 0x10, 4, "", "", "", "%MD0");
  varstest::Add(*local->Vars, "e", 0, 0x10, 3, "", "", "", "%IW0");
  // Two records count, a at 7 and b at 3, giving the range 3 to 7 whatever their order. The
  // external c would have lowered it to 1; d has another type and e lies in another area.
  EXPECT_EQ(local->GetAddressRange(0, 3, low, high), 0);
  EXPECT_EQ(low, 3);
  EXPECT_EQ(high, 7);
  // An empty list is no error: the result is 0 and -1 marks the range as absent. The call also
  // overwrites the 3 left in low by the query before.
  EXPECT_EQ(TVariables(AnsiString("E"), kVariablesType, 3).GetAddressRange(1, 1, low, high), 0);
  EXPECT_EQ(low, -1);
}

TEST_F(VariablesTest, GlobalListKeepsItsTextThroughSaveLoadAndReset) {
  auto global = Make<TCustomGlobalVariables>(kGlobalVariablesType);
  // The text is saved as the attribute x on the item's own element, not inside PrivateData, and
  // belongs to the declarations bit 0x10.
  global->AuxText = "abc";
  varstest::Add(*global->Vars, "g", 0, 0x40);
  const std::string saved = Dump(SaveElement(global.get(), 0x30));
  EXPECT_NE(saved.find("x=\"abc\""), std::string::npos) << saved;
  auto back = Make<TCustomGlobalVariables>(kGlobalVariablesType);
  ASSERT_EQ(LoadFrom(back.get(), saved, 0x30), 0);
  EXPECT_EQ(back->AuxText, "abc");
  EXPECT_EQ(back->Vars->Count(), 1);
  // Even a reset with all mask bits set leaves the text in place.
  back->ResetDefaults(-1);
  EXPECT_EQ(back->AuxText, "abc");
  // An element without x keeps the text the list already has, and under mask 0x20 an x that is
  // present is not read at all.
  EXPECT_EQ(LoadFrom(back.get(), "<TGlobalVariables name='G' type='10310' id='0'/>", 0x10), 0);
  EXPECT_EQ(back->AuxText, "abc");
  EXPECT_EQ(LoadFrom(back.get(), "<TGlobalVariables name='G' type='10310' id='0' x='new'/>", 0x20), 0);
  EXPECT_EQ(back->AuxText, "abc");
  global->AuxText.clear();
  // The attribute is written even when the text is empty. Since a missing x means "keep the old
  // text" on loading, leaving it out would not express an emptied text.
  EXPECT_NE(Dump(SaveElement(global.get(), 0x10)).find("x=\"\""), std::string::npos);
  EXPECT_EQ(Dump(SaveElement(global.get(), 0x20)).find("x="), std::string::npos);
}

TEST_F(VariablesTest, StorageOfADeclarationInAreaM) {
  struct Case {
    const char* Type;
    const char* Dim;
    int Result;
    std::uint32_t Element, Total;
    std::int32_t Code;
  };
  // A STRING takes its length plus 2 bytes: ":20" gives 22, and "1..3:10" gives 3 * (10 + 2) = 36.
  // An array of STRING without a length is refused, as are reversed bounds such as "10..1". Other
  // types multiply element size by count, so LWORD over 0..1 is 8 * 2 = 16. Type names are
  // case-sensitive: "int" gets code 0.
  const Case cases[] = {
      {"STRING", "", 0, 1, 248, 16},     {"STRING", ":20", 0, 1, 22, 16},  {"STRING", "1..3:10", 0, 1, 36, 16},
      {"STRING", "1..3", 35207, 9, 9, 16}, {"DINT", "1..10", 0, 4, 40, 4},   {"BOOL", "", 0, 1, 1, 1},
      {"SINT", "", 35207, 9, 9, 2},      {"USINT", "", 35207, 9, 9, 6},     {"LREAL", "", 35207, 9, 9, 11},
      {"BYTE", "", 35207, 9, 9, 17},     {"WSTRING", "", 35207, 9, 9, 21},  {"int", "", 35207, 9, 9, 0},
      {"LWORD", "0..1", 0, 8, 16, 20},   {"INT", "10..1", 35207, 9, 9, 3}};
  for (const Case& c : cases) {
    // The odd starting values show what a refused call writes. Element and total must still be 9
    // after 35207, whereas the type code is set in every case, so -7 must not remain.
    std::uint32_t element = 9, total = 9;
    std::int32_t code = -7;
    EXPECT_EQ(TCustomGlobalVariables::CalcVarSize(c.Type, c.Dim, element, code, total), c.Result) << c.Type << c.Dim;
    EXPECT_EQ(element, c.Element) << c.Type << c.Dim;
    EXPECT_EQ(total, c.Total) << c.Type << c.Dim;
    EXPECT_EQ(code, c.Code) << c.Type << c.Dim;
  }
  // A user data type goes through the data types' storage service.
  RegisterDataTypeLookup([](const AnsiString& name, TIECUserTypeInfo& info) {
    info.Derivation = 4;
    return name == "POINT" || name == "EMPTY";
  });
  // The size reported here is for one element and the alignment comes back as the element value.
  // POINT over 1..2 therefore gives element 4 and total 12 * 2 = 24.
  RegisterDataTypeStorage([](const AnsiString& name, int, std::uint16_t& alignment, std::uint32_t& size) {
    alignment = 4;
    size = name == "EMPTY" ? 0 : 12;
    return 0;
  });
  std::uint32_t element = 0, total = 0;
  std::int32_t code = 0;
  EXPECT_EQ(TCustomGlobalVariables::CalcVarSize("POINT", "1..2", element, code, total), 0);
  EXPECT_EQ(element, 4u);
  EXPECT_EQ(total, 24u);
  EXPECT_EQ(code, 50);
  // A known type whose storage is 0 bytes gives -1, which differs from 35207 for a name that the
  // lookup does not know.
  EXPECT_EQ(TCustomGlobalVariables::CalcVarSize("EMPTY", "", element, code, total), -1);
  EXPECT_EQ(TCustomGlobalVariables::CalcVarSize("NOPE", "", element, code, total), 35207);
  // With the storage service removed the lookup still knows POINT, so the call gets past the name
  // check and fails with 35321 instead.
  RegisterDataTypeStorage({});
  EXPECT_EQ(TCustomGlobalVariables::CalcVarSize("POINT", "", element, code, total), 35321);
  // The registrations are not tied to a list or to this fixture, so they are emptied here to keep
  // later tests from seeing POINT and EMPTY.
  RegisterDataTypeLookup({});
}

TEST_F(VariablesTest, LocalListAllowsEqualChildNamesAndEveryAddress) {
  auto local = Make<TLocalVariables>(kLocalVariablesType);
  auto global = Make<TCustomGlobalVariables>(kGlobalVariablesType);
  EXPECT_TRUE(local->AllowDuplicateNames);
  EXPECT_FALSE(global->AllowDuplicateNames);
  AnsiString description = "untouched";
  // The description is written on refusal and left alone on success, hence the marker text that
  // must come back unchanged.
  EXPECT_TRUE(local->CheckVarAddress(local->Vars->Records, "X", 3, "", "", "%IW0", description));
  EXPECT_EQ(description, "untouched");
  // The global list holds addresses to area M.
  EXPECT_TRUE(global->CheckVarAddress(global->Vars->Records, "X", 3, "", "", "%MW0", description));
  EXPECT_EQ(description, "untouched");
  EXPECT_FALSE(global->CheckVarAddress(global->Vars->Records, "X", 3, "", "", "%IW0", description));
  EXPECT_NE(description, "untouched");
  EXPECT_EQ(local->GetDataBlock(0), nullptr);
  // Same content as a plain list, under its own element name.
  varstest::Add(*local->Vars, "a", 0x1, 0x10, 3, "5");
  auto plain = Make<TVariables>(kVariablesType);
  varstest::Add(*plain->Vars, "a", 0x1, 0x10, 3, "5");
  std::string localXml = Dump(SaveElement(local.get(), 0x30));
  std::string plainXml = Dump(SaveElement(plain.get(), 0x30));
  // The root elements differ in name, so the comparison is cut down to the text from <PrivateData>
  // up to its end tag.
  const auto body = [](const std::string& s) {
    const auto from = s.find("<PrivateData>");
    return s.substr(from, s.find("</PrivateData>") - from);
  };
  EXPECT_EQ(body(localXml), body(plainXml));
  EXPECT_EQ(localXml.rfind("<TLocalVariables", 0), 0u) << localXml;
}

// Records the page calls that opening a compile message makes.
struct PageServices : TFakeServices {
  std::vector<std::pair<int, ItemId>> Pages;
  bool PageAnswer = true;
  // The event is ignored; panel and key are recorded in call order, and the answer is settable so
  // that a test could refuse the page.
  bool GoToPageMessage(int panel, ItemId key, const TItemEvent&) override {
    Pages.push_back({panel, key});
    return PageAnswer;
  }
};

class LocalNavigationTest : public VariablesTest {
 protected:
  PageServices pages;
  // The base set-up runs first, then this fixture's own services are registered, with the test
  // window as the target of their messages.
  void SetUp() override {
    VariablesTest::SetUp();
    pages.Window = window.Handle();
    SetAppItemServices(&pages);
  }
  // Keeps the three navigation messages in the order they were sent. Other notices are dropped, so
  // the tests can demand exact counts.
  std::vector<Notice> Sent() {
    std::vector<Notice> out;
    for (const Notice& n : Notices())
      if (n.Msg == WM_NAVIGATE_ITEM || n.Msg == WM_SHOW_ITEM || n.Msg == WM_LIBRARY_SHOW_ITEM) out.push_back(n);
    return out;
  }
};

TEST_F(LocalNavigationTest, ProjectPouOpensItsEditorOnlyWithAWorkViewer) {
  ptest::TTestPou pou("Pou", kFunctionType, 3);
  auto* body = new TCCode("Body", kCCodeType, 3);
  pou.InsertChild(body);
  auto* vars = new TLocalVariables("Vars", kLocalVariablesType, 3);
  pou.InsertChild(vars);
  // The panel is looked up by the type of the code body, and 2104 is expected back both as the
  // message's W and in the page call.
  pages.Panels[kCCodeType] = 2104;
  TItemEvent event;
  event.Text1 = "x";
  event.Value3 = 35053;
  // Without a work viewer a project POU sends nothing, even though its body and panel are in
  // place.
  vars->OpenInWorkPanel(&event);
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(pages.Pages.empty());

  pages.WorkViewer = true;
  vars->OpenInWorkPanel(&event);
  // Navigation precedes showing, and both messages carry the id of the POU, not that of the
  // variable list that was opened.
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Msg, WM_NAVIGATE_ITEM);
  EXPECT_EQ(sent[0].W, 2104u);
  EXPECT_EQ(static_cast<ItemId>(sent[0].L), pou.Id);
  EXPECT_EQ(sent[1].Msg, WM_SHOW_ITEM);
  EXPECT_EQ(static_cast<ItemId>(sent[1].L), pou.Id);
  ASSERT_EQ(pages.Pages.size(), 1u);
  EXPECT_EQ(pages.Pages[0], (std::pair<int, ItemId>{2104, pou.Id}));

  // An editor already open on the body is not opened again.
  notices.clear();
  // The open editor is recognised by the body's id, not the POU's. Navigation is then skipped, and
  // the POU is still brought to view by WM_SHOW_ITEM.
  pages.OpenFrames.insert(body->Id);
  vars->OpenInWorkPanel(&event);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Msg, WM_SHOW_ITEM);
}

TEST_F(LocalNavigationTest, PouWithoutCodeBodyDoesNothing) {
  ptest::TTestPou pou("Pou", kFunctionType, 3);
  auto* vars = new TLocalVariables("Vars", kLocalVariablesType, 3);
  pou.InsertChild(vars);
  // The viewer is switched on so that its absence, which also silences the call, cannot explain
  // the empty result.
  pages.WorkViewer = true;
  TItemEvent event;
  vars->OpenInWorkPanel(&event);
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(pages.Pages.empty());
}

TEST_F(LocalNavigationTest, LibraryPouOpensTheLibraryManager) {
  ptest::TTestFolder libraries("Libs", 10500, 3);
  auto* pou = new ptest::TTestPou("Pou", kFunctionType, 3);
  libraries.InsertChild(pou);
  pou->InsertChild(new TCCode("Body", kCCodeType, 3));
  auto* vars = new TLocalVariables("Vars", kLocalVariablesType, 3);
  pou->InsertChild(vars);
  pages.Panels[kCCodeType] = 2104;
  TItemEvent event;
  vars->OpenInWorkPanel(&event);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Msg, WM_NAVIGATE_ITEM);
  // Inside a library the code body's panel 2104 is not used. The target is 2106 with the id of the
  // library folder, and this message goes out even without a work viewer.
  EXPECT_EQ(sent[0].W, 2106u);
  EXPECT_EQ(static_cast<ItemId>(sent[0].L), libraries.Id);
  EXPECT_TRUE(pages.Pages.empty());

  notices.clear();
  pages.WorkViewer = true;
  vars->OpenInWorkPanel(&event);
  sent = Sent();
  // The viewer adds two messages after the navigation: the POU is shown, then WM_LIBRARY_SHOW_ITEM
  // names it again, this time in W instead of L.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].W, 2106u);
  EXPECT_EQ(sent[1].Msg, WM_SHOW_ITEM);
  EXPECT_EQ(static_cast<ItemId>(sent[1].L), pou->Id);
  EXPECT_EQ(sent[2].Msg, WM_LIBRARY_SHOW_ITEM);
  EXPECT_EQ(static_cast<ItemId>(sent[2].W), pou->Id);
  // The one entry comes from the second call, since the page is requested only when a viewer
  // exists, and it names the folder rather than the POU.
  EXPECT_EQ(pages.Pages, (std::vector<std::pair<int, ItemId>>{{2106, libraries.Id}}));
}

}  // namespace
