/*
 * Checks the communication server item (type 971): its defaults, the default drivers, time-outs
 * and driver selection, its rows, and how its password is sealed in the stored attributes. Tree
 * tests work on a server with UDP, TCP and serial drivers as children 0, 1 and 2, and changes to a
 * driver's record show up in the server's time-out or selection. Password tests save one item and
 * load the node into another, with a key file under configDir whose mode, owner or content they
 * alter in between. Reports gather in services.Reports, so tests clear it before the step whose
 * messages they count.
 */
#include "support/Facilities.h"
#include "comm/config/CommConfigTestSupport.h"

#include "comm/config/CommItemSupport.h"
#include "comm/config/ServerPassword.h"
#include "core/UserKey.h"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

using namespace commtest;

namespace {

class ServerItemTest : public CommConfigTest {
 protected:
  // Counts the reports equal to the whole message text in the current language. A report with a
  // value filled into it would not match, so such messages are compared or searched by text
  // instead.
  int Reported(int messageId) {
    const AnsiString text = GetMessageText(messageId);
    return static_cast<int>(std::count(services.Reports.begin(), services.Reports.end(), text));
  }
};

TEST_F(ServerItemTest, NewServerHoldsOnlyItsNameAndTheLibraryDefaults) {
  auto s = Make<TCommServer>(971, AnsiString(70, 'S'));
  const ServerRecord& r = s->Record();
  EXPECT_EQ(r.serverName.View(), AnsiString(70, 'S'));
  EXPECT_EQ(r.serverType, 0);
  EXPECT_EQ(r.port, 0);
  EXPECT_TRUE(r.ipHost.Empty());
  EXPECT_EQ(s->Settings().dll_name, "KV7ZelTransportN7.dll");
  EXPECT_EQ(s->Settings().native_driver_number, 1000);
  EXPECT_FALSE(s->Modified);
  EXPECT_TRUE(s->IsOfType(971));
  EXPECT_FALSE(s->IsOfType(972));

  s->Settings().dll_name = "x.dll";
  s->Settings().native_driver_number = 5;
  // The flag decides whether defaults are restored: 0x02 leaves the changed library name alone,
  // 0x10 brings back both the name and the driver number.
  s->ResetDefaults(0x02);
  EXPECT_EQ(s->Settings().dll_name, "x.dll");
  s->ResetDefaults(0x10);
  EXPECT_EQ(s->Settings().dll_name, "KV7ZelTransportN7.dll");
  EXPECT_EQ(s->Settings().native_driver_number, 1000);
}

TEST_F(ServerItemTest, DefaultDriversOnAnEmptyServerAndOnOneWithAChild) {
  for (bool withChild : {false, true}) {
    TCustomXItem* list = NewRoot(970, withChild ? "B" : "A");
    auto* server = dynamic_cast<TCommServer*>(list->GetChild(0));
    AnsiString existing;
    // The second round starts with a driver named Mine that has its own channel. Afterwards there
    // must still be exactly three drivers with the default names and numbers, so Mine may not
    // remain as a fourth or shift the order.
    if (withChild) {
      int messageId = 0;
      const ItemId mine = LoadedItems().CreateChild(server->Id, 972, 0, messageId);
      ASSERT_EQ(messageId, 0);
      FindItemById(mine)->Rename("Mine");
      ASSERT_EQ(LoadedItems().CreateDefaultChildren(mine, false, 0), 0);
    }
    ASSERT_EQ(server->CreateDefaultDrivers(&server->Record(), 2), 0);
    ASSERT_EQ(server->GetChildCount(), 3);
    const char* names[] = {"UDP_DRIVER", "TCP-IP_DRIVER", "SERIAL_DRIVER"};
    const std::int32_t subTypes[] = {11, 10, 4};
    for (int i = 0; i < 3; ++i) {
      auto* d = dynamic_cast<TCommDriver*>(server->GetChild(i));
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->Name, names[i]);
      EXPECT_EQ(d->Record().driver_name.View(), names[i]);
      // Serial and Ethernet sub-types live in separate fields of the record, so the third driver,
      // the serial one, is read from the other field.
      EXPECT_EQ(i == 2 ? d->Record().driver_ser_subtype : d->Record().driver_eth_subtype, subTypes[i]);
      EXPECT_EQ(d->Record().driver_number, (i + 1) * 1000);
      ASSERT_NE(d->SelectedChannel(), nullptr);
    }
    EXPECT_EQ(server->Settings().selected_driver, server->GetChild(0)->Id);
    EXPECT_EQ(server->Record().ipHost.View(), "localhost");
    EXPECT_EQ(server->Record().port, 4500);
    EXPECT_EQ(server->Record().timeout, 10000);
    EXPECT_EQ(server->Record().reopenTime, 15000);
    EXPECT_TRUE(server->Modified);
  }
  auto other = Make<TCommServer>(971, "K");
  // With 0 in place of 2 the call must fail before it creates anything.
  EXPECT_EQ(other->CreateDefaultDrivers(&other->Record(), 0), -1);
  EXPECT_EQ(other->GetChildCount(), 0);
}

