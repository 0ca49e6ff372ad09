#include "core/MessageTexts.h"
#include "sys/OpenFilesReserve.h"
#include "core/WriteFailures.h"
#include "sys/FileUtils.h"

#include "sys/Encoding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every test starts from the state the program has after start-up.
class MessageTexts : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    SetMessageLanguage(0);
    SetMessageLanguageFallback(true);
    SetMessageParam(0, "");
    SetMessageParam(1, "");
  }
};

// 1252 text of a UTF-8 source literal.
AnsiString A(const char* utf8) { return Utf8ToAnsi(utf8); }

struct TsvRow {
  int id;
  AnsiString text;  // 1252, \n and \r unescaped
};

std::vector<TsvRow> ReadMessagesTsv() {
  std::string root = ORV_TEST_DATA_DIR;  // <source>/tests/data
  root.resize(root.size() - std::strlen("tests/data"));
  std::ifstream in(root + "resources/strings/messages.tsv");
  std::vector<TsvRow> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string field = line.substr(tab + 1);
    std::size_t tab2 = field.find('\t');
    if (tab2 != std::string::npos) field.resize(tab2);
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
      if (field[i] == '\\' && i + 1 < field.size() && (field[i + 1] == 'n' || field[i + 1] == 'r')) {
        text += field[i + 1] == 'n' ? '\n' : '\r';
        ++i;
      } else {
        text += field[i];
      }
    }
    rows.push_back({std::stoi(line.substr(0, tab)), Utf8ToAnsi(text)});
  }
  return rows;
}

// An independent reading of a stored text: prefix, then "||"-separated parts.
struct Expected {
  MessageKind kind = mkNone;
  std::vector<AnsiString> parts;
};

Expected Split(AnsiString text) {
  static const char* kinds[] = {"INW", "WAW", "ERW", "OC1", "OC2", "YN1",
                                "YN2", "YC1", "YC2", "YC3", "RC1", "RC2"};
  Expected e;
  if (text.size() >= 4 && text[3] == ':') {
    for (int k = 0; k < 12; ++k) {
      if (strncasecmp(text.c_str(), kinds[k], 3) == 0) {
        e.kind = MessageKind(k);
        text.erase(0, 4);
        break;
      }
    }
  }
  std::size_t start = 0, sep;
  while ((sep = text.find("||", start)) != AnsiString::npos) {
    e.parts.push_back(text.substr(start, sep - start));
    start = sep + 2;
  }
  e.parts.push_back(text.substr(start));
  return e;
}

AnsiString WithoutPlaceholders(AnsiString s) {
  for (const char* p : {"@0@", "@1@"}) {
    std::size_t pos;
    while ((pos = s.find(p)) != AnsiString::npos) s.erase(pos, 3);
  }
  return s;
}

TEST_F(MessageTexts, EveryStoredTextInBothLanguagesMatchesTheTable) {
  auto rows = ReadMessagesTsv();
  ASSERT_GT(rows.size(), 1500u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(LoadMessageRawText(row.id, 0), row.text);
    Expected e = Split(row.text);
    EXPECT_EQ(GetMessageKind(row.text), e.kind);
    for (int lang = 0; lang < 2; ++lang) {
      AnsiString part = lang < int(e.parts.size()) ? e.parts[lang] : AnsiString();
      if (part.empty()) part = e.parts[0];  // fallback to Portuguese
      EXPECT_EQ(GetMessageText(row.id, lang), WithoutPlaceholders(part));
    }
  }
}

TEST_F(MessageTexts, KindsAndPartsOfKnownTexts) {
  AnsiString raw = LoadMessageRawText(0, 1);
  MessageKind kind;
  EXPECT_EQ(SelectLanguagePart(raw, kind, 1), "Process executed successfully");
  EXPECT_EQ(kind, mkINW);
  EXPECT_EQ(GetMessageText(0, 0), "Processo executado com sucesso");

  // printf fields of stored texts are left for the caller.
  EXPECT_EQ(GetMessageText(15280, 1), "Page %d of %d");
  // "SER: " is not a kind.
  EXPECT_EQ(GetMessageKind(LoadMessageRawText(31406)), mkNone);
  EXPECT_EQ(GetMessageText(31406, 0), "SER: Timeout (ms) entre caracteres");
  // The current language is used for -1.
  SetMessageLanguage(1);
  EXPECT_EQ(GetMessageText(35050), "Invalid documentation folder");
}

