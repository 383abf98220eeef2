# Document engine: libxml2 reads the XML of OpenDocument files to take out their outside links.
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(vireol_coeur PUBLIC PkgConfig::LIBXML2)
