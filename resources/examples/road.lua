-- The road without hardware, run by the program hidden:
--   orv-commserver --port 4500 &
--   orvanta -g -S road.lua
-- A copy of the example project beside this script is opened, built with the
-- ARM cross toolchain, downloaded to the device the communication server
-- models, started, and its clock set; each command's answer is printed (0 is
-- done) and the program ends after the last one, with exit status 0 when
-- every command was done and 1 when one failed.
--
-- The road goes through the environment's communication server, not the
-- example's own: 127.0.0.1:4500 unless the environment says otherwise, and
-- `orvanta -g -p <port> -S road.lua` points it at another port.

-- On the program's standard output: a hidden program shows no script window.
local function say(text)
  io.stdout:write(text, "\n")
  io.stdout:flush()
end

local bin = orv.getEnvBinDirectory()
local example = bin .. "examples/Plant.dpk"

-- The copy is worked on in a folder of its own (the project's files go
-- beside it), so that a run never touches the shipped example or what an
-- earlier run left.
local base = (os.getenv("TMPDIR") or "/tmp") .. "/orvanta-road-" .. os.date("%Y%m%d-%H%M%S")
-- The program reads every name as UTF-8; a folder named in another
-- encoding (a locale that is not UTF-8) would be another folder to it.
if not utf8.len(base) then
  error("road stopped: the folder name " .. base .. " is not UTF-8; set TMPDIR to a folder whose name is", 0)
end
local EEXIST = 17
local folder = base
for n = 2, 100 do
  -- Made by the program itself: a path is never handed to a shell.
  local err = orv.makeFolder(folder)
  if err == 0 then break end
  if err ~= EEXIST or n == 100 then
    error(string.format("road stopped: the working folder %s cannot be made (error %d)", folder, err), 0)
  end
  say("folder " .. folder .. " is taken; trying " .. base .. "-" .. n)
  folder = base .. "-" .. n
end
local copy = folder .. "/Plant.dpk"
say("working copy " .. copy)
do
  local from = assert(io.open(example, "rb"))
  local to = assert(io.open(copy, "wb"))
  local data = assert(from:read("a"))
  from:close()
  -- A full disk or a file-size limit shows at the write or at the close's
  -- flush; a copy cut short would be taken for a damaged project.
  local written, writeError = to:write(data)
  local closed, closeError = to:close()
  if not (written and closed) then
    error(string.format("road stopped: the working copy %s cannot be written (%s)", copy, writeError or closeError), 0)
  end
end

local failed = 0
-- A command the program's own end cut short (Ctrl-C, SIGTERM) did not fail:
-- the road stops there and the ending decides the exit status.
local CUT_BY_ENDING = 39404
-- The script's wait for a command ran out; the command still runs.
local NO_ANSWER_IN_TIME = -1
local ending = false
local function answer(name, result)
  say(string.format("%s %d", name, result))
  if result == CUT_BY_ENDING then
    ending = true
  elseif result ~= 0 then
    failed = failed + 1
  end
  return result
end

if answer("MaLoadProject", orv.fireCommandString("MaLoadProject", copy)) == 0 then
  answer("MaEnvCommAlways", orv.fireCommandString("MaEnvCommAlways", "1"))
  local err, host, port = orv.getCommServerParms()
  if err == 0 then say(string.format("communication server %s:%s", host, port)) end
  for _, name in ipairs({"MaCompileApp", "MaConnect", "MaLoadApp", "MaActiveCtrl"}) do
    local result = orv.fireCommand(name)
    if result == NO_ANSWER_IN_TIME then
      -- The command goes on past the script's wait (a build whose tool or
      -- runner hangs): the next command waits for its end, when the program
      -- says how it ended (a time-out names the runner and the batch), so
      -- that the road's close does not cut it short unsaid.
      say(name .. " goes on past the script's wait; waiting for its end")
      for _ = 1, 4 do
        if orv.fireCommand("MaPrjValidate") ~= NO_ANSWER_IN_TIME then break end
      end
    end
    if answer(name, result) ~= 0 then break end
  end
  -- A hidden program has nobody to ask whether to set the clock: "1" is the answer.
  if failed == 0 and not ending then answer("MaDeviceSetClock", orv.fireCommandString("MaDeviceSetClock", "1")) end
end
if ending then
  say("road cut short: the program is ending")
  return
end
say(failed == 0 and "road done" or string.format("road stopped: %d command(s) failed", failed))
-- The exit status tells a shell or a CI job how the road went.
orv.fireCommandInt("MaCloseApp", failed == 0 and 0 or 1)
