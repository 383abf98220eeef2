/*
 * Translates a menu described by registry-style keys into the files that Dolphin, Nemo and
 * Nautilus read, and installs or removes them under a data folder. The flat entries first become a
 * tree of roots (any file, folders, one extension) with their items and cascades. Three generators
 * then turn that tree into file contents in memory, without touching the disk. Installing removes
 * the earlier files, builds the new ones and writes them. Removal recognises files by name alone,
 * so the names that the generators give and the names that removal accepts must change together.
 */
#include "menu/gestionnaires.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "plateforme/linux/autostart.hpp"
#include "commun/lecture_ecriture.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// Starts the name of each Dolphin and Nemo file written here, and removal looks for it. Files
// installed under an older prefix would no longer be found after a change.
constexpr std::string_view prefixe = "vireol-menu-";
constexpr std::string_view dossier_dolphin = "kio/servicemenus";
constexpr std::string_view dossier_nemo = "nemo/actions";
constexpr std::string_view dossier_nautilus = "nautilus-python/extensions";
constexpr std::string_view module_nautilus = "vireol_menu";

bool commence(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool finit(std::string_view s, std::string_view f) {
  return s.size() >= f.size() && s.substr(s.size() - f.size()) == f;
}

// The request of a command line "\"X\" <request> \"%1\"", or none when it is not one of X's.
std::optional<std::vector<std::string>> requete_de(std::string_view ligne,
                                                   const std::string& executable) {
  // The trailing space belongs to the prefix and the leading space to the suffix, so the request
  // lies between the two.
  const std::string debut = "\"" + executable + "\" ";
  constexpr std::string_view fin = " \"%1\"";
  // The length test keeps the two parts from sharing one space. With the executable /b, the line
  // "/b" "%1" (quotes included) has 9 characters and passes both text tests, but the parts need 5
  // + 5; the subtraction below would wrap.
  if (!commence(ligne, debut) || !finit(ligne, fin) || ligne.size() < debut.size() + fin.size())
    return std::nullopt;
  std::string_view milieu = ligne.substr(debut.size(), ligne.size() - debut.size() - fin.size());
  std::vector<std::string> mots;
  // Splits at each single space with no quoting, so a request word cannot hold a space, and two
  // spaces in a row give an empty word between them.
  while (!milieu.empty()) {
    auto espace = milieu.find(' ');
    mots.emplace_back(milieu.substr(0, espace));
    milieu = espace == std::string_view::npos ? std::string_view{} : milieu.substr(espace + 1);
  }
  if (mots.empty()) return std::nullopt;
  return mots;
}

// The first value of that name, or null. The pointer leads into the entry and lasts no longer than
// it does.
const std::string* valeur(const EntreeMenu& e, std::string_view nom) {
  for (const auto& v : e.valeurs)
    if (v.nom == nom) return &v.donnee;
  return nullptr;
}

// The MIME type that shared-mime-info gives each extension of the menu (Debian 12). Dolphin's
// service menus select files by type only.
const std::map<std::string, std::string, std::less<>>& types_mime() {
  // Several extensions may share a type (jpg and jpeg, md and markdown); fichiers_dolphin relies
  // on this table to give such a type its menus once. The transparent comparison lets a
  // string_view be looked up without building a string.
  static const std::map<std::string, std::string, std::less<>> t{
      {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"},
      {"webp", "image/webp"}, {"heic", "image/heif"}, {"tiff", "image/tiff"},
      {"tif", "image/tiff"}, {"svg", "image/svg+xml"}, {"avif", "image/avif"},
      {"bmp", "image/bmp"}, {"gif", "image/gif"}, {"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"},
      {"wav", "audio/x-wav"}, {"flac", "audio/flac"}, {"ogg", "audio/ogg"},
      {"opus", "audio/x-opus+ogg"}, {"aiff", "audio/x-aiff"}, {"aif", "audio/x-aiff"},
      {"wma", "audio/x-ms-wma"}, {"mp4", "video/mp4"}, {"mov", "video/quicktime"},
      {"mkv", "video/x-matroska"}, {"webm", "video/webm"}, {"avi", "video/x-msvideo"},
      {"wmv", "video/x-ms-wmv"}, {"srt", "application/x-subrip"}, {"vtt", "text/vtt"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"pages", "application/vnd.apple.pages"}, {"md", "text/markdown"},
      {"markdown", "text/markdown"}, {"rtf", "application/rtf"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"xls", "application/vnd.ms-excel"}, {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {"csv", "text/csv"}, {"tsv", "text/tab-separated-values"}, {"zip", "application/zip"},
      {"tar", "application/x-tar"}, {"gz", "application/gzip"}, {"tgz", "application/x-compressed-tar"},
      {"rar", "application/vnd.rar"}, {"pdf", "application/pdf"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"epub", "application/epub+zip"}, {"txt", "text/plain"},
  };
  return t;
}

// The types of that table that shared-mime-info derives from another type (sub-class-of).
const std::map<std::string, std::string, std::less<>>& types_parents() {
  // One parent for each type, and chains are followed by derive_de: image/svg+xml leads to
  // application/xml, then to text/plain. A new row must not close a loop, or that walk would not
  // end.
  static const std::map<std::string, std::string, std::less<>> t{
      {"image/svg+xml", "application/xml"}, {"application/xml", "text/plain"},
      {"application/x-subrip", "text/plain"}, {"text/vtt", "text/plain"},
      {"text/markdown", "text/plain"}, {"application/rtf", "text/plain"},
      {"text/csv", "text/plain"}, {"text/tab-separated-values", "text/plain"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "application/zip"},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "application/zip"},
      {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "application/zip"},
      {"application/vnd.oasis.opendocument.spreadsheet", "application/zip"},
      {"application/vnd.apple.pages", "application/zip"}, {"application/epub+zip", "application/zip"},
      {"application/x-compressed-tar", "application/gzip"}, {"audio/x-opus+ogg", "audio/ogg"},
  };
  return t;
}

// Key-file string escapes: what GLib's key-file reader undoes.
std::string echapper_cle(std::string_view s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // The backslash is doubled along with the other escapes in a single pass, so the backslashes
    // added here are not escaped again. Only a space in first place needs its escape, because the
    // reader strips blanks after the "=".
    if (c == '\\') r += "\\\\";
    else if (c == '\n') r += "\\n";
    else if (c == '\t') r += "\\t";
    else if (c == '\r') r += "\\r";
    else if (c == ' ' && i == 0) r += "\\s";
    else r += c;
  }
  return r;
}

// Nemo also reads its "%" codes in a title: a literal one is "%%".
std::string pourcents_nemo(std::string_view s) {
  std::string r;
  for (char c : s) r += c == '%' ? std::string("%%") : std::string(1, c);
  return r;
}

std::vector<std::string> argv_de(const std::string& executable, const ArticleMenu& a) {
  // The program comes first, then the request words; the selected paths are not here, as each file
  // manager adds them in its own way.
  std::vector<std::string> argv{executable};
  argv.insert(argv.end(), a.requete.begin(), a.requete.end());
  return argv;
}

std::string trois_chiffres(size_t n) {
  std::string s = std::to_string(n);
  // 7 gives "007", so names sort in menu order up to 999. From 1000 on the number is left as it
  // is.
  return std::string(s.size() < 3 ? 3 - s.size() : 0, '0') + s;
}

// One leaf of the tree with the path of titles leading to it.
struct Feuille {
  // The titles are a copy, but the article is a pointer into the tree, which must stay alive and
  // unchanged while leaves are in use.
  std::vector<std::string> titres;
  const ArticleMenu* article;
};

void feuilles(const std::vector<ArticleMenu>& articles, std::vector<std::string> titres,
              std::vector<Feuille>& sortie) {
  for (const auto& a : articles) {
    // Each branch extends its own copy of the path, so siblings do not see each other's titles.
    // The walk goes depth first and keeps menu order.
    auto t = titres;
    t.push_back(a.titre);
    if (a.enfants.empty())
      sortie.push_back({t, &a});
    else
      feuilles(a.enfants, t, sortie);
  }
}

std::string joindre(const std::vector<std::string>& v, std::string_view sep) {
  std::string r;
  for (size_t i = 0; i < v.size(); ++i) r += (i ? std::string(sep) : "") + v[i];
  return r;
}

nlohmann::ordered_json json_articles(const std::vector<ArticleMenu>& articles) {
  auto liste = nlohmann::ordered_json::array();
  for (const auto& a : articles) {
    nlohmann::ordered_json o;
    // The Nautilus script reads these keys by name and takes the presence of "enfants" as the mark
    // of a cascade, so an item gets either that key or "requete", never both.
    o["titre"] = a.titre;
    if (a.enfants.empty())
      o["requete"] = a.requete;
    else
      o["enfants"] = json_articles(a.enfants);
    liste.push_back(std::move(o));
  }
  return liste;
}

// The extension of Nautilus (nautilus-python 4, Nautilus 43).
constexpr std::string_view texte_nautilus = R"PY(# The "Vireol" submenu of the file manager, written by "vireol --inscrire-menu" beside the
# menu it shows (vireol_menu.json); "vireol --desinscrire-menu" removes both. The program is
# started with an argument vector, never through a shell.
import json
import os
import subprocess

DONNEES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vireol_menu.json")


def lire_arbre(chemin=DONNEES):
    with open(chemin, encoding="utf-8") as f:
        return json.load(f)


def extension(chemin):
    nom = os.path.basename(chemin.rstrip("/"))
    point = nom.rfind(".")
    return nom[point + 1:].lower() if point >= 0 else ""


def racine_pour(arbre, chemins, est_dossier=os.path.isdir):
    """The root that the selection shows: folders, one handled extension, or any file."""
    par_portee = {}
    for r in arbre["racines"]:
        cle = r["extension"] if r["portee"] == "extension" else r["portee"]
        par_portee.setdefault(cle, r)
    dossiers = [est_dossier(c) for c in chemins]
    if all(dossiers):
        return par_portee.get("dossiers")
    if any(dossiers):
        return None
    extensions = {extension(c) for c in chemins}
    if len(extensions) == 1:
        seule = extensions.pop()
        if seule in par_portee:
            return par_portee[seule]
    return par_portee.get("fichiers")


def menu_pour(arbre, chemins, est_dossier=os.path.isdir):
    """The items of the submenu for these paths: (title, argv) for an item, (title, [items])
    for a cascade; empty when nothing applies."""
    if not chemins:
        return []
    racine = racine_pour(arbre, chemins, est_dossier)
    if racine is None:
        return []

    def construire(articles):
        sortie = []
        for a in articles:
            if "enfants" in a:
                sortie.append((a["titre"], construire(a["enfants"])))
            else:
                sortie.append((a["titre"], [arbre["programme"]] + a["requete"] + list(chemins)))
        return sortie

    return construire(racine["articles"])


def lancer(argv):
    subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, start_new_session=True)


