# Archive engine: libarchive (tar, tar.gz, gzip), minizip over zlib (zip).
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
target_link_libraries(vireol_coeur PUBLIC PkgConfig::LIBARCHIVE PkgConfig::MINIZIP PkgConfig::ZLIB)
