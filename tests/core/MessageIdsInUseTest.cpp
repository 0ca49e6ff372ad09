// Every message id the program's code hands to the message functions has a
// text in the string table, in each of its languages. The ids are read from
// the sources themselves, so a text added to the code without its row is
// found without anybody keeping a list.
#include "core/MessageTexts.h"
#include "sys/StringTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <boost/regex.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string SourceRoot() {
  std::string root = ORV_TEST_DATA_DIR;  // <source>/tests/data
  root.resize(root.size() - std::strlen("tests/data"));
  return root;
}

std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Named numbers a file declares (`constexpr int kName = 35114;`, enum rows,
// `#define`), by name.
std::map<std::string, int> NamedNumbers(const std::string& text) {
  static const boost::regex named(R"(\b([A-Za-z_]\w*)\s*(?:=|\{)\s*([0-9]{3,6})\s*[;,}])");
  static const boost::regex defined(R"(#define\s+([A-Za-z_]\w*)\s+([0-9]{3,6})\b)");
  std::map<std::string, int> numbers;
  for (const boost::regex* r : {&named, &defined})
    for (boost::sregex_iterator it(text.begin(), text.end(), *r), end; it != end; ++it)
      numbers.emplace((*it)[1].str(), std::stoi((*it)[2].str()));
  return numbers;
}

// The range of the failures operations answer (the kernel's, the transport's,
// the model's and the commands' message ids).
constexpr int kFirstAnsweredId = 15000;
constexpr int kEndAnsweredId = 40000;

struct Use {
  int id;
  std::string where;
};

// The ids of the calls in one source file: literal arguments, and names the
// file or its own header declares.
void CollectUses(const fs::path& file, std::vector<Use>& uses) {
  const std::string text = ReadWhole(file);
  std::map<std::string, int> names = NamedNumbers(text);
  fs::path header = file;
  header.replace_extension(".h");
  if (header != file && fs::exists(header)) names.merge(NamedNumbers(ReadWhole(header)));

  std::vector<std::size_t> lineStarts{0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') lineStarts.push_back(i + 1);
  auto lineOf = [&](std::size_t offset) {
    const auto line = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset) - lineStarts.begin();
    return file.filename().string() + ":" + std::to_string(line);
  };
  auto add = [&](const std::string& argument, std::size_t offset) {
    if (argument.empty()) return;
    if (std::isdigit(static_cast<unsigned char>(argument[0]))) {
      uses.push_back({std::stoi(argument), lineOf(offset)});
      return;
    }
    const auto found = names.find(argument);
    if (found != names.end()) uses.push_back({found->second, lineOf(offset) + " (" + argument + ")"});
  };

  // The message functions whose first argument is the id of a text.
  static const boost::regex firstArgument(
      R"(\b(?:GetMessageText|GetMessageTextInto|CopyMessageText|PeekMessageText|ShowMessageById|)"
      R"(LoadMessageRawText|ReportMessage|AddMessageTextList|AddPropertyGroup|AddTextProperty|AddTextBuffer|AddIntProperty|)"
      R"(AddBoolProperty|AddListProperty|AddFolderProperty|AddFolderBuffer|AddTextObjectProperty|)"
      R"(AddItemSelectProperty|AddActionProperty)\s*\(\s*([A-Za-z_]\w*|[0-9]{3,6})\s*[,)])");
  for (boost::sregex_iterator it(text.begin(), text.end(), firstArgument), end; it != end; ++it)
    add((*it)[1].str(), static_cast<std::size_t>(it->position()));
  // A yes/no row names its two answers by id too.
  static const boost::regex boolById(
      R"(\bAddBoolPropertyById\s*\(\s*([A-Za-z_]\w*|[0-9]{3,6})\s*,\s*([A-Za-z_]\w*|[0-9]{3,6})\s*,\s*([A-Za-z_]\w*|[0-9]{3,6})\s*,)");
  for (boost::sregex_iterator it(text.begin(), text.end(), boolById), end; it != end; ++it)
    for (int g = 1; g <= 3; ++g) add((*it)[g].str(), static_cast<std::size_t>(it->position()));
  // A list of texts by a range of ids: every id between the two.
  static const boost::regex range(R"(\bTextsOf\s*\(\s*([0-9]{3,6})\s*,\s*([0-9]{3,6})\s*\))");
  for (boost::sregex_iterator it(text.begin(), text.end(), range), end; it != end; ++it)
    for (int id = std::stoi((*it)[1].str()); id <= std::stoi((*it)[2].str()); ++id)
      uses.push_back({id, lineOf(static_cast<std::size_t>(it->position()))});
  // Operations answer a failure as its message id, which the caller shows.
  static const boost::regex answered(R"(\breturn\s+([A-Za-z_]\w*|[0-9]{5})\s*;)");
  for (boost::sregex_iterator it(text.begin(), text.end(), answered), end; it != end; ++it) {
    const std::string argument = (*it)[1].str();
    const auto found = names.find(argument);
    const int id = std::isdigit(static_cast<unsigned char>(argument[0])) ? std::stoi(argument)
                   : found != names.end()                                ? found->second
                                                                         : 0;
    if (id >= kFirstAnsweredId && id < kEndAnsweredId)
      uses.push_back({id, lineOf(static_cast<std::size_t>(it->position())) + " (" + argument + ")"});
  }
  // A component translated by its tag.
  static const boost::regex tag(R"(\bTag\s*=\s*([0-9]{3,6})\s*;)");
  for (boost::sregex_iterator it(text.begin(), text.end(), tag), end; it != end; ++it)
    add((*it)[1].str(), static_cast<std::size_t>(it->position()));
}

std::vector<Use> UsesInSources() {
  std::vector<Use> uses;
  for (const char* folder : {"src", "tools"})
    for (const auto& entry : fs::recursive_directory_iterator(SourceRoot() + folder)) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) CollectUses(entry.path(), uses);
    }
  return uses;
}

TEST(MessageIdsInUse, EveryIdTheCodeShowsHasATextInEachLanguage) {
  const std::vector<Use> uses = UsesInSources();
  // The scan must see the calls it is meant to see, or it proves nothing.
  ASSERT_GT(uses.size(), 600u);
  std::set<int> seen;
  for (const Use& use : uses) {
    // 0 and -1 are success and an unspecified failure, not rows.
    if (use.id <= 0 || !seen.insert(use.id).second) continue;
    EXPECT_TRUE(HasResString(use.id)) << use.id << " has no text; used at " << use.where;
    for (int language = 0; language < 2; ++language)
      EXPECT_FALSE(GetMessageText(use.id, language).empty())
          << use.id << " is empty in language " << language << "; used at " << use.where;
  }
}

}  // namespace
