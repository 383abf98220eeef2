#include "glisser/fil_roue.hpp"

#include <pthread.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "commun/ports.hpp"
#include "commun/journal.hpp"
#include "glisser/pause.hpp"
#include "commun/fil.hpp"

namespace vireol {

namespace {

using namespace std::chrono_literals;

constexpr auto attente_canal = 40ms;
constexpr auto delai_relache = 400ms;

// Rounds halves away from zero into the 32-bit range; not-a-number gives 0.
int32_t entier_sature(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

int32_t somme_saturee(int32_t a, int32_t b) {
  int64_t s = static_cast<int64_t>(a) + b;
  if (s < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (s > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(s);
}

void ajouter(EffetsRoue& a, EffetsRoue b) {
  a.insert(a.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
}

// In keyboard mode the first sector is selected; otherwise nothing is.
void selection_initiale(EtatRoue& etat) {
  if (etat.clavier && !etat.secteurs.empty())
    etat.survol = 0;
  else
    etat.survol.reset();
}

bool en_glisser(const EtatRoue& etat) { return etat.ouverte && !etat.clavier; }

EffetsRoue traiter_message(EtatRoue& etat, const MessageRoue& message, const PortsRoue& ports) {
  return std::visit(
      [&](const auto& m) -> EffetsRoue {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, MessageRoue::Ouvrir>) {
          if (EN_PAUSE.load()) return {};
          if (etat.ouverte) return changer_mode(etat, m.mode, ports.present);
          PointEcran c = ports.curseur();
          auto effets = ouvrir_roue(etat, m.mode, c.x, c.y, std::nullopt, ports.present);
          // Shown at the key press: with the files when the drag's source gives them, or those
          // this drag brought to a wheel opened before (its source does not send them again);
          // the empty card when the source carries no file, or when there is no drag at all;
          // else the home wheel, which needs none. The drag's entry fills in the rest.
          auto glisses = ports.fichiers_glisses();
          auto& fichiers = glisses.fichiers;
          if (fichiers && !fichiers->empty()) {
            etat.fichiers = std::move(*fichiers);
            etat.fichiers_du_glisser = etat.fichiers;
            etat.pret = true;
          } else if (!etat.fichiers_du_glisser.empty()) {
            etat.fichiers = etat.fichiers_du_glisser;
            etat.sans_source = !fichiers.has_value();
            etat.pret = true;
          } else if (fichiers || glisses.sans_glisser) {
            etat.sans_fichier = true;
            etat.pret = true;
          } else if (m.mode == ModeRoue::Accueil) {
            etat.pret = true;
          }
          recalculer(etat, ports.present);
          return effets;
        } else if constexpr (std::is_same_v<M, MessageRoue::Changer>) {
          return changer_mode(etat, m.mode, ports.present);
        } else if constexpr (std::is_same_v<M, MessageRoue::Fermer>) {
          return etat.ouverte ? fermer_roue(etat) : EffetsRoue{};
        } else if constexpr (std::is_same_v<M, MessageRoue::Naviguer>) {
          PointEcran c = ports.curseur();
          return naviguer(etat, m.pas, c.x, c.y, ports.present);
        } else {
          if (EN_PAUSE.load() || etat.ouverte) return {};
          auto selection = ports.selection_explorateur();
          if (!selection.ok() || selection.valeur().empty()) return {};
          PointEcran c = ports.curseur();
          return ouvrir_roue(etat, ModeRoue::Accueil, c.x, c.y, std::move(selection).valeur(),
                             ports.present);
        }
      },
      message.forme);
}

EffetsRoue traiter_demande(EtatRoue& etat, const DemandeGroupee& groupe, const PortsRoue& ports) {
  // The clipboard is read only for a request without a path.
  std::vector<std::string> selection;
  if (groupe.chemins.empty()) selection = ports.selection_explorateur().valeur_ou({});
  PointEcran c = ports.curseur();
  auto chemins = choisir_fichiers(groupe.chemins, selection);
  auto suite = ports.preparer_demande(groupe.demande, chemins);
  if (auto* refus = std::get_if<suite::Refus>(&suite))
    return {effet::Signaler{refus->texte, c.x, c.y}};
  if (auto* lancer = std::get_if<suite::Lancer>(&suite)) {
    EffetsRoue effets{effet::Lancer{lancer->lancement, lancer->laisses, c.x, c.y}};
    // A tool window opens on the files it takes and says nothing of the others: the badge names
    // them, with why.
    if (lancer->laisses > 0 && std::holds_alternative<lancement::Fenetre>(lancer->lancement))
      if (auto texte = laisses_de_cote(groupe.demande, chemins))
        effets.push_back(effet::Signaler{*texte, c.x, c.y});
    return effets;
  }
  auto& ouvrir = std::get<suite::OuvrirRoue>(suite);
  if (etat.ouverte) return {};
  return ouvrir_roue(etat, ModeRoue::Accueil, c.x, c.y, std::move(ouvrir.fichiers), ports.present);
}

void executer(FilRoue& fil, const PortsRoue& ports, const EffetRoue& effet) {
  EtatRoue& etat = fil.etat;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, effet::Montrer>) {
          journal("roue affichée");
          if (std::getenv("VIREOL_JOURNAL") && ports.journal_sous_curseur)
            ports.journal_sous_curseur();
          if (auto placement = ports.montrer_roue(etat, e.x, e.y)) {
            etat.origine_x = placement->x;
            etat.origine_y = placement->y;
            etat.echelle = placement->echelle;
            // Pushed away from the pointer by a screen edge: the pointer has not been at the
            // centre, and the first motion must not switch the home wheel on its way in.
            etat.centre_vu = au_centre(etat, double(e.x) - placement->x, double(e.y) - placement->y);
          }
        } else if constexpr (std::is_same_v<E, effet::Cacher>) {
          ports.cacher_roue(etat);
        } else if constexpr (std::is_same_v<E, effet::Emettre>) {
          // A failed emission is not retried: the next one carries the whole state.
          if (ports.emetteur.fenetre)
            ports.emetteur.fenetre("roue", "roue://etat", encoder_etat_roue(etat));
          ports.mettre_a_jour_flou(etat, etat.echelle);
        } else if constexpr (std::is_same_v<E, effet::Lancer>) {
          ports.lancer(e.lancement, e.x, e.y, e.laisses);
        } else {
          ports.montrer_pastille(e.x, e.y, ResultatPastille{"Vireol", {}, e.texte, std::nullopt});
        }
      },
      effet);
}

}  // namespace

SuiteDemande suite_demande_simple(const Demande&, const std::vector<std::string>& chemins) {
  if (chemins.empty()) return suite::Refus{"Aucun fichier sélectionné"};
  return suite::OuvrirRoue{chemins};
}

EffetsRoue ouvrir_roue(EtatRoue& etat, ModeRoue mode, int32_t x, int32_t y,
                       std::optional<std::vector<std::string>> chemins,
                       const PresenceBinaire& present) {
  etat.ouverture += 1;
  etat.ouverte = true;
  etat.mode = mode;
  etat.clavier = chemins.has_value();
  etat.survol.reset();
  etat.centre_vu = true;
  etat.pret = chemins.has_value();
  etat.fichiers = chemins ? std::move(*chemins) : std::vector<std::string>{};
  etat.sans_fichier = false;
  etat.sans_source = false;
  recalculer(etat, present);
  selection_initiale(etat);
  return {effet::Emettre{}, effet::Montrer{x, y}};
}

EffetsRoue changer_mode(EtatRoue& etat, ModeRoue mode, const PresenceBinaire& present) {
  if (!etat.ouverte || etat.mode == mode) return {};
  if (mode == ModeRoue::Accueil) etat.centre_vu = false;
  etat.mode = mode;
  recalculer(etat, present);
  selection_initiale(etat);
  return {effet::Emettre{}};
}

EffetsRoue fermer_roue(EtatRoue& etat) {
  etat.ouverte = false;
  etat.pret = false;
  etat.survol.reset();
  etat.fichiers.clear();
  return {effet::Cacher{}, effet::Emettre{}};
}

EffetsRoue naviguer(EtatRoue& etat, Navigation pas, int32_t x, int32_t y,
                    const PresenceBinaire& present) {
  if (!etat.ouverte || !etat.clavier) return {};
  size_t n = etat.secteurs.size();
  size_t b = etat.survol.value_or(0);
  if (n == 0) return pas == Navigation::Valider ? fermer_roue(etat) : EffetsRoue{};
  switch (pas) {
    case Navigation::Suivant:
      etat.survol = (b + 1) % n;
      return {effet::Emettre{}};
    case Navigation::Precedent:
      etat.survol = (n + b - 1) % n;
      return {effet::Emettre{}};
    case Navigation::Premier:
      etat.survol = 0;
      return {effet::Emettre{}};
    case Navigation::Dernier:
      etat.survol = n - 1;
      return {effet::Emettre{}};
    case Navigation::Valider:
      break;
  }
  if (etat.mode == ModeRoue::Accueil) {
    if (b >= n || etat.secteurs[b].manque) return {};
    auto mode = mode_du_secteur(etat.secteurs[b].id);
    return mode ? changer_mode(etat, *mode, present) : EffetsRoue{};
  }
  auto lancement = lancement_du_secteur(etat, b);
  auto effets = fermer_roue(etat);
  if (lancement) effets.emplace_back(effet::Lancer{std::move(*lancement), 0u, x, y});
  return effets;
}

EffetsRoue traiter_glisser(EtatRoue& etat, const EvenementDepot& evenement,
                           const PresenceBinaire& present) {
  return std::visit(
      [&](const auto& e) -> EffetsRoue {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, EvenementDepot::Enter>) {
          // An entry without files closes the wheel, unless this drag brought files to the
          // wheel before: its source, answering again, sometimes gives an empty list.
          if (e.paths.empty() && etat.fichiers_du_glisser.empty()) return fermer_roue(etat);
          if (!e.paths.empty()) etat.fichiers_du_glisser = e.paths;
          etat.fichiers = etat.fichiers_du_glisser;
          etat.sans_fichier = false;
          etat.sans_source = false;
          etat.pret = true;
          recalculer(etat, present);
          // A wheel that opened away from the pointer opens with nothing hovered.
          etat.survol = etat.centre_vu ? secteur_sous(etat, e.position.x, e.position.y)
                                       : std::nullopt;
          basculer_accueil(etat, e.position.x, e.position.y, present);
          return {effet::Emettre{}};
        } else if constexpr (std::is_same_v<E, EvenementDepot::Over>) {
          auto s = secteur_sous(etat, e.position.x, e.position.y);
          auto p = etat.survol;
          etat.survol = s;
          bool bascule = basculer_accueil(etat, e.position.x, e.position.y, present);
          if ((s && !p) || bascule || (p && s != p)) return {effet::Emettre{}};
          return {};
        } else if constexpr (std::is_same_v<E, EvenementDepot::Drop>) {
          if (!e.paths.empty()) {
            etat.fichiers = e.paths;
            recalculer(etat, present);
          }
          auto s = secteur_sous(etat, e.position.x, e.position.y);
          int32_t x = somme_saturee(etat.origine_x, entier_sature(e.position.x));
          int32_t y = somme_saturee(etat.origine_y, entier_sature(e.position.y));
          auto lancement = s ? lancement_du_secteur(etat, *s) : std::nullopt;
          auto effets = fermer_roue(etat);
          if (lancement) effets.push_back(effet::Lancer{std::move(*lancement), 0, x, y});
          return effets;
        } else {
          bool avait = etat.survol.has_value();
          etat.survol.reset();
          return avait ? EffetsRoue{effet::Emettre{}} : EffetsRoue{};
        }
      },
      evenement.forme);
}

