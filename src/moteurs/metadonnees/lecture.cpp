/*
 * Gathers the metadata of a media file, a PDF or a picture into groups of labelled fields, each
 * field marked editable or not. The extension picks the reader: ffprobe for sound and video, qpdf
 * for PDFs, ImageMagick helped by ExifTool for pictures. A picture is described by ImageMagick
 * first; ExifTool runs next, before the properties are sorted, because its success decides whether
 * ImageMagick's own EXIF fields are dropped. The readers add their groups freely in display order
 * and remove the empty ones last, so a file with nothing to show gives an empty list, not an
 * error.
 */
#include "moteurs/metadonnees/lecture.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "binaires/localiser.hpp"
#include "binaires/valeurs_processus.hpp"
#include "catalogue/catalogue.hpp"
#include "commun/refus.hpp"
#include "commun/utf8.hpp"
#include "moteurs/images/conversion.hpp"
#include "moteurs/media/commun.hpp"
#include "moteurs/metadonnees/pdf.hpp"
#include "nommage/chemins.hpp"
#include "nommage/travail.hpp"

namespace vireol::metadonnees {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Keys must be in lower case, since libelle_cle lowers the key it looks up before comparing. The
// size must follow the number of entries: a larger one would leave pairs with an empty key at the
// end, which an empty lookup would match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 28> libelles{{
    {"date", "Date"},
    {"disc", "Disque"},
    {"title", "Titre"},
    {"album", "Album"},
    {"genre", "Genre"},
    {"track", "Piste"},
    {"artist", "Artiste"},
    {"author", "Auteur"},
    {"comment", "Commentaire"},
    {"encoder", "Encodeur"},
    {"subject", "Sujet"},
    {"creator", "Créateur"},
    {"moddate", "Date de modification"},
    {"composer", "Compositeur"},
    {"language", "Langue"},
    {"keywords", "Mots-clés"},
    {"producer", "Producteur"},
    {"copyright", "Copyright"},
    {"publisher", "Éditeur"},
    {"encoded_by", "Encodé par"},
    {"description", "Description"},
    {"major_brand", "Marque principale"},
    {"album_artist", "Artiste de l'album"},
    {"handler_name", "Gestionnaire"},
    {"creationdate", "Date de création"},
    {"creation_time", "Date"},
    {"minor_version", "Version mineure"},
    {"compatible_brands", "Marques compatibles"},
}};

// The EXIF fields always offered for editing when ExifTool could read the picture.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> champs_exif_modifiables{{
    {"XPTitle", "Titre"},
    {"ImageDescription", "Description"},
    {"Artist", "Auteur"},
    {"Copyright", "Copyright"},
    {"DateTimeOriginal", "Date de prise de vue"},
}};

// ImageMagick's names for EXIF orientations 2 to 8, in that order. TopLeft, the upright position,
// has no entry, so it produces no field; a name absent from the table is passed over in the same
// way.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> orientations{{
    {"TopRight", "Miroir horizontal"},
    {"BottomRight", "Rotation de 180°"},
    {"BottomLeft", "Miroir vertical"},
    {"LeftTop", "Miroir et rotation de 90°"},
    {"RightTop", "Rotation de 90°"},
    {"RightBottom", "Miroir et rotation de 270°"},
    {"LeftBottom", "Rotation de 270°"},
}};

