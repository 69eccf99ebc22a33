# The program's version: the project's VERSION, version.release+build with four digits after the
# point (9.0101: version 9, release 01, build 01). Every version text comes from it: the number the
# update check compares and `Travilo_QuellanShop --version` prints, "9.01" in the window captions,
# "9.1.1" in the error log, the installers' and the Debian package's names.
if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9][0-9][0-9][0-9]$")
    message(FATAL_ERROR "The project's VERSION must read version.RRBB, e.g. 9.0101, not "
        "${PROJECT_VERSION}")
endif()

# quellan_add_program_version(<name> <version>)
#
# An object library that defines kProgramVersion as <version>. The core carries the project's; a
# program that links one of its own beside the core reports that one instead, because the linker
# takes no archive member for a symbol that is already defined.
function(quellan_add_program_version name version)
    add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/data/ProgramVersion.cpp)
    target_compile_definitions(${name} PRIVATE QUELLAN_PROGRAM_VERSION=${version})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE Qt6::Core quellan_flags)
endfunction()

quellan_add_program_version(quellan_version ${PROJECT_VERSION})