TEST_F(MessageTexts, KindPrefixRules) {
  struct Case {
    const char* text;
    MessageKind kind;
    const char* rest;
  } cases[] = {
      {"waw:abc", mkWAW, "abc"},       // small letters count
      {"YC3:x", mkYC3, "x"},
      {"WAW:", mkWAW, ""},             // prefix alone: an empty text
      {"ABC:", mkNone, "ABC:"},
      {"WAW", mkNone, "WAW"},
      {"WAWX:abc", mkNone, "WAWX:abc"},
      {"ABC:abc", mkNone, "ABC:abc"},  // not in the table
      {"", mkNone, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    AnsiString t = c.text;
    EXPECT_EQ(GetMessageKind(t), c.kind);
    EXPECT_EQ(ParseMessageKind(t), c.kind);
    EXPECT_EQ(t, c.rest);
  }
}

TEST_F(MessageTexts, LanguagePartSelection) {
  struct Case {
    const char* raw;
    int language;
    bool fallback;
    const char* result;
    MessageKind kind;
  } cases[] = {
      {"pt||en||es", 2, true, "es", mkNone},
      {"pt||en||es", 3, true, "pt", mkNone},
      {"pt||en||es", 3, false, "Texto n\xE3o encontrado para o idioma selecionado", mkNone},
      {"||en", 0, true, "", mkNone},              // empty part 0 stays empty
      {"pt|||en", 1, true, "|en", mkNone},        // three bars: part 1 begins with one
      {"pt||WAW:en", 1, true, "WAW:en", mkNone},  // a prefix counts only at the start
      {"ERW:pt||en", 1, true, "en", mkERW},
      {"ERW:pt", 1, true, "pt", mkERW},
      {"pt||", 1, true, "pt", mkNone},
      {"pt||en", -5, true, "pt", mkNone},         // negative: no part, fallback
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.raw) + " / " + std::to_string(c.language));
    SetMessageLanguageFallback(c.fallback);
    AnsiString raw = c.raw;
    MessageKind kind;
    EXPECT_EQ(SelectLanguagePart(raw, kind, c.language), c.result);
    EXPECT_EQ(kind, c.kind);
  }
}

// The English window shows every text in English: a row of the table has
// its English part, or is one of the texts that read alike in every
// language (names, numbers, protocols and ports, the items' XML classes,
// the type texts new items are named by, the report's columns, texts known
// in English alone, hints of a short and a long part). A text added without
// its English part fails here.
TEST_F(MessageTexts, EveryTextHasItsEnglishPartOrReadsAlikeInEveryLanguage) {
  const std::set<int> alike = {
      15330, 15331, 15332, 15333, 15334, 15335, 15336,                       // names
      15402, 15406, 15412, 20030, 20301, 20302, 20305, 20306, 20328, 20384,  // known in English alone
      20480, 20481, 20487, 26420, 28230, 28250, 28251, 28260, 28261, 28262, 35214, 35229, 35230,
      35235, 35278, 35279, 35280, 35298, 35306, 35309, 35310, 38228, 40303, 31292, 31293,
      26118, 26152, 26158, 26162, 26192, 26199,                              // ends of series
      26122, 26123, 26124, 26125, 26126, 26174, 26175, 26176, 26177, 26178, 26196, 26197,  // protocols
      31318, 31319, 31323, 31324, 31325, 31326, 31396, 31397, 31398, 31399,
      28000, 28022, 31001, 31003, 31004, 31005, 31022, 31026, 31031, 31044, 31294, 31295, 31297,
      31065, 31066, 31067, 31078, 31079, 31080, 31478, 31486, 31509, 31878, 31912, 31914, 38011,
      38192, 38193, 38367, 38368, 38372, 38373, 38374, 38375,
      31533, 31535, 31537, 31539, 31541, 31543, 31545, 31555, 31557, 31563, 31565, 31567, 31569,  // classes
      31571, 31573, 31575, 31577, 31579, 31581, 31583, 31585, 31587, 31589, 31591, 31593, 31595,
      31597, 31599, 31609, 31611, 31613, 31615,
      31923, 31929,                                                          // short|long hints
      31503, 31559, 31561,  // item types whose text names their new items in every language
      63000, 63001, 63010, 63015, 63020, 63032, 63034, 63041};
  std::set<int> ports;
  for (int id = 31354; id <= 31393; ++id) ports.insert(id);  // COM1..COM32 and the baud rates
  for (const TsvRow& row : ReadMessagesTsv()) {
    if (alike.count(row.id) || ports.count(row.id)) continue;
    EXPECT_GE(Split(row.text).parts.size(), 2u) << row.id << " has no English part: " << row.text;
  }
}