std::vector<std::string> choisir_fichiers(const std::vector<std::string>& chemins,
                                          const std::vector<std::string>& selection) {
  return chemins.empty() ? selection : chemins;
}

EffetsRoue traiter_evenement(EtatRoue& etat, const EvenementRoue& evenement,
                             const PortsRoue& ports) {
  if (auto* message = std::get_if<MessageRoue>(&evenement))
    return traiter_message(etat, *message, ports);
  if (auto* depot = std::get_if<EvenementDepot>(&evenement))
    return en_glisser(etat) ? traiter_glisser(etat, *depot, ports.present) : EffetsRoue{};
  return traiter_demande(etat, std::get<DemandeGroupee>(evenement), ports);
}

namespace {

// A drag whose source has ended sends no drag events: the pointer stands for them, its moves
// for the hovering, the button's release for the drop. The event made up, once handled.
void glisser_sans_source(FilRoue& fil, const PortsRoue& ports,
                         std::optional<EvenementRoue>& evenement, bool bouton, EffetsRoue& effets) {
  EtatRoue& etat = fil.etat;
  if (!en_glisser(etat) || !etat.sans_source || evenement) return;
  PointEcran c = ports.curseur();
  PositionDepot p{double(c.x) - etat.origine_x, double(c.y) - etat.origine_y};
  if (bouton)
    evenement = EvenementDepot{EvenementDepot::Over{p}};
  else
    evenement = EvenementDepot{EvenementDepot::Drop{{}, p}};
  ajouter(effets, traiter_glisser(etat, std::get<EvenementDepot>(*evenement), ports.present));
}

// Whether the drag's pointer moved with this event; its last position is kept.
bool pointeur_bouge(FilRoue& fil, const std::optional<EvenementRoue>& evenement) {
  if (!evenement) return false;
  auto* depot = std::get_if<EvenementDepot>(&*evenement);
  if (!depot) return false;
  std::optional<PositionDepot> p;
  if (auto* e = std::get_if<EvenementDepot::Enter>(&depot->forme)) p = e->position;
  if (auto* o = std::get_if<EvenementDepot::Over>(&depot->forme)) p = o->position;
  if (!p || (p->x == fil.dernier_x && p->y == fil.dernier_y)) return false;
  fil.dernier_x = p->x;
  fil.dernier_y = p->y;
  return true;
}

// Resting on a home petal switches it even when the pointer did not come from the centre;
// passing over it on the way in does not.
void suivre_pose(FilRoue& fil, const PortsRoue& ports, InstantRoue maintenant, bool bouge,
                 EffetsRoue& effets) {
  EtatRoue& etat = fil.etat;
  if (en_glisser(etat) && etat.mode == ModeRoue::Accueil && !etat.centre_vu && etat.survol) {
    if (fil.pose != etat.survol || bouge) {
      fil.pose = etat.survol;
      fil.pose_depuis = maintenant;
    } else if (maintenant - fil.pose_depuis >= delai_pose) {
      etat.centre_vu = true;
      if (basculer_accueil(etat, fil.dernier_x, fil.dernier_y, ports.present))
        effets.push_back(effet::Emettre{});
      fil.pose.reset();
    }
  } else {
    fil.pose.reset();
  }
}

// The main button: a drag is over once it is up; the keyboard's wheel closes when it is down; the
// wheel closes once it has stayed up outside the wheel a while.
void suivre_bouton(FilRoue& fil, InstantRoue maintenant, bool bouton, EffetsRoue& effets) {
  EtatRoue& etat = fil.etat;
  if (!etat.ouverte) {
    fil.relache.reset();
    // The drag is over once the button is up.
    if (!bouton) etat.fichiers_du_glisser.clear();
  } else if (etat.clavier) {
    if (bouton) ajouter(effets, fermer_roue(etat));
  } else if (bouton) {
    fil.relache.reset();
  } else {
    if (!fil.relache) fil.relache = maintenant;
    if (maintenant - *fil.relache >= delai_relache) {
      journal("fermée : bouton relâché hors de la roue");
      ajouter(effets, fermer_roue(etat));
      fil.relache.reset();
    }
  }
}

// The flags other threads read (the wheel open, in keyboard mode), and their change announced.
void publier_drapeaux(const EtatRoue& etat, const PortsRoue& ports, EtatPartageRoue& partage) {
  bool ouverte_avant = partage.roue_ouverte.exchange(etat.ouverte);
  bool clavier_avant = partage.mode_clavier.exchange(etat.ouverte && etat.clavier);
  if (ouverte_avant != etat.ouverte || clavier_avant != (etat.ouverte && etat.clavier))
    if (ports.drapeaux_changes) ports.drapeaux_changes();
}

}  // namespace

