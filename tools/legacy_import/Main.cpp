// legacy_import: converts the project text of the earlier programming tool,
// as found among the unpacked members of its export, into a main project file
// of this system made from the template project. Its messages go to the error
// file, one a line: "W" warning, "I" information, "E" error, a blank, the
// text. Exit codes: 0 the run finished (its error lines say whether the
// conversion did), 1 the export holds no project text that can be read, 2
// the command line or the output was unusable, which one line on stderr
// names (the option, the file and why); an error line of the conversion
// goes to stderr too, for a person who runs it by hand.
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

constexpr const char* kUsage = "usage: legacy_import -d <folder> -n <name> -t <template> -o <output> [-g]\n";

// The options, or "" with `why` naming what is wrong with them.
bool ParseOptions(int argc, char** argv, Options& o, std::string& why) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-g") {
      o.full = true;
      continue;
    }
    std::string* value = a == "-d" ? &o.folder : a == "-n" ? &o.name : a == "-t" ? &o.templ : a == "-o" ? &o.output
                                                                                                       : nullptr;
    if (!value) {
      why = (a.rfind('-', 0) == 0 ? "unknown option " : "not an option: ") + QuotedForDisplay(a);
      return false;
    }
    // An empty or blank value (a script's unset variable) would name a file
    // called so, and the next option taken as the value would be lost.
    why = ToolOptionValueProblem(a, i + 1 < argc ? argv[i + 1] : nullptr, "-");
    if (!why.empty()) return false;
    *value = argv[++i];
  }
  const std::pair<const char*, const std::string*> required[] = {
      {"-d", &o.folder}, {"-n", &o.name}, {"-t", &o.templ}, {"-o", &o.output}};
  for (const auto& [option, value] : required)
    if (value->empty()) {
      why = std::string("missing ") + option;
      return false;
    }
  // The name becomes the error file's, beside the export: a path would put it elsewhere.
  if (o.name.find('/') != std::string::npos || o.name == "." || o.name == "..") {
    why = "-n " + o.name + " is no plain name";
    return false;
  }
  return true;
}

int Refuse(const std::string& why) {
  std::cerr << "legacy_import: " << why << "\n";
  return 2;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The export's project text: the first member whose extension is ".w2p", any
// case, a regular file before anything else of the name, which the one
// reader then refuses with its reason rather than as no text at all.
fs::path FindProjectText(const fs::path& folder) {
  std::error_code ec;
  fs::path other;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (Lower(e.path().extension().string()) != ".w2p") continue;
    if (e.is_regular_file(ec)) return e.path();
    if (other.empty()) other = e.path();
  }
  return other;
}

}  // namespace

int Run(int argc, char** argv) {
  Options o;
  std::string why;
  if (!ParseOptions(argc, argv, o, why)) {
    std::cerr << "legacy_import: " << why << "\n" << kUsage;
    return 2;
  }
  // Where the report goes must be a folder, and the template a file to read.
  {
    std::error_code ec;
    if (!fs::is_directory(o.folder, ec))
      return Refuse("-d " + o.folder + (fs::exists(o.folder, ec) ? " is not a folder" : " does not exist"));
    int osError = 0;
    const TInputFailure failure = InspectOsInputFile(o.templ, osError);
    if (failure != TInputFailure::None) return Refuse("-t " + o.templ + " " + InputFailureText(failure, osError));
  }
  // The report goes out whole at the end, through the program's replacing
  // writer, as the project does: a link at either name is replaced, never
  // written through.
  const AnsiString errFile = HeldOsPath((fs::path(o.folder) / (o.name + ".err")).string(), "-d");
  std::ostringstream err;
  const auto finish = [&](int code) {
    const std::string text = err.str();
    // What went wrong is said where the person who ran it sees it too.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("E ", 0) != 0) continue;
      line = line.substr(2, line.find_last_not_of("\r") - 1);
      // The export's own names are the earlier tool's 8-bit text; stderr is UTF-8.
      if (!IsWellFormedUtf8(line.data(), line.size())) line = AnsiToUtf8(line);
      std::cerr << "legacy_import: " << line << "\n";
    }
    const TWriteFailureWatch writes;
    if (ReplaceFileContents(errFile, text.data(), text.size()) == TReplaceError::None) return code;
    const TWriteFailure failed = writes.Failure();
    std::cerr << "legacy_import: cannot write the error file " << ToOsPath(errFile) << ": "
              << std::strerror(failed ? failed.Error : EIO) << "\n";
    return 2;
  };
  const fs::path text = FindProjectText(o.folder);
  if (text.empty()) {
    err << "E no project text (.w2p) in the export\r\n";
    return finish(1);
  }
  std::string content;
  int osError = 0;
  const TInputFailure failure = ReadOsInputFile(text.string(), content, osError, kLegacyTextLimit);
  if (failure != TInputFailure::None) {
    err << "E the project text " << text.string() << " " << InputFailureText(failure, osError, kLegacyTextLimit)
        << "\r\n";
    return finish(1);
  }
  for (const std::string& message : legacy::ReadProjectText(content, o.full)) err << message << "\r\n";
  const TWriteFailureWatch writes;
  if (!CopyFile(HeldOsPath(o.templ, "-t"), HeldOsPath(o.output, "-o"), false)) {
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
