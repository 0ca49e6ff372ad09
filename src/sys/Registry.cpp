#include "sys/Registry.h"
#include "sys/SysUtils.h"

#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/ShellFolders.h"
#include "sys/StringList.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>


namespace {

// The first line of every hive this program writes, before the root key's name.
constexpr const char* kHiveMark = "; Orvanta registry hive ";

struct Value {
  AnsiString name;
  DWORD type = REG_SZ;
  std::string data;   // REG_SZ: Windows-1252 text; REG_DWORD: 4 bytes little-endian; REG_BINARY: bytes
};

struct Key {
  AnsiString path;   // as first written, without leading '\\'
  std::vector<Value> values;
};

// Key path without leading, trailing or doubled '\\'.
AnsiString CleanPath(const AnsiString& key) {
  AnsiString out;
  for (char c : key) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// A key's name is its section line's text, unquoted: a line break in it
// would end the line there and leave the rest as a line no reader takes,
// so no such key is ever made.
bool KeyNameFitsLine(const AnsiString& path) { return path.find_first_of("\r\n") == AnsiString::npos; }

const char* RootName(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    default: return nullptr;
  }
}

// ---- the text form ----

void AppendQuoted(std::string& out, const AnsiString& s) { out += EscapedQuotedStr(AnsiToUtf8(s)); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string at line[pos] ('"'); pos ends after the closing quote.
bool ParseQuoted(const std::string& line, std::size_t& pos, AnsiString& out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  std::string utf8;
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      // A text the program's texts cannot hold is a line that cannot be
      // read: with '?' in its letters' places, a program's path would name
      // another file, and the next change would write that one back.
      bool lossy = false;
      out = Utf8ToAnsi(utf8, &lossy);
      return !lossy;
    }
    if (c != '\\') {
      utf8 += c;
      continue;
    }
    if (++pos >= line.size()) return false;
    switch (line[pos]) {
      case '\\': utf8 += '\\'; break;
      case '"': utf8 += '"'; break;
      case 'n': utf8 += '\n'; break;
      case 'r': utf8 += '\r'; break;
      case 't': utf8 += '\t'; break;
      case 'x': {
        if (pos + 2 >= line.size()) return false;
        const int h = HexDigit(line[pos + 1]), l = HexDigit(line[pos + 2]);
        if (h < 0 || l < 0) return false;
        utf8 += static_cast<char>(h * 16 + l);
        pos += 2;
        break;
      }
      default: return false;
    }
  }
  return false;
}

bool ParseValueLine(const std::string& line, Value& v) {
  std::size_t pos = 0;
  if (line[0] == '@') {
    v.name.clear();
    pos = 1;
  } else if (!ParseQuoted(line, pos, v.name)) {
    return false;
  }
  if (pos >= line.size() || line[pos] != '=') return false;
  ++pos;
  const std::string rest = line.substr(pos);
  if (!rest.empty() && rest[0] == '"') {
    std::size_t p = 0;
    AnsiString s;
    if (!ParseQuoted(rest, p, s) || p != rest.size()) return false;
    v.type = REG_SZ;
    v.data = s;
    return true;
  }
  if (rest.compare(0, 6, "dword:") == 0) {
    const std::string hex = rest.substr(6);
    if (hex.empty() || hex.size() > 8) return false;
    std::uint32_t x = 0;
    for (char c : hex) {
      const int d = HexDigit(c);
      if (d < 0) return false;
      x = x * 16 + static_cast<std::uint32_t>(d);
    }
    v.type = REG_DWORD;
    v.data.assign({static_cast<char>(x & 0xFF), static_cast<char>((x >> 8) & 0xFF),
                   static_cast<char>((x >> 16) & 0xFF), static_cast<char>((x >> 24) & 0xFF)});
    return true;
  }
  if (rest.compare(0, 4, "hex:") == 0) {
    v.type = REG_BINARY;
    v.data.clear();
    std::size_t p = 4;
    while (p < rest.size()) {
      if (p + 1 >= rest.size()) return false;
      const int h = HexDigit(rest[p]), l = HexDigit(rest[p + 1]);
      if (h < 0 || l < 0) return false;
      v.data += static_cast<char>(h * 16 + l);
      p += 2;
      if (p < rest.size()) {
        if (rest[p] != ',') return false;
        ++p;
      }
    }
    return true;
  }
  return false;
}

}  // namespace

