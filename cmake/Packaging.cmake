# What a consumer of the libraries finds after `cmake --install`: the CMake
# package (tarnwick::estimators), a pkg-config file, and the Debian packages
# (below). The headers, the archives and the .so links are the install
# component "library", each shared library its own component (libtarnwick,
# libtarnwick_formats, libfeldspar), and the commands, the window and the
# module the components "tools", "program" and "python".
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

# The Debian packages, as Debian ships a library: one package for each shared
# library, named for its SONAME, the headers and the CMake and pkg-config files
# in libtarnwick-dev, the commands in tarnwick-tools, the window in tarnwick
# and the module in python3-tarnwick. They are made from a shared build for the
# prefix /usr (`cmake --preset deb`), where the libraries go to the multiarch
# folder and need no RUNPATH; `cpack -G DEB` in its build folder writes them.
option(TARNWICK_DEB "Install the Debian packages' copyright, changelog and manual pages" OFF)

set(tarnwick_deb_release 1)
set(tarnwick_deb_version ${PROJECT_VERSION}-${tarnwick_deb_release})
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "the tarnwick developers")
set(CPACK_PACKAGE_CONTACT "the tarnwick developers <tarnwick@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# CPack's own placeholder summary, the one it does not put before a component's
# description: each package's first line is its own summary.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${tarnwick_deb_release})
set(CPACK_DEBIAN_PACKAGE_SOURCE tarnwick)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tarnwick.example.org/")
# Depends from the shared libraries each binary links (dpkg-shlibdeps; our own
# libraries, found in the build folder, are left to the component Depends
# below), and a shlibs file in each library package for the packages that link it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/feldspar
	${PROJECT_BINARY_DIR}/estimators ${PROJECT_BINARY_DIR}/formats)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# tarnwick_deb_package(COMPONENT NAME SECTION SUMMARY DESCRIPTION [DEPENDS...]):
# the package NAME of the install component COMPONENT, depending on the
# packages of the components DEPENDS.
set(tarnwick_deb_components)
function(tarnwick_deb_package component name section summary description)
	string(TOUPPER ${component} upper)
	set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${name} PARENT_SCOPE)
	set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section} PARENT_SCOPE)
	set(CPACK_COMPONENT_${upper}_DESCRIPTION "${summary}\n${description}" PARENT_SCOPE)
	set(CPACK_COMPONENT_${upper}_DEPENDS ${ARGN} PARENT_SCOPE)
	set(tarnwick_deb_components ${tarnwick_deb_components} ${component} PARENT_SCOPE)
	if(NOT TARNWICK_DEB)
		return()
	endif()
	# Each package carries the copyright and the changelog in its doc folder.
	install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
		DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name} COMPONENT ${component})
endfunction()

set(tarnwick_deb_about "tarnwick estimates the rigid motion (rotation, translation and optionally a
uniform scale) that carries one list of corresponding 3-D points onto
another, with five float estimators and a least-squares reference in double.")
if(BUILD_SHARED_LIBS)
	tarnwick_deb_package(libfeldspar libfeldspar1 libs "small vector and matrix library of tarnwick"
		"${tarnwick_deb_about}\n\nThis package holds the shared library libfeldspar: vectors, dense\nmatrices, quaternions and an SVD.")
	tarnwick_deb_package(libtarnwick libtarnwick1 libs "estimators of the rigid motion between 3-D point lists"
		"${tarnwick_deb_about}\n\nThis package holds the shared library libtarnwick: the estimators, the\nreference and the batch engine that superposes many frames." libfeldspar)
	tarnwick_deb_package(libtarnwick_formats libtarnwick-formats1 libs "readers of point lists and trajectories for tarnwick"
		"${tarnwick_deb_about}\n\nThis package holds the shared library libtarnwick_formats: readers of\ntext, XYZ, PLY, PDB, mmCIF, NumPy and trajectory files." libtarnwick)
	set(tarnwick_deb_libraries libfeldspar libtarnwick libtarnwick_formats)
	# The loader's cache is updated by dpkg's trigger once for all packages.
	file(WRITE ${PROJECT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
	foreach(component ${tarnwick_deb_libraries})
		string(TOUPPER ${component} upper)
		set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/triggers)
	endforeach()
endif()
tarnwick_deb_package(library libtarnwick-dev libdevel "estimators of the rigid motion between 3-D point lists - development files"
	"${tarnwick_deb_about}\n\nThis package holds the C++ headers, the libraries to link, the CMake\npackage (find_package(tarnwick)) and the pkg-config file." ${tarnwick_deb_libraries})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "libeigen3-dev (>= 3.3)")
