# Shared build rules. Each subsystem area is one static library made of the sources in its
# folder; its tests are one executable made of the sources in the mirrored tests folder.

add_library(qv_options INTERFACE)
target_compile_options(qv_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # libstdc++ 12 guards <expected> on the final concepts feature-test value, which clang 16
  # implements but does not yet announce.
  target_compile_options(qv_options INTERFACE -D__cpp_concepts=202002L -Wno-macro-redefined
                                              -Wno-builtin-macro-redefined)
endif()
if(QV_SANITIZE)
  target_compile_options(qv_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                              -fno-sanitize-recover=undefined)
  target_link_options(qv_options INTERFACE -fsanitize=address,undefined)
endif()
if(QV_FUZZ)
  target_compile_options(qv_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(qv_options INTERFACE -fsanitize=address,undefined)
endif()

# qv_module(<name>): called by a module's CMakeLists.txt; adds its areas (sub-folders) and one
# INTERFACE target `quorvalent_<name>` that links them all.
macro(qv_module name)
  set(QV_MODULE_NAME ${name})
  set(QV_MODULE_ROOT ${CMAKE_CURRENT_SOURCE_DIR})
  qv_add_subfolders()
  add_library(quorvalent_${name} INTERFACE)
  get_property(module_areas GLOBAL PROPERTY QV_${name}_AREAS)
  target_link_libraries(quorvalent_${name} INTERFACE ${module_areas})
endmacro()

# The areas compiled as unity builds, eight sources to a compile: most of a compile here is the
# headers, so this about halves the CPU time of an area. An area is listed only while
# its sources compile together: two files of one area must not define the same name in an
# anonymous namespace or as static (rename one, or take the area off the list).
set(QV_UNITY_AREAS
    core_checkout core_ci core_context core_text
    services_backend services_device services_github services_http services_platform
    services_review services_writes
    features_accounts features_choices features_ci features_context features_repository
    features_runtime features_shell features_statusline features_update features_usersettings
    features_wording features_workspace
    app_ci app_organization app_review app_shell app_statusline app_update)

# Compiles the target's sources eight to a compile.
function(qv_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # GCC takes the sources a unity file includes for headers, and warns of each class that holds
  # a type from their anonymous namespaces.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# qv_area(<target> [DEPS <targets>...])
# A static library of every .cpp file in the calling folder; headers are included from the
# module's folder ("json/json_value.hpp").
function(qv_area target)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A header-only (or not yet started) area.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${QV_MODULE_ROOT})
    target_link_libraries(${target} INTERFACE qv_options ${A_DEPS})
    set_property(GLOBAL APPEND PROPERTY QV_${QV_MODULE_NAME}_AREAS ${target})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  if(target IN_LIST QV_UNITY_AREAS)
    qv_unity_build(${target})
  endif()
  target_include_directories(${target} PUBLIC ${QV_MODULE_ROOT})
  target_link_libraries(${target} PUBLIC qv_options ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY QV_${QV_MODULE_NAME}_AREAS ${target})
endfunction()

# Every test of a test program fails once it has run this many seconds, so that a test that
# hangs (a loop that never ends, a wait that nothing ends) fails within minutes rather than at
# ctest's default of 25. The slowest tests take about 19 seconds (views that wait out their
# timers, on two cores of a busy machine), and the slowest core test of the sanitized build 11
# to 17; two minutes leave a slower or busier machine room several times that.
set(QV_TEST_TIMEOUT 120 CACHE STRING "Seconds after which a test fails as hung")

# qv_tests(<target> [DEPS <targets>...] [MAIN <target>])
# One test executable of every .cpp file in the calling folder, registered with ctest. MAIN
# links another test main in place of gtest_main (qv_qt_core_test_main runs the tests under a
# QCoreApplication, for code that needs an event loop; qv_qt_widgets_test_main under a QApplication
# on the offscreen platform, for views).
function(qv_tests target)
  cmake_parse_arguments(A "" "MAIN" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  if(NOT A_MAIN)
    set(A_MAIN GTest::gtest_main)
  endif()
  add_executable(${target} ${sources})
  # Most of a test file's compile is the Qt, GoogleTest and project headers, so the test files of
  # a folder compile together, eight to a compile, as the unity areas do: two test files of one
  # folder must not define the same name in an anonymous namespace or as static.
  qv_unity_build(${target})
  # The optimised build compiles the test programs at -O1 without line tables, about a quarter
  # less compile time than the libraries' flags; the libraries they test keep those flags.
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O1;-g0>")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE qv_options ${A_DEPS} GTest::gmock ${A_MAIN})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${QV_TEST_TIMEOUT})
endfunction()

# Adds every sub-folder of the calling folder that has a CMakeLists.txt.
function(qv_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# qv_embed_resources(<target> <folder> [PATTERN <glob>] [NAMESPACE <namespace>])
# Embeds the files of <folder> (not recursive) that match PATTERN (default: every file) into
# <target> with the assembler's .incbin, and generates the table `embeddedResources()` in
# NAMESPACE (default qv::resources::detail, which `qv::resources::lookup` reads). Editing a
# resource rebuilds the table.
function(qv_embed_resources target folder)
  cmake_parse_arguments(A "" "PATTERN;NAMESPACE" "" ${ARGN})
  if(NOT A_PATTERN)
    set(A_PATTERN "*")
  endif()
  if(NOT A_NAMESPACE)
    set(A_NAMESPACE "qv::resources::detail")
  endif()
  file(GLOB files CONFIGURE_DEPENDS ${folder}/${A_PATTERN})
  list(SORT files)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded.cpp)
  set(body "// Generated by qv_embed_resources; do not edit.\n#include \"resources/resource_bundle.hpp\"\n\n")
  set(table "")
  set(index 0)
  foreach(file ${files})
    get_filename_component(name ${file} NAME)
    set(symbol "qv_${target}_resource_${index}")
    string(APPEND body "extern \"C\" const char ${symbol}_begin[];\nextern \"C\" const char ${symbol}_end[];\n")
    string(APPEND body "__asm__(\".section .rodata\\n.balign 16\\n.global ${symbol}_begin\\n${symbol}_begin:\\n.incbin \\\"${file}\\\"\\n.global ${symbol}_end\\n${symbol}_end:\\n.byte 0\\n.previous\\n\");\n")
    string(APPEND table "    {\"${name}\", {${symbol}_begin, static_cast<std::size_t>(${symbol}_end - ${symbol}_begin)}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  set(entry "::qv::resources::detail::EmbeddedResource")
  string(APPEND body "\nnamespace ${A_NAMESPACE} {\nconst std::span<const ${entry}> embeddedResources() {\n  static const ${entry} table[] = {\n${table}    {\"\", {}},\n  };\n  return std::span<const ${entry}>(table, std::size(table) - 1);\n}\n}  // namespace ${A_NAMESPACE}\n")
  file(CONFIGURE OUTPUT ${generated} CONTENT "${body}")
  target_sources(${target} PRIVATE ${generated})
  set_source_files_properties(${generated} PROPERTIES OBJECT_DEPENDS "${files}")
endfunction()
