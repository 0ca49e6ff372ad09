#include "core/Command.h"

#include "items/XmlValues.h"

#include <cstdio>
#include <cstdlib>

namespace {
AnsiString IdName(int commandId) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%i", commandId);
  return buf;
}
}  // namespace

ICommand::ICommand(int commandId, AnsiString params, bool undoable, bool nonBlocking)
    : TCustomXItem(IdName(commandId), CommandItemType, CommandIdClass),
      Undoable(undoable),
      NonBlocking(nonBlocking),
      Params(std::move(params)) {}

int ICommand::LoadAttributes(_xmlNode* element, int mask) {
  TCustomXItem::LoadAttributes(element, mask);
  AnsiString value;
  if (XmlReadStringAttr(element, "parms", value) == 0) Params = value;
  return 0;
}

int ICommand::SaveAttributes(_xmlNode* element, int mask) {
  TCustomXItem::SaveAttributes(element, mask);
  XmlWriteStringAttr(element, "parms", Params);
  return 0;
}

int ICommand::CommandId() const { return static_cast<int>(std::strtol(Name.c_str(), nullptr, 10)); }
