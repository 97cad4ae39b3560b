# The libraries a user links export their public API alone: every symbol is
# hidden unless its declaration carries the export macro of the generated
# header, and the inline functions of the headers stay in each user.
include(GenerateExportHeader)

set(tarnwick_generated_include ${PROJECT_BINARY_DIR}/generated/include)

# tarnwick_export_header(TARGET BASE HEADER NAMESPACE): BASE_EXPORT in HEADER
# (a path under include/), installed beside the target's headers; a shared
# build exports the names of NAMESPACE alone.
function(tarnwick_export_header target base header namespace)
	set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
		VISIBILITY_INLINES_HIDDEN ON)
	generate_export_header(${target} BASE_NAME ${base}
		EXPORT_FILE_NAME ${tarnwick_generated_include}/${header})
	target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${tarnwick_generated_include}>)
	get_target_property(type ${target} TYPE)
	if(type STREQUAL "STATIC_LIBRARY")
		target_compile_definitions(${target} PUBLIC ${base}_STATIC_DEFINE)
	elseif(type STREQUAL "SHARED_LIBRARY")
		string(LENGTH ${namespace} length)
		set(mangled ${length}${namespace})
		set(map ${PROJECT_BINARY_DIR}/generated/${target}.map)
		configure_file(${PROJECT_SOURCE_DIR}/cmake/exports.map.in ${map} @ONLY)
		target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
		# The project's other libraries lie beside it.
		set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
		set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
	endif()
	get_filename_component(folder ${header} DIRECTORY)
	install(FILES ${tarnwick_generated_include}/${header}
		DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder} COMPONENT library)
endfunction()
