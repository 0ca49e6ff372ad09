#include "highlighter/CustomSFHighlighter.h"

#include "sys/Encoding.h"

#include <libxml/tree.h>

#include <cstring>

namespace {

// Attribute values and names are decoded from UTF-8 to the 8-bit form the
// editor's lines have, so a non-ASCII character of a definition meets the
// same character of the text.
AnsiString AttrValueText(const xmlAttr* a) {
  std::string utf8;
  for (const xmlNode* c = a->children; c; c = c->next)
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
      utf8 += reinterpret_cast<const char*>(c->content);
  return Utf8ToAnsi(utf8);
}

AnsiString NameText(const xmlChar* name) {
  return name ? Utf8ToAnsi(reinterpret_cast<const char*>(name)) : AnsiString();
}

}  // namespace

XmlAttrValue ReadXmlAttr(const _xmlNode* element, const char* name) {
  XmlAttrValue v;
  const AnsiString wanted = UpperText(name);
  for (const xmlAttr* a = element->properties; a; a = a->next) {
    if (UpperText(NameText(a->name)) != wanted) continue;
    v.present = true;
    v.text = TrimControls(AttrValueText(a));
  }
  return v;
}

void CheckXmlAttrs(const _xmlNode* element, const char* allowed) {
  std::vector<AnsiString> words;
  for (const char* p = allowed; *p;) {
    while (*p == ' ') ++p;
    const char* w = p;
    while (*p && *p != ' ') ++p;
    if (p > w) words.push_back(UpperText(AnsiString(w, p - w)));
  }
  for (const xmlAttr* a = element->properties; a; a = a->next) {
    const AnsiString name = NameText(a->name);
    const AnsiString up = UpperText(name);
    bool ok = false;
    for (const AnsiString& w : words)
      if (w == up) {
        ok = true;
        break;
      }
    if (!ok) throw EDarErivaDev("Invalid attribute '" + name + "' for label <" + XmlNodeName(element) + ">");
  }
}

AnsiString XmlNodeName(const _xmlNode* node) { return NameText(node->name); }

AnsiString XmlNodeLabel(const _xmlNode* node) {
  if (node->type == XML_COMMENT_NODE) return "#COMMENT";
  if (node->type == XML_CDATA_SECTION_NODE) return AnsiString();
  return UpperText(XmlNodeName(node));
}

// ---- rules by content ---------------------------------------------------

void tFaTokContent::Clear() {
  attrIndex = -1;
  caseSensitive = false;
  instructions.clear();
  lastIfTrue.clear();
  lastIfFalse.clear();
}

int tFaTokContent::AddInstruction(int kind, const AnsiString& ifTrue, const AnsiString& ifFalse) {
  TFaTokInstruction ins;
  ins.kind = kind;
  const int own = static_cast<int>(instructions.size());
  lastIfTrue = ifTrue;
  lastIfFalse = ifFalse;
  if (!ifTrue.empty() && !ParseActionList(ifTrue, own, ins.matchAction, ins.matchTarget))
    throw EDarErivaDev("Syntax error on Parameter 'IfMarch': " + ifTrue);
  if (!ifFalse.empty() && !ParseActionList(ifFalse, own, ins.failAction, ins.failTarget))
    throw EDarErivaDev("Syntax error on Parameter 'IfFail': " + ifFalse);
  instructions.push_back(std::move(ins));
  return own;
}

void tFaTokContent::AddFirstItem(AnsiString& expression, const AnsiString& ifTrue, const AnsiString& ifFalse,
                                 int atTrue, int atFalse) {
  if (expression.empty()) return;
  AnsiString literal, chars;
  const int kind = ExtractExpressionItem(expression, literal, chars);
  const int i = AddInstruction(kind, ifTrue, ifFalse);
  TFaTokInstruction& ins = instructions[i];
  ins.attrMatch = atTrue == -1 ? attrIndex : atTrue;
  ins.attrFail = atFalse == -1 ? attrIndex : atFalse;
  if (kind == ekString) {
    ins.text = caseSensitive ? literal : UpperText(literal);
  } else {
    // Code 0 ends the scanned line: it is never a member.
    for (char c : chars)
      if (c) ins.chars[static_cast<unsigned char>(c)] = true;
  }
}

void tFaTokContent::AddItem(const AnsiString& expression, const AnsiString& ifTrue, const AnsiString& ifFalse,
                            int atTrue, int atFalse) {
  AnsiString copy(expression);
  AddFirstItem(copy, ifTrue, ifFalse, atTrue, atFalse);
  if (!copy.empty()) throw EDarErivaDev("Unsupported expression: " + expression);
}

void tFaTokContent::AddRegex(AnsiString regex, bool complete) {
  for (int n = 0; !regex.empty(); ++n)
    AddFirstItem(regex, AnsiString(), complete ? "exit(-" + std::to_string(n) + ")" : AnsiString(), -1, -1);
}

