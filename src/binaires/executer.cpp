#include "binaires/executer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
#include "commun/boucles_es.hpp"
#include "commun/descripteur.hpp"
#include "commun/journal.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/produit.hpp"
#include "nommage/liens_travail.hpp"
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
  // outputs declared outside a work folder.
  std::optional<DossierTravail> temporaires;
  std::optional<DossierTravail> sorties;
  // Inside `temporaires`: the program's /tmp (and home), and where its root is built.
  std::filesystem::path tmp, racine;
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

// The variables a program gets from this process's environment: its search path, its language
// and time zone. Nothing else of the session (its buses, display, agents, tokens, the user's own
// variables) reaches it.
bool variable_permise(std::string_view variable) {
  static constexpr std::string_view noms[] = {"PATH", "LANG", "LANGUAGE", "TZ"};
  const std::string_view nom = variable.substr(0, variable.find('='));
  return nom.starts_with("LC_") ||
         std::find(std::begin(noms), std::end(noms), nom) != std::end(noms);
}

// The environment of the program: the variables above, its home and temporary directory its
// run's own (the namespace's /tmp, else the run's folder).
void preparer_environnement(ProgrammePrepare& p) {
  const std::string tmp = p.espace.actif ? std::string("/tmp") : p.tmp.string();
  p.variables = {"HOME=" + tmp, "TMPDIR=" + tmp, "MAGICK_TEMPORARY_PATH=" + tmp};
  for (char** e = environ; *e != nullptr; ++e)
    if (variable_permise(*e)) p.envp.push_back(*e);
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

// In an argument naming the declared `place`, the same path in the run's folder (written the
// same way, "%" doubled for ImageMagick when the argument has it so). The place is found where an
// argument starts with it or has it after ":", "=" or "-o", whole or before ImageMagick's frame
// suffix "[…]". What the user typed (FFmpeg's "-metadata" values, ExifTool's tag values) is left
// as typed.
void remplacer_chemin(std::vector<std::string>& arguments, const std::filesystem::path& place,
                      const std::filesystem::path& ici, bool entree) {
  const std::pair<std::string, std::string> ecritures[] = {
      {place.string(), ici.string()}, {pourcent_double(place), pourcent_double(ici)}};
  for (size_t i = 0; i < arguments.size(); ++i) {
    auto& a = arguments[i];
    if (valeur_typee(arguments, i) || (entree && affectation_exiftool(a))) continue;
    for (const auto& [nom, nouveau] : ecritures) {
      const auto debut = a.rfind(nom);
      if (debut == std::string::npos) continue;
      const size_t fin = debut + nom.size();
      const bool tete = debut == 0 || a[debut - 1] == ':' || a[debut - 1] == '=' ||
                        (debut == 2 && a.starts_with("-o"));
      if (!tete || (fin != a.size() && a[fin] != '[')) continue;
      a.replace(debut, nom.size(), nouveau);
      break;
    }
  }
}

// What the caller declared, sorted for the run: an output inside a work folder of this process
// (nommage/reservations.hpp) gives that folder to write; any other output (a job's temporary
// output, a file rewritten in place) is made in the run's folder and moved onto its place after
// the run. A link Vireol made for the program (a plain name for a user's file) leads to what it
// was made for. The working folder, when set, is written.
Portee portee_declaree(const Commande& commande) {
  namespace fs = std::filesystem;
  Portee portee;
  portee.ecritures = commande.portee.ecritures;
  portee.sockets = commande.portee.sockets;
  for (const auto& lecture : commande.portee.lectures) {
    portee.lectures.push_back(lecture.lexically_normal());
    if (auto cible = cible_du_lien(lecture)) portee.lectures.push_back(std::move(*cible));
  }
  for (const auto& sortie : commande.portee.sorties) {
    const LieuReserve lieu = lieu_reserve(sortie);
    if (lieu.genre == GenreLieu::Dossier)
      portee.ecritures.push_back(lieu.chemin);
    else
      portee.sorties.push_back(sortie.lexically_normal());
  }
  if (commande.dossier) {
    const fs::path travail = fs::absolute(*commande.dossier).lexically_normal();
    const LieuReserve lieu = lieu_reserve(travail);
    portee.ecritures.push_back(lieu.genre == GenreLieu::Dossier ? lieu.chemin : travail);
  }
  return portee;
}

// Says in the journal how the programs run, each time it changes: the protections a program
// gets, and those this system withholds.
void journal_confinement(ModeConfinement mode, int version) {
  static std::mutex verrou;
  static std::string dernier;
  std::string texte = "programmes externes confinés : ";
  const std::string landlock = "Landlock " + std::to_string(version);
  switch (mode) {
    case ModeConfinement::Espace:
      texte += "espaces de noms, " + (version >= 1 ? landlock : "sans Landlock (noyau sans)") +
               ", filtre d'appels";
      break;
    case ModeConfinement::Landlock:
      texte += landlock +
               " et filtre d'appels ; pas d'espace de noms (refusés par le système) : "
               "sockets Unix refusées, LibreOffice ne peut pas tourner";
      if (version < version_landlock_complete)
        texte +=
            " ; cette version de Landlock laisse le troncage, les signaux et les sockets "
            "abstraites hors de ses règles";
      break;
    case ModeConfinement::Filtre:
      texte +=
          "filtre d'appels seul ; ni espace de noms ni Landlock : les fichiers du système "
          "et de l'utilisateur restent à sa portée";
      break;
    case ModeConfinement::Aucun:
      texte += "aucun";
      break;
  }
  const std::lock_guard garde(verrou);
  if (texte == dernier) return;
  dernier = texte;
  journal(texte);
}

// What the program writes outside a folder of its own: its outputs (new files, or files it
// rewrites in place), made in the run's folder. (Unconfined, it writes them where they are.)
std::vector<std::filesystem::path> places_deplacees(const Portee& portee, ModeConfinement mode) {
  if (mode == ModeConfinement::Aucun) return {};
  return portee.sorties;
}

// The run's own folder (its /tmp, and where its root is built), and a folder for what it writes
// beside the first of the `deplaces` places, so that moving it there is a rename (ImageMagick's
// helpers want a plain name for the first: it stays in the system's temporary directory).
ResultatVide creer_dossiers_du_run(ProgrammePrepare& p,
                                   const std::vector<std::filesystem::path>& deplaces) {
  p.temporaires.emplace(ESSAYER(creer_dossier_travail()));
  p.tmp = p.temporaires->chemin() / "tmp";
  p.racine = p.temporaires->chemin() / "racine";
  for (const auto& dossier : {p.tmp, p.racine})
    if (::mkdir(dossier.c_str(), 0700) != 0) return echec(Erreur::io_errno(errno));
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
  const std::filesystem::path& dossier_run = p.sorties ? p.sorties->chemin() : p.tmp;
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
    remplacer_chemin(p.arguments, place, ici, false);
    remplacer_chemin(p.arguments_entree, place, ici, true);
  }
  return {};
}

