// Reading a language definition into a TSFHighlighter: the file, the first
// pass (root settings, attributes, identifier and symbol sections, sample),
// the second pass (keyword lists and token rules) and the symbol tables.
#include "highlighter/SFHighlighter.h"
#include "highlighter/SourceHighlighter.h"

#include "items/ItemsPlatform.h"
#include "items/XmlValues.h"
#include "items/XmlWrapper.h"
#include "sys/Encoding.h"

#include <libxml/tree.h>

namespace {

constexpr int kFileNotFound = 15202;
constexpr int kFileAccessFail = 15203;

// Searches depth first in document order, so the element may be the root or lie at any depth below
// it. The name is matched with its case; a null node gives null.
const xmlNode* FindLanguage(const xmlNode* node) {
  for (; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE && node->name &&
        xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>("Language")) == 0)
      return node;
    if (node->type == XML_ELEMENT_NODE)
      if (const xmlNode* found = FindLanguage(node->children)) return found;
  }
  return nullptr;
}

// The element's text as XML reads it, each letter without an 8-bit form as
// '?', as the editor's lines hold it: a definition's word meets the text's.
AnsiString ElementText(const xmlNode* node) { return Utf8ToAnsi(XmlElementUtf8(node)); }

}  // namespace

// The current language is not touched until LoadLanguage runs, so a nonzero result leaves it in
// force. A definition error passes through as an exception.
int TSFHighlighter::LoadFromFile(const AnsiString& fileName) {
  const AnsiString path = ResolveHighlighterFile(fileName);
  if (path.empty()) {
    items_platform::SetMessageParam0(fileName);
    return kFileNotFound;
  }
  TxmlWrapper xml("1.0", "utf-8");
  // Any nonzero code of the reader is handed on unchanged.
  if (const int r = xml.LoadFile(path, false)) return r;
  const xmlNode* language = FindLanguage(xmlDocGetRootElement(xml.Document));
  if (!language) {
    items_platform::SetMessageParam0(path);
    return kFileAccessFail;
  }
  // The node belongs to the document held by xml, so loading has to finish before xml goes out of
  // scope.
  LoadLanguage(language);
  return 0;
}

// Needs two passes over the children, because words and start strings depend on case sensitivity
// and on the identifier characters. The header pass settles both, wherever the IDENTIFIERS element
// stands among the others.
void TSFHighlighter::LoadLanguage(const _xmlNode* language) {
  try {
    ClearTokenLists();
    CreateDefaultAttributes();
    ResetDefinition();
    LoadLanguageHeader(language);
    for (const xmlNode* child = language->children; child; child = child->next) {
      const AnsiString label = XmlNodeLabel(child);
      // These are either read by the header pass or ignored; COMPLETION is accepted and passed
      // over by both.
      if (label == "IDENTIFIERS" || label == "SYMBOLS" || label == "ATTRIBUTE" || label == "COMPLETION" ||
          label == "SAMPLE" || label == "TEXT" || label == "#COMMENT")
        continue;
      if (label == "KEYWORD")
        AddIdentifierList(ElementText(child), atKeyword, 0);
      else if (label == "TOKEN" || label == "COMMENT" || label == "STRING")
        LoadTokenElement(child, label);
      else if (!ClaimElement(child, nullptr) && !ClaimElementLast(child, nullptr))
        throw EDarErivaDev("Unknown label <" + label + ">");
    }
    // Comes after the last element, since the shortcuts depend on how many symbols share a first
    // character and the open rules are kept as pointers to entries.
    BuildSymbolTables();
  } catch (...) {
    // A half-built language must not colour anything: back to a fresh start.
    ClearTokenLists();
    CreateDefaultAttributes();
    ResetDefinition();
    fCaseSensitive = false;
    // After ResetDefinition, which would wipe these routes again. The language loaded before is
    // not brought back.
    SetIdentifierChars("[A-Za-z$_]", "[A-Za-z0-9_]*");
    throw;
  }
}