try:
    import gi

    gi.require_version("Nautilus", "4.0")
    from gi.repository import GObject, Nautilus
except (ImportError, ValueError):
    Nautilus = None

if Nautilus is not None:

    class MenuVireol(GObject.GObject, Nautilus.MenuProvider):
        def _remplir(self, menu, articles, nom):
            for i, (titre, contenu) in enumerate(articles):
                item = Nautilus.MenuItem(name="%s-%d" % (nom, i), label=titre)
                if contenu and isinstance(contenu[0], tuple):
                    sous = Nautilus.Menu()
                    item.set_submenu(sous)
                    self._remplir(sous, contenu, "%s-%d" % (nom, i))
                else:
                    item.connect("activate", lambda _item, argv=contenu: lancer(argv))
                menu.append_item(item)

        def get_file_items(self, *arguments):
            chemins = []
            for f in arguments[-1]:
                emplacement = f.get_location()
                chemin = emplacement.get_path() if emplacement is not None else None
                if not chemin:
                    return []
                chemins.append(chemin)
            try:
                articles = menu_pour(lire_arbre(), chemins)
            except (OSError, ValueError, KeyError):
                return []
            if not articles:
                return []
            haut = Nautilus.MenuItem(name="Vireol::menu", label="Vireol")
            sous = Nautilus.Menu()
            haut.set_submenu(sous)
            self._remplir(sous, articles, "Vireol::article")
            return [haut]
)PY";

