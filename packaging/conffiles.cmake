# Run by CPack once the package's files are staged (CPACK_PRE_BUILD_SCRIPTS):
# every file the package puts under /etc is a conffile, whichever install
# rule put it there (the registry file, the desktop's autostart entries), so
# dpkg keeps what an administrator changed in them and purge removes them.
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
  "${CPACK_TEMPORARY_DIRECTORY}/etc/*")
list(SORT staged)
set(conffiles "")
foreach(path ${staged})
  if(NOT IS_SYMLINK "${CPACK_TEMPORARY_DIRECTORY}/${path}")
    string(APPEND conffiles "/${path}\n")
  endif()
endforeach()
if(NOT conffiles MATCHES "(^|\n)/etc/rurivo_d1/registry.ini\n")
  message(FATAL_ERROR "the package holds no registry file: ${conffiles}")
endif()
file(WRITE "${CPACK_RURIVO_CONFFILES}" "${conffiles}")
