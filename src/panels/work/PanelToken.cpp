#include "panels/work/PanelToken.h"

#include <cerrno>
#include <cstdlib>
#include <string>

AnsiString PanelTokenPrefix(TPayloadToken token) { return "L" + std::to_string(token) + ";"; }

bool SplitPanelToken(const AnsiString& params, TPayloadToken& token, AnsiString& rest) {
  token = 0;
  rest = params;
  const auto end = params.find(';');
  if (params.size() < 3 || params[0] != 'L' || end == AnsiString::npos || end < 2) return false;
  for (std::size_t i = 1; i < end; ++i)
    if (params[i] < '0' || params[i] > '9') return false;
  errno = 0;
  const unsigned long long value = std::strtoull(params.c_str() + 1, nullptr, 10);
  if (errno == ERANGE) return false;
  token = value;
  rest = params.substr(end + 1);
  return true;
}
