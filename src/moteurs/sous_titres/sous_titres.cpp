/*
 * Parses subtitle text into timed cues and writes them as SRT, WebVTT or plain text. Reading
 * decodes the bytes, unifies line ends, cuts blocks at empty lines and skips a block whose times
 * cannot be read, rather than failing. Cue lines keep their tags and entities as found; the writer
 * cleans them according to the target. The Unicode helpers expect valid UTF-8, which decoder_texte
 * supplies before any of them runs.
 */
#include "moteurs/sous_titres/sous_titres.hpp"

#include <cerrno>
#include <charconv>

#include "commun/decouper.hpp"
#include "commun/ecrire_utf8.hpp"

namespace vireol {

namespace {

// ------------------------------------------------------------ Unicode text ---

bool espace_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Code point starting at byte i of valid UTF-8, and its length.
char32_t point_a(std::string_view s, size_t i, size_t& longueur) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    longueur = 1;
    return c;
  }
  longueur = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  // The mask keeps the payload bits of the lead byte. For E2 80 89 the length is 3 and the mask
  // 0x0F, leaving 2; the two next bytes add six bits each and give U+2009.
  char32_t cp = c & (0x7F >> longueur);
  for (size_t k = 1; k < longueur && i + k < s.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// Start of the code point that ends just before byte `fin`.
size_t debut_precedent(std::string_view s, size_t fin) {
  // `fin` must be above zero. Continuation bytes (10xxxxxx) are stepped over backwards until a
  // lead byte.
  size_t i = fin - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// Trims whole code points, no-break spaces included. The result is a view into `s`, which must
// outlive it.
std::string_view rogner(std::string_view s) {
  size_t debut = 0, longueur = 0;
  while (debut < s.size() && espace_unicode(point_a(s, debut, longueur))) debut += longueur;
  size_t fin = s.size();
  while (fin > debut) {
    size_t p = debut_precedent(s, fin);
    if (!espace_unicode(point_a(s, p, longueur))) break;
    fin = p;
  }
  return s.substr(debut, fin - debut);
}

// First white-space-separated token.
std::string_view premier_mot(std::string_view s) {
  s = rogner(s);
  size_t i = 0, longueur = 0;
  while (i < s.size() && !espace_unicode(point_a(s, i, longueur))) i += longueur;
  return s.substr(0, i);
}

// Empty parts are kept, and an empty text gives one empty part. `sep` must not be empty, or the
// search would never advance.
std::vector<std::string_view> decouper(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> parties;
  size_t debut = 0;
  while (true) {
    size_t p = s.find(sep, debut);
    if (p == std::string_view::npos) {
      parties.push_back(s.substr(debut));
      return parties;
    }
    parties.push_back(s.substr(debut, p - debut));
    debut = p + sep.size();
  }
}

// Unsigned decimal: digits only, one optional leading "+", no overflow.
std::optional<uint64_t> entier(std::string_view s) {
  // from_chars does not accept a leading "+", so it is taken off first; a second one is refused.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || fin != s.data() + s.size()) return std::nullopt;
  return v;
}

// These two return false on overflow, and `v` then holds the wrapped value, so the caller must
// give it up.
bool multiplier(uint64_t& v, uint64_t facteur) { return !__builtin_mul_overflow(v, facteur, &v); }
bool additionner(uint64_t& v, uint64_t terme) { return !__builtin_add_overflow(v, terme, &v); }

std::string minuscules_ascii(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

// Removes tags (every one, or only those not allowed) and "{\…}" override blocks.
std::string filtrer(std::string_view ligne, bool garder_permises) {
  std::string sortie;
  size_t i = 0;
  while (i < ligne.size()) {
    char c = ligne[i];
    if (c == '<' || c == '{') {
      size_t fin = ligne.find(c == '<' ? '>' : '}', i);
      // Without its closing sign, the rest of the line is kept as plain text.
      if (fin == std::string_view::npos) {
        sortie += ligne.substr(i);
        break;
      }
      auto groupe = ligne.substr(i, fin - i + 1);
      // "{\an8}" goes but "{rire}" stays, as only a backslash marks an override block.
      bool garder = c == '<' ? garder_permises && balise_permise(groupe)
                             : !(groupe.size() >= 2 && groupe[1] == '\\');
      if (garder) sortie += groupe;
      i = fin + 1;
    } else {
      sortie += c;
      ++i;
    }
  }
  return sortie;
}

}  // namespace

std::optional<uint64_t> lire_temps(std::string_view texte) {
  // Only the first token counts, so cue settings after an end time, as in "00:05.000 align:start",
  // are ignored.
  auto jeton = premier_mot(texte);
  if (jeton.empty()) return std::nullopt;
  auto champs = decouper(jeton, ":");
  std::string_view heures = "0", minutes, secondes;
  if (champs.size() == 3) {
    heures = champs[0];
    minutes = champs[1];
    secondes = champs[2];
  } else if (champs.size() == 2) {
    minutes = champs[0];
    secondes = champs[1];
  } else {
    return std::nullopt;
  }
  std::string_view fraction = "0";
  size_t sep = secondes.find_first_of(",.");
  if (sep != std::string_view::npos) {
    fraction = secondes.substr(sep + 1);
    secondes = secondes.substr(0, sep);
  }
  // First three characters of the fraction, padded with zeros.
  std::string trois;
  size_t i = 0, longueur = 0, n = 0;
  // Steps by code point so that no character is cut in two. "5" becomes "500", and "1239" becomes
  // "123", cut and not rounded.
  while (i < fraction.size() && n < 3) {
    point_a(fraction, i, longueur);
    trois += fraction.substr(i, longueur);
    i += longueur;
    ++n;
  }
  for (; n < 3; ++n) trois += '0';

  auto h = entier(heures), m = entier(minutes), s = entier(secondes), f = entier(trois);
  if (!h || !m || !s || !f) return std::nullopt;
  uint64_t total = *h;
  uint64_t sec = *s;
  // 01:02:03,004 gives 1 × 60 + 2 = 62 minutes, then 3720000 + 3000 + 4 = 3723004 ms. Each step is
  // checked for overflow. Minutes and seconds are not held below 60.
  if (!multiplier(total, 60) || !additionner(total, *m) || !multiplier(total, 60000) ||
      !multiplier(sec, 1000) || !additionner(total, sec) || !additionner(total, *f))
    return std::nullopt;
  return total;
}

// The inverse of lire_temps: 3723004 with a comma gives "01:02:03,004". Hours take more than two
// digits when they need them.
std::string formater_temps(uint64_t ms, char separateur) {
  char tampon[64];
  std::snprintf(tampon, sizeof tampon, "%02llu:%02llu:%02llu%c%03llu",
                static_cast<unsigned long long>(ms / 3600000),
                static_cast<unsigned long long>(ms / 60000 % 60),
                static_cast<unsigned long long>(ms / 1000 % 60), separateur,
                static_cast<unsigned long long>(ms % 1000));
  return tampon;
}

bool balise_permise(std::string_view balise) {
  // The whole tag must match, so "<B>" passes but a tag with attributes does not.
  auto b = minuscules_ascii(balise);
  return b == "<b>" || b == "<i>" || b == "<u>" || b == "</b>" || b == "</i>" || b == "</u>";
}

std::string decoder_entites(std::string_view ligne) {
  std::string s(ligne);
  s = remplacer_tout(s, "&lt;", "<");
  s = remplacer_tout(s, "&gt;", ">");
  s = remplacer_tout(s, "&nbsp;", "\u00A0");
  s = remplacer_tout(s, "&lrm;", "\u200E");
  s = remplacer_tout(s, "&rlm;", "\u200F");
  s = remplacer_tout(s, "&amp;", "&");
  return s;
}

std::string nettoyer_balises(std::string_view ligne) { return filtrer(ligne, true); }

std::string echapper_vtt(std::string_view ligne) {
  std::string sortie;
  size_t i = 0;
  while (i < ligne.size()) {
    char c = ligne[i];
    if (c == '&') {
      sortie += "&amp;";
      ++i;
    } else if (c == '<') {
      size_t fin = ligne.find('>', i);
      if (fin != std::string_view::npos && balise_permise(ligne.substr(i, fin - i + 1))) {
        sortie += ligne.substr(i, fin - i + 1);
        i = fin + 1;
      } else {
        // Only this sign is escaped and the scan resumes just after it, so an allowed tag further
        // along is still recognised.
        sortie += "&lt;";
        ++i;
      }
    } else {
      sortie += c;
      ++i;
    }
  }
  return sortie;
}

std::vector<SousTitre> lire_sous_titres(std::string_view octets) {
  std::string texte = decoder_texte(octets);
  // The pair goes first: replacing "\r" alone would turn each "\r\n" into two line ends, and every
  // line would then look like a block of its own.
  texte = remplacer_tout(remplacer_tout(texte, "\r\n", "\n"), "\r", "\n");

  std::vector<SousTitre> cues;
  for (auto bloc : decouper(texte, "\n\n")) {
    auto lignes = decouper(bloc, "\n");
    if (!lignes.empty() && lignes.back().empty()) lignes.pop_back();
    size_t t = 0;
    while (t < lignes.size() && lignes[t].find("-->") == std::string_view::npos) ++t;
    // A block without an arrow, such as the WEBVTT header or a note, is no cue. Lines above the
    // arrow (a number, an identifier) are passed over and not kept.
    if (t == lignes.size()) continue;
    auto fleche = lignes[t].find("-->");
    auto debut = lire_temps(lignes[t].substr(0, fleche));
    auto fin = lire_temps(lignes[t].substr(fleche + 3));
    if (!debut || !fin) continue;
    SousTitre cue{{}, *debut, *fin};
    // Lines of white space alone are left out, as they do not cut blocks on reading but could end
    // the cue in the file written.
    for (size_t k = t + 1; k < lignes.size(); ++k)
      if (!rogner(lignes[k]).empty()) cue.lignes.emplace_back(lignes[k]);
    cues.push_back(std::move(cue));
  }
  return cues;
}

ResultatV<std::string> ecrire_sous_titres(const std::vector<SousTitre>& cues,
                                          std::string_view cible) {
  std::string sortie;
  if (cible == "srt" || cible == "vtt") {
    bool srt = cible == "srt";
    if (!srt) sortie = "WEBVTT\n\n";
    for (size_t n = 0; n < cues.size(); ++n) {
      // Each cue already ends with a line end, so this one makes the empty line between two cues.
      if (n > 0) sortie += '\n';
      if (srt) sortie += std::to_string(n + 1) + "\n";
      sortie += formater_temps(cues[n].debut, srt ? ',' : '.') + " --> " +
                formater_temps(cues[n].fin, srt ? ',' : '.') + "\n";
      // Tags are removed before entities are decoded: "&lt;x&gt;" must come out in SRT as the text
      // "<x>", not be taken for a tag and lost.
      for (const auto& l : cues[n].lignes)
        sortie += (srt ? decoder_entites(nettoyer_balises(l)) : echapper_vtt(nettoyer_balises(l))) +
                  "\n";
    }
  } else if (cible == "txt") {
    // Every tag goes here, even the allowed ones. Trimming comes after decoding, so that a
    // "&nbsp;" at either end is trimmed too.
    for (const auto& cue : cues)
      for (const auto& l : cue.lignes)
        sortie += std::string(rogner(decoder_entites(filtrer(l, false)))) + "\n";
  } else {
    return echec(Erreur::non_pris_en_charge("sous-titres vers " + std::string(cible)));
  }
  return sortie;
}

}  // namespace vireol
