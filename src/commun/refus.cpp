#include "commun/refus.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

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
    {Refus::Incomplet, false, " est incomplet : sa fin manque"},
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
    {Refus::TableurIncomplet, true, " : le tableur produit est incomplet"},
    {Refus::DocumentProduit, true, " : le document produit est vide ou illisible"},
    {Refus::ResultatTropGrand, true, " : le résultat est trop grand"},
    {Refus::SortiePrise, true,
     " a été écrit par un autre programme pendant le travail : il est gardé tel quel"},
};

// The refusals of a program's output that may be told before its source is known.
constexpr Refus refus_nommes_plus_tard[] = {Refus::ProduitRefuse, Refus::DocumentProduit,
                                            Refus::ImageProduite, Refus::ResultatTropGrand};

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
                    (produites > 1 ? " pages produites" : " page produite") + " au lieu de " +
                    std::to_string(attendues));
}

Erreur refuser_extraction(const fs::path& fichier, std::string_view motif) {
  return Erreur::io(nom_pour_refus(fichier) + " : " + std::string(motif));
}

Erreur refus_sur_echec(const Erreur& e, Refus cause, const fs::path& fichier) {
  const auto* programme = std::get_if<Erreur::Echec>(&e.genre);
  if (!programme || programme->signal != 0) return e;
  if (programme->code == 0 && derniere_ligne(programme->sortie).empty())
    return refus_programme_muet(programme->outil, fichier);
  Erreur refus = refuser(cause, fichier);
  journal(afficher_erreur(refus) + " — " + programme->outil + " : " +
          std::string(derniere_ligne(programme->sortie)));
  return refus;
}

