# The C interface (include/tessary/tessary_c.h): part of the static library,
# and the whole of the shared one, libtessary.so.<major>, whose ABI its
# SONAME versions. The shared library exports the C functions only (see
# tessary_c.map), so the C++ interface, whose structures grow from one minor
# version to the next, stays with the static library.
file(GLOB TESSARY_C_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/capi/*.cpp)
target_sources(tessary_core PRIVATE ${TESSARY_C_SOURCES})

add_library(tessary_shared SHARED ${TESSARY_C_SOURCES})
add_library(tessary::tessary_shared ALIAS tessary_shared)
set_target_properties(tessary_shared PROPERTIES OUTPUT_NAME tessary EXPORT_NAME tessary_shared
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
target_compile_options(tessary_shared PRIVATE -Wall -Wextra)
target_include_directories(tessary_shared
  PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
  PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tessary_shared PRIVATE tessary_core)
set(TESSARY_C_MAP ${PROJECT_SOURCE_DIR}/cmake/tessary_c.map)
target_link_options(tessary_shared PRIVATE -Wl,--version-script=${TESSARY_C_MAP} -Wl,--no-undefined)
set_property(TARGET tessary_shared APPEND PROPERTY LINK_DEPENDS ${TESSARY_C_MAP})

if(TESSARY_INSTALL)
  install(TARGETS tessary_shared EXPORT tessaryTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES include/tessary/tessary_c.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessary)
  configure_file(cmake/tessary-c.pc.in ${PROJECT_BINARY_DIR}/tessary-c.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/tessary-c.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
