# Run by CPack once it has made the Debian package: adds the Built-Using field
# (CPACK_WWS_BUILT_USING, set in packaging/deb.cmake) that records what DMAUD.EXE links
# statically, which CPack's generator cannot write. The package is unpacked, its control
# file given the field before the description, and packed again with the files still
# owned by root; the files themselves, and so their md5sums, stay as they are.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$" OR NOT CPACK_WWS_BUILT_USING)
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot unpack ${deb}")
  endif()
  file(READ ${tree}/DEBIAN/control control)
  string(REPLACE "\nDescription:" "\nBuilt-Using: ${CPACK_WWS_BUILT_USING}\nDescription:"
    control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb}
    RESULT_VARIABLE status OUTPUT_QUIET)
  file(REMOVE_RECURSE ${tree})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot pack ${deb} again")
  endif()
endforeach()
