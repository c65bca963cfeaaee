# kivo_sources(<out-var> <dir> [RECURSE]): the C++ sources of a folder.
function(kivo_sources out dir)
  if("RECURSE" IN_LIST ARGN)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  endif()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# kivo_test(<area> LABELS <labels...> LIBS <libs...> [ENV <k=v...>]):
# one GoogleTest executable per test folder, each test registered with CTest.
function(kivo_test area)
  cmake_parse_arguments(T "" "" "LABELS;LIBS;ENV" ${ARGN})
  kivo_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR} RECURSE)
  set(target test_${area})
  add_executable(${target} ${srcs})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include
                             ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${target} PRIVATE
    KIVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KIVO_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KIVO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}")
  set(env "TZ=UTC" "LC_ALL=C.UTF-8" "QT_QPA_PLATFORM=offscreen" ${T_ENV})
  if("threads" IN_LIST T_LABELS)
    add_dependencies(threaded_tests ${target})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
  # gtest_discover_tests (CMake 3.25) splits list-valued properties, which
  # would keep only the first label and the first variable; set them on the
  # discovered tests (the list ${target}_TESTS) afterwards instead.
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${props_file}
    "foreach(t IN LISTS ${target}_TESTS)\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${T_LABELS}\" ENVIRONMENT \"${env}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()
