# The flags that a Debian package is built with, as dpkg-buildflags gives them, with every
# hardening feature on: position-independent code, -fstack-protector-strong,
# _FORTIFY_SOURCE, and a read-only relocation table bound at start (-z relro -z now).
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
function(quorvel_debian_flags variable kind)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
    ${DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${variable} "${flags}" PARENT_SCOPE)
endfunction()
quorvel_debian_flags(cxx_flags CXXFLAGS)
quorvel_debian_flags(cpp_flags CPPFLAGS)
quorvel_debian_flags(ld_flags LDFLAGS)
# The optimisation level stays the build type's.
string(REGEX REPLACE "(^| )-O[0-9s]( |$)" " " cxx_flags "${cxx_flags}")
separate_arguments(compile_options UNIX_COMMAND "${cxx_flags} ${cpp_flags}")
separate_arguments(link_options UNIX_COMMAND "${ld_flags}")
add_compile_options(${compile_options})
add_link_options(${link_options})
