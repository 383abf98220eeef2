/*
 * Runs FFmpeg as a child process and turns its output into peaks, a span of sound, a loudness, a
 * small MP4 proxy or a still picture. Peaks are folded from raw samples as they arrive, while the
 * span and the loudness are parsed from the text FFmpeg leaves on standard error. The parsing and
 * folding functions launch no process, and the measuring functions build the arguments, launch the
 * program and hand them its output. Loudness results are shared across the process under a mutex;
 * proxies are shared through a cache folder, under a name derived from the source's path, size and
 * modification time.
 */
#include "moteurs/media/mesures.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>

#include <nlohmann/json.hpp>

#include "binaires/executer.hpp"
#include "commun/lecture_ecriture.hpp"
#include "commun/produit.hpp"
#include "nommage/dossier_processus.hpp"
#include "commun/utf8.hpp"
#include "moteurs/media/commun.hpp"
#include "nommage/reservations.hpp"
#include "plateforme/linux/instance_linux.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// Assembling the bytes by shifts gives the same value on any host byte order, and clearing bit 31
// removes the sign without arithmetic. Bytes 00 00 00 BF make 0xBF000000 (-0.5), masked to
// 0x3F000000 (0.5). A NaN stays a NaN.
float absolu(const unsigned char* o) {
  uint32_t bits = uint32_t(o[0]) | uint32_t(o[1]) << 8 | uint32_t(o[2]) << 16 | uint32_t(o[3]) << 24;
  return std::bit_cast<float>(bits & 0x7FFFFFFFu);
}

// Frame bounds of point i, in unsigned arithmetic wide enough for any N and P.
std::pair<uint64_t, uint64_t> bornes_point(uint64_t n, uint64_t i, uint64_t p) {
  using U = unsigned __int128;
  // p must not be 0; both callers return early on zero points.
  uint64_t s = static_cast<uint64_t>(U(n) * i / p);
  // With more points than frames the division gives empty ranges, so each point is widened to one
  // frame and neighbours share it: for n = 3 and p = 6, points 0 and 1 both give [0, 1).
  uint64_t e = std::max<uint64_t>(static_cast<uint64_t>(U(n) * (i + 1) / p), s + 1);
  // The cut at n matters when n is 0: the widened range [0, 1) becomes [0, 0), and nothing is
  // read.
  return {s, std::min(e, n)};
}