TEST_F(ServerItemTest, TimeoutsFollowTheSelectedDriverWithoutWrapping) {
  TCustomXItem* list = nullptr;
  TCommServer* server = DefaultServer(list);
  auto* udp = dynamic_cast<TCommDriver*>(server->GetChild(0));
  services.Reports.clear();
  server->AdjustTimeouts();
  EXPECT_EQ(server->Record().timeout, 4000);  // UDP defaults: 1000 x 2 + 2000

  // The time-out is frame x (retries + 1) + 2000, kept within 1000 and 1000000, and the connect
  // time-out is lowered to the frame time-out when it is larger. The first case gives 500 x 3 +
  // 2000 = 3500 and lowers connect from 3000 to 500. The second gives over six thousand million,
  // more than 32 bits hold, and ends at 1000000. The last gives -5000 + 2000 = -3000, raised to
  // 1000, while -9000 is already below the frame value and stays.
  struct Case { std::int32_t frame, retries, connect, timeout, connectAfter; } cases[] = {
      {500, 2, 3000, 3500, 500},
      {300000, 20000, 1, 1000000, 1},       // a file's values: taken wide, kept within the row
      {2147483647, 2147483647, 5, 1000000, 5},
      {-5000, 0, -9000, 1000, -9000},
  };
  for (const Case& c : cases) {
    udp->Record().frame_timeout = c.frame;
    udp->Record().frames_retry = c.retries;
    udp->Record().connect_timeout = c.connect;
    server->AdjustTimeouts();
    EXPECT_EQ(server->Record().timeout, c.timeout) << c.frame;
    EXPECT_EQ(udp->Record().connect_timeout, c.connectAfter) << c.frame;
  }
  // One report for the one case that lowers the connect time-out.
  EXPECT_EQ(Reported(16295), 1);
  // The time-out takes a new value in three of the four cases; the third finds 1000000 already
  // there. The first AdjustTimeouts call comes after the clear too, hence a lower bound and not an
  // exact count.
  EXPECT_GE(Reported(16296), 3);
  int changed = 0;
  for (const ptest::Notice& n : Notices()) changed += n.Msg == WM_ITEM_CHANGED && n.L == ptest::ItemLParam(server);
  EXPECT_GT(changed, 0);

  // A driver row edit runs the server's check.
  udp->Record().frames_retry = 0;
  RowIds(*udp);
  Edit(*udp, 31333, "700");
  EXPECT_EQ(server->Record().timeout, 2700);
}

