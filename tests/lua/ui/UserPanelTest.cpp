// User panels as a script opens, polls and closes them, driven through the
// real widgets on the offscreen platform.
#include "../../vcl/QtTestSupport.h"

#include "lua/LuaApi.h"
#include "lua/LuaHost.h"
#include "lua/PanelDescription.h"
#include "lua/ui/LuaUserPanel.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace user_panel_test {

// ---- the description text ----

TEST(PanelDescription, Attributes) {
  // Expected values for one attribute list; -1 in a number and an empty string in a text mean that
  // the list gave no usable value.
  struct C {
    std::vector<AnsiString> items;
    int width, height, left, top, font;
    const char* name;
    const char* text;
  };
  // Keys match in either letter case and with blanks around them, and $40 and 0x40 both read as
  // 64. A number that doesn't parse or doesn't fit in 32 bits gives -1, even over an earlier good
  // one: LEFT=10 then LEFT=x ends at -1. TEXT differs, as an empty TEXT= or a bare TEXT after
  // TEXT=a leaves "a" standing. A second equals sign loses the text altogether, and TEXT keeps its
  // leading blank but not the trailing one.
  const C cases[] = {
      {{}, -1, -1, -1, -1, -1, "", ""},
      {{"", " "}, -1, -1, -1, -1, -1, "", ""},
      {{" left = 15"}, -1, -1, 15, -1, -1, "", ""},
      {{"WIDTH=$40", "height=0x40"}, 64, 64, -1, -1, -1, "", ""},
      {{"WIDTH=-20", "TOP=X1f"}, -20, -1, -1, 31, -1, "", ""},
      {{"LEFT=15px", "TOP=15.0", "WIDTH=abc", "HEIGHT=", "FONT_SIZE=99999999999"}, -1, -1, -1, -1, -1, "", ""},
      {{"LEFT=10", "LEFT=x"}, -1, -1, -1, -1, -1, "", ""},
      {{"TEXT= hi ", "NAME= ok "}, -1, -1, -1, -1, -1, "ok", " hi"},
      {{"TEXT=a", "TEXT=", "TEXT"}, -1, -1, -1, -1, -1, "", "a"},
      {{"TEXT=a=b"}, -1, -1, -1, -1, -1, "", ""},
      {{"TEXT=Hello", " world", "COLOR=red", "ITEMS=a&b"}, -1, -1, -1, -1, -1, "", "Hello"},
      {{"FONT_SIZE=10", "FONT_SIZE=12"}, -1, -1, -1, -1, 12, "", ""},
  };
  for (const C& c : cases) {
    TControlAttributes a;
    // A value that appears in no expectation. The cases without a width still expect -1, so the
    // parser must put its own defaults in first rather than leave what the caller had.
    a.Width = 7;
    ParseControlAttributes(c.items, a);
    const std::string label = c.items.empty() ? "(none)" : c.items[0];
    EXPECT_EQ(c.width, a.Width) << label;
    EXPECT_EQ(c.height, a.Height) << label;
    EXPECT_EQ(c.left, a.Left) << label;
    EXPECT_EQ(c.top, a.Top) << label;
    EXPECT_EQ(c.font, a.FontSize) << label;
    EXPECT_EQ(c.name, a.Name) << label;
    EXPECT_EQ(c.text, a.Text) << label;
  }
}

