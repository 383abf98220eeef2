// The frame around every page command: named arguments taken from the call's JSON object with
// exact rejection texts, one reply per call, asynchronous commands as tasks of the pool, and
// blocking work whose fault or cancellation becomes an Io error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commandes/services.hpp"
#include "commun/erreur.hpp"
#include "coquille_commun/execution.hpp"
#include "options/decodage.hpp"

namespace vireol {

// The outcome of one command: the resolved value, or the rejection value (a text or an error
// object {"type", "message"}).
struct Reponse {
  bool ok = true;
  nlohmann::ordered_json valeur;
};

inline Reponse resoudre(nlohmann::ordered_json valeur) { return {true, std::move(valeur)}; }
inline Reponse rejeter(nlohmann::ordered_json valeur) { return {false, std::move(valeur)}; }
// A body's result: its value, or its Erreur as the object {"type", "message"}.
Reponse reponse_de(ResultatV<nlohmann::ordered_json> resultat);
// A body whose errors are texts.
Reponse reponse_de(Resultat<nlohmann::ordered_json, std::string> resultat);

void repondre(const RepondeurUnique& repondeur, Reponse reponse);

// ---------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------

// One member argument: its key, its reader, and whether it may be absent (absent then reads as
// null, which the reader of an optional turns into nothing).
template <typename T>
struct Cle {
  std::string_view nom;
  options::Lecture<T> (*lire)(const nlohmann::json&);
  bool optionnel = false;
};

Cle<std::string> cle_texte(std::string_view nom);
Cle<std::vector<std::string>> cle_liste(std::string_view nom);  // an array of strings
Cle<double> cle_nombre(std::string_view nom);                   // any number, as f64
Cle<nlohmann::json> cle_valeur(std::string_view nom);           // any value, null included
Cle<uint64_t> cle_usize(std::string_view nom);
Cle<std::optional<uint32_t>> cle_u32_optionnel(std::string_view nom);
Cle<std::optional<double>> cle_nombre_optionnel(std::string_view nom);

// "invalid args `<key>` for command `<name>`: <message>"
std::string texte_argument_invalide(std::string_view commande, std::string_view cle,
                                    std::string_view message);
// The same for a missing key: "... command <name> missing required key <key>".
std::string texte_argument_manquant(std::string_view commande, std::string_view cle);

namespace detail {

template <typename T>
bool lire_cle(std::string_view commande, const nlohmann::json& args, const Cle<T>& cle,
              std::optional<T>& lu, std::string& faute) {
  const nlohmann::json* valeur = nullptr;
  if (args.is_object()) {
    auto it = args.find(cle.nom);
    if (it != args.end()) valeur = &*it;
  }
  static const nlohmann::json nul;
  if (valeur == nullptr) {
    if (!cle.optionnel) {
      faute = texte_argument_manquant(commande, cle.nom);
      return false;
    }
    valeur = &nul;
  }
  auto r = cle.lire(*valeur);
  if (!r.ok()) {
    faute = texte_argument_invalide(commande, cle.nom, r.erreur());
    return false;
  }
  lu.emplace(std::move(r).valeur());
  return true;
}

template <typename... T, std::size_t... I>
Resultat<std::tuple<T...>, std::string> decoder(std::string_view commande,
                                                const nlohmann::json& args,
                                                std::index_sequence<I...>, const Cle<T>&... cles) {
  std::tuple<std::optional<T>...> lus;
  std::string faute;
  // Left to right; the first failure stops the decoding.
  const bool tout = (lire_cle(commande, args, cles, std::get<I>(lus), faute) && ...);
  if (!tout) return echec(std::move(faute));
  return std::tuple<T...>(std::move(*std::get<I>(lus))...);
}

}  // namespace detail

// Decodes the member arguments in the order given; the first failure's rejection text
// otherwise. Members that are not asked for are ignored.
template <typename... T>
Resultat<std::tuple<T...>, std::string> decoder_arguments(std::string_view commande,
                                                          const nlohmann::json& args,
                                                          const Cle<T>&... cles) {
  return detail::decoder(commande, args, std::index_sequence_for<T...>{}, cles...);
}

// ---------------------------------------------------------------------------
// Tasks
// ---------------------------------------------------------------------------

// Starts an asynchronous command: `corps` decodes, runs and gives the outcome, on a thread of
// the pool; the call is answered with it. Returns at once.
void lancer_asynchrone(const ServicesCommandes& services, Invocation appel,
                       std::function<Reponse(const ServicesCommandes&, const Invocation&)> corps);

// Runs `travail` on the blocking pool and waits for it (never on the main loop). A work that
// ends by an exception, or that the pool drops, gives the Io error "task <n> panicked ..." or
// "task <n> was cancelled".
template <typename T>
ResultatV<T> executer_bloquant(PoolBloquant& pool, std::function<ResultatV<T>()> travail) {
  auto poignee = pool.lancer(std::move(travail));
  auto fin = poignee.attendre();
  if (!fin.ok()) return echec(Erreur::io(std::move(fin).erreur()));
  return std::move(fin).valeur();
}

// A path as the pages receive it: UTF-8, any invalid sequence replaced by U+FFFD.
std::string texte_chemin(const std::filesystem::path& chemin);
std::vector<std::string> textes_chemins(const std::vector<std::filesystem::path>& chemins);

}  // namespace vireol
