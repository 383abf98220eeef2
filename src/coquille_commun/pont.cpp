/*
 * Builds the JavaScript that joins a page to the program, and reads what the page sends back. The
 * script of script_pont must run first: it defines the object whose recevoir the script of
 * script_evenement calls, which hands the payload to the listeners kept under that name. The other
 * way, the page's invoke posts a command, and lire_message_page checks and normalises its text.
 */
#include "coquille_commun/pont.hpp"

#include "options/decodage.hpp"

namespace vireol {

std::string script_pont(std::string_view label,
                        const std::map<std::string, std::string>& adresses) {
  // As pairs: a key of an object literal could set its prototype.
  nlohmann::json paires = nlohmann::json::array();
  for (const auto& [texte, adresse] : adresses) paires.push_back({texte, adresse});
  return R"JS((function () {
  "use strict";
  if (window.__VIREOL__ || !window.webkit || !window.webkit.messageHandlers.vireol) return;
  const canal = window.webkit.messageHandlers.vireol;
  const ecouteurs = new Map();
  let suivant = 1;
  const LIBRES = /[A-Za-z0-9\-._~\/]/;
  function octetsUtf8(texte) { return new TextEncoder().encode(texte); }
  const ADRESSES = new Map()JS" +
         paires.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + R"JS();
  const pont = {
    label: )JS" + nlohmann::json(std::string(label)).dump() +
         R"JS(,
    invoke(commande, args) {
      const message = { commande: String(commande), args: args === undefined ? {} : args };
      return canal.postMessage(message).then((enveloppe) => {
        if (enveloppe && Object.prototype.hasOwnProperty.call(enveloppe, "ok")) return enveloppe.ok;
        return Promise.reject(enveloppe ? enveloppe.rejet : enveloppe);
      });
    },
    ecouter(nom, rappel) {
      let liste = ecouteurs.get(nom);
      if (!liste) { liste = new Map(); ecouteurs.set(nom, liste); }
      const id = suivant++;
      liste.set(id, rappel);
      return Promise.resolve(() => { liste.delete(id); });
    },
    urlFichier(chemin) {
      const adresse = ADRESSES.get(String(chemin));
      if (adresse !== undefined) return adresse;
      let url = "fichier://localhost";
      for (const c of String(chemin)) {
        if (LIBRES.test(c)) { url += c; continue; }
        for (const o of octetsUtf8(c)) url += "%" + o.toString(16).toUpperCase().padStart(2, "0");
      }
      return url;
    },
    recevoir(nom, charge) {
      const liste = ecouteurs.get(nom);
      if (!liste) return;
      for (const rappel of [...liste.values()]) {
        try { rappel(charge); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, "__VIREOL__", { value: Object.freeze(pont) });
})();
)JS";
}

std::string script_evenement(std::string_view nom, const nlohmann::ordered_json& charge) {
  // In a page without the bridge, `&&` drops the event. Bad UTF-8 in `charge` becomes U+FFFD; in
  // `nom` it makes dump() throw.
  return "window.__VIREOL__ && window.__VIREOL__.recevoir(" +
         nlohmann::json(std::string(nom)).dump() + ", " + charge.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
}

Resultat<MessagePage, std::string> lire_message_page(std::string_view json) {
  // Read like the option decoders read: "-0" stays a float, so the rules of the
  // argument decoding hold for calls that come from the pages.
  auto lu = options::analyser_json(json);
  if (!lu) return echec(std::string("message de la page mal formé"));
  auto& v = *lu;
  // The order counts: `[]` throws on an array and would add a missing key to an object.
  if (!v.is_object() || !v.contains("commande") || !v["commande"].is_string())
    return echec(std::string("message de la page mal formé"));
  MessagePage m;
  m.commande = v["commande"].get<std::string>();
  if (v.contains("args") && !v["args"].is_null()) {
    if (!v["args"].is_object()) return echec(std::string("message de la page mal formé"));
    m.args = std::move(v["args"]);
  } else {
    // Missing and null arguments both become {}, so a returned message has an object in `args`.
    m.args = nlohmann::json::object();
  }
  return m;
}

}  // namespace vireol
