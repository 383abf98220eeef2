# SVG to PDF in process: librsvg parses and renders, cairo writes the PDF, pango lays text out
# with the fonts that fontconfig finds.
pkg_check_modules(IMAGES_SVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo-pdf pangocairo pangoft2 fontconfig gio-2.0)
target_link_libraries(vireol_coeur PUBLIC PkgConfig::IMAGES_SVG)