Erreur refus_programme_muet(std::string programme, const fs::path& fichier) {
  Erreur e = Erreur::echec(std::move(programme), "", 0);
  std::get<Erreur::Echec>(e.genre).fichier = nom_pour_refus(fichier);
  return e;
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

namespace {

// What the table says of a cause after the file's name (" : l'image produite…").
std::string_view suite_de(Refus cause) {
  for (const auto& ligne : table_refus)
    if (ligne.cause == cause) return ligne.suite;
  return {};
}

}  // namespace

Erreur refus_sans_nom(Refus cause) {
  const std::string_view suite = suite_de(cause);
  return Erreur::io(std::string(suite.substr(suite.starts_with(" : ") ? 3 : 0)));
}

Erreur refus_produit() { return refus_sans_nom(Refus::ProduitRefuse); }

Erreur refus_resultat_trop_grand() { return refus_sans_nom(Refus::ResultatTropGrand); }

Erreur nommer_refus_produit(Erreur e, const std::vector<fs::path>& sources) {
  if (sources.empty()) return e;
  for (const Refus cause : refus_nommes_plus_tard) {
    if (!(e == refus_sans_nom(cause))) continue;
    std::string noms;
    for (const auto& source : sources)
      noms += (noms.empty() ? "" : ", ") + nom_pour_refus(source);
    return Erreur::io(noms + std::string(suite_de(cause)));
  }
  return e;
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

std::string liste_de_noms(const std::vector<std::string>& noms) {
  std::string texte;
  const size_t montres = noms.size() > 4 ? 3 : noms.size();
  for (size_t i = 0; i < montres; ++i) {
    if (i > 0) texte += i + 1 == noms.size() ? " et " : ", ";
    texte += noms[i];
  }
  if (montres < noms.size()) texte += " et " + std::to_string(noms.size() - montres) + " autres";
  return texte;
}

std::string cause_systeme(int numero) {
  switch (numero) {
    case ENOENT:
      return "un fichier attendu n'a pas été produit";
    case EACCES:
    case EPERM:
      return "accès refusé";
    case EROFS:
      return "le disque est en lecture seule";
    case ENOSPC:
    case EDQUOT:
      return "plus de place sur le disque";
    case EFBIG:
      return "fichier trop grand pour ce disque";
    case EIO:
      return "erreur de lecture ou d'écriture sur le disque";
    case ENAMETOOLONG:
      return "nom trop long";
    case EISDIR:
      return "un dossier se trouve où un fichier est attendu";
    case ENOTDIR:
      return "un fichier se trouve où un dossier est attendu";
    case EEXIST:
      return "un fichier de ce nom existe déjà";
    case EMFILE:
    case ENFILE:
      return "trop de fichiers ouverts";
    case ENOMEM:
      return "mémoire insuffisante";
    case ELOOP:
      return "trop de liens symboliques";
    case EBUSY:
    case ETXTBSY:
      return "fichier occupé";
    default: {
      std::string texte = texte_erreur_systeme(numero);
      if (const auto fin = texte.rfind(" (os error "); fin != std::string::npos) texte.resize(fin);
      return "erreur du système (" + texte + ")";
    }
  }
}

namespace {

// A path through one of our work folders (in the system temporary folder: "vireol-travail-…",
// "vireol-atelier-…", "vireol-<pid>-<n>"…; or "<name>.vireol-travail[ <n>]" beside the user's
// file), up to the file a program named there, which group 1 holds (brackets in pairs included:
// "m[2].pdf", ImageMagick's "source.tiff[0]").
// Unquoted, a path's spaces are read as its own where nothing else can be meant: between the
// folders of an absolute path (each space followed by more of the name, never by another "/"),
// in the name of a folder beside the user's file after such a path, and in the file's name up
// to the first extension that a separator or the line's end follows ("page 1.png: …").
const std::regex& motif_chemin_travail() {
  static const std::regex motif(
      R"((?:/(?:[^\s'"`(\[<=:/]+(?: [^\s'"`(\[<=:/]+)*/)*)"
      R"((?:vireol-(?:travail|atelier|vignettes|etat|maj|[0-9])[^/\s'"`]*|(?:[^/\s'"`]+ )*[^/\s'"`]*\.vireol-travail(?: [0-9]+)?[^/\s'"`]*))"
      R"(|(?:[^\s'"`(\[<=:]*/)?)"
      R"((?:vireol-(?:travail|atelier|vignettes|etat|maj|[0-9])[^/\s'"`]*|[^/\s'"`]*\.vireol-travail(?: [0-9]+)?[^/\s'"`]*))/)"
      R"((?:[^/\s'"`]*/)*()"
      R"((?:[^\s'"`:,;)\[\]]|\[[^\s'"`/\[\]]*\])+)"
      R"((?: (?:[^\s'"`:,;)\[\]]|\[[^\s'"`/\[\]]*\])+?)*?\.[A-Za-z0-9]+(?=[\s'"`:,;)]|$))"
      R"(|(?:[^\s'"`:,;)\[\]]|\[[^\s'"`/\[\]]*\])*))");
  return motif;
}

// The mark of a temporary output beside the user's file ("photo.vireol-tmp 2.png").
const std::regex& motif_temporaire() {
  static const std::regex motif(R"(\.vireol-tmp(?: [0-9]+)?)");
  return motif;
}

// FFmpeg's mark of the part that speaks, an address in memory ("[aac @ 0x55d0c2a4e1c0] "): no
// word for the user.
const std::regex& motif_contexte_ffmpeg() {
  static const std::regex motif(R"(\[[^\]\n]* @ 0x[0-9A-Fa-f]+\] ?)");
  return motif;
}

// What a JSON reader says of a text it could not read, to the end of its line.
const std::regex& motif_json() {
  static const std::regex motif(R"(\[json\.exception\.[^\]]*\][^\n]*)");
  return motif;
}

using Position = std::string::const_iterator;

bool est_guillemet(char c) { return c == '\'' || c == '"' || c == '`'; }

// Within a word (an apostrophe's place); bytes of a UTF-8 sequence are letters.
bool lettre(char c) {
  return static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c));
}