// Whether the name is one of ours in that folder.
bool nom_possede(std::string_view dossier, std::string_view nom) {
  // Files that others put in these shared folders must not match. For Dolphin and Nemo both the
  // prefix and the ending are required; for Nautilus only the two exact names are ours.
  if (dossier == dossier_dolphin) return commence(nom, prefixe) && finit(nom, ".desktop");
  if (dossier == dossier_nemo) return commence(nom, prefixe) && finit(nom, ".nemo_action");
  return nom == "vireol_menu.py" || nom == "vireol_menu.json";
}

}  // namespace

// Builds the tree in one pass, so order matters: a root must come before its items, and an item
// before its children and its command. An entry whose parent has not been met is dropped without
// an error, and so is all that hangs below it.
std::vector<RacineMenu> arbre_menu(const std::vector<EntreeMenu>& entrees,
                                   const std::string& executable) {
  std::vector<RacineMenu> racines;
  // Each item by its key; the cascades by their "...\shell" prefix.
  struct Place {
    // Positions and not pointers: adding a root or an item can move the vectors' storage, which
    // would leave pointers dangling.
    size_t racine;
    std::vector<size_t> chemin;  // positions down the tree
  };
  std::map<std::string, Place, std::less<>> places;
  auto article_en = [&](const Place& p) -> ArticleMenu& {
    // The path must not be empty, as a root is not an item and the result would be a null
    // dereference. Both callers test this first. The reference returned lasts only until the next
    // insertion in a list on its path.
    auto* liste = &racines[p.racine].articles;
    ArticleMenu* a = nullptr;
    for (size_t i : p.chemin) {
      a = &(*liste)[i];
      liste = &a->enfants;
    }
    return *a;
  };
  for (const auto& e : entrees) {
    const std::string& cle = e.cle;
    // Tested before the other shapes, since a root key also contains "\shell\" and would otherwise
    // be taken for an item without a parent.
    if (finit(cle, "\\shell\\Vireol")) {
      RacineMenu r;
      if (cle == "*\\shell\\Vireol") {
        r.portee = PorteeMenu::Fichiers;
      } else if (cle == "Directory\\shell\\Vireol") {
        r.portee = PorteeMenu::Dossiers;
      } else if (commence(cle, "SystemFileAssociations\\.")) {
        r.portee = PorteeMenu::Extension;
        // 24 is the length of "SystemFileAssociations\." and 13 that of "\shell\Vireol". For the
        // extension png the key has 40 characters, and 40 - 24 - 13 = 3 are kept, from position
        // 24.
        r.extension = cle.substr(24, cle.size() - 24 - 13);
      } else {
        // A root of some other kind is not recorded, so its items find no parent and are skipped
        // as well.
        continue;
      }
      racines.push_back(std::move(r));
      // An empty path stands for the root itself; items add their position to it.
      places[cle] = Place{racines.size() - 1, {}};
      continue;
    }
    if (finit(cle, "\\command")) {
      // Removes the 8 characters of "\command" to get the key of the item that the command belongs
      // to.
      auto p = places.find(std::string_view(cle).substr(0, cle.size() - 8));
      const std::string* ligne = valeur(e, "");
      // The command line is the value with the empty name. A command placed directly under a root
      // has no item to receive it.
      if (p == places.end() || p->second.chemin.empty() || !ligne) continue;
      // A line that does not start our executable leaves the item with an empty request.
      if (auto requete = requete_de(*ligne, executable)) article_en(p->second).requete = *requete;
      continue;
    }
    // The last "\shell\" separates an item from its parent: "*\shell\Vireol\shell\a\shell\b" is
    // the child b of "*\shell\Vireol\shell\a".
    auto shell = cle.rfind("\\shell\\");
    if (shell == std::string::npos) continue;
    auto parent = places.find(std::string_view(cle).substr(0, shell));
    const std::string* titre = valeur(e, "MUIVerb");
    if (parent == places.end() || !titre) continue;
    // A copy, because the item's own place is the parent's path with one more position.
    Place p = parent->second;
    auto& liste = p.chemin.empty() ? racines[p.racine].articles : article_en(p).enfants;
    liste.push_back(ArticleMenu{*titre, {}, {}});
    // Items are only ever appended, so a position once recorded stays right.
    p.chemin.push_back(liste.size() - 1);
    places[cle] = p;
  }
  return racines;
}

