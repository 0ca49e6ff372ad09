// The server's own side channels: the control socket, whose line commands
// set the model and force answers from outside, and the device state kept in
// --state-dir across restarts.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <ostream>

#include "commserver/ControlLines.h"
#include "commserver/Server.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"

namespace commserver {

namespace {

// A control line longer than this is refused, up to its end of line.
constexpr std::size_t kMaxControlLine = 16 * 1024;

std::string StateFile(const std::string& dir, std::int32_t address) {
  return dir + "/device-" + std::to_string(address) + ".state";
}

}  // namespace

std::string Server::Control(const std::string& line) {
  ControlCommand command;
  std::string error;
  std::string answer = "ok";
  if (!ParseControlLine(line, command, error)) {
    answer = "error " + error;
  } else {
    Device* device = command.hasDevice ? FindDevice(command.device) : devices_.empty() ? nullptr : &devices_[0];
    // The commands up to "state" act on a device; the rest on the server's faults.
    const bool needsDevice = command.kind <= ControlCommand::kState;
    if (needsDevice && !device) {
      answer = "error no device " + std::to_string(command.device);
    } else {
      switch (command.kind) {
        case ControlCommand::kRam:
          if (!device->WriteRam(command.address, command.bytes)) answer = "error outside the RAM window";
          break;
        case ControlCommand::kHoldingRegister:
        case ControlCommand::kInputRegister:
        case ControlCommand::kCoil:
        case ControlCommand::kDiscreteInput: {
          static const Device::Table kTables[] = {Device::kHoldingRegisters, Device::kInputRegisters, Device::kCoils,
                                                  Device::kDiscreteInputs};
          const auto table = kTables[command.kind - ControlCommand::kHoldingRegister];
          if (!device->SetTableValue(table, command.address, static_cast<std::uint16_t>(command.value)))
            answer = "error no such register";
          break;
        }
        case ControlCommand::kModuleInput:
          if (!device->SetModuleInput(command.slot, command.input, command.value != 0))
            answer = "error no input " + std::to_string(command.input) + " in slot " + std::to_string(command.slot);
          break;
        case ControlCommand::kModuleAnalog:
        case ControlCommand::kModuleCounter:
        case ControlCommand::kModuleTemperature:
        case ControlCommand::kModuleLoadCell: {
          static const ModuleChannel kKinds[] = {kChAi, kChFct, kChTp, kChLc};
          if (!device->SetModuleChannel(command.slot, kKinds[command.kind - ControlCommand::kModuleAnalog], command.input,
                                        command.value))
            answer = "error no such channel " + std::to_string(command.input) + " in slot " + std::to_string(command.slot);
          break;
        }
        case ControlCommand::kIo:
          if (!device->WriteIo(command.address, command.bytes)) answer = "error no running program or outside the I/O image";
          break;
        case ControlCommand::kRestart:
          if (!device->RestartApplication(command.value != 0)) answer = "error no application";
          break;
        case ControlCommand::kState:
          device->SetRunState(static_cast<int>(command.value));
          break;
        case ControlCommand::kDelay:
          faults_.SetDelay(command.code, static_cast<int>(command.value));
          break;
        case ControlCommand::kError:
          faults_.AddError(command.code, !command.hasAddress, command.address, static_cast<std::int32_t>(command.value));
          break;
        case ControlCommand::kNoAnswer:
          faults_.SetNoAnswer(command.code);
          break;
        case ControlCommand::kBusy:
          faults_.SetBusy(command.code, static_cast<int>(command.value));
          break;
      }
    }
  }
  if (options_.log) *options_.log << "control \"" << line.substr(0, 200) << "\": " << answer << "\n";
  return answer;
}

void Server::AcceptControl() {
  for (;;) {
    const int fd = accept4(controlFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (controlClients_.size() >= kMaxConnections) {
      close(fd);
      continue;
    }
    controlClients_.push_back(std::make_unique<ControlClient>());
    controlClients_.back()->fd = fd;
  }
}

void Server::ReadControl(ControlClient& client) {
  char chunk[4096];
  const ssize_t n = recv(client.fd, chunk, sizeof chunk, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    close(client.fd);
    client.fd = -1;
    client.dead = true;
    return;
  }
  std::size_t from = 0;
  const std::size_t size = static_cast<std::size_t>(n);
  while (from < size) {
    const char* end = static_cast<const char*>(std::memchr(chunk + from, '\n', size - from));
    const std::size_t stop = end ? static_cast<std::size_t>(end - chunk) : size;
    // What follows the refusal of an overlong line is still that line, never
    // a command of its own: it is dropped up to its end.
    if (!client.discarding) {
      client.in.append(chunk + from, stop - from);
      if (client.in.size() > kMaxControlLine) {
        client.out += "error line too long\n";
        client.in.clear();
        client.discarding = true;
      }
    }
    from = stop + 1;
    if (!end) break;
    if (client.discarding) {
      client.discarding = false;
      continue;
    }
    std::string line;
    line.swap(client.in);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    client.out += Control(line) + "\n";
  }
  FlushControl(client);
}

void Server::FlushControl(ControlClient& client) {
  while (!client.out.empty()) {
    const ssize_t n = send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      close(client.fd);
      client.fd = -1;
      client.dead = true;
      return;
    }
    client.out.erase(0, static_cast<std::size_t>(n));
  }
}

void Server::LoadDevices() {
  if (options_.stateDir.empty()) return;
  for (auto& device : devices_) {
    const std::string path = StateFile(options_.stateDir, device.Address());
    std::string bytes;
    int osError = 0;
    const std::uint64_t limit = device.StateSizeLimit();
    const TInputFailure failure = ReadOsInputFile(path, bytes, osError, limit);
    // No file is a device never saved. Anything else that is not its state
    // is said whether or not the server logs: the device the user kept comes
    // back fresh, and the next save replaces what stood there.
    if (failure == TInputFailure::Missing) continue;
    std::string why;
    if (failure != TInputFailure::None)
      why = InputFailureText(failure, osError, limit);
    else if (bytes.empty())
      why = "is empty";
    else if (!device.LoadState(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
      why = "is no state of this device";
    if (!why.empty())
      std::cerr << "orv-commserver: the state file " << path << " " << why << "; device " << device.Address()
                << " starts fresh" << std::endl;
  }
}

void Server::SaveDevices() {
  lastSave_ = std::chrono::steady_clock::now();
  if (options_.stateDir.empty()) return;
  for (auto& device : devices_) {
    if (!device.Dirty()) continue;
    device.ClearDirty();
    const std::vector<std::uint8_t> bytes = device.SaveState();
    // Through the replacing writer: a state file is never written through a
    // link at its name, and a reader never sees half of one.
    const std::string path = StateFile(options_.stateDir, device.Address());
    // Below the folder --state-dir named, whose name was judged at the start.
    bool lossy = false;
    TReplacingFile out(FromOsPath(path, &lossy), 0600);
    if (lossy || !out.Stream() || !out.Write(bytes.data(), bytes.size()) || !out.Commit()) {
      // Said once until a save succeeds again: the state is lost at the end.
      if (!unsaved_.count(device.Address()))
        std::cerr << "orv-commserver: cannot write the state file " << path << ": " << std::strerror(out.OsError())
                  << std::endl;
      unsaved_.insert(device.Address());
    } else {
      unsaved_.erase(device.Address());
    }
  }
}

}  // namespace commserver
