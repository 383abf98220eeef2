#include "commandes/bloquantes.hpp"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <memory>

#include "outils/options/decodage.hpp"

namespace vireol {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr std::uint32_t kResolutionVignettes = 40;

std::string prefixe_argument(std::string_view commande, std::string_view cle) {
  return "invalid args `" + std::string(cle) + "` for command `" + std::string(commande) + "`: ";
}

// A required member read by `Lire`; the frame's text on failure.
template <auto Lire>
auto argument(const json& args, std::string_view commande, std::string_view cle)
    -> Resultat<std::decay_t<decltype(Lire(args).valeur())>, std::string> {
  auto it = args.is_object() ? args.find(std::string(cle)) : args.end();
  if (!args.is_object() || it == args.end())
    return echec(prefixe_argument(commande, cle) + "command " + std::string(commande) +
                 " missing required key " + std::string(cle));
  auto lu = Lire(*it);
  if (!lu.ok()) return echec(prefixe_argument(commande, cle) + lu.erreur());
  return std::move(lu).valeur();
}

// An optional member: absent or null gives none.
template <auto Lire>
auto argument_optionnel(const json& args, std::string_view commande, std::string_view cle)
    -> Resultat<std::optional<std::decay_t<decltype(Lire(args).valeur())>>, std::string> {
  using T = std::decay_t<decltype(Lire(args).valeur())>;
  if (!args.is_object() || !args.contains(std::string(cle)) || args.at(std::string(cle)).is_null())
    return std::optional<T>{};
  return std::optional<T>(ESSAYER(argument<Lire>(args, commande, cle)));
}

Erreur absente(std::string_view commande) {
  return Erreur::non_pris_en_charge(std::string(commande));
}

ordered_json fini_ou_nul(double v) {
  return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr);
}

// The work of a command whose measurement takes the file alone and whose reply is `encoder`.
template <typename Mesure, typename Encodeur>
TravailBloquant travail_sur_fichier(std::string_view commande, const Mesure& mesure,
                                    std::string fichier, Encodeur encoder) {
  return [commande, mesure, fichier = std::move(fichier), encoder]() -> ResultatV<ordered_json> {
    if (!mesure) return echec(absente(commande));
    return encoder(ESSAYER(mesure(fs::path(fichier))));
  };
}

using Preparateur = Resultat<TravailBloquant, std::string> (*)(std::string_view, const json&,
                                                                const MesuresBloquantes&);

struct CommandeBloquante {
  std::string_view nom;
  Preparateur preparer;
};

Resultat<TravailBloquant, std::string> preparer_pics(std::string_view nom, const json& args,
                                                     const MesuresBloquantes& m) {
  auto fichier = ESSAYER(argument<options::lire_texte>(args, nom, "fichier"));
  auto points = ESSAYER(argument<options::lire_usize>(args, nom, "points"));
  auto canal = ESSAYER(argument_optionnel<options::lire_u32>(args, nom, "canal"));
  return TravailBloquant([nom, mesure = m.pics_audio, fichier = std::move(fichier), points,
                          canal]() -> ResultatV<ordered_json> {
    if (!mesure) return echec(absente(nom));
    return encoder_pics(ESSAYER(mesure(fs::path(fichier), points, canal)));
  });
}

Resultat<TravailBloquant, std::string> preparer_sonie(std::string_view nom, const json& args,
                                                      const MesuresBloquantes& m) {
  auto fichier = ESSAYER(argument<options::lire_texte>(args, nom, "fichier"));
  return travail_sur_fichier(nom, m.sonie_audio, std::move(fichier), encoder_sonie);
}

Resultat<TravailBloquant, std::string> preparer_bornes(std::string_view nom, const json& args,
                                                       const MesuresBloquantes& m) {
  auto fichier = ESSAYER(argument<options::lire_texte>(args, nom, "fichier"));
  // Over the whole file: from 0 and without an end.
  std::function<ResultatV<Bornes>(const fs::path&)> sur_tout;
  if (m.bornes_son)
    sur_tout = [mesure = m.bornes_son](const fs::path& chemin) {
      return mesure(chemin, 0.0, std::nullopt);
    };
  return travail_sur_fichier(nom, sur_tout, std::move(fichier), encoder_bornes);
}

