#include "code_items/CodeItemsTestSupport.h"

#include "code_items/STCode.h"
#include "compiler/iec/symbols/SemanticCheck.h"
#include "compiler/st/STPreCompiler.h"
#include "core/MessageTexts.h"

using namespace citest;

namespace {

class STCodeTest : public CodeItemsTest {
 protected:
  void TearDown() override {
    TSTPreCompiler::FreeInstance();
    CodeItemsTest::TearDown();
  }

  std::unique_ptr<TSTCode> NewBody() {
    return std::unique_ptr<TSTCode>(dynamic_cast<TSTCode*>(CreateItemByType(kSTCodeType, "ST", 0)));
  }
};

TEST_F(STCodeTest, TypeTestsAndANewItem) {
  std::unique_ptr<TSTCode> body = NewBody();
  ASSERT_NE(body, nullptr);
  struct Case { int type; bool answer; } cases[] = {{11660, true}, {11690, true}, {11670, false}, {11600, false}};
  for (const Case& c : cases) EXPECT_EQ(body->IsOfType(c.type), c.answer) << c.type;
  EXPECT_TRUE(body->GetCodeText().empty());
  EXPECT_TRUE(body->GetDescription().empty());
  EXPECT_EQ(body->GetDriver(), nullptr);
  EXPECT_EQ(body->EditorState.Zoom, 100);
  EXPECT_EQ(body->EditorState.CursorLine, 0);
  EXPECT_FALSE(body->IsModified());
  EXPECT_EQ(body->GetDataBlock(0), static_cast<void*>(const_cast<AnsiString*>(&body->GetDescription())));
}

TEST_F(STCodeTest, StoredFormByFlagWord) {
  std::unique_ptr<TSTCode> body = NewBody();
  body->SetDescription("Pump");
  const std::string empty = Saved(body.get(), 0x10);
  EXPECT_TRUE(Has(empty, "desc=\"Pump\""));
  EXPECT_FALSE(Has(empty, "st_code"));
  EXPECT_FALSE(Has(empty, "panel_zoom"));

  body->SetCodeText("(* a\xE7\xE3o *) x := 1;");  // Latin-1
  body->EditorState.TopLine = 7;
  const std::string content = Saved(body.get(), 0x10);
  EXPECT_TRUE(Has(content, "<st_code><![CDATA[(* a\xC3\xA7\xC3\xA3o *) x := 1;]]></st_code>")) << content;
  const std::string view = Saved(body.get(), 0x20);
  EXPECT_TRUE(Has(view, "panel_zoom=\"100\""));
  EXPECT_FALSE(Has(view, "desc="));
  EXPECT_FALSE(Has(view, "st_code"));

  std::unique_ptr<TSTCode> back = NewBody();
  back->SetCodeText("old");
  ASSERT_EQ(LoadInto(back.get(), content, 0x10), 0);
  EXPECT_EQ(back->GetCodeText(), "(* a\xE7\xE3o *) x := 1;");
  EXPECT_EQ(back->GetDescription(), "Pump");
  // Saved without a text, read back without one; plain text in the entry is
  // the same text, as another program writes the section.
  ASSERT_EQ(LoadInto(back.get(), empty, 0x10), 0);
  EXPECT_TRUE(back->GetCodeText().empty());
  ASSERT_EQ(LoadInto(back.get(),
                     "<TSTCode name=\"ST\" type=\"11660\" id=\"0\"><PrivateData><st_code>x := 1;\n"
                     "y := x &lt; 2;</st_code></PrivateData></TSTCode>",
                     0x10),
            0);
  EXPECT_EQ(back->GetCodeText(), "x := 1;\r\ny := x < 2;");

  body->EditorState = {150, 4, 2, 9, 3};
  body->ResetDefaults(0x20);
  EXPECT_EQ(body->EditorState.Zoom, 100);
  EXPECT_EQ(body->EditorState.CursorLine, 0);
  EXPECT_EQ(body->EditorState.TopLine, 4);
  EXPECT_EQ(body->EditorState.LeftCol, 2);
  EXPECT_EQ(body->GetDescription(), "Pump");
}

// A body as the user's file holds it, in UTF-8, with characters of every
// class in its literals and comments, is saved again byte for byte.
TEST_F(STCodeTest, ABodySavedAgainIsTheFilesOwnText) {
  std::unique_ptr<TSTCode> body = NewBody();
  body->SetCodeText("@");
  std::string file = Saved(body.get(), 0x10);
  file.replace(file.find('@'), 1,
               "w := \"\xCE\xA9\xE6\xBC\xA2\"; (* \xF0\x9F\x98\x80 \xC3\xA9 *)\r\ns := '\xE2\x82\xAC'; // \xCE\xA9");
  std::unique_ptr<TSTCode> back = NewBody();
  ASSERT_EQ(LoadInto(back.get(), file, 0x10), 0);
  EXPECT_EQ(back->GetCodeText().find('?'), AnsiString::npos);
  // The item's own id aside, which the load does not give it.
  const std::string again = Saved(back.get(), 0x10);
  EXPECT_EQ(again.substr(again.find("<PrivateData>")), file.substr(file.find("<PrivateData>")));
}

TEST_F(STCodeTest, ElementOfTheEarlierPlaceholderLoads) {
  const char* xml =
      "<TSTCode name=\"ST\" type=\"11660\" id=\"0\" desc=\"d\" panel_zoom=\"120\" top_line=\"3\" left_col=\"0\" "
      "cursor_lpos=\"1\" cursor_cpos=\"2\"><PrivateData><st_code><![CDATA[y := 2;]]></st_code></PrivateData>"
      "</TSTCode>";
  xmlDocPtr doc = xmlReadMemory(xml, static_cast<int>(std::strlen(xml)), nullptr, "UTF-8", 0);
  int messageId = -1;
  std::unique_ptr<TCustomXItem> item(CreateItemFromXml(xmlDocGetRootElement(doc), 0x30, messageId, 0));
  xmlFreeDoc(doc);
  auto* body = dynamic_cast<TSTCode*>(item.get());
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->GetCodeText(), "y := 2;");
  EXPECT_EQ(body->EditorState.Zoom, 120);
}

