// The user data types' readers of outside text: the CSV files of enumeration
// items and structure members, and the initial-value texts a declaration or a
// member carries (typed into an editor or read from a project).
#include "FuzzSupport.h"

#include "composition/ItemFactory.h"
#include "composition/ItemTypeRegistration.h"
#include "items/ItemHooks.h"
#include "model/AppItemServices.h"
#include "sys/StringList.h"
#include "vars/DataType.h"
#include "vars/DataTypes.h"
#include "vars/Variables.h"

#include <memory>
#include <string>

namespace {

// Answers Yes to the import's question, as a user who goes ahead does.
class TYesServices : public IAppItemServices {
 public:
  int ShowMessageById(int) override { return 0; }
};

void FuzzCsv(TCustomXItem* types, const std::uint8_t* data, std::size_t size, int kind) {
  const auto folder = fuzz::FreshFolder("csv");
  fuzz::WriteBytes(folder / "in.csv", data, size);
  auto* t = dynamic_cast<TDataType*>(types->CreateChild("T", 10410, 0));
  t->Def.dt_derivation = kind;
  // A line without a name is refused whole: the refusal is the answer, and
  // the type is left as it was.
  if (t->ImportCsv((folder / "in.csv").string()) != 0) {
    FUZZ_CHECK(t->Def.EnumItems.empty() && t->Def.Members.empty());
    return;
  }
  FUZZ_CHECK(t->ExportCsv((folder / "out.csv").string()) == 0);
  auto* back = dynamic_cast<TDataType*>(types->CreateChild("B", 10410, 0));
  back->Def.dt_derivation = kind;
  // Whatever was read, in whatever encoding its mark declared, reads back
  // from the export as it was.
  FUZZ_CHECK(back->ImportCsv((folder / "out.csv").string()) == 0);
  {
    FUZZ_CHECK(back->Def.EnumItems.size() == t->Def.EnumItems.size());
    for (std::size_t i = 0; i < t->Def.EnumItems.size(); ++i) {
      FUZZ_CHECK(back->Def.EnumItems[i].Name == t->Def.EnumItems[i].Name);
      FUZZ_CHECK(back->Def.EnumItems[i].Value == t->Def.EnumItems[i].Value);
      FUZZ_CHECK(back->Def.EnumItems[i].Description == t->Def.EnumItems[i].Description);
    }
    FUZZ_CHECK(back->Def.Members.size() == t->Def.Members.size());
    for (std::size_t i = 0; i < t->Def.Members.size(); ++i) {
      const TDataTypeMember& a = t->Def.Members[i];
      const TDataTypeMember& b = back->Def.Members[i];
      FUZZ_CHECK(a.Name == b.Name && a.Type == b.Type && a.Dim == b.Dim && a.Init == b.Init && a.Flags == b.Flags &&
                 a.Description == b.Description);
    }
  }
  // What was read also lays out, sums and documents without fault.
  std::uint16_t alignment = 0;
  (void)t->CalcSize(true, true, alignment);
  (void)t->CalcCrc();
  int error = 0, w = 0, tw = 0, address = 0;
  (void)t->GenDoc(error);
  (void)t->GenAddressMap(w, tw, address, 0, error);
}

void FuzzValue(const std::string& text) {
  // type name \n dimension \n value
  const auto first = text.find('\n');
  const auto second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
  if (second == std::string::npos) return;
  const AnsiString type = text.substr(0, first);
  const AnsiString dim = text.substr(first + 1, second - first - 1);
  const AnsiString value = text.substr(second + 1);
  (void)TVariables::CheckValue(type, value, dim);
  (void)TVariables::CheckDimension(dim, 16, 8, 10000);
  TStringList list;
  const int r = TVariables::SplitInitList(value, 8, &list);
  FUZZ_CHECK(r == 0 ? list.Count() <= 8 : r == 35051 && list.Count() <= 9);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    if (RegisterItemTypes() != 0) std::abort();
    InstallItemFactory();
    static TYesServices services;
    SetAppItemServices(&services);
    return true;
  }();
  (void)ready;
  if (size < 1 || size > (1u << 16)) return 0;
  std::unique_ptr<TCustomXItem> types(CreateXItem(10400, "Types", 0));
  TCustomXItem* root = types.get();
  SetDataTypeFinder([root](const AnsiString& n) { return FindDataTypeBelow(root, n); });
  // A few types for the values and members to name, one of them cyclic.
  auto add = [&](const char* name, int kind) {
    auto* t = dynamic_cast<TDataType*>(types->CreateChild(name, 10410, 0));
    t->Def.dt_derivation = kind;
    return t;
  };
  add("S", 4)->Def.Members = {{"a", "INT"}, {"b", "S2"}, {"c", "E", "[0..2]"}};
  add("S2", 4)->Def.Members = {{"x", "REAL"}, {"loop", "S"}};
  add("E", 2)->Def.EnumItems = {{"RED", "0", ""}};
  add("A", 3)->Def.dt_array_type = "S";
  add("D", 0)->Def.dt_direct_iec = "A";
  const std::uint8_t mode = data[0] % 3;
  if (mode == 2) {
    FuzzValue(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  } else {
    FuzzCsv(types.get(), data + 1, size - 1, mode == 0 ? 2 : 4);
  }
  SetDataTypeFinder(nullptr);
  return 0;
}
