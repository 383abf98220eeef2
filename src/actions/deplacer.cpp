#include "actions/deplacer.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "actions/presse_papiers.hpp"
#include "commun/fil.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/ports.hpp"
#include "commun/utf8.hpp"
#include "nommage/noms.hpp"
#include "nommage/reservations.hpp"
#include "nommage/sortie.hpp"

namespace vireol {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// A path without the separators that end it ("/a/b/" is "/a/b"; "/" stays).
fs::path sans_barre_finale(const fs::path& p) {
  std::string t = p.string();
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  return fs::path(t);
}

std::string texte(const fs::path& p) { return utf8_avec_remplacement(p.string()); }

bool existe(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

ResultatV<fs::path> canonique(const fs::path& p) {
  char resolu[PATH_MAX];
  if (::realpath(p.c_str(), resolu) == nullptr) return echec(erreur_systeme(errno));
  return fs::path(resolu);
}

// Component by component, letters exactly.
bool commence_par(const fs::path& chemin, const fs::path& debut) {
  auto a = chemin.begin();
  for (auto b = debut.begin(); b != debut.end(); ++b, ++a)
    if (a == chemin.end() || *a != *b) return false;
  return true;
}

ResultatVide supprimer(const PortsDeplacement* ports, const fs::path& p) {
  return ports && ports->supprimer ? ports->supprimer(p) : supprimer_arbre(p);
}

// Moves `source` onto the free name `nom_disponible(cible)`, taking the next one when another
// item appears there meanwhile. Returns where it went.
ResultatV<fs::path> deplacer_sous_nom_libre(const fs::path& source, const fs::path& cible,
                                            const PortsDeplacement& ports) {
  for (int essai = 0;; ++essai) {
    const fs::path destination = nom_disponible(cible);
    bool pris = false;
    auto r = deplacer_element(source, destination, &pris, &ports);
    if (r) return destination;
    if (!pris || essai >= 1000) return echec(r.erreur());
  }
}

// Flushes a file or a folder's entries to the disk.
int synchroniser(const fs::path& chemin) {
  auto fd = ouvrir_fichier(chemin, O_RDONLY | O_NOFOLLOW);
  if (!fd) return fd.erreur();
  return ::fsync(fd.valeur().get()) == 0 ? 0 : errno;
}

// Copies a regular file's content, mode and times, flushed to the disk. `existant`: the target is
// an empty file of ours (a reserved temporary), else it is created and must not exist yet.
ResultatVide copier_fichier(const fs::path& source, const fs::path& cible, const struct stat& st,
                            bool existant, bool* cree, bool* pris, const PortsDeplacement* ports) {
  auto entree = ouvrir_fichier(source, O_RDONLY | O_NOFOLLOW);
  if (!entree) return echec(erreur_systeme(entree.erreur()));
  const int drapeaux = existant ? O_WRONLY | O_TRUNC | O_NOFOLLOW
                                : O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
  auto sortie = ouvrir_fichier(cible, drapeaux, 0600);
  if (!sortie) {
    if (sortie.erreur() == EEXIST && pris) *pris = true;
    return echec(erreur_systeme(sortie.erreur()));
  }
  if (cree) *cree = true;
  const int fd = sortie.valeur().get();
  int erreur = 0;
  char tampon[1 << 16];
  for (;;) {
    auto lu = lire_bloc(entree.valeur().get(), tampon, sizeof tampon);
    if (!lu) erreur = lu.erreur();
    if (!lu || lu.valeur() == 0) break;
    if (auto r = ecrire_complet(fd, tampon, lu.valeur()); !r) {
      erreur = r.erreur();
      break;
    }
    if (ports && ports->bloc_copie) ports->bloc_copie();
  }
  if (!erreur && ::fchmod(fd, st.st_mode & 07777) != 0) erreur = errno;
  const struct timespec temps[2] = {st.st_atim, st.st_mtim};
  if (!erreur && ::futimens(fd, temps) != 0) erreur = errno;
  if (!erreur && ::fsync(fd) != 0) erreur = errno;
  if (const int code = sortie.valeur().fermer(); code != 0 && !erreur) erreur = code;
  if (erreur) return echec(erreur_systeme(erreur));
  return {};
}

ResultatVide copier_element(const fs::path& source, const fs::path& cible, bool* cree, bool* pris,
                            const PortsDeplacement* ports);

// Fills an existing folder of ours with the copy of a folder's entries, then gives it the
// folder's mode and times; everything flushed to the disk.
ResultatVide remplir_copie(const fs::path& source, const fs::path& cible, const struct stat& st,
                           const PortsDeplacement* ports) {
  DIR* dossier = ::opendir(source.c_str());
  if (!dossier) return echec(erreur_systeme(errno));
  std::vector<std::string> noms;
  errno = 0;
  while (const dirent* e = ::readdir(dossier)) {
    const std::string nom = e->d_name;
    if (nom != "." && nom != "..") noms.push_back(nom);
  }
  const int fin = errno;
  ::closedir(dossier);
  if (fin != 0) return echec(erreur_systeme(fin));
  for (const auto& nom : noms)
    ESSAYER_VIDE(copier_element(source / nom, cible / nom, nullptr, nullptr, ports));
  if (const int e = synchroniser(cible)) return echec(erreur_systeme(e));
  // Its mode last, so that a read-only folder could be filled first.
  if (::chmod(cible.c_str(), st.st_mode & 07777) != 0) return echec(erreur_systeme(errno));
  const struct timespec temps[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, cible.c_str(), temps, AT_SYMLINK_NOFOLLOW) != 0)
    return echec(erreur_systeme(errno));
  return {};
}

ResultatVide copier_element(const fs::path& source, const fs::path& cible, bool* cree, bool* pris,
                            const PortsDeplacement* ports) {
  struct stat st;
  if (::lstat(source.c_str(), &st) != 0) return echec(erreur_systeme(errno));
  if (S_ISDIR(st.st_mode)) {
    if (::mkdir(cible.c_str(), 0700) != 0) {
      if (errno == EEXIST && pris) *pris = true;
      return echec(erreur_systeme(errno));
    }
    if (cree) *cree = true;
    return remplir_copie(source, cible, st, ports);
  }
  if (S_ISLNK(st.st_mode)) {
    std::string lien(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = ::readlink(source.c_str(), lien.data(), lien.size());
    if (n < 0) return echec(erreur_systeme(errno));
    lien.resize(size_t(n));
    if (::symlink(lien.c_str(), cible.c_str()) != 0) {
      if (errno == EEXIST && pris) *pris = true;
      return echec(erreur_systeme(errno));
    }
    if (cree) *cree = true;
    const struct timespec temps[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, cible.c_str(), temps, AT_SYMLINK_NOFOLLOW);  // not every system can
    return {};
  }
  if (S_ISREG(st.st_mode)) return copier_fichier(source, cible, st, false, cree, pris, ports);
  return echec(Erreur::io(texte(source) +
                          " n'est ni un fichier, ni un dossier, ni un lien (tube, socket ou "
                          "périphérique) : il ne se copie pas vers un autre disque"));
}

// Renames without ever replacing anything: 0, or the errno (EEXIST when something is there).
int renommer_sans_remplacer(const fs::path& de, const fs::path& vers) {
  if (::renameat2(AT_FDCWD, de.c_str(), AT_FDCWD, vers.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int e = errno;
  if (e == EINVAL || e == ENOSYS || e == ENOTSUP) {
    // A file system without the flag: a file takes a second name, then loses the first one; a
    // folder is renamed onto an empty folder made for it, which nobody else can have taken.
    struct stat st;
    if (::lstat(de.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) {
      if (::mkdir(vers.c_str(), 0700) != 0) {
        e = errno;
      } else if (::rename(de.c_str(), vers.c_str()) == 0) {
        return 0;
      } else {
        e = errno;
        ::rmdir(vers.c_str());
      }
    } else if (::link(de.c_str(), vers.c_str()) == 0) {
      if (::unlink(de.c_str()) == 0) return 0;
      e = errno;
      ::unlink(vers.c_str());
      return e;
    } else {
      e = errno;
    }
  }
  return e == ENOTEMPTY ? EEXIST : e;
}

// The copy to another file system: written under a temporary name beside the target, reserved
// and journalled like every output (a crash leaves nothing half-written that the next start does
// not remove), flushed to the disk, then renamed into place in one step. A link is made whole in
// one call and needs none of this.
ResultatVide copier_a_cote(const fs::path& source, const fs::path& cible, bool* pris,
                           const PortsDeplacement* ports) {
  struct stat st;
  if (::lstat(source.c_str(), &st) != 0) return echec(erreur_systeme(errno));
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    bool cree = false;
    auto copie = copier_element(source, cible, &cree, pris, ports);
    if (!copie && cree) (void)supprimer_arbre(cible);
    return copie;
  }
  const bool dossier = S_ISDIR(st.st_mode);
  const fs::path provisoire = ESSAYER(reserver_nom_libre(
      nom_temporaire(cible), dossier,
      dossier ? GenreReservation::DossierTravail : GenreReservation::Temporaire));
  ResultatVide copie = dossier ? remplir_copie(source, provisoire, st, ports)
                               : copier_fichier(source, provisoire, st, true, nullptr, nullptr, ports);
  if (copie) {
    const int e = renommer_sans_remplacer(provisoire, cible);
    if (e == 0) {
      (void)synchroniser(cible.parent_path().empty() ? fs::path(".") : cible.parent_path());
      retirer_reservation(provisoire);
      return {};
    }
    if (e == EEXIST && pris) *pris = true;
    copie = echec(erreur_systeme(e));
  }
  (void)supprimer_arbre(provisoire);
  retirer_reservation(provisoire);
  return copie;
}

}  // namespace

ordered_json resultat_action(std::string_view action, const ResultatV<std::vector<fs::path>>& r) {
  ordered_json charge;
  charge["action"] = std::string(action);
  if (r) {
    ordered_json sorties = ordered_json::array();
    for (const auto& p : r.valeur()) sorties.push_back(texte(p));
    charge["sorties"] = std::move(sorties);
  } else {
    charge["erreur"] = encoder_erreur(r.erreur());
  }
  return charge;
}

fs::path nom_disponible(const fs::path& chemin) {
  if (!existe(chemin)) return chemin;
  const std::string radical = chemin.stem().string();
  const std::string extension = chemin.extension().string();
  // Shortened as the outputs' names are, so that the number and the extension always fit.
  const size_t limite = longueur_nom_max(chemin.parent_path());
  for (unsigned long n = 2;; ++n) {
    fs::path essai =
        chemin.parent_path() / ajuster_nom(radical, " " + std::to_string(n) + extension, limite);
    if (!existe(essai)) return essai;
  }
}

ResultatVide supprimer_arbre(const fs::path& chemin) {
  std::error_code ec;
  fs::remove_all(chemin, ec);  // never follows a link: a link is removed, not what it names
  if (ec) return echec(erreur_systeme(ec.value()));
  return {};
}

ResultatVide deplacer_element(const fs::path& source, const fs::path& cible, bool* pris,
                              const PortsDeplacement* ports) {
  const int e = renommer_sans_remplacer(source, cible);
  if (e == 0) return {};
  if (e == EEXIST) {
    if (pris) *pris = true;
    return echec(erreur_systeme(EEXIST));
  }
  if (e != EXDEV) return echec(erreur_systeme(e));
  // Another file system: the copy is complete and in place before the source goes.
  ESSAYER_VIDE(copier_a_cote(source, cible, pris, ports));
  return supprimer(ports, source);
}

namespace {

using Plan = std::vector<EtapeDeplacement>;

// One step per item, each checked before anything moves; the user asked about each name already
// taken in the folder. None when the user cancels.
ResultatV<std::optional<Plan>> planifier_deplacement(const std::vector<fs::path>& elements,
                                                     const fs::path& dossier,
                                                     const PortsDeplacement& ports) {
  struct stat st;
  if (::stat(dossier.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return echec(Erreur::io("dossier introuvable : " + texte(dossier)));
  const fs::path dossier_canonique = ESSAYER(canonique(dossier));
  const std::string nom_dossier = texte(sans_barre_finale(dossier).filename());

  Plan plan;
  for (const auto& recu : elements) {
    const fs::path element = sans_barre_finale(recu);
    if (element.filename().empty() || element == element.root_path())
      return echec(Erreur::non_pris_en_charge(texte(recu) + " n'a pas de nom"));
    if (element.has_parent_path()) {
      auto parent = canonique(element.parent_path());
      if (parent && parent.valeur() == dossier_canonique) {
        plan.push_back({true, recu, {}, false});
        continue;
      }
    }
    const fs::path element_canonique = ESSAYER(canonique(element));
    struct stat se;
    if (::stat(element.c_str(), &se) == 0 && S_ISDIR(se.st_mode) &&
        commence_par(dossier_canonique, element_canonique))
      return echec(Erreur::non_pris_en_charge(texte(recu) +
                                              " ne peut pas aller dans son propre sous-dossier"));
    const fs::path cible = dossier / element.filename();
    if (!existe(cible)) {
      plan.push_back({false, element, cible, false});
      continue;
    }
    const ChoixConflit choix =
        ports.demander ? ports.demander(texte(cible.filename()), nom_dossier) : ChoixConflit::Annuler;
    if (choix == ChoixConflit::Annuler) return std::optional<Plan>();
    if (choix == ChoixConflit::GarderLesDeux) {
      plan.push_back({false, element, cible, false});
      continue;
    }
    const fs::path cible_canonique = ESSAYER(canonique(cible));
    if (commence_par(element_canonique, cible_canonique))
      return echec(Erreur::non_pris_en_charge(texte(cible) + " ne peut pas être remplacé : il contient " +
                                              texte(recu)));
    plan.push_back({false, element, cible, true});
  }
  return std::optional<Plan>(std::move(plan));
}

// One step; its result path is appended to `sorties` on success.
ResultatVide executer_etape(const EtapeDeplacement& etape, const PortsDeplacement& ports,
                            std::vector<fs::path>& sorties) {
  if (etape.deja) {
    sorties.push_back(etape.source);
    return {};
  }
  const fs::path arrivee = ESSAYER(deplacer_sous_nom_libre(etape.source, etape.cible, ports));
  if (!etape.remplacer) {
    sorties.push_back(arrivee);
    return {};
  }
  // The new item has arrived beside the old one; they swap names, then the old one goes.
  if (::renameat2(AT_FDCWD, arrivee.c_str(), AT_FDCWD, etape.cible.c_str(), RENAME_EXCHANGE) == 0) {
    ESSAYER_VIDE(supprimer(&ports, arrivee));
  } else {
    const int e = errno;
    if (e != ENOENT) {
      if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return echec(erreur_systeme(e));
      ESSAYER_VIDE(supprimer(&ports, etape.cible));
    }
    bool pris = false;
    auto r = deplacer_element(arrivee, etape.cible, &pris, &ports);
    if (!r) return echec(r.erreur());
  }
  sorties.push_back(etape.cible);
  return {};
}

// A failure once some items went: the user is told which, and which stay where they were.
Erreur echec_en_cours(const Plan& plan, size_t echoue, const std::vector<std::string>& deplaces,
                      const Erreur& erreur) {
  std::string restes;
  for (size_t j = echoue; j < plan.size(); ++j) {
    if (plan[j].deja) continue;
    if (!restes.empty()) restes += ", ";
    restes += texte(plan[j].source.filename());
  }
  std::string liste;
  for (const auto& nom : deplaces) liste += (liste.empty() ? "" : ", ") + nom;
  return Erreur::io(texte_pour_l_utilisateur(erreur) + " (déplacés : " + liste + " ; non déplacés : " +
                    restes + ")");
}

}  // namespace

ResultatV<std::optional<std::vector<fs::path>>> deplacer_vers(const std::vector<fs::path>& elements,
                                                              const fs::path& dossier,
                                                              const PortsDeplacement& ports) {
  auto planifie = ESSAYER(planifier_deplacement(elements, dossier, ports));
  if (!planifie) return std::optional<std::vector<fs::path>>();
  const Plan& plan = *planifie;
  std::vector<fs::path> sorties;
  std::vector<std::string> deplaces;
  for (size_t i = 0; i < plan.size(); ++i) {
    auto r = executer_etape(plan[i], ports, sorties);
    if (r.ok()) {
      if (!plan[i].deja) deplaces.push_back(texte(plan[i].source.filename()));
      continue;
    }
    if (deplaces.empty()) return echec(std::move(r).erreur());
    return echec(echec_en_cours(plan, i, deplaces, r.erreur()));
  }
  return std::optional<std::vector<fs::path>>(std::move(sorties));
}

void executer_deplacement(const std::vector<fs::path>& fichiers, const PortsDeplacement& ports) {
  std::optional<fs::path> depart;
  if (!fichiers.empty()) {
    const fs::path parent = sans_barre_finale(fichiers.front()).parent_path();
    if (!parent.empty()) depart = parent;
  }
  ResultatV<std::vector<fs::path>> resultat = std::vector<fs::path>();
  auto choisi = ports.choisir_dossier
                    ? ports.choisir_dossier(depart)
                    : ResultatV<std::optional<fs::path>>(std::optional<fs::path>());
  if (!choisi) {
    resultat = echec(choisi.erreur());
  } else {
    if (!choisi.valeur()) return;  // cancelled: no event
    auto r = deplacer_vers(fichiers, *choisi.valeur(), ports);
    if (!r) {
      resultat = echec(r.erreur());
    } else {
      if (!r.valeur()) return;  // "Annuler" at a conflict: no event
      resultat = std::move(*r.valeur());
    }
  }
  if (ports.annoncer) ports.annoncer(resultat_action("move", resultat));
}

std::string ports_absents(const PortsDeplacement& p) {
  return ports_absents("PortsDeplacement", {VIREOL_PORT(p, choisir_dossier),
                                            VIREOL_PORT(p, demander), VIREOL_PORT(p, annoncer)});
}

ResultatVide deplacer_fichiers(const std::vector<fs::path>& fichiers, const PortsDeplacement& ports) {
  exiger_ports(ports_absents(ports));
  if (fichiers.empty()) return echec(Erreur::non_pris_en_charge("aucun fichier à déplacer"));
  auto travail = [fichiers, ports] { executer_deplacement(fichiers, ports); };
  if (ports.lancer)
    ports.lancer(std::move(travail));
  else
    (void)fils_du_programme().lancer("vireol-deplacer", std::move(travail));
  return {};
}

}  // namespace vireol