// The first whitespace-separated word of a text, read as a decimal number.
std::optional<double> premier_mot(std::string_view texte) {
  auto blanc = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t debut = 0;
  while (debut < texte.size() && blanc(texte[debut])) ++debut;
  size_t fin = debut;
  while (fin < texte.size() && !blanc(texte[fin])) ++fin;
  double v = 0;
  auto [p, ec] = std::from_chars(texte.data() + debut, texte.data() + fin, v);
  // The number must fill the whole word: "1.5" is accepted, while "1.5x" and an empty word give
  // nothing.
  if (ec != std::errc() || p != texte.data() + fin || fin == debut) return std::nullopt;
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Peaks
// ---------------------------------------------------------------------------

std::vector<float> echantillons_absolus(std::string_view octets) {
  std::vector<float> v;
  v.reserve(octets.size() / 4);
  const auto* o = reinterpret_cast<const unsigned char*>(octets.data());
  for (size_t i = 0; i + 4 <= octets.size(); i += 4) v.push_back(absolu(o + i));
  return v;
}

std::vector<float> pics_par_point(const std::vector<float>& echantillons, uint64_t canaux,
                                  uint64_t points) {
  std::vector<float> pics;
  if (points == 0) return pics;
  const uint64_t c = std::max<uint64_t>(canaux, 1);
  // The division leaves out a last frame that lacks some of its channels, so the index k below
  // stays inside the vector.
  const uint64_t n = echantillons.size() / c;
  pics.reserve(points);
  for (uint64_t i = 0; i < points; ++i) {
    auto [s, e] = bornes_point(n, i, points);
    // Starting from 0 with a strict comparison is what skips NaN, since comparing with it is
    // false.
    float m = 0;
    for (uint64_t k = s * c; k < e * c; ++k)
      if (echantillons[k] > m) m = echantillons[k];
    pics.push_back(std::min(m, 1.0f));
  }
  return pics;
}

// The budget is made even and at least 2, because a full list is folded in pairs and an odd one
// would lose its last block. A budget of 5 becomes 4, and 1 becomes 2.
PicsEnFlux::PicsEnFlux(uint64_t canaux, size_t budget)
    : canaux_(std::max<uint64_t>(canaux, 1)), budget_(std::max<size_t>(budget & ~size_t(1), 2)) {}

// Samples climb three levels: the largest of a frame's channels goes into trame_, the largest
// frame into bloc_, and a finished block into blocs_. With one channel and a budget of 4, the
// samples 0.1, 0.2, 0.3, 0.4 fill four blocks of one frame, which fold into 0.2 and 0.4, and the
// next block then takes two frames.
void PicsEnFlux::echantillon(float valeur) {
  if (valeur > trame_) trame_ = valeur;
  if (++echantillons_trame_ < canaux_) return;
  // A whole frame: into the current block.
  if (trame_ > bloc_) bloc_ = trame_;
  trame_ = 0;
  echantillons_trame_ = 0;
  // Counts whole frames only, so pics never spreads its points over a frame still being filled.
  ++trames_;
  if (++trames_bloc_ < taille_bloc_) return;
  blocs_.push_back(bloc_);
  bloc_ = 0;
  trames_bloc_ = 0;
  if (blocs_.size() < budget_) return;
  // The budget is full: pairs of blocks become one, twice as long.
  for (size_t j = 0; j < blocs_.size() / 2; ++j)
    blocs_[j] = std::max(blocs_[2 * j], blocs_[2 * j + 1]);
  // The fold above writes at j and reads at 2j and 2j + 1, so no value is overwritten before it is
  // read, and the upper half is stale once it ends.
  blocs_.resize(blocs_.size() / 2);
  // Must go with the halving: block b then still starts at frame b * taille_bloc_, which is how
  // pics finds it. The open block was emptied just before, so it never mixes two lengths.
  taille_bloc_ *= 2;
}

// Chunks may be cut anywhere, even inside a float. Up to three trailing bytes wait in reste_ for
// the next call, so chunks must be given in stream order.
void PicsEnFlux::recevoir(std::string_view morceau) {
  const auto* o = reinterpret_cast<const unsigned char*>(morceau.data());
  size_t i = 0;
  // A float cut by the previous chunk is completed first.
  while (n_reste_ > 0 && i < morceau.size()) {
    reste_[n_reste_++] = o[i++];
    if (n_reste_ == 4) {
      echantillon(absolu(reste_));
      n_reste_ = 0;
    }
  }
  for (; i + 4 <= morceau.size(); i += 4) echantillon(absolu(o + i));
  while (i < morceau.size()) reste_[n_reste_++] = o[i++];
}

// Changes no state, so it can be asked for several numbers of points. Once blocks hold more than
// one frame, a point takes in every block it touches: with blocks of 4, frames [6, 10) read blocks
// 1 and 2, that is frames 4 to 11.
std::vector<float> PicsEnFlux::pics(uint64_t points) const {
  std::vector<float> pics;
  if (points == 0) return pics;
  pics.reserve(points);
  const uint64_t k = taille_bloc_;
  const uint64_t complets = blocs_.size();
  for (uint64_t i = 0; i < points; ++i) {
    auto [s, e] = bornes_point(trames_, i, points);
    float m = 0;
    // Without frames the range is [0, 0), and e - 1 below would wrap around to a huge unsigned
    // value.
    if (s < e) {
      for (uint64_t b = s / k; b <= (e - 1) / k; ++b) {
        // The index just past the finished blocks is the block still being filled, which holds the
        // last frames of the stream.
        const float v = b < complets ? blocs_[b] : bloc_;
        if (v > m) m = v;
      }
    }
    pics.push_back(std::min(m, 1.0f));
  }
  return pics;
}

// Used both for the rate asked of FFmpeg and for the expected byte count; the two must agree or
// the progression drifts.
constexpr uint32_t kTauxPics = 8000;

std::vector<std::string> arguments_pics(const fs::path& chemin, std::optional<uint32_t> canal) {
  std::vector<std::string> a{"-hide_banner", "-loglevel", "error", "-i", entree_ffmpeg(chemin),
                             "-map", "0:a:0"};
  // Channel numbers count from 0: canal 1 gives "pan=mono|c0=c1", a single output channel made of
  // the input's second one.
  if (canal) a.insert(a.end(), {"-af", "pan=mono|c0=c" + std::to_string(*canal)});
  // Raw little-endian floats without a header go to standard output, the exact layout PicsEnFlux
  // decodes.
  a.insert(a.end(), {"-ar", std::to_string(kTauxPics), "-f", "f32le", "-"});
  return a;
}

// For 2 seconds of stereo: 2 * 8000 * 4 * 2 = 128000 bytes.
double octets_pics_attendus(double secondes, uint64_t canaux) {
  return secondes * kTauxPics * sizeof(float) * static_cast<double>(canaux);
}

ResultatV<InfosMedia> sonder_son(NumeroTache tache, const fs::path& chemin) {
  InfosMedia infos = ESSAYER(sonder_source(tache, chemin));
  ESSAYER_VIDE(exiger_son(chemin, infos));
  return infos;
}

ResultatV<std::vector<float>> mesurer_pics(NumeroTache tache, const fs::path& chemin, uint64_t points,
                                           std::optional<uint32_t> canal,
                                           const RappelProgression& progression) {
  // Returns before the probe, so zero points launch no process and give an empty list even for a
  // file that could not be read.
  if (points == 0) return std::vector<float>{};
  return mesurer_pics(tache, chemin, ESSAYER(sonder_son(tache, chemin)), points, canal,
                      progression);
}

ResultatV<std::vector<float>> mesurer_pics(NumeroTache tache, const fs::path& chemin,
                                           const InfosMedia& infos, uint64_t points,
                                           std::optional<uint32_t> canal,
                                           const RappelProgression& progression) {
  if (points == 0) return std::vector<float>{};
  // One channel through pan, else every channel of the first audio stream.
  const uint64_t canaux = canal ? 1 : std::max<uint32_t>(infos.canaux, 1);
  PicsEnFlux flux(canaux);
  ComptePreparation compte(octets_pics_attendus(infos.duree, canaux), progression);
  // A failed run returns its error here, and the peaks gathered so far are dropped with it.
  ESSAYER(lancer_binaire_flux(tache, "ffmpeg", arguments_pics(chemin, canal),
                              portee_media({chemin}), [&](std::string_view morceau) {
                                flux.recevoir(morceau);
                                compte.compter(static_cast<double>(morceau.size()));
                              }));
  return flux.pics(points);
}

// ---------------------------------------------------------------------------
// Span of sound
// ---------------------------------------------------------------------------

std::string filtre_bornes(double debut, double fin) {
  // The order of the filters matters: the cut comes first, then the timestamps restart at 0, so
  // silencedetect reports times relative to debut, as lire_bornes expects. Silence is sound under
  // -50 dB for at least 0.05 s.
  return "atrim=start=" + nombre_fixe(debut, 6) + ":end=" + nombre_fixe(fin, 6) +
         ",asetpts=PTS-STARTPTS,silencedetect=noise=" + nombre_court(-50) + "dB:d=0.05";
}

// Only a silence touching the start or the end of the range moves a bound; those in between are
// ignored. For d = 10 and e = 20, a silence from 0 to 1.5 and another starting at 8 without an end
// give u = 1.5 and l = 8, hence the span 11.5 to 18.
BornesSon lire_bornes(std::string_view erreur_standard, double d, double e) {
  struct Silence {
    double debut;
    bool a_fin;
    double fin;
  };
  std::vector<Silence> silences;
  const std::string texte = utf8_avec_remplacement(erreur_standard);
  size_t pos = 0;
  while (pos < texte.size()) {
    size_t fin_ligne = texte.find('\n', pos);
    if (fin_ligne == std::string::npos) fin_ligne = texte.size();
    std::string_view ligne(texte.data() + pos, fin_ligne - pos);
    pos = fin_ligne + 1;
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    constexpr std::string_view debut_cle = "silence_start: ", fin_cle = "silence_end: ";
    if (auto p = ligne.find(debut_cle); p != std::string_view::npos) {
      // Each silence opens without an end, and stays so if the stream finishes before
      // silencedetect reports one. An unreadable start counts as 0.
      silences.push_back({premier_mot(ligne.substr(p + debut_cle.size())).value_or(0), false, 0});
    } else if (auto q = ligne.find(fin_cle); q != std::string_view::npos) {
      auto v = premier_mot(ligne.substr(q + fin_cle.size()));
      // An end with no start before it has nothing to close and is dropped.
      if (!silences.empty()) {
        silences.back().fin = v.value_or(0);
        // An unreadable end leaves the silence open, so it is treated as lasting to the end of the
        // range.
        silences.back().a_fin = v.has_value();
      }
    }
  }
  // A range whose end precedes its start has length 0 rather than a negative one.
  double l = std::max(e - d, 0.0);
  if (silences.empty()) return {d, d + l};
  double u = 0;
  const auto& premier = silences.front();
  if (premier.debut <= 0.01) {
    // One silence covers everything, to within 0.01 s: the whole range is returned instead of an
    // empty span.
    if (!premier.a_fin || premier.fin >= l - 0.01) return {d, e};
    u = premier.fin;
  }
  const auto& dernier = silences.back();
  // The start must lie after u, because the first and last silence can be the same one. Over 10 s,
  // a silence from 0 to 9.985 passes the test above and ends within 0.02 s of the end; without
  // this condition l would become 0 and the span would end before it starts.
  if ((!dernier.a_fin || dernier.fin >= l - 0.02) && dernier.debut > u) l = dernier.debut;
  return {d + u, d + l};
}

ResultatV<BornesSon> detecter_bornes(NumeroTache tache, const fs::path& chemin, double debut,
                                     std::optional<double> fin) {
  return detecter_bornes(tache, chemin, ESSAYER(sonder_son(tache, chemin)), debut, fin);
}

ResultatV<BornesSon> detecter_bornes(NumeroTache tache, const fs::path& chemin,
                                     const InfosMedia& infos, double debut,
                                     std::optional<double> fin) {
  const double e = fin ? plus_petit(*fin, infos.duree) : infos.duree;
  // The log level is left at its default because silencedetect reports through the information
  // log; the decoded sound itself goes to the null output.
  auto capture =
      ESSAYER(lancer_binaire(tache, "ffmpeg",
                             {"-hide_banner", "-nostats", "-i", entree_ffmpeg(chemin), "-map",
                              "0:a:0", "-af", filtre_bornes(debut, e), "-f", "null", "-"},
                             portee_media({chemin})));
  // The bounds must be the ones given to the filter, since the report's times are offsets into
  // that range.
  return lire_bornes(capture.erreur_standard, debut, e);
}

// ---------------------------------------------------------------------------
// Loudness
// ---------------------------------------------------------------------------

ResultatV<MesureSonie> lire_sonie(std::string_view erreur_standard) {
  const std::string texte = utf8_avec_remplacement(erreur_standard);
  auto illisible = [] {
    return echec(Erreur::echec("ffmpeg", "mesure de sonie illisible", 0));
  };
  // The report ends a longer log, so it is searched from the end: the last closing brace, then the
  // nearest opening one before it. This holds because loudnorm's block is flat; a nested object
  // would be cut at its inner brace.
  const size_t fermante = texte.rfind('}');
  if (fermante == std::string::npos) return illisible();
  const size_t ouvrante = texte.rfind('{', fermante);
  if (ouvrante == std::string::npos) return illisible();
  // With exceptions turned off, malformed text gives a discarded value, tested on the next line,
  // instead of a throw.
  auto json = nlohmann::json::parse(texte.substr(ouvrante, fermante - ouvrante + 1), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return illisible();
  auto valeur = [&json](const char* cle) {
    constexpr double moins_infini = -std::numeric_limits<double>::infinity();
    auto it = json.find(cle);
    // loudnorm writes its figures as JSON strings, such as "-23.10", so a plain JSON number counts
    // as unreadable here.
    if (it == json.end() || !it->is_string()) return moins_infini;
    std::string_view t = it->get_ref<const std::string&>();
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    double v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size() || t.empty()) return moins_infini;
    return v;
  };
  return MesureSonie{valeur("input_i"), valeur("input_lra"), valeur("input_tp"),
                     valeur("input_thresh")};
}

namespace {

ResultatV<MesureSonie> mesurer_sonie_une_fois(NumeroTache tache, const fs::path& chemin) {
  auto capture =
      ESSAYER(lancer_binaire(tache, "ffmpeg",
                             {"-hide_banner", "-nostats", "-i", entree_ffmpeg(chemin), "-map",
                              "0:a:0", "-af", "loudnorm=print_format=json", "-f", "null", "-"},
                             portee_media({chemin})));
  return lire_sonie(capture.erreur_standard);
}

// One version of a file: its absolute path, device, inode, size and modification time.
using VersionFichier = std::tuple<std::string, uint64_t, uint64_t, uint64_t, int64_t>;

// Gives nothing when the path cannot be resolved or the file cannot be examined; mesurer_sonie
// then measures without sharing the result.
std::optional<VersionFichier> version_fichier(const fs::path& chemin) {
  std::error_code ec;
  const fs::path absolu = fs::absolute(chemin, ec);
  struct stat etat;
  if (ec || ::stat(absolu.c_str(), &etat) != 0) return std::nullopt;
  return VersionFichier{absolu.native(), etat.st_dev, etat.st_ino, uint64_t(etat.st_size),
                        int64_t(etat.st_mtim.tv_sec) * 1'000'000'000 + etat.st_mtim.tv_nsec};
}

// The loudness measured of the last versions of files, or being measured: normalizeAudio's
// window and its job ask for it at once, and a decoding of the whole file is done once.
struct SoniesMesurees {
  static constexpr size_t kGardees = 16;
  // Guards both containers below, which are changed together so that they list the same versions.
  std::mutex verrou;
  // An entry is added before its measurement starts, so the future may still be pending. It is
  // shared because several requests may wait on one result.
  std::map<VersionFichier, std::shared_future<ResultatV<MesureSonie>>> mesures;
  std::deque<VersionFichier> ordre;  // oldest first
};

SoniesMesurees& sonies_mesurees() {
  static SoniesMesurees sonies;
  return sonies;
}

}  // namespace

// The first request for a version registers a future and decodes; later ones find it and wait. The
// lock covers only the lookup and the registration, so a long decoding does not hold up requests
// for other files.
ResultatV<MesureSonie> mesurer_sonie(NumeroTache tache, const fs::path& chemin) {
  const auto version = version_fichier(chemin);
  if (!version) return mesurer_sonie_une_fois(tache, chemin);
  SoniesMesurees& sonies = sonies_mesurees();
  std::promise<ResultatV<MesureSonie>> promesse;
  std::shared_future<ResultatV<MesureSonie>> attendue;
  {
    std::lock_guard verrou(sonies.verrou);
    if (auto it = sonies.mesures.find(*version); it != sonies.mesures.end()) {
      attendue = it->second;
    } else {
      // Evicts the oldest registration, not the least recently used, as a hit does not move its
      // entry. Requests already waiting on an evicted measurement hold their own copy of the
      // future and still receive it.
      if (sonies.ordre.size() >= SoniesMesurees::kGardees) {
        sonies.mesures.erase(sonies.ordre.front());
        sonies.ordre.pop_front();
      }
      sonies.mesures.emplace(*version, promesse.get_future().share());
      sonies.ordre.push_back(*version);
    }
  }
  // Valid only when an entry was found. The wait takes place after the lock is released, since the
  // measuring request may need that lock to withdraw a failure.
  if (attendue.valid()) {
    ResultatV<MesureSonie> partagee = attendue.get();
    // Another's run that failed (its window closed, its job cancelled): measured here.
    return partagee.ok() ? partagee : mesurer_sonie_une_fois(tache, chemin);
  }
  ResultatV<MesureSonie> mesure = mesurer_sonie_une_fois(tache, chemin);
  // A failure is withdrawn before it is announced, so a waiter woken by it cannot find the same
  // failed entry still registered.
  if (!mesure.ok()) {
    std::lock_guard verrou(sonies.verrou);
    sonies.mesures.erase(*version);
    std::erase(sonies.ordre, *version);
  }
  // Set on failure as well: the waiters are released and each then measures for itself.
  promesse.set_value(mesure);
  return mesure;
}

// ---------------------------------------------------------------------------
// Proxy
// ---------------------------------------------------------------------------

std::string nom_proxy(std::string_view chemin, uint64_t taille, int64_t modification_ns) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto octet = [&h](unsigned char c) {
    h ^= c;
    h *= 0x100000001b3ull;
  };
  for (char c : chemin) octet(static_cast<unsigned char>(c));
  for (int i = 0; i < 8; ++i) octet(static_cast<unsigned char>(taille >> (8 * i)));
  // Made unsigned so that times before 1970, which are negative, give well-defined bytes when
  // shifted.
  const auto m = static_cast<uint64_t>(modification_ns);
  for (int i = 0; i < 8; ++i) octet(static_cast<unsigned char>(m >> (8 * i)));
  static const char chiffres[] = "0123456789abcdef";
  std::string nom(16, '0');
  // Digits are filled from the right, lowest four bits last in the name, and leading zeros are
  // kept: 0x2f ends as fourteen zeros and "2f".
  for (int i = 15; i >= 0; --i, h >>= 4) nom[i] = chiffres[h & 15];
  return nom;
}

ResultatV<fs::path> dossier_proxys() {
  fs::path cache;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* maison = std::getenv("HOME");
  // Only an absolute path is accepted. An empty or relative XDG_CACHE_HOME falls through to HOME,
  // so the cache never depends on the current directory.
  if (xdg && xdg[0] == '/')
    cache = xdg;
  else if (maison && maison[0] == '/')
    cache = fs::path(maison) / ".cache";
  else
    return echec(Erreur::io("dossier de cache introuvable"));
  std::error_code ec;
  fs::create_directories(cache, ec);
  if (ec) return echec(Erreur::io(ec));
  // The parent is prepared before the folder inside it, and a failure at either level is returned.
  // The cache folder above them is only created if missing.
  ESSAYER(plateforme::preparer_dossier_prive(cache / "vireol"));
  return plateforme::preparer_dossier_prive(cache / "vireol" / "vireol-proxy");
}

namespace {

// The proxy's name for the file as it is now: its absolute path, size and modification time.
ResultatV<std::string> nom_proxy_fichier(const fs::path& chemin) {
  std::error_code ec;
  const fs::path absolu = fs::absolute(chemin, ec);
  if (ec) return echec(Erreur::io(ec));
  struct stat etat;
  if (::stat(absolu.c_str(), &etat) != 0) return echec(Erreur::io_errno(errno));
  // A source rewritten with another time or size gets another name, so a proxy made from its
  // earlier content is not picked up for it.
  const int64_t ns = int64_t(etat.st_mtim.tv_sec) * 1'000'000'000 + etat.st_mtim.tv_nsec;
  return nom_proxy(absolu.native(), uint64_t(etat.st_size), ns);
}

// The path and its reservation travel together, because whoever receives them must withdraw the
// reservation on success and on failure alike.
struct TemporaireProxy {
  fs::path chemin;
  uint64_t reservation = 0;
};

// A temporary of this request's own, created exclusively: a concurrent request never writes
// into it, and only a finished proxy is renamed into place.
ResultatV<TemporaireProxy> reserver_temporaire_proxy(const fs::path& dossier,
                                                     const std::string& nom) {
  // The counter separates requests within one process and the process number separates processes,
  // giving names such as "<nom>.1234-0.tmp.mp4".
  static std::atomic<uint64_t> compteur{0};
  fs::path temporaire;
  uint64_t reservation = 0;
  for (;;) {
    temporaire = dossier / (nom + '.' + std::to_string(::getpid()) + '-' +
                            std::to_string(compteur.fetch_add(1)) + ".tmp.mp4");
    // Announced before the file exists and identified once it does, so there is no moment when the
    // file stands without a reservation.
    reservation = annoncer_reservation(GenreReservation::Temporaire, temporaire);
    const auto fd = ouvrir_fichier(temporaire, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd) {
      identifier_reservation(reservation);
      break;
    }
    retirer_reservation(reservation);
    // Only a name already taken leads to another try, with the next count; any other error would
    // repeat and ends the loop.
    if (fd.erreur() != EEXIST) return echec(Erreur::io_errno(fd.erreur()));
  }
  return TemporaireProxy{temporaire, reservation};
}

// FFmpeg's arguments for the proxy of `chemin` into `temporaire`.
std::vector<std::string> arguments_proxy(const fs::path& chemin, const InfosMedia& infos,
                                         const fs::path& temporaire) {
  std::vector<std::string> a = arguments_ffmpeg();
  a.insert(a.end(), {"-i", entree_ffmpeg(chemin), "-map", "0:v:" + std::to_string(infos.rang_video)});
  if (infos.audio) a.insert(a.end(), {"-map", "0:a:0"});
  // The height is the smaller of 360 and the source's, rounded down to even, and -2 derives an
  // even width of the same proportions, as yuv420p needs. A 1920x1080 picture becomes 640x360, and
  // a height of 241 becomes 240. The inner quotes keep the comma of min from splitting the filter
  // chain.
  a.insert(a.end(), {"-vf", filtre_image_cale(infos, "scale=-2:'trunc(min(360,ih)/2)*2'")});
  const auto cadence = arguments_cadence_calee(infos);
  a.insert(a.end(), cadence.begin(), cadence.end());
  // Encoding speed is preferred to size and quality, and "+faststart" moves the index to the front
  // so that a player can start before reading the whole file.
  a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "28", "-pix_fmt", "yuv420p",
                     "-c:a", "aac", "-b:a", "96k", "-ac", "2", "-movflags", "+faststart",
                     sortie_ffmpeg(temporaire)});
  return a;
}

}  // namespace

