#include "formats/SymbolFiles.h"

#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/AppSupportBatch.h"
#include "core/MessageTexts.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"

#include <cctype>

namespace {

constexpr int kValueChars = 18;
constexpr int kFileNotFound = 35003;
// A link of a project the size of ours finishes in seconds; the minute only
// guards against a tool that never ends.
constexpr int kSymbolMapTimeout = 60;

AnsiString g_symbolMapTool;

}  // namespace

void SetSymbolMapToolPath(const AnsiString& path) { g_symbolMapTool = path; }

int ParseSymbolValue(const AnsiString& line, std::int32_t& address, std::uint16_t& size) {
  const auto sep = line.find(" = ");
  if (sep == AnsiString::npos) return -1;
  // The separator's three characters and the "0x" prefix are skipped unread.
  const AnsiString value = sep + 5 < line.size() ? line.substr(sep + 5, kValueChars) : AnsiString();
  address = 0;
  size = 0;
  // "%x%d" by hand: the library's conversions have no defined result for
  // digits beyond the type, and a file's value may hold any number of them.
  std::size_t i = 0;
  const auto blanks = [&] {
    while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r'))) ++i;
  };
  blanks();
  std::uint32_t a = 0;
  const std::size_t hexStart = i;
  for (; i < value.size() && std::isxdigit(static_cast<unsigned char>(value[i])); ++i) {
    const char c = value[i];
    a = a * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  if (i == hexStart) return -1;
  address = static_cast<std::int32_t>(a);
  blanks();
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  std::uint32_t sz = 0;
  const std::size_t decStart = i;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) sz = sz * 10 + static_cast<std::uint32_t>(value[i] - '0');
  if (i > decStart) size = static_cast<std::uint16_t>((negative ? 0u - sz : sz) & 0xFFFFu);
  return 0;
}

std::int32_t FindSymbolAddress(const TStrings* list, const AnsiString& name) {
  if (!list) return -1;
  int low = 0;
  int high = list->Count() - 1;
  while (low <= high) {
    const int middle = low + (high - low) / 2;
    const AnsiString line = list->Strings(middle);
    const auto sep = line.find(" = ");
    if (sep == AnsiString::npos) return -1;
    const int c = name.compare(0, AnsiString::npos, line, 0, sep);
    if (c < 0) {
      high = middle - 1;
    } else if (c > 0) {
      low = middle + 1;
    } else {
      std::int32_t address = -1;
      std::uint16_t size = 0;
      return ParseSymbolValue(line, address, size) == 0 ? address : -1;
    }
  }
  return -1;
}

AnsiString SplitSymbolLine(const AnsiString& line, std::int32_t& address, std::uint16_t& size) {
  address = -1;
  const auto sep = line.find(" = ");
  if (sep == AnsiString::npos) return AnsiString();
  std::size_t b = 0, e = sep;
  while (b < e && static_cast<unsigned char>(line[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(line[e - 1]) <= ' ') --e;
  const AnsiString name = line.substr(b, e - b);
  if (ParseSymbolValue(line, address, size) != 0) address = -1;
  return name;
}

int ExtractMapSymbols(AnsiString mapFile, TStringList* functionList, TStringList* objectList) {
  const AnsiString fsy = ChangeFileExt(mapFile, ".fsy");
  const AnsiString osy = ChangeFileExt(mapFile, ".osy");
  const AnsiString res = ChangeFileExt(mapFile, ".res");
  const AnsiString bat = ChangeFileExt(mapFile, ".bat");
  const AnsiString marker = ExtractFilePath(res) + "dmy_" + ExtractFileName(res);

  const AnsiString tool = g_symbolMapTool.empty() ? GetExeFolder() + "orv-symmap" : g_symbolMapTool;
  const std::vector<AnsiString> batch = {
      QuotedBatchArgument(tool) + " -m " + QuotedBatchArgument(mapFile) + " -f " + QuotedBatchArgument(fsy) +
          " -o " + QuotedBatchArgument(osy),
      "echo %ERRORLEVEL% > " + QuotedBatchArgument(res), "del " + QuotedBatchArgument(marker)};
  if (const int refused = SaveBatchFile(bat, batch)) return refused;

  const int rc = ExplainToolStart(GetAppSupport()->RunBatchFile(bat, res, kSymbolMapTimeout), res, tool);
  if (rc != 0) return rc;
  // A tool that ended with 0 and still left a list missing is reported by
  // the list's name; the caller's lists stay as they were.
  TStringList functions, objects;
  for (const auto& [list, file] : {std::pair{&functions, &fsy}, std::pair{&objects, &osy}}) {
    try {
      list->LoadFromFile(*file);
    } catch (const std::exception&) {
      SetMessageParam(0, *file);
      return kFileNotFound;
    }
  }
  if (functionList) functionList->Assign(functions);
  if (objectList) objectList->Assign(objects);
  return 0;
}
