// The configurable highlighter's base: its attribute table, identifier
// characters, the four rules by content with their steps, and the scan state
// of one line. The concrete highlighter (SFHighlighter.h) adds the word and
// symbol tables, the dispatch, the loader and the editor protocol.
//
// Other names in use: token entry = TFaTokenDef = tFaTokDefinition =
// TFaDefEntry = TokenStartEntry = TokenRule; XmlAttrValue/ReadXmlAttr/
// CheckXmlAttrs = LabelParam/GetLabelParam/ValidateLabelParams =
// XmlAttributeValue/ReadXmlAttribute = ElementAttribute/CheckXmlParams =
// LabelAttribute/CheckLabelAttributes = CheckXmlAttrNames; attribute table =
// attrTable = AttributeArray = fAttrArray; dispatch table = charHandlers =
// CharProcTable = fCharHandlers = CharHandlers; SetIdentifierChars =
// DefineIdentifierChars; StartExpression/ExpandStartExpression =
// TokenStartRegex/ExpandStartRegex = BuildStartExpression = BuildStartPattern;
// CheckStartLiteral = CheckTokenDelimiter; ScanContentToken =
// MatchTokenContent = RunContentToken.
#pragma once

#include "highlighter/HighlighterText.h"
#include "highlighter/SynHighlighter.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

struct _xmlNode;

// One XML attribute of a definition element as read: trimmed 8-bit text.
// Numbers and colours are made only where they are read, so a value that is
// never used as a number cannot fail as one.
struct XmlAttrValue {
  bool present = false;
  AnsiString text;
  int Number() const { return DigitsToNumber(text); }
  bool Boolean() const { return UpperText(text) == "TRUE"; }
  std::uint32_t Color() const { return ColorFromText(text); }
};

XmlAttrValue ReadXmlAttr(const _xmlNode* element, const char* name);
// Raises "Invalid attribute '%s' for label <%s>" for the first attribute of
// `element` not named in the blank-separated `allowed` list.
void CheckXmlAttrs(const _xmlNode* element, const char* allowed);
// The element's name as written (8-bit) and upper-cased; "#COMMENT" for a
// comment, "TEXT" for text.
AnsiString XmlNodeName(const _xmlNode* node);
AnsiString XmlNodeLabel(const _xmlNode* node);

// How a delimited token finds its end.
enum TEndFinder : std::uint8_t { efNone, efEol, efText, efChar, efWord };

// A registered word or rule start.
struct TFaTokenDef {
  AnsiString key;
  AnsiString word;
  int tokPos = 0;
  int attrIndex = -1;
  int kind = 0;  // 0 word, 1 delimited in a line, 2 delimited over lines, 3..6 rule by content
  AnsiString endText;
  TEndFinder endFinder = efNone;
  bool folding = false;
  unsigned char escapeChar = 0;
  int range = 0;         // the line-end state that names this rule while it is open
  int nextSameKey = -1;  // the next entry of the list with an equal key
};

// One step of a rule by content.
struct TFaTokInstruction {
  bool chars[256] = {};
  AnsiString text;
  int kind = 0;
  int attrMatch = -1;
  int attrFail = -1;
  int matchAction = saNext;
  int matchTarget = 0;
  int failAction = saExit;
  int failTarget = 0;
  // Scratch of the token being scanned.
  int startPos = 0;
  unsigned serial = 0;
  int visits = 0;
};

class tFaTokContent {
 public:
  int attrIndex = -1;
  bool caseSensitive = false;
  std::vector<TFaTokInstruction> instructions;
  AnsiString lastIfTrue, lastIfFalse;

  void Clear();
  int AddInstruction(int kind, const AnsiString& ifTrue, const AnsiString& ifFalse);
  void AddFirstItem(AnsiString& expression, const AnsiString& ifTrue, const AnsiString& ifFalse, int atTrue,
                    int atFalse);
  void AddItem(const AnsiString& expression, const AnsiString& ifTrue, const AnsiString& ifFalse, int atTrue,
               int atFalse);
  void AddRegex(AnsiString regex, bool complete);
};

// A fold block; kept, never drawn.
struct TFaSynBlock {
  AnsiString Name;
  int Index = 0;
  bool Foldable = false;
  std::uint32_t Color = clNoColor;
  bool EndsMainBlock = false;
};

// Indexes of the predefined attributes.
enum : int { atComment, atIdentifier, atKeyword, atString, atSpace, atSymbol, atEol, atNumber };

class TCustomSFHighlighter : public TSynCustomHighlighter {
 public:
  static constexpr int kContentSlots = 4;

  explicit TCustomSFHighlighter(TComponent* owner);
  ~TCustomSFHighlighter() override;

  // Attributes.
  int AttrCount() const { return static_cast<int>(fAttrs.size()); }
  TSynHighlighterAttributes* Attr(int index) const {
    return index >= 0 && index < AttrCount() ? fAttrs[index].get() : nullptr;
  }
  TSynHighlighterAttributes* FindAttribute(const AnsiString& name) const;
  int AttributeIndex(const AnsiString& name) const;
  bool AttributeExists(const AnsiString& name) const;
  TSynHighlighterAttributes* CreateAttribute(const AnsiString& name, int& index);
  void CreateDefaultAttributes();
  bool LoadAttributeDef(const _xmlNode* element);
  AnsiString SampleSource() const override { return fSampleSource; }

  // Identifier characters.
  void SetIdentifierChars(const AnsiString& startExpression, const AnsiString& contentExpression);
  bool IsIdentStart(unsigned char c) const { return fIdentStart[c]; }
  bool IsIdentContent(unsigned char c) const { return fIdentContent[c]; }
  const AnsiString& IdentifierStartChars() const { return fIdentStartChars; }
  bool CaseSensitive() const { return fCaseSensitive; }

  // Start expressions of token rules.
  AnsiString StartExpression(const XmlAttrValue& start, const XmlAttrValue& charsStart) const;
  std::vector<AnsiString> ExpandStartExpression(const AnsiString& expression) const;
  void CheckStartLiteral(const AnsiString& literal) const;

  tFaTokContent& ContentSlot(int i) { return fContent[i]; }
  int ContentCount() const { return fContentCount; }

 protected:
  // The identifier-start characters changed: the dispatch follows them.
  virtual void OnIdentifierStartChars() {}
  // Runs a rule by content from the scan position (after its start string).
  void ScanContentToken(tFaTokContent& rule);

  std::vector<std::unique_ptr<TSynHighlighterAttributes>> fAttrs;
  AnsiString fSampleSource;
  bool fCaseSensitive = false;
  AnsiString fIdentStartChars;
  bool fIdentStart[256] = {};
  bool fIdentContent[256] = {};
  unsigned char fFold[256] = {};
  tFaTokContent fContent[kContentSlots];
  int fContentCount = 0;

  // The line being scanned: Windows-1252 bytes, ended by a 0 at fLineLen.
  std::string fLineText;
  const unsigned char* fLine = nullptr;
  int fLineLen = 0;
  int fRun = 0;
  int fTokenStart = 0;
  int fTokenAttr = -1;
  int fTokenNumber = 0;
  bool fAtEol = false;
  unsigned fScanSerial = 0;
};
