// A language definition file as a user or a download gives it, and the lines
// an editor colours with one. First byte even: the rest is a definition,
// loaded and then used on fixed lines; odd: the rest is text, coloured line
// by line with a fixed rich definition. Every line must break into
// contiguous tokens of at least one character up to its end, and a failed
// load must leave only the predefined attributes.
#include "FuzzSupport.h"

#include "highlighter/SFHighlighter.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

const char* kRich =
    "<Language Name='Rich' CaseSensitive='false'>"
    "<Attribute Name='Directive' ForeCol='Green' Style='bi'/>"
    "<Identifiers CharsStart='A..Za..z_%' Content='A..Za..z0..9_'>"
    "<Token Attribute='Directive' TokPos='1'>define</Token><NULL>nil</NULL></Identifiers>"
    "<Symbols><Token Attribute='Keyword'>&lt;= &gt;= := &lt;&gt;</Token><Symbol>;</Symbol></Symbols>"
    "<Keyword>IF THEN ELSE END_IF begin</Keyword>"
    "<Comment Start='(*' End='*)' Multiline='true' Folding='true'/>"
    "<Comment Start='//'/>"
    "<String Start=\"'\" End=\"'\"/>"
    "<String Start='|' End='|' Escape='\\' Multiline='true'/>"
    "<Token Start='begin' End='end' Attribute='Directive'/>"
    "<Token CharsStart='0..9' Content='0..9.' Attribute='Number'/>"
    "<Token Regex='#[0-9]+\\.[0-9]+' RegexMatch='complete' Attribute='Number'/>"
    "<Token Start='$' Attribute='String'><Regex Text='x?' IfTrue='MOVE(0)'/>"
    "<Regex Text='[a-f]+' AtTrue='Keyword' IfFalse='EXIT(-1)'/><Regex Text='z' IfFalse='MOVE(-2)'/></Token>"
    "<Token Start='@' Attribute='String'><Regex Text='.' IfTrue='MOVE(-5)' IfFalse='EXIT(7)'/></Token>"
    "</Language>";

const std::string kLines[] = {
    "", "IF x <= 3.14 THEN y := 'it''s'; END_IF", "(* open", "still open", "closed *) x", "|a\\|b", "c| // tail",
    "define nil begin x blend end", "#12x #1.5 $xxabz $q @@", std::string("\0\x80\xff\x01 ", 5),
};

const xmlNode* FindLanguage(const xmlNode* node) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>("Language")) == 0) return node;
    if (const xmlNode* found = FindLanguage(node->children)) return found;
  }
  return nullptr;
}

bool Load(TSFHighlighter& h, const std::string& xml) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return false;
  bool ok = false;
  if (const xmlNode* language = FindLanguage(xmlDocGetRootElement(doc))) {
    try {
      h.LoadLanguage(language);
      ok = true;
    } catch (const EDarErivaDev&) {
      FUZZ_CHECK(h.AttrCount() == 8);
      FUZZ_CHECK(h.GetRange() == 0);
    }
  }
  xmlFreeDoc(doc);
  return ok;
}

void Scan(TSFHighlighter& h, const std::string& line) {
  h.SetLine(line, 0);
  int end = 0;
  std::size_t tokens = 0;
  while (!h.GetEol()) {
    FUZZ_CHECK(h.GetTokenPos() == end);
    FUZZ_CHECK(h.GetTokenLength() >= 1);
    end = h.GetTokenPos() + h.GetTokenLength();
    FUZZ_CHECK(end <= static_cast<int>(line.size()));
    (void)h.GetTokenAttribute();
    FUZZ_CHECK(++tokens <= line.size());
    h.Next();
  }
  FUZZ_CHECK(h.GetTokenPos() == end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  fuzz::Reader in(data, size);
  const std::uint8_t mode = in.Byte();
  const std::string rest = in.Rest();
  if ((mode & 1) == 0) {
    TSFHighlighter h(nullptr);
    if (!Load(h, rest)) return 0;
    for (const std::string& line : kLines) Scan(h, line);
    h.SetRange(mode >> 1);
    Scan(h, "x y");
    return 0;
  }
  static TSFHighlighter* rich = [] {
    auto* h = new TSFHighlighter(nullptr);
    FUZZ_CHECK(Load(*h, kRich));
    return h;
  }();
  rich->ResetRange();
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t stop = rest.find('\n', start);
    if (stop == std::string::npos) stop = rest.size();
    Scan(*rich, rest.substr(start, stop - start));
    start = stop + 1;
  }
  return 0;
}
