// Extracting archives: zip, tar and gzip read by the program vireol-analyse, rar and what that
// program leaves to 7-Zip through 7-Zip; the extractArchive tool and archive conversion.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <variant>

#include "binaires/annulation.hpp"
#include "binaires/executer.hpp"
#include "binaires/ignores.hpp"
#include "catalogue/catalogue.hpp"
#include "commun/journal.hpp"
#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "moteurs/analyse/analyseurs.hpp"
#include "moteurs/analyse/module_analyse.hpp"
#include "moteurs/archives/archives.hpp"
#include "moteurs/archives/depaquetage.hpp"
#include "moteurs/archives/interne.hpp"
#include "nommage/chemins.hpp"
#include "nommage/droits.hpp"
#include "nommage/liens_travail.hpp"
#include "nommage/noms.hpp"
#include "nommage/reservations.hpp"
#include "nommage/sortie.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;

using archives::donner_mode_dossier;
using archives::donner_mode_fichier;
using archives::mode_entree;

const LimitesExtraction& limites_systeme() {
  static const LimitesExtraction limites{
      1000, uint64_t{16} << 20, [](const fs::path& dossier) -> std::optional<uint64_t> {
        struct statvfs etat;
        if (::statvfs(dossier.c_str(), &etat) != 0) return std::nullopt;
        return static_cast<uint64_t>(etat.f_bavail) * etat.f_frsize;
      }};
  return limites;
}

namespace {

// ---------------------------------------------------------------------------
// 7-Zip
// ---------------------------------------------------------------------------

// Removes everything a foreign extractor may have created besides files and folders, each
// counted as left out.
ResultatVide retirer_non_ordinaires(const fs::path& dossier, CompteIgnores& ignores) {
  return archives::retirer_elements<fs::recursive_directory_iterator>(
      dossier, [&ignores](fs::file_status s) {
        if (fs::is_regular_file(s) || fs::is_directory(s)) return false;
        if (auto genre = genre_ignore(s.type())) noter_ignore(ignores, *genre);
        return true;
      });
}

// What 7-Zip's technical listing says of an archive: the content it announces (the sum of its
// "Size = " lines) and each entry: its name, its Unix mode when it records one, whether it is a
// regular file (neither a folder nor a link or other special file), and its size.
struct Liste7zip {
  struct Entree {
    std::string nom;
    std::optional<uint32_t> mode{};
    bool fichier = true;
    std::optional<uint64_t> taille{};
  };
  uint64_t total = 0;
  std::vector<Entree> entrees;
};

// The Unix mode at the end of an "Attributes = " value ("A_ -rw-------", "D_ drwxr-xr-x").
std::optional<uint32_t> mode_attributs(std::string_view valeur) {
  const size_t espace = valeur.rfind(' ');
  const std::string_view droits =
      espace == std::string_view::npos ? valeur : valeur.substr(espace + 1);
  if (droits.size() != 10) return std::nullopt;
  uint32_t mode = 0;
  for (size_t i = 1; i < 10; ++i) {
    const char c = droits[i];
    const char attendu = "rwx"[(i - 1) % 3];
    const bool special = i % 3 == 0 && (c == 's' || c == 'S' || c == 't' || c == 'T');
    if (c != attendu && c != '-' && !special) return std::nullopt;
    if (c == attendu || c == 's' || c == 't') mode |= 1u << (9 - i);
  }
  return mode;
}

ResultatV<Liste7zip> lister_7zip(NumeroTache tache, const fs::path& archive) {
  std::error_code ec;
  const fs::path source = fs::absolute(archive, ec);
  if (ec) return echec(Erreur::io(ec));
  const Capture liste = ESSAYER(lancer_binaire(
      tache, "7z", {"l", "-slt", "-spd", "--", source.string()}, Portee{.lectures = {source}}));
  Liste7zip resultat;
  // The block before the "----------" line speaks of the archive itself.
  bool entrees = false;
  size_t debut = 0;
  const std::string& texte = liste.sortie_standard;
  while (debut < texte.size()) {
    size_t fin = texte.find('\n', debut);
    if (fin == std::string::npos) fin = texte.size();
    std::string_view ligne(texte.data() + debut, fin - debut);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    debut = fin + 1;
    if (ligne == "----------") {
      entrees = true;
    } else if (ligne.starts_with("Size = ")) {
      uint64_t n = 0;
      for (char c : ligne.substr(7))
        if (c >= '0' && c <= '9') n = n * 10 + static_cast<uint64_t>(c - '0');
      resultat.total += n;
      if (entrees && !resultat.entrees.empty()) resultat.entrees.back().taille = n;
    } else if (entrees && ligne.starts_with("Path = ")) {
      resultat.entrees.push_back({.nom = std::string(ligne.substr(7))});
    } else if (entrees && ligne == "Folder = +" && !resultat.entrees.empty()) {
      resultat.entrees.back().fichier = false;
    } else if (entrees && ligne.starts_with("Attributes = ") && !resultat.entrees.empty()) {
      auto& entree = resultat.entrees.back();
      const std::string_view valeur = ligne.substr(13);
      entree.mode = mode_attributs(valeur);
      // The Unix type stands before the rights ("-rw-r--r--", "drwxr-xr-x", "lrwxrwxrwx").
      const size_t espace = valeur.rfind(' ');
      if (valeur.starts_with('D') ||
          (espace != std::string_view::npos && valeur.size() - espace == 11 &&
           std::string_view("dlcbps").find(valeur[espace + 1]) != std::string_view::npos))
        entree.fichier = false;
    }
  }
  return resultat;
}

// 7-Zip said it extracted the archive: each regular file of a safe name that its listing
// announced must stand in the folder at its announced size, and all it wrote must hold within the
// listing's total (7-Zip writes the entries of unsafe names under names of its own): a run that
// stopped short, or that wrote what the archive does not hold (past the size the limits were
// checked against), has not extracted it, and the archive is refused.
ResultatVide verifier_extraction(const fs::path& dossier, const Liste7zip& liste,
                                 const fs::path& archive) {
  std::map<std::string, std::optional<uint64_t>> attendus;
  bool total_connu = true;
  for (const auto& entree : liste.entrees) {
    if (entree.fichier && !entree.taille) total_connu = false;
    auto relatif = chemin_zip_sur(entree.nom);
    if (!relatif) continue;
    if (entree.fichier)
      attendus.insert_or_assign(*relatif, entree.taille);
    else
      attendus.erase(*relatif);
  }
  std::string ecart;
  uint64_t ecrit = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dossier, ec), fin; !ec && it != fin && ecart.empty();
       it.increment(ec)) {
    struct stat etat;
    if (::lstat(it->path().c_str(), &etat) != 0 || !S_ISREG(etat.st_mode)) continue;
    ecrit += static_cast<uint64_t>(etat.st_size);
    const std::string relatif = it->path().lexically_relative(dossier).generic_string();
    auto attendu = attendus.find(relatif);
    if (attendu == attendus.end()) continue;
    if (attendu->second && *attendu->second != static_cast<uint64_t>(etat.st_size))
      ecart = relatif + " n'a pas la taille annoncée";
    attendus.erase(attendu);
  }
  if (ec) return echec(Erreur::io(ec));
  if (ecart.empty() && !attendus.empty()) ecart = attendus.begin()->first + " manque";
  if (ecart.empty() && total_connu && ecrit > liste.total)
    ecart = std::to_string(ecrit) + " octets écrits pour " + std::to_string(liste.total) +
            " annoncés";
  if (ecart.empty()) return {};
  Erreur refus = refuser(Refus::ArchiveIllisible, archive);
  journal(afficher_erreur(refus) + " — 7z : " + ecart);
  return echec(std::move(refus));
}

