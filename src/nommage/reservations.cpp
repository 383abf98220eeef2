#include "nommage/reservations.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "commun/descripteur.hpp"
#include "commun/dossier_prive.hpp"
#include "commun/fil.hpp"
#include "commun/boucles_es.hpp"
#include "commun/lecture_ecriture.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {


// A journal past this size is no journal of ours (a thousand lines per reserved folder's
// entries still fit): it is left alone rather than read into memory.
constexpr uint64_t taille_journal_max = uint64_t{64} << 20;

struct Reservation {
  GenreReservation genre;
  fs::path chemin;
  bool identifiee = false;
  bool attend_ecrivain = false;
  dev_t peripherique = 0;
  ino_t inode = 0;
  std::optional<Horodatage> naissance{};
  std::vector<Creation> creations{};  // what the job made in an output folder
};

// The register and the journal share one lock: a line is written in the order its change was made.
struct Registre {
  std::mutex m;
  std::condition_variable_any reveil;  // wakes the watcher when a temporary is awaited
  std::map<uint64_t, Reservation> vivantes;
  uint64_t suivante = 1;
  Descripteur journal;
  fs::path chemin_journal;
  // The watcher, started with the journal and ended with it.
  std::unique_ptr<FilArretable> veilleur;
};

// One per process: two jobs, whichever runs them, never reserve the same name, and the journal
// that a later instance reads is this process's.
Registre& registre() {
  static Registre* r = new Registre;  // never destroyed: used until the process ends
  return *r;
}

std::string hex(std::string_view octets) {
  static const char chiffres[] = "0123456789abcdef";
  std::string t;
  t.reserve(octets.size() * 2);
  for (unsigned char c : octets) {
    t += chiffres[c >> 4];
    t += chiffres[c & 15];
  }
  return t;
}

std::optional<std::string> depuis_hex(std::string_view t) {
  if (t.size() % 2 != 0) return std::nullopt;
  auto valeur = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string octets;
  for (size_t i = 0; i < t.size(); i += 2) {
    int h = valeur(t[i]), b = valeur(t[i + 1]);
    if (h < 0 || b < 0) return std::nullopt;
    octets += static_cast<char>(h * 16 + b);
  }
  return octets;
}

// Appends one line to the journal when it is open. A journal that cannot be written only loses
// the crash clean-up; the job goes on.
void journaliser(Registre& r, const std::string& ligne) {
  if (r.journal.ouvert()) (void)ecrire_complet(r.journal.get(), ligne);
}

Horodatage horodatage(const statx_timestamp& t) {
  return Horodatage{t.tv_sec, t.tv_nsec};
}

// The status of what a path names (not following links), with its birth time when the file system
// keeps one.
struct Etat {
  uint16_t mode = 0;
  uint64_t taille = 0;
  dev_t peripherique = 0;
  ino_t inode = 0;
  std::optional<Horodatage> naissance{};
  Horodatage changement;
};

std::optional<Etat> lire_etat(int dossier, const char* chemin) {
  struct statx x;
  if (::statx(dossier, chemin, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_CTIME | STATX_BTIME,
              &x) != 0)
    return std::nullopt;
  Etat e;
  e.mode = x.stx_mode;
  e.taille = x.stx_size;
  e.peripherique = makedev(x.stx_dev_major, x.stx_dev_minor);
  e.inode = x.stx_ino;
  if (x.stx_mask & STATX_BTIME) e.naissance = horodatage(x.stx_btime);
  e.changement = horodatage(x.stx_ctime);
  return e;
}

bool identifier(Reservation& res) {
  const auto etat = lire_etat(AT_FDCWD, res.chemin.c_str());
  if (!etat) return false;
  res.identifiee = true;
  res.attend_ecrivain = false;
  res.peripherique = etat->peripherique;
  res.inode = etat->inode;
  res.naissance = etat->naissance;
  return true;
}

