// Items and files between the program and the server: where a fetched item
// lands, which deliveries become files, and what is refused before sending.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "comm/link/BasicServices.h"
#include "comm/link/LinkTestSupport.h"
#include "core/AppPaths.h"
#include "items/ItemTestSupport.h"
#include "items/ItemToXml.h"
#include "items/LoadedItems.h"
#include "sys/Encoding.h"
#include "transport/core/MarshallWriter.h"

namespace {

namespace fs = std::filesystem;
using link_test::Pump;

// Tests reach the service object in two ways: over a real connection to a server or a scripted
// peer, or through Deliver, which hands a made-up call straight to HandleMessage. The second way
// allows deliveries that no request led to.
class RemoteItemsAndFiles : public itest::ItemsTest {
 protected:
  void SetUp() override {
    itest::ItemsTest::SetUp();
    ASSERT_TRUE(lib_.Ok());
    // The process id keeps test processes that run at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("orv-basic-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "user");
    fs::create_directories(dir_ / "served");
    // This is the folder fetched files land in; its neighbour "served" is what the server offers.
    ASSERT_EQ(GetAppPaths()->SetUserDataFolder(FromOsPath((dir_ / "user").string())), 0);
    s_ = std::make_unique<TBasicServices>(lib_.Manager(), lib_.Window(), "basic");
    s_->OnRemoteFileReceived = nullptr;
  }
  void TearDown() override {
    // Goes first because it was made from lib_'s manager and window.
    s_.reset();
    LoadedItems().Clear();
    ReleaseAppPaths();
    fs::remove_all(dir_);
    itest::ItemsTest::TearDown();
  }
  // A received call as the server sends it, with `ext` as its extended data.
  std::int32_t Deliver(const char* name, std::int32_t returnCode, const std::function<void(TMarshallWriter&)>& put,
                       const std::string& ext) {
    PoolMessage* m = s_->Transport()->NewSocketMessage(sctRemoteCommand, 1);
    TCommandPack& p = *AsCommandPack(m->Payload());
    std::strcpy(p.commandText, name);
    p.returnCode = returnCode;
    // Cleared first, so the space after the last written parameter reads as zero.
    std::memset(p.params, 0, CommandParamsSize);
    TMarshallWriter w(p.params, CommandParamsSize);
    put(w);
    if (!ext.empty()) {
      m->extendedData = new std::uint8_t[ext.size()];
      std::memcpy(m->extendedData, ext.data(), ext.size());
      m->extendedLength = static_cast<std::int32_t>(ext.size());
      // The length is kept twice, in the message and in the pack, and the two have to agree.
      p.extendedLength = m->extendedLength;
    }
    bool handled = false;
    return s_->HandleMessage(m, handled);
  }
  // The parameters follow the order of the server's answer to GetRemoteFile: the name appears
  // second and fourth, with the folder mark between. rc stands for the server's result.
  std::int32_t DeliverFile(const char* folder, const char* name, const std::string& bytes, std::int32_t rc = 0) {
    return Deliver("GetRemoteFile_", rc, [&](TMarshallWriter& w) {
      w.PutString("");
      w.PutString(name);
      w.PutString(folder);
      w.PutString(name);
    }, bytes);
  }
  // Serialises one item as the server would send it. The buffer belongs to the caller and its
  // length comes back in size; the item itself stays with its owner.
  static std::string Document(TCustomXItem* item) {
    TItemToXML xml("app_itens", "qx_app", "1000");
    TItemList list{item};
    int size = 0;
    std::unique_ptr<char[]> doc(xml.SaveToMemory(&list, size, false, -1, false));
    return std::string(doc.get(), static_cast<std::size_t>(size));
  }

