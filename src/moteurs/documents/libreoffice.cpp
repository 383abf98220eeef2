#include "moteurs/documents/libreoffice.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>

#include "binaires/annulation.hpp"
#include "binaires/executer.hpp"
#include "commun/journal.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/pourcent.hpp"
#include "commun/produit.hpp"
#include "moteurs/documents/couches.hpp"
#include "nommage/chemins.hpp"
#include "nommage/travail.hpp"
#include "plateforme/instance.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// At most one LibreOffice process of this program runs at any moment.
std::mutex verrou_libreoffice;

constexpr int nombre_profils = 256;
constexpr auto age_abandon = std::chrono::seconds(3600);

// A document converted here is untrusted: what it links to (pictures on the web or on this
// disk, other documents) is neither fetched nor read, and none of its macros runs. Written
// into the profile before every run, over what LibreOffice kept there.
constexpr std::string_view reglages_profil =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="SecureURL" oor:op="fuse"><value/></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Writer/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>2</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>1</value></prop></item>
</oor:items>
)";

std::string radical_sortie(const fs::path& entree) {
  std::string nom = entree.filename().string();
  if (nom.empty() || !est_utf8(nom)) return "entree";
  auto point = nom.rfind('.');
  if (point == std::string::npos || point == 0) return nom;
  return nom.substr(0, point);
}

std::string extension_format(std::string_view format) {
  return std::string(format.substr(0, format.find(':')));
}

fs::path dossier_sortie(const fs::path& entree) {
  auto parent = entree.parent_path();
  return parent.empty() ? fs::path("libreoffice") : parent / "libreoffice";
}

// The expected output, when anything stands under its name: a link or a special file there is
// refused once the runs are over (produit.hpp), not taken for a missing output.
std::optional<fs::path> sortie_libreoffice(const fs::path& dossier, const std::string& radical,
                                           const std::string& ext) {
  auto p = dossier / (radical + "." + ext);
  std::error_code ec;
  const auto etat = fs::symlink_status(p, ec);
  if (fs::exists(etat) && !fs::is_directory(etat)) return p;
  return std::nullopt;
}

// What LibreOffice wrote in its output folder, reached from the input's folder without following
// a link (the output folder itself made one included).
ResultatVide verifier_sorties(const fs::path& base, const fs::path& sortie) {
  return verifier_produit_sous(base.empty() ? fs::path(".") : base,
                               sortie.parent_path().filename() / sortie.filename());
}
ResultatVide verifier_sorties(const fs::path& base, const std::vector<fs::path>& sorties) {
  for (const auto& sortie : sorties) ESSAYER_VIDE(verifier_sorties(base, sortie));
  return {};
}

// What a run on `entree` may reach: the input, to read; its profile and its output folder, to
// write; its instance pipe goes to /tmp, whatever the temporary directory (LibreOffice takes /tmp
// whenever it may write there), which the runner makes a folder of the run for it.
Portee portee_libreoffice(const fs::path& profil, const fs::path& entree) {
  return Portee{.lectures = {fs::absolute(entree)},
                .ecritures = {profil, fs::absolute(dossier_sortie(entree))},
                .sockets = {"/tmp"}};
}

// The profile every run starts from: "modele" in the pool, made once by a run of LibreOffice on
// a document of this program (an empty text turned into a PDF), so that a run starts as fast as
// on a profile used before, without anything an earlier run left. No run has it in its scope.
// Made beside it under a name of this process, then renamed into place: a process that finds it
// there uses it as it is. None when it cannot be made (a run then starts from an empty profile);
// tried once per pool and process, a cancelled try aside. Called under verrou_libreoffice.
std::optional<fs::path> modele_profil(NumeroTache tache, const fs::path& pool) {
  static std::set<fs::path> impossibles;
  const fs::path modele = pool / "modele";
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(modele, ec))) return modele;
  if (impossibles.contains(pool)) return std::nullopt;
  static uint32_t compteur = 0;
  const fs::path brouillon =
      pool / ("modele-" + std::to_string(::getpid()) + "-" + std::to_string(compteur++));
  const auto fait = [&]() -> bool {
    auto atelier = creer_atelier();
    if (!atelier.ok()) return false;
    const fs::path vide = atelier.valeur().chemin() / "modele.txt";
    if (!ecrire_fichier_neuf(vide, "") || !fs::create_directory(dossier_sortie(vide), ec))
      return false;
    fs::remove_all(brouillon, ec);
    if (!regler_profil(brouillon).ok()) return false;
    auto run = lancer_binaire_sans_reseau(
        tache, "soffice", arguments_libreoffice(brouillon, vide, "pdf", std::nullopt),
        portee_libreoffice(brouillon, vide));
    return run.ok() &&
           fs::is_regular_file(fs::symlink_status(dossier_sortie(vide) / "modele.pdf", ec));
  }();
  if (fait && (::rename(brouillon.c_str(), modele.c_str()) == 0 || fs::is_directory(modele, ec))) {
    fs::remove_all(brouillon, ec);
    return modele;
  }
  fs::remove_all(brouillon, ec);
  if (!tache_annulee(tache)) {
    impossibles.insert(pool);
    journal("LibreOffice : pas de profil modèle, chaque conversion part d'un profil vide");
  }
  return std::nullopt;
}

