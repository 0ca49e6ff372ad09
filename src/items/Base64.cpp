#include "items/Base64.h"

#include <cstdint>
#include <memory>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kInvalid = 255;

struct DecodeTable {
  unsigned char v[128];
  constexpr DecodeTable() : v() {
    for (auto& e : v) e = kInvalid;
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    v[static_cast<unsigned char>('=')] = 0;
  }
};
constexpr DecodeTable kDecode;

bool IsCodeChar(unsigned char c) { return c < 128 && (c == '=' || kDecode.v[c] != kInvalid); }

}  // namespace

char* Base64Encode(const void* data, int* length) {
  const unsigned char* in = static_cast<const unsigned char*>(data);
  const int n = (length && *length > 0) ? *length : 0;
  // Four characters per three bytes plus pads and the terminator.
  const std::size_t cap = (static_cast<std::size_t>(n) + 2) / 3 * 4 + 1;
  char* out = new char[cap];
  std::size_t w = 0;
  std::uint32_t acc = 0;
  int pending = 0;
  for (int i = 0; i < n; ++i) {
    acc = (acc << 8) | in[i];
    pending += 8;
    while (pending >= 6) {
      pending -= 6;
      out[w++] = kAlphabet[(acc >> pending) & 63];
    }
  }
  if (pending == 2) {
    out[w++] = kAlphabet[(acc & 3) << 4];
    out[w++] = '=';
    out[w++] = '=';
  } else if (pending == 4) {
    out[w++] = kAlphabet[(acc & 15) << 2];
    out[w++] = '=';
  }
  out[w] = '\0';
  if (length) *length = static_cast<int>(w);
  return out;
}

char* Base64Decode(const char* text, int* length) {
  if (!length) return nullptr;
  const int n = (*length > 0 && text) ? *length : 0;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
  std::unique_ptr<char[]> out(new char[3 * ((static_cast<std::size_t>(n) + 3) / 4) + 1]);
  std::uint32_t acc = 0;
  int pending = 0;
  int pos = 0;  // position of the next code character within its group
  int written = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char c = in[i];
    if (c > 127 || c == '\r' || c == '\n' || c == ' ') continue;
    if (c == '=') {
      if (pos < 2) continue;
      bool accept = pos == 3;
      if (!accept) {
        for (int j = i + 1; j < n; ++j) {
          if (!IsCodeChar(in[j])) continue;
          accept = in[j] == '=';
          break;
        }
      }
      if (!accept) continue;
      pending = 0;
      break;
    }
    const unsigned char v = kDecode.v[c];
    if (v == kInvalid) continue;
    pos = (pos + 1) & 3;
    acc = (acc << 6) | v;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out[written++] = static_cast<char>((acc >> pending) & 255);
      acc &= (1u << pending) - 1;
    }
  }
  if (written == 0 || pending != 0) {
    *length = 0;
    return nullptr;
  }
  out[written] = '\0';
  *length = written;
  return out.release();
}

std::string Base64EncodeText(const std::string& bytes) {
  int length = static_cast<int>(bytes.size());
  std::unique_ptr<char[]> text(Base64Encode(bytes.data(), &length));
  return text ? std::string(text.get(), static_cast<std::size_t>(length)) : std::string();
}

std::string Base64DecodeText(const std::string& text) {
  int length = static_cast<int>(text.size());
  std::unique_ptr<char[]> bytes(Base64Decode(text.data(), &length));
  return bytes ? std::string(bytes.get(), static_cast<std::size_t>(length)) : std::string();
}
