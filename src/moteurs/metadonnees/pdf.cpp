#include "moteurs/metadonnees/pdf.hpp"

#include <set>
#include <system_error>

#include "binaires/executer.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "commun/utf8.hpp"
#include "coquille_commun/empreinte.hpp"
#include "moteurs/images/cadre_outils.hpp"
#include "moteurs/metadonnees/jpeg_webp.hpp"
#include "moteurs/pdf/erreurs_pdf.hpp"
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

ResultatV<json> lire_json_qpdf(NumeroTache tache, const fs::path& fichier,
                               const std::vector<std::string>& objets, bool avertissements_toleres,
                               bool donnees_brutes) {
  std::vector<std::string> arguments;
  if (avertissements_toleres) arguments.push_back("--warning-exit-0");
  arguments.insert(arguments.end(), {"--json=2", "--json-key=qpdf"});
  if (donnees_brutes)
    arguments.insert(arguments.end(), {"--json-stream-data=inline", "--decode-level=none"});
  for (const auto& o : objets) arguments.push_back("--json-object=" + o);
  const fs::path absolu = fs::absolute(fichier);
  arguments.push_back(absolu.string());
  auto capture = ESSAYER(pour_l_utilisateur(
      lancer_binaire(tache, "qpdf", arguments, Portee{.lectures = {absolu}}), {{absolu, fichier}}));
  try {
    return json::parse(capture.sortie_standard);
  } catch (const json::exception&) {
    return echec(Erreur::io(nom_pour_refus(fichier) + " : qpdf a rendu une description illisible"));
  }
}