TEST_F(ServerItemTest, DriverSelectionForAFoundDevice) {
  TCustomXItem* list = nullptr;
  TCommServer* server = DefaultServer(list);
  auto* tcp = dynamic_cast<TCommDriver*>(server->GetChild(1));
  // A reference into the channel's own settings: the checks below see what the server writes there
  // without fetching the block again.
  EthernetChannelBlock& e = tcp->SelectedChannel()->Settings().eth_channel;
  services.Reports.clear();
  // The refused call must leave the device address as it was. Only the gateway changes before the
  // second try, so it is the gateway that decides whether the device's address is accepted.
  EXPECT_EQ(server->SelectTcpDriver("192.168.1.10", 503), -1);
  EXPECT_EQ(Reported(16291), 1);
  EXPECT_EQ(e.device_ip.View(), "192.168.0.200");
  e.gateway_ip.Set("192.168.1.1");
  EXPECT_EQ(server->SelectTcpDriver("192.168.1.10", 503), 0);
  EXPECT_EQ(e.device_ip.View(), "192.168.1.10");
  EXPECT_EQ(e.port_number, 503);
  EXPECT_EQ(server->Settings().selected_driver, tcp->Id);
  EXPECT_EQ(server->SelectUdpDriver("not an address", 1), -1);

  // RS485 is preferred over a cable driver that comes first.
  auto* serial = dynamic_cast<TCommDriver*>(server->GetChild(2));
  auto* udp = dynamic_cast<TCommDriver*>(server->GetChild(0));
  // Turns child 0 into a cable driver, so that a search taking the first serial driver would stop
  // there and miss the RS485 one at child 2.
  ASSERT_EQ(udp->ApplySubType(&udp->Record(), 1), 0);
  // The arguments are baud rate, parity, data bits and stop bits, as positions or codes and not as
  // line speeds; four different values make a swapped pair visible.
  EXPECT_EQ(server->SelectSerialDriver(3, 2, 0, 1), 0);
  EXPECT_EQ(server->Settings().selected_driver, serial->Id);
  const SerialChannelBlock& s = serial->SelectedChannel()->Settings().ser_channel;
  EXPECT_EQ(s.baud_rate, 3);
  EXPECT_EQ(s.parity, 2);
  EXPECT_EQ(s.data_bits, 0);
  EXPECT_EQ(s.stop_bits, 1);

  // No driver of the kind: reported, and the selection stays.
  serial->Record().driver_type = 2;
  udp->Record().driver_type = 2;
  EXPECT_EQ(server->SelectSerialDriver(3, 2, 0, 1), 20607);
  EXPECT_EQ(Reported(16293), 1);
  EXPECT_EQ(server->Settings().selected_driver, serial->Id);
}