TEST_F(MessageTexts, ParametersAreConsumedByTheTextThatShowsThem) {
  // 15011 has no Spanish part: Spanish falls back, fills @0@ and clears it.
  SetMessageParam(0, "ZZ");
  EXPECT_EQ(GetMessageText(15011, 2), A("Pacote de software ZZ não instalado"));
  EXPECT_EQ(GetMessageText(15011, 2), A("Pacote de software  não instalado"));

  // Without the fallback the not-found text has no placeholder: the parameter stays.
  SetMessageLanguageFallback(false);
  SetMessageParam(0, "ZZ");
  EXPECT_EQ(GetMessageText(15011, 2), kTextNotFoundForLanguage);
  SetMessageLanguageFallback(true);
  EXPECT_EQ(GetMessageText(15011, 0), A("Pacote de software ZZ não instalado"));

  // A peek fills the name and leaves it for the report that follows.
  SetMessageParam(0, "ZZ");
  EXPECT_EQ(PeekMessageText(15011), A("Pacote de software ZZ não instalado"));
  EXPECT_EQ(GetMessageText(15011, 0), A("Pacote de software ZZ não instalado"));
  EXPECT_EQ(GetMessageText(15011, 0), A("Pacote de software  não instalado"));

  // Two occurrences, then cleared for the next text.
  SetMessageParam(0, "p");
  EXPECT_EQ(TextForLanguage("a@0@b@0@c", 0), "apbpc");
  EXPECT_EQ(TextForLanguage("a@0@", 0), "a");

  // A @1@ brought in by parameter 0 is filled by parameter 1; a @0@ in the
  // parameter is not filled again.
  SetMessageParam(0, "<@1@@0@>");
  SetMessageParam(1, "one");
  EXPECT_EQ(TextForLanguage("x@0@y", 0), "x<one@0@>y");

  // A part without the placeholder leaves it for the next text.
  SetMessageParam(0, "kept");
  EXPECT_EQ(TextForLanguage("pt @0@||en", 1), "en");
  EXPECT_EQ(TextForLanguage("next @0@", 0), "next kept");

  // Other indexes do nothing.
  SetMessageParam(2, "no");
  SetMessageParam(-1, "no");
  EXPECT_EQ(TextForLanguage("@0@@1@", 0), "");

  // A kept parameter fills every text until it is set again.
  SetMessageParam(1, "K", true);
  EXPECT_EQ(TextForLanguage("@1@", 0), "K");
  EXPECT_EQ(TextForLanguage("@1@", 0), "K");
  SetMessageParam(1, "once");
  EXPECT_EQ(TextForLanguage("@1@", 0), "once");
  EXPECT_EQ(TextForLanguage("@1@", 0), "");
}