// Runs 7-Zip into the folder, its entries' names journalled first; then what it made gets the
// entries' own modes (7-Zip runs under the process's umask, which keeps everything private).
ResultatVide extraire_7zip_liste(NumeroTache tache, const fs::path& archive,
                                 const fs::path& dossier, const Liste7zip& liste,
                                 CompteIgnores& ignores) {
  std::vector<std::pair<std::string, std::optional<uint32_t>>> surs;
  std::vector<std::string> noms;
  for (const auto& entree : liste.entrees) {
    if (auto relatif = chemin_zip_sur(entree.nom)) {
      noms.push_back(*relatif);
      surs.emplace_back(std::move(*relatif), entree.mode);
    }
  }
  annoncer_noms(dossier, noms);
  const CompteIgnores laisses = ESSAYER(extraire_7zip(tache, archive, dossier));
  for (size_t i = 0; i < laisses.size(); ++i) ignores[i] += laisses[i];
  ESSAYER_VIDE(verifier_extraction(dossier, liste, archive));
  // The folders above the entries first (their default), then the entries themselves.
  for (const auto& [nom, mode] : surs) {
    for (fs::path parent = fs::path(nom).parent_path(); !parent.empty();
         parent = parent.parent_path())
      (void)donner_mode_dossier(dossier / parent, 0777);
  }
  for (const auto& [nom, mode] : surs) {
    const fs::path chemin = dossier / nom;
    struct stat etat;
    if (::lstat(chemin.c_str(), &etat) != 0) continue;
    if (S_ISDIR(etat.st_mode)) {
      ESSAYER_VIDE(donner_mode_dossier(chemin, mode_entree(mode, true)));
    } else if (S_ISREG(etat.st_mode)) {
      Descripteur fd(::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!fd.ouvert()) return echec(Erreur::io_errno(errno));
      ESSAYER_VIDE(donner_mode_fichier(fd.get(), mode_entree(mode, false)));
    }
  }
  return {};
}

}  // namespace

