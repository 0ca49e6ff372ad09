// Browser help: help keys (a command's name, an item type's class name,
// "home") become documentation pages, opened in the user's web browser from a
// local copy ("file:///" addresses) or an online site. Help map files, text
// files of "key page" lines, give each key its page; the map files are read
// again at every lookup.
//
// Context help: a component registers its key and keeps the returned topic id
// as its help context; the application's help event hands the id back.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

// The docs folder beside the program, where the help is installed.
AnsiString InstalledHelpFolder();

class TBrowserHelp {
 public:
  TBrowserHelp();
  virtual ~TBrowserHelp();
  TBrowserHelp(const TBrowserHelp&) = delete;
  TBrowserHelp& operator=(const TBrowserHelp&) = delete;

  // 0: local documentation (LocalBaseUrl); any other value online (OnlineBaseUrl).
  std::int32_t HelpMode = 0;
  AnsiString LocalBaseUrl;    // written by SetLocalFolder only
  AnsiString OnlineBaseUrl;
  AnsiString HomeTopic;
  std::vector<AnsiString> MapFiles;
  // Placed, followed by "/", between the base address and every page.
  AnsiString SubFolder;
  std::int32_t NextTopicId = 1;
  std::unordered_map<std::int32_t, AnsiString> Topics;

  // True when the instance exists; never creates it.
  static bool Exists();

  // The new topic id, or 0 for an empty key or one registered before.
  std::int32_t RegisterTopic(const AnsiString& key);
  // Registers the key and, when it was new, makes it the home topic.
  void SetHomeTopic(const AnsiString& key);
  // LocalBaseUrl = "file:///" + the folder with '\\' as '/'.
  // An empty folder is the help installed beside the program.
  void SetLocalFolder(const AnsiString& folder);
  void AddMapFile(const AnsiString& path);
  // Registered, or has a page in the map files. Shows nothing.
  bool HasTopic(const AnsiString& key);
  // Finds the key's page (offering the home topic when it has none) and opens
  // it: a local page in the program's own viewer when it has one, else
  // through the desktop's opener (ShellExecute), a page anchor in the browser
  // itself. 0 when it was shown or started, else -1, said in a box (38996).
  std::int32_t OpenTopic(const AnsiString& key);
  // The key's page address; when there is none the user is asked (15530)
  // whether to open the home topic instead. Empty when nothing is found.
  AnsiString GetTopicUrl(const AnsiString& key);
  // The page address from all map files; empty when there is none or any map
  // file cannot be read.
  AnsiString FindTopicPage(const AnsiString& key);
  // The page address of the key's first entry among `lines`.
  AnsiString FindPageInMap(const std::vector<AnsiString>& lines, const AnsiString& key);
  // Stores key under id unless the key is empty or already stored.
  bool AddTopic(const AnsiString& key, std::int32_t id);
  // The application's help event: opens the page of a registered topic id
  // (the home topic for an unknown one); never calls the platform's help.
  bool ApplicationHelp(std::uint16_t command, std::int32_t data, bool& callHelp);
};

// Created on the first call.
TBrowserHelp* GetBrowserHelp();
void ReleaseBrowserHelp();
// The program's own viewer of local help pages ("file:///" addresses): 0
// when it shows the page, else -1. Without one (null), the desktop's opener.
using THelpPageViewer = std::function<int(const AnsiString& address)>;
void SetHelpPageViewer(THelpPageViewer viewer);

// 15531 when there is no instance (none is created), else OpenTopic's result.
std::int32_t ShowHelpTopic(const AnsiString& key);
