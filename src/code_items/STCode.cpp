#include "code_items/STCode.h"

#include "compiler/iec/symbols/SemanticCheck.h"
#include "compiler/st/ParserDriver.h"
#include "compiler/st/STPreCompiler.h"
#include "core/MessageTexts.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "project/CompBlock.h"
#include "project/POUElement.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <string>

namespace {

constexpr int kContent = 0x10;
// Also the status of a compile whose errors went to the compile-message list.
constexpr int kReportedByPreCompiler = 35135;
constexpr int kFeatureUnavailable = 38272;
constexpr const char* kFuncDeclMarkerText = "/*!@FUNC_DECL*/";

// The message's text with the record's own parameters: the process-wide
// message parameters are neither read nor left set, so nothing of one record
// shows in the next.
AnsiString RecordText(const SemanticError& error) { return MessageTextWith(error.messageId, error.params); }

}  // namespace

TSTCodeData::TSTCodeData() = default;
TSTCodeData::~TSTCodeData() = default;

// ---- stored data ----

TCustomSTCode::TCustomSTCode(const AnsiString& name, int typeId, int idClass) : TCodeImplem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kSTCodeType);
  AllowDuplicateNames = true;
  ChildNameFormat.clear();
  SetNameListWithPath(false);
  SetNameListDepth(0);
  TCustomSTCode::ResetDefaults(-1);
}

TCustomSTCode::~TCustomSTCode() = default;

void TCustomSTCode::ResetDefaults(int mask) { TCodeImplem::ResetDefaults(mask); }

int TCustomSTCode::LoadAttributes(_xmlNode* element, int mask) {
  if (int r = TCodeImplem::LoadAttributes(element, mask)) return r;
  if (!(mask & kContent)) return 0;
  XmlReadStringAttr(element, "desc", data_.description);
  data_.codeText.clear();
  // What was derived from the text being replaced must not outlive it.
  ClearDerivedTexts();
  return ReadPrivateData(element, "st_code", data_.codeText);
}

int TCustomSTCode::SaveAttributes(_xmlNode* element, int mask) {
  if (int r = TCodeImplem::SaveAttributes(element, mask)) return r;
  if (!(mask & kContent)) return 0;
  XmlWriteStringAttr(element, "desc", data_.description);
  if (data_.codeText.empty()) return 0;
  return WritePrivateData(element, "st_code", data_.codeText);
}

void TCustomSTCode::SetCodeText(const AnsiString& text) {
  data_.codeText = text;
  ClearDerivedTexts();
}

// ---- the body ----

TSTCode::TSTCode(const AnsiString& name, int typeId, int idClass) : TCustomSTCode(name, typeId, idClass) {}
TSTCode::~TSTCode() = default;

AnsiString TSTCode::GetStrippedText() { return StrippedText(); }

const AnsiString& TSTCode::StrippedText() {
  if (Texts.Stripped.empty()) Texts.Stripped = StripComments(data_.codeText, 2);
  return Texts.Stripped;
}

AnsiString TSTCode::GetSourceText() { return SourceText(); }

const AnsiString& TSTCode::SourceText() {
  // A text derived under other defines may hold the other branch of an IFDEF;
  // every build sets the defines anew, so a body without directives (most of
  // them) would otherwise be copied and scanned again at each build.
  if (!Texts.Source.empty() && (sourceWithoutDirectives_ || sourceDefines_ == TSTPreCompiler::DefinesGeneration()))
    return Texts.Source;
  const unsigned generation = TSTPreCompiler::DefinesGeneration();
  const AnsiString& stripped = StrippedText();
  // Every directive opens with a brace.
  sourceWithoutDirectives_ = stripped.find('{') == AnsiString::npos;
  if (sourceWithoutDirectives_) {
    Texts.Source = stripped;
  } else {
    TSTPreCompiler* pre = TSTPreCompiler::Instance();
    int line = 0;
    int error = 0;
    AnsiString text = pre->ProcessConditionals(stripped, line, error);
    if (error == 0) text = pre->ProcessMessages(Id, text, error, line);
    if (error != 0 && error != kReportedByPreCompiler)
      AppItemServices().AddCompileMessage(Id, error, std::to_string(line), "0", AnsiString(), 0);
    Texts.Source = std::move(text);
  }
  sourceDefines_ = generation;
  return Texts.Source;
}

namespace {

TVarCodeWriter g_declare;
TVarCodeWriter g_initialise;
const ITypeSupport* g_firmware = nullptr;

constexpr int kSourceFilesFailure = 35163;
constexpr std::uint8_t kVarLocal = 0x10, kVarTemp = 0x20;

}  // namespace

void SetVarCodeWriters(TVarCodeWriter declare, TVarCodeWriter initialise) {
  g_declare = std::move(declare);
  g_initialise = std::move(initialise);
}

