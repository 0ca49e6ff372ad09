/*
 * Runs items read from an older file through the conversion table in memory, then asks the user
 * whether to go on. A single shared converter is made on first request, and SetTable must give it
 * a table before Convert can work. The steps run before the question, so a refusal leaves the
 * items already changed and only the return value tells the caller to drop them.
 */
#include "core/ProjectConverter.h"

#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"

namespace {

constexpr MessageId kIncompatibleFile = 15501;
constexpr MessageId kOldFile = 40218;
// Message 28265, which the string table does not hold yet (Windows-1252).
const char* const kUpgradeQuestionText =
    "O %s foi atualizado com sucesso da vers\xE3o %s para a vers\xE3o %s.\n"
    "Ao salvar este projeto o mesmo n\xE3o poder\xE1 mais ser aberto por vers\xF5" "es anteriores do ambiente.\n\n"
    "Continua o processo de carga da aplica\xE7\xE3o ?||"
    "The project %s was updated from envirommment version %s to version %s.\n"
    "When you save this project it could not be opened in older environment versions.\n\n"
    "Procede loading application ?";

TProjectConverter* g_converter = nullptr;

// Fills the "%s" of a stored text in order; nothing else of the text is
// interpreted, so a translated text cannot steer the formatting.
AnsiString FillPlaceholders(const AnsiString& format, const std::vector<AnsiString>& values) {
  AnsiString out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      // Placeholders beyond the last value vanish; inserted values are not scanned again.
      if (next < values.size()) out += values[next++];
      ++i;
    } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace

TProjectConverter* GetProjectConverter() {
  if (!g_converter) g_converter = new TProjectConverter();
  return g_converter;
}

void ReleaseProjectConverter() {
  delete g_converter;
  // The next GetProjectConverter makes a new object without a table, so SetTable must be called
  // again.
  g_converter = nullptr;
}

MessageId TProjectConverter::Convert(int fileClassId, TItemList* items, int fileVersion, int /*writerVersion*/) {
  if (!Table) return -1;
  MessageId result = kIncompatibleFile;
  int current = fileVersion;
  for (const TConversionStep* row = Table; row->FileClassId != -1; ++row) {
    // The table is walked once, so a class's rows must stand in chain order. With rows 100 to 200
    // and 200 to 300, a file at 100 ends at 300; in reverse order it would stop at 200 and still
    // succeed.
    if (row->FileClassId != fileClassId || row->FromVersion != current) continue;
    // A matching row without a step function ends the chain with -1.
    result = row->Step ? row->Step(items) : -1;
    current = row->ToVersion;
    if (result != 0) break;
  }
  if (result != 0) return result;
  if (Ask) {
    const AnsiString question =
        "YN1:" + FillPlaceholders(TextForLanguage(kUpgradeQuestionText, -1),
                                  {FileClassTypes().GetDescription(fileClassId), FormatVersionNumber(fileVersion),
                                   FormatVersionNumber(current)});
    if (ShowMessageString(question) != 0) return kOldFile;
  }
  if (items)
    for (TCustomXItem* item : *items)
      if (item) item->SetModified(true);
  return 0;
}
