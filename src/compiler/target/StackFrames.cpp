#include "compiler/target/StackFrames.h"

#include "compiler/codegen/CNames.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/target/CompBlockList.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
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

// The POUs of a build by their place in it, each with its frame (measured
// or not: 0) and the places of the POUs it calls (its used items that the
// build holds): the walks below go by place, not by a look-up per step.
struct BuildPous {
  std::vector<TCustomXItem*> items;
  std::vector<std::int64_t> frames;
  std::vector<std::vector<std::size_t>> callees;
};

// The deepest path of calls from each POU: the frames' sum along it and the
// place of the POU it calls next on it. Calls are the POUs' used items
// (recursion was refused before the build came here).
class CallPaths {
 public:
  explicit CallPaths(const BuildPous& pous)
      : pous_(pous), bytes_(pous.items.size(), 0), next_(pous.items.size(), kNone), state_(pous.items.size(), 0) {}
  std::int64_t Bytes(std::size_t pou) {
    Walk(pou);
    return bytes_[pou];
  }
  // The POUs on the deepest path from `pou`, `pou` first.
  std::vector<std::size_t> Chain(std::size_t pou) {
    Walk(pou);
    std::vector<std::size_t> chain;
    for (std::size_t p = pou; p != kNone && chain.size() <= next_.size(); p = next_[p]) chain.push_back(p);
    return chain;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  void Walk(std::size_t pou) {
    // Marked before its callees are followed: a cycle the build missed ends here.
    if (state_[pou] != 0) return;
    state_[pou] = 1;
    std::int64_t deepest = -1;
    for (const std::size_t callee : pous_.callees[pou]) {
      Walk(callee);
      if (state_[callee] == 2 && bytes_[callee] > deepest) {
        deepest = bytes_[callee];
        next_[pou] = callee;
      }
    }
    bytes_[pou] = std::max<std::int64_t>(deepest, 0) + pous_.frames[pou];
    state_[pou] = 2;
  }

  const BuildPous& pous_;
  std::vector<std::int64_t> bytes_;
  std::vector<std::size_t> next_;
  std::vector<std::uint8_t> state_;  // 0 not walked, 1 being walked, 2 walked
};

}  // namespace

int CheckStackFrames(const AnsiString& buildFolder, const std::vector<TUnitLines>& units, std::int32_t stackBytes,
                     TCompBlockList& blocks) {
  if (stackBytes <= 0) return 0;
  // Every POU's calls are looked up by name, most of them names of no POU
  // (the standard functions, the conversions): through the indexes, never a
  // walk of the POU folder per name.
  const TIECPrograms::TLookupScope indexed;
  BuildPous pous;
  // The POUs by the name of their C function, and by item.
  std::unordered_map<std::string, std::size_t> byFunction;
  std::unordered_map<const TCustomXItem*, std::size_t> placeOf;
  for (int i = 0; i < blocks.Count(); ++i)
    if (TCustomXItem* pou = blocks.GetBlock(i) ? blocks.GetBlock(i)->GetPouItem() : nullptr)
      if (byFunction.emplace(PouCName(pou->Name, StCodeGenerator::GetLibraryNamespace(pou)), pous.items.size()).second) {
        placeOf.emplace(pou, pous.items.size());
        pous.items.push_back(pou);
      }
  pous.frames.assign(pous.items.size(), 0);
  pous.callees.resize(pous.items.size());
  // Both walks read every POU and every unit of the build, 70-90 ms at ten
  // thousand POUs, between a compile's waits and the link's: the window
  // paints between their steps.
  for (std::size_t p = 0; p < pous.items.size(); ++p) {
    PaintWhileBusy();
    auto* element = dynamic_cast<TPOUElement*>(pous.items[p]);
    if (!element) continue;
    // The calls as the bodies now make them (a list kept from before an
    // edit would follow calls no longer made); a text scanned before is
    // not scanned again.
    element->RefreshDependencies();
    if (const std::vector<TCustomXItem*>* used = element->UsedItems())
      for (const TCustomXItem* callee : *used)
        if (const auto at = placeOf.find(callee); at != placeOf.end() && at->second != p)
          pous.callees[p].push_back(at->second);
  }
  bool refused = false;
  for (const TUnitLines& unit : units) {
    PaintWhileBusy();
    std::string text;
    if (!ReadFileBytes(buildFolder + ChangeFileExt(ExtractFileName(unit.fileName), ".su"), text)) continue;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t tab = line.find('\t');
      const std::size_t colon = tab == std::string::npos ? std::string::npos : line.rfind(':', tab);
      if (colon == std::string::npos) continue;
      const auto found = byFunction.find(line.substr(colon + 1, tab - colon - 1));
      if (found == byFunction.end()) continue;
      std::int64_t frame = 0;
      const char* first = line.data() + tab + 1;
      if (std::from_chars(first, line.data() + line.size(), frame).ec != std::errc()) continue;
      const std::size_t p = found->second;
      TCustomXItem* pou = pous.items[p];
      pous.frames[p] = std::max(pous.frames[p], frame);
      if (frame > stackBytes) {
        Report(pou, pou->Name, kFrameBeyondStack, frame, stackBytes, 0);
        refused = true;
      } else if (2 * frame > stackBytes) {
        Report(pou, pou->Name, kFrameNearStack, frame, stackBytes, 1);
      }
    }
  }
  // A task runs its program and every call below it on the one stack: the
  // deepest path of calls is judged by the sum of its frames, where that
  // says more than its frames said one by one.
  CallPaths paths(pous);
  for (std::size_t p = 0; p < pous.items.size(); ++p) {
    TCustomXItem* pou = pous.items[p];
    if (pou->TypeId != kProgramType) continue;
    const std::int64_t bytes = paths.Bytes(p);
    const int verdict = Verdict(bytes, stackBytes);
    if (verdict == 0) continue;
    const std::vector<std::size_t> onPath = paths.Chain(p);
    if (onPath.size() < 2) continue;
    int worstFrame = 0;
    for (const std::size_t on : onPath) worstFrame = std::max(worstFrame, Verdict(pous.frames[on], stackBytes));
    if (verdict <= worstFrame) continue;
    AnsiString chain;
    for (const std::size_t on : onPath) chain += (chain.empty() ? "" : " -> ") + pous.items[on]->Name;
    Report(pou, chain, verdict == 2 ? kFrameBeyondStack : kFrameNearStack, bytes, stackBytes, verdict == 2 ? 0 : 1);
    refused = refused || verdict == 2;
  }
  return refused ? kFailureReported : 0;
}