// What the program may reach: what its caller declared, less the places moved into the run's
// folder (reached there), and the run's own folders.
Portee portee_du_run(Portee portee, const std::vector<std::filesystem::path>& deplaces,
                     const ProgrammePrepare& p) {
  std::erase_if(portee.lectures, [&](const std::filesystem::path& lecture) {
    return std::any_of(deplaces.begin(), deplaces.end(),
                       [&](const std::filesystem::path& place) { return place == lecture; });
  });
  portee.sorties.clear();
  portee.ecritures.push_back(p.tmp);
  if (p.sorties) portee.ecritures.push_back(p.sorties->chemin());
  return portee;
}

// What is exec'd, and its argument vector.
void preparer_argv(ProgrammePrepare& p, const Commande& commande) {
  p.chemin = commande.programme.string();
  p.argv.push_back(p.chemin.data());
  for (auto& a : p.arguments) p.argv.push_back(a.data());
  p.argv.push_back(nullptr);
}

// ---------------------------------------------------------------------------
// The program's world in its namespaces
// ---------------------------------------------------------------------------

using Montage = EspacePrepare::Montage;

// The mount flags a bind of a place keeps from the place's own mount (a namespace may not drop
// them), with those it adds: never a set-user-id program nor a device, read-only when asked.
unsigned long drapeaux_de_place(int fd, bool lecture_seule, bool peripherique) {
  struct statvfs etat {};
  unsigned long drapeaux = MS_NOSUID | (peripherique ? 0 : MS_NODEV);
  if (::fstatvfs(fd, &etat) == 0) {
    const std::pair<unsigned long, unsigned long> correspondances[] = {
        {ST_RDONLY, MS_RDONLY},    {ST_NOSUID, MS_NOSUID},   {ST_NODEV, MS_NODEV},
        {ST_NOEXEC, MS_NOEXEC},    {ST_NOATIME, MS_NOATIME}, {ST_NODIRATIME, MS_NODIRATIME},
        {ST_RELATIME, MS_RELATIME}};
    for (const auto& [st, ms] : correspondances)
      if (etat.f_flag & st) drapeaux |= ms;
    if ((etat.f_flag & (ST_NOATIME | ST_RELATIME)) == 0) drapeaux |= MS_STRICTATIME;
  }
  if (lecture_seule) drapeaux |= MS_RDONLY;
  return drapeaux;
}

