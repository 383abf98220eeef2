/*
 * Turns command-line arguments into launch requests and compares the paths they carry. The first
 * "--roue" or "--menu" decides the request, and later paths become copies of it that differ only
 * in their path. Grouping code relies on two pieces from here: the request without its path, and
 * the trimmed form of a path.
 */
#include "instance/demande.hpp"

#include "plateforme/processus.hpp"

namespace vireol {

Demande Demande::roue(std::optional<std::string> chemin) {
  return Demande{Roue{std::move(chemin)}};
}

Demande Demande::menu(GenreDemande genre, std::string id, std::optional<std::string> chemin) {
  return Demande{Menu{genre, std::move(id), std::move(chemin)}};
}

const std::optional<std::string>& Demande::chemin() const {
  // The return type is spelled out because a plain lambda would return a copy, leaving a dangling
  // reference. The result is valid as long as this request keeps its form.
  return std::visit([](const auto& f) -> const std::optional<std::string>& { return f.chemin; },
                    forme);
}

Demande Demande::sans_chemin() const {
  Demande d = *this;
  std::visit([](auto& f) { f.chemin.reset(); }, d.forme);
  return d;
}

namespace {

// An argument is a path unless it looks like a switch ("--" and at least two characters).
std::optional<std::string> chemin_a(std::span<const std::string> a, size_t i) {
  if (i >= a.size() || a[i].starts_with("--")) return std::nullopt;
  return a[i];
}

std::optional<GenreDemande> genre_de(std::string_view mot) {
  if (mot == "convertir") return GenreDemande::Convertir;
  if (mot == "outil") return GenreDemande::Outil;
  if (mot == "action") return GenreDemande::Action;
  return std::nullopt;
}

}  // namespace

std::optional<Demande> lire_demande(std::span<const std::string> a) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--roue") return Demande::roue(chemin_a(a, i + 1));
    if (a[i] != "--menu") continue;
    // The genre and the id are both required: `--menu convertir` has size 2, and 0 + 2 >= 2 gives
    // none. The path may be missing, which chemin_a handles past the end.
    if (i + 2 >= a.size()) return std::nullopt;
    auto genre = genre_de(a[i + 1]);
    if (!genre) return std::nullopt;
    return Demande::menu(*genre, a[i + 2], chemin_a(a, i + 3));
  }
  return std::nullopt;
}

std::vector<Demande> lire_demandes(std::span<const std::string> a) {
  auto demande = lire_demande(a);
  if (!demande) return {};
  std::vector<Demande> demandes{*demande};
  if (!demande->chemin()) return demandes;
  // The arguments after the first path: found again from the request's own position.
  size_t i = 0;
  while (a[i] != "--roue" && a[i] != "--menu") ++i;
  // Skips the switch, its operands and the first path, known to exist here. For `--menu convertir
  // mp3 /a.wav /b.wav`, i goes from 0 to 4, at /b.wav.
  i += a[i] == "--roue" ? 2 : 4;
  for (; i < a.size(); ++i) {
    auto chemin = chemin_a(a, i);
    if (!chemin) break;
    Demande d = demande->sans_chemin();
    std::visit([&](auto& f) { f.chemin = *chemin; }, d.forme);
    demandes.push_back(std::move(d));
  }
  return demandes;
}

std::vector<std::string> arguments_depuis_argv(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

std::optional<Demande> demande_ligne_commande() {
  return lire_demande(plateforme::arguments_processus());
}

// The result is a view into `s` and must not outlive it. "/a//" becomes "/a" and "/" becomes
// empty; doubled slashes inside a path stay.
std::string_view forme_comparee(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

bool meme_chemin(std::string_view a, std::string_view b) {
  return forme_comparee(a) == forme_comparee(b);
}

}  // namespace vireol