if(TARNWICK_BUILD_TOOLS)
	tarnwick_deb_package(tools tarnwick-tools science "commands that estimate the rigid motion between 3-D point lists"
		"${tarnwick_deb_about}\n\nThis package holds the commands tarnwick-align (every method on two point\nlists, with verdicts), tarnwick-compare (the methods measured on random\nscenes) and tarnwick-superpose (the frames of a trajectory on a reference)." ${tarnwick_deb_libraries})
endif()
if(TARNWICK_BUILD_PROGRAM)
	tarnwick_deb_package(program tarnwick science "window comparing estimators of the rigid motion between point lists"
		"${tarnwick_deb_about}\n\nThis package holds the OpenGL program tarnwick, which draws two point\nlists and the four estimates of the motion between them, live." ${tarnwick_deb_libraries})
endif()
if(TARNWICK_BUILD_PYTHON)
	tarnwick_deb_package(python python3-tarnwick python "Python 3 module estimating the rigid motion between 3-D point lists"
		"${tarnwick_deb_about}\n\nThis package holds the Python 3 module tarnwick, on NumPy arrays: align,\nsuperpose and pairwise." ${tarnwick_deb_libraries})
	# The extension is built for one Python (its file is named for it), and
	# the module's Python side imports numpy: no binary says either.
	find_package(Python3 REQUIRED COMPONENTS Interpreter)
	math(EXPR tarnwick_python_next "${Python3_VERSION_MINOR} + 1")
	set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), \
python3 (<< ${Python3_VERSION_MAJOR}.${tarnwick_python_next}), python3-numpy")
endif()
set(CPACK_COMPONENTS_ALL ${tarnwick_deb_components})

if(TARNWICK_DEB)
	# The copyright in Debian's machine-readable format, its licence text the
	# repository's LICENSE; the changelog compressed as Debian wants it.
	file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE tarnwick_license_lines)
	list(REMOVE_AT tarnwick_license_lines 0 1 2 3)
	set(tarnwick_license "")
	foreach(line IN LISTS tarnwick_license_lines)
		if(line STREQUAL "")
			string(APPEND tarnwick_license "\n .")
		else()
			string(APPEND tarnwick_license "\n ${line}")
		endif()
	endforeach()
	file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tarnwick
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: 2027 the tarnwick developers
License: Expat

License: Expat${tarnwick_license}
")
	configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
	find_program(GZIP_EXECUTABLE gzip REQUIRED)
	add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
		COMMAND ${GZIP_EXECUTABLE} -9nkf ${PROJECT_BINARY_DIR}/debian/changelog
		COMMAND ${CMAKE_COMMAND} -E rename ${PROJECT_BINARY_DIR}/debian/changelog.gz
			${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
		DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
	add_custom_target(tarnwick_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)

	# A manual page for every command, made by help2man from its --help and --version.
	find_program(HELP2MAN_EXECUTABLE help2man REQUIRED)
	set(tarnwick_man_pages)
	foreach(entry
			"tarnwick-align|TARNWICK_BUILD_TOOLS|tools|estimate the motion between two point lists with every method"
			"tarnwick-compare|TARNWICK_BUILD_TOOLS|tools|measure the estimators on random scenes"
			"tarnwick-superpose|TARNWICK_BUILD_TOOLS|tools|superpose the frames of a trajectory on a reference"
			"tarnwick|TARNWICK_BUILD_PROGRAM|program|compare the estimators of a rigid motion in a window")
		string(REPLACE "|" ";" entry "${entry}")
		list(GET entry 0 command)
		list(GET entry 1 option)
		list(GET entry 2 component)
		list(GET entry 3 summary)
		if(NOT ${option})
			continue()
		endif()
		set(page ${PROJECT_BINARY_DIR}/man/${command}.1)
		add_custom_command(OUTPUT ${page}.gz
			COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY ${HELP2MAN_EXECUTABLE} --no-info
				--name=${summary} --section=1 --output=${page} $<TARGET_FILE:${command}>
			COMMAND ${GZIP_EXECUTABLE} -9nf ${page}
			DEPENDS ${command} VERBATIM)
		list(APPEND tarnwick_man_pages ${page}.gz)
		install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
	endforeach()
	add_custom_target(tarnwick_man_pages ALL DEPENDS ${tarnwick_man_pages})
endif()
include(CPack)
