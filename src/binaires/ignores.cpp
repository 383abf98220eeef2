#include "binaires/ignores.hpp"

#include <map>
#include <mutex>

#include "binaires/annulation.hpp"

namespace vireol {

namespace {

thread_local PorteeIgnores* portee_du_fil = nullptr;

// The counts of the latest jobs: a result is read just after its job ends.
constexpr size_t taches_gardees = 64;

struct ParTache {
  std::mutex m;
  std::map<uint64_t, CompteIgnores> comptes;
};

ParTache& par_tache() {
  static ParTache* p = new ParTache;  // used by pool threads until the process ends
  return *p;
}

void ajouter_a_la_tache(uint64_t tache, const CompteIgnores& compte) {
  if (tache == 0) return;
  bool rien = true;
  for (size_t n : compte) rien = rien && n == 0;
  if (rien) return;
  auto& p = par_tache();
  std::lock_guard verrou(p.m);
  auto& total = p.comptes[tache];
  for (size_t i = 0; i < compte.size(); ++i) total[i] += compte[i];
  while (p.comptes.size() > taches_gardees) p.comptes.erase(p.comptes.begin());
}

}  // namespace

PorteeIgnores::PorteeIgnores() : englobante_(portee_du_fil) { portee_du_fil = this; }

PorteeIgnores::~PorteeIgnores() {
  portee_du_fil = englobante_;
  if (englobante_) {
    for (size_t i = 0; i < compte_.size(); ++i) englobante_->compte_[i] += compte_[i];
  } else {
    ajouter_a_la_tache(tache_courante(), compte_);
  }
}

void noter_ignore(GenreIgnore genre) {
  if (portee_du_fil) {
    ++portee_du_fil->compte_[static_cast<size_t>(genre)];
    return;
  }
  CompteIgnores un{};
  un[static_cast<size_t>(genre)] = 1;
  ajouter_a_la_tache(tache_courante(), un);
}

std::optional<GenreIgnore> genre_ignore(std::filesystem::file_type type) {
  using T = std::filesystem::file_type;
  switch (type) {
    case T::symlink:
      return GenreIgnore::Lien;
    case T::fifo:
      return GenreIgnore::Tube;
    case T::socket:
      return GenreIgnore::Socket;
    case T::block:
    case T::character:
      return GenreIgnore::Peripherique;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> texte_ignores(const CompteIgnores& compte) {
  static constexpr const char* singuliers[] = {"nom dangereux", "lien", "tube", "socket",
                                               "périphérique"};
  static constexpr const char* pluriels[] = {"noms dangereux", "liens", "tubes", "sockets",
                                             "périphériques"};
  size_t total = 0;
  for (size_t n : compte) total += n;
  if (total == 0) return std::nullopt;
  std::string genres;
  for (size_t i = 0; i < compte.size(); ++i) {
    if (compte[i] == 0) continue;
    if (!genres.empty()) genres += ", ";
    genres += compte[i] == 1 ? singuliers[i] : pluriels[i];
  }
  if (total == 1) return "1 élément ignoré : " + genres;
  return std::to_string(total) + " éléments ignorés : " + genres;
}

std::optional<std::string> resume_ignores(uint64_t tache) {
  auto& p = par_tache();
  std::lock_guard verrou(p.m);
  auto it = p.comptes.find(tache);
  if (it == p.comptes.end()) return std::nullopt;
  return texte_ignores(it->second);
}

}  // namespace vireol
