#include "lua/StructBinding.h"

#include "core/MessageTexts.h"
#include "lua/LuaApi.h"

#include <cstdio>
#include <cstring>

// Lua's own structures, for the accessors' fast path (the library is built
// here from a fixed source, so they are known); after every other header,
// as their macros have common names.
#include <lstate.h>
#include <ltable.h>

namespace {

constexpr int kInvalidWriteType = 38342;
constexpr int kUndefinedConstant = 38345;
constexpr int kInvalidConstant = 38346;
constexpr int kSplitFormat = 38343;
constexpr int kTextTooLong = 38640;
constexpr int kScriptFieldOverLimit = 41126;
constexpr int kScriptPeerFieldRefused = 41130;
constexpr int kInvalidIp = 38641;

// The message's format with one text in it; the format is the program's own.
[[noreturn]] void RaiseMessage(lua_State* L, int id, const AnsiString& arg) {
  const AnsiString format = GetMessageText(id);
  const AnsiString::size_type at = format.find("%s");
  AnsiString text = at == AnsiString::npos ? format : format.substr(0, at) + arg + format.substr(at + 2);
  PushLuaText(L, text);
  lua_error(L);
  throw 0;
}

int Width(std::uint16_t base) {
  switch (base) {
    case sfInt8: case sfUInt8: return 1;
    case sfInt16: case sfUInt16: case sfUInt16BE: return 2;
    case sfInt32: case sfUInt32: case sfFloat: case sfIpHost: case sfIpNet: case sfUInt32BE: return 4;
    case sfInt64: case sfUInt64: case sfDouble: return 8;
    case sfMac: return 6;
    default: return 0;
  }
}

template <class T>
T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void Store(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

lua_Integer ToInteger(lua_State* L, int index) {
  int isnum = 0;
  const lua_Integer v = lua_tointegerx(L, index, &isnum);
  return isnum ? v : 0;
}

// "a.b.c.d" with four numbers 0..255 and nothing else; false for anything else.
bool ParseIp(const AnsiString& text, std::uint8_t out[4]) {
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    int value = 0, digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + (text[i++] - '0');
      if (++digits > 3 || value > 255) return false;
    }
    if (digits == 0) return false;
    out[part] = static_cast<std::uint8_t>(value);
  }
  return i == text.size();
}

TStructObjectHeader* HeaderOf(lua_State* L, int index) {
  lua_getfield(L, index, "_obj_");
  auto* header = static_cast<TStructObjectHeader*>(lua_touserdata(L, -1));
  // A full userdata of our size only: a script may have put anything there.
  // Headers are the only full userdata without a metatable that are large enough.
  const bool foreign = lua_getmetatable(L, -1) != 0;
  if (foreign) lua_pop(L, 1);
  if (!header || foreign || lua_type(L, -1) != LUA_TUSERDATA || lua_rawlen(L, -1) < sizeof(TStructObjectHeader))
    RaiseLuaError(L, "objeto n\xE3o possui estrutura associada");
  lua_pop(L, 1);
  return header;
}

void BuildStructObject(lua_State* L, std::uint8_t* record, const TStructMapping* mapping, bool copy, int owner);
// Reads or writes one known field (modes and stack as AccessStructField's).
void AccessField(lua_State* L, int mode, std::uint8_t* record, std::uint32_t size, std::uint32_t codeCount,
                 const TCodeName* codes, const TStructField& field);

// Field look-up by the key's identity. Lua interns every short text, so the
// text of a field name is one object per state and its address names it.
// Each mapping gets, once per state, a small hash table from those
// addresses to its fields (the names themselves anchored in the cache's
// user value, so the addresses stay theirs), placed by the hash Lua keeps
// in every text. A key it does not hold goes the long way, by name, which
// also gives the errors.
enum TQuickKind : std::uint8_t { qkNone, qkInt8, qkUInt8, qkInt16, qkUInt16, qkInt32, qkFloat, qkDouble };

struct TFieldKeySlot {
  const char* Name;
  const TStructField* Field;
  // How a plain number field is read and written without the general
  // conversions; qkNone for the rest (texts, codes, hex, addresses, ...).
  TQuickKind Quick;
};

struct TFieldKeyCache {
  // The mapping's fields and record size, which an object's header must
  // show for its accesses to use this cache.
  const TStructField* Fields;
  std::uint32_t Size;
  std::uint32_t Mask;
  TFieldKeySlot Slots[1];
};