// Binds `source` at `cible` (its own path when empty) in the program's root. A place that is
// missing is left out (the program fails on it as on a missing file). (The place is named by its
// path: a descriptor opened here belongs to this process's mounts, which the namespace's init no
// longer shares. Nothing runs meanwhile that could change what the path leads to: the places a
// program could write are checked as its products before another program gets them.)
void lier(ProgrammePrepare& p, const std::filesystem::path& source, bool lecture_seule,
          const std::filesystem::path& cible = {}, bool peripherique = false) {
  const Descripteur fd(::open(source.c_str(), O_PATH | O_CLOEXEC));
  struct stat etat;
  if (!fd.ouvert() || ::fstat(fd.get(), &etat) != 0) return;
  Montage m;
  m.genre = Montage::Genre::Lier;
  m.source = source.lexically_normal().string();
  m.cible = (cible.empty() ? source : cible).lexically_normal().string();
  m.dossier = S_ISDIR(etat.st_mode);
  m.drapeaux = drapeaux_de_place(fd.get(), lecture_seule, peripherique);
  p.espace.montages.push_back(std::move(m));
}

void monter_genre(ProgrammePrepare& p, Montage::Genre genre, std::string cible,
                  std::string texte = {}, unsigned long drapeaux = 0) {
  Montage m;
  m.genre = genre;
  m.cible = std::move(cible);
  m.texte = std::move(texte);
  m.drapeaux = drapeaux;
  p.espace.montages.push_back(std::move(m));
}

// The system's part of the root: its trees and views read-only (a tree that is a link, /lib ->
// usr/lib, stays a link), /etc less its secrets (each covered by an empty one), a /dev holding
// its harmless devices, its own /proc, its /tmp the run's own with the user's fonts in its home.
void monter_systeme(ProgrammePrepare& p) {
  namespace fs = std::filesystem;
  for (const auto& arbre : arbres_systeme()) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(arbre, ec)))
      monter_genre(p, Montage::Genre::Lien, arbre.string(), fs::read_symlink(arbre, ec).string());
    else
      lier(p, arbre, true);
  }
  lier(p, "/etc", true);
  std::error_code ec;
  for (fs::directory_iterator it("/etc", ec), fin; !ec && it != fin; it.increment(ec)) {
    if (!secret_etc(it->path().filename().string())) continue;
    if (it->is_directory(ec) && !it->is_symlink(ec))
      monter_genre(p, Montage::Genre::Tmpfs, it->path().string(), "size=4k,mode=0755",
                   MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_RDONLY);
    else if (!it->is_symlink(ec))
      lier(p, "/dev/null", true, it->path());
  }
  for (const auto& vue : vues_du_systeme()) lier(p, vue, true);
  monter_genre(p, Montage::Genre::Tmpfs, "/dev", "size=64k,mode=0755",
               MS_NOSUID | MS_NODEV | MS_NOEXEC);
  for (const auto& peripherique : peripheriques_permis()) lier(p, peripherique, false, {}, true);
  monter_genre(p, Montage::Genre::Tmpfs, "/dev/shm", "size=64m,mode=1777",
               MS_NOSUID | MS_NODEV | MS_NOEXEC);
  monter_genre(p, Montage::Genre::Lien, "/dev/fd", "/proc/self/fd");
  for (const char* flot : {"stdin", "stdout", "stderr"})
    monter_genre(p, Montage::Genre::Lien, std::string("/dev/") + flot,
                 "/proc/self/fd/" + std::to_string(flot[3] == 'i'   ? 0
                                                   : flot[3] == 'o' ? 1
                                                                    : 2));
  monter_genre(p, Montage::Genre::Proc, "/proc");
  lier(p, p.tmp, false, "/tmp");
  for (const auto& police : polices_utilisateur())
    lier(p, police.chemin, true, fs::path("/tmp") / police.sous_maison);
}