TEST(PanelDescription, LinesAndComboItems) {
  // Seven non-blank lines go in and five entries come out. The kind is trimmed and upper-cased ("
  // button " gives BUTTON) and is not checked against the known controls, since SLIDER passes. An
  // attribute part that is one empty string and one with no attributes are different results, so
  // both are pinned.
  const auto entries = SplitPanelDescription(
      "\r\n button >TEXT=OK\r\n\nBUTTON>\nBUTTON>,\nBUTTON>>\nLABEL>TEXT=a>b,TOP=5\nLABEL>TEXT=a>\nSLIDER>TEXT=x\n");
  ASSERT_EQ(5u, entries.size());
  EXPECT_EQ("BUTTON", entries[0].Kind);
  EXPECT_EQ(std::vector<AnsiString>{"TEXT=OK"}, entries[0].Attributes);
  EXPECT_EQ(std::vector<AnsiString>{""}, entries[1].Attributes);
  EXPECT_TRUE(entries[2].Attributes.empty());
  EXPECT_EQ(std::vector<AnsiString>{"TEXT=a"}, entries[3].Attributes);
  EXPECT_EQ("SLIDER", entries[4].Kind);

  struct C {
    std::vector<AnsiString> items;
    std::vector<AnsiString> choices;
  };
  // A trailing & closes the last item instead of starting another, so "a&" is one item while "a&&"
  // is "a" and an empty one. Items are trimmed after that rule has been applied, which is why "a&
  // " still gives two. The first ITEMS that has a value wins over later ones, and a second equals
  // sign cuts the list there, giving just "a" for a=b&c.
  const C cases[] = {
      {{"ITEMS=Red&Green&Blue"}, {"Red", "Green", "Blue"}},
      {{"Items = a&b"}, {"a", "b"}},
      {{"ITEMS= a & b &c"}, {"a", "b", "c"}},
      {{"ITEMS=a&&b"}, {"a", "", "b"}},
      {{"ITEMS=&a"}, {"", "a"}},
      {{"ITEMS=a&"}, {"a"}},
      {{"ITEMS=a&&"}, {"a", ""}},
      {{"ITEMS=a=b&c"}, {"a"}},
      {{"ITEMS", "ITEMS=", "ITEMS=x&y"}, {"x", "y"}},
      {{"ITEMS=a&b", "ITEMS=c"}, {"a", "b"}},
      {{"ITEMS=a& ", "TEXT=t"}, {"a", ""}},
  };
  for (const C& c : cases) EXPECT_EQ(c.choices, ParseComboItems(c.items)) << c.items[0];
}

TEST(PanelDescription, LargeAndOddInputs) {
  AnsiString many;
  for (int i = 0; i < 10000; ++i) many += "LABEL>TEXT=x\n";
  EXPECT_EQ(10000u, SplitPanelDescription(many).size());
  // One attribute of 1048576 letters, to show that neither the split nor the attribute parser
  // shortens a long value.
  const AnsiString wide = "EDIT>TEXT=" + AnsiString(1 << 20, 'w');
  const auto entries = SplitPanelDescription(wide);
  ASSERT_EQ(1u, entries.size());
  TControlAttributes a;
  ParseControlAttributes(entries[0].Attributes, a);
  EXPECT_EQ(static_cast<std::size_t>(1 << 20), a.Text.size());
}

// ---- the panel through its script functions ----

class UserPanelTest : public ::testing::Test {
 protected:
  // The tests run Lua code directly on the acquired thread's own state, so L_ is an alias of
  // FLuaState and is valid just as long as that state is.
  void SetUp() override {
    orvtest::EnsureQtApplication();
    thread_ = GetLuaHost()->AcquireScriptThread(nullptr);
    ASSERT_NE(nullptr, thread_);
    L_ = thread_->FLuaState;
  }
  // The order matters: closing the panel needs a live Lua state, and the thread must not go back
  // to the pool with a pointer to a closed one, hence the null before Release. The host goes last
  // because its pool takes the thread back. With no panel open the close answers -1, which is
  // ignored here.
  void TearDown() override {
    Eval("closeUserPanel()");
    lua_close(L_);
    thread_->FLuaState = nullptr;
    GetLuaHost()->Pool()->Release(thread_);
    FreeLuaHost();
  }
  // Runs a chunk and returns its results as text joined by single blanks, so "return 1, 'a'" gives
  // "1 a" and an empty string shows as two blanks in a row. A syntax or runtime error comes back
  // as "ERR: " and the message, which makes a comparison fail with the reason visible.
  std::string Eval(const std::string& code) {
    lua_settop(L_, 0);
    if (luaL_loadstring(L_, code.c_str()) != LUA_OK || lua_pcall(L_, 0, LUA_MULTRET, 0) != LUA_OK) {
      // The text is copied before the stack is cleared, because the pointer belongs to Lua. An
      // error value that is neither a string nor a number has no text and becomes "?".
      std::string msg = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "?";
      lua_settop(L_, 0);
      return "ERR: " + msg;
    }
    std::string out;
    // The count is taken once, before the loop: luaL_tolstring pushes its string on top of the
    // results, and the pop after it brings the stack back to that height.
    for (int i = 1, n = lua_gettop(L_); i <= n; ++i) {
      if (i > 1) out += " ";
      out += luaL_tolstring(L_, i, nullptr);
      lua_pop(L_, 1);
    }
    lua_settop(L_, 0);
    return out;
  }
  // The panel on screen, active, as a user finds it.
  // The panel a script opens from `spec` (openUserPanel's text, escaped for
  // Lua), shown; null, with the failure said, when the open answers no 0.
  TfrLuaUserPanel* Opened(const std::string& spec) {
    // The spec lands inside a single-quoted Lua literal, so a line break is written \\n in C++ for
    // Lua to turn into a newline, and a single quote in it would end the literal early.
    const std::string answer = Eval("return openUserPanel('" + spec + "')");
    EXPECT_EQ("0", answer);
    return answer == "0" ? Shown() : nullptr;
  }
  // Null when no panel is open. Otherwise it waits until the window is exposed, so that the mouse
  // and key events a test sends next meet a window that is really up.
  TfrLuaUserPanel* Shown() {
    TfrLuaUserPanel* panel = OpenUserPanel();
    if (!panel) return nullptr;
    panel->Show();
    QWidget* w = panel->Widget();
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    return panel;
  }
  // Looks a widget up by its Qt object name, which is the control's name as given by NAME or by
  // numbering. W must be the real Qt class, so a lookup also proves which widget a kind is built
  // from.
  template <class W>
  W* Find(TfrLuaUserPanel* panel, const char* name) {
    W* w = panel->Widget()->findChild<W*>(name);
    EXPECT_NE(nullptr, w) << name;
    return w;
  }
  TScriptThread* thread_ = nullptr;
  lua_State* L_ = nullptr;
};