TEST_F(MessageTexts, ReplacementTexts) {
  const AnsiString notFound = A("Mensagem especificada não encontrada\nCódigo fornecido pela aplicação: ");
  for (int lang : {0, 1}) {
    SetMessageLanguage(lang);
    EXPECT_EQ(GetMessageText(123), notFound + "0123");
    EXPECT_EQ(GetMessageText(123, 1), notFound + "0123");
  }
  SetMessageLanguage(0);
  EXPECT_EQ(LoadMessageRawText(123, 0), "WAW:" + notFound + "0123");
  EXPECT_EQ(LoadMessageRawText(123, 1), "WAW:||" + notFound + "0123");
  EXPECT_EQ(GetMessageKind(LoadMessageRawText(123, 1)), mkWAW);
  EXPECT_EQ(GetMessageText(63999, 0), notFound + "63999");

  // Fallback off, English: the not-found text itself is not found for the language.
  SetMessageLanguageFallback(false);
  SetMessageLanguage(1);
  EXPECT_EQ(LoadMessageRawText(123), AnsiString("WAW:||") + kTextNotFoundForLanguage);
  SetMessageLanguageFallback(true);

  AnsiString raw = LoadMessageRawText(-1, 1);
  MessageKind kind;
  EXPECT_EQ(SelectLanguagePart(raw, kind, 1), A("Unspecified failure detected by the application"));
  EXPECT_EQ(kind, mkWAW);
  raw = LoadMessageRawText(-1, 0);
  EXPECT_EQ(SelectLanguagePart(raw, kind, 0), A("Falha não específica detectada pela aplicação"));
}

TEST_F(MessageTexts, SystemErrorTexts) {
  // Codes with an errno counterpart read as the C library's text, trimmed.
  const AnsiString enoent = strerror(ENOENT);
  for (int lang : {0, 1}) {
    AnsiString raw = LoadMessageRawText(SystemErrorId(2), lang);
    EXPECT_EQ(raw, enoent);
    MessageKind kind;
    EXPECT_EQ(SelectLanguagePart(raw, kind, lang), enoent);
    EXPECT_EQ(kind, mkNone);
  }
  EXPECT_EQ(GetMessageText(SystemErrorId(10061), 1), strerror(ECONNREFUSED));
  EXPECT_EQ(GetMessageText(SystemErrorId(4242), 1), "System error 4242");
  // A full open-files table names the limit a user raises, in words of the
  // program's, where the C library's name none.
  SetMessageLanguage(1);
  const std::string full = "the open-files limit " + std::to_string(OpenFilesLimit()) + " leaves no descriptor free";
  EXPECT_EQ(GetMessageText(SystemErrorId(4), 1), full);
  EXPECT_EQ(OsErrorText(EMFILE), full);
  EXPECT_EQ(OsErrorText(ENFILE), "the system's table of open files is full");
  SetMessageLanguage(0);
  EXPECT_EQ(SystemErrorText(0), "");
  // Code 0 has no text: empty with the fallback, the not-found text without it.
  EXPECT_EQ(GetMessageText(SystemErrorId(0), 1), "");
  SetMessageLanguageFallback(false);
  EXPECT_EQ(GetMessageText(SystemErrorId(0), 1), kTextNotFoundForLanguage);
}

// Under a UTF-8 locale (the GUI sets the user's locale) the C library's texts
// come in the user's language as UTF-8; they are shown as Windows-1252.
TEST_F(MessageTexts, SystemErrorTextOfALocalisedCLibrary) {
  const char* oldLanguage = std::getenv("LANGUAGE");
  const std::string saved = oldLanguage ? oldLanguage : "";
  setenv("LANGUAGE", "pt_BR", 1);
  const char* locale = std::setlocale(LC_ALL, "C.UTF-8");
  const std::string native = locale ? strerror(ENOENT) : "";
  const AnsiString text = SystemErrorText(2);
  std::setlocale(LC_ALL, "C");
  if (oldLanguage) setenv("LANGUAGE", saved.c_str(), 1);
  else unsetenv("LANGUAGE");
  if (native != "Arquivo ou diret\xC3\xB3rio inexistente") GTEST_SKIP() << "no Portuguese C library texts here";
  EXPECT_EQ(text, "Arquivo ou diret\xF3rio inexistente");
}

