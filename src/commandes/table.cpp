/*
 * Turns a page's call, a command name with JSON arguments, into one reply. The handler built at
 * start-up checks its services once, then looks each name up in a constant table, passes the
 * arguments through retrouver_chemins and either runs the row's function at once or hands it to
 * lancer_asynchrone. A row's function decodes its arguments, calls the command's body and wraps
 * the result or the error. Measurements add a step: their body runs on the blocking pool under a
 * job number, while the command's task waits.
 */
#include "commandes/table.hpp"

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <memory>

#include "binaires/annulation.hpp"
#include "commandes/cadre.hpp"
#include "commandes/corps.hpp"
#include "commandes/taches.hpp"
#include "commun/ports.hpp"
#include "nommage/contexte_tache.hpp"
#include "reglages/reglages.hpp"

namespace vireol {

namespace {

using Gestion = Reponse (*)(const ServicesCommandes&, const Invocation&);

// One row of the table. A function that waits for the pool, through mesurer or a job, needs
// `asynchrone` true: otherwise it would run on the caller's thread and hold it for the whole work.
struct Entree {
  std::string_view nom;
  bool asynchrone;
  Gestion gestion;
};

// The call's arguments decoded by the keys given, or the rejection text.
#define DECODER(appel, ...)                                                     \
  ({                                                                            \
    auto lus_ = decoder_arguments((appel).commande, (appel).args, __VA_ARGS__); \
    if (!lus_.ok()) return rejeter(std::move(lus_).erreur());                   \
    std::move(lus_).valeur();                                                   \
  })

// For bodies that succeed without a value: the page receives JSON null, or the encoded error.
Reponse nul_ou_erreur(const ResultatVide& r) {
  if (!r.ok()) return rejeter(encoder_erreur(r.erreur()));
  return resoudre(nullptr);
}

// A measurement's work on the blocking pool, waited for by the command's task. The files it
// leaves for the calling window belong to that window, and so do its programs: a job of its
// own, tied to the window, which closing the window cancels.
Reponse mesurer(const ServicesCommandes& s, const Invocation& a,
                std::function<ResultatV<ValeurJson>(const ContexteTache&)> travail) {
  // Drawn from the counter that numbers the jobs, so a measurement and a job never share a number
  // and cancelling one cannot reach the other.
  const NumeroTache tache = tirer_numero_tache();
  // Held in this frame rather than in the lambda: the registration is already there while the work
  // queues, and lasts until the wait is over.
  const InscriptionTache inscription(tache, a.fenetre);
  return reponse_de(executer_bloquant<ValeurJson>(
      *s.pool,
      [fenetre = a.fenetre, tache, travail = std::move(travail)]() -> ResultatV<ValeurJson> {
        ContexteTache contexte(tache, fenetre);
        // What a measurement leaves is the window's, not a job's outputs to take back.
        contexte.lot().garder();
        const auto annulee = [] { return Erreur::io(std::string(texte_tache_annulee)); };
        // A window closed while the work was still queued ends here, before any program is
        // started.
        if (tache_annulee(tache)) return echec(annulee());
        auto r = travail(contexte);
        // Checked again because a cancellation can arrive during the work: it then replaces
        // whatever the work returned, a success included.
        if (tache_annulee(tache)) return echec(annulee());
        return r;
      }));
}

// --- Synchronous ---

Reponse c_ouvrir_outil(const ServicesCommandes& s, const Invocation& a) {
  // On a failed decoding DECODER returns the rejection from this very function, so the lines below
  // it only run with every argument read.
  auto [texte, fichiers] = DECODER(a, cle_texte("id"), cle_liste("fichiers"));
  const auto id = lire_id_outil(texte);
  if (!id.ok()) return rejeter(encoder_erreur(id.erreur()));
  auto label = ouvrir_outil(s, id.valeur(), fichiers);
  if (!label.ok()) return rejeter(encoder_erreur(label.erreur()));
  return resoudre(label.valeur());
}
Reponse c_etat_outil(const ServicesCommandes& s, const Invocation& a) {
  // Asks about the calling window, taken from the call itself and not from an argument.
  return reponse_de(etat_outil(s, a.fenetre));
}
Reponse c_infos(const ServicesCommandes&, const Invocation& a) {
  auto [fichier] = DECODER(a, cle_texte("fichier"));
  return reponse_de(infos(fichier));
}
Reponse c_propositions(const ServicesCommandes&, const Invocation& a) {
  auto [fichiers] = DECODER(a, cle_liste("fichiers"));
  return reponse_de(propositions(fichiers));
}
Reponse c_executer_action(const ServicesCommandes& s, const Invocation& a) {
  auto [id, fichiers] = DECODER(a, cle_texte("id"), cle_liste("fichiers"));
  return nul_ou_erreur(executer_action(s, id, fichiers));
}
Reponse c_etagere_contenu(const ServicesCommandes&, const Invocation&) {
  return reponse_de(etagere_contenu());
}
Reponse c_etagere_ajouter(const ServicesCommandes& s, const Invocation& a) {
  auto [fichiers] = DECODER(a, cle_liste("fichiers"));
  return reponse_de(etagere_ajouter(s, fichiers));
}
Reponse c_etagere_retirer(const ServicesCommandes& s, const Invocation& a) {
  auto [chemin] = DECODER(a, cle_texte("chemin"));
  return reponse_de(etagere_retirer(s, chemin));
}
Reponse c_etagere_vider(const ServicesCommandes& s, const Invocation&) {
  return reponse_de(etagere_vider(s));
}
Reponse c_lire_reglages(const ServicesCommandes&, const Invocation&) {
  return resoudre(lecture_reglages());
}
Reponse c_ecrire_reglages(const ServicesCommandes& s, const Invocation& a) {
  // The whole "reglages" value goes through lire_argument_reglages, so settings that do not decode
  // are rejected before anything is written.
  auto [reglages] = DECODER(a, Cle<Reglages>{"reglages", &lire_argument_reglages});
  return reponse_de(ecrire_reglages(s, reglages));
}
Reponse c_fermer_pastille(const ServicesCommandes& s, const Invocation& a) {
  auto [id] = DECODER(a, cle_usize("id"));
  // Called without testing for an empty function: gestionnaire_commandes requires this port before
  // it returns a handler.
  s.fermer_pastille(id);
  return resoudre(nullptr);
}
Reponse c_taille_carte_roue(const ServicesCommandes&, const Invocation& a) {
  auto [largeur, hauteur] = DECODER(a, cle_nombre("largeur"), cle_nombre("hauteur"));
  taille_carte_roue(largeur, hauteur);
  return resoudre(nullptr);
}

// --- Asynchronous ---

Reponse c_apercu_image(const ServicesCommandes& s, const Invocation& a) {
  auto [fichier, temps] = DECODER(a, cle_texte("fichier"), cle_nombre_optionnel("temps"));
  // The lambda owns copies of the decoded values. The tables go by pointer, which is enough since
  // they outlive the services.
  return mesurer(s, a, [m = s.tables, f = fichier, t = temps](const ContexteTache& c) {
    return apercu_image(m->mesures, c.id(), f, t, c.fenetre());
  });
}
Reponse c_detecter_zones(const ServicesCommandes& s, const Invocation& a) {
  auto [fichier, genre] = DECODER(a, cle_texte("fichier"), cle_texte("genre"));
  return mesurer(s, a, [m = s.tables, f = fichier, g = genre](const ContexteTache& c) {
    return detecter_zones(m->mesures, c.id(), f, g);
  });
}

// A long preparation (a proxy's encoding, the peaks of a long sound, a document's thumbnails)
// reports its progress to the window that asked, as "vireol://preparation" {fichier, fraction},
// each whole percent once.
RappelProgression emetteur_preparation(const ServicesCommandes& s, const Invocation& a,
                                       const std::string& fichier) {
  // Owns copies of all it uses, so it depends on neither `s` nor `a` afterwards. The percent
  // filter sits behind a shared pointer because a std::function may be copied: the copies must
  // share one memory of what was sent, or each would send the same percent again.
  return [emetteur = s.emetteur, fenetre = a.fenetre, fichier,
          nouveau = std::make_shared<PourCentNouveau>()](float fraction) {
    // The emitter is tested first, then the filter: fractions 0.421 and 0.422 fall in the same
    // percent, so the second sends nothing.
    if (!emetteur.fenetre || !(*nouveau)(fraction)) return;
    nlohmann::ordered_json charge;
    charge["fichier"] = fichier;
    charge["fraction"] = fraction;
    (void)emetteur.fenetre(fenetre, "vireol://preparation", charge);
  };
}

Reponse c_pics_audio(const ServicesCommandes& s, const Invocation& a) {
  auto [fichier, points, canal] =
      DECODER(a, cle_texte("fichier"), cle_usize("points"), cle_u32_optionnel("canal"));
  // The emitter is built for each call, so a second request for the same file reports its percents
  // afresh.
  return mesurer(s, a,
                 [m = s.tables, f = fichier, p = points, c = canal,
                  e = emetteur_preparation(s, a, fichier)](const ContexteTache& contexte) {
                   return pics_audio(m->mesures, contexte.id(), f, p, c, e);
                 });
}
Reponse c_proxy_video(const ServicesCommandes& s, const Invocation& a) {
  auto [fichier] = DECODER(a, cle_texte("fichier"));
  return mesurer(s, a,
                 [m = s.tables, f = fichier, e = emetteur_preparation(s, a, fichier)](
                     const ContexteTache& c) { return proxy_video(m->mesures, c.id(), f, e); });
}
Reponse c_vignettes_pdf(const ServicesCommandes& s, const Invocation& a) {
  auto [fichier] = DECODER(a, cle_texte("fichier"));
  return mesurer(
      s, a,
      [m = s.tables, f = fichier, e = emetteur_preparation(s, a, fichier)](const ContexteTache& c) {
        return vignettes_pdf(m->mesures, c.id(), f, c.fenetre(), e);
      });
}

// The measurements that take only "fichier".
template <ResultatV<ValeurJson> (*Corps)(const MesuresBloquantes&, NumeroTache, const std::string&)>
Reponse c_mesure_fichier(const ServicesCommandes& s, const Invocation& a) {
  auto [fichier] = DECODER(a, cle_texte("fichier"));
  // `Corps` is a template argument, not a captured value: each instantiation is then a plain
  // function with the signature a table row stores.
  return mesurer(s, a, [m = s.tables, f = fichier](const ContexteTache& c) {
    return Corps(m->mesures, c.id(), f);
  });
}

// These bodies fail with a text instead of an Erreur, and run directly in the command's task:
// without mesurer they have no job number, and closing the window does not cancel them here.
template <Resultat<ValeurJson, std::string> (*Corps)(const ServicesCommandes&)>
Reponse c_maj(const ServicesCommandes& s, const Invocation&) {
  return reponse_de(Corps(s));
}

#undef DECODER

// Searched from the top, so a name entered twice would only ever reach its first row.
constexpr Entree entrees[] = {
    {"executer_outil", true, commande_executer_outil},
    {"convertir", true, commande_convertir},
    {"ouvrir_outil", false, c_ouvrir_outil},
    {"etat_outil", false, c_etat_outil},
    // Measured on the pool: a slow or stuck probe must not hold the loop (one reply all the same).
    {"infos", true, c_infos},
    {"propositions", false, c_propositions},
    {"executer_action", false, c_executer_action},
    {"pics_audio", true, c_pics_audio},
    {"sonie_audio", true, c_mesure_fichier<sonie_audio>},
    {"bornes_son", true, c_mesure_fichier<bornes_son>},
    {"proxy_video", true, c_proxy_video},
    {"apercu_image", true, c_apercu_image},
    {"detecter_zones", true, c_detecter_zones},
    {"vignettes_pdf", true, c_vignettes_pdf},
    {"lire_metadonnees", true, c_mesure_fichier<lire_metadonnees>},
    {"etagere_contenu", false, c_etagere_contenu},
    {"etagere_ajouter", false, c_etagere_ajouter},
    {"etagere_retirer", false, c_etagere_retirer},
    {"etagere_vider", false, c_etagere_vider},
    {"lire_reglages", false, c_lire_reglages},
    {"ecrire_reglages", false, c_ecrire_reglages},
    {"maj_etat", true, c_maj<maj_etat>},
    {"maj_rechercher", true, c_maj<maj_rechercher>},
    {"maj_installer", true, c_maj<maj_installer>},
    {"taille_carte_roue", false, c_taille_carte_roue},
    {"fermer_pastille", false, c_fermer_pastille},
};

// The entry of that name (exact bytes, whole name), or null.
const Entree* trouver(std::string_view nom) {
  auto e = std::find_if(std::begin(entrees), std::end(entrees),
                        [nom](const Entree& x) { return x.nom == nom; });
  // Points into the constant table, so it stays valid for the life of the program.
  return e == std::end(entrees) ? nullptr : e;
}

}  // namespace

// Uses the same lookup as traiter_commande, so both agree on which names exist.
bool commande_connue(std::string_view nom) { return trouver(nom) != nullptr; }

std::string ports_absents(const ServicesCommandes& s) {
  // Calls the overload that takes a title and a list of ports. The emitter counts as two, since
  // either of its functions can be empty on its own.
  return ports_absents(
      "ServicesCommandes",
      {VIREOL_PORT(s, pool), VIREOL_PORT(s, emetteur.tous), VIREOL_PORT(s, emetteur.fenetre),
       VIREOL_PORT(s, etats), VIREOL_PORT(s, tables), VIREOL_PORT(s, ouvrir_fenetre),
       VIREOL_PORT(s, fermer_fenetre), VIREOL_PORT(s, fermer_pastille)});
}

bool traiter_commande(const ServicesCommandes& services, Invocation& appel) {
  const Entree* e = trouver(appel.commande);
  if (!e) return false;
  // Placed after the lookup, so an unknown name leaves `appel` untouched, and before the branch,
  // so both kinds of command get the same treatment.
  retrouver_chemins(services, appel.fenetre, appel.args);
  if (e->asynchrone) {
    // `appel` is given away here; `e` remains usable because it points to the table, not into the
    // call.
    lancer_asynchrone(services, std::move(appel), e->gestion);
  } else {
    repondre(appel.reponse, e->gestion(services, appel));
  }
  return true;
}

GestionnaireCommandes gestionnaire_commandes(ServicesCommandes services) {
  // Must come before `services` is moved into the handler below, which would leave nothing to
  // check.
  exiger_ports(ports_absents(services));
  brancher_reglages_catalogue();
  // Takes the call by value so that traiter_commande may move from it. When that returns false the
  // call is intact, and its name and reply can still serve for the rejection.
  return [services = std::move(services)](Invocation appel) {
    if (!traiter_commande(services, appel))
      appel.reponse.rejet("Command " + appel.commande + " not found");
  };
}

}  // namespace vireol
