// orv-mkstdlib --source <folder of functions.st and function_blocks.st>
//              --out <IEC_Standard.slb>
// orv-mkstdlib --content-digest <library file>
// Prints the digest a library is known by whatever its writer made of the
// form (scripts/earlier-seeded-digests.sh lists the earlier ones).
// Writes the IEC_Standard library through the project's own library items and
// library writer, so that the file is exactly what the repository reads: one
// declared-only function per standard function (the run-time library holds
// their C variants) and the function blocks with their ST bodies, which a
// build compiles like any library POU.
// Exit codes: 0 written, 1 bad options or source, 2 the library not written.
#include "StdLibSource.h"

#include "code_items/STCode.h"
#include "compiler/iec/IECDataDef.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppInfo.h"
#include "core/MessageTexts.h"
#include "devices/DeviceLibraryFiles.h"
#include "items/ItemHooks.h"
#include "project/CCode.h"
#include "project/CustomPOULib.h"
#include "project/ExternalLibraries.h"
#include "project/Function.h"
#include "project/POULib.h"
#include "project/VirtualLibFolder.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kLibraryName = "IEC_Standard";
constexpr int kDeclaredOnly = 1;
constexpr int kLanguageST = 2;
constexpr int kLanguageC = 3;

int Fail(int exitCode, const std::string& what) {
  std::fprintf(stderr, "orv-mkstdlib: %s\n", what.c_str());
  return exitCode;
}

// The file, or the line that says why not in `why`.
bool ReadFile(const std::string& path, std::string& text, std::string& why) {
  int osError = 0;
  const TInputFailure failure = ReadOsInputFile(path, text, osError);
  if (failure == TInputFailure::None) return true;
  why = path + " " + InputFailureText(failure, osError);
  return false;
}

// An elementary code 1..21 or a generic one (0x100 + class bits), 0 unknown.
int TypeCodeOf(const std::string& name) {
  if (const int code = TIECDataDef::TypeCode(name)) return code;
  return TIECDataDef::GenericTypeCode(name);
}

std::uint8_t ScopeBits(const std::string& scope) {
  if (scope == "VAR_INPUT") return VarScope::Input;
  if (scope == "VAR_OUTPUT") return VarScope::Output;
  if (scope == "VAR_IN_OUT") return VarScope::InOut;
  if (scope == "VAR_TEMP") return VarScope::Temp;
  return VarScope::Local;
}

// The types a generic class stands for in the run-time library's variants.
std::vector<std::string> Members(const std::string& type) {
  static const std::map<std::string, std::vector<std::string>> classes = {
      {"ANY_INT", {"SINT", "INT", "DINT", "LINT", "USINT", "UINT", "UDINT", "ULINT"}},
      {"ANY_REAL", {"REAL", "LREAL"}},
      {"ANY_NUM", {"SINT", "INT", "DINT", "LINT", "USINT", "UINT", "UDINT", "ULINT", "REAL", "LREAL"}},
      {"ANY_MAGNITUDE", {"SINT", "INT", "DINT", "LINT", "USINT", "UINT", "UDINT", "ULINT", "REAL", "LREAL", "TIME"}},
      {"ANY_BIT", {"BOOL", "BYTE", "WORD", "DWORD", "LWORD"}},
      {"ANY_STRING", {"STRING"}},
      {"ANY_DATE", {"DATE", "TOD", "DT"}},
  };
  static const std::vector<std::string> elementary = {"BOOL",  "SINT", "INT",  "DINT",  "LINT", "USINT", "UINT",
                                                      "UDINT", "ULINT", "REAL", "LREAL", "BYTE", "WORD",  "DWORD",
                                                      "LWORD", "TIME", "DATE", "TOD",   "DT",   "STRING"};
  if (type == "ANY" || type == "ANY_ELEMENTARY") return elementary;
  const auto it = classes.find(type);
  return it == classes.end() ? std::vector<std::string>{type} : it->second;
}

bool IsGeneric(const std::string& type) { return type.rfind("ANY", 0) == 0; }

std::string CParam(const std::string& type, const std::string& name) {
  return (type == "STRING" ? std::string("const char*") : type) + " " + name;
}

// The type of the function's first generic input, or "".
std::string FirstGeneric(const stdlib::Pou& f) {
  for (const stdlib::Parameter& v : f.variables)
    if (IsGeneric(v.type)) return v.type;
  return std::string();
}

