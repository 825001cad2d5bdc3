# The installation and the Debian package (`make package`; docs/installing.md).
#
# The install folder (CMAKE_INSTALL_PREFIX, /opt/rurivo_d1 unless given) is
# the system's fixed folder, as the program folder is on Windows: bin/, lib/
# and include/ beside the files the agent writes. What the system and the
# desktop look for lives where they look, whatever the install folder: the
# manual pages, the systemd user units, the XDG autostart and menu entries,
# the icons, the commands in /usr/bin and the package's documentation. The
# install rules of the whole tree put them there with the destinations
# below (absolute, so DESTDIR stages them with the rest).
#
# The package is made by CPack's DEB generator from the same install rules,
# with the registry file (a conffile), the maintainer scripts that set up the
# group scheme (packaging/install-folder.sh), the copyright file, the
# changelog and the lintian overrides added.
include_guard(GLOBAL)

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/rurivo_d1 CACHE PATH "The install folder" FORCE)
endif()
include(GNUInstallDirs)

set(RURIVO_PACKAGE_NAME rurivo-d1)
# The package's install folder: the one the programs look in without
# RURIVO_D1_DIR (shared/include/rurivo/shared.h), whatever prefix a build uses
# for `make install`.
set(RURIVO_PACKAGE_FOLDER /opt/rurivo_d1)
set(RURIVO_PACKAGE_REGISTRY_FOLDER /etc/rurivo_d1)
# The system group that owns the install folder and its log folder.
set(RURIVO_GROUP rurivo)

# One name for each place, for every install rule of the tree (agent/,
# control/ and the top level use them; a folder that sets one of these names
# itself meets the value set here first).
set(RURIVO_MAN_DIR /usr/share/man CACHE PATH "Manual pages")
set(RURIVO_SYSTEMD_USER_UNIT_DIR /usr/lib/systemd/user CACHE PATH "systemd user units")
set(RURIVO_XDG_CONFIG_DIR /etc/xdg CACHE PATH "The desktop's configuration (autostart/ below)")
set(RURIVO_XDG_AUTOSTART_DIR ${RURIVO_XDG_CONFIG_DIR}/autostart CACHE PATH "XDG autostart entries")
set(RURIVO_XDG_DATA_DIR /usr/share CACHE PATH "The desktop's data (applications/ and icons/ below)")
set(RURIVO_COMMAND_DIR /usr/bin CACHE PATH "Links to the programs, on the PATH")
set(RURIVO_PACKAGE_DOC_DIR /usr/share/doc/${RURIVO_PACKAGE_NAME} CACHE PATH "The package's documentation")

find_program(RURIVO_GZIP gzip REQUIRED)
set(RURIVO_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging)
get_filename_component(RURIVO_PACKAGING_DIR ${RURIVO_PACKAGING_DIR} ABSOLUTE)
set(RURIVO_PACKAGING_BINARY_DIR ${CMAKE_BINARY_DIR}/packaging)

# ---- Install helpers ---------------------------------------------------------

