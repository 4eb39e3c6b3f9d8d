# Small helpers shared by every folder's CMakeLists.txt.

# kov_library(NAME [DEPS dep...]): a static library from every .cpp of the
# current folder (an interface library while the folder has none yet).
function(kov_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# kov_test(NAME SOURCES src... [LIBS lib...] [XVFB] [QT_MAIN] [LABELS l...] [TIMEOUT s]):
# one GoogleTest binary, one CTest entry. XVFB runs it on a private virtual
# display with a window manager; otherwise Qt runs on the offscreen platform.
# QT_MAIN supplies a main() that creates the QApplication first.
function(kov_test name)
  cmake_parse_arguments(ARG "XVFB;QT_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kov_testsupport GTest::gtest GTest::gmock)
  if(ARG_QT_MAIN)
    target_link_libraries(${name} PRIVATE kov_qt_test_main)
  endif()
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  if(ARG_XVFB)
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-xvfb.sh $<TARGET_FILE:${name}>)
    # focus and activation under the window manager are timing-sensitive:
    # such tests run alone
    set_property(TEST ${name} PROPERTY RUN_SERIAL TRUE)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
               KOV_SHARED_DIR=${KOV_SHARED_DIR}
               KOV_SOURCE_DIR=${PROJECT_SOURCE_DIR}
               KOV_BINARY_DIR=${PROJECT_BINARY_DIR})
  if(ARG_LABELS)
    set_property(TEST ${name} PROPERTY LABELS ${ARG_LABELS})
  endif()
  if(ARG_TIMEOUT)
    set_property(TEST ${name} PROPERTY TIMEOUT ${ARG_TIMEOUT})
  else()
    set_property(TEST ${name} PROPERTY TIMEOUT 300)
  endif()
endfunction()
