#include "moteurs/metadonnees/jpeg_webp.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "moteurs/images/fichiers.hpp"

namespace vireol::metadonnees {

namespace {

using Octets = std::vector<uint8_t>;
using Vue = std::span<const uint8_t>;

constexpr size_t longueur_commentaire = 65000;

Erreur jpeg_illisible() { return Erreur::non_pris_en_charge("JPEG illisible"); }
Erreur webp_illisible() { return Erreur::non_pris_en_charge("WebP illisible"); }

bool commence_par(Vue octets, std::string_view debut) {
  return octets.size() >= debut.size() &&
         std::memcmp(octets.data(), debut.data(), debut.size()) == 0;
}

uint16_t lire16(const uint8_t* p, bool gros_boutiste) {
  return gros_boutiste ? static_cast<uint16_t>(p[0] << 8 | p[1])
                       : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t lire32(const uint8_t* p, bool gros_boutiste) {
  return gros_boutiste ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                       : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

void ajouter(Octets& o, Vue v) { o.insert(o.end(), v.begin(), v.end()); }

struct Segment {
  uint8_t marqueur = 0;
  size_t debut = 0;  // position of its 0xFF
  size_t longueur = 0;  // marker included
};

bool autonome(uint8_t m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD7); }
bool application(uint8_t m) { return m >= 0xE0 && m <= 0xEF; }

// The orientation in the EXIF block of an APP1 segment, when it holds one.
std::optional<uint16_t> orientation_exif(Vue segment) {
  if (segment.size() < 18) return std::nullopt;
  const Vue charge = segment.subspan(4);
  if (!commence_par(charge, std::string_view("Exif\0\0", 6))) return std::nullopt;
  const Vue tiff = charge.subspan(6);
  bool gros;
  if (commence_par(tiff, "MM"))
    gros = true;
  else if (commence_par(tiff, "II"))
    gros = false;
  else
    return std::nullopt;
  const uint64_t ifd = lire32(tiff.data() + 4, gros);
  if (ifd + 2 > tiff.size()) return std::nullopt;
  const uint16_t nombre = lire16(tiff.data() + ifd, gros);
  for (uint64_t i = 0; i < nombre; ++i) {
    const uint64_t entree = ifd + 2 + 12 * i;
    if (entree + 12 > tiff.size()) break;
    if (lire16(tiff.data() + entree, gros) == 0x0112) return lire16(tiff.data() + entree + 8, gros);
  }
  return std::nullopt;
}

// The orientation segment: an EXIF block of one IFD0 entry, big-endian.
Octets segment_orientation(uint16_t valeur) {
  const uint8_t charge[32] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0, 1,
                              0x01, 0x12, 0, 3, 0, 0, 0, 1, static_cast<uint8_t>(valeur >> 8),
                              static_cast<uint8_t>(valeur & 0xFF), 0, 0, 0, 0, 0, 0};
  return segment_jpeg(0xE1, charge);
}

// What stays of a header segment when everything is removed: the segment as it is, a JFIF
// header without its thumbnail, or nothing.
std::optional<Octets> segment_garde(Vue segment) {
  const uint8_t m = segment[1];
  const Vue charge = segment.subspan(4);
  if (m == 0xE0) {
    // JFIF: identifier, version, units, densities, then the thumbnail's size and pixels.
    if (segment.size() < 18 || !commence_par(charge, std::string_view("JFIF\0", 5)))
      return std::nullopt;
    Octets jfif(charge.begin(), charge.begin() + 14);
    jfif[12] = jfif[13] = 0;
    return segment_jpeg(0xE0, jfif);
  }
  const bool garde =
      (m == 0xE2 && segment.size() >= 16 &&
       commence_par(charge, std::string_view("ICC_PROFILE\0", 12))) ||
      (m == 0xEE && segment.size() >= 9 && commence_par(charge, "Adobe")) ||
      (m >= 0xF0 && m <= 0xFD) || m < 0xE0;
  if (!garde) return std::nullopt;
  return Octets(segment.begin(), segment.end());
}

// The scans from SOS to the end of the primary picture (its EOI included). Markers between
// scans are walked by their length; application segments and comments among them are left
// out. A file without EOI keeps its data to the end.
Octets scans_sans_metadonnees(Vue d, size_t sos) {
  Octets sortie;
  const size_t n = d.size();
  size_t bloc = sos;  // start of the run being kept
  size_t q = sos;
  while (q < n) {
    if (d[q] != 0xFF || q + 1 >= n) {
      ++q;
      continue;
    }
    const uint8_t m = d[q + 1];
    if (m == 0xFF) {  // fill byte
      ++q;
      continue;
    }
    if (m == 0x00 || autonome(m)) {  // stuffed byte, restart or TEM
      q += 2;
      continue;
    }
    if (m == 0xD9) {  // end of the primary picture
      q += 2;
      ajouter(sortie, d.subspan(bloc, q - bloc));
      return sortie;
    }
    const size_t longueur = q + 4 <= n ? (size_t{d[q + 2]} << 8 | d[q + 3]) : 0;
    const bool entier = longueur >= 2 && q + 2 + longueur <= n;
    if (application(m) || m == 0xFE) {
      ajouter(sortie, d.subspan(bloc, q - bloc));
      if (!entier) return sortie;  // a cut metadata segment ends the file
      q += 2 + longueur;
      bloc = q;
      continue;
    }
    if (!entier) break;  // the rest is kept as it is
    q += 2 + longueur;
  }
  ajouter(sortie, d.subspan(bloc));
  return sortie;
}

}  // namespace

Octets segment_jpeg(uint8_t marqueur, Vue charge) {
  const size_t taille = std::min<size_t>(charge.size(), 0xFFFF - 2);
  Octets s{0xFF, marqueur, static_cast<uint8_t>((taille + 2) >> 8),
           static_cast<uint8_t>((taille + 2) & 0xFF)};
  s.insert(s.end(), charge.begin(), charge.begin() + static_cast<std::ptrdiff_t>(taille));
  return s;
}

namespace {

// The header segments of a JPEG, up to its first scan, and where that scan (its SOS) starts.
struct EnTeteJpeg {
  std::vector<Segment> segments;
  size_t sos = 0;
};

ResultatV<EnTeteJpeg> segments_en_tete(Vue d) {
  if (d.size() <= 3 || d[0] != 0xFF || d[1] != 0xD8) return echec(jpeg_illisible());
  std::vector<Segment> segments;
  std::optional<size_t> sos;
  size_t p = 2;
  while (p < d.size()) {
    if (d[p] != 0xFF || p + 1 >= d.size()) return echec(jpeg_illisible());
    const uint8_t m = d[p + 1];
    if (m == 0xFF) {
      ++p;
      continue;
    }
    if (d.size() - p < 4) return echec(jpeg_illisible());
    if (m == 0xDA) {
      sos = p;
      break;
    }
    if (autonome(m)) {
      segments.push_back({m, p, 2});
      p += 2;
      continue;
    }
    const size_t longueur = size_t{d[p + 2]} << 8 | d[p + 3];
    if (longueur < 2 || p + 2 + longueur > d.size()) return echec(jpeg_illisible());
    segments.push_back({m, p, longueur + 2});
    p += longueur + 2;
  }
  if (!sos) return echec(jpeg_illisible());
  return EnTeteJpeg{std::move(segments), *sos};
}

// The edit of the picture's comment, the last one asked for; none when it is left as it is.
const options::Modification* commentaire_modifie(const options::OptionsMetadonnees& options) {
  const options::Modification* commentaire = nullptr;
  for (const auto& mod : options.modifications)
    if (mod.groupe == "texte" && mod.cle == "comment") commentaire = &mod;
  return commentaire;
}

// The orientation of the first APP1 segment, the one EXIF block a JPEG reader looks at.
std::optional<uint16_t> orientation_premier_exif(Vue d, const std::vector<Segment>& segments) {
  std::optional<uint16_t> orientation;
  for (const auto& s : segments)
    if (s.marqueur == 0xE1) {
      orientation = orientation_exif(d.subspan(s.debut, s.longueur));
      break;
    }
  return orientation;
}

// SOI and the header segments kept; `insertion` is set after the last application segment,
// where the added segments go.
Octets segments_gardes(Vue d, const std::vector<Segment>& segments,
                       const options::OptionsMetadonnees& options,
                       const options::Modification* commentaire, size_t& insertion) {
  Octets sortie{0xFF, 0xD8};
  insertion = 2;
  for (const auto& s : segments) {
    const Vue octets = d.subspan(s.debut, s.longueur);
    if (options.tout_retirer) {
      auto garde = segment_garde(octets);
      if (!garde) continue;
      ajouter(sortie, *garde);
    } else {
      if (s.marqueur == 0xFE && commentaire) continue;
      ajouter(sortie, octets);
    }
    if (application(s.marqueur)) insertion = sortie.size();
  }
  return sortie;
}

// The segments written here: the orientation kept when everything else goes, and the comment.
Octets segments_ajoutes(std::optional<uint16_t> orientation,
                        const options::Modification* commentaire) {
  Octets ajoutes;
  if (orientation && *orientation != 1) ajouter(ajoutes, segment_orientation(*orientation));
  if (commentaire && commentaire->valeur) {
    const auto& texte = *commentaire->valeur;
    const auto* debut = reinterpret_cast<const uint8_t*>(texte.data());
    ajouter(ajoutes, segment_jpeg(0xFE, Vue(debut, std::min(texte.size(), longueur_commentaire))));
  }
  return ajoutes;
}

}  // namespace

ResultatV<Octets> jpeg_nettoye(Vue d, const options::OptionsMetadonnees& options) {
  const auto en_tete = ESSAYER(segments_en_tete(d));
  const options::Modification* commentaire = commentaire_modifie(options);

  std::optional<uint16_t> orientation;
  if (options.tout_retirer) orientation = orientation_premier_exif(d, en_tete.segments);

  size_t insertion = 2;
  Octets sortie = segments_gardes(d, en_tete.segments, options, commentaire, insertion);
  const Octets ajoutes = segments_ajoutes(orientation, commentaire);
  sortie.insert(sortie.begin() + static_cast<std::ptrdiff_t>(insertion), ajoutes.begin(),
                ajoutes.end());
  if (options.tout_retirer)
    ajouter(sortie, scans_sans_metadonnees(d, en_tete.sos));
  else
    ajouter(sortie, d.subspan(en_tete.sos));
  return sortie;
}

ResultatV<Octets> webp_nettoye(Vue d, const options::OptionsMetadonnees& options) {
  if (d.size() < 12 || !commence_par(d, "RIFF") || !commence_par(d.subspan(8), "WEBP"))
    return echec(webp_illisible());
  Octets corps;
  size_t p = 12;
  while (d.size() - p >= 8) {
    const Vue code = d.subspan(p, 4);
    const uint64_t taille = lire32(d.data() + p + 4, false);
    const size_t fin = static_cast<size_t>(
        std::min<uint64_t>(p + 8 + taille + (taille % 2), d.size()));
    // ImageMagick 6 writes its XMP chunk as "XMP\0": no reader lists it, yet it holds it all.
    const bool metadonnee = commence_par(code, "EXIF") || commence_par(code, "XMP ") ||
                            commence_par(code, std::string_view("XMP\0", 4));
    if (!(options.tout_retirer && metadonnee)) {
      const size_t debut = corps.size();
      ajouter(corps, d.subspan(p, fin - p));
      if (options.tout_retirer && commence_par(code, "VP8X") && fin - p > 8)
        corps[debut + 8] &= 0xF3;
    }
    p = fin;
  }
  const uint32_t taille_riff = static_cast<uint32_t>(corps.size() + 4);
  Octets sortie{'R', 'I', 'F', 'F', static_cast<uint8_t>(taille_riff),
                static_cast<uint8_t>(taille_riff >> 8), static_cast<uint8_t>(taille_riff >> 16),
                static_cast<uint8_t>(taille_riff >> 24), 'W', 'E', 'B', 'P'};
  ajouter(sortie, corps);
  return sortie;
}

ResultatVide nettoyer_jpeg(const std::filesystem::path& entree, const std::filesystem::path& sortie,
                           const options::OptionsMetadonnees& options) {
  const auto octets = ESSAYER(lire_tout(entree));
  return ecrire_fichier(sortie, ESSAYER(jpeg_nettoye(octets, options)));
}

ResultatVide nettoyer_webp(const std::filesystem::path& entree, const std::filesystem::path& sortie,
                           const options::OptionsMetadonnees& options) {
  const auto octets = ESSAYER(lire_tout(entree));
  return ecrire_fichier(sortie, ESSAYER(webp_nettoye(octets, options)));
}

}  // namespace vireol::metadonnees
