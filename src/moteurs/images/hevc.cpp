/*
 * Gets a picture coded in HEVC by FFmpeg and repackages the raw stream in the form a HEIC item
 * needs. encoder_hevc pads the PNG to an acceptable size, runs the encoder and returns the stream;
 * parametres_hevc splits it into units, gathers the picture data and builds the "hvcC" box from
 * the parameter sets. cote_code holds the rule for the coded size: the padding done by filtre_hevc
 * must land on the same size, because the HEIC writer declares it and derives its crop from it.
 */
#include "moteurs/images/hevc.hpp"

#include "commun/produit.hpp"
#include "moteurs/images/fichiers.hpp"
#include "moteurs/images/heic.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

constexpr uint8_t type_vps = 32;
constexpr uint8_t type_sps = 33;
constexpr uint8_t type_pps = 34;

// The type is the six bits below the top one: a first byte of 0x40 gives 32, a VPS. The unit must
// not be empty.
uint8_t type_nal(std::span<const uint8_t> unite) { return (unite[0] & 0x7E) >> 1; }

// The first non-empty unit of a type, or an empty slice.
std::span<const uint8_t> premiere_unite(const std::vector<std::span<const uint8_t>>& unites,
                                        uint8_t type) {
  for (auto u : unites)
    if (!u.empty() && type_nal(u) == type) return u;
  return {};
}

// Bytes 0 to 12 of an SPS's RBSP (after its two-byte header, emulation prevention removed).
ResultatV<Octets> debut_rbsp_sps(std::span<const uint8_t> sps) {
  Octets rbsp;
  int zeros = 0;
  for (size_t i = 2; i < sps.size() && rbsp.size() < 13; ++i) {
    uint8_t octet = sps[i];
    // After two zeros, a 03 is only an escape and is dropped: 00 00 03 00 becomes 00 00 00. The
    // zero count restarts at the byte after it, so a later escape is still found.
    if (octet == 0x03 && zeros >= 2) {
      if (++i == sps.size()) break;
      octet = sps[i];
      zeros = 0;
    }
    rbsp.push_back(octet);
    zeros = octet == 0 ? zeros + 1 : 0;
  }
  if (rbsp.size() < 13) return echec(Erreur::non_pris_en_charge("SPS HEVC trop court"));
  return rbsp;
}

// One array of the record: completeness flag and type, one unit, its 16-bit length, its bytes.
ResultatVide ajouter_tableau(Octets& record, std::span<const uint8_t> unite) {
  if (unite.size() > 0xFFFF)
    return echec(Erreur::non_pris_en_charge("ensemble de paramètres HEVC trop long"));
  // Bit 7 says that the array holds every unit of its type: a VPS array starts with 0xA0.
  record.push_back(0x80 | type_nal(unite));
  ajouter_be16(record, 1);
  ajouter_be16(record, static_cast<uint16_t>(unite.size()));
  record.insert(record.end(), unite.begin(), unite.end());
  return {};
}

// Chain of pad and smear steps from `cote` to `cible`: each step at most doubles the side, as
// the smearing filter copies at most half of the picture.
std::vector<uint32_t> etapes(uint32_t cote, uint32_t cible) {
  std::vector<uint32_t> tailles;
  // Doubling zero never reaches the target, so the loop would not end.
  if (cote == 0) return tailles;
  while (cote < cible) {
    // Comparing with half the target avoids an overflow in the doubling. From 3 to 16 the steps
    // are 6, 12, 16.
    cote = cote <= cible / 2 ? cote * 2 : cible;
    tailles.push_back(cote);
  }
  return tailles;
}

// Absolute, so that no path is read as an option or a protocol.
fs::path absolu(const fs::path& chemin) {
  std::error_code ignore;
  return fs::absolute(chemin, ignore);
}

}  // namespace

ResultatV<uint32_t> cote_code(uint32_t cote) {
  if (cote == 0) return echec(Erreur::non_pris_en_charge("image vide"));
  // This value is odd, and rounding it up to even would wrap to 0.
  if (cote == 0xFFFFFFFFu)
    return echec(Erreur::non_pris_en_charge("image trop grande pour HEIC"));
  // Sides are made even because the colour picture is coded in 4:2:0, where one chroma sample
  // covers two pixels each way: 1001 gives 1002.
  uint32_t pair = cote + cote % 2;
  return pair < cote_minimal_hevc ? cote_minimal_hevc : pair;
}

