/*
 * Turns memory images into Intel HEX text and back, and checks both directions against literal
 * records and against each other. Reading takes two passes over the same text: the first, without
 * a buffer, reports the lowest address, the span and the entry point, and the second fills a
 * buffer of that span. ReadHexTwoPass wraps this sequence for the tests that expect a readable
 * text. Other tests call the reader directly to look at return codes, at the size limits and at
 * what is left in a buffer after a refusal.
 */
#include "formats/IntelHex.h"

#include "sys/FileUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <vector>

namespace {

// Result of both passes. If the size query fails, rc holds its code and bytes stays empty; an
// entry of -1 means the text had no start address record.
struct HexRead {
  int rc = 0;
  std::uint32_t start = 0;
  std::int32_t size = 0;
  std::int32_t entry = 0;
  std::vector<std::uint8_t> bytes;
};

// The two passes every caller makes: a size query, then a fill of that size.
HexRead ReadHexTwoPass(const AnsiString& text) {
  HexRead r;
  r.rc = IntelHexToBuffer(text, nullptr, &r.start, &r.size, &r.entry);
  if (r.rc != 0) return r;
  r.bytes.assign(static_cast<std::size_t>(r.size), 0);
  // On the second pass the size goes in as the capacity of the buffer, so a copy is handed over
  // and r.size keeps what the query reported.
  std::int32_t size = r.size;
  r.rc = IntelHexToBuffer(text, r.bytes.data(), &r.start, &size, &r.entry);
  return r;
}

// The values wrap after 255, so long images repeat every 256 bytes.
std::vector<std::uint8_t> CountingBytes(std::size_t n, std::uint8_t first = 0) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(IntelHexTest, FormatsRecords) {
  const std::uint8_t data[] = {0x01, 0x02};
  // The last byte makes the record sum to zero modulo 256: 02+12+34+00+01+02 is 0x4B, and 0x100 -
  // 0x4B is 0xB5.
  EXPECT_EQ(FormatIntelHexRecord(data, 0, 0x1234, 2), ":021234000102B5\n");
  EXPECT_EQ(FormatIntelHexRecord(nullptr, 1, 0, 0), ":00000001FF\n");
  // The length field is a single byte, so 256 data bytes cannot be expressed and the result is an
  // empty text.
  std::vector<std::uint8_t> big(256);
  EXPECT_EQ(FormatIntelHexRecord(big.data(), 0, 0, 256), "");
  // Only the low 16 bits of the offset are written.
  EXPECT_EQ(FormatIntelHexRecord(data, 0, 0x51234, 2), ":021234000102B5\n");
}

TEST(IntelHexTest, WritesSixteenBytesARecordAndSplitsAt64KiB) {
  const auto bytes = CountingBytes(20);
  const AnsiString low = BufferToIntelHex(bytes.data(), 0, 0, 20);
  EXPECT_EQ(low,
            ":020000040000FA\n"
            ":10000000000102030405060708090A0B0C0D0E0F78\n"
            ":0400100010111213A6\n"
            ":00000001FF\n");
  // A record is not cut at the 64 KiB border: the first one starts at 0xFFF8 and its 16 bytes run
  // on to 0x10007. The new upper address is written only before the next record, which starts at
  // 0x10008 and so has offset 0008.
  const AnsiString split = BufferToIntelHex(bytes.data(), 0xFFF8, 0xFFF8, 20);
  EXPECT_EQ(split,
            ":020000040000FA\n"
            ":10FFF800000102030405060708090A0B0C0D0E0F81\n"
            ":020000040001F9\n"
            ":0400080010111213AE\n"
            ":00000001FF\n");
}

// The arguments are the data, the address of its first byte, the first address to write and the
// data size. The 20 bytes at 0x100 end before 0x114. That end address is still accepted and gives
// a text without data, while 0xFF and 0x115 give no text at all.
TEST(IntelHexTest, WriterRefusesAFirstAddressOutsideTheImage) {
  const auto bytes = CountingBytes(20);
  EXPECT_EQ(BufferToIntelHex(bytes.data(), 0x100, 0xFF, 20), "");
  EXPECT_EQ(BufferToIntelHex(bytes.data(), 0x100, 0x115, 20), "");
  EXPECT_EQ(BufferToIntelHex(bytes.data(), 0x100, 0x114, 20), ":020000040000FA\n:00000001FF\n");
  // A later first address writes only the bytes from there, at their addresses.
  const HexRead r = ReadHexTwoPass(BufferToIntelHex(bytes.data(), 0x100, 0x110, 20));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.start, 0x110u);
  EXPECT_EQ(r.bytes, std::vector<std::uint8_t>(bytes.begin() + 16, bytes.end()));
}