void SetStFirmwareSupport(const ITypeSupport* firmware) { g_firmware = firmware; }

int TSTCode::GenerateCode(ICompBlock* block) {
  int result = 0;
  // The last build's text gives its storage to this one's: freeing it (long
  // unread, so out of the cache) and allocating afresh cost a free and a
  // malloc of a large chunk for every body.
  AnsiString text = CompileBody(g_firmware, SourceText(), result, &Texts.GeneratedLines);
  text.swap(Texts.Generated);
  if (result != 0) return result;

  // Written line by line into one text: splitting the body's C into lines and
  // joining them again cost a tenth of a build's time.
  const AnsiString prototype = block ? block->GetCDefinitionHead() : AnsiString();
  text.clear();
  // Room for the CR of each of the body's lines, which are rarely shorter
  // than eight bytes: growing the text copied it once more.
  text.reserve(Texts.Generated.size() + Texts.Generated.size() / 8 + prototype.size() + 96);
  for (const std::string_view line : {std::string_view(kFuncDeclMarkerText), std::string_view(prototype),
                                      std::string_view("{"), std::string_view(kStackVarsMarker)}) {
    text += line;
    text += "\r\n";
  }
  std::size_t at = 4;  // the lines written ahead of the body's
  // The text is in its lines' final form when every piece written here is a
  // line of its own: AppendCodeLines gives the body's lines CR LF ends.
  const auto oneLine = [](const AnsiString& piece) { return piece.find_first_of("\r\n") == AnsiString::npos; };
  const std::string_view marker(kStackVarsMarker);
  bool inLineForm = oneLine(prototype) && prototype.find(marker) == AnsiString::npos;
  const std::size_t markerAt = text.size() - marker.size() - 2;

  // A POU without a variable list, or a list without its manager, has no
  // VAR_TEMP variables. A FUNCTION keeps nothing between its calls: its VAR
  // variables live in its C function as its temporaries do, declared and
  // started again at every call.
  TCustomXItem* listItem = block ? block->GetVarListItem() : nullptr;
  auto* pou = dynamic_cast<TPOUElement*>(Parent);
  if (!listItem && pou) listItem = pou->GetVariables();
  const bool function = pou && pou->TypeId == kFunctionType;
  TVarList temps;
  if (auto* list = dynamic_cast<TCustomVariables*>(listItem); list && list->Vars)
    list->Vars->GetVars(0, 0xFF, function ? kVarTemp | kVarLocal : kVarTemp, temps);
  std::vector<TVarRecord> callLocals;
  callLocals.reserve(temps.size());
  for (const TVarRecord* var : temps) {
    if (!var) return kSourceFilesFailure;
    callLocals.push_back(*var);
    callLocals.back().SetScopeFlags(kVarTemp);
  }

  if (function && block) {
    int error = 0;
    const AnsiString copies = block->WriteInputCopies(error);
    if (error != 0) return error;
    if (!copies.empty()) {
      const std::size_t before = text.size();
      AppendCodeLines(text, copies);
      at += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(before), text.end(), '\n'));
    }
  }
  for (const TVarCodeWriter* writer : {&g_declare, &g_initialise}) {
    for (const TVarRecord* var = callLocals.data(); var != callLocals.data() + callLocals.size(); ++var) {
      if (!*writer) return kFeatureUnavailable;
      int error = 0;
      const AnsiString line = (*writer)(*var, error);
      if (error != 0) return error;
      // The writers end some texts with LF and write an array's start as
      // several lines: their lines go in with CR LF ends, as the whole text
      // would be split and joined again, and are counted, so that the body's
      // marks stay on their lines.
      const std::size_t before = text.size();
      AppendCodeLines(text, line + "\r\n");
      at += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(before), text.end(), '\n'));
    }
  }
  AppendCodeLines(text, Texts.Generated);
  text += "}\r\n";
  Texts.Generated = std::move(text);
  if (inLineForm) {
    Texts.GeneratedMarkerAt = markerAt;
    Texts.GeneratedMarkerLine = 3;
  }
  // The body's lines now follow the head and the temporaries.
  for (TSourceLineMark& mark : Texts.GeneratedLines) mark.outputLine += static_cast<int>(at);
  return 0;
}

int TSTCode::ReportErrors(ItemId itemId, const std::vector<SemanticError>& errors) {
  if (errors.empty()) return 0;
  IAppItemServices& services = AppItemServices();
  bool failed = false;
  for (const SemanticError& error : errors) {
    services.AddCompileMessage(itemId, error.messageId, std::to_string(static_cast<unsigned>(error.line)),
                               std::to_string(static_cast<unsigned>(error.column)), RecordText(error), error.kind);
    failed = failed || error.kind == 0;
  }
  // Warnings are said and the body still compiles.
  return failed ? kReportedByPreCompiler : 0;
}
