// Text exports of workbooks: their CSV records counted here, their sheets read by the program
// vireol-analyse (classeur_feuilles.cpp) and its answer checked here.
#include "moteurs/documents/classeur.hpp"

#include <fcntl.h>

#include <algorithm>
#include <string>
#include <utility>

#include "commun/lecture_ecriture.hpp"
#include "commun/refus.hpp"
#include "moteurs/analyse/analyseurs.hpp"
#include "moteurs/analyse/module_analyse.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

bool blanc(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// --- CSV ---------------------------------------------------------------------------------------

void LecteurCsv::fin_enregistrement() {
  ++compte_.enregistrements;
  if (valeur_) compte_.utilises = compte_.enregistrements;
  etat_ = Etat::DebutChamp;
  vide_ = true;
  valeur_ = false;
  colonne_ = 0;
}

void LecteurCsv::lire(std::string_view morceau) {
  for (const char c : morceau) {
    if (cr_) {
      cr_ = false;
      if (c == '\n') continue;  // CR LF ends one record
    }
    if (etat_ == Etat::GuillemetVu) {
      if (c == '"') {  // a quote inside the field
        etat_ = Etat::Guillemets;
        valeur_ = valeur_ || colonne_ < colonnes_max_tableur;
        continue;
      }
      etat_ = Etat::Champ;  // the field's closing quote; what follows is read as unquoted
    }
    if (etat_ == Etat::Guillemets) {
      if (c == '"')
        etat_ = Etat::GuillemetVu;
      else if (!blanc(c))
        valeur_ = valeur_ || colonne_ < colonnes_max_tableur;
      continue;
    }
    if (c == separateur_) {
      ++colonne_;
      etat_ = Etat::DebutChamp;
      vide_ = false;
    } else if (c == '\n' || c == '\r') {
      fin_enregistrement();
      cr_ = c == '\r';
    } else {
      vide_ = false;
      if (c == '"' && etat_ == Etat::DebutChamp) {
        etat_ = Etat::Guillemets;
        continue;
      }
      etat_ = Etat::Champ;
      if (!blanc(c)) valeur_ = valeur_ || colonne_ < colonnes_max_tableur;
    }
  }
}

CompteCsv LecteurCsv::finir() const {
  CompteCsv compte = compte_;
  const bool entame = !vide_ || etat_ != Etat::DebutChamp;
  compte.fin_de_ligne = !entame && compte.enregistrements > 0;
  if (entame && valeur_) compte.utilises = compte.enregistrements + 1;
  compte.utilises = std::min(compte.utilises, lignes_max_tableur);
  return compte;
}

CompteCsv compter_csv(std::string_view texte, char separateur) {
  LecteurCsv lecteur(separateur);
  if (texte.starts_with("\xEF\xBB\xBF")) texte.remove_prefix(3);
  lecteur.lire(texte);
  return lecteur.finir();
}

ResultatV<CompteCsv> compter_fichier_csv(const fs::path& fichier, char separateur) {
  auto fd = ESSAYER(en_erreur(ouvrir_fichier(fichier, O_RDONLY | O_NOFOLLOW)));
  LecteurCsv lecteur(separateur);
  std::string tampon(1 << 16, '\0');
  bool debut = true;
  for (;;) {
    const size_t lus = ESSAYER(en_erreur(lire_bloc(fd.get(), tampon.data(), tampon.size())));
    if (lus == 0) break;
    std::string_view morceau(tampon.data(), lus);
    // A byte-order mark is no value (the first block holds it whole).
    if (debut && morceau.starts_with("\xEF\xBB\xBF")) morceau.remove_prefix(3);
    debut = false;
    lecteur.lire(morceau);
  }
  return lecteur.finir();
}

// --- The sheets, read by vireol-analyse ---------------------------------------------------------

namespace {

// The program's answer, {"feuilles": [n…]} or {"feuilles": null} when it cannot read the file as
// a workbook; none for anything else (a count that is no whole number from 0 to the rows of a
// sheet included).
std::optional<FeuillesClasseur> feuilles_de_la_reponse(const nlohmann::json& reponse) {
  if (!reponse.is_object()) return std::nullopt;
  const auto feuilles = reponse.find("feuilles");
  if (feuilles == reponse.end()) return std::nullopt;
  if (feuilles->is_null()) return FeuillesClasseur();
  if (!feuilles->is_array()) return std::nullopt;
  std::vector<uint64_t> lignes;
  for (const auto& n : *feuilles) {
    if (!n.is_number_unsigned() || n.get<uint64_t>() > lignes_max_tableur) return std::nullopt;
    lignes.push_back(n.get<uint64_t>());
  }
  return FeuillesClasseur(std::move(lignes));
}

}  // namespace

ResultatV<FeuillesClasseur> lignes_des_feuilles_a_part(NumeroTache tache, const fs::path& classeur,
                                                       std::string_view cle,
                                                       const fs::path& fichier) {
  if (cle != "xlsx" && cle != "ods") return FeuillesClasseur();
  std::error_code ec;
  const fs::path chemin = fs::absolute(classeur, ec);
  if (ec) return echec(Erreur::io(ec));
  const Commande commande = commande_analyseur(
      module_analyse::NOM_PROGRAMME, {"feuilles", std::string(cle), chemin.string()},
      portee_analyseur({chemin}), limite_memoire_feuilles, limite_temps_feuilles);
  // An error it reports is taken as no answer: its words never reach the user.
  auto reponse =
      analyser_fichier(tache, commande, fichier, Refus::TableurIncomplet, {analyseur::ERREUR});
  if (!reponse.ok()) return echec(nommer_refus_produit(reponse.erreur(), {fichier}));
  auto feuilles = feuilles_de_la_reponse(reponse.valeur().valeur);
  if (!feuilles) return echec(reponse_inattendue(commande, fichier, Refus::TableurIncomplet));
  return std::move(*feuilles);
}

}  // namespace vireol
