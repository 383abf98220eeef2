#include "maj/installation.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <atomic>
#include <system_error>
#include <thread>

#include "commun/lecture_ecriture.hpp"
#include "maj/etat.hpp"
#include "maj/signature.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/linux/instance_linux.hpp"
#include "plateforme/linux/session.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

std::string texte_systeme(int numero) { return std::system_category().message(numero); }

// A package as it arrives: the file "paquet" (0600, created exclusively) in a fresh 0700 folder
// "vireol-maj-<pid>-<n>" of the reception folder. Both go away unless the package was started.
class PaquetRecu {
 public:
  static Resultat<PaquetRecu, std::string> creer(const fs::path& racine) {
    // Per process, as the names it numbers ("vireol-maj-<pid>-<n>").
    static std::atomic<unsigned long> compteur{1};
    for (int essai = 0; essai < 100; ++essai) {
      fs::path dossier = racine / ("vireol-maj-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(compteur.fetch_add(1)));
      if (::mkdir(dossier.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        return echec(dossier.string() + " : " + texte_systeme(errno));
      }
      fs::path fichier = dossier / "paquet";
      auto fd = ouvrir_fichier(fichier, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
      if (!fd) {
        ::rmdir(dossier.c_str());
        return echec(fichier.string() + " : " + texte_systeme(fd.erreur()));
      }
      return PaquetRecu(std::move(dossier), std::move(fichier), std::move(fd).valeur());
    }
    return echec(racine.string() + " : aucun nom libre");
  }

  PaquetRecu(PaquetRecu&& o) noexcept
      : dossier_(std::move(o.dossier_)), fichier_(std::move(o.fichier_)), fd_(std::move(o.fd_)),
        garder_(o.garder_) {
    o.garder_ = true;
  }
  PaquetRecu& operator=(PaquetRecu&&) = delete;
  ~PaquetRecu() {
    fd_.fermer();
    if (garder_) return;
    ::unlink(fichier_.c_str());
    ::rmdir(dossier_.c_str());
  }

  Resultat<void, std::string> ecrire(std::string_view morceau) {
    hachage_.ajouter(morceau.data(), morceau.size());
    if (auto r = ecrire_complet(fd_.get(), morceau); !r)
      return echec(fichier_.string() + " : " + texte_systeme(r.erreur()));
    return {};
  }

  // Ends the writing: flushed and closed. The hash of everything written.
  Resultat<Empreinte, std::string> terminer() {
    if (::fsync(fd_.get()) != 0) return echec(fichier_.string() + " : " + texte_systeme(errno));
    if (int code = fd_.fermer()) return echec(fichier_.string() + " : " + texte_systeme(code));
    return hachage_.finir();
  }

  Resultat<void, std::string> rendre_executable() {
    if (::chmod(fichier_.c_str(), 0700) != 0) return echec(fichier_.string() + " : " + texte_systeme(errno));
    return {};
  }

  void garder() { garder_ = true; }
  const fs::path& fichier() const { return fichier_; }

 private:
  PaquetRecu(fs::path d, fs::path f, Descripteur fd)
      : dossier_(std::move(d)), fichier_(std::move(f)), fd_(std::move(fd)) {}
  fs::path dossier_, fichier_;
  Descripteur fd_;
  bool garder_ = false;
  HachageBlake2b hachage_;
};

// Download, verification, start. The reason of a failure.
Resultat<void, std::string> telecharger_verifier_lancer(const PortsMaj& p, const Publication& pub) {
  // Both texts are read before anything is downloaded.
  auto cle = ESSAYER(lire_cle_publique(p.config.cle_publique));
  auto signature = ESSAYER(lire_signature(pub.signature));
  if (!p.dossier_reception) return echec(std::string("aucun dossier de réception"));
  auto racine = ESSAYER(p.dossier_reception());
  auto paquet = ESSAYER(PaquetRecu::creer(racine));

  RequeteHttp requete;
  requete.adresse = pub.url;
  requete.accepter = "application/octet-stream";
  requete.agent = agent_maj(p.config);
  requete.delai = p.limites.delai_telechargement;
  requete.plafond = p.limites.plafond_paquet;
  const std::size_t plafond = p.limites.plafond_paquet;
  requete.texte_trop_gros =
      "paquet trop volumineux (plus de " +
      (plafond % (std::size_t(1) << 20) == 0 ? std::to_string(plafond >> 20) + " Mio)"
                                              : std::to_string(plafond) + " octets)");
  requete.fichier_ac = p.config.fichier_ac;
  auto reponse = ESSAYER(p.http(requete, [&paquet](std::string_view morceau) {
    return paquet.ecrire(morceau);
  }));
  if (reponse.statut < 200 || reponse.statut > 299)
    return echec("Download request failed with status: " + texte_statut(reponse));
  auto empreinte = ESSAYER(paquet.terminer());
  ESSAYER(verifier_signature(cle, signature, empreinte, pub.version));
  ESSAYER(paquet.rendre_executable());
  if (!p.lancer) return echec(std::string("aucun lanceur d'installateur"));
  ESSAYER(p.lancer(paquet.fichier(), {"--passive"}));
  // The installer has its file open by now: the package and its folder go with `paquet`.
  return {};
}

}  // namespace

Resultat<void, std::string> installer_maj(EtatsGeres& etats) {
  EtatMaj* e = etats.obtenir<EtatMaj>();
  if (!e) return echec(std::string(TEXTE_ETAT_INCOHERENT));
  std::optional<Publication> copie;
  {
    std::lock_guard verrou(e->verrou_attente);
    if (e->attente_brisee) return echec(std::string(TEXTE_ETAT_INCOHERENT));
    copie = e->attente;
  }
  if (!copie) return echec(std::string(TEXTE_AUCUNE_MAJ));
  if (e->installation_en_cours.exchange(true))
    return echec(std::string(TEXTE_INSTALLATION_EN_COURS));

  auto r = telecharger_verifier_lancer(e->ports, *copie);
  if (!r.ok()) {
    e->installation_en_cours = false;
    return echec("Mise à jour " + copie->version + " non installée : " + r.erreur());
  }
  // The installer runs: the program ends. The flag stays set until then, so that no second
  // installer can start in the meantime.
  if (e->ports.terminer) e->ports.terminer(0);
  return {};
}

void tache_installation_maj(EtatsGeres& etats) {
  auto r = installer_maj(etats);
  if (r.ok()) return;
  (void)noter_erreur_maj(etats, r.erreur());
  EtatMaj* e = etats.obtenir<EtatMaj>();
  if (e && e->ports.ouvrir_reglages) e->ports.ouvrir_reglages();
}

namespace {

// True when the process runs the file or holds it open (an interpreter reading its script).
bool tient(pid_t pid, const fs::path& fichier) {
  struct stat cible;
  if (::stat(fichier.c_str(), &cible) != 0) return true;
  const fs::path proc = "/proc/" + std::to_string(pid);
  const auto meme = [&cible](const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && st.st_dev == cible.st_dev && st.st_ino == cible.st_ino;
  };
  if (meme(proc / "exe")) return true;
  std::error_code ec;
  for (fs::directory_iterator it(proc / "fd", ec), fin; !ec && it != fin; it.increment(ec))
    if (meme(it->path())) return true;
  return false;
}

// Waits until the started installer holds its own file, or has ended (at most 10 s), so that
// the package can be removed from under it.
void attendre_prise(pid_t pid, const fs::path& programme) {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < limite) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
      return;
    if (tient(pid, programme)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

Resultat<void, std::string> lancer_installateur(const fs::path& programme,
                                                const std::vector<std::string>& arguments,
                                                const std::vector<std::string>& environnement) {
  // A descriptor of the package still open for writing in a child that another thread is just
  // starting makes the start fail for a moment (ETXTBSY); a few more tries settle it.
  Resultat<pid_t, int> lance = echec(ETXTBSY);
  for (int essai = 0; essai < 20; ++essai) {
    lance = demarrer_en_session(programme, arguments, environnement);
    if (lance.ok() || lance.erreur() != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!lance.ok()) return echec(texte_systeme(lance.erreur()));
  attendre_prise(lance.valeur(), programme);
  recolter_quand_fini(lance.valeur());
  return {};
}

PortsMaj ports_maj_systeme() {
  PortsMaj p;
  p.config = config_maj_programme();
  p.http = client_http_curl();
  p.heure = heure_verification;
  p.dossier_reception = []() -> Resultat<std::filesystem::path, std::string> {
    auto d = plateforme::dossier_prive_linux();
    if (!d.ok()) return echec(afficher_erreur(d.erreur()));
    return d.valeur();
  };
  p.lancer = [](const std::filesystem::path& programme, const std::vector<std::string>& arguments) {
    return lancer_installateur(programme, arguments, environnement_origine());
  };
  return p;
}

}  // namespace vireol
