# The Debian package of a build: everything its install holds (the library,
# the public headers, the CMake package, the pkg-config file, the tools and,
# once built, the API reference) under /usr, stripped, with the runtime
# dependencies that dpkg-shlibdeps finds for the library and the tools.
#   cmake --build --preset release --target package
# writes <build>/package/quellarion-sdk_<version>_<arch>.deb (dpkg-dev and
# file must be installed: scripts/install-deps.sh installs them).

set(QUELLARION_PACKAGE_CONTACT "Quellarion SDK maintainers <sdk@quellarion.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quellarion-sdk)
set(CPACK_PACKAGE_VENDOR "Quellarion")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUELLARION_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "C++20 kit to own and run a pool-cleaning robot and its power supply")
set(CPACK_PACKAGE_DESCRIPTION
    "The Quellarion SDK is the library a host application links to sign its users in on the\n\
maker's server, find robots over Bluetooth LE or by QR code, drive them over Bluetooth or\n\
through the cloud, and read their cleaning history. The package holds the shared library,\n\
its public headers, the CMake package (find_package(QuellarionSDK)), the pkg-config file\n\
(quellarion), the developer tools quellarion-frame and quellarion-server-sim, and the API\n\
reference when it was built.")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: what the library and the tools load, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shlibs file that lets packages built against the kit depend on it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
include(CPack)
