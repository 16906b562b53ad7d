# The Windows build (cross-built with cmake/mingw-w64-x86_64.cmake): the same code above
# platform/ on the Win32 implementations of the platform services, with GoogleTest built from
# Debian's sources; tests run under Wine.
set(FEEDPROBE_SOURCE_DIR ${PROJECT_SOURCE_DIR}/xmlmonitors)
set(FEEDPROBE_OS_DIR ${FEEDPROBE_SOURCE_DIR}/platform/os)

add_library(feedprobe_warnings INTERFACE)
target_compile_options(feedprobe_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)

# Linux implementations that have no Windows file of the same name (the Windows build uses
# another service for them); paths relative to xmlmonitors/.
set(FEEDPROBE_LINUX_ONLY_SOURCES "")

# The sources of one directory of xmlmonitors/ for Windows: every file but the tests, where a
# win_X.cc beside X.cc replaces it, and without FEEDPROBE_LINUX_ONLY_SOURCES.
function(feedprobe_windows_sources out dir)
  file(GLOB files CONFIGURE_DEPENDS ${FEEDPROBE_SOURCE_DIR}/${dir}/*.cc)
  set(result "")
  foreach(file ${files})
    get_filename_component(name ${file} NAME)
    if(name MATCHES "_test\\.cc$" OR "${dir}/${name}" IN_LIST FEEDPROBE_LINUX_ONLY_SOURCES)
      continue()
    endif()
    if(NOT name MATCHES "^win_" AND EXISTS ${FEEDPROBE_SOURCE_DIR}/${dir}/win_${name})
      continue()
    endif()
    list(APPEND result ${file})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# One static library of a directory of xmlmonitors/, linked to the given libraries.
function(feedprobe_windows_library name dir)
  feedprobe_windows_sources(sources ${dir})
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${FEEDPROBE_SOURCE_DIR})
  target_compile_definitions(${name} PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  target_link_libraries(${name} PRIVATE feedprobe_warnings PUBLIC ${ARGN})
endfunction()

feedprobe_windows_library(feedprobe_platform_os platform/os)

# GoogleTest from /usr/src/googletest, cross-built with the same compiler.
set(FEEDPROBE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${FEEDPROBE_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)

add_executable(feedprobe_platform_tests
  ${FEEDPROBE_OS_DIR}/command_line_test.cc
  ${FEEDPROBE_OS_DIR}/number_test.cc
  ${FEEDPROBE_OS_DIR}/profile_test.cc
  ${FEEDPROBE_OS_DIR}/sync_test.cc
  ${FEEDPROBE_OS_DIR}/win_os_test.cc)
target_link_libraries(feedprobe_platform_tests
  PRIVATE feedprobe_platform_os feedprobe_warnings GTest::gtest_main)

enable_testing()
# Run under Wine (the toolchain's emulator) in a prefix of this build folder, quietly, without
# the .NET and HTML engines that a new prefix would offer to install.
add_test(NAME platform_os COMMAND feedprobe_platform_tests)
set_tests_properties(platform_os PROPERTIES ENVIRONMENT
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")

# --- platform/ui: the dialogs on the dialog manager and the common controls ---
# The terminal front-end (ncurses) is Linux's; the script front-end is built on both.
list(APPEND FEEDPROBE_LINUX_ONLY_SOURCES platform/ui/terminal_front_end.cc)
feedprobe_windows_library(feedprobe_platform_ui platform/ui
  feedprobe_platform_os comctl32 user32 gdi32)

set(FEEDPROBE_UI_DIR ${FEEDPROBE_SOURCE_DIR}/platform/ui)
enable_language(RC)
add_executable(feedprobe_platform_ui_tests
  ${FEEDPROBE_UI_DIR}/dialog_script_test.cc
  ${FEEDPROBE_UI_DIR}/win_dialog_session_test.cc
  ${FEEDPROBE_UI_DIR}/win_dialog_session_test.rc)
target_link_libraries(feedprobe_platform_ui_tests
  PRIVATE feedprobe_platform_ui feedprobe_warnings GTest::gmock GTest::gtest_main)
# Wine needs an X display to create windows: the tests run on a private Xvfb server when
# Xvfb is installed; without it the tests that show windows skip and say why.
add_test(NAME platform_ui
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh
          ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:feedprobe_platform_ui_tests>)
set_tests_properties(platform_ui PROPERTIES ENVIRONMENT
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
