# Debian packages for the target being built: `cpack` (or the `package`
# target) writes, into the build tree,
#   palekiln_<version>_<arch>.deb       /usr/lib/vst/palekiln.so, where Linux VST 2.4 hosts look,
#                                       /usr/lib/lv2/palekiln.lv2/, where LV2 hosts look,
#                                       /usr/lib/clap/palekiln.clap, where CLAP hosts look,
#                                       and /usr/lib/vst3/palekiln.vst3/, where VST3 hosts look
#   palekiln-host_<version>_<arch>.deb  /usr/bin/palekiln-host and its manual page
#                                       (with PALEKILN_TOOLS=ON)
# `cmake --install` installs the same files without a package.

# Debian's name for the target's architecture. The ARM toolchain builds for
# hard-float, which Debian calls armhf.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" _palekiln_cpu)
if(_palekiln_cpu MATCHES "^(x86_64|amd64)$")
  set(PALEKILN_DEB_ARCH amd64)
elseif(_palekiln_cpu MATCHES "^(aarch64|arm64)$")
  set(PALEKILN_DEB_ARCH arm64)
elseif(_palekiln_cpu MATCHES "^arm")
  set(PALEKILN_DEB_ARCH armhf)
else()
  message(WARNING "No Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}; the package will say 'all'")
  set(PALEKILN_DEB_ARCH all)
endif()

set(PALEKILN_PACKAGE_MAINTAINER "Wexal Audio <support@wexal.invalid>" CACHE STRING
    "Maintainer field of the Debian packages and their changelogs: \"Name <address>\"")

# What every package carries in /usr/share/doc/<package>: the copyright and,
# as a native package, changelog.gz. Made at configure time, so a new
# maintainer shows in both.
set(_palekiln_doc ${CMAKE_BINARY_DIR}/package-doc)
function(palekiln_package_doc package component)
  set(PALEKILN_CHANGELOG_PACKAGE ${package})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${_palekiln_doc}/${package}/changelog @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${_palekiln_doc}/${package}/copyright @ONLY)
  # gzip -n: no name or time stamp, so the same changelog gives the same bytes.
  execute_process(COMMAND gzip -9nf ${_palekiln_doc}/${package}/changelog RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "gzip failed on the ${package} changelog")
  endif()
  install(FILES ${_palekiln_doc}/${package}/copyright ${_palekiln_doc}/${package}/changelog.gz
          DESTINATION share/doc/${package} COMPONENT ${component})
endfunction()

install(TARGETS palekiln LIBRARY DESTINATION lib/vst COMPONENT plugin
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
palekiln_package_doc(palekiln plugin)
set(PALEKILN_PACKAGE_COMPONENTS plugin)

if(TARGET palekiln-host)
  install(TARGETS palekiln-host RUNTIME DESTINATION bin COMPONENT host)
  set(_palekiln_man ${CMAKE_BINARY_DIR}/package-doc/palekiln-host.1.gz)
  execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/tools/host/palekiln-host.1
                  OUTPUT_FILE ${_palekiln_man} RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "gzip failed on the manual page")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/tools/host/palekiln-host.1)
  install(FILES ${_palekiln_man} DESTINATION share/man/man1 COMPONENT host)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/host.md DESTINATION share/doc/palekiln-host COMPONENT host)
  palekiln_package_doc(palekiln-host host)
  list(APPEND PALEKILN_PACKAGE_COMPONENTS host)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${PALEKILN_PACKAGE_COMPONENTS})
