/*
 * Checks data type items apart from CSV: their defaults, saving to XML and loading back, names,
 * checksum, used types, recursion and navigation. Most tests build a type through the fixture's
 * helpers, change its Def directly and then look at what a method returns or leaves behind. The
 * kind in dt_derivation decides which fields are saved and summed: 0 direct, 1 subrange, 2 enum, 3
 * array and 4 struct. Where a type sits in the tree matters too, because a library or a resource
 * above it changes its names, its page and whether its editor state is restored.
 */
#include "DataTypeTestSupport.h"
#include "VarsTestSupport.h"

#include "code_items/IECResource.h"
#include "project/POULib.h"

namespace {

using dttest::DataTypeFixture;

class DataTypeItemTest : public DataTypeFixture {};

TEST_F(DataTypeItemTest, FreshTypeHasTheConstructionState) {
  TDataType* t = Type("P", 0);
  EXPECT_EQ(t->Def.dt_derivation, 0);
  EXPECT_EQ(t->Def.dt_name, "");
  // Construction leaves 0 here, whereas a reset or a load without the key gives 100. A type that
  // was only constructed therefore differs from one that was reset.
  EXPECT_EQ(t->Def.dt_sub_max_val, 0);
  EXPECT_EQ(t->Def.dt_enum_iec, 0);
  EXPECT_EQ(t->Def.ActionCaption, "click to export documentation");
  EXPECT_FALSE(t->Def.EditorOpened);
  EXPECT_TRUE(t->IsOfType(kDataTypeType));
  EXPECT_FALSE(t->IsOfType(kDataTypesType));
  // The index makes no difference here: both calls return the same block.
  EXPECT_EQ(t->GetDataBlock(0), t->GetDataBlock(7));
  t->BeginPropertyTable();
  t->BuildPropertyRows(nullptr);
  ASSERT_NE(t->FindProperty(31040), nullptr);
  // The row points at the field in Def itself, not at a copy, so the table shows and edits the
  // live value.
  EXPECT_EQ(t->FindProperty(31040)->Variable, &t->Def.ActionCaption);
}

TEST_F(DataTypeItemTest, ContainersNameNewTypesWithTwoDigitsAndStoreNothingOfTheirOwn) {
  // The default names come from the language in force when the child is added, so the scope must
  // be set before AddNewChild and stay alive until the names have been checked.
  varstest::LanguageScope portuguese(0);
  std::unique_ptr<TCustomXItem> library(CreateXItem(kLibraryDataTypesItemType, "LibTypes", 0));
  ASSERT_NE(dynamic_cast<TLibraryDataTypes*>(library.get()), nullptr);
  EXPECT_TRUE(library->IsOfType(kLibraryDataTypesItemType));
  EXPECT_TRUE(types->IsOfType(kDataTypesType));
  // Each container numbers its own children, so both start again at 01.
  for (TCustomXItem* container : {types.get(), library.get()}) {
    TCustomXItem* a = container->AddNewChild(kDataTypeType, 0);
    TCustomXItem* b = container->AddNewChild(kDataTypeType, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Name, "TIPO_DADO_01");
    EXPECT_EQ(b->Name, "TIPO_DADO_02");
    const std::string xml = Saved(container, 0x30);
    // A search with rfind from position 0 can only match at the start. The expected text closes
    // with "/>" right after the id, so it also fails if the container writes another attribute or
    // nests a child inside its own element.
    EXPECT_EQ(xml.rfind("<" + std::string(container == types.get() ? "TDataTypes" : "TLibraryDataTypes") +
                            " name=\"" + container->Name + "\" type=\"" + std::to_string(container->TypeId) +
                            "\" id=\"" + std::to_string(container->Id) + "\"/>",
                        0),
              0u)
        << xml;
  }
  // The collection stops at each data type and takes none of its children.
  types->GetChild(0)->InsertChild(CreateXItem(kDataTypeType, "Inner", 0));
  TItemList found;
  TDataTypes::CollectDataTypeItems(types.get(), &found);
  // Both direct children are counted, but not Inner, which would make three.
  EXPECT_EQ(found.size(), 2u);
}

TEST_F(DataTypeItemTest, LoadFillsMissingKeysFromTheResetAndItsOwnDefaults) {
  TDataType* t = Type("P", 2);
  // A leftover value: further down, a load of kind 2 without this key must give 3 and not keep the
  // 9.
  t->Def.dt_enum_iec = 9;
  ASSERT_EQ(LoadXml(t, "<TDataType name='P' type='10410' id='0'/>", 0x10), 0);
  // With no dt_name in the XML, the name is taken from the item itself.
  EXPECT_EQ(t->Def.dt_name, "P");
  EXPECT_EQ(t->Def.dt_derivation, 0);
  EXPECT_EQ(t->Def.dt_sub_min_val, 0);
  EXPECT_EQ(t->Def.dt_sub_max_val, 100);

  // The first bound is the lowest 64-bit value and is still read. The second is not a number, yet
  // the load as a whole returns 0.
  ASSERT_EQ(LoadXml(t, "<TDataType name='P' type='10410' id='0' dt_derivation='1' dt_sub_min_val='-9223372036854775808'"
                       " dt_sub_max_val='abc'/>", 0x10), 0);
  EXPECT_EQ(t->Def.dt_sub_min_val, INT64_MIN);
  EXPECT_EQ(t->Def.dt_sub_max_val, 100);  // said, and the bound keeps its default
  // A ULINT's bounds above LINT's are read whole; one past either 64-bit
  // range is said and keeps its default.
  ASSERT_EQ(LoadXml(t, "<TDataType name='P' type='10410' id='0' dt_derivation='1' dt_sub_min_val='9223372036854775808'"
                       " dt_sub_max_val='18446744073709551615'/>", 0x10), 0);
  // The cast comes before the addition because INT64_MAX + 1 would overflow in 64 bits. Bounds are
  // held wider than that so that one field can take both INT64_MIN and UINT64_MAX.
  EXPECT_TRUE(t->Def.dt_sub_min_val == static_cast<__int128>(INT64_MAX) + 1);
  EXPECT_TRUE(t->Def.dt_sub_max_val == static_cast<__int128>(UINT64_MAX));
  ASSERT_EQ(LoadXml(t, "<TDataType name='P' type='10410' id='0' dt_derivation='1' dt_sub_min_val='-9223372036854775809'"
                       " dt_sub_max_val='18446744073709551616'/>", 0x10), 0);
  EXPECT_EQ(t->Def.dt_sub_min_val, 0);
  EXPECT_EQ(t->Def.dt_sub_max_val, 100);

  ASSERT_EQ(LoadXml(t, "<TDataType name='P' type='10410' id='0' dt_derivation='2'/>", 0x10), 0);
  EXPECT_EQ(t->Def.dt_enum_iec, 3);

  // A gap in the member keys ends the list.
  ASSERT_EQ(LoadXml(t, "<TDataType name='P' type='10410' id='0' dt_derivation='4' dt_struct_name_0='a' "
                       "dt_struct_type_0='INT' dt_struct_name_1='b' dt_struct_name_3='d'/>", 0x10), 0);
  ASSERT_EQ(t->Def.Members.size(), 2u);
  EXPECT_EQ(t->GetMemberType(0), "INT");
  EXPECT_EQ(t->GetMemberName(1), "b");
  // Asking for a member past the end gives an empty name, not an error. Entry 3 was in the XML,
  // but entry 2 was not, so it was never reached.
  EXPECT_EQ(t->GetMemberName(2), "");

  // Only a key spelled as the save spells it names an entry, in any order
  // of the attributes; an empty name is an entry all the same.
  struct Case {
    const char* attributes;
    std::vector<std::pair<std::string, std::string>> members;  // name and type
  };
  // In the second row "01" and "1x" are not the spelling "1", so entry 1 is missing and the list
  // ends after x. The fourth row lacks entry 0 and gives no members at all. In the last row one
  // index is too long for a 64-bit number and the other is empty, and neither may disturb entry 0.
  const Case cases[] = {
      {"dt_struct_type_1='B' dt_struct_name_1='y' dt_struct_type_0='A' dt_struct_name_0='x'", {{"x", "A"}, {"y", "B"}}},
      {"dt_struct_name_0='x' dt_struct_name_01='y' dt_struct_name_1x='z'", {{"x", ""}}},
      {"dt_struct_name_0='' dt_struct_name_1='y' dt_struct_type_1='T'", {{"", ""}, {"y", "T"}}},
      {"dt_struct_name_1='y' dt_struct_name_2='z'", {}},
      {"dt_struct_name_0='x' dt_struct_name_99999999999999999999='y' dt_struct_name_='w'", {{"x", ""}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(LoadXml(t, std::string("<TDataType name='P' type='10410' id='0' dt_derivation='4' ") + c.attributes +
                             "/>", 0x10), 0)
        << c.attributes;
    std::vector<std::pair<std::string, std::string>> members;
    for (const TDataTypeMember& m : t->Def.Members) members.emplace_back(m.Name, m.Type);
    EXPECT_EQ(members, c.members) << c.attributes;
  }
  // Item names use the key dt_enun_name_, while values and descriptions use dt_enum_. The index
  // puts the parts together: B is listed first but has index 1, so it comes second with value 7,
  // and "02" adds no third item.
  ASSERT_EQ(LoadXml(t, "<TDataType name='P' type='10410' id='0' dt_derivation='2' dt_enum_desc_0='d' "
                       "dt_enum_value_1='7' dt_enun_name_1='B' dt_enun_name_0='A' dt_enun_name_02='C'/>", 0x10), 0);
  ASSERT_EQ(t->Def.EnumItems.size(), 2u);
  EXPECT_EQ(t->Def.EnumItems[0].Name, "A");
  EXPECT_EQ(t->Def.EnumItems[0].Description, "d");
  EXPECT_EQ(t->Def.EnumItems[1].Name, "B");
  EXPECT_EQ(t->Def.EnumItems[1].Value, "7");
}

TEST_F(DataTypeItemTest, UnknownKindStoresOnlyNameKindAndDescription) {
  TDataType* t = Type("Odd", 7);
  t->Def.dt_name = "Odd";
  t->Def.dt_direct_iec = "INT";
  t->Def.dut_desc = "about";
  const std::string xml = Saved(t, 0x30);
  // The bracket right after the kind shows that no further attribute follows, so the dt_direct_iec
  // set above is left out. The description goes into a child element.
  EXPECT_NE(xml.find("dt_name=\"Odd\" dt_derivation=\"7\"><PrivateData>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("dt_direct_iec"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<dut_desc><![CDATA[about]]></dut_desc>"), std::string::npos) << xml;
  TDataType* back = Type("Back", 0);
  ASSERT_EQ(LoadXml(back, xml, 0x30), 0);
  // An unknown kind is kept as it is, not turned into a known one, so saving again loses nothing.
  EXPECT_EQ(back->Def.dt_derivation, 7);
  EXPECT_EQ(back->Def.dut_desc, "about");
}

TEST_F(DataTypeItemTest, EveryKindRoundTripsWithItsElementsAndEditorState) {
  // The types hang under a resource because only there does a load restore the editor state; the
  // last check of this test shows the other case.
  std::unique_ptr<TCustomXItem> resource(CreateXItem(kIECResourceType, "Res", 0));
  TCustomXItem* holder = resource->CreateChild("Types", kDataTypesType, 0);
  ASSERT_NE(holder, nullptr);
  auto make = [&](const AnsiString& name, int kind) {
    auto* t = dynamic_cast<TDataType*>(holder->CreateChild(name, kDataTypeType, 0));
    t->Def.dt_derivation = kind;
    t->Def.dt_name = name;
    // The line break, the angle brackets and the ampersand are there to catch missing escaping in
    // the XML.
    t->Def.dut_desc = "line one\r\nline <two> & three";
    t->Def.EditorOpened = true;
    return t;
  };
  TDataType* d = make("D", 0);
  d->Def.dt_direct_iec = "REAL";
  d->Def.dt_direct_i_val = "1.5";
  TDataType* s = make("S", 1);
  s->Def.dt_sub_iec = 5;
  s->Def.dt_sub_min_val = INT64_MIN;
  s->Def.dt_sub_max_val = INT64_MAX;
  s->Def.dt_sub_i_val = "7";
  TDataType* su = make("SU", 1);
  su->Def.dt_sub_iec = 9;
  // One above INT64_MAX, so this subrange lies wholly outside the signed 64-bit range, while the
  // one before it spans that range from end to end.
  su->Def.dt_sub_min_val = static_cast<__int128>(INT64_MAX) + 1;
  su->Def.dt_sub_max_val = UINT64_MAX;
  TDataType* e = make("E", 2);
  e->Def.dt_enum_iec = 4;
  e->Def.dt_enun_i_val = "B";
  // B has no value, which must come back empty and not as a number, and its description ends in a
  // character outside ASCII.
  e->Def.EnumItems = {{"A", "0", "first"}, {"B", "", "s\xE9"}};
  TDataType* a = make("A", 3);
  a->Def.dt_array_type = "INT";
  a->Def.dt_array_dim = "[1..10]";
  a->Def.dt_array_i_val = "[1, 2]";
  a->Def.dt_array_flags = "RETAIN";
  TDataType* st = make("ST", 4);
  st->Def.Members = {{"x", "INT", "", "0", "", "x pos"}, {"y", "A", "[0..1]", "", "RETAIN", ""}};

  for (TDataType* original : {d, s, su, e, a, st}) {
    const std::string xml = Saved(original, 0x30);
    EXPECT_NE(xml.find("<DATATYPE_EDITOR><OPENED"), std::string::npos) << xml;
    auto* back = dynamic_cast<TDataType*>(holder->CreateChild("R" + original->Name, kDataTypeType, 0));
    ASSERT_EQ(LoadXml(back, xml, 0x30), 0);
    const TDataTypeDefinition& x = original->Def;
    const TDataTypeDefinition& y = back->Def;
    EXPECT_EQ(y.dt_derivation, x.dt_derivation);
    EXPECT_EQ(y.dt_name, x.dt_name);
    EXPECT_EQ(y.dt_direct_iec, x.dt_direct_iec);
    EXPECT_EQ(y.dt_direct_i_val, x.dt_direct_i_val);
    EXPECT_EQ(y.dt_sub_iec, x.dt_sub_iec);
    EXPECT_EQ(y.dt_sub_min_val, x.dt_sub_min_val);
    // Only a subrange saves its bounds. For the other kinds the original still has the 0 from
    // construction, but the loaded copy has the default of 100, so comparing the two directly
    // would fail.
    EXPECT_EQ(y.dt_sub_max_val, x.dt_derivation == 1 ? x.dt_sub_max_val : 100);
    EXPECT_EQ(y.dt_sub_i_val, x.dt_sub_i_val);
    EXPECT_EQ(y.dt_enum_iec, x.dt_derivation == 2 ? x.dt_enum_iec : 0);
    EXPECT_EQ(y.EnumItems.size(), x.EnumItems.size());
    // The size check above does not stop the test, so the loop is bounded by both lists. The
    // members below use ASSERT_EQ and can rely on one size.
    for (std::size_t i = 0; i < x.EnumItems.size() && i < y.EnumItems.size(); ++i) {
      EXPECT_EQ(y.EnumItems[i].Name, x.EnumItems[i].Name);
      EXPECT_EQ(y.EnumItems[i].Value, x.EnumItems[i].Value);
      EXPECT_EQ(y.EnumItems[i].Description, x.EnumItems[i].Description);
    }
    EXPECT_EQ(y.dt_array_type, x.dt_array_type);
    EXPECT_EQ(y.dt_array_dim, x.dt_array_dim);
    EXPECT_EQ(y.dt_array_flags, x.dt_array_flags);
    ASSERT_EQ(y.Members.size(), x.Members.size());
    for (std::size_t i = 0; i < x.Members.size(); ++i) {
      EXPECT_EQ(y.Members[i].Name, x.Members[i].Name);
      EXPECT_EQ(y.Members[i].Type, x.Members[i].Type);
      EXPECT_EQ(y.Members[i].Dim, x.Members[i].Dim);
      EXPECT_EQ(y.Members[i].Init, x.Members[i].Init);
      EXPECT_EQ(y.Members[i].Flags, x.Members[i].Flags);
      EXPECT_EQ(y.Members[i].Description, x.Members[i].Description);
    }
    EXPECT_EQ(y.dut_desc, x.dut_desc);
    EXPECT_TRUE(y.EditorOpened);
  }
  // Outside a resource the editor state is not restored.
  TDataType* loose = Type("Loose", 0);
  // The saved text still holds the OPENED entry, so it is the place in the tree that keeps the
  // state from being taken over.
  ASSERT_EQ(LoadXml(loose, Saved(d, 0x30), 0x20), 0);
  EXPECT_FALSE(loose->Def.EditorOpened);
}

TEST_F(DataTypeItemTest, ResetAndClearingKeepWhatTheyDoNotOwn) {
  TDataType* t = Enum("E", {{"A", "1", ""}}, 4);
  t->Def.dt_enun_i_val = "A";
  t->Def.DocUrl = "http://x";
  t->Def.dut_desc = "doc";
  t->SetModified(true);
  // This flag only clears the modified mark and leaves the content alone.
  t->ResetDefaults(0x20);
  EXPECT_FALSE(t->Modified);
  EXPECT_EQ(t->Def.EnumItems.size(), 1u);
  // This one resets the kind, the item list, the bounds and DocUrl. The enum's base type, its
  // initial value and the description survive, so a caller who wants those gone must clear them
  // separately.
  t->ResetDefaults(0x10);
  EXPECT_EQ(t->Def.dt_derivation, 0);
  EXPECT_EQ(t->Def.dt_name, "E");
  EXPECT_TRUE(t->Def.EnumItems.empty());
  EXPECT_EQ(t->Def.dt_sub_max_val, 100);
  EXPECT_EQ(t->Def.DocUrl, "");
  EXPECT_EQ(t->Def.dt_enum_iec, 4);
  EXPECT_EQ(t->Def.dt_enun_i_val, "A");
  EXPECT_EQ(t->Def.dut_desc, "doc");
}

TEST_F(DataTypeItemTest, CNameAndQualifiedNameFoldInTheNearestLibraryNamespace) {
  std::unique_ptr<TCustomXItem> lib(CreateXItem(kLibraryType, "IOLib", 0));
  auto* library = dynamic_cast<TPOULib*>(lib.get());
  ASSERT_NE(library, nullptr);
  // The folder between the library and the type has no namespace of its own, so the search must
  // climb past it.
  TCustomXItem* holder = lib->CreateChild("Types", kDataTypesType, 0);
  auto* point = dynamic_cast<TDataType*>(holder->CreateChild("POINT", kDataTypeType, 0));
  EXPECT_EQ(point->GetCName(), "POINT");
  library->Attributes().lib_namespace = "IO";
  // Until this is set, the C name is the bare item name. With it, the C name joins the parts with
  // underscores and puts one in front, and the qualified name uses a dot.
  EXPECT_EQ(point->GetCName(), "_IO_POINT");
  EXPECT_EQ(point->GetQualifiedName(), "IO.POINT");
  EXPECT_EQ(Type("POINT", 4)->GetQualifiedName(), "POINT");
}

TEST_F(DataTypeItemTest, CrcSumsTheDeclarationText) {
  TDataType* direct = Direct("T1", "INT", "5");
  // Reads as name T1, kind 0, name again, base type INT and initial value 5.
  EXPECT_EQ(direct->CrcText(), "T10T1INT5");
  EXPECT_EQ(direct->CalcCrc(), 0xCE64);
  // The item names pile up while each value stands alone: E, 2, then A with 0, then AB with 1, and
  // last the base type INT. The descriptions a and b do not appear.
  EXPECT_EQ(Enum("E", {{"A", "0", "a"}, {"B", "1", "b"}})->CrcText(), "E2A0AB1INT");
  // Here names and types both pile up: S, 4, then a with INT, then ab with INTBOOL. The order of
  // the members therefore affects the sum.
  EXPECT_EQ(Struct("S", {{"a", "INT"}, {"b", "BOOL"}})->CrcText(), "S4aINTabINTBOOL");
  EXPECT_EQ(Subrange("R", 3, -10, 10)->CrcText(), "R1INT-1010");
  // The kind goes in as an unsigned 16-bit number, so -1 becomes 65535.
  EXPECT_EQ(Type("K", -1)->CrcText(), "K65535");
  // Descriptions and dt_name stay out of the sum.
  TDataType* s = Struct("S2", {{"a", "INT", "", "", "", "one"}});
  const std::uint16_t before = s->CalcCrc();
  s->Def.Members[0].Description = "two";
  s->Def.dt_name = "Other";
  EXPECT_EQ(s->CalcCrc(), before);
}

TEST_F(DataTypeItemTest, ModifiedMarkEmptiesTheUsedTypes) {
  TDataType* point = Struct("POINT", {{"x", "INT"}});
  // Of these members only POINT counts as used: INT and WORD are elementary, "point" is the same
  // type in another case and is not listed twice, and a reference to the type itself is left out.
  TDataType* s = Struct("S", {{"a", "INT"}, {"p", "POINT"}, {"q", "point"}, {"self", "S"}, {"w", "WORD"}});
  EXPECT_EQ(s->CollectUsedTypes(), 0);
  ASSERT_TRUE(s->HasUsedTypes());
  EXPECT_EQ(*s->UsedTypes(), std::vector<TDataType*>{point});
  s->SetModified(false);
  EXPECT_TRUE(s->HasUsedTypes());
  s->SetModified(true);
  EXPECT_FALSE(s->HasUsedTypes());
  // Emptying keeps the list object, so the pointer stays valid and points to an empty list. A type
  // that has never used another one returns null, as point does below. Callers must handle both,
  // or ask HasUsedTypes.
  EXPECT_NE(s->UsedTypes(), nullptr);
  EXPECT_EQ(point->CollectUsedTypes(), 0);
  EXPECT_EQ(point->UsedTypes(), nullptr);
}

TEST_F(DataTypeItemTest, RecursionFollowsOnlyTheCurrentChain) {
  AnsiString typeName, memberType;
  // The member names its own type in lower case, so type names are matched without regard to case.
  // The outputs keep each spelling as declared.
  TDataType* a = Struct("A", {{"self", "a"}});
  EXPECT_TRUE(a->HasDataRecursion(typeName, memberType));
  EXPECT_EQ(typeName, "A");
  EXPECT_EQ(memberType, "a");

  // C does not exist yet when B is built, so the member type must be looked up by name when the
  // check runs. The chain B, C, B is reported from the starting type: B and the member type that
  // leads into the loop.
  TDataType* b = Struct("B", {{"c", "C"}});
  Struct("C", {{"b", "B"}});
  EXPECT_TRUE(b->HasDataRecursion(typeName, memberType));
  EXPECT_EQ(typeName, "B");
  EXPECT_EQ(memberType, "C");

  Struct("P", {{"x", "INT"}});
  // P is reached twice, but on two separate branches. A walk that remembered every type it had
  // seen, and not just those on the current chain, would wrongly call this recursion.
  TDataType* twice = Struct("Twice", {{"p1", "P"}, {"p2", "P"}});
  EXPECT_FALSE(twice->HasDataRecursion(typeName, memberType));
  // The outputs are emptied when nothing is found, so the B and C from the check above do not
  // linger.
  EXPECT_EQ(typeName, "");
  EXPECT_FALSE(Direct("D", "INT")->HasDataRecursion(typeName, memberType));
}

TEST_F(DataTypeItemTest, NavigationWithoutWorkViewerOnlyOpensThePage) {
  TDataType* t = Type("P", 4);
  TItemEvent event;
  event.Value3 = 35256;
  event.Text1 = "m";
  // Clears the record so that only what OpenInWorkPanel sends is counted.
  Notices().clear();
  t->OpenInWorkPanel(&event);
  auto& sent = Notices();
  // The event carries a message and a text, but without a work viewer just the page notice goes
  // out.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Msg, WM_NAVIGATE_ITEM);
  EXPECT_EQ(sent[0].W, 2107u);
  EXPECT_EQ(static_cast<ItemId>(sent[0].L), t->Id);
}

TEST_F(DataTypeItemTest, DocumentationRowExportsTheTextAndReportsAMissingFolder) {
  std::unique_ptr<TCustomXItem> lib(CreateXItem(kLibraryType, "L", 0));
  TCustomXItem* holder = lib->CreateChild("Types", kDataTypesType, 0);
  auto* t = dynamic_cast<TDataType*>(holder->CreateChild("P", kDataTypeType, 0));
  t->Def.dut_desc = "text";
  DWORD response = 0;
  // A different row, which must not start an export.
  t->PropertyActivated(31041, response, nullptr);
  EXPECT_TRUE(services.Exports.empty());
  t->PropertyActivated(31040, response, nullptr);
  ASSERT_EQ(services.Exports.size(), 1u);
  // The folder is built from the name of the library that holds the type, and the file name from
  // the type itself.
  EXPECT_EQ(services.Exports[0].Folder, "libs/L/");
  EXPECT_EQ(services.Exports[0].Name, "P");
  EXPECT_TRUE(services.Exports[0].Ask);
  EXPECT_EQ(services.Exports[0].Text, "text");
  // Makes the next export fail with this number. The failure is reported to the user as a message,
  // while the response stays 0.
  services.ExportResults = {35049};
  t->PropertyActivated(31040, response, nullptr);
  EXPECT_EQ(services.ReportedIds, std::vector<int>{35049});
  EXPECT_EQ(response, 0u);
}

}  // namespace

namespace {

// Stands in for a work viewer: it notes which page each message was sent to and returns true, as
// if the page had taken it.
class TViewerServices : public ptest::TFakeServices {
 public:
  std::vector<std::pair<int, ItemId>> Pages;
  std::vector<int> MessageIds;
  bool GoToPageMessage(int panel, ItemId key, const TItemEvent& event) override {
    Pages.emplace_back(panel, key);
    MessageIds.push_back(event.Value3);
    return true;
  }
};

class DataTypeNavigationTest : public dttest::DataTypeFixture {
 protected:
  TViewerServices viewer;
  void SetUp() override {
    // The base set-up runs first because the viewer borrows the window from its services. The
    // viewer is installed last and only once it is filled in, since from then on the items talk to
    // it and no longer to the base's services.
    DataTypeFixture::SetUp();
    viewer.Window = services.Window;
    viewer.WorkViewer = true;
    SetAppItemServices(&viewer);
  }
};

TEST_F(DataTypeNavigationTest, LibraryTypeOpensTheLibraryManagerAndSelectsItself) {
  std::unique_ptr<TCustomXItem> libraries(CreateXItem(kLibrariesType, "Libraries", 0));
  TCustomXItem* lib = libraries->CreateChild("L", kLibraryType, 0);
  auto* t = dynamic_cast<TDataType*>(lib->CreateChild("Types", kDataTypesType, 0)->CreateChild("P", kDataTypeType, 0));
  ASSERT_NE(t, nullptr);
  TItemEvent event;
  event.Value3 = 35257;
  Notices().clear();
  t->OpenInWorkPanel(&event);
  const auto& got = Notices();
  // The order matters: the page of the libraries container is opened first, and only then is the
  // type shown and selected in it. The page is keyed by the container's id, not by the type's.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Msg, WM_NAVIGATE_ITEM);
  EXPECT_EQ(got[0].W, 2106u);
  EXPECT_EQ(static_cast<ItemId>(got[0].L), libraries->Id);
  EXPECT_EQ(got[1].Msg, WM_SHOW_ITEM);
  EXPECT_EQ(static_cast<ItemId>(got[1].L), t->Id);
  EXPECT_EQ(got[2].Msg, WM_LIBRARY_SHOW_ITEM);
  // This notice carries the id in W, whereas the two before it carry it in L.
  EXPECT_EQ(static_cast<ItemId>(got[2].W), t->Id);
  EXPECT_EQ(viewer.Pages, (std::vector<std::pair<int, ItemId>>{{2106, libraries->Id}}));
  EXPECT_EQ(viewer.MessageIds, std::vector<int>{35257});

  // A project type opens its own page and selects nothing in a library.
  viewer.Pages.clear();
  TDataType* own = Type("Own", 4);
  Notices().clear();
  own->OpenInWorkPanel(&event);
  // One notice fewer than for the library type, and the page is now keyed by the type's own id.
  EXPECT_EQ(Notices().size(), 2u);
  EXPECT_EQ(viewer.Pages, (std::vector<std::pair<int, ItemId>>{{2107, own->Id}}));
}

}  // namespace
