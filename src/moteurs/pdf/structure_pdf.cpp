/*
 * Edits the bookmarks and named destinations of PDF documents held as qpdf JSON. Reads go through
 * a view that looks first among the pending updates, then among the document's own objects.
 * Changes are stored in the updates under "obj:<reference>" keys, and the document read stays as
 * it was. One entry point appends the outlines of further sources to the output's, the other
 * prunes bookmarks and names whose page is gone. Since the views hold references, both documents
 * and updates must outlive them, and a change stored early in a pass is seen by later reads.
 */
#include "moteurs/pdf/structure_pdf.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>

namespace vireol {

namespace {

using nlohmann::json;

// A hostile document may nest its trees without end or make them loop: no deeper than this,
// and no more bookmarks than this.
constexpr int profondeur_max = 64;
// Copying counts against this bound over all sources together, while the walk along an existing
// level applies it to that level alone.
constexpr size_t signets_max = 100000;

// "12 0 R": qpdf's JSON writes a reference so, a string as "u:…" or "b:…", a name as "/…".
bool est_reference(const json& v) {
  // The whole string must match. In "12 0 R" the digits end at 2, the space moves i to 3, the
  // second digits end at 4, and the size 6 is 4 + 2. The "u:" and "/" prefixes keep strings and
  // names from being taken for references.
  if (!v.is_string()) return false;
  const auto& t = v.get_ref<const std::string&>();
  size_t i = 0;
  const auto chiffres = [&] {
    const size_t debut = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > debut;
  };
  if (!chiffres() || i >= t.size() || t[i++] != ' ' || !chiffres()) return false;
  return t.size() == i + 2 && t[i] == ' ' && t[i + 1] == 'R';
}

// The number of the object a key "obj:12 0 R" names, or 0.
uint64_t numero_objet(std::string_view cle) {
  // from_chars stops at the first character that is no digit, so "obj:12 0 R" gives 12. When
  // nothing can be read, or the number overflows, n keeps its 0, which is harmless to the maximum
  // taken in Numeros.
  if (!cle.starts_with("obj:")) return 0;
  cle.remove_prefix(4);
  uint64_t n = 0;
  std::from_chars(cle.data(), cle.data() + cle.size(), n);
  return n;
}

// The pointer leads into `dictionnaire` and lives no longer than it. A value that is no object
// gives null just as a missing key does, so callers need not test the type first.
const json* membre(const json& dictionnaire, const char* cle) {
  if (!dictionnaire.is_object()) return nullptr;
  auto m = dictionnaire.find(cle);
  return m == dictionnaire.end() ? nullptr : &*m;
}
// A member of a value about to go is no member to keep.
const json* membre(json&& dictionnaire, const char* cle) = delete;

// A document seen through the updates already made to it.
struct Vue {
  const InfosQpdf& infos;
  const json& mises_a_jour;

