// Browser help: the help topics of the program, numbered as they are registered.
#pragma once

#include "sys/WinTypes.h"

#include <map>

class TBrowserHelp {
 public:
  // The next topic number (from 1) for a new, non-empty key; 0 for an empty
  // key or one already registered.
  int RegisterTopic(const AnsiString& key);

 private:
  std::map<AnsiString, int> topics_;
  int nextTopic_ = 1;
};

// Created on first use; never null.
TBrowserHelp* GetBrowserHelp();
