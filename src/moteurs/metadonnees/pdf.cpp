#include "moteurs/metadonnees/pdf.hpp"

#include <fstream>
#include <system_error>

#include "binaires/executer.hpp"
#include "commun/utf8.hpp"
#include "nommage/travail.hpp"

namespace vireol::metadonnees {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The first white-space-separated word of a reference ("12 0 R" gives "12"), "0" when none.
std::string numero_objet(const std::string& reference) {
  const auto debut = reference.find_first_not_of(" \t\r\n\f");
  if (debut == std::string::npos) return "0";
  const auto fin = reference.find_first_of(" \t\r\n\f", debut);
  return reference.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut);
}

// The members of an object, or none when it is not one.
std::map<std::string, json> membres(const json* valeur) {
  std::map<std::string, json> m;
  if (valeur && valeur->is_object())
    for (const auto& [cle, v] : valeur->items()) m.emplace(cle, v);
  return m;
}

const json* chercher(const json& objet, const std::string& cle) {
  if (!objet.is_object()) return nullptr;
  auto it = objet.find(cle);
  return it == objet.end() ? nullptr : &*it;
}

// Element [i] of the document's "qpdf" array, or null.
const json* element_qpdf(const json& document, size_t i) {
  const json* qpdf = chercher(document, "qpdf");
  if (!qpdf || !qpdf->is_array() || qpdf->size() <= i) return nullptr;
  return &(*qpdf)[i];
}

// The "value" member of a member of the object of objects.
const json* valeur_objet(const json& document, const std::string& nom) {
  const json* objets = element_qpdf(document, 1);
  if (!objets) return nullptr;
  const json* objet = chercher(*objets, nom);
  return objet ? chercher(*objet, "value") : nullptr;
}

int chiffre_hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

json objet_de(const std::map<std::string, json>& m) {
  json o = json::object();
  for (const auto& [cle, v] : m) o[cle] = v;
  return o;
}

}  // namespace

ResultatV<json> lire_json_qpdf(const fs::path& fichier, const std::vector<std::string>& objets,
                               bool avertissements_toleres) {
  std::vector<std::string> arguments;
  if (avertissements_toleres) arguments.push_back("--warning-exit-0");
  arguments.insert(arguments.end(), {"--json=2", "--json-key=qpdf"});
  for (const auto& o : objets) arguments.push_back("--json-object=" + o);
  arguments.push_back(fs::absolute(fichier).string());
  auto capture = ESSAYER(lancer_binaire("qpdf", arguments));
  try {
    return json::parse(capture.sortie_standard);
  } catch (const json::exception& e) {
    return echec(Erreur::non_pris_en_charge(std::string("JSON de qpdf : ") + e.what()));
  }
}

ResultatV<LecturePdf> lire_pdf_qpdf(const fs::path& fichier, bool avertissements_toleres) {
  LecturePdf l;
  const json premier = ESSAYER(lire_json_qpdf(fichier, {"trailer"}, avertissements_toleres));
  if (const json* entete = element_qpdf(premier, 0)) {
    const json* max = chercher(*entete, "maxobjectid");
    if (max && max->is_number_unsigned()) l.max_objet = max->get<uint64_t>();
  }
  l.trailer = membres(valeur_objet(premier, "trailer"));
  if (auto it = l.trailer.find("/Info"); it != l.trailer.end() && it->second.is_string())
    l.reference_info = it->second.get<std::string>();
  if (auto it = l.trailer.find("/Root"); it != l.trailer.end() && it->second.is_string())
    l.reference_racine = it->second.get<std::string>();

  std::vector<std::string> objets{numero_objet(l.reference_racine)};
  if (l.reference_info) objets.push_back(numero_objet(*l.reference_info));
  const json second = ESSAYER(lire_json_qpdf(fichier, objets, avertissements_toleres));
  if (l.reference_info) l.info = membres(valeur_objet(second, "obj:" + *l.reference_info));
  if (!l.reference_racine.empty()) {
    l.racine = membres(valeur_objet(second, "obj:" + l.reference_racine));
    auto it = l.racine.find("/Metadata");
    l.xmp = it != l.racine.end() && it->second.is_string();
  }
  return l;
}

