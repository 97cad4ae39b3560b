# What a consumer of the libraries finds after `cmake --install`: the CMake
# package (tarnwick::estimators), a pkg-config file, and a Debian package of
# everything (`cpack -G DEB` in a build folder). The libraries and their
# headers are the install component "library"; the programs are the default.
include(CMakePackageConfigHelpers)

set(tarnwick_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tarnwick)
install(EXPORT tarnwick-targets NAMESPACE tarnwick:: DESTINATION ${tarnwick_cmake_dir}
	COMPONENT library)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tarnwickConfig.cmake.in
	${CMAKE_CURRENT_BINARY_DIR}/tarnwickConfig.cmake INSTALL_DESTINATION ${tarnwick_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tarnwickConfigVersion.cmake
	COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarnwickConfig.cmake
	${CMAKE_CURRENT_BINARY_DIR}/tarnwickConfigVersion.cmake
	DESTINATION ${tarnwick_cmake_dir} COMPONENT library)

# Relocatable: the prefix is found from where the file lies, so that an
# install under any --prefix and the Debian package both point at themselves.
file(RELATIVE_PATH tarnwick_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarnwick.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
	COMPONENT library)

set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR tarnwick)
set(CPACK_PACKAGE_CONTACT "tarnwick developers <tarnwick@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The shared libraries the programs link, found by dpkg-shlibdeps; the headers
# need Eigen's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libeigen3-dev (>= 3.3)")
include(CPack)