// The run's part: the program (unless a system tree holds it), the places declared to read
// (unless a folder it writes holds them already), those to write. Then every step in an order
// where a place comes after the one holding it, one step per place (writing wins).
void monter_travail(ProgrammePrepare& p, const Portee& portee,
                    const std::filesystem::path& programme) {
  namespace fs = std::filesystem;
  const auto arbres = arbres_systeme();
  const auto dans = [](const std::vector<fs::path>& dossiers, const fs::path& place) {
    return std::any_of(dossiers.begin(), dossiers.end(),
                       [&](const fs::path& d) { return est_dans(d.lexically_normal(), place); });
  };
  const fs::path nom = programme.lexically_normal();
  if (!dans(arbres, nom)) lier(p, nom, true);
  std::vector<fs::path> ecrits = portee.ecritures;
  ecrits.insert(ecrits.end(), portee.sockets.begin(), portee.sockets.end());
  std::erase_if(ecrits, [](const fs::path& d) { return d.lexically_normal() == "/tmp"; });
  for (const auto& lecture : portee.lectures)
    if (!dans(ecrits, lecture.lexically_normal())) lier(p, lecture, true);
  for (const auto& ecrit : ecrits) lier(p, ecrit, false);
  auto& montages = p.espace.montages;
  std::stable_sort(montages.begin(), montages.end(), [](const Montage& a, const Montage& b) {
    return fs::path(a.cible) < fs::path(b.cible);
  });
  std::vector<Montage> uniques;
  for (auto& m : montages) {
    if (!uniques.empty() && uniques.back().cible == m.cible) {
      if ((uniques.back().drapeaux & MS_RDONLY) && !(m.drapeaux & MS_RDONLY))
        uniques.back() = std::move(m);
      continue;
    }
    uniques.push_back(std::move(m));
  }
  montages = std::move(uniques);
  for (auto& m : montages) m.cible = p.racine.string() + m.cible;
  p.espace.racine = p.racine.string();
  p.espace.actif = true;
  p.espace.carte_uid = std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1\n";
  p.espace.carte_gid = std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1\n";
}

// Outside namespaces, the user's fonts are reached from the run's home by links to them.
void lier_polices(const ProgrammePrepare& p) {
  for (const auto& police : polices_utilisateur()) {
    const std::filesystem::path lien = p.tmp / police.sous_maison;
    std::error_code ec;
    std::filesystem::create_directories(lien.parent_path(), ec);
    std::filesystem::create_symlink(police.chemin, lien, ec);
  }
}

// The Landlock ruleset, when the kernel has it, and what the journal says of the confinement.
ResultatVide preparer_regles(ProgrammePrepare& p, const Commande& commande, const Portee& portee,
                             ModeConfinement mode) {
  const int version = version_landlock();
  if ((mode == ModeConfinement::Espace || mode == ModeConfinement::Landlock) && version >= 1)
    p.regles = Descripteur(ESSAYER(preparer_landlock(portee, {commande.programme}, version)));
  journal_confinement(mode, version);
  return {};
}

