#include "nommage/reservations.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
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
  dev_t peripherique = 0;
  ino_t inode = 0;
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

bool identifier(Reservation& res) {
  struct stat etat;
  if (::lstat(res.chemin.c_str(), &etat) != 0) return false;
  res.identifiee = true;
  res.attend_ecrivain = false;
  res.peripherique = etat.st_dev;
  res.inode = etat.st_ino;
  return true;
}

void journaliser_identite(Registre& r, uint64_t numero, const Reservation& res) {
  journaliser(r, "I " + std::to_string(numero) + ' ' + std::to_string(res.peripherique) + ' ' +
                     std::to_string(res.inode) + '\n');
}

// Nothing reserved any more: the journal starts afresh, so it never grows with the jobs.
void vider_si_rien(Registre& r) {
  if (r.vivantes.empty() && r.journal.ouvert()) {
    while (::ftruncate(r.journal.get(), 0) != 0 && errno == EINTR) {
    }
  }
}

void veiller() {
  auto& r = registre();
  std::unique_lock verrou(r.m);
  for (;;) {
    r.reveil.wait(verrou, [&r] {
      for (const auto& [n, res] : r.vivantes)
        if (res.attend_ecrivain) return true;
      return false;
    });
    r.reveil.wait_for(verrou, std::chrono::milliseconds(100));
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

uint64_t annoncer_reservation(GenreReservation genre, const fs::path& chemin) {
  auto& r = registre();
  std::lock_guard verrou(r.m);
  const uint64_t numero = r.suivante++;
  r.vivantes.emplace(numero, Reservation{genre, chemin});
  journaliser(r, "R " + std::to_string(numero) + ' ' + static_cast<char>(genre) + ' ' +
                     hex(chemin.native()) + '\n');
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
      nettoyer_entree(EntreeJournal{res.genre, res.chemin, true, res.peripherique, res.inode});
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
    } else if (sorte == 'I' && m.size() == 4) {
      auto it = vivantes.find(*numero);
      auto peripherique = nombre<dev_t>(m[2]);
      auto inode = nombre<ino_t>(m[3]);
      if (it == vivantes.end() || !peripherique || !inode) continue;
      it->second.identifiee = true;
      it->second.peripherique = *peripherique;
      it->second.inode = *inode;
    } else if (sorte == 'U' && m.size() == 2) {
      auto it = vivantes.find(*numero);
      if (it != vivantes.end()) it->second.identifiee = false;
    } else if (sorte == 'D' && m.size() == 2) {
      vivantes.erase(*numero);
    }
  }
  std::vector<EntreeJournal> liste;
  for (auto& [numero, entree] : vivantes) liste.push_back(std::move(entree));
  return liste;
}

bool nettoyer_entree(const EntreeJournal& entree) {
  if (!entree.identifiee || entree.chemin.empty()) return false;
  struct stat etat;
  if (::lstat(entree.chemin.c_str(), &etat) != 0) return false;
  if (etat.st_dev != entree.peripherique || etat.st_ino != entree.inode) return false;
  switch (entree.genre) {
    case GenreReservation::Finale:
      if (!S_ISREG(etat.st_mode) || etat.st_size != 0) return false;
      return ::unlink(entree.chemin.c_str()) == 0;
    case GenreReservation::Temporaire:
      if (!S_ISREG(etat.st_mode)) return false;
      return ::unlink(entree.chemin.c_str()) == 0;
    case GenreReservation::DossierSortie:
    case GenreReservation::DossierTravail: {
      if (!S_ISDIR(etat.st_mode)) return false;
      std::error_code ec;
      fs::remove_all(entree.chemin, ec);
      return !ec;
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
    std::string texte;
    (void)lire_dans(fd.get(), texte);  // what could be read is cleaned up
    auto entrees = lire_journal(texte);
    // Temporaries and work folders before the final names, as the process would have done.
    for (bool finales : {false, true}) {
      for (const auto& e : entrees) {
        const bool finale =
            e.genre == GenreReservation::Finale || e.genre == GenreReservation::DossierSortie;
        if (finale == finales && nettoyer_entree(e)) ++traitees;
      }
    }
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
