# Installation layout, shared by `cmake --install` and the Debian packages.
#
#   cmake --install <build> --prefix /usr/local    lays out the programs, their man pages,
#                                                   the desktop entry, the icons, the udev
#                                                   rule, the monitor's service and the docs
#   dpkg-buildpackage -b -us -uc                   builds, tests and packs the same layout
#                                                   into vantor-device-manager and
#                                                   vantor-monitor (debian/)
#
# The installed programs link only system libraries (the project's own libraries are
# static), so nothing needs a library path or an RPATH. An installed copy keeps its
# files in ~/.config/vantor because its bin/ folder holds no conf/ and cannot be written.

include(GNUInstallDirs)

set(VANTOR_PACKAGE_NAME "vantor-device-manager")
set(VANTOR_MONITOR_PACKAGE_NAME "vantor-monitor")
# Relative to the prefix: /usr/local/lib/udev/rules.d, which udev reads. Debian 12's
# packages put their rules in /lib/udev/rules.d (debian/rules says so).
set(VANTOR_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "Where the udev rule is installed")
# The monitor's service: its unit, the sysusers.d entry of the user it runs as, and the
# file of its options in /etc/default.
set(VANTOR_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING "Where the systemd unit is installed")
set(VANTOR_SYSUSERS_DIR "lib/sysusers.d" CACHE STRING "Where the sysusers.d entry is installed")

install(TARGETS vantor vantor-sim vantor-store vantor-devwin vantor-monitor
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

include(cmake/VantorManPages.cmake)
add_subdirectory(packaging)

# The documentation, as the Help menu opens it: the README with the guides and the
# screenshot it links beside it.
set(VANTOR_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VANTOR_PACKAGE_NAME})
install(FILES README.md DESTINATION ${VANTOR_DOC_DIR})
install(FILES docs/main-window.png docs/web-console.png docs/day-report.png DESTINATION ${VANTOR_DOC_DIR}/docs)
file(GLOB VANTOR_GUIDES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${VANTOR_GUIDES} DESTINATION ${VANTOR_DOC_DIR}/docs)
# The monitor's own package carries its guide, where its unit's Documentation= points.
install(FILES docs/monitor.md docs/web-console.png DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VANTOR_MONITOR_PACKAGE_NAME})

# The build tree lays the documentation out as an installation does, beside its
# bin/ folder, so Help > Contents finds it by the same relative path in both.
set(VANTOR_BUILD_DOC_DIR ${CMAKE_BINARY_DIR}/share/doc/${VANTOR_PACKAGE_NAME})
file(MAKE_DIRECTORY ${VANTOR_BUILD_DOC_DIR})
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/README.md ${VANTOR_BUILD_DOC_DIR}/README.md SYMBOLIC)
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/docs ${VANTOR_BUILD_DOC_DIR}/docs SYMBOLIC)
