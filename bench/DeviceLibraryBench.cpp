// The device library at a size far beyond the shipped one: 100 families of 20
// models with slot rules, 500 modules of 32 channels. Loading both files
// through the file manager is timed beside plain libxml2 parsing of the same
// files in the same run ("ratio" = ours / libxml2's; the goal is below 3), and
// the queries beside as many look-ups in one hash map ("ratio" likewise).
#include "composition/ItemTypeRegistration.h"
#include "core/ProjectFileManager.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryItems.h"
#include "items/CustomXItem.h"
#include "items/LoadedItems.h"
#include "sys/FileUtils.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"
#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

// The sizes multiply: 100 families of 20 models make 2,000 models, and 500 modules of 32 channels
// make 16,000 channels. Family and model numbers must each fit in one byte, because the query
// benchmark packs them as fam << 8 | m.
constexpr int kFamilies = 100;
constexpr int kModels = 20;
constexpr int kModules = 500;
constexpr int kChannels = 32;
// The order matters, since entry c becomes the class of channel type T plus c in the hardware
// file. Even entries are written with dir 1 and odd ones with 0, and c / 2 + 1 gives io_dim 1 to
// the first two and 2 to the last two.
const char* const kClasses[] = {"TC_DI", "TC_DO", "TC_AI", "TC_AO"};

struct Files {
  std::string software, hardware;
};

