# Run by cpack on each package it made, before it copies them out and sums them: what CPack
# of this CMake version leaves to the builder's account, Debian's tools make the same for all.
#  - .tar.gz: CPack records the builder's user and group and the file system's order of
#    files; GNU tar writes it again with root/root (0/0), members sorted by name.
#  - .zip: CPack records the builder's uid/gid in extra fields and the file system's order;
#    strip-nondeterminism clears them and sorts the members.
#  - .deb: CPack counts directories' sizes, which differ between file systems, in its
#    Installed-Size, and gives the ar members the modes its temporary files had under the
#    builder's umask; dpkg-deb builds it again from the same files and control data, with
#    Installed-Size counted from the files alone, as dpkg-gencontrol counts it.
# Every time stamp is SOURCE_DATE_EPOCH's, which cpack-config.cmake sets.
cmake_policy(SET CMP0009 NEW) # a symbolic link is packed as one, not followed

function(run_checked)
  execute_process(${ARGN} RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "reproducible packages: ${ARGN}: ${error}")
  endif()
endfunction()

function(require_program variable name package)
  find_program(${variable} ${name})
  if(NOT ${variable})
    message(FATAL_ERROR "reproducible packages need ${name} (Debian package ${package})")
  endif()
endfunction()

# Files 0644 or 0755 by their owner's execute bit, directories 0755: as the packages had them
# before they were unpacked here under the builder's umask.
function(normalise_modes root)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
  foreach(entry IN ITEMS "${root}" LISTS entries)
    if(IS_SYMLINK "${entry}")
      continue()
    elseif(IS_DIRECTORY "${entry}")
      file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                         WORLD_READ WORLD_EXECUTE)
    else()
      execute_process(COMMAND test -x "${entry}" RESULT_VARIABLE not_executable)
      set(execute)
      if(not_executable EQUAL 0)
        set(execute OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
      endif()
      file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ ${execute})
    endif()
  endforeach()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(folder "${package}" DIRECTORY)
  set(unpacked "${folder}/reproducible-unpacked")
  file(REMOVE_RECURSE "${unpacked}")
  file(MAKE_DIRECTORY "${unpacked}")

  if(package MATCHES "\\.tar\\.gz$")
    require_program(TAR_PROGRAM tar tar)
    require_program(GZIP_PROGRAM gzip gzip)
    run_checked(COMMAND "${TAR_PROGRAM}" -xzf "${package}" -C "${unpacked}")
    normalise_modes("${unpacked}")
    file(GLOB top_level RELATIVE "${unpacked}" "${unpacked}/*")
    run_checked(COMMAND "${TAR_PROGRAM}" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner
                        "--mtime=@$ENV{SOURCE_DATE_EPOCH}" -C "${unpacked}" -cf - ${top_level}
                COMMAND "${GZIP_PROGRAM}" -9n
                OUTPUT_FILE "${package}")
  elseif(package MATCHES "\\.zip$")
    require_program(STRIP_NONDETERMINISM_PROGRAM strip-nondeterminism strip-nondeterminism)
    run_checked(COMMAND "${STRIP_NONDETERMINISM_PROGRAM}" --type zip --timestamp "$ENV{SOURCE_DATE_EPOCH}"
                        "${package}")
  elseif(package MATCHES "\\.deb$")
    require_program(DPKG_DEB_PROGRAM dpkg-deb dpkg)
    run_checked(COMMAND "${DPKG_DEB_PROGRAM}" --raw-extract "${package}" "${unpacked}")
    normalise_modes("${unpacked}")
    # Installed-Size in KiB: each file's size rounded up, and one for every other entry.
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${unpacked}" "${unpacked}/*")
    set(kibibytes 0)
    foreach(entry IN LISTS entries)
      if(entry MATCHES "^DEBIAN(/|$)")
        continue()
      endif()
      if(IS_DIRECTORY "${unpacked}/${entry}" OR IS_SYMLINK "${unpacked}/${entry}")
        math(EXPR kibibytes "${kibibytes} + 1")
      else()
        file(SIZE "${unpacked}/${entry}" bytes)
        math(EXPR kibibytes "${kibibytes} + (${bytes} + 1023) / 1024")
      endif()
    endforeach()
    file(READ "${unpacked}/DEBIAN/control" control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kibibytes}\n" control "${control}")
    file(WRITE "${unpacked}/DEBIAN/control" "${control}")
    file(REMOVE "${package}")
    run_checked(COMMAND "${DPKG_DEB_PROGRAM}" --root-owner-group --build "${unpacked}" "${package}"
                OUTPUT_QUIET)
  endif()
  file(REMOVE_RECURSE "${unpacked}")
endforeach()
