-- A short tour of what a script reaches beyond plain Lua: IEC time values,
-- the communication settings in use, and a user panel that it polls.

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
