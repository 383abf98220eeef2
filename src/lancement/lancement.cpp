#include "lancement/lancement.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>

#include "menu/gestionnaires.hpp"
#include "menu/menu.hpp"
#include "plateforme/linux/dossiers_xdg.hpp"
#include "plateforme/processus.hpp"

namespace vireol {

std::optional<bool> interrupteur_menu(std::span<const std::string> arguments) {
  for (const auto& a : arguments)
    if (a == "--inscrire-menu") return true;
  for (const auto& a : arguments)
    if (a == "--desinscrire-menu") return false;
  return std::nullopt;
}

ResultatVide menu_ligne_commande(bool inscrire, const std::filesystem::path& executable) {
  // The registry stand-in keeps the tree; the file managers get their own files made from it.
  const auto donnees = dossier_donnees_xdg();
  if (inscrire) {
    ESSAYER_VIDE(inscrire_menu(base_classes, executable));
    return inscrire_gestionnaires(donnees, entrees_menu(executable), executable.string());
  }
  auto registre = desinscrire_menu(base_classes);
  auto fichiers = desinscrire_gestionnaires(donnees);
  return registre.ok() ? fichiers : registre;
}

namespace {

struct TravailContexte {
  std::function<ContexteApplication()> construire;
  std::optional<ContexteApplication> contexte;
  std::string erreur;
};

void* corps_contexte(void* d) {
  auto* t = static_cast<TravailContexte*>(d);
  plateforme::nommer_fil_courant("build-context");
  try {
    t->contexte = t->construire();
  } catch (const std::exception& e) {
    t->erreur = e.what();
  } catch (...) {
    t->erreur = "unknown error";
  }
  return nullptr;
}

}  // namespace

Resultat<ContexteApplication, std::string> contexte_sur_fil(
    std::function<ContexteApplication()> construire) {
  TravailContexte travail{std::move(construire), std::nullopt, {}};
  pthread_attr_t attributs;
  pthread_attr_init(&attributs);
  int e = pthread_attr_setstacksize(&attributs, PILE_CONTEXTE);
  pthread_t fil;
  if (e == 0) e = pthread_create(&fil, &attributs, corps_contexte, &travail);
  pthread_attr_destroy(&attributs);
  if (e != 0)
    return echec("unable to create thread with 8MiB stack: " + std::string(std::strerror(e)));
  pthread_join(fil, nullptr);
  if (!travail.contexte)
    return echec("the generated context failed during its creation: " + travail.erreur);
  return std::move(*travail.contexte);
}

}  // namespace vireol
