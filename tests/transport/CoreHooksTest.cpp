#include <gtest/gtest.h>

#include "core/DebugEventLogger.h"
#include "core/MessageTexts.h"
#include "transport/core/CommandPack.h"
#include "transport/core/ComProtocolType.h"
#include "transport/core/SocketStatus.h"
#include "transport/core/TransportHooks.h"
#include "transport/core/MessagesManager.h"

// The texts and the log come from the application core unless replaced.
TEST(CoreHooks, TextsComeFromTheStringTable) {
  ResetTransportHooks();
  const int language = GetMessageLanguage();
  SetMessageLanguage(1);
  AnsiString t;
  SocketStatusText(7, t);
  EXPECT_EQ("connected", t);
  ServerStateText(1, t);
  EXPECT_EQ("Server ready", t);
  EXPECT_STREQ("ASCII with SOF", ProtocolTypeText(1));
  SetMessageLanguage(0);
  SocketStatusText(7, t);
  EXPECT_EQ("conectado", t);
  SetMessageLanguage(language);
}

TEST(CoreHooks, LoggerMaskAndOutputComeFromTheCoreLogger) {
  ResetTransportHooks();
  TDebugEventLogger logger;
  EXPECT_FALSE(TransportLogHasOutput(&logger));
  logger.SetMaskBits(0xFFFFFFFFu, false);
  logger.SetMaskBits(64, true);
  EXPECT_TRUE(TransportLogEnabled(&logger, 64));
  EXPECT_FALSE(TransportLogEnabled(&logger, 16));
  TMessagesManager mm;
  ASSERT_EQ(0, mm.CreatePool(1, 4, 384, "hooks"));
  mm.Logger = &logger;
  EXPECT_EQ(MessageResult::NoMessage, mm.FreeMessage(nullptr));  // logs through the core's logger
}
