#include "binaires/executer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "binaires/annulation.hpp"
#include "binaires/confinement.hpp"
#include "binaires/executer_enfant.hpp"
#include "binaires/filtre_appels.hpp"
#include "binaires/localiser.hpp"
#include "commun/descripteur.hpp"
#include "commun/journal.hpp"
#include "commun/boucles_es.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/produit.hpp"
#include "nommage/reservations.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace {

struct Tube {
  Descripteur lecture, ecriture;
};

ResultatV<Tube> ouvrir_tube() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return echec(Erreur::io_errno(errno));
  return Tube{Descripteur(fds[0]), Descripteur(fds[1])};
}

// While a program's standard input is fed, a write into a pipe it has closed gives EPIPE
// instead of ending this process: SIGPIPE is blocked on this thread, and one raised here
// is taken back before the mask is restored.
class SigpipeRetenu {
 public:
  SigpipeRetenu() {
    sigset_t seul;
    sigemptyset(&seul);
    sigaddset(&seul, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &seul, &ancien_);
    sigset_t attente;
    sigpending(&attente);
    deja_en_attente_ = sigismember(&attente, SIGPIPE) == 1;
  }
  ~SigpipeRetenu() {
    sigset_t seul, attente;
    sigemptyset(&seul);
    sigaddset(&seul, SIGPIPE);
    sigpending(&attente);
    if (!deja_en_attente_ && sigismember(&attente, SIGPIPE) == 1) {
      timespec zero{0, 0};
      (void)boucles::sans_interruption([&] { return sigtimedwait(&seul, nullptr, &zero); });
    }
    pthread_sigmask(SIG_SETMASK, &ancien_, nullptr);
  }
  SigpipeRetenu(const SigpipeRetenu&) = delete;
  SigpipeRetenu& operator=(const SigpipeRetenu&) = delete;

 private:
  sigset_t ancien_;
  bool deja_en_attente_ = false;
};

// This process's argument strings, for the guard to overwrite in its copy (ZoneArguments).
ZoneArguments zone_arguments() {
  static const ZoneArguments zone = [] {
    ZoneArguments z;
    // Fields 48 and 49 of /proc/self/stat; the second field (the name, in parentheses) may hold
    // spaces, so the count starts after its closing parenthesis.
    const Descripteur fd(::open("/proc/self/stat", O_RDONLY | O_CLOEXEC));
    if (!fd.ouvert()) return z;
    std::string texte(4096, '\0');
    const auto lu = lire_complet(fd.get(), texte.data(), texte.size());
    if (!lu) return z;
    texte.resize(lu.valeur());
    const auto fin_nom = texte.rfind(')');
    if (fin_nom == std::string::npos) return z;
    std::vector<unsigned long long> champs;
    size_t i = fin_nom + 1;
    while (i < texte.size() && champs.size() < 48) {
      while (i < texte.size() && texte[i] == ' ') ++i;
      size_t j = i;
      while (j < texte.size() && texte[j] != ' ' && texte[j] != '\n') ++j;
      champs.push_back(std::strtoull(texte.substr(i, j - i).c_str(), nullptr, 10));
      i = j;
    }
    // Field 3 is the first after the name: fields 48 and 49 are at 45 and 46.
    if (champs.size() < 47 || champs[46] <= champs[45]) return z;
    z.debut = reinterpret_cast<char*>(static_cast<uintptr_t>(champs[45]));
    z.taille = static_cast<size_t>(champs[46] - champs[45]);
    return z;
  }();
  return zone;
}

// What the program's process execs (DepartProgramme, what it reads between fork and exec), with
// what the run keeps on this side, prepared before the fork. Never copied nor moved: `argv` and
// `envp` point into it.
struct ProgrammePrepare : DepartProgramme {
  std::vector<std::string> arguments;
  // The run's own folders, removed after it: its temporary directory (ImageMagick leaves files
  // of its own there, a link to every SVG it hands to its renderer), and where it writes the
  // outputs that its arguments name outside a work folder.
  std::optional<DossierTravail> temporaires;
  std::optional<DossierTravail> sorties;
  std::vector<std::string> variables;
  std::vector<char*> envp;
  // Files the program writes in the run's folder (the job's temporary outputs, the files it
  // rewrites): each moved onto its place once it has ended, or whatever happens.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> deplacements;
  bool deplaces = false;
  // What stood in the run's folder before it started (a rewritten file, moved in for it): that
  // file goes back as it is; anything else there must be a product of the run.
  std::vector<std::pair<dev_t, ino_t>> originaux;
  std::vector<std::string> arguments_entree;

  ProgrammePrepare() = default;
  ProgrammePrepare(const ProgrammePrepare&) = delete;
  ProgrammePrepare& operator=(const ProgrammePrepare&) = delete;
  ~ProgrammePrepare();
};

