#include "commun/refus.hpp"

#include <string>
#include <string_view>
#include <system_error>

#include "commun/journal.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

struct LigneRefus {
  Refus cause;
  bool io;  // Io; otherwise NonPrisEnCharge
  std::string_view suite;
};

constexpr LigneRefus table_refus[] = {
    {Refus::MotDePasse, true, " est protégé par un mot de passe"},
    {Refus::PdfIllisible, true, " n'est pas un PDF lisible"},
    {Refus::MediaIllisible, false, " n'est pas un fichier audio ou vidéo lisible"},
    {Refus::DocumentIllisible, false, " n'est pas un document lisible"},
    {Refus::ImageIllisible, false, " n'est pas une image lisible"},
    {Refus::Introuvable, true, " est introuvable"},
    {Refus::ArchiveVide, false, " est une archive vide"},
    {Refus::TropCourt, false, " est trop court pour être mesuré"},
    {Refus::TropGrand, false, " est trop grand pour être converti"},
};

// The last line a program wrote that is not blank.
std::string_view derniere_ligne(std::string_view sortie) {
  const auto fin = sortie.find_last_not_of(" \t\r\n");
  if (fin == std::string_view::npos) return {};
  sortie = sortie.substr(0, fin + 1);
  const auto debut = sortie.find_last_of('\n');
  return debut == std::string_view::npos ? sortie : sortie.substr(debut + 1);
}

}  // namespace

std::string nom_pour_refus(const fs::path& fichier) {
  const fs::path nom =
      fichier.has_filename() ? fichier.filename() : fichier.parent_path().filename();
  return utf8_avec_remplacement(nom.native());
}

Erreur refuser(Refus cause, const fs::path& fichier) {
  for (const auto& ligne : table_refus) {
    if (ligne.cause != cause) continue;
    std::string texte = nom_pour_refus(fichier) + std::string(ligne.suite);
    return ligne.io ? Erreur::io(std::move(texte)) : Erreur::non_pris_en_charge(std::move(texte));
  }
  return Erreur::non_pris_en_charge(nom_pour_refus(fichier));
}

Erreur refuser_taille(const fs::path& fichier, uint64_t octets) {
  return Erreur::non_pris_en_charge(nom_pour_refus(fichier) + " ne peut pas être réduit à " +
                                    std::to_string(octets) + " octets");
}

Erreur refus_sur_echec(const Erreur& e, Refus cause, const fs::path& fichier) {
  const auto* programme = std::get_if<Erreur::Echec>(&e.genre);
  if (!programme || programme->signal != 0) return e;
  Erreur refus = refuser(cause, fichier);
  journal(afficher_erreur(refus) + " — " + programme->outil + " : " +
          std::string(derniere_ligne(programme->sortie)));
  return refus;
}

ResultatVide exiger_present(const fs::path& fichier) {
  std::error_code ec;
  const auto etat = fs::status(fichier, ec);
  if (etat.type() == fs::file_type::not_found) return echec(refuser(Refus::Introuvable, fichier));
  return {};
}

}  // namespace vireol
