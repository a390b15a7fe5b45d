# Install layout: bin/Quorel (beside dat/ResAtom.inp, where it looks for
# its dictionary), share/quorel/ResAtom.inp for library users, the
# headers under include/quorel/<subsystem>/, the libraries and the CMake
# package lib/cmake/Quorel. A library's headers are installed when its
# quorel_library call names them PUBLIC_HEADERS.
include(CMakePackageConfigHelpers)

# Quorel::quorel, the toolkit; Quorel::engine, the comparison engine with
# its file formats (mmCIF, gzip) and the atomic file writer. The libraries
# below them come along as their dependencies.
set(QUOREL_TOOLKIT_LIBS io model pdb align fit geometry forcefield core)
set(QUOREL_ENGINE_LIBS core formats io)

add_library(quorel INTERFACE)
add_library(Quorel::quorel ALIAS quorel)
foreach(lib IN LISTS QUOREL_TOOLKIT_LIBS)
  target_link_libraries(quorel INTERFACE quorel_${lib})
endforeach()
add_library(quorel_engine INTERFACE)
add_library(Quorel::engine ALIAS quorel_engine)
foreach(lib IN LISTS QUOREL_ENGINE_LIBS)
  target_link_libraries(quorel_engine INTERFACE quorel_${lib})
endforeach()
set_target_properties(quorel_engine PROPERTIES EXPORT_NAME engine)

# Every project target the two link, however deep: a library that a
# lower layer gains is installed without being named here.
set(QUOREL_INSTALLED_TARGETS)
set(queue quorel quorel_engine)
while(queue)
  list(POP_FRONT queue target)
  if(target IN_LIST QUOREL_INSTALLED_TARGETS)
    continue()
  endif()
  list(APPEND QUOREL_INSTALLED_TARGETS ${target})
  get_target_property(deps ${target} LINK_LIBRARIES)
  get_target_property(interface_deps ${target} INTERFACE_LINK_LIBRARIES)
  foreach(dep IN LISTS deps interface_deps)
    if(dep MATCHES "^quorel_" AND TARGET ${dep})
      list(APPEND queue ${dep})
    endif()
  endforeach()
endwhile()
install(TARGETS ${QUOREL_INSTALLED_TARGETS} EXPORT QuorelTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorel)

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
