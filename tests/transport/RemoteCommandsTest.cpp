#include "transport/core/RemoteCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "transport/core/CommandPack.h"
#include "transport/core/MarshallWriter.h"
#include "transport/core/MessagesManager.h"

namespace {
struct Handler {
  int calls = 0;
  std::int32_t answer = 0;
  std::int32_t param = 0;
  std::int32_t Run(TRemoteCommands& rc) {
    ++calls;
    TMarshallReader r(rc.m_params, rc.m_paramsSize);
    try {
      r.GetInt(param);
    } catch (const MarshallException& e) {
      return e.Code;
    }
    return answer;
  }
};

struct Registry : ::testing::Test {
  TMessagesManager mm;
  MessagePlug* plug = nullptr;
  TRemoteCommands rc;
  void SetUp() override {
    ASSERT_EQ(0, mm.CreatePool(6, 4, 384, "rc"));
    plug = mm.AddPlug(false, "rc");
  }
  PoolMessage* Msg(const char* name, std::int32_t param = 0) {
    PoolMessage* m = TMessagesManager::NewMessage(plug, 0, 0);
    TCommandPack& p = *AsCommandPack(m->Payload());
    InitCommandPack(p, NextTransactionId(), sctRemoteCommand, 0);
    std::memset(p.commandText, 0, sizeof p.commandText);
    std::memcpy(p.commandText, name, std::min<std::size_t>(std::strlen(name), 32));
    TMarshallWriter w(p.params, CommandParamsSize);
    w.PutInt(param);
    return m;
  }
  static RemoteCommandHandler H(Handler& h) { return RemoteCommandHandler::Bind<&Handler::Run>(&h); }
};
}  // namespace

TEST_F(Registry, DispatchesByUpperCasedName) {
  Handler h;
  h.answer = 42;
  ASSERT_EQ(0, rc.Register("setRemoteItemById", H(h)));
  for (const char* name : {"SETREMOTEITEMBYID", "setremoteitembyid", "SetRemoteItemById"}) {
    PoolMessage* m = Msg(name, 7);
    EXPECT_EQ(42, rc.Dispatch(m)) << name;
    EXPECT_STREQ("SETREMOTEITEMBYID", AsCommandPack(m->Payload())->commandText);
    EXPECT_EQ(m, rc.m_message);
    TMessagesManager::ReleaseMessage(plug, m);
  }
  EXPECT_EQ(3, h.calls);
  EXPECT_EQ(7, h.param);
}

TEST_F(Registry, NamesAndMisses) {
  Handler first, second, empty;
  EXPECT_EQ(0, rc.Register(std::string(31, 'a').c_str(), H(first)));
  EXPECT_EQ(20006, rc.Register(std::string(32, 'b').c_str(), H(first)));
  EXPECT_EQ(0, rc.Register("GetRemoteFile", H(first)));
  EXPECT_EQ(0, rc.Register("GETREMOTEFILE", H(second)));
  EXPECT_EQ(0, rc.Register("", H(empty)));
  EXPECT_EQ(0, rc.Register("nullHandler", RemoteCommandHandler{}));
  struct Case {
    std::string name;
    std::int32_t result;
  } cases[] = {{std::string(31, 'A'), 0},    {std::string(32, 'B'), 20004}, {"getremotefile", 0},
               {"", 0},                      {"getRemoteFile:1", 20004},   {"nullHandler", 20004},
               {"\xE7\x61o", 20004}};
  for (const auto& c : cases) {
    PoolMessage* m = Msg(c.name.c_str());
    EXPECT_EQ(c.result, rc.Dispatch(m)) << c.name;
    EXPECT_EQ(m, rc.m_message);
    TMessagesManager::ReleaseMessage(plug, m);
  }
  EXPECT_EQ(1, first.calls);
  EXPECT_EQ(1, second.calls);
  EXPECT_EQ(1, empty.calls);
}

TEST_F(Registry, ANameFillingTheWholeFieldStaysInsideIt) {
  Handler h;
  PoolMessage* m = Msg("");
  std::memset(AsCommandPack(m->Payload())->commandText, 'q', 32);  // no terminator
  AsCommandPack(m->Payload())->params[0] = 'z';
  EXPECT_EQ(20004, rc.Dispatch(m));
  EXPECT_EQ(0, rc.FindReceiver(m));
  EXPECT_EQ('Q', AsCommandPack(m->Payload())->commandText[31]);
  EXPECT_EQ('z', AsCommandPack(m->Payload())->params[0]);  // the parameter area is untouched
  TMessagesManager::ReleaseMessage(plug, m);
}

TEST_F(Registry, DetachExtendedData) {
  struct Taker {
    std::uint8_t* got = nullptr;
    std::int32_t len = -1, len2 = -1;
    std::int32_t Run(TRemoteCommands& rc) {
      got = rc.DetachExtendedData(len);
      std::uint8_t* again = rc.DetachExtendedData(len2);
      return again ? 1 : 0;
    }
  } t;
  rc.Register("take", RemoteCommandHandler::Bind<&Taker::Run>(&t));
  PoolMessage* m = Msg("take");
  m->extendedData = new std::uint8_t[5]{1, 2, 3, 4, 5};
  m->extendedLength = 5;
  EXPECT_EQ(0, rc.Dispatch(m));
  EXPECT_EQ(5, t.len);
  EXPECT_EQ(0, t.len2);
  EXPECT_EQ(nullptr, m->extendedData);
  EXPECT_EQ(0, TMessagesManager::ReleaseMessage(plug, m));
  EXPECT_EQ(3, t.got[2]);  // still ours after the release
  delete[] t.got;

  PoolMessage* plain = Msg("take");
  EXPECT_EQ(0, rc.Dispatch(plain));
  EXPECT_EQ(nullptr, t.got);
  EXPECT_EQ(0, t.len);
  TMessagesManager::ReleaseMessage(plug, plain);
}

TEST_F(Registry, FindReceiverOnEmptyTableOnlyUpperCases) {
  PoolMessage* m = Msg("abc");
  m->type = 300;
  EXPECT_EQ(0, rc.FindReceiver(m));
  EXPECT_EQ(300, m->type);
  EXPECT_STREQ("ABC", AsCommandPack(m->Payload())->commandText);
  TMessagesManager::ReleaseMessage(plug, m);
}