// "M <n> <device> <inode> <birth seconds> <birth nanoseconds>"; "I <n> <device> <inode>" when the
// file system keeps no birth time (an entry the next start leaves alone).
void journaliser_identite(Registre& r, uint64_t numero, const Reservation& res) {
  std::string ligne = (res.naissance ? "M " : "I ") + std::to_string(numero) + ' ' +
                      std::to_string(res.peripherique) + ' ' + std::to_string(res.inode);
  if (res.naissance)
    ligne += ' ' + std::to_string(res.naissance->secondes) + ' ' +
             std::to_string(res.naissance->nanosecondes);
  journaliser(r, ligne + '\n');
}

// Nothing reserved any more: the journal starts afresh, so it never grows with the jobs.
void vider_si_rien(Registre& r) {
  if (r.vivantes.empty() && r.journal.ouvert()) {
    (void)boucles::sans_interruption([&] { return ::ftruncate(r.journal.get(), 0); });
  }
}

// Identifies the temporaries awaited from their writers, a few times a second while there are,
// until `arret` is requested.
void veiller(std::stop_token arret) {
  auto& r = registre();
  std::unique_lock verrou(r.m);
  for (;;) {
    r.reveil.wait(verrou, arret, [&r] {
      for (const auto& [n, res] : r.vivantes)
        if (res.attend_ecrivain) return true;
      return false;
    });
    if (arret.stop_requested()) return;
    r.reveil.wait_for(verrou, arret, std::chrono::milliseconds(100), [] { return false; });
    if (arret.stop_requested()) return;
    verrou.unlock();
    identifier_en_attente();
    verrou.lock();
  }
}

// "C <n> <name> <device> <inode> <birth seconds> <birth nanoseconds>": an entry made in output
// folder n; "N <n> <name>": a name announced there for a program.
std::string ligne_creation(uint64_t numero, const Creation& c) {
  std::string ligne = std::string(c.identifiee ? "C " : "N ") + std::to_string(numero) + ' ' +
                      hex(c.relatif);
  if (c.identifiee)
    ligne += ' ' + std::to_string(c.peripherique) + ' ' + std::to_string(c.inode) + ' ' +
             std::to_string(c.naissance->secondes) + ' ' +
             std::to_string(c.naissance->nanosecondes);
  return ligne + '\n';
}

// The live output folder that holds `chemin` (the innermost), with the path below it.
std::optional<std::pair<uint64_t, std::string>> dossier_sortie_de(Registre& r,
                                                                  const fs::path& chemin) {
  std::optional<std::pair<uint64_t, std::string>> trouve;
  size_t profondeur = 0;
  for (const auto& [numero, res] : r.vivantes) {
    if (res.genre != GenreReservation::DossierSortie) continue;
    auto a = res.chemin.begin();
    auto b = chemin.begin();
    size_t n = 0;
    for (; a != res.chemin.end() && b != chemin.end() && *a == *b; ++a, ++b) ++n;
    // Trailing "/" of the folder's path: an empty last component.
    if (a != res.chemin.end() && !(a->empty() && std::next(a) == res.chemin.end())) continue;
    if (b == chemin.end() || (trouve && n <= profondeur)) continue;
    std::string relatif;
    for (; b != chemin.end(); ++b) {
      if (b->empty()) continue;
      if (!relatif.empty()) relatif += '/';
      relatif += b->native();
    }
    if (relatif.empty()) continue;
    trouve.emplace(numero, std::move(relatif));
    profondeur = n;
  }
  return trouve;
}

// Records one made entry (and, for a folder, what it holds: a folder moved in whole).
void noter(Registre& r, uint64_t numero, const fs::path& chemin, const std::string& relatif) {
  auto it = r.vivantes.find(numero);
  if (it == r.vivantes.end()) return;
  const auto etat = lire_etat(AT_FDCWD, chemin.c_str());
  if (!etat || !etat->naissance) return;  // unknown: left alone after a crash
  Creation c{relatif, true, etat->peripherique, etat->inode, etat->naissance};
  journaliser(r, ligne_creation(numero, c));
  it->second.creations.push_back(std::move(c));
  if (!S_ISDIR(etat->mode)) return;
  std::error_code ec;
  for (fs::directory_iterator d(chemin, ec), fin; !ec && d != fin; d.increment(ec))
    noter(r, numero, d->path(), relatif + '/' + d->path().filename().native());
}

