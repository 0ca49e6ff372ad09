#include "project/PasswordHash.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {
std::string Hex(const std::array<std::uint8_t, 32>& d) {
  std::string s;
  char b[3];
  for (auto x : d) {
    std::snprintf(b, sizeof b, "%02x", x);
    s += b;
  }
  return s;
}
}  // namespace

TEST(PasswordHashTest, Sha256Vectors) {
  EXPECT_EQ(Hex(Sha256("", 0)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hex(Sha256("abc", 3)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";  // spans two blocks
  EXPECT_EQ(Hex(Sha256(two.data(), two.size())), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(PasswordHashTest, DigestsAreSaltedAndMatchOnlyTheirPassword) {
  const AnsiString a = MakePasswordDigest("s3cret");
  const AnsiString b = MakePasswordDigest("s3cret");
  EXPECT_EQ(a.rfind("$argon2id$", 0), 0u);
  EXPECT_TRUE(IsPasswordDigest(a));
  EXPECT_NE(a, b);  // a salt of its own each time
  EXPECT_EQ(a.find("s3cret"), AnsiString::npos);
  EXPECT_TRUE(PasswordMatches(a, "s3cret"));
  EXPECT_TRUE(PasswordMatches(b, "s3cret"));
  EXPECT_FALSE(PasswordMatches(a, "s3cre"));
  EXPECT_FALSE(PasswordMatches(a, ""));
  EXPECT_FALSE(PasswordMatches(a, a));  // the stored form is no password

  AnsiString tampered = a;
  tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
  EXPECT_FALSE(PasswordMatches(tampered, "s3cret"));
  EXPECT_EQ(MakePasswordDigest(""), "");
}

TEST(PasswordHashTest, EarlierPbkdf2DigestStillMatchesAndStays) {
  // PBKDF2-HMAC-SHA256("password", "salt", 1 iteration), the published vector.
  const AnsiString stored = "pbkdf2-sha256$1$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=";
  EXPECT_TRUE(IsPasswordDigest(stored));
  EXPECT_TRUE(PasswordMatches(stored, "password"));
  EXPECT_FALSE(PasswordMatches(stored, "Password"));
  EXPECT_EQ(PasswordForStorage(stored), stored);
  // A truncated Argon2id string is no digest: it is a clear value of its own.
  EXPECT_FALSE(IsPasswordDigest("$argon2id$v=19$m=65536"));
}

TEST(PasswordHashTest, ClearValuesOfOlderFiles) {
  const struct {
    const char* stored;
    const char* answer;
    bool match;
  } cases[] = {
      {"", "", true},          {"", "x", false},          {"abc", "abc", true},
      {"abc", "abd", false},   {"abc", "abcd", false},    {"abc", "", false},
      {"pbkdf2-sha256$x$y$z", "pbkdf2-sha256$x$y$z", true},  // malformed digest: a clear value
      {"pbkdf2-sha256$99999999$c2FsdA==$c2FsdA==", "pbkdf2-sha256$99999999$c2FsdA==$c2FsdA==", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored + std::string("/") + c.answer);
    EXPECT_EQ(PasswordMatches(c.stored, c.answer), c.match);
  }
  const AnsiString stored = PasswordForStorage("legacy");
  EXPECT_TRUE(IsPasswordDigest(stored));
  EXPECT_TRUE(PasswordMatches(stored, "legacy"));
  EXPECT_EQ(PasswordForStorage(stored), stored);
  EXPECT_EQ(PasswordForStorage(""), "");
}
