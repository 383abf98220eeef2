/*
 * Reads a PDF's pages and objects through qpdf's JSON and mends internal links after pages were
 * selected, joined or laid out anew. A link is followed from its annotation to the object that
 * holds its destination; source and output annotations are paired by their position on the page.
 * Corrections gather in one JSON object keyed "obj:" plus the reference, which qpdf then applies
 * to a new file. For a selection, lire_selection must run first: its page origins tie each output
 * page to a source page, and the rest depends on them.
 */
#include "moteurs/pdf/liens_pdf.hpp"

#include <algorithm>
#include <map>

#include "commun/lecture_ecriture.hpp"
#include "commun/produit.hpp"
#include "moteurs/pdf/structure_pdf.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;
using nlohmann::json;

// Text that is not JSON is an error, but JSON of another shape gives empty results. The objects
// start as an empty object so that later lookups find nothing instead of meeting null. The order
// of `pages` is kept, since a page's index serves as its identity elsewhere.
ResultatV<InfosQpdf> analyser_json_qpdf(const std::string& texte) {
  json document;
  try {
    document = json::parse(texte);
  } catch (const json::exception& e) {
    return echec(
        Erreur::non_pris_en_charge(std::string("structure du PDF illisible : ") + e.what()));
  }
  InfosQpdf infos;
  infos.objets = json::object();
  if (!document.is_object()) return infos;
  if (auto p = document.find("pages"); p != document.end() && p->is_array())
    for (const auto& page : *p)
      if (page.is_object())
        if (auto o = page.find("object"); o != page.end() && o->is_string())
          infos.pages.push_back(o->get<std::string>());
  if (auto q = document.find("qpdf"); q != document.end() && q->is_array()) {
    if (!q->empty()) infos.entete = (*q)[0];
    if (q->size() > 1 && (*q)[1].is_object()) infos.objets = (*q)[1];
  }
  return infos;
}

ResultatV<InfosQpdf> lire_json_qpdf(NumeroTache tache, const fs::path& pdf,
                                    const ProgrammesPdf& programmes) {
  // Warnings alone (a damaged file that qpdf mends) must not stop the reading.
  auto capture = ESSAYER(programmes.lancer(
      tache, "qpdf",
      {"--warning-exit-0", "--json=2", "--json-key=pages", "--json-key=qpdf", pdf.string()},
      Portee{.lectures = {pdf}}));
  if (sans_un_mot(capture)) return echec(Erreur::echec("qpdf", "", capture.code));
  return analyser_json_qpdf(capture.sortie_standard);
}

// "8 0 R" is looked up as "obj:8 0 R". The value is returned as a copy, so callers may change it
// without touching the listing. Streams have no "value" and give nothing, and a value that is
// itself a reference is not followed further.
std::optional<json> valeur_objet(const json& objets, const std::string& reference) {
  if (!objets.is_object()) return std::nullopt;
  auto o = objets.find("obj:" + reference);
  if (o == objets.end() || !o->is_object()) return std::nullopt;
  auto v = o->find("value");
  if (v == o->end()) return std::nullopt;
  return *v;
}

namespace {

// The pointer aims into `dictionnaire` and is valid only as long as that object lives unchanged.
const json* membre(const json& dictionnaire, const char* cle) {
  if (!dictionnaire.is_object()) return nullptr;
  auto m = dictionnaire.find(cle);
  return m == dictionnaire.end() ? nullptr : &*m;
}

bool est_texte(const json* v, std::string_view texte) {
  return v != nullptr && v->is_string() && v->get_ref<const std::string&>() == texte;
}

}  // namespace

std::vector<std::string> annotations_page(const InfosQpdf& infos, size_t page) {
  std::vector<std::string> references;
  if (page >= infos.pages.size()) return references;
  auto valeur = valeur_objet(infos.objets, infos.pages[page]);
  if (!valeur) return references;
  const json* annots = membre(*valeur, "/Annots");
  if (annots == nullptr) return references;
  // Declared outside the branch because `annots` may point into it until the end of the method.
  std::optional<json> resolu;
  if (annots->is_string()) {
    resolu = valeur_objet(infos.objets, annots->get<std::string>());
    if (!resolu) return references;
    annots = &*resolu;
  }
  if (!annots->is_array()) return references;
  // Annotations written directly in the array have no reference and are left out. The order is
  // kept, because callers match the annotations of two documents by index.
  for (const auto& a : *annots)
    if (a.is_string()) references.push_back(a.get<std::string>());
  return references;
}