// Registry key of the table of caches by mapping.
const char gFieldKeyCaches = 0;

TQuickKind QuickKindOf(const TStructField& f, std::uint32_t size) {
  if (f.Accessor) return qkNone;
  TQuickKind kind;
  std::uint32_t width;
  switch (f.Type) {  // the whole type word: a flag makes the field a general one
    case sfInt8: kind = qkInt8; width = 1; break;
    case sfUInt8: kind = qkUInt8; width = 1; break;
    case sfInt16: kind = qkInt16; width = 2; break;
    case sfUInt16: kind = qkUInt16; width = 2; break;
    case sfInt32: case sfUInt32: kind = qkInt32; width = 4; break;
    case sfFloat: kind = qkFloat; width = 4; break;
    case sfDouble: kind = qkDouble; width = 8; break;
    default: return qkNone;
  }
  return static_cast<std::uint64_t>(f.Offset) + width <= size ? kind : qkNone;
}

// Pushes the cache of `mapping`'s field names in this state.
void PushFieldKeyCache(lua_State* L, const TStructMapping* mapping) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &gFieldKeyCaches) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &gFieldKeyCaches);
  }
  if (lua_rawgetp(L, -1, mapping) == LUA_TUSERDATA) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  const std::uint32_t count = mapping->FieldCount;
  std::uint32_t slots = 4;
  while (slots < 2 * count) slots *= 2;
  auto* cache = static_cast<TFieldKeyCache*>(
      lua_newuserdata(L, sizeof(TFieldKeyCache) + sizeof(TFieldKeySlot) * (slots - 1)));
  cache->Fields = mapping->Fields;
  cache->Size = mapping->ElementSize;
  cache->Mask = slots - 1;
  for (std::uint32_t i = 0; i < slots; ++i) cache->Slots[i] = TFieldKeySlot{nullptr, nullptr, qkNone};
  lua_createtable(L, static_cast<int>(count), 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    const TStructField& f = mapping->Fields[i];
    const std::size_t length = strnlen(f.Name, sizeof f.Name);
    // Names the long way never matches stay out.
    if (length == 0 || length == sizeof f.Name) continue;
    lua_pushlstring(L, f.Name, length);
    const TString* name = tsvalue(L->top - 1);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    // The first field of a name is the one the long way finds too.
    std::uint32_t at = name->hash & cache->Mask;
    while (cache->Slots[at].Name && cache->Slots[at].Name != getstr(name)) at = (at + 1) & cache->Mask;
    if (!cache->Slots[at].Name) cache->Slots[at] = TFieldKeySlot{getstr(name), &f, QuickKindOf(f, mapping->ElementSize)};
  }
  lua_setuservalue(L, -2);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, mapping);
  lua_remove(L, -2);
}

// The object's header, from the accessors' first upvalue; the table must
// still be the one that holds it (a script may have replaced its "_obj_" or
// called the accessor on another table).
TStructObjectHeader* BoundHeader(lua_State* L) {
  auto* h = static_cast<TStructObjectHeader*>(lua_touserdata(L, lua_upvalueindex(1)));
  bool own = false;
  if (lua_type(L, 1) == LUA_TTABLE) {
    lua_pushvalue(L, lua_upvalueindex(3));
    own = lua_rawget(L, 1) == LUA_TUSERDATA && lua_touserdata(L, -1) == h;
    lua_pop(L, 1);
  }
  if (!own) RaiseLuaError(L, "objeto n\xE3o possui estrutura associada");
  return h;
}

