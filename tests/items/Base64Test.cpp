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
  };
  for (const auto& c : cases) EXPECT_EQ(Dec(c.in), c.out) << c.in;
}