// Looks for a finished proxy first; otherwise probes, encodes into a temporary, checks it and
// renames it. Each failure after the temporary is reserved goes through oublier, or would leave a
// file and a reservation behind.
ResultatV<fs::path> proxy_de(NumeroTache tache, const fs::path& chemin,
                             const RappelProgression& progression) {
  const std::string nom = ESSAYER(nom_proxy_fichier(chemin));
  const fs::path dossier = ESSAYER(dossier_proxys());
  const fs::path final = dossier / (nom + ".mp4");
  struct stat existant;
  // A file under the final name got there by the rename below, after its checks, so being
  // non-empty is enough to reuse it.
  if (::stat(final.c_str(), &existant) == 0 && existant.st_size > 0) return final;

  // Measured from its packets, as the proxy is when it is read back.
  const InfosMedia infos = ESSAYER(sonder_source(tache, chemin));

  const TemporaireProxy reserve = ESSAYER(reserver_temporaire_proxy(dossier, nom));
  const fs::path& temporaire = reserve.chemin;
  const uint64_t reservation = reserve.reservation;
  auto oublier = [&] {
    std::error_code ignore;
    fs::remove(temporaire, ignore);
    retirer_reservation(reservation);
  };

  auto run = lancer_ffmpeg(tache, arguments_proxy(chemin, infos, temporaire),
                           portee_media({chemin}, {temporaire}), duree_progression(infos.duree),
                           progression);
  // Kept for every later window, and read there: FFmpeg's own file, nothing it left in its
  // place, read back whole first.
  ResultatVide lu = run.ok() ? verifier_produit(temporaire) : ResultatVide(echec(run.erreur()));
  if (!lu.ok()) lu = echec(nommer_refus_produit(lu.erreur(), {chemin}));
  // The duration and picture are compared with the source's only once the file has passed the
  // first check, so the earliest refusal is the one reported.
  if (lu.ok())
    lu = verifier_duree_et_image(tache, temporaire, infos.duree, infos.duree_image,
                                 tolerance_duree(infos), chemin);
  if (!lu.ok()) {
    oublier();
    return echec(lu.erreur());
  }
  // Both names are in one folder, so the rename is atomic: a reader sees no proxy or a whole one.
  // If two requests made the same proxy, the later rename replaces the earlier file.
  if (::rename(temporaire.c_str(), final.c_str()) != 0) {
    // Saved first, because the removal in oublier can overwrite errno.
    const int erreur = errno;
    oublier();
    return echec(Erreur::io_errno(erreur));
  }
  retirer_reservation(reservation);
  return final;
}