// The accessors' common case, an object's own field named by a text, read
// straight from the call's slots: the stack interface's checks would cost
// as much as the access itself. The upvalues are the header, the name cache
// and the key "_obj_". Null sends the call the long way, which checks
// everything and gives the errors.
const TFieldKeySlot* QuickField(lua_State* L, int args, TStructObjectHeader*& header) {
  const StkId func = L->ci->func;
  if (L->top - (func + 1) != args) return nullptr;
  const TValue* object = func + 1;
  const TValue* key = func + 2;
  if (!ttistable(object) || !ttisshrstring(key)) return nullptr;
  // The debug library can replace upvalues: what they hold is checked too.
  const TValue* up = clCvalue(func)->upvalue;
  if (!ttisfulluserdata(&up[0]) || !ttisfulluserdata(&up[1]) || !ttisshrstring(&up[2])) return nullptr;
  const TValue* held = luaH_getshortstr(hvalue(object), tsvalue(&up[2]));
  if (!ttisfulluserdata(held) || uvalue(held) != uvalue(&up[0])) return nullptr;
  header = reinterpret_cast<TStructObjectHeader*>(getudatamem(uvalue(&up[0])));
  const auto* cache = reinterpret_cast<const TFieldKeyCache*>(getudatamem(uvalue(&up[1])));
  if (cache->Fields != header->Fields || cache->Size != header->Size) return nullptr;
  const TString* name = tsvalue(key);
  for (std::uint32_t at = name->hash & cache->Mask;; at = (at + 1) & cache->Mask) {
    const TFieldKeySlot& slot = cache->Slots[at];
    if (slot.Name == getstr(name)) return &slot;
    if (!slot.Name) return nullptr;
  }
}

// A plain number field read or written at once; false leaves it to the
// general conversions (a write of a value that is not already a number of
// the field's kind).
bool QuickRead(lua_State* L, const TFieldKeySlot& slot, const std::uint8_t* record) {
  const std::uint8_t* p = record + slot.Field->Offset;
  switch (slot.Quick) {
    case qkInt8: lua_pushinteger(L, static_cast<std::int8_t>(*p)); return true;
    case qkUInt8: lua_pushinteger(L, *p); return true;
    case qkInt16: lua_pushinteger(L, Load<std::int16_t>(p)); return true;
    case qkUInt16: lua_pushinteger(L, Load<std::uint16_t>(p)); return true;
    case qkInt32: lua_pushinteger(L, static_cast<lua_Integer>(Load<std::int32_t>(p))); return true;
    case qkFloat: lua_pushnumber(L, Load<float>(p)); return true;
    case qkDouble: lua_pushnumber(L, static_cast<lua_Number>(Load<double>(p))); return true;
    case qkNone: break;
  }
  return false;
}

bool QuickWrite(lua_State* L, const TFieldKeySlot& slot, std::uint8_t* record) {
  std::uint8_t* p = record + slot.Field->Offset;
  const TValue* value = L->ci->func + 3;
  if (slot.Quick == qkFloat || slot.Quick == qkDouble) {
    if (!ttisnumber(value)) return false;
    const lua_Number n = ttisinteger(value) ? static_cast<lua_Number>(ivalue(value)) : fltvalue(value);
    if (slot.Quick == qkFloat) Store<float>(p, static_cast<float>(n));
    else Store<double>(p, static_cast<double>(n));
    return true;
  }
  if (!ttisinteger(value)) return false;
  const auto u = static_cast<std::uint32_t>(ivalue(value));
  switch (slot.Quick) {
    case qkInt8: case qkUInt8: *p = static_cast<std::uint8_t>(u); return true;
    case qkInt16: case qkUInt16: Store<std::uint16_t>(p, static_cast<std::uint16_t>(u)); return true;
    case qkInt32: Store<std::uint32_t>(p, u); return true;
    default: return false;
  }
}

int BoundIndex(lua_State* L) {
  TStructObjectHeader* h = nullptr;
  if (const TFieldKeySlot* slot = QuickField(L, 2, h)) {
    if (!QuickRead(L, *slot, h->Record)) AccessField(L, 1, h->Record, h->Size, h->CodeCount, h->Codes, *slot->Field);
    return 1;
  }
  lua_settop(L, 2);
  h = BoundHeader(L);
  AccessStructField(L, 1, h->Record, h->Size, h->CodeCount, h->Codes, h->FieldCount, h->Fields);
  return 1;
}

int BoundNewIndex(lua_State* L) {
  TStructObjectHeader* h = nullptr;
  if (const TFieldKeySlot* slot = QuickField(L, 3, h)) {
    if (!QuickWrite(L, *slot, h->Record)) AccessField(L, 2, h->Record, h->Size, h->CodeCount, h->Codes, *slot->Field);
    return 0;
  }
  lua_settop(L, 3);
  h = BoundHeader(L);
  AccessStructField(L, 2, h->Record, h->Size, h->CodeCount, h->Codes, h->FieldCount, h->Fields);
  return 0;
}