namespace {

// The internal link of an annotation with its destination as written: an array, or the name of
// a named destination.
std::optional<Lien> lien_ecrit(const InfosQpdf& infos, const std::string& annotation) {
  auto objet = valeur_objet(infos.objets, annotation);
  if (!objet || !est_texte(membre(*objet, "/Subtype"), "/Link")) return std::nullopt;
  // /Dest is looked at before /A, and ecrire_destination keeps the same order, so the entry that
  // was read is the one rewritten.
  if (const json* dest = membre(*objet, "/Dest"); dest != nullptr)
    return Lien{annotation, *objet, *dest};
  const json* a = membre(*objet, "/A");
  if (a == nullptr) return std::nullopt;
  // The link's reference names the object to rewrite, which is not always the annotation. If
  // annotation "12 0 R" has /A "15 0 R", the action is its own object and the link carries "15 0
  // R"; a direct /A leaves "12 0 R".
  std::string reference = annotation;
  std::optional<json> action;
  if (a->is_string()) {
    action = valeur_objet(infos.objets, a->get<std::string>());
    if (!action) return std::nullopt;
    reference = a->get<std::string>();
  } else {
    action = *a;
  }
  const json* d = membre(*action, "/D");
  // Other actions, such as /URI, lead out of the document's pages and give nothing.
  if (!est_texte(membre(*action, "/S"), "/GoTo") || d == nullptr) return std::nullopt;
  auto valeur = valeur_objet(infos.objets, reference);
  if (!valeur) return std::nullopt;
  return Lien{reference, *valeur, *d};
}

}  // namespace

std::optional<Lien> lien_annotation(const InfosQpdf& infos, const std::string& annotation) {
  auto lien = lien_ecrit(infos, annotation);
  // A named destination has no page or view to edit in place, so callers that scale or redirect an
  // array get nothing for it.
  if (!lien || !lien->destination.is_array()) return std::nullopt;
  return lien;
}

// With pages "3 0 R" and "7 0 R", the destination ["7 0 R", "/Fit"] gives 1. A first element that
// is not a page reference, or a page outside the list, gives nothing.
std::optional<size_t> page_destination(const InfosQpdf& infos, const std::string& annotation) {
  auto lien = lien_annotation(infos, annotation);
  if (!lien || lien->destination.empty() || !lien->destination[0].is_string()) return std::nullopt;
  const auto& cible = lien->destination[0].get_ref<const std::string&>();
  size_t k = 0;
  while (k < infos.pages.size() && infos.pages[k] != cible) ++k;
  if (k == infos.pages.size()) return std::nullopt;
  return k;
}

// Handles the three places a link can keep its destination: an annotation's /Dest, an action that
// is an object of its own, and an action held inside the annotation. An object of another shape is
// left unchanged.
void ecrire_destination(json& objet, const json& destination) {
  if (!objet.is_object()) return;
  if (membre(objet, "/Dest") != nullptr) {
    objet["/Dest"] = destination;
  } else if (est_texte(membre(objet, "/S"), "/GoTo")) {
    objet["/D"] = destination;
  } else if (auto a = objet.find("/A"); a != objet.end() && a->is_object()) {
    (*a)["/D"] = destination;
  }
}

json liens_selection(const std::vector<InfosQpdf>& sources, const InfosQpdf& sortie,
                     const std::vector<OriginePage>& origines) {
  json mises_a_jour = json::object();
  // The first output page that came from each page of each source.
  std::map<std::pair<size_t, size_t>, size_t> premiere;
  // emplace keeps the first entry for a key: if source page 2 appears as output pages 0 and 5,
  // links to it lead to 0.
  for (size_t i = 0; i < origines.size() && i < sortie.pages.size(); ++i)
    premiere.emplace(std::pair{origines[i].document, origines[i].page}, i);

  // Each source's named destinations, read once when a link names one.
  std::map<size_t, DestinationsNommees> noms;
  for (size_t i = 0; i < origines.size() && i < sortie.pages.size(); ++i) {
    const OriginePage& o = origines[i];
    if (o.document >= sources.size()) continue;
    const InfosQpdf& source = sources[o.document];
    const auto a = annotations_page(source, o.page);
    const auto b = annotations_page(sortie, i);
    // Pairing by index means nothing once an annotation was added or dropped, so such a page keeps
    // its links as they are.
    if (a.size() != b.size()) continue;
    for (size_t j = 0; j < a.size(); ++j) {
      auto l1 = lien_ecrit(source, a[j]);
      if (!l1) continue;
      // The output keeps the first source's names alone.
      if (!l1->destination.is_array()) {
        // Names of source 0 still resolve in the output and need no rewriting; those of later
        // sources must become explicit pages.
        if (o.document == 0) continue;
        if (!noms.contains(o.document)) noms.emplace(o.document, destinations_nommees(source));
        auto explicite = destination_explicite(source, l1->destination, noms.at(o.document));
        if (!explicite) continue;
        l1->destination = std::move(*explicite);
      }
      if (l1->destination.empty() || !l1->destination[0].is_string()) continue;
      const auto p = std::find(source.pages.begin(), source.pages.end(), l1->destination[0]);
      if (p == source.pages.end()) continue;
      // Joining sources of 3 and 2 pages, a link to the second page of source 1 looks up {1, 1}
      // and finds output page 4.
      auto t = premiere.find({o.document, static_cast<size_t>(p - source.pages.begin())});
      if (t == premiere.end()) continue;  // the target page was left out
      // lien_ecrit rather than lien_annotation, because the output may still hold a name, which
      // lien_annotation would turn away.
      auto l2 = lien_ecrit(sortie, b[j]);
      if (!l2) continue;
      // Its view as the output holds it; a name, as its source named it.
      json destination = l2->destination.is_array() && !l2->destination.empty()
                             ? l2->destination
                             : destination_vers(l1->destination, sortie.pages[t->second]);
      destination[0] = sortie.pages[t->second];
      // A link that already leads to the right page adds no update, so an unchanged document can
      // end with none.
      if (destination == l2->destination) continue;
      const std::string nom = "obj:" + l2->reference;
      // Several annotations may share one action object. Starting from the pending value keeps
      // what an earlier pass wrote there.
      json objet = mises_a_jour.contains(nom) ? mises_a_jour[nom]["value"] : l2->objet;
      ecrire_destination(objet, destination);
      mises_a_jour[nom] = json{{"value", objet}};
    }
  }
  return mises_a_jour;
}