// ---------------------------------------------------------------------------
// Frame grab
// ---------------------------------------------------------------------------

ResultatV<std::string> saisir_image(NumeroTache tache, const fs::path& chemin,
                                    std::optional<double> temps,
                                    const std::function<uint64_t()>& numero,
                                    std::string_view fenetre) {
  // In the folder of the window that shows it: it goes when the window closes. Created
  // exclusively, readable by the user alone.
  const fs::path dossier = ESSAYER(dossier_fenetre(fenetre));
  fs::path image;
  for (int essai = 0;; ++essai) {
    image = dossier / ("vireol-apercu-" + std::to_string(::getpid()) + '-' +
                       std::to_string(numero()) + ".png");
    // Creating the file claims the name, which is why FFmpeg is given "-y" below: it has to write
    // over this empty file.
    const auto fd = ouvrir_fichier(image, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd) break;
    // Only a taken name is tried again, with a fresh number. The limit on tries ends the loop if
    // numero keeps returning names in use.
    if (fd.erreur() != EEXIST || essai >= 10000) return echec(Erreur::io_errno(fd.erreur()));
  }
  auto retirer = [&image] {
    std::error_code ignore;
    fs::remove(image, ignore);
  };
  const std::string sortie = est_utf8(image.native()) ? image.native() : std::string();
  // A name that is not UTF-8 is not passed: FFmpeg fails on the empty output, which it may not
  // make anywhere.
  auto run = lancer_binaire(tache, "ffmpeg",
                            {"-hide_banner", "-y", "-ss", nombre_fixe(temps.value_or(0), 3), "-i",
                             entree_ffmpeg(chemin), "-frames:v", "1", "-update", "1", sortie},
                            portee_media({chemin}, sortie.empty() ? std::vector<fs::path>{}
                                                                  : std::vector<fs::path>{image}));
  if (!run.ok()) {
    retirer();
    return echec(run.erreur());
  }
  // Shown by the window: FFmpeg's own picture, never a link or anything else in its place.
  if (auto produit = verifier_produit(image); !produit.ok()) {
    retirer();
    return echec(produit.erreur());
  }
  // The file has existed since it was claimed, so its presence proves nothing; a size of 0 is what
  // shows that FFmpeg succeeded without writing a picture.
  struct stat etat;
  if (::stat(image.c_str(), &etat) != 0 || etat.st_size == 0) {
    retirer();
    return echec(Erreur::io("aucune sortie produite"));
  }
  return utf8_avec_remplacement(image.native());
}

}  // namespace vireol
