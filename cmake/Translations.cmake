# Compiles a .po catalogue into <folder>/<language>/LC_MESSAGES/quorvel.mo at
# build time, as a dependency of the given target.
find_program(MSGFMT msgfmt REQUIRED)

function(quorvel_add_translation target po language folder)
    set(mo "${folder}/${language}/LC_MESSAGES/quorvel.mo")
    add_custom_command(OUTPUT "${mo}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}/${language}/LC_MESSAGES"
        COMMAND ${MSGFMT} -o "${mo}" "${po}"
        DEPENDS "${po}" VERBATIM)
    add_custom_target(${target}-${language}-mo DEPENDS "${mo}")
    add_dependencies(${target} ${target}-${language}-mo)
endfunction()