TEST_F(UserPanelTest, ControlsAreNumberedAndStackedInTheirOrder) {
  ASSERT_EQ("0", Eval("return openUserPanel('BUTTON>,\\nLABEL>,\\nCOMBOBOX>ITEMS=Red&Green&Blue\\nBUTTON>TEXT=Go\\n"
                      "EDIT>NAME=user,TEXT=abc\\nCHECKBOX>NAME=opt\\nFORM>TEXT=Settings,WIDTH=300\\nMEMO>>')"));
  TfrLuaUserPanel* panel = OpenUserPanel();
  ASSERT_NE(nullptr, panel);
  // Buttons and combo boxes draw on one counter, giving BUTTON1, COMBOBOX2 and BUTTON3, while the
  // label and the memo are both number 1 on counts of their own. Tag holds the same number.
  auto* b1 = dynamic_cast<TControl*>(panel->FindComponent("BUTTON1"));
  auto* l1 = dynamic_cast<TControl*>(panel->FindComponent("LABEL1"));
  auto* c2 = dynamic_cast<TControl*>(panel->FindComponent("COMBOBOX2"));
  auto* b3 = dynamic_cast<TControl*>(panel->FindComponent("BUTTON3"));
  auto* memo = dynamic_cast<TControl*>(panel->FindComponent("MEMO1"));
  ASSERT_TRUE(b1 && l1 && c2 && b3 && memo);
  EXPECT_EQ(1, b1->Tag);
  EXPECT_EQ(2, c2->Tag);
  EXPECT_EQ(3, b3->Tag);
  EXPECT_EQ(1, l1->Tag);
  // Each automatically placed control ends 5 pixels above the grown bottom.
  int bottom = 5;
  // FORM is absent from this list because it makes no control. A control 25 high at top 5 puts the
  // next one at 35, and after the last one the same sum must be the client height.
  for (const char* name : {"BUTTON1", "LABEL1", "COMBOBOX2", "BUTTON3", "user", "opt", "MEMO1"}) {
    auto* c = dynamic_cast<TControl*>(panel->FindComponent(name));
    ASSERT_NE(nullptr, c) << name;
    EXPECT_EQ(10, c->Left()) << name;
    EXPECT_EQ(bottom, c->Top()) << name;
    bottom += c->Height() + 5;
  }
  EXPECT_EQ(bottom, panel->ClientHeight());
  // 380 is the default client width of 400 less 10 on both sides; the memo comes after WIDTH=300
  // and so gets 280.
  EXPECT_EQ(380, b1->Width());  // built before FORM changed the width
  EXPECT_EQ(280, memo->Width());
  EXPECT_EQ("Settings", panel->Caption());
  auto* combo = Find<QComboBox>(panel, "COMBOBOX2");
  EXPECT_EQ(3, combo->count());
  // Without TEXT a combo box starts blank instead of showing its first item.
  EXPECT_EQ("", combo->currentText().toStdString());
}

