# The Debian package of `make package`, included by CMakeLists.txt when WWS_DEB_PACKAGE
# is on: its control fields, /usr/share/doc/wavewadswitcher (the copyright file, the
# changelog, the README), the programs stripped as dh_strip strips them, and what
# DMAUD.EXE holds statically, in Built-Using and in the copyright file. Only this tree
# asks dpkg which packages the linked archives come from.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wavewadswitcher)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Wavewadswitcher maintainers <maintainers@users.noreply.c-seed-4f92ffb1.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "put your own sound effects into DOOM.WAD, or take DOOM's out")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "wavewadswitcher is a full-screen text-mode utility for players of DOOM: it
installs the sound files collected in a directory into the game's data file,
or extracts the game's sounds as WAV files. DMAUD.EXE, the converter it runs
for every sound, changes the WAD in place so that a crash, a kill or a full
disk never leaves a damaged file.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies worked out by dpkg-shlibdeps from what the programs link; the game data
# and engines as Debian's DOOM tools name them: freedoom or any package providing
# doom-wad, and an engine to play the result.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "freedoom | doom-wad")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS doom-engine)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(doc_dir share/doc/${CPACK_PACKAGE_NAME})
set(package_dir ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${package_dir})

# Stripped as dh_strip strips a program: the symbols, and the compiler's .comment and
# .note sections, which no one reads at run time.
install(CODE "foreach(program wavewadswitcher DMAUD.EXE)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${WWS_INSTALL_BINDIR}/\${program}\"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"strip failed on \${program}\")
  endif()
endforeach()")

# The changelog of a native package, in Debian's format; its first entry must be this
# version.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^wavewadswitcher \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${changelog_head}\": its first "
    "entry must be for version ${PROJECT_VERSION}")
endif()
add_custom_command(OUTPUT ${package_dir}/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${package_dir}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${package_dir}/changelog.gz)

# The source package, "NAME (= VERSION)", of the Debian package holding a library the
# compiler links.
function(wws_source_of_archive archive result)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${archive}
    OUTPUT_VARIABLE archive_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  # dpkg knows the path without the compiler's "lib/gcc/.../../../" in it.
  get_filename_component(archive_path "${archive_path}" REALPATH)
  execute_process(COMMAND dpkg-query -S ${archive_path}
    OUTPUT_VARIABLE archive_owner RESULT_VARIABLE archive_status ERROR_QUIET)
  if(NOT archive_status EQUAL 0)
    message(FATAL_ERROR "no Debian package holds ${archive_path}, which DMAUD.EXE links "
      "statically")
  endif()
  string(REGEX REPLACE ": .*" "" archive_package "${archive_owner}")
  execute_process(COMMAND dpkg-query -W "-f=\${source:Package} (= \${source:Version})"
    ${archive_package} OUTPUT_VARIABLE archive_source)
  set(${result} "${archive_source}" PARENT_SCOPE)
endfunction()

# What DMAUD.EXE links statically: "NAME LICENCE" and the source package each is built
# from. The audio libraries as scripts/audio-libs.sh lists them in its licenses file
# (before it wrote one, its two libraries) with the sources in its built-using file;
# the C++ runtime, always linked in; the C library when the link is wholly static.
set(static_libraries "")
set(static_sources "")
set(built_using "")
if(WWS_AUDIO_LIBS)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${WWS_AUDIO_LIBS}/built-using)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${WWS_AUDIO_LIBS}/licenses)
  file(STRINGS ${WWS_AUDIO_LIBS}/licenses audio_licences)
  string(REPLACE ", " ";" audio_sources "${WWS_AUDIO_BUILT_USING}")
  list(APPEND built_using ${audio_sources})
  foreach(entry ${audio_licences})
    string(REGEX REPLACE " .*" "" library "${entry}")
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/packaging/static-libraries/${library})
      message(FATAL_ERROR "DMAUD.EXE links ${library} statically, and packaging/"
        "static-libraries/${library}, its copyright holders and source package, is missing")
    endif()
    file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/static-libraries/${library} source_line
      REGEX "^Source: " LIMIT_COUNT 1)
    string(REGEX REPLACE "^Source: " "" source_name "${source_line}")
    set(source "")
    foreach(candidate ${audio_sources})
      if(candidate MATCHES "^${source_name} \\(")
        set(source "${candidate}")
      endif()
    endforeach()
    if(NOT source)
      message(FATAL_ERROR "${WWS_AUDIO_LIBS}/built-using names no version of the source "
        "package \"${source_name}\" that ${library} is built from")
    endif()
    list(APPEND static_libraries "${entry}")
    list(APPEND static_sources "${source}")
  endforeach()
