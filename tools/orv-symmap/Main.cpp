// orv-symmap -m <map> -f <function symbols> -o <object symbols>
// Exit codes: 0 written, 1 map unreadable (missing, a folder, not a regular
// file, unreadable, too large) or not an ld map, or bad options, 2 an output
// file cannot be written; each failure is one line on stderr.
#include "sys/SysUtils.h"
#include "LinkMap.h"

#include "sys/Encoding.h"
#include "sys/FileUtils.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

// Readers never see half a file, and a link at the name is replaced, not
// written through: the program's one replacing writer (the arguments are
// the system's UTF-8 names).
bool WriteWhole(const std::string& path, const std::string& text) {
  return ReplaceFileContents(FromOsPath(path), text.data(), text.size()) == TReplaceError::None;
}

int Run(int argc, char** argv) {
  std::string mapFile, functionFile, objectFile;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "-m") == 0) mapFile = argv[i + 1];
    else if (std::strcmp(argv[i], "-f") == 0) functionFile = argv[i + 1];
    else if (std::strcmp(argv[i], "-o") == 0) objectFile = argv[i + 1];
    else {
      std::fprintf(stderr, "orv-symmap: %s %s\n", argv[i][0] == '-' ? "unknown option" : "not an option:", argv[i]);
      return 1;
    }
  }
  if (argc % 2 != 1 || mapFile.empty() || functionFile.empty() || objectFile.empty()) {
    std::fprintf(stderr, "usage: orv-symmap -m <map> -f <fsy> -o <osy>\n");
    return 1;
  }
  std::string text;
  int error = 0;
  const TInputFailure failure = ReadOsInputFile(mapFile, text, error);
  if (failure != TInputFailure::None) {
    std::fprintf(stderr, "orv-symmap: %s %s\n", mapFile.c_str(), InputFailureText(failure, error).c_str());
    return 1;
  }
  symmap::MapSymbols symbols;
  if (!symmap::ParseLinkMap(text, symbols)) {
    std::fprintf(stderr, "orv-symmap: %s is no linker map\n", mapFile.c_str());
    return 1;
  }
  if (!WriteWhole(functionFile, symmap::FormatSymbolFile(symbols.functions)) ||
      !WriteWhole(objectFile, symmap::FormatSymbolFile(symbols.objects))) {
    std::fprintf(stderr, "orv-symmap: cannot write the symbol files\n");
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The last resort: whatever goes wrong is said, never an abort.
  return RunToolMain("orv-symmap", 1, Run, argc, argv);
}
