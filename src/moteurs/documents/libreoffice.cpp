#include "moteurs/documents/libreoffice.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "binaires/executer.hpp"
#include "commun/lecture_ecriture.hpp"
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

std::optional<fs::path> sortie_libreoffice(const fs::path& dossier, const std::string& radical,
                                           const std::string& ext) {
  auto p = dossier / (radical + "." + ext);
  std::error_code ec;
  if (fs::is_regular_file(p, ec)) return p;
  return std::nullopt;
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
ResultatV<T> executer(uint64_t tache, const fs::path& entree, std::string_view format,
                      std::optional<std::string_view> filtre, Chercher chercher) {
  auto sortie = dossier_sortie(entree);
  std::error_code ec;
  fs::create_directories(sortie, ec);
  if (ec) return echec(Erreur::io(ec));
  ESSAYER_VIDE(preparer_pour_libreoffice(entree));
  auto profil = ESSAYER(prendre_profil());
  ESSAYER_VIDE(regler_profil(profil.chemin()));
  auto arguments = arguments_libreoffice(profil.chemin(), entree, format, filtre);

  std::lock_guard garde(verrou_libreoffice);
  // Its profile is its own to write, besides what its arguments name; its instance pipe goes to
  // /tmp, whatever the temporary directory.
  const Portee profil_ecrit{{}, {profil.chemin()}, {"/tmp"}};
  auto run = lancer_binaire_sans_reseau(tache, "soffice", arguments, profil_ecrit);
  if (!chercher()) run = lancer_binaire_sans_reseau(tache, "soffice", arguments, profil_ecrit);
  if (!run.ok()) return echec(std::move(run).erreur());
  if (auto trouve = chercher()) return std::move(*trouve);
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

ResultatV<fs::path> convertir_libreoffice(uint64_t tache, const fs::path& entree,
                                          std::string_view format,
                                          std::optional<std::string_view> filtre) {
  auto dossier = dossier_sortie(entree);
  auto radical = radical_sortie(entree);
  auto ext = extension_format(format);
  return executer<fs::path>(tache, entree, format, filtre,
                            [&] { return sortie_libreoffice(dossier, radical, ext); });
}

ResultatV<std::vector<fs::path>> convertir_libreoffice_multiple(
    uint64_t tache, const fs::path& entree, std::string_view format,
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
  std::string url = "file:///";
  static constexpr char hex[] = "0123456789ABCDEF";
  for (unsigned char c : texte) {
    if (std::isalnum(c) && c < 0x80) {
      url += static_cast<char>(c);
    } else if (c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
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