template <typename T>
std::optional<T> nombre(std::string_view t) {
  if (t.empty() || t.size() > 20) return std::nullopt;
  unsigned long long n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned long long suivant = n * 10 + static_cast<unsigned>(c - '0');
    if (suivant / 10 != n) return std::nullopt;
    n = suivant;
  }
  if (n > static_cast<unsigned long long>(static_cast<T>(~T{0}))) return std::nullopt;
  return static_cast<T>(n);
}

std::vector<std::string_view> mots(std::string_view ligne) {
  std::vector<std::string_view> m;
  size_t debut = 0;
  while (debut <= ligne.size()) {
    size_t fin = ligne.find(' ', debut);
    if (fin == std::string_view::npos) fin = ligne.size();
    m.push_back(ligne.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return m;
}

bool genre_valide(char c) { return c == 'F' || c == 'T' || c == 'S' || c == 'W'; }

}  // namespace

uint64_t annoncer_reservation(GenreReservation genre, const fs::path& chemin) {
  auto& r = registre();
  std::lock_guard verrou(r.m);
  const uint64_t numero = r.suivante++;
  r.vivantes.emplace(numero, Reservation{genre, chemin});
  journaliser(r, "R " + std::to_string(numero) + ' ' + static_cast<char>(genre) + ' ' +
                     hex(chemin.native()) + '\n');
  return numero;
}

void noter_creation(const fs::path& chemin) {
  auto& r = registre();
  std::lock_guard verrou(r.m);
  if (auto dossier = dossier_sortie_de(r, chemin))
    noter(r, dossier->first, chemin, dossier->second);
}

void annoncer_noms(const fs::path& dossier, const std::vector<std::string>& noms) {
  auto& r = registre();
  std::lock_guard verrou(r.m);
  for (const auto& nom : noms) {
    auto trouve = dossier_sortie_de(r, dossier / nom);
    if (!trouve) continue;
    Creation c{trouve->second, false};
    journaliser(r, ligne_creation(trouve->first, c));
    r.vivantes[trouve->first].creations.push_back(std::move(c));
  }
}

void identifier_reservation(uint64_t numero) {
  auto& r = registre();
  std::lock_guard verrou(r.m);
  auto it = r.vivantes.find(numero);
  if (it == r.vivantes.end()) return;
  if (identifier(it->second)) journaliser_identite(r, numero, it->second);
}

void attendre_ecrivain(uint64_t numero) {
  auto& r = registre();
  {
    std::lock_guard verrou(r.m);
    auto it = r.vivantes.find(numero);
    if (it == r.vivantes.end()) return;
    it->second.identifiee = false;
    it->second.attend_ecrivain = true;
    journaliser(r, "U " + std::to_string(numero) + '\n');
  }
  r.reveil.notify_all();
}

void retirer_reservation(uint64_t numero) {
  auto& r = registre();
  std::lock_guard verrou(r.m);
  if (r.vivantes.erase(numero) == 0) return;
  journaliser(r, "D " + std::to_string(numero) + '\n');
  vider_si_rien(r);
}

void retirer_reservation(const fs::path& chemin) {
  auto& r = registre();
  std::lock_guard verrou(r.m);
  for (auto it = r.vivantes.rbegin(); it != r.vivantes.rend(); ++it) {
    if (it->second.chemin != chemin) continue;
    const uint64_t numero = it->first;
    r.vivantes.erase(numero);
    journaliser(r, "D " + std::to_string(numero) + '\n');
    vider_si_rien(r);
    return;
  }
}

bool finale_intacte(const fs::path& chemin, const fs::path& reserve) {
  const auto etat = lire_etat(AT_FDCWD, chemin.c_str());
  if (!etat || !S_ISREG(etat->mode) || etat->taille != 0) return false;
  auto& r = registre();
  std::lock_guard verrou(r.m);
  for (auto it = r.vivantes.rbegin(); it != r.vivantes.rend(); ++it) {
    const Reservation& res = it->second;
    if (res.genre != GenreReservation::Finale || res.chemin != reserve) continue;
    return res.identifiee && etat->peripherique == res.peripherique &&
           etat->inode == res.inode && etat->naissance == res.naissance;
  }
  return true;
}

namespace {

bool est_dossier(GenreReservation g) {
  return g == GenreReservation::DossierSortie || g == GenreReservation::DossierTravail;
}

}  // namespace

LieuReserve lieu_reserve(const fs::path& chemin) {
  const fs::path normal = chemin.lexically_normal();
  auto& r = registre();
  std::lock_guard verrou(r.m);
  LieuReserve trouve;
  for (const auto& [numero, res] : r.vivantes) {
    const fs::path lieu = res.chemin.lexically_normal();
    if (res.genre == GenreReservation::Temporaire) {
      if (lieu == normal) return {GenreLieu::Temporaire, res.chemin};
      continue;
    }
    if (!est_dossier(res.genre)) continue;
    // The folder itself or a path inside it (a name that merely starts the same is not).
    auto [fin_lieu, fin_chemin] =
        std::mismatch(lieu.begin(), lieu.end(), normal.begin(), normal.end());
    const bool dedans =
        fin_lieu == lieu.end() || (std::next(fin_lieu) == lieu.end() && fin_lieu->empty());
    if (dedans && trouve.genre == GenreLieu::Aucun) trouve = {GenreLieu::Dossier, res.chemin};
  }
  return trouve;
}

void identifier_en_attente() {
  auto& r = registre();
  std::lock_guard verrou(r.m);
  for (auto& [numero, res] : r.vivantes)
    if (res.attend_ecrivain && identifier(res)) journaliser_identite(r, numero, res);
}

void nettoyer_reservations_vivantes() {
  auto& r = registre();
  std::map<uint64_t, Reservation> vivantes;
  {
    std::lock_guard verrou(r.m);
    for (auto& [numero, res] : r.vivantes)
      if (res.attend_ecrivain) identifier(res);
    vivantes = r.vivantes;
  }
  // Temporaries and work folders first, then the final names and output folders.
  for (bool finales : {false, true}) {
    for (const auto& [numero, res] : vivantes) {
      const bool finale =
          res.genre == GenreReservation::Finale || res.genre == GenreReservation::DossierSortie;
      if (finale != finales || !res.identifiee) continue;
      nettoyer_entree(EntreeJournal{res.genre, res.chemin, true, res.peripherique, res.inode,
                                    res.naissance, res.creations});
    }
  }
  std::lock_guard verrou(r.m);
  for (const auto& [numero, res] : vivantes) {
    if (r.vivantes.erase(numero)) journaliser(r, "D " + std::to_string(numero) + '\n');
  }
  vider_si_rien(r);
}

namespace {

using EntreesLues = std::map<uint64_t, EntreeJournal>;

// A birth time as the journal writes it, seconds then nanoseconds; none when either is not one.
std::optional<Horodatage> lire_naissance(std::string_view s, std::string_view ns) {
  auto secondes = nombre<uint64_t>(s);
  auto nanosecondes = nombre<uint32_t>(ns);
  if (!secondes || *secondes > INT64_MAX || !nanosecondes || *nanosecondes >= 1'000'000'000)
    return std::nullopt;
  return Horodatage{static_cast<int64_t>(*secondes), *nanosecondes};
}

// An "M" or "I" line: what the reservation was identified as.
void lire_identite(char sorte, const std::vector<std::string_view>& m, uint64_t numero,
                   EntreesLues& vivantes) {
  // "I" (no birth time) is what older journals wrote: read, but never acted on.
  auto it = vivantes.find(numero);
  auto peripherique = nombre<dev_t>(m[2]);
  auto inode = nombre<ino_t>(m[3]);
  if (it == vivantes.end() || !peripherique || !inode) return;
  std::optional<Horodatage> naissance;
  if (sorte == 'M') {
    naissance = lire_naissance(m[4], m[5]);
    if (!naissance) return;
  }
  it->second.identifiee = true;
  it->second.peripherique = *peripherique;
  it->second.inode = *inode;
  it->second.naissance = naissance;
}

// A "C" or "N" line: an entry made in an output folder, or a name announced there.
void lire_creation(char sorte, const std::vector<std::string_view>& m, uint64_t numero,
                   EntreesLues& vivantes) {
  auto it = vivantes.find(numero);
  auto relatif = depuis_hex(m[2]);
  if (it == vivantes.end() || it->second.genre != GenreReservation::DossierSortie || !relatif ||
      relatif->empty())
    return;
  Creation c{std::move(*relatif), sorte == 'C'};
  if (sorte == 'C') {
    auto peripherique = nombre<dev_t>(m[3]);
    auto inode = nombre<ino_t>(m[4]);
    auto naissance = lire_naissance(m[5], m[6]);
    if (!peripherique || !inode || !naissance) return;
    c.peripherique = *peripherique;
    c.inode = *inode;
    c.naissance = naissance;
  }
  it->second.creations.push_back(std::move(c));
}

}  // namespace

std::vector<EntreeJournal> lire_journal(std::string_view texte) {
  EntreesLues vivantes;
  size_t debut = 0;
  while (debut < texte.size()) {
    size_t fin = texte.find('\n', debut);
    if (fin == std::string_view::npos) break;  // a line cut short by the crash
    const auto m = mots(texte.substr(debut, fin - debut));
    debut = fin + 1;
    if (m.size() < 2 || m[0].size() != 1) continue;
    const auto numero = nombre<uint64_t>(m[1]);
    if (!numero) continue;
    const char sorte = m[0][0];
    if (sorte == 'R' && m.size() == 4 && m[2].size() == 1 && genre_valide(m[2][0])) {
      auto chemin = depuis_hex(m[3]);
      if (!chemin || chemin->empty()) continue;
      vivantes[*numero] =
          EntreeJournal{static_cast<GenreReservation>(m[2][0]), fs::path(*chemin), false, 0, 0};
    } else if ((sorte == 'I' && m.size() == 4) || (sorte == 'M' && m.size() == 6)) {
      lire_identite(sorte, m, *numero, vivantes);
    } else if (sorte == 'U' && m.size() == 2) {
      auto it = vivantes.find(*numero);
      if (it != vivantes.end()) {
        it->second.identifiee = false;
        it->second.naissance.reset();
      }
    } else if (sorte == 'D' && m.size() == 2) {
      vivantes.erase(*numero);
    } else if ((sorte == 'C' && m.size() == 7) || (sorte == 'N' && m.size() == 3)) {
      lire_creation(sorte, m, *numero, vivantes);
    }
  }
  std::vector<EntreeJournal> liste;
  for (auto& [numero, entree] : vivantes) liste.push_back(std::move(entree));
  return liste;
}

namespace {

// The names an open folder holds ("." and ".." left out); none when it cannot be read.
std::optional<std::vector<std::string>> noms_du_dossier(int dossier) {
  const int copie = ::fcntl(dossier, F_DUPFD_CLOEXEC, 0);
  if (copie < 0) return std::nullopt;
  DIR* flux = ::fdopendir(copie);
  if (!flux) {
    ::close(copie);
    return std::nullopt;
  }
  ::rewinddir(flux);
  std::vector<std::string> noms;
  while (dirent* e = ::readdir(flux)) {
    const std::string_view nom = e->d_name;
    if (nom != "." && nom != "..") noms.emplace_back(nom);
  }
  ::closedir(flux);
  return noms;
}

// A folder of the work folder's tree, opened with its owner's rights back (read, write, search):
// a program may have taken them off, which would keep what is inside from being removed. Links
// are never followed.
Descripteur ouvrir_a_vider(int dossier, const char* nom, const Etat& etat) {
  const int drapeaux = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Descripteur sous(::openat(dossier, nom, drapeaux));
  if (!sous.ouvert() && errno == EACCES && ::fchmodat(dossier, nom, S_IRWXU, 0) == 0)
    sous = Descripteur(::openat(dossier, nom, drapeaux));
  if (sous.ouvert() && (etat.mode & S_IRWXU) != S_IRWXU) (void)::fchmod(sous.get(), S_IRWXU);
  return sous;
}

// Empties an open work folder of everything, sub-folders through, links never followed; true
// when nothing is left in it.
bool vider_tout(int dossier) {
  const auto noms = noms_du_dossier(dossier);
  if (!noms) return false;
  bool reste = false;
  for (const auto& nom : *noms) {
    const auto etat = lire_etat(dossier, nom.c_str());
    if (!etat) continue;  // gone meanwhile
    if (S_ISDIR(etat->mode)) {
      Descripteur sous = ouvrir_a_vider(dossier, nom.c_str(), *etat);
      const bool vide = sous.ouvert() && vider_tout(sous.get());
      if (!vide || ::unlinkat(dossier, nom.c_str(), AT_REMOVEDIR) != 0) reste = true;
    } else if (::unlinkat(dossier, nom.c_str(), 0) != 0) {
      reste = true;
    }
  }
  return !reste;
}

// The components of a journalled name below its folder; none when one would leave it.
std::optional<std::vector<std::string>> composants_surs(const std::string& relatif) {
  std::vector<std::string> parties;
  size_t debut = 0;
  for (;;) {
    const size_t fin = relatif.find('/', debut);
    std::string partie = relatif.substr(debut, fin == std::string::npos ? fin : fin - debut);
    if (partie.empty() || partie == "." || partie == "..") return std::nullopt;
    parties.push_back(std::move(partie));
    if (fin == std::string::npos) return parties;
    debut = fin + 1;
  }
}

// Removes from an open output folder what the job made there: each journalled entry that is
// still what was made (a folder once it is empty), what stands under an announced name, and the
// folders above them once emptied; the deepest first. Nothing is followed through a link. True
// when nothing else is left in the folder.
bool vider_creations(int dossier, const std::vector<Creation>& creations) {
  // Each name with what may remove it: the identities made there, or its announcement.
  struct Cible {
    std::vector<const Creation*> faites;
    bool annoncee = false;
  };
  std::map<std::vector<std::string>, Cible> cibles;
  for (const auto& c : creations) {
    auto parties = composants_surs(c.relatif);
    if (!parties) continue;
    for (size_t n = 1; n < parties->size(); ++n)
      cibles[std::vector<std::string>(parties->begin(), parties->begin() + n)];
    auto& cible = cibles[*parties];
    if (c.identifiee)
      cible.faites.push_back(&c);
    else
      cible.annoncee = true;
  }
  std::vector<std::pair<const std::vector<std::string>*, const Cible*>> ordre;
  for (const auto& [parties, cible] : cibles) ordre.emplace_back(&parties, &cible);
  std::stable_sort(ordre.begin(), ordre.end(),
                   [](const auto& a, const auto& b) { return a.first->size() > b.first->size(); });
  for (const auto& [parties, cible] : ordre) {
    Descripteur parent(::fcntl(dossier, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; parent.ouvert() && i + 1 < parties->size(); ++i)
      parent = Descripteur(::openat(parent.get(), (*parties)[i].c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!parent.ouvert()) continue;
    const char* nom = parties->back().c_str();
    const auto etat = lire_etat(parent.get(), nom);
    if (!etat) continue;
    bool a_retirer = cible->annoncee;
    for (const Creation* c : cible->faites)
      a_retirer = a_retirer || (etat->naissance && c->peripherique == etat->peripherique &&
                                c->inode == etat->inode && c->naissance == etat->naissance);
    // A folder above the job's entries goes once emptied, as does one the job made.
    const bool au_dessus = cible->faites.empty() && !cible->annoncee;
    if (S_ISDIR(etat->mode)) {
      if (a_retirer || au_dessus) ::unlinkat(parent.get(), nom, AT_REMOVEDIR);  // only when empty
    } else if (a_retirer)
      ::unlinkat(parent.get(), nom, 0);
  }
  const auto reste = noms_du_dossier(dossier);
  return reste && reste->empty();
}

}  // namespace

bool nettoyer_entree(const EntreeJournal& entree, std::vector<fs::path>* gardes) {
  if (!entree.identifiee || !entree.naissance || entree.chemin.empty()) return false;
  const auto etat = lire_etat(AT_FDCWD, entree.chemin.c_str());
  if (!etat || etat->peripherique != entree.peripherique || etat->inode != entree.inode ||
      etat->naissance != entree.naissance)
    return false;
  switch (entree.genre) {
    case GenreReservation::Finale:
      if (!S_ISREG(etat->mode) || etat->taille != 0) return false;
      return ::unlink(entree.chemin.c_str()) == 0;
    case GenreReservation::Temporaire:
      if (!S_ISREG(etat->mode)) return false;
      return ::unlink(entree.chemin.c_str()) == 0;
    case GenreReservation::DossierSortie:
    case GenreReservation::DossierTravail: {
      if (!S_ISDIR(etat->mode)) return false;
      Descripteur dossier =
          entree.genre == GenreReservation::DossierTravail
              ? ouvrir_a_vider(AT_FDCWD, entree.chemin.c_str(), *etat)
              : Descripteur(::open(entree.chemin.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!dossier.ouvert()) return false;
      struct stat ouvert;
      if (::fstat(dossier.get(), &ouvert) != 0 || ouvert.st_dev != entree.peripherique ||
          ouvert.st_ino != entree.inode)
        return false;
      const bool vide = entree.genre == GenreReservation::DossierTravail
                            ? vider_tout(dossier.get())
                            : vider_creations(dossier.get(), entree.creations);
      if (vide && ::rmdir(entree.chemin.c_str()) == 0) return true;
      if (gardes) gardes->push_back(entree.chemin);
      return false;
    }
  }
  return false;
}

bool retirer_dossier_entier(const fs::path& chemin) {
  const auto etat = lire_etat(AT_FDCWD, chemin.c_str());
  if (!etat) return true;
  if (!S_ISDIR(etat->mode)) return ::unlink(chemin.c_str()) == 0;
  Descripteur dossier = ouvrir_a_vider(AT_FDCWD, chemin.c_str(), *etat);
  return dossier.ouvert() && vider_tout(dossier.get()) && ::rmdir(chemin.c_str()) == 0;
}

fs::path dossier_journaux() {
  const char* etat = std::getenv("XDG_STATE_HOME");
  if (etat && etat[0] == '/') return fs::path(etat) / "vireol";
  const char* maison = std::getenv("HOME");
  if (maison && maison[0] == '/') return fs::path(maison) / ".local" / "state" / "vireol";
  std::error_code ec;
  return fs::temp_directory_path(ec) / ("vireol-etat-" + std::to_string(::getuid()));
}

namespace {

// What a start-up left in place, said where the user can find why.
void noter_gardes(const fs::path& dossier, const std::vector<std::string>& gardes) {
  if (gardes.empty()) return;
  std::string texte;
  const std::time_t t = std::time(nullptr);
  char date[32] = "";
  std::tm tm{};
  if (::gmtime_r(&t, &tm)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", &tm);
  for (const auto& g : gardes) {
    const std::string ligne = std::string(date) + ' ' + g + '\n';
    texte += ligne;
    std::fputs(("nettoyage au démarrage : " + ligne).c_str(), stderr);
  }
  Descripteur fd(::open((dossier / "nettoyage.txt").c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (fd.ouvert()) (void)ecrire_complet(fd.get(), texte);
}

}  // namespace

size_t nettoyer_journaux_morts(const fs::path& dossier) {
  size_t traitees = 0;
  std::error_code ec;
  fs::directory_iterator it(dossier, ec);
  if (ec) return 0;
  std::vector<fs::path> journaux;
  for (const fs::directory_iterator fin; !ec && it != fin; it.increment(ec))
    if (it->path().extension() == ".journal") journaux.push_back(it->path());
  std::vector<std::string> notes;
  for (const auto& chemin : journaux) {
    const std::string laisse = "laissé : " + chemin.string() + " (";
    // Never waited on (a pipe), never followed (a link), never read past the limit.
    Descripteur fd(::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.ouvert()) {
      if (errno != ENOENT) notes.push_back(laisse + "illisible : " + std::strerror(errno) + ')');
      continue;
    }
    struct stat etat;
    if (::fstat(fd.get(), &etat) != 0 || !S_ISREG(etat.st_mode) || etat.st_uid != ::getuid()) {
      notes.push_back(laisse + "ce n'est pas un journal de Vireol)");
      continue;
    }
    if (static_cast<uint64_t>(etat.st_size) > taille_journal_max) {
      notes.push_back(laisse + "plus de " + std::to_string(taille_journal_max >> 20) + " Mio)");
      continue;
    }
    // A living process holds its journal's lock for as long as it runs.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    std::string texte;
    (void)lire_dans(fd.get(), texte, taille_journal_max);  // what could be read is cleaned up
    auto entrees = lire_journal(texte);
    // Temporaries and work folders before the final names, as the process would have done.
    std::vector<fs::path> gardes;
    for (bool finales : {false, true}) {
      for (const auto& e : entrees) {
        const bool finale =
            e.genre == GenreReservation::Finale || e.genre == GenreReservation::DossierSortie;
        if (finale == finales && nettoyer_entree(e, &gardes)) ++traitees;
      }
    }
    for (const auto& g : gardes)
      notes.push_back("gardé : " + g.string() +
                      " (il contient des éléments qu'une tâche interrompue n'y a pas écrits)");
    ::unlink(chemin.c_str());
  }
  noter_gardes(dossier, notes);
  return traitees;
}

ResultatVide ouvrir_journal(const fs::path& dossier) {
  std::error_code ec;
  fs::create_directories(dossier.parent_path(), ec);
  if (ec) return echec(Erreur::io(ec));
  ESSAYER_VIDE(preparer_dossier_prive(dossier));
  nettoyer_journaux_morts(dossier);

  // Created under a name the cleaners pass over, locked, then given its journal name: a starting
  // process never sees an unlocked journal of a living one.
  timespec maintenant{};
  ::clock_gettime(CLOCK_REALTIME, &maintenant);
  const std::string base = "reservations-" + std::to_string(::getpid()) + '-' +
                           std::to_string(maintenant.tv_sec) + std::to_string(maintenant.tv_nsec);
  const fs::path provisoire = dossier / (base + ".nouveau");
  const fs::path final = dossier / (base + ".journal");
  Descripteur fd(::open(provisoire.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.ouvert()) return echec(Erreur::io_errno(errno));
  if (::flock(fd.get(), LOCK_EX) != 0 || ::rename(provisoire.c_str(), final.c_str()) != 0) {
    const int erreur = errno;
    ::unlink(provisoire.c_str());
    return echec(Erreur::io_errno(erreur));
  }

  auto& r = registre();
  {
    std::lock_guard verrou(r.m);
    if (r.journal.ouvert()) {
      ::unlink(final.c_str());
      return {};
    }
    r.journal = std::move(fd);
    r.chemin_journal = final;
    // What was reserved before the journal opened is written now.
    for (const auto& [numero, res] : r.vivantes) {
      journaliser(r, "R " + std::to_string(numero) + ' ' + static_cast<char>(res.genre) + ' ' +
                         hex(res.chemin.native()) + '\n');
      if (res.identifiee) journaliser_identite(r, numero, res);
      for (const auto& c : res.creations) journaliser(r, ligne_creation(numero, c));
    }
    if (!r.veilleur) {
      r.veilleur = std::make_unique<FilArretable>();
      (void)r.veilleur->demarrer([]() -> FilArretable::Depart {
        auto arret = std::make_shared<std::stop_source>();
        auto fil = demarrer_fil("vireol-reserv", [jeton = arret->get_token()] { veiller(jeton); });
        return {std::move(fil), [arret] { arret->request_stop(); }};
      });
    }
  }
  return {};
}

void fermer_journal() {
  auto& r = registre();
  std::unique_ptr<FilArretable> veilleur;
  {
    std::lock_guard verrou(r.m);
    if (!r.journal.ouvert()) return;
    if (r.vivantes.empty()) ::unlink(r.chemin_journal.c_str());
    r.journal.fermer();
    veilleur = std::move(r.veilleur);
  }
  // Outside the lock, which the watcher takes to end.
  if (veilleur) veilleur->arreter();
}

}  // namespace vireol
