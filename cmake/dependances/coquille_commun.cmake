# The page store: brotli streams, decoded by the core (and encoded by the build step).
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
target_link_libraries(vireol_coeur PUBLIC PkgConfig::BROTLI)

# Updater settings of the build: the update address and the update public key (one line of
# Base64 text encoding the two-line minisign public-key file). A maker's build sets its own.
set(VIREOL_MAJ_ADRESSE "https://vireol.tervalo.fr/vireol/latest.json"
    CACHE STRING "Address of the release manifest")
set(VIREOL_MAJ_CLE_PUBLIQUE "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjE5QTY0NTgyNTJFMzg4QQpSV1NLT0M0bFdHU2FzYXpJcm1DeGJkaUYxeU5sTkZYUVFNTDNoR0QwTUNTNWYvUU5IUUlKTWFPTQo=" CACHE STRING "Update public key (Base64)")
# Certificates to trust for the update address instead of the system's, for a build that tries a
# local update server; empty in every real build.
set(VIREOL_MAJ_AC "" CACHE FILEPATH "Certificate file trusted for updates (local trials only)")
configure_file(${CMAKE_SOURCE_DIR}/src/application_config/reglages_construction.hpp.in
               ${CMAKE_BINARY_DIR}/genere/application_config/reglages_construction.hpp @ONLY)
target_include_directories(vireol_coeur PUBLIC ${CMAKE_BINARY_DIR}/genere)
