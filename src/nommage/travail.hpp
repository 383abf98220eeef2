// Private work folders in the system temporary directory, the writers that move
// what an external program produced there to an output, and two helpers of the
// engines (listing products, reading a text in any encoding).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "commun/erreur.hpp"
#include "nommage/sortie.hpp"

namespace vireol {

// Owns one work folder: releasing it removes the folder with everything in it,
// errors ignored. Movable, not copyable.
class DossierTravail {
 public:
  explicit DossierTravail(std::filesystem::path chemin) : chemin_(std::move(chemin)) {}
  DossierTravail(DossierTravail&& autre) noexcept;
  DossierTravail& operator=(DossierTravail&& autre) noexcept;
  DossierTravail(const DossierTravail&) = delete;
  DossierTravail& operator=(const DossierTravail&) = delete;
  ~DossierTravail();

  const std::filesystem::path& chemin() const { return chemin_; }
  // Keeps the folder where it is: it is no longer removed, nor journalled as reserved.
  void garder() noexcept;

 private:
  void liberer() noexcept;
  std::filesystem::path chemin_;  // empty once moved from
};

// The documents engine's name for the same guard.
using GardeAtelier = DossierTravail;

// A new, empty folder "vireol-travail-<pid>-<n>" in the system temporary directory,
// created exclusively with mode 0700 (a name that already exists is never reused:
// the next number is taken). n counts from 0 in each process.
ResultatV<DossierTravail> creer_dossier_travail();

// A work folder beside `voisin` (on its file system): "<name of voisin>.vireol-travail", numbered
// when taken, mode 0700, reserved and journalled like the others.
ResultatV<DossierTravail> creer_dossier_travail_a_cote(const std::filesystem::path& voisin);

// The documents engine's work folder "vireol-atelier-<pid>-<n>", n counting from 1,
// created the same way.
ResultatV<GardeAtelier> creer_atelier();

// A folder of page thumbnails "vireol-vignettes-<pid>-<n>", n counting from 1, created the
// same way in the folder of the window `fenetre` that shows them (dossier_fenetre); its guard
// removes it unless it is kept, and the window's closing removes it then.
ResultatV<DossierTravail> creer_dossier_vignettes(std::string_view fenetre);

// A file this process writes itself for a program to read (a page, a table, a settings or
// update file): alone in a new work folder of its own, written there before any program is given
// that folder, created exclusively (never over a name, never through a link). The folder goes
// with the value.
struct FichierPropre {
  DossierTravail dossier;
  std::filesystem::path chemin;
};
ResultatV<FichierPropre> ecrire_fichier_propre(std::string_view nom, std::string_view contenu);

// Puts a new content in place of `fichier`, a file of a work folder (a program's input about to
// be cleaned): `ecrire` writes it at the path it is given, in a new work folder of this
// process's own, and it is then renamed over `fichier`, which is replaced, never written through.
ResultatVide remplacer_par(const std::filesystem::path& fichier,
                           const std::function<ResultatVide(const std::filesystem::path&)>& ecrire);

// The file-system calls that moving a product makes, replaceable by tests.
struct OperationsFichiers {
  // Renames a file onto a path, replacing a file there; an empty code on success.
  std::function<std::error_code(const std::filesystem::path& de, const std::filesystem::path& vers)>
      renommer;
};

const OperationsFichiers& operations_systeme();

// Writers that move files out of a work folder. Each file is renamed onto its target,
// or copied there when the rename fails (another file system); a copy failure stops
// the writer with an Io error.

// Moves one produced file onto the path it is given.
Ecrivain placer_produit(std::filesystem::path produit,
                        const OperationsFichiers& operations = operations_systeme());

// Moves the entries "p-<rest>" of a work folder into the folder it is given, as
// "<prefixe>-<rest>"; other entries stay behind.
Ecrivain placer_pages(std::filesystem::path dossier, std::string prefixe,
                      const OperationsFichiers& operations = operations_systeme());

// Moves each listed file into the folder it is given, dropping a leading "entree-".
Ecrivain placer_fichiers(std::vector<std::filesystem::path> fichiers,
                         const OperationsFichiers& operations = operations_systeme());

// Moves every entry of a work folder into the folder it is given, under its own name.
Ecrivain placer_contenu(std::filesystem::path dossier,
                        const OperationsFichiers& operations = operations_systeme());

// The paths of the entries of a work folder that the test accepts, sorted; entries
// that the listing cannot read are skipped. Io error when the folder cannot be listed.
ResultatV<std::vector<std::filesystem::path>> lister_produits(
    const std::filesystem::path& dossier,
    const std::function<bool(const std::filesystem::path&)>& accepte);

// The last step of the compressors: when the product (of the source's format) is not smaller
// than the source, it becomes a copy of the source's bytes, so that a "compressed" copy is
// never larger than what it was made from. Io error when a size cannot be read or the copy
// fails.
ResultatVide garder_le_plus_petit(const std::filesystem::path& source,
                                  const std::filesystem::path& produit);

// The whole content of a file as UTF-8 text: the bytes themselves when they are
// valid UTF-8, otherwise each byte read as ISO 8859-1.
ResultatV<std::string> lire_texte(const std::filesystem::path& chemin);

// The same for what a program wrote (commun/produit.hpp): a link or a special file in its place
// is refus_produit, one larger than taille_max_produit_lu refus_resultat_trop_grand.
ResultatV<std::string> lire_texte_produit(const std::filesystem::path& chemin);

}  // namespace vireol
