#include "items/Base64.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::string Enc(const std::string& in) {
  int len = static_cast<int>(in.size());
  std::unique_ptr<char[]> out(Base64Encode(in.data(), &len));
  EXPECT_EQ(out[len], '\0');
  return std::string(out.get(), len);
}

// Decoded bytes, or "<null>" when decoding fails.
std::string Dec(const std::string& in) {
  int len = static_cast<int>(in.size());
  std::unique_ptr<char[]> out(Base64Decode(in.data(), &len));
  if (!out) {
    EXPECT_EQ(len, 0);
    return "<null>";
  }
  EXPECT_EQ(out[len], '\0');
  return std::string(out.get(), len);
}

}  // namespace

TEST(Base64, EncodesRfcVectorsOnOneLine) {
  EXPECT_EQ(Enc(""), "");
  EXPECT_EQ(Enc("f"), "Zg==");
  EXPECT_EQ(Enc("fo"), "Zm8=");
  EXPECT_EQ(Enc("foo"), "Zm9v");
  EXPECT_EQ(Enc("foobar"), "Zm9vYmFy");
  std::string big(5000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const std::string text = Enc(big);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(Dec(text), big);
}

TEST(Base64, DecodingIsLenient) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Zm9v\r\nYmFy", "foobar"},
      {"Zm 9v\tYm\xC3" "Fy", "foobar"},       // tabs, blanks, high bytes passed over
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zg", "<null>"},                    // unpadded partial group
      {"", "<null>"},
      {" \r\n ", "<null>"},
      {"====", "<null>"},
      {"=Zm9v", "foo"},                    // "=" in the first position is ignored
      {"Z=m9v", "foo"},                    // ... and in the second
      {"Zm=9v", "foo"},                    // a lone "=" after two characters is ignored
      {"Zg==Zm9v", "f"},                   // nothing after an accepted pad
      {"Zm-9_v", "foo"},                   // URL-safe characters are not alphabet
      {"Zm9vY\nmFyZm9v", "foobarfoo"},      // a break inside a group, whole groups around it
      {"Zm9vZg==Zm9v", "foof"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Dec(c.in), c.out) << c.in;
    // The packed forms combine every character with a key first.
    for (const unsigned char key : {0x00, 0x5A}) {
      std::string keyed = c.in, out = "left over";
      for (char& ch : keyed) ch = static_cast<char>(ch ^ key);
      const bool decoded = Base64DecodeKeyed(keyed.data(), keyed.size(), key, out);
      EXPECT_EQ(decoded ? out : "<null>", c.out) << c.in << " key " << int(key);
    }
  }
}

TEST(Base64, KeyedEncodingIsThePlainOneCombined) {
  for (const std::string& in : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                std::string("\xFF\x00\x80 foobar", 10)}) {
    std::string expected = Enc(in);
    for (char& ch : expected) ch = static_cast<char>(ch ^ 0x5A);
    EXPECT_EQ(Base64EncodeKeyed(in.data(), in.size(), 0x5A), expected);
    EXPECT_EQ(Base64EncodeKeyed(in.data(), in.size(), 0), Enc(in));
  }
}

TEST(Base64, KeyedBlocksJoinToTheWholeText) {
  // Around the block's size, where a group could be cut between two blocks.
  constexpr std::size_t kBlock = 3 * 16384;
  for (const std::size_t size : {std::size_t{0}, std::size_t{2}, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock + 2}) {
    std::string in(size, '\0');
    for (std::size_t i = 0; i < size; ++i) in[i] = static_cast<char>(i * 7 + i / 251);
    std::string joined;
    int blocks = 0;
    EXPECT_TRUE(Base64EncodeKeyedBlocks(in.data(), in.size(), 0x5A, [&](const char* p, std::size_t n) {
      joined.append(p, n);
      ++blocks;
      return true;
    }));
    EXPECT_EQ(joined, Base64EncodeKeyed(in.data(), in.size(), 0x5A)) << size;
    EXPECT_EQ(blocks, static_cast<int>((size + kBlock - 1) / kBlock)) << size;
  }
  // A sink that fails ends the coding there.
  const std::string in(3 * kBlock, 'x');
  int calls = 0;
  EXPECT_FALSE(Base64EncodeKeyedBlocks(in.data(), in.size(), 0x5A, [&](const char*, std::size_t) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1);
}

// A long text is coded twelve bits at a look-up: it reads as a coder of one
// character at a time writes it, for every byte at every place of a group,
// with either key, the last group short or whole.
TEST(Base64, LongTextsCodeAsOneCharacterAtATime) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto byHand = [](const std::string& in, unsigned char key) {
    std::string out;
    const auto put = [&](unsigned v) { out += static_cast<char>(kAlphabet[v & 63] ^ key); };
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
      const unsigned v = (unsigned(static_cast<unsigned char>(in[i])) << 16) |
                         (unsigned(static_cast<unsigned char>(in[i + 1])) << 8) | static_cast<unsigned char>(in[i + 2]);
      put(v >> 18), put(v >> 12), put(v >> 6), put(v);
    }
    if (i < in.size()) {
      const unsigned a = static_cast<unsigned char>(in[i]);
      const unsigned b = i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) : 0;
      put(a >> 2), put(((a & 3) << 4) | (b >> 4));
      if (i + 1 < in.size()) put((b & 15) << 2);
      else out += static_cast<char>('=' ^ key);
      out += static_cast<char>('=' ^ key);
    }
    return out;
  };
  std::string text;
  for (int place = 0; place < 3; ++place)
    for (int c = 0; c < 256; ++c)
      for (int p = 0; p < 3; ++p) text += static_cast<char>(p == place ? c : (c * 37 + p) & 0xFF);
  // Tails around the sixteen bytes read for each twelve coded at once.
  for (const std::size_t tail : {0, 1, 2, 3, 4, 11, 12, 13, 15, 16, 17})
    for (const unsigned char key : {0x00, 0x5A}) {
      const std::string in = text + std::string(tail, '\xA5');
      EXPECT_EQ(Base64EncodeKeyed(in.data(), in.size(), key), byHand(in, key)) << tail << " key " << int(key);
    }
}
