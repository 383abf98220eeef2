# Text and face detection: tesseract reads lines and words, OpenCV's cascade classifier finds
# faces (only the three modules it needs). Both are linked into the recognition module alone,
# libvireol_reconnaissance.so, which the core loads on the first
# detection or reading: the program's start does not load them and the libraries they bring.
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
# The three modules are found one by one: OpenCV's CMake package belongs to libopencv-dev, which
# installs every module (and VTK behind the 3D viewer) for the three used here.
find_path(OpenCV_INCLUDE_DIRS opencv2/objdetect.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(module core imgproc objdetect)
  find_library(OPENCV_${module} opencv_${module} REQUIRED)
endforeach()
# tesseract runs its loops through OpenMP; the recogniser sets its thread count (omp.h, libgomp).
find_package(OpenMP REQUIRED COMPONENTS CXX)
add_library(vireol_reconnaissance MODULE
  ${CMAKE_SOURCE_DIR}/src/moteurs/images/module_reconnaissance.cpp)
target_include_directories(vireol_reconnaissance PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_include_directories(vireol_reconnaissance SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(vireol_reconnaissance PRIVATE PkgConfig::TESSERACT ${OPENCV_core}
  ${OPENCV_imgproc} ${OPENCV_objdetect} ${OpenMP_CXX_LIBRARIES})
# Everything it calls must come from the libraries above, never from the program.
vireol_module_sans_indefinis(vireol_reconnaissance)
set_target_properties(vireol_reconnaissance PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${VIREOL_DOSSIER_MODULES})
add_dependencies(vireol_coeur vireol_reconnaissance)
