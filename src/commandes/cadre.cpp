/*
 * Turns the results of command bodies into replies and builds the argument keys and rejection
 * texts that the header's decoding templates rely on. An asynchronous command passes through
 * lancer_asynchrone, whose pool task runs the body and hands its Reponse to repondre. The two
 * reponse_de overloads make such a Reponse from a body's result, one for each kind of error.
 */
#include "commandes/cadre.hpp"

namespace vireol {

Reponse reponse_de(ResultatV<nlohmann::ordered_json> resultat) {
  if (!resultat.ok()) return rejeter(encoder_erreur(resultat.erreur()));
  return resoudre(std::move(resultat).valeur());
}

Reponse reponse_de(Resultat<nlohmann::ordered_json, std::string> resultat) {
  // The text itself becomes the rejection value, a plain JSON string, where the other overload
  // sends an encoded error.
  if (!resultat.ok()) return rejeter(std::move(resultat).erreur());
  return resoudre(std::move(resultat).valeur());
}

void repondre(const RepondeurUnique& repondeur, Reponse reponse) {
  repondeur.repondre(reponse.ok, std::move(reponse.valeur));
}

namespace {

// Accepts any JSON value as it is, so a key read this way is rejected only when it is absent.
options::Lecture<nlohmann::json> lire_quelconque(const nlohmann::json& v) { return v; }

}  // namespace

Cle<std::string> cle_texte(std::string_view nom) { return {nom, &options::lire_texte}; }
Cle<std::vector<std::string>> cle_liste(std::string_view nom) {
  return {nom, &options::lire_liste<options::lire_texte>};
}
Cle<double> cle_nombre(std::string_view nom) { return {nom, &options::lire_f64}; }
Cle<nlohmann::json> cle_valeur(std::string_view nom) { return {nom, &lire_quelconque}; }
Cle<uint64_t> cle_usize(std::string_view nom) { return {nom, &options::lire_usize}; }
Cle<std::optional<uint32_t>> cle_u32_optionnel(std::string_view nom) {
  // The final true lets the key be absent: lire_cle then gives the reader a JSON null instead of
  // rejecting the call.
  return {nom, &options::lire_optionnel<options::lire_u32>, true};
}
Cle<std::optional<double>> cle_nombre_optionnel(std::string_view nom) {
  return {nom, &options::lire_optionnel<options::lire_f64>, true};
}

std::string texte_argument_invalide(std::string_view commande, std::string_view cle,
                                    std::string_view message) {
  std::string t = "invalid args `";
  t.append(cle).append("` for command `").append(commande).append("`: ").append(message);
  return t;
}

std::string texte_argument_manquant(std::string_view commande, std::string_view cle) {
  // This sentence becomes the message part of the general text, so the command and the key each
  // appear twice in the result.
  std::string m = "command ";
  m.append(commande).append(" missing required key ").append(cle);
  return texte_argument_invalide(commande, cle, m);
}

// The task holds its own copy of the services and takes over the call and the body, because this
// function can return before the body has run.
void lancer_asynchrone(const ServicesCommandes& services, Invocation appel,
                       std::function<Reponse(const ServicesCommandes&, const Invocation&)> corps) {
  // The task answers once; should it end without a reply, the responder's last copy answers
  // for it when the task is dropped.
  (void)services.pool->lancer(
      [services, appel = std::move(appel), corps = std::move(corps)]() {
        repondre(appel.reponse, corps(services, appel));
      });
}

std::string texte_chemin(const std::filesystem::path& chemin) {
  return utf8_avec_remplacement(chemin.native());
}

std::vector<std::string> textes_chemins(const std::vector<std::filesystem::path>& chemins) {
  std::vector<std::string> textes;
  textes.reserve(chemins.size());
  for (const auto& c : chemins) textes.push_back(texte_chemin(c));
  return textes;
}

}  // namespace vireol