ResultatV<CompteIgnores> extraire_7zip(NumeroTache tache, const fs::path& archive,
                                       const fs::path& dossier) {
  // Absolute paths, so that no name is taken for a switch.
  std::error_code ec;
  const fs::path source = fs::absolute(archive, ec);
  if (ec) return echec(Erreur::io(ec));
  const fs::path destination = fs::absolute(dossier, ec);
  if (ec) return echec(Erreur::io(ec));
  // 7-Zip reads wildcards in the archive's name (-spd turns them off) and puts the archive's name
  // in place of a "*" of -o: it runs in the folder and writes to ".".
  // "-p" with nothing after it: an encrypted archive fails on the empty password at once,
  // rather than on a prompt that can never be answered.
  // Given a name with wildcards, it still lists the archive's folder, which its confinement keeps
  // closed: such an archive is read through a link of a plain name in a work folder.
  std::optional<DossierTravail> dossier_lien;
  fs::path lue = source;
  if (source.filename().native().find_first_of("*?[") != std::string::npos) {
    dossier_lien.emplace(ESSAYER(creer_dossier_travail()));
    lue = dossier_lien->chemin() / ("archive" + source.extension().native());
    ESSAYER_VIDE(creer_lien_travail(fs::absolute(source), lue));
  }
  auto execution = lancer_binaire_dans(
      tache, "7z", {"x", "-y", "-p", "-spd", "-snl-", "-bso0", "-bsp0", "-o.", "--", lue.string()},
      Portee{.lectures = {lue}, .ecritures = {destination}}, destination);
  if (!execution.ok()) {
    const auto* e = std::get_if<Erreur::Echec>(&execution.erreur().genre);
    if (e && e->sortie.find("Wrong password") != std::string::npos)
      return echec(refus_sur_echec(execution.erreur(), Refus::MotDePasse, archive));
    return echec(refus_sur_echec(execution.erreur(), Refus::ArchiveIllisible, archive));
  }
  CompteIgnores ignores{};
  ESSAYER_VIDE(retirer_non_ordinaires(dossier, ignores));
  return ignores;
}

namespace {

// What the readers say of an archive's own bytes (a cut download, a file that is no archive),
// and the size limits' verdicts.
constexpr std::string_view textes_illisible[] = {"archive zip illisible", "archive tar illisible",
                                                 "données gzip invalides",
                                                 "données zip endommagées"};
constexpr std::string_view debuts_limite[] = {"extraction refusée", "extraction arrêtée"};

// The readers' failures become the refusals that name the archive.
ResultatVide nommer_archive(ResultatVide r, const fs::path& archive) {
  if (r.ok()) return r;
  // 7-Zip's listing of a rar whose names are encrypted asks for the password too.
  if (const auto* e = std::get_if<Erreur::Echec>(&r.erreur().genre); e && e->outil == "7z")
    return echec(refus_sur_echec(r.erreur(),
                                 e->sortie.find("Wrong password") != std::string::npos
                                     ? Refus::MotDePasse
                                     : Refus::ArchiveIllisible,
                                 archive));
  const auto* io = std::get_if<Erreur::Io>(&r.erreur().genre);
  if (io == nullptr) return r;
  for (auto texte : textes_illisible)
    if (io->message == texte) {
      Erreur refus = refuser(Refus::ArchiveIllisible, archive);
      journal(afficher_erreur(refus) + " — " + io->message);
      return echec(std::move(refus));
    }
  for (auto debut : debuts_limite)
    if (io->message.starts_with(debut)) return echec(refuser_extraction(archive, io->message));
  return r;
}

// What the unpacking left in its folder, taken into `dossier`: first checked as products (every
// entry a folder, or a regular file of one name made by this user; a link or anything else refuses
// the archive and nothing is taken), then each moved in (into a folder of that name already
// there, entry by entry) and journalled with all it holds as the job's.
ResultatVide prendre_depaquetage(const fs::path& travail, const fs::path& dossier,
                                 const fs::path& archive);

// The archive unpacked by the program vireol-analyse into a work folder beside `dossier`, then
// taken in, what it left out counted in `ignores`; or left to 7-Zip.
ResultatV<IssueDepaquetage> depaqueter_a_part(NumeroTache tache, std::string_view cle,
                                              const fs::path& archive, const fs::path& dossier,
                                              const LimitesDepaquetage& limites,
                                              CompteIgnores& ignores);

ResultatVide extraire_selon_format(NumeroTache tache, const fs::path& archive,
                                   const fs::path& dossier, CompteIgnores& ignores,
                                   const HorlogeArchive& horloge, const LimitesExtraction& limites);

}  // namespace