// Puts a taken profile back as the template holds it (or empty without one), whatever the last
// run in it left, then writes the settings for untrusted documents into it.
ResultatVide remettre_profil(const std::optional<fs::path>& modele, const fs::path& profil) {
  std::error_code ec;
  fs::remove_all(profil, ec);
  if (ec) return echec(Erreur::io(ec));
  if (modele) {
    fs::copy(*modele, profil, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return echec(Erreur::io(ec));
  }
  return regler_profil(profil);
}

std::vector<fs::path> sorties_libreoffice(const fs::path& dossier, const std::string& radical,
                                          const std::string& ext) {
  auto liste = lister_produits(
      dossier, [&](const fs::path& p) { return est_fichier_feuille(p, radical, ext); });
  return liste.ok() ? liste.valeur() : std::vector<fs::path>{};
}

// The run, the check and the second run when the output is missing; `trouve` looks
// for the output and returns it when present.
template <typename T, typename Chercher>
ResultatV<T> executer(NumeroTache tache, const fs::path& entree, std::string_view format,
                      std::optional<std::string_view> filtre, Chercher chercher) {
  auto sortie = dossier_sortie(entree);
  // The input may be what a program wrote before (qpdf's decrypted copy, pandoc's docx): read
  // and cleaned here, then given to LibreOffice, only as that program's own product.
  ESSAYER_VIDE(verifier_produit(entree));
  // Its output folder beside the input: never a link a program left under that name.
  ESSAYER_VIDE(creer_dossier_de_produits(sortie));
  ESSAYER_VIDE(preparer_pour_libreoffice(tache, entree));
  auto profil = ESSAYER(prendre_profil());
  auto arguments = arguments_libreoffice(profil.chemin(), entree, format, filtre);

  std::lock_guard garde(verrou_libreoffice);
  // Each run starts from the template: nothing an earlier run left in the profile (a document's
  // pieces, a macro, settings) is there any more.
  const auto modele = modele_profil(tache, profil.chemin().parent_path());
  const Portee portee = portee_libreoffice(profil.chemin(), entree);
  ESSAYER_VIDE(remettre_profil(modele, profil.chemin()));
  auto run = lancer_binaire_sans_reseau(tache, "soffice", arguments, portee);
  if (!chercher()) {
    ESSAYER_VIDE(remettre_profil(modele, profil.chemin()));
    run = lancer_binaire_sans_reseau(tache, "soffice", arguments, portee);
  }
  if (!run.ok()) return echec(std::move(run).erreur());
  if (auto trouve = chercher()) {
    ESSAYER_VIDE(verifier_sorties(sortie.parent_path(), *trouve));
    return std::move(*trouve);
  }
  // LibreOffice said it succeeded without writing anything: report what it printed.
  const auto& c = run.valeur();
  return echec(Erreur::echec("LibreOffice", c.sortie_standard + "\n" + c.erreur_standard, c.code));
}

}  // namespace

ProfilLibreOffice::ProfilLibreOffice(ProfilLibreOffice&& autre) noexcept
    : chemin_(std::move(autre.chemin_)), verrou_(std::move(autre.verrou_)) {
  autre.verrou_.clear();
}

ProfilLibreOffice::~ProfilLibreOffice() {
  if (verrou_.empty()) return;
  std::error_code ec;
  fs::remove(verrou_, ec);
}

ResultatVide regler_profil(const fs::path& profil) {
  const fs::path utilisateur = profil / "user";
  std::error_code ec;
  fs::create_directories(utilisateur, ec);
  if (ec) return echec(Erreur::io(ec));
  return en_erreur(
      remplacer_fichier(utilisateur / "registrymodifications.xcu", reglages_profil, 0600));
}

