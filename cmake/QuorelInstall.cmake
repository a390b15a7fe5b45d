# Install layout: bin/Quorel (beside dat/ResAtom.inp, where it looks for
# its dictionary), share/quorel/ResAtom.inp for library users, the
# headers under include/quorel/<subsystem>/, the libraries and the CMake
# package lib/cmake/Quorel. Headers that only the libraries' own sources
# include stay out of the install.
include(CMakePackageConfigHelpers)

set(QUOREL_TOOLKIT_LIBS host residue io model pdb align fit geometry forcefield core)
set(QUOREL_INTERNAL_HEADERS nw_internal.h pdbline.h linereader.h pdb_text.h deviation.h memory_testing.h input_testing.h)

add_library(quorel INTERFACE)
add_library(Quorel::quorel ALIAS quorel)
foreach(lib IN LISTS QUOREL_TOOLKIT_LIBS)
  target_link_libraries(quorel INTERFACE quorel_${lib})
endforeach()

set(QUOREL_HEADER_EXCLUDES)
foreach(h IN LISTS QUOREL_INTERNAL_HEADERS)
  list(APPEND QUOREL_HEADER_EXCLUDES PATTERN ${h} EXCLUDE)
endforeach()
foreach(lib IN LISTS QUOREL_TOOLKIT_LIBS)
  install(TARGETS quorel_${lib} EXPORT QuorelTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/${lib}/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorel/${lib}
          FILES_MATCHING PATTERN "*.h" ${QUOREL_HEADER_EXCLUDES})
endforeach()
install(TARGETS quorel EXPORT QuorelTargets)

install(TARGETS Quorel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The batch front end, beside Quorel so that it finds the same dat/.
install(TARGETS quorel-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES dat/ResAtom.inp DESTINATION dat)
install(FILES dat/ResAtom.inp DESTINATION ${CMAKE_INSTALL_DATADIR}/quorel)

install(EXPORT QuorelTargets NAMESPACE Quorel::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quorel)
configure_package_config_file(cmake/QuorelConfig.cmake.in
  ${CMAKE_BINARY_DIR}/QuorelConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quorel)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuorelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QuorelConfig.cmake
              ${CMAKE_BINARY_DIR}/QuorelConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quorel)
