#include "items/Base64.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The value of every byte once combined with `key`: the alphabet's 0..63,
// kInvalid for anything else, the pad among them. A packed document is tens
// of megabytes: a whole group of four is decoded in one step from it.
struct KeyedTable {
  unsigned char v[256];
  explicit KeyedTable(unsigned char key) {
    for (int x = 0; x < 256; ++x) {
      const unsigned char c = static_cast<unsigned char>(x ^ key);
      v[x] = c < 128 && c != '=' ? kDecode.v[c] : kInvalid;
    }
  }
};

std::size_t EncodedSize(std::size_t n) { return (n + 2) / 3 * 4; }

// The two code characters of every 12 bits, each combined with a key: a
// packed save codes megabytes, and a look-up for each half of a group is
// half the look-ups of one for each character. Made once a thread for the
// last key it coded with.
struct TCodePairs {
  int key = -1;
  char pairs[4096 * 2];
};

const char* CodePairsFor(unsigned char key) {
  thread_local std::unique_ptr<TCodePairs> table;
  if (!table) table = std::make_unique<TCodePairs>();
  if (table->key != key) {
    for (int v = 0; v < 4096; ++v) {
      table->pairs[2 * v] = static_cast<char>(kAlphabet[v >> 6] ^ key);
      table->pairs[2 * v + 1] = static_cast<char>(kAlphabet[v & 63] ^ key);
    }
    table->key = key;
  }
  return table->pairs;
}

#if defined(__x86_64__)
// Twelve bytes at a step into sixteen characters: the four groups' bits
// spread to a byte each by shuffle and multiplies, each value moved onto
// its character by the offset of its range, then combined with the key. A
// packed save codes the project's whole text, some tens of megabytes, where
// the look-up coder took about a tenth of the save. The bytes coded, a
// multiple of twelve; sixteen are read for each twelve.
__attribute__((target("ssse3"))) std::size_t EncodeGroupsSsse3(const unsigned char* in, std::size_t n,
                                                               unsigned char key, char* out) {
  const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
  const __m128i highMask = _mm_set1_epi32(0x0fc0fc00), highShift = _mm_set1_epi32(0x04000040);
  const __m128i lowMask = _mm_set1_epi32(0x003f03f0), lowShift = _mm_set1_epi32(0x01000010);
  const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  const __m128i keyed = _mm_set1_epi8(static_cast<char>(key));
  std::size_t i = 0;
  for (; i + 16 <= n; i += 12, out += 16) {
    const __m128i bytes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), spread);
    const __m128i high = _mm_mulhi_epu16(_mm_and_si128(bytes, highMask), highShift);
    const __m128i low = _mm_mullo_epi16(_mm_and_si128(bytes, lowMask), lowShift);
    const __m128i values = _mm_or_si128(high, low);
    // 0..25 take the offset of 'A' (13), 26..51 that of 'a' (0), 52..63 one each.
    __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
    range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
    const __m128i text = _mm_add_epi8(values, _mm_shuffle_epi8(offsets, range));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_xor_si128(text, keyed));
  }
  return i;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

void EncodeInto(const unsigned char* in, std::size_t n, unsigned char key, char* out) {
  char alphabet[64];
  for (int i = 0; i < 64; ++i) alphabet[i] = static_cast<char>(kAlphabet[i] ^ key);
  const char pad = static_cast<char>('=' ^ key);
  std::size_t i = 0;
#if defined(__x86_64__)
  if (n >= 16 && HasSsse3()) {
    i = EncodeGroupsSsse3(in, n, key, out);
    out += i / 3 * 4;
  }
#endif
  if (n - i >= 3 * 64) {
    const char* pairs = CodePairsFor(key);
    for (; i + 3 <= n; i += 3) {
      const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
      std::memcpy(out, pairs + 2 * (v >> 12), 2);
      std::memcpy(out + 2, pairs + 2 * (v & 4095), 2);
      out += 4;
    }
  }
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    *out++ = alphabet[v >> 18];
    *out++ = alphabet[(v >> 12) & 63];
    *out++ = alphabet[(v >> 6) & 63];
    *out++ = alphabet[v & 63];
  }
  if (n - i == 1) {
    *out++ = alphabet[in[i] >> 2];
    *out++ = alphabet[(in[i] & 3) << 4];
    *out++ = pad;
    *out++ = pad;
  } else if (n - i == 2) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 8) | in[i + 1];
    *out++ = alphabet[v >> 10];
    *out++ = alphabet[(v >> 4) & 63];
    *out++ = alphabet[(v & 15) << 2];
    *out++ = pad;
  }
}

