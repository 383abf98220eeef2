// What an external program made, taken back without trusting it: a program a hostile document
// has taken over may leave, where its output is expected, a link to a private file of the user,
// a second name (hard link) of one, a pipe that would hold up its reader or a device. Only a
// regular file that the run made is taken: not reached through a link, with a single name,
// owned by this process's user. Anything else is the refusal refus_produit (commun/refus.hpp).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "commun/descripteur.hpp"
#include "commun/erreur.hpp"

namespace vireol {

// Whether what `etat` describes (an lstat or fstat of it) may be taken as a product.
bool est_produit(const struct stat& etat);

// The product opened for reading (never through a link, never waited on). Missing: Io with the
// system's text; anything but a product: refus_produit.
ResultatV<Descripteur> ouvrir_produit(const std::filesystem::path& chemin);

// The same check without keeping it open; a folder is checked with everything it holds (each
// entry a folder or a product).
ResultatVide verifier_produit(const std::filesystem::path& chemin);

// The product's bytes, its first `limite` ones at most.
ResultatV<std::string> lire_produit(const std::filesystem::path& chemin,
                                    size_t limite = SIZE_MAX);

// Copies an open product into a new file `cible` (never over an existing one nor through a
// link); the copy is removed when it fails.
ResultatVide copier_produit(int fd, const std::filesystem::path& cible);

}  // namespace vireol
