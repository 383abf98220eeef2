/*
 * Formats a message as a timed line and appends it to the file the environment names, which is
 * looked up and opened anew at each call.
 */
#include "commun/journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "commun/descripteur.hpp"

namespace vireol {

std::string ligne_journal(std::chrono::system_clock::time_point instant,
                          std::string_view message) {
  using namespace std::chrono;
  auto depuis = instant.time_since_epoch();
  // An instant before the epoch counts as zero, which keeps the remainders below from going
  // negative.
  long long ms = depuis.count() < 0 ? 0 : duration_cast<milliseconds>(depuis).count();
  char tete[32];
  // 86461234 ms is 86461 s, one day and 61 s, written "61.234 ".
  std::snprintf(tete, sizeof tete, "%lld.%03lld ", (ms / 1000) % 86400, ms % 1000);
  std::string ligne = tete;
  ligne += message;
  ligne += '\n';
  return ligne;
}

void journal(std::string_view message) {
  const char* chemin = std::getenv("VIREOL_JOURNAL");
  if (!chemin) return;
  const Descripteur fd(::open(chemin, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.ouvert()) return;
  auto ligne = ligne_journal(std::chrono::system_clock::now(), message);
  // One write call per line keeps concurrent writers' lines whole.
  [[maybe_unused]] auto ecrit = ::write(fd.get(), ligne.data(), ligne.size());
}

}  // namespace vireol
