// The update state: what the pages see (`InfosMaj`), the release waiting to be installed, the
// check and the daily loop, and the operations that record an outcome and publish it (tray item
// and "maj://etat"). Everything is reached through the managed state `EtatMaj`.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/evenements.hpp"
#include "commun/resultat.hpp"
#include "coquille_commun/execution.hpp"
#include "maj/http.hpp"
#include "maj/manifeste.hpp"

namespace vireol {

inline constexpr const char* EVENEMENT_MAJ = "maj://etat";
inline constexpr const char* TEXTE_ETAT_INCOHERENT = "État de la mise à jour incohérent.";

// Where updates come from: the manifest's HTTPS address, the public key (Base64 text of the
// minisign key file), the running version, and certificates to trust instead of the system's
// (tests, and builds made to try a local update server).
struct ConfigMaj {
  std::string adresse;
  std::string cle_publique;
  std::string version;
  std::optional<std::filesystem::path> fichier_ac;
};

// The program's configuration: the build's settings.
ConfigMaj config_maj_programme();

struct LimitesMaj {
  std::chrono::milliseconds delai_verification{30'000};
  std::chrono::milliseconds delai_telechargement{1'200'000};
  std::size_t plafond_manifeste = PLAFOND_MANIFESTE;
  std::size_t plafond_paquet = std::size_t(256) << 20;
};

// What the update area needs of the program; tests pass fakes. Every function is required but
// `heure`, optional (the local time of day when unset); of `emetteur`, `tous` is required.
struct PortsMaj {
  ConfigMaj config;
  LimitesMaj limites;
  ClientHttp http;
  // The time of day of a successful check ("HH:MM").
  std::function<std::string()> heure;
  // The tray's update item: shown with the version, or removed for none.
  std::function<void(const std::optional<std::string>& version)> actualiser_menu;
  Emetteur emetteur;
  // Shows and focuses the settings window, or creates it.
  std::function<void()> ouvrir_reglages;
  // The folder where packages are received (the private runtime folder).
  std::function<Resultat<std::filesystem::path, std::string>()> dossier_reception;
  // Starts a verified installer with its arguments, detached; the system's text on failure.
  std::function<Resultat<void, std::string>(const std::filesystem::path& programme,
                                            const std::vector<std::string>& arguments)>
      lancer;
  // Ends the program through its usual ending with that code.
  std::function<void(int code)> terminer;
};

struct InfosMaj {
  std::string version;
  std::optional<std::string> disponible;
  std::optional<std::string> verifiee;
  std::optional<std::string> erreur;
  bool dev = false;
  bool operator==(const InfosMaj&) const = default;
};

// The five keys in order; an absent text is null.
nlohmann::ordered_json json_infos(const InfosMaj& infos);

struct EtatMaj {
  explicit EtatMaj(PortsMaj p);
  const PortsMaj ports;

  // The release the last successful check found newer (none when it found nothing).
  std::mutex verrou_attente;
  std::optional<Publication> attente;
  bool attente_brisee = false;  // a holder ended by an exception

  std::mutex verrou_infos;
  InfosMaj infos;
  bool infos_brisees = false;  // a holder ended by an exception

  // Set while an installation runs (by whichever thread runs it: the pool, a page's command),
  // and kept once its installer has started, until the program ends: at most one at a time.
  std::atomic<bool> installation_en_cours{false};
};

// The required ports it lacks (see commun/ports.hpp).
std::string ports_absents(const PortsMaj& ports);

// Registers `EtatMaj` (a second registration is ignored), then starts the update thread
// (`boucle_maj`, its sleeps cut short by `arreter_maj`) once. Stops the program when a required
// port is absent, or when the thread cannot start.
void demarrer_maj(EtatsGeres& etats, PortsMaj ports);
// Wakes the update thread and waits for it to end (a check under way ends first); no thread
// starts after it. `etats` must outlive the thread until then.
void arreter_maj();
// Returns once the update thread has begun its `n`-th sleep, in which it then waits (tests).
void attendre_sommeils_maj(std::size_t n);

// The update thread: sleeps 30 s, then checks and sleeps 86,400 s, again and again. `dormir`
// returns false to end the loop (tests only).
void boucle_maj(EtatsGeres& etats, const std::function<bool(std::chrono::seconds)>& dormir);

// One check; never fails: a failure becomes `erreur`.
InfosMaj verifier_maj(EtatsGeres& etats);

// "Vérification impossible : " + text as `erreur`; the rest unchanged.
InfosMaj noter_echec_verification(EtatsGeres& etats, const std::string& texte);
// The text as `erreur`; the rest unchanged.
InfosMaj noter_erreur_maj(EtatsGeres& etats, const std::string& texte);
// `disponible` = version (or none), `verifiee` = now, `erreur` cleared.
InfosMaj noter_verification(EtatsGeres& etats, const std::optional<std::string>& version);

// Time of day "HH:MM", local time (UTC when the local offset cannot be told).
std::string heure_verification();
// The same for a given instant and converter (tests).
std::string heure_de(std::time_t instant, struct tm* (*local)(const std::time_t*, struct tm*));

// The snapshot for `maj_etat`; "État de la mise à jour incohérent." when a holder of the record's
// lock ended by an exception.
Resultat<InfosMaj, std::string> lire_infos_maj(EtatsGeres& etats);

// "Vireol/<version>".
std::string agent_maj(const ConfigMaj& config);

}  // namespace vireol