const Files& TheFiles() {
  // The lambda runs once, on the first call, so the benchmarks share one pair of files. Each asks
  // for them before its timing loop, which keeps their making out of the figures and registers the
  // item types ahead of the first load.
  static Files files = [] {
    RegisterItemTypes();
    Files f;
    // The process id in the name keeps two runs at the same time from writing over each other's
    // files.
    const std::string dir = std::string(GetTempPath()) + "orv_devlib_bench_" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    f.software = dir + "/lib.fip";
    f.hardware = dir + "/lib.wux";
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ORVANTA app_name=\"Orvanta\" app_version=\"19000\" "
                    "file_class=\"FC.fip\" file_version=\"1000\"><TSoftwareSpec name=\"S\" type=\"50000\" id=\"0\">"
                    "<TDevicesFamilies name=\"F\" type=\"50100\" id=\"0\" version=\"1\" edoc=\"\"><PrivateData>"
                    "<CORE_MODEL_0 core_name=\"CM4\" core_sufix=\"F\" core_sid=\"M4\" firmware_name=\"FW\" core_id=\"1\"/>"
                    "</PrivateData>";
    // Model ids start again at 0 in each family, so only the pair names a model: family 3, model 5
    // is later looked up as 0x0305.
    for (int fam = 0; fam < kFamilies; ++fam) {
      const std::string name = "FAM" + std::to_string(fam);
      s += "<TDevicesFamily name=\"" + name + "\" type=\"50200\" id=\"0\" family_name=\"" + name + "\" family_id=\"" +
           std::to_string(fam) + "\" prod_state=\"PROD\" dev_type=\"PLC\" def_core=\"CM4\" mod_iod_size=\"32\">"
           "<PrivateData><CORE_0 core_name=\"CM4\"/></PrivateData>";
      for (int m = 0; m < kModels; ++m)
        s += "<TDeviceModel name=\"M" + std::to_string(m) + "\" type=\"50300\" id=\"0\" model_name=\"M" +
             std::to_string(m) + "\" model_id=\"" + std::to_string(m) +
             "\" device_slots=\"4\"><PrivateData><CHAN_SPEC_0 chan_name=\"ETH\"/></PrivateData>"
             "<TSlotReference name=\"R\" type=\"50402\" id=\"0\" slot_number=\"0\">"
             "<TIncludeModule name=\"IncludeModule\" type=\"50501\" id=\"0\" ModulesName=\"MOD1\"/>"
             "<TExcludeModule name=\"ExcludeModule\" type=\"50502\" id=\"0\" ModulesName=\"MOD2\"/>"
             "</TSlotReference></TDeviceModel>";
      s += "</TDevicesFamily>";
    }
    s += "</TDevicesFamilies></TSoftwareSpec></ORVANTA>\n";
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before anyone loads it.
    std::ofstream(f.software) << s;

    std::string h = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ORVANTA app_name=\"Orvanta\" app_version=\"19000\" "
                    "file_class=\"FC.wux\" file_version=\"1000\"><THardwareSpec name=\"H\" type=\"51000\" id=\"0\">"
                    "<TDevicesModules name=\"DM\" type=\"51100\" id=\"0\" version=\"1\">";
    // The mid wraps at 256, so it is not unique alone: modules 44 and 300 both get 44. Their
    // families differ, FAM44 and FAM0, and no two of the 500 modules share both mid and family,
    // which lets the query benchmark find each by the pair.
    for (int mod = 0; mod < kModules; ++mod) {
      h += "<TDeviceModule name=\"MOD" + std::to_string(mod) + "\" type=\"51200\" id=\"0\" module_name=\"MOD" +
           std::to_string(mod) + "\" prod_state=\"PROD\" mid=\"" + std::to_string(mod % 256) +
           "\" linked_families_0=\"FAM" + std::to_string(mod % kFamilies) + "\">";
      // Types repeat every four channels, so each module has 8 channels of each type. Channels 0,
      // 4 and so on up to 28 are T0, whose class is TC_DI.
      for (int c = 0; c < kChannels; ++c)
        h += "<TDeviceChannel name=\"C" + std::to_string(c) + "\" type=\"51300\" id=\"0\" channel_type=\"T" +
             std::to_string(c % 4) + "\" order=\"" + std::to_string(c) + "\" chan_id=\"C" + std::to_string(c) +
             "\" c_pin=\"" + std::to_string(c + 1) + "\"/>";
      h += "</TDeviceModule>";
    }
    h += "</TDevicesModules><TChannelClasses name=\"CC\" type=\"51400\" id=\"0\">";
    for (int c = 0; c < 4; ++c)
      h += std::string("<TChannelClass name=\"") + kClasses[c] + "\" type=\"51500\" id=\"0\" dir=\"" +
           std::to_string(c % 2 == 0) + "\" io_dim=\"" + std::to_string(c / 2 + 1) + "\" io_base=\"" +
           std::to_string(c / 2 + 1) + "\"/>";
    h += "</TChannelClasses><TChannelTypes name=\"CT\" type=\"52000\" id=\"0\">";
    for (int c = 0; c < 4; ++c)
      h += "<TChannelType name=\"T" + std::to_string(c) + "\" type=\"52100\" id=\"0\" class_channel=\"" + kClasses[c] +
           "\" prefix=\"P\" desc=\"\"><TChannelSignal name=\"S\" type=\"52200\" id=\"0\" iecvar=\"BOOL\" "
           "i_iecvar=\"BOOL\" addr_prefix=\"IX\"/></TChannelType>";
    h += "</TChannelTypes></THardwareSpec></ORVANTA>\n";
    std::ofstream(f.hardware) << h;
    return f;
  }();
  return files;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Both sides read the same two files within each iteration, so disk cache and machine load weigh
// on them alike. The clock is read by hand because the benchmark's own time covers the two sides
// together.
void BM_LoadLibraryBesideLibxml2(benchmark::State& state) {
  const Files& f = TheFiles();
  double ours = 0, plain = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string* file : {&f.software, &f.hardware}) {
      MessageId rc = 0;
      // The loaded tree belongs to this pointer and is destroyed before t1, so our time includes
      // the freeing, just as the libxml2 side includes xmlFreeDoc.
      std::unique_ptr<TCustomXItem> root(GetProjectFileManager()->LoadItemFile(*file, false, -1, rc));
      if (rc != 0 || !root) state.SkipWithError("library did not load");
    }
    auto t1 = std::chrono::steady_clock::now();
    for (const std::string* file : {&f.software, &f.hardware}) xmlFreeDoc(xmlReadFile(file->c_str(), nullptr, 0));
    auto t2 = std::chrono::steady_clock::now();
    ours += Seconds(t1 - t0);
    plain += Seconds(t2 - t1);
  }
  state.counters["ours_ms"] = benchmark::Counter(ours * 1000 / static_cast<double>(state.iterations()));
  state.counters["libxml2_ms"] = benchmark::Counter(plain * 1000 / static_cast<double>(state.iterations()));
  // Both sums cover the same iterations, so the count cancels out and the ratio needs no division
  // by it.
  state.counters["ratio"] = benchmark::Counter(plain > 0 ? ours / plain : 0);
}
BENCHMARK(BM_LoadLibraryBesideLibxml2)->Unit(benchmark::kMillisecond);

