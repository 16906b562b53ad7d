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

# cpp-httplib as Debian's source has it (header-only; Debian builds it for Linux only):
# scripts/fetch-debian-source.sh unpacks it into the build folder (make windows does).
set(FEEDPROBE_HTTPLIB_INCLUDE ${CMAKE_BINARY_DIR}/debian-sources/cpp-httplib
    CACHE PATH "cpp-httplib sources for Windows")
if(NOT EXISTS ${FEEDPROBE_HTTPLIB_INCLUDE}/httplib.h)
  message(FATAL_ERROR "No cpp-httplib sources in ${FEEDPROBE_HTTPLIB_INCLUDE}: run "
    "scripts/fetch-debian-source.sh cpp-httplib ${FEEDPROBE_HTTPLIB_INCLUDE} (make windows does)")
endif()
add_library(feedprobe_httplib INTERFACE)
target_include_directories(feedprobe_httplib SYSTEM INTERFACE ${FEEDPROBE_HTTPLIB_INCLUDE})
target_link_libraries(feedprobe_httplib INTERFACE ws2_32)

set(FEEDPROBE_STAGE_DIR ${CMAKE_BINARY_DIR}/stage)

# The reference host, staged as on Linux, and the demo server.
file(GLOB host_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/feedprobe-host/*.cc)
add_executable(feedprobe-host ${host_sources})
target_include_directories(feedprobe-host PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(feedprobe-host PRIVATE FEEDPROBE_HOST_VERSION="${PROJECT_VERSION}")
target_link_libraries(feedprobe-host PRIVATE feedprobe_warnings feedprobe_platform_os feedprobe_httplib)
set_target_properties(feedprobe-host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${FEEDPROBE_STAGE_DIR}/bin)

add_executable(feedprobe-demo-server ${PROJECT_SOURCE_DIR}/demo/demo_server.cc)
target_link_libraries(feedprobe-demo-server PRIVATE feedprobe_warnings feedprobe_httplib)
set_target_properties(feedprobe-demo-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY
  ${CMAKE_BINARY_DIR}/demo)

# GoogleTest from /usr/src/googletest, cross-built with the same compiler.
set(FEEDPROBE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${FEEDPROBE_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)

add_executable(feedprobe_platform_tests
  ${FEEDPROBE_OS_DIR}/command_line_test.cc
  ${FEEDPROBE_OS_DIR}/environment_test.cc
  ${FEEDPROBE_OS_DIR}/number_test.cc
  ${FEEDPROBE_OS_DIR}/profile_test.cc
  ${FEEDPROBE_OS_DIR}/sync_test.cc
  ${FEEDPROBE_OS_DIR}/win_os_test.cc)
target_link_libraries(feedprobe_platform_tests
  PRIVATE feedprobe_platform_os feedprobe_warnings GTest::gtest_main)

enable_testing()
# Tests run under Wine (the toolchain's emulator) in a prefix of this build folder, quietly,
# without the .NET and HTML engines that a new prefix would offer to install.
set(FEEDPROBE_WINE_ENVIRONMENT
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
function(feedprobe_windows_test name target)
  add_test(NAME ${name} COMMAND ${target})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${FEEDPROBE_WINE_ENVIRONMENT}")
endfunction()

feedprobe_windows_test(platform_os feedprobe_platform_tests)

# Support services, shared helpers and the plug-in's common layer, with their unit tests.
feedprobe_windows_library(feedprobe_platform_support platform/support)
feedprobe_windows_library(feedprobe_xmlmonitorshared xmlmonitorshared feedprobe_platform_support)
feedprobe_windows_library(feedprobe_common feedprobe/common
  feedprobe_xmlmonitorshared feedprobe_platform_support feedprobe_platform_os)

file(GLOB FEEDPROBE_SUPPORT_TESTS CONFIGURE_DEPENDS ${FEEDPROBE_SOURCE_DIR}/platform/support/*_test.cc)
add_executable(feedprobe_platform_support_tests ${FEEDPROBE_SUPPORT_TESTS})
target_link_libraries(feedprobe_platform_support_tests PRIVATE
  feedprobe_platform_support feedprobe_platform_os feedprobe_warnings GTest::gtest_main)

file(GLOB FEEDPROBE_COMMON_TESTS CONFIGURE_DEPENDS
  ${FEEDPROBE_SOURCE_DIR}/xmlmonitorshared/*_test.cc ${FEEDPROBE_SOURCE_DIR}/feedprobe/common/*_test.cc)
add_executable(feedprobe_common_tests ${FEEDPROBE_COMMON_TESTS})
target_link_libraries(feedprobe_common_tests PRIVATE
  feedprobe_common feedprobe_warnings GTest::gtest_main)

feedprobe_windows_test(platform_support feedprobe_platform_support_tests)
feedprobe_windows_test(common feedprobe_common_tests)

# The plug-in's Windows resources (dialogs 101 and 203, the string table, icon 103, registry
# script 203, version information), compiled by windres into an object that feedprobe.dll
# links; the test program links the same object and checks it against the code's tables.
enable_language(RC)
set(FEEDPROBE_RESOURCES_DIR ${FEEDPROBE_SOURCE_DIR}/feedprobe/resources)
configure_file(${PROJECT_SOURCE_DIR}/cmake/feedprobe_version.h.in
  ${CMAKE_BINARY_DIR}/generated/feedprobe_version.h @ONLY)
add_library(feedprobe_resources_rc OBJECT ${FEEDPROBE_RESOURCES_DIR}/feedprobe.rc)
target_include_directories(feedprobe_resources_rc PRIVATE
  ${FEEDPROBE_RESOURCES_DIR} ${CMAKE_BINARY_DIR}/generated)
set_source_files_properties(${FEEDPROBE_RESOURCES_DIR}/feedprobe.rc PROPERTIES OBJECT_DEPENDS
  "${FEEDPROBE_RESOURCES_DIR}/feedprobe.ico;${FEEDPROBE_RESOURCES_DIR}/transport.rgs;${CMAKE_BINARY_DIR}/generated/feedprobe_version.h")

add_executable(feedprobe_resources_tests
  ${FEEDPROBE_RESOURCES_DIR}/win_resources_test.cc
  ${FEEDPROBE_RESOURCES_DIR}/dialogs.cc
  ${FEEDPROBE_RESOURCES_DIR}/registry_script.cc
  ${FEEDPROBE_RESOURCES_DIR}/string_table.cc)
target_include_directories(feedprobe_resources_tests PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(feedprobe_resources_tests PRIVATE
  feedprobe_resources_rc feedprobe_xmlmonitorshared feedprobe_warnings GTest::gtest_main)
feedprobe_windows_test(resources feedprobe_resources_tests)

# Support of the tests that go through the exported functions: program folders, plug-in copies,
# real HTTP servers on 127.0.0.1. HTTPS servers need OpenSSL, which Debian has for Linux only.
set(FEEDPROBE_TESTS_DIR ${PROJECT_SOURCE_DIR}/tests)
add_library(feedprobe_test_support STATIC
  ${FEEDPROBE_TESTS_DIR}/support/monitor_fixture.cc
  ${FEEDPROBE_TESTS_DIR}/support/plugin_copy.cc
  ${FEEDPROBE_TESTS_DIR}/support/program_folder.cc
  ${FEEDPROBE_TESTS_DIR}/support/scripted_server.cc
  ${FEEDPROBE_TESTS_DIR}/support/test_server.cc)
target_include_directories(feedprobe_test_support PUBLIC
  ${PROJECT_SOURCE_DIR}/include ${FEEDPROBE_TESTS_DIR})
target_compile_definitions(feedprobe_test_support PUBLIC
  FEEDPROBE_STAGE_DIR="${FEEDPROBE_STAGE_DIR}")
target_link_libraries(feedprobe_test_support PUBLIC
  feedprobe_platform_os feedprobe_httplib feedprobe_warnings GTest::gtest GTest::gmock bcrypt)

# The end-to-end tests through the exported functions of staged copies of feedprobe.dll.
add_executable(feedprobe_plugin_tests
  ${FEEDPROBE_TESTS_DIR}/browse_test.cc
  ${FEEDPROBE_TESTS_DIR}/collection_test.cc
  ${FEEDPROBE_TESTS_DIR}/document_formats_test.cc
  ${FEEDPROBE_TESTS_DIR}/fault_injection_test.cc
  ${FEEDPROBE_TESTS_DIR}/host_setup_test.cc
  ${FEEDPROBE_TESTS_DIR}/hostile_server_test.cc
  ${FEEDPROBE_TESTS_DIR}/lifecycle_test.cc
  ${FEEDPROBE_TESTS_DIR}/measurement_collection_test.cc
  ${FEEDPROBE_TESTS_DIR}/restart_test.cc
  ${FEEDPROBE_TESTS_DIR}/secrets_test.cc
  ${FEEDPROBE_TESTS_DIR}/shipped_stylesheets_test.cc
  ${FEEDPROBE_TESTS_DIR}/startup_test.cc
  ${FEEDPROBE_TESTS_DIR}/stylesheet_mistakes_test.cc
  ${FEEDPROBE_TESTS_DIR}/value_extraction_test.cc
  ${FEEDPROBE_TESTS_DIR}/win_browse_dialog_test.cc
  ${FEEDPROBE_TESTS_DIR}/win_registration_test.cc)
target_link_libraries(feedprobe_plugin_tests PRIVATE feedprobe_test_support GTest::gtest_main comctl32)

# An extension library with a StartPullhub entry.
add_library(test_extension MODULE ${FEEDPROBE_TESTS_DIR}/fixtures/test_extension.cc)
set_target_properties(test_extension PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY
  ${CMAKE_BINARY_DIR}/tests/fixtures)
target_include_directories(test_extension PRIVATE ${FEEDPROBE_SOURCE_DIR})
target_link_libraries(test_extension PRIVATE feedprobe_warnings)
target_compile_definitions(feedprobe_test_support PUBLIC
  FEEDPROBE_TEST_FIXTURES_DIR="${CMAKE_BINARY_DIR}/tests/fixtures")
add_dependencies(feedprobe_plugin_tests test_extension)

# platform/inet on WinINet: the client library and its tests against HTTP servers of the test
# (cpp-httplib) and an HTTPS server that tests/support/with_https_server.sh runs on the Linux
# side with openssl.
feedprobe_windows_library(feedprobe_platform_inet platform/inet feedprobe_platform_support wininet crypt32)
set(FEEDPROBE_INET_DIR ${FEEDPROBE_SOURCE_DIR}/platform/inet)
add_executable(feedprobe_platform_inet_tests
  ${FEEDPROBE_INET_DIR}/url_test.cc
  ${FEEDPROBE_INET_DIR}/win_http_client_test.cc)
target_link_libraries(feedprobe_platform_inet_tests
  PRIVATE feedprobe_platform_inet feedprobe_warnings feedprobe_httplib GTest::gtest_main)
add_test(NAME platform_inet
  COMMAND sh ${PROJECT_SOURCE_DIR}/tests/support/with_https_server.sh
          ${CMAKE_BINARY_DIR}/https-test-server
          ${FEEDPROBE_WINE} $<TARGET_FILE:feedprobe_platform_inet_tests>)
set_tests_properties(platform_inet PROPERTIES ENVIRONMENT "${FEEDPROBE_WINE_ENVIRONMENT}")

# --- platform/com: the component runtime on ole32/oleaut32, the class registry in the system's
# registry (advapi32), and the plug-in's type library compiled by widl into resource TYPELIB 1.
# BSTR and VARIANT functions come from oleaut32, so their Linux files have no counterpart.
list(APPEND FEEDPROBE_LINUX_ONLY_SOURCES platform/com/bstr.cc platform/com/variant.cc)
feedprobe_windows_library(feedprobe_platform_com platform/com
  feedprobe_platform_os ole32 oleaut32 uuid advapi32)

enable_language(RC)
find_program(FEEDPROBE_WIDL NAMES widl widl-stable PATHS /usr/lib/wine
  NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(FEEDPROBE_WIDL_INCLUDE /usr/include/wine/wine/windows CACHE PATH
  "IDL files of the Windows SDK that widl imports from")
set(FEEDPROBE_RESOURCES_DIR ${FEEDPROBE_SOURCE_DIR}/feedprobe/resources)
set(FEEDPROBE_TYPELIB_DIR ${CMAKE_BINARY_DIR}/typelib)
set(FEEDPROBE_TRANSPORT_TLB ${FEEDPROBE_TYPELIB_DIR}/transport_type_library.tlb)
add_custom_command(OUTPUT ${FEEDPROBE_TRANSPORT_TLB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${FEEDPROBE_TYPELIB_DIR}
  COMMAND ${FEEDPROBE_WIDL} --win64 -t -I${FEEDPROBE_WIDL_INCLUDE}
          -o ${FEEDPROBE_TRANSPORT_TLB} ${FEEDPROBE_RESOURCES_DIR}/transport_type_library.idl
  DEPENDS ${FEEDPROBE_RESOURCES_DIR}/transport_type_library.idl
  COMMENT "Compiling the type library of IMonitorTransport")
# The resource object of the type library; feedprobe.dll links $<TARGET_OBJECTS:...> of it.
set(FEEDPROBE_TYPELIB_RC ${FEEDPROBE_RESOURCES_DIR}/transport_type_library.rc)
add_library(feedprobe_transport_typelib OBJECT ${FEEDPROBE_TYPELIB_RC} ${FEEDPROBE_TRANSPORT_TLB})
target_include_directories(feedprobe_transport_typelib PRIVATE ${FEEDPROBE_TYPELIB_DIR})
set_source_files_properties(${FEEDPROBE_TYPELIB_RC} PROPERTIES
  OBJECT_DEPENDS ${FEEDPROBE_TRANSPORT_TLB})

# What uses platform/com above it, compiled (not linked: their other services' Windows
# implementations are built elsewhere) to show that it builds on the SDK's types.
add_library(feedprobe_com_users_windows OBJECT
  ${FEEDPROBE_SOURCE_DIR}/feedprobe/transport/com_server.cc
  ${FEEDPROBE_SOURCE_DIR}/feedprobe/transport/http_transport.cc
  ${FEEDPROBE_SOURCE_DIR}/feedprobe/resources/registry_script.cc
  ${FEEDPROBE_SOURCE_DIR}/feedprobe/resources/transport_type_library.cc
  ${FEEDPROBE_SOURCE_DIR}/feedprobe/collection/sampling.cc
  ${FEEDPROBE_SOURCE_DIR}/feedprobe/xml/xml_doc_loader.cc
  ${FEEDPROBE_SOURCE_DIR}/feedprobe/plugin/startup.cc)
target_link_libraries(feedprobe_com_users_windows PRIVATE feedprobe_platform_com feedprobe_warnings)

# A component library for the tests' creation of a registered class through ole32.
add_library(feedprobe_com_test_component SHARED
  ${FEEDPROBE_SOURCE_DIR}/platform/com/test_component/win_test_component.cc)
set_target_properties(feedprobe_com_test_component PROPERTIES PREFIX "")
target_link_libraries(feedprobe_com_test_component PRIVATE feedprobe_platform_com feedprobe_warnings)

add_executable(feedprobe_com_tests
  ${FEEDPROBE_SOURCE_DIR}/platform/com/values_test.cc
  ${FEEDPROBE_SOURCE_DIR}/platform/com/win_com_test.cc
  ${FEEDPROBE_RESOURCES_DIR}/transport_type_library.cc
  $<TARGET_OBJECTS:feedprobe_transport_typelib>)
target_link_libraries(feedprobe_com_tests
  PRIVATE feedprobe_platform_com feedprobe_warnings GTest::gtest_main)
add_dependencies(feedprobe_com_tests feedprobe_com_test_component)
feedprobe_windows_test(platform_com feedprobe_com_tests)
# --- end of platform/com

# --- The XML engine on MSXML 3 (platform/xml) ---
feedprobe_windows_library(feedprobe_platform_xml platform/xml ole32 oleaut32)
add_executable(feedprobe_xml_tests
  ${FEEDPROBE_SOURCE_DIR}/platform/xml/dom_test.cc
  ${FEEDPROBE_SOURCE_DIR}/platform/xml/win_dom_test.cc)
target_link_libraries(feedprobe_xml_tests
  PRIVATE feedprobe_platform_xml feedprobe_warnings GTest::gtest_main ws2_32)
feedprobe_windows_test(platform_xml feedprobe_xml_tests)

# RapidJSON (header-only) for the JSON converter: its include folder copied from the build
# machine's rapidjson-dev into this build folder, so that mingw never searches /usr/include.
set(FEEDPROBE_RAPIDJSON_SOURCE /usr/include/rapidjson CACHE PATH "RapidJSON headers")
if(NOT EXISTS ${FEEDPROBE_RAPIDJSON_SOURCE}/reader.h)
  message(FATAL_ERROR "No RapidJSON headers in ${FEEDPROBE_RAPIDJSON_SOURCE}: install "
    "rapidjson-dev (scripts/install-deps.sh --windows)")
endif()
file(COPY ${FEEDPROBE_RAPIDJSON_SOURCE} DESTINATION ${CMAKE_BINARY_DIR}/staged-include)
add_library(feedprobe_rapidjson INTERFACE)
target_include_directories(feedprobe_rapidjson SYSTEM INTERFACE
  ${CMAKE_BINARY_DIR}/staged-include)

# The JSON and Prometheus text converters on the MSXML engine's tree.
set(FEEDPROBE_XML_DIR ${FEEDPROBE_SOURCE_DIR}/feedprobe/xml)
add_executable(feedprobe_converter_tests
  ${FEEDPROBE_XML_DIR}/converter_support.cc
  ${FEEDPROBE_XML_DIR}/document_format.cc
  ${FEEDPROBE_XML_DIR}/json_to_xml.cc
  ${FEEDPROBE_XML_DIR}/json_to_xml_test.cc
  ${FEEDPROBE_XML_DIR}/prometheus_to_xml.cc
  ${FEEDPROBE_XML_DIR}/prometheus_to_xml_test.cc)
target_include_directories(feedprobe_converter_tests PRIVATE ${FEEDPROBE_SOURCE_DIR})
target_link_libraries(feedprobe_converter_tests
  PRIVATE feedprobe_platform_xml feedprobe_rapidjson feedprobe_warnings GTest::gtest_main)
feedprobe_windows_test(converters feedprobe_converter_tests)

# --- platform/ui: the dialogs on the dialog manager and the common controls ---
# The terminal front-end (ncurses) is Linux's; the script front-end is built on both.
list(APPEND FEEDPROBE_LINUX_ONLY_SOURCES
  platform/ui/terminal_front_end.cc platform/ui/terminal_screen.cc platform/ui/terminal_input.cc
  platform/ui/terminal_drawing.cc platform/ui/terminal_layout.cc platform/ui/terminal_view.cc
  platform/ui/terminal_text.cc)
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
set_tests_properties(platform_ui PROPERTIES ENVIRONMENT "${FEEDPROBE_WINE_ENVIRONMENT}")

# The plug-in once every platform service has its Windows implementation: the layers above
# platform/ in one core library, feedprobe.dll of its exports and resources, and the staged
# tree (bin/ with a copy per shipped monitor type, dat/) as on Linux.
if(TARGET feedprobe_platform_com AND TARGET feedprobe_platform_xml AND
   TARGET feedprobe_platform_inet AND TARGET feedprobe_platform_ui)
  set(FEEDPROBE_CORE_SOURCES "")
  foreach(dir feedprobe/plugin feedprobe/collection feedprobe/xml feedprobe/transport
              feedprobe/selection feedprobe/resources)
    feedprobe_windows_sources(sources ${dir})
    list(APPEND FEEDPROBE_CORE_SOURCES ${sources})
  endforeach()
  list(REMOVE_ITEM FEEDPROBE_CORE_SOURCES ${FEEDPROBE_SOURCE_DIR}/feedprobe/plugin/exports.cc)
  add_library(feedprobe_core STATIC ${FEEDPROBE_CORE_SOURCES})
  target_link_libraries(feedprobe_core PRIVATE feedprobe_warnings feedprobe_rapidjson PUBLIC
    feedprobe_common feedprobe_platform_com feedprobe_platform_xml feedprobe_platform_inet
    feedprobe_platform_ui feedprobe_xmlmonitorshared feedprobe_platform_support
    feedprobe_platform_os)

  add_library(feedprobe MODULE ${FEEDPROBE_SOURCE_DIR}/feedprobe/plugin/exports.cc)
  set_target_properties(feedprobe PROPERTIES PREFIX "" OUTPUT_NAME feedprobe
    LIBRARY_OUTPUT_DIRECTORY ${FEEDPROBE_STAGE_DIR}/bin)
  target_link_libraries(feedprobe PRIVATE feedprobe_core feedprobe_resources_rc
    feedprobe_transport_typelib feedprobe_warnings)
  add_subdirectory(${PROJECT_SOURCE_DIR}/dat dat)
  add_dependencies(feedprobe-host feedprobe_stage)
endif()

if(TARGET feedprobe)
  add_dependencies(feedprobe_plugin_tests feedprobe_stage)
  add_test(NAME plugin COMMAND feedprobe_plugin_tests --gtest_filter=-WindowsBrowseDialog.*)
  # The browse dialog as a window: on a private Xvfb display.
  add_test(NAME plugin_dialogs
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
            $<TARGET_FILE:feedprobe_plugin_tests> --gtest_filter=WindowsBrowseDialog.*)
  set_tests_properties(plugin plugin_dialogs PROPERTIES ENVIRONMENT "${FEEDPROBE_WINE_ENVIRONMENT}")
endif()

# The README's Windows steps: the demo server and feedprobe-host.exe under Wine.
if(TARGET feedprobe)
  add_test(NAME readme_walkthrough
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/readme_walkthrough.sh ${CMAKE_BINARY_DIR})
endif()

# Wine reports a crash of a test program ("wine: Unhandled page fault ...", then its debugger)
# and may still end the process with exit code 0: such a run fails on that text.
get_property(feedprobe_windows_tests DIRECTORY PROPERTY TESTS)
set_tests_properties(${feedprobe_windows_tests} PROPERTIES FAIL_REGULAR_EXPRESSION "wine: Unhandled")
