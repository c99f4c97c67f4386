# Run by CPack once it has made the Debian package: adds the Built-Using and
# Static-Built-Using fields (CPACK_WWS_BUILT_USING, CPACK_WWS_STATIC_BUILT_USING, set in
# CMakeLists.txt) that record what DMAUD.EXE links statically, which CPack's generator
# cannot write. The package is unpacked, its control file given the fields before the
# description, and packed again with the files still owned by root.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot unpack ${deb}")
  endif()
  file(READ ${tree}/DEBIAN/control control)
  set(fields "")
  if(CPACK_WWS_BUILT_USING)
    string(APPEND fields "Built-Using: ${CPACK_WWS_BUILT_USING}\n")
  endif()
  if(CPACK_WWS_STATIC_BUILT_USING)
    string(APPEND fields "Static-Built-Using: ${CPACK_WWS_STATIC_BUILT_USING}\n")
  endif()
  string(REPLACE "\nDescription:" "\n${fields}Description:" control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb}
    RESULT_VARIABLE status OUTPUT_QUIET)
  file(REMOVE_RECURSE ${tree})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot pack ${deb} again")
  endif()
endforeach()