// Pushes an element object, keeping `owner` (the userdata holding the
// memory, or 0 for memory the caller keeps) alive through its own userdata.
void PushElement(lua_State* L, std::uint8_t* record, const TStructMapping* mapping, int owner) {
  if (!mapping) RaiseLuaError(L, "defini\xE7\xE3o do mapeamento da estrutura inv\xE1lido");
  if (mapping->ElementCount == 1) {
    BuildStructObject(L, record, mapping, false, owner);
    return;
  }
  lua_createtable(L, static_cast<int>(mapping->ElementCount), 0);
  for (std::uint32_t i = 0; i < mapping->ElementCount; ++i) {
    BuildStructObject(L, record + static_cast<std::size_t>(i) * mapping->ElementSize, mapping, false, owner);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
  }
}

void BuildStructObject(lua_State* L, std::uint8_t* record, const TStructMapping* mapping, bool copy, int owner) {
  lua_createtable(L, 0, 4);
  const std::size_t extra = copy ? mapping->ElementSize : 0;
  auto* header = static_cast<TStructObjectHeader*>(lua_newuserdata(L, sizeof(TStructObjectHeader) + extra));
  header->Record = record;
  header->Size = mapping->ElementSize;
  header->Fields = mapping->Fields;
  header->FieldCount = mapping->FieldCount;
  header->Codes = mapping->Codes;
  header->CodeCount = mapping->CodeCount;
  header->Owned = 0;
  if (copy) {
    auto* data = reinterpret_cast<std::uint8_t*>(header + 1);
    std::memcpy(data, record, mapping->ElementSize);
    header->Record = data;
    header->Owned = 1;
  }
  if (owner != 0) {
    lua_pushvalue(L, owner);
    lua_setuservalue(L, -2);
  }
  const int self = lua_absindex(L, -1);
  // Nested objects point into this record: they keep this userdata (or the
  // one that owns the memory) alive.
  const int keeper = copy ? self : owner;
  std::uint32_t scalars = mapping->FieldCount;
  for (std::uint32_t i = 0; i < mapping->FieldCount; ++i) {
    const TStructField& f = mapping->Fields[i];
    std::uint8_t* p = header->Record + f.Offset;
    if (f.Type == sfStruct) {
      if (f.Dim == 1) {
        PushElement(L, p, f.Nested, keeper != 0 ? keeper : self);
      } else {
        if (!f.Nested) RaiseLuaError(L, "defini\xE7\xE3o do mapeamento da estrutura inv\xE1lido");
        lua_createtable(L, f.Dim, 0);
        for (std::uint32_t j = 0; j < f.Dim; ++j) {
          PushElement(L, p + static_cast<std::size_t>(j) * f.Nested->ElementSize, f.Nested, keeper != 0 ? keeper : self);
          lua_rawseti(L, -2, static_cast<lua_Integer>(j) + 1);
        }
      }
      lua_setfield(L, -3, f.Name);
      --scalars;
    } else if (f.Dim >= 2 && !f.Accessor) {
      PushValueArray(L, p, f.Type, f.Dim);
      lua_setfield(L, -3, f.Name);
      --scalars;
    }
  }
  // The header stays on the stack (at `self`) for the accessors' upvalues.
  lua_pushvalue(L, self);
  lua_setfield(L, -3, "_obj_");
  if (scalars > 0 || mapping->ToText) {
    lua_createtable(L, 0, 3);
    if (scalars > 0) {
      // The header and the mapping's name cache travel as the accessors'
      // upvalues: an access is a raw look-up of "_obj_" and a scan of a few
      // addresses, no text compared.
      PushFieldKeyCache(L, mapping);
      lua_pushliteral(L, "_obj_");
      lua_pushvalue(L, self);
      lua_pushvalue(L, -3);
      lua_pushvalue(L, -3);
      lua_pushcclosure(L, &LuaGuard<BoundIndex>, 3);
      lua_setfield(L, -4, "__index");
      lua_pushvalue(L, self);
      lua_insert(L, -3);
      lua_pushcclosure(L, &LuaGuard<BoundNewIndex>, 3);
      lua_setfield(L, -2, "__newindex");
    }
    if (mapping->ToText) {
      lua_pushcfunction(L, mapping->ToText);
      lua_setfield(L, -2, "__tostring");
    }
    lua_setmetatable(L, -3);
  }
  lua_pop(L, 1);
}