struct TRegistryHive {
  std::map<std::string, Key> keys;   // by folded path; "" is the root
  bool readable = true;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  off_t size = -1;

  Key& Ensure(const AnsiString& path) {
    // Every level exists as its own key, so enumeration sees the whole tree.
    std::size_t pos = 0;
    for (;;) {
      const std::size_t next = path.find('\\', pos);
      const AnsiString part = next == AnsiString::npos ? path : path.substr(0, next);
      auto [it, added] = keys.try_emplace(AnsiLowerCase(part));
      if (added) it->second.path = part;
      if (next == AnsiString::npos) return it->second;
      pos = next + 1;
    }
  }

  Key* Find(const AnsiString& path) {
    auto it = keys.find(AnsiLowerCase(path));
    return it == keys.end() ? nullptr : &it->second;
  }

  bool Exists(const AnsiString& path) {
    if (path.empty() || Find(path)) return true;
    const std::string prefix = AnsiLowerCase(path) + "\\";
    auto it = keys.lower_bound(prefix);
    return it != keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
  }

  using Hive = TRegistryHive;
  static Value* FindValue(Key& k, const AnsiString& name) {
    const std::string f = AnsiLowerCase(name);
    for (auto& v : k.values)
      if (AnsiLowerCase(v.name) == f) return &v;
    return nullptr;
  }

  // The number of the first line that cannot be read, 0 when every one can.
  std::size_t Parse(const std::string& text) {
    Key* current = &Ensure("");
    std::size_t pos = 0, number = 0, firstBad = 0;
    while (pos < text.size()) {
      std::size_t eol = text.find('\n', pos);
      if (eol == std::string::npos) eol = text.size();
      std::string line = text.substr(pos, eol - pos);
      pos = eol + 1;
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == ';' || line[0] == '#') continue;
      if (line[0] == '[') {
        const std::size_t close = line.rfind(']');
        if (close == std::string::npos || close == 0) {
          current = nullptr;   // a broken section header: its values have no home
          if (firstBad == 0) firstBad = number;
          continue;
        }
        bool lossy = false;
        const AnsiString key = Utf8ToAnsi(line.substr(1, close - 1), &lossy);
        if (lossy) {
          current = nullptr;
          if (firstBad == 0) firstBad = number;
          continue;
        }
        current = &Ensure(CleanPath(key));
        continue;
      }
      Value v;
      if (!current || !ParseValueLine(line, v)) {
        if (firstBad == 0) firstBad = number;
        continue;
      }
      if (Value* old = FindValue(*current, v.name))
        *old = v;
      else
        current->values.push_back(std::move(v));
    }
    return firstBad;
  }

  std::string Serialize(const char* rootName) const {
    std::string out = kHiveMark;
    out += rootName;
    out += "\n";
    for (const auto& [folded, key] : keys) {
      if (folded.empty() && key.values.empty()) continue;
      out += "\n[" + AnsiToUtf8(key.path) + "]\n";
      for (const auto& v : key.values) {
        if (v.name.empty())
          out += '@';
        else
          AppendQuoted(out, v.name);
        out += '=';
        char buf[16];
        switch (v.type) {
          case REG_SZ:
            AppendQuoted(out, v.data);
            break;
          case REG_DWORD: {
            std::uint32_t x = 0;
            for (int i = 3; i >= 0; --i) x = (x << 8) | static_cast<unsigned char>(v.data[i]);
            std::snprintf(buf, sizeof buf, "dword:%08x", x);
            out += buf;
            break;
          }
          default:
            out += "hex:";
            for (std::size_t i = 0; i < v.data.size(); ++i) {
              std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", static_cast<unsigned char>(v.data[i]));
              out += buf;
            }
        }
        out += '\n';
      }
    }
    return out;
  }
};