// One C declaration of a variant: the inputs of the first generic input's
// type take `t`; a STRING result is written into the destination handed first.
std::string Variant(const stdlib::Pou& f, const std::string& suffix, const std::string& t, const std::string& result) {
  const std::string generic = FirstGeneric(f);
  std::vector<std::string> params;
  if (result == "STRING") params.push_back("STRING result");
  // An extensible function's repeated inputs (the last one and those
  // declared alike before it) come as one array after their count.
  std::size_t repeatedFrom = f.variables.size();
  if (f.extensible && !f.variables.empty()) {
    repeatedFrom = f.variables.size() - 1;
    while (repeatedFrom > 0 && f.variables[repeatedFrom - 1].type == f.variables.back().type) --repeatedFrom;
  }
  for (std::size_t i = 0; i < f.variables.size() && i < repeatedFrom; ++i) {
    const stdlib::Parameter& v = f.variables[i];
    params.push_back(CParam(v.type == generic ? t : v.type, v.name));
  }
  if (repeatedFrom < f.variables.size()) {
    const std::string& type = f.variables.back().type == generic ? t : f.variables.back().type;
    params.push_back("DINT N");
    params.push_back("const " + (type == "STRING" ? std::string("char* const") : type) + "* IN");
  }
  std::string list;
  for (const std::string& p : params) list += (list.empty() ? "" : ", ") + p;
  return (result == "STRING" ? std::string("char*") : result) + " " + f.name + suffix + "(" +
         (list.empty() ? std::string("void") : list) + ");";
}

// The text of a function's C body: the declarations of the variants a call
// can name, so that a reader of the library sees what the build calls.
std::string VariantDeclarations(const stdlib::Pou& f) {
  const std::string first = FirstGeneric(f);
  const bool genericResult = IsGeneric(f.resultType);
  std::string text =
      "/* Declared only: the run-time library (orvanta_lib.h) defines what a call\r\n"
      "   of " + f.name + " names in C" + (first.empty() && !genericResult ? ". */\r\n" : ", by the types of the call. */\r\n");
  if (first.empty() && !genericResult) {
    text += Variant(f, "", "", f.resultType) + "\r\n";
  } else if (first.empty()) {
    for (const std::string& r : Members(f.resultType)) text += Variant(f, "_" + r, "", r) + "\r\n";
  } else if (!genericResult) {
    for (const std::string& t : Members(first)) text += Variant(f, "_" + t, t, f.resultType) + "\r\n";
  } else if (first == f.resultType) {
    for (const std::string& t : Members(first)) text += Variant(f, "_" + t, t, t) + "\r\n";
  } else {
    for (const std::string& t : Members(first))
      for (const std::string& r : Members(f.resultType)) text += Variant(f, "_" + t + "_TO_" + r, t, r) + "\r\n";
  }
  return text;
}

TCustomXItem* Folder(TCustomXItem* library, std::map<std::string, TCustomXItem*>& folders, const std::string& name) {
  TCustomXItem*& folder = folders[name];
  if (!folder) folder = library->CreateChild(name, kVirtualLibFolderType, 0);
  return folder;
}

// Named as the program names them: the POU's name and "_"; the code body
// takes the POU's own name.
TVarsMan* LocalVariables(TCustomXItem* pou) {
  TCustomXItem* list = pou->FindChildOfType(kLocalVariablesType);
  if (!list) list = pou->CreateChild(pou->Name + "_", kLocalVariablesType, 0);
  if (list) list->SetName(pou->Name + "_");
  auto* variables = dynamic_cast<TCustomVariables*>(list);
  return variables ? variables->Vars : nullptr;
}

bool AddVariables(TCustomXItem* pou, const stdlib::Pou& source, std::string& error) {
  TVarsMan* vars = LocalVariables(pou);
  if (!vars) {
    error = source.name + ": no variable list";
    return false;
  }
  for (const stdlib::Parameter& p : source.variables) {
    const int code = TypeCodeOf(p.type);
    if (code == 0) {
      error = source.name + ": unknown type " + p.type;
      return false;
    }
    const std::uint16_t attributes = p.initial.empty() ? 0 : VarAttr::HasInitValue;
    vars->AddVar(p.name, p.comment, "", attributes, ScopeBits(p.scope), code, "", "", p.initial);
  }
  return true;
}

