// Decoding of tool option records from the pages' JSON.
//
// A record is described by a schema: its name in messages and its fields in
// declared order, each with a reader for its kind and what happens when it is
// missing. One engine reads every record, from an object (values by key, keys
// visited in byte order, unknown keys skipped) or from an array (values by
// position). Failures are one English message, always built here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/registre_outils.hpp"
#include "commun/erreur.hpp"
#include "commun/resultat.hpp"

namespace vireol::options {

using Json = nlohmann::json;

// A decoded value or the decoding failure's message.
template <typename T>
using Lecture = Resultat<T, std::string>;

// ---------------------------------------------------------------------------
// JSON text
// ---------------------------------------------------------------------------

// Parses JSON text as the decoders expect it: "-0" is the floating-point -0.0
// (the library would read it as the integer 0); of a repeated key the last
// counts. Nothing when the text is not JSON.
std::optional<Json> analyser_json(std::string_view texte);

// ---------------------------------------------------------------------------
// Message texts
// ---------------------------------------------------------------------------

// Shortest decimal form of a double: plain from 1e-5 up to below 1e16 (".0"
// added to an integral value), exponent form otherwise ("1e16", "1.5e-7").
std::string flottant_court(double x);

// The offending value as the messages show it: "null", "boolean `true`",
// "integer `-3`", "floating point `2.5`", "string \"a\"", "sequence", "map".
std::string texte_inattendu(const Json& valeur);

std::string type_invalide(const Json& valeur, std::string_view attendu);
std::string valeur_invalide(std::string_view inattendu, std::string_view attendu);
std::string longueur_invalide(std::size_t compte, std::string_view attendu);
std::string champ_manquant(std::string_view nom);
std::string variante_inconnue(std::string_view nom, std::span<const std::string_view> noms);

// "<n> elements" / "1 element"
std::string elements(std::size_t n);

// ---------------------------------------------------------------------------
// Readers of the field kinds
// ---------------------------------------------------------------------------

Lecture<double> lire_f64(const Json& v);
Lecture<std::string> lire_texte(const Json& v);
Lecture<bool> lire_booleen(const Json& v);
Lecture<uint32_t> lire_u32(const Json& v);
Lecture<uint64_t> lire_u64(const Json& v);
Lecture<uint64_t> lire_usize(const Json& v);
Lecture<int32_t> lire_i32(const Json& v);

// Any number rounded half away from zero and clamped to 0..4294967295 (not
// finite gives 0).
Lecture<uint32_t> decoder_u32_arrondi(const Json& v);

// Null gives nothing; any other value is read by the inner reader.
template <auto Lire>
auto lire_optionnel(const Json& v)
    -> Lecture<std::optional<std::decay_t<decltype(Lire(v).valeur())>>> {
  using T = std::decay_t<decltype(Lire(v).valeur())>;
  if (v.is_null()) return std::optional<T>{};
  return std::optional<T>(ESSAYER(Lire(v)));
}

// An array whose elements are read in order; the first failing element ends it.
template <auto Lire>
auto lire_liste(const Json& v) -> Lecture<std::vector<std::decay_t<decltype(Lire(v).valeur())>>> {
  using T = std::decay_t<decltype(Lire(v).valeur())>;
  if (!v.is_array()) return echec(type_invalide(v, "a sequence"));
  std::vector<T> liste;
  liste.reserve(v.size());
  for (const Json& element : v) {
    liste.push_back(ESSAYER(Lire(element)));
  }
  return liste;
}

// ---------------------------------------------------------------------------
// Enumerations: a string, or an object with one key whose value is null.
// ---------------------------------------------------------------------------

// The variant name carried by the value, or the failure.
Lecture<std::string> nom_de_variante(const Json& v);
// Index of the name among the variant names, or the unknown-variant failure.
Lecture<std::size_t> indice_de_variante(std::string_view nom, std::span<const std::string_view> noms);

// The enumeration E whose variants, in declared order, are named by `noms`
// (E's values are 0, 1, ... in the same order).
template <typename E>
Lecture<E> variante_parmi(std::string_view nom, std::span<const std::string_view> noms) {
  return static_cast<E>(ESSAYER(indice_de_variante(nom, noms)));
}

template <typename E>
Lecture<E> enumeration_parmi(const Json& v, std::span<const std::string_view> noms) {
  const E variante = ESSAYER(variante_parmi<E>(ESSAYER(nom_de_variante(v)), noms));
  // The object form carries null, checked once the name has matched.
  if (v.is_object() && !v.begin().value().is_null())
    return echec(type_invalide(v.begin().value(), "unit"));
  return variante;
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

enum class Presence {
  requis,             // missing: "missing field" (object), "invalid length" (array)
  defaut,             // missing: keeps the record's default value
  requis_en_tableau,  // missing from an object: default; from an array: required
};

template <typename R>
struct Champ {
  std::string_view nom;
  Presence presence;
  // Reads the value into the record; the failure's message otherwise.
  std::function<std::optional<std::string>(const Json&, R&)> lire;
};

template <typename R, typename T, typename L>
Champ<R> champ(std::string_view nom, T R::*membre, L lire, Presence presence = Presence::defaut) {
  return {nom, presence, [membre, lire](const Json& v, R& r) -> std::optional<std::string> {
            auto lu = lire(v);
            if (!lu.ok()) return std::move(lu).erreur();
            r.*membre = std::move(lu).valeur();
            return std::nullopt;
          }};
}

template <typename R>
struct Schema {
  std::string nom;  // "struct Options", "struct Zone"...
  std::vector<Champ<R>> champs;
  R defaut{};       // supplies every field left unset
};

namespace detail {

template <typename R>
const Champ<R>* trouver(const Schema<R>& schema, std::string_view cle) {
  for (const auto& c : schema.champs)
    if (c.nom == cle) return &c;
  return nullptr;
}

}  // namespace detail

// Object form: keys in ascending byte order, each decoded as it is met; then
// the first required field left unset, in declared order, is missing.
template <typename R>
Lecture<R> decoder_objet(const Schema<R>& schema, const Json& objet) {
  R r = schema.defaut;
  std::vector<bool> vu(schema.champs.size(), false);
  for (const auto& [cle, valeur] : objet.items()) {  // std::map: byte order
    const Champ<R>* c = detail::trouver(schema, cle);
    if (c == nullptr) continue;
    if (auto faute = c->lire(valeur, r)) return echec(std::move(*faute));
    vu[static_cast<std::size_t>(c - schema.champs.data())] = true;
  }
  for (std::size_t i = 0; i < schema.champs.size(); ++i)
    if (!vu[i] && schema.champs[i].presence == Presence::requis)
      return echec(champ_manquant(schema.champs[i].nom));
  return r;
}

// Array form: elements stand for the fields in declared order.
template <typename R>
Lecture<R> decoder_tableau(const Schema<R>& schema, const Json& tableau) {
  R r = schema.defaut;
  const std::size_t n = tableau.size();
  for (std::size_t i = 0; i < schema.champs.size(); ++i) {
    const Champ<R>& c = schema.champs[i];
    if (i >= n) {
      if (c.presence == Presence::defaut) continue;
      return echec(longueur_invalide(n, schema.nom + " with " + elements(schema.champs.size())));
    }
    if (auto faute = c.lire(tableau[i], r)) return echec(std::move(*faute));
  }
  if (n > schema.champs.size()) return echec(longueur_invalide(n, "fewer elements in array"));
  return r;
}

// A record from an object or an array; any other value is a type failure.
template <typename R>
Lecture<R> decoder_selon(const Schema<R>& schema, const Json& v) {
  if (v.is_object()) return decoder_objet(schema, v);
  if (v.is_array()) return decoder_tableau(schema, v);
  return echec(type_invalide(v, schema.nom));
}

// The record R read from a JSON value; each record type specialises it.
template <typename R>
Lecture<R> lire_enregistrement(const Json& v);

// ---------------------------------------------------------------------------
// Tool decoders: the decoding message behind the tool's prefix.
// ---------------------------------------------------------------------------

enum class SiNul {
  objet_vide,  // null is read as an empty object
  decoder,     // null is decoded as it is (a type failure)
};

template <typename R>
ResultatV<R> decoder_avec_prefixe(const Json& v, std::string_view prefixe,
                                  SiNul si_nul = SiNul::objet_vide) {
  auto lu = (v.is_null() && si_nul == SiNul::objet_vide) ? lire_enregistrement<R>(Json::object())
                                                         : lire_enregistrement<R>(v);
  if (!lu.ok()) return echec(Erreur::non_pris_en_charge(std::string(prefixe) + lu.erreur()));
  return std::move(lu).valeur();
}

// Prefix of the audio and video tools' failures.
inline constexpr std::string_view prefixe_options_invalides = "options invalides : ";

// Prefix of the image tools' failures: "options de <id> : ".
std::string prefixe_outil(IdOutil id_outil);

}  // namespace vireol::options