  link_test::BoundLibrary lib_;
  fs::path dir_;
  std::unique_ptr<TBasicServices> s_;
};

TEST_F(RemoteItemsAndFiles, OnlyRequestedFilesAreWrittenAndOnlyIntoTheUserFolder) {
  commserver::ServerOptions options;
  options.filesDir = (dir_ / "served").string();
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // server starts.
  std::ofstream(dir_ / "served" / "a.bin") << "payload";
  commserver_test::ServerThread server(options);
  ServerRecord record = link_test::Loopback(server.Port());
  ASSERT_EQ(s_->Connect(&record), 0);
  // Connect returning 0 does not yet mean connected; the state changes while messages are pumped.
  ASSERT_TRUE(Pump([&] { return s_->GetConnectionState() == tcsConnected; }));

  std::vector<std::pair<std::int32_t, std::string>> seen;
  // The handler is dropped after one delivery, so it has to be installed again before each request
  // whose outcome the test wants to see.
  auto next = [&] { s_->OnRemoteFileReceived = [&](std::int32_t r, const AnsiString& p) { seen.push_back({r, p}); }; };
  next();
  ASSERT_EQ(s_->GetRemoteFile("", "a.bin", "a.bin", 1), 0);
  ASSERT_TRUE(Pump([&] { return !seen.empty(); }));
  EXPECT_EQ(seen[0].first, 0);
  // The event reports the path in the program's own form, so it is converted before the
  // comparison.
  EXPECT_EQ(fs::path(ToOsPath(seen[0].second)), dir_ / "user" / "a.bin");
  std::ifstream in(dir_ / "user" / "a.bin");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "payload");
  // The event was for that delivery only.
  EXPECT_FALSE(s_->OnRemoteFileReceived);

  // The server has no such file: its code, nothing written.
  next();
  ASSERT_EQ(s_->GetRemoteFile("", "missing.bin", "missing.bin", 1), 0);
  ASSERT_TRUE(Pump([&] { return seen.size() == 2; }));
  // The event also fires for a failed request, carrying the server's code in place of 0.
  EXPECT_EQ(seen[1].first, 15471);
  EXPECT_FALSE(fs::exists(dir_ / "user" / "missing.bin"));

  // A name that leaves the folder is never even asked for.
  EXPECT_EQ(s_->GetRemoteFile("", "x", "..\\orvanta", 1), -1);
  EXPECT_EQ(s_->GetRemoteFile("", "x", "sub/x", 1), -1);
}

TEST_F(RemoteItemsAndFiles, DeliveriesNotAskedForOrAimedElsewhereWriteNothing) {
  // Two refusals are told apart: 38518 when no request matches the delivery, and -1 when the file
  // was asked for but the folder it names is not the user folder.
  struct Case {
    const char* what;
    const char* requested;  // asked for first, or null
    const char* folder;
    const char* name;
    std::int32_t result;
  };
  const Case cases[] = {
      {"unsolicited", nullptr, "#U", "b.bin", 38518},
      {"back out of the folder", nullptr, "#U", "..\\orvanta", 38518},
      {"the program's folder", "c.bin", "#B", "c.bin", -1},
      {"a literal folder", "d.bin", "/tmp/", "d.bin", -1},
      {"unknown folder mark", "e.bin", "#Q", "e.bin", -1},
  };
  // A peer that takes the requests and never answers them.
  link_test::ScriptedPeer peer([](const link_test::ScriptedPeer::Pack&) {
    return std::vector<link_test::ScriptedPeer::Pack>{};
  });
  ServerRecord record = link_test::Loopback(peer.Port());
  ASSERT_EQ(s_->Connect(&record), 0);
  ASSERT_TRUE(Pump([&] { return s_->GetConnectionState() == tcsConnected; }));
  for (const Case& c : cases) {
    if (c.requested) {
      EXPECT_EQ(s_->GetRemoteFile("", c.requested, c.requested, 1), 0);
    }
    EXPECT_EQ(DeliverFile(c.folder, c.name, "evil"), c.result) << c.what;
  }
  // A second delivery of a file asked for once is no longer asked for.
  EXPECT_EQ(DeliverFile("#U", "c.bin", "evil"), 38518);
  EXPECT_TRUE(fs::is_empty(dir_ / "user"));
  // The "#B" delivery was aimed at the program's folder, so that place is checked as well.
  EXPECT_FALSE(fs::exists(fs::path(GetExeFolder().c_str()) / "c.bin"));
}