  json valeur(const std::string& reference) const {
    // An update hides the document's object entirely, without merging. An object found nowhere
    // reads as null, which is why callers test is_object or is_null on the result.
    if (auto m = mises_a_jour.find("obj:" + reference); m != mises_a_jour.end())
      return m->value("value", json());
    return valeur_objet(infos.objets, reference).value_or(json());
  }
  // `v` itself, or the value of the object it references.
  json resoudre(const json& v) const {
    // Follows a single step: if the referenced object is itself a reference, that reference is
    // returned as it is.
    return est_reference(v) ? valeur(v.get<std::string>()) : v;
  }
  // The catalogue's reference and value (nothing without a trailer's /Root object).
  std::optional<std::pair<std::string, json>> catalogue() const {
    // The trailer is read from the document alone, so an update to it would not be noticed here.
    // The catalogue it names does go through the updates.
    auto t = infos.objets.find("trailer");
    if (t == infos.objets.end() || !t->is_object()) return std::nullopt;
    const json trailer = t->value("value", json());
    const json* racine = membre(trailer, "/Root");
    if (racine == nullptr || !est_reference(*racine)) return std::nullopt;
    std::string reference = racine->get<std::string>();
    json valeur_catalogue = valeur(reference);
    if (!valeur_catalogue.is_object()) return std::nullopt;
    return std::pair{std::move(reference), std::move(valeur_catalogue)};
  }
};

// Lives as long as the program because a Vue keeps a reference to it; a temporary empty object
// would dangle.
const json aucune_mise_a_jour = json::object();

// Calls `f` with every key and value of a name tree (its /Names pairs, its /Kids in turn).
void parcourir_noms(const Vue& vue, const json& noeud, int profondeur, std::set<std::string>& vus,
                    const std::function<void(const json&, const json&)>& f) {
  // `vus` stops loops made through references, and the depth stops what is nested directly. Pairs
  // are read two by two, so with five entries the fifth, a key without a value, is ignored.
  if (profondeur > profondeur_max || !noeud.is_object()) return;
  if (const json* n = membre(noeud, "/Names")) {
    const json noms = vue.resoudre(*n);
    if (noms.is_array())
      for (size_t i = 0; i + 1 < noms.size(); i += 2) f(noms[i], noms[i + 1]);
  }
  if (const json* k = membre(noeud, "/Kids")) {
    const json enfants = vue.resoudre(*k);
    if (!enfants.is_array()) return;
    for (const auto& enfant : enfants) {
      // The reference is marked before the descent, so a node that lists itself or an ancestor
      // among its kids is not entered again, and a node shared by two parents is visited once.
      if (est_reference(enfant) && !vus.insert(enfant.get<std::string>()).second) continue;
      parcourir_noms(vue, vue.resoudre(enfant), profondeur + 1, vus, f);
    }
  }
}

// The root of one of the catalogue's name trees (/Names /Dests, /Names /EmbeddedFiles).
json arbre_de_noms(const Vue& vue, const json& catalogue, const char* arbre) {
  // A missing tree comes back as null, which parcourir_noms ignores, so its callers need no test.
  const json* noms = membre(catalogue, "/Names");
  if (noms == nullptr) return json();
  const json resolus = vue.resoudre(*noms);
  const json* racine = membre(resolus, arbre);
  return racine == nullptr ? json() : vue.resoudre(*racine);
}

// Every named destination of the document: names of the /Dests dictionary ("/chapitre"),
// strings of the name tree ("u:chapitre").
DestinationsNommees noms_de(const Vue& vue) {
  // Keys keep their qpdf prefix, "/" from the dictionary and "u:" or "b:" from the tree. The same
  // text can therefore be present in both forms, and explicite has to try both.
  DestinationsNommees noms;
  const auto catalogue = vue.catalogue();
  if (!catalogue) return noms;
  if (const json* d = membre(catalogue->second, "/Dests")) {
    const json dests = vue.resoudre(*d);
    if (dests.is_object())
      for (const auto& [cle, valeur] : dests.items()) noms.emplace(cle, valeur);
  }
  std::set<std::string> vus;
  parcourir_noms(vue, arbre_de_noms(vue, catalogue->second, "/Dests"), 0, vus,
                 [&](const json& cle, const json& valeur) {
                   if (cle.is_string()) noms.emplace(cle.get<std::string>(), valeur);
                 });
  return noms;
}

// Brings the accepted forms of a destination down to its array: a reference is followed, a name
// looked up, and a dictionary opened at /D. Nothing is returned when a step fails.
std::optional<json> explicite(const Vue& vue, const DestinationsNommees& noms,
                              const json& destination) {
  json v = vue.resoudre(destination);
  if (v.is_string()) {
    // A name is looked for among the names, and among the strings of the same text.
    const auto& nom = v.get_ref<const std::string&>();
    // The exact spelling goes first, then the other form: "/chapitre" is retried as "u:chapitre",
    // and "u:chapitre" as "/chapitre". `nom` refers into `v`, so it must not be used once `v` is
    // assigned below.
    auto trouve = noms.find(nom);
    if (trouve == noms.end() && nom.starts_with('/')) trouve = noms.find("u:" + nom.substr(1));
    if (trouve == noms.end() && nom.starts_with("u:")) trouve = noms.find("/" + nom.substr(2));
    if (trouve == noms.end()) return std::nullopt;
    v = vue.resoudre(trouve->second);
  }
  if (v.is_object()) {
    const json* d = membre(v, "/D");
    if (d == nullptr) return std::nullopt;
    v = vue.resoudre(*d);
  }
  // Empty arrays are refused here, which lets callers read element 0 of a result without a test.
  if (!v.is_array() || v.empty()) return std::nullopt;
  return v;
}

// /Dest wins over /A, and only a /GoTo action counts as a destination. The result is a copy, since
// `action` ends with the call, and it may still be a name or a reference that explicite has to
// resolve.
std::optional<json> destination_brute(const Vue& vue, const json& objet) {
  if (const json* d = membre(objet, "/Dest")) return *d;
  const json* a = membre(objet, "/A");
  if (a == nullptr) return std::nullopt;
  const json action = vue.resoudre(*a);
  const json* s = membre(action, "/S");
  const json* d = membre(action, "/D");
  if (s == nullptr || *s != "/GoTo" || d == nullptr) return std::nullopt;
  return *d;
}

// The index among `infos.pages` of the page an explicit destination names.
std::optional<size_t> indice_page(const InfosQpdf& infos, const json& destination) {
  // The page must be given as a reference, compared as text with the page list. A destination that
  // gives a page number instead yields nothing.
  if (!destination.is_array() || destination.empty() || !destination[0].is_string())
    return std::nullopt;
  const auto p = std::find(infos.pages.begin(), infos.pages.end(), destination[0]);
  if (p == infos.pages.end()) return std::nullopt;
  return static_cast<size_t>(p - infos.pages.begin());
}

// The next free object numbers of a document being updated.
struct Numeros {
  uint64_t prochain = 1;
  // Takes the largest number among the header, the objects and the updates, so a new object
  // replaces none of them. With a maxobjectid of 40 and an update "obj:41 0 R", the first new
  // reference is "42 0 R". The updates are looked at once, so numbers added to them later by other
  // means are not seen.
  Numeros(const InfosQpdf& infos, const json& mises_a_jour) {
    uint64_t plus_grand = 0;
    if (const json* m = membre(infos.entete, "maxobjectid");
        m && m->is_number_integer() && m->get<int64_t>() > 0)
      plus_grand = m->get<uint64_t>();
    for (const auto* objets : {&infos.objets, &mises_a_jour})
      if (objets->is_object())
        for (const auto& [cle, valeur] : objets->items())
          plus_grand = std::max(plus_grand, numero_objet(cle));
    prochain = plus_grand + 1;
  }
  std::string nouveau() { return std::to_string(prochain++) + " 0 R"; }
};

// Copies one level of a source's outline (from `premier` along /Next) and what lies under it
// into the output as new objects written into `mises_a_jour`; their references, in order.
struct CopieSignets {
  const InfosQpdf& source;
  Vue vue_source;
  DestinationsNommees noms;
  // `pages` starts empty and must be filled before niveau is called, otherwise no internal
  // destination finds its page.
  const InfosQpdf& sortie;
  // The output page of each page of this source.
  std::map<size_t, size_t> pages;
  Numeros& numeros;
  json& mises_a_jour;
  // Belongs to one source, because the same reference text names different objects in different
  // documents.
  std::set<std::string> vus{};
  // Shared by the copies of all sources, so the bound on bookmarks holds for the whole merge.
  size_t& copies;

