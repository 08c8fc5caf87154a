# Settings every target shares, whichever folder adds it.
include(CheckLinkerFlag)

if(QUARNEL_SANITIZE OR QUARNEL_TSAN)
  # A sanitizer's report needs line tables only; full debug information only makes the objects
  # larger and the links slower.
  add_compile_options(-g1)
endif()
if(QUARNEL_TSAN)
  # Enough optimisation for quick runs under ThreadSanitizer; -O2 takes a fifth longer to compile.
  add_compile_options(-O1)
endif()

# lld links the large test programs several times faster than the default linker.
check_linker_flag(CXX -fuse-ld=lld QUARNEL_HAVE_LLD)
if(QUARNEL_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The .cpp files of a folder of the project, with recurse also those of its subfolders.
function(quarnel_glob_sources out folder recurse)
  if(recurse)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
  else()
    file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# quarnel_library(name folder [RECURSE] [DEPS lib...])
# One static library per source folder; every .cpp in the folder belongs to it, with RECURSE also
# every .cpp of its subfolders (a library whose folder is split into rooms).
function(quarnel_library name folder)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS" ${ARGN})
  quarnel_glob_sources(sources "${folder}" ${ARG_RECURSE})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# quarnel_build_paths(target NAME path [NAME path...])
# Names files of the source and build trees (generator expressions allowed) to a target's sources as
# string macros, each path relative to the build folder; tests/support/BuildTree.h makes them whole at
# run time. ccache makes relative only the paths of files and include folders: a macro holding the
# clone's folder would miss the compiler cache in every clone at another path.
function(quarnel_build_paths target)
  set(pairs ${ARGN})
  set(definitions "")
  while(pairs)
    list(POP_FRONT pairs name path)
    list(APPEND definitions "${name}=\"$<PATH:RELATIVE_PATH,${path},${CMAKE_BINARY_DIR}>\"")
  endwhile()
  target_compile_definitions(${target} PRIVATE ${definitions})
endfunction()

# quarnel_test_folder(folder [WIDGETS] [RECURSE] [TIMEOUT seconds] [DEPS lib...])
# One GoogleTest executable per test folder, named after it (tests/platform/com -> test_platform_com);
# RECURSE adds the tests of its subfolders.
# TIMEOUT is ctest's back-stop per test (300 s unless given). WIDGETS runs the tests inside a
# QApplication on Qt's offscreen platform (tests/support/widgets).
function(quarnel_test_folder folder)
  cmake_parse_arguments(ARG "WIDGETS;RECURSE" "TIMEOUT" "DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  quarnel_glob_sources(sources "tests/${folder}" ${ARG_RECURSE})
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "test_${folder}")
  add_executable(${name} ${sources})
  set(environment "")
  if(ARG_WIDGETS)
    set(main quarnel_test_widgets_main)
    set(environment "QT_QPA_PLATFORM=offscreen")
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} quarnel_test_support ${main} GTest::gtest GTest::gmock)
  # One ctest test per test suite (see GTestSuites.cmake), listed each time the program is linked.
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -D "PROGRAM=$<TARGET_FILE:${name}>" -D "OUTPUT=${suites_file}"
            -D "TIMEOUT=${ARG_TIMEOUT}" -D "ENVIRONMENT=${environment}"
            -P "${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake"
    BYPRODUCTS "${suites_file}"
    VERBATIM)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS [==[${suites_file}]==])\n  include([==[${suites_file}]==])\nelse()\n"
    "  add_test([=[${name}_NOT_BUILT]=] ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