TEST_F(STCodeTest, SourceTextReportsPreCompilerFailuresOnce) {
  struct Case {
    const char* text;
    int id;
    const char* line;
  } cases[] = {
      {"a := 1;\nb := 2;\n{ENDIF}\n{MESSAGE 'm'}\n", 35283, "3"},
      {"a := 1;\n\n\n\n{IFDEF X}\nb := 2;\n", 35283, "5"},
      {"a := 1;\n\n\n\n\n\n{BOGUS 'x'}\n", 35282, "7"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TSTCode> body = NewBody();
    body->SetCodeText(c.text);
    services.Compile.clear();
    const AnsiString first = body->GetSourceText();
    ASSERT_EQ(services.Compile.size(), 1u) << c.text;
    const CompileMessage& m = services.Compile[0];
    EXPECT_EQ(m.Item, body->Id);
    EXPECT_EQ(m.Id, c.id);
    EXPECT_EQ(m.Text1, c.line);
    EXPECT_EQ(m.Text2, "0");
    EXPECT_EQ(m.Kind, 0);
    EXPECT_EQ(body->GetSourceText(), first);
    EXPECT_EQ(services.Compile.size(), 1u);
  }
  // With ENDIF out of order the message directives are left alone.
  std::unique_ptr<TSTCode> body = NewBody();
  body->SetCodeText("{ENDIF}\n{MESSAGE 'm'}\nx := 1;\n");
  EXPECT_TRUE(Has(body->GetSourceText(), "{MESSAGE 'm'}"));

  // An ERROR directive is reported by the pre-compiler alone.
  body->SetCodeText("{ERROR 'x'}\ny := 1;\n");
  services.Compile.clear();
  body->GetSourceText();
  ASSERT_EQ(services.Compile.size(), 1u);
  EXPECT_EQ(services.Compile[0].Id, 35135);

  // The same text set again is derived again.
  body->SetCodeText("{ENDIF}\n");
  services.Compile.clear();
  body->GetSourceText();
  body->SetCodeText("{ENDIF}\n");
  body->GetSourceText();
  EXPECT_EQ(services.Compile.size(), 2u);
}

TEST_F(STCodeTest, SourceTextFollowsTheDefines) {
  std::unique_ptr<TSTCode> body = NewBody();
  body->SetCodeText("{IFDEF FAST}\nfast := 1;\n{ENDIF}\nslow := 1;\n");
  EXPECT_FALSE(Has(body->GetSourceText(), "fast"));
  ASSERT_EQ(TSTPreCompiler::Instance()->SetDefines("FAST"), 0);
  EXPECT_TRUE(Has(body->GetSourceText(), "fast"));
  EXPECT_EQ(body->GetStrippedText(), "{IFDEF FAST}\nfast := 1;\n{ENDIF}\nslow := 1;\n");
}

}  // namespace

namespace {

TEST_F(STCodeTest, ErrorRecordsBecomeCompileMessages) {
  EXPECT_EQ(TSTCode::ReportErrors(5, {}), 0);
  EXPECT_TRUE(services.Compile.empty());

  SemanticError withParams{0, 38276, 12, 5, {"X", "FB1", "unused"}};
  SemanticError bare{0, 38285, 3, 4, {}};
  SetMessageParam(0, "stale", true);  // someone else's parameter must not show
  EXPECT_EQ(TSTCode::ReportErrors(5, {withParams, bare}), 35135);
  SetMessageParam(0, "", false);
  ASSERT_EQ(services.Compile.size(), 2u);
  const CompileMessage& m = services.Compile[0];
  EXPECT_EQ(m.Item, 5);
  EXPECT_EQ(m.Id, 38276);
  EXPECT_EQ(m.Text1, "12");
  EXPECT_EQ(m.Text2, "5");
  EXPECT_EQ(m.Text3, "Invalid parameter 'X' provided for POU 'FB1'.");
  EXPECT_EQ(m.Kind, 0);
  EXPECT_EQ(services.Compile[1].Text3, "No variable named ''.");
}

}  // namespace
