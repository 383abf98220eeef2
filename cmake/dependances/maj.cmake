# Updates: the manifest and the package over HTTPS (libcurl), their signatures (libsodium).
pkg_check_modules(MAJ REQUIRED IMPORTED_TARGET libcurl libsodium)
target_link_libraries(vireol_coeur PUBLIC PkgConfig::MAJ)
