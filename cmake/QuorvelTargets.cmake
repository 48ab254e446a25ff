# The platform layer is a set of shared libraries, like the platform's own
# frameworks: a program and the view libraries it loads then share one
# application object, one named-image registry and one class registry.
function(quorvel_add_platform_library name)
    add_library(${name} SHARED ${ARGN})
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)
    set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# A view library of the product (ZRHUDControls, QMToolkitFramework): a shared
# library of version 1.0.0 (soname .1) on the platform's UI layer, installed
# with its headers under include/<name> and a pkg-config file <name>.pc.
function(quorvel_add_view_library name description)
    cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS" ${ARGN})
    add_library(${name} SHARED ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)
    target_link_libraries(${name} PUBLIC quorvel-ui)
    set_target_properties(${name} PROPERTIES VERSION 1.0.0 SOVERSION 1)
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

# In sanitizer builds, tells the leak checker of the caches that font and
# window-system libraries keep for the life of a process (see the file).
function(quorvel_suppress_library_leaks target)
    if(QUORVEL_SANITIZE)
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/LeakSuppressions.cpp)
    endif()
endfunction()