// Notes what stands in the run's folder before the run (noter_originaux), then, after it, moves
// what the program left there onto its places (a copy when the rename cannot be made), once.
// A link, a pipe, a device or a second name of another file left in place of an output is not
// taken (refus_produit): it stays in the run's folder, which goes with the run.
void noter_originaux(ProgrammePrepare& p) {
  for (const auto& deplacement : p.deplacements) {
    struct stat etat;
    if (::lstat(deplacement.first.c_str(), &etat) == 0)
      p.originaux.emplace_back(etat.st_dev, etat.st_ino);
  }
}

ResultatVide deplacer_temporaires(ProgrammePrepare& p) {
  if (p.deplaces) return {};
  p.deplaces = true;
  ResultatVide resultat;
  const auto retenir = [&resultat](Erreur e) {
    if (resultat.ok()) resultat = echec(std::move(e));
  };
  for (const auto& [ici, place] : p.deplacements) {
    struct stat etat;
    if (::lstat(ici.c_str(), &etat) != 0) continue;
    const bool original =
        std::find(p.originaux.begin(), p.originaux.end(),
                  std::pair<dev_t, ino_t>(etat.st_dev, etat.st_ino)) != p.originaux.end();
    // A product is held open from its check on: the copy below reads what was checked. A
    // folder the run made is checked with everything in it.
    Descripteur produit;
    if (!original && S_ISDIR(etat.st_mode)) {
      if (auto dossier = verifier_produit(ici); !dossier.ok()) {
        retenir(std::move(dossier).erreur());
        continue;
      }
    } else if (!original) {
      auto ouvert = ouvrir_produit(ici);
      if (!ouvert.ok()) {
        retenir(std::move(ouvert).erreur());
        continue;
      }
      produit = std::move(ouvert).valeur();
    }
    // Never onto something that took the place meanwhile: the place was free before the run
    // (or its file was moved out for it).
    if (::renameat2(AT_FDCWD, ici.c_str(), AT_FDCWD, place.c_str(), RENAME_NOREPLACE) == 0)
      continue;
    const int erreur = errno;
    if (erreur != EXDEV) {
      retenir(Erreur::io_errno(erreur));
    } else if (produit.ouvert()) {
      if (auto copie = copier_produit(produit.get(), place); !copie.ok())
        retenir(std::move(copie).erreur());
    } else {
      std::error_code ec;
      if (std::filesystem::is_regular_file(std::filesystem::symlink_status(ici, ec)))
        std::filesystem::copy_file(ici, place, ec);  // fails when the place is taken
      else
        ec = std::error_code(erreur, std::generic_category());
      if (ec) retenir(Erreur::io(ec));
    }
  }
  return resultat;
}

ProgrammePrepare::~ProgrammePrepare() { (void)deplacer_temporaires(*this); }

// The variables that lead to the session: its buses, display servers, agents, sound server,
// runtime folder; a program on a user's file gets none of them (none it runs on a file needs
// one: LibreOffice runs without a display). "DBUS_" covers every bus address.
bool variable_de_session(std::string_view variable) {
  static constexpr std::string_view noms[] = {
      "DISPLAY",         "XAUTHORITY",         "XAUTHLOCALHOSTNAME",    "WAYLAND_DISPLAY",
      "WAYLAND_SOCKET",  "SSH_AUTH_SOCK",      "SSH_AGENT_PID",         "GPG_AGENT_INFO",
      "SESSION_MANAGER", "AT_SPI_BUS_ADDRESS", "PULSE_SERVER",          "PULSE_COOKIE",
      "PIPEWIRE_REMOTE", "XDG_RUNTIME_DIR",    "ICEAUTHORITY",          "GNOME_KEYRING_CONTROL",
      "GNOME_KEYRING_PID", "KRB5CCNAME",       "DESKTOP_STARTUP_ID",    "XDG_ACTIVATION_TOKEN",
      "TMPDIR",          "MAGICK_TEMPORARY_PATH"};
  const std::string_view nom = variable.substr(0, variable.find('='));
  return nom.starts_with("DBUS_") ||
         std::find(std::begin(noms), std::end(noms), nom) != std::end(noms);
}

// The environment of the program: this process's less the session's addresses, with its
// temporary directory in the run's folder.
void preparer_environnement(ProgrammePrepare& p) {
  const std::string dossier = p.temporaires->chemin().string();
  p.variables = {"TMPDIR=" + dossier, "MAGICK_TEMPORARY_PATH=" + dossier};
  for (char** e = environ; *e != nullptr; ++e)
    if (!variable_de_session(*e)) p.envp.push_back(*e);
  for (auto& v : p.variables) p.envp.push_back(v.data());
  p.envp.push_back(nullptr);
  p.environnement = p.envp.data();
}

// The path with each "%" doubled, as ImageMagick's arguments write it.
std::string pourcent_double(const std::filesystem::path& chemin) {
  std::string texte;
  for (char c : chemin.native()) {
    texte.push_back(c);
    if (c == '%') texte.push_back('%');
  }
  return texte;
}