// ---- the highlighter base --------------------------------------------------

TCustomSFHighlighter::TCustomSFHighlighter(TComponent* owner) {
  (void)owner;
  CreateDefaultAttributes();
}

TCustomSFHighlighter::~TCustomSFHighlighter() = default;

TSynHighlighterAttributes* TCustomSFHighlighter::FindAttribute(const AnsiString& name) const {
  const AnsiString up = UpperText(name);
  if (up == "NULL") return nullptr;
  for (const auto& a : fAttrs)
    if (UpperText(a->Name) == up) return a.get();
  return nullptr;
}

int TCustomSFHighlighter::AttributeIndex(const AnsiString& name) const {
  const AnsiString up = UpperText(name);
  if (up == "NULL") return -1;
  for (int i = 0; i < AttrCount(); ++i)
    if (UpperText(fAttrs[i]->Name) == up) return i;
  return -1;
}

bool TCustomSFHighlighter::AttributeExists(const AnsiString& name) const {
  return FindAttribute(name) || UpperText(name) == "NULL";
}

TSynHighlighterAttributes* TCustomSFHighlighter::CreateAttribute(const AnsiString& name, int& index) {
  index = AttrCount();
  fAttrs.push_back(std::make_unique<TSynHighlighterAttributes>(name));
  return fAttrs.back().get();
}

void TCustomSFHighlighter::CreateDefaultAttributes() {
  fAttrs.clear();
  struct Def { const char* name; std::uint32_t fore; std::uint8_t style; };
  // Colours are 0x00BBGGRR.
  static const Def kDefaults[] = {
      {"Comment", 0xA4A0A0, hsItalic}, {"Identifier", clNoColor, 0}, {"Keyword", 0x800000, hsBold},
      {"String", 0x000080, hsItalic},  {"Space", clNoColor, 0},      {"Symbol", clNoColor, 0},
      {"Eol", clNoColor, 0},           {"Number", 0x808000, hsBold}};
  for (const Def& d : kDefaults) {
    int index = 0;
    TSynHighlighterAttributes* a = CreateAttribute(d.name, index);
    a->Foreground = d.fore;
    a->Style = d.style;
  }
}

bool TCustomSFHighlighter::LoadAttributeDef(const _xmlNode* element) {
  if (XmlNodeLabel(element) != "ATTRIBUTE") return false;
  const XmlAttrValue name = ReadXmlAttr(element, "Name");
  const XmlAttrValue back = ReadXmlAttr(element, "BackCol");
  const XmlAttrValue fore = ReadXmlAttr(element, "ForeCol");
  const XmlAttrValue bold = ReadXmlAttr(element, "Bold");
  const XmlAttrValue italic = ReadXmlAttr(element, "Italic");
  const XmlAttrValue underline = ReadXmlAttr(element, "Underline");
  const XmlAttrValue strike = ReadXmlAttr(element, "StrikeOut");
  const XmlAttrValue style = ReadXmlAttr(element, "Style");
  CheckXmlAttrs(element, "Name BackCol ForeCol FrameCol Bold Italic Underline StrikeOut Style");
  TSynHighlighterAttributes* a = nullptr;
  if (AttributeExists(name.text)) {
    a = FindAttribute(name.text);
  } else {
    int index = 0;
    a = CreateAttribute(name.text, index);
  }
  if (!a) return true;  // "NULL"
  if (back.present) a->Background = ColorFromText(back.text);
  if (fore.present) a->Foreground = ColorFromText(fore.text);
  const struct { const XmlAttrValue* v; std::uint8_t bit; } flags[] = {
      {&bold, hsBold}, {&italic, hsItalic}, {&underline, hsUnderline}, {&strike, hsStrikeOut}};
  for (const auto& f : flags)
    if (f.v->present) a->Style = f.v->Boolean() ? (a->Style | f.bit) : (a->Style & ~f.bit);
  if (style.present) {
    std::uint8_t s = 0;
    if (style.text.find('b') != AnsiString::npos) s |= hsBold;
    if (style.text.find('i') != AnsiString::npos) s |= hsItalic;
    if (style.text.find('u') != AnsiString::npos) s |= hsUnderline;
    if (style.text.find('s') != AnsiString::npos) s |= hsStrikeOut;
    a->Style = s;
  }
  return true;
}

