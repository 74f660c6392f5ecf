# One static library per layer or subsystem, built from every source file of its folder, so that a new
# unit only needs its files. A folder's ui/ sub-folder is a library of its own (the widgets of that subsystem).
function(tevaro_layer name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.h")
  set(has_cpp FALSE)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One GoogleTest executable per folder of tests/, registered with ctest test by test.
function(tevaro_tests name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.h")
  if(NOT sources)
    return()
  endif()
  # Helpers that several programs share are compiled once, in object libraries of their own.
  if(TEVARO_SHARED_TEST_SOURCES)
    list(REMOVE_ITEM sources ${TEVARO_SHARED_TEST_SOURCES})
  endif()
  # Test files compile in unity batches as the libraries do (most of a test file's compile time is
  # the Qt, GoogleTest and library templates it instantiates), so names in the anonymous namespaces
  # of one folder's files must differ.
  add_executable(${name} ${sources})
  tevaro_test_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tevaro_test_process tevaro_testsupport GTest::gtest GTest::gtest_main)
  if(TEVARO_SANITIZE)
    # ctest runs the program through this script, which makes a run once more when only the leak checker
    # crashed at its end.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
                          "bash;${PROJECT_SOURCE_DIR}/tests/support/rerun-after-leak-checker-crash.sh")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

function(tevaro_test_options name)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  # Tests build their fixtures with designated initializers that name only the fields that matter.
  target_compile_options(${name} PRIVATE -Wno-missing-field-initializers)
  # The test bodies are many and small and run once: in a debug build, optimising them costs more
  # compile time than it saves (the code under test keeps its own optimisation).
  target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0>)
endfunction()

# Test helpers that several test programs link, compiled once; their files are left out of the folder
# programs that would pick them up otherwise.
function(tevaro_test_objects name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  tevaro_test_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  list(TRANSFORM ARG_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  set(TEVARO_SHARED_TEST_SOURCES ${TEVARO_SHARED_TEST_SOURCES} ${ARG_SOURCES} PARENT_SCOPE)
endfunction()