// In an argument naming `place`, the same path in the run's folder (written the same way).
void remplacer_chemin(std::vector<std::string>& arguments, const std::filesystem::path& place,
                      const std::filesystem::path& ici) {
  for (auto& a : arguments) {
    const auto chemin = chemin_dans_argument(a);
    if (!chemin) continue;
    std::string nom = place.string(), nouveau = ici.string();
    if (*chemin != place.lexically_normal()) {
      if (sans_pourcent_double(*chemin) != place.lexically_normal()) continue;
      nom = pourcent_double(place);
      nouveau = pourcent_double(ici);
    }
    // The path, written as given, before a suffix such as ImageMagick's "[0]".
    const auto debut = a.rfind(nom);
    if (debut != std::string::npos) a.replace(debut, nom.size(), nouveau);
  }
}

// Says in the journal how the programs run, each time it changes.
void journal_confinement(ModeConfinement mode, int version) {
  static std::mutex verrou;
  static std::string dernier;
  std::string texte = "programmes externes confinés : ";
  const std::string landlock = "Landlock " + std::to_string(version);
  if (mode == ModeConfinement::Landlock && version >= version_landlock_suffisante)
    texte += landlock;
  else if (mode == ModeConfinement::Landlock)
    texte += landlock + " seul (il ne règle pas tout ; pas d'espace de noms disponible)";
  else if (mode == ModeConfinement::Espace && version >= 1)
    texte += "espace de noms (" + landlock + " ne règle pas tout)";
  else
    texte += std::string(nom_confinement(mode));
  const std::lock_guard garde(verrou);
  if (texte == dernier) return;
  dernier = texte;
  journal(texte);
}

// The places of a run that its covered folders must still show: the program, the places of
// `portee` and the system's.
std::vector<std::filesystem::path> places_du_travail(const Portee& portee,
                                                     const std::filesystem::path& programme) {
  const Portee systeme = portee_systeme();
  std::vector<std::filesystem::path> places{programme};
  for (const auto* liste :
       {&portee.lectures, &portee.ecritures, &portee.sockets, &systeme.lectures})
    places.insert(places.end(), liste->begin(), liste->end());
  return places;
}

// `dossier` covered by `par` (a folder; empty: an empty one), with those of `places` that lie
// inside it bound back: by their names, or by their real paths for a name that reaches it
// through a link.
ProgrammePrepare::Couverture couverture(const std::filesystem::path& dossier, std::string par,
                                        std::vector<std::filesystem::path> places) {
  namespace fs = std::filesystem;
  ProgrammePrepare::Couverture c{dossier.string(), std::move(par), {}, {}};
  for (auto& place : places) {
    place = place.lexically_normal();
    std::error_code ec;
    if (!est_dans(dossier, place)) place = fs::weakly_canonical(place, ec);
  }
  // A folder before what it holds: what a bound folder holds comes with it.
  std::sort(places.begin(), places.end());
  std::vector<fs::path> liees;
  for (const auto& place : places) {
    if (place == dossier || !est_dans(dossier, place) ||
        std::any_of(liees.begin(), liees.end(),
                    [&](const fs::path& l) { return est_dans(l, place); }))
      continue;
    struct stat etat;
    if (::stat(place.c_str(), &etat) != 0) continue;
    liees.push_back(place);
    const fs::path relatif = place.lexically_relative(dossier);
    fs::path chemin = dossier;
    for (auto partie = relatif.begin(); partie != relatif.end(); ++partie) {
      chemin /= *partie;
      const bool est_dossier = std::next(partie) != relatif.end() || S_ISDIR(etat.st_mode);
      std::pair<std::string, bool> a_creer{chemin.string(), est_dossier};
      if (std::find(c.a_creer.begin(), c.a_creer.end(), a_creer) == c.a_creer.end())
        c.a_creer.push_back(std::move(a_creer));
    }
    c.places.push_back({relatif.string(), place.string()});
  }
  return c;
}

// What the program writes outside a folder of its own: the job's temporary outputs
// (`temporaires`) and the files it rewrites in place (unless a work folder, open to it, holds
// them). (Unconfined, it writes them where they are.)
std::vector<std::filesystem::path> places_deplacees(
    const Commande& commande, const std::vector<std::filesystem::path>& temporaires,
    ModeConfinement mode) {
  std::vector<std::filesystem::path> deplaces;
  if (mode != ModeConfinement::Aucun) deplaces = temporaires;
  for (const auto& f :
       mode != ModeConfinement::Aucun ? commande.reecrits : std::vector<std::filesystem::path>{}) {
    std::error_code ec;
    if (f.is_absolute() && std::filesystem::is_regular_file(f, ec) &&
        lieu_reserve(f).genre != GenreLieu::Dossier)
      deplaces.push_back(f.lexically_normal());
  }
  return deplaces;
}

