# Subtitle engine: the encoding detector for 8-bit text files. Its header is included as
# <uchardet/uchardet.h>, so only the file that uses it gets the library's include folder.
pkg_check_modules(UCHARDET REQUIRED uchardet)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/moteurs/sous_titres/encodage.cpp
             APPEND PROPERTY INCLUDE_DIRECTORIES ${UCHARDET_INCLUDE_DIRS})
target_link_libraries(vireol_coeur PUBLIC ${UCHARDET_LINK_LIBRARIES})