// The quoted text on its line around [debut, fin), quotes left out: from an opening quote (one no
// letter precedes) to the first closing one (a space, a punctuation mark or the line's end
// follows it) after `fin`; ImageMagick quotes `so'. Nothing when [debut, fin) is not quoted.
std::optional<std::pair<Position, Position>> citation_autour(const std::string& texte,
                                                             Position debut, Position fin) {
  const auto ferme_citation = [&](Position p) {
    return p + 1 == texte.cend() ||
           std::string_view(" \t\r\n:,;.)]").find(p[1]) != std::string_view::npos;
  };
  auto ouvre = debut;
  for (;;) {
    if (ouvre == texte.cbegin() || *(ouvre - 1) == '\n') return std::nullopt;
    --ouvre;
    if (!est_guillemet(*ouvre)) continue;
    if (ouvre == texte.cbegin() || !lettre(*(ouvre - 1))) break;
    // The end of an earlier quoted text.
    if (ferme_citation(ouvre)) return std::nullopt;
  }
  for (auto p = fin; p != texte.cend() && *p != '\n'; ++p) {
    const bool fermant = *ouvre == '`' ? (*p == '\'' || *p == '`') : *p == *ouvre;
    if (fermant && ferme_citation(p)) return std::pair{ouvre + 1, p};
  }
  return std::nullopt;
}

// The text without the temporary marks of our outputs ("son.vireol-tmp 2.mp3" reads "son.mp3"),
// but for those in the names of the user's files: a file of theirs may bear one (a temporary
// name that a file manager still shows, renamed since), and is named as it was given.
std::string sans_marques_temporaires(const std::string& texte,
                                     const std::vector<fs::path>& fichiers) {
  std::vector<std::pair<size_t, size_t>> gardes;
  for (const auto& f : fichiers)
    for (const std::string& cle : {utf8_avec_remplacement(f.native()), nom_pour_refus(f)}) {
      if (cle.empty() || !std::regex_search(cle, motif_temporaire())) continue;
      for (auto ou = texte.find(cle); ou != std::string::npos; ou = texte.find(cle, ou + 1))
        gardes.emplace_back(ou, ou + cle.size());
    }
  std::string r;
  size_t fin_precedente = 0;
  for (std::sregex_iterator it(texte.begin(), texte.end(), motif_temporaire()), fin; it != fin;
       ++it) {
    const size_t debut = static_cast<size_t>(it->position());
    const size_t bout = debut + static_cast<size_t>(it->length());
    if (std::any_of(gardes.begin(), gardes.end(),
                    [&](const auto& g) { return debut < g.second && bout > g.first; }))
      continue;
    r.append(texte, fin_precedente, debut - fin_precedente);
    fin_precedente = bout;
  }
  r.append(texte, fin_precedente);
  return r;
}

// The text without our work folders' paths (each gives way to `nom`, or to the file named in it
// when `nom` is empty), without temporary marks but those of the user's files' names, and with a
// JSON reader's words said plainly.
std::string sans_mots_internes(const std::string& texte, const std::string& nom,
                               const std::vector<fs::path>& fichiers) {
  std::string r;
  auto fin_precedente = texte.cbegin();
  for (std::sregex_iterator it(texte.begin(), texte.end(), motif_chemin_travail()), fin; it != fin;
       ++it) {
    if ((*it)[0].first < fin_precedente) continue;
    auto debut_chemin = (*it)[0].first;
    auto fin_chemin = (*it)[0].second;
    std::string fichier = (*it)[1].str();
    // A quoted path is the whole quoted text, spaces and brackets in its names included.
    if (const auto cite = citation_autour(texte, debut_chemin, fin_chemin);
        cite && cite->first >= fin_precedente) {
      std::tie(debut_chemin, fin_chemin) = *cite;
      fichier.assign(std::find(std::make_reverse_iterator(fin_chemin),
                               std::make_reverse_iterator(debut_chemin), '/')
                         .base(),
                     fin_chemin);
    }
    r.append(fin_precedente, debut_chemin);
    r += nom.empty() ? fichier : nom;
    fin_precedente = fin_chemin;
  }
  r.append(fin_precedente, texte.cend());
  r = sans_marques_temporaires(r, fichiers);
  r = std::regex_replace(r, motif_contexte_ffmpeg(), "");
  return std::regex_replace(r, motif_json(), "réponse illisible");
}