// The run's temporary directory, and a folder for what it writes beside the first of the
// `deplaces` places, so that moving it there is a rename (ImageMagick's helpers want a plain name
// for the first: it stays in the system's temporary directory).
ResultatVide creer_dossiers_du_run(ProgrammePrepare& p,
                                   const std::vector<std::filesystem::path>& deplaces) {
  p.temporaires.emplace(ESSAYER(creer_dossier_travail()));
  if (!deplaces.empty()) {
    // Named after the first, less any "%" (ImageMagick would read it as a pattern).
    std::string nom = deplaces.front().filename().string();
    std::replace(nom.begin(), nom.end(), '%', '_');
    p.sorties.emplace(ESSAYER(creer_dossier_travail_a_cote(deplaces.front().parent_path() / nom)));
  }
  return {};
}

// Each of the `deplaces` places is written in the run's folder instead: the arguments name it
// there, and it is moved onto its place after the run (deplacer_temporaires).
ResultatVide amener_dans_le_run(ProgrammePrepare& p,
                                const std::vector<std::filesystem::path>& deplaces) {
  const std::filesystem::path& dossier_run =
      p.sorties ? p.sorties->chemin() : p.temporaires->chemin();
  for (const auto& place : deplaces) {
    const std::filesystem::path ici = dossier_run / place.filename();
    if (std::any_of(p.deplacements.begin(), p.deplacements.end(),
                    [&](const auto& d) { return d.first == ici; }))
      continue;
    std::error_code ec;
    // A file already there (rewritten in place) comes into the run's folder for the run.
    if (std::filesystem::exists(std::filesystem::symlink_status(place, ec))) {
      std::filesystem::rename(place, ici, ec);
      if (ec) {
        std::filesystem::copy_file(place, ici, ec);
        if (ec) return echec(Erreur::io(ec));
      }
    }
    p.deplacements.emplace_back(ici, place);
    // A name with "%%" that the program read as "%" comes back under that name.
    if (sans_pourcent_double(place) != place)
      p.deplacements.emplace_back(sans_pourcent_double(ici), sans_pourcent_double(place));
    remplacer_chemin(p.arguments, place, ici);
    remplacer_chemin(p.arguments_entree, place, ici);
  }
  return {};
}

// What the program may reach: what its arguments name, what the command adds, and the run's
// own folders.
Portee portee_du_run(Portee portee, const std::vector<std::filesystem::path>& deplaces,
                     const Commande& commande, const ProgrammePrepare& p) {
  // A file moved into the run's folder for the run is reached there, not at its place (which the
  // namespace could not bind any more).
  std::erase_if(portee.lectures, [&](const std::filesystem::path& lecture) {
    return std::any_of(deplaces.begin(), deplaces.end(),
                       [&](const std::filesystem::path& place) { return place == lecture; });
  });
  portee.lectures.insert(portee.lectures.end(), commande.portee.lectures.begin(),
                         commande.portee.lectures.end());
  portee.ecritures.insert(portee.ecritures.end(), commande.portee.ecritures.begin(),
                          commande.portee.ecritures.end());
  portee.sockets = commande.portee.sockets;
  portee.ecritures.push_back(p.temporaires->chemin());
  if (p.sorties) portee.ecritures.push_back(p.sorties->chemin());
  return portee;
}

// What is exec'd, and its argument vector: the program itself, or bubblewrap running it in its
// namespace (without network).
void preparer_argv(ProgrammePrepare& p, const Commande& commande, const Portee& portee,
                   ModeConfinement mode) {
  if (mode == ModeConfinement::Espace) {
    p.chemin = espace_disponible()->string();
    p.argv.push_back(p.chemin.data());
    std::vector<std::string> espace =
        arguments_espace(portee, commande.programme, p.arguments, commande.dossier);
    p.arguments = std::move(espace);
    p.sans_reseau = false;
  } else {
    p.chemin = commande.programme.string();
    p.argv.push_back(p.chemin.data());
  }
  for (auto& a : p.arguments) p.argv.push_back(a.data());
  p.argv.push_back(nullptr);
}

// Under Landlock, a program allowed its sockets in /tmp makes them in the run's folder, set over
// /tmp for it: it gets no right on the system's /tmp.
void couvrir_tmp(ProgrammePrepare& p, Portee& portee, const std::filesystem::path& programme) {
  if (std::erase_if(portee.sockets, [](const std::filesystem::path& dossier) {
        return dossier.lexically_normal() == "/tmp";
      }) > 0)
    p.couvertures.push_back(couverture("/tmp", p.temporaires->chemin().string(),
                                       places_du_travail(portee, programme)));
}

// The Landlock ruleset, when confined so, and what the journal says of the confinement.
ResultatVide preparer_regles(ProgrammePrepare& p, const Commande& commande, const Portee& portee,
                             ModeConfinement mode) {
  const int version = version_landlock();
  if (mode == ModeConfinement::Landlock)
    p.regles = Descripteur(ESSAYER(preparer_landlock(portee, {commande.programme}, version)));
  journal_confinement(mode, version);
  if (mode == ModeConfinement::Aucun)
    journal(commande.nom + " : lancé sans confinement (ni Landlock ni espace de noms disponible)");
  return {};
}

