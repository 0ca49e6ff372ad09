-- A short tour of what a script reaches beyond plain Lua: IEC time values,
-- the communication settings in use, its own connection to the communication
-- server, and a user panel that it polls.

local low, high = orv.getIECSysTime("T#1h30m")
local us, ms, s, m, h, days, sign = orv.decodeToIEC_Time(low, high)
print(string.format("T#1h30m: %d h %d min (pair %d, %d)", h, m, low, high))

local err, host, port = orv.getCommServerParms()
if err == 0 then
  print(string.format("communication server %s:%d", host, port))
else
  print("no communication server selected (message " .. err .. ")")
end

print("project: '" .. orv.getProjectName() .. "'")

-- A connection of the script's own, with a driver for the device at 255.
local client = rtwServices.new()
if err == 0 and client.open(host, tonumber(port) or 0, 15000, 1000) == 0 then
  local base = client.createDriverBase("mdb-tcp", "ethernet", "tcp", host, tonumber(port) or 0)
  local id, code = client.createDriver(base)
  if code == 0 and client.registerDevice(255) == 0 then
    local ident = client.mdbReadVirtualMemory(255, "0:76")
    if ident then print(string.format("device 255: id %04X", ident[29] + ident[30] * 256)) end
  end
  client.close()
else
  print("communication server not reached")
end
client.destroy()

-- The panel stays on screen until closed; a script polls it for input.
local result = openUserPanel("FORM>TEXT=Example,WIDTH=260\n" ..
                             "LABEL>TEXT=Who shall be greeted?\n" ..
                             "EDIT>NAME=who,TEXT=world\n" ..
                             "CHECKBOX>NAME=loud,TEXT=Loudly\n" ..
                             "BUTTON>TEXT=Greet")
if result == 0 then
  local values, clicked = getUserPanelStatus()
  local greeting = "hello, " .. values.who
  if values.loud == "TRUE" then greeting = greeting:upper() end
  print(greeting .. " (last button " .. clicked .. ")")
  closeUserPanel()
end
