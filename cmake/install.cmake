# Install layout and packages: .tar.gz and .deb on Linux, .zip for Windows.
# The packages' facts come from the project (version, release date, LICENSE) and from the
# packager's DEBFULLNAME and DEBEMAIL, never from the clock or the build directory.
include(GNUInstallDirs)

# Seconds from 1970 to midnight UTC of a YYYY-MM-DD date (the civil-from-days count).
function(seconds_since_1970 date result)
  string(REGEX MATCH "^([0-9]+)-0?([0-9]+)-0?([0-9]+)$" _ "${date}")
  set(year ${CMAKE_MATCH_1})
  set(month ${CMAKE_MATCH_2})
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR era_day "${year} % 400 * 365 + ${year} % 400 / 4 - ${year} % 400 / 100 + (153 * ${month} + 2) / 5 + ${CMAKE_MATCH_3} - 1")
  math(EXPR days "${year} / 400 * 146097 + ${era_day} - 719468")
  math(EXPR seconds "${days} * 86400")
  set(${result} ${seconds} PARENT_SCOPE)
endfunction()

seconds_since_1970(${POINTER_REPORT_RELEASE_DATE} POINTER_REPORT_RELEASE_EPOCH)
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${POINTER_REPORT_RELEASE_EPOCH})
string(TIMESTAMP POINTER_REPORT_RELEASE_MONTH "%B %Y" UTC)
string(TIMESTAMP POINTER_REPORT_RELEASE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")

# "Copyright (c) YEARS HOLDER" in LICENSE; the terms are what follows that line.
file(READ LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([0-9, -]+) ([^\n]+)\n\n(.*)" _ "${license}")
set(POINTER_REPORT_COPYRIGHT_YEARS ${CMAKE_MATCH_1})
set(POINTER_REPORT_COPYRIGHT_HOLDER ${CMAKE_MATCH_2})
set(POINTER_REPORT_COPYRIGHT "Copyright (c) ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
set(license_terms ${CMAKE_MATCH_3})

# The .deb's maintainer is whoever publishes it, taken as Debian's own tools take it.
if("$ENV{DEBEMAIL}" MATCHES "<.+@.+>")
  set(POINTER_REPORT_MAINTAINER "$ENV{DEBEMAIL}")
elseif(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(POINTER_REPORT_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(POINTER_REPORT_MAINTAINER "${POINTER_REPORT_COPYRIGHT_HOLDER}")
  if(NOT WIN32)
    message(STATUS "DEBFULLNAME and DEBEMAIL are not set: the .deb's Maintainer has no address")
  endif()
endif()

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack-staging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack-reproducible.cmake)

install(TARGETS pointer-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)

# Everything README links to goes beside it, in the same folders, so that its links work in
# every installed copy. The browser page is committed, built once by the web preset, so that
# a packager needs no WebAssembly tools; tests/packages.py fails a package without it.
set(learner_docs docs/worksheet.md docs/going-further.md docs/teaching.md docs/handout.md docs/building.md)
set(learner_files docs/browser-page.png docs/browser-page-s390x.png docs/browser-page-step.png)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/docs/pointer-report.html)
  list(APPEND learner_files docs/pointer-report.html)
else()
  message(WARNING "docs/pointer-report.html is missing, so it is not installed and the installed README's "
          "link to it is broken: build it with the web preset and copy build/web/pointer-report.html there")
endif()
set(learner_examples examples/report.cpp examples/print_pointers.cpp examples/by_value.cpp examples/null_pointer.cpp)

# The lab (a C++ compiler for the browser; see web/build-tools/lab-build.mjs) goes in every
# package, so that the page's link to lab/lab.html works wherever the page is installed. It is
# made here by the same script as the web preset's, from npm's packages, without the
# WebAssembly tool chain; the release presets turn it on.
option(POINTER_REPORT_PACKAGE_LAB "Put the lab beside the browser page in the packages (needs node and npm ci)" OFF)
if(POINTER_REPORT_PACKAGE_LAB)
  find_program(NODE_PROGRAM node)
  if(NOT NODE_PROGRAM OR NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/node_modules/@yowasp/clang/package.json)
    message(FATAL_ERROR "The packages hold the lab, built with node from npm's packages: install nodejs and "
            "run npm ci in ${CMAKE_CURRENT_SOURCE_DIR} (or configure with -DPOINTER_REPORT_PACKAGE_LAB=OFF)")
  endif()
  set(lab_dir ${CMAKE_CURRENT_BINARY_DIR}/lab)
  set(lab_command ${NODE_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/web/build-tools/lab-build.mjs
                  --version ${PROJECT_VERSION} --output ${lab_dir})
  set(lab_outputs ${lab_dir}/lab.html)
  if(NOT WIN32)
    # The lab on its own, for whoever has the page but not a package (the release folder's).
    set(POINTER_REPORT_LAB_ZIP ${CMAKE_CURRENT_BINARY_DIR}/pointer-report-lab-${PROJECT_VERSION}.zip)
    list(APPEND lab_command --zip ${POINTER_REPORT_LAB_ZIP} --date ${POINTER_REPORT_RELEASE_DATE})
    list(APPEND lab_outputs ${POINTER_REPORT_LAB_ZIP} ${POINTER_REPORT_LAB_ZIP}.sha256)
  endif()
  file(GLOB_RECURSE lab_sources CONFIGURE_DEPENDS web/lab/* web/shared/*)
  add_custom_command(OUTPUT ${lab_outputs} COMMAND ${lab_command}
                     DEPENDS web/build-tools/lab-build.mjs ${lab_sources} examples/report.cpp package-lock.json LICENSE)
  add_custom_target(package-lab ALL DEPENDS ${lab_outputs})
endif()

if(WIN32)
  # What Windows users can read as it is: text with CR LF line ends, and no manual page.
  configure_file(README.md README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION . COMPONENT program)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION . COMPONENT license)
  # The same text files with CR LF, and their links to README.md made to README.txt; no @VAR@
  # is replaced in them. The picture and the page go as they are.
  foreach(text IN LISTS learner_docs learner_examples)
    file(READ ${text} content)
    string(REPLACE "](../README.md)" "](../README.txt)" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows/${text} "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${text})
    get_filename_component(folder ${text} DIRECTORY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows/${text} DESTINATION ${folder} COMPONENT program)
  endforeach()
  foreach(file IN LISTS learner_files)
    get_filename_component(folder ${file} DIRECTORY)
    install(FILES ${file} DESTINATION ${folder} COMPONENT program)
  endforeach()
  if(POINTER_REPORT_PACKAGE_LAB)
    # Its licences, like every text here, with CR LF.
    install(DIRECTORY ${lab_dir}/ DESTINATION docs/lab COMPONENT lab PATTERN *.txt EXCLUDE)
    install(CODE "
      file(GLOB texts \"${lab_dir}/licences/*.txt\")
      foreach(text IN LISTS texts)
        file(READ \"\${text}\" content)
        string(REPLACE \"\\r\\n\" \"\\n\" content \"\${content}\")
        string(REPLACE \"\\n\" \"\\r\\n\" content \"\${content}\")
        get_filename_component(name \"\${text}\" NAME)
        set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/docs/lab/licences/\${name}\")
        file(WRITE \"\${installed}\" \"\${content}\")
        file(CHMOD \"\${installed}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      endforeach()" COMPONENT lab)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  # Debian's own tools strip these sections as well.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/pointer-report\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT program)

  # gzip -n: no name or time in the header, so the same page gives the same bytes.
  find_program(GZIP_PROGRAM gzip REQUIRED)
  configure_file(man/pointer-report.1.in pointer-report.1 @ONLY)
  configure_file(cmake/debian/changelog.in changelog @ONLY)
  foreach(page IN ITEMS pointer-report.1 changelog)
    add_custom_command(OUTPUT ${page}.gz
                       COMMAND ${GZIP_PROGRAM} -9nf -k ${page}
                       DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${page})
  endforeach()
  add_custom_target(compressed-pages ALL DEPENDS pointer-report.1.gz changelog.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pointer-report.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
  foreach(file IN LISTS learner_docs learner_files learner_examples)
    get_filename_component(folder ${file} DIRECTORY)
    install(FILES ${file} DESTINATION ${CMAKE_INSTALL_DOCDIR}/${folder} COMPONENT program)
  endforeach()
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)

  # The lab is not documentation (packages must work without /usr/share/doc, which some
  # systems leave out): it goes in the data folder, and the page's folder links lab to it.
  # On Debian the lab is a package of its own, pointer-report-lab, which this one suggests.
  if(POINTER_REPORT_PACKAGE_LAB)
    install(DIRECTORY ${lab_dir}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/pointer-report/lab COMPONENT lab)
    file(RELATIVE_PATH lab_link /${CMAKE_INSTALL_DOCDIR}/docs /${CMAKE_INSTALL_DATADIR}/pointer-report/lab)
    file(CREATE_LINK ${lab_link} ${CMAKE_CURRENT_BINARY_DIR}/lab-link SYMBOLIC)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lab-link DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs RENAME lab
            COMPONENT program)
    configure_file(cmake/debian/lab-copyright.in lab-copyright @ONLY)
    configure_file(cmake/debian/lab-changelog.in lab-changelog @ONLY)
    add_custom_command(OUTPUT lab-changelog.gz
                       COMMAND ${GZIP_PROGRAM} -9n < lab-changelog > lab-changelog.gz
                       DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/lab-changelog)
    add_custom_target(compressed-lab-changelog ALL DEPENDS lab-changelog.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lab-copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pointer-report-lab
            RENAME copyright COMPONENT lab_debian EXCLUDE_FROM_ALL)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lab-changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pointer-report-lab
            RENAME changelog.gz COMPONENT lab_debian EXCLUDE_FROM_ALL)
    install(FILES cmake/debian/lab-lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
            RENAME pointer-report-lab COMPONENT lab_debian EXCLUDE_FROM_ALL)
  endif()

  # The Debian package's own files, left out of a full installation: a machine-readable
  # copyright, its changelog and, for a static build, the reason it has no dependencies.
  string(STRIP "${license_terms}" license_terms)
  string(REPLACE "\n\n" "\n.\n" license_terms "${license_terms}")
  string(REPLACE "\n" "\n " POINTER_REPORT_LICENSE_TERMS " ${license_terms}")
  configure_file(cmake/debian/copyright.in copyright @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  if(CMAKE_EXE_LINKER_FLAGS MATCHES "(^| )-static")
    install(FILES cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
            RENAME pointer-report COMPONENT debian EXCLUDE_FROM_ALL)
  endif()

  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${POINTER_REPORT_MAINTAINER}")
  # A dynamically linked build depends on the libraries it was linked against.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# One command for a release (the release-all workflow preset): every package, the page and
# the lab's .zip in one folder, with SHA256SUMS and a note for teachers. See release-folder.cmake.
option(POINTER_REPORT_RELEASE_FOLDER "Add the release-folder target, which builds every other preset's release file" OFF)
if(POINTER_REPORT_RELEASE_FOLDER)
  if(WIN32 OR NOT POINTER_REPORT_PACKAGE_LAB)
    message(FATAL_ERROR "The release folder is made from the Linux release build with the lab (the release-all preset)")
  endif()
  add_custom_target(release-folder
                    COMMAND ${CMAKE_COMMAND} -D SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR} -D BINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}
                            -D VERSION=${PROJECT_VERSION} -D RELEASE_DATE=${POINTER_REPORT_RELEASE_DATE}
                            -D CPACK=${CMAKE_CPACK_COMMAND} -D TEXT=${CMAKE_CURRENT_SOURCE_DIR}/cmake/release-note.txt
                            -D FOLDER=${CMAKE_CURRENT_BINARY_DIR}/pointer-report-${PROJECT_VERSION}
                            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/release-folder.cmake
                    USES_TERMINAL VERBATIM)
  add_dependencies(release-folder pointer-report package-lab compressed-pages compressed-lab-changelog)
endif()

set(CPACK_PACKAGE_VENDOR "${POINTER_REPORT_COPYRIGHT_HOLDER}")
set(CPACK_PACKAGE_DESCRIPTION [[
pointer-report writes a fixed 13-line report: the value and address of one
int and the address one int past it, the int that each of three pointers
designates and the address each holds, and the address of the first pointer
and the one just past it.

Run it a few times, or on another machine, to see which numbers change and
which relations never do. It is meant for learning and teaching pointers in
C and C++.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
configure_file(cmake/cpack-config.cmake.in cpack-config.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack-config.cmake)
include(CPack)
