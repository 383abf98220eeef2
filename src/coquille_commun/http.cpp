/*
 * Turns request text into values by string work alone: a path's ending into a content type, a
 * range header and a size into inclusive byte bounds, a local path into a URL and the reverse. The
 * functions change no shared state, so they can be called in any order. Text they cannot read
 * leads to a fallback value: a default type, the whole file or an empty result.
 */
#include "coquille_commun/http.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

namespace vireol {

namespace {

std::string minuscules(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

std::string_view sans_blancs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> nombre(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  // For an unsigned value from_chars takes no sign and no leading space, and it reports overflow;
  // the end check then refuses trailing text such as "12x".
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string type_contenu(std::string_view chemin) {
  static const std::pair<std::string_view, std::string_view> TYPES[] = {
      {"html", "text/html"},        {"htm", "text/html"},         {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},          {"json", "application/json"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},         {"webp", "image/webp"},
      {"avif", "image/avif"},       {"bmp", "image/bmp"},         {"ico", "image/x-icon"},
      {"tif", "image/tiff"},        {"tiff", "image/tiff"},       {"heic", "image/heic"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},      {"ttf", "font/ttf"},
      {"otf", "font/otf"},          {"mp4", "video/mp4"},         {"m4v", "video/mp4"},
      {"webm", "video/webm"},       {"mkv", "video/x-matroska"},  {"mov", "video/quicktime"},
      {"ogv", "video/ogg"},         {"avi", "video/x-msvideo"},   {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},         {"aac", "audio/aac"},         {"wav", "audio/wav"},
      {"flac", "audio/flac"},       {"ogg", "audio/ogg"},         {"oga", "audio/ogg"},
      {"opus", "audio/ogg"},        {"pdf", "application/pdf"},   {"txt", "text/plain"},
      {"vtt", "text/vtt"},          {"srt", "text/plain"},        {"md", "text/plain"},
  };
  // Only the last segment counts, so the dot of "/a.b/c" is not taken for an extension.
  auto nom = chemin.substr(chemin.find_last_of('/') == std::string_view::npos
                               ? 0
                               : chemin.find_last_of('/') + 1);
  auto point = nom.find_last_of('.');
  if (point != std::string_view::npos) {
    auto ext = minuscules(nom.substr(point + 1));
    for (const auto& [e, t] : TYPES)
      if (e == ext) return std::string(t);
  }
  return "application/octet-stream";
}

PlageOctets analyser_plage(std::optional<std::string_view> entete, std::uint64_t taille) {
  PlageOctets entier;
  if (!entete) return entier;
  auto v = sans_blancs(*entete);
  constexpr std::string_view prefixe = "bytes=";
  if (v.size() < prefixe.size() || minuscules(v.substr(0, prefixe.size())) != prefixe) return entier;
  v = sans_blancs(v.substr(prefixe.size()));
  if (v.find(',') != std::string_view::npos) return entier;
  auto tiret = v.find('-');
  if (tiret == std::string_view::npos) return entier;
  auto gauche = sans_blancs(v.substr(0, tiret));
  auto droite = sans_blancs(v.substr(tiret + 1));
  PlageOctets r;
  r.genre = PlageOctets::Genre::Partielle;
  if (gauche.empty()) {
    // Suffix form: "-500" of 1200 bytes gives 700 to 1199, and "-5000" is cut to 0 to 1199. A lone
    // "-" has no number and serves the whole file.
    auto n = nombre(droite);
    if (!n) return entier;
    // An empty file must leave here, or taille - 1 below would wrap round.
    if (*n == 0 || taille == 0) return {PlageOctets::Genre::Insatisfiable, 0, 0};
    r.debut = taille - std::min(*n, taille);
    r.fin = taille - 1;
    return r;
  }
  auto debut = nombre(gauche);
  if (!debut) return entier;
  std::optional<std::uint64_t> fin;
  if (!droite.empty()) {
    fin = nombre(droite);
    // A reversed range such as "5-2" counts as malformed, and is judged before the size.
    if (!fin || *fin < *debut) return entier;
  }
  // This also catches a taille of 0, since no start is below it, which keeps the subtraction below
  // from wrapping.
  if (*debut >= taille) return {PlageOctets::Genre::Insatisfiable, 0, 0};
  r.debut = *debut;
  // For 1200 bytes, "1000-5000" and "1000-" both end at 1199.
  r.fin = fin ? std::min(*fin, taille - 1) : taille - 1;
  return r;
}

std::string url_fichier(std::string_view chemin) {
  return "fichier://localhost" + encoder_pourcent(chemin, "/");
}

std::optional<std::string> chemin_de_url_fichier(std::string_view chemin_url) {
  auto chemin = decoder_pourcent(chemin_url);
  // Tested after decoding, so a leading "%2F" counts as the slash.
  if (!chemin || chemin->empty() || chemin->front() != '/') return std::nullopt;
  return chemin;
}

}  // namespace vireol