void CheckSpan(lua_State* L, const TStructField& f, std::uint32_t size, int width) {
  if (static_cast<std::uint64_t>(f.Offset) + static_cast<std::uint64_t>(width) > size)
    RaiseMessage(L, kInvalidWriteType, f.Name);
}

}  // namespace

std::vector<TScriptFunction> StructObjectFunctions() {
  // Each reads or writes the object's own record, within its size; a
  // mapping's text is made of that record alone.
  return {{"struct:__index", TScriptReach::Nothing},
          {"struct:__newindex", TScriptReach::Nothing},
          {"struct:__tostring", TScriptReach::Nothing}};
}

void PushStructObject(lua_State* L, std::uint8_t* record, const TStructMapping* mapping, bool copy) {
  if (!mapping) RaiseLuaError(L, "defini\xE7\xE3o do mapeamento da estrutura inv\xE1lido");
  if (mapping->ElementCount == 1) {
    BuildStructObject(L, record, mapping, copy, 0);
    return;
  }
  lua_createtable(L, static_cast<int>(mapping->ElementCount), 0);
  for (std::uint32_t i = 0; i < mapping->ElementCount; ++i) {
    BuildStructObject(L, record + static_cast<std::size_t>(i) * mapping->ElementSize, mapping, false, 0);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
  }
}

std::uint8_t* GetStructRecord(lua_State* L) {
  if (!lua_istable(L, -1)) RaiseLuaError(L, "par\xE2metro inv\xE1lido");
  return HeaderOf(L, -1)->Record;
}

void PushValueArray(lua_State* L, const std::uint8_t* data, std::uint16_t type, std::uint16_t count) {
  if (Width(type) == 0 && type != sfBits) RaiseLuaError(L, "sem suporte para cria\xE7\xE3o de vetor do tipo especificado");
  if ((type == sfIpHost || type == sfIpNet || type == sfMac || type == sfUInt16BE || type == sfUInt32BE))
    RaiseLuaError(L, "sem suporte para cria\xE7\xE3o de vetor do tipo especificado");
  lua_createtable(L, count, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    switch (type) {
      case sfInt8: lua_pushinteger(L, static_cast<std::int8_t>(data[i])); break;
      case sfUInt8: lua_pushinteger(L, data[i]); break;
      case sfInt16: lua_pushinteger(L, Load<std::int16_t>(data + 2 * i)); break;
      case sfUInt16: lua_pushinteger(L, Load<std::uint16_t>(data + 2 * i)); break;
      case sfInt32: case sfUInt32: lua_pushinteger(L, static_cast<lua_Integer>(Load<std::int32_t>(data + 4 * i))); break;
      case sfFloat: lua_pushnumber(L, Load<float>(data + 4 * i)); break;
      case sfInt64: case sfUInt64:
        lua_pushinteger(L, static_cast<lua_Integer>(static_cast<std::int32_t>(Load<std::int64_t>(data + 8 * i))));
        break;
      case sfDouble: lua_pushnumber(L, static_cast<lua_Number>(Load<double>(data + 8 * i))); break;
      case sfBits: lua_pushinteger(L, (data[i / 8] >> (i % 8)) & 1); break;
    }
    lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
  }
}

