# kivo_sources(<out-var> <dir> [RECURSE]): the C++ sources of a folder.
function(kivo_sources out dir)
  if("RECURSE" IN_LIST ARGN)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  endif()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# Product sources compile in unity batches of KIVO_UNITY_BATCH files (0: each
# file alone): parsing Qt's, FFmpeg's and our headers again for every file was
# most of the build. A file's own names (anonymous namespace, statics, macros)
# are seen by the files after it in its batch, so they say whose they are.
# CMake leaves a file with its own COMPILE_OPTIONS (the SIMD members) out of
# the batches; SKIP_UNITY_BUILD_INCLUSION leaves out any other.
set(KIVO_UNITY_BATCH 4 CACHE STRING "product sources per unity batch (0: no batches)")
function(kivo_unity_objects target)
  if(KIVO_UNITY_BATCH GREATER 0)
    kivo_unity_batches(${target} ${KIVO_UNITY_BATCH})
  endif()
endfunction()

# A target's sources compiled <size> to a unit. A class of one file holding a
# type of that file's anonymous namespace (a test derived from its file's own
# fixture) is no fault once the file is included by a unit.
function(kivo_unity_batches target size)
  # Written once the whole tree is read, when the target has all its
  # sources (a deferred call reads variables when it runs: EVAL puts in
  # their values now).
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL kivo_write_unity [[${target}]] ${size})")
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# The units of kivo_unity_batches, as CMake's unity build makes them but
# including each file by its path in the checkout (`src/...`, found through
# the checkout's folder among the include paths), where CMake's own units
# include it by its absolute path. Units then read the same in every clone,
# and so do their compile lines in tools/build.sh's trees (the compiler
# cache sees the checkout as ../source there): the cache serves a clone in
# another folder. A .cpp file with its own COMPILE_OPTIONS,
# COMPILE_DEFINITIONS or INCLUDE_DIRECTORIES (the SIMD members), or with
# SKIP_UNITY_BUILD_INCLUSION, compiles alone.
function(kivo_write_unity target size)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(unit_dir ${binary_dir}/${target}.unity)
  set(batch)
  set(n 0)
  foreach(source ${sources} FLUSH)
    if(NOT source STREQUAL "FLUSH")
      if(NOT IS_ABSOLUTE ${source})
        set(source ${source_dir}/${source})
      endif()
      if(NOT source MATCHES "\\.cpp$")
        continue()
      endif()
      set(alone OFF)
      foreach(p SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
        get_source_file_property(v ${source} TARGET_DIRECTORY ${target} ${p})
        if(v)
          set(alone ON)
        endif()
      endforeach()
      if(alone)
        continue()
      endif()
      list(APPEND batch ${source})
      list(LENGTH batch length)
    endif()
    if(batch AND (source STREQUAL "FLUSH" OR length EQUAL size))
      set(content "/* ${target}: unity unit ${n} (cmake/Kivo.cmake) */\n")
      foreach(file ${batch})
        file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${file})
        string(APPEND content "#include \"${path}\"\n")
      endforeach()
      set(unit ${unit_dir}/unity_${n}.cxx)
      file(CONFIGURE OUTPUT ${unit} CONTENT "${content}")
      set_source_files_properties(${batch} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
      target_sources(${target} PRIVATE ${unit})
      set(batch)
      math(EXPR n "${n} + 1")
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# kivo_library(<name> [SOURCES <files...>] [RECURSE]
#              [EXPORTS <headers...>] [FOUNDATION <header dirs...>]
#              [PUBLIC_LIBS <libs...>] [PRIVATE_LIBS <libs...>])
#
# One subsystem: an object library <name>_objects compiled once, feeding both
# the shared library lib<name>.so and the test programs (which reach the
# internals through the objects, not through the exported surface). Without
# SOURCES the library takes the .cpp files of its own folder (RECURSE: and of
# the folders below).
#
# What the library exports, and what the export check compares it with:
#   EXPORTS <headers>      the public headers (in include/, or the stand-in of
#                          an outside library) that declare the whole exported
#                          surface; everything else is hidden.
#   FOUNDATION <dirs>      a library that other subsystems link in C++ (the
#                          platform core and the foundation services): it keeps
#                          default visibility, because the process-wide objects
#                          must exist once for all of them, and exports no more
#                          than the headers of those folders declare.
# src/ is a private include path; only include/ travels to users of the library.
function(kivo_library name)
  cmake_parse_arguments(L "RECURSE" "" "SOURCES;EXPORTS;FOUNDATION;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT L_SOURCES)
    if(L_RECURSE)
      kivo_sources(L_SOURCES ${CMAKE_CURRENT_SOURCE_DIR} RECURSE)
    else()
      kivo_sources(L_SOURCES ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
  endif()
  set(objects ${name}_objects)
  add_library(${objects} OBJECT ${L_SOURCES})
  target_include_directories(${objects} PUBLIC ${CMAKE_SOURCE_DIR}/include PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${objects} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  if(NOT L_FOUNDATION)
    set_target_properties(${objects} PROPERTIES CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
                          VISIBILITY_INLINES_HIDDEN ON)
  endif()
  kivo_unity_objects(${objects})

  add_library(${name} SHARED)
  target_link_libraries(${name} PRIVATE ${objects} PUBLIC ${L_PUBLIC_LIBS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/include)
  if(L_FOUNDATION)
    # Its interface is its headers under src/.
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  endif()
  # Tests of a hidden library link its objects; a foundation library is
  # linked as the shared library everywhere, so its objects exist once.
  if(NOT L_FOUNDATION)
    set_target_properties(${name} PROPERTIES KIVO_TEST_LINK ${objects})
  endif()

  # The export check: every symbol the library exports must be declared by
  # its public headers (see tools/check_exports.py). Sanitizers add symbols
  # of their own (ODR indicators, type information for their checks), so
  # the check runs on the plain build, the one that ships.
  if(KIVO_SANITIZE)
    return()
  endif()
  if(L_FOUNDATION)
    set(check_args --foundation ${L_FOUNDATION})
  else()
    set(check_args --headers ${L_EXPORTS})
  endif()
  add_test(NAME exports_${name}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_exports.py $<TARGET_FILE:${name}> ${check_args})
  set_tests_properties(exports_${name} PROPERTIES LABELS exports TIMEOUT 60)
endfunction()

# The GoogleTest main and the shared test helpers, built once for all test
# programs. The tree's paths (tests/support/test_paths.h) are compiled into
# testsupport_paths alone; the benchmarks take it too.
function(kivo_test_main)
  if(TARGET kivo_test_main)
    return()
  endif()
  add_library(testsupport_paths OBJECT ${CMAKE_SOURCE_DIR}/tests/support/test_paths.cpp)
  target_include_directories(testsupport_paths PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(testsupport_paths PRIVATE
    KIVO_PATH_SOURCE="${CMAKE_SOURCE_DIR}" KIVO_PATH_BINARY="${CMAKE_BINARY_DIR}"
    KIVO_PATH_FIXTURES="${KIVO_FIXTURE_CACHE}")
  add_library(kivo_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp
              $<TARGET_OBJECTS:testsupport_paths>)
  target_include_directories(kivo_test_main PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(kivo_test_main PUBLIC GTest::gtest GTest::gmock Threads::Threads)
  target_compile_options(kivo_test_main PRIVATE ${KIVO_TEST_OPTIMIZE})
endfunction()

# kivo_test_objects(<name> <sources...>): test helpers that several test
# programs share, compiled once with the test programs' flags into an object
# library; a program takes them with target_link_libraries (its own folder's
# too: kivo_test leaves out of a program what such a library declared before
# it compiles). The programs link the libraries the helpers call.
function(kivo_test_objects name)
  set_property(GLOBAL APPEND PROPERTY KIVO_TEST_OBJECT_SOURCES ${ARGN})
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include
                             ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE GTest::gtest)
  target_compile_options(${name} PRIVATE ${KIVO_TEST_OPTIMIZE})
endfunction()

# kivo_test(<area> LABELS <labels...> LIBS <libs...> [FIXTURE <name>]):
# one GoogleTest executable per test folder, its suites registered with CTest
# (after the CTest fixture's setup test, when one is named).
function(kivo_test area)
  cmake_parse_arguments(T "" "FIXTURE" "LABELS;LIBS" ${ARGN})
  kivo_test_main()
  kivo_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR} RECURSE)
  get_property(shared GLOBAL PROPERTY KIVO_TEST_OBJECT_SOURCES)
  if(shared)
    list(REMOVE_ITEM srcs ${shared})
  endif()
  set(target test_${area})
  add_executable(${target} ${srcs})
  # The libraries' own objects, so tests see their internals.
  set(libs)
  foreach(lib ${T_LIBS})
    set(link ${lib})
    if(TARGET ${lib})
      get_target_property(objects ${lib} KIVO_TEST_LINK)
      if(objects)
        set(link ${objects})
      endif()
    endif()
    list(APPEND libs ${link})
  endforeach()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include
                             ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${libs} kivo_test_main)
  # Tests are compiled for build speed; the code they test keeps the
  # libraries' optimisation, since its objects are shared with them.
  target_compile_options(${target} PRIVATE ${KIVO_TEST_OPTIMIZE})
  set_property(GLOBAL APPEND PROPERTY KIVO_TEST_PROGRAMS ${target})
  # Paths come from support/test_paths.h; the folder's is relative, the
  # same in every clone.
  file(RELATIVE_PATH area ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE KIVO_TEST_AREA="${area}")
  # Labels go on the folder: list-valued test properties do not survive
  # test discovery. The environment is fixed by the shared test main.
  set_property(DIRECTORY PROPERTY LABELS ${T_LABELS})
  if("threads" IN_LIST T_LABELS)
    add_dependencies(threaded_tests ${target})
  endif()
  set(properties TIMEOUT 300)
  if(T_FIXTURE)
    list(APPEND properties FIXTURES_REQUIRED ${T_FIXTURE})
  endif()
  kivo_test_suites(${target} PROPERTIES ${properties})
endfunction()

# Parsing GoogleTest's, Qt's and our headers is most of a test file's compile
# time, so a program's test files are compiled eight to a unit. Each test file
# keeps its names in a namespace of its own; the shared helpers, which define
# what headers declare, are compiled alone as before.
function(kivo_unity_tests)
  get_property(programs GLOBAL PROPERTY KIVO_TEST_PROGRAMS)
  foreach(target ${programs})
    kivo_unity_batches(${target} 8)
    get_target_property(sources ${target} SOURCES)
    set(tests ${sources})
    list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
    foreach(test ${tests})
      get_filename_component(name ${test} NAME_WE)
      file(STRINGS ${test} opened REGEX "^namespace ${name} {$")
      if(NOT opened)
        message(FATAL_ERROR "${test}: open `namespace ${name} {` after the includes")
      endif()
    endforeach()
    list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
    if(sources)
      set_source_files_properties(${sources} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
