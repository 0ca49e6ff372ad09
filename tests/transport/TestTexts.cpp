/*
 * Answers the transport's message text hook from a fixed table. Install stores the language and
 * sets the hook, and each later lookup cuts the stored entry down to one language.
 */
#include "TestTexts.h"

#include <map>
#include <string>

namespace testtexts {
namespace {
int g_language = 1;
const std::map<int, std::string>& Table() {
  static const std::map<int, std::string> t = {
      {26010, "N\xE3o identificado||Not identified"},
      {26100, "livre||idle"},
      {26103, "conectado||connected"},
      {26220, "Condi\xE7\xE3o do servidor n\xE3o definida||Server state n\xE3o defined"},
      {26221, "Servidor pronto para opera\xE7\xE3o||Server ready"},
      {26122, "TCP/IP"},
      {26123, "UDP"},
      {26124, "UDP (Receive Broadcast)"},
      {26125, "UDP (Send Broadcast)"},
      {26126, "UDP (Rec/Send Broadcast)"},
      {26170, "ASCII||ASCII"},
      {26171, "ASCII com SOF||ASCII with SOF"},
      {26172, "ASCII com EOF||ASCII with EOF"},
      {26173, "ASCII com SOF/EOF||ASCII with SOF/EOF"},
      {26174, "WLP-QX"},
      {26175, "ASCII-QX"},
      {26176, "MODBUS-RTU"},
      {26177, "MODBUS-TCP"},
      {26178, "HTTP-SERVER"},
      {20051, "ERW:Base de gerencia de socket invalida||Invalid socket base"},
      {20053, "ERW:Base de gerencia de sockets vazia||Socket base empty"},
      {20063, "ERW:Endere\xE7o de conex\xE3o recusado||Connection address refused"},
  };
  return t;
}
AnsiString Text(std::int32_t id) {
  auto it = Table().find(id);
  // An id outside the table stays visible in the result: 26011 gives "?26011".
  if (it == Table().end()) return "?" + std::to_string(id);
  std::string s = it->second;
  // A colon at index 3 marks a four-character prefix, dropped before the split: "ERW:Socket" would
  // become "Socket".
  if (s.size() > 4 && s[3] == ':') s = s.substr(4);
  auto bar = s.find("||");
  // An entry without a separator, such as "TCP/IP", serves both languages.
  if (bar == std::string::npos) return s;
  // Only 0 picks the left part; other values pick the right.
  return g_language == 0 ? s.substr(0, bar) : s.substr(bar + 2);
}
}  // namespace

void Install(int language) {
  g_language = language;
  TransportHooks h = GetTransportHooks();
  h.messageText = &Text;
  SetTransportHooks(h);
}
}  // namespace testtexts
