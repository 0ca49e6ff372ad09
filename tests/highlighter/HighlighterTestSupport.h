// Loading small definitions from text and reading a line's tokens back.
#pragma once

#include "highlighter/SFHighlighter.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <vector>

namespace hl_test {

inline xmlNodePtr FindLanguage(xmlNodePtr node) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>("Language")) == 0) return node;
    if (xmlNodePtr found = FindLanguage(node->children)) return found;
  }
  return nullptr;
}

// "" when the definition loaded, else the error's text.
inline std::string LoadXml(TSFHighlighter& h, const std::string& xml) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return "<not xml>";
  xmlNodePtr language = FindLanguage(xmlDocGetRootElement(doc));
  std::string error;
  try {
    if (language) h.LoadLanguage(language);
    else error = "<no Language>";
  } catch (const EDarErivaDev& e) {
    error = e.Message;
  }
  xmlFreeDoc(doc);
  return error;
}

inline std::string Lang(const std::string& body, const std::string& rootAttrs = "") {
  return "<Language" + (rootAttrs.empty() ? "" : " " + rootAttrs) + ">" + body + "</Language>";
}

// The tokens of one line as "text:Attribute" ("text:-" for none), the
// end-of-line token left out.
inline std::vector<std::string> Tokens(TSFHighlighter& h, const std::string& line) {
  std::vector<std::string> out;
  h.SetLine(line, 0);
  for (int guard = 0; !h.GetEol() && guard < 10000; ++guard) {
    TSynHighlighterAttributes* a = h.GetTokenAttribute();
    out.push_back(h.GetToken() + ":" + (a ? a->Name : std::string("-")));
    h.Next();
  }
  return out;
}

// Only the tokens that are not blanks.
inline std::vector<std::string> Words(TSFHighlighter& h, const std::string& line) {
  std::vector<std::string> out;
  for (const std::string& t : Tokens(h, line))
    if (t.size() < 6 || t.compare(t.size() - 6, 6, ":Space") != 0) out.push_back(t);
  return out;
}

}  // namespace hl_test
