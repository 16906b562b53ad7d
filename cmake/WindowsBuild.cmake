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
add_test(NAME platform_com COMMAND feedprobe_com_tests)
set_tests_properties(platform_com PROPERTIES ENVIRONMENT
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
# --- end of platform/com