ResultatVide preparer_programme(const Commande& commande, ProgrammePrepare& p) {
  const ModeConfinement mode = mode_confinement();
  const bool sockets_unix = !commande.portee.sockets.empty();
  // Its own Unix sockets are safe only where none of the session's can be reached.
  if (sockets_unix && mode != ModeConfinement::Espace && mode != ModeConfinement::Aucun)
    return echec(Erreur::non_pris_en_charge(
        std::string(nom_affiche(commande.nom)) +
        " ne peut pas être isolé sur ce système : il lui faut des espaces de noms, que le "
        "système refuse"));
  Portee declaree = portee_declaree(commande);
  const auto deplaces = places_deplacees(declaree, mode);
  ESSAYER_VIDE(creer_dossiers_du_run(p, deplaces));
  p.arguments = commande.arguments;
  p.arguments_entree = commande.arguments_entree;
  ESSAYER_VIDE(amener_dans_le_run(p, deplaces));
  const Portee portee = portee_du_run(std::move(declaree), deplaces, p);

  p.dossier = commande.dossier ? commande.dossier->string() : std::string();
  p.limite_memoire = commande.limite_memoire;
  p.limite_temps = commande.limite_temps;
  preparer_argv(p, commande);
  if (mode == ModeConfinement::Aucun) {
    p.sans_capacites = false;
  } else {
    ESSAYER_VIDE(preparer_regles(p, commande, portee, mode));
    p.filtre = preparer_filtre(
        sockets_unix && mode == ModeConfinement::Espace,
        mode == ModeConfinement::Landlock && version_landlock() < version_landlock_troncage);
  }
  if (mode == ModeConfinement::Espace) {
    monter_systeme(p);
    monter_travail(p, portee, commande.programme);
  } else {
    lier_polices(p);
  }
  preparer_environnement(p);
  return {};
}

// Forks the guard of the program, with every signal blocked across the fork (the guard keeps
// them so); the guard's pid.
ResultatV<pid_t> forker_garde(const ProgrammePrepare& p, FlotsProgramme flots, int fd_statut) {
  if (p.espace.actif) preparer_fork_espace();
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

// What the runner keeps of a program's outputs: its standard output up to a bound (past it the
// program is stopped and the run refused: a program flooding it would fill this process's
// memory), of its standard error the last part, where its own words on a failure are.
constexpr size_t limite_sortie_gardee = size_t{64} << 20;
constexpr size_t limite_erreur_gardee = size_t{1} << 20;

// Appends `morceau` to `texte`, keeping its last `limite` bytes at most (at most twice that held
// in between).
void garder_la_fin(std::string& texte, std::string_view morceau, size_t limite) {
  if (morceau.size() >= limite) {
    texte.assign(morceau.substr(morceau.size() - limite));
    return;
  }
  texte.append(morceau);
  if (texte.size() > 2 * limite) texte.erase(0, texte.size() - limite);
}

// Drains both outputs to their end while `texte` is fed on `entree` (when given), all at once
// so that no pipe fills up. Standard output goes to `recepteur` when given, else into `capture`
// (bounded: false once it overflowed, when the group `groupe` is killed and the rest drained);
// standard error likewise to `recepteur_erreur`, else its end into the capture.
bool echanger(Descripteur& sortie, Descripteur& erreur, Descripteur* entree,
              const std::string* texte, const RecepteurSortie& recepteur,
              const RecepteurSortie& recepteur_erreur, Capture& capture, pid_t groupe) {
  std::optional<SigpipeRetenu> sigpipe;
  size_t ecrit = 0;
  bool deborde = false;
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
      if (recepteur) {
        recepteur(morceau);
      } else if (deborde) {
      } else if (capture.sortie_standard.size() + morceau.size() > limite_sortie_gardee) {
        deborde = true;
        capture.sortie_standard.clear();
        capture.sortie_standard.shrink_to_fit();
        ::kill(-groupe, SIGKILL);
      } else {
        // Grown to the bound at most, never to twice it.
        std::string& gardee = capture.sortie_standard;
        if (gardee.size() + morceau.size() > gardee.capacity())
          gardee.reserve(std::min(limite_sortie_gardee,
                                  std::max(2 * gardee.capacity(), gardee.size() + morceau.size())));
        gardee.append(morceau);
      }
    });
    lire(i_erreur, erreur, [&](std::string_view morceau) {
      if (recepteur_erreur)
        recepteur_erreur(morceau);
      else
        garder_la_fin(capture.erreur_standard, morceau, limite_erreur_gardee);
    });
    if (i_entree >= 0 && attente[i_entree].revents != 0) {
      const ssize_t n_ecrit = boucles::sans_interruption(
          [&] { return ::write(entree->get(), texte->data() + ecrit, texte->size() - ecrit); });
      if (n_ecrit > 0) ecrit += static_cast<size_t>(n_ecrit);
      // A program that stops reading early is not an error of ours: its status decides.
      if ((n_ecrit < 0 && errno != EAGAIN) || ecrit == texte->size()) entree->fermer();
    }
  }
  if (capture.erreur_standard.size() > limite_erreur_gardee)
    capture.erreur_standard.erase(0, capture.erreur_standard.size() - limite_erreur_gardee);
  return !deborde;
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
  const bool entier =
      echanger(sortie.lecture, erreur.lecture, tube_entree ? &tube_entree->ecriture : nullptr,
               entree, recepteur, recepteur_erreur, capture, pid);
  const Fin fin = ESSAYER(attendre_fin(pid, statut_garde.lecture));
  if (!entier) return echec(Erreur::io(std::string(texte_resultat_trop_grand)));
  capture.code = fin.code;
  capture.signal = fin.signal;
  ESSAYER_VIDE(deplacer_temporaires(programme));
  return capture;
}