// The session's socket folders are covered by empty ones, the places of the job inside them
// bound back (LibreOffice's profile in the runtime folder, a document on a share mounted
// there); a place that is such a folder keeps it, and one inside a folder covered already goes
// with that one.
void couvrir_sockets_session(ProgrammePrepare& p, const Portee& portee,
                             const std::filesystem::path& programme) {
  const auto places = places_du_travail(portee, programme);
  for (const auto& d : dossiers_sockets_session())
    if (std::none_of(places.begin(), places.end(), [&](const std::filesystem::path& place) {
          std::error_code ec;
          return std::filesystem::weakly_canonical(place, ec) == d;
        }))
      p.couvertures.push_back(couverture(d, "", places));
  // (/tmp covered by the run's folder, first, stays before an empty one for the same.)
  std::stable_sort(p.couvertures.begin(), p.couvertures.end(),
                   [](const auto& a, const auto& b) { return a.dossier < b.dossier; });
  std::vector<ProgrammePrepare::Couverture> gardees;
  for (auto& c : p.couvertures)
    if (std::none_of(gardees.begin(), gardees.end(),
                     [&](const auto& g) { return est_dans(g.dossier, c.dossier); }))
      gardees.push_back(std::move(c));
  p.couvertures = std::move(gardees);
}

// Started from a folder that a cover hides (a terminal in /tmp), the program would find no
// folder where it stands (LibreOffice's launcher goes back there and stops): it starts at the
// root (the paths it is given are whole ones).
void partir_hors_des_couvertures(ProgrammePrepare& p) {
  if (!p.dossier.empty()) return;
  std::error_code ec;
  const std::filesystem::path ici = std::filesystem::current_path(ec);
  if (!ec && std::any_of(p.couvertures.begin(), p.couvertures.end(),
                         [&](const auto& c) { return est_dans(c.dossier, ici); }))
    p.dossier = "/";
}

// The system calls refused, the capabilities dropped, and the id maps of a user namespace of
// its own.
void preparer_droits(ProgrammePrepare& p, bool sockets_unix, ModeConfinement mode) {
  p.filtre = preparer_filtre(sockets_unix, mode == ModeConfinement::Espace);
  p.filtre_hors_reseau = preparer_filtre(sockets_unix, true);
  p.sans_capacites = mode != ModeConfinement::Espace;
  if (p.sans_reseau || !p.couvertures.empty()) {
    p.carte_uid = std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1\n";
    p.carte_gid = std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1\n";
  }
}

ResultatVide preparer_programme(const Commande& commande, ProgrammePrepare& p) {
  const ModeConfinement mode = mode_confinement();
  std::vector<std::string> nommes = commande.arguments;
  nommes.insert(nommes.end(), commande.arguments_entree.begin(), commande.arguments_entree.end());
  PorteeDerivee derivee = portee_des_arguments(nommes, commande.dossier);
  const auto deplaces = places_deplacees(commande, derivee.temporaires, mode);
  ESSAYER_VIDE(creer_dossiers_du_run(p, deplaces));
  p.arguments = commande.arguments;
  p.arguments_entree = commande.arguments_entree;
  ESSAYER_VIDE(amener_dans_le_run(p, deplaces));
  Portee portee = portee_du_run(std::move(derivee.portee), deplaces, commande, p);

  p.dossier = commande.dossier ? commande.dossier->string() : std::string();
  p.sans_reseau = commande.sans_reseau;
  p.limite_memoire = commande.limite_memoire;
  p.limite_temps = commande.limite_temps;
  preparer_argv(p, commande, portee, mode);
  // A program that makes its own Unix sockets (LibreOffice's pipe) may open them; the session's
  // are hidden from it instead (the namespace holds none of them). Its sockets in /tmp go to
  // the run's folder (bubblewrap gives it a /tmp of its own).
  const bool sockets_unix = !portee.sockets.empty();
  if (mode == ModeConfinement::Landlock) couvrir_tmp(p, portee, commande.programme);
  ESSAYER_VIDE(preparer_regles(p, commande, portee, mode));
  if (sockets_unix && mode != ModeConfinement::Espace)
    couvrir_sockets_session(p, portee, commande.programme);
  partir_hors_des_couvertures(p);
  preparer_droits(p, sockets_unix, mode);
  preparer_environnement(p);
  return {};
}

// Forks the guard of the program, with every signal blocked across the fork (the guard keeps
// them so); the guard's pid.
ResultatV<pid_t> forker_garde(const ProgrammePrepare& p, FlotsProgramme flots, int fd_statut) {
  const pid_t parent = ::getpid();
  const ZoneArguments zone = zone_arguments();
  sigset_t tous, ancien;
  sigfillset(&tous);
  pthread_sigmask(SIG_SETMASK, &tous, &ancien);
  const pid_t pid = ::fork();
  if (pid == 0) garder(parent, fd_statut, zone, p, flots);
  const int erreur_fork = errno;
  pthread_sigmask(SIG_SETMASK, &ancien, nullptr);
  if (pid < 0) return echec(Erreur::io_errno(erreur_fork));
  return pid;
}

