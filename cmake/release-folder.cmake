# Every file of a release in one folder, with SHA256SUMS and a note for teachers on which file
# to give whom: the Linux packages made here, the Windows .zip and the one-file page made by
# their own presets in this source tree, and the lab's own .zip.
# Run by the release-folder target: cmake -D SOURCE_DIR=... -D BINARY_DIR=... -D VERSION=...
#   -D RELEASE_DATE=... -D CPACK=... -D TEXT=... -D FOLDER=... -P release-folder.cmake
cmake_minimum_required(VERSION 3.25)

function(run_checked)
  execute_process(${ARGN} WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "release folder: ${command} failed")
  endif()
endfunction()

message(STATUS "release folder: the Linux packages")
run_checked(COMMAND "${CPACK}" --config "${BINARY_DIR}/CPackConfig.cmake" -B "${BINARY_DIR}")
message(STATUS "release folder: the Windows .zip (cmake --workflow --preset package-windows32)")
run_checked(COMMAND "${CMAKE_COMMAND}" --workflow --preset package-windows32)
message(STATUS "release folder: the one-file page (the web preset's web-page target)")
run_checked(COMMAND "${CMAKE_COMMAND}" --preset web)
run_checked(COMMAND "${CMAKE_COMMAND}" --build "${SOURCE_DIR}/build/web" --target web-page)

# The packages hold docs/pointer-report.html as committed: it must be the page this commit builds.
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${SOURCE_DIR}/build/web/pointer-report.html"
                        "${SOURCE_DIR}/docs/pointer-report.html" RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "docs/pointer-report.html is not the page this commit builds: "
          "renew it with cmake --build build/web --target committed-page, and commit it")
endif()

file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
foreach(pattern IN ITEMS
        "${BINARY_DIR}/pointer-report_${VERSION}_*.deb"
        "${BINARY_DIR}/pointer-report-lab_${VERSION}_all.deb"
        "${BINARY_DIR}/pointer-report-${VERSION}-Linux.tar.gz"
        "${SOURCE_DIR}/build/release-windows32/pointer-report-${VERSION}-win32.zip"
        "${SOURCE_DIR}/build/web/pointer-report-${VERSION}.html"
        "${BINARY_DIR}/pointer-report-lab-${VERSION}.zip")
  file(GLOB found "${pattern}")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "release folder: not one file but ${count} for ${pattern}")
  endif()
  file(COPY ${found} DESTINATION "${FOLDER}")
endforeach()

# The note, with CR LF so that every system's text editor shows its lines.
configure_file("${TEXT}" "${FOLDER}/WHICH-FILE-FOR-WHOM.txt" @ONLY NEWLINE_STYLE CRLF)

# As sha256sum writes them, so that sha256sum -c SHA256SUMS checks the folder.
file(GLOB names RELATIVE "${FOLDER}" "${FOLDER}/*")
list(SORT names)
set(sums "")
foreach(name IN LISTS names)
  file(SHA256 "${FOLDER}/${name}" sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE "${FOLDER}/SHA256SUMS" "${sums}")
file(GLOB written "${FOLDER}/*")
file(CHMOD ${written} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
message(STATUS "release folder: ${FOLDER}")
