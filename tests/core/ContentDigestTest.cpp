// The content digest is the one the object caches and the devices' images
// were keyed with: byte for byte libsodium's generic hash, for every length
// around the block's edges and however the bytes come in pieces.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <string>

#include "core/ContentDigest.h"

namespace {

TDigest Reference(const std::string& bytes) {
  TDigest d{};
  crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr,
                     0);
  return d;
}

TEST(ContentDigestTest, EveryLengthAndEverySplitGivesTheReferenceDigest) {
  ASSERT_GE(sodium_init(), 0);
  std::string bytes;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 1200; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes += static_cast<char>(seed >> 24);
  }
  for (const std::size_t size : {0, 1, 2, 63, 64, 127, 128, 129, 255, 256, 257, 383, 384, 385, 1000, 1200}) {
    const std::string text = bytes.substr(0, size);
    const TDigest expected = Reference(text);
    EXPECT_EQ(ContentDigest(std::string_view(text)), expected) << size << " bytes";
    // In pieces that end on, before and after each block's edge.
    for (const std::size_t piece : {1, 7, 127, 128, 129, 300}) {
      TContentDigester digester;
      for (std::size_t at = 0; at < text.size(); at += piece) digester.Add(std::string_view(text).substr(at, piece));
      digester.Add("");
      EXPECT_EQ(digester.Finish(), expected) << size << " bytes in pieces of " << piece;
    }
  }
  // A known answer: the unkeyed 32-byte BLAKE2b of "abc".
  EXPECT_EQ(DigestHex(ContentDigest(std::string_view("abc"))),
            "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
}

}  // namespace