  // The members that say where the copy of `signet` leads ({} for nowhere).
  json destination(const json& signet) const {
    // An internal destination is carried over to the output's page. If source page 3 is output
    // page 10, the array gets sortie.pages[10] as its first element and keeps its view settings.
    const auto d = destination_brute(vue_source, signet);
    if (d) {
      const auto e = explicite(vue_source, noms, *d);
      const auto k = e ? indice_page(source, *e) : std::nullopt;
      const auto t = k ? pages.find(*k) : pages.end();
      // The bookmark stays without a target when its page was not taken over, so its title and
      // children keep their place in the outline.
      if (t == pages.end()) return json::object();
      return json{{"/Dest", destination_vers(*e, sortie.pages[t->second])}};
    }
    const json* a = membre(signet, "/A");
    if (a == nullptr) return json::object();
    const json action = vue_source.resoudre(*a);
    const json* s = membre(action, "/S");
    const json* uri = membre(action, "/URI");
    // A /URI given by reference is dropped, since its number belongs to the source and would name
    // some other object in the output.
    if (s == nullptr || *s != "/URI" || uri == nullptr || !uri->is_string() || est_reference(*uri))
      return json::object();
    return json{{"/A", json{{"/S", "/URI"}, {"/URI", *uri}}}};
  }

