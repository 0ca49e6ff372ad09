# Sources of one subsystem folder: every .cpp directly in it.
function(orv_glob_sources out dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.S)
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

option(ORV_UNITY_TESTS "Compile each test executable's files in batches" ON)

# One test executable per source folder, labelled with the folder's name so
# that `ctest -L <label>` runs one subsystem's tests.
#   orv_add_test_folder(<label> <folder> LIBS <libs...> [ENV <k=v...>] [EXCLUDE <gtest pattern>])
# EXCLUDE leaves tests out of the folder's discovery, for a second discovery
# with a label of its own, so that no test runs twice.
function(orv_add_test_folder label dir)
  cmake_parse_arguments(T "" "EXCLUDE" "LIBS;ENV" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  # Named after the folder: several folders may share one label.
  string(REPLACE "/" "_" _name "test_${dir}")
  add_executable(${_name} ${_srcs})
  target_link_libraries(${_name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${_name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${_name} PRIVATE ORV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  # gtest and gmock are the heaviest headers every test file includes: parse
  # them once per executable, and compile the test files in batches.
  target_precompile_headers(${_name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  if(ORV_UNITY_TESTS)
    # Test fixtures live in anonymous namespaces; within one batch gcc takes
    # the other files of the batch for headers and warns about it needlessly.
    set_target_properties(${_name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${_name} PRIVATE -Wno-subobject-linkage)
  endif()
  set(_filter "")
  if(T_EXCLUDE)
    set(_filter TEST_FILTER "-${T_EXCLUDE}")
  endif()
  gtest_discover_tests(${_name} ${_filter}
    PROPERTIES LABELS ${label} ENVIRONMENT "${T_ENV}"
    DISCOVERY_TIMEOUT 60)
endfunction()
