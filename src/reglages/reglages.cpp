/*
 * Turns the settings record into JSON text and back, and keeps one copy of it in force for the
 * process. Reading goes from the bounded bytes of the file through strict JSON, decoding against a
 * schema and validation; when one of these fails, the load gives the defaults. Saving validates
 * first, sets aside a file that does not load, replaces the file, aligns the start-at-login entry,
 * then updates the cache and sends an event. The cache's copy and its save counter share one
 * mutex, so a slow first load cannot overwrite a newer save.
 */
#include "reglages/reglages.hpp"

#include "lancement/lanceur.hpp"

#include <array>
#include <cerrno>
#include <climits>
#include <mutex>
#include <set>
#include <vector>

#include "commun/lecture_ecriture.hpp"
#include "commun/touches.hpp"
#include "plateforme/linux/dossiers_xdg.hpp"

namespace vireol {

namespace {

namespace fs = std::filesystem;
using options::Json;
using options::Lecture;

// Far more than any settings file holds.
constexpr size_t taille_max_reglages = size_t{1} << 20;

// Names stand in the order of the enumerators, since nom_de uses the enumerator's number as the
// index: Touche::alt is 2, which gives "alt". Reordering a table or its enum alone would change
// the meaning of files already saved.
constexpr std::array<std::string_view, 4> noms_touche{"espace", "maj", "alt", "ctrl"};
constexpr std::array<std::string_view, 2> noms_terminal{"wt", "powershell"};
constexpr std::array<std::string_view, 2> noms_compression{"equilibre", "fort"};
constexpr std::array<std::string_view, 2> noms_epub{"texte", "pages"};

template <typename E, size_t N>
std::string_view nom_de(E e, const std::array<std::string_view, N>& noms) {
  // The index is not checked, so the value must be one of the enumerators that the table covers.
  return noms[static_cast<size_t>(e)];
}

template <typename E, size_t N>
auto lecteur(const std::array<std::string_view, N>& noms) {
  // The lambda keeps a reference to the table, which must outlive it; the tables passed here are
  // constants that last as long as the program.
  return [&noms](const Json& v) -> Lecture<E> { return options::enumeration_parmi<E>(v, noms); };
}

const options::Schema<Reglages>& schema() {
  using options::champ;
  // Built once, at the first call. The keys must match those written by encoder_reglages: a key
  // renamed on one side only would be skipped on reading, and its field would quietly take the
  // default.
  static const options::Schema<Reglages> s{
      "struct Reglages",
      {
          champ("touche_roue", &Reglages::touche_roue, &options::lire_texte),
          champ("touches_directes", &Reglages::touches_directes, &options::lire_booleen),
          champ("touche_conversions", &Reglages::touche_conversions, lecteur<Touche>(noms_touche)),
          champ("touche_outils", &Reglages::touche_outils, lecteur<Touche>(noms_touche)),
          champ("touche_actions", &Reglages::touche_actions, lecteur<Touche>(noms_touche)),
          champ("raccourci_clavier", &Reglages::raccourci_clavier, &options::lire_texte),
          champ("son", &Reglages::son, &options::lire_booleen),
          champ("demarrage", &Reglages::demarrage, &options::lire_booleen),
          champ("terminal", &Reglages::terminal, lecteur<Terminal>(noms_terminal)),
          champ("compression", &Reglages::compression, lecteur<Compression>(noms_compression)),
          champ("epub_pdf", &Reglages::epub_pdf, lecteur<EpubPdf>(noms_epub)),
      },
      reglages_par_defaut()};
  return s;
}

// Strict reading of the file: a key given twice anywhere fails (the usual reading keeps the
// last one), as does anything but white space after the value or invalid UTF-8.
std::optional<Json> json_strict(std::string_view octets) {
  // One set of keys for each object still open, so a key may come back in another object but not
  // in the same one: {"a":{"b":1},"b":2} passes, {"a":1,"a":2} does not.
  std::vector<std::set<std::string>> cles;
  bool double_cle = false;
  Json::parser_callback_t rappel = [&](int, Json::parse_event_t evenement, Json& valeur) {
    switch (evenement) {
      case Json::parse_event_t::object_start: cles.emplace_back(); break;
      case Json::parse_event_t::object_end: cles.pop_back(); break;
      case Json::parse_event_t::key:
        if (!cles.empty() && !cles.back().insert(valeur.get<std::string>()).second)
          double_cle = true;
        break;
      default: break;
    }
    // A repeated key is noted in double_cle instead of being refused by returning false, which
    // would only drop that entry and let the parsing go on.
    return true;
  };
  // The last argument turns exceptions off: a syntax error gives a discarded value, tested just
  // below.
  Json v = Json::parse(octets.begin(), octets.end(), rappel, false);
  if (v.is_discarded() || double_cle) return std::nullopt;
  return v;
}

// Keeps a file that does not load under "<name>.illisible" before a save replaces it (one too
// large to be settings is moved there whole). Something other than a file there (a FIFO, a
// device) holds no settings, and a link's target is never replaced: nothing to keep.
int garder_illisible(const fs::path& chemin) {
  fs::path copie = chemin;
  copie += ".illisible";
  auto octets = lire_fichier_borne(chemin, taille_max_reglages);
  if (!octets) {
    const int e = octets.erreur();
    if (e == EFBIG) return ::rename(chemin.c_str(), copie.c_str()) == 0 ? 0 : errno;
    // Zero lets ecrire_fichier_reglages go on and replace the file. Another value is an errno that
    // stops the save, so a file that could not be read, for lack of permission for instance, is
    // not overwritten without a copy.
    return e == ENOENT || e == EINVAL || e == ELOOP ? 0 : e;
  }
  if (analyser_fichier_reglages(octets.valeur())) return 0;
  // For reglages.json this gives reglages.json.illisible.vireol-tmp, in the same folder as the
  // copy because a rename cannot cross file systems.
  fs::path temporaire = chemin;
  temporaire += ".illisible.vireol-tmp";
  auto r = remplacer_fichier(copie, octets.valeur(), 0600, temporaire);
  return r ? 0 : r.erreur();
}

}  // namespace

// Sets only the two texts; the other fields come from the initialisers in the struct. A bare
// Reglages has an empty shortcut, which valider_reglages refuses.
Reglages reglages_par_defaut() {
  Reglages r;
  r.touche_roue = "alt";
  r.raccourci_clavier = "Ctrl+Alt+W";
  return r;
}

fs::path chemin_reglages() { return dossier_configuration_xdg() / "Vireol" / "reglages.json"; }


nlohmann::ordered_json encoder_reglages(const Reglages& r) {
  return nlohmann::ordered_json{
      {"touche_roue", r.touche_roue},
      {"touches_directes", r.touches_directes},
      {"touche_conversions", nom_de(r.touche_conversions, noms_touche)},
      {"touche_outils", nom_de(r.touche_outils, noms_touche)},
      {"touche_actions", nom_de(r.touche_actions, noms_touche)},
      {"raccourci_clavier", r.raccourci_clavier},
      {"son", r.son},
      {"demarrage", r.demarrage},
      {"terminal", nom_de(r.terminal, noms_terminal)},
      {"compression", nom_de(r.compression, noms_compression)},
      {"epub_pdf", nom_de(r.epub_pdf, noms_epub)},
  };
}

Lecture<Reglages> decoder_reglages(const Json& v) {
  if (!v.is_object()) return echec(options::type_invalide(v, schema().nom));
  return options::decoder_objet(schema(), v);
}

// Both lire_fichier_reglages and garder_illisible rely on this test, so a file that fails it loads
// as the defaults and is set aside at the next save.
std::optional<Reglages> analyser_fichier_reglages(std::string_view octets) {
  auto v = json_strict(octets);
  if (!v) return std::nullopt;
  auto r = decoder_reglages(*v);
  if (!r.ok() || !valider_reglages(r.valeur()).ok()) return std::nullopt;
  return std::move(r).valeur();
}

Resultat<void, std::string> valider_reglages(const Reglages& r) {
  // Only the three wheel keys are compared with one another. touche_roue is left out, so "alt" may
  // open the wheel while touche_outils is also alt, as in the defaults.
  if (r.touche_conversions == r.touche_outils || r.touche_conversions == r.touche_actions ||
      r.touche_outils == r.touche_actions)
    return echec(std::string("chaque roue demande une touche différente"));
  if (!touches::code_touche_roue(r.touche_roue))
    return echec(std::string("cette touche ne peut pas ouvrir la roue"));
  if (touches::sans_blancs_unicode(r.raccourci_clavier).empty())
    return echec(std::string("le raccourci du mode clavier est vide"));
  return {};
}

Reglages lire_fichier_reglages(const fs::path& chemin) {
  // Never waits (a FIFO put in its place), never follows a link, never reads a huge file.
  auto octets = lire_fichier_borne(chemin, taille_max_reglages);
  if (!octets) return reglages_par_defaut();
  return analyser_fichier_reglages(octets.valeur()).value_or(reglages_par_defaut());
}

std::string texte_fichier_reglages(const Reglages& r) {
  // The false keeps UTF-8 characters unescaped. The replace handler puts U+FFFD in place of
  // invalid bytes, where the default handler would throw.
  return encoder_reglages(r).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ResultatVide ecrire_fichier_reglages(const fs::path& chemin, const Reglages& r) {
  if (auto v = valider_reglages(r); !v.ok()) return echec(Erreur::io(v.erreur()));
  std::error_code ec;
  fs::create_directories(chemin.parent_path(), ec);
  if (ec) return echec(Erreur::io(ec));
  // Has to come before the replacement, after which the former bytes would be gone.
  if (int code = garder_illisible(chemin)) return echec(Erreur::io_errno(code));
  fs::path temporaire = chemin;
  temporaire += ".vireol-tmp";
  if (auto e = remplacer_fichier(chemin, texte_fichier_reglages(r), 0600, temporaire); !e)
    return echec(Erreur::io_errno(e.erreur()));
  return {};
}

LieuReglages lieu_reglages() {
  LieuReglages l{chemin_reglages(), lieu_demarrage(), {}, {}};
  // The command the session starts: `vireol`, not the full program it runs.
  l.executable = []() -> ResultatV<fs::path> {
    fs::path p = chemin_commande();
    if (p.empty()) return echec(Erreur::io("/proc/self/exe illisible"));
    return p;
  };
  return l;
}

Reglages CacheReglages::charger(const LieuReglages& lieu) {
  uint64_t generation = 0;
  {
    std::shared_lock lecture(verrou_);
    if (en_vigueur_) return *en_vigueur_;
    // Read under the same lock as en_vigueur_, then compared after the file is read without a
    // lock: a save in between raises the counter, and this reading is then not stored.
    generation = generation_;
  }
  Reglages r = lire_fichier_reglages(lieu.fichier);
  // The start-at-login entry itself decides, whatever the file says.
  r.demarrage = lire_demarrage(lieu.demarrage, VALEUR_DEMARRAGE).has_value();
  if (lieu.avant_stockage) lieu.avant_stockage();
  std::unique_lock ecriture(verrou_);
  // A save or another load got there first: theirs is as new or newer than this reading.
  if (en_vigueur_ || generation_ != generation) return en_vigueur_.value_or(r);
  en_vigueur_ = r;
  return r;
}

ResultatV<Reglages> CacheReglages::ecrire(const LieuReglages& lieu, const Reglages& r,
                                          const Emetteur& emetteur) {
  // The file comes first, the cache last. If the start-at-login step fails, the file already holds
  // the new record while the settings in force remain the former ones.
  ESSAYER_VIDE(ecrire_fichier_reglages(lieu.fichier, r));
  const bool inscrit = lire_demarrage(lieu.demarrage, VALEUR_DEMARRAGE).has_value();
  if (inscrit != r.demarrage) {
    if (r.demarrage) {
      fs::path exe = ESSAYER(lieu.executable());
      // Quoted so that a space in the path does not split the command.
      ESSAYER_VIDE(inscrire_demarrage(lieu.demarrage, VALEUR_DEMARRAGE,
                                      "\"" + exe.string() + "\""));
    } else {
      ESSAYER_VIDE(effacer_demarrage(lieu.demarrage, VALEUR_DEMARRAGE));
    }
  }
  {
    std::unique_lock ecriture(verrou_);
    en_vigueur_ = r;
    ++generation_;
  }
  // Sent after the lock is released, so a receiver that loads the settings in response does not
  // block on it. The result is ignored because the save is already done.
  if (emetteur.tous) (void)emetteur.tous(std::string(EVENEMENT_REGLAGES), encoder_reglages(r));
  return r;
}

namespace {

CacheReglages& cache_processus() {
  static CacheReglages cache;
  return cache;
}

const LieuReglages& lieu_processus() {
  // The paths are worked out once, at first use; changing XDG_CONFIG_HOME later in the process has
  // no effect on them.
  static const LieuReglages lieu = lieu_reglages();
  return lieu;
}

}  // namespace

void brancher_reglages_catalogue() {
  // The plus sign turns the lambda into a plain function pointer. It loads the settings at each
  // call, so a save counts from the next one.
  definir_lecture_epub_pdf(+[] { return charger_reglages().epub_pdf; });
}

Reglages charger_reglages() { return cache_processus().charger(lieu_processus()); }

ResultatV<Reglages> ecrire_reglages(const Reglages& r, const Emetteur& emetteur) {
  return cache_processus().ecrire(lieu_processus(), r, emetteur);
}

}  // namespace vireol
