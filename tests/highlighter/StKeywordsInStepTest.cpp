// The ST colouring keeps pace with the compiler: a word the ST scanner makes
// a keyword, or an elementary type the type table knows, that the shipped
// definition does not colour fails here.
#include "compiler/iec/IECDataDef.h"
#include "compiler/st/StFrontEndSupport.h"
#include "highlighter/SFHighlighter.h"
#include "sys/Encoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

namespace {

const std::string kRepo = ORV_TEST_DATA_DIR "/../../";

// The words of the shipped ST definition that carry `attribute`, upper-cased.
std::set<std::string> WordsOf(const TSFHighlighter& h, const char* attribute) {
  const int wanted = h.AttributeIndex(attribute);
  std::set<std::string> words;
  for (int l = 0; l < TSFHighlighter::kIdentLists; ++l)
    for (const TFaTokenDef& e : h.IdentList(l).items)
      if (e.kind == 0 && e.attrIndex == wanted) words.insert(UpperText(e.word));
  return words;
}

// What the scanner makes of one word: "KIND:TEXT".
std::string Scanned(const std::string& word) { return stfront::TokenLine(word); }

class StInStep : public ::testing::Test {
 protected:
  TSFHighlighter h{nullptr};
  void SetUp() override { ASSERT_EQ(h.LoadFromFile(FromOsPath(kRepo + "resources/highlighters/shl_st.xml")), 0); }
};

TEST_F(StInStep, EveryScannerKeywordIsAKeywordOfTheDefinition) {
  // Candidates: every upper-case word quoted in the scanner's source; the
  // scanner itself says which of them are keywords.
  std::ifstream in(kRepo + "src/compiler/st/StScanner.l");
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(source.empty());
  const std::regex quoted("\"([A-Z][A-Z_]*)\"");
  std::set<std::string> scannerKeywords;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), quoted); it != std::sregex_iterator(); ++it) {
    const std::string word = (*it)[1];
    if (Scanned(word) != "IDENTIFIER:" + word && Scanned(word).find(' ') == std::string::npos)
      scannerKeywords.insert(word);
  }
  EXPECT_GE(scannerKeywords.size(), 25u);  // the candidates were found at all
  const std::set<std::string> keywords = WordsOf(h, "Keyword");
  for (const std::string& k : scannerKeywords) EXPECT_TRUE(keywords.count(k)) << k << " is not coloured";
}

TEST_F(StInStep, KeywordsTheScannerKnowsScanAsThemselves) {
  for (const std::string& k : WordsOf(h, "Keyword")) {
    const std::string scanned = Scanned(k);
    if (scanned == "IDENTIFIER:" + k) continue;  // a declaration word: the body scanner never sees it
    const std::string kind = scanned.substr(0, scanned.find(':'));
    EXPECT_TRUE(kind == k || (kind == "BOOLEAN_LITERAL" && (k == "TRUE" || k == "FALSE"))) << k << " -> " << scanned;
  }
}

TEST_F(StInStep, TheTypeListIsTheElementaryTypeTable) {
  std::set<std::string> table;
  for (const TIECElementaryType& t : TIECDataDef::ElementaryTypes) table.insert(t.Name);
  EXPECT_EQ(WordsOf(h, "Type"), table);
}

}  // namespace
