/*
 * Exercises the two ways a payload gets a token: Put hands the object over until a Take of the
 * right kind returns it, while Lend leaves it with the caller, found by Borrow until Revoke. Each
 * way answers only its own reader, so Borrow yields null for a put object and Take for a lent one.
 */
#include "sys/PayloadTokens.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Counted : TPayload {
  // Up by one per construction and down by one per destruction, so zero at the end shows that the
  // object was neither leaked nor freed twice.
  static inline int alive = 0;
  explicit Counted(int kind = 900) : TPayload(kind) { ++alive; }
  ~Counted() override { --alive; }
};

TEST(PayloadTokens, APutPayloadIsHandedOverOnceToTheRightKind) {
  const TPayloadToken t = payload_tokens::Put(new Counted);
  EXPECT_NE(t >> 32, 0u);
  EXPECT_EQ(payload_tokens::Take(t, 901), nullptr);     // wrong kind: stays registered
  EXPECT_EQ(payload_tokens::Borrow(t, 900), nullptr);   // not lent
  std::unique_ptr<TPayload> p(payload_tokens::Take(t, 900));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(payload_tokens::Take(t, 900), nullptr);
  p.reset();
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_EQ(payload_tokens::Put(nullptr), 0u);
}

TEST(PayloadTokens, ALentRecordIsFoundUntilRevoked) {
  Counted kept;
  const TPayloadToken t = payload_tokens::Lend(&kept);
  EXPECT_EQ(payload_tokens::Borrow(t, 900), &kept);
  EXPECT_EQ(payload_tokens::Borrow(t, 900), &kept);
  EXPECT_EQ(payload_tokens::Take(t, 900), nullptr);  // the lender keeps it
  payload_tokens::Revoke(t);
  EXPECT_EQ(payload_tokens::Borrow(t, 900), nullptr);
  payload_tokens::Revoke(t);  // twice is harmless
}

TEST(PayloadTokens, NoThirtyTwoBitNumberIsALiveToken) {
  Counted kept;
  std::vector<TPayloadToken> tokens;
  // 64 live tokens for one record give the integers below something to collide with; with nothing
  // lent, each lookup would be null anyway.
  for (int i = 0; i < 64; ++i) tokens.push_back(payload_tokens::Lend(&kept));
  for (TPayloadToken t : tokens) EXPECT_NE(t >> 32, 0u);
  for (std::int64_t v : {std::int64_t(0), std::int64_t(1), std::int64_t(0x7FFFFFFF), std::int64_t(0xFFFFFFFF),
                         std::int64_t(-1), std::int64_t(INT32_MIN)}) {
    // A script's integer, sign-extended or not, as a window parameter.
    EXPECT_EQ(payload_tokens::Borrow(TokenFromParam(LPARAM(v)), 900), nullptr);
    EXPECT_EQ(payload_tokens::Take(TokenFromParam(LPARAM(std::int32_t(v))), 900), nullptr);
  }
  for (TPayloadToken t : tokens) payload_tokens::Revoke(t);
}

}  // namespace