// `entete` should come from the listing of `document` itself, as the callers in both link repairs
// do. Each update carries an object's whole value, since qpdf replaces the object with it; objects
// not named stay as they are.
ResultatVide appliquer_mise_a_jour(NumeroTache tache, const std::string& nom_json,
                                   const json& entete, const json& mises_a_jour,
                                   const fs::path& document, const fs::path& resultat,
                                   const ProgrammesPdf& programmes) {
  // Written apart from the work folder, which qpdf has written before.
  const auto maj = ESSAYER(
      ecrire_fichier_propre(nom_json, json{{"qpdf", json::array({entete, mises_a_jour})}}.dump()));
  ESSAYER_VIDE(
      programmes.lancer(tache, "qpdf",
                        {"--warning-exit-0", document.string(),
                         "--update-from-json=" + maj.chemin.string(), resultat.string()},
                        Portee{.lectures = {document, maj.chemin}, .sorties = {resultat}}));
  // Read again by qpdf after this: its own document, nothing it left in its place.
  return verifier_intermediaire(resultat, Refus::DocumentProduit);
}

ResultatV<Selection> lire_selection(NumeroTache tache, const std::vector<fs::path>& sources,
                                    const fs::path& document,
                                    const std::optional<std::vector<size_t>>& pages_choisies,
                                    const ProgrammesPdf& programmes) {
  Selection selection;
  // The order of `sources` sets the document numbers used in the origins, so it must be the order
  // in which they were joined.
  for (const auto& s : sources)
    selection.sources.push_back(ESSAYER(lire_json_qpdf(tache, s, programmes)));
  selection.sortie = ESSAYER(lire_json_qpdf(tache, document, programmes));
  if (pages_choisies) {
    // Chosen pages are zero-based and belong to source 0: choosing 4 then 1 gives the origins {0,
    // 4} and {0, 1}, in output order. Without a choice, the pages of the sources follow one
    // another.
    for (size_t p : *pages_choisies) selection.origines.push_back({0, p});
  } else {
    for (size_t d = 0; d < selection.sources.size(); ++d)
      for (size_t p = 0; p < selection.sources[d].pages.size(); ++p)
        selection.origines.push_back({d, p});
  }
  return selection;
}

ResultatV<std::optional<fs::path>> relier_selection(NumeroTache tache, const fs::path& travail,
                                                    const Selection& selection,
                                                    const fs::path& document,
                                                    const ProgrammesPdf& programmes) {
  // Comes first because it creates the update object that the next two calls are handed.
  json mises_a_jour = liens_selection(selection.sources, selection.sortie, selection.origines);
  retirer_sans_page(selection.sortie, mises_a_jour);
  ajouter_signets(selection.sources, selection.sortie, selection.origines, mises_a_jour);
  if (mises_a_jour.empty()) return std::optional<fs::path>{};
  const std::string radical = document.stem().string();
  // "fusion.pdf" gives "fusion-relie.pdf": qpdf reads the document while writing the result, so
  // the two need different names.
  const fs::path resultat = travail / (radical + "-relie.pdf");
  ESSAYER_VIDE(appliquer_mise_a_jour(tache, radical + "-liens.json", selection.sortie.entete,
                                     mises_a_jour, document, resultat, programmes));
  return std::optional<fs::path>{resultat};
}

}  // namespace vireol