ResultatV<CompteIgnores> extraire_dans_dossier(NumeroTache tache, const fs::path& archive,
                                               const fs::path& dossier,
                                               const HorlogeArchive& horloge,
                                               const LimitesExtraction& limites) {
  CompteIgnores ignores{};
  ESSAYER_VIDE(nommer_archive(
      extraire_selon_format(tache, archive, dossier, ignores, horloge, limites), archive));
  return ignores;
}

namespace {

ResultatVide extraire_selon_format(NumeroTache tache, const fs::path& archive,
                                   const fs::path& dossier, CompteIgnores& ignores,
                                   const HorlogeArchive& horloge,
                                   const LimitesExtraction& limites) {
  const auto cle = extension_de(archive.native());
  if (cle != "rar" && cle != "tar" && cle != "gz" && cle != "zip")
    return echec(
        Erreur::non_pris_en_charge("extraire " + utf8_avec_remplacement(archive.native())));
  struct stat etat;
  if (::stat(archive.c_str(), &etat) != 0) return echec(Erreur::io_errno(errno));
  const uint64_t taille = static_cast<uint64_t>(etat.st_size);
  const std::optional<uint64_t> libre =
      limites.espace_libre ? limites.espace_libre(dossier) : std::nullopt;
  if (cle == "rar") {
    BudgetExtraction budget(taille, libre, limites.rapport, limites.minimum);
    const Liste7zip liste = ESSAYER(lister_7zip(tache, archive));
    ESSAYER_VIDE(budget.annonce(liste.total));
    return extraire_7zip_liste(tache, archive, dossier, liste, ignores);
  }
  const LimitesDepaquetage bornes{libre, limites.rapport, limites.minimum,
                                  horloge.decalage_local()};
  const IssueDepaquetage issue =
      ESSAYER(depaqueter_a_part(tache, *cle, archive, dossier, bornes, ignores));
  if (issue == IssueDepaquetage::Fait) return {};
  // 7-Zip starts from an empty folder, as after a reading it takes over.
  ESSAYER_VIDE(archives::vider_dossier(dossier));
  const Liste7zip liste = ESSAYER(lister_7zip(tache, archive));
  return extraire_7zip_liste(tache, archive, dossier, liste, ignores);
}

// The number a JSON answer holds, or none.
std::optional<size_t> compte(const nlohmann::json& valeur) {
  if (!valeur.is_number_unsigned()) return std::nullopt;
  return valeur.get<size_t>();
}

// The counts of the answer {"ignores": [n…]}, one per kind; none when it is not that.
std::optional<CompteIgnores> ignores_de(const nlohmann::json& reponse) {
  const auto liste = reponse.find("ignores");
  if (liste == reponse.end() || !liste->is_array() || liste->size() != CompteIgnores{}.size())
    return std::nullopt;
  CompteIgnores ignores{};
  for (size_t i = 0; i < ignores.size(); ++i) {
    const auto n = compte((*liste)[i]);
    if (!n) return std::nullopt;
    ignores[i] = *n;
  }
  return ignores;
}

ResultatV<IssueDepaquetage> depaqueter_a_part(NumeroTache tache, std::string_view cle,
                                              const fs::path& archive, const fs::path& dossier,
                                              const LimitesDepaquetage& limites,
                                              CompteIgnores& ignores) {
  std::error_code ec;
  const fs::path source = fs::absolute(archive, ec);
  if (ec) return echec(Erreur::io(ec));
  // Beside the folder, on its file system: what it holds is renamed into the folder.
  const DossierTravail travail = ESSAYER(creer_dossier_travail_a_cote(dossier));
  const Commande commande = commande_analyseur(
      module_analyse::NOM_PROGRAMME,
      {"extraire", std::string(cle), source.string(), travail.chemin().string(),
       limites.libre ? std::to_string(*limites.libre) : "-", std::to_string(limites.rapport),
       std::to_string(limites.minimum), std::to_string(limites.decalage_local)},
      portee_analyseur({source}, {travail.chemin()}), limite_memoire_extraction,
      limite_temps_extraction);
  const ReponseAnalyseur reponse = ESSAYER(analyser_fichier(
      tache, commande, archive, Refus::ArchiveIllisible, {module_analyse::REPLI_7ZIP}));
  if (reponse.code == module_analyse::REPLI_7ZIP) return IssueDepaquetage::Repli7zip;
  const auto laisses = ignores_de(reponse.valeur);
  if (!laisses) return echec(reponse_inattendue(commande, archive, Refus::ArchiveIllisible));
  ESSAYER_VIDE(prendre_depaquetage(travail.chemin(), dossier, archive));
  ignores = *laisses;
  return IssueDepaquetage::Fait;
}

// Everything below `chemin` (itself included), links never followed, journalled as the job's.
void noter_arbre(const fs::path& chemin) {
  noter_creation(chemin);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(chemin, ec))) return;
  for (fs::recursive_directory_iterator it(chemin, ec), fin; !ec && it != fin; it.increment(ec))
    noter_creation(it->path());
}