TEST_F(ServerItemTest, SaveAndLoadSixteenKeysWithAProtectedPassword) {
  auto s = Make<TCommServer>(971, "Server_1");
  InitServerRecord(&s->Record(), 2);
  s->Record().userName.Set("ana");
  s->Record().password.Set("s3cret-pw");
  s->Settings().auto_search = 1;
  s->Settings().use_native_driver = 1;
  ptest::TXmlDoc doc;
  _xmlNode* e = SaveOwn(*s, doc);
  const std::vector<std::string> keys = AttrNames(e);
  ASSERT_EQ(keys.size(), 16u);
  EXPECT_EQ(keys[0], "dll_name");
  EXPECT_EQ(keys[3], "server.server_name");
  EXPECT_EQ(keys[11], "server.password");
  EXPECT_EQ(keys[15], "server.server_type");
  const AnsiString stored = ptest::TXmlDoc::Attr(e, "server.password");
  EXPECT_EQ(stored.find("s3cret"), AnsiString::npos);
  EXPECT_TRUE(IsProtectedServerPassword(stored));
  // Saving the password has made the key file as a side effect. The mask drops the file-type bits,
  // leaving the permissions: the owner alone may use the file and its folder.
  struct stat st {};
  ASSERT_EQ(stat((configDir / "orvanta" / "comm-server.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((configDir / "orvanta").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto fresh = Make<TCommServer>(971, "Other");
  EXPECT_EQ(fresh->LoadAttributes(e, 0x10), 0);
  // The comparison covers the password too, so the sealed text has to open to exactly the same
  // bytes in another item.
  EXPECT_EQ(std::memcmp(&fresh->Record(), &s->Record(), sizeof(ServerRecord)), 0);
  EXPECT_EQ(fresh->Settings().auto_search, 1);
  EXPECT_EQ(fresh->Settings().use_native_driver, 1);

  // Without "save password" the file keeps no secret, the item keeps its own.
  s->Record().savePassword = 0;
  ptest::TXmlDoc unsaved;
  _xmlNode* u = SaveOwn(*s, unsaved);
  EXPECT_EQ(ptest::TXmlDoc::Attr(u, "server.password"), "");
  EXPECT_EQ(s->Record().password.View(), "s3cret-pw");
}

TEST_F(ServerItemTest, OlderClearPasswordsAndForeignKeys) {
  ptest::TXmlDoc doc;
  _xmlNode* e = doc.NewElement("TCommServer");
  // A stored password without the seal's mark is taken as it stands, and the next save seals it.
  // The save_password key is needed for that, since without it the save would write an empty text.
  SetAttr(e, "server.password", "plain");
  SetAttr(e, "server.save_password", "1");
  auto s = Make<TCommServer>(971, "Old");
  s->LoadAttributes(e, 0x10);
  EXPECT_EQ(s->Record().password.View(), "plain");
  ptest::TXmlDoc again;
  const AnsiString resaved = ptest::TXmlDoc::Attr(SaveOwn(*s, again), "server.password");
  EXPECT_TRUE(IsProtectedServerPassword(resaved));

  // Another user's key (here: the key replaced) cannot open it: empty, said once.
  std::filesystem::remove(configDir / "orvanta" / "comm-server.key");
  SetAttr(e, "server.password", resaved.c_str());
  auto other = Make<TCommServer>(971, "Other");
  services.Reports.clear();
  other->LoadAttributes(e, 0x10);
  EXPECT_TRUE(other->Record().password.Empty());
  ASSERT_EQ(services.Reports.size(), 1u);
  EXPECT_NE(services.Reports[0].find("could not be read"), AnsiString::npos);
  // This carries the mark of a sealed text but no valid content. It must give an empty password
  // and not be taken for a clear one, as the word plain was above.
  SetAttr(e, "server.password", "sbox1$!!!");
  other->LoadAttributes(e, 0x10);
  EXPECT_TRUE(other->Record().password.Empty());
}

TEST_F(ServerItemTest, LibraryNameWithAPathKeepsTheDefault) {
  // Only a bare file name ending in .so or .dll, in either case of letters, replaces the default;
  // a slash, a backslash, another ending or an empty text keeps it. The last two cases differ in
  // the letter: Windows-1252 has an accented e, stored as the one byte E9, but no capital omega.
  struct Case { const char* stored; const char* kept; } cases[] = {
      {"MyTransport.so", "MyTransport.so"},     {"Other.DLL", "Other.DLL"},
      {"../evil.so", "KV7ZelTransportN7.dll"}, {"/usr/lib/x.so", "KV7ZelTransportN7.dll"},
      {"sub\\x.dll", "KV7ZelTransportN7.dll"}, {"script.sh", "KV7ZelTransportN7.dll"},
      {"", "KV7ZelTransportN7.dll"},
      // With "?" for a letter the texts cannot hold it would load another library.
      {"\xCE\xA9mega.so", "KV7ZelTransportN7.dll"}, {"\xC3\xA9t.so", "\xE9t.so"}};
  for (const Case& c : cases) {
    ptest::TXmlDoc doc;
    _xmlNode* e = doc.NewElement("TCommServer");
    SetAttr(e, "dll_name", c.stored);
    auto s = Make<TCommServer>(971, "S");
    s->LoadAttributes(e, 0x10);
    EXPECT_EQ(s->Settings().dll_name, c.kept) << c.stored;
  }
}

TEST_F(ServerItemTest, MissingKeysKeepOrEmptyAsStored) {
  ptest::TXmlDoc doc;
  _xmlNode* e = doc.NewElement("TCommServer");
  SetAttr(e, "server.user_name", AnsiString(100, 'u').c_str());
  SetAttr(e, "server.port", "x");
  auto s = Make<TCommServer>(971, "S");
  // Gives the fields values before the load, so that keeping and emptying can be told apart: the
  // unreadable port stays 4500 and the missing type stays 2, while the missing host becomes empty.
  InitServerRecord(&s->Record(), 2);
  s->LoadAttributes(e, 0x10);
  EXPECT_TRUE(s->Record().ipHost.Empty());
  EXPECT_EQ(s->Record().port, 4500);
  EXPECT_EQ(s->Record().serverType, 2);
  EXPECT_EQ(s->Record().userName.View(), AnsiString(100, 'u'));
}

TEST_F(ServerItemTest, SixteenRowsAndTheNativeDriverSwitch) {
  TCustomXItem* list = nullptr;
  TCommServer* server = DefaultServer(list);
  server->Record().password.Set("pw");
  const std::vector<int> ids = RowIds(*server);
  ASSERT_EQ(ids.size(), 16u);
  // Every row, group titles included, reads in the session's language.
  for (int id : ids) EXPECT_NE(GetMessageText(id, 0), GetMessageText(id, 1)) << id;
  EXPECT_EQ(GetMessageText(31300, 0), "Informa\xe7\xf5\x65s gerais");
  EXPECT_TRUE(server->FindProperty(31305)->Flags & pfMasked);
  EXPECT_TRUE(RowHidden(*server, 31312));
  ptest::TVisibilityEditor grid;
  // Turning the native driver on must both ask for a rebuild and show its two rows in the open
  // grid; turning it off hides them again.
  EXPECT_EQ(Edit(*server, 31311, "1", &grid) & prfRebuild, prfRebuild);
  EXPECT_EQ(server->Settings().use_native_driver, 1);
  EXPECT_TRUE(grid.Visible[31312] && grid.Visible[31313]);
  Edit(*server, 31311, "0", &grid);
  EXPECT_FALSE(grid.Visible[31312] || grid.Visible[31313]);

  // The time-out row is recomputed at once while a driver is selected.
  RowIds(*server);
  // The typed 5000 does not last: the selected UDP driver's defaults give 1000 x 2 + 2000 = 4000,
  // which replaces it within the same edit.
  Edit(*server, 31309, "5000");
  EXPECT_EQ(server->Record().timeout, 4000);
  Edit(*server, 31308, "4600");
  EXPECT_EQ(server->Record().port, 4600);

  server->Settings().selected_driver = list->Id;  // a live item that is no driver of this server
  RowIds(*server);
  EXPECT_EQ(server->Settings().selected_driver, 0);
}

TEST_F(ServerItemTest, AKeyOtherUsersCanReachIsNotUsed) {
  auto s = Make<TCommServer>(971, "Server_1");
  InitServerRecord(&s->Record(), 2);
  s->Record().password.Set("s3cret-pw");
  ptest::TXmlDoc doc;
  // Seals the password and makes the key while its mode is still right; every round below tries to
  // open this same node.
  _xmlNode* e = SaveOwn(*s, doc);
  const std::filesystem::path key = configDir / "orvanta" / "comm-server.key";
  const AnsiString expected = FormatCommMessage(kServerKeyOpenToOthers, key.string());
  EXPECT_NE(expected.find("0600"), AnsiString::npos);

  // Read access for the group alone (0640) or for others alone (0604) is already enough to refuse
  // the key, so both sets of bits have to be checked.
  for (mode_t mode : {0644, 0640, 0604, 0660}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(key.c_str(), mode), 0);
    // Loading and saving each report once, so the list is cleared before each of them to keep the
    // counts of 1 exact.
    services.Reports.clear();
    auto other = Make<TCommServer>(971, "Other");
    other->LoadAttributes(e, 0x10);
    EXPECT_TRUE(other->Record().password.Empty());
    ASSERT_EQ(services.Reports.size(), 1u);
    EXPECT_EQ(services.Reports[0], expected);
    // Nor is it used to seal: the file keeps no secret, and the key stays as it was.
    ptest::TXmlDoc again;
    services.Reports.clear();
    EXPECT_EQ(ptest::TXmlDoc::Attr(SaveOwn(*s, again), "server.password"), "");
    ASSERT_EQ(services.Reports.size(), 1u);
    EXPECT_EQ(services.Reports[0], expected);
  }
  // With the mode put right, the password sealed before the loop opens again, which shows that the
  // refused rounds did not replace or rewrite the key.
  ASSERT_EQ(chmod(key.c_str(), 0600), 0);
  auto mended = Make<TCommServer>(971, "Mended");
  mended->LoadAttributes(e, 0x10);
  EXPECT_EQ(mended->Record().password.View(), "s3cret-pw");
}


// In a configuration folder others write into, a key folder or a key another
// user put there first is not used: their key would seal the user's password
// for them to read (root reads any file). Nothing is sealed, the file keeps
// no secret, and what they put there stays as it was.
TEST_F(ServerItemTest, AKeyAnotherUserCouldPlantSealsNothing) {
  namespace fs = std::filesystem;
  // As long as a real key, 32 bytes, so a refusal cannot be put down to a wrong length.
  const std::string theirs(32, 'k');
  const uid_t other = 65534;
  // Gives the planted key mode 0600, which passes the check on permissions, so that only its owner
  // sets it apart. The mode is set before the file is given away.
  const auto keyOf = [](const fs::path& folder, uid_t owner, const std::string& bytes) {
    const fs::path key = folder / "comm-server.key";
    std::ofstream(key, std::ios::binary) << bytes;
    return chmod(key.c_str(), 0600) == 0 && chown(key.c_str(), owner, owner) == 0;
  };
  struct Row {
    const char* what;
    mode_t shared;  // the configuration folder's mode
    std::function<bool(const fs::path& orvanta)> plant;
  };
  // The first row plants nothing: a folder that all may write into, without the sticky bit, is
  // enough to stop a key from being made. The rows below change owners, which needs rights the
  // test run may not have.
  std::vector<Row> rows = {{"a configuration folder all may write into", 0777, nullptr}};
  if (orvtest::Have(orvtest::TFacility::OtherUser)) {
    rows.push_back({"another user's folder and key in a sticky share", 01777, [&](const fs::path& orvanta) {
                      return fs::create_directory(orvanta) && keyOf(orvanta, other, theirs) &&
                             chmod(orvanta.c_str(), 0700) == 0 && chown(orvanta.c_str(), other, other) == 0;
                    }});
    rows.push_back({"another user's key in the user's folder once open to all", 01777, [&](const fs::path& orvanta) {
                      return fs::create_directory(orvanta) && chmod(orvanta.c_str(), 0777) == 0 &&
                             keyOf(orvanta, other, theirs);
                    }});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts from an empty folder, as the mode and the planted files of the last one
    // would carry over. The mode is set by chmod because the process's umask would trim it at
    // creation.
    fs::remove_all(configDir);
    ASSERT_TRUE(fs::create_directories(configDir));
    ASSERT_EQ(chmod(configDir.c_str(), row.shared), 0);
    const fs::path orvanta = configDir / "orvanta", key = orvanta / "comm-server.key";
    if (row.plant) {
      ASSERT_TRUE(row.plant(orvanta));
    }
    auto s = Make<TCommServer>(971, "Server_1");
    InitServerRecord(&s->Record(), 2);
    s->Record().password.Set("s3cret-pw");
    ptest::TXmlDoc doc;
    EXPECT_EQ(ptest::TXmlDoc::Attr(SaveOwn(*s, doc), "server.password"), "");
    std::error_code ec;
    // A planted key must keep its bytes, neither overwritten nor replaced; where nothing was
    // planted, no key may have been made.
    if (row.plant) {
      std::ifstream in(key, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), theirs);
    } else {
      EXPECT_FALSE(fs::exists(key, ec));
    }
  }
}

// The user's key is one whole key however its making went: a file left
// empty by a run stopped between making and filling it is made again, not
// refused for ever (every run then sealing with a key of its own), and
// runs that make it at once all read the one key they leave.
TEST_F(ServerItemTest, AKeyLeftUnwrittenOrMadeByManyAtOnceIsOneWholeKey) {
  namespace fs = std::filesystem;
  const fs::path orvanta = configDir / "orvanta", key = orvanta / "comm-server.key";
  struct Row {
    const char* what;
    bool leftEmpty;
  };
  for (const Row& row : {Row{"no key yet", false}, Row{"a key file left empty", true}}) {
    SCOPED_TRACE(row.what);
    fs::remove_all(orvanta);
    ASSERT_TRUE(fs::create_directories(orvanta));
    ASSERT_EQ(chmod(orvanta.c_str(), 0700), 0);
    if (row.leftEmpty) {
      // Opening and closing the stream leaves a file of zero bytes, the state of a run that
      // stopped between making the key and filling it.
      std::ofstream(key, std::ios::binary).close();
      ASSERT_EQ(chmod(key.c_str(), 0600), 0);
    }
    constexpr int kMakers = 8;
    std::array<std::array<unsigned char, 32>, kMakers> keys{};
    std::array<TUserKeyRead, kMakers> reads{};
    // A starting gate: each thread counts itself in and yields until all eight have arrived, so
    // that the calls to ReadUserKey overlap. Without it the first thread could finish before the
    // last one starts.
    std::atomic<int> ready{0};
    std::vector<std::thread> makers;
    for (int i = 0; i < kMakers; ++i)
      makers.emplace_back([&, i] {
        ++ready;
        while (ready < kMakers) std::this_thread::yield();
        // Each thread writes only its own slot of the two arrays, so they need no lock; they are
        // read after the joins.
        reads[i] = ReadUserKey("comm-server.key", keys[i].data(), keys[i].size());
      });
    for (std::thread& t : makers) t.join();
    std::ifstream in(key, std::ios::binary);
    const std::string stored(std::istreambuf_iterator<char>(in), {});
    // The size is checked first: eight equal but short keys would otherwise pass the comparison
    // below.
    ASSERT_EQ(stored.size(), 32u);
    for (int i = 0; i < kMakers; ++i) {
      EXPECT_EQ(reads[i], TUserKeyRead::Read) << i;
      EXPECT_EQ(std::string(keys[i].begin(), keys[i].end()), stored) << i;
    }
    // The mask leaves out the set-id and sticky bits; what remains must be read and write for the
    // owner alone, also when the key replaces an empty file.
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Nothing half made is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(orvanta), fs::directory_iterator()), 1);
  }
}

}  // namespace
