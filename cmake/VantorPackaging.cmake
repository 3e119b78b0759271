# Installation layout and the Debian package.
#
#   cmake --install <build> --prefix /usr/local    lays out the programs, the desktop entry,
#                                                   the icons, the udev rule and the README
#   cpack -G DEB  (in <build>)                      makes the .deb from the same layout
#
# The installed programs link only system libraries (the project's own libraries are
# static), so nothing needs a library path or an RPATH. An installed copy keeps its
# files in ~/.config/vantor because its bin/ folder holds no conf/ and cannot be written.

include(GNUInstallDirs)

set(VANTOR_PACKAGE_NAME "vantor-device-manager")
set(VANTOR_PACKAGE_MAINTAINER "Vantor Device Manager developers <device-manager@vantor.example>"
    CACHE STRING "Maintainer field of the Debian package")
# Relative to the prefix: /usr/lib/udev/rules.d for the package (the same folder as
# /lib/udev/rules.d on a merged-/usr system); udev also reads /usr/local/lib/udev/rules.d.
set(VANTOR_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "Where the udev rule is installed")
# The monitor's service: its unit and the sysusers.d entry of the user it runs as.
set(VANTOR_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING "Where the systemd unit is installed")
set(VANTOR_SYSUSERS_DIR "lib/sysusers.d" CACHE STRING "Where the sysusers.d entry is installed")

# vantor-devwin is installed too: it is the one way to open a receiver on USB by its
# bridge's serial number until the edit-device dialog lists the bridges.
install(TARGETS vantor vantor-sim vantor-store vantor-devwin vantor-monitor
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

add_subdirectory(packaging)

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VANTOR_PACKAGE_NAME})
# The README shows this screenshot by its relative path.
install(FILES docs/main-window.png DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VANTOR_PACKAGE_NAME}/docs)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME ${VANTOR_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vantor")
set(CPACK_PACKAGE_CONTACT ${VANTOR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "manager for fleets of Vantor FM monitoring receivers")
# Debian wants the long description in lines shorter than 80 characters.
set(CPACK_PACKAGE_DESCRIPTION [=[
Keeps Vantor FM monitoring receivers in groups and on a map, connects to
them over USB, serial ports or TCP/IP and shows what each one measures on
the air: RF level, multipath, MPX deviation, pilot and SCA injection, audio
levels, MPX power, RDS data, spectra and history charts. Prints chart
reports that show a station stays within its licence.
.
Also contains the receiver simulator vantor-sim, the command-line store
tool vantor-store, vantor-devwin, which opens one receiver's window, and
vantor-monitor, a service that watches a fleet round the clock and serves
its measurements as Prometheus metrics (with a systemd unit and alerting
rules).]=])
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VANTOR_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# dpkg-shlibdeps derives the library dependencies from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Makes the monitor service's user; the service itself is left for the operator
# to enable once the store is in place.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst)
include(CPack)
