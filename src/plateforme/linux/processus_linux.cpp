#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <sstream>

#include "commun/lecture_ecriture.hpp"
#include "plateforme/processus.hpp"

namespace vireol::plateforme {

std::vector<std::string> arguments_processus() {
  // Every argument ends with a NUL byte; the first one is the program path.
  const std::string brut = lire_fichier_entier("/proc/self/cmdline").valeur_ou("");
  std::vector<std::string> arguments;
  size_t debut = 0;
  for (size_t i = 0; i < brut.size(); ++i) {
    if (brut[i] != '\0') continue;
    arguments.emplace_back(brut, debut, i - debut);
    debut = i + 1;
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

uint32_t id_processus() { return static_cast<uint32_t>(::getpid()); }

namespace {

// The children of every thread of `pid` (a child belongs to the thread that started it).
std::vector<std::string> enfants(const std::string& pid) {
  std::vector<std::string> r;
  std::error_code ec;
  for (const auto& fil : std::filesystem::directory_iterator("/proc/" + pid + "/task", ec)) {
    std::istringstream liste(lire_fichier_entier(fil.path() / "children").valeur_ou(""));
    for (std::string enfant; liste >> enfant;) r.push_back(enfant);
  }
  return r;
}

}  // namespace

std::vector<TempsProcessus> temps_processeur_descendants(std::string_view prefixe) {
  static const long tops_par_seconde = ::sysconf(_SC_CLK_TCK);
  std::vector<TempsProcessus> r;
  if (tops_par_seconde <= 0) return r;
  std::vector<std::string> a_voir = enfants(std::to_string(::getpid()));
  while (!a_voir.empty()) {
    const std::string pid = std::move(a_voir.back());
    a_voir.pop_back();
    for (auto& e : enfants(pid)) a_voir.push_back(std::move(e));
    // "pid (name) state ppid …": the name may hold spaces and parentheses, up to the last ')'.
    const std::string stat = lire_fichier_entier("/proc/" + pid + "/stat").valeur_ou("");
    const auto ouverte = stat.find('('), fermee = stat.rfind(')');
    if (ouverte == std::string::npos || fermee == std::string::npos || fermee < ouverte) continue;
    if (!std::string_view(stat).substr(ouverte + 1, fermee - ouverte - 1).starts_with(prefixe)) continue;
    // After the name: state, then 10 fields, utime and stime, 6 fields, and the start time.
    std::istringstream champs(stat.substr(fermee + 1));
    std::string ignore;
    uint64_t utilisateur = 0, systeme = 0, depart = 0;
    for (int i = 0; i < 11; ++i) champs >> ignore;
    if (!(champs >> utilisateur >> systeme)) continue;
    for (int i = 0; i < 6; ++i) champs >> ignore;
    if (!(champs >> depart)) continue;
    int64_t id = 0;
    if (std::from_chars(pid.data(), pid.data() + pid.size(), id).ec != std::errc{}) continue;
    r.push_back({id, depart, (utilisateur + systeme) * 1000 / uint64_t(tops_par_seconde)});
  }
  return r;
}

}  // namespace vireol::plateforme
