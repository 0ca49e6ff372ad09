// The script the endings' tables run inside its server client's calls: it
// opens a client to the server on `port` and goes through the calls a
// script waits in, printing each answer. Run again in the background by
// itself (the file `role` then stands), it closes the program (MaCloseApp)
// once the first run is held at the step HELD_STEP names in HELD_FILE: the
// rows whose ending is that close set ENDING=close.
#pragma once

#include <string>

namespace scriptclient {

// One row's folder below `root`, its files, and the steps its client call
// is held at: the call itself, inside the library with the library's object
// in hand (the calls that read the connection's state there), and its return.
struct TRowFiles {
  std::string folder, script, held, out, step, library, returned;
  bool inLibrary = false;
};

inline TRowFiles RowFiles(const std::string& folder, const std::string& call) {
  TRowFiles r;
  r.folder = folder;
  r.script = folder + "client.lua";
  r.held = folder + "held.txt";
  r.out = folder + "out.txt";
  r.step = "client-" + call;
  r.inLibrary = call == "open" || call == "getServerState" || call == "close";
  r.library = r.step + "-in-library";
  r.returned = r.step + "-returned";
  return r;
}

inline std::string ClientScript(int port, const std::string& role) {
  const std::string p = std::to_string(port);
  return "local role, held = [[" + role + "]], os.getenv('HELD_FILE')\n"
         "local mine = io.open(role, 'r')\n"
         "if mine then\n"
         "  mine:close()\n"
         "  local step = os.getenv('HELD_STEP') .. '\\n'\n"
         "  while true do\n"
         "    local f = io.open(held, 'r')\n"
         "    local text = f and f:read('a') or ''\n"
         "    if f then f:close() end\n"
         "    if text:find(step, 1, true) then break end\n"
         "    sleep(10)\n"
         "  end\n"
         "  io.open(role .. '.asked', 'w'):close()\n"
         "  orv.fireCommandInt('MaCloseApp', 0)\n"
         "  return\n"
         "end\n"
         "if os.getenv('ENDING') == 'close' then\n"
         "  io.open(role, 'w'):close()\n"
         "  Scripts.Run('__interactive__', nil, true)\n"
         "end\n"
         "local o = rtwServices.new()\n"
         "print('open ' .. o.open('127.0.0.1', " + p + ", 5000, 5000))\n"
         "local base = o.createDriverBase('mdb-tcp', 'ethernet', 'tcp', '127.0.0.1', " + p + ")\n"
         "local _, created = o.createDriver(base)\n"
         "print('driver ' .. created)\n"
         "o.registerDevice(255)\n"
         "local _, read = o.mdbReadVirtualMemory(255, '0:76')\n"
         "print('read ' .. read)\n"
         "print('state ' .. o.getServerState())\n"
         "print('close ' .. o.close())\n"
         "o.destroy()\n"
         "print('done')\n";
}

}  // namespace scriptclient
