# Updates: the manifest and the package over HTTPS (libcurl), their signatures (libsodium).
# libcurl is linked into the HTTP module alone, libvireol_http.so, which the core loads on the
# first request: the program's start does not load it and the libraries it brings.
pkg_check_modules(MAJ_SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(vireol_coeur PUBLIC PkgConfig::MAJ_SODIUM)
pkg_check_modules(MAJ_CURL REQUIRED IMPORTED_TARGET libcurl)
add_library(vireol_http MODULE ${CMAKE_SOURCE_DIR}/src/maj/module_http.cpp)
target_include_directories(vireol_http PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vireol_http PRIVATE PkgConfig::MAJ_CURL)
# Everything it calls must come from libcurl and the C++ library, never from the program.
vireol_module_sans_indefinis(vireol_http)
set_target_properties(vireol_http PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VIREOL_DOSSIER_MODULES})
add_dependencies(vireol_coeur vireol_http)
