#include "core/BrowserHelp.h"

#include "core/MessageTexts.h"
#include "sys/FileUtils.h"
#include "sys/Shell.h"
#include "sys/UiServices.h"
#include "sys/Waits.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

class BrowserHelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui.SetHasDisplay(true);
    SetUiServices(&ui);
    SetMessageLanguage(1);
    help.SetLocalFolder("C:\\Docs\\");
    help.SubFolder = "br";
    help.OnlineBaseUrl = "https://docs.example/";
    // What the desktop's opener would be started with, one line per start.
    SetShellSpawnHook([this](const AnsiString& file, const std::vector<AnsiString>& args) {
      opened += file;
      for (const AnsiString& a : args) opened += " " + a;
      opened += "\n";
      return openerFails ? 2 : 0;
    });
  }
  void TearDown() override {
    SetShellSpawnHook(nullptr);
    SetUiServices(nullptr);
    SetMessageLanguage(0);
    unsetenv("BROWSER");
  }

  AnsiString Map(const AnsiString& name, const std::string& text) {
    const AnsiString path = root.File(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The ids of the boxes shown so far, by their texts.
  std::vector<AnsiString> Boxes() {
    std::vector<AnsiString> texts;
    for (const auto& c : ui.Calls())
      if (c.Kind == TUiCallKind::MessageBox) texts.push_back(c.Text);
    return texts;
  }
  // A browser that writes its arguments, one a line, to the file "args".
  void InstallBrowser(const std::string& commandTail) {
    const AnsiString file = root.File("my browser");
    std::ofstream(file) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << root.File("args.tmp")
                        << "'\nmv '" << root.File("args.tmp") << "' '" << root.File("args") << "'\n";
    chmod(file.c_str(), 0755);
    setenv("BROWSER", ("\"" + file + "\"" + commandTail).c_str(), 1);
  }
  std::string Opened() {
    std::string o = opened;
    opened.clear();
    return o;
  }
  std::string BrowserArgs() {
    for (int i = 0; i < 250 && !FileExists(root.File("args")); ++i) Sleep(20);
    std::ifstream in(root.File("args"));
    std::stringstream ss;
    ss << in.rdbuf();
    DeleteFile(root.File("args"));
    return ss.str();
  }

  TTempFolder root{"orv-help"};
  TScriptedUiServices ui;
  TBrowserHelp help;
  std::string opened;
  bool openerFails = false;
  const AnsiString notFound = "Request to open docs about the \n";
};

}  // namespace

TEST_F(BrowserHelpTest, TopicsAreNumberedOnce) {
  TBrowserHelp fresh;
  EXPECT_EQ(fresh.RegisterTopic("a"), 1);
  EXPECT_EQ(fresh.RegisterTopic("b"), 2);
  EXPECT_EQ(fresh.RegisterTopic("a"), 0);
  EXPECT_EQ(fresh.RegisterTopic(""), 0);
  EXPECT_EQ(fresh.RegisterTopic("c"), 3);
  fresh.SetHomeTopic("a");  // registered before: not the home topic
  EXPECT_EQ(fresh.HomeTopic, "");
  fresh.SetHomeTopic("home");
  EXPECT_EQ(fresh.HomeTopic, "home");
  EXPECT_TRUE(fresh.HasTopic("b"));
  EXPECT_FALSE(fresh.HasTopic("B"));
  EXPECT_FALSE(fresh.HasTopic(""));
}

