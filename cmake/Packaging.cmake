# SPDX-License-Identifier: Apache-2.0
# The Debian package, made by CPack's DEB generator from the install tree:
#   cmake -S . -B build-package -DCMAKE_INSTALL_PREFIX=/usr && cmake --build build-package
#   cd build-package && cpack          # writes tarnwick_VERSION_ARCH.deb
# (./dev package does this, with Debian's build flags.) Whatever the build
# installs goes into the package: the program, both libraries, the header, the
# pkg-config file, the manual page, the example pages, the notices, and the
# c-icap service with its configuration when gateway/ is built.
#
# lintian reports no error on it. Its warnings, kept on purpose: one package
# holds the program, the runtime library and the development files
# (package-name-doesnt-match-sonames, link-to-shared-library-in-wrong-package);
# CPack's own postinst and postrm run ldconfig beside the ldconfig trigger
# (maintscript-calls-ldconfig); the example pages are Shift_JIS, as i-mode
# pages are (national-encoding).

# Documents every install carries: the licence and the notice (the project's
# and the pictograph table's), the README with its pages in doc/ (kept in
# doc/ beside it, so that its links to them hold), the example pages with
# their decks and the example host.  (The Debian package leaves LICENSE out:
# its copyright file names the licence, whose text Debian has in
# /usr/share/common-licenses.)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/doc/decks.md ${PROJECT_SOURCE_DIR}/doc/development.md
  ${PROJECT_SOURCE_DIR}/doc/gateway.md ${PROJECT_SOURCE_DIR}/doc/library.md
  ${PROJECT_SOURCE_DIR}/doc/preview.md ${PROJECT_SOURCE_DIR}/doc/site.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
install(FILES
  ${PROJECT_SOURCE_DIR}/examples/emoji.txt ${PROJECT_SOURCE_DIR}/examples/host.c
  ${PROJECT_SOURCE_DIR}/examples/news.html ${PROJECT_SOURCE_DIR}/examples/news.hdml
  ${PROJECT_SOURCE_DIR}/examples/news.icons.hdml
  ${PROJECT_SOURCE_DIR}/examples/questionnaire.html ${PROJECT_SOURCE_DIR}/examples/questionnaire.hdml
  ${PROJECT_SOURCE_DIR}/examples/sample.html ${PROJECT_SOURCE_DIR}/examples/sample.hdml
  ${PROJECT_SOURCE_DIR}/examples/search.html ${PROJECT_SOURCE_DIR}/examples/search.hdml
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(TARNWICK_PACKAGE_MAINTAINER "tarnwick developers <tarnwick@example.org>"
  CACHE STRING "Maintainer field of the Debian package (name <address>)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The licence: Apache-2.0 (LICENSE); the Debian package's copyright file,
# cmake/debian/copyright, says so for every file.
set(CPACK_PACKAGE_VENDOR "the tarnwick developers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CONTACT "${TARNWICK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARNWICK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "converter of i-mode HTML pages into HDML 3.0 decks")
# CPack writes the summary as the description's first line, then this
# paragraph, each of its lines indented by one space as the control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tarnwick turns one page of compact HTML written for i-mode handsets
(Shift_JIS, with the carrier's pictographs) into one HDML 3.0 deck for
handsets that understand only HDML. It comes as a console program that
a gateway runs once per page, and as a C library (static and shared,
with its header and pkg-config file) for gateways that convert the pages
they serve in-process.")
# The staging script adds this when the package holds the c-icap service.
set(TARNWICK_PACKAGE_SERVICE_DESCRIPTION "
It also holds a c-icap service that converts the pages passing through
an ICAP-capable proxy such as Squid, with its configuration snippets.")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
# Depends from the libraries each program and library is linked with
# (dpkg-shlibdeps, from dpkg-dev); the package's own shared library gets a
# shlibs file, and the ldconfig trigger below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# What Debian wants of a package and a plain install has no use for: the
# manual pages compressed, the changelog and the copyright file in the doc
# folder, every folder rwxr-xr-x whatever the umask of the one who builds. The staging script does it in the tree CPack has installed, just
# before it packs it.
set(TARNWICK_DEBIAN_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME}")
string(TIMESTAMP TARNWICK_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
  ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/DebianStage.cmake.in
  ${PROJECT_BINARY_DIR}/debian/DebianStage.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/debian/DebianStage.cmake)
if(CMAKE_VERSION VERSION_LESS 3.19)
  message(WARNING "cpack before CMake 3.19 does not run the staging script: "
    "the Debian package it makes lacks the changelog and the copyright file")
endif()
# The ldconfig trigger for the shared library; and the conffiles, every file
# the package puts under /etc, which the staging script lists (and leaves out
# when nothing goes there).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/debian/triggers ${PROJECT_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
