// Another compiler's own cases, each an ST program and the values it says its
// variables hold after one scan, built into our project items and run on the
// device: every value is compared. The cases come from a file the converter
// in tests/compiler/peers writes (ORV_PEER_CASES names it); without it the
// test has no rows. A case that shows one of our faults is kept as a row of
// the Cross test of its kind, where it runs without the peer.
#include "DeviceRunSupport.h"

#include "project/Function.h"
#include "stdlib/StdLibTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

using namespace buildtest;

namespace {

// Records stay in file order, which carries meaning: a type's members and a POU's variables follow
// the record that opens it. Field 0 is the record's kind and the rest go by position. The test
// indexes them unchecked, so a line must carry all the fields its kind uses, empty ones included.
struct PeerCase {
  std::string name;
  std::vector<std::vector<std::string>> records;
};

// \n becomes CR LF, \t a tab, and any other escaped character stands for itself, so a doubled
// backslash gives one. A lone backslash at the very end is kept.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    out += c == 'n' ? std::string("\r\n") : c == 't' ? std::string("\t") : std::string(1, c);
  }
  return out;
}

// An unset or empty variable, or a file that cannot be opened, gives an empty list. Records before
// the first C line are dropped.
std::vector<PeerCase> LoadCases() {
  std::vector<PeerCase> cases;
  const char* file = std::getenv("ORV_PEER_CASES");
  if (!file || !*file) return cases;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    // The line is cut at its raw tabs first and each field unescaped after, so an escaped tab in a
    // body never splits it. An empty line still yields one empty field, so fields[0] exists, and a
    // trailing tab yields an empty last field.
    for (std::size_t at = 0;;) {
      const std::size_t tab = line.find('\t', at);
      fields.push_back(Unescape(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at)));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    if (fields[0] == "C")
      cases.push_back({fields.at(1), {}});
    else if (!cases.empty())
      cases.back().records.push_back(fields);
  }
  return cases;
}

// Read once, on the first call. The index list, the test names and the test body share this one
// vector, so an index means the same case in all three.
const std::vector<PeerCase>& Cases() {
  static const std::vector<PeerCase> cases = LoadCases();
  return cases;
}

// The key form of names in asserted, baseOf and mainVars. The cast to unsigned char is needed
// because toupper is undefined for negative char values.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::uint8_t ScopeOf(const std::string& s) {
  if (s == "I") return VarScope::Input;
  if (s == "O") return VarScope::Output;
  if (s == "IO") return VarScope::InOut;
  if (s == "T") return VarScope::Temp;
  if (s == "E") return VarScope::External;
  if (s == "G") return VarScope::Global;
  return VarScope::Local;
}

class CrossPeerCases : public DeviceBuildTest, public testing::WithParamInterface<std::size_t> {
 protected:
  void SetUp() override {
    DeviceBuildTest::SetUp();
    // A skip or a fatal failure in the base's SetUp returns from that function only, so it has to
    // be asked for here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(stdlibtest::RepositoryWithStandardLibrary()->FindChildByName("IEC_Standard"), nullptr);
    TLibsCache::DiscardCurrent();
  }
  // The elementary type a variable of `type` holds, through the case's own
  // direct, subrange and enumerated types.
  std::map<std::string, std::string> baseOf;

  // With B8 over U4 and U4 over UDINT, B8 leads to U4 and then to UDINT, where TypeCode knows the
  // name. Structures and arrays are not entered in baseOf and give an empty string. The limit of 8
  // steps ends a chain that loops.
  std::string Elementary(const std::string& type) const {
    std::string t = Upper(type);
    for (int depth = 0; depth < 8 && !TIECDataDef::TypeCode(t); ++depth) {
      const auto it = baseOf.find(t);
      if (it == baseOf.end()) return "";
      t = it->second;
    }
    return t;
  }
};

