#include "reglages/demarrage.hpp"

#include <cerrno>
#include <vector>

#include "plateforme/linux/autostart.hpp"

namespace vireol {

namespace {

// The read buffer holds 2,048 UTF-16 units, the terminator included.
constexpr size_t unites_max = 2048;

// Number of UTF-16 units of a UTF-8 text (an invalid byte counts as one replacement unit).
size_t unites_utf16(std::string_view texte) {
  size_t unites = 0;
  for (unsigned char c : texte) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    unites += c >= 0xF0 ? 2 : 1;
  }
  return unites;
}

// The program that the value's data names: the text between its enclosing double quotes.
std::string programme_de(std::string_view donnee) {
  if (donnee.size() >= 2 && donnee.front() == '"' && donnee.back() == '"')
    donnee = donnee.substr(1, donnee.size() - 2);
  return std::string(donnee);
}

}  // namespace

LieuDemarrage lieu_demarrage() { return {registre_utilisateur(), fichier_autostart_defaut()}; }

ResultatVide inscrire_demarrage(const LieuDemarrage& lieu, std::string_view nom,
                                std::string_view donnee) {
  auto ancienne = lieu.registre.lire_chaine(cle_run, nom);
  ESSAYER_VIDE(erreur_registre(lieu.registre.ecrire_chaine(cle_run, nom, donnee)));
  auto entree = ecrire_autostart(lieu.autostart, {programme_de(donnee)});
  if (!entree.ok()) {
    // Both or neither: the value goes back to what it was.
    if (ancienne.ok())
      lieu.registre.ecrire_chaine(cle_run, nom, ancienne.valeur());
    else
      lieu.registre.effacer_valeur(cle_run, nom);
  }
  return entree;
}

std::optional<std::string> lire_demarrage(const LieuDemarrage& lieu, std::string_view nom) {
  auto valeur = lieu.registre.lire_chaine(cle_run, nom);
  if (!valeur.ok() || unites_utf16(valeur.valeur()) + 1 > unites_max) return std::nullopt;
  return std::move(valeur).valeur();
}

ResultatVide effacer_demarrage(const LieuDemarrage& lieu, std::string_view nom) {
  CodeRegistre code = lieu.registre.effacer_valeur(cle_run, nom);
  if (code != ENOENT) ESSAYER_VIDE(erreur_registre(code));
  return effacer_autostart(lieu.autostart);
}

ResultatVide inscrire_demarrage(std::string_view nom, std::string_view donnee) {
  return inscrire_demarrage(lieu_demarrage(), nom, donnee);
}

std::optional<std::string> lire_demarrage(std::string_view nom) {
  return lire_demarrage(lieu_demarrage(), nom);
}

ResultatVide effacer_demarrage(std::string_view nom) {
  return effacer_demarrage(lieu_demarrage(), nom);
}

}  // namespace vireol
