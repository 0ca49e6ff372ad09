# The files of folder `dir` that match the patterns after it (file(GLOB),
# checked again at each build). The folder's name is taken as it stands: a
# user's clone below "Backups [2026]" or "a*b" would otherwise be a pattern
# too, and find no file, or another folder's. A relative `dir` is below the
# current source folder, whose name is taken as it stands as well.
function(orv_glob out dir)
  get_filename_component(_folder "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "([[*?])" "[\\1]" _folder "${_folder}")
  set(_patterns "")
  foreach(_pattern IN LISTS ARGN)
    list(APPEND _patterns "${_folder}/${_pattern}")
  endforeach()
  file(GLOB _found CONFIGURE_DEPENDS ${_patterns})
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# Sources of one subsystem folder: every .cpp directly in it.
function(orv_glob_sources out dir)
  orv_glob(_srcs "${dir}" *.cpp *.S)
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# A target that only hosts a precompiled header other targets take with
# REUSE_FROM: `kind` STATIC or EXECUTABLE (what its consumers are compiled
# as: -fPIC for a library, and for executables linking Qt, which asks for
# it), made once however often it is asked for.
#   orv_pch_host(<name> <kind> HEADERS <headers...> [LIBS <libs...>] [OPTIONS <options...>])
function(orv_pch_host name kind)
  if(TARGET ${name})
    return()
  endif()
  cmake_parse_arguments(H "" "" "HEADERS;LIBS;OPTIONS" ${ARGN})
  set(_src ${CMAKE_BINARY_DIR}/generated/${name}.cpp)
  if(NOT EXISTS ${_src})
    file(WRITE ${_src} "// Only a precompiled header is made from this target.\n")
  endif()
  if(kind STREQUAL "STATIC")
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${_src})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${_src})
  endif()
  if(H_LIBS)
    target_link_libraries(${name} PRIVATE ${H_LIBS})
  endif()
  target_precompile_headers(${name} PRIVATE ${H_HEADERS})
  if(H_OPTIONS)
    target_compile_options(${name} PRIVATE ${H_OPTIONS})
  endif()
endfunction()

# The one precompiled gtest/gmock header the test executables share: each
# building its own cost about 8 CPU-seconds and 115 MB apiece. Qt's targets
# ask for -fPIC where an executable would have -fPIE, and a precompiled
# header serves only code compiled with the same one (and the same
# optimisation).
function(orv_test_pch)
  orv_pch_host(orv_test_pch EXECUTABLE HEADERS <gtest/gtest.h> <gmock/gmock.h>
               LIBS GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads
               OPTIONS -fPIC ${ORV_TEST_OPTIMIZE})
endfunction()

# The same for the window's test programs, with Qt's widget headers, which
# each of their batches otherwise parses again (a quarter to a third of a
# batch's compile). Its host takes the window's library alone, without Qt's
# test library: a definition it made that a consumer lacks would void the
# header.
function(orv_test_gui_pch)
  orv_pch_host(orv_test_gui_pch EXECUTABLE HEADERS <gtest/gtest.h> <gmock/gmock.h> <QtWidgets>
               LIBS orv_gui GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads
               OPTIONS -fPIC ${ORV_TEST_OPTIMIZE})
endfunction()

