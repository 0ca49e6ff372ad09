// The application code file at full size: an image of 1 MiB in two blocks,
// 10,000 constants and 5,000 I/O references. (1) the Intel HEX writer and the
// two-pass reader over the 1 MiB, in MB/s; (2) save and load of the whole
// item through the project file manager, packed and plain, beside a load of
// the tables with one private-data search per index (what a per-entry lookup
// would cost), reported as the ratio of the two loads.
#include "composition/ItemTypeRegistration.h"
#include "core/ProjectFileManager.h"
#include "devices/AppDeviceCode.h"
#include "formats/IntelHex.h"
#include "items/CustomXItem.h"
#include "items/XmlValues.h"
#include "sys/FileUtils.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr std::int32_t kImageSize = 1 << 20;

const std::vector<std::uint8_t>& Image() {
  static const std::vector<std::uint8_t> image = [] {
    std::vector<std::uint8_t> v(kImageSize);
    std::mt19937 rng(3);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
  }();
  return image;
}

const AnsiString& ImageHex() {
  static const AnsiString text = BufferToIntelHex(Image().data(), 0, 0, kImageSize);
  return text;
}

void BM_BufferToIntelHex(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BufferToIntelHex(Image().data(), 0, 0, kImageSize));
  state.SetBytesProcessed(state.iterations() * kImageSize);
}
BENCHMARK(BM_BufferToIntelHex)->Unit(benchmark::kMillisecond);

void BM_IntelHexToBuffer(benchmark::State& state) {
  // One fill of a buffer of the image's size: the size query of 1 MiB is
  // refused (its capacity is one byte less), and callers of blocks this
  // large size the buffer from the block length.
  std::vector<std::uint8_t> out(kImageSize);
  for (auto _ : state) {
    std::uint32_t start = 0;
    std::int32_t size = kImageSize, entry = 0;
    if (IntelHexToBuffer(ImageHex(), out.data(), &start, &size, &entry) != 0) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(state.iterations() * kImageSize);
}
BENCHMARK(BM_IntelHexToBuffer)->Unit(benchmark::kMillisecond);

struct Files {
  Files() {
    RegisterItemTypes();
    packed = folder.File("Res.dbc");
    plain = folder.File("Res_DBC.xml");
  }
  TTempFolder folder{"orvbench"};
  AnsiString packed, plain;
};

Files& TheFiles() {
  static Files files;
  return files;
}

std::unique_ptr<TAppDeviceCode> BigImage() {
  auto image = std::make_unique<TAppDeviceCode>("Res", kAppDeviceCodeType, 13);
  image->SetHeader(20, 4, 0x1201, 0x0843, 1205, 9);
  image->Header.used_blocks = 2;
  for (int b = 0; b < 2; ++b) {
    DeviceCodeBlock& block = image->Header.blocks[b];
    block.block_type = 10, block.cont_dest = 1, block.block_len = kImageSize / 2;
    block.HEX_BLOCK = BufferToIntelHex(Image().data() + b * (kImageSize / 2), 0, 0, kImageSize / 2);
  }
  for (int i = 0; i < 10000; ++i)
    image->Symbols.ConstSymbols.push_back({"RES.C" + std::to_string(i), "INT", std::to_string(i)});
  for (int i = 0; i < 5000; ++i)
    image->Symbols.IoRefSymbols.push_back({"IO" + std::to_string(i), "WORD", std::to_string(2 * i)});
  return image;
}

void BM_SaveItem(benchmark::State& state) {
  const bool packed = state.range(0) != 0;
  auto image = BigImage();
  const AnsiString& name = packed ? TheFiles().packed : TheFiles().plain;
  for (auto _ : state)
    if (image->SaveToFile(name, packed) != 0) state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveItem)->Arg(1)->Arg(0)->ArgName("packed")->Unit(benchmark::kMillisecond);

double g_loadSeconds = 0;

void BM_LoadItem(benchmark::State& state) {
  const bool packed = state.range(0) != 0;
  const AnsiString& name = packed ? TheFiles().packed : TheFiles().plain;
  if (BigImage()->SaveToFile(name, packed) != 0) state.SkipWithError("save failed");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int error = 0;
    auto item = LoadDeviceCodeFile(name, packed, error);
    if (!item) state.SkipWithError("load failed");
  }
  if (!packed && state.iterations())
    g_loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
}
BENCHMARK(BM_LoadItem)->Arg(1)->Arg(0)->ArgName("packed")->Unit(benchmark::kMillisecond);

// The same plain document, parsed, with the two tables read by one
// FindPrivateData per index.
void BM_LoadTablesPerIndexSearch(benchmark::State& state) {
  if (BigImage()->SaveToFile(TheFiles().plain, false) != 0) state.SkipWithError("save failed");
  const std::string path = ToOsPath(TheFiles().plain);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    xmlNodePtr item = xmlDocGetRootElement(doc)->children;
    while (item && item->type != XML_ELEMENT_NODE) item = item->next;
    TIOVarInfos consts, iorefs;
    for (auto [prefix, table] : {std::pair{"CONST_", &consts}, std::pair{"IOREF_", &iorefs}}) {
      for (int i = 0;; ++i) {
        _xmlNode* e = FindPrivateData(item, (prefix + std::to_string(i)).c_str());
        if (!e) break;
        TIOVarInfo info;
        XmlReadStringAttr(e, "sym_name", info.symbolName);
        XmlReadStringAttr(e, "type_name", info.typeName);
        XmlReadStringAttr(e, "value", info.value);
        table->push_back(std::move(info));
      }
    }
    benchmark::DoNotOptimize(consts.size() + iorefs.size());
    xmlFreeDoc(doc);
  }
  const double perIndex = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                          static_cast<double>(state.iterations() ? state.iterations() : 1);
  if (g_loadSeconds > 0) state.counters["plain_load_over_per_index"] = g_loadSeconds / perIndex;
}
BENCHMARK(BM_LoadTablesPerIndexSearch)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCHMARK_MAIN()
