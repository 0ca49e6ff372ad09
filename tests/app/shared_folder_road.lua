-- The roads through a project's folder that others may write into, as the
-- program's file tests take them (orvanta_folder_trace.sh,
-- orvanta_file_inventory.sh): open, save, build, tree dump, a panel's
-- export, Save As into the shared folder and into another one where the
-- project goes on (save, build), close, unpack and pack. The folders come
-- from ORV_ROAD_SHARED and ORV_ROAD_OTHER; each command's answer is printed.
local shared = assert(os.getenv("ORV_ROAD_SHARED"), "ORV_ROAD_SHARED names no folder")
local other = assert(os.getenv("ORV_ROAD_OTHER"), "ORV_ROAD_OTHER names no folder")
local function step(name, value)
  local result = value and orv.fireCommandString(name, value) or orv.fireCommand(name)
  io.stdout:write(name, " ", tostring(result), "\n")
  io.stdout:flush()
  return result
end
if step("MaLoadProject", shared .. "/Plant.dpk") == 0 then
  step("MaSaveProject")
  step("MaCompileApp")
  step("MaDumpTree")
  step("MaMDBMonNew")
  step("MaMDBMonExport", shared .. "/Panels.dmf")
  step("MaSaveAsProject", shared .. "/Copy.dpk")
  -- Into a folder of its own, where the project then goes on.
  step("MaSaveAsProject", other .. "/Moved.dpk")
  step("MaSaveProject")
  step("MaCompileApp")
  step("MaCloseProject")
  step("MaUnpackProject", shared .. "/Plant.dpk")
  step("MaPackProject", shared .. "/Plant.lsp")
end
orv.fireCommand("MaCloseApp")