TEST_F(BrowserHelpTest, PagesFromTheMapFiles) {
  EXPECT_EQ(help.LocalBaseUrl, "file:///C:/Docs/");
  help.AddMapFile(Map("HelpMap.txt",
                      "# intro commented.html\r\n"
                      "  intro    start/intro.html   \r\n"
                      "nospace\n"
                      "\n"
                      "Intro other.html\n"
                      "intro second.html\n"
                      "spaced my page.html  \n"));
  help.AddMapFile(Map("libHelpMap.txt", "\xEF\xBB\xBFlibkey" + std::string(74, ' ') + "lib/k.html\nintro third.html\n"));

  struct Case {
    const char* key;
    const char* page;
  } cases[] = {{"intro", "file:///C:/Docs/br/start/intro.html"},
               {"Intro", "file:///C:/Docs/br/other.html"},
               {"spaced", "file:///C:/Docs/br/my page.html"},
               {"libkey", "file:///C:/Docs/br/lib/k.html"},
               {"#", ""},
               {"nospace", ""}};
  for (const auto& c : cases) EXPECT_EQ(help.FindTopicPage(c.key), c.page) << c.key;
  EXPECT_TRUE(help.HasTopic("libkey"));

  help.HelpMode = 1;
  EXPECT_EQ(help.FindTopicPage("intro"), "https://docs.example/br/start/intro.html");
  help.SubFolder.clear();
  EXPECT_EQ(help.FindTopicPage("intro"), "https://docs.example/start/intro.html");
  help.OnlineBaseUrl.clear();
  EXPECT_EQ(help.FindTopicPage("intro"), "");

  // The same file twice changes nothing; one missing file spoils every lookup.
  help.HelpMode = 0;
  help.AddMapFile(help.MapFiles.front());
  EXPECT_EQ(help.FindTopicPage("intro"), "file:///C:/Docs/start/intro.html");
  help.AddMapFile(root.File("missing.txt"));
  EXPECT_EQ(help.FindTopicPage("intro"), "");
  EXPECT_FALSE(help.HasTopic("intro"));
  EXPECT_TRUE(Boxes().empty());

  TBrowserHelp empty;
  // No folder is the help installed beside the program, never the root folder.
  empty.SetLocalFolder("");
  EXPECT_EQ(empty.LocalBaseUrl, "file://" + InstalledHelpFolder());
  EXPECT_NE(InstalledHelpFolder(), "");
  empty.SetLocalFolder("/usr/share/doc/orvanta/");
  EXPECT_EQ(empty.LocalBaseUrl, "file:///usr/share/doc/orvanta/");
}

TEST_F(BrowserHelpTest, AKeyWithoutAPageOffersTheHomeTopic) {
  help.AddMapFile(Map("HelpMap.txt", "home index.html\n"));
  help.SetHomeTopic("home");

  ui.QueueAnswer(IDNO);
  EXPECT_EQ(help.GetTopicUrl("nothing"), "");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], notFound + "nothing\n topic not found. Open docs anyware?");

  ui.Clear();
  ui.QueueAnswer(IDYES);
  EXPECT_EQ(help.GetTopicUrl("nothing"), "file:///C:/Docs/br/index.html");
  EXPECT_EQ(Boxes().size(), 1u);

  // The home topic itself: a Yes changes nothing and warns of nothing.
  help.MapFiles = {Map("other.txt", "x y.html\n")};
  ui.Clear();
  ui.QueueAnswer(IDYES);
  EXPECT_EQ(help.GetTopicUrl("home"), "");
  EXPECT_EQ(Boxes().size(), 1u);

  // No page for the home topic either: asked again for it, then the warning.
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ui.QueueAnswer(IDYES);
  EXPECT_EQ(help.OpenTopic("nothing"), -1);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1], notFound + "home\n topic not found. Open docs anyware?");
  EXPECT_EQ(boxes[2], "Doc system has no default page defined.");
}