// The user's file a text is about: the one whose path, else whose name, it holds (the longest,
// so that "a.pdf" is not taken for "la.pdf").
const fs::path* fichier_nomme(const std::string& texte, const std::vector<fs::path>& fichiers) {
  const fs::path* trouve = nullptr;
  size_t longueur = 0;
  for (const bool par_nom : {false, true}) {
    for (const auto& f : fichiers) {
      const std::string cle = par_nom ? nom_pour_refus(f) : utf8_avec_remplacement(f.native());
      if (cle.empty() || cle.size() <= longueur || texte.find(cle) == std::string::npos) continue;
      trouve = &f;
      longueur = cle.size();
    }
    if (trouve) return trouve;
  }
  return nullptr;
}

// The text with each of the user's files written by its name instead of its whole path.
std::string par_leurs_noms(std::string texte, const std::vector<fs::path>& fichiers) {
  for (const auto& f : fichiers) {
    const std::string chemin = utf8_avec_remplacement(f.native());
    if (!f.is_absolute() || !f.has_filename()) continue;
    const std::string nom = nom_pour_refus(f);
    for (size_t ou = texte.find(chemin); ou != std::string::npos;
         ou = texte.find(chemin, ou + nom.size()))
      texte.replace(ou, chemin.size(), nom);
  }
  return texte;
}

std::string sujet(const std::vector<fs::path>& fichiers) {
  std::vector<std::string> noms;
  for (const auto& f : fichiers) noms.push_back(nom_pour_refus(f));
  return liste_de_noms(noms);
}

// The last four lines of a program's output, the only ones its text shows.
std::string quatre_dernieres_lignes(const std::string& sortie) {
  size_t debut = sortie.size();
  if (debut > 0 && sortie[debut - 1] == '\n') --debut;
  for (int n = 0; n < 4 && debut > 0; ++n) {
    const auto saut = sortie.rfind('\n', debut - 1);
    if (saut == std::string::npos) return sortie;
    debut = saut;
  }
  return debut == 0 ? sortie : sortie.substr(debut + 1);
}

// The number N of a system error's text "... (os error N)".
std::optional<int> numero_systeme(const std::string& texte) {
  static const std::regex motif(R"(\(os error ([0-9]+)\))");
  std::smatch m;
  if (!std::regex_search(texte, m, motif)) return std::nullopt;
  return std::stoi(m[1].str());
}

// A refusal of this table names its file already, be it one the tool was given besides the
// files (a picture chosen in its options).
bool dit_par_la_table(const std::string& texte) {
  return std::any_of(std::begin(table_refus), std::end(table_refus),
                     [&](const LigneRefus& l) { return texte.find(l.suite) != std::string::npos; });
}

// What an engine reading a file itself says when the file is not what its name claims (its own
// words, a parser's after the colon): the file is named and the cause said as the table says it.
struct LectureRefusee {
  std::string_view texte;
  bool suivi;  // followed by ": <a parser's words>"
  Refus cause;
};
constexpr LectureRefusee lectures_refusees[] = {
    {"JPEG illisible", false, Refus::ImageIllisible},
    {"WebP illisible", false, Refus::ImageIllisible},
    {"SVG illisible : ", true, Refus::ImageIllisible},
};

std::optional<Refus> lecture_refusee(const std::string& message) {
  for (const auto& l : lectures_refusees)
    if (l.suivi ? message.starts_with(l.texte) : message == l.texte) return l.cause;
  return std::nullopt;
}

bool disque_plein(const std::string& texte) {
  return texte.find("No space left on device") != std::string::npos ||
         texte.find("Disk quota exceeded") != std::string::npos;
}

// Names the user's file in an error's text; `brut` is the text as it came, `concerne` the
// user's file it is about (when one is known), `nom` the name it is given.
struct NommageRefus {
  const std::vector<fs::path>& fichiers;
  const std::string& brut;
  const fs::path* concerne;
  const std::string& nom;
  bool plusieurs;  // `nom` names several files ("a.pdf et b.pdf")

  // A refusal in these words; the words it replaces go to the log.
  Erreur refus(std::string texte) const {
    Erreur r = Erreur::io(std::move(texte));
    journal(afficher_erreur(r) + " — " + brut);
    return r;
  }

