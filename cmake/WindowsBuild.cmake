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
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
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

# platform/inet on WinINet: the client library and its tests against HTTP servers of the test
# (cpp-httplib) and an HTTPS server that tests/support/with_https_server.sh runs on the Linux
# side with openssl.
feedprobe_windows_library(feedprobe_platform_inet platform/inet wininet crypt32)
set(FEEDPROBE_INET_DIR ${FEEDPROBE_SOURCE_DIR}/platform/inet)
# cpp-httplib header-only from Debian's source (Debian's package splits it into a Linux
# library), unless the build defines it already.
if(NOT TARGET feedprobe_httplib)
  set(FEEDPROBE_HTTPLIB_INCLUDE ${CMAKE_BINARY_DIR}/debian-sources/cpp-httplib
      CACHE PATH "cpp-httplib sources for Windows")
  add_library(feedprobe_httplib INTERFACE)
  target_include_directories(feedprobe_httplib SYSTEM INTERFACE ${FEEDPROBE_HTTPLIB_INCLUDE})
  target_link_libraries(feedprobe_httplib INTERFACE ws2_32)
endif()
add_executable(feedprobe_platform_inet_tests
  ${FEEDPROBE_INET_DIR}/url_test.cc
  ${FEEDPROBE_INET_DIR}/win_http_client_test.cc)
target_link_libraries(feedprobe_platform_inet_tests
  PRIVATE feedprobe_platform_inet feedprobe_warnings feedprobe_httplib GTest::gtest_main)
add_test(NAME platform_inet
  COMMAND sh ${PROJECT_SOURCE_DIR}/tests/support/with_https_server.sh
          ${CMAKE_BINARY_DIR}/https-test-server
          ${FEEDPROBE_WINE} $<TARGET_FILE:feedprobe_platform_inet_tests>)
set_tests_properties(platform_inet PROPERTIES ENVIRONMENT
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
