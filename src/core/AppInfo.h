// Application information: the process-wide facts about the running product
// (names, version, language, installation mode and the option flags that switch
// parts of the environment on) that start-up fills in and every subsystem
// reads.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

class TAppInfo {
 public:
  TAppInfo();

  std::int32_t AppCode = 0;
  // Vendor-table code of the company this edition belongs to (1 the maker,
  // 17 not identified).
  std::int32_t VendorCode = 1;
  std::uint16_t LanguageId = 0x0800;
  // 0 Portuguese, 1 English.
  std::int32_t LanguageIndex = 0;
  bool MonitorMode = false;
  bool MonitorState = false;
  bool ServerLink = false;
  bool RemoteProject = false;
  AnsiString ProjectsFolder;
  // 0 installed program; 1 development installation (every data folder is the
  // program's own folder, projects use FixedWorkFolder).
  std::int32_t InstallMode = 1;
  // Appended to the formatted environment version; a blank means none.
  char VersionLetter = ' ';
  AnsiString ProductName = "ORV700";
  // major * 1000 + minor * 100 + build: 19000 is 19.0.00.
  std::int32_t EnvVersion = 0;
  AnsiString PackName = "ORV700_Pack";
  AnsiString CompanyName = "Pendrel";
  AnsiString WebAddress;
  // Base address of the online documentation that browser help opens; empty: none.
  AnsiString OnlineDocumentationUrl;
  AnsiString SupportEmail;
  std::int32_t AppNameTextId = 0;
  std::int32_t DocRootTextId = -1;
  bool GuiMode = true;
  bool PackedProjects = false;
  bool UseWorkFolder = false;
  bool TrayIcon = false;
  // Serving remote clients through a listen thread (the listen preferences),
  // and following another environment as its monitor (the -m switch).
  bool ListenMode = false;
  bool MonitorAllowed = false;
  bool AboutCredits = false;
  bool ConfirmClose = false;
  bool BrowserHelp = false;
  bool MainMenuVisible = false;
  bool ToolBarVisible = false;
  // Bit 0 connection, bit 1 installation, bit 2 server-socket indicator.
  std::uint32_t Indicators = 0;
  bool LuaEnabled = false;
  // Shows the remote-server group of the preferences page; no edition sets it.
  bool RemoteServerAccess = false;
  bool IndicatorHints = false;
  std::int32_t MsgPriorities = 6;
  std::int32_t MsgPoolSize = 2000;
  // The program's folder with its delimiter.
  AnsiString FixedWorkFolder;

  // Prepares the application's folders: 0, 15361 when the installation path
  // names no known vendor, or the error of the data folder.
  int InitFolders();
  // Development installation: the five path parts from the texts above and
  // the program's folder as every data folder. 0 or -1.
  int InitDevelopmentFolders();
  // Installed program: the application data folder exists or is created and
  // made the user's own.
  static int PrepareAppDataFolder();
  // Chooses the message language from the user's language.
  void InitLanguage();
  // The folder for a name stored in the preferences: the first that exists of
  // the name below the user data folder (or the name itself when absolute),
  // ProjectsFolder and the user data folder (created); empty when none.
  AnsiString ResolveDataFolder(const AnsiString& name);
  // The product name with blanks as "_", then `suffix`.
  AnsiString MakeProductFileName(const AnsiString& suffix) const;
  void SetServerLink(bool enabled);
  void SetMonitorState(bool on);

  // False when a command-line parameter starts with "-g" or "-G".
  static bool IsGuiMode();
  static bool IsGuiMode(int argc, const char* const* argv);
  // The language id (0x0416 or 0x0409) for a user's Windows language id.
  static std::uint16_t ChooseLanguageId(std::uint16_t userLangId);
  // The user's language as a Windows language id, from the locale variables.
  static std::uint16_t UserDefaultLangId();
};

TAppInfo* GetAppInfo();
void ReleaseAppInfo();

// "%d.%d.%02d" of major, minor and build, the letter appended unless blank.
AnsiString FormatVersion(std::int32_t number, char letter = ' ');
void SplitVersionNumber(std::int32_t number, std::int32_t& major, std::int32_t& minor, std::int32_t& build);
AnsiString SpacesToUnderscores(const AnsiString& text);
// What the about box shows of the build's version-control keywords: the
// release date of a date keyword ("$Date: 2020-04-14 ... $") as its leading
// blank and ten characters, and the number of a revision keyword
// ("$Revision: 1262 $"). An unfilled keyword ("$Date$", "$Revision$") gives "".
AnsiString ReleaseDateOfKeyword(const AnsiString& keyword);
AnsiString RevisionOfKeyword(const AnsiString& keyword);

// The application's title, the caption of every message box: the product's
// name (message 63020) from the moment the program starts, until the program
// sets another. Safe from any thread.
AnsiString ApplicationTitle();
void SetApplicationTitle(const AnsiString& title);

// Start-up's part: the values of an installed run, the server link, the
// folders and the language. Throws std::runtime_error with the text of message
// 15361 when the folders cannot be prepared; start-up stops then.
void StartUpAppInfo(int argc, const char* const* argv);
// Names the program, as a start does, as the writer of the files it saves:
// the header of every item document (its root element, `app_name`,
// `app_version`). A tool that writes the program's files calls it before it
// saves one, else they name message 0 and version 0 as their writer.
void SetSavedFilesWriter(TAppInfo* info);
