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
// written through: the program's one replacing writer.
bool WriteWhole(const AnsiString& path, const std::string& text) {
  return ReplaceFileContents(path, text.data(), text.size()) == TReplaceError::None;
}

int Run(int argc, char** argv) {
  std::string mapFile, functionFile, objectFile;
  for (int i = 1; i < argc; i += 2) {
    // Each option names a file: none, an empty one or the next option in
    // its place would be a file nobody meant.
    if (argv[i][0] == '-') {
      if (const std::string why = ToolOptionValueProblem(argv[i], i + 1 < argc ? argv[i + 1] : nullptr, "-");
          !why.empty() && (std::strcmp(argv[i], "-m") == 0 || std::strcmp(argv[i], "-f") == 0 ||
                           std::strcmp(argv[i], "-o") == 0)) {
        std::fprintf(stderr, "orv-symmap: %s\n", why.c_str());
        return 1;
      }
    }
    if (i + 1 >= argc) break;
    if (std::strcmp(argv[i], "-m") == 0) mapFile = argv[i + 1];
    else if (std::strcmp(argv[i], "-f") == 0) functionFile = argv[i + 1];
    else if (std::strcmp(argv[i], "-o") == 0) objectFile = argv[i + 1];
    else {
      std::fprintf(stderr, "orv-symmap: %s %s\n", argv[i][0] == '-' ? "unknown option" : "not an option:",
                   QuotedForDisplay(argv[i]).c_str());
      return 1;
    }
  }
  if (argc % 2 != 1 || mapFile.empty() || functionFile.empty() || objectFile.empty()) {
    std::fprintf(stderr, "usage: orv-symmap -m <map> -f <fsy> -o <osy>\n");
    return 1;
  }
  // The outputs are written through the program's writers: their names are
  // converted once, here, and refused when the program's texts cannot hold them.
  const AnsiString functions = HeldOsPath(functionFile, "-f"), objects = HeldOsPath(objectFile, "-o");
  std::string text;
  int error = 0;
  // Bounded by its kind: a file far larger than any link map is a wrong name
  // or a sparse file, refused before it fills memory.
  const TInputFailure failure = ReadOsInputFile(mapFile, text, error, kLinkMapLimit);
  if (failure != TInputFailure::None) {
    std::fprintf(stderr, "orv-symmap: %s %s%s\n", Utf8ForDisplay(mapFile).c_str(),
                 InputFailureText(failure, error, kLinkMapLimit).c_str(),
                 failure == TInputFailure::TooLarge ? ", more than a link map may be" : "");
    return 1;
  }
  symmap::MapSymbols symbols;
  if (!symmap::ParseLinkMap(text, symbols)) {
    std::fprintf(stderr, "orv-symmap: %s is no linker map\n", mapFile.c_str());
    return 1;
  }
  if (!WriteWhole(functions, symmap::FormatSymbolFile(symbols.functions)) ||
      !WriteWhole(objects, symmap::FormatSymbolFile(symbols.objects))) {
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