TEST(IntelHexTest, RoundTripsImagesAcrossSegments) {
  // The last base lies on the final byte of a 64 KiB segment, so even a short image crosses into
  // the next one. The sizes lie on both sides of the 16-byte record, and 70000 needs more than one
  // segment.
  for (std::uint32_t base : {0u, 0x1234u, 0xFFF0u, 0x0801FFFFu}) {
    for (std::int32_t n : {1, 15, 16, 17, 70000}) {
      const auto bytes = CountingBytes(static_cast<std::size_t>(n), 7);
      const HexRead r = ReadHexTwoPass(BufferToIntelHex(bytes.data(), base, base, n));
      SCOPED_TRACE(testing::Message() << "base " << base << " size " << n);
      ASSERT_EQ(r.rc, 0);
      EXPECT_EQ(r.start, base);
      EXPECT_EQ(r.size, n);
      // The writer puts out no start address record, so the reader has no entry point to report.
      EXPECT_EQ(r.entry, -1);
      EXPECT_EQ(r.bytes, bytes);
    }
  }
}

// The type 03 record is passed over without adding data. The data covers 0x1000 to 0x1003 and
// 0x1008 to 0x1009, which is a span of 10 bytes, and the four bytes of the gap are filled with
// 0xFF. Only the type 05 record sets the entry, and text after the end record is not looked at.
TEST(IntelHexTest, ReaderAcceptsCrLfLowerCaseGapsAndSkippedRecords) {
  const AnsiString text =
      ":020000040000fa\r\n"
      ":0400000301020304ef\r\n"
      ":0410000001020304e2\r\n"
      ":021008000506db\r\n"
      ":0400000508000123cb\r\n"
      ":00000001ff\r\n"
      "garbage after the end";
  const HexRead r = ReadHexTwoPass(text);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.start, 0x1000u);
  EXPECT_EQ(r.size, 10);
  EXPECT_EQ(r.entry, 0x08000123);
  EXPECT_EQ(r.bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 5, 6}));
}

// The base is 0x1234 * 16 = 0x12340, and the record's offset 0x0010 is added to it.
TEST(IntelHexTest, SegmentBaseIsSixteenTimesTheValue) {
  const HexRead r = ReadHexTwoPass(":020000021234B6\n:01001000AA45\n:00000001FF\n");
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.start, 0x12350u);
  EXPECT_EQ(r.bytes, std::vector<std::uint8_t>{0xAA});
}

TEST(IntelHexTest, BadTextsGiveTheirMessages) {
  // The colon counts toward the line length, so this line has 200 characters and the table's case
  // with one more zero has 201.
  const AnsiString line200 = ":" + AnsiString(199, '0');
  struct Case {
    const char* what;
    AnsiString text;
    int rc;
  } cases[] = {
      {"empty", "", 20572},
      {"no end record", ":0100000001FE\n", 20572},
      {"end line without line feed", ":00000001FF", 20572},
      {"blank line", "\n:00000001FF\n", 20573},
      {"no colon", "00000001FF\n", 20573},
      {"bad checksum", ":0100000001FF\n:00000001FF\n", 20573},
      {"odd digits", ":0100000001FE0\n:00000001FF\n", 0},
      {"length disagrees", ":0200000001FD\n:00000001FF\n", 20573},
      {"type 06", ":00000006FA\n:00000001FF\n", 20572},
      {"201 characters", line200 + "0\n:00000001FF\n", 20572},
      {"short 04 record", ":0100000400FB\n:00000001FF\n", 20573},
      {"short 02 record", ":0100000200FD\n:00000001FF\n", 20573},
      {"short 05 record", ":020000050000F9\n:00000001FF\n", 20573},
  };
  // Every text is given as a size query, so a code other than 0 already comes from the first pass.
  // One surplus hex digit after the checksum is tolerated, whereas a length byte that disagrees
  // with the digits is not.
  for (const Case& c : cases) {
    std::uint32_t start = 0;
    std::int32_t size = 0, entry = 0;
    EXPECT_EQ(IntelHexToBuffer(c.text, nullptr, &start, &size, &entry), c.rc) << c.what;
  }
  // A 200-character line is read (it fails only on its content).
  std::uint32_t start = 0;
  std::int32_t size = 0, entry = 0;
  EXPECT_EQ(IntelHexToBuffer(line200 + "\n:00000001FF\n", nullptr, &start, &size, &entry), 20573);
}

