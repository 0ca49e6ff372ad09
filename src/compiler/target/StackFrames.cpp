#include "compiler/target/StackFrames.h"

#include "compiler/codegen/CNames.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/target/CompBlockList.h"
#include "sys/FileUtils.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "model/ErrorMsgsMan.h"
#include "sys/SysUtils.h"

#include <charconv>
#include <sstream>
#include <string>
#include <unordered_map>

namespace {

constexpr int kFrameBeyondStack = 38482;
constexpr int kFrameNearStack = 38483;

void Report(const TCustomXItem* pou, int id, std::int64_t frame, std::int32_t stack, int kind) {
  const AnsiString text = MessageTextWith(id, {pou->Name, std::to_string(frame), std::to_string(stack)});
  TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(pou->Id), id, AnsiString(), AnsiString(), text, kind);
}

}  // namespace

int CheckStackFrames(const AnsiString& buildFolder, const std::vector<TUnitLines>& units, std::int32_t stackBytes,
                     TCompBlockList& blocks) {
  if (stackBytes <= 0) return 0;
  // The POUs by the name of their C function.
  std::unordered_map<std::string, TCustomXItem*> byFunction;
  for (int i = 0; i < blocks.Count(); ++i)
    if (TCustomXItem* pou = blocks.GetBlock(i) ? blocks.GetBlock(i)->GetPouItem() : nullptr)
      byFunction.emplace(PouCName(pou->Name, StCodeGenerator::GetLibraryNamespace(pou)), pou);
  bool refused = false;
  for (const TUnitLines& unit : units) {
    std::string text;
    if (!ReadFileBytes(buildFolder + ChangeFileExt(ExtractFileName(unit.fileName), ".su"), text)) continue;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t tab = line.find('\t');
      const std::size_t colon = tab == std::string::npos ? std::string::npos : line.rfind(':', tab);
      if (colon == std::string::npos) continue;
      const auto pou = byFunction.find(line.substr(colon + 1, tab - colon - 1));
      if (pou == byFunction.end()) continue;
      std::int64_t frame = 0;
      const char* first = line.data() + tab + 1;
      if (std::from_chars(first, line.data() + line.size(), frame).ec != std::errc()) continue;
      if (frame > stackBytes) {
        Report(pou->second, kFrameBeyondStack, frame, stackBytes, 0);
        refused = true;
      } else if (2 * frame > stackBytes) {
        Report(pou->second, kFrameNearStack, frame, stackBytes, 1);
      }
    }
  }
  return refused ? kFailureReported : 0;
}