TEST_P(CrossPeerCases, ValuesAsThePeerAsserts) {
  const PeerCase& c = Cases()[GetParam()];
  SCOPED_TRACE(c.name);
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  // Gathered ahead of the main pass, because where a V record's variable is declared depends on
  // whether an X or W record, possibly later in the file, names it.
  std::set<std::string> asserted;
  for (const auto& r : c.records)
    if (r[0] == "X" || r[0] == "W") asserted.insert(Upper(r[1]));

  TDataType* type = nullptr;
  TCustomXItem* pou = nullptr;
  std::vector<std::string> topGlobals;  // the peer's globals every POU sees
  std::vector<std::pair<std::string, std::string>> topGlobalTypes;
  std::vector<bool> topGlobalConstant;
  // W and X records find their variable's type here. Only the main program's variables and the
  // globals are entered, so a record naming a block's inner variable fails the test.
  std::map<std::string, std::pair<std::string, std::string>> mainVars;  // name: type, dimension
  std::vector<TCustomXItem*> pous;
  for (const auto& r : c.records) {
    const std::string& kind = r[0];
    if (kind == "T") {
      const std::string& d = r[1];
      const std::string& name = r[2];
      type = AddDataType(name, d == "D" ? 0 : d == "R" ? 1 : d == "E" ? 2 : d == "A" ? 3 : 4);
      if (d == "D") {
        type->Def.dt_direct_iec = r[3];
        type->Def.dt_direct_i_val = r[4];
        baseOf[Upper(name)] = r[3];
      } else if (d == "R") {
        type->Def.dt_sub_iec = TIECDataDef::TypeCode(r[3]);
        type->Def.dt_sub_min_val = std::stoll(r[4]);
        type->Def.dt_sub_max_val = std::stoll(r[5]);
        type->Def.dt_sub_i_val = r[6];
        baseOf[Upper(name)] = r[3];
      } else if (d == "E") {
        type->Def.dt_enum_iec = r[3].empty() ? 0 : TIECDataDef::TypeCode(r[3]);
        type->Def.dt_enun_i_val = r[4];
        // An enumeration with no stated base is read back as an INT.
        baseOf[Upper(name)] = r[3].empty() ? "INT" : r[3];
      } else if (d == "A") {
        type->Def.dt_array_type = r[3];
        type->Def.dt_array_dim = r[4];
        type->Def.dt_array_i_val = r[5];
      }
    } else if (kind == "M") {
      type->Def.Members.push_back({r[1], r[2], r[3], r[4], "", ""});
    } else if (kind == "I") {
      type->Def.EnumItems.push_back({r[1], r[2], ""});
    } else if (kind == "P") {
      if (r[1] == "PROGRAM") {
        pou = mainProgram;
      } else if (r[1] == "FUNCTION") {
        const int code = TIECDataDef::TypeCode(Elementary(r[3]));
        // AddPou takes a type code, so a return type of the case's own is reduced to its
        // elementary type; its T record must therefore come before this P.
        pou = AddPou(r[2], kFunctionType, "", code);
      } else {
        pou = AddPou(r[2], kFunctionBlockType, "");
      }
      pous.push_back(pou);
    } else if (kind == "V") {
      const std::string& name = r[2];
      const std::uint8_t scope = ScopeOf(r[1]);
      const bool constant = r[6] == "1";
      if (!pou) {
        DeclareIn(globals, name, VarScope::Global, r[3], r[5], constant, r[4]);
        topGlobals.push_back(name);
        topGlobalTypes.push_back({r[3], r[4]});
        topGlobalConstant.push_back(constant);
      } else if (pou == mainProgram && scope == VarScope::Local && asserted.count(Upper(name))) {
        // What the test reads stands in the resource, the program's own
        // through its external.
        DeclareIn(globals, name, VarScope::Global, r[3], r[5], constant, r[4]);
        // The start value is left empty here because the global just declared carries it.
        DeclareIn(VarsOf(pou), name, VarScope::External, r[3], "", constant, r[4]);
      } else {
        DeclareIn(VarsOf(pou), name, scope, r[3], r[5], constant, r[4]);
      }
      if (pou == mainProgram || !pou) mainVars[Upper(name)] = {r[3], r[4]};
    } else if (kind == "B") {
      SetBodyOf(pou, r[1]);
    }
  }
  // The peer's globals are seen by every block without a declaration.
  for (TCustomXItem* p : pous) {
    if (p->IsOfType(kFunctionType)) continue;
    // Done after all records are read, so a POU's own variable of the same name is already there,
    // and it then hides the global.
    for (std::size_t k = 0; k < topGlobals.size(); ++k)
      if (!VarsOf(p).FindVar(topGlobals[k].c_str(), true))
        DeclareIn(VarsOf(p), topGlobals[k], VarScope::External, topGlobalTypes[k].first, "", topGlobalConstant[k],
                  topGlobalTypes[k].second);
  }

  const auto device = BuildForDevice();
  ASSERT_TRUE(device);
  // A case that drives its blocks names each cycle's time; any other reads
  // its values after the first cycle.
  bool driven = false;
  for (const auto& r : c.records) driven = driven || r[0] == "R";
  if (!driven) {
    ASSERT_TRUE(device->Cycle());
  }
  // The records are replayed in file order: a W changes what the next R's cycle sees, and an X
  // reads what the latest cycle left.
  for (const auto& r : c.records) {
    if (r[0] == "R") {
      // The peer's first cycle may come at 0; the device's at 10 ms later
      // than the peer's time, the same for every cycle.
      device->time = std::stoll(r[1]);
      ASSERT_TRUE(device->Cycle()) << "cycle at " << r[1] << " us";
      continue;
    }
    if (r[0] == "W") {
      const auto declared = mainVars.find(Upper(r[1]));
      ASSERT_NE(declared, mainVars.end()) << r[1];
      const std::string t = Elementary(declared->second.first);
      const int size = TIECDataDef::StorageOfName(t).size;
      std::uint8_t* at = device->Global(r[1], static_cast<std::size_t>(size));
      ASSERT_NE(at, nullptr) << r[1];
      const std::int64_t v = std::stoll(r[3]);
      // Copies the low bytes of the 64-bit value, which relies on little-endian order: 300 into a
      // two-byte INT writes 2C 01.
      std::memcpy(at, &v, static_cast<std::size_t>(size));
      continue;
    }
    if (r[0] != "X") continue;
    const std::string& name = r[1];
    const std::string& kind = r[2];
    const auto declared = mainVars.find(Upper(name));
    ASSERT_NE(declared, mainVars.end()) << name;
    if (kind == "str") {
      const char* text = reinterpret_cast<const char*>(device->Global(name, 256));
      ASSERT_NE(text, nullptr) << name;
      // strnlen ends the text at its first NUL, or at 256 bytes where there is none.
      EXPECT_EQ(std::string(text, strnlen(text, 256)), r[3]) << name;
      continue;
    }
    const std::string t = Elementary(declared->second.first);
    // An X record on a whole structure or array stops the test here, since Elementary finds no
    // type for it.
    ASSERT_FALSE(t.empty()) << name << " of " << declared->second.first;
    const int code = TIECDataDef::TypeCode(t);
    const bool temporal = t == "TIME" || t == "DATE" || t == "TOD" || t == "DT";
    const int size = temporal ? 8 : TIECDataDef::StorageOf(code).size;
    const std::uint8_t* at = device->Global(name, static_cast<std::size_t>(size));
    ASSERT_NE(at, nullptr) << name;
    if (t == "REAL" || t == "LREAL") {
      double v;
      if (size == 4) {
        float f;
        std::memcpy(&f, at, 4);
        v = f;
      } else {
        std::memcpy(&v, at, 8);
      }
      const double expected = std::strtod(r[3].c_str(), nullptr);
      const double tolerance = r[4].empty() ? 0 : std::strtod(r[4].c_str(), nullptr);
      // A REAL 0.1 widened to double is about 0.1000000015 and differs from the double 0.1, so
      // both sides are narrowed to float first. In the other branch an empty tolerance is 0 and
      // demands the exact value.
      if (kind == "f32" && tolerance == 0)
        EXPECT_EQ(static_cast<float>(v), static_cast<float>(expected)) << name;
      else
        EXPECT_LE(std::fabs(v - expected), tolerance) << name << " = " << v << ", the peer says " << r[3];
      continue;
    }
    // Zeroed first, so the bytes above a narrow value stay 0 and an unsigned one is already right.
    std::uint64_t raw = 0;
    std::memcpy(&raw, at, static_cast<std::size_t>(size));
    const bool isSigned = t == "SINT" || t == "INT" || t == "DINT" || t == "LINT" || temporal;
    std::int64_t v = static_cast<std::int64_t>(raw);
    // Sign extension: an INT of -2 is raw FFFE; shifted left by 48 its sign bit is the top one,
    // and the arithmetic shift back gives -2.
    if (isSigned && size < 8) v = static_cast<std::int64_t>(raw << (64 - 8 * size)) >> (64 - 8 * size);
    // The peer holds durations and times of day in ms, dates in seconds from 1970.
    if (t == "TIME" || t == "TOD") v /= 1000;
    // A device value of 86400000000 us is 86400 s, compared as 946771200.
    if (t == "DATE" || t == "DT") v = v / 1000000 + 946684800;
    // ULINT's upper half is written as its unsigned value.
    const std::int64_t expected = r[3][0] == '-' ? std::strtoll(r[3].c_str(), nullptr, 10)
                                                 : static_cast<std::int64_t>(std::strtoull(r[3].c_str(), nullptr, 10));
    // Only the low 32 bits count for this kind, so a UDINT of 4294967295 matches a peer's -1.
    if (kind == "i32")
      EXPECT_EQ(static_cast<std::int32_t>(v), static_cast<std::int32_t>(expected)) << name;
    else
      EXPECT_EQ(v, expected) << name;
  }
}

std::vector<std::size_t> CaseIndexes() {
  std::vector<std::size_t> out(Cases().size());
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = k;
  return out;
}

// With no case file the index list is empty, and GoogleTest would otherwise report the suite
// without instances as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CrossPeerCases);
INSTANTIATE_TEST_SUITE_P(File, CrossPeerCases, testing::ValuesIn(CaseIndexes()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           std::string n = Cases()[info.param].name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           // Test names may hold only letters, digits and underscores and must
                           // differ. Cases a-b and a.b both turn into a_b, and the index keeps
                           // them apart.
                           return n + "_" + std::to_string(info.param);
                         });

}  // namespace
