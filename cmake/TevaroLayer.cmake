# A clean build spends a third of its time parsing the same standard, Qt and GoogleTest headers in every
# batch. Each kind of target parses them once into a precompiled header that the targets of that kind share.
# A kind holds only what its layer may use (the toolkit no Qt, engine code no widgets), so a precompiled
# header never lets a layer use what it could not include. GCC only: clang refuses a shared header whose
# owner was compiled with other definitions, and the fuzz build is clang's.
set(TEVARO_PCH_STD <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <filesystem> <functional> <map>
    <memory> <mutex> <optional> <string> <vector>)
set(TEVARO_PCH_CORE ${TEVARO_PCH_STD} <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList>
    <QObject> <QString> <QStringList>)
set(TEVARO_PCH_WIDGETS ${TEVARO_PCH_CORE} <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGroupBox>
    <QHBoxLayout> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMenu> <QMessageBox> <QPainter> <QPushButton>
    <QTimer> <QVBoxLayout> <QWidget>)
set(TEVARO_PCH_TEST_STD ${TEVARO_PCH_STD} <gtest/gtest.h>)
set(TEVARO_PCH_TEST_CORE ${TEVARO_PCH_CORE} <gtest/gtest.h>)
set(TEVARO_PCH_TEST_WIDGETS ${TEVARO_PCH_WIDGETS} <gtest/gtest.h>)

# Each kind's header is compiled by a target of its own that has no more definitions than Qt's and
# GoogleTest's: GCC takes a precompiled header only where every macro it was made with is defined alike.
# Libraries and tests differ in optimisation, which is why they are kinds of their own.
set(TEVARO_PCH_LINKS_STD "")
set(TEVARO_PCH_LINKS_CORE Qt6::Core)
set(TEVARO_PCH_LINKS_WIDGETS Qt6::Widgets)
set(TEVARO_PCH_LINKS_TEST_STD GTest::gtest)
set(TEVARO_PCH_LINKS_TEST_CORE Qt6::Core GTest::gtest)
set(TEVARO_PCH_LINKS_TEST_WIDGETS Qt6::Widgets GTest::gtest)

# The kind of a target follows from its name: the toolkit (and the tests of the toolkit and of the programs'
# mains, which use no Qt) the standard library, a ui/ library or its tests the widgets, the rest Qt's core;
# a test program's kind is the test kind of the same headers.
function(tevaro_precompiled_headers name)
  if(NOT TEVARO_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  if(name MATCHES "^tevaro_(toolkit|toolkit_tests|app_tests)$")
    set(kind STD)
  elseif(name MATCHES "_ui(_tests)?$")
    set(kind WIDGETS)
  else()
    set(kind CORE)
  endif()
  if(name MATCHES "_tests$")
    set(kind TEST_${kind})
  endif()
  set(owner tevaro_pch_${kind})
  if(NOT TARGET ${owner})
    set(source "${PROJECT_BINARY_DIR}/pch/${kind}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// The precompiled header's own unit.\n")
    add_library(${owner} OBJECT "${source}")
    set_target_properties(${owner} PROPERTIES UNITY_BUILD OFF)
    target_link_libraries(${owner} PRIVATE ${TEVARO_PCH_LINKS_${kind}})
    if(kind MATCHES "^TEST_")
      tevaro_test_options(${owner})
    endif()
    target_precompile_headers(${owner} PRIVATE ${TEVARO_PCH_${kind}})
  endif()
  target_precompile_headers(${name} REUSE_FROM ${owner})
endfunction()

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
    tevaro_precompiled_headers(${name})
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
  tevaro_precompiled_headers(${name})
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