set(CPACK_PACKAGE_NAME palekiln)
set(CPACK_PACKAGE_VENDOR "Wexal Audio")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PALEKILN_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PALEKILN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME palekiln)
set(CPACK_DEBIAN_PLUGIN_FILE_NAME DEB-DEFAULT)
set(CPACK_COMPONENT_PLUGIN_DESCRIPTION "vintage sampler character as a VST 2.4, VST3, LV2 and CLAP plug-in
Pale Kiln is a stereo audio effect that gives sound the character of
vintage hardware samplers: drive, reverb, a slow pitch wobble (swirl),
sampler converter emulation with bit depth and sample rate reduction,
tone, mix and volume, with 21 factory programs.
This package installs palekiln.so into /usr/lib/vst, where Linux VST 2.4
hosts look for plug-ins, the LV2 bundle palekiln.lv2 into /usr/lib/lv2,
where LV2 hosts look, palekiln.clap into /usr/lib/clap, where CLAP
hosts look, and the VST3 bundle palekiln.vst3 into /usr/lib/vst3, where
VST3 hosts look. It needs only the C library.")

set(CPACK_DEBIAN_HOST_PACKAGE_NAME palekiln-host)
set(CPACK_DEBIAN_HOST_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_HOST_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_HOST_DESCRIPTION "command-line host for the Pale Kiln plug-in
palekiln-host loads a VST 2.4 plug-in as a host does and renders sound
files through it (WAV, FLAC, AIFF and whatever else libsndfile reads),
lists its parameters and programs, and reads and writes standard VST 2
preset files (fxp and fxb). By default it uses the Pale Kiln plug-in in
/usr/lib/vst; any other VST 2.4 plug-in can be named on the command line.")
# Its libraries' packages as dpkg-shlibdeps finds them, and the plug-in of
# the same build.
set(CPACK_DEBIAN_HOST_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS "palekiln (= ${PROJECT_VERSION})")

# The plug-in needs libc and libm only (the little of the C++ runtime it uses
# is linked in). The libc6 version it needs is read from the built file when
# the package is made, since it could differ between architectures and
# toolchains.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/PaleKilnPackageFile.cmake
     CONTENT "set(PALEKILN_PLUGIN_FILE \"$<TARGET_FILE:palekiln>\")\n")
set(PALEKILN_PACKAGE_FILE_LIST ${CMAKE_BINARY_DIR}/PaleKilnPackageFile.cmake)
# Run by cpack before it packages: the floor is the newest GLIBC symbol
# version the built plug-in asks for.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/PaleKilnPackageDepends.cmake @ONLY CONTENT [=[
include("@PALEKILN_PACKAGE_FILE_LIST@")
set(_floor "")
execute_process(COMMAND readelf -V --wide "${PALEKILN_PLUGIN_FILE}"
                OUTPUT_VARIABLE _versions ERROR_QUIET RESULT_VARIABLE _result)
if(_result EQUAL 0)
  string(REGEX MATCHALL "GLIBC_[0-9]+\\.[0-9]+(\\.[0-9]+)?" _names "${_versions}")
  foreach(_name IN LISTS _names)
    string(REPLACE "GLIBC_" "" _v "${_name}")
    if(_floor STREQUAL "" OR _v VERSION_GREATER _floor)
      set(_floor "${_v}")
    endif()
  endforeach()
endif()
if(_floor STREQUAL "")
  set(CPACK_DEBIAN_PLUGIN_PACKAGE_DEPENDS "libc6")
else()
  set(CPACK_DEBIAN_PLUGIN_PACKAGE_DEPENDS "libc6 (>= ${_floor})")
endif()
]=])
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/PaleKilnPackageDepends.cmake)
include(CPack)

# Packages are made from plain builds; a sanitized plug-in is linked otherwise.
if(PALEKILN_TESTS AND NOT PALEKILN_SANITIZE)
  set(_palekiln_host_file "")
  if(TARGET palekiln-host)
    set(_palekiln_host_file $<TARGET_FILE:palekiln-host>)
  endif()
  # A cross-built host is run under the emulator to see it finds the plug-in.
  string(JOIN " " _palekiln_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  add_test(NAME package_check
    COMMAND ${CMAKE_COMMAND} -E env "PALEKILN_EMULATOR=${_palekiln_emulator}"
            sh ${PROJECT_SOURCE_DIR}/tools/tests/check_package.sh
            ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} $<TARGET_FILE:palekiln>
            ${_palekiln_host_file})
endif()
