# The compiler cache as every build of the tree uses it (ccache, when it is
# installed), set as the compiler launchers of the including folder. Kept
# apart so that the test of its hits across clones builds with these very
# settings (tests/scripts/compiler_cache_test.sh).
find_program(CCACHE_PROGRAM ccache)
# The folder the launcher's compiles cache in, as ccache resolves it here
# (CCACHE_DIR, its configuration, XDG_CACHE_HOME, HOME), tried at every
# configure: a HOME that cannot be written (a CI job under a uid without
# one, a read-only root) or that names no whole path failed every compile
# of the build, or put the cache below the compile's folder. Where it cannot
# be written the build goes without the launcher, saying so in one line.
# ORV_CCACHE_DIR is the folder the launcher uses, empty without one.
set(ORV_CCACHE_DIR "")
if(CCACHE_PROGRAM)
  # Whether the folder $dir can be made and written; the reason in $out otherwise.
  function(_orv_ccache_unwritable out dir)
    if(NOT IS_ABSOLUTE "${dir}")
      set(${out} "names no whole path" PARENT_SCOPE)
      return()
    endif()
    # Made and written as the compiles would, the system's reason kept.
    string(RANDOM LENGTH 12 _tag)
    execute_process(COMMAND sh -c "mkdir -p -- \"$1\" && : > \"$1/.orvanta-probe-$2\" && rm -f -- \"$1/.orvanta-probe-$2\""
                            sh "${dir}" "${_tag}"
                    RESULT_VARIABLE _made ERROR_VARIABLE _why OUTPUT_QUIET)
    if(NOT _made EQUAL 0)
      # The shell's last words are the system's reason ("Read-only file system").
      string(REGEX REPLACE "[\r\n]+$" "" _why "${_why}")
      string(REGEX REPLACE "^.*: " "" _why "${_why}")
      set(${out} "cannot be made or written (${_why})" PARENT_SCOPE)
      return()
    endif()
    set(${out} "" PARENT_SCOPE)
  endfunction()
  execute_process(COMMAND ${CCACHE_PROGRAM} -k cache_dir OUTPUT_VARIABLE _ccache_dir
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  _orv_ccache_unwritable(_ccache_why "${_ccache_dir}")
  if(NOT _ccache_why)
    # Its temporary folder is the cache's own: its default below
    # XDG_RUNTIME_DIR goes with the session that configured, and a later
    # build from cron or ssh failed every compile there.
    _orv_ccache_unwritable(_ccache_why "${_ccache_dir}/tmp")
  endif()
  if(_ccache_why)
    message(NOTICE "Compiling without ccache: its cache folder \"${_ccache_dir}\" ${_ccache_why}; "
                   "set CCACHE_DIR to a folder of yours that can be written to cache the compiles")
  else()
    set(ORV_CCACHE_DIR "${_ccache_dir}")
  endif()
endif()
if(ORV_CCACHE_DIR)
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
  # The folders tried above, whatever the build's own environment says.
  set(_ccache ${CMAKE_COMMAND} -E env
      CCACHE_DIR=${ORV_CCACHE_DIR} CCACHE_TEMPDIR=${ORV_CCACHE_DIR}/tmp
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
