// The importer of projects of the earlier programming tool: an outside
// program staged beside ours, run through a generated batch file.
#pragma once

#include "sys/WinTypes.h"

#include <vector>

// The importer program; empty goes back to the staged one ("legacy_import"
// in the program's folder). Tests put a stand-in here.
void SetLegacyImporterPath(const AnsiString& path);
AnsiString LegacyImporterPath();
// The template project the importer starts from, staged beside it.
AnsiString LegacyTemplatePath();

// The batch lines that run the importer on the export unpacked in `folder`.
// Every path is quoted with its percent signs doubled, so no name can end a
// line's argument early or expand as a variable.
std::vector<AnsiString> LegacyImportBatch(const AnsiString& folder, const AnsiString& generatedProject,
                                          const AnsiString& resultFile, bool fullMode);

struct TImporterMessage {
  int Kind;  // 0 error, 1 warning, 2 information
  AnsiString Text;
};
// The lines of the importer's error file: the first character gives the kind
// ("W" warning, "I" or "N" information, anything else an error), the text
// follows one separator character. Empty lines are skipped.
std::vector<TImporterMessage> ReadImporterMessages(const AnsiString& text);