namespace {

enum class THiveFolder { Own, Missing, Refused };

// Whether the hive's folder is the user's own, judged before anything is read
// or written there, and made when `make`: every folder on its way one nobody
// else may change, the folder itself the user's and private. In a
// configuration folder others write into, another user's folder or link in
// its place would have their settings taken for the user's, and with them
// the path of a program the user then starts. A folder judged so can change
// only by the user or root afterwards, so it is judged once.
THiveFolder JudgeHiveFolder(const AnsiString& folder, bool make) {
  static std::mutex lock;
  static std::set<AnsiString> own;
  {
    const std::lock_guard<std::mutex> held(lock);
    if (own.count(folder) != 0) return THiveFolder::Own;
  }
  const AnsiString parent = ExtractFileDir(folder);
  if (make && !parent.empty()) ForceDirectories(parent);
  const TOwnFolders judged = OpenOwnFolders(parent.empty() ? AnsiString(".") : parent, {ExtractFileName(folder)}, make);
  if (!judged.folder.IsOpen()) {
    if (judged.error == ENOENT && !make) return THiveFolder::Missing;
    SayOnce("the registry folder " + ToOsPath(judged.refused) +
            (judged.error == kOthersMayChangeError ? " may be changed by other users"
             : judged.error == EACCES             ? " is another user's"
             : judged.error == ENOTDIR            ? " is a link or no folder"
                                                  : std::string(": ") + std::strerror(judged.error)) +
            ": its settings are neither read nor written");
    return THiveFolder::Refused;
  }
  const std::lock_guard<std::mutex> held(lock);
  own.insert(folder);
  return THiveFolder::Own;
}

}  // namespace

TRegistry::TRegistry() = default;
TRegistry::TRegistry(DWORD access) : Access(access) {}
TRegistry::~TRegistry() = default;

AnsiString TRegistry::HiveFile() const {
  const char* name = RootName(RootKey);
  return name ? RegistryFolder() + "/" + name + ".reg" : AnsiString();
}

