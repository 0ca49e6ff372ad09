// orv-linkcheck: is the link to the communication server working? Connects to
// the selected server of a project (or of the default environment), creates
// and registers its driver, registers a device, sends it one device command
// and prints each step.
// Exit codes: 0 every step succeeded, 1 a step failed, 2 bad options or a
// --project file that cannot be read (missing, a folder, not a regular file,
// unreadable, too large) or is no project. Failures go to stderr, one line each.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "sys/SysUtils.h"
#include "sys/ToolNumber.h"
#include "comm/config/CommDriver.h"
#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/link/LinkWindow.h"
#include "comm/link/RtwCustom.h"
#include "comm/link/RtwServices.h"
#include "comm/link/ServerTransport.h"
#include "comm/link/ServerTransportManager.h"
#include "composition/ItemTypeRegistration.h"
#include "core/MessageTexts.h"
#include "items/Checksums.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/ItemHooks.h"
#include "items/ItemToXml.h"
#include "items/ZLibInterface.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"

namespace {

const char kUsage[] =
    "usage: orv-linkcheck [--project FILE] [--host H --port P] [--address A] [--command HEX]\n"
    "  --project FILE  take the servers of this project (default: the environment's defaults)\n"
    "  --host H        server host instead of the configured one\n"
    "  --port P        server port instead of the configured one\n"
    "  --address A     device address (default 255)\n"
    "  --command HEX   device command code and parameters in hex (default 04, identification)\n";

constexpr int kFunctionFramed = 28;

int Usage(const std::string& why) {
  std::fprintf(stderr, "orv-linkcheck: %s\n%s", why.c_str(), kUsage);
  return 2;
}

int Failed(const char* step, std::int32_t error) {
  std::fflush(stdout);
  std::fprintf(stderr, "orv-linkcheck: %s failed: %d %s\n", step, error, AnsiToUtf8(GetMessageText(error)).c_str());
  return 1;
}

bool ParseHex(const std::string& text, std::vector<std::uint8_t>& bytes) {
  std::string digits;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
  if (digits.empty() || digits.size() % 2) return false;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = digits.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    if (*end) return false;
    bytes.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

// The device command as the device expects it: code, word (sequence 1,
// request), parameters, then the 16-bit checksum of all before it.
std::vector<std::uint8_t> Framed(const std::vector<std::uint8_t>& command) {
  std::vector<std::uint8_t> framed{command[0], 0x48};
  framed.insert(framed.end(), command.begin() + 1, command.end());
  const std::uint16_t sum = ByteSumChecksum(framed.data(), static_cast<std::uint32_t>(framed.size()));
  framed.push_back(static_cast<std::uint8_t>(sum));
  framed.push_back(static_cast<std::uint8_t>(sum >> 8));
  return framed;
}

struct ReplyBytes {
  std::vector<std::uint8_t> bytes;
  static std::int32_t Take(void* object, const DeviceCommandRequest&, PoolMessage* reply) {
    auto* self = static_cast<ReplyBytes*>(object);
    if (reply->extendedData && reply->extendedLength > 0) {
      self->bytes.assign(reply->extendedData, reply->extendedData + reply->extendedLength);
      return 0;
    }
    const std::uint8_t* pack = reply->Payload();
    const std::int32_t length = ReadLeInt32(pack + 88);
    if (length < 0 || length > static_cast<std::int32_t>(DeviceCommandInlineData)) return 20489;
    self->bytes.assign(pack + 124, pack + 124 + length);
    return 0;
  }
};

// The project's bytes are read once, by the caller: a large file that is no
// project costs one read, not one for each way a project may be stored.
TCustomCommServers* LoadServers(const std::string& project, const std::string& bytes,
                                std::unique_ptr<TCustomXItem>& root, bool& notProject) {
  if (project.empty()) {
    TCustomXItem* profile = CreateXItem(kAppProfileType, "Environment", 0);
    if (!profile) return nullptr;
    root.reset(profile);
    LoadedItems().Add(profile->Id);
    if (CreateEnvCommServers(profile) != 0) return nullptr;
    return dynamic_cast<TCustomCommServers*>(profile->FindDescendantOfType(974));
  }
  TItemList items;
  const auto load = [&](const std::string& text, bool packed) {
    for (TCustomXItem* item : items) delete item;
    items.clear();
    TItemToXML reader;
    return reader.LoadFromMemory(text.data(), static_cast<int>(text.size()), &items, packed, -1, 2) == 0 &&
           !items.empty();
  };
  bool read = load(bytes, false) || load(bytes, true);
  if (!read) {
    // A project as the program saves it (Plant.dpk): an archive of its item
    // files, the project's among them, which holds its servers.
    TTempFolder scratch("orv-linkcheck");
    TZLibInterface zip;
    TStringList members;
    std::int32_t sum = 0;
    if (zip.UncompressGroup(project, scratch.Path() + "/", &members, sum, 0) == 0) {
      for (int i = 0; i < members.Count() && !read; ++i) {
        AnsiString name = members.Strings(i);
        if (name.empty() || name[0] != '/') name = scratch.Path() + "/" + name;
        std::string member;
        if (!ReadFileBytes(name, member)) continue;
        read = (load(member, false) || load(member, true)) && items.front()->FindDescendantOfType(970);
      }
    }
  }
  if (!read) {
    std::fprintf(stderr, "orv-linkcheck: %s is no project: its items do not read\n", AnsiToUtf8(project).c_str());
    notProject = true;
    return nullptr;
  }
  root.reset(items.front());
  for (std::size_t i = 1; i < items.size(); ++i) delete items[i];
  LoadedItems().Add(root->Id);
  return dynamic_cast<TCustomCommServers*>(root->FindDescendantOfType(970));
}

int Run(int argc, char** argv) {
  std::string project, host, command = "04";
  int port = -1, address = 255;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      // What else was given was meant for a check that is not made.
      if (argc > 2) return Usage(arg + " takes nothing else, and " + argv[i == 1 ? 2 : 1] + " was given");
      std::printf("%s", kUsage);
      return 0;
    }
    if (arg.rfind("--", 0) != 0) return Usage("not an option: " + QuotedForDisplay(arg));
    static const char* const kOptions[] = {"--project", "--host", "--port", "--address", "--command"};
    bool known = false;
    for (const char* o : kOptions) known = known || arg == o;
    if (!known) return Usage("unknown option " + QuotedForDisplay(arg));
    if (i + 1 >= argc) return Usage("missing value of " + arg);
    // An empty value (a script's unset variable) would check the defaults
    // instead of what the user named, and the next option, mistyped ("-g")
    // or not, would be lost: no value begins with "-".
    if (const std::string why = ToolOptionValueProblem(arg, argv[i + 1], "-"); !why.empty()) return Usage(why);
    const std::string value = argv[++i];
    long long number = 0;
    if (arg == "--project") {
      project = value;
    } else if (arg == "--host") {
      host = value;
    } else if (arg == "--port") {
      if (!ParseToolNumber(value.c_str(), 1, 65535, number)) return Usage("--port needs 1..65535");
      port = static_cast<int>(number);
    } else if (arg == "--address") {
      if (!ParseToolNumber(value.c_str(), 0, 65535, number)) return Usage("--address needs 0..65535");
      address = static_cast<int>(number);
    } else if (arg == "--command") {
      command = value;
    } else {
      return Usage("unknown option " + QuotedForDisplay(arg));
    }
  }
  std::vector<std::uint8_t> commandBytes;
  if (!ParseHex(command, commandBytes)) return Usage("--command needs hex bytes");

