/*
 * Decodes the frame tool's options and its background, whose set of fields depends on a tag. The
 * options schema hands the background to lire_fond, which turns the tag into a variant index and
 * passes what remains to lire_champs_fond, where the schema of that index reads it. Both the
 * record and the background may come as an object or as an array. A failure travels back as a
 * plain message and gains the tool's prefix in decoder_options_fond.
 */
#include "options/cadre.hpp"

#include <array>

namespace vireol::options {

namespace {

constexpr auto requis = Presence::requis;
// The position of a name is the index that lire_champs_fond switches on, so a name added here
// needs its case there.
constexpr std::array<std::string_view, 4> noms_fond{"couleur", "degrade", "image", "flou"};

// Two strings, first and second.
Lecture<std::pair<std::string, std::string>> lire_paire_textes(const Json& v) {
  constexpr std::string_view attendu = "an array of length 2";
  if (!v.is_array()) return echec(type_invalide(v, attendu));
  std::array<std::string, 2> textes;
  for (std::size_t i = 0; i < 2; ++i) {
    // The length is tested as the elements are read, so [1] fails on the type of its element and
    // ["a"] fails with "invalid length 1".
    if (i >= v.size()) return echec(longueur_invalide(v.size(), attendu));
    textes[i] = ESSAYER(lire_texte(v[i]));
  }
  if (v.size() > 2) return echec(longueur_invalide(v.size(), elements(2) + " in sequence"));
  return std::pair(std::move(textes[0]), std::move(textes[1]));
}

// A variant's fields: from the other keys of the tagged object (by the
// record rules), or from the elements after the tag, every field needing one.
template <typename V>
Lecture<Fond> lire_variante(const Schema<V>& schema, const Json& champs) {
  Lecture<V> lu = [&]() -> Lecture<V> {
    if (champs.is_object()) return decoder_objet(schema, champs);
    const std::size_t n = schema.champs.size();
    V valeur = schema.defaut;
    for (std::size_t i = 0; i < n; ++i) {
      // The presence of a field is not consulted here, so an optional one needs its place too:
      // after the tag "degrade", two valid elements fail with "invalid length 2", while a null in
      // third place leaves lueur empty.
      if (i >= champs.size()) return echec(longueur_invalide(i, schema.nom + " with " + elements(n)));
      if (auto faute = schema.champs[i].lire(champs[i], valeur)) return echec(std::move(*faute));
    }
    if (champs.size() > n) return echec(longueur_invalide(champs.size(), elements(n) + " in sequence"));
    return valeur;
  }();
  return Fond{ESSAYER(std::move(lu))};
}

Lecture<Fond> lire_champs_fond(std::size_t variante, const Json& champs) {
  using C = Fond::Couleur;
  using D = Fond::Degrade;
  using I = Fond::Image;
  static const Schema<C> couleur{
      "struct variant Fond::Couleur", {champ("couleur", &C::couleur, lire_texte, requis)}, {}};
  static const Schema<D> degrade{"struct variant Fond::Degrade",
                                 {
                                     champ("couleurs", &D::couleurs, lire_paire_textes, requis),
                                     champ("angle", &D::angle, lire_f64, requis),
                                     champ("lueur", &D::lueur, lire_optionnel<lire_texte>),
                                 },
                                 {}};
  static const Schema<I> image{"struct variant Fond::Image",
                               {
                                   champ("chemin", &I::chemin, lire_optionnel<lire_texte>),
                                   champ("donnees", &I::donnees, lire_optionnel<lire_texte>),
                               },
                               {}};
  static const Schema<Fond::Flou> flou{"struct variant Fond::Flou", {}, {}};
  switch (variante) {
    case 0: return lire_variante(couleur, champs);
    case 1: return lire_variante(degrade, champs);
    case 2: return lire_variante(image, champs);
    // Index 3, since lire_etiquette yields only positions in noms_fond.
    default: return lire_variante(flou, champs);
  }
}

Lecture<std::size_t> lire_etiquette(const Json& v) {
  if (!v.is_string()) return echec(type_invalide(v, "variant identifier"));
  return indice_de_variante(v.get_ref<const std::string&>(), noms_fond);
}

}  // namespace

Lecture<Fond> lire_fond(const Json& v) {
  if (v.is_object()) {
    auto type = v.find("type");
    if (type == v.end()) return echec(champ_manquant("type"));
    const std::size_t variante = ESSAYER(lire_etiquette(*type));
    // v is const, so the tag is removed from a copy. Keys of another variant may remain:
    // decoder_objet skips names its schema lacks.
    Json autres = v;
    autres.erase("type");
    return lire_champs_fond(variante, autres);
  }
  if (v.is_array()) {
    if (v.empty()) return echec(champ_manquant("type"));
    const std::size_t variante = ESSAYER(lire_etiquette(v[0]));
    // ["flou"] leaves an empty array here, which is what a variant without fields accepts.
    return lire_champs_fond(variante, Json(v.begin() + 1, v.end()));
  }
  return echec(type_invalide(v, "internally tagged enum Fond"));
}

OptionsCadre options_fond_par_defaut() { return OptionsCadre{}; }

template <>
Lecture<OptionsCadre> lire_enregistrement<OptionsCadre>(const Json& v) {
  using O = OptionsCadre;
  // No field is required, so {} and [] both give the defaults, but a null in place of a number is
  // a type failure. The array form goes by position, so the order of these fields is part of the
  // format.
  static const Schema<O> schema{"struct Options",
                                {
                                    champ("fond", &O::fond, lire_fond),
                                    champ("marge", &O::marge, lire_f64),
                                    champ("coins", &O::coins, lire_f64),
                                    champ("ombre", &O::ombre, lire_f64),
                                    champ("ratio", &O::ratio, lire_texte),
                                },
                                options_fond_par_defaut()};
  return decoder_selon(schema, v);
}

ResultatV<OptionsCadre> decoder_options_fond(IdOutil id_outil, const Json& options) {
  return decoder_avec_prefixe<OptionsCadre>(options, prefixe_outil(id_outil));
}

}  // namespace vireol::options