bool derive_de(std::string_view type, std::string_view parent) {
  // Climbs one parent at a time, so indirect parents count: image/svg+xml derives from text/plain
  // through application/xml. A type is not counted as derived from itself.
  for (auto p = types_parents().find(type); p != types_parents().end();
       p = types_parents().find(p->second))
    if (p->second == parent) return true;
  return false;
}

std::optional<std::string> type_mime(std::string_view extension) {
  // The lookup is case-sensitive and takes the extension without its dot.
  auto t = types_mime().find(extension);
  if (t == types_mime().end()) return std::nullopt;
  return t->second;
}

std::string exec_entree_bureau(const std::vector<std::string>& argv) {
  // "%F" is added after the quoted arguments and not passed among them: it must stay a field code,
  // which the file manager replaces with all the selected paths.
  return ligne_exec(argv) + " %F";
}

std::string exec_nemo(const std::vector<std::string>& argv) {
  // Nemo reads Exec as a key-file string, puts "%%" back to "%" and the quoted paths in place of
  // "%F", then splits the line as GLib splits a shell line: the desktop-entry quoting fits.
  return ligne_exec(argv) + " %F";
}

// Makes one file for the plain items of all the roots together, then one file for each cascade of
// each MIME type. Cascades are taken from the extension roots only.
std::vector<FichierMenu> fichiers_dolphin(const std::vector<RacineMenu>& arbre,
                                          const std::string& executable) {
  std::vector<FichierMenu> fichiers;
  // Builds one service menu whose actions are the given articles, one level deep: their own
  // children are not walked. The identifiers in "Actions=" must match the section headers, so both
  // come from the same string, "vireol001" for the first article.
  auto fichier = [&](const std::string& nom, const std::string& types, const std::string& exclus,
                     const std::string& sous_menu, const std::vector<ArticleMenu>& articles) {
    std::string actions, corps;
    for (size_t i = 0; i < articles.size(); ++i) {
      std::string id = "vireol" + trois_chiffres(i + 1);
      actions += id + ";";
      corps += "\n[Desktop Action " + id + "]\nName=" + echapper_cle(articles[i].titre) +
               "\nExec=" + exec_entree_bureau(argv_de(executable, articles[i])) + "\n";
    }
    // The mode is 0755, unlike the other generators' 0644, because KDE wants service menus in a
    // user's folder to be executable. The exclusion line is left out when there is nothing to
    // exclude.
    fichiers.push_back(FichierMenu{
        fs::path(dossier_dolphin) / (std::string(prefixe) + nom + ".desktop"),
        "[Desktop Entry]\nType=Service\nName=Vireol\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
        "MimeType=" + types + "\n" +
            (exclus.empty() ? "" : "ExcludeServiceTypes=" + exclus + "\n") +
            "X-KDE-Submenu=" + echapper_cle(sous_menu) + "\nActions=" +
            actions + "\n" + corps,
        0755});
  };
  // The items at the top of each root, once: "Ouvrir la roue" is the same for every root.
  std::vector<ArticleMenu> hauts;
  // Items count as the same when their requests are equal, whatever their titles; the first title
  // met is kept.
  std::set<std::vector<std::string>> vus;
  for (const auto& r : arbre)
    for (const auto& a : r.articles)
      if (a.enfants.empty() && vus.insert(a.requete).second) hauts.push_back(a);
  // Every file ("application/octet-stream" is any file to Dolphin) and every folder.
  if (!hauts.empty())
    fichier("vireol", "application/octet-stream;inode/directory;", "", "Vireol", hauts);
  // The cascades of each type, from the first extension of that type. Dolphin also shows a type's
  // menu on the types derived from it (the txt menu on a csv file): those that have a menu of
  // their own are left out of it.
  std::set<std::string> types_menus;
  // Gathered in full before any file is made, since a type's exclusions may name types whose roots
  // come later in the tree.
  for (const auto& r : arbre)
    if (auto t = types_mime().find(r.extension);
        r.portee == PorteeMenu::Extension && t != types_mime().end())
      types_menus.insert(t->second);
  std::set<std::string> types_vus;
  for (const auto& r : arbre) {
    if (r.portee != PorteeMenu::Extension) continue;
    auto type = types_mime().find(r.extension);
    // An unknown extension gets no cascade here. When jpg and jpeg both have roots, only the first
    // is used, as both are image/jpeg and the menu would otherwise appear twice.
    if (type == types_mime().end() || !types_vus.insert(type->second).second) continue;
    std::string exclus;
    // With menus for txt, csv and svg, the text/plain menu excludes "image/svg+xml,text/csv": svg
    // is found through application/xml, and the set gives alphabetical order.
    for (const auto& autre : types_menus)
      if (autre != type->second && derive_de(autre, type->second))
        exclus += (exclus.empty() ? "" : ",") + autre;
    // The number is the position among all the items of the root, so a plain item before a cascade
    // leaves a gap: a cascade in second place makes "jpg-002".
    for (size_t i = 0; i < r.articles.size(); ++i)
      if (!r.articles[i].enfants.empty())
        fichier(r.extension + "-" + trois_chiffres(i + 1), type->second + ";", exclus,
                "Vireol › " + r.articles[i].titre, r.articles[i].enfants);
  }
  return fichiers;
}

