# A library's calls of its own functions go straight to them rather than
# through a symbol lookup at run time: no program replaces our functions,
# and every process saves the lookups as it starts. Data keeps one copy per
# process, so registries shared between libraries stay shared.
function(quorvel_bind_functions_locally name)
    target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
endfunction()

# The platform's layers and the model are shared libraries, like the
# platform's own frameworks: a program and the view libraries it loads then
# share one application object, one named-image registry and one class
# registry, and each library registers its classes as it loads.
function(quorvel_add_shared_library name)
    add_library(${name} SHARED ${ARGN})
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)
    set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    quorvel_bind_functions_locally(${name})
    install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# A view library of the product (ZRHUDControls, QMToolkitFramework): a shared
# library of version 1.0.0 (soname .1) on the platform's UI layer, installed
# with its headers under include/<name> and a pkg-config file <name>.pc.
function(quorvel_add_view_library name description)
    cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS" ${ARGN})
    add_library(${name} SHARED ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)
    target_link_libraries(${name} PUBLIC quorvel-gui)
    set_target_properties(${name} PROPERTIES VERSION 1.0.0 SOVERSION 1)
    quorvel_bind_functions_locally(${name})
    install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    install(FILES ${ARG_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${name})
    # The file finds the prefix from where it lies, so that an install with
    # "cmake --install --prefix" elsewhere still points at itself.
    file(RELATIVE_PATH QUORVEL_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
    string(REGEX REPLACE "/$" "" QUORVEL_PC_TO_PREFIX "${QUORVEL_PC_TO_PREFIX}")
    set(QUORVEL_LIBRARY_NAME ${name})
    set(QUORVEL_LIBRARY_DESCRIPTION ${description})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/ViewLibrary.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# A program of the product: an executable that knows its version
# (QUORVEL_VERSION), links the given libraries and is installed to bin.
#   SOURCES      its sources
#   LIBRARIES    what it links
#   OUTPUT_NAME  the file's name, when it is not the target's
#   DRAWS_TEXT   it draws text or shows windows (see quorvel_suppress_library_leaks)
#   NO_INSTALL   a program of the build only (benchmarks, generators)
function(quorvel_add_program name)
    cmake_parse_arguments(ARG "DRAWS_TEXT;NO_INSTALL" "OUTPUT_NAME" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
    target_compile_definitions(${name} PRIVATE QUORVEL_VERSION="${PROJECT_VERSION}")
    if(ARG_OUTPUT_NAME)
        set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
    endif()
    if(ARG_DRAWS_TEXT)
        quorvel_suppress_library_leaks(${name})
    endif()
    if(NOT ARG_NO_INSTALL)
        install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endfunction()

# In sanitizer builds, tells the leak checker of the caches that font and
# window-system libraries keep for the life of a process (see the file).
function(quorvel_suppress_library_leaks target)
    if(QUORVEL_SANITIZE)
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/LeakSuppressions.cpp)
    endif()
endfunction()

# A test program of one folder of tests/: a GoogleTest executable of every
# .cpp file in the folder, registered with CTest under the label of its name
# without "-tests". It knows the source tree (QUORVEL_SOURCE_DIR) and its
# folder's data (QUORVEL_TEST_DATA_DIR).
#   LIBRARIES   what it links besides GoogleTest
#   DEFINITIONS further compile definitions
#   DEPENDS     targets to build first (programs it runs)
#   UMOCKDEV    it reads power supplies from umockdev testbeds: it links
#               umockdev and CTest runs it through umockdev-wrapper
#   DRAWS_TEXT  it draws text or shows windows (see quorvel_suppress_library_leaks)
#   ONE_AT_A_TIME its tests share something outside themselves (the build
#               tree they install from) and run one after another
function(quorvel_add_test_program name)
    cmake_parse_arguments(ARG "UMOCKDEV;DRAWS_TEXT;ONE_AT_A_TIME" "" "LIBRARIES;DEFINITIONS;DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/SanitizerOptions.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gmock)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE QUORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        QUORVEL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data" ${ARG_DEFINITIONS})
    if(ARG_DEPENDS)
        add_dependencies(${name} ${ARG_DEPENDS})
    endif()
    if(ARG_UMOCKDEV)
        # umockdev's testbeds reach only a process that has its preload
        # library, so CTest runs the tests (and lists them) through the
        # wrapper that adds it, and the program's own main starts itself
        # through it when it is run directly.
        target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/UmockdevMain.cpp)
        target_link_libraries(${name} PRIVATE PkgConfig::UMOCKDEV GTest::gtest)
        target_compile_definitions(${name} PRIVATE UMOCKDEV_WRAPPER="${UMOCKDEV_WRAPPER}")
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${UMOCKDEV_WRAPPER})
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    if(ARG_DRAWS_TEXT)
        quorvel_suppress_library_leaks(${name})
    endif()
    string(REGEX REPLACE "-tests$" "" label ${name})
    set(properties LABELS ${label})
    if(ARG_ONE_AT_A_TIME)
        list(APPEND properties RESOURCE_LOCK ${name})
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()