// Drains both outputs to their end while `texte` is fed on `entree` (when given), all at once
// so that no pipe fills up. Standard output goes to `recepteur` when given, else into `capture`;
// standard error likewise to `recepteur_erreur`.
void echanger(Descripteur& sortie, Descripteur& erreur, Descripteur* entree,
              const std::string* texte, const RecepteurSortie& recepteur,
              const RecepteurSortie& recepteur_erreur, Capture& capture) {
  std::optional<SigpipeRetenu> sigpipe;
  size_t ecrit = 0;
  if (entree) {
    sigpipe.emplace();
    ::fcntl(entree->get(), F_SETFL, O_NONBLOCK);
    if (texte->empty()) entree->fermer();
  }
  char tampon[65536];
  while (sortie.ouvert() || erreur.ouvert() || (entree && entree->ouvert())) {
    pollfd attente[3];
    nfds_t n = 0;
    int i_sortie = -1, i_erreur = -1, i_entree = -1;
    if (sortie.ouvert()) {
      i_sortie = n;
      attente[n++] = {sortie.get(), POLLIN, 0};
    }
    if (erreur.ouvert()) {
      i_erreur = n;
      attente[n++] = {erreur.get(), POLLIN, 0};
    }
    if (entree && entree->ouvert()) {
      i_entree = n;
      attente[n++] = {entree->get(), POLLOUT, 0};
    }
    // A failure cannot happen with valid descriptors; the wait after still reaps the child.
    if (boucles::sans_interruption([&] { return ::poll(attente, n, -1); }) < 0) break;
    auto lire = [&](int indice, Descripteur& fd, auto&& recevoir) {
      if (indice < 0 || attente[indice].revents == 0) return;
      const auto lu = lire_bloc(fd.get(), tampon, sizeof tampon);
      if (lu && lu.valeur() > 0)
        recevoir(std::string_view(tampon, lu.valeur()));
      else if (lu || lu.erreur() != EAGAIN)
        fd.fermer();
    };
    lire(i_sortie, sortie, [&](std::string_view morceau) {
      if (recepteur)
        recepteur(morceau);
      else
        capture.sortie_standard.append(morceau);
    });
    lire(i_erreur, erreur, [&](std::string_view morceau) {
      if (recepteur_erreur)
        recepteur_erreur(morceau);
      else
        capture.erreur_standard.append(morceau);
    });
    if (i_entree >= 0 && attente[i_entree].revents != 0) {
      const ssize_t n_ecrit = boucles::sans_interruption(
          [&] { return ::write(entree->get(), texte->data() + ecrit, texte->size() - ecrit); });
      if (n_ecrit > 0) ecrit += static_cast<size_t>(n_ecrit);
      // A program that stops reading early is not an error of ours: its status decides.
      if ((n_ecrit < 0 && errno != EAGAIN) || ecrit == texte->size())
        entree->fermer();
    }
  }
}

// How the program ended: its exit code (128 + the signal for a killed one) and that signal.
struct Fin {
  uint32_t code;
  int signal;
};

// Reaps the guard once its outputs are drained and tells how the program ended.
ResultatV<Fin> attendre_fin(pid_t pid, const Descripteur& statut_garde) {
  // Seen ended but not reaped yet: its number (the group's) stays taken while it is unregistered.
  siginfo_t info{};
  (void)boucles::sans_interruption(
      [&] { return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT); });
  desinscrire_groupe(pid);
  int statut = 0;
  if (boucles::sans_interruption([&] { return ::waitpid(pid, &statut, 0); }) < 0)
    return echec(Erreur::io_errno(errno));
  // The guard ended: what it reported of the program, when it could, is the status.
  int programme = 0;
  if (lire_complet(statut_garde.get(), &programme, sizeof programme).valeur_ou(0) ==
      sizeof programme)
    statut = programme;
  if (WIFEXITED(statut)) return Fin{static_cast<uint32_t>(WEXITSTATUS(statut)), 0};
  if (WIFSIGNALED(statut))
    return Fin{128u + static_cast<uint32_t>(WTERMSIG(statut)), WTERMSIG(statut)};
  return Fin{255u, 0};
}