# The standard headers the libraries' files include, parsed once for all of
# them: a file of the kernel or the model spends about a third of its compile
# in them. GCC takes a precompiled header into a file compiled with further
# definitions (Boost's, Lua's) as long as the header does not use them; the
# host therefore defines nothing of its own. Clang refuses such a file, so its
# builds (the fuzz targets) parse the headers in each file as before.
function(orv_src_pch target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  orv_pch_host(orv_src_pch STATIC HEADERS
    <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <functional> <map> <memory> <mutex> <optional> <ostream> <set> <stdexcept> <string>
    <string_view> <system_error> <unordered_map> <utility> <vector>)
  target_precompile_headers(${target} REUSE_FROM orv_src_pch)
endfunction()

# The test programs' own files are compiled for a quick build, not for quick
# code: what a test exercises is the libraries', built as the program is, and
# what runs in a test file is gtest's expansion of its checks. At -O2 those
# files cost over a third of a cold build's compile time (a test batch takes
# about 35% less at -Og) and make no test faster by anything it measures; the
# benchmarks, which do measure, keep the build's own flags. -Og, not -O0: a
# table of a few thousand cases still runs at a compiled speed.
set(ORV_TEST_OPTIMIZE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
# Under the sanitizers the same holds of UBSan: it judges the program's
# arithmetic, casts and calls, which the libraries' files hold, and in the
# test files it instruments gtest's expansions, at nearly half their
# compile (a batch of the compiler's device tests: 31 s, 23 s without it).
# AddressSanitizer stays on them, as their memory is the program's heap.
if(ORV_SANITIZE)
  list(APPEND ORV_TEST_OPTIMIZE -fno-sanitize=undefined)
endif()

option(ORV_UNITY_TESTS "Compile each test executable's files in batches" ON)

# The test files of <files...> that define a test whose Suite.Name one of
# the positive patterns of the gtest filter <filter> matches, and the files
# that define no test. A pattern's exclusions are not applied: a file kept
# for nothing costs its compile, one left out would lose a test.
function(orv_files_of_filter out filter)
  string(REGEX REPLACE "-.*$" "" _positive "${filter}")
  string(REPLACE ":" ";" _patterns "${_positive}")
  set(_regexes "")
  foreach(_p IN LISTS _patterns)
    if(_p STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "([][+.^$(){}|\\])" "\\\\\\1" _r "${_p}")
    string(REPLACE "*" ".*" _r "${_r}")
    string(REPLACE "?" "." _r "${_r}")
    list(APPEND _regexes "^${_r}$")
  endforeach()
  set(_kept "")
  foreach(_f IN LISTS ARGN)
    file(STRINGS "${_f}" _defs REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST)[ \t]*\\(")
    if(NOT _defs)
      list(APPEND _kept "${_f}")
      continue()
    endif()
    foreach(_d IN LISTS _defs)
      set(_hit FALSE)
      if(_d MATCHES "^[^(]*\\([ \t]*([A-Za-z0-9_]+)[ \t]*,[ \t]*([A-Za-z0-9_]+)")
        set(_full "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
      else()
        # A name on the next line: kept.
        set(_hit TRUE)
      endif()
      foreach(_r IN LISTS _regexes)
        if(NOT _hit AND _full MATCHES "${_r}")
          set(_hit TRUE)
          break()
        endif()
      endforeach()
      if(_hit)
        list(APPEND _kept "${_f}")
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} ${_kept} PARENT_SCOPE)
endfunction()

# One test executable per source folder, labelled with the folder's name so
# that `ctest -L <label>` runs one subsystem's tests.
#   orv_add_test_folder(<label> <folder> LIBS <libs...> [ENV <k=v...>] [EXCLUDE <gtest pattern>]
#                       [SANITIZED_EXCLUDE <gtest pattern>] [WHOLE_SHARDS <n>])
# EXCLUDE leaves tests out of the folder's discovery, for a second discovery
# with a label of its own, so that no test runs twice.
# Each test runs in a process of its own, and once more all of them in one
# process (the entry whole.<executable>, label whole), so that a test that
# leaves state behind for the next fails. A program whose tests take minutes
# in a row runs that entry in WHOLE_SHARDS processes instead (gtest's own
# sharding, whole.<executable>.<n>), each one process for its share, so that
# on a small loaded machine none outlasts its time-out.
function(orv_add_test_folder label dir)
  cmake_parse_arguments(T "" "EXCLUDE;SANITIZED_EXCLUDE;WHOLE_SHARDS" "LIBS;ENV" ${ARGN})
  orv_glob(_srcs "${dir}" *.cpp)
  if(NOT _srcs)
    return()
  endif()
  # Named after the folder: several folders may share one label.
  string(REPLACE "/" "_" _name "test_${dir}")
  set(_walk_filter "")
  # A program built for a few of its tests (ORV_BUILT_FOR_<program>, a
  # gtest filter) compiles only the files that hold one of them, and those
  # that hold no test at all (the support): the sanitizers' build of the
  # window's largest program, and the road's build of a clone below a
  # desktop's folder names, which runs two of its suites there.
  set(_built_for "${ORV_BUILT_FOR_${_name}}")
  if(NOT ORV_GUI_TESTS AND "orv_gui" IN_LIST T_LIBS AND _name IN_LIST ORV_SANITIZED_GUI_TESTS)
    # Built with the rest; a filter names the tests its whole entry runs.
    set(_walk_filter "${ORV_SANITIZED_FILTER_${_name}}")
    if(_walk_filter AND NOT _built_for)
      set(_built_for "${_walk_filter}")
    endif()
  endif()
  if(_built_for)
    orv_files_of_filter(_srcs "${_built_for}" ${_srcs})
  endif()
  add_executable(${_name} ${_srcs})
  if(NOT ORV_GUI_TESTS AND "orv_gui" IN_LIST T_LIBS)
    if(_name IN_LIST ORV_SANITIZED_GUI_TESTS)
    else()
      # Built and its tests listed only when asked for by name (docs/testing.md).
      set_target_properties(${_name} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endif()
  target_link_libraries(${_name} PRIVATE ${T_LIBS} orv_test_main GTest::gmock Threads::Threads)
  target_include_directories(${_name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${_name} PRIVATE ORV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  # The shipped device-family files as the build completes them from the memory map.
  target_compile_definitions(${_name} PRIVATE ORV_DEVICE_FILES_DIR="${ORV_DEVICE_FILES_DIR}")
  # gtest and gmock are the heaviest headers every test file includes: parse
  # them once for all test executables, and compile the test files in batches.
  if("orv_gui" IN_LIST T_LIBS)
    orv_test_gui_pch()
    target_precompile_headers(${_name} REUSE_FROM orv_test_gui_pch)
  else()
    orv_test_pch()
    target_precompile_headers(${_name} REUSE_FROM orv_test_pch)
  endif()
  # A shared header that does not match a test's flags is parsed again,
  # silently: say so instead.
  target_compile_options(${_name} PRIVATE -Winvalid-pch -fPIC ${ORV_TEST_OPTIMIZE})
  if(ORV_UNITY_TESTS)
    # Test fixtures live in anonymous namespaces; within one batch gcc takes
    # the other files of the batch for headers and warns about it needlessly.
    set_target_properties(${_name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${_name} PRIVATE -Wno-subobject-linkage)
  endif()
  set(_filter "")
  set(_whole_filter "")
  if(T_EXCLUDE)
    set(_filter TEST_FILTER "-${T_EXCLUDE}")
    set(_whole_filter "--gtest_filter=-${T_EXCLUDE}")
  endif()
  if(ORV_SANITIZE AND T_SANITIZED_EXCLUDE)
    # Tests that run the code others of the program already ran under the
    # sanitizers, on other data: the whole entries there leave them out.
    if(T_EXCLUDE)
      set(_whole_filter "--gtest_filter=-${T_EXCLUDE}:${T_SANITIZED_EXCLUDE}")
    else()
      set(_whole_filter "--gtest_filter=-${T_SANITIZED_EXCLUDE}")
    endif()
  endif()
  gtest_discover_tests(${_name} ${_filter}
    PROPERTIES LABELS ${label} ENVIRONMENT "${T_ENV}"
    DISCOVERY_TIMEOUT 60)
  if(_walk_filter)
    # A few of its tests, in one process, each walk of the tree pumping at
    # every step: a handler that would change the tree under a walk runs
    # there at once, under the sanitizers.
    orv_add_whole_test(${_name} "--gtest_filter=${_walk_filter}" "${T_ENV};ORV_TEST_WALK_PUMP=1")
  else()
    # The sanitizers' build runs this program's whole entries too, the same
    # tests in the same order (but those SANITIZED_EXCLUDE leaves out, which
    # run the code of the ones it keeps on other data): a test that leaves
    # state behind for the next fails there. ./test.sh runs them in that
    # build alone (label whole_sanitized), each of the program's tests still
    # running alone here.
    set(_sanitized "")
    if(NOT "orv_gui" IN_LIST T_LIBS)
      set(_sanitized SANITIZED)
    endif()
    set(_shards 1)
    if(T_WHOLE_SHARDS)
      set(_shards ${T_WHOLE_SHARDS})
    endif()
    orv_add_whole_tests(${_name} "${_whole_filter}" "${T_ENV}" ${_shards} ${_sanitized})
  endif()
endfunction()

# The entries that run `target`'s tests (those `filter` picks, every one when
# empty) in one process, whole.<target>[.<suffix>], or in `shards` processes
# when above 1, whole.<target>[.<suffix>].0 to .<shards - 1>: gtest's own
# sharding hands each test to one of them, so that none is lost or run twice
# however many there are. SANITIZED: the sanitizers' build runs the same
# entries, and ./test.sh runs them in that build alone (label
# whole_sanitized).
#   orv_add_whole_tests(<target> <gtest filter option or ""> <environment or ""> <shards>
#                       [SANITIZED] [SUFFIX <suffix>])
function(orv_add_whole_tests target filter env shards)
  cmake_parse_arguments(W "SANITIZED" "SUFFIX" "" ${ARGN})
  set(_base "")
  if(W_SUFFIX)
    set(_base "${W_SUFFIX}")
  endif()
  set(_names "")
  if(shards GREATER 1)
    math(EXPR _last "${shards} - 1")
    foreach(_shard RANGE ${_last})
      if(_base)
        set(_suffix ${_base}.${_shard})
      else()
        set(_suffix ${_shard})
      endif()
      orv_add_whole_test(${target} "${filter}"
        "${env};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${_shard}" ${_suffix})
      list(APPEND _names whole.${target}.${_suffix})
    endforeach()
  elseif(_base)
    orv_add_whole_test(${target} "${filter}" "${env}" ${_base})
    list(APPEND _names whole.${target}.${_base})
  else()
    orv_add_whole_test(${target} "${filter}" "${env}")
    list(APPEND _names whole.${target})
  endif()
  if(W_SANITIZED AND NOT ORV_SANITIZE)
    foreach(_t IN LISTS _names)
      # A program left out of the build has no entries.
      if(TEST ${_t})
        set_property(TEST ${_t} APPEND PROPERTY LABELS whole_sanitized)
      endif()
    endforeach()
  endif()
endfunction()

# The entries that run `target`'s cross tests (Cross*), whole.<target>.cross
# or, in `shards` processes, whole.<target>.cross.<n>. The sanitizers' build
# runs them too for a program without the window (WINDOW: one with it).
#   orv_add_cross_whole_test(<target> <shards> [WINDOW] [ENV <variable=value>...])
function(orv_add_cross_whole_test target shards)
  cmake_parse_arguments(C "WINDOW" "" "ENV" ${ARGN})
  set(_sanitized SANITIZED)
  if(C_WINDOW)
    set(_sanitized "")
  endif()
  orv_add_whole_tests(${target} "--gtest_filter=Cross*" "${C_ENV}" ${shards} ${_sanitized} SUFFIX cross)
endfunction()

# The entry that runs `target`'s tests (those `filter` picks, every one when
# empty) in one process. It starts early, beside the single tests: it is the
# longest entry of its executable.
#   orv_add_whole_test(<target> <gtest filter option or ""> <environment or ""> [<name suffix>])
function(orv_add_whole_test target filter env)
  # A program left out of the build has no entry that would find it missing.
  get_target_property(_by_name ${target} EXCLUDE_FROM_ALL)
  if(_by_name)
    return()
  endif()
  set(_name whole.${target})
  if(ARGC GREATER 3)
    set(_name ${_name}.${ARGV3})
  endif()
  add_test(NAME ${_name} COMMAND ${target} --gtest_brief=1 ${filter})
  set_tests_properties(${_name} PROPERTIES LABELS whole TIMEOUT 600 COST 10000)
  if(env)
    set_tests_properties(${_name} PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()

# The source folders in their layer order, bottom first (src/LAYERS, which
# scripts/check-layers.sh holds the includes to).
function(orv_read_layers out file)
  file(STRINGS ${file} _lines)
  set(_layers "")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "#.*" "" _line "${_line}")
    string(STRIP "${_line}" _line)
    if(_line)
      list(APPEND _layers ${_line})
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  set(${out} ${_layers} PARENT_SCOPE)
endfunction()

# The library of a layer folder: orv_ and the folder with '_' for '/'
# (orv_compiler_st); the model base's is orv_model_base, orv_model being the
# whole model's.
function(orv_layer_library out dir)
  if(dir STREQUAL "model")
    set(${out} orv_model_base PARENT_SCOPE)
  else()
    string(REPLACE "/" "_" _name "orv_${dir}")
    set(${out} ${_name} PARENT_SCOPE)
  endif()
endfunction()

# Every layer library is also linked on its own, whole, as a shared object
# that must find each symbol it uses in the folders it names. Not under the
# sanitizers: their run-time symbols are the program's to resolve.
if(NOT ORV_SANITIZE AND NOT ORV_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
  set(ORV_LAYER_LINK_CHECKS ON)
endif()

# One folder's static library, linking the libraries of the folders it builds
# on, which must lie below it in ORV_LAYERS: a call that reaches up finds no
# definition, and the folder's link check fails.
#   orv_layer(<folder> [SOURCES <more...>] [DEPS <folders...>] [LIBS <outside libraries...>])
function(orv_layer dir)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  list(FIND ORV_LAYERS ${dir} _rank)
  if(_rank EQUAL -1)
    message(FATAL_ERROR "src/${dir} is not in src/LAYERS")
  endif()
  set(_deps "")
  foreach(_d IN LISTS L_DEPS)
    list(FIND ORV_LAYERS ${_d} _r)
    if(_r EQUAL -1 OR NOT _r LESS _rank)
      message(FATAL_ERROR "src/${dir} may build only on folders below it in src/LAYERS, not on ${_d}")
    endif()
    orv_layer_library(_lib ${_d})
    list(APPEND _deps ${_lib})
  endforeach()
  orv_layer_library(_name ${dir})
  orv_glob_sources(_srcs ${dir})
  add_library(${_name} STATIC ${_srcs} ${L_SOURCES})
  target_include_directories(${_name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  orv_src_pch(${_name})
  target_link_libraries(${_name} PUBLIC ${_deps} ${L_LIBS})
  if(ORV_LAYER_LINK_CHECKS)
    set(_empty ${CMAKE_BINARY_DIR}/generated/layer_link_check.cpp)
    if(NOT EXISTS ${_empty})
      file(WRITE ${_empty} "// The layer link checks link their library whole; they add nothing of their own.\n")
    endif()
    add_library(${_name}_link_check SHARED ${_empty})
    target_link_libraries(${_name}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_name}>")
    target_link_options(${_name}_link_check PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()

# `stage`: everything the staged program loads or runs, and nothing else
# (./run.sh builds it). It is gathered from what the folders define instead of
# listed, so that a program, module or staged file added under one of them is
# staged without anyone remembering to: every executable, loadable module and
# custom target of `dirs` and their subfolders that the default build makes.
# Static libraries come in through the programs that link them; the layers'
# link checks (shared objects) prove a layer and ship nothing. A target that
# is built by default but is no part of the product says so with the target
# property ORV_UNSTAGED.
#   orv_add_stage_target(<folders...>)
function(orv_add_stage_target)
  add_custom_target(stage)
  set(_roots "")
  foreach(_d ${ARGN})
    get_filename_component(_abs ${_d} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND _roots ${_abs})
  endforeach()
  set(_dirs ${CMAKE_CURRENT_SOURCE_DIR})
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_sub DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_sub})
    set(_inside FALSE)
    foreach(_root ${_roots})
      cmake_path(IS_PREFIX _root ${_dir} NORMALIZE _in)
      if(_in)
        set(_inside TRUE)
      endif()
    endforeach()
    if(NOT _inside)
      continue()
    endif()
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t ${_targets})
      get_target_property(_type ${_t} TYPE)
      get_target_property(_excluded ${_t} EXCLUDE_FROM_ALL)
      get_target_property(_unstaged ${_t} ORV_UNSTAGED)
      if(_type MATCHES "^(EXECUTABLE|MODULE_LIBRARY|UTILITY)$" AND NOT _excluded AND NOT _unstaged)
        add_dependencies(stage ${_t})
      endif()
    endforeach()
  endwhile()
endfunction()
