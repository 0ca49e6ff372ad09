# Lua 5.3 in its 32-bit form (32-bit integers, single-precision floats), the
# numbers the plant scripts were written for; Debian's liblua5.3-dev is built
# for 64 bits, so the library is built here from Debian's own source package,
# which scripts/deps.sh fetches into .deps/lua5.3/.
#
# Compiled as C++: a Lua error then unwinds by exception instead of longjmp,
# so the destructors of the host's C functions run when a script fails.
set(ORV_LUA_TARBALL_DIR "${PROJECT_SOURCE_DIR}/.deps/lua5.3" CACHE PATH "Folder holding lua5.3's .orig tarball")
orv_glob(_lua_tarballs "${ORV_LUA_TARBALL_DIR}" "lua5.3_*.orig.tar.gz")
if(NOT _lua_tarballs)
  message(FATAL_ERROR "Lua 5.3 source not found in ${ORV_LUA_TARBALL_DIR}: run scripts/deps.sh")
endif()
list(GET _lua_tarballs 0 _lua_tarball)
set(_lua_unpack "${CMAKE_BINARY_DIR}/lua5.3")
# A folder marked unpacked that holds no source (an unpacking that gave
# nothing, under an earlier build) is unpacked again rather than trusted.
# Looked at when configuring only: the build's own folder changes under it.
string(REGEX REPLACE "([[*?])" "[\\1]" _lua_unpack_glob "${_lua_unpack}")
file(GLOB _lua_dirs "${_lua_unpack_glob}/lua-5.3*/src/lapi.c")
if(NOT _lua_dirs OR NOT EXISTS "${_lua_unpack}/.unpacked" OR "${_lua_tarball}" IS_NEWER_THAN "${_lua_unpack}/.unpacked")
  file(REMOVE_RECURSE "${_lua_unpack}")
  file(MAKE_DIRECTORY "${_lua_unpack}")
  # libarchive converts the archive's name through the locale's character
  # set: in the POSIX locale (cron, a bare container, env -i) a name with a
  # letter outside ASCII opens nothing and file(ARCHIVE_EXTRACT) still ends
  # well. Unpacked in a UTF-8 locale, which every Debian system has.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${CMAKE_COMMAND} -E tar xf "${_lua_tarball}"
                  WORKING_DIRECTORY "${_lua_unpack}" RESULT_VARIABLE _lua_untar ERROR_VARIABLE _lua_untar_err)
  file(GLOB _lua_dirs "${_lua_unpack_glob}/lua-5.3*/src/lapi.c")
  if(NOT _lua_untar EQUAL 0 OR NOT _lua_dirs)
    file(REMOVE_RECURSE "${_lua_unpack}")
    string(STRIP "${_lua_untar_err}" _lua_untar_err)
    message(FATAL_ERROR "Unpacking the Lua 5.3 source ${_lua_tarball} into ${_lua_unpack} gave no Lua source "
                        "(cmake -E tar: status ${_lua_untar} ${_lua_untar_err}); fetch it again: remove "
                        "${ORV_LUA_TARBALL_DIR} and run scripts/deps.sh")
  endif()
  file(TOUCH "${_lua_unpack}/.unpacked")
endif()
list(GET _lua_dirs 0 _lua_dir)
get_filename_component(_lua_dir "${_lua_dir}" DIRECTORY)
get_filename_component(_lua_dir "${_lua_dir}" DIRECTORY)
set(ORV_LUA_INCLUDE_DIR "${_lua_dir}/src")

set(_lua_core lapi lcode lctype ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser lstate lstring
    ltable ltm lundump lvm lzio lauxlib lbaselib lbitlib lcorolib ldblib liolib lmathlib loslib lstrlib ltablib
    lutf8lib loadlib linit)
set(_lua_srcs "")
foreach(_f IN LISTS _lua_core)
  list(APPEND _lua_srcs "${ORV_LUA_INCLUDE_DIR}/${_f}.c")
endforeach()
# Lua's own arithmetic wraps a signed integer on overflow by design (an
# index past math.maxinteger, a level of math.mininteger): -fwrapv makes
# that the defined behaviour it is taken for, and the sanitizer builds,
# which check signed overflow everywhere else, leave these sources to it.
set(_lua_options -w -fwrapv)
if(ORV_SANITIZE OR ORV_FUZZ)
  list(APPEND _lua_options -fno-sanitize=signed-integer-overflow)
endif()
set_source_files_properties(${_lua_srcs} PROPERTIES LANGUAGE CXX COMPILE_OPTIONS "${_lua_options}")
add_library(orv_lua53 STATIC ${_lua_srcs})
set_target_properties(orv_lua53 PROPERTIES LINKER_LANGUAGE CXX)
target_compile_definitions(orv_lua53 PUBLIC LUA_32BITS LUA_USE_POSIX)
# The sources include their own headers; the host includes them as <lua.h>.
target_include_directories(orv_lua53 SYSTEM PUBLIC "${ORV_LUA_INCLUDE_DIR}")
target_link_libraries(orv_lua53 PUBLIC ${CMAKE_DL_LIBS} m)

# The numbers must be the 32-bit ones, or every script computes differently.
set(_lua_check "${CMAKE_BINARY_DIR}/lua5.3/check.cpp")
file(WRITE "${_lua_check}" [=[
#include <lua.h>
#include <lauxlib.h>
#include <lualib.h>
#include <cstdio>
int main() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_dostring(L, "return tostring(math.maxinteger) .. ' ' .. tostring(1/3)") != 0) return 2;
  std::printf("%s", lua_tostring(L, -1));
  lua_close(L);
  return 0;
}
]=])
if(NOT ORV_LUA_CHECKED STREQUAL "${_lua_tarball}")
  try_run(_lua_run _lua_compiled SOURCES "${_lua_check}" ${_lua_srcs}
          COMPILE_DEFINITIONS -DLUA_32BITS -DLUA_USE_POSIX -w -x c++
          CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${ORV_LUA_INCLUDE_DIR}"
          LINK_LIBRARIES ${CMAKE_DL_LIBS} m
          COMPILE_OUTPUT_VARIABLE _lua_build_out RUN_OUTPUT_VARIABLE _lua_out)
  if(NOT _lua_compiled)
    message(FATAL_ERROR "Lua 5.3 does not build:\n${_lua_build_out}")
  endif()
  if(NOT _lua_run EQUAL 0 OR NOT _lua_out STREQUAL "2147483647 0.3333333")
    message(FATAL_ERROR "Lua 5.3 is not the 32-bit build: math.maxinteger and 1/3 gave '${_lua_out}'")
  endif()
  set(ORV_LUA_CHECKED "${_lua_tarball}" CACHE INTERNAL "Lua tarball that passed the 32-bit check")
  message(STATUS "Lua 5.3 (32-bit): ${_lua_out}")
endif()
