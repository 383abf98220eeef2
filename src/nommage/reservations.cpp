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
#include <ctime>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "commun/descripteur.hpp"
#include "commun/lecture_ecriture.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

struct Reservation {
  GenreReservation genre;
  fs::path chemin;
  bool identifiee = false;
  bool attend_ecrivain = false;
  bool durable = false;
  dev_t peripherique = 0;
  ino_t inode = 0;
  std::optional<Horodatage> naissance;
};

// The register and the journal share one lock: a line is written in the order its change was made.
struct Registre {
  std::mutex m;
  std::condition_variable reveil;  // wakes the watcher when a temporary is awaited
  std::map<uint64_t, Reservation> vivantes;
  uint64_t suivante = 1;
  Descripteur journal;
  fs::path chemin_journal;
  bool veilleur_lance = false;
};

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
  std::optional<Horodatage> naissance;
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

bool est_dossier(GenreReservation g) {
  return g == GenreReservation::DossierSortie || g == GenreReservation::DossierTravail;
}

// Nothing reserved any more: the journal starts afresh, so it never grows with the jobs.
void vider_si_rien(Registre& r) {
  if (r.vivantes.empty() && r.journal.ouvert()) {
    while (::ftruncate(r.journal.get(), 0) != 0 && errno == EINTR) {
    }
  }
}

// How often the journal is touched while a folder is reserved, and how long after its last touch
// a dead process may still have written (well past the period, for a loaded machine). Something
// else made in its folder within that margin of its end could be taken for its own: nobody saves
// into a folder that fast after a crash.
constexpr auto battement = std::chrono::milliseconds(200);
constexpr uint32_t marge_ns = 500'000'000;

// Identifies awaited temporaries, and touches the journal while a folder is reserved: its last
// change tells the next start until when the process was alive, hence what in the folder it may
// have written.
void veiller() {
  auto& r = registre();
  std::unique_lock verrou(r.m);
  for (;;) {
    bool dossier = false;
    r.reveil.wait(verrou, [&r, &dossier] {
      bool attente = false;
      dossier = false;
      for (const auto& [n, res] : r.vivantes) {
        attente = attente || res.attend_ecrivain;
        dossier = dossier || (est_dossier(res.genre) && !res.durable);
      }
      return attente || dossier;
    });
    if (dossier && r.journal.ouvert()) (void)::futimens(r.journal.get(), nullptr);
    r.reveil.wait_for(verrou, dossier ? battement : std::chrono::milliseconds(100));
    verrou.unlock();
    identifier_en_attente();
    verrou.lock();
  }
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

uint64_t annoncer_reservation(GenreReservation genre, const fs::path& chemin, bool durable) {
  auto& r = registre();
  std::lock_guard verrou(r.m);
  const uint64_t numero = r.suivante++;
  Reservation res{genre, chemin};
  res.durable = durable;
  r.vivantes.emplace(numero, std::move(res));
  journaliser(r, "R " + std::to_string(numero) + ' ' + static_cast<char>(genre) + ' ' +
                     hex(chemin.native()) + '\n');
  if (est_dossier(genre) && !durable) r.reveil.notify_all();
  return numero;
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
  // Temporaries and work folders first, then the final names and output folders. Everything in
  // them was made before now.
  Horodatage limite = maintenant_systeme();
  limite.secondes += 1;
  for (bool finales : {false, true}) {
    for (const auto& [numero, res] : vivantes) {
      const bool finale =
          res.genre == GenreReservation::Finale || res.genre == GenreReservation::DossierSortie;
      if (finale != finales || !res.identifiee) continue;
      nettoyer_entree(
          EntreeJournal{res.genre, res.chemin, true, res.peripherique, res.inode, res.naissance},
          limite);
    }
  }
  std::lock_guard verrou(r.m);
  for (const auto& [numero, res] : vivantes) {
    if (r.vivantes.erase(numero)) journaliser(r, "D " + std::to_string(numero) + '\n');
  }
  vider_si_rien(r);
}

std::vector<EntreeJournal> lire_journal(std::string_view texte) {
  std::map<uint64_t, EntreeJournal> vivantes;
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
      // "I" (no birth time) is what older journals wrote: read, but never acted on.
      auto it = vivantes.find(*numero);
      auto peripherique = nombre<dev_t>(m[2]);
      auto inode = nombre<ino_t>(m[3]);
      if (it == vivantes.end() || !peripherique || !inode) continue;
      std::optional<Horodatage> naissance;
      if (sorte == 'M') {
        auto secondes = nombre<uint64_t>(m[4]);
        auto nanosecondes = nombre<uint32_t>(m[5]);
        if (!secondes || *secondes > INT64_MAX || !nanosecondes || *nanosecondes >= 1'000'000'000)
          continue;
        naissance = Horodatage{static_cast<int64_t>(*secondes), *nanosecondes};
      }
      it->second.identifiee = true;
      it->second.peripherique = *peripherique;
      it->second.inode = *inode;
      it->second.naissance = naissance;
    } else if (sorte == 'U' && m.size() == 2) {
      auto it = vivantes.find(*numero);
      if (it != vivantes.end()) {
        it->second.identifiee = false;
        it->second.naissance.reset();
      }
    } else if (sorte == 'D' && m.size() == 2) {
      vivantes.erase(*numero);
    }
  }
  std::vector<EntreeJournal> liste;
  for (auto& [numero, entree] : vivantes) liste.push_back(std::move(entree));
  return liste;
}

