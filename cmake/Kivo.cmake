# kivo_sources(<out-var> <dir> [RECURSE]): the C++ sources of a folder.
function(kivo_sources out dir)
  if("RECURSE" IN_LIST ARGN)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  endif()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# kivo_test(<area> LABELS <labels...> LIBS <libs...>):
# one GoogleTest executable per test folder, each test registered with CTest.
function(kivo_test area)
  cmake_parse_arguments(T "" "" "LABELS;LIBS" ${ARGN})
  kivo_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR} RECURSE)
  set(target test_${area})
  add_executable(${target} ${srcs} ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include
                             ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  target_compile_definitions(${target} PRIVATE
    KIVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KIVO_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KIVO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}")
  # Labels go on the folder: list-valued test properties do not survive
  # test discovery. The environment is fixed by the shared test main.
  set_property(DIRECTORY PROPERTY LABELS ${T_LABELS})
  if("threads" IN_LIST T_LABELS)
    add_dependencies(threaded_tests ${target})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()