// Starts the program, feeds `entree` on its standard input when given (else /dev/null),
// drains both outputs concurrently to their end and waits for its status. Standard output
// goes to `recepteur` when given, else into the capture; standard error likewise to
// `recepteur_erreur`. The status is not judged here.
ResultatV<Capture> executer(NumeroTache tache, const Commande& commande, const std::string* entree,
                            const RecepteurSortie& recepteur,
                            const RecepteurSortie& recepteur_erreur = {}) {
  ProgrammePrepare programme;
  ESSAYER_VIDE(preparer_programme(commande, programme));
  noter_originaux(programme);
  std::string texte_nomme;
  if (!programme.arguments_entree.empty()) {
    for (const auto& a : programme.arguments_entree) texte_nomme += a + '\n';
    entree = &texte_nomme;
  }
  auto sortie = ESSAYER(ouvrir_tube());
  auto erreur = ESSAYER(ouvrir_tube());
  std::optional<Tube> tube_entree;
  if (entree) tube_entree = ESSAYER(ouvrir_tube());
  Descripteur nul;
  if (!tube_entree) {
    nul = Descripteur(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!nul.ouvert()) return echec(Erreur::io_errno(errno));
  }
  auto rapport = ESSAYER(ouvrir_tube());
  // The program's status, as its guard saw it.
  auto statut_garde = ESSAYER(ouvrir_tube());
  if (tache_annulee(tache)) return echec(Erreur::io(std::string(texte_tache_annulee)));

  const FlotsProgramme flots{tube_entree ? tube_entree->lecture.get() : nul.get(),
                             sortie.ecriture.get(), erreur.ecriture.get(), rapport.ecriture.get()};
  const pid_t pid = ESSAYER(forker_garde(programme, flots, statut_garde.ecriture.get()));
  nul.fermer();
  rapport.ecriture.fermer();
  statut_garde.ecriture.fermer();
  int numero = 0;
  if (lire_complet(rapport.lecture.get(), &numero, sizeof numero).valeur_ou(0) == sizeof numero) {
    int statut = 0;
    (void)boucles::sans_interruption([&] { return ::waitpid(pid, &statut, 0); });
    return echec(Erreur::io_errno(numero));
  }
  // Cancelled while it started: it is ended at once (its output is of no use any more).
  if (!inscrire_groupe(tache, pid)) ::kill(-pid, SIGKILL);

  sortie.ecriture.fermer();
  erreur.ecriture.fermer();
  if (tube_entree) tube_entree->lecture.fermer();
  Capture capture;
  echanger(sortie.lecture, erreur.lecture, tube_entree ? &tube_entree->ecriture : nullptr, entree,
           recepteur, recepteur_erreur, capture);
  const Fin fin = ESSAYER(attendre_fin(pid, statut_garde.lecture));
  capture.code = fin.code;
  capture.signal = fin.signal;
  ESSAYER_VIDE(deplacer_temporaires(programme));
  return capture;
}

ResultatV<Capture> lancer(NumeroTache tache, std::string_view nom,
                          const std::vector<std::string>& arguments,
                          const std::filesystem::path* dossier) {
  auto commande = ESSAYER(commande_avec_arguments(nom, arguments));
  if (dossier) commande.dossier = *dossier;
  auto capture = ESSAYER(executer(tache, commande, nullptr, {}));
  return verifier_statut(nom, std::move(capture));
}

// Cuts an output into lines as its chunks arrive; the line break (and a carriage return before
// it) is not part of a line. finir() hands over a last line without a break.
class Lignes {
 public:
  explicit Lignes(std::function<void(std::string_view)> ligne) : ligne_(std::move(ligne)) {}
  void operator()(std::string_view morceau) {
    reste_.append(morceau);
    size_t debut = 0;
    for (auto fin = reste_.find('\n'); fin != std::string::npos; fin = reste_.find('\n', debut)) {
      donner(std::string_view(reste_).substr(debut, fin - debut));
      debut = fin + 1;
    }
    reste_.erase(0, debut);
  }
  void finir() {
    if (!reste_.empty()) donner(reste_);
    reste_.clear();
  }

 private:
  void donner(std::string_view ligne) {
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    ligne_(ligne);
  }
  std::function<void(std::string_view)> ligne_;
  std::string reste_;
};

}  // namespace

std::optional<uint64_t> temps_ecrit(std::string_view ligne) {
  constexpr std::string_view cle = "out_time_us=";
  if (!ligne.starts_with(cle)) return std::nullopt;
  auto valeur = ligne.substr(cle.size());
  auto blanc = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!valeur.empty() && blanc(valeur.front())) valeur.remove_prefix(1);
  while (!valeur.empty() && blanc(valeur.back())) valeur.remove_suffix(1);
  if (!valeur.empty() && valeur.front() == '+') valeur.remove_prefix(1);
  if (valeur.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : valeur) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t chiffre = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - chiffre) / 10) return std::nullopt;
    n = n * 10 + chiffre;
  }
  return n;
}

ResultatV<Capture> lancer_binaire(NumeroTache tache, std::string_view nom,
                                  const std::vector<std::string>& arguments) {
  return lancer(tache, nom, arguments, nullptr);
}