std::string filtre_hevc(uint32_t largeur, uint32_t hauteur, bool alpha) {
  std::string filtre;
  // Large enough pictures need at most one extra column and row: 641x480 gives right=1 and
  // bottom=0. Smearing repeats the edge pixels there, so the padding colour does not bleed into
  // the visible border when compressed.
  if (largeur >= cote_minimal_hevc && hauteur >= cote_minimal_hevc) {
    filtre = "pad=ceil(iw/2)*2:ceil(ih/2)*2,fillborders=right=" + std::to_string(largeur % 2) +
             ":bottom=" + std::to_string(hauteur % 2) + ":mode=smear,";
  } else {
    // A small picture grows in steps; each step pads one or both sides and smears the new
    // columns and rows.
    auto pas_l = etapes(largeur, cote_code(largeur).valeur_ou(largeur));
    // When cote_code refuses a side, the side becomes its own target and the chain is empty.
    auto pas_h = etapes(hauteur, cote_code(hauteur).valeur_ou(hauteur));
    uint32_t l = largeur, h = hauteur;
    // The chains may differ in length; a side that has finished keeps its size and gets a border
    // of 0. Chains 6, 12, 16 and 16 give 6x16, 12x16, then 16x16.
    for (size_t i = 0; i < std::max(pas_l.size(), pas_h.size()); ++i) {
      uint32_t nl = i < pas_l.size() ? pas_l[i] : l;
      uint32_t nh = i < pas_h.size() ? pas_h[i] : h;
      filtre += "pad=" + std::to_string(nl) + ":" + std::to_string(nh) +
                ",fillborders=right=" + std::to_string(nl - l) +
                ":bottom=" + std::to_string(nh - h) + ":mode=smear,";
      l = nl;
      h = nh;
    }
  }
  // Alpha values stay in a single grey plane. Colours are converted with the BT.709 matrix in full
  // range, which is what the HEIC "colr" box declares.
  filtre += alpha ? "format=gray" : "scale=out_color_matrix=bt709:out_range=full,format=yuv420p";
  return filtre;
}

std::vector<std::string> arguments_hevc(const fs::path& png, uint32_t largeur, uint32_t hauteur,
                                        bool alpha, const fs::path& flux) {
  // The colour options label the stream as full range, BT.709 and sRGB transfer, in line with the
  // conversion in the filter. "-f hevc" asks for the bare stream, which decouper_nal expects,
  // whatever the file's extension.
  return {"-hide_banner",   "-v",
          "error",          "-y",
          "-i",             "file:" + absolu(png).string(),
          "-vf",            filtre_hevc(largeur, hauteur, alpha),
          "-color_range",   "pc",
          "-colorspace",    "bt709",
          "-color_primaries", "bt709",
          "-color_trc",     "iec61966-2-1",
          "-c:v",           "libx265",
          "-crf",           "22",
          "-x265-params",   "log-level=error",
          "-frames:v",      "1",
          "-f",             "hevc",
          absolu(flux).string()};
}

ResultatV<Octets> encoder_hevc(NumeroTache tache, const fs::path& png, uint32_t largeur,
                               uint32_t hauteur, bool alpha, const LanceurProgramme& lancer) {
  // Refused here, before FFmpeg starts, because filtre_hevc does not report a bad side.
  ESSAYER(cote_code(largeur));
  ESSAYER(cote_code(hauteur));
  fs::path flux = fs::path(png).replace_extension("265");
  // A PNG that already bears the stream's extension must not be overwritten, then deleted.
  if (flux == png) flux += ".265";
  Portee portee;
  portee.lectures = {absolu(png)};
  portee.sorties = {absolu(flux)};
  auto execution =
      lancer(tache, "ffmpeg", arguments_hevc(png, largeur, hauteur, alpha, flux), portee);
  // FFmpeg's own stream (commun/produit.hpp), within the size this process reads whole.
  auto lu = execution.ok() ? lire_produit_borne(flux)
                           : ResultatV<std::string>(echec(std::move(execution).erreur()));
  // The stream has been read into memory by now, so the file is removed after success and failure
  // alike; a failed removal changes nothing in the result.
  std::error_code ignore;
  fs::remove(flux, ignore);
  if (!lu.ok()) return echec(std::move(lu).erreur());
  return Octets(lu.valeur().begin(), lu.valeur().end());
}

