// legacy_import: converts the project text of the earlier programming tool,
// as found among the unpacked members of its export, into a main project file
// of this system made from the template project. Its messages go to the error
// file, one a line: "W" warning, "I" information, "E" error, a blank, the
// text. Exit codes: 0 the run finished (its error lines say whether the
// conversion did), 2 the command line or the output was unusable.
//
//   legacy_import -d <export folder> -n <name> -t <template> -o <output> [-g]
//
// The error file is <export folder>/<name>.err. -g (full mode) adds an
// information line for each entry that was carried over.
#include "sys/SysUtils.h"
#include "LegacyProjectText.h"

#include "sys/Encoding.h"
#include "sys/FileUtils.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string folder, name, templ, output;
  bool full = false;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-g") {
      o.full = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string v = argv[++i];
    if (a == "-d")
      o.folder = v;
    else if (a == "-n")
      o.name = v;
    else if (a == "-t")
      o.templ = v;
    else if (a == "-o")
      o.output = v;
    else
      return false;
  }
  return !o.folder.empty() && !o.name.empty() && !o.templ.empty() && !o.output.empty();
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The export's project text: the first member whose extension is ".w2p", any case.
fs::path FindProjectText(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file() && Lower(e.path().extension().string()) == ".w2p") return e.path();
  return {};
}

}  // namespace

int Run(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::cerr << "usage: legacy_import -d <folder> -n <name> -t <template> -o <output> [-g]\n";
    return 2;
  }
  // The report goes out whole at the end, through the program's replacing
  // writer, as the project does: a link at either name is replaced, never
  // written through.
  const AnsiString errFile = FromOsPath((fs::path(o.folder) / (o.name + ".err")).string());
  std::ostringstream err;
  const auto finish = [&](int code) {
    const std::string text = err.str();
    return ReplaceFileContents(errFile, text.data(), text.size()) == TReplaceError::None ? code : 2;
  };
  const fs::path text = FindProjectText(o.folder);
  if (text.empty()) {
    err << "E no project text (.w2p) in the export\r\n";
    return finish(0);
  }
  std::string content;
  int osError = 0;
  const TInputFailure failure = ReadOsInputFile(text.string(), content, osError);
  if (failure != TInputFailure::None) {
    err << "E the project text " << text.string() << " " << InputFailureText(failure, osError) << "\r\n";
    return finish(0);
  }
  for (const std::string& message : legacy::ReadProjectText(content, o.full)) err << message << "\r\n";
  const TWriteFailureWatch writes;
  if (!CopyFile(FromOsPath(o.templ), FromOsPath(o.output), false)) {
    const TWriteFailure failed = writes.Failure();
    err << "E the project could not be written from the template " << o.templ << ": "
        << (failed ? std::strerror(failed.Error) : "it cannot be read") << "\r\n";
    finish(2);
    return 2;
  }
  err << "N converted " << text.filename().string() << "\r\n";
  return finish(0);
}

int main(int argc, char** argv) {
  // The last resort: whatever goes wrong is said, never an abort.
  return RunToolMain("legacy_import", 2, Run, argc, argv);
}