ResultatV<Capture> lancer_binaire_flux(NumeroTache tache, std::string_view nom,
                                       const std::vector<std::string>& arguments,
                                       const RecepteurSortie& recepteur) {
  auto commande = ESSAYER(commande_avec_arguments(nom, arguments));
  auto capture = ESSAYER(executer(tache, commande, nullptr, recepteur));
  return verifier_statut(nom, std::move(capture));
}

ResultatV<Capture> lancer_binaire_suivi(NumeroTache tache, std::string_view nom,
                                        const std::vector<std::string>& arguments,
                                        const LecteurLigne& ligne_erreur) {
  auto commande = ESSAYER(commande_avec_arguments(nom, arguments));
  std::string gardee;
  Lignes lignes([&](std::string_view ligne) {
    if (ligne_erreur && ligne_erreur(ligne)) return;
    gardee.append(ligne);
    gardee.push_back('\n');
  });
  auto capture = ESSAYER(executer(tache, commande, nullptr, {}, std::ref(lignes)));
  lignes.finir();
  capture.erreur_standard = std::move(gardee);
  return verifier_statut(nom, std::move(capture));
}

ResultatV<Capture> lancer_binaire_sans_reseau(NumeroTache tache, std::string_view nom,
                                              const std::vector<std::string>& arguments,
                                              const Portee& en_plus) {
  auto commande = ESSAYER(commande_avec_arguments(nom, arguments));
  commande.sans_reseau = true;
  commande.portee = en_plus;
  auto capture = ESSAYER(executer(tache, commande, nullptr, {}));
  return verifier_statut(nom, std::move(capture));
}

ResultatV<Capture> lancer_binaire_dans(NumeroTache tache, std::string_view nom,
                                       const std::vector<std::string>& arguments,
                                       const std::filesystem::path& dossier) {
  return lancer(tache, nom, arguments, &dossier);
}

ResultatV<Capture> lancer_commande(NumeroTache tache, const Commande& commande,
                                   const std::string* entree) {
  return executer(tache, commande, entree, {});
}

ResultatV<Capture> verifier_statut(std::string_view nom, Capture capture) {
  if (capture.code == 0) return capture;
  return echec(
      Erreur::echec(std::string(nom), capture.erreur_standard, capture.code, capture.signal));
}

ResultatV<Capture> lancer_ffmpeg(NumeroTache tache, const std::vector<std::string>& arguments,
                                 uint64_t duree_us, const RappelProgression& progression) {
  std::vector<std::string> tous{"-progress", "pipe:1", "-nostats"};
  tous.insert(tous.end(), arguments.begin(), arguments.end());
  auto commande = ESSAYER(commande_avec_arguments("ffmpeg", std::move(tous)));

  // The whole report is read to its end, whatever a line holds: closing it early would
  // make FFmpeg fail on its next write.
  float derniere = 0;
  Lignes lignes([&](std::string_view ligne) {
    auto temps = temps_ecrit(ligne);
    if (!temps || duree_us == 0) return;
    float fraction =
        std::min(1.0f, static_cast<float>(*temps) / static_cast<float>(duree_us));
    derniere = std::max(derniere, fraction);
    if (progression) progression(derniere);
  });
  auto capture = ESSAYER(executer(tache, commande, nullptr, std::ref(lignes)));
  lignes.finir();
  if (progression) progression(1.0f);
  capture.sortie_standard.clear();
  return verifier_statut("ffmpeg", std::move(capture));
}

ResultatV<Capture> lancer_exiftool(NumeroTache tache, const std::vector<std::string>& arguments) {
  std::vector<std::string> lignes{"-charset", "filename=utf8"};
  bool en_place = false;
  std::vector<std::filesystem::path> fichiers;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const auto& argument = arguments[i];
    bool option = argument.starts_with('-');
    if (!option) {
      // ExifTool drops empty lines and those beginning with "#", and removes leading
      // blanks: such a file name would silently name another file.
      bool coupe = argument.find_first_of("\r\n") != std::string::npos;
      bool debut = argument.empty() || argument.front() == '#' ||
                   argument.find_first_of(" \t\f\v") == 0;
      if (coupe || debut)
        return echec(Erreur::non_pris_en_charge(
            "nom de fichier inutilisable par ExifTool (saut de ligne, blanc ou « # » en tête)"));
      // The files it writes, not the one it copies the tags from.
      if (i == 0 || arguments[i - 1] != "-tagsFromFile") fichiers.emplace_back(argument);
    }
    if (argument == "-overwrite_original") en_place = true;
    std::string ligne = argument;
    std::replace(ligne.begin(), ligne.end(), '\r', ' ');
    std::replace(ligne.begin(), ligne.end(), '\n', ' ');
    lignes.push_back(std::move(ligne));
  }
  auto commande = ESSAYER(commande_avec_arguments("exiftool", {"-@", "-"}));
  commande.arguments_entree = std::move(lignes);
  if (en_place) commande.reecrits = std::move(fichiers);
  auto capture = ESSAYER(executer(tache, commande, nullptr, {}));
  return verifier_statut("exiftool", std::move(capture));
}

}  // namespace vireol