ResultatV<fs::path> dossier_profils() {
  auto prive = ESSAYER(plateforme::systeme_instance().dossier_prive());
  auto pool = prive / "vireol-libreoffice";
  if (::mkdir(pool.c_str(), 0700) != 0 && errno != EEXIST) return echec(Erreur::io_errno(errno));
  return pool;
}

ResultatV<ProfilLibreOffice> prendre_profil() {
  auto pool = ESSAYER(dossier_profils());
  return prendre_profil_dans(pool);
}

ResultatV<ProfilLibreOffice> prendre_profil_dans(const fs::path& pool) {
  for (int n = 1; n <= nombre_profils; ++n) {
    auto verrou = pool / ("profil-" + std::to_string(n) + ".verrou");
    for (int essai = 0; essai < 2; ++essai) {
      if (const auto fd = ouvrir_fichier(verrou, O_WRONLY | O_CREAT | O_EXCL, 0600); fd)
        return ProfilLibreOffice(pool / ("profil-" + std::to_string(n)), verrou);
      else if (fd.erreur() != EEXIST)
        return echec(Erreur::io_errno(fd.erreur()));
      // A lock left by a run that ended abruptly frees its slot after an hour.
      struct stat st;
      if (::stat(verrou.c_str(), &st) != 0) break;
      auto ecrit = std::chrono::system_clock::time_point(
          std::chrono::seconds(st.st_mtim.tv_sec) +
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
      auto maintenant = std::chrono::system_clock::now();
      if (ecrit > maintenant || maintenant - ecrit < age_abandon) break;
      std::error_code ec;
      fs::remove(verrou, ec);
    }
  }
  return echec(Erreur::io("aucun profil LibreOffice libre"));
}

std::vector<std::string> arguments_libreoffice(const fs::path& profil, const fs::path& entree,
                                               std::string_view format,
                                               std::optional<std::string_view> filtre) {
  std::vector<std::string> a{"-env:UserInstallation=" + url_fichier(profil),
                             "--headless",
                             "--norestore",
                             "--nologo",
                             "--nodefault",
                             "--nolockcheck"};
  if (filtre) a.push_back("--infilter=" + std::string(*filtre));
  a.push_back("--convert-to");
  a.emplace_back(format);
  a.push_back("--outdir");
  a.push_back(fs::absolute(dossier_sortie(entree)).string());
  a.push_back(fs::absolute(entree).string());
  return a;
}

ResultatV<fs::path> convertir_libreoffice(NumeroTache tache, const fs::path& entree,
                                          std::string_view format,
                                          std::optional<std::string_view> filtre) {
  auto dossier = dossier_sortie(entree);
  auto radical = radical_sortie(entree);
  auto ext = extension_format(format);
  return executer<fs::path>(tache, entree, format, filtre,
                            [&] { return sortie_libreoffice(dossier, radical, ext); });
}

ResultatV<std::vector<fs::path>> convertir_libreoffice_multiple(
    NumeroTache tache, const fs::path& entree, std::string_view format,
    std::optional<std::string_view> filtre) {
  auto dossier = dossier_sortie(entree);
  auto radical = radical_sortie(entree);
  auto ext = extension_format(format);
  return executer<std::vector<fs::path>>(tache, entree, format, filtre,
                                         [&]() -> std::optional<std::vector<fs::path>> {
                                           auto liste = sorties_libreoffice(dossier, radical, ext);
                                           if (liste.empty()) return std::nullopt;
                                           return liste;
                                         });
}

std::string url_fichier(const fs::path& chemin) {
  std::string texte = utf8_avec_remplacement(chemin.string());
  for (auto& c : texte)
    if (c == '\\') c = '/';
  size_t debut = texte.find_first_not_of('/');
  texte = debut == std::string::npos ? "" : texte.substr(debut);
  return "file:///" + encoder_pourcent(texte, "/:");
}

bool est_fichier_feuille(const fs::path& chemin, std::string_view radical,
                         std::string_view extension) {
  std::string nom = chemin.filename().string();
  if (!est_utf8(nom)) nom.clear();
  std::string debut = std::string(radical) + "-";
  std::string fin = "." + std::string(extension);
  return nom.size() >= debut.size() && nom.compare(0, debut.size(), debut) == 0 &&
         nom.size() >= fin.size() && nom.compare(nom.size() - fin.size(), fin.size(), fin) == 0;
}

}  // namespace vireol
