// Application information: the process-wide facts about the running product
// (names, version, language) that start-up fills in and every subsystem reads.
#pragma once

#include "sys/WinTypes.h"

class TAppInfo {
 public:
  AnsiString ProductName;
  int EnvironmentVersion = 0;  // 19000 for version 19.0.00
  // Whether the environment preferences list their Lua configuration.
  bool ShowLuaOptions = false;
  int LanguageId = 0x416;
  int LanguageIndex = 0;

  // Chooses the message language from the user's locale: Portuguese or
  // Spanish read part 0 (Portuguese), every other language part 1 (English).
  void InitLanguage();
  // The product name with blanks as "_", then `suffix`.
  AnsiString MakeProductFileName(const AnsiString& suffix) const;
};

// Created on first use; never null.
TAppInfo* GetAppInfo();
