/*
 * Turns the bytes of a release manifest into a `Publication`, or into a text naming what was
 * wrong. Parsing goes from the size cap to the JSON, then the common fields, then the package
 * address and signature, and the first failure ends it. A separate step compares the parsed
 * version with the running one, so an older release still reads successfully and is dropped only
 * there.
 */
#include "maj/manifeste.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

namespace vireol {

namespace {

using Json = nlohmann::json;

bool commence_https(std::string_view url) {
  if (url.size() < 8) return false;
  std::string debut(url.substr(0, 8));
  for (auto& c : debut) c = char(std::tolower(static_cast<unsigned char>(c)));
  return debut == "https://" && url.size() > 8;
}

// An absent key and an explicit null both give none; a value of another type is an error, not an
// absence.
Resultat<std::optional<std::string>, std::string> texte_optionnel(const Json& j, const char* cle) {
  auto it = j.find(cle);
  if (it == j.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return echec("champ " + std::string(cle) + " : texte attendu");
  return std::optional<std::string>(it->get<std::string>());
}

Resultat<std::string, std::string> texte_requis(const Json& j, const char* cle) {
  auto v = ESSAYER(texte_optionnel(j, cle));
  if (!v) return echec("champ manquant : " + std::string(cle));
  return std::move(*v);
}

bool chiffres(std::string_view s, std::size_t debut, std::size_t n) {
  if (debut + n > s.size()) return false;
  for (std::size_t i = debut; i < debut + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Expects digits already checked by `chiffres`, which also keeps the indices within the text.
int valeur(std::string_view s, std::size_t debut, std::size_t n) {
  int v = 0;
  for (std::size_t i = debut; i < debut + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

}  // namespace

// The length test comes before any direct index: 19 characters up to the seconds, plus at least
// one for the zone.
bool date_rfc3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|±HH:MM)
  if (!chiffres(s, 0, 4) || s.size() < 20 || s[4] != '-' || !chiffres(s, 5, 2) || s[7] != '-' ||
      !chiffres(s, 8, 2) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !chiffres(s, 11, 2) ||
      s[13] != ':' || !chiffres(s, 14, 2) || s[16] != ':' || !chiffres(s, 17, 2))
    return false;
  const int annee = valeur(s, 0, 4), mois = valeur(s, 5, 2), jour = valeur(s, 8, 2);
  // February gets 29 here; the leap-year test below then refuses 29 February in ordinary years,
  // such as 2100.
  static constexpr int jours[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mois < 1 || mois > 12 || jour < 1 || jour > jours[mois - 1]) return false;
  const bool bissextile = (annee % 4 == 0 && annee % 100 != 0) || annee % 400 == 0;
  if (mois == 2 && jour == 29 && !bissextile) return false;
  // Second 60 is accepted for leap seconds.
  if (valeur(s, 11, 2) > 23 || valeur(s, 14, 2) > 59 || valeur(s, 17, 2) > 60) return false;
  // With "2026-12-01T10:00:00.5+01:00", the fraction moves `i` from 19 to 21, and 21 + 6 equals
  // the length 27, so nothing trails the offset.
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    std::size_t debut = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == debut) return false;
  }
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) return i + 1 == s.size();
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    return i + 6 == s.size() && chiffres(s, i + 1, 2) && s[i + 3] == ':' && chiffres(s, i + 4, 2) &&
           valeur(s, i + 1, 2) <= 23 && valeur(s, i + 4, 2) <= 59;
  return false;
}

std::string texte_manifeste_trop_gros() { return "manifeste trop volumineux (plus de 1 Mio)"; }

Resultat<Publication, std::string> lire_manifeste(std::string_view corps) {
  if (corps.size() > PLAFOND_MANIFESTE) return echec(texte_manifeste_trop_gros());
  Json j;
  try {
    j = Json::parse(corps);
  } catch (const Json::parse_error& e) {
    return echec("manifeste illisible : JSON invalide à l'octet " + std::to_string(e.byte));
  }
  if (!j.is_object()) return echec(std::string("manifeste illisible : objet JSON attendu"));

  Publication p;
  auto version = ESSAYER(texte_optionnel(j, "version"));
  // `name` serves only when `version` is absent or null; a `version` of the wrong type has already
  // failed.
  if (!version) version = ESSAYER(texte_optionnel(j, "name"));
  if (!version) return echec(std::string("champ manquant : version"));
  auto lue = lire_version(*version);
  if (!lue) return echec("champ version : version illisible « " + *version + " »");
  p.semantique = std::move(*lue);
  p.version = texte_version(p.semantique);
  p.notes = ESSAYER(texte_optionnel(j, "notes"));
  p.date = ESSAYER(texte_optionnel(j, "pub_date"));
  if (p.date && !date_rfc3339(*p.date))
    return echec("champ pub_date : date RFC 3339 attendue, « " + *p.date + " » reçu");

  // Without `platforms`, the address and signature come from the top level. Once it is present, a
  // missing entry fails instead of falling back. `source` points into `j`, which must outlive it.
  const Json* source = &j;
  auto plateformes = j.find("platforms");
  if (plateformes != j.end() && !plateformes->is_null()) {
    if (!plateformes->is_object()) return echec(std::string("champ platforms : objet attendu"));
    auto entree = plateformes->find(PLATEFORME_MAJ);
    if (entree == plateformes->end() || !entree->is_object())
      return echec("plateforme absente du manifeste : " + std::string(PLATEFORME_MAJ));
    source = &*entree;
  }
  p.url = ESSAYER(texte_requis(*source, "url"));
  p.signature = ESSAYER(texte_requis(*source, "signature"));
  if (!commence_https(p.url)) return echec("adresse du paquet refusée (https seulement) : " + p.url);
  return p;
}

std::optional<Publication> publication_plus_recente(Publication p, const VersionSemantique& courante) {
  // An equal version gives none, so the running release is not offered again.
  if (comparer_versions(p.semantique, courante) > 0) return p;
  return std::nullopt;
}

}  // namespace vireol
