# PDF engine: ICU tells letters and digits apart when deciding which pages need recognition.
pkg_check_modules(PDF_ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(vireol_coeur PUBLIC PkgConfig::PDF_ICU)
