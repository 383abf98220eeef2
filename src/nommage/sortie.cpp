#include "nommage/sortie.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "nommage/chemins.hpp"
#include "nommage/droits.hpp"
#include "nommage/lot_sorties.hpp"
#include "nommage/noms.hpp"
#include "nommage/reservations.hpp"

namespace vireol {

namespace fs = std::filesystem;

// ".vireol-tmp" stands before the extension, so that a writer choosing its format from the
// extension sees the destination's one. The stem is shortened when the whole would pass the
// file system's name limit, room kept for a number, so that the mark and the extension stay.
fs::path nom_temporaire(const fs::path& destination) {
  NomSepare parties = separer_extension(nom_fichier(destination).value_or("sortie"));
  std::string suite = ".vireol-tmp";
  if (!parties.extension.empty()) suite += '.' + parties.extension;
  const size_t limite = longueur_nom_max(destination.parent_path());
  return remplacer_nom(destination,
                       ajuster_nom(parties.radical, suite,
                                   limite > place_numero ? limite - place_numero : limite));
}

namespace {

// A writer that failed on a disk left without room (a program may say so, or only stop short):
// told as the full disk it is, for the output, before what it wrote is removed.
ResultatVide dire_disque_plein(ResultatVide resultat, const fs::path& destination) {
  struct statvfs etat;
  if (resultat.ok() || ::statvfs(destination.parent_path().c_str(), &etat) != 0) return resultat;
  constexpr unsigned long long marge = 1 << 20;
  if (static_cast<unsigned long long>(etat.f_bavail) * etat.f_frsize >= marge) return resultat;
  return echec(refuser(Refus::PlusDePlace, destination));
}

ResultatVide remplir_dossier(const fs::path& destination, Ecrivain ecrivain, mode_t permis,
                             ModesEntrees entrees) {
  auto resultat = ecrivain(destination);
  if (resultat.ok()) resultat = donner_modes_finaux(destination, permis, entrees);
  resultat = dire_disque_plein(std::move(resultat), destination);
  if (!resultat.ok()) {
    std::error_code ignore;
    fs::remove_all(destination, ignore);
  }
  retirer_reservation(destination);
  return resultat;
}

// The reserved name goes only while it is still the empty file reserved there: whatever another
// program of the user's wrote under it meanwhile stays.
void liberer_finale(const fs::path& destination) {
  if (finale_intacte(destination, destination)) ::unlink(destination.c_str());
  retirer_reservation(destination);
}

enum class Placement { Fait, Refuse, Echange };

// The complete output takes the reserved name. The two swap, and the empty reserved file, now
// under the temporary name, goes; a file that another program put under the reserved name or
// wrote there while the job ran is swapped back and stays (Refuse). When it cannot be swapped
// back it stays under the temporary name (Echange), and the output under the reserved one.
// Without swaps on the file system, the output is renamed onto the reserved name while that is
// still the empty file reserved.
Placement placer_sortie(const fs::path& temporaire, const fs::path& destination,
                        std::error_code& ec) {
  if (::renameat2(AT_FDCWD, temporaire.c_str(), AT_FDCWD, destination.c_str(),
                  RENAME_EXCHANGE) == 0) {
    if (finale_intacte(temporaire, destination)) {
      ::unlink(temporaire.c_str());
      return Placement::Fait;
    }
    if (::renameat2(AT_FDCWD, temporaire.c_str(), AT_FDCWD, destination.c_str(),
                    RENAME_EXCHANGE) != 0)
      return Placement::Echange;
    return Placement::Refuse;
  }
  const int e = errno;
  if (e == ENOENT && fs::exists(temporaire, ec)) {
    // The reserved name was removed meanwhile: the output takes it unless something came since.
    if (::renameat2(AT_FDCWD, temporaire.c_str(), AT_FDCWD, destination.c_str(),
                    RENAME_NOREPLACE) == 0)
      return Placement::Fait;
    if (errno != EEXIST) ec = std::error_code(errno, std::generic_category());
    return Placement::Refuse;
  }
  if (e != EINVAL && e != ENOSYS && e != ENOTSUP) {
    ec = std::error_code(e, std::generic_category());
    return Placement::Refuse;
  }
  if (!finale_intacte(destination, destination)) return Placement::Refuse;
  fs::rename(temporaire, destination, ec);
  return ec ? Placement::Refuse : Placement::Fait;
}

ResultatVide ecrire_fichier(const fs::path& destination, Ecrivain ecrivain, mode_t permis) {
  std::error_code ignore;
  // The temporary name is reserved exclusively, so that a file of that name which
  // belongs to someone else is never overwritten, renamed onto the output or removed;
  // the writer then gets it free, as the external programs expect.
  auto temporaire = reserver_nom_libre(nom_temporaire(destination), false,
                                       GenreReservation::Temporaire);
  if (!temporaire.ok()) {
    liberer_finale(destination);
    return echec(std::move(temporaire).erreur());
  }
  const fs::path chemin = std::move(temporaire).valeur();
  fs::remove(chemin, ignore);
  // The writer creates the temporary again: the register takes its identity once it appears,
  // so that a crash in the middle still lets the next start remove it.
  retirer_reservation(chemin);
  attendre_ecrivain(annoncer_reservation(GenreReservation::Temporaire, chemin));

  ResultatVide resultat = ecrivain(chemin);
  if (resultat.ok()) {
    // Only a regular file the writer made becomes the output: never a link (to a file of the
    // user's), a pipe, a device or a second name of another file.
    struct stat etat;
    if (::lstat(chemin.c_str(), &etat) != 0) {
      resultat = echec(Erreur::io("aucune sortie produite"));
    } else if (auto produit = verifier_produit(chemin); !produit.ok()) {
      resultat = std::move(produit);
    } else if (auto mode = donner_modes_finaux(chemin, permis); !mode.ok()) {
      resultat = std::move(mode);
    } else {
      std::error_code ec;
      switch (placer_sortie(chemin, destination, ec)) {
        case Placement::Fait:
          retirer_reservation(chemin);
          retirer_reservation(destination);
          return {};
        case Placement::Echange:
          // Neither name holds what the job reserved any more: both stay as they are.
          retirer_reservation(chemin);
          retirer_reservation(destination);
          return echec(refuser(Refus::SortiePrise, destination));
        case Placement::Refuse:
          resultat = echec(ec ? Erreur::io(ec) : refuser(Refus::SortiePrise, destination));
          break;
      }
    }
  }
  resultat = dire_disque_plein(std::move(resultat), destination);
  // Whatever the writer left under the reserved temporary name goes, a folder too (its links
  // are removed, never followed).
  fs::remove_all(chemin, ignore);
  retirer_reservation(chemin);
  liberer_finale(destination);
  return resultat;
}

}  // namespace

ResultatVide ecrire_sortie(ContexteTache& tache, const fs::path& destination, Ecrivain ecrivain,
                           ModesEntrees entrees) {
  std::error_code ec;
  const mode_t permis = tache.permis_sources();
  auto resultat = fs::is_directory(destination, ec)
                      ? remplir_dossier(destination, std::move(ecrivain), permis, entrees)
                      : ecrire_fichier(destination, std::move(ecrivain), permis);
  if (resultat.ok()) tache.lot().noter(destination);
  return resultat;
}

ResultatV<std::vector<fs::path>> creer_sortie_convertie(ContexteTache& tache,
                                                        const fs::path& entree,
                                                        std::string_view cle, Ecrivain ecrivain) {
  fs::path reserve = ESSAYER(nom_libre(nom_converti(entree, cle), false));
  ESSAYER_VIDE(ecrire_sortie(tache, reserve, std::move(ecrivain)));
  return std::vector<fs::path>{reserve};
}

ResultatV<std::vector<fs::path>> creer_sortie_dossier(ContexteTache& tache,
                                                      const fs::path& souhaite, Ecrivain ecrivain,
                                                      ModesEntrees entrees) {
  fs::path reserve = ESSAYER(nom_libre(souhaite, true));
  ESSAYER_VIDE(ecrire_sortie(tache, reserve, std::move(ecrivain), entrees));
  return std::vector<fs::path>{reserve};
}

}  // namespace vireol