std::vector<std::span<const uint8_t>> decouper_nal(std::span<const uint8_t> flux) {
  std::vector<size_t> debuts;
  for (size_t i = 0; i + 3 <= flux.size();) {
    // 00 00 01 announces a unit, which begins just after it.
    if (flux[i] == 0 && flux[i + 1] == 0 && flux[i + 2] == 1) {
      i += 3;
      debuts.push_back(i);
    } else {
      ++i;
    }
  }
  std::vector<std::span<const uint8_t>> unites;
  for (size_t k = 0; k < debuts.size(); ++k) {
    size_t debut = debuts[k];
    // The next unit's start code takes 3 bytes, and the loop below drops the zeros before it,
    // which belong to a 4-byte start code or to padding. In 40 01 00 00 00 01 42 the first unit is
    // 40 01. The units are views into flux, which must outlive them.
    size_t fin = k + 1 < debuts.size() ? debuts[k + 1] - 3 : flux.size();
    while (fin > debut && flux[fin - 1] == 0) --fin;
    unites.push_back(flux.subspan(debut, fin - debut));
  }
  return unites;
}

ResultatV<ImageHevc> parametres_hevc(std::span<const uint8_t> flux, bool monochrome) {
  auto unites = decouper_nal(flux);
  auto vps = premiere_unite(unites, type_vps);
  auto sps = premiere_unite(unites, type_sps);
  auto pps = premiere_unite(unites, type_pps);
  if (vps.empty() || sps.empty() || pps.empty())
    return echec(Erreur::non_pris_en_charge("flux HEVC sans VPS, SPS ou PPS"));

  ImageHevc image;
  for (auto u : unites) {
    // Types below 32 carry the coded picture. Parameter sets go into "hvcC" instead, and other
    // units are left out.
    if (u.empty() || type_nal(u) >= 32) continue;
    if (u.size() > 0xFFFFFFFFu)
      return echec(Erreur::non_pris_en_charge("image trop grande pour HEIC"));
    // A 4-byte length replaces the start code: a unit of 5 bytes is preceded by 00 00 00 05.
    ajouter_be32(image.donnees_codees, static_cast<uint32_t>(u.size()));
    image.donnees_codees.insert(image.donnees_codees.end(), u.begin(), u.end());
  }
  if (image.donnees_codees.empty())
    return echec(Erreur::non_pris_en_charge("flux HEVC sans image"));

  auto rbsp = ESSAYER(debut_rbsp_sps(sps));
  Octets record;
  record.reserve(23);
  record.push_back(0x01);
  // Bytes 1 to 12 hold the profile, tier and level, which the record repeats as they stand;
  // debut_rbsp_sps guarantees that all 13 bytes exist.
  record.insert(record.end(), rbsp.begin() + 1, rbsp.begin() + 13);
  // The fourth byte carries the chroma format, 0 for monochrome and 1 for 4:2:0, and the two 0xF8
  // mean 8 bits per sample. The low bits of 0x0F announce 4-byte unit lengths, as written above,
  // and 0x03 counts the three arrays that follow.
  const uint8_t fixes[] = {0xF0, 0x00, 0xFC, uint8_t(monochrome ? 0xFC : 0xFD),
                           0xF8, 0xF8, 0x00, 0x00, 0x0F, 0x03};
  record.insert(record.end(), std::begin(fixes), std::end(fixes));
  for (auto unite : {vps, sps, pps}) ESSAYER_VIDE(ajouter_tableau(record, unite));
  image.hvcc = ESSAYER(boite("hvcC", record));
  return image;
}

}  // namespace vireol