int ReadValueArray(lua_State* L, std::uint8_t* dest, std::uint16_t type, std::uint16_t* count) {
  if (!lua_istable(L, -1)) RaiseLuaError(L, "par\xE2metro 'buffer' inv\xE1lido");
  // 32 bits inside: 8192 bytes are 65536 bits, more than the word holds.
  std::uint32_t capacity = *count;
  if (type == sfBits) capacity *= 8;
  const int width = type == sfBits ? 1 : Width(type);
  const bool supported = type == sfBits || (width > 0 && type != sfIpHost && type != sfIpNet && type != sfMac &&
                                             type != sfUInt16BE && type != sfUInt32BE);
  std::uint32_t written = 0;
  const int table = lua_absindex(L, -1);
  for (lua_Integer i = 1; i <= 65535; ++i) {
    // A last element that does not fit whole is left out.
    if (written + static_cast<std::uint32_t>(width) > capacity) break;
    lua_rawgeti(L, table, i);
    if (!lua_isnumber(L, -1)) {
      lua_pop(L, 1);
      break;
    }
    if (!supported) luaL_error(L, "sem suporte para leitura de vetor do tipo especificado");
    std::uint8_t* p = dest + written;
    switch (type) {
      case sfInt8: case sfUInt8: *p = static_cast<std::uint8_t>(ToInteger(L, -1)); break;
      case sfInt16: case sfUInt16: Store<std::uint16_t>(p, static_cast<std::uint16_t>(ToInteger(L, -1))); break;
      case sfInt32: case sfUInt32: Store<std::int32_t>(p, static_cast<std::int32_t>(ToInteger(L, -1))); break;
      case sfFloat: Store<float>(p, static_cast<float>(lua_tonumber(L, -1))); break;
      case sfInt64: case sfUInt64: Store<std::int64_t>(p, static_cast<std::int64_t>(ToInteger(L, -1))); break;
      case sfDouble: Store<double>(p, static_cast<double>(lua_tonumber(L, -1))); break;
      case sfBits: {
        std::uint8_t& byte = dest[written / 8];
        const unsigned bit = written % 8;
        if (bit == 0) byte = 0;
        if ((ToInteger(L, -1) & 0xFF) != 0) byte = static_cast<std::uint8_t>(byte | (1u << bit));
        break;
      }
    }
    written += static_cast<std::uint32_t>(width);
    lua_pop(L, 1);
  }
  *count = static_cast<std::uint16_t>(written > 65535 ? 65535 : written);
  return 0;
}

int StructIndex(lua_State* L) {
  TStructObjectHeader* h = HeaderOf(L, 1);
  lua_settop(L, 2);
  AccessStructField(L, 1, h->Record, h->Size, h->CodeCount, h->Codes, h->FieldCount, h->Fields);
  return 1;
}

int StructNewIndex(lua_State* L) {
  TStructObjectHeader* h = HeaderOf(L, 1);
  lua_settop(L, 3);
  AccessStructField(L, 2, h->Record, h->Size, h->CodeCount, h->Codes, h->FieldCount, h->Fields);
  return 0;
}

void AccessStructField(lua_State* L, int mode, std::uint8_t* record, std::uint32_t size, std::uint32_t codeCount,
                       const TCodeName* codes, std::uint32_t fieldCount, const TStructField* fields) {
  const int keyIndex = mode == 1 ? -1 : -2;
  const int keyType = lua_type(L, keyIndex);
  // Every field access of a script comes here: the key is compared where it
  // lies, without a copy.
  const char* key = nullptr;
  size_t keyLength = 0;
  if (keyType == LUA_TSTRING) {
    key = lua_tolstring(L, keyIndex, &keyLength);
  } else if (keyType == LUA_TNUMBER) {
    // The slot is this call's own argument: turning it into a text is harmless.
    key = lua_tolstring(L, keyIndex, &keyLength);
  }
  const TStructField* f = nullptr;
  // Compared in place: names are a few characters, shorter than a call to memcmp.
  if (key && keyLength > 0 && keyLength < sizeof fields[0].Name)
    for (std::uint32_t i = 0; i < fieldCount; ++i) {
      const char* name = fields[i].Name;
      if (name[0] != key[0]) continue;
      std::size_t j = 1;
      while (j < keyLength && name[j] == key[j]) ++j;
      if (j == keyLength && name[j] == 0) {
        f = &fields[i];
        break;
      }
    }
  if (!f) RaiseLuaError(L, "atributo n\xE3o encontrado");
  AccessField(L, mode, record, size, codeCount, codes, *f);
}

