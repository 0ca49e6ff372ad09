# Sources of one subsystem folder: every .cpp directly in it.
function(orv_glob_sources out dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.S)
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# One test executable per source folder, labelled with the folder's name so
# that `ctest -L <label>` runs one subsystem's tests.
#   orv_add_test_folder(<label> <folder> LIBS <libs...> [ENV <k=v...>])
function(orv_add_test_folder label dir)
  cmake_parse_arguments(T "" "" "LIBS;ENV" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  string(REPLACE "/" "_" _name "test_${label}")
  add_executable(${_name} ${_srcs})
  target_link_libraries(${_name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${_name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${_name} PRIVATE ORV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${_name}
    PROPERTIES LABELS ${label} ENVIRONMENT "${T_ENV}"
    DISCOVERY_TIMEOUT 60)
endfunction()