// Flattens the tree: each leaf becomes an action of its own, with its path of titles as its name.
std::vector<FichierMenu> fichiers_nemo(const std::vector<RacineMenu>& arbre,
                                       const std::string& executable) {
  // One action per distinct item, with every root it belongs to, in the order first met.
  struct Action {
    std::vector<std::string> titres;
    // Points into the tree received as parameter, which outlives the list of actions.
    const ArticleMenu* article;
    bool fichiers = false, dossiers = false;
    std::vector<std::string> extensions;
  };
  std::vector<Action> actions;
  for (const auto& r : arbre) {
    std::vector<Feuille> liste;
    feuilles(r.articles, {}, liste);
    for (const auto& f : liste) {
      // Titles and request must both match. The same request under two different cascades stays
      // two actions, because their displayed names differ.
      auto a = std::find_if(actions.begin(), actions.end(), [&](const Action& x) {
        return x.titres == f.titres && x.article->requete == f.article->requete;
      });
      if (a == actions.end()) {
        actions.push_back({f.titres, f.article, false, false, {}});
        // Adding to the vector may have invalidated the iterator, so it is taken again from the
        // end.
        a = std::prev(actions.end());
      }
      // A merged action gathers the scopes of all its roots; the filter below is drawn from them
      // once every root has been seen.
      if (r.portee == PorteeMenu::Fichiers) a->fichiers = true;
      if (r.portee == PorteeMenu::Dossiers) a->dossiers = true;
      if (r.portee == PorteeMenu::Extension) a->extensions.push_back(r.extension);
    }
  }
  std::vector<FichierMenu> fichiers;
  for (size_t i = 0; i < actions.size(); ++i) {
    const auto& a = actions[i];
    const std::string exec = exec_nemo(argv_de(executable, *a.article));
    // Nemo cannot leave out the extensions that have their own root: an item of every file
    // shows for every file, which the per-extension roots hold too.
    std::string filtre;
    // An item of the any-file root ignores its list of extensions, which "nodirs" already covers.
    // An item of jpg, png and folders gets ".jpg;.png;dir;".
    if (a.fichiers)
      filtre = "nodirs;";
    else
      for (const auto& e : a.extensions) filtre += "." + e + ";";
    if (a.dossiers) filtre += "dir;";
    // The number comes from the order of first meeting, so adding an item to the menu can rename
    // the files after it. The installer clears the old files first, which keeps leftovers from
    // showing beside the new ones.
    fichiers.push_back(FichierMenu{
        fs::path(dossier_nemo) / (std::string(prefixe) + trois_chiffres(i + 1) + ".nemo_action"),
        "[Nemo Action]\nActive=true\nName=" + pourcents_nemo(echapper_cle(joindre(
            [&] {
              // Works on a copy, so that the name shown starts with the program's name while the
              // action's own titles stay as they are.
              auto t = a.titres;
              t.insert(t.begin(), "Vireol");
              return t;
            }(),
            " › "))) +
            "\nComment=Vireol\nExec=" + exec + "\nQuote=double\nSelection=notnone\nExtensions=" +
            filtre + "\n",
        0644});
  }
  return fichiers;
}