  SetMessageLanguage(1);
  if (RegisterItemTypes() != 0) return Failed("item types", -1);
  TWindowTarget window([](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_TRANSPORT_MESSAGE) DispatchTransportMessage(w, l);
    return 0;
  });
  SetLinkWindow(window.Handle());

  std::string bytes;
  if (!project.empty()) {
    int error = 0;
    const TInputFailure failure = ReadOsInputFile(project, bytes, error);
    if (failure != TInputFailure::None) {
      std::fprintf(stderr, "orv-linkcheck: --project %s %s\n", project.c_str(), InputFailureText(failure, error).c_str());
      return 2;
    }
  }
  std::unique_ptr<TCustomXItem> root;
  bool notProject = false;
  TCustomCommServers* servers = LoadServers(HeldOsPath(project), bytes, root, notProject);
  if (notProject) return 2;
  if (!servers) return Failed("servers", 20605);
  TCommServer* server = servers->SelectedServer();
  if (!server) return Failed("server", 20606);
  TCustomCommDriver* driver = server->SelectedDriver();
  if (!driver) return Failed("driver", 20607);
  if (!host.empty()) server->Record().ipHost.Set(host);
  if (port > 0) server->Record().port = port;
  std::printf("server %s:%d, driver %s\n", server->Record().ipHost.Get().c_str(),
              static_cast<int>(server->Record().port), driver->Name.c_str());

  int exitCode = 0;
  {
    TRtwServices services(&server->Settings(), nullptr);
    if (services.InitError() != 0) return Failed("library", services.InitError());
    // A check reports a server that does not run; it starts nothing.
    services.StartServer = false;
    services.OnState = [](int, std::int32_t state) { std::printf("connection state %d\n", state); };
    std::int32_t r = services.Connect(driver);
    if (r != 0) {
      exitCode = Failed("connect", r);
    } else {
      std::printf("driver %d\n", services.DriverHandle());
      r = services.RegisterDevice(address);
      std::printf("device %d state %d\n", address, services.GetDeviceState(services.DriverHandle(), address));
      if (r != 0) exitCode = Failed("device", r);
    }
    if (exitCode == 0) {
      const std::vector<std::uint8_t> framed = Framed(commandBytes);
      ReplyBytes reply;
      DeviceCommandRequest request;
      request.deviceAddress = address;
      request.functionCode = kFunctionFramed;
      request.data = framed.data();
      request.dataLength = static_cast<std::uint32_t>(framed.size());
      request.onSyncReply = TSyncReplyHandler::Function(&ReplyBytes::Take, &reply);
      r = services.Api()->SendCommand(request);
      if (r != 0) {
        exitCode = Failed("command", r);
      } else {
        std::printf("reply %zu bytes:", reply.bytes.size());
        for (std::uint8_t b : reply.bytes) std::printf(" %02X", b);
        std::printf("\n");
      }
    }
    const std::int32_t down = services.Disconnect();
    if (down != 0 && exitCode == 0) exitCode = Failed("disconnect", down);
  }
  std::fflush(stdout);
  root.reset();
  SetLinkWindow(nullptr);
  FreeServerTransportManager();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  // The last resort: whatever goes wrong is said, never an abort.
  return RunToolMain("orv-linkcheck", 1, Run, argc, argv);
}