int Build(const stdlib::Source& source, TCustomXItem* library, std::string& error) {
  std::map<std::string, TCustomXItem*> folders;
  for (const stdlib::Pou& f : source.functions) {
    auto* function = dynamic_cast<TFunction*>(Folder(library, folders, f.group)->CreateChild(f.name, kFunctionType, 0));
    const int result = TypeCodeOf(f.resultType);
    if (!function || result == 0) {
      error = f.name + ": not created (result type " + f.resultType + ")";
      return 1;
    }
    function->RetVal = result;
    function->DummyPou = kDeclaredOnly;
    function->Extensible = f.extensible ? 1 : 0;
    function->SourceLang = kLanguageC;
    function->Description = f.description;
    if (!AddVariables(function, f, error)) return 1;
    auto* body = dynamic_cast<TCustomCCode*>(function->CreateChild(f.name, kCCodeType, 0));
    if (!body) {
      error = f.name + ": no C body";
      return 1;
    }
    body->SetCodeText(VariantDeclarations(f));
  }
  for (const stdlib::Pou& b : source.blocks) {
    auto* block = dynamic_cast<TFBlock*>(Folder(library, folders, b.group)->CreateChild(b.name, kFunctionBlockType, 0));
    if (!block) {
      error = b.name + ": not created";
      return 1;
    }
    block->SourceLang = kLanguageST;
    block->Description = b.description;
    if (!AddVariables(block, b, error)) return 1;
    auto* body = dynamic_cast<TSTCode*>(block->CreateChild(b.name, kSTCodeType, 0));
    if (!body) {
      error = b.name + ": no ST body";
      return 1;
    }
    body->SetCodeText(b.body);
  }
  return 0;
}

int PrintContentDigest(const std::string& path) {
  std::string bytes, why;
  if (!ReadFile(path, bytes, why)) return Fail(1, "--content-digest: " + why);
  const std::string digest = LibraryContentDigest(bytes);
  if (digest.empty()) return Fail(1, "--content-digest: " + Utf8ForDisplay(path) + " holds no library document");
  std::printf("%s\n", digest.c_str());
  return 0;
}

}  // namespace

int Run(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--content-digest") return PrintContentDigest(argv[2]);
  const char* const usage = "usage: orv-mkstdlib --source <folder> --out <file.slb>";
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option != "--source" && option != "--out")
      return Fail(1, (option.rfind("-", 0) == 0 ? "unknown option " : "not an option: ") + QuotedForDisplay(option) +
                         "\n" + usage);
    // An empty or blank value (a build's unset variable) or another option
    // in its place would name a file nobody meant.
    if (const std::string why = ToolOptionValueProblem(option, i + 1 < argc ? argv[i + 1] : nullptr, "-");
        !why.empty())
      return Fail(1, why + "\n" + usage);
    options[option] = argv[i + 1];
  }
  if (options["--source"].empty() || options["--out"].empty()) return Fail(1, usage);
  // The library is written through the program's writer, which takes the
  // program's own texts: the name is converted once, here, and refused when
  // those texts cannot hold it.
  const AnsiString out = HeldOsPath(options["--out"], "--out");

  stdlib::Source source;
  std::string text, error;
  const std::string folder = options["--source"] + "/";
  if (!ReadFile(folder + "functions.st", text, error)) return Fail(1, error);
  if (!stdlib::ReadFunctions(text, source, error)) return Fail(1, "functions.st " + error);
  if (!ReadFile(folder + "function_blocks.st", text, error)) return Fail(1, error);
  if (!stdlib::ReadBlocks(text, source, error)) return Fail(1, "function_blocks.st " + error);

  SetMessageLanguage(1);
  if (RegisterItemTypes() != 0) return Fail(1, "item types cannot be registered");
  // The file's header names the program and version that wrote it, as the program's own saves do.
  SetSavedFilesWriter(GetAppInfo());
  std::unique_ptr<TCustomXItem> library(CreateXItem(kLibraryType, kLibraryName, 0));
  auto* lib = dynamic_cast<TPOULib*>(library.get());
  if (!lib) return Fail(2, "no library item");
  lib->Attributes().lib_title = "IEC 61131-3 standard functions and function blocks";
  lib->Attributes().version = "1.0";
  lib->Attributes().author = "Orvanta";
  lib->lib_desc = "The standard functions (type conversions, numeric, arithmetic, bit string, selection, "
                  "comparison, character string, time and date functions) and function blocks (SR, RS, "
                  "R_TRIG, F_TRIG, CTU, CTD, CTUD, TP, TON, TOF) of IEC 61131-3.";
  // Every library holds a data types folder, empty or not: the libraries cache expects it.
  if (!library->FindChildOfType(kDataTypesType) && !library->AddNewChild(kDataTypesType, 0))
    return Fail(2, "no data types folder");
  if (Build(source, library.get(), error) != 0) return Fail(1, error);
  if (const int rc = TExternalLibraries::SaveLibrary(out, library.get())) {
    // The writer notes which file failed and why (a full disk, no permission).
    const TWriteFailure failure = LastWriteFailure();
    return Fail(2, "library not written (" + std::to_string(rc) + ")" +
                       (failure ? ": " + AnsiToShownUtf8(failure.File) + ": " + std::strerror(failure.Error)
                                : std::string()));
  }
  std::printf("orv-mkstdlib: %s (%zu functions, %zu function blocks)\n", options["--out"].c_str(),
              source.functions.size(), source.blocks.size());
  return 0;
}

int main(int argc, char** argv) { return RunToolMain("orv-mkstdlib", 1, Run, argc, argv); }
