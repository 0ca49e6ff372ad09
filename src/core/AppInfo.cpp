#include "core/AppInfo.h"

#include "core/MessageTexts.h"

#include <algorithm>
#include <cstdlib>
#include <string>

TAppInfo* GetAppInfo() {
  static TAppInfo info;
  return &info;
}

namespace {

// The primary language of the user's locale, as the first two letters of
// LC_ALL, LC_MESSAGES or LANG (the first one set), lower case.
AnsiString UserLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      AnsiString s(v, std::min<std::size_t>(2, std::char_traits<char>::length(v)));
      for (char& c : s) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
      return s;
    }
  }
  return AnsiString();
}

}  // namespace

void TAppInfo::InitLanguage() {
  const AnsiString lang = UserLanguage();
  if (lang == "pt" || lang == "es") {
    LanguageId = 0x416;
    LanguageIndex = 0;
  } else {
    LanguageId = 0x409;
    LanguageIndex = 1;
  }
  SetMessageLanguageFallback(true);
  SetMessageLanguage(LanguageIndex);
}

AnsiString TAppInfo::MakeProductFileName(const AnsiString& suffix) const {
  AnsiString name = ProductName;
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  return name + suffix;
}
