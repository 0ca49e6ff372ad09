// The remote item and file calls: item documents fetched by path from the
// items folder and stored by id, item-field notices, and files handed out
// from the files folder. Paths and names come from the peer, so only plain
// names are taken and nothing outside the two folders is ever opened.
#include <libxml/parser.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ostream>

#include "commserver/Server.h"
#include "items/ItemToXml.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MarshallWriter.h"

namespace commserver {

namespace {

constexpr std::int32_t kItemNotFound = 15441;
constexpr std::int32_t kXmlParseFail = 15456;
constexpr std::int32_t kFileNotFound = 15471;
constexpr std::int32_t kWriteFail = 15474;
// Larger documents and files are refused rather than held in memory.
constexpr std::size_t kMaxServedFile = 16u << 20;

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The file that holds the item at `itemPath` (names separated by backslashes):
// one folder per name, the last name with ".xml".
bool ItemFile(const std::string& dir, const std::string& itemPath, std::string& file) {
  if (dir.empty()) return false;
  std::string out = dir;
  std::size_t from = 0;
  for (;;) {
    const std::size_t bs = itemPath.find('\\', from);
    const std::string part = itemPath.substr(from, bs == std::string::npos ? std::string::npos : bs - from);
    if (!PlainName(part)) return false;
    out += "/" + part;
    if (bs == std::string::npos) break;
    from = bs + 1;
  }
  file = out + ".xml";
  return true;
}

bool ReadSmallFile(const std::string& path, std::string& content) {
  int osError = 0;
  return ReadOsInputFile(path, content, osError, kMaxServedFile) == TInputFailure::None;
}

bool Parses(const std::string& document) {
  if (document.empty() || document.size() > kMaxServedFile) return false;
  xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return false;
  const bool rooted = xmlDocGetRootElement(doc) != nullptr;
  xmlFreeDoc(doc);
  return rooted;
}

// Through the replacing writer (a reader never sees half a file, and a link
// at the name is replaced, not written through); the paths are the system's
// UTF-8 names.
bool WriteWhole(const std::string& path, const std::string& content) {
  bool lossy = false;
  const AnsiString held = FromOsPath(path, &lossy);
  return !lossy && ReplaceFileContents(held, content.data(), content.size()) == TReplaceError::None;
}

}  // namespace

bool Server::HandleItemCall(Connection& c, const std::string& name, const std::vector<std::uint8_t>& pack,
                            const std::vector<std::uint8_t>& extended) {
  enum Which { kGetItem, kSetItem, kNotify, kGetFile };
  static const std::pair<const char*, Which> kCalls[] = {{"GetRemoteItemByPath", kGetItem},
                                                        {"setRemoteItemById", kSetItem},
                                                        {"notifyItemFieldChange", kNotify},
                                                        {"GetRemoteFile", kGetFile}};
  const Which* which = nullptr;
  for (const auto& k : kCalls)
    if (strcasecmp(name.c_str(), k.first) == 0) which = &k.second;
  if (!which) return false;

  const TCommandPack& request = *AsCommandPack(pack.data());
  TMarshallReader reader(request.params, CommandParamsSize);
  std::int32_t result = 0;
  std::string document;
  // The fetch and the file answers carry the request's parameters back.
  const bool echo = *which == kGetItem || *which == kGetFile;
  auto log = [&](const std::string& line) {
    // Names and texts from the packs are the program's (1252).
    if (options_.log) *options_.log << "connection " << c.id << " " << AnsiToUtf8(line) << "\n";
  };
  try {
    char text[CommandParamsSize];
    std::int32_t id = 0, packed = 0;
    switch (*which) {
      case kGetItem: {
        reader.GetStringTo(text, sizeof text);
        reader.GetInt(packed);
        const std::string path(text, strnlen(text, sizeof text));
        std::string file;
        if (!ItemFile(options_.itemsDir, path, file) || !ReadSmallFile(file, document)) {
          result = kItemNotFound;
        } else if (!Parses(document)) {
          result = kXmlParseFail;
        } else if (packed) {
          document = PackXmlBytes(document.data(), document.size());
        }
        log("item \"" + path + "\" fetched: " + std::to_string(result));
        break;
      }
      case kSetItem: {
        reader.GetInt(id);
        reader.GetInt(packed);
        document.assign(extended.begin(), extended.end());
        std::string plain;
        if (packed && !UnpackXmlBytes(document.data(), document.size(), plain)) {
          result = kXmlParseFail;
        } else {
          if (packed) document = std::move(plain);
          if (!Parses(document)) {
            result = kXmlParseFail;
          } else if (options_.itemsDir.empty()) {
            storedItems_[id] = document;
          } else {
            const std::string dir = options_.itemsDir + "/by-id";
            // Through the held items folder, as the file is written.
            bool lossy = false;
            const AnsiString folder = FromOsPath(dir, &lossy);
            if (!lossy) CreateDir(folder);
            if (!WriteWhole(dir + "/" + std::to_string(id) + ".xml", document)) result = kWriteFail;
          }
        }
        document.clear();
        log("item " + std::to_string(id) + " stored: " + std::to_string(result));
        break;
      }
      case kNotify:
        reader.GetInt(id);
        reader.GetStringTo(text, sizeof text);
        log("item " + std::to_string(id) + " field changed: " + std::string(text, strnlen(text, sizeof text)));
        break;
      case kGetFile: {
        std::string parts[4];
        for (auto& part : parts) {
          reader.GetStringTo(text, sizeof text);
          part.assign(text, strnlen(text, sizeof text));
        }
        // Only the source name is the server's business; the folders are the client's.
        if (options_.filesDir.empty() || !PlainName(parts[1]) ||
            !ReadSmallFile(options_.filesDir + "/" + parts[1], document))
          result = kFileNotFound;
        log("file \"" + parts[1] + "\" requested: " + std::to_string(result));
        break;
      }
    }
  } catch (const MarshallException& e) {
    result = e.Code;
  }
  if (result != 0) document.clear();
  std::uint8_t answer[CommandParamsSize] = {};
  if (echo) std::memcpy(answer, request.params, sizeof answer);
  const std::vector<std::uint8_t> out(document.begin(), document.end());
  SendCall(c, name.substr(0, CommandTextSize - 2) + "_", request.transactionId, request.priority, result, 0, answer,
           sizeof answer, &out);
  return true;
}

}  // namespace commserver