  // Values are held back until the level is complete, because /Prev and /Next need the new
  // references of both neighbours. The first copy gets no /Prev and the last no /Next;
  // ajouter_signets joins the ends.
  std::vector<std::string> niveau(const json& premier, const std::string& parent, int profondeur) {
    std::vector<std::string> references;
    std::vector<json> valeurs;
    if (profondeur > profondeur_max) return references;
    json courant = premier;
    // The order of the tests matters: a reference is marked as seen only if it is about to be
    // read. A /Next that returns to an earlier bookmark ends the level.
    while (est_reference(courant) && copies < signets_max &&
           vus.insert(courant.get<std::string>()).second) {
      const json signet = vue_source.valeur(courant.get<std::string>());
      if (!signet.is_object()) break;
      ++copies;
      // The number is taken before the children are copied, because they name it as their /Parent.
      const std::string reference = numeros.nouveau();
      json copie = json::object();
      // The title is written into the copy itself, since a reference to it would be meaningless in
      // the output. A missing or unusable title becomes an empty one.
      const json titre = signet.contains("/Title") ? vue_source.resoudre(signet["/Title"]) : json();
      copie["/Title"] = titre.is_string() && !est_reference(titre) ? titre : json("u:");
      copie["/Parent"] = parent;
      // Only three direct numbers are accepted, so that no reference of the source slips into the
      // output.
      if (const json* c = membre(signet, "/C");
          c && c->is_array() && c->size() == 3 &&
          std::all_of(c->begin(), c->end(), [](const json& x) { return x.is_number(); }))
        copie["/C"] = *c;
      if (const json* f = membre(signet, "/F"); f && f->is_number_integer()) copie["/F"] = *f;
      copie.update(destination(signet));
      const auto enfants =
          niveau(signet.value("/First", json()), reference, profondeur + 1);
      if (!enfants.empty()) {
        copie["/First"] = enfants.front();
        copie["/Last"] = enfants.back();
        const json* compte = membre(signet, "/Count");
        // The sign of /Count tells whether the bookmark is open. Without an integer there, the
        // copy starts closed: three direct children give -3.
        copie["/Count"] = compte && compte->is_number_integer()
                              ? *compte
                              : json(-static_cast<int64_t>(enfants.size()));
      }
      references.push_back(reference);
      valeurs.push_back(std::move(copie));
      courant = signet.value("/Next", json());
    }
    for (size_t i = 0; i < references.size(); ++i) {
      if (i > 0) valeurs[i]["/Prev"] = references[i - 1];
      if (i + 1 < references.size()) valeurs[i]["/Next"] = references[i + 1];
      mises_a_jour["obj:" + references[i]] = json{{"value", std::move(valeurs[i])}};
    }
    return references;
  }
};

// What an item adds to the visible count of the level it is on: itself, and its open children.
int64_t visibles(const json& signet) {
  // A /Count of 3 gives 4, the bookmark and the three lines shown under it. A closed one with -3,
  // or one without /Count, gives 1.
  const json* compte = membre(signet, "/Count");
  const int64_t n = compte && compte->is_number_integer() ? compte->get<int64_t>() : 0;
  return 1 + std::max<int64_t>(n, 0);
}

// The references of one level of an outline, from `premier` along /Next.
std::vector<std::string> niveau_signets(const Vue& vue, const json& premier,
                                        std::set<std::string>& vus) {
  // `vus` belongs to the caller and may span several levels, so a bookmark reachable by two paths
  // is listed only where it is met first.
  std::vector<std::string> references;
  json courant = premier;
  while (est_reference(courant) && references.size() < signets_max &&
         vus.insert(courant.get<std::string>()).second) {
    const json signet = vue.valeur(courant.get<std::string>());
    if (!signet.is_object()) break;
    references.push_back(courant.get<std::string>());
    courant = signet.value("/Next", json());
  }
  return references;
}

// One bookmark of an outline being pruned, with its children.
struct Signet {
  std::string reference;
  json valeur;
  // False when the bookmark's page is gone. Elaguer then drops the bookmark alone and moves its
  // children up.
  bool garde = true;
  std::vector<Signet> enfants;
};

std::vector<Signet> lire_signets(const Vue& vue, const json& premier, int profondeur,
                                 std::set<std::string>& vus,
                                 const std::function<bool(const json&)>& sans_page) {
  // The whole level is listed before any children are read, so siblings are claimed in `vus` ahead
  // of deeper bookmarks. A bookmark without an internal destination, such as a web link or a plain
  // heading, is kept.
  std::vector<Signet> niveau;
  if (profondeur > profondeur_max) return niveau;
  for (const auto& reference : niveau_signets(vue, premier, vus)) {
    Signet s{reference, vue.valeur(reference), true, {}};
    const auto d = destination_brute(vue, s.valeur);
    s.garde = !d || !sans_page(*d);
    s.enfants = lire_signets(vue, s.valeur.value("/First", json()), profondeur + 1, vus, sans_page);
    niveau.push_back(std::move(s));
  }
  return niveau;
}

bool tous_gardes(const std::vector<Signet>& niveau) {
  return std::all_of(niveau.begin(), niveau.end(),
                     [](const Signet& s) { return s.garde && tous_gardes(s.enfants); });
}

// The level without its removed bookmarks, each replaced by its own (pruned) children.
std::vector<Signet> elaguer(std::vector<Signet> niveau) {
  std::vector<Signet> restants;
  for (auto& s : niveau) {
    // Children are pruned first, so those that move up are already final. From A, B (removed, with
    // b1 removed and b2 kept) and C, the result is A, b2, C in that order.
    s.enfants = elaguer(std::move(s.enfants));
    if (s.garde) {
      restants.push_back(std::move(s));
    } else {
      for (auto& e : s.enfants) restants.push_back(std::move(e));
    }
  }
  return restants;
}

// Writes a pruned level under `parent` (its links, counts and children); what it adds to the
// parent's visible count.
int64_t ecrire_signets(std::vector<Signet>& niveau, const std::string& parent, json& mises_a_jour) {
  // Counts are built from the bottom up. Two children, one open with 3 lines below it and one
  // without children, give 4 + 1 = 5. An open parent then gets /Count 5 and adds 6 to its own
  // level; a closed one gets -5 and adds 1.
  int64_t total = 0;
  for (size_t i = 0; i < niveau.size(); ++i) {
    json& v = niveau[i].valeur;
    v["/Parent"] = parent;
    if (i > 0)
      v["/Prev"] = niveau[i - 1].reference;
    else
      v.erase("/Prev");
    if (i + 1 < niveau.size())
      v["/Next"] = niveau[i + 1].reference;
    else
      v.erase("/Next");
    // The open state has to be read from the old /Count before the branches below erase or replace
    // it.
    const json* compte = membre(v, "/Count");
    const bool ouvert = compte && compte->is_number_integer() && compte->get<int64_t>() > 0;
    if (niveau[i].enfants.empty()) {
      v.erase("/First");
      v.erase("/Last");
      v.erase("/Count");
    } else {
      v["/First"] = niveau[i].enfants.front().reference;
      v["/Last"] = niveau[i].enfants.back().reference;
      const int64_t dessous = ecrire_signets(niveau[i].enfants, niveau[i].reference, mises_a_jour);
      v["/Count"] = ouvert ? dessous : -dessous;
    }
    // Must follow the writing of /Count, since visibles reads the new value.
    total += visibles(v);
    mises_a_jour["obj:" + niveau[i].reference] = json{{"value", v}};
  }
  return total;
}

// Applies `modifier` to `valeur`: through the object it references (the change then written into
// the updates), or in place, saying then whether it changed so that its holder is written too.
struct Modificateur {
  const Vue& vue;
  json& mises_a_jour;
  std::set<std::string> vus{};

