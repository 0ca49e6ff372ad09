// One parsed XML document read from a plain or packed file, with the lookups
// the language definitions are read with.
#pragma once

#include "sys/WinTypes.h"

struct _xmlDoc;
struct _xmlNode;

class TxmlWrapper {
 public:
  TxmlWrapper(const AnsiString& version, const AnsiString& encoding);
  virtual ~TxmlWrapper();
  TxmlWrapper(const TxmlWrapper&) = delete;
  TxmlWrapper& operator=(const TxmlWrapper&) = delete;

  // 0, 15202 (no such file), 15203 (unreadable, undecodable or empty) or, for
  // bytes that do not parse, 43872 naming where the file is damaged.
  int LoadFile(const AnsiString& fileName, bool packed);

  _xmlDoc* Document = nullptr;  // owned
  AnsiString Version;
  AnsiString Encoding;
};

// Depth-first search in document order over node, its following siblings and
// their descendants for the first node named `name` (any node kind).
_xmlNode* XmlFindElementDeep(_xmlNode* node, const char* name);