void TSFHighlighter::LoadLanguageHeader(const _xmlNode* language) {
  const XmlAttrValue ext = ReadXmlAttr(language, "Ext");
  const XmlAttrValue name = ReadXmlAttr(language, "Name");
  const XmlAttrValue caseSensitive = ReadXmlAttr(language, "CaseSensitive");
  const XmlAttrValue colorBlock = ReadXmlAttr(language, "ColorBlock");
  CheckXmlAttrs(language, "Ext Name CaseSensitive ColorBlock");
  fLangName = name.text;
  fExtensions = ext.text;
  // Set before the loop, because the sections below fold their words and choose their lists by it.
  fCaseSensitive = caseSensitive.Boolean();
  const AnsiString mode = UpperText(colorBlock.text);
  // Anything but LEVEL or BLOCK, a missing attribute included, gives 0 and no error.
  fColorBlock = mode == "LEVEL" ? 1 : mode == "BLOCK" ? 2 : 0;
  bool identifiersSeen = false;
  for (const xmlNode* child = language->children; child; child = child->next) {
    const AnsiString label = XmlNodeLabel(child);
    if (label == "IDENTIFIERS") {
      identifiersSeen = true;
      LoadSection(child, true);
    } else if (label == "SYMBOLS") {
      LoadSection(child, false);
    } else if (label == "ATTRIBUTE") {
      // Attributes and sections are read in document order, so an attribute must be defined before
      // a section that names it.
      LoadAttributeDef(child);
    } else if (label == "SAMPLE") {
      fSampleSource = ElementText(child);
    }
  }
  // Setting the defaults this late costs nothing: without an IDENTIFIERS section no word has been
  // routed to a list yet.
  if (!identifiersSeen) SetIdentifierChars("[A-Za-z$_]", "[A-Za-z0-9_]*");
}

// The character sets are applied before the words are read, as setting them later would overwrite
// the words' routes.
void TSFHighlighter::LoadSection(const _xmlNode* section, bool identifiers) {
  if (identifiers) {
    const XmlAttrValue start = ReadXmlAttr(section, "CharsStart");
    const XmlAttrValue content = ReadXmlAttr(section, "Content");
    CheckXmlAttrs(section, "CharsStart Content");
    // CharsStart and Content come as a pair or not at all; one alone is an error, and with neither
    // the defaults apply. The star is added here because Content names only the characters, not
    // their repetition.
    if (start.present && content.present)
      SetIdentifierChars(CharListToClass(start.text), CharListToClass(content.text) + "*");
    else if (!start.present && !content.present)
      SetIdentifierChars("[A-Za-z$_]", "[A-Za-z0-9_]*");
    else if (content.present)
      throw EDarErivaDev("It must be indicated \"CharsStart=\" in label <IDENTIFIERS ...>");
    else
      throw EDarErivaDev("It must be indicated \"Content=\" in label <IDENTIFIERS ...>");
  }
  for (const xmlNode* child = section->children; child; child = child->next) {
    const AnsiString label = XmlNodeLabel(child);
    int attrIndex = -1;
    XmlAttrValue tokPos;
    // Words can be given in two ways: a TOKEN element that names its attribute, or an element
    // whose own label is the name of an existing attribute. Both may limit the words to one token
    // position.
    if (label == "TOKEN") {
      const XmlAttrValue attribute = ReadXmlAttr(child, "Attribute");
      tokPos = ReadXmlAttr(child, "TokPos");
      CheckXmlAttrs(child, "Attribute TokPos");
      attrIndex = AttributeIndex(attribute.text);
      // A symbol list may leave its words uncoloured by naming no attribute.
      if (attrIndex == -1 && (identifiers || attribute.present))
        throw EDarErivaDev("Attribute \"" + attribute.text + "\" doesn't exist.");
    } else if (AttributeExists(label)) {
      tokPos = ReadXmlAttr(child, "TokPos");
      CheckXmlAttrs(child, "TokPos");
      attrIndex = AttributeIndex(label);
    } else if (label == "#COMMENT" || label == "TEXT") {
      continue;
    } else {
      throw EDarErivaDev("Invalid label \"" + label + "\", for label <" +
                         (identifiers ? "IDENTIFIERS" : "SYMBOLS") + " ...>");
    }
    const AnsiString text = ElementText(child);
    if (identifiers)
      AddIdentifierList(text, attrIndex, tokPos.Number());
    else
      AddSymbolList(text, attrIndex, tokPos.Number());
  }
}

