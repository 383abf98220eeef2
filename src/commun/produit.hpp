// What an external program made, taken back without trusting it: a program a hostile document
// has taken over may leave, where its output is expected, a link to a private file of the user,
// a second name (hard link) of one, a pipe that would hold up its reader or a device, or make a
// folder of its output a link to a folder of the user's. Only a regular file that the run made is
// taken: not reached through a link, with a single name, owned by this process's user. Anything
// else is the refusal refus_produit (commun/refus.hpp).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "commun/descripteur.hpp"
#include "commun/erreur.hpp"
#include "commun/refus.hpp"

namespace vireol {

// The most of a program's output this process reads into its memory whole (a text, a page's
// picture): past it, refus_resultat_trop_grand.
inline constexpr uint64_t taille_max_produit_lu = uint64_t{128} << 20;

// Whether what `etat` describes (an lstat or fstat of it) may be taken as a product.
bool est_produit(const struct stat& etat);

// The product opened (O_RDONLY, or O_RDWR given in `acces`; never through a link as its last
// step, never waited on). Missing: Io with the system's text; anything but a product:
// refus_produit.
ResultatV<Descripteur> ouvrir_produit(const std::filesystem::path& chemin, int acces = O_RDONLY);

// The same for `relatif` (a path inside `dossier`, without "..") reached from the folder
// `dossier` (one this process made) without following any link on the way: a folder of the path
// that a program turned into a link is refus_produit, whatever lies behind it.
ResultatV<Descripteur> ouvrir_produit_sous(const std::filesystem::path& dossier,
                                           const std::filesystem::path& relatif,
                                           int acces = O_RDONLY);

// The same check without keeping it open; a folder is checked with everything it holds (each
// entry a folder or a product).
ResultatVide verifier_produit(const std::filesystem::path& chemin);
ResultatVide verifier_produit_sous(const std::filesystem::path& dossier,
                                   const std::filesystem::path& relatif);

// A folder inside a work folder for a program to fill: made (mode 0700), or taken again when it
// is a real folder of this user's (made here before); anything else under its name, such as a
// link a program left, is refus_produit.
ResultatVide creer_dossier_de_produits(const std::filesystem::path& dossier);

// An intermediate a program wrote for the next program to read, checked as a product before that
// one is given it. Missing or anything but a product: the refusal `cause` of `source`, the user's
// file (Refus::ImageProduite, Refus::DocumentProduit); where the step does not know that file
// (`source` empty), the same refusal without a name (refus_sans_nom), named on its way out.
ResultatVide verifier_intermediaire(const std::filesystem::path& chemin, Refus cause,
                                    const std::filesystem::path& source = {});

// The product's bytes, its first `limite` ones at most.
ResultatV<std::string> lire_produit(const std::filesystem::path& chemin,
                                    size_t limite = SIZE_MAX);

// The product's bytes whole; refus_resultat_trop_grand when it holds more than `taille_max`
// (told by its size before anything is read: a sparse file of gigabytes costs nothing).
ResultatV<std::string> lire_produit_borne(const std::filesystem::path& chemin,
                                          uint64_t taille_max = taille_max_produit_lu);

// Copies an open product into a new file `cible` (never over an existing one nor through a
// link); the copy is removed when it fails.
ResultatVide copier_produit(int fd, const std::filesystem::path& cible);

}  // namespace vireol