void TCustomSFHighlighter::SetIdentifierChars(const AnsiString& startExpression,
                                              const AnsiString& contentExpression) {
  if (startExpression.empty()) return;
  AnsiString expr(startExpression), literal, chars;
  int kind = ExtractExpressionItem(expr, literal, chars);
  if (kind != ekCharsOnce || !expr.empty() || chars.size() > 255)
    throw EDarErivaDev("Parameter 'Start' must be like: '[A-Z]', in identifiers");
  fIdentStartChars.clear();
  for (char c : chars)
    if (c) fIdentStartChars += c;
  OnIdentifierStartChars();
  expr = contentExpression;
  AnsiString content;
  kind = ExtractExpressionItem(expr, literal, content);
  if (kind != ekCharsZeroOrMore || !expr.empty())
    throw EDarErivaDev("Parameter 'Content' must be like: '[A-Z]*', in identifiers");
  for (int c = 0; c < 256; ++c) {
    fIdentContent[c] = false;
    fFold[c] = fCaseSensitive ? static_cast<unsigned char>(c) : AnsiUpperChar(static_cast<unsigned char>(c));
    fIdentStart[c] = false;
  }
  for (char c : fIdentStartChars) fIdentStart[static_cast<unsigned char>(c)] = true;
  for (char c : content)
    if (c) fIdentContent[static_cast<unsigned char>(c)] = true;
}

AnsiString TCustomSFHighlighter::StartExpression(const XmlAttrValue& start, const XmlAttrValue& charsStart) const {
  if (start.present && charsStart.present)
    throw EDarErivaDev("Cannot use 'Start' and 'CharsStart' simultaneously.");
  if (!start.present && !charsStart.present)
    throw EDarErivaDev("It must be defined 'Start' or 'CharsStart' parameter.");
  return start.present ? LiteralToExpression(start.text) : CharListToClass(charsStart.text);
}

std::vector<AnsiString> TCustomSFHighlighter::ExpandStartExpression(const AnsiString& expression) const {
  if (expression.empty()) throw EDarErivaDev("Parameter 'Start' can not be null");
  AnsiString expr(expression), literal, chars;
  const int kind = ExtractExpressionItem(expr, literal, chars);
  if (!expr.empty() || (kind != ekString && kind != ekCharsOnce))
    throw EDarErivaDev("Expression must be like: [list of chars]");
  std::vector<AnsiString> starts;
  if (kind == ekString) {
    CheckStartLiteral(literal);
    starts.push_back(literal);
  } else {
    for (char c : chars)
      if (c) starts.emplace_back(1, c);
  }
  return starts;
}

void TCustomSFHighlighter::CheckStartLiteral(const AnsiString& literal) const {
  if (literal.empty()) throw EDarErivaDev("Token delimiter can not be null");
  if (!IsIdentStart(static_cast<unsigned char>(literal[0]))) return;
  for (std::size_t i = 1; i < literal.size(); ++i)
    if (!IsIdentContent(static_cast<unsigned char>(literal[i])))
      throw EDarErivaDev("Bad Token delimiter: " + literal + " (must be identifier)");
}

void TCustomSFHighlighter::ScanContentToken(tFaTokContent& rule) {
  fTokenAttr = rule.attrIndex;
  const int count = static_cast<int>(rule.instructions.size());
  if (count == 0) return;
  const unsigned serial = ++fScanSerial;
  // No definition may keep the editor waiting: every step is entered a
  // bounded number of times per token, whatever its jumps say.
  const int maxVisits = fLineLen + 2;
  const unsigned char* line = fLine;
  int i = 0;
  while (i >= 0 && i < count) {
    TFaTokInstruction& ins = rule.instructions[i];
    if (ins.serial != serial) {
      ins.serial = serial;
      ins.visits = 0;
    } else if (ins.startPos == fRun) {
      // Back at a step where it began before without having moved: the
      // steps only go forward, so the same path would repeat for ever.
      break;
    }
    if (++ins.visits > maxVisits) break;
    ins.startPos = fRun;
    bool ok;
    switch (ins.kind) {
      case ekString: {
        const int n = static_cast<int>(ins.text.size());
        ok = fLineLen - fRun >= n;
        for (int k = 0; ok && k < n; ++k) {
          const unsigned char c = line[fRun + k];
          ok = (rule.caseSensitive ? c : AnsiUpperChar(c)) == static_cast<unsigned char>(ins.text[k]);
        }
        if (ok) fRun += n;
        break;
      }
      case ekCharsOnce:
        ok = ins.chars[line[fRun]];
        if (ok) ++fRun;
        break;
      case ekCharsOptional:
        ok = true;
        if (ins.chars[line[fRun]]) ++fRun;
        break;
      case ekCharsZeroOrMore:
        ok = true;
        while (ins.chars[line[fRun]]) ++fRun;
        break;
      default:
        ok = ins.chars[line[fRun]];
        while (ins.chars[line[fRun]]) ++fRun;
        break;
    }
    fTokenAttr = ok ? ins.attrMatch : ins.attrFail;
    const int action = ok ? ins.matchAction : ins.failAction;
    const int target = ok ? ins.matchTarget : ins.failTarget;
    if (action == saNext) {
      ++i;
    } else if (action == saMove) {
      i = target;  // outside the steps: the token ends
    } else {
      if (action == saExitTo && target >= 0 && target < count && rule.instructions[target].serial == serial)
        fRun = rule.instructions[target].startPos;
      break;
    }
  }
}
