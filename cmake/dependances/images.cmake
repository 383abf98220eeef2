# SVG to PDF: librsvg parses and renders, cairo writes the PDF, pango lays text out with the
# fonts that fontconfig finds. They are linked into the SVG module alone, libvireol_svg.so, which
# the core loads on the first SVG conversion: the program's start does not load librsvg.
pkg_check_modules(IMAGES_SVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo-pdf pangocairo pangoft2 fontconfig gio-2.0)
add_library(vireol_svg MODULE ${CMAKE_SOURCE_DIR}/src/moteurs/images/module_svg.cpp)
target_include_directories(vireol_svg PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vireol_svg PRIVATE PkgConfig::IMAGES_SVG)
# Everything it calls must come from the libraries above, never from the program.
target_link_options(vireol_svg PRIVATE -Wl,--no-undefined)
set_target_properties(vireol_svg PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VIREOL_DOSSIER_MODULES})
add_dependencies(vireol_coeur vireol_svg)