// ASCII only: the bytes of a multi-byte UTF-8 character lie above 0x7F and pass through unchanged,
// so the text stays valid.
std::string minuscules(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string majuscules(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// The next code point of valid UTF-8 text and its length in bytes (a stray byte alone).
std::pair<char32_t, size_t> point_suivant(std::string_view s, size_t i) {
  // Unsigned, because a plain char may be signed: 0xC3 would then be negative and pass for ASCII.
  const auto o = static_cast<unsigned char>(s[i]);
  // The first byte gives the length; a continuation byte (0x80 to 0xBF) met here counts as a
  // single byte.
  size_t n = o < 0x80 ? 1 : o >= 0xF0 ? 4 : o >= 0xE0 ? 3 : o >= 0xC0 ? 2 : 1;
  // A sequence cut off by the end of the text falls back to one byte, so nothing past the end is
  // read and the caller still advances.
  if (i + n > s.size()) n = 1;
  if (n == 1) return {o, 1};
  // Keeps the payload bits of the first byte, then adds six bits per following byte. "É" is C3 89:
  // n is 2, the mask 0x1F leaves 3, and 3 << 6 | 9 gives 0xC9.
  char32_t c = o & (0xFF >> (n + 1));
  for (size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {c, n};
}

// Unicode letter case through the C library's UTF-8 tables (ASCII when they are missing).
locale_t locale_utf8() {
  // Created once, on first use, and kept for the life of the process. A separate locale object
  // leaves the global locale alone, which setlocale would change for every thread.
  static const locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return l;
}
bool majuscule(char32_t c) {
  if (auto l = locale_utf8()) return iswupper_l(static_cast<wint_t>(c), l);
  return c >= 'A' && c <= 'Z';
}
bool minuscule(char32_t c) {
  if (auto l = locale_utf8()) return iswlower_l(static_cast<wint_t>(c), l);
  return c >= 'a' && c <= 'z';
}

// A string is taken without the quotes dump would add; other values keep their JSON text, so the
// number 200 becomes "200".
std::string texte_json(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Null when `o` is not an object or lacks the key, so lookups need no prior type check. The
// pointer leads into `o` and is valid only while `o` lives unchanged.
const json* membre(const json& o, std::string_view cle) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(cle);
  return it == o.end() ? nullptr : &*it;
}

// The fields of a tags object of FFprobe, in byte order of the keys.
std::vector<ChampMetadonnees> champs_tags(const json* tags) {
  std::vector<ChampMetadonnees> champs;
  if (!tags || !tags->is_object()) return champs;
  // A value that is not a string keeps its key but shows as empty text.
  for (const auto& [cle, v] : tags->items())
    champs.push_back({cle, libelle_cle(cle), v.is_string() ? v.get<std::string>() : std::string(),
                      !cle_technique(cle)});
  return champs;
}

// A missing or unknown codec_type, such as an attachment's, falls under "données".
std::string genre_piste(const json& flux) {
  const json* type = membre(flux, "codec_type");
  const std::string t = type && type->is_string() ? type->get<std::string>() : "";
  if (t == "audio") return "audio";
  if (t == "video") return "vidéo";
  if (t == "subtitle") return "sous-titres";
  return "données";
}

// What ExifTool reads of a picture: its first object, or none. ExifTool takes its file names as
// text: a picture whose path is not is read through a copy in a work folder, named as text.
std::optional<json> donnees_exiftool(NumeroTache tache, const fs::path& fichier,
                                     const ProgrammesMetadonnees& p) {
  // An absolute path also keeps a file name that begins with a dash from being read as an option.
  auto texte = chemin_texte(fs::absolute(fichier));
  // Declared outside the branch so that the work folder object is still alive when ExifTool opens
  // the copy.
  std::optional<DossierTravail> atelier;
  if (!texte) {
    auto dossier = creer_dossier_travail();
    if (!dossier) return std::nullopt;
    atelier.emplace(std::move(dossier).valeur());
    const fs::path copie =
        atelier->chemin() / ("image." + extension_de(fichier.string()).value_or("bin"));
    std::error_code ec;
    fs::copy_file(fichier, copie, ec);
    if (ec) return std::nullopt;
    texte = chemin_texte(copie);
    if (!texte) return std::nullopt;
  }
  // "-EXIF:All" limits the answer to EXIF tags. The path appears twice, as the argument and among
  // the reads declared for the process; the two must name the same file.
  auto capture =
      p.exiftool(tache, {"-j", "-EXIF:All", texte.valeur()}, Portee{.lectures = {texte.valeur()}});
  if (!capture) return std::nullopt;
  try {
    auto sortie = json::parse(capture.valeur().sortie_standard);
    if (sortie.is_array() && !sortie.empty() && sortie[0].is_object()) return sortie[0];
    // Valid JSON without a usable object counts as a successful reading with no tags: the caller
    // still offers its editable fields. Returning none would bring back ImageMagick's read-only
    // EXIF fields instead.
    return json::object();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::vector<GroupeMetadonnees> sans_groupes_vides(std::vector<GroupeMetadonnees> groupes) {
  std::erase_if(groupes, [](const GroupeMetadonnees& g) { return g.champs.empty(); });
  return groupes;
}

}  // namespace

// "TITLE" and "title" both give "Titre". A key outside the table is passed on with its original
// case, which etiquette_cle needs to find the word breaks.
std::string libelle_cle(std::string_view cle) {
  const auto bas = minuscules(cle);
  for (const auto& [k, libelle] : libelles)
    if (k == bas) return std::string(libelle);
  return etiquette_cle(cle);
}

// Splits a key into words at underscores and where a lower-case letter meets an upper-case one:
// "DateTimeOriginal" gives "Date Time Original" and "encoded_by" gives "encoded by". A run of
// capitals is not split, so "XPTitle" stays whole.
std::string etiquette_cle(std::string_view cle) {
  std::string r;
  bool precedente_minuscule = false;
  for (size_t i = 0; i < cle.size();) {
    const auto [c, n] = point_suivant(cle, i);
    if (c == '_') {
      r += ' ';
    } else {
      if (precedente_minuscule && majuscule(c)) r += ' ';
      r.append(cle.substr(i, n));
    }
    // An underscore is not lower case, so a capital right after it does not get a second space.
    precedente_minuscule = minuscule(c);
    i += n;
  }
  return r;
}

// Keys that describe the container or the encoding rather than the work; champs_tags shows them
// but marks them as not editable. The prefix test covers the whole family of statistics tags,
// "_STATISTICS_TAGS" among them.
bool cle_technique(std::string_view cle) {
  const auto bas = minuscules(cle);
  return bas == "encoder" || bas == "duration" || bas == "major_brand" || bas == "minor_version" ||
         bas == "compatible_brands" || bas.starts_with("_statistics");
}

// The extension alone decides; the file is not opened. The formats named here are tested before
// the catalogue's families, so they keep their own kind whatever family they belong to.
ResultatV<GenreMetadonnees> genre_metadonnees(const fs::path& fichier) {
  const auto ext = extension_de(fichier.string());
  if (ext == "jpg") return GenreMetadonnees::Jpeg;
  if (ext == "webp") return GenreMetadonnees::Webp;
  if (ext == "pdf") return GenreMetadonnees::Pdf;
  if (ext == "gif") return GenreMetadonnees::Image;
  if (ext) {
    const auto famille = famille_de(*ext);
    if (famille == "images") return GenreMetadonnees::Image;
    if (famille == "audio_video") return GenreMetadonnees::Media;
  }
  return echec(Erreur::non_pris_en_charge("métadonnées " + ext.value_or("")));
}

// Works on ffprobe's text alone. Text that is not JSON gives an empty list, which the caller
// cannot tell from a file without tags.
std::vector<GroupeMetadonnees> groupes_ffprobe(std::string_view texte) {
  json d;
  try {
    d = json::parse(texte);
  } catch (const json::exception&) {
    return {};
  }
  std::vector<GroupeMetadonnees> groupes;
  const json* format = membre(d, "format");
  groupes.push_back(
      {"fichier", "Fichier", champs_tags(format ? membre(*format, "tags") : nullptr)});
  // The key counts from 0 and the title from 1: the first stream, if audio, is "piste:0" and
  // "Piste 1 (audio)". The number is the position in the array, fixed before empty groups are
  // removed, so a track without tags leaves a gap instead of shifting the next ones.
  if (const json* flux = membre(d, "streams"); flux && flux->is_array())
    for (size_t i = 0; i < flux->size(); ++i)
      groupes.push_back({"piste:" + std::to_string(i),
                         "Piste " + std::to_string(i + 1) + " (" + genre_piste((*flux)[i]) + ")",
                         champs_tags(membre((*flux)[i], "tags"))});
  if (const json* chapitres = membre(d, "chapters"); chapitres && chapitres->is_array())
    for (size_t i = 0; i < chapitres->size(); ++i)
      groupes.push_back({"chapitre:" + std::to_string(i), "Chapitre " + std::to_string(i + 1),
                         champs_tags(membre((*chapitres)[i], "tags"))});
  return sans_groupes_vides(std::move(groupes));
}

ResultatV<std::vector<GroupeMetadonnees>> lire_metadonnees_media(NumeroTache tache,
                                                                 const fs::path& fichier,
                                                                 const ProgrammesMetadonnees& p) {
  // codec_type is requested beside the tags because genre_piste needs it for the track titles.
  auto capture =
      ESSAYER(p.lancer(tache, "ffprobe",
                       {"-v", "error", "-show_entries",
                        "format_tags:stream=index,codec_type:stream_tags:chapter=id:chapter_tags",
                        "-of", "json", entree_ffmpeg(fichier)},
                       Portee{.lectures = {sortie_ffmpeg(fichier)}}));
  return groupes_ffprobe(capture.sortie_standard);
}

ResultatV<std::vector<GroupeMetadonnees>> lire_metadonnees_pdf(NumeroTache tache,
                                                               const fs::path& fichier) {
  const auto lecture = ESSAYER(lire_pdf_qpdf(tache, fichier));
  GroupeMetadonnees document{"document", "Document", {}};
  for (const auto& [cle, v] : lecture.info) {
    // PDF names come with their slash: "/Title" becomes "Title", labelled "Titre". A key made of
    // slashes alone gives an empty name.
    const auto debut = cle.find_first_not_of('/');
    const std::string nom = debut == std::string::npos ? std::string() : cle.substr(debut);
    document.champs.push_back({nom, libelle_cle(nom), texte_valeur_qpdf(v), true});
  }
  std::vector<GroupeMetadonnees> groupes{std::move(document)};
  // Only the presence of the XMP stream is reported, as one read-only field; its content is not
  // listed.
  if (lecture.xmp)
    groupes.push_back({"xmp", "XMP", {{"Metadata", "Metadata", "flux XMP présent", false}}});
  return sans_groupes_vides(std::move(groupes));
}

namespace {

// ImageMagick writes text properties into its JSON byte for byte, and PNG text chunks and IPTC
// hold Latin-1 unless they say otherwise: a byte that starts no valid UTF-8 sequence is read as
// Latin-1.
std::string utf8_ou_latin1(std::string octets) {
  if (est_utf8(octets)) return octets;
  std::string t;
  t.reserve(octets.size() + octets.size() / 8);
  const std::string_view o = octets;
  // Sequences are judged one by one, so a text mixing both encodings is repaired only where
  // needed: in "caf\xE9 é", the lone E9 is converted and the final "é", already C3 A9, is copied.
  for (size_t i = 0; i < o.size();) {
    const unsigned char c = static_cast<unsigned char>(o[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n != 0 && i + n <= o.size() && est_utf8(o.substr(i, n))) {
      t.append(o.substr(i, n));
      i += n;
      continue;
    }
    // Latin-1 byte values equal their code points, so two UTF-8 bytes suffice: E9 gives C0 | 3 =
    // C3, then 80 | 29 = A9.
    t += char(0xC0 | (c >> 6));
    t += char(0x80 | (c & 0x3F));
    ++i;
  }
  return t;
}

// ImageMagick's description of the first frame (the "image" member of its JSON), read through
// a link of a plain name when ImageMagick would read the file's name as a pattern.
ResultatV<json> description_magick(NumeroTache tache, const fs::path& fichier,
                                   const ProgrammesMetadonnees& p) {
  // Held until the function returns, because the link, if one was made, must exist while
  // ImageMagick runs.
  const auto lue = ESSAYER(source_magick(fichier));
  // "[0]" keeps an animation or a multi-page file to its first frame; "json:-" sends the
  // description to standard output.
  auto capture = ESSAYER(p.lancer(tache, "magick", {chemin_magick(lue.chemin()) + "[0]", "json:-"},
                                  Portee{.lectures = {fs::absolute(lue.chemin())}}));
  json sortie;
  try {
    // The repair must come before parsing: the JSON parser rejects strings that are not valid
    // UTF-8, and one Latin-1 comment would lose the whole description.
    sortie = json::parse(utf8_ou_latin1(std::move(capture.sortie_standard)));
  } catch (const json::exception&) {
    return echec(
        Erreur::io(nom_pour_refus(fichier) + " : ImageMagick a rendu une description illisible"));
  }
  json description = json::object();
  if (sortie.is_array() && !sortie.empty())
    if (const json* image = membre(sortie[0], "image")) description = *image;
  return description;
}

// ExifTool's tags, after the fields always offered for editing; none when ExifTool is not used
// for this kind of picture or could not read it.
std::optional<std::vector<ChampMetadonnees>> champs_exiftool(NumeroTache tache,
                                                             const fs::path& fichier,
                                                             const std::string& ext,
                                                             const ProgrammesMetadonnees& p) {
  std::optional<std::vector<ChampMetadonnees>> liste_exiftool;
  // For other extensions, such as gif, the result is none and ranger_proprietes shows
  // ImageMagick's EXIF properties, read-only.
  static const std::array<std::string_view, 6> avec_exiftool{"jpg",  "png",  "tiff",
                                                             "webp", "heic", "avif"};
  // An empty function in `p` means the real lookup; the same holds for `ecrivables` below.
  const bool present = p.present ? p.present("exiftool") : binaire_present("exiftool");
  if (std::find(avec_exiftool.begin(), avec_exiftool.end(), ext) != avec_exiftool.end() &&
      present) {
    if (auto donnees = donnees_exiftool(tache, fichier, p)) {
      const auto& ecrivables = p.ecrivables ? p.ecrivables() : balises_exif_ecrivables(tache);
      // The editable fields go in first with empty values, so they keep a fixed place whether or
      // not the picture has them. A tag read later fills its entry: Artist sets the third one,
      // while Model is appended.
      std::vector<ChampMetadonnees> liste;
      for (const auto& [balise, libelle] : champs_exif_modifiables)
        liste.push_back({"exif:" + std::string(balise), std::string(libelle), "", true});
      for (const auto& [balise, v] : donnees->items()) {
        // SourceFile is the path ExifTool echoes, not a tag. Orientation is already shown in words
        // by ajouter_orientation and would appear twice.
        if (balise == "SourceFile" || balise == "Orientation") continue;
        const std::string cle = "exif:" + balise;
        const std::string valeur = texte_json(v);
        auto it = std::find_if(liste.begin(), liste.end(),
                               [&](const ChampMetadonnees& c) { return c.cle == cle; });
        if (it != liste.end()) {
          it->valeur = valeur;
          continue;
        }
        // ExifTool replaces binary values with a placeholder text; making such a field editable
        // would let that text be written over the real data.
        const bool ecrivable =
            std::find(ecrivables.begin(), ecrivables.end(), balise) != ecrivables.end();
        liste.push_back(
            {cle, etiquette_cle(balise), valeur, ecrivable && !valeur.starts_with("(Binary data")});
      }
      liste_exiftool = std::move(liste);
    }
  }
  return liste_exiftool;
}

// The orientation ImageMagick read, in words, when the picture is not upright.
void ajouter_orientation(const json& description, GroupeMetadonnees& exif) {
  if (const json* o = membre(description, "orientation"); o && o->is_string())
    for (const auto& [nom, libelle] : orientations)
      if (nom == o->get<std::string>())
        exif.champs.push_back({"exif:Orientation", "Orientation", std::string(libelle), false});
}

// ImageMagick's properties, each in its group: EXIF fields (unless ExifTool read them), the
// notes of a format ("png:…") with the file, and the text fields.
void ranger_proprietes(const json& description, const std::string& ext,
                       const std::optional<std::vector<ChampMetadonnees>>& liste_exiftool,
                       GroupeMetadonnees& exif, GroupeMetadonnees& texte,
                       GroupeMetadonnees& fichier_groupe) {
  if (const json* proprietes = membre(description, "properties");
      proprietes && proprietes->is_object()) {
    // The order of the tests matters: "exif:" names also contain a colon and would otherwise land
    // in the file group. They are skipped even when ExifTool's list replaces them.
    for (const auto& [nom, v] : proprietes->items()) {
      const std::string valeur = v.is_string() ? v.get<std::string>() : std::string();
      // Values ImageMagick supplies itself, such as its digest of the pixels, are not metadata to
      // show.
      if (nom.starts_with("date:") || nom == "signature") continue;
      if (nom.starts_with("exif:")) {
        if (!liste_exiftool)
          exif.champs.push_back({nom, etiquette_cle(nom.substr(5)), valeur, false});
        continue;
      }
      // "png:IHDR.color_type" is labelled "PNG IHDR.color type".
      if (const auto deux_points = nom.find(':'); deux_points != std::string::npos) {
        fichier_groupe.champs.push_back({nom,
                                         majuscules(nom.substr(0, deux_points)) + " " +
                                             etiquette_cle(nom.substr(deux_points + 1)),
                                         valeur, false});
        continue;
      }
      // Every text field of a PNG can be edited, but only the comment of a JPEG or TIFF. For a
      // JPEG, this group and key are the ones jpeg_nettoye looks for in the modifications.
      const bool modifiable = ext == "png" || ((ext == "jpg" || ext == "tiff") && nom == "comment");
      texte.champs.push_back({nom, libelle_cle(nom), valeur, modifiable});
    }
  }
}

// The profiles the picture holds, by their size.
void ajouter_profils(const json& description, GroupeMetadonnees& profils) {
  if (const json* profs = membre(description, "profiles"); profs && profs->is_object()) {
    for (const auto& [nom, v] : profs->items()) {
      const json* longueur = membre(v, "length");
      // A missing length, or one that is not an unsigned number, shows as 0 rather than hiding the
      // profile.
      const uint64_t octets =
          longueur && longueur->is_number_unsigned() ? longueur->get<uint64_t>() : 0;
      profils.champs.push_back(
          {"profil:" + nom, majuscules(nom), std::to_string(octets) + " octets", false});
    }
  }
}

}  // namespace

// Gives the raw names, including the "date:", "signature" and "exif:" ones that
// lire_metadonnees_image filters or moves.
ResultatV<std::vector<std::string>> proprietes_image(NumeroTache tache, const fs::path& fichier,
                                                     const ProgrammesMetadonnees& p) {
  const json description = ESSAYER(description_magick(tache, fichier, p));
  std::vector<std::string> noms;
  if (const json* proprietes = membre(description, "properties");
      proprietes && proprietes->is_object())
    for (const auto& [nom, v] : proprietes->items()) noms.push_back(nom);
  return noms;
}

ResultatV<std::vector<GroupeMetadonnees>> lire_metadonnees_image(NumeroTache tache,
                                                                 const fs::path& fichier,
                                                                 const ProgrammesMetadonnees& p) {
  // A failure here ends the reading, whereas a failure of ExifTool only means fewer editable
  // fields.
  const json description = ESSAYER(description_magick(tache, fichier, p));

  const auto ext = extension_de(fichier.string()).value_or("");

  // ExifTool's tags, after the fields always offered for editing.
  const auto liste_exiftool = champs_exiftool(tache, fichier, ext, p);

  GroupeMetadonnees exif{"exif", "EXIF", {}}, texte{"texte", "Texte", {}},
      profils{"profils", "Profils", {}}, fichier_groupe{"fichier", "Fichier", {}};
  // Added before ExifTool's list, so the orientation heads the EXIF group.
  ajouter_orientation(description, exif);
  ranger_proprietes(description, ext, liste_exiftool, exif, texte, fichier_groupe);
  if (liste_exiftool)
    exif.champs.insert(exif.champs.end(), liste_exiftool->begin(), liste_exiftool->end());

  ajouter_profils(description, profils);
  return sans_groupes_vides(
      {std::move(exif), std::move(texte), std::move(profils), std::move(fichier_groupe)});
}

ResultatV<std::vector<GroupeMetadonnees>> lire_metadonnees(NumeroTache tache,
                                                           const fs::path& fichier) {
  switch (ESSAYER(genre_metadonnees(fichier))) {
    case GenreMetadonnees::Media:
      return lire_metadonnees_media(tache, fichier);
    case GenreMetadonnees::Pdf:
      return lire_metadonnees_pdf(tache, fichier);
    // Jpeg, Webp and Image are read alike. A new kind added to the enumeration would also arrive
    // here without a warning.
    default:
      return lire_metadonnees_image(tache, fichier);
  }
}

}  // namespace vireol::metadonnees
