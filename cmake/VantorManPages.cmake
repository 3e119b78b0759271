# Man pages made from each program's --help by help2man, so they never fall behind
# the options. The date in their header follows SOURCE_DATE_EPOCH when it is set
# (dpkg-buildpackage sets it from debian/changelog), so a rebuild makes the same
# pages.
option(VANTOR_MANPAGES "Make and install man pages from the programs' --help (needs help2man)" OFF)
if(NOT VANTOR_MANPAGES)
  return()
endif()

find_program(VANTOR_HELP2MAN help2man REQUIRED)

# program, then what its NAME section says it does.
set(VANTOR_MAN_PAGES
  "vantor|manage a fleet of Vantor FM monitoring receivers"
  "vantor-sim|simulate Vantor FM monitoring receivers on TCP/IP"
  "vantor-store|read and change the Vantor Device Manager's device store"
  "vantor-devwin|open one Vantor receiver's window"
  "vantor-monitor|watch a fleet of Vantor FM receivers round the clock and serve their metrics")

set(man_files "")
foreach(entry IN LISTS VANTOR_MAN_PAGES)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 program)
  list(GET parts 1 summary)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    # No display is needed: every program answers --help without one.
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen
            ${VANTOR_HELP2MAN} --no-info --section=1 --name=${summary}
            --version-string=${PROJECT_VERSION} --output=${page} $<TARGET_FILE:${program}>
    DEPENDS ${program}
    COMMENT "Writing the man page of ${program}"
    VERBATIM)
  list(APPEND man_files ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(vantor-man-pages ALL DEPENDS ${man_files})