  bool appliquer(json& valeur, const std::function<bool(json&)>& modifier) {
    // The result speaks only of the holder. A change behind a reference is stored here and returns
    // false, because the holder still contains the same reference.
    if (!est_reference(valeur)) return modifier(valeur);
    const auto reference = valeur.get<std::string>();
    // Each referenced object is modified at most once per Modificateur, which also ends loops
    // among the kids of a name tree.
    if (!vus.insert(reference).second) return false;
    json objet = vue.valeur(reference);
    if (!objet.is_null() && modifier(objet))
      mises_a_jour["obj:" + reference] = json{{"value", std::move(objet)}};
    return false;
  }
};

// Removes from a name tree node (and those under it) the pairs whose value `retirer` rejects,
// with /Limits made right again where a leaf lost some.
bool elaguer_noms(Modificateur& m, json& noeud, int profondeur,
                  const std::function<bool(const json&)>& retirer) {
  if (!noeud.is_object() || profondeur > profondeur_max) return false;
  bool change = false;
  // Filled by the lambda below, even when /Names is a reference and appliquer therefore returns
  // false.
  std::optional<std::pair<json, json>> bornes;
  if (noeud.contains("/Names"))
    change |= m.appliquer(noeud["/Names"], [&](json& noms) {
      if (!noms.is_array()) return false;
      json gardes = json::array();
      for (size_t i = 0; i + 1 < noms.size(); i += 2)
        if (!retirer(noms[i + 1])) gardes.insert(gardes.end(), {noms[i], noms[i + 1]});
      // Compares sizes with an unpaired last entry set aside: five entries with both pairs kept
      // give 4 + 1 = 5, no change. Three pairs with one removed give 4 against 6, and the array is
      // replaced.
      if (gardes.size() + (noms.size() % 2) == noms.size()) return false;
      // The bounds are the first and last remaining keys. In [k1, v1, k3, v3] the last key is at 4
      // - 2 = 2.
      if (!gardes.empty()) bornes = std::pair{gardes.front(), gardes[gardes.size() - 2]};
      noms = std::move(gardes);
      return true;
    });
  if (bornes && noeud.contains("/Limits")) {
    noeud["/Limits"] = json::array({bornes->first, bornes->second});
    // Needed when /Names sits in an object of its own: only /Limits then changes in this node, and
    // the node must still be written.
    change = true;
  }
  if (noeud.contains("/Kids"))
    change |= m.appliquer(noeud["/Kids"], [&](json& enfants) {
      if (!enfants.is_array()) return false;
      // `|=` does not cut the evaluation short, so every kid is pruned even after one has reported
      // a change.
      bool c = false;
      for (auto& enfant : enfants)
        c |= m.appliquer(enfant,
                         [&](json& e) { return elaguer_noms(m, e, profondeur + 1, retirer); });
      return c;
    });
  return change;
}

}  // namespace

DestinationsNommees destinations_nommees(const InfosQpdf& infos) {
  return noms_de(Vue{infos, aucune_mise_a_jour});
}

std::optional<json> destination_explicite(const InfosQpdf& infos, const json& destination,
                                          const DestinationsNommees& noms) {
  return explicite(Vue{infos, aucune_mise_a_jour}, noms, destination);
}

std::optional<json> destination_explicite(const InfosQpdf& infos, const json& destination) {
  // Collects all the document's names on each call. To resolve many destinations, call
  // destinations_nommees once and use the overload that takes the names.
  return destination_explicite(infos, destination, destinations_nommees(infos));
}

std::optional<json> destination_de(const InfosQpdf& infos, const json& objet) {
  // The value comes back unresolved and may be a name; destination_explicite turns it into an
  // array.
  return destination_brute(Vue{infos, aucune_mise_a_jour}, objet);
}

json destination_vers(const json& destination, const std::string& page) {
  json cible = destination.is_array() && !destination.empty() ? destination : json::array({page});
  // Blanks every reference, the old page included, as none of them is valid in the target
  // document. The page is therefore set after the loop. ["5 0 R", "/XYZ", 0, 700, null] sent to
  // "12 0 R" becomes ["12 0 R", "/XYZ", 0, 700, null].
  for (auto& element : cible)
    if (est_reference(element)) element = nullptr;
  cible[0] = page;
  return cible;
}

std::vector<std::string> cles_pieces_jointes(const InfosQpdf& infos) {
  const Vue vue{infos, aucune_mise_a_jour};
  // Keys come in tree order with their "u:" or "b:" prefix, and repeated keys are kept.
  std::vector<std::string> cles;
  const auto catalogue = vue.catalogue();
  if (!catalogue) return cles;
  std::set<std::string> vus;
  parcourir_noms(vue, arbre_de_noms(vue, catalogue->second, "/EmbeddedFiles"), 0, vus,
                 [&](const json& cle, const json&) {
                   if (cle.is_string()) cles.push_back(cle.get<std::string>());
                 });
  return cles;
}

void ajouter_signets(const std::vector<InfosQpdf>& sources, const InfosQpdf& sortie,
                     const std::vector<OriginePage>& origines, json& mises_a_jour) {
  const Vue vue{sortie, mises_a_jour};
  auto catalogue = vue.catalogue();
  if (!catalogue) return;
  Numeros numeros(sortie, mises_a_jour);

  // The outline of the output: its own, or a new one.
  auto& [reference_catalogue, valeur_catalogue] = *catalogue;
  const json* o = membre(valeur_catalogue, "/Outlines");
  json racine = o ? vue.resoudre(*o) : json();
  // Bookmarks name their root by reference in /Parent, so an outline written directly in the
  // catalogue gets an object number too, with its entries kept in `racine`.
  const bool nouvelle = o == nullptr || !est_reference(*o) || !racine.is_object();
  const std::string reference_racine = nouvelle ? numeros.nouveau() : o->get<std::string>();
  if (!racine.is_object()) racine = json::object();
  racine["/Type"] = "/Outlines";

  std::vector<std::string> ajoutes;
  size_t copies = 0;
  // Starts at 1: the bookmarks of source 0 are not copied, and the outline already in the output
  // stays in front.
  for (size_t d = 1; d < sources.size(); ++d) {
    const Vue vue_source{sources[d], aucune_mise_a_jour};
    const auto catalogue_source = vue_source.catalogue();
    if (!catalogue_source) continue;
    const json* os = membre(catalogue_source->second, "/Outlines");
    if (os == nullptr) continue;
    const json racine_source = vue_source.resoudre(*os);
    const json* premier = membre(racine_source, "/First");
    if (premier == nullptr) continue;
    CopieSignets copie{sources[d], vue_source, noms_de(vue_source), sortie, {},
                       numeros, mises_a_jour, {}, copies};
    // emplace keeps the first entry, so when a source page appears at output positions 6 and 9,
    // its bookmarks lead to 6.
    for (size_t i = 0; i < origines.size() && i < sortie.pages.size(); ++i)
      if (origines[i].document == d) copie.pages.emplace(origines[i].page, i);
    for (auto& r : copie.niveau(*premier, reference_racine, 0)) ajoutes.push_back(std::move(r));
  }
  // Leaves before anything is written, so an output that gains no bookmark keeps its catalogue and
  // outline untouched.
  if (ajoutes.empty()) return;
  // One level, from one document to the next.
  for (size_t i = 1; i < ajoutes.size(); ++i) {
    // Within one source this repeats the links that niveau already made; what it adds are the
    // joins between one source and the next.
    mises_a_jour["obj:" + ajoutes[i - 1]]["value"]["/Next"] = ajoutes[i];
    mises_a_jour["obj:" + ajoutes[i]]["value"]["/Prev"] = ajoutes[i - 1];
  }

  std::set<std::string> vus;
  // The last existing bookmark is found by walking /Next, without relying on the root's /Last.
  const auto presents = niveau_signets(vue, racine.value("/First", json()), vus);
  if (!presents.empty()) {
    json dernier = vue.valeur(presents.back());
    dernier["/Next"] = ajoutes.front();
    mises_a_jour["obj:" + presents.back()] = json{{"value", std::move(dernier)}};
    mises_a_jour["obj:" + ajoutes.front()]["value"]["/Prev"] = presents.back();
  }
  racine["/First"] = presents.empty() ? ajoutes.front() : presents.front();
  racine["/Last"] = ajoutes.back();
  // Sums the lines visible at the top level. An open bookmark showing 3 below it, a closed one and
  // an added closed one give 4 + 1 + 1 = 6. The added ones can be read through `vue` because it
  // sees the updates just stored.
  int64_t compte = 0;
  for (const auto& r : presents) compte += visibles(vue.valeur(r));
  for (const auto& r : ajoutes) compte += visibles(vue.valeur(r));
  racine["/Count"] = compte;
  mises_a_jour["obj:" + reference_racine] = json{{"value", std::move(racine)}};
  if (nouvelle) {
    valeur_catalogue["/Outlines"] = reference_racine;
    mises_a_jour["obj:" + reference_catalogue] = json{{"value", std::move(valeur_catalogue)}};
  }
}

void retirer_sans_page(const InfosQpdf& sortie, json& mises_a_jour) {
  const Vue vue{sortie, mises_a_jour};
  const auto catalogue = vue.catalogue();
  if (!catalogue) return;
  // Collected before anything is removed, so a bookmark that leads through a name can still be
  // judged after that name has left the tree.
  const auto noms = noms_de(vue);
  const std::set<std::string> pages(sortie.pages.begin(), sortie.pages.end());
  // A destination whose page is gone: nothing, or an object that is no page of the document.
  const auto sans_page = [&](const json& destination) {
    const auto e = explicite(vue, noms, destination);
    // A destination that cannot be resolved counts as kept: only a page known to be gone justifies
    // a removal. A page given as a number is kept as well.
    if (!e) return false;
    const json& page = (*e)[0];
    return page.is_null() || (est_reference(page) && !pages.contains(page.get<std::string>()));
  };

  // The bookmarks.
  if (const json* o = membre(catalogue->second, "/Outlines"); o && est_reference(*o)) {
    json racine = vue.valeur(o->get<std::string>());
    std::set<std::string> vus;
    const json* premier = membre(racine, "/First");
    auto signets = lire_signets(vue, premier ? *premier : json(), 0, vus, sans_page);
    // With nothing to remove, no bookmark is rewritten and the counts stay as the document had
    // them.
    if (racine.is_object() && !tous_gardes(signets)) {
      auto restants = elaguer(std::move(signets));
      const int64_t compte = ecrire_signets(restants, o->get<std::string>(), mises_a_jour);
      // Removed bookmarks are only unlinked; their objects are not deleted here. When none remain,
      // the root stays, with a /Count of 0 and neither /First nor /Last.
      if (restants.empty()) {
        racine.erase("/First");
        racine.erase("/Last");
      } else {
        racine["/First"] = restants.front().reference;
        racine["/Last"] = restants.back().reference;
      }
      racine["/Count"] = compte;
      mises_a_jour["obj:" + o->get<std::string>()] = json{{"value", std::move(racine)}};
    }
  }

  // The named destinations: the catalogue's /Dests dictionary and the /Names /Dests tree.
  json valeur_catalogue = vue.valeur(catalogue->first);
  Modificateur m{vue, mises_a_jour};
  bool change = false;
  if (valeur_catalogue.contains("/Dests"))
    change |= m.appliquer(valeur_catalogue["/Dests"], [&](json& dests) {
      if (!dests.is_object()) return false;
      // The keys are gathered first because erasing during the loop would invalidate its iterator.
      std::vector<std::string> retires;
      for (const auto& [cle, valeur] : dests.items())
        if (sans_page(valeur)) retires.push_back(cle);
      for (const auto& cle : retires) dests.erase(cle);
      return !retires.empty();
    });
  if (valeur_catalogue.contains("/Names"))
    change |= m.appliquer(valeur_catalogue["/Names"], [&](json& n) {
      if (!n.is_object() || !n.contains("/Dests")) return false;
      // The result climbs one holder at a time: a tree written directly in /Names marks /Names as
      // changed, and a /Names written directly in the catalogue marks the catalogue.
      return m.appliquer(n["/Dests"], [&](json& r) { return elaguer_noms(m, r, 0, sans_page); });
    });
  // True only when something held directly in the catalogue changed; changes behind references
  // were already stored by appliquer.
  if (change)
    mises_a_jour["obj:" + catalogue->first] = json{{"value", std::move(valeur_catalogue)}};
}

}  // namespace vireol
