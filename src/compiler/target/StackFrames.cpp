#include "compiler/target/StackFrames.h"

#include "compiler/codegen/CNames.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/target/CompBlockList.h"
#include "sys/FileUtils.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "model/ErrorMsgsMan.h"
#include "project/IECPrograms.h"
#include "project/POUElement.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kFrameBeyondStack = 38482;
constexpr int kFrameNearStack = 38483;

void Report(const TCustomXItem* pou, const AnsiString& named, int id, std::int64_t frame, std::int32_t stack,
            int kind) {
  const AnsiString text = MessageTextWith(id, {named, std::to_string(frame), std::to_string(stack)});
  TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(pou->Id), id, AnsiString(), AnsiString(), text, kind);
}

// 2 for a stack the bytes outgrow, 1 for one they take more than half of.
int Verdict(std::int64_t bytes, std::int32_t stack) { return bytes > stack ? 2 : 2 * bytes > stack ? 1 : 0; }

// The deepest path of calls from a POU: the frames' sum along it and the
// POU it calls next on it. Calls are the POUs' used items (recursion was
// refused before the build came here); a POU without a measured frame adds
// none but its callees'.
struct DeepestPath {
  std::int64_t bytes = 0;
  const TCustomXItem* next = nullptr;
};

class CallPaths {
 public:
  explicit CallPaths(const std::unordered_map<const TCustomXItem*, std::int64_t>& frames) : frames_(frames) {}
  const DeepestPath& From(const TCustomXItem* pou) {
    if (const auto known = paths_.find(pou); known != paths_.end()) return known->second;
    // Marked before its callees are followed: a cycle the build missed ends here.
    paths_.emplace(pou, DeepestPath{});
    DeepestPath path;
    const DeepestPath* deepest = nullptr;
    if (const auto* element = dynamic_cast<const TPOUElement*>(pou))
      if (const std::vector<TCustomXItem*>* used = element->UsedItems())
        for (const TCustomXItem* callee : *used) {
          if (!callee || callee == pou || !frames_.count(callee)) continue;
          const DeepestPath& below = From(callee);
          if (!deepest || below.bytes > deepest->bytes) {
            deepest = &below;
            path.next = callee;
          }
        }
    if (deepest) path.bytes = deepest->bytes;
    path.bytes += frames_.at(pou);
    return paths_[pou] = path;
  }
  // The POUs on the deepest path from `pou`, `pou` first.
  std::vector<const TCustomXItem*> Chain(const TCustomXItem* pou) {
    std::vector<const TCustomXItem*> chain;
    for (const TCustomXItem* p = pou; p && chain.size() <= paths_.size(); p = From(p).next) chain.push_back(p);
    return chain;
  }

 private:
  const std::unordered_map<const TCustomXItem*, std::int64_t>& frames_;
  // Stable references: a path's callee's entry is read while the path is made.
  std::unordered_map<const TCustomXItem*, DeepestPath> paths_;
};

}  // namespace

int CheckStackFrames(const AnsiString& buildFolder, const std::vector<TUnitLines>& units, std::int32_t stackBytes,
                     TCompBlockList& blocks) {
  if (stackBytes <= 0) return 0;
  // Every POU's calls are looked up by name, most of them names of no POU
  // (the standard functions, the conversions): through the indexes, never a
  // walk of the POU folder per name.
  const TIECPrograms::TLookupScope indexed;
  // The POUs by the name of their C function.
  std::unordered_map<std::string, TCustomXItem*> byFunction;
  for (int i = 0; i < blocks.Count(); ++i)
    if (TCustomXItem* pou = blocks.GetBlock(i) ? blocks.GetBlock(i)->GetPouItem() : nullptr)
      byFunction.emplace(PouCName(pou->Name, StCodeGenerator::GetLibraryNamespace(pou)), pou);
  bool refused = false;
  // Every POU of the build has a frame, measured or not (0).
  std::unordered_map<const TCustomXItem*, std::int64_t> frames;
  for (const auto& [name, pou] : byFunction) {
    frames.emplace(pou, 0);
    // The calls as the bodies now make them (a list kept from before an
    // edit would follow calls no longer made); a text scanned before is
    // not scanned again.
    if (auto* element = dynamic_cast<TPOUElement*>(pou)) element->RefreshDependencies();
  }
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
      frames[pou->second] = std::max(frames[pou->second], frame);
      if (frame > stackBytes) {
        Report(pou->second, pou->second->Name, kFrameBeyondStack, frame, stackBytes, 0);
        refused = true;
      } else if (2 * frame > stackBytes) {
        Report(pou->second, pou->second->Name, kFrameNearStack, frame, stackBytes, 1);
      }
    }
  }
  // A task runs its program and every call below it on the one stack: the
  // deepest path of calls is judged by the sum of its frames, where that
  // says more than its frames said one by one.
  CallPaths paths(frames);
  for (const auto& [pou, frame] : frames) {
    if (pou->TypeId != kProgramType) continue;
    const DeepestPath path = paths.From(pou);
    if (!path.next) continue;
    const int verdict = Verdict(path.bytes, stackBytes);
    if (verdict == 0) continue;
    const std::vector<const TCustomXItem*> onPath = paths.Chain(pou);
    int worstFrame = 0;
    for (const TCustomXItem* p : onPath) worstFrame = std::max(worstFrame, Verdict(frames.at(p), stackBytes));
    if (verdict <= worstFrame) continue;
    AnsiString chain;
    for (const TCustomXItem* p : onPath) chain += (chain.empty() ? "" : " -> ") + p->Name;
    Report(pou, chain, verdict == 2 ? kFrameBeyondStack : kFrameNearStack, path.bytes, stackBytes, verdict == 2 ? 0 : 1);
    refused = refused || verdict == 2;
  }
  return refused ? kFailureReported : 0;
}