// The first form present decides: Content, then Regex, then End, then a bare start with REGEX
// children. Each form checks its own list of permitted attributes before it registers anything.
void TSFHighlighter::LoadTokenElement(const _xmlNode* element, const AnsiString& label) {
  // TOKEN names its attribute, while COMMENT and STRING use the one that bears their label.
  const int attrIndex =
      label == "TOKEN" ? AttributeIndex(ReadXmlAttr(element, "Attribute").text) : AttributeIndex(label);
  const XmlAttrValue start = ReadXmlAttr(element, "Start");
  XmlAttrValue end = ReadXmlAttr(element, "End");
  const XmlAttrValue charsStart = ReadXmlAttr(element, "CharsStart");
  const XmlAttrValue content = ReadXmlAttr(element, "Content");
  const XmlAttrValue regex = ReadXmlAttr(element, "Regex");
  const XmlAttrValue multiline = ReadXmlAttr(element, "Multiline");
  const XmlAttrValue folding = ReadXmlAttr(element, "Folding");
  const XmlAttrValue regexMatch = ReadXmlAttr(element, "RegexMatch");
  const XmlAttrValue escape = ReadXmlAttr(element, "Escape");
  // Makes a COMMENT without End take the delimited form with an empty end text, which
  // DefineDelimitedToken turns into a token running to the end of the line.
  if (label == "COMMENT" && !end.present) end.present = true;

  if (content.present) {
    CheckXmlAttrs(element, "Start CharsStart Content Attribute");
    tFaTokContent& rule = NewContentRule(StartExpression(start, charsStart), attrIndex);
    rule.AddItem(CharListToClass(content.text) + "*", AnsiString(), AnsiString(), -1, -1);
  } else if (regex.present) {
    CheckXmlAttrs(element, "Start CharsStart Regex Attribute RegexMatch");
    const bool complete = UpperText(regexMatch.text) == "COMPLETE";
    AnsiString expression = regex.text;
    AnsiString startExpression;
    if (start.present || charsStart.present) {
      startExpression = StartExpression(start, charsStart);
    } else {
      // The first item is the start; a "+" on it still asks for one more.
      int kind = 0;
      AnsiString first = ExtractFirstItem(expression, kind);
      // One or more is split into one, then any number: [0-9]+ followed by x gives the start [0-9]
      // and the remaining expression [0-9]*x. Without the split the repetition would be lost, as a
      // start stands for a single occurrence.
      if (kind == ekCharsOneOrMore) {
        first.pop_back();
        expression = first + "*" + expression;
      }
      startExpression = first;
    }
    tFaTokContent& rule = NewContentRule(startExpression, attrIndex);
    rule.AddRegex(expression, complete);
  } else if (end.present) {
    CheckXmlAttrs(element, "Start CharsStart End Attribute Multiline Folding Escape");
    const AnsiString startExpression = StartExpression(start, charsStart);
    // Only the first character of Escape counts; 0 means that the token has no escape.
    const unsigned char esc = escape.text.empty() ? 0 : static_cast<unsigned char>(escape.text[0]);
    // Multiline selects kind 2, the kind that BuildSymbolTables numbers as a range so that it can
    // go on over the following lines.
    DefineDelimitedToken(startExpression, end.text, esc, folding.Boolean(), multiline.Boolean() ? 2 : 1,
                         attrIndex);
  } else if (start.present || charsStart.present) {
    tFaTokContent& rule = NewContentRule(StartExpression(start, charsStart), attrIndex);
    // The REGEX children become items of the rule in document order. -1 stands for an AtTrue or
    // AtFalse that was not given.
    for (const xmlNode* child = element->children; child; child = child->next) {
      const AnsiString childLabel = XmlNodeLabel(child);
      if (childLabel == "#COMMENT" || childLabel == "TEXT") continue;
      if (childLabel != "REGEX") throw EDarErivaDev("Invalid label \"" + childLabel + "\" for <TOKEN ...>");
      const XmlAttrValue text = ReadXmlAttr(child, "Text");
      const XmlAttrValue ifTrue = ReadXmlAttr(child, "IfTrue");
      const XmlAttrValue ifFalse = ReadXmlAttr(child, "IfFalse");
      const XmlAttrValue atTrue = ReadXmlAttr(child, "AtTrue");
      const XmlAttrValue atFalse = ReadXmlAttr(child, "AtFalse");
      CheckXmlAttrs(child, "Text IfTrue IfFalse AtTrue AtFalse");
      rule.AddItem(text.text, ifTrue.text, ifFalse.text, atTrue.present ? AttributeIndex(atTrue.text) : -1,
                   atFalse.present ? AttributeIndex(atFalse.text) : -1);
    }
  } else {
    // Reached when none of Content, Regex, End, Start and CharsStart is given, so there is nothing
    // the token could begin with.
    throw EDarErivaDev("Incomplete token definition: <" + label + "...");
  }
}
