/*
 * Builds output names from input names and claims free ones on disk. A wanted name is the input's
 * radical plus a suffix, cut to what the file system accepts. The reservation step then creates
 * the file or folder itself, trying numbered variants on a clash, so the path returned already
 * exists and belongs to the caller.
 */
#include "nommage/noms.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "catalogue/catalogue.hpp"
#include "commun/lecture_ecriture.hpp"
#include "nommage/chemins.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// Folds ASCII capitals in the name only, so the ending must be passed in lower case.
bool finit_par_sans_casse(std::string_view nom, std::string_view fin) {
  if (nom.size() < fin.size()) return false;
  auto queue = nom.substr(nom.size() - fin.size());
  for (size_t i = 0; i < fin.size(); ++i) {
    char c = queue[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != fin[i]) return false;
  }
  return true;
}

// "gz" names gzip-compressed tar archives and is always written "tar.gz".
std::string_view extension_ecrite(std::string_view cle) { return cle == "gz" ? "tar.gz" : cle; }

// Creates an empty file that must not exist yet, readable by its owner alone until the output is
// complete (donner_modes_finaux); returns 0 or an errno value.
int creer_fichier_exclusif(const fs::path& chemin) {
  // O_EXCL makes the existence test and the creation one step, so two runs cannot both claim a
  // name.
  auto fd = ouvrir_fichier(chemin, O_WRONLY | O_CREAT | O_EXCL, 0600);
  return fd ? 0 : fd.erreur();
}

int creer_dossier_exclusif(const fs::path& chemin) {
  return ::mkdir(chemin.c_str(), 0700) == 0 ? 0 : errno;
}

// The name of a wanted path, shortened when the file system would refuse it.
std::string nom_qui_tient(const fs::path& entree, const std::string& radical,
                          const std::string& suite) {
  const size_t limite = longueur_nom_max(entree.parent_path());
  if (radical.size() + suite.size() <= limite) return radical + suite;
  // The cut leaves place_numero bytes spare for a number added later. The test avoids unsigned
  // wrap-around when the limit is smaller than that.
  return ajuster_nom(radical, suite, limite > place_numero ? limite - place_numero : limite);
}

}  // namespace

size_t longueur_nom_max(const fs::path& dossier) {
  // A bare file name has an empty parent, hence ".". pathconf gives -1 both for an error and for
  // no limit, and both fall back to NAME_MAX.
  errno = 0;
  const long n = ::pathconf(dossier.empty() ? "." : dossier.c_str(), _PC_NAME_MAX);
  if (n <= 0) return NAME_MAX;
  return static_cast<size_t>(n);
}

// Sizes are in bytes. With "été" (5 bytes), ".srt" and a limit of 8, the cut at 4 falls inside the
// last "é" and moves back to 3, giving "ét.srt".
std::string ajuster_nom(std::string_view radical, std::string_view suite, size_t limite) {
  const auto couper = [](std::string_view texte, size_t octets) {
    if (texte.size() <= octets) return std::string(texte);
    // Back to the start of the character that the cut would split.
    size_t fin = octets;
    while (fin > 0 && (static_cast<unsigned char>(texte[fin]) & 0xC0) == 0x80) --fin;
    return std::string(texte.substr(0, fin));
  };
  // A suffix that fills the limit alone cannot be preserved, so the joined name is cut and may
  // lose its extension.
  if (suite.size() >= limite) return couper(std::string(radical) + std::string(suite), limite);
  return couper(radical, limite - suite.size()) + std::string(suite);
}

NomSepare separer_extension(std::string_view nom) {
  // Double extensions are tested before the last dot: "A.TAR.GZ" gives "A" and "TAR.GZ", with the
  // case kept.
  if (finit_par_sans_casse(nom, ".tar.gz"))
    return {std::string(nom.substr(0, nom.size() - 7)), std::string(nom.substr(nom.size() - 6))};
  if (finit_par_sans_casse(nom, ".tgz"))
    return {std::string(nom.substr(0, nom.size() - 4)), std::string(nom.substr(nom.size() - 3))};
  auto point = nom.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".profil" stays whole.
  if (point == std::string_view::npos || point == 0) return {std::string(nom), ""};
  return {std::string(nom.substr(0, point)), std::string(nom.substr(point + 1))};
}

std::string nom_sans_extension(const fs::path& chemin) {
  return separer_extension(nom_fichier(chemin).value_or("fichier")).radical;
}

fs::path nom_sortie(const fs::path& entree, IdOutil id_outil,
                    std::optional<std::string_view> extension) {
  std::string suite = " ";
  suite += id_outil.fiche().libelle.suffixe;
  if (extension) {
    suite += '.';
    suite += extension_ecrite(*extension);
  }
  return remplacer_nom(entree, nom_qui_tient(entree, nom_sans_extension(entree), suite));
}

fs::path nom_converti(const fs::path& entree, std::string_view cle) {
  const std::string suite = '.' + std::string(extension_ecrite(cle));
  return remplacer_nom(entree, nom_qui_tient(entree, nom_sans_extension(entree), suite));
}

ResultatV<fs::path> nom_libre(const fs::path& souhaite, bool dossier) {
  return reserver_nom_libre(souhaite, dossier,
                            dossier ? GenreReservation::DossierSortie : GenreReservation::Finale);
}

ResultatV<fs::path> reserver_nom_libre(const fs::path& souhaite, bool dossier,
                                       GenreReservation genre) {
  const std::string nom = nom_fichier(souhaite).value_or("sortie");
  // A folder's dots are part of its name: "v1.2" becomes "v1.2 2", not "v1 2.2".
  const NomSepare parties = dossier ? NomSepare{nom, ""} : separer_extension(nom);
  const size_t limite = longueur_nom_max(souhaite.parent_path());
  for (int n = 1; n <= 9999; ++n) {
    std::string suite = n > 1 ? ' ' + std::to_string(n) : std::string();
    if (!parties.extension.empty()) suite += '.' + parties.extension;
    // The first try keeps the wanted name unchanged if it fits. Later ones put the number before
    // the extension, as in "a 2.tar.gz", and shorten only the radical when possible.
    const std::string candidat =
        n == 1 && nom.size() <= limite ? nom : ajuster_nom(parties.radical, suite, limite);
    fs::path chemin = remplacer_nom(souhaite, candidat);
    // Announced before the creation, so that the new entry never exists without a reservation; it
    // is identified only once it is there.
    const uint64_t reservation = annoncer_reservation(genre, chemin);
    int erreur = dossier ? creer_dossier_exclusif(chemin) : creer_fichier_exclusif(chemin);
    if (erreur == 0) {
      identifier_reservation(reservation);
      return chemin;
    }
    retirer_reservation(reservation);
    // Only a clash is worth another number; other errors end the search.
    if (erreur != EEXIST) return echec(Erreur::io_errno(erreur));
  }
  return echec(Erreur::io("aucun nom libre"));
}

// Cuts at the last dot only, so "a.tar.gz" gives "a.tar" here but "a" from nom_sans_extension. A
// name that is not UTF-8 becomes "document".
std::string radical_fichier(const fs::path& chemin) {
  std::string nom = nom_en_texte(chemin).value_or("document");
  auto point = nom.rfind('.');
  if (point == std::string::npos || point == 0) return nom;
  return nom.substr(0, point);
}

}  // namespace vireol
