#include "compiler/target/CompBlockList.h"
#include "compiler/codegen/CNames.h"

#include "project/CCode.h"

#include "compiler/target/TargetBuildHooks.h"
#include "core/ContentDigest.h"
#include "core/LineFeeds.h"
#include "items/CustomXItem.h"
#include "project/CodeImplem.h"
#include "project/POUElement.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr int kNoGeneratedText = 35155;
constexpr int kSaveFailed = 35156;

std::unique_ptr<TCompBlockList>& ListSingleton() {
  static std::unique_ptr<TCompBlockList> list;
  return list;
}

}  // namespace

TCompBlock::TCompBlock(ItemId codeItemId, int flags) : TCompBlock(FindItemById(codeItemId), flags) {
  FCodeItemId = codeItemId;
}

TCompBlock::TCompBlock(TCustomXItem* codeItem, int flags)
    : FCodeItemId(codeItem ? codeItem->Id : 0), FFlags(flags) {
  FCodeItem = dynamic_cast<TCodeImplem*>(codeItem);
  if (FCodeItem) {
    FPou = dynamic_cast<TPOUElement*>(FCodeItem->Parent);
    if (FPou) FVariables = FPou->GetVariables();
  }
}

TCompBlock::~TCompBlock() = default;

int TCompBlock::Generate(int, int) {
  if (!FCodeItem || !FPou) return -1;
  const TDeclaringScope scope(FPou);
  TCompBlockList* list = TCompBlockList::Instance();
  FFirstLine = list->LineCounter();
  list->LinesMoved();
  const int r = FCodeItem->WriteCodeBlock(this);
  FLastLine = list->LineCounter();
  return r;
}

void TCompBlock::PrefetchGeneration(int step) const {
  // No casts and no calls: the walk asks this of several blocks for every
  // block it generates, where a cast of each child cost more than the reads
  // it spared.
  switch (step) {
    // A field may straddle two lines: both its ends are asked for.
    case 0:
      __builtin_prefetch(&FCodeItem);
      __builtin_prefetch(&FPou);
      break;
    case 1:
      if (FPou) __builtin_prefetch(&FPou->Children);
      if (FCodeItem) {
        const AnsiString* source = &FCodeItem->Texts.Source;
        __builtin_prefetch(source);
        __builtin_prefetch(reinterpret_cast<const char*>(source + 1) - 1);
      }
      break;
    case 2:
      if (FPou && FPou->Children) __builtin_prefetch(FPou->Children.get());
      if (FCodeItem) {
        const AnsiString& source = FCodeItem->Texts.Source;
        for (std::size_t at = 0; at < source.size() && at < 256; at += 64) __builtin_prefetch(source.data() + at);
      }
      break;
    case 3:
      if (FPou && FPou->Children && !FPou->Children->empty()) __builtin_prefetch(FPou->Children->data());
      break;
    default:
      if (FPou && FPou->Children)
        for (const TCustomXItem* child : *FPou->Children)
          if (child) __builtin_prefetch(&child->TypeId);
      break;
  }
}

AnsiString TCompBlock::GetPouName() { return FPou ? FPou->GetCName() : AnsiString(); }
TCustomXItem* TCompBlock::GetPouItem() { return FPou; }
TCustomXItem* TCompBlock::GetVarListItem() { return FVariables; }

AnsiString TCompBlock::GetCPrototype() {
  const TDeclaringScope scope(FPou);
  return FPou ? BuildCPrototype(FVariables, FPou->GetCName()) : AnsiString();
}

AnsiString TCompBlock::GetCDefinitionHead() {
  const TDeclaringScope scope(FPou);
  return FPou ? BuildCPrototype(FVariables, FPou->GetCName(), kHeadStBody) : AnsiString();
}

AnsiString TCompBlock::GetCBodyHead() {
  const TDeclaringScope scope(FPou);
  return FPou ? BuildCPrototype(FVariables, FPou->GetCName(), kHeadCBody) : AnsiString();
}


void TCompBlock::AppendOutput(const AnsiString& text) { TCompBlockList::Instance()->WriteText(text); }
int TCompBlock::OutputLineCount() { return TCompBlockList::Instance()->LineCounter(); }
void TCompBlock::SetCodeStartLine(int offset) { FCodeStartLine = TCompBlockList::Instance()->LineCounter() + offset; }
void TCompBlock::SetCodeEndLine(int offset) { FCodeEndLine = TCompBlockList::Instance()->LineCounter() + offset; }

