# The Debian package (`make package`, or `cpack -G DEB` in the build tree):
# norvista_<version>_<arch>.deb with everything `cmake --install` puts below
# /usr, its library dependencies found by dpkg-shlibdeps, and the maintainer
# scripts that make the "norvista" system user. The version is the project's
# one version number, the one the about box shows.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvista)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${NORVISTA_COMPANY_NAME})
set(CPACK_PACKAGE_CONTACT ${NORVISTA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video recorder for network cameras")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Norvista receives pictures from network cameras over HTTP (one JPEG per
request or a Motion-JPEG stream), shows them live, detects motion and records
scenes to disk with pre- and post-alarm time, within each camera's disk limits
and weekly plan.
.
The package holds the recorder with its window, the watchdog that keeps it
running, a scene inspector, a fake camera for trying it out, and a system
service (norvista.service) that runs the recorder without a window as the
system user norvista.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${NORVISTA_PRODUCT_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The maintainer scripts make the system user with adduser.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
