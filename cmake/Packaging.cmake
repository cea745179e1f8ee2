# Debian package of the plug-in for the target being built: `cpack` (or the
# `package` target) writes palekiln_<version>_<arch>.deb, which installs
# /usr/lib/vst/palekiln.so, the folder Linux VST 2.4 hosts scan, and the LV2
# bundle /usr/lib/lv2/palekiln.lv2/, where LV2 hosts look.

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
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME palekiln)
set(CPACK_PACKAGE_VENDOR "Wexal Audio")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Pale Kiln: vintage sampler character as a VST 2.4 and LV2 plug-in")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Drive, reverb, pitch wobble, sampler converter emulation, tone, mix and volume in one stereo effect. Installs palekiln.so into /usr/lib/vst, where Linux VST 2.4 hosts look for plug-ins, and the LV2 bundle palekiln.lv2 into /usr/lib/lv2.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PALEKILN_DEB_ARCH})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PALEKILN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The plug-in needs libc and libm only (the C++ runtime is linked in). The
# libc6 version it needs is read from the built file when the package is made,
# since it differs between architectures and toolchains.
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
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${_floor})")
endif()
]=])
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/PaleKilnPackageDepends.cmake)
include(CPack)

if(PALEKILN_TESTS)
  add_test(NAME package_check
    COMMAND sh ${PROJECT_SOURCE_DIR}/tools/tests/check_package.sh
            ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} $<TARGET_FILE:palekiln>)
endif()