std::shared_ptr<TRegistry::Hive> TRegistry::LoadHive() {
  auto hive = std::make_shared<Hive>();
  const AnsiString file = HiveFile();
  if (file.empty()) {
    hive->readable = false;
    return hive;
  }
  switch (JudgeHiveFolder(ExtractFileDir(file), false)) {
    case THiveFolder::Refused:
      hive->readable = false;
      return hive;
    case THiveFolder::Missing:
      hive->Ensure("");   // no hive yet: an empty registry
      return hive;
    case THiveFolder::Own: break;
  }
  const std::string os = ToOsPath(file);
  struct stat st {};
  if (::stat(os.c_str(), &st) != 0) {
    const int error = errno;
    struct stat link {};
    if (error == ENOENT && ::lstat(os.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      // A link to nothing is no empty registry: the programs it names are
      // not missing, they are somewhere else.
      std::string target(4096, '\0');
      const ssize_t n = ::readlink(os.c_str(), target.data(), target.size() - 1);
      target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      SayOnce("the registry file " + os + " is a link to " + target +
              ", which does not exist: its settings are neither read nor written");
      hive->readable = false;
      return hive;
    }
    hive->readable = error == ENOENT;   // no hive yet: an empty registry
    hive->Ensure("");
    return hive;
  }
  // A hive of another user's, or another name of some file, put in the
  // folder while others could still write into it, is no setting of the user's.
  if (S_ISREG(st.st_mode) && (st.st_uid != ::geteuid() || st.st_nlink != 1)) {
    SayOnce("the registry file " + os + " is not the user's own: its settings are neither read nor written");
    hive->readable = false;
    return hive;
  }
  if (cache_ && cache_->dev == st.st_dev && cache_->ino == st.st_ino && cache_->size == st.st_size &&
      cache_->mtime.tv_sec == st.st_mtim.tv_sec && cache_->mtime.tv_nsec == st.st_mtim.tv_nsec)
    return cache_;
  // Through the one reader: a pipe or a device at the hive's name would hold
  // every start, and an endless or huge one fill memory. A hive refused is
  // said once, and neither read nor written over.
  std::string text;
  int osError = 0;
  const TInputFailure failure = ReadOsInputFile(os, text, osError, kRegistryFileLimit);
  if (failure == TInputFailure::Missing) {   // gone since it was looked at
    hive->Ensure("");
    return hive;
  }
  if (failure != TInputFailure::None) {
    SayOnce("the registry file " + os + " " + InputFailureText(failure, osError, kRegistryFileLimit) +
            ": its settings are neither read nor written");
    hive->readable = false;
    return hive;
  }
  // A hive this program wrote begins with its mark and ends with a line
  // break: one without (emptied, cut short by a full disk, another file at
  // its name) is said by name, so that a registration it lost is not taken
  // for a program that is missing. What can be read is read; the lines that
  // cannot are passed over, and the next change writes the hive without them.
  const std::size_t firstBad = hive->Parse(text);
  const bool marked = text.compare(0, std::strlen(kHiveMark), kHiveMark) == 0;
  const std::string lines = std::to_string(std::count(text.begin(), text.end(), '\n') + 1);
  if (text.empty())
    SayOnce("the registry file " + os + " is empty: nothing is registered in it");
  else if (!marked)
    SayOnce("the registry file " + os + " is no registry hive of this program" +
            (firstBad != 0 ? " (line " + std::to_string(firstBad) + " cannot be read)" : std::string()) +
            ": what it holds of one is read, the rest passed over");
  else if (text.back() != '\n')
    SayOnce("the registry file " + os + " is cut short at line " + lines + ": what stands before it is read");
  else if (firstBad != 0)
    SayOnce("the registry file " + os + " is damaged at line " + std::to_string(firstBad) +
            ": the lines that cannot be read are passed over");
  hive->dev = st.st_dev;
  hive->ino = st.st_ino;
  hive->size = st.st_size;
  hive->mtime = st.st_mtim;
  cache_ = hive;
  return hive;
}

bool TRegistry::Modify(const std::function<bool(Hive&)>& change) {
  const AnsiString file = HiveFile();
  if (file.empty() || JudgeHiveFolder(ExtractFileDir(file), true) != THiveFolder::Own) return false;
  const std::string os = ToOsPath(file);
  const int lock = ::open((os + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) return false;
  while (::flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(lock);
      return false;
    }
  }
  bool ok = false;
  cache_.reset();   // read what the other writers left, not our memory of it
  auto hive = LoadHive();
  if (hive->readable) {
    auto fresh = std::make_shared<Hive>(*hive);   // cache_ may share it with readers
    if (!change(*fresh)) {
      ok = true;
    } else {
      const std::string text = fresh->Serialize(RootName(RootKey));
      // A user's settings are nobody else's business, as on Windows.
      ok = ReplaceFileContents(file, text.data(), text.size(), true, 0600) == TReplaceError::None;
    }
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return ok;
}

AnsiString TRegistry::Resolve(const AnsiString& key) const {
  const bool absolute = !key.empty() && key[0] == '\\';
  const AnsiString k = CleanPath(key);
  if (absolute || !keyOpen_ || currentPath_.empty()) return k;
  return k.empty() ? currentPath_ : currentPath_ + "\\" + k;
}

bool TRegistry::CanWrite() const { return (Access & KEY_SET_VALUE) != 0 || (Access & KEY_CREATE_SUB_KEY) != 0; }

bool TRegistry::OpenKey(const AnsiString& key, bool canCreate) {
  const AnsiString path = Resolve(key);
  auto hive = LoadHive();
  if (!hive->readable) return false;
  if (!hive->Exists(path)) {
    if (!canCreate || !CanWrite() || !KeyNameFitsLine(path)) return false;
    if (!Modify([&](Hive& h) {
          h.Ensure(path);
          return true;
        }))
      return false;
  }
  if (Key* k = LoadHive()->Find(path)) {
    currentPath_ = k->path;   // the case stored first
  } else {
    currentPath_ = path;
  }
  keyOpen_ = true;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const AnsiString& key) {
  Access = KEY_READ;
  return OpenKey(key, false);
}

void TRegistry::CloseKey() {
  keyOpen_ = false;
  currentPath_.clear();
}

bool TRegistry::CreateKey(const AnsiString& key) {
  if (!CanWrite()) return false;
  const AnsiString path = Resolve(key);
  if (path.empty()) return LoadHive()->readable;
  if (!KeyNameFitsLine(path)) return false;
  return Modify([&](Hive& h) {
    if (h.Find(path)) return false;
    h.Ensure(path);
    return true;
  });
}

bool TRegistry::DeleteKey(const AnsiString& key) {
  if (!CanWrite()) return false;
  const AnsiString path = Resolve(key);
  if (path.empty()) return false;   // the root key itself cannot go
  bool found = false;
  const bool ok = Modify([&](Hive& h) {
    const std::string f = AnsiLowerCase(path);
    const std::string prefix = f + "\\";
    for (auto it = h.keys.begin(); it != h.keys.end();) {
      if (it->first == f || it->first.compare(0, prefix.size(), prefix) == 0) {
        it = h.keys.erase(it);
        found = true;
      } else {
        ++it;
      }
    }
    return found;
  });
  return ok && found;
}

bool TRegistry::KeyExists(const AnsiString& key) {
  auto hive = LoadHive();
  return hive->readable && hive->Exists(Resolve(key));
}

bool TRegistry::HasSubKeys() {
  std::vector<AnsiString> names;
  GetKeyNames(names);
  return !names.empty();
}

void TRegistry::GetKeyNames(std::vector<AnsiString>& names) {
  names.clear();
  auto hive = LoadHive();
  const AnsiString base = keyOpen_ ? currentPath_ : AnsiString();
  const std::string prefix = base.empty() ? std::string() : AnsiLowerCase(base) + "\\";
  std::map<std::string, AnsiString> children;   // by folded name: the enumeration order
  for (auto it = hive->keys.lower_bound(prefix); it != hive->keys.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    if (it->first.size() == prefix.size()) continue;   // the key itself (the root)
    const AnsiString rest = it->second.path.substr(prefix.size());
    const AnsiString child = rest.substr(0, rest.find('\\'));
    children.try_emplace(AnsiLowerCase(child), child);
  }
  for (auto& [folded, name] : children) names.push_back(std::move(name));
}

void TRegistry::GetValueNames(std::vector<AnsiString>& names) {
  names.clear();
  auto hive = LoadHive();
  if (Key* k = hive->Find(keyOpen_ ? currentPath_ : AnsiString()))
    for (const auto& v : k->values) names.push_back(v.name);
}

namespace {
void Fill(TStrings* list, const std::vector<AnsiString>& names) {
  if (!list) return;
  list->Clear();
  for (const auto& n : names) list->Add(n);
}
}  // namespace

void TRegistry::GetKeyNames(TStrings* list) {
  std::vector<AnsiString> names;
  GetKeyNames(names);
  Fill(list, names);
}

void TRegistry::GetValueNames(TStrings* list) {
  std::vector<AnsiString> names;
  GetValueNames(names);
  Fill(list, names);
}

namespace {
const Value* FindIn(const std::shared_ptr<TRegistry::Hive>& h, const AnsiString& key, const AnsiString& name) {
  Key* k = h->Find(key);
  return k ? TRegistry::Hive::FindValue(*k, name) : nullptr;
}
}  // namespace

bool TRegistry::ValueExists(const AnsiString& name) {
  return FindIn(LoadHive(), keyOpen_ ? currentPath_ : AnsiString(), name) != nullptr;
}

int TRegistry::GetDataSize(const AnsiString& name) {
  const Value* v = FindIn(LoadHive(), keyOpen_ ? currentPath_ : AnsiString(), name);
  if (!v) return -1;
  return static_cast<int>(v->data.size()) + (v->type == REG_SZ ? 1 : 0);   // strings count their terminator
}

bool TRegistry::DeleteValue(const AnsiString& name) {
  if (!CanWrite()) return false;
  const AnsiString path = keyOpen_ ? currentPath_ : AnsiString();
  bool found = false;
  const bool ok = Modify([&](Hive& h) {
    Key* k = h.Find(path);
    if (!k) return false;
    const std::string f = AnsiLowerCase(name);
    for (auto it = k->values.begin(); it != k->values.end(); ++it)
      if (AnsiLowerCase(it->name) == f) {
        k->values.erase(it);
        found = true;
        return true;
      }
    return false;
  });
  return ok && found;
}

void TRegistry::WriteValue(const AnsiString& name, DWORD type, const std::string& data) {
  const AnsiString path = keyOpen_ ? currentPath_ : AnsiString();
  const bool ok = CanWrite() && Modify([&](Hive& h) {
    Key& k = h.Ensure(path);
    if (Value* v = Hive::FindValue(k, name)) {
      v->type = type;
      v->data = data;
    } else {
      k.values.push_back(Value{name, type, data});
    }
    return true;
  });
  if (!ok) throw ERegistryException("Failed to set data for '" + name + "'");
}

AnsiString TRegistry::ReadString(const AnsiString& name) {
  const Value* v = FindIn(LoadHive(), keyOpen_ ? currentPath_ : AnsiString(), name);
  if (!v) return {};
  if (v->type != REG_SZ) throw ERegistryException("Invalid data type for '" + name + "'");
  return v->data;
}

void TRegistry::WriteString(const AnsiString& name, const AnsiString& value) {
  // The hive keeps text; a string stops at its first NUL as the registry's strings do.
  WriteValue(name, REG_SZ, value.substr(0, value.find('\0')));
}

int TRegistry::ReadInteger(const AnsiString& name) {
  const Value* v = FindIn(LoadHive(), keyOpen_ ? currentPath_ : AnsiString(), name);
  if (!v) throw ERegistryException("Failed to get data for '" + name + "'");
  if (v->type != REG_DWORD || v->data.size() != 4) throw ERegistryException("Invalid data type for '" + name + "'");
  std::uint32_t x = 0;
  for (int i = 3; i >= 0; --i) x = (x << 8) | static_cast<unsigned char>(v->data[i]);
  return static_cast<int>(x);
}

void TRegistry::WriteInteger(const AnsiString& name, int value) {
  const auto x = static_cast<std::uint32_t>(value);
  WriteValue(name, REG_DWORD,
             std::string{static_cast<char>(x & 0xFF), static_cast<char>((x >> 8) & 0xFF),
                         static_cast<char>((x >> 16) & 0xFF), static_cast<char>((x >> 24) & 0xFF)});
}

bool TRegistry::ReadBool(const AnsiString& name) { return ReadInteger(name) != 0; }

void TRegistry::WriteBool(const AnsiString& name, bool value) { WriteInteger(name, value ? 1 : 0); }

int TRegistry::ReadBinaryData(const AnsiString& name, void* buffer, int bufSize) {
  const Value* v = FindIn(LoadHive(), keyOpen_ ? currentPath_ : AnsiString(), name);
  if (!v) return 0;
  const int size = static_cast<int>(v->data.size());
  if (v->type != REG_BINARY || size > bufSize || (size > 0 && !buffer))
    throw ERegistryException("Invalid data type for '" + name + "'");
  if (size > 0) std::memcpy(buffer, v->data.data(), static_cast<std::size_t>(size));
  return size;
}

void TRegistry::WriteBinaryData(const AnsiString& name, const void* buffer, int bufSize) {
  if (bufSize < 0 || (bufSize > 0 && !buffer)) throw ERegistryException("Failed to set data for '" + name + "'");
  WriteValue(name, REG_BINARY, std::string(static_cast<const char*>(buffer), static_cast<std::size_t>(bufSize)));
}
