# SVG: librsvg parses and renders, cairo writes the PDF or the PNG, pango lays text out with the
# fonts that fontconfig finds. They are linked into the SVG renderer alone, the program
# vireol-svg beside the modules, which the core runs confined for each SVG it converts or reads
# as a picture: the program's own process never loads librsvg.
pkg_check_modules(IMAGES_SVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo-pdf cairo-png pangocairo pangoft2 fontconfig gio-2.0)
add_executable(vireol_svg ${CMAKE_SOURCE_DIR}/src/moteurs/images/module_svg.cpp)
target_include_directories(vireol_svg PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vireol_svg PRIVATE PkgConfig::IMAGES_SVG)
set_target_properties(vireol_svg PROPERTIES OUTPUT_NAME vireol-svg
  RUNTIME_OUTPUT_DIRECTORY ${VIREOL_DOSSIER_MODULES})
add_dependencies(vireol_coeur vireol_svg)
# Its address-space limit cannot hold a sanitized program (the address sanitizer reserves terabytes
# of it at start): the renderer is built plain, as the modules loaded by other programs are.
vireol_sans_sanitizers(vireol_svg)