TEST_F(RemoteItemsAndFiles, FetchedItemsBecomeRootsOrLandUnderTheirParentPath) {
  // A loaded project: Project\Folder.
  auto* project = Make("Project", itest::kTypeRoot);
  Add(project, "Folder");
  // Paths are looked up among the loaded items, so the project has to be registered there before
  // anything can land in it.
  LoadedItems().Add(project->Id);

  std::unique_ptr<TCustomXItem> leafSource(Make("Stored", itest::kTypeLeaf));
  const std::string leaf = Document(leafSource.get());
  // Plays the answer to a request by path. The item's document travels as extended data, and an
  // empty doc means an answer without one.
  auto fetched = [&](const char* path, const std::string& doc) {
    return Deliver("GetRemoteItemByPath_", 0, [&](TMarshallWriter& w) {
      w.PutString(path);
      w.PutInt(0);
    }, doc);
  };
  // The name stored in the document counts, not the path's last part.
  EXPECT_EQ(fetched("Project\\Folder\\Other", leaf), 0);
  TCustomXItem* folder = FindItemByPath("Project\\Folder", project->Id);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(ChildNames(folder), std::vector<AnsiString>{"Stored"});
  // The first fetch already put a Stored into this folder, and a second child of that name is
  // refused.
  EXPECT_EQ(fetched("Project\\Folder\\Stored", leaf), 15442);
  // 15441 covers both a parent path that is not loaded and, in the next case, an answer with no
  // document.
  EXPECT_EQ(fetched("Nowhere\\Stored", leaf), 15441);
  EXPECT_EQ(fetched("Project\\Folder\\Stored", ""), 15441);
  // A document that holds no items counts as success, even though the path names an existing
  // child.
  EXPECT_EQ(fetched("Project\\Folder\\Stored", "<app_itens/>"), 0);

  std::unique_ptr<TCustomXItem> rootSource(Make("Remote", itest::kTypeRoot));
  const int before = LoadedItems().Count();
  // A path of one part has no parent, so the item becomes a root. Roots are not checked for equal
  // names: fetching Remote twice adds two.
  EXPECT_EQ(fetched("Remote", Document(rootSource.get())), 0);
  EXPECT_EQ(fetched("Remote", Document(rootSource.get())), 0);
  EXPECT_EQ(LoadedItems().Count(), before + 2);

  // A refresh compares the structure only and changes nothing.
  std::unique_ptr<TCustomXItem> copy(Make("Renamed", itest::kTypeRoot));
  // The copy has the project's shape, a root with one folder and one leaf, but other names
  // throughout. That is enough for 0; the Extra folder added later breaks the match and gives
  // 15400.
  Add(Add(copy.get(), "Other"), "Leaf", itest::kTypeLeaf);
  auto refresh = [&](const std::string& doc) {
    return Deliver("refreshRemoteItem_", 0, [&](TMarshallWriter& w) {
      w.PutInt(project->Id);
      w.PutInt(0);
    }, doc);
  };
  EXPECT_EQ(refresh(Document(copy.get())), 0);
  EXPECT_EQ(project->Name, "Project");
  Add(copy.get(), "Extra");
  EXPECT_EQ(refresh(Document(copy.get())), 15400);
}

TEST_F(RemoteItemsAndFiles, RequestsThatCannotBeSentAreRefusedFirst) {
  link_test::ScriptedPeer peer;
  ServerRecord record = link_test::Loopback(peer.Port());
  ASSERT_EQ(s_->Connect(&record), 0);
  ASSERT_TRUE(Pump([&] { return s_->GetConnectionState() == tcsConnected; }));
  // 265 characters is the longest path accepted. One more gives 15320, and the peer's count
  // confirms that nothing went out.
  EXPECT_EQ(s_->GetRemoteItemByPath(std::string(266, 'p'), 0, 3), 15320);
  EXPECT_EQ(peer.Count(sctRemoteCommand), 0u);
  EXPECT_EQ(s_->GetRemoteItemByPath(std::string(265, 'p'), 0, 3), 0);
  // No loaded item has this id, so there is nothing to send.
  EXPECT_EQ(s_->SetRemoteItemById(987654, 0, 3), 15443);
  EXPECT_EQ(s_->NotifyItemFieldChange(987654, "name"), 15443);
  // Of the four calls, the one with 265 characters is the single one that reaches the peer, and
  // the name of the last pack confirms it.
  ASSERT_TRUE(Pump([&] { return peer.Count(sctRemoteCommand) == 1; }));
  EXPECT_EQ(peer.Last(sctRemoteCommand).Name(), "GetRemoteItemByPath");
}

}  // namespace