std::string texte_valeur_qpdf(const json& valeur) {
  if (!valeur.is_string()) return {};
  const auto& s = valeur.get_ref<const std::string&>();
  if (s.size() >= 2 && s.starts_with("u:")) return s.substr(2);
  if (s.size() >= 2 && s.starts_with("b:")) {
    std::string octets;
    for (size_t i = 2; i + 1 < s.size(); i += 2) {
      const int fort = chiffre_hexa(s[i]), faible = chiffre_hexa(s[i + 1]);
      if (fort < 0 || faible < 0) continue;
      octets += static_cast<char>(fort * 16 + faible);
    }
    return utf8_avec_remplacement(octets);
  }
  const auto debut = s.find_first_not_of('/');
  return debut == std::string::npos ? std::string() : s.substr(debut);
}

std::optional<json> mise_a_jour_pdf(const LecturePdf& l, const options::OptionsMetadonnees& options) {
  json objets = json::object();
  // The catalogue without its XMP stream.
  const auto sans_xmp = [&] {
    if (!l.xmp) return;
    auto racine = l.racine;
    racine.erase("/Metadata");
    objets["obj:" + l.reference_racine] = {{"value", objet_de(racine)}};
  };
  if (options.tout_retirer) {
    if (l.reference_info || l.trailer.contains("/Info")) {
      auto trailer = l.trailer;
      trailer.erase("/Info");
      objets["trailer"] = {{"value", objet_de(trailer)}};
    }
    sans_xmp();
  } else if (!options.modifications.empty()) {
    auto info = l.info;
    for (const auto& m : options.modifications) {
      if (m.groupe != "document") continue;
      const std::string cle = "/" + m.cle;
      if (m.valeur)
        info[cle] = "u:" + *m.valeur;
      else
        info.erase(cle);
    }
    std::string reference;
    if (l.reference_info) {
      reference = *l.reference_info;
    } else {
      reference = std::to_string(l.max_objet + 1) + " 0 R";
      auto trailer = l.trailer;
      trailer["/Info"] = reference;
      objets["trailer"] = {{"value", objet_de(trailer)}};
    }
    objets["obj:" + reference] = {{"value", objet_de(info)}};
    sans_xmp();
  }
  if (objets.empty()) return std::nullopt;
  const json entete = {{"calledgetallpages", false},
                       {"jsonversion", 2},
                       {"maxobjectid", l.max_objet + 1},
                       {"pushedinheritedpageresources", false}};
  return json{{"qpdf", json::array({entete, objets})}};
}

ResultatVide nettoyer_pdf(const fs::path& entree, const fs::path& sortie,
                          const options::OptionsMetadonnees& options) {
  std::vector<std::string> arguments{fs::absolute(entree).string()};
  // The update lives in a private work folder of its own, removed whatever happens.
  std::optional<DossierTravail> travail;
  if (options.tout_retirer || !options.modifications.empty()) {
    // Removing everything reads through a repair, as qpdf would clean such a file anyway.
    const auto lecture = ESSAYER(lire_pdf_qpdf(entree, options.tout_retirer));
    if (auto maj = mise_a_jour_pdf(lecture, options)) {
      travail.emplace(ESSAYER(creer_dossier_travail()));
      const auto chemin = travail->chemin() / "maj.json";
      std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
      f << maj->dump();
      f.close();
      if (!f) return echec(Erreur::io_errno(errno ? errno : EIO));
      arguments.push_back("--update-from-json=" + chemin.string());
    }
  }
  arguments.push_back(fs::absolute(sortie).string());
  auto r = lancer_binaire("qpdf", arguments);
  if (r.ok()) return {};
  const auto& e = r.erreur();
  std::error_code ec;
  if (e.est_echec() && std::get<Erreur::Echec>(e.genre).code == 3 &&
      fs::is_regular_file(sortie, ec))
    return {};
  return echec(r.erreur());
}

}  // namespace vireol::metadonnees