Resultat<TravailBloquant, std::string> preparer_proxy(std::string_view nom, const json& args,
                                                      const MesuresBloquantes& m) {
  auto fichier = ESSAYER(argument<options::lire_texte>(args, nom, "fichier"));
  return travail_sur_fichier(nom, m.proxy_video, std::move(fichier),
                             [](const fs::path& p) { return ordered_json(texte_chemin(p)); });
}

Resultat<TravailBloquant, std::string> preparer_apercu(std::string_view nom, const json& args,
                                                       const MesuresBloquantes& m) {
  auto fichier = ESSAYER(argument<options::lire_texte>(args, nom, "fichier"));
  auto temps = ESSAYER(argument_optionnel<options::lire_f64>(args, nom, "temps"));
  return TravailBloquant([nom, mesure = m.apercu_image, fichier = std::move(fichier),
                          temps]() -> ResultatV<ordered_json> {
    if (!mesure) return echec(absente(nom));
    return ordered_json(ESSAYER(mesure(fs::path(fichier), temps)));
  });
}

Resultat<TravailBloquant, std::string> preparer_zones(std::string_view nom, const json& args,
                                                      const MesuresBloquantes& m) {
  auto fichier = ESSAYER(argument<options::lire_texte>(args, nom, "fichier"));
  auto genre = ESSAYER(argument<options::lire_texte>(args, nom, "genre"));
  return TravailBloquant([nom, mesure = m.detecter_zones, fichier = std::move(fichier),
                          genre = std::move(genre)]() -> ResultatV<ordered_json> {
    if (!mesure) return echec(absente(nom));
    return encoder_zones(ESSAYER(mesure(fs::path(fichier), genre)));
  });
}

Resultat<TravailBloquant, std::string> preparer_vignettes(std::string_view nom, const json& args,
                                                          const MesuresBloquantes& m) {
  auto fichier = ESSAYER(argument<options::lire_texte>(args, nom, "fichier"));
  auto mesure = m.vignettes_pdf;
  return TravailBloquant([nom, mesure, fichier = std::move(fichier)]() -> ResultatV<ordered_json> {
    if (!mesure) return echec(absente(nom));
    auto images = ESSAYER(mesure(fs::path(fichier), kResolutionVignettes));
    ordered_json chemins = ordered_json::array();
    for (const auto& image : images) chemins.push_back(texte_chemin(image));
    return chemins;
  });
}

Resultat<TravailBloquant, std::string> preparer_metadonnees(std::string_view nom, const json& args,
                                                            const MesuresBloquantes& m) {
  auto fichier = ESSAYER(argument<options::lire_texte>(args, nom, "fichier"));
  return travail_sur_fichier(nom, m.lire_metadonnees, std::move(fichier), encoder_metadonnees);
}

constexpr std::array<CommandeBloquante, 8> kCommandes = {{
    {"pics_audio", preparer_pics},
    {"sonie_audio", preparer_sonie},
    {"bornes_son", preparer_bornes},
    {"proxy_video", preparer_proxy},
    {"apercu_image", preparer_apercu},
    {"detecter_zones", preparer_zones},
    {"vignettes_pdf", preparer_vignettes},
    {"lire_metadonnees", preparer_metadonnees},
}};

const CommandeBloquante* trouver(std::string_view commande) {
  for (const auto& c : kCommandes)
    if (c.nom == commande) return &c;
  return nullptr;
}

// Rejects the call as cancelled if it is dropped before its work replied.
struct GardeReponse {
  GardeReponse(RepondeurUnique r, std::uint64_t n) : reponse(std::move(r)), id(n) {}
  GardeReponse(const GardeReponse&) = delete;
  GardeReponse& operator=(const GardeReponse&) = delete;
  RepondeurUnique reponse;
  std::uint64_t id;
  ~GardeReponse() {
    if (!reponse.repondu()) reponse.rejet(encoder_erreur(Erreur::io(texte_annulation(id))));
  }
};

}  // namespace