// Returns the menu as JSON and the script that reads it. Unlike the other two generators, it gives
// its files even for an empty tree; the script then shows nothing.
std::vector<FichierMenu> fichiers_nautilus(const std::vector<RacineMenu>& arbre,
                                           const std::string& executable) {
  nlohmann::ordered_json j;
  j["programme"] = executable;
  j["racines"] = nlohmann::ordered_json::array();
  for (const auto& r : arbre) {
    nlohmann::ordered_json o;
    // The script compares these exact words. It keeps the first root of each scope or extension,
    // and lowers a file's extension before looking it up, so an extension holding capitals would
    // not be found.
    o["portee"] = r.portee == PorteeMenu::Fichiers   ? "fichiers"
                  : r.portee == PorteeMenu::Dossiers ? "dossiers"
                                                     : "extension";
    o["extension"] = r.extension;
    o["articles"] = json_articles(r.articles);
    j["racines"].push_back(std::move(o));
  }
  fs::path dossier(dossier_nautilus);
  // The two files go in the same folder because the script looks for the JSON beside itself.
  // Invalid UTF-8 in a title is replaced when the JSON is written; the library's default would
  // throw an exception.
  return {
      FichierMenu{dossier / (std::string(module_nautilus) + ".json"),
                  j.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", 0644},
      FichierMenu{dossier / (std::string(module_nautilus) + ".py"), std::string(texte_nautilus),
                  0644},
  };
}

ResultatVide desinscrire_gestionnaires(const fs::path& donnees) {
  // The first failure is remembered and the work goes on, so that one stubborn file does not keep
  // the others in place.
  std::optional<Erreur> premiere;
  for (std::string_view dossier : {dossier_dolphin, dossier_nemo, dossier_nautilus}) {
    std::error_code ec;
    fs::directory_iterator it(donnees / dossier, ec);
    // A folder that cannot be opened is passed over without an error; that is the usual case for a
    // file manager that is not installed.
    if (ec) continue;
    // Names are collected first and removed after the walk, since the standard does not say
    // whether an open iterator sees changes made to its folder.
    std::vector<fs::path> a_effacer;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (nom_possede(dossier, it->path().filename().string())) a_effacer.push_back(it->path());
    }
    // What Python compiled of the extension goes with it.
    if (dossier == dossier_nautilus) {
      // If there is no cache folder the error code is set and the loop does not run. The prefix
      // with its dot takes compiled files of any Python version, such as
      // "vireol_menu.cpython-311.pyc".
      fs::directory_iterator cache(donnees / dossier / "__pycache__", ec);
      for (; !ec && cache != fs::directory_iterator(); cache.increment(ec))
        if (commence(cache->path().filename().string(), "vireol_menu."))
          a_effacer.push_back(cache->path());
    }
    for (const auto& f : a_effacer) {
      std::error_code e;
      fs::remove(f, e);
      if (e && !premiere) premiere = Erreur::io(e);
    }
    if (dossier == dossier_nautilus) {
      std::error_code e;
      fs::remove(donnees / dossier / "__pycache__", e);  // only when nothing else is left in it
    }
  }
  if (premiere) return echec(*premiere);
  return {};
}