endif()
set(runtime_licence "GPL-3+ with GCC-Runtime-Library-3.1 exception")
foreach(library libstdc++ libgcc)
  wws_source_of_archive(${library}.a source)
  list(APPEND static_libraries "${library} ${runtime_licence}")
  list(APPEND static_sources "${source}")
endforeach()
if(WWS_DMAUD_STATIC)
  wws_source_of_archive(libc.a source)
  list(APPEND static_libraries "libc LGPL-2.1+")
  list(APPEND static_sources "${source}")
endif()

# The copyright file in Debian's machine-readable format: the project's paragraphs,
# one for each static library, and the text of every licence named. A library's file
# in packaging/static-libraries/ holds its Copyright field (and, for an audio library,
# a Source line naming the Debian source package it is built from); its licence comes
# from the list above, its text from packaging/licenses/, the name in lower case.
file(READ ${CMAKE_SOURCE_DIR}/packaging/copyright copyright)
set(licence_files "gpl-2.0+")
list(LENGTH static_libraries library_count)
math(EXPR last_library "${library_count} - 1")
foreach(index RANGE ${last_library})
  list(GET static_libraries ${index} entry)
  list(GET static_sources ${index} source)
  string(FIND "${entry}" " " space)
  string(SUBSTRING "${entry}" 0 ${space} library)
  math(EXPR space "${space} + 1")
  string(SUBSTRING "${entry}" ${space} -1 licence)
  set(holders_file ${CMAKE_SOURCE_DIR}/packaging/static-libraries/${library})
  if(NOT EXISTS ${holders_file})
    message(FATAL_ERROR "DMAUD.EXE links ${library} statically, and packaging/"
      "static-libraries/${library}, its copyright holders, is missing")
  endif()
  # Licence names compare without regard to case; the file of the licence's text
  # spells the name once for the whole copyright file.
  string(TOLOWER "${licence}" licence_file)
  string(REPLACE " " "-" licence_file "${licence_file}")
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/packaging/licenses/${licence_file})
    message(FATAL_ERROR "${library} is under ${licence}, whose text is not in "
      "packaging/licenses/${licence_file}")
  endif()
  file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/licenses/${licence_file} licence_line
    LIMIT_COUNT 1)
  string(REGEX REPLACE "^License: " "" licence "${licence_line}")
  list(APPEND licence_files ${licence_file})
  file(STRINGS ${holders_file} holders REGEX "^(Copyright:| )")
  string(REPLACE ";" "\n" holders "${holders}")
  string(APPEND copyright "\nFiles: static/${library}/*\n${holders}\nLicense: ${licence}\n"
    "Comment: Linked statically into DMAUD.EXE, built from Debian's source package\n"
    " ${source}.\n")
endforeach()
list(REMOVE_DUPLICATES licence_files)
foreach(licence_file ${licence_files})
  file(READ ${CMAKE_SOURCE_DIR}/packaging/licenses/${licence_file} licence_text)
  string(APPEND copyright "\n${licence_text}")
endforeach()
file(WRITE ${package_dir}/copyright "${copyright}")
install(FILES ${package_dir}/copyright ${package_dir}/changelog.gz ${CMAKE_SOURCE_DIR}/README.md
  DESTINATION ${doc_dir})
# The lintian tag a static DMAUD.EXE gets, overridden with the reason it is static.
if(WWS_DMAUD_STATIC)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
    DESTINATION share/lintian/overrides RENAME ${CPACK_PACKAGE_NAME})
endif()

# Built-Using: every source package of what DMAUD.EXE holds, so that an update of any of
# them shows this package needs a rebuild, and the LGPL's source stays at hand. CPack's
# generator has no such field: packaging/deb_fields.cmake adds it to the finished
# package.
list(APPEND built_using ${static_sources})
list(REMOVE_DUPLICATES built_using)
string(REPLACE ";" ", " CPACK_WWS_BUILT_USING "${built_using}")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/deb_fields.cmake)
include(CPack)