void TCompBlock::SetSourceLines(const std::vector<TSourceLineMark>& marks) {
  const int first = TCompBlockList::Instance()->LineCounter();
  FSourceLines = marks;
  for (TSourceLineMark& mark : FSourceLines) mark.outputLine += first;
}

bool TCompBlock::SourcePosition(int fileLine, int& line, int& column) const {
  // The last mark at or before the line; of several on one line the last
  // written, which is the innermost statement.
  const auto after = std::upper_bound(FSourceLines.begin(), FSourceLines.end(), fileLine,
                                      [](int l, const TSourceLineMark& m) { return l < m.outputLine; });
  if (after == FSourceLines.begin()) return false;
  const TSourceLineMark& mark = *std::prev(after);
  if (mark.line <= 0) return false;
  line = mark.line;
  column = mark.column;
  return true;
}

TCompBlockList::TCompBlockList() = default;
TCompBlockList::~TCompBlockList() = default;

TCompBlockList* TCompBlockList::Instance() {
  auto& p = ListSingleton();
  if (!p) {
    p = std::make_unique<TCompBlockList>();
    // The POUs' block generation reaches the build's list through this hook.
    SetCompBlockList(p.get());
    InstallTargetBuildHooks();
  }
  return p.get();
}

TCompBlockList* TCompBlockList::Current() { return ListSingleton().get(); }

void TCompBlockList::Release() {
  auto& p = ListSingleton();
  if (!p) return;
  if (CompBlockList() == p.get()) SetCompBlockList(nullptr);
  p.reset();
}

void TCompBlockList::AddBlock(ItemId codeItemId, int flags) {
  blocks_.push_back(std::make_unique<TCompBlock>(codeItemId, flags));
  indexed_ = false;
  linesIndexed_ = false;
}

void TCompBlockList::AddBodyBlock(TCustomXItem* codeBody, int flags) {
  // Every POU of the build comes here with its body in hand; finding it again
  // by id was a miss of the cache in the project's whole table for each.
  blocks_.push_back(std::make_unique<TCompBlock>(codeBody, flags));
  indexed_ = false;
  linesIndexed_ = false;
}

TCompBlock* TCompBlockList::GetBlock(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  return blocks_[static_cast<std::size_t>(index)].get();
}

TCompBlock* TCompBlockList::FindBlock(const AnsiString& cName) const {
  // Every user-typed variable of the build asks; a walk over all blocks per
  // question made the header writer quadratic.
  if (!indexed_) {
    byName_.clear();
    for (const auto& b : blocks_)
      if (b->FPou) byName_.emplace(b->GetPouName(), b.get());
    indexed_ = true;
  }
  const auto it = byName_.find(std::string_view(cName));
  return it == byName_.end() ? nullptr : it->second;
}

// Frees `items` from the back, the window painting between every `slice` of
// them: a build's end frees every block and its texts, 60-100 ms at ten
// thousand POUs with 20,000 globals, with nothing else to show for it. The
// list is empty before the first paint, so what a paint reads finds none of
// them.
namespace {

template <class T>
void FreePainting(std::vector<T>& items, std::size_t slice) {
  std::vector<T> going;
  going.swap(items);
  while (!going.empty()) {
    if (going.size() % slice == 0) PaintWhileBusy();
    going.pop_back();
  }
}

}  // namespace

void TCompBlockList::ClearBlocks() {
  indexed_ = false;
  linesIndexed_ = false;
  FreePainting(blocks_, 64);
  declarations_.Clear();
  ClearText();
}

void TCompBlockList::WriteText(AnsiString text) {
  // A body's C is a large part of the file: its line feeds are counted
  // sixteen bytes at a time.
  lineCounter_ += static_cast<int>(CountLineFeeds(text.data(), text.size())) + 1;
  text_.push_back(std::move(text));
}

void TCompBlockList::ReleaseText(std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < std::min(to, text_.size()); ++i) AnsiString().swap(text_[i]);
}

void TCompBlockList::ClearText() {
  lineCounter_ = 1;
  FreePainting(text_, 256);
}

int TCompBlockList::SaveText(const AnsiString& fileName, const AnsiString& lineBreak) const {
  std::vector<const AnsiString*> entries;
  entries.reserve(text_.size());
  for (const AnsiString& entry : text_) entries.push_back(&entry);
  return SaveEntries(fileName, entries, lineBreak);
}

