/*
 * Decides which process is the single instance and carries wake-ups to it. The owner holds the
 * lock file and waits on the FIFO; a later launch finds the lock taken and writes a byte to that
 * FIFO. `systeme_instance` hands these functions to the shared logic. Both sides must be given the
 * same folder, since the two file names are resolved inside it.
 */
#include "plateforme/linux/instance_linux.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "commun/boucles_es.hpp"
#include "commun/lecture_ecriture.hpp"
#include "plateforme/processus.hpp"

namespace vireol::plateforme {

namespace fs = std::filesystem;

namespace {

constexpr const char* NOM_VERROU = "Vireol-roue.verrou";
constexpr const char* NOM_TUBE = "Vireol-roue.tube";

}  // namespace

ResultatV<fs::path> dossier_prive_linux() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg && fs::path(xdg).is_absolute())
    return preparer_dossier_prive(fs::path(xdg) / "vireol");
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return echec(Erreur::io(ec));
  // The user id in the name keeps users of a shared temporary folder apart.
  return preparer_dossier_prive(tmp / ("vireol-" + std::to_string(::geteuid())));
}

int EvenementLinux::attendre_ms(int delai_ms) {
  pollfd p{tube_.get(), POLLIN, 0};
  const int r = boucles::sans_interruption([&] { return ::poll(&p, 1, delai_ms); });
  if (r < 0 || (p.revents & (POLLERR | POLLNVAL))) return -1;
  if (r == 0) return 0;
  // Auto-reset: every byte written so far is consumed by this one wake-up.
  char tampon[256];
  // Reads until the FIFO is empty, which the non-blocking descriptor reports as EAGAIN. Three
  // signals sent before the wait give three bytes but a single return of 1, and the next wait
  // blocks again.
  for (;;) {
    auto n = lire_bloc(tube_.get(), tampon, sizeof tampon);
    if (n && n.valeur() > 0) continue;
    if (!n && (n.erreur() == EAGAIN || n.erreur() == EWOULDBLOCK)) return 1;
    return -1;
  }
}

bool EvenementLinux::attendre() { return attendre_ms(-1) == 1; }

void EvenementLinux::reveiller() {
  // A full FIFO already holds a pending wake-up.
  const char un = 1;
  [[maybe_unused]] auto n = ::write(tube_.get(), &un, 1);
}

bool EvenementLinux::attendre_pendant(std::chrono::milliseconds delai) {
  return attendre_ms(static_cast<int>(delai.count())) == 1;
}

OuvertureEvenement creer_evenement_linux(const fs::path& dossier) {
  Descripteur verrou(::open((dossier / NOM_VERROU).c_str(),
                            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!verrou.ouvert()) return {};
  // The kernel drops the lock when the owner's descriptor closes, even after a crash, so a lock
  // file left on disk does not count as a running instance.
  const int r =
      boucles::sans_interruption([&] { return ::flock(verrou.get(), LOCK_EX | LOCK_NB); });
  if (r != 0)
    return {errno == EWOULDBLOCK ? IssueEvenement::Existant : IssueEvenement::Echec, nullptr};
  // The owner alone makes the FIFO; anything else left under its name is replaced.
  fs::path chemin_tube = dossier / NOM_TUBE;
  struct stat st {};
  if (::lstat(chemin_tube.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode))
    ::unlink(chemin_tube.c_str());
  if (::mkfifo(chemin_tube.c_str(), 0600) != 0 && errno != EEXIST) return {};
  // Opened for reading and writing: the FIFO then never reports an end, and signals sent
  // before the watcher starts wait in it.
  Descripteur tube(::open(chemin_tube.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
  // The type is checked again on the open descriptor, because the name could have changed since
  // `lstat`.
  if (!tube.ouvert() || ::fstat(tube.get(), &st) != 0 || !S_ISFIFO(st.st_mode)) return {};
  // The event takes both descriptors, so the lock lasts as long as the event does.
  return {IssueEvenement::Cree, std::make_shared<EvenementLinux>(std::move(verrou), std::move(tube))};
}

namespace {

// Writes one byte without letting a reader that just went away kill the process with SIGPIPE.
bool ecrire_octet(int fd) {
  sigset_t pipe, ancien;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // While blocked, a SIGPIPE raised by the write stays pending on this thread instead of ending
  // the process.
  pthread_sigmask(SIG_BLOCK, &pipe, &ancien);
  sigset_t en_attente;
  sigpending(&en_attente);
  // A SIGPIPE already pending before the write is not ours and must be left in place.
  bool deja = sigismember(&en_attente, SIGPIPE);
  auto n = ecrire_complet(fd, "1", 1);
  if (!n && n.erreur() == EPIPE && !deja) {
    timespec zero{0, 0};
    // Takes back the signal our write raised, without waiting; otherwise restoring the mask would
    // deliver it.
    sigtimedwait(&pipe, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &ancien, nullptr);
  return n || n.erreur() == EAGAIN || n.erreur() == EWOULDBLOCK;
}

}  // namespace

bool signaler_linux(const fs::path& dossier) {
  // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of waiting for one.
  auto tube = ouvrir_fichier(dossier / NOM_TUBE, O_WRONLY | O_NONBLOCK | O_NOFOLLOW);
  if (!tube) return false;
  struct stat st {};
  return ::fstat(tube.valeur().get(), &st) == 0 && S_ISFIFO(st.st_mode) &&
         ecrire_octet(tube.valeur().get());
}

SystemeInstance systeme_instance() {
  SystemeInstance s;
  s.dossier_prive = dossier_prive_linux;
  s.creer_evenement = creer_evenement_linux;
  s.signaler = signaler_linux;
  s.id_processus = id_processus;
  s.nanosecondes = [] {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    if (t.tv_sec < 0) return uint64_t{0};
    // Widened before multiplying: 1 s and 5 ns give 1000000005.
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
  };
  return s;
}

}  // namespace vireol::plateforme