EffetsRoue passe_roue(FilRoue& fil, const PortsRoue& ports, EtatPartageRoue& partage,
                      std::optional<EvenementRoue> evenement, InstantRoue maintenant, bool bouton) {
  EtatRoue& etat = fil.etat;
  EffetsRoue effets;
  if (evenement) {
    if (auto* message = std::get_if<MessageRoue>(&*evenement)) {
      journal("demande " + texte_debug(*message) + ", roue ouverte " +
              (etat.ouverte ? "true" : "false"));
      // The wheel key pressed again in the same drag before the hook learned that the wheel
      // closed (see passe_roue's declaration).
      if (auto* changer = std::get_if<MessageRoue::Changer>(&message->forme);
          changer && !etat.ouverte && bouton && !etat.fichiers_du_glisser.empty())
        *message = MessageRoue::ouvrir(changer->mode);
    }
    effets = traiter_evenement(etat, *evenement, ports);
  }
  glisser_sans_source(fil, ports, evenement, bouton, effets);
  suivre_pose(fil, ports, maintenant, pointeur_bouge(fil, evenement), effets);
  suivre_bouton(fil, maintenant, bouton, effets);
  for (const auto& e : effets) executer(fil, ports, e);
  publier_drapeaux(etat, ports, partage);
  return effets;
}

