#include "instance/instance.hpp"

#include <cstdio>

#include "plateforme/processus.hpp"

namespace vireol {

namespace fs = std::filesystem;

std::atomic<std::shared_ptr<plateforme::EvenementInstance>> EVENEMENT_INSTANCE;

ResultatV<fs::path> dossier_demandes() {
  auto prive = ESSAYER(plateforme::systeme_instance().dossier_prive());
  return prive / NOM_DOSSIER_DEMANDES;
}

bool instance_unique(const std::optional<std::vector<std::string>>& arguments) {
  return instance_unique(arguments, plateforme::systeme_instance());
}

bool instance_unique(const std::optional<std::vector<std::string>>& arguments,
                     const plateforme::SystemeInstance& systeme) {
  auto prive = systeme.dossier_prive();
  if (!prive) return false;
  auto ouverture = systeme.creer_evenement(prive.valeur());
  switch (ouverture.issue) {
    case plateforme::IssueEvenement::Echec:
      return false;
    case plateforme::IssueEvenement::Cree:
      EVENEMENT_INSTANCE.store(std::move(ouverture.evenement));
      return false;
    case plateforme::IssueEvenement::Existant:
      break;
  }
  if (!arguments) return false;
  auto fichier = ecrire_fichier_demande(prive.valeur() / NOM_DOSSIER_DEMANDES, *arguments,
                                        systeme.id_processus(), systeme.nanosecondes());
  if (!fichier) return false;
  if (systeme.signaler(prive.valeur())) return true;
  // Nobody will be woken for it: take the request back and handle it here.
  std::error_code ec;
  fs::remove(fichier.valeur(), ec);
  return false;
}

ResultatV<fs::path> ecrire_fichier_demande(const fs::path& dossier,
                                           std::span<const std::string> arguments) {
  return ecrire_fichier_demande(dossier, arguments, plateforme::id_processus(),
                                plateforme::systeme_instance().nanosecondes());
}

namespace {

std::string joindre(std::span<const std::string> arguments) {
  std::string texte;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i) texte += '\t';
    texte += arguments[i];
  }
  return texte;
}

ResultatVide ecrire_exclusif(const fs::path& chemin, const std::string& contenu) {
  std::FILE* f = std::fopen(chemin.c_str(), "wbx");
  if (!f) return echec(Erreur::io_errno(errno));
  bool ok = std::fwrite(contenu.data(), 1, contenu.size(), f) == contenu.size();
  int e = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    std::error_code ec;
    fs::remove(chemin, ec);
    return echec(Erreur::io_errno(e));
  }
  return {};
}

}  // namespace

ResultatV<fs::path> ecrire_fichier_demande(const fs::path& dossier,
                                           std::span<const std::string> arguments,
                                           uint32_t id_processus, uint64_t nanosecondes) {
  for (const auto& a : arguments) {
    if (a.find('\t') != std::string::npos || utf8_avec_remplacement(a) != a)
      return echec(Erreur::non_pris_en_charge("argument impossible à transmettre"));
  }
  std::error_code ec;
  fs::create_directories(dossier, ec);
  if (ec) return echec(Erreur::io(ec));
  std::string base = std::to_string(id_processus) + "-" + std::to_string(nanosecondes);
  fs::path tmp = dossier / (base + ".tmp");
  fs::path txt = dossier / (base + ".txt");
  ESSAYER_VIDE(ecrire_exclusif(tmp, joindre(arguments)));
  fs::rename(tmp, txt, ec);
  if (ec) {
    Erreur e = Erreur::io(ec);
    fs::remove(tmp, ec);
    return echec(std::move(e));
  }
  return txt;
}

}  // namespace vireol
