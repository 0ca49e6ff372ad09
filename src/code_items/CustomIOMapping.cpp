#include "code_items/CustomIOMapping.h"

#include "items/XmlValues.h"
#include "model/DeviceLibraryLookup.h"
#include "sys/Encoding.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <cstdio>

namespace {

AnsiString ModuleAttrName(int slot) {
  char name[24];
  std::snprintf(name, sizeof name, "module_name_%d", slot);
  return name;
}

AnsiString Spaces(int n) { return n > 0 ? AnsiString(static_cast<std::size_t>(n), ' ') : AnsiString(); }

// The places a text takes in the drawing: a letter held as its mark is one.
int Len(const AnsiString& s) { return static_cast<int>(TextCharacterCount(s)); }

struct TPin {
  AnsiString Name;
  AnsiString Desc;
};

}  // namespace

TCustomIOMapping::TCustomIOMapping(const AnsiString& name, int typeId, int idClass)
    : TVariables(name, typeId, idClass) {
  ApplyListSettings(kIOMappingType, AllowDuplicateNames);
  TCustomIOMapping::ResetDefaults(-1);
}

TCustomIOMapping::~TCustomIOMapping() = default;

int TCustomIOMapping::LoadAttributes(_xmlNode* element, int mask) {
  const int result = TVariables::LoadAttributes(element, mask);
  if (result != 0 || !(mask & 0x10)) return result;
  XmlReadStringAttr(element, "family_name", Target.FamilyName);
  XmlReadStringAttr(element, "model_name", Target.ModelName);
  for (int slot = 0; slot < kIOMappingSlotCount; ++slot)
    XmlReadStringAttr(element, ModuleAttrName(slot).c_str(), Target.ModuleNames[slot]);
  return result;
}

int TCustomIOMapping::SaveAttributes(_xmlNode* element, int mask) {
  const int result = TVariables::SaveAttributes(element, mask);
  if (result != 0 || !(mask & 0x10)) return result;
  XmlWriteStringAttr(element, "family_name", Target.FamilyName);
  XmlWriteStringAttr(element, "model_name", Target.ModelName);
  for (int slot = 0; slot < kIOMappingSlotCount; ++slot)
    XmlWriteStringAttr(element, ModuleAttrName(slot).c_str(), Target.ModuleNames[slot]);
  return result;
}

void* TCustomIOMapping::GetDataBlock(int) { return &Target; }

void TCustomIOMapping::ResetDefaults(int mask) { TVariables::ResetDefaults(mask); }

bool TCustomIOMapping::IsOfType(int typeId) { return typeId == kIOMappingType || TVariables::IsOfType(typeId); }

AnsiString TCustomIOMapping::GenDocTable(int indent) {
  std::vector<AnsiString> classes;
  if (!DeviceLibraryLookup().ChannelClassNames(classes) || !Vars) return AnsiString();
  std::vector<TPin> inputs, outputs;
  for (const AnsiString& channelClass : classes) {
    Vars->BeginScan(0, 255, 255);
    while (const TVarRecord* rec = Vars->NextVar()) {
      if (rec->GetChannelClass() != channelClass) continue;
      if (rec->IsInput())
        inputs.push_back({rec->GetUpperName(), rec->GetDesc()});
      else if (rec->IsOutput())
        outputs.push_back({rec->GetUpperName(), rec->GetDesc()});
    }
  }
  int ni = 5, no = 5, di = 0;
  for (const TPin& p : inputs) {
    ni = std::max(ni, Len(p.Name));
    di = std::max(di, Len(p.Desc));
  }
  for (const TPin& p : outputs) no = std::max(no, Len(p.Name));
  const int box = ni + 5 + no;
  const int margin = di + 5;
  const AnsiString prefix = Spaces(indent);
  const AnsiString title = Target.FamilyName + " [" + Target.ModelName + "]";
  const AnsiString border = prefix + Spaces(margin) + "+" + AnsiString(static_cast<std::size_t>(box), '-') + "+\n";
  const AnsiString spacer = prefix + Spaces(margin) + "|" + Spaces(box) + "|\n";
  const AnsiString pin = "----";

  AnsiString text = prefix + Spaces(margin + (box + 2 - Len(title)) / 2) + title + "\n";
  text += border;
  const std::size_t rows = std::max(inputs.size(), outputs.size());
  for (std::size_t k = 0; k < rows; ++k) {
    if (k > 0) text += spacer;
    text += prefix;
    if (k < inputs.size()) {
      const TPin& in = inputs[k];
      text += Spaces(di - Len(in.Desc)) + in.Desc + " " + pin + "|" + in.Name + Spaces(ni - Len(in.Name));
      if (k < outputs.size()) {
        const TPin& out = outputs[k];
        text += Spaces(5) + Spaces(no - Len(out.Name)) + out.Name + "|" + pin + " " + out.Desc + "\n";
      } else {
        text += Spaces(no + 5) + "|\n";
      }
    } else {
      const TPin& out = outputs[k];
      text += Spaces(margin) + "|" + Spaces(box - Len(out.Name)) + out.Name + "|" + pin + " " + out.Desc + "\n";
    }
  }
  text += border;
  return text;
}

void TCustomIOMapping::PropagatePath(const AnsiString& path) {
  TVariables::PropagatePath(path);
  ValidateVariables();
}
