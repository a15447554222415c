# Run by cpack on the staged files before it packs them: directories it or the installation
# created carry the builder's umask, and what users receive must not depend on it.
cmake_policy(SET CMP0009 NEW) # a symbolic link is packed as one, not followed
file(GLOB_RECURSE directories LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(directory IN LISTS directories)
  if(IS_DIRECTORY "${directory}" AND NOT IS_SYMLINK "${directory}")
    file(CHMOD "${directory}" DIRECTORY_PERMISSIONS ${CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
  endif()
endforeach()
