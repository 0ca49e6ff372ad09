#include "core/BrowserHelp.h"

TBrowserHelp* GetBrowserHelp() {
  static TBrowserHelp help;
  return &help;
}

int TBrowserHelp::RegisterTopic(const AnsiString& key) {
  if (key.empty() || topics_.count(key)) return 0;
  const int topic = nextTopic_++;
  topics_.emplace(key, topic);
  return topic;
}