namespace {
// A file of C is thousands of small entries: they are gathered into blocks
// of the buffer, each written with one system call and digested with one
// call of the hash, whose cost a call is more than a small entry's bytes.
int WriteEntries(TReplacingFile& file, const std::vector<const AnsiString*>& entries, const AnsiString& lineBreak,
                 char* buffer, std::size_t bufferSize, TContentDigester* digest) {
  if (!file.IsOpen()) return kSaveFailed;
  std::size_t used = 0;
  const auto flush = [&]() {
    if (digest) digest->Add(std::string_view(buffer, used));
    const bool written = file.Write(buffer, used);
    used = 0;
    return written;
  };
  const auto append = [&](const char* data, std::size_t size) {
    while (size > 0) {
      if (used == bufferSize && !flush()) return false;
      const std::size_t part = std::min(size, bufferSize - used);
      std::memcpy(buffer + used, data, part);
      used += part;
      data += part;
      size -= part;
    }
    return true;
  };
  for (const AnsiString* entry : entries)
    if (!append(entry->data(), entry->size()) || !append(lineBreak.data(), lineBreak.size())) return kSaveFailed;
  if (used > 0 && !flush()) return kSaveFailed;
  return file.Commit() ? 0 : kSaveFailed;
}
constexpr std::size_t kEntriesBuffer = 64 * 1024;
}  // namespace

int TCompBlockList::SaveEntries(const AnsiString& fileName, const std::vector<const AnsiString*>& entries,
                                const AnsiString& lineBreak, TContentDigester* digest) {
  if (entries.empty()) return kNoGeneratedText;
  const std::unique_ptr<char[]> buffer(new char[kEntriesBuffer]);
  TReplacingFile file(fileName);
  return WriteEntries(file, entries, lineBreak, buffer.get(), kEntriesBuffer, digest);
}

int TCompBlockList::SaveEntriesIn(const THeldFolder& folder, const AnsiString& folderName, const AnsiString& name,
                                  const std::vector<const AnsiString*>& entries, const AnsiString& lineBreak,
                                  TFilePlacing placing, TContentDigester* digest) {
  if (entries.empty()) return kNoGeneratedText;
  const std::unique_ptr<char[]> buffer(new char[kEntriesBuffer]);
  TReplacingFileAt file(folder, name, 0666, folderName, placing);
  return WriteEntries(file, entries, lineBreak, buffer.get(), kEntriesBuffer, digest);
}

bool TCompBlockList::IsUserCodeLine(int line) const {
  for (const auto& b : blocks_)
    if (b->FCodeItem && line >= b->FFirstLine && line < b->FLastLine) return b->FCodeItem->IsOfType(kCCodeType);
  return false;
}

TCompBlock* TCompBlockList::FindBlockOfLine(int& line) const {
  // A line before a block belongs to the POU block before it; a block whose
  // code body is gone holds no lines. Every message of a build asks, so the
  // blocks are searched through their first lines, not walked.
  // Text written since (a generation going on while the first units'
  // messages are read) may have moved blocks as well.
  if (!linesIndexed_ || linesIndexedAt_ != lineCounter_) {
    lineIndex_.clear();
    unsigned highest = 0;
    for (const auto& b : blocks_) {
      if (!b->FPou) continue;
      // The running highest first line: the first block past the line is
      // the first whose running highest is past it, in any order of blocks.
      highest = std::max(highest, static_cast<unsigned>(b->FFirstLine));
      lineIndex_.emplace_back(highest, b.get());
    }
    linesIndexed_ = true;
    linesIndexedAt_ = lineCounter_;
  }
  const auto past = std::upper_bound(lineIndex_.begin(), lineIndex_.end(), static_cast<unsigned>(line),
                                     [](unsigned l, const std::pair<unsigned, TCompBlock*>& e) { return l < e.first; });
  if (past == lineIndex_.begin()) return nullptr;
  const TCompBlock* chosen = std::prev(past)->second;
  // 64-bit so that a huge line number from a tool cannot overflow.
  const long long mapped = static_cast<long long>(line) - (static_cast<long long>(chosen->FCodeEndLine) - 1);
  line = static_cast<int>(std::clamp<long long>(mapped, INT32_MIN, INT32_MAX));
  return mapped > 0 ? const_cast<TCompBlock*>(chosen) : nullptr;
}
