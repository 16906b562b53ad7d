# The Windows build (cross-built with cmake/mingw-w64-x86_64.cmake): for now the platform
# services of platform/os on Win32 and their unit tests, with GoogleTest built from Debian's
# sources. The rest of the plug-in follows service by service.
set(FEEDPROBE_OS_DIR ${PROJECT_SOURCE_DIR}/xmlmonitors/platform/os)

add_library(feedprobe_warnings INTERFACE)
target_compile_options(feedprobe_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)

# Shared sources, then the Win32 implementations (win_*.cc) of what differs per platform.
add_library(feedprobe_platform_os STATIC
  ${FEEDPROBE_OS_DIR}/path_text.cc
  ${FEEDPROBE_OS_DIR}/command_line.cc
  ${FEEDPROBE_OS_DIR}/dynamic_library_ownership.cc
  ${FEEDPROBE_OS_DIR}/win_debug_output.cc
  ${FEEDPROBE_OS_DIR}/win_dynamic_library.cc
  ${FEEDPROBE_OS_DIR}/win_environment.cc
  ${FEEDPROBE_OS_DIR}/win_paths.cc
  ${FEEDPROBE_OS_DIR}/win_process.cc
  ${FEEDPROBE_OS_DIR}/win_profile.cc
  ${FEEDPROBE_OS_DIR}/win_sync.cc
  ${FEEDPROBE_OS_DIR}/win_thread.cc
  ${FEEDPROBE_OS_DIR}/win_tick.cc)
target_include_directories(feedprobe_platform_os PUBLIC ${PROJECT_SOURCE_DIR}/xmlmonitors)
target_compile_definitions(feedprobe_platform_os PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(feedprobe_platform_os PRIVATE feedprobe_warnings)

# GoogleTest from /usr/src/googletest, cross-built with the same compiler.
set(FEEDPROBE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${FEEDPROBE_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)

add_executable(feedprobe_platform_tests
  ${FEEDPROBE_OS_DIR}/command_line_test.cc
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