// The library is loaded once, before the loop, so only queries are timed. The look-ups in the map
// then run as often as the queries were counted.
void BM_QueriesBesideHashMap(benchmark::State& state) {
  const Files& f = TheFiles();
  for (const std::string* file : {&f.software, &f.hardware})
    if (GetProjectFileManager()->AddItemFile(*file, false, -1) != 0) state.SkipWithError("library did not load");
  std::unordered_map<int, int> map;
  // Keys are multiples of 7, and the later look-ups must use the same step to hit. The map holds
  // 2,000 + 2,500 = 4,500 entries.
  for (int i = 0; i < kFamilies * kModels + kModules * 5; ++i) map[i * 7] = i;
  double ours = 0, hashed = 0;
  std::int64_t sink = 0;
  int count = 0;
  for (auto _ : state) {
    count = 0;
    auto t0 = std::chrono::steady_clock::now();
    AnsiString family, model;
    // The key holds the family in the high byte and the model in the low one; the largest, family
    // 99 with model 19, is 0x6313 and fits in 16 bits. The two strings are reused for all
    // look-ups.
    for (int fam = 0; fam < kFamilies; ++fam)
      for (int m = 0; m < kModels; ++m, ++count)
        sink += LibraryDeviceNames(static_cast<std::uint16_t>(fam << 8 | m), family, model);
    // The search repeats the file's own rule, family mod % 100 and mid mod % 256. The count rises
    // in the loop header, so a module that is not found still counts as one query.
    for (int mod = 0; mod < kModules; ++mod, ++count) {
      const TDeviceModule* spec = FindModuleSpecById("FAM" + std::to_string(mod % kFamilies), mod % 256);
      if (!spec) continue;
      for (const char* cls : kClasses) {
        sink += spec->CountChannelsOfType(cls) + spec->CalcIoOffset(cls);
        // Two queries ran for this class, so a module that is found adds 1 + 4 * 2 = 9. With all
        // 500 found, the total is 2,000 + 4,500 = 6,500.
        count += 2;
      }
    }
    auto t1 = std::chrono::steady_clock::now();
    // A key outside the filled range is still a timed look-up and adds 0 to the sum.
    for (int i = 0; i < count; ++i) {
      auto it = map.find(i * 7);
      sink += it == map.end() ? 0 : it->second;
    }
    auto t2 = std::chrono::steady_clock::now();
    ours += Seconds(t1 - t0);
    hashed += Seconds(t2 - t1);
  }
  // Using the sum here keeps the compiler from dropping the queries and look-ups whose results go
  // nowhere else.
  benchmark::DoNotOptimize(sink);
  state.counters["queries"] = count;
  state.counters["ratio"] = benchmark::Counter(hashed > 0 ? ours / hashed : 0);
  // The benchmark library may call this function several times while it settles the iteration
  // count, and each call adds both files again, so the loaded items are released at the end.
  FreeLoadedItems();
}
BENCHMARK(BM_QueriesBesideHashMap)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCHMARK_MAIN()
