# Build helpers shared by every folder.

set(HALVORN_WARNINGS -Wall -Wextra)
if(HALVORN_WERROR)
  list(APPEND HALVORN_WARNINGS -Werror)
endif()

# Floating point follows the source exactly everywhere (the renderer's pixels depend on it).
add_compile_options(-ffp-contract=off -fno-fast-math)

if(HALVORN_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(HALVORN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(HALVORN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

set_property(GLOBAL PROPERTY HALVORN_LIBRARIES "")

# halvorn_library(NAME [LIBS dep...]): a static library of every .cpp below src/NAME (recursively), linking the
# libraries it uses (the lower folders' halvorn_<folder> and outside libraries).
function(halvorn_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_library(halvorn_${name} STATIC ${sources})
  target_include_directories(halvorn_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(halvorn_${name} PRIVATE ${HALVORN_WARNINGS})
  target_link_libraries(halvorn_${name} PUBLIC Threads::Threads ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY HALVORN_LIBRARIES halvorn_${name})
endfunction()

# The folders from the top of the layers to the bottom: each folder's library links the folders below it that it uses
# (its LIBS), so a link line lists them in this order and a call against the layers fails the link.
set(HALVORN_LAYERS app commands text media save script scene platform render resources core host)

# Links the whole engine into TARGET: every folder's library, top layer first.
function(halvorn_link_engine target)
  get_property(libs GLOBAL PROPERTY HALVORN_LIBRARIES)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${HALVORN_WARNINGS})
  foreach(layer IN LISTS HALVORN_LAYERS)
    if(halvorn_${layer} IN_LIST libs)
      target_link_libraries(${target} PRIVATE halvorn_${layer})
    endif()
  endforeach()
endfunction()

# halvorn_tests(NAME [LIBS lib...] [LABELS label...]): one GoogleTest program of every .cpp in tests/NAME.
# Without LIBS it links the whole engine; with LIBS (folder names such as core) those and what they link.
function(halvorn_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(exe test_${name})
  add_executable(${exe} ${sources})
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${exe} PRIVATE ${HALVORN_WARNINGS})
  target_compile_definitions(${exe} PRIVATE HALVORN_TEST_DIR="${CMAKE_SOURCE_DIR}/tests/${name}"
                                            HALVORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                            HALVORN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(ARG_LIBS)
    foreach(m IN LISTS ARG_LIBS)
      target_link_libraries(${exe} PRIVATE halvorn_${m})
    endforeach()
  else()
    halvorn_link_engine(${exe})
  endif()
  target_link_libraries(${exe} PRIVATE GTest::gtest GTest::gtest_main)
  # The discovery flattens a list of labels (only the first would survive), so the labels travel as one word such
  # as "host,threads"; ctest -L takes a regular expression, so -L host and -L threads both select it.
  set(labels ${name} ${ARG_LABELS})
  list(JOIN labels "," label)
  gtest_discover_tests(${exe} PROPERTIES LABELS "${label}" DISCOVERY_TIMEOUT 60)
endfunction()

# halvorn_test_program(NAME SOURCES src... LIBS module...): a helper program of the tests (a second process a test
# starts, a tool's writer), built with the tests, linked with the named engine modules and no test framework. Sources
# are relative to the calling folder; it is no test itself and ctest never runs it.
function(halvorn_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${HALVORN_WARNINGS})
  foreach(m IN LISTS ARG_LIBS)
    target_link_libraries(${name} PRIVATE halvorn_${m})
  endforeach()
endfunction()
