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
    // Pictures and documents written, spreadsheets, archives.
    {Refus::ImageProduite, true, " : l'image produite est vide ou illisible"},
    {Refus::TableurIllisible, false, " n'est pas un tableur lisible"},
    {Refus::TableurVide, false, " est un tableur vide"},
    {Refus::ArchiveIllisible, false, " est une archive incomplète ou illisible"},
    // Audio and video.
    {Refus::PlusDePlace, true, " : plus de place sur le disque"},
    {Refus::Interrompu, true, " a été interrompu"},
    {Refus::TropGrand, false, " est trop grand pour être converti"},
    {Refus::ProduitRefuse, true, " : le programme a produit un lien ou un fichier spécial, qui "
                                 "n'est pas gardé"},
};

static_assert(table_refus[15].cause == Refus::ProduitRefuse);
constexpr std::string_view suite_produit_refuse = table_refus[15].suite;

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

Erreur refuser_pages(const fs::path& fichier, uint64_t produites, uint64_t attendues) {
  return Erreur::io(nom_pour_refus(fichier) + " : " + std::to_string(produites) +
                    " pages produites au lieu de " + std::to_string(attendues));
}

Erreur refuser_extraction(const fs::path& fichier, std::string_view motif) {
  return Erreur::io(nom_pour_refus(fichier) + " : " + std::string(motif));
}

Erreur refus_sur_echec(const Erreur& e, Refus cause, const fs::path& fichier) {
  const auto* programme = std::get_if<Erreur::Echec>(&e.genre);
  if (!programme || programme->signal != 0) return e;
  Erreur refus = refuser(cause, fichier);
  journal(afficher_erreur(refus) + " — " + programme->outil + " : " +
          std::string(derniere_ligne(programme->sortie)));
  return refus;
}

Erreur refus_interruption(const fs::path& fichier, const std::string& comment) {
  Erreur refus = refuser(Refus::Interrompu, fichier);
  return Erreur::io(afficher_erreur(refus) + " (" + comment + ")");
}

Erreur refus_programme_media(const Erreur& e, const fs::path& fichier) {
  constexpr std::string_view disque_plein = "No space left on device";
  if (const auto* io = std::get_if<Erreur::Io>(&e.genre)) {
    if (io->message.find(disque_plein) == std::string::npos) return e;
    Erreur refus = refuser(Refus::PlusDePlace, fichier);
    journal(afficher_erreur(refus) + " — " + io->message);
    return refus;
  }
  const auto* programme = std::get_if<Erreur::Echec>(&e.genre);
  if (!programme) return e;
  const std::string_view derniere = derniere_ligne(programme->sortie);
  Erreur refus;
  if (programme->signal != 0)
    refus = refus_interruption(fichier, "signal " + std::to_string(programme->signal));
  else if (programme->outil == "ffmpeg" && programme->code == 255 && derniere.empty())
    refus = refus_interruption(fichier, "signal d'arrêt");
  else if (programme->sortie.find(disque_plein) != std::string::npos)
    refus = refuser(Refus::PlusDePlace, fichier);
  else
    return e;
  journal(afficher_erreur(refus) + " — " + programme->outil + " : " + std::string(derniere));
  return refus;
}

Erreur refus_produit() { return Erreur::io(std::string(suite_produit_refuse.substr(3))); }

Erreur nommer_refus_produit(Erreur e, const std::vector<fs::path>& sources) {
  if (sources.empty() || !(e == refus_produit())) return e;
  std::string noms;
  for (const auto& source : sources) noms += (noms.empty() ? "" : ", ") + nom_pour_refus(source);
  return Erreur::io(noms + std::string(suite_produit_refuse));
}

Erreur refus_de_la_source(Erreur e, const fs::path& copie, const fs::path& fichier) {
  const std::string nom = nom_pour_refus(copie) + " ";
  auto renommer = [&](std::string& message) {
    if (message.starts_with(nom)) message.replace(0, nom.size() - 1, nom_pour_refus(fichier));
  };
  if (auto* io = std::get_if<Erreur::Io>(&e.genre)) renommer(io->message);
  if (auto* refus = std::get_if<Erreur::NonPrisEnCharge>(&e.genre)) renommer(refus->message);
  return e;
}

ResultatVide exiger_present(const fs::path& fichier) {
  std::error_code ec;
  const auto etat = fs::status(fichier, ec);
  if (etat.type() == fs::file_type::not_found) return echec(refuser(Refus::Introuvable, fichier));
  return {};
}

}  // namespace vireol
