# Helpers that keep the per-folder CMake files short. Sources are picked up by
# folder, so adding a .cpp file to a library or a test folder needs no CMake edit.

# ie_add_library(<target> DEPS <targets...> [FOLDERS <folders...>])
# A static library of every .cpp in the current folder, or in each of
# FOLDERS (relative to the current folder) when one link unit spans folders.
# With IE_SHARED_LIBS the same sources make a shared library instead.
function(ie_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;FOLDERS" ${ARGN})
  if(NOT ARG_FOLDERS)
    set(ARG_FOLDERS .)
  endif()
  set(sources)
  set(headers)
  foreach(folder ${ARG_FOLDERS})
    file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    file(GLOB folder_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
    list(APPEND sources ${folder_sources})
    list(APPEND headers ${folder_headers})
  endforeach()
  if(NOT sources)
    # A folder whose code is all in headers so far.
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ie_options ${ARG_DEPS})
    return()
  endif()
  if(IE_SHARED_LIBS)
    add_library(${target} SHARED ${sources} ${headers})
  else()
    add_library(${target} STATIC ${sources} ${headers})
  endif()
  target_link_libraries(${target} PUBLIC ie_options ${ARG_DEPS})
endfunction()

# The library levels whose start-up lists the test mains call, lowest first
# (tests/support/test_startup.cpp).
set(IE_TEST_LEVELS platform io formats views processing vector)

# ie_add_test_folder(<folder> DEPS <targets...> [MAIN <target>] [NO_DISCOVERY])
# One GoogleTest executable of every .cpp in tests/<folder>; each test case is
# registered with CTest so they run in parallel. MAIN names the library that
# provides main() (default ie_test_main; GUI tests use ie_test_main_gui).
# NO_DISCOVERY builds the executable only, for a folder whose tests a script
# runs in an environment it prepares (add_test names the script).
function(ie_add_test_folder folder)
  cmake_parse_arguments(ARG "NO_DISCOVERY;X_SERVER" "MAIN" "DEPS" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN ie_test_main)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  # The start-up list of the highest imaging library the folder links.
  set(startup platform)
  foreach(level ${IE_TEST_LEVELS})
    if("imaging_${level}" IN_LIST ARG_DEPS)
      set(startup ${level})
    endif()
  endforeach()
  string(REPLACE "/" "_" name "test_${folder}")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ie_options ${ARG_DEPS} GTest::gtest GTest::gmock ${ARG_MAIN}
                        ie_test_startup_${startup})
  # The test data of this source tree, for a program run outside ctest
  # (tests/support/testdata.h; IE_TEST_DATA overrides it).
  target_compile_definitions(${name} PRIVATE IE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  if(ARG_NO_DISCOVERY)
    return()
  endif()
  # Each folder's tests run in a folder of the build tree of their own: they
  # find their data through testsupport::TestDataPath and write only into
  # temporary folders, so the folder they run in matters to none of them.
  set(workdir ${CMAKE_CURRENT_BINARY_DIR}/run/${folder})
  # Tests of real windows share the one X server: they run one at a time, so
  # no window of another test covers what a screenshot reads.
  set(lock)
  if(ARG_X_SERVER)
    set(lock RESOURCE_LOCK xserver)
  endif()
  file(MAKE_DIRECTORY ${workdir})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${workdir}
    # One variable only: a list here would be split into separate properties.
    # (The GUI test main selects Qt's offscreen platform itself.)
    PROPERTIES ENVIRONMENT "IE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data" ${lock}
    DISCOVERY_MODE PRE_TEST
    # Listing a sanitizer build's tests can take seconds on a loaded machine.
    DISCOVERY_TIMEOUT 120)
endfunction()

# ie_add_fuzz(<name> <source> DEPS <targets...>)
# A libFuzzer target; its seed corpus lives in fuzz/corpus/<name>.
function(ie_add_fuzz name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ie_options ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# ie_add_bench(<name> <sources...> DEPS <targets...>)
function(ie_add_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ie_options ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