ResultatV<LecturePdf> lire_pdf_qpdf(NumeroTache tache, const fs::path& fichier,
                                    bool avertissements_toleres) {
  LecturePdf l;
  const json premier = ESSAYER(lire_json_qpdf(tache, fichier, {"trailer"}, avertissements_toleres));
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
  const json second = ESSAYER(lire_json_qpdf(tache, fichier, objets, avertissements_toleres));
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

namespace {

// "/EF" is an attached file's embedded copy, wherever its /Filespec dictionary is (a name tree,
// an annotation, an action): without it, only the file's name remains.
constexpr std::string_view cles_retirees[] = {"/Metadata", "/PieceInfo", "/AF", "/EmbeddedFiles",
                                              "/EF"};

bool piece_jointe(const json& annotation) {
  const json* genre = chercher(annotation, "/Subtype");
  return genre && *genre == "/FileAttachment";
}

// `v` without the keys that carry metadata or attached files, at every depth, and its
// annotation lists without file attachments (given directly, or by the references in
// `pieces_jointes`); true when something went.
bool epurer(json& v, const std::set<std::string>& pieces_jointes) {
  bool change = false;
  if (v.is_object()) {
    for (auto cle : cles_retirees) change |= v.erase(std::string(cle)) > 0;
    if (auto annotations = v.find("/Annots"); annotations != v.end() && annotations->is_array()) {
      json gardees = json::array();
      for (auto& a : *annotations) {
        const bool jointe = a.is_string() ? pieces_jointes.contains("obj:" + a.get<std::string>())
                                          : piece_jointe(a);
        if (!jointe) gardees.push_back(a);
      }
      if (gardees.size() != annotations->size()) {
        *annotations = std::move(gardees);
        change = true;
      }
    }
    for (auto& [cle, e] : v.items()) change |= epurer(e, pieces_jointes);
  } else if (v.is_array()) {
    for (auto& e : v) change |= epurer(e, pieces_jointes);
  }
  return change;
}

bool seulement_jpeg(const json& dictionnaire) {
  const json* filtre = chercher(dictionnaire, "/Filter");
  if (!filtre) return false;
  if (filtre->is_array()) return filtre->size() == 1 && (*filtre)[0] == "/DCTDecode";
  return *filtre == "/DCTDecode";
}

// "obj:12 0 R" gives "12,0", the form qpdf's --json-object takes.
std::string objet_qpdf(std::string_view nom) {
  nom.remove_prefix(4);
  const auto espace = nom.find(' ');
  const auto fin = nom.find(' ', espace + 1);
  return std::string(nom.substr(0, espace)) + "," +
         std::string(nom.substr(espace + 1, fin - espace - 1));
}

}  // namespace

NettoyagePdf nettoyage_pdf(const json& document) {
  NettoyagePdf n;
  const json* objets = element_qpdf(document, 1);
  if (!objets || !objets->is_object()) return n;
  std::set<std::string> pieces_jointes;
  for (const auto& [nom, objet] : objets->items())
    if (const json* v = chercher(objet, "value"); v && piece_jointe(*v)) pieces_jointes.insert(nom);

  for (const auto& [nom, objet] : objets->items()) {
    if (nom == "trailer") {
      const json* v = chercher(objet, "value");
      if (v && v->is_object() && v->contains("/Info")) {
        json trailer = *v;
        trailer.erase("/Info");
        n.objets["trailer"] = {{"value", std::move(trailer)}};
      }
      continue;
    }
    if (!nom.starts_with("obj:")) continue;
    if (const json* v = chercher(objet, "value")) {
      json copie = *v;
      if (epurer(copie, pieces_jointes)) n.objets[nom] = {{"value", std::move(copie)}};
    } else if (const json* flux = chercher(objet, "stream")) {
      const json* d = chercher(*flux, "dict");
      if (!d) continue;
      json copie = *d;
      if (epurer(copie, pieces_jointes)) n.objets[nom] = {{"stream", {{"dict", copie}}}};
      if (seulement_jpeg(copie)) n.images_jpeg.push_back(nom);
    }
  }
  return n;
}

std::optional<json> mise_a_jour_pdf(const LecturePdf& l,
                                    const options::OptionsMetadonnees& options) {
  json objets = json::object();
  // The catalogue without its XMP stream.
  const auto sans_xmp = [&] {
    if (!l.xmp) return;
    auto racine = l.racine;
    racine.erase("/Metadata");
    objets["obj:" + l.reference_racine] = {{"value", objet_de(racine)}};
  };
  if (!options.tout_retirer && !options.modifications.empty()) {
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

namespace {

// The update that removes everything from the file, or none when there is nothing to remove.
ResultatV<std::optional<json>> mise_a_jour_complete(NumeroTache tache, const fs::path& entree) {
  const json document = ESSAYER(lire_json_qpdf(tache, entree, {}, true));
  NettoyagePdf n = nettoyage_pdf(document);
  if (!n.images_jpeg.empty()) {
    std::vector<std::string> numeros;
    for (const auto& nom : n.images_jpeg) numeros.push_back(objet_qpdf(nom));
    const json brut = ESSAYER(lire_json_qpdf(tache, entree, numeros, true, true));
    const json* objets = element_qpdf(brut, 1);
    for (const auto& nom : n.images_jpeg) {
      const json* objet = objets ? chercher(*objets, nom) : nullptr;
      const json* flux = objet ? chercher(*objet, "stream") : nullptr;
      const json* donnees = flux ? chercher(*flux, "data") : nullptr;
      const json* dictionnaire = flux ? chercher(*flux, "dict") : nullptr;
      if (!donnees || !donnees->is_string() || !dictionnaire) continue;
      auto jpeg = decoder_url_donnees(donnees->get_ref<const std::string&>());
      if (!jpeg) continue;
      // The segments go, the compressed picture stays as it is; a stream that is not a JPEG
      // as this writer reads it is left alone.
      auto net = jpeg_nettoye(jpeg.valeur(), {true, {}});
      if (!net || net.valeur() == jpeg.valeur()) continue;
      json dict = n.objets.contains(nom) ? n.objets[nom]["stream"]["dict"] : *dictionnaire;
      dict.erase("/Length");
      const std::string octets(net.valeur().begin(), net.valeur().end());
      n.objets[nom] = {{"stream", {{"dict", std::move(dict)}, {"data", base64(octets)}}}};
    }
  }
  if (n.objets.empty()) return std::optional<json>();
  uint64_t max_objet = 0;
  if (const json* entete = element_qpdf(document, 0)) {
    const json* max = chercher(*entete, "maxobjectid");
    if (max && max->is_number_unsigned()) max_objet = max->get<uint64_t>();
  }
  const json entete = {{"calledgetallpages", false},
                       {"jsonversion", 2},
                       {"maxobjectid", max_objet + 1},
                       {"pushedinheritedpageresources", false}};
  return std::optional<json>(json{{"qpdf", json::array({entete, std::move(n.objets)})}});
}

}  // namespace

namespace {

// qpdf reading `lectures` and writing `sortie` (named so in `arguments`), where exit code 3
// (warnings) with `sortie` written counts as success.
ResultatVide ecrire_par_qpdf(NumeroTache tache, const std::vector<std::string>& arguments,
                             std::vector<fs::path> lectures, const fs::path& sortie) {
  auto r = lancer_binaire(tache, "qpdf", arguments,
                          Portee{.lectures = std::move(lectures), .sorties = {sortie}});
  if (r.ok()) return {};
  const auto& e = r.erreur();
  std::error_code ec;
  if (e.est_echec() && std::get<Erreur::Echec>(e.genre).code == 3 &&
      fs::is_regular_file(sortie, ec))
    return {};
  return echec(r.erreur());
}

// What a written copy still holds of what removing everything takes away: qpdf's attached
// files, and anything nettoyage_pdf would still change (the JPEG pictures aside) or an
// embedded file's stream reachable from anywhere.
ResultatV<bool> reste_a_retirer(NumeroTache tache, const fs::path& copie) {
  const fs::path absolue = fs::absolute(copie);
  const auto capture =
      ESSAYER(lancer_binaire(tache, "qpdf",
                             {"--warning-exit-0", "--json=2", "--json-key=attachments",
                              "--json-key=qpdf", absolue.string()},
                             Portee{.lectures = {absolue}}));
  const json document = json::parse(capture.sortie_standard, nullptr, false);
  const json* jointes = chercher(document, "attachments");
  if (!jointes || !jointes->is_object() || !jointes->empty()) return true;
  if (!nettoyage_pdf(document).objets.empty()) return true;
  const json* objets = element_qpdf(document, 1);
  if (!objets || !objets->is_object()) return true;
  for (const auto& [nom, objet] : objets->items()) {
    const json* flux = chercher(objet, "stream");
    const json* d = flux ? chercher(*flux, "dict") : nullptr;
    const json* type = d ? chercher(*d, "/Type") : nullptr;
    if (type && *type == "/EmbeddedFile") return true;
  }
  return false;
}

// Writes `sortie` from `source` (the user's file, or its rewritten copy), qpdf's `arguments`
// first.
ResultatVide ecrire_nettoye(NumeroTache tache, const fs::path& source, const fs::path& sortie,
                            const options::OptionsMetadonnees& options,
                            std::vector<std::string> arguments) {
  arguments.push_back(source.string());
  // The update is written apart from the folder qpdf wrote the rewritten source in.
  std::optional<FichierPropre> fichier_maj;
  std::vector<fs::path> lectures{source};
  if (options.tout_retirer || !options.modifications.empty()) {
    // Removing everything reads through a repair, as qpdf would clean such a file anyway.
    auto maj = options.tout_retirer
                   ? ESSAYER(mise_a_jour_complete(tache, source))
                   : mise_a_jour_pdf(ESSAYER(lire_pdf_qpdf(tache, source)), options);
    if (maj) {
      fichier_maj.emplace(ESSAYER(ecrire_fichier_propre("maj.json", maj->dump())));
      arguments.push_back("--update-from-json=" + fichier_maj->chemin.string());
      lectures.push_back(fichier_maj->chemin);
    }
  }
  const fs::path absolue = fs::absolute(sortie);
  arguments.push_back(absolue.string());
  return ecrire_par_qpdf(tache, arguments, std::move(lectures), absolue);
}

// Whether the file keeps some of its objects in object streams (qpdf's cross-reference table
// says "compressed" for them).
ResultatV<bool> objets_compresses(NumeroTache tache, const fs::path& pdf) {
  const auto capture = ESSAYER(lancer_binaire(
      tache, "qpdf", {"--warning-exit-0", "--show-xref", pdf.string()}, Portee{.lectures = {pdf}}));
  return capture.sortie_standard.find(": compressed;") != std::string::npos;
}

ResultatVide nettoyer_par_qpdf(NumeroTache tache, const fs::path& entree, const fs::path& sortie,
                               const options::OptionsMetadonnees& options) {
  // The rewritten source lives in a private work folder of its own, the update in another,
  // removed whatever happens.
  std::optional<DossierTravail> travail;
  fs::path source = entree;
  std::vector<std::string> ecriture;
  if (options.tout_retirer && ESSAYER(objets_compresses(tache, entree))) {
    // qpdf loses an update of an object kept in an object stream when it reads that stream
    // later (an attached file then stays): the update goes to a copy without object streams,
    // and the output gets its own.
    travail.emplace(ESSAYER(creer_dossier_travail()));
    source = travail->chemin() / "source.pdf";
    ESSAYER_VIDE(ecrire_par_qpdf(
        tache, {"--object-streams=disable", entree.string(), source.string()}, {entree}, source));
    // Read again by qpdf: its own document, nothing it left in its place.
    ESSAYER_VIDE(verifier_intermediaire(source, Refus::DocumentProduit, entree));
    ecriture.push_back("--object-streams=generate");
  }
  // What qpdf says of the copy is said of the user's file.
  ESSAYER_VIDE(pour_l_utilisateur(ecrire_nettoye(tache, source, sortie, options, ecriture),
                                  {{source, entree}}));
  if (options.tout_retirer && ESSAYER(reste_a_retirer(tache, sortie)))
    return echec(Erreur::io(nom_pour_refus(entree) +
                            " : ses fichiers joints ou métadonnées n'ont pas pu être retirés"));
  return {};
}

}  // namespace

ResultatVide nettoyer_pdf(NumeroTache tache, const fs::path& entree, const fs::path& sortie,
                          const options::OptionsMetadonnees& options) {
  // qpdf reads the user's file in place: a locked or unreadable one is named as the PDF tools
  // name it.
  const fs::path absolu = fs::absolute(entree);
  return pour_l_utilisateur(nettoyer_par_qpdf(tache, absolu, sortie, options), {{absolu, entree}});
}

}  // namespace vireol::metadonnees
