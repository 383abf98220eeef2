/*
 * Elects one process per private folder through a shared event and passes requests to it as files.
 * decider_role carries the logic: it tries to create the event, and when the event already exists
 * it writes the request file first and signals second, so that the woken process has something to
 * find. instance_unique only reduces that role to whether the request was handed over. The
 * overloads without a SystemeInstance, or without an id and a time, fill those in from the real
 * platform.
 */
#include "instance/instance.hpp"

#include <fcntl.h>

#include "commun/lecture_ecriture.hpp"
#include "instance/fichier_demande.hpp"

#include "plateforme/processus.hpp"

namespace vireol {

namespace fs = std::filesystem;

ResultatV<fs::path> dossier_demandes() {
  auto prive = ESSAYER(plateforme::systeme_instance().dossier_prive());
  return prive / NOM_DOSSIER_DEMANDES;
}

bool instance_unique(const std::optional<std::vector<std::string>>& arguments, EtatInstance& etat) {
  return instance_unique(arguments, plateforme::systeme_instance(), etat);
}

bool instance_unique(const std::optional<std::vector<std::string>>& arguments,
                     const plateforme::SystemeInstance& systeme, EtatInstance& etat) {
  return decider_role(arguments, systeme, etat) == RoleLancement::Remise;
}

RoleLancement decider_role(const std::optional<std::vector<std::string>>& arguments,
                           EtatInstance& etat) {
  return decider_role(arguments, plateforme::systeme_instance(), etat);
}

RoleLancement decider_role(const std::optional<std::vector<std::string>>& arguments,
                           const plateforme::SystemeInstance& systeme, EtatInstance& etat) {
  auto prive = systeme.dossier_prive();
  if (!prive) return RoleLancement::Isole;
  auto ouverture = systeme.creer_evenement(prive.valeur());
  switch (ouverture.issue) {
    case plateforme::IssueEvenement::Echec:
      return RoleLancement::Isole;
    case plateforme::IssueEvenement::Cree:
      // The handle must outlive this call: left in `ouverture`, it would go when the function
      // returns.
      etat.evenement.store(std::move(ouverture.evenement));
      return RoleLancement::Proprietaire;
    case plateforme::IssueEvenement::Existant:
      break;
  }
  if (!arguments) return RoleLancement::Secondaire;
  auto fichier = ecrire_fichier_demande(prive.valeur() / NOM_DOSSIER_DEMANDES, *arguments,
                                        systeme.id_processus(), systeme.nanosecondes());
  if (!fichier) return RoleLancement::Secondaire;
  if (systeme.signaler(prive.valeur())) return RoleLancement::Remise;
  // Nobody will be woken for it: take the request back and handle it here.
  std::error_code ec;
  fs::remove(fichier.valeur(), ec);
  return RoleLancement::Secondaire;
}

ResultatV<fs::path> ecrire_fichier_demande(const fs::path& dossier,
                                           std::span<const std::string> arguments) {
  return ecrire_fichier_demande(dossier, arguments, plateforme::id_processus(),
                                plateforme::systeme_instance().nanosecondes());
}

namespace {

ResultatVide ecrire_exclusif(const fs::path& chemin, const std::string& contenu) {
  // O_EXCL refuses a name already taken, and ESSAYER returns at that point, before the fs::remove
  // below, so another writer's file is neither overwritten nor deleted.
  auto fd = ESSAYER(en_erreur(ouvrir_fichier(chemin, O_WRONLY | O_CREAT | O_EXCL, 0666)));
  auto ecrit = ecrire_complet(fd.get(), contenu);
  // Closing can report a late write error, so its result counts as much as the write's; after a
  // failed write, that first error is the one kept.
  const int e = ecrit ? fd.fermer() : ecrit.erreur();
  if (e != 0) {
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
  std::error_code ec;
  fs::create_directories(dossier, ec);
  if (ec) return echec(Erreur::io(ec));
  // Process 4321 at 987 ns writes 4321-987.tmp, then renames it to 4321-987.demande.
  std::string base = std::to_string(id_processus) + "-" + std::to_string(nanosecondes);
  fs::path tmp = dossier / (base + ".tmp");
  fs::path final = dossier / (base + "." + std::string(EXTENSION_DEMANDE));
  ESSAYER_VIDE(ecrire_exclusif(tmp, encoder_fichier_demande(arguments)));
  // Both names are in the same folder, so the rename is one step and the final name never shows a
  // half-written request.
  fs::rename(tmp, final, ec);
  if (ec) {
    // Built before the clean-up, which reuses `ec` and would overwrite the cause.
    Erreur e = Erreur::io(ec);
    fs::remove(tmp, ec);
    return echec(std::move(e));
  }
  return final;
}

}  // namespace vireol