// Moves `source` to `cible`, never over what stands there, but into a folder of that name entry
// by entry; a file over a file of that name replaces it, as writing it there would have.
ResultatVide deplacer_entree(const fs::path& source, const fs::path& cible) {
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, cible.c_str(), RENAME_NOREPLACE) == 0) {
    noter_arbre(cible);
    return {};
  }
  if (errno != EEXIST) return echec(Erreur::io_errno(errno));
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(source, ec)) &&
      fs::is_directory(fs::symlink_status(cible, ec))) {
    for (fs::directory_iterator it(source, ec), fin; !ec && it != fin; it.increment(ec))
      ESSAYER_VIDE(deplacer_entree(it->path(), cible / it->path().filename()));
    if (ec) return echec(Erreur::io(ec));
    return {};
  }
  if (::rename(source.c_str(), cible.c_str()) != 0) return echec(Erreur::io_errno(errno));
  noter_arbre(cible);
  return {};
}

ResultatVide prendre_depaquetage(const fs::path& travail, const fs::path& dossier,
                                 const fs::path& archive) {
  if (auto verifie = verifier_produit(travail); !verifie.ok())
    return echec(nommer_refus_produit(verifie.erreur(), {archive}));
  std::error_code ec;
  std::vector<fs::path> entrees;
  for (fs::directory_iterator it(travail, ec), fin; !ec && it != fin; it.increment(ec))
    entrees.push_back(it->path());
  if (ec) return echec(Erreur::io(ec));
  for (const auto& entree : entrees)
    ESSAYER_VIDE(deplacer_entree(entree, dossier / entree.filename()));
  return {};
}

}  // namespace

ResultatV<std::vector<fs::path>> extraire_archive(ContexteTache& tache,
                                                  const std::vector<fs::path>& fichiers,
                                                  const RappelProgression& progression) {
  std::vector<fs::path> sorties;
  const auto nombre = static_cast<float>(fichiers.size());
  for (const auto& fichier : fichiers) {
    auto dossier = ESSAYER(creer_sortie_dossier(
        tache, nom_sortie(fichier, "extractArchive"),
        [&tache, &fichier](const fs::path& cible) -> ResultatVide {
          tache.ajouter_ignores(ESSAYER(extraire_dans_dossier(tache.id(), fichier, cible)));
          return {};
        },
        ModesEntrees::Propres));
    sorties.push_back(std::move(dossier.front()));
    if (progression) progression(static_cast<float>(sorties.size()) / nombre);
  }
  return sorties;
}

ResultatV<std::vector<fs::path>> convertir_archive(ContexteTache& tache, const fs::path& entree,
                                                   std::string_view cible,
                                                   const HorlogeArchive& horloge) {
  if (cible != "gz" && cible != "zip" && cible != "tar")
    return echec(Erreur::non_pris_en_charge("archive vers " + std::string(cible)));
  // Beside the input, where the output goes: the system's temporary directory is often memory.
  DossierTravail travail = ESSAYER(creer_dossier_travail_a_cote(nom_converti(entree, cible)));
  tache.ajouter_ignores(
      ESSAYER(extraire_dans_dossier(tache.id(), entree, travail.chemin(), horloge)));
  // The entries get the modes an extraction would leave them (the folders an archive does not
  // record are made open to all until then), which the new archive records.
  ESSAYER_VIDE(
      donner_modes_entrees(travail.chemin(), tache.permis_sources(), ModesEntrees::Propres));
  return creer_sortie_convertie(tache, entree, cible, [&](const fs::path& sortie) {
    return creer_archive(travail.chemin(), sortie, cible, horloge);
  });
}

}  // namespace vireol
