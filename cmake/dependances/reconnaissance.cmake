# Text and face detection: tesseract reads lines and words, OpenCV's cascade classifier finds
# faces (only the three modules it needs are linked).
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc objdetect)
target_link_libraries(vireol_coeur PUBLIC PkgConfig::TESSERACT opencv_core opencv_imgproc opencv_objdetect)
target_include_directories(vireol_coeur SYSTEM PUBLIC ${OpenCV_INCLUDE_DIRS})
# tesseract runs its loops through OpenMP; the recogniser sets its thread count (omp.h, libgomp).
find_package(OpenMP REQUIRED COMPONENTS CXX)
target_link_libraries(vireol_coeur PUBLIC ${OpenMP_CXX_LIBRARIES})