ResultatVide inscrire_gestionnaires(const fs::path& donnees, const std::vector<EntreeMenu>& entrees,
                                    const std::string& executable) {
  // Goes first because the names depend on the menu: a shorter menu would otherwise leave the
  // higher-numbered files of the previous one. If the removal fails, nothing new is written.
  ESSAYER_VIDE(desinscrire_gestionnaires(donnees));
  auto arbre = arbre_menu(entrees, executable);
  std::vector<FichierMenu> tous;
  // All the contents are ready before the first write. The lists hold paths relative to the data
  // folder, which is added below.
  for (auto&& liste : {fichiers_dolphin(arbre, executable), fichiers_nemo(arbre, executable),
                       fichiers_nautilus(arbre, executable)})
    tous.insert(tous.end(), liste.begin(), liste.end());
  for (const auto& f : tous) {
    fs::path chemin = donnees / f.chemin;
    std::error_code ec;
    fs::create_directories(chemin.parent_path(), ec);
    if (ec) return echec(Erreur::io(ec));
    // Stops at the first failure and leaves the files already written where they are; the next
    // installation or removal finds them by name.
    if (auto r = remplacer_fichier(chemin, f.contenu, f.mode); !r)
      return echec(Erreur::io_errno(r.erreur()));
  }
  return {};
}

}  // namespace vireol