TEST(IntelHexTest, SizeQueryLimitsDataButAGivenBufferDoesNot) {
  std::vector<std::uint8_t> bytes(0x100000, 0x5A);  // 1 MiB: one byte over the query's capacity
  const AnsiString text = BufferToIntelHex(bytes.data(), 0, 0, static_cast<std::int32_t>(bytes.size()));
  std::uint32_t start = 0;
  std::int32_t size = 0, entry = 0;
  EXPECT_EQ(IntelHexToBuffer(text, nullptr, &start, &size, &entry), 20574);
  std::vector<std::uint8_t> out(bytes.size());
  // With a buffer given, this incoming size is the limit, in place of the fixed capacity of the
  // query.
  size = static_cast<std::int32_t>(out.size());
  EXPECT_EQ(IntelHexToBuffer(text, out.data(), &start, &size, &entry), 0);
  EXPECT_EQ(out, bytes);
}

// Records need not come in address order: bytes land at address - lowest in
// either pass, and anything that would fall outside the caller's buffer is
// refused before it is written.
TEST(IntelHexTest, PlacesBytesFromTheLowestAddressAndNeverOutsideTheBuffer) {
  // The higher address comes first. The span runs from 0x800 to 0x1000 inclusive, which is 0x801
  // bytes, with 0x11 at index 0 and 0x22 at index 0x800.
  const AnsiString text = ":0110000022CD\n:0108000011E6\n:00000001FF\n";
  const HexRead r = ReadHexTwoPass(text);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.start, 0x800u);
  ASSERT_EQ(r.size, 0x801);
  EXPECT_EQ(r.bytes.front(), 0x11);
  EXPECT_EQ(r.bytes.back(), 0x22);

  // A buffer shorter than the span: a guard byte after it stays untouched.
  std::vector<std::uint8_t> small(0x101, 0xEE);
  std::uint32_t start = 0;
  // One byte less than the vector holds is declared, so its last element is the guard. The byte
  // for 0x1000 would land at index 0x800, far beyond the 0x100 declared.
  std::int32_t size = 0x100, entry = 0;
  EXPECT_EQ(IntelHexToBuffer(text, small.data(), &start, &size, &entry), 20574);
  // The value is 0xFF and no longer 0xEE because the declared part of the buffer is filled with
  // the gap value before any record is placed.
  EXPECT_EQ(small[0], 0xFF);  // reading stopped at the first record, before the lower one
  EXPECT_EQ(small[0x100], 0xEE);
}

TEST(IntelHexTest, ReadsFiles) {
  TTempFolder dir;
  std::uint32_t start = 0;
  std::int32_t size = 0, entry = 0;
  // A file that cannot be found has its own code, while an empty file is read and then refused
  // like an empty text.
  EXPECT_EQ(IntelHexFileToBuffer(dir.File("missing.hex"), nullptr, &start, &size, &entry), 20571);
  const AnsiString empty = dir.File("empty.hex");
  ASSERT_EQ(ReplaceFileContents(empty, "", 0), TReplaceError::None);
  EXPECT_EQ(IntelHexFileToBuffer(empty, nullptr, &start, &size, &entry), 20572);
  const AnsiString good = dir.File("good.hex");
  const AnsiString text = ":020000040000FA\n:0400100001020304E2\n:00000001FF\n";
  ASSERT_EQ(ReplaceFileContents(good, text.data(), text.size()), TReplaceError::None);
  ASSERT_EQ(IntelHexFileToBuffer(good, nullptr, &start, &size, &entry), 0);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
  // The size left by the query just before is the capacity here, so the two calls must stay in
  // this order.
  EXPECT_EQ(IntelHexFileToBuffer(good, out.data(), &start, &size, &entry), 0);
  EXPECT_EQ(start, 0x10u);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(IntelHexTest, ParsesOneRecord) {
  IntelHexRecord rec;
  ASSERT_EQ(ParseIntelHexRecord(":021234000102B5", rec), 0);
  EXPECT_EQ(rec.length, 2);
  EXPECT_EQ(rec.offset, 0x1234u);
  EXPECT_EQ(rec.type, 0);
  EXPECT_EQ(rec.data[1], 2);
  EXPECT_EQ(rec.checksum, 0xB5);
  // A record too short for its fixed fields and a null pointer are refused with the same code.
  EXPECT_EQ(ParseIntelHexRecord(":0000", rec), 20573);
  EXPECT_EQ(ParseIntelHexRecord(nullptr, rec), 20573);
}

}  // namespace