TEST_F(UserPanelTest, AScriptPollsWhatTheUserEnteredAndClicked) {
  TfrLuaUserPanel* panel = Opened("EDIT>NAME=user,TEXT=abc\\nLABEL>TEXT=Name\\nCHECKBOX>NAME=opt\\n"
                                   "BUTTON>TEXT=One\\nBUTTON>TEXT=Two\\nMEMO>NAME=notes\\nCOMBOBOX>NAME=colour,TEXT=Green,ITEMS=Red&Green");
  ASSERT_NE(nullptr, panel);
  const char* poll = "local t, tag = getUserPanelStatus() return t.user, t.opt, t.notes, t.colour, tag";
  // The untouched state: the empty memo causes the two blanks in a row, and tag 0 means that no
  // button has been clicked yet.
  EXPECT_EQ("abc FALSE  Green 0", Eval(poll));

  auto* edit = Find<QLineEdit>(panel, "user");
  QTest::mouseClick(edit, Qt::LeftButton);
  // Selecting first makes the typed letters replace "abc" rather than join it.
  edit->selectAll();
  QTest::keyClicks(edit, "zed");
  auto* check = Find<QCheckBox>(panel, "opt");
  check->setFocus();
  QTest::keyClick(check, Qt::Key_Space);
  auto* memo = Find<QPlainTextEdit>(panel, "notes");
  // A QPlainTextEdit takes mouse events on its viewport but keys on the widget itself.
  QTest::mouseClick(memo->viewport(), Qt::LeftButton);
  QTest::keyClicks(memo, "a");
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClicks(memo, "b");
  // BUTTON2 is clicked before BUTTON1, so the 1 polled below shows that the tag is the last click
  // and not the highest number. The memo's line break reaches the script as CR LF.
  QTest::mouseClick(Find<QPushButton>(panel, "BUTTON2"), Qt::LeftButton);
  QTest::mouseClick(Find<QPushButton>(panel, "BUTTON1"), Qt::LeftButton);
  EXPECT_EQ("zed TRUE a\r\nb Green 1", Eval(poll));
  // Polling resets nothing; the order is the order the controls were built.
  EXPECT_EQ("1", Eval("local _, tag = getUserPanelStatus() return tag"));
  TStringList* values = panel->GetValues();
  // Four controls carry a value (user, opt, notes, colour) and take two strings apiece, the name
  // first, so opt sits at index 2. The label and the buttons add none.
  ASSERT_EQ(8, values->Count());
  EXPECT_EQ("user", values->Strings(0));
  EXPECT_EQ("opt", values->Strings(2));
}

// A panel in Russian and Greek: its captions and items show as the script
// wrote them, and what the user types or picks reaches the script whole,
// never as '?'.
TEST_F(UserPanelTest, LettersOutsideWindows1252GoBothWaysWhole) {
  TfrLuaUserPanel* panel = Opened("LABEL>TEXT=\xD0\x98\xD0\xBC\xD1\x8F\\nEDIT>NAME=user,TEXT=\xD0\x96\xD1\x83\xD0\xBA\\n"
                                   "COMBOBOX>NAME=colour,TEXT=\xCE\xA9,ITEMS=\xCE\xA9&\xD0\x96");
  ASSERT_NE(nullptr, panel);
  const char* poll = "local t = getUserPanelStatus() return t.user, t.colour";
  EXPECT_EQ("\xD0\x96\xD1\x83\xD0\xBA \xCE\xA9", Eval(poll));
  auto* label = dynamic_cast<TControl*>(panel->FindComponent("LABEL1"));
  ASSERT_NE(nullptr, label);
  AnsiString caption;
  // The caption is compared in the form the program keeps it, not as raw UTF-8, so the expected
  // text goes through the same conversion; 6 is the byte length of three two-byte letters.
  AppendUtf8KeepingCharacters(caption, "\xD0\x98\xD0\xBC\xD1\x8F", 6);
  EXPECT_EQ(label->Caption(), caption);
  auto* combo = Find<QComboBox>(panel, "colour");
  ASSERT_EQ(2, combo->count());
  EXPECT_EQ(combo->itemText(1).toStdString(), "\xD0\x96");
  combo->setCurrentIndex(1);
  auto* edit = Find<QLineEdit>(panel, "user");
  edit->selectAll();
  edit->insert(QString::fromUtf8("\xCE\xA9\xCE\xBC"));
  EXPECT_EQ("\xCE\xA9\xCE\xBC \xD0\x96", Eval(poll));
}

