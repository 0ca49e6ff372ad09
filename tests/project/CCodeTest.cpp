#include "project/CCode.h"
#include "project/CompBlock.h"

#include "ProjectTestSupport.h"

using namespace ptest;

namespace {

class CCodeTest : public ProjectTest {
 protected:
  TTestPou* pou = nullptr;
  TCCode* body = nullptr;
  TFakeCompBlock block;
  void SetUp() override {
    ProjectTest::SetUp();
    pou = new TTestPou("FB_X", kFunctionBlockType, 3);
    body = Add<TCCode>(pou, "C", kCCodeType);
    block.Pou = pou;
  }
  void TearDown() override {
    delete pou;
    ProjectTest::TearDown();
  }
};

const char* const kHead = "/*!@FUNC_DECL*/\r\nvoid FB_X(FB_X_T* self)\r\n{\r\n/*!@STACK_VARS*/\r\n";

}  // namespace

TEST_F(CCodeTest, DeclarationSection) {
  const AnsiString head = kHead;
  const struct {
    const char* name;
    AnsiString text;
    AnsiString expected;  // the text after GenerateCode
    bool changed;
    bool message;
  } cases[] = {
      {"empty text", "", head + "}\r\n", true, false},
      {"statements without markers", "a = 1;\nb = 2;", head + "a = 1;\nb = 2;\r\n}\r\n", true, false},
      {"marker with blanks, prototype equal: untouched, LF kept",
       " \t/*!@FUNC_DECL*/\t\nvoid FB_X(FB_X_T* self)\n{\n/*!@STACK_VARS*/\n}\n",
       " \t/*!@FUNC_DECL*/\t\nvoid FB_X(FB_X_T* self)\n{\n/*!@STACK_VARS*/\n}\n", false, false},
      {"marker in other case is no marker", "/*!@func_decl*/\nx\n", head + "/*!@func_decl*/\nx\n}\r\n", true, false},
      {"trailing blank differs: replaced, nothing else changes",
       "// mine\n/*!@FUNC_DECL*/\nvoid FB_X(FB_X_T* self) \n{\n/*!@STACK_VARS*/\n}",
       "// mine\n/*!@FUNC_DECL*/\nvoid FB_X(FB_X_T* self)\n{\n/*!@STACK_VARS*/\n}", true, true},
      {"only the line after the first marker",
       "/*!@FUNC_DECL*/\r\nold\r\n/*!@FUNC_DECL*/\r\nother\r\n",
       "/*!@FUNC_DECL*/\r\nvoid FB_X(FB_X_T* self)\r\n/*!@FUNC_DECL*/\r\nother\r\n", true, true},
      {"prototype over two lines: the continuation stays",
       "/*!@FUNC_DECL*/\r\nvoid FB_X(\r\n  FB_X_T* self)\r\n",
       "/*!@FUNC_DECL*/\r\nvoid FB_X(FB_X_T* self)\r\n  FB_X_T* self)\r\n", true, true},
      {"marker on the last line gets its declaration line", "x\n/*!@FUNC_DECL*/",
       "x\n/*!@FUNC_DECL*/\r\nvoid FB_X(FB_X_T* self)\r\n", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    body->SetCodeText(c.text);
    pou->Modified = false;
    body->Modified = false;
    services.Strings.clear();
    const std::uint64_t stamp = body->SelfStamp;
    EXPECT_EQ(body->GenerateCode(&block), 0);
    EXPECT_EQ(body->GetCodeText(), c.expected);
    EXPECT_EQ(body->Texts.Generated, c.expected);
    // The build's rewriting is no change of the user's.
    EXPECT_FALSE(pou->Modified);
    EXPECT_FALSE(body->Modified);
    EXPECT_EQ(body->SelfStamp != stamp, c.changed);
    EXPECT_EQ(services.Strings.size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(services.Strings[0], "INW:POU [FB_X] declaration was updated.");
    }
  }
}

TEST_F(CCodeTest, WriteCodeBlockInsertsTemporariesAtTheMarker) {
  body->SetCodeText("");
  block.AppendOutput("earlier\r\n");  // two lines as the build counts them
  EXPECT_EQ(body->WriteCodeBlock(&block), 0);
  EXPECT_EQ(block.Output(), AnsiString("earlier\r\n/* = = = = = = = = = = [ Bloco FB_X ] = = = = = = = = = =  */\r\n") +
                                "/*!@FUNC_DECL*/\r\nvoid FB_X(FB_X_T* self)\r\n{\r\nint i;\r\nint j;\r\n/*!@STACK_VARS*/\r\n}\r\n");
  // The marker stood at index 3; the marks count from the banner's end (4).
  EXPECT_EQ(block.Start, 4 + 1);
  EXPECT_EQ(block.End, 4 + 4);
  EXPECT_EQ(body->GetCodeText(), AnsiString(kHead) + "}\r\n");  // the stored text has no temporaries

  // Without the stack-variables marker the block fails and writes no code.
  body->SetCodeText("/*!@FUNC_DECL*/\r\nvoid FB_X(FB_X_T* self)\r\n{\r\n}\r\n");
  block.Writes.clear();
  EXPECT_EQ(body->WriteCodeBlock(&block), 35238);
  EXPECT_EQ(block.Writes.size(), 1u);  // the banner only
  ASSERT_EQ(services.Compile.size(), 1u);
  EXPECT_EQ(services.Compile[0].Id, 35238);
  EXPECT_EQ(services.Compile[0].Item, pou->Id);
  EXPECT_EQ(services.Compile[0].Text1, "");
  EXPECT_EQ(services.Params.back(), "FB_X");
}

TEST_F(CCodeTest, CommentFreeTextIsCachedUntilTheTextChanges) {
  body->SetCodeText("a = 1; /* one\ntwo */ b = 2; // tail\nc = 3; // x /* y\n");
  // Only the comments' own characters turn blank; the code around them stays.
  const AnsiString stripped = "a = 1;" + AnsiString(7, ' ') + "\n" + AnsiString(7, ' ') + "b = 2;" + AnsiString(8, ' ') +
                              "\nc = 3;" + AnsiString(10, ' ') + "\n";
  EXPECT_EQ(body->GetStrippedText(), stripped);
  EXPECT_EQ(body->GetSourceText(), body->GetStrippedText());
  body->GetDataBlock(0);
  static_cast<TCCodeData*>(body->GetDataBlock(0))->CodeText = "changed behind its back";
  EXPECT_EQ(body->GetSourceText(), stripped);
  body->ClearDerivedTexts();
  EXPECT_EQ(body->GetSourceText(), "changed behind its back");
  body->SetCodeText("");
  EXPECT_EQ(body->GetSourceText(), "");
  body->SetCodeText("/* unclosed");
  EXPECT_EQ(body->GetStrippedText(), "/* unclosed");
  EXPECT_EQ(body->StripComments("x (* st *) y", 1), "x          y");
}

TEST_F(CCodeTest, StorageDefaultsAndTypes) {
  TXmlDoc doc;
  body->SetDescription("");
  body->SetCodeText("");
  body->EditorState.TopLine = 7;
  _xmlNode* e = doc.NewElement("TCCode");
  EXPECT_EQ(body->SaveAttributes(e, 0x30), 0);
  EXPECT_EQ(TXmlDoc::Attr(e, "desc"), "");  // always written
  EXPECT_EQ(TXmlDoc::Attr(e, "top_line"), "7");
  EXPECT_EQ(FindPrivateData(e, "c_code"), nullptr);  // an empty text writes nothing
  services.EditorTopLine = 12;  // an open editor's view state is taken first
  _xmlNode* viewed = doc.NewElement("TCCode");
  body->SaveAttributes(viewed, 0x20);
  EXPECT_EQ(TXmlDoc::Attr(viewed, "top_line"), "12");
  services.EditorTopLine = -1;

  body->SetDescription("Motor control");
  body->SetCodeText("int x; /* ü */\r\n");
  _xmlNode* full = doc.NewElement("TCCode");
  EXPECT_EQ(body->SaveAttributes(full, 0x10), 0);
  EXPECT_EQ(TXmlDoc::Attr(full, "top_line"), "<missing>");

  TCCode loaded("C", kCCodeType, 3);
  loaded.SetCodeText("stale");
  EXPECT_EQ(loaded.GetSourceText(), "stale");  // caches of the old text
  EXPECT_EQ(loaded.LoadAttributes(full, 0x10), 0);
  EXPECT_EQ(loaded.GetDescription(), "Motor control");
  EXPECT_EQ(loaded.GetCodeText(), "int x; /* ü */\r\n");
  EXPECT_EQ(loaded.GetStrippedText(), loaded.StripComments(loaded.GetCodeText(), 3));
  EXPECT_EQ(loaded.GetSourceText(), loaded.GetStrippedText());
  EXPECT_EQ(loaded.LoadAttributes(e, 0x10), 0);
  EXPECT_EQ(loaded.GetCodeText(), "");  // no c_code: empty
  EXPECT_EQ(loaded.GetDescription(), "");

  loaded.SetDescription("kept");
  loaded.SetCodeText("kept too");
  loaded.EditorState.Zoom = 150;
  loaded.EditorState.CursorLine = 4;
  loaded.Modified = true;
  loaded.ResetDefaults(-1);
  EXPECT_EQ(loaded.GetDescription(), "kept");
  EXPECT_EQ(loaded.GetCodeText(), "kept too");
  EXPECT_EQ(loaded.EditorState.Zoom, 100);
  EXPECT_EQ(loaded.EditorState.CursorLine, 0);
  EXPECT_FALSE(loaded.Modified);

  EXPECT_TRUE(loaded.IsOfType(11670));
  EXPECT_TRUE(loaded.IsOfType(11690));
  EXPECT_FALSE(loaded.IsOfType(11660));
  EXPECT_TRUE(loaded.AllowDuplicateNames);
  EXPECT_FALSE(loaded.SortedChildren);
  EXPECT_EQ(loaded.ChildNameFormat, "");
}
