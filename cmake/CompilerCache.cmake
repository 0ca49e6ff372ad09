# The compiler cache as every build of the tree uses it (ccache, when it is
# installed), set as the compiler launchers of the including folder. Kept
# apart so that the test of its hits across clones builds with these very
# settings (tests/scripts/compiler_cache_test.sh).
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers only hit the cache with these sloppiness settings.
  # Paths below the sources are hashed as relative ones and the build folder
  # is not hashed, so that a second build folder beside the first (the stage
  # check's) takes the first one's objects.
  # ccache expands $NAME in its settings and has no escape for a dollar, so a
  # clone below a folder named "$HOME" would get a base that matches nothing
  # and hit nothing: the base is then the nearest folder above it without a
  # dollar. Paths are made relative to the compile's folder, not to the base,
  # so they hash the same.
  # The compile's folder (ninja compiles in the top build folder) is named
  # as CMake names it, in PWD, which the compiler and ccache take when it is
  # the same folder: a clone CMake is given through a link
  # (scripts/cmake-folder.sh) compiles in the clone's real folder, outside
  # the base, and the compiler writes that folder into what ccache hashes
  # for the debug information. Every object, and the precompiled headers
  # with them, then missed the objects of a clone anywhere else.
  set(_ccache_base "${PROJECT_SOURCE_DIR}")
  while(_ccache_base MATCHES "[$]" AND NOT _ccache_base STREQUAL "/")
    get_filename_component(_ccache_base "${_ccache_base}" DIRECTORY)
  endwhile()
  set(_ccache ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${_ccache_base} CCACHE_NOHASHDIR=1 PWD=${CMAKE_BINARY_DIR}
      ${CCACHE_PROGRAM})
  # An object taken from the cache carries the compile folder of the clone
  # that filled it, which the folder is not hashed for: gdb and the
  # sanitizers' reports then read another clone's sources, or none once it
  # is gone. Named as the build folder itself, it is the same in every
  # clone, and the sources' names, relative to it, lead into the clone the
  # program was built in.
  add_compile_options(-fdebug-prefix-map=${CMAKE_BINARY_DIR}=.)
  set(CMAKE_C_COMPILER_LAUNCHER ${_ccache})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_ccache})
endif()
