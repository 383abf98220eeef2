# libFuzzer targets for the parsers of hostile or crash-left input (-DVIREOL_FUZZ=ON, with clang).
# Each links only the sources its parser needs, built once with the fuzzer's instrumentation and
# the address and undefined behaviour sanitizers; scripts/tester_fuzz.sh runs them on fuzz/corpus/.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VIREOL_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++-14")
endif()
set(VIREOL_FUZZ_DRAPEAUX -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)

set(VIREOL_FUZZ_SOURCES
  binaires/confinement.cpp
  commun/decouper.cpp
  commun/dossier_prive.cpp
  commun/erreur.cpp
  commun/fil.cpp
  commun/journal.cpp
  commun/lecture_ecriture.cpp
  commun/pourcent.cpp
  commun/produit.cpp
  commun/refus.cpp
  commun/reglages_tests.cpp
  commun/utf8.cpp
  moteurs/archives/interne.cpp
  moteurs/archives/noms.cpp
  moteurs/archives/temps.cpp
  moteurs/documents/odf_liens.cpp
  moteurs/documents/rtf_champs.cpp
  moteurs/sous_titres/encodage.cpp
  moteurs/sous_titres/sous_titres.cpp
  nommage/chemins.cpp
  nommage/dossier_processus.cpp
  nommage/liens_travail.cpp
  nommage/noms.cpp
  nommage/reservations.cpp
  nommage/travail.cpp)
list(TRANSFORM VIREOL_FUZZ_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/src/)
add_library(vireol_fuzz_base STATIC ${VIREOL_FUZZ_SOURCES})
target_include_directories(vireol_fuzz_base PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_options(vireol_fuzz_base PUBLIC ${VIREOL_FUZZ_DRAPEAUX}
                       PRIVATE -fsanitize=fuzzer-no-link)
target_link_options(vireol_fuzz_base PUBLIC -fsanitize=address,undefined)
target_link_libraries(vireol_fuzz_base PUBLIC nlohmann_json::nlohmann_json Threads::Threads
  PkgConfig::LIBARCHIVE PkgConfig::MINIZIP PkgConfig::ZLIB PkgConfig::LIBXML2
  ${UCHARDET_LINK_LIBRARIES})

add_custom_target(vireol_fuzz)
foreach(cible journal_reservations liens_odf champs_rtf sous_titres
              entetes_archives)
  add_executable(fuzz_${cible} ${CMAKE_SOURCE_DIR}/fuzz/${cible}.cpp)
  target_compile_options(fuzz_${cible} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${cible} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${cible} PRIVATE vireol_fuzz_base)
  add_dependencies(vireol_fuzz fuzz_${cible})
endforeach()