namespace {

void AccessField(lua_State* L, int mode, std::uint8_t* record, std::uint32_t size, std::uint32_t codeCount,
                 const TCodeName* codes, const TStructField& field) {
  const TStructField* f = &field;
  if (f->Accessor) {
    f->Accessor(L, mode, record, f);
    return;
  }
  const std::uint16_t base = static_cast<std::uint16_t>(f->Type & ~sfFlagMask);
  std::uint8_t* p = record + f->Offset;
  if (mode == 1) {
    if (base == sfFixedText) {
      if (static_cast<std::uint64_t>(f->Offset) + f->Span > size)
        RaiseLuaError(L, AnsiString("Tipo de vari\xE1vel invalido para o atributo ") + f->Name);
      PushLuaText(L, AnsiString(FixedTextView(reinterpret_cast<const char*>(p), f->Span)));
      return;
    }
    if (base == sfText) {
      if (f->Offset >= size) RaiseLuaError(L, AnsiString("Tipo de vari\xE1vel invalido para o atributo ") + f->Name);
      const std::uint32_t room = f->Span ? std::min<std::uint32_t>(f->Span, size - f->Offset) : size - f->Offset;
      const void* nul = std::memchr(p, 0, room);
      PushLuaText(L, AnsiString(reinterpret_cast<const char*>(p),
                                static_cast<std::size_t>(nul ? static_cast<const std::uint8_t*>(nul) - p : room)));
      return;
    }
    const int width = Width(base);
    if (width == 0 || base == sfUInt32BE || static_cast<std::uint64_t>(f->Offset) + width > size)
      RaiseLuaError(L, AnsiString("Tipo de vari\xE1vel invalido para o atributo ") + f->Name);
    char buf[32];
    switch (base) {
      case sfIpHost:
        std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", p[3], p[2], p[1], p[0]);
        lua_pushstring(L, buf);
        return;
      case sfIpNet:
        std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", p[0], p[1], p[2], p[3]);
        lua_pushstring(L, buf);
        return;
      case sfMac:
        std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", p[0], p[1], p[2], p[3], p[4], p[5]);
        lua_pushstring(L, buf);
        return;
      case sfFloat:
        lua_pushnumber(L, Load<float>(p));
        return;
      case sfDouble:
        lua_pushnumber(L, static_cast<lua_Number>(Load<double>(p)));
        return;
      default:
        break;
    }
    std::int32_t v = 0;
    switch (base) {
      case sfInt8: v = static_cast<std::int8_t>(*p); break;
      case sfUInt8: v = *p; break;
      case sfInt16: v = Load<std::int16_t>(p); break;
      case sfUInt16: v = Load<std::uint16_t>(p); break;
      case sfInt32: case sfUInt32: v = Load<std::int32_t>(p); break;
      case sfInt64: case sfUInt64: v = static_cast<std::int32_t>(Load<std::int64_t>(p)); break;
      case sfUInt16BE: v = p[0] * 256 + p[1]; break;
    }
    if (!(f->Type & (sfCodeName | sfHex))) {
      lua_pushinteger(L, v);
      return;
    }
    AnsiString text;
    if (f->Type & sfCodeName) LookupCodeName(L, v, f->Group, text, codeCount, codes);
    if (f->Type & sfHex) {
      std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(v));
      text = buf;
    }
    if (!text.empty() || (f->Type & sfCodeName)) PushLuaText(L, text);
    else lua_pushinteger(L, v);
    return;
  }