// Cuts an output into lines as its chunks arrive; the line break (and a carriage return before
// it) is not part of a line. finir() hands over a last line without a break.
class Lignes {
 public:
  explicit Lignes(std::function<void(std::string_view)> ligne) : ligne_(std::move(ligne)) {}
  void operator()(std::string_view morceau) {
    // A line longer than any a program writes is cut: what it floods is not kept whole.
    if (reste_.size() + morceau.size() > limite_ligne) {
      donner(reste_);
      reste_.clear();
      if (morceau.size() > limite_ligne) morceau = morceau.substr(morceau.size() - limite_ligne);
    }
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
  static constexpr size_t limite_ligne = size_t{1} << 20;
  std::function<void(std::string_view)> ligne_;
  std::string reste_;
};

// Runs `commande` with each line of standard error handed to `ligne_erreur` as it comes; the
// capture keeps the lines not taken.
ResultatV<Capture> suivre(NumeroTache tache, std::string_view nom, const Commande& commande,
                          const LecteurLigne& ligne_erreur) {
  std::string gardee;
  Lignes lignes([&](std::string_view ligne) {
    if (ligne_erreur && ligne_erreur(ligne)) return;
    garder_la_fin(gardee, ligne, limite_erreur_gardee);
    gardee.push_back('\n');
  });
  auto capture = ESSAYER(executer(tache, commande, nullptr, {}, std::ref(lignes)));
  lignes.finir();
  capture.erreur_standard = std::move(gardee);
  return verifier_statut(nom, std::move(capture));
}

// Runs FFmpeg (its command has its progress report asked for) and reports its progress.
ResultatV<Capture> ffmpeg_suivi(NumeroTache tache, const Commande& commande, uint64_t duree_us,
                                const RappelProgression& progression) {
  // The whole report is read to its end, whatever a line holds: closing it early would
  // make FFmpeg fail on its next write.
  float derniere = 0;
  Lignes lignes([&](std::string_view ligne) {
    auto temps = temps_ecrit(ligne);
    if (!temps || duree_us == 0) return;
    float fraction = std::min(1.0f, static_cast<float>(*temps) / static_cast<float>(duree_us));
    derniere = std::max(derniere, fraction);
    if (progression) progression(derniere);
  });
  auto capture = ESSAYER(executer(tache, commande, nullptr, std::ref(lignes)));
  lignes.finir();
  if (progression) progression(1.0f);
  capture.sortie_standard.clear();
  return verifier_statut("ffmpeg", std::move(capture));
}

// ExifTool's arguments, one a line for its "-@ -".
ResultatV<std::vector<std::string>> lignes_exiftool(const std::vector<std::string>& arguments) {
  std::vector<std::string> lignes{"-charset", "filename=utf8"};
  for (const auto& argument : arguments) {
    bool option = argument.starts_with('-');
    if (!option) {
      // ExifTool drops empty lines and those beginning with "#", and removes leading
      // blanks: such a file name would silently name another file.
      bool coupe = argument.find_first_of("\r\n") != std::string::npos;
      bool debut =
          argument.empty() || argument.front() == '#' || argument.find_first_of(" \t\f\v") == 0;
      if (coupe || debut)
        return echec(Erreur::non_pris_en_charge(
            "nom de fichier inutilisable par ExifTool (saut de ligne, blanc ou « # » en tête)"));
    }
    std::string ligne = argument;
    std::replace(ligne.begin(), ligne.end(), '\r', ' ');
    std::replace(ligne.begin(), ligne.end(), '\n', ' ');
    lignes.push_back(std::move(ligne));
  }
  return lignes;
}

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

ResultatV<Capture> lancer_commande(NumeroTache tache, const Commande& commande,
                                   const std::string* entree) {
  return executer(tache, commande, entree, {});
}

ResultatV<Capture> verifier_statut(std::string_view nom, Capture capture) {
  if (capture.code == 0) return capture;
  return echec(
      Erreur::echec(std::string(nom), capture.erreur_standard, capture.code, capture.signal));
}

namespace {

ResultatV<Commande> commande_declaree(std::string_view nom, std::vector<std::string> arguments,
                                      const Portee& portee) {
  auto commande = ESSAYER(commande_avec_arguments(nom, std::move(arguments)));
  commande.portee = portee;
  return commande;
}

}  // namespace

ResultatV<Capture> lancer_binaire(NumeroTache tache, std::string_view nom,
                                  const std::vector<std::string>& arguments, const Portee& portee) {
  auto commande = ESSAYER(commande_declaree(nom, arguments, portee));
  auto capture = ESSAYER(executer(tache, commande, nullptr, {}));
  return verifier_statut(nom, std::move(capture));
}

ResultatV<Capture> lancer_binaire_flux(NumeroTache tache, std::string_view nom,
                                       const std::vector<std::string>& arguments,
                                       const Portee& portee, const RecepteurSortie& recepteur) {
  auto commande = ESSAYER(commande_declaree(nom, arguments, portee));
  auto capture = ESSAYER(executer(tache, commande, nullptr, recepteur));
  return verifier_statut(nom, std::move(capture));
}

ResultatV<Capture> lancer_binaire_suivi(NumeroTache tache, std::string_view nom,
                                        const std::vector<std::string>& arguments,
                                        const Portee& portee, const LecteurLigne& ligne_erreur) {
  auto commande = ESSAYER(commande_declaree(nom, arguments, portee));
  return suivre(tache, nom, commande, ligne_erreur);
}

ResultatV<Capture> lancer_binaire_dans(NumeroTache tache, std::string_view nom,
                                       const std::vector<std::string>& arguments,
                                       const Portee& portee, const std::filesystem::path& dossier) {
  auto commande = ESSAYER(commande_declaree(nom, arguments, portee));
  commande.dossier = dossier;
  auto capture = ESSAYER(executer(tache, commande, nullptr, {}));
  return verifier_statut(nom, std::move(capture));
}

ResultatV<Capture> lancer_binaire_sans_reseau(NumeroTache tache, std::string_view nom,
                                              const std::vector<std::string>& arguments,
                                              const Portee& portee) {
  return lancer_binaire(tache, nom, arguments, portee);
}

ResultatV<Capture> lancer_ffmpeg(NumeroTache tache, const std::vector<std::string>& arguments,
                                 const Portee& portee, uint64_t duree_us,
                                 const RappelProgression& progression) {
  std::vector<std::string> tous{"-progress", "pipe:1", "-nostats"};
  tous.insert(tous.end(), arguments.begin(), arguments.end());
  auto commande = ESSAYER(commande_declaree("ffmpeg", std::move(tous), portee));
  return ffmpeg_suivi(tache, commande, duree_us, progression);
}

ResultatV<Capture> lancer_exiftool(NumeroTache tache, const std::vector<std::string>& arguments,
                                   const Portee& portee) {
  auto lignes = ESSAYER(lignes_exiftool(arguments));
  auto commande = ESSAYER(commande_declaree("exiftool", {"-@", "-"}, portee));
  commande.arguments_entree = std::move(lignes);
  auto capture = ESSAYER(executer(tache, commande, nullptr, {}));
  return verifier_statut("exiftool", std::move(capture));
}

}  // namespace vireol