void fil_roue(const PortsRoue& ports, EtatPartageRoue& partage, RecepteurRoue recepteur,
              bool flou) {
  FilRoue fil;
  fil.etat.flou = flou;
  for (;;) {
    auto evenement = recepteur.recevoir_pendant(attente_canal);
    if (!evenement && recepteur.epuise()) return;
    // The button matters only while the wheel is open, once an item may have opened it, or
    // while the files of a drag are kept (until its button is up).
    bool bouton = (fil.etat.ouverte || evenement || !fil.etat.fichiers_du_glisser.empty()) &&
                  ports.bouton_principal();
    passe_roue(fil, ports, partage, std::move(evenement), ports.maintenant(), bouton);
  }
}

std::string ports_absents(const PortsRoue& p) {
  return ports_absents(
      "PortsRoue",
      {VIREOL_PORT(p, maintenant), VIREOL_PORT(p, curseur), VIREOL_PORT(p, bouton_principal),
       VIREOL_PORT(p, fichiers_glisses), VIREOL_PORT(p, selection_explorateur),
       VIREOL_PORT(p, montrer_roue), VIREOL_PORT(p, cacher_roue),
       VIREOL_PORT(p, mettre_a_jour_flou), VIREOL_PORT(p, emetteur.fenetre), VIREOL_PORT(p, lancer),
       VIREOL_PORT(p, preparer_demande), VIREOL_PORT(p, montrer_pastille),
       VIREOL_PORT(p, present)});
}

std::thread demarrer_fil_roue(PortsRoue ports, EtatPartageRoue& partage, RecepteurRoue recepteur,
                              bool flou) {
  exiger_ports(ports_absents(ports));
  return demarrer_fil(
      "vireol-roue",
      [ports = std::move(ports), &partage, recepteur = std::move(recepteur), flou]() mutable {
        fil_roue(ports, partage, std::move(recepteur), flou);
      });
}

}  // namespace vireol
