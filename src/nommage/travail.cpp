#include "nommage/travail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "commun/lecture_ecriture.hpp"
#include "commun/produit.hpp"
#include "nommage/chemins.hpp"
#include "nommage/dossier_processus.hpp"
#include "nommage/noms.hpp"
#include "nommage/reservations.hpp"

namespace vireol {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Work folders
// ---------------------------------------------------------------------------

DossierTravail::DossierTravail(DossierTravail&& autre) noexcept
    : chemin_(std::exchange(autre.chemin_, {})) {}

DossierTravail& DossierTravail::operator=(DossierTravail&& autre) noexcept {
  if (this != &autre) {
    liberer();
    chemin_ = std::exchange(autre.chemin_, {});
  }
  return *this;
}

DossierTravail::~DossierTravail() { liberer(); }

// A folder that cannot be removed whole (a program's files the user cannot remove) stays
// journalled: the next start tries again.
void DossierTravail::liberer() noexcept {
  if (chemin_.empty()) return;
  if (retirer_dossier_entier(chemin_)) retirer_reservation(chemin_);
  chemin_.clear();
}

void DossierTravail::garder() noexcept {
  if (chemin_.empty()) return;
  retirer_reservation(chemin_);
  chemin_.clear();
}

namespace {

// Per process, as the names they number ("<prefix><pid>-<n>"): no two folders of this process
// are ever asked for under the same name, whichever job asks.
std::atomic<uint32_t> compteur_travail{0};
std::atomic<uint64_t> compteur_atelier{1};
std::atomic<uint64_t> compteur_vignettes{1};

// The temporary directory is shared with every user of the machine: a folder is
// created only under a name that nobody holds yet, readable by its owner alone, and
// a name that already exists (left over, or planted) is passed over for the next.
template <typename Compteur>
ResultatV<DossierTravail> creer_dossier_prive(const char* prefixe, Compteur& compteur,
                                              std::optional<fs::path> base = std::nullopt) {
  std::error_code ec;
  const fs::path temporaire = base ? *base : fs::temp_directory_path(ec);
  if (ec) return echec(Erreur::io(ec));
  const std::string debut = prefixe + std::to_string(::getpid()) + '-';
  constexpr int essais = 10000;
  for (int i = 0; i < essais; ++i) {
    fs::path chemin = temporaire / (debut + std::to_string(compteur.fetch_add(1)));
    const uint64_t reservation = annoncer_reservation(GenreReservation::DossierTravail, chemin);
    if (::mkdir(chemin.c_str(), 0700) == 0) {
      identifier_reservation(reservation);
      return DossierTravail(std::move(chemin));
    }
    const int erreur = errno;
    retirer_reservation(reservation);
    if (erreur != EEXIST) return echec(Erreur::io_errno(erreur));
  }
  return echec(Erreur::io_errno(EEXIST));
}

}  // namespace

ResultatV<DossierTravail> creer_dossier_travail() {
  return creer_dossier_prive("vireol-travail-", compteur_travail);
}

ResultatV<DossierTravail> creer_dossier_travail_a_cote(const fs::path& voisin) {
  const std::string nom = nom_fichier(voisin).value_or("sortie");
  const std::string suite = ".vireol-travail";
  const size_t limite = longueur_nom_max(voisin.parent_path());
  fs::path dossier = ESSAYER(reserver_nom_libre(
      remplacer_nom(voisin, ajuster_nom(nom, suite, limite > place_numero ? limite - place_numero
                                                                           : limite)),
      true, GenreReservation::DossierTravail));
  ::chmod(dossier.c_str(), 0700);
  return DossierTravail(std::move(dossier));
}

ResultatV<GardeAtelier> creer_atelier() {
  return creer_dossier_prive("vireol-atelier-", compteur_atelier);
}

ResultatV<DossierTravail> creer_dossier_vignettes(std::string_view fenetre) {
  // In the folder of the window that shows them: they go when it closes.
  const fs::path dossier = ESSAYER(dossier_fenetre(fenetre));
  return creer_dossier_prive("vireol-vignettes-", compteur_vignettes, dossier);
}

ResultatV<FichierPropre> ecrire_fichier_propre(std::string_view nom, std::string_view contenu) {
  FichierPropre fichier{ESSAYER(creer_atelier()), {}};
  fichier.chemin = fichier.dossier.chemin() / nom;
  ESSAYER_VIDE(en_erreur(ecrire_fichier_neuf(fichier.chemin, contenu)));
  return fichier;
}

ResultatVide remplacer_par(const fs::path& fichier,
                           const std::function<ResultatVide(const fs::path&)>& ecrire) {
  const auto propre = ESSAYER(creer_atelier());
  const fs::path temporaire = propre.chemin() / fichier.filename();
  ESSAYER_VIDE(ecrire(temporaire));
  if (::rename(temporaire.c_str(), fichier.c_str()) != 0) return echec(Erreur::io_errno(errno));
  return {};
}

// ---------------------------------------------------------------------------
// Moving products
// ---------------------------------------------------------------------------

const OperationsFichiers& operations_systeme() {
  static const OperationsFichiers operations{
      [](const fs::path& de, const fs::path& vers) {
        std::error_code ec;
        fs::rename(de, vers, ec);
        return ec;
      },
  };
  return operations;
}

namespace {

// Renames, or copies when the rename fails (the source then stays where it is). Only what a
// program may have made is moved: a folder of products, or a product, read for its copy from
// the descriptor that was checked (commun/produit.hpp). What lands in an output folder being
// filled is journalled as the job's.
ResultatVide deplacer(const fs::path& source, const fs::path& cible,
                      const OperationsFichiers& operations) {
  std::error_code ec;
  Descripteur produit;
  if (fs::is_directory(fs::symlink_status(source, ec)))
    ESSAYER_VIDE(verifier_produit(source));
  else
    produit = ESSAYER(ouvrir_produit(source));
  if (operations.renommer(source, cible)) {
    if (produit.ouvert()) {
      ESSAYER_VIDE(copier_produit(produit.get(), cible));
    } else {
      fs::copy_file(source, cible, ec);  // a folder: refused, as its entries would be
      if (ec) return echec(Erreur::io(ec));
    }
  }
  noter_creation(cible);
  return {};
}

// The entries of a folder, read in full before anything is moved out of it.
ResultatV<std::vector<fs::directory_entry>> lister(const fs::path& dossier) {
  std::error_code ec;
  std::vector<fs::directory_entry> entrees;
  fs::directory_iterator it(dossier, ec);
  for (const fs::directory_iterator fin; !ec && it != fin; it.increment(ec)) {
    entrees.push_back(*it);
  }
  if (ec) return echec(Erreur::io(ec));
  return entrees;
}

}  // namespace

Ecrivain placer_produit(fs::path produit, const OperationsFichiers& operations) {
  return [produit = std::move(produit), operations](const fs::path& cible) {
    return deplacer(produit, cible, operations);
  };
}

Ecrivain placer_pages(fs::path dossier, std::string prefixe,
                      const OperationsFichiers& operations) {
  return [dossier = std::move(dossier), prefixe = std::move(prefixe),
          operations](const fs::path& cible) -> ResultatVide {
    auto entrees = ESSAYER(lister(dossier));
    for (const auto& entree : entrees) {
      const std::string nom = entree.path().filename().native();
      if (!nom.starts_with("p-") || !est_utf8(nom)) continue;
      ESSAYER_VIDE(deplacer(entree.path(), cible / (prefixe + '-' + nom.substr(2)), operations));
    }
    return {};
  };
}

Ecrivain placer_fichiers(std::vector<fs::path> fichiers, const OperationsFichiers& operations) {
  return [fichiers = std::move(fichiers), operations](const fs::path& cible) -> ResultatVide {
    for (const auto& fichier : fichiers) {
      std::string nom = fichier.filename().native();
      if (nom.starts_with("entree-")) nom.erase(0, 7);
      ESSAYER_VIDE(deplacer(fichier, cible / nom, operations));
    }
    return {};
  };
}

Ecrivain placer_contenu(fs::path dossier, const OperationsFichiers& operations) {
  return [dossier = std::move(dossier), operations](const fs::path& cible) -> ResultatVide {
    auto entrees = ESSAYER(lister(dossier));
    for (const auto& entree : entrees) {
      ESSAYER_VIDE(deplacer(entree.path(), cible / entree.path().filename(), operations));
    }
    return {};
  };
}

ResultatV<std::vector<fs::path>> lister_produits(
    const fs::path& dossier, const std::function<bool(const fs::path&)>& accepte) {
  std::error_code ec;
  fs::directory_iterator it(dossier, ec);
  if (ec) return echec(Erreur::io(ec));
  std::vector<fs::path> produits;
  const fs::directory_iterator fin;
  while (it != fin) {
    if (accepte(it->path())) produits.push_back(it->path());
    // A listing error ends the listing: what was read so far is kept.
    it.increment(ec);
    if (ec) break;
  }
  std::sort(produits.begin(), produits.end());
  return produits;
}

// ---------------------------------------------------------------------------
// Text in any encoding
// ---------------------------------------------------------------------------

ResultatVide garder_le_plus_petit(const fs::path& source, const fs::path& produit) {
  // The product may be replaced below: never through a link to another file.
  ESSAYER_VIDE(verifier_produit(produit));
  std::error_code ec;
  const uintmax_t avant = fs::file_size(source, ec);
  if (ec) return echec(Erreur::io(ec));
  const uintmax_t apres = fs::file_size(produit, ec);
  if (ec) return echec(Erreur::io(ec));
  if (apres < avant) return {};
  fs::copy_file(source, produit, fs::copy_options::overwrite_existing, ec);
  if (ec) return echec(Erreur::io(ec));
  return {};
}

namespace {

std::string en_utf8(std::string octets) {
  if (est_utf8(octets)) return octets;
  std::string texte;
  texte.reserve(octets.size() * 2);
  for (unsigned char c : octets) {
    if (c < 0x80) {
      texte += static_cast<char>(c);
    } else {
      texte += static_cast<char>(0xC0 | (c >> 6));
      texte += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return texte;
}

}  // namespace

ResultatV<std::string> lire_texte(const fs::path& chemin) {
  return en_utf8(ESSAYER(en_erreur(lire_fichier_entier(chemin))));
}

ResultatV<std::string> lire_texte_produit(const fs::path& chemin) {
  return en_utf8(ESSAYER(lire_produit_borne(chemin)));
}

}  // namespace vireol