  // Write: everything is checked before a byte changes.
  if (base == sfFixedText) {
    if (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER)
      RaiseLuaError(L, AnsiString("Tipo de vari\xE1vel invalido para o atributo ") + f->Name);
    // The letters as the script wrote them: the record keeps them whole.
    const AnsiString text = LuaKeptText(L, -1);
    if (static_cast<std::uint64_t>(f->Offset) + f->Span > size) RaiseMessage(L, kTextTooLong, f->Name);
    SetScriptText(L, TFixedTextRef::InRecord(p, 0, f->Span, f->Limit), f->Name, text);
    return;
  }
  if (base == sfText) {
    if (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER)
      RaiseLuaError(L, AnsiString("Tipo de vari\xE1vel invalido para o atributo ") + f->Name);
    // The letters as the script wrote them: the device reads these bytes as
    // they stand, so one outside Windows-1252 is refused, never made '?'.
    const AnsiString text = LuaKeptText(L, -1);
    if (f->Offset >= size) RaiseMessage(L, kTextTooLong, f->Name);
    const std::uint32_t room = f->Span ? std::min<std::uint32_t>(f->Span, size - f->Offset) : size - f->Offset;
    if (text.size() + 1 > room) RaiseMessage(L, kTextTooLong, f->Name);
    if (!FitsPeerField(text, room - 1))
      RaiseLuaError(L, MessageTextWith(kScriptPeerFieldRefused, {f->Name, std::to_string(room - 1)}));
    std::memcpy(p, text.c_str(), text.size() + 1);
    return;
  }
  const int width = Width(base);
  if (width == 0 || base == sfMac) RaiseMessage(L, kInvalidWriteType, f->Name);
  CheckSpan(L, *f, size, width);
  if (base == sfIpHost || base == sfIpNet) {
    std::uint8_t ip[4];
    if (!(lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) || !ParseIp(LuaText(L, -1), ip))
      RaiseMessage(L, kInvalidIp, f->Name);
    if (base == sfIpHost) {
      p[0] = ip[3]; p[1] = ip[2]; p[2] = ip[1]; p[3] = ip[0];
    } else {
      std::memcpy(p, ip, 4);
    }
    return;
  }
  if (base == sfFloat || base == sfDouble) {
    const lua_Number n = lua_tonumber(L, -1);
    if (base == sfFloat) Store<float>(p, static_cast<float>(n));
    else Store<double>(p, static_cast<double>(n));
    return;
  }
  lua_Integer v;
  if (f->Type & sfCodeName) {
    const bool hasText = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER;
    const AnsiString name = hasText ? LuaText(L, -1) : AnsiString();
    v = LookupCodeValue(L, hasText ? name.c_str() : nullptr, f->Group, codeCount, codes);
  } else {
    v = ToInteger(L, -1);
  }
  const auto u = static_cast<std::uint32_t>(v);
  switch (base) {
    case sfInt8: case sfUInt8: *p = static_cast<std::uint8_t>(u); break;
    case sfInt16: case sfUInt16: Store<std::uint16_t>(p, static_cast<std::uint16_t>(u)); break;
    case sfInt32: case sfUInt32: Store<std::uint32_t>(p, u); break;
    case sfInt64: case sfUInt64: Store<std::int64_t>(p, static_cast<std::int64_t>(static_cast<std::int32_t>(u))); break;
    case sfUInt16BE: p[0] = static_cast<std::uint8_t>(u >> 8); p[1] = static_cast<std::uint8_t>(u); break;
    case sfUInt32BE:
      p[0] = static_cast<std::uint8_t>(u >> 24); p[1] = static_cast<std::uint8_t>(u >> 16);
      p[2] = static_cast<std::uint8_t>(u >> 8); p[3] = static_cast<std::uint8_t>(u);
      break;
  }
}

}  // namespace

void LookupCodeName(lua_State*, std::int32_t value, std::uint32_t group, AnsiString& name, std::uint32_t codeCount,
                    const TCodeName* codes) {
  name.clear();
  for (std::uint32_t i = 0; i < codeCount; ++i)
    if (codes[i].Group == group && codes[i].Value == value) {
      name.assign(codes[i].Name, strnlen(codes[i].Name, sizeof codes[i].Name));
      return;
    }
}

std::int32_t LookupCodeValue(lua_State* L, const char* name, std::uint32_t group, std::uint32_t codeCount,
                             const TCodeName* codes) {
  if (!name) {
    const AnsiString text = GetMessageText(kUndefinedConstant);
    PushLuaText(L, text);
    lua_error(L);
  }
  for (std::uint32_t i = 0; i < codeCount; ++i)
    if (codes[i].Group == group && std::strncmp(codes[i].Name, name, sizeof codes[i].Name) == 0 &&
        std::strlen(name) < sizeof codes[i].Name)
      return codes[i].Value;
  RaiseMessage(L, kInvalidConstant, name);
}

int SplitFields(const AnsiString& text, char separator, int n, AnsiString* parts) {
  AnsiString work = text;
  for (int i = 0; i < n - 1; ++i) {
    const AnsiString::size_type at = work.find(separator);
    if (at == AnsiString::npos) {
      const AnsiString format = GetMessageText(kSplitFormat);
      const int len = std::snprintf(nullptr, 0, format.c_str(), n, text.c_str());
      AnsiString out(len > 0 ? static_cast<std::size_t>(len) + 1 : 1, '\0');
      if (len > 0) std::snprintf(out.data(), out.size(), format.c_str(), n, text.c_str());
      out.resize(len > 0 ? static_cast<std::size_t>(len) : 0);
      parts[0] = out;
      return -1;
    }
    parts[i] = work.substr(0, at);
    work.erase(0, at + 1);
  }
  parts[n - 1] = work;
  return 0;
}

void SetScriptText(lua_State* L, TFixedTextRef field, const char* name, const AnsiString& text) {
  const std::size_t characters = FixedTextCharacters(text);
  if (characters > field.Limit())
    RaiseLuaError(L, MessageTextWith(kScriptFieldOverLimit,
                                     {name, std::to_string(characters), std::to_string(field.Limit())}));
  field.Set(text);
}