TEST_F(UserPanelTest, OnePanelAtATime) {
  // With no panel the script still gets a table, and an empty one: #t covers the array part and
  // next(t) any named key. The tag is -1 then, but 0 for an open panel without clicks.
  EXPECT_EQ("0 -1", Eval("local t, tag = getUserPanelStatus() return #t + (next(t) and 1 or 0), tag"));
  EXPECT_EQ("-1", Eval("return closeUserPanel()"));
  EXPECT_EQ("0", Eval("return openUserPanel('')"));
  EXPECT_EQ(400, OpenUserPanel()->ClientWidth());
  EXPECT_EQ(0, OpenUserPanel()->ClientHeight());
  EXPECT_EQ("0", Eval("local t, tag = getUserPanelStatus() return tag"));
  TfrLuaUserPanel* first = OpenUserPanel();
  // A second open is refused and the first panel stays as it is, the same object.
  EXPECT_EQ("-1", Eval("return openUserPanel('BUTTON>')"));
  EXPECT_EQ(first, OpenUserPanel());
  // Lua evaluates the two calls from left to right, so the first closes the panel and the second
  // finds none.
  EXPECT_EQ("0 -1", Eval("return closeUserPanel(), closeUserPanel()"));
  EXPECT_EQ("0", Eval("return openUserPanel('BUTTON>,')"));
  EXPECT_NE(nullptr, OpenUserPanel()->FindComponent("BUTTON1"));
}

TEST_F(UserPanelTest, ARefusedControlNameLeavesNoPanel) {
  // Names are compared without regard to case, so a and A clash. In the second text the first
  // button is number 1 but is called button2, and the next button is numbered 2 and runs into that
  // name. The last two break the rules for a name: a leading digit and a blank.
  for (const char* description : {"EDIT>NAME=a\\nMEMO>NAME=A", "BUTTON>NAME=button2\\nBUTTON>,", "LABEL>NAME=1x",
                                  "LABEL>NAME=a b"}) {
    const std::string got = Eval(std::string("return openUserPanel('") + description + "')");
    EXPECT_NE(std::string::npos, got.find("nome de controle")) << description << ": " << got;
    EXPECT_EQ(nullptr, OpenUserPanel()) << description;
  }
  // After the refusals a good description opens, so no half-built panel is blocking the way.
  EXPECT_EQ("0", Eval("return openUserPanel('EDIT>NAME=a')"));
}

TEST_F(UserPanelTest, TheExampleScriptRunsAndLeavesNoPanel) {
  RegisterLuaHostApi(thread_);
  const std::string file = std::string(ORV_TEST_DATA_DIR) + "/../../resources/scripts/examples/tour.lua";
  std::string printed;
  // The replacement print finds its output string through an upvalue. The string is a local of
  // this test, which is enough because the teardown's script prints nothing.
  lua_pushlightuserdata(L_, &printed);
  lua_pushcclosure(
      L_,
      [](lua_State* S) -> int {
        auto* out = static_cast<std::string*>(lua_touserdata(S, lua_upvalueindex(1)));
        for (int i = 1, n = lua_gettop(S); i <= n; ++i) {
          if (i > 1) *out += " ";
          *out += luaL_tolstring(S, i, nullptr);
          lua_pop(S, 1);
        }
        *out += "\n";
        return 0;
      },
      1);
  lua_setglobal(L_, "print");
  ASSERT_EQ(LUA_OK, luaL_dofile(L_, file.c_str())) << lua_tostring(L_, -1);
  EXPECT_NE(std::string::npos, printed.find("T#1h30m: 1 h 30 min")) << printed;
  // Nobody clicks while the script runs, hence button 0.
  EXPECT_NE(std::string::npos, printed.find("hello, world (last button 0)")) << printed;
  EXPECT_EQ(nullptr, OpenUserPanel());
}

}  // namespace user_panel_test
