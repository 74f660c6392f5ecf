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
  add_executable(${name} ${sources} "${PROJECT_SOURCE_DIR}/tests/support/LsanSuppressions.cpp"
                 "${PROJECT_SOURCE_DIR}/tests/support/IsolatedRegistry.cpp")
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  # Tests build their fixtures with designated initializers that name only the fields that matter.
  target_compile_options(${name} PRIVATE -Wno-missing-field-initializers)
  # The test bodies are many and small and run once: in a debug build, optimising them costs more
  # compile time than it saves (the code under test keeps its own optimisation).
  target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0>)
  # Test files are full of small local fixtures of the same names; they compile one by one.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tevaro_testsupport GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