TEST_F(BrowserHelpTest, OpensPagesThroughTheDesktopsOpenerOrTheBrowser) {
  help.AddMapFile(Map("HelpMap.txt", "plain a.html\nanchored a.html#part\n"));
  InstallBrowser(" --new-tab \"%1\"");

  // Online, or local without an anchor: the desktop's opener with the address.
  EXPECT_EQ(help.OpenTopic("plain"), 0);
  EXPECT_EQ(Opened(), "xdg-open file:///C:/Docs/br/a.html\n");
  help.HelpMode = 1;
  EXPECT_EQ(help.OpenTopic("anchored"), 0);
  EXPECT_EQ(Opened(), "xdg-open https://docs.example/br/a.html#part\n");
  // Local with an anchor: the browser's program with the address alone.
  help.HelpMode = 0;
  EXPECT_EQ(help.OpenTopic("anchored"), 0);
  EXPECT_EQ(BrowserArgs(), "file:///C:/Docs/br/a.html#part\n");
  EXPECT_EQ(Opened(), "");

  // Programs that cannot be started: each failure is said, with its page.
  EXPECT_TRUE(Boxes().empty());
  openerFails = true;
  EXPECT_EQ(help.OpenTopic("plain"), -1);
  setenv("BROWSER", root.File("no-browser").c_str(), 1);
  EXPECT_EQ(help.OpenTopic("anchored"), -1);
  EXPECT_EQ(Boxes(), (std::vector<AnsiString>{"The help page file:///C:/Docs/br/a.html could not be opened",
                                              "The help page file:///C:/Docs/br/a.html#part could not be opened"}));
}

// The program's own viewer takes the local pages, anchors and all; the web's
// stay with the opener. A page it cannot show is said in a box.
TEST_F(BrowserHelpTest, LocalPagesGoToTheProgramsOwnViewer) {
  help.AddMapFile(Map("HelpMap.txt", "plain a.html\nanchored a.html#part\n"));
  std::vector<AnsiString> shown;
  int answer = 0;
  SetHelpPageViewer([&](const AnsiString& address) {
    shown.push_back(address);
    return answer;
  });
  EXPECT_EQ(help.OpenTopic("plain"), 0);
  EXPECT_EQ(help.OpenTopic("anchored"), 0);
  EXPECT_EQ(shown, (std::vector<AnsiString>{"file:///C:/Docs/br/a.html", "file:///C:/Docs/br/a.html#part"}));
  EXPECT_EQ(Opened(), "");
  help.HelpMode = 1;
  EXPECT_EQ(help.OpenTopic("plain"), 0);
  EXPECT_EQ(Opened(), "xdg-open https://docs.example/br/a.html\n");
  EXPECT_TRUE(Boxes().empty());
  help.HelpMode = 0;
  answer = -1;
  EXPECT_EQ(help.OpenTopic("plain"), -1);
  EXPECT_EQ(Boxes(), std::vector<AnsiString>{"The help page file:///C:/Docs/br/a.html could not be opened"});
  SetHelpPageViewer(nullptr);
}

TEST_F(BrowserHelpTest, ContextHelpAndTheInstance) {
  help.AddMapFile(Map("HelpMap.txt", "home index.html\nMaSave save.html\n"));
  help.SetHomeTopic("home");
  const int id = help.RegisterTopic("MaSave");
  bool callHelp = true;
  EXPECT_TRUE(help.ApplicationHelp(0, id, callHelp));
  EXPECT_FALSE(callHelp);
  EXPECT_EQ(Opened(), "xdg-open file:///C:/Docs/br/save.html\n");
  EXPECT_TRUE(help.ApplicationHelp(0, 999, callHelp));  // never handed out: the home topic
  EXPECT_EQ(Opened(), "xdg-open file:///C:/Docs/br/index.html\n");
  callHelp = true;
  EXPECT_TRUE(help.ApplicationHelp(0, 0, callHelp));  // nothing opened
  EXPECT_FALSE(callHelp);
  EXPECT_TRUE(Boxes().empty());

  ReleaseBrowserHelp();
  EXPECT_FALSE(TBrowserHelp::Exists());
  EXPECT_EQ(ShowHelpTopic("home"), 15531);
  EXPECT_FALSE(TBrowserHelp::Exists());
  TBrowserHelp* h = GetBrowserHelp();
  EXPECT_TRUE(TBrowserHelp::Exists());
  EXPECT_EQ(GetBrowserHelp(), h);
  ui.QueueAnswer(IDNO);
  EXPECT_EQ(ShowHelpTopic("home"), -1);  // no map files: asked, answered No
  ReleaseBrowserHelp();
}
