# Install layout: bin/Quorel, dat/ResAtom.inp, include/quorel/<subsystem>/*.h,
# lib/libquorel_*.a and the CMake package lib/cmake/Quorel.
include(CMakePackageConfigHelpers)

set(QUOREL_TOOLKIT_LIBS io model pdb align fit geometry forcefield)

add_library(quorel INTERFACE)
add_library(Quorel::quorel ALIAS quorel)
foreach(lib IN LISTS QUOREL_TOOLKIT_LIBS)
  target_link_libraries(quorel INTERFACE quorel_${lib})
endforeach()

foreach(lib IN LISTS QUOREL_TOOLKIT_LIBS)
  install(TARGETS quorel_${lib} EXPORT QuorelTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/${lib}/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorel/${lib}
          FILES_MATCHING PATTERN "*.h")
endforeach()
install(TARGETS quorel EXPORT QuorelTargets)

install(TARGETS Quorel RUNTIME DESTINATION bin)
install(FILES dat/ResAtom.inp DESTINATION dat)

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
