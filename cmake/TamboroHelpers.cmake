# Small helpers shared by every folder's CMakeLists.txt.

function(tamboro_add_subdirectory_if_present dir)
  if(EXISTS "${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory("${CMAKE_SOURCE_DIR}/${dir}")
  endif()
endfunction()

# Warnings for our own targets (never for JUCE's sources).
function(tamboro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# tamboro_links_juce(<target> <output variable>): TRUE when the target links JUCE, itself or
# through one of its libraries.
function(tamboro_links_juce target out)
  set(pending ${target})
  set(seen)
  while(pending)
    list(POP_FRONT pending current)
    if(current STREQUAL "tamboro_juce")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(direct ${current} LINK_LIBRARIES)
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(lib ${direct} ${interface})
      if(lib AND NOT lib MATCHES "-NOTFOUND$")
        list(APPEND pending ${lib})
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# The libraries that link JUCE (the LCD and every layer above it) parse JUCE's GUI headers in every
# file, about half of what their files cost to compile: those headers and the standard library's
# commonest are compiled once, by the first of these libraries, and the others use that (they are
# compiled with the same flags). A file that must set a macro before JUCE's headers (AXInputWake.cpp)
# takes SKIP_PRECOMPILE_HEADERS. TAMBORO_PRECOMPILED_HEADERS=OFF parses them in every file again.
option(TAMBORO_PRECOMPILED_HEADERS "Precompile JUCE's headers once for the libraries that link JUCE" ON)
function(tamboro_precompile_juce_headers target)
  tamboro_links_juce(${target} juce)
  if(NOT TAMBORO_PRECOMPILED_HEADERS OR NOT juce)
    return()
  endif()
  get_property(host GLOBAL PROPERTY TAMBORO_JUCE_PCH_HOST)
  if(host)
    target_precompile_headers(${target} REUSE_FROM ${host})
  else()
    target_precompile_headers(${target} PRIVATE <algorithm> <atomic> <cstdint> <functional> <map> <memory>
                              <mutex> <string> <vector> <juce_gui_basics/juce_gui_basics.h>)
    set_property(GLOBAL PROPERTY TAMBORO_JUCE_PCH_HOST ${target})
  endif()
endfunction()

# tamboro_add_library(<name> [DEPS <targets...>] [PRIVATE_DEPS <targets...>] [SOURCES ...])
# A static library made of the .cpp files in the calling folder (not its subfolders)
# plus any SOURCES given; the project root is the include root.
function(tamboro_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT srcs AND NOT ARG_SOURCES)
    # A folder whose first sources have not landed yet still gives a linkable library.
    set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/${name}_placeholder.cpp")
    file(WRITE "${placeholder}" "// no sources yet\n")
    set(srcs "${placeholder}")
  endif()
  add_library(${name} STATIC ${srcs} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_definitions(${name} PUBLIC
    TAMBORO_PRODUCT_VERSION="${TAMBORO_PRODUCT_VERSION}")
  tamboro_warnings(${name})
  tamboro_precompile_juce_headers(${name})
endfunction()

# The tests' own code is compiled for a quick build rather than speed: the code under test keeps
# the build's optimisation, the test files (gtest's macros make them the slowest to compile)
# take -Og, and line tables are enough for their stack traces. Two to three times faster to
# compile, which is most of the test build on a small machine.
function(tamboro_test_code_options target)
  target_compile_options(${target} PRIVATE -Og -g1)
endfunction()

# A test program's files are compiled a few at a time, as one unit (a unity build): every test file
# parses the same headers and, once sanitized, emits the same inline code of gtest, the standard
# library and JUCE again, which made the test files half the build on a small machine. So the
# helpers a test file keeps to itself (in its anonymous namespace) carry names of their own, not
# shared with another test file of the same folder; a helper several files need goes into a
# header of the folder. A file that includes the X headers is compiled alone: their macros (None,
# Bool, KeyPress...) would spoil the files after it. TAMBORO_UNITY_TESTS=OFF compiles every file
# alone again.
option(TAMBORO_UNITY_TESTS "Compile the test files a few at a time, as one unit" ON)
set(TAMBORO_UNITY_TEST_BATCH 16 CACHE STRING "Test files compiled together in one unit")

# What starts another thread, a timer, the engine's driver or the program in a test: a test program
# with a file that names one of these, itself or in a header of the tests' own it includes, has its
# tests labelled `threads`. scripts/stress-tests.sh runs under load, by default, the cases of
# these files that start one themselves (their body, fixture or helper class names a word: scripts/thread_tests.py).
# The words are what starts a thread: the test's own threads and forks, the real timer service
# (a manual timer ticks on the test thread), the firmware's Init (its event loop), the watchers,
# the fake driver (its render loop) and the disk writer, the program's runs. Constructing the
# engine or the firmware and driving it on the test thread is not among them. Keep it in step
# when a new class starts a thread.
set(TAMBORO_THREAD_WORDS
  "std::thread[^:]|std::jthread|std::async|pthread_create|fork\\(|APortTimeService>\\(\\)|TimerThread|DeviceWatcher|MountWatcher|NewVersionCheck|CancelableTask|Firmware\\(\\)\\.Init\\(|firmware_->Init\\(|DiskWriter|[^A-Za-z]FakeDriver[^A-Za-z]|ProgramRun|ProgramTest"
  CACHE INTERNAL "")

# tamboro_test_names(<test source> <regex> <output variable>): TRUE when the file or a header of
# the tests it includes has a line that matches, else FALSE.
function(tamboro_test_names src regex out)
  get_filename_component(folder "${src}" DIRECTORY)
  set(files "${src}")
  file(STRINGS "${src}" includes REGEX "^#include \"[^\"]+\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    foreach(candidate "${folder}/${header}" "${CMAKE_SOURCE_DIR}/tests/${header}" "${CMAKE_SOURCE_DIR}/${header}")
      string(FIND "${candidate}" "${CMAKE_SOURCE_DIR}/tests/" at)
      if(at EQUAL 0 AND EXISTS "${candidate}")
        list(APPEND files "${candidate}")
        break()
      endif()
    endforeach()
  endforeach()
  foreach(file ${files})
    file(STRINGS "${file}" hits REGEX "${regex}" LIMIT_COUNT 1)
    if(hits)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# A test file that replaces the global operator new (to count or measure allocations), itself or
# through tests/engine/sound/HeapCounter.h, gets a test program of its own: the replacement would
# clash with another file's and take the sanitizer's own allocation checks from every test beside it.
set(TAMBORO_OWN_NEW_WORDS "operator new\\(|HeapCounter\\.h" CACHE INTERNAL "")

# tamboro_test_executable(<name> <properties> SOURCES <files...> LIBS <targets...>): one test
# program with gtest_main and the given libraries, its cases discovered with the given properties.
function(tamboro_test_executable exe properties)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${exe} ${ARG_SOURCES})
  target_include_directories(${exe} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} tamboro_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE
    TAMBORO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TAMBORO_RUNTIME_DIR="${TAMBORO_RUNTIME_DIR}"
    TAMBORO_DATA_DIR="${TAMBORO_DATA_DIR}"
    TAMBORO_PLUGIN_DIR="${TAMBORO_PLUGIN_DIR}")
  tamboro_warnings(${exe})
  tamboro_test_code_options(${exe})
  if(TAMBORO_UNITY_TESTS)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TAMBORO_UNITY_TEST_BATCH})
    # A test file, included by its unit, is no longer the main file: gcc would warn about every test
    # whose fixture lies in the file's anonymous namespace, which is only a risk for a header.
    target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
    foreach(src ${ARG_SOURCES})
      file(STRINGS "${src}" x11 REGEX "^#include <X11/" LIMIT_COUNT 1)
      if(x11)
        set_source_files_properties("${src}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  gtest_discover_tests(${exe}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# tamboro_add_tests(LIBS <targets...> [ENV <VAR=value...>] [TIMEOUT <s>] [COST <n>] [RESOURCE_LOCK <name>] [RUN_SERIAL])
# One test program per folder, test_<folder> (tests/modes/sound -> test_modes_sound), made of every
# *_test.cpp in the calling folder; its name is left in TAMBORO_TEST_TARGETS for the caller, with
# the programs of the files that replace operator new (test_<folder>_<file>, see
# TAMBORO_OWN_NEW_WORDS). One program per folder rather than per file: linking a sanitized program
# costs as much as compiling a test file, so this halves the test build on a small machine. Each
# test case still runs in a process of its own (ctest runs every discovered case alone). Every test
# gets a timeout, and the label `threads` when a file of its program starts threads (see
# TAMBORO_THREAD_WORDS). A COST puts the folder's tests ahead: ctest starts the costliest first, and
# on a fresh clone, with no timings of an earlier run, it has only these to go by; the long tests
# that run the program would otherwise start last and leave the other cores idle at the end.
function(tamboro_add_tests)
  cmake_parse_arguments(ARG "RUN_SERIAL" "TIMEOUT;COST;RESOURCE_LOCK" "LIBS;ENV;EXTRA_SOURCES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(common TIMEOUT ${ARG_TIMEOUT})
  if(ARG_COST)
    list(APPEND common COST ${ARG_COST})
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND common RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  if(ARG_RUN_SERIAL)
    list(APPEND common RUN_SERIAL TRUE)
  endif()
  # An empty ENVIRONMENT would take the next property's name as its value.
  if(ARG_ENV)
    list(APPEND common ENVIRONMENT "${ARG_ENV}")
  endif()
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "_" prefix "${rel}")
  set(targets)
  set(shared)
  set(shared_threads FALSE)
  foreach(src ${tests})
    tamboro_test_names("${src}" "${TAMBORO_THREAD_WORDS}" threads)
    tamboro_test_names("${src}" "${TAMBORO_OWN_NEW_WORDS}" own_new)
    if(own_new)
      get_filename_component(stem "${src}" NAME_WE)
      set(properties ${common})
      if(threads)
        list(APPEND properties LABELS threads)
      endif()
      tamboro_test_executable(test_${prefix}_${stem} "${properties}"
        SOURCES "${src}" ${ARG_EXTRA_SOURCES} LIBS ${ARG_LIBS})
      list(APPEND targets test_${prefix}_${stem})
    else()
      list(APPEND shared "${src}")
      if(threads)
        set(shared_threads TRUE)
      endif()
    endif()
  endforeach()
  if(shared)
    set(properties ${common})
    if(shared_threads)
      list(APPEND properties LABELS threads)
    endif()
    tamboro_test_executable(test_${prefix} "${properties}" SOURCES ${shared} ${ARG_EXTRA_SOURCES} LIBS ${ARG_LIBS})
    list(APPEND targets test_${prefix})
  endif()
  set(TAMBORO_TEST_TARGETS ${targets} PARENT_SCOPE)
endfunction()

# tamboro_embed_files(<target> <header name> <namespace> FILES <files...>)
# What juce_add_binary_data does, with two differences: the inputs may be made by the build (that
# function wants them at configure time), and the list of inputs is rewritten only when it changes
# (JUCE rewrites it at every configure, which embedded everything again and relinked every user);
# the step also runs again when an input file itself changes. Users include <header name>.
function(tamboro_embed_files target header namespace)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode")
  list(LENGTH ARG_FILES count)
  set(sources)
  foreach(index RANGE 1 ${count})
    list(APPEND sources "${folder}/BinaryData${index}.cpp")
  endforeach()
  list(APPEND sources "${folder}/${header}")
  list(JOIN ARG_FILES "\n" file_list)
  file(CONFIGURE OUTPUT "${folder}/input_file_list" CONTENT "${file_list}\n" @ONLY)
  add_custom_command(OUTPUT ${sources}
    COMMAND juce::juceaide binarydata ${namespace} ${header} "${folder}" "${folder}/input_file_list"
    DEPENDS "${folder}/input_file_list" ${ARG_FILES}
    COMMENT "Embedding ${count} files as ${namespace}"
    VERBATIM)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} INTERFACE "${folder}")
  target_compile_features(${target} PRIVATE cxx_std_17)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