namespace {

// What a process wrote in a folder born at `debut`: entries born after it and whose status last
// changed before `limite` (the process's end). Empties `dossier` (an open folder) of them,
// sub-folders through; true when nothing else is left in it.
bool vider_dossier(int dossier, Horodatage debut, Horodatage limite) {
  const int copie = ::fcntl(dossier, F_DUPFD_CLOEXEC, 0);
  if (copie < 0) return false;
  DIR* flux = ::fdopendir(copie);
  if (!flux) {
    ::close(copie);
    return false;
  }
  std::vector<std::string> noms;
  while (dirent* e = ::readdir(flux)) {
    const std::string_view nom = e->d_name;
    if (nom != "." && nom != "..") noms.emplace_back(nom);
  }
  ::closedir(flux);
  bool reste = false;
  for (const auto& nom : noms) {
    const auto etat = lire_etat(dossier, nom.c_str());
    if (!etat) continue;  // gone meanwhile
    // Born before its last change: the status change bounds both.
    const bool du_processus =
        etat->naissance && *etat->naissance >= debut && etat->changement < limite;
    if (!du_processus) {
      reste = true;
      continue;
    }
    if (S_ISDIR(etat->mode)) {
      Descripteur sous(::openat(dossier, nom.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      const bool vide = sous.ouvert() && vider_dossier(sous.get(), debut, limite);
      if (!vide || ::unlinkat(dossier, nom.c_str(), AT_REMOVEDIR) != 0) reste = true;
    } else if (::unlinkat(dossier, nom.c_str(), 0) != 0) {
      reste = true;
    }
  }
  return !reste;
}

}  // namespace

Horodatage maintenant_systeme() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return Horodatage{t.tv_sec, static_cast<uint32_t>(t.tv_nsec)};
}

bool nettoyer_entree(const EntreeJournal& entree, Horodatage vivant_jusqu_a,
                     std::vector<fs::path>* gardes) {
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
      Descripteur dossier(
          ::open(entree.chemin.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!dossier.ouvert()) return false;
      struct stat ouvert;
      if (::fstat(dossier.get(), &ouvert) != 0 || ouvert.st_dev != entree.peripherique ||
          ouvert.st_ino != entree.inode)
        return false;
      const bool vide = vider_dossier(dossier.get(), *entree.naissance, vivant_jusqu_a);
      if (vide && ::rmdir(entree.chemin.c_str()) == 0) return true;
      if (gardes) gardes->push_back(entree.chemin);
      return false;
    }
  }
  return false;
}

fs::path dossier_journaux() {
  const char* etat = std::getenv("XDG_STATE_HOME");
  if (etat && etat[0] == '/') return fs::path(etat) / "vireol";
  const char* maison = std::getenv("HOME");
  if (maison && maison[0] == '/') return fs::path(maison) / ".local" / "state" / "vireol";
  return fs::temp_directory_path() / ("vireol-etat-" + std::to_string(::getuid()));
}

namespace {

// The folders a start-up left in place, said where the user can find why.
void noter_gardes(const fs::path& dossier, const std::vector<fs::path>& gardes) {
  if (gardes.empty()) return;
  std::string texte;
  const std::time_t t = std::time(nullptr);
  char date[32] = "";
  std::tm tm{};
  if (::gmtime_r(&t, &tm)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", &tm);
  for (const auto& g : gardes) {
    const std::string ligne = std::string(date) + " gardé : " + g.string() +
                              " (il contient des éléments qu'une tâche interrompue n'y a pas "
                              "écrits)\n";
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
  for (const auto& chemin : journaux) {
    Descripteur fd(::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.ouvert()) continue;
    struct stat etat;
    if (::fstat(fd.get(), &etat) != 0 || !S_ISREG(etat.st_mode) || etat.st_uid != ::getuid())
      continue;
    // A living process holds its journal's lock for as long as it runs.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Its last change is the last sign of life of its process.
    // The process may have gone on writing for a moment after that.
    if (::fstat(fd.get(), &etat) != 0) continue;
    Horodatage vivant_jusqu_a{etat.st_mtim.tv_sec, static_cast<uint32_t>(etat.st_mtim.tv_nsec)};
    vivant_jusqu_a.nanosecondes += marge_ns;
    vivant_jusqu_a.secondes += vivant_jusqu_a.nanosecondes / 1'000'000'000;
    vivant_jusqu_a.nanosecondes %= 1'000'000'000;
    std::string texte;
    (void)lire_dans(fd.get(), texte);  // what could be read is cleaned up
    auto entrees = lire_journal(texte);
    // Temporaries and work folders before the final names, as the process would have done.
    std::vector<fs::path> gardes;
    for (bool finales : {false, true}) {
      for (const auto& e : entrees) {
        const bool finale =
            e.genre == GenreReservation::Finale || e.genre == GenreReservation::DossierSortie;
        if (finale == finales && nettoyer_entree(e, vivant_jusqu_a, &gardes)) ++traitees;
      }
    }
    noter_gardes(dossier, gardes);
    ::unlink(chemin.c_str());
  }
  return traitees;
}

ResultatVide ouvrir_journal(const fs::path& dossier) {
  std::error_code ec;
  fs::create_directories(dossier, ec);
  if (ec) return echec(Erreur::io(ec));
  ::chmod(dossier.c_str(), 0700);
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
    }
    if (!r.veilleur_lance) {
      r.veilleur_lance = true;
      std::thread(veiller).detach();
    }
  }
  return {};
}

void fermer_journal() {
  auto& r = registre();
  std::lock_guard verrou(r.m);
  if (!r.journal.ouvert()) return;
  if (r.vivantes.empty()) ::unlink(r.chemin_journal.c_str());
  r.journal.fermer();
}

}  // namespace vireol