MesuresBloquantes& mesures_bloquantes() {
  static MesuresBloquantes table;
  return table;
}

bool est_commande_bloquante(std::string_view commande) { return trouver(commande) != nullptr; }

Resultat<TravailBloquant, std::string> preparer_bloquante(std::string_view commande,
                                                          const json& args,
                                                          const MesuresBloquantes& mesures) {
  const CommandeBloquante* c = trouver(commande);
  if (c == nullptr) return echec("Command " + std::string(commande) + " not found");
  return c->preparer(c->nom, args, mesures);
}

void executer_bloquant(PoolBloquant& pool, TravailBloquant travail, RepondeurUnique reponse) {
  static std::atomic<std::uint64_t> compteur{1};
  auto garde = std::make_shared<GardeReponse>(std::move(reponse), compteur++);
  (void)pool.lancer([garde, travail = std::move(travail)] {
    ResultatV<ordered_json> resultat = [&]() -> ResultatV<ordered_json> {
      try {
        return travail();
      } catch (...) {
        return echec(Erreur::io(texte_panique(garde->id, std::current_exception())));
      }
    }();
    if (resultat.ok())
      garde->reponse.ok(std::move(resultat).valeur());
    else
      garde->reponse.rejet(encoder_erreur(resultat.erreur()));
  });
}

ordered_json encoder_sonie(const Sonie& s) {
  ordered_json j;
  const bool mesuree = std::isfinite(s.integre);
  j["integre"] = fini_ou_nul(s.integre);
  j["plage"] = mesuree ? fini_ou_nul(s.plage) : ordered_json(nullptr);
  j["crete"] = mesuree ? fini_ou_nul(s.crete) : ordered_json(nullptr);
  return j;
}

ordered_json encoder_bornes(const Bornes& b) {
  ordered_json j;
  j["debut"] = fini_ou_nul(b.debut);
  j["fin"] = fini_ou_nul(b.fin);
  return j;
}

ordered_json encoder_pics(const std::vector<float>& pics) {
  ordered_json j = ordered_json::array();
  for (float pic : pics) {
    if (!std::isfinite(pic)) {
      j.push_back(nullptr);
      continue;
    }
    // The double whose shortest form is the float's own shortest form.
    char tampon[32];
    auto [fin, ec] = std::to_chars(tampon, tampon + sizeof tampon, pic);
    double valeur = pic;
    if (ec == std::errc()) (void)std::from_chars(tampon, fin, valeur);
    j.push_back(valeur);
  }
  return j;
}

ordered_json encoder_zones(const std::vector<options::Zone>& zones) {
  ordered_json j = ordered_json::array();
  for (const auto& z : zones) {
    ordered_json o;
    o["x"] = fini_ou_nul(z.x);
    o["y"] = fini_ou_nul(z.y);
    o["largeur"] = fini_ou_nul(z.largeur);
    o["hauteur"] = fini_ou_nul(z.hauteur);
    j.push_back(std::move(o));
  }
  return j;
}

ordered_json encoder_metadonnees(const std::vector<GroupeMetadonnees>& groupes) {
  ordered_json j = ordered_json::array();
  for (const auto& g : groupes) {
    ordered_json champs = ordered_json::array();
    for (const auto& c : g.champs) {
      ordered_json o;
      o["cle"] = c.cle;
      o["libelle"] = c.libelle;
      o["valeur"] = c.valeur;
      o["modifiable"] = c.modifiable;
      champs.push_back(std::move(o));
    }
    ordered_json o;
    o["id"] = g.id;
    o["titre"] = g.titre;
    o["champs"] = std::move(champs);
    j.push_back(std::move(o));
  }
  return j;
}

std::string texte_chemin(const fs::path& chemin) { return utf8_avec_remplacement(chemin.native()); }

}  // namespace vireol