// Decodes `n` characters, each combined with `key` first, into `out` (room
// for 3 bytes a group of four begun); the bytes written, or -1 when the text
// holds no complete data.
long long DecodeInto(const unsigned char* in, std::size_t n, unsigned char key, char* out) {
  const KeyedTable table(key);
  std::uint32_t acc = 0;
  int pending = 0;
  int pos = 0;  // position of the next code character within its group
  long long written = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (pos == 0 && i + 4 <= n) {
      const unsigned a = table.v[in[i]], b = table.v[in[i + 1]], c = table.v[in[i + 2]], d = table.v[in[i + 3]];
      if ((a | b | c | d) < 64) {
        const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        out[written++] = static_cast<char>(v >> 16);
        out[written++] = static_cast<char>((v >> 8) & 255);
        out[written++] = static_cast<char>(v & 255);
        i += 3;
        continue;
      }
    }
    const unsigned char c = static_cast<unsigned char>(in[i] ^ key);
    if (c > 127 || c == '\r' || c == '\n' || c == ' ') continue;
    if (c == '=') {
      if (pos < 2) continue;
      bool accept = pos == 3;
      if (!accept) {
        for (std::size_t j = i + 1; j < n; ++j) {
          const unsigned char next = static_cast<unsigned char>(in[j] ^ key);
          if (!IsCodeChar(next)) continue;
          accept = next == '=';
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
  if (written == 0 || pending != 0) return -1;
  return written;
}

std::size_t DecodedRoom(std::size_t n) { return 3 * ((n + 3) / 4) + 1; }

}  // namespace

char* Base64Encode(const void* data, int* length) {
  const std::size_t n = (length && *length > 0) ? static_cast<std::size_t>(*length) : 0;
  const std::size_t size = EncodedSize(n);
  char* out = new char[size + 1];
  EncodeInto(static_cast<const unsigned char*>(data), n, 0, out);
  out[size] = '\0';
  if (length) *length = static_cast<int>(size);
  return out;
}

char* Base64Decode(const char* text, int* length) {
  if (!length) return nullptr;
  const std::size_t n = (*length > 0 && text) ? static_cast<std::size_t>(*length) : 0;
  std::unique_ptr<char[]> out(new char[DecodedRoom(n)]);
  const long long written = DecodeInto(reinterpret_cast<const unsigned char*>(text), n, 0, out.get());
  if (written < 0) {
    *length = 0;
    return nullptr;
  }
  out[written] = '\0';
  *length = static_cast<int>(written);
  return out.release();
}

std::string Base64EncodeKeyed(const char* data, std::size_t size, unsigned char key) {
  std::string out(EncodedSize(size), '\0');
  EncodeInto(reinterpret_cast<const unsigned char*>(data), size, key, out.data());
  return out;
}

bool Base64EncodeKeyedBlocks(const char* data, std::size_t size, unsigned char key,
                             const std::function<bool(const char*, std::size_t)>& sink) {
  // Small enough to stay in the cache between its coding and its write.
  constexpr std::size_t kBlockBytes = 3 * 16384;
  std::unique_ptr<char[]> block(new char[EncodedSize(std::min(size, kBlockBytes))]);
  const auto* in = reinterpret_cast<const unsigned char*>(data);
  for (std::size_t done = 0; done < size;) {
    const std::size_t n = std::min(size - done, kBlockBytes);
    EncodeInto(in + done, n, key, block.get());
    if (!sink(block.get(), EncodedSize(n))) return false;
    done += n;
  }
  return true;
}

bool Base64DecodeKeyed(const char* text, std::size_t size, unsigned char key, std::string& out) {
  out.resize(DecodedRoom(size));
  const long long written = DecodeInto(reinterpret_cast<const unsigned char*>(text), size, key, out.data());
  out.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return written >= 0;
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