TEST_F(MessageTexts, LiteralsAndCallerText) {
  AnsiString literal = "ERW:pt||en";
  SetMessageLanguage(1);
  EXPECT_EQ(TextForLanguage(literal), "en");
  EXPECT_EQ(literal, "ERW:pt||en");
  EXPECT_EQ(TextForCurrentLanguage(literal), "en");
  EXPECT_EQ(literal, "pt||en");

  AnsiString target = "old";
  CopyMessageText(0, target);
  EXPECT_EQ(target, "Process executed successfully");
  GetMessageTextInto(1, target);
  EXPECT_EQ(target, "Generic processing error");

  EXPECT_EQ(ComposeMessageRawText("p", mkYN2, 2), "YN2:||||p");
  EXPECT_EQ(ComposeMessageRawText("p", mkNone, 0), "p");
  // An empty text keeps its kind through composing and parsing.
  AnsiString empty = ComposeMessageRawText("", mkYC1, 0);
  EXPECT_EQ(empty, "YC1:");
  EXPECT_EQ(ParseMessageKind(empty), mkYC1);
  EXPECT_EQ(empty, "");
}

// Parameters are set and consumed from several threads: every fill-and-clear is
// one step, so a value is never torn and never consumed twice.
TEST_F(MessageTexts, ParametersAcrossThreads) {
  constexpr int kSetters = 2, kReaders = 2, kRounds = 3000;
  std::atomic<int> consumed{0}, torn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kSetters; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kRounds; ++i) SetMessageParam(0, AnsiString(64 + t * 32, char('a' + t)));
    });
  }
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        AnsiString s = TextForLanguage("@0@", 0);
        if (s.empty()) continue;
        ++consumed;
        if (s != AnsiString(64, 'a') && s != AnsiString(96, 'b')) ++torn;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_LE(consumed.load(), kSetters * kRounds);
}

}  // namespace

// A failed write reads as the file and the system's reason in the message
// language; results that say more than "a write failed" keep their own text,
// and a failure with nothing noted stays as it was.
TEST_F(MessageTexts, WriteFailuresNameTheFileAndTheReason) {
  const struct {
    int language, error;
    const char* text;   // UTF-8
  } reasons[] = {
      {1, ENOSPC, "Fail to write the file /p/Plant.dpk: no space left on the device"},
      {0, ENOSPC, "Falha ao gravar o arquivo /p/Plant.dpk: não há espaço livre no dispositivo"},
      {1, EROFS, "Fail to write the file /p/Plant.dpk: read-only file system"},
      {1, EACCES, "Fail to write the file /p/Plant.dpk: no permission to write"},
      {1, ETXTBSY, "Fail to write the file /p/Plant.dpk: text file busy"},
  };
  for (const auto& r : reasons) {
    SCOPED_TRACE(r.text);
    SetMessageLanguage(r.language);
    const TWriteFailureWatch watch;
    NoteWriteFailure("/p/Plant.dpk", r.error);
    EXPECT_EQ(GetMessageText(NamedWriteFailure(15474)), A(r.text));
  }
  SetMessageLanguage(1);
  const TWriteFailureWatch watch;
  EXPECT_EQ(NamedWriteFailure(15474), 15474);   // nothing noted
  NoteWriteFailure("/p/x", ENOSPC);
  for (const MessageId unnamed : {-1, 15216, 15472, 15474, 35156, 38686}) {
    EXPECT_EQ(NamedWriteFailure(unnamed), kWriteFailureNamed);
    SetMessageParam(0, "");
    SetMessageParam(1, "");
  }
  // A folder not made keeps its own words, the folder and the reason after them.
  EXPECT_EQ(NamedWriteFailure(15482), kPathNotMadeNamed);
  EXPECT_EQ(GetMessageText(kPathNotMadeNamed), "Fail to create specified path: /p/x (no space left on the device)");
  for (const MessageId own : {0, 15471, 35011, kFailureReported}) EXPECT_EQ(NamedWriteFailure(own), own);
}