# rurivo_install_configured(TEMPLATE DESTINATION [RENAME NAME])
# Installs TEMPLATE into the absolute DESTINATION with @RURIVO_INSTALL_FOLDER@
# replaced by the install folder of that installation (the prefix given to
# `cmake --install`, or the package's), so a unit's ExecStart= or a desktop
# entry's Exec= names the programs where they are.
function(rurivo_install_configured template destination)
  cmake_parse_arguments(ARG "" "RENAME" "" ${ARGN})
  get_filename_component(abs_template ${template} ABSOLUTE)
  if(ARG_RENAME)
    set(name ${ARG_RENAME})
  else()
    get_filename_component(name ${template} NAME)
    string(REGEX REPLACE "\\.in$" "" name ${name})
  endif()
  install(CODE "
    set(RURIVO_INSTALL_FOLDER \"\${CMAKE_INSTALL_PREFIX}\")
    set(_target \"\$ENV{DESTDIR}${destination}/${name}\")
    message(STATUS \"Installing: \${_target}\")
    configure_file(\"${abs_template}\" \"\${_target}\" @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_target}\")
  ")
endfunction()

# rurivo_install_commands(NAME...)
# Links RURIVO_COMMAND_DIR/NAME to the program NAME in the install
# folder's bin/. Each command has its manual page (docs/man).
function(rurivo_install_commands)
  foreach(name ${ARGN})
    install(CODE "
      set(_link \"\$ENV{DESTDIR}${RURIVO_COMMAND_DIR}/${name}\")
      message(STATUS \"Installing: \${_link} -> \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${RURIVO_COMMAND_DIR}\")
      file(CREATE_LINK \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\" \"\${_link}\" SYMBOLIC)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_link}\")
    ")
  endforeach()
endfunction()

# rurivo_install_man_pages(PAGE...)
# Compresses each roff page (docs/man/NAME.SECTION) as Debian wants them,
# gzip -9 without a time stamp, and installs it into its section.
function(rurivo_install_man_pages)
  set(outputs)
  foreach(page ${ARGN})
    get_filename_component(abs_page ${page} ABSOLUTE)
    get_filename_component(name ${page} NAME)
    string(REGEX MATCH "[^.]+$" section ${name})
    set(compressed ${CMAKE_BINARY_DIR}/man/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${RURIVO_GZIP} -9 -n -c ${abs_page} > ${compressed}
      DEPENDS ${abs_page}
      COMMENT "Compressing the manual page ${name}"
      VERBATIM)
    list(APPEND outputs ${compressed})
    install(FILES ${compressed} DESTINATION ${RURIVO_MAN_DIR}/man${section})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${outputs})
endfunction()

# ---- The package ---------------------------------------------------------------

# What the package adds to the install rules, made when the build is
# configured: the registry file, the settings record's first contents, the
# maintainer scripts and the files Debian asks of every package.
function(rurivo_prepare_package_files)
  set(root ${RURIVO_PACKAGING_BINARY_DIR}/root)
  set(control ${RURIVO_PACKAGING_BINARY_DIR}/control)
  file(REMOVE_RECURSE ${root} ${control})
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${RURIVO_PACKAGING_DIR}/registry.ini.in
    ${RURIVO_PACKAGING_DIR}/install-folder.sh
    ${RURIVO_PACKAGING_DIR}/debian/postinst.in
    ${RURIVO_PACKAGING_DIR}/debian/postrm.in
    ${RURIVO_PACKAGING_DIR}/debian/copyright
    ${RURIVO_PACKAGING_DIR}/debian/changelog
    ${RURIVO_PACKAGING_DIR}/debian/lintian-overrides)

  # The changelog names the version the package is made of.
  file(STRINGS ${RURIVO_PACKAGING_DIR}/debian/changelog first_entry LIMIT_COUNT 1)
  if(NOT first_entry MATCHES "^${RURIVO_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog must begin with an entry for ${PROJECT_VERSION}: "
                        "'${first_entry}'")
  endif()

  set(RURIVO_INSTALL_FOLDER ${RURIVO_PACKAGE_FOLDER})
  configure_file(${RURIVO_PACKAGING_DIR}/registry.ini.in
    ${root}${RURIVO_PACKAGE_REGISTRY_FOLDER}/registry.ini @ONLY)
  configure_file(${RURIVO_PACKAGING_DIR}/debian/copyright
    ${root}${RURIVO_PACKAGE_DOC_DIR}/copyright COPYONLY)
  configure_file(${RURIVO_PACKAGING_DIR}/debian/lintian-overrides
    ${root}/usr/share/lintian/overrides/${RURIVO_PACKAGE_NAME} COPYONLY)
  execute_process(
    COMMAND ${RURIVO_GZIP} -9 -n -c ${RURIVO_PACKAGING_DIR}/debian/changelog
    OUTPUT_FILE ${root}${RURIVO_PACKAGE_DOC_DIR}/changelog.gz
    RESULT_VARIABLE gzipped)
  if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR "gzip of the changelog failed: ${gzipped}")
  endif()

  file(READ ${RURIVO_PACKAGING_DIR}/install-folder.sh RURIVO_INSTALL_FOLDER_FUNCTIONS)
  set(RURIVO_REGISTRY_FOLDER ${RURIVO_PACKAGE_REGISTRY_FOLDER})
  set(RURIVO_SETTINGS_TEMPLATE ${RURIVO_PACKAGE_FOLDER}/${CMAKE_INSTALL_DATADIR}/lumocfg.ini)
  foreach(script postinst postrm)
    configure_file(${RURIVO_PACKAGING_DIR}/debian/${script}.in ${control}/${script} @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                       WORLD_READ WORLD_EXECUTE)
  endforeach()
  # The conffiles are listed once the files are staged (packaging/conffiles.cmake).
  file(WRITE ${control}/conffiles "${RURIVO_PACKAGE_REGISTRY_FOLDER}/registry.ini\n")
endfunction()

# The settings record the install folder starts with (lumocfg.ini, 118
# bytes): port COM1, so that the agent's probe looks for the terminal on
# COM1 to COM9 and saves the port where it answers; 115200 bits per second;
# no VAN or NMS server, CAT-ID or merchant details yet (the settings dialog
# sets them).
function(rurivo_make_settings_template out)
  string(REPEAT " " 20 address)
  string(REPEAT " " 10 cat_id)
  string(REPEAT " " 20 shop)
  string(REPEAT " " 16 phone)
  string(REPEAT " " 12 version)
  set(record "01115200${address}000000${address}000000${cat_id}${shop}${phone}${version}")
  string(LENGTH "${record}" length)
  if(NOT length EQUAL 118)
    message(FATAL_ERROR "the settings record has ${length} bytes instead of 118")
  endif()
  file(WRITE ${out} "${record}")
endfunction()

if(NOT RURIVO_PACKAGE_FOLDER MATCHES "^/[^/]+/[^/]+")
  message(FATAL_ERROR "the package's install folder must be an absolute path below a top folder")
endif()
rurivo_make_settings_template(${RURIVO_PACKAGING_BINARY_DIR}/lumocfg.ini)
rurivo_prepare_package_files()

execute_process(COMMAND dpkg --print-architecture
  OUTPUT_VARIABLE RURIVO_DEB_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${RURIVO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "RURIVO D1")
set(CPACK_PACKAGE_CONTACT "RURIVO D1 packaging <packaging@rurivo-d1.example.com>"
  CACHE STRING "The package's maintainer")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "payment-terminal agent for POS programs")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"The agent Varnik owns the serial port of a card-payment terminal. POS and
web programs hand it card, signature and general requests through its
window socket and read the answers from shared memory, a status file and
result files; it relays the terminal's own transactions to the payment
network (VAN) server over TCP or TLS with the SEED cipher, and reports to a
monitoring (NMS) server that it is alive.

Also in the package: libvarnik-pos and its command line varnik-pos, for
POS programs; the signature library libquillo (GetBmp), which turns a
terminal's signature record into a bitmap; their headers, a systemd user
unit for the headless agent and manual pages.")
if(RURIVO_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${RURIVO_DEB_ARCHITECTURE})
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# groupadd (passwd) makes the group; the libraries come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd")
# The desktop agent's and the host's Korean texts need a Korean font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-nanum | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${RURIVO_PACKAGING_BINARY_DIR}/control/postinst;${RURIVO_PACKAGING_BINARY_DIR}/control/postrm;${RURIVO_PACKAGING_BINARY_DIR}/control/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_RURIVO_CONFFILES ${RURIVO_PACKAGING_BINARY_DIR}/control/conffiles)
set(CPACK_PRE_BUILD_SCRIPTS ${RURIVO_PACKAGING_DIR}/conffiles.cmake)
set(CPACK_STRIP_FILES TRUE)
# The install rules with absolute destinations are staged, never written into
# the machine packaging them.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${RURIVO_PACKAGE_FOLDER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${RURIVO_PACKAGE_FOLDER})
set(CPACK_INSTALLED_DIRECTORIES "${RURIVO_PACKAGING_BINARY_DIR}/root;/")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