  // A program that failed: its signal, its crash, a full disk, or the last lines it wrote.
  Erreur echec_programme(const Erreur& e, const Erreur::Echec& programme) const {
    if (programme.signal != 0)
      return refus(nom + (plusieurs ? " ont été interrompus" : " a été interrompu") + " (signal " +
                   std::to_string(programme.signal) + ")");
    // A program that crashed on an exception of its own says nothing of the file.
    if (programme.sortie.find("what():") != std::string::npos) {
      std::string nom_programme = nom_affiche(programme.outil);
      if (nom_programme == "binaire inconnu") nom_programme = programme.outil;
      return refus(nom + " : " + nom_programme + " s'est arrêté sur une erreur interne (code " +
                   std::to_string(programme.code) + ")");
    }
    if (disque_plein(programme.sortie))
      return refus(nom + std::string(" : plus de place sur le disque"));
    Erreur r = e;
    auto& echec_nomme = std::get<Erreur::Echec>(r.genre);
    echec_nomme.sortie = par_leurs_noms(
        sans_mots_internes(quatre_dernieres_lignes(echec_nomme.sortie), nom, fichiers), fichiers);
    if (echec_nomme.fichier.empty()) echec_nomme.fichier = nom;
    return r;
  }

  // A system error, its number said in plain words, or an error that names no file yet.
  Erreur erreur_io(const Erreur& e, const Erreur::Io& io) const {
    const auto numero = numero_systeme(io.message);
    if ((numero && (*numero == ENOSPC || *numero == EDQUOT)) || disque_plein(io.message))
      return refus(nom + " : plus de place sur le disque");
    // Already said of a file, in the words of this table.
    if (io.message.ends_with(" : plus de place sur le disque")) return e;
    std::string message = io.message;
    if (numero) {
      std::error_code ec;
      if (*numero == ENOENT && concerne && !fs::exists(fs::symlink_status(*concerne, ec)))
        return refus(afficher_erreur(refuser(Refus::Introuvable, *concerne)));
      const std::string systeme = texte_erreur_systeme(*numero);
      const auto ou = message.find(systeme);
      message = ou == std::string::npos
                    ? cause_systeme(*numero)
                    : message.replace(ou, systeme.size(), cause_systeme(*numero));
    }
    message = par_leurs_noms(sans_mots_internes(message, nom, fichiers), fichiers);
    if (!fichier_nomme(message, fichiers) && !dit_par_la_table(message))
      message = nom + " : " + message;
    if (message == io.message) return e;
    return refus(std::move(message));
  }

  // A request refused: a file that is not what its name claims, or words of ours to make plain.
  Erreur demande_refusee(const Erreur& e, const Erreur::NonPrisEnCharge& demande) const {
    if (const auto cause = lecture_refusee(demande.message); cause && concerne) {
      Erreur r = refuser(*cause, *concerne);
      journal(afficher_erreur(r) + " — " + brut);
      return r;
    }
    std::string message =
        par_leurs_noms(sans_mots_internes(demande.message, nom, fichiers), fichiers);
    if (message == demande.message) return e;
    // A program's answer that could not be read is about the file it was asked of.
    if (std::regex_search(demande.message, motif_json()) && !fichier_nomme(message, fichiers))
      message = nom + " : " + message;
    Erreur r = Erreur::non_pris_en_charge(std::move(message));
    journal(afficher_erreur(r) + " — " + brut);
    return r;
  }
};

}  // namespace

Erreur nommer_refus(const Erreur& e, const std::vector<fs::path>& fichiers) {
  if (fichiers.empty() || std::holds_alternative<Erreur::Manquant>(e.genre)) return e;
  const std::string brut = afficher_erreur(e);
  const fs::path* concerne = fichier_nomme(brut, fichiers);
  if (!concerne && fichiers.size() == 1) concerne = &fichiers.front();
  const std::string nom = concerne ? nom_pour_refus(*concerne) : sujet(fichiers);
  const NommageRefus nommage{fichiers, brut, concerne, nom, !concerne && fichiers.size() > 1};
  if (const auto* programme = std::get_if<Erreur::Echec>(&e.genre))
    return nommage.echec_programme(e, *programme);
  if (const auto* io = std::get_if<Erreur::Io>(&e.genre)) return nommage.erreur_io(e, *io);
  return nommage.demande_refusee(e, std::get<Erreur::NonPrisEnCharge>(e.genre));
}

}  // namespace vireol
