# The programs that parse a user's file for Vireol, beside the modules: vireol-analyse (the
# archive readers, libarchive and minizip, and libxml2 for the OpenDocument link pass and the
# workbooks' sheets) and vireol-reconnaissance (tesseract reads lines and words, OpenCV's cascade
# classifier finds faces).
# The core runs them confined, under a memory and a time limit, for each file it parses
# (src/moteurs/analyse/analyseurs.hpp): the program's own process never parses those bytes, and
# its start does not load tesseract, OpenCV and the libraries they bring.
#
# Their address-space limit cannot hold a sanitized program (the address sanitizer reserves
# terabytes of it at start): they are built plain, from the sources they need compiled apart from
# the core, as the SVG renderer is.
set(VIREOL_SOURCES_ANALYSE
  binaires/ignores.cpp
  commun/erreur.cpp
  commun/journal.cpp
  commun/lecture_ecriture.cpp
  commun/pourcent.cpp
  commun/refus.cpp
  commun/utf8.cpp
  moteurs/analyse/reponse.cpp
  moteurs/archives/depaquetage.cpp
  moteurs/archives/interne.cpp
  moteurs/archives/noms.cpp
  moteurs/archives/temps.cpp
  moteurs/documents/classeur_feuilles.cpp
  moteurs/documents/odf_liens.cpp
  nommage/chemins.cpp)
list(TRANSFORM VIREOL_SOURCES_ANALYSE PREPEND ${CMAKE_SOURCE_DIR}/src/)
add_library(vireol_analyse_base STATIC ${VIREOL_SOURCES_ANALYSE})
target_include_directories(vireol_analyse_base PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vireol_analyse_base PUBLIC nlohmann_json::nlohmann_json
  PkgConfig::LIBARCHIVE PkgConfig::MINIZIP PkgConfig::ZLIB PkgConfig::LIBXML2)
vireol_sans_sanitizers(vireol_analyse_base)

add_executable(vireol_analyse ${CMAKE_SOURCE_DIR}/src/moteurs/analyse/module_analyse.cpp)
target_link_libraries(vireol_analyse PRIVATE vireol_analyse_base)
set_target_properties(vireol_analyse PROPERTIES OUTPUT_NAME vireol-analyse
  RUNTIME_OUTPUT_DIRECTORY ${VIREOL_DOSSIER_MODULES})
vireol_sans_sanitizers(vireol_analyse)
add_dependencies(vireol_coeur vireol_analyse)

pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
# The three modules are found one by one: OpenCV's CMake package belongs to libopencv-dev, which
# installs every module (and VTK behind the 3D viewer) for the three used here.
find_path(OpenCV_INCLUDE_DIRS opencv2/objdetect.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(module core imgproc objdetect)
  find_library(OPENCV_${module} opencv_${module} REQUIRED)
endforeach()
# tesseract runs its loops through OpenMP; the recogniser sets its thread count (omp.h, libgomp).
find_package(OpenMP REQUIRED COMPONENTS CXX)
add_executable(vireol_reconnaissance
  ${CMAKE_SOURCE_DIR}/src/moteurs/images/module_reconnaissance.cpp)
target_include_directories(vireol_reconnaissance SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(vireol_reconnaissance PRIVATE vireol_analyse_base PkgConfig::TESSERACT
  ${OPENCV_core} ${OPENCV_imgproc} ${OPENCV_objdetect} ${OpenMP_CXX_LIBRARIES})
set_target_properties(vireol_reconnaissance PROPERTIES OUTPUT_NAME vireol-reconnaissance
  RUNTIME_OUTPUT_DIRECTORY ${VIREOL_DOSSIER_MODULES})
vireol_sans_sanitizers(vireol_reconnaissance)
add_dependencies(vireol_coeur vireol_reconnaissance)
