# Subtitle engine: the encoding detector for 8-bit text files.
pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)
target_link_libraries(vireol_coeur PUBLIC PkgConfig::UCHARDET)
