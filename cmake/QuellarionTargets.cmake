# Helpers shared by every target of the kit.

# Warnings are errors on our own code only, and only in the project's own
# builds: a host that builds the kit as a part of its own tree (add_subdirectory)
# gets the warnings without the errors unless it asks for them. Never part of
# a usage requirement (always PRIVATE).
function(quellarion_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(QUELLARION_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Symbols are hidden unless a public header exports them (QUELLARION_EXPORT,
# from the generated quellarion/QuellarionExport.h).
function(quellarion_hidden_visibility target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# One static library per subsystem: every .cpp under its folder (not recursing
# into platform's linux/ and sim/ folders, which platform adds itself).
function(quellarion_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT ARG_SOURCES)
    # A subsystem with no code yet: headers only.
    add_library(quellarion_${name} INTERFACE)
    target_include_directories(quellarion_${name} INTERFACE
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)
    target_link_libraries(quellarion_${name} INTERFACE ${ARG_DEPENDS})
    return()
  endif()
  add_library(quellarion_${name} STATIC ${ARG_SOURCES})
  target_include_directories(quellarion_${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)
  # Every layer goes whole into the shared library; only what the public
  # headers mark with QUELLARION_EXPORT is visible outside it.
  quellarion_hidden_visibility(quellarion_${name})
  target_link_libraries(quellarion_${name} PUBLIC ${ARG_DEPENDS})
  # JSON text is read and written inside the kit only.
  target_link_libraries(quellarion_${name} PRIVATE nlohmann_json::nlohmann_json)
  quellarion_warnings(quellarion_${name})
endfunction()

# One test executable per folder of *Test.cpp files.
function(quellarion_test_folder name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} quellarion_testing GTest::gmock GTest::gtest_main)
  quellarion_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ENVIRONMENT "QUELLARION_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
