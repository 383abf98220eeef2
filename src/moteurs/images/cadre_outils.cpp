/*
 * Carries an image tool's run from the reserved name to the finished file, and parses the texts
 * such tools receive or print. creer_sortie_image reserves a name, ecrire_sortie supplies a
 * temporary path, and ecrire_image either lets the worker write there or passes its PNG through a
 * second encoder. The measuring functions run magick and hand its output to plain parsers; the
 * colours found that way feed conversion_srgb. No state is kept between calls, and a path inside a
 * work folder is valid only while the function that created the folder is running.
 */
#include "moteurs/images/cadre_outils.hpp"

#include <array>
#include <charconv>
#include <variant>

#include "catalogue/catalogue.hpp"
#include "commun/produit.hpp"
#include "commun/refus.hpp"
#include "commun/utf8.hpp"
#include "moteurs/images/fichiers.hpp"
#include "nommage/noms.hpp"
#include "nommage/sortie.hpp"
#include "nommage/travail.hpp"

namespace vireol {

namespace fs = std::filesystem;

ConvertisseurHeic convertisseur_heic() {
  return [](NumeroTache tache, const fs::path& png) -> ResultatV<std::vector<fs::path>> {
    const fs::path heic = png.parent_path() / "image.heic";
    ESSAYER_VIDE(convertir_image(tache, png, "heic", heic));
    return std::vector<fs::path>{heic};
  };
}

ResultatVide ecrire_image(NumeroTache tache, std::string_view extension,
                          const TravailleurImage& travailleur, const fs::path& destination,
                          const ConvertisseurHeic& heic) {
  // Other formats need no intermediate: the worker writes straight to the destination.
  if (extension != "heic" && extension != "avif") return travailleur(destination);
  // This local owns the folder, so it has to outlive the encoding and the move onto the
  // destination.
  auto dossier = ESSAYER(creer_dossier_travail());
  const fs::path png = dossier.chemin() / "image.png";
  ESSAYER_VIDE(travailleur(png));
  // The encoders read ImageMagick's own picture, nothing it left in its place.
  ESSAYER_VIDE(verifier_intermediaire(png, Refus::ImageProduite));
  if (extension == "avif") {
    // libheif's encoder keeps the alpha channel that ImageMagick 6 drops.
    const fs::path avif = dossier.chemin() / "image.avif";
    ESSAYER_VIDE(convertir_image(tache, png, "avif", avif));
    return placer_produit(avif)(destination);
  }
  auto produits = ESSAYER(heic(tache, png));
  // A converter that reports success without naming a file is treated as having no HEIC support.
  if (produits.empty()) return echec(Erreur::non_pris_en_charge("écriture HEIC"));
  std::error_code ec;
  // A converter may have written the destination itself, and then there is nothing to move. If the
  // destination does not exist yet, equivalent sets the error code and returns false, so the move
  // below takes place.
  if (fs::equivalent(produits.front(), destination, ec)) return {};
  return placer_produit(produits.front())(destination);
}

ResultatV<fs::path> creer_sortie_image(ContexteTache& tache, const fs::path& entree,
                                       IdOutil id_outil, std::string_view extension,
                                       const TravailleurImage& travailleur,
                                       const ConvertisseurHeic& heic) {
  fs::path reserve = ESSAYER(nom_libre(nom_sortie(entree, id_outil, extension), false));
  const std::string ext(extension);
  // The worker sees the temporary path, not the reserved one, so a run that fails halfway leaves
  // no partial picture under the final name.
  ESSAYER_VIDE(ecrire_sortie(tache, reserve, [&](const fs::path& temporaire) {
    return ecrire_image(tache.id(), ext, travailleur, temporaire, heic);
  }));
  return reserve;
}

ResultatV<fs::path> creer_sortie_directe(ContexteTache& tache, const fs::path& entree,
                                         IdOutil id_outil, std::string_view extension,
                                         const TravailleurImage& travailleur) {
  fs::path reserve = ESSAYER(nom_libre(nom_sortie(entree, id_outil, extension), false));
  ESSAYER_VIDE(ecrire_sortie(tache, reserve, travailleur));
  return reserve;
}

Erreur expliquer_echec_image(NumeroTache tache, const std::vector<fs::path>& entrees, Erreur erreur,
                             const LanceurProgramme& lancer) {
  // Only a failed program can be explained by its inputs; an error of another kind goes back
  // unchanged.
  const auto* e = std::get_if<Erreur::Echec>(&erreur.genre);
  if (!e) return erreur;
  // libheif's decoder reads nothing but the input.
  if (e->outil == "heif-convert" && !entrees.empty())
    return refus_sur_echec(erreur, Refus::ImageIllisible, entrees.front());
  if (e->outil != "magick") return erreur;
  // Pictures ImageMagick decodes whole are not the cause: its own words stay. A picture is
  // decoded, not only its header read (a cut PNG or TIFF has a readable header), and read as the
  // engines read it: what a HEIC's decoder or the SVG renderer says names the file; a drawing
  // they made that ImageMagick cannot read is what they produced.
  for (const auto& entree : entrees) {
    // The checks go from presence to completeness to a full decode, and the first input that fails
    // one of them decides the error. Later inputs are then not examined.
    if (auto present = exiger_present(entree); !present.ok()) return present.erreur();
    if (auto entiere = exiger_image_entiere(entree); !entiere.ok()) return entiere.erreur();
    const auto lue = image_magick(tache, entree, lancer);
    if (!lue.ok()) return lue.erreur();
    const fs::path& image = lue.valeur().chemin();
    // "null:" makes ImageMagick decode the pixels and discard them, so no output is declared in
    // the scope of the run.
    if (lancer(tache, "magick", {premiere_image_magick(image), "null:"}, portee_magick({image}))
            .ok())
      continue;
    const std::string cle = extension_de(entree.native()).value_or("");
    // For these formats magick was given a drawing made from the input, so its failure is blamed
    // on that drawing rather than on the user's file.
    return refus_sur_echec(erreur,
                           decode_par_libheif(cle) || cle == "svg" ? Refus::ImageProduite
                                                                   : Refus::ImageIllisible,
                           entree);
  }
  return erreur;
}

std::string premiere_image_magick(const fs::path& chemin) { return chemin_magick(chemin) + "[0]"; }

ResultatVide lancer_magick(NumeroTache tache, const std::vector<std::string>& arguments,
                           const Portee& portee, const LanceurProgramme& lancer) {
  // The captured output is dropped: callers of this function learn only whether the run succeeded.
  ESSAYER_VIDE(lancer(tache, "magick", arguments, portee));
  return {};
}

ResultatV<DimensionsImage> dimensions_image(NumeroTache tache, const fs::path& image,
                                            const LanceurProgramme& lancer) {
  // Orientation is applied before the size is printed: a 4000x3000 photo tagged for a quarter turn
  // gives "3000 4000".
  auto capture =
      ESSAYER(lancer(tache, "magick",
                     {premiere_image_magick(image), "-auto-orient", "-format", "%w %h", "info:"},
                     portee_magick({image})));
  const std::string texte = utf8_avec_remplacement(capture.sortie_standard);
  auto nombres = entiers_du_texte(texte);
  // ImageMagick fails on a file it cannot read: no size at all, though it said it succeeded, is
  // its own failure. An empty size is no picture: the file is named.
  if (texte.find_first_not_of(" \t\r\n") == std::string::npos)
    return echec(refus_programme_muet("magick", image));
  // "640 0" is two numbers with an empty side and names the file as unreadable, whereas "640"
  // alone falls through to the next check, which quotes the text itself.
  if (nombres.size() == 2 && (nombres[0] == 0 || nombres[1] == 0))
    return echec(refuser(Refus::ImageIllisible, image));
  if (nombres.size() != 2)
    return echec(Erreur::non_pris_en_charge("dimensions illisibles : " + texte));
  return DimensionsImage{nombres[0], nombres[1]};
}

ResultatVide exiger_image_ecrite(NumeroTache tache, const fs::path& ecrite, const fs::path& source,
                                 const LanceurProgramme& lancer) {
  // ImageMagick reads a cut JPEG with a mere warning (its lower part grey): a PNG or a JPEG is
  // read to its end first.
  if (fichier_image_entier(ecrite) == false) return echec(refuser(Refus::ImageProduite, source));
  // Whatever stopped the measuring, the caller gets the same refusal, and it names the source
  // because the written file may bear a temporary name.
  const auto d = dimensions_image(tache, ecrite, lancer);
  if (d.ok() && d.valeur().largeur > 0 && d.valeur().hauteur > 0) return {};
  return echec(refuser(Refus::ImageProduite, source));
}

ResultatVide exiger_image_entiere(const fs::path& fichier) {
  if (fichier_image_entier(fichier) == false) return echec(refuser(Refus::ImageIllisible, fichier));
  return {};
}

std::string extension_sortie_image(const fs::path& entree) {
  auto cle = extension_de(entree.string());
  if (!cle || cle->empty() || *cle == "svg") return "png";
  return *cle;
}

ResultatV<std::string> verifier_couleur(std::string_view couleur) {
  auto hexa = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  // The length is tested first, so the first character is read only when there is one. The loop
  // below stops at the first character that is not a hexadecimal digit.
  bool bonne = couleur.size() == 7 && couleur[0] == '#';
  for (size_t i = 1; bonne && i < couleur.size(); ++i) bonne = hexa(couleur[i]);
  if (!bonne) return echec(Erreur::non_pris_en_charge("couleur " + std::string(couleur)));
  std::string resultat(couleur);
  // Digits and "#" pass through unchanged: "#FFaa00" becomes "#ffaa00".
  for (char& c : resultat)
    if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
  return resultat;
}

namespace {

// The range from tab to carriage return covers the five ASCII control blanks, line feed included.
bool blanc_ascii(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value of one Base64 symbol, or -1.
int valeur_base64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // "=" ends up here too, so the decoder has to recognise padding before it asks for a value.
  return -1;
}

Erreur base64_illisible(const std::string& pourquoi) {
  return Erreur::non_pris_en_charge("image envoyée illisible : " + pourquoi);
}

// The length in bytes of the Unicode white-space character at the start of `t`, or 0.
size_t blanc_unicode(std::string_view t) {
  if (t.empty()) return 0;
  if (blanc_ascii(t[0])) return 1;
  static constexpr std::array<std::string_view, 19> blancs = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  // None of these sequences is the beginning of another, so at most one can match and their order
  // does not matter.
  for (auto b : blancs)
    if (t.starts_with(b)) return b.size();
  return 0;
}

}  // namespace

// Decodes four symbols at a time into a 24-bit block and takes up to three bytes from it. Blanks
// are trimmed at both ends only; one inside the text is an invalid symbol.
ResultatV<std::vector<uint8_t>> decoder_url_donnees(std::string_view texte) {
  constexpr std::string_view marque = "base64,";
  // Everything through the first "base64," is dropped, so "data:image/png;base64,TWE=" leaves
  // "TWE=". A text without the marker is decoded as it stands.
  if (auto p = texte.find(marque); p != std::string_view::npos) texte.remove_prefix(p + marque.size());
  while (!texte.empty() && blanc_ascii(texte.front())) texte.remove_prefix(1);
  while (!texte.empty() && blanc_ascii(texte.back())) texte.remove_suffix(1);

  std::vector<uint8_t> octets;
  // Empty data is a success with no bytes; a caller that needs a picture has to check for it.
  if (texte.empty()) return octets;
  // Past this test the text holds at least four symbols, which keeps the look at the
  // second-to-last one in range.
  if (texte.size() % 4 != 0)
    return echec(base64_illisible("longueur " + std::to_string(texte.size()) +
                                  " qui n'est pas un multiple de 4"));
  size_t bourrage = 0;
  if (texte.back() == '=') bourrage = texte[texte.size() - 2] == '=' ? 2 : 1;
  octets.reserve(texte.size() / 4 * 3);
  for (size_t i = 0; i < texte.size(); i += 4) {
    const bool dernier = i + 4 == texte.size();
    uint32_t bloc = 0;
    for (size_t j = 0; j < 4; ++j) {
      const size_t position = i + j;
      const char c = texte[position];
      int v;
      // Padding is accepted only in the last block and only in its final places: the fourth symbol
      // when there is one "=", the third and fourth when there are two. Anywhere else "=" gets -1
      // and is refused with its position.
      if (c == '=' && dernier && j >= 4 - bourrage)
        v = 0;
      else
        v = valeur_base64(c);
      if (v < 0)
        return echec(base64_illisible("symbole invalide à la position " + std::to_string(position)));
      bloc = bloc << 6 | uint32_t(v);
    }
    // "TWE=" gives the block 0x4D6100 and one padding symbol, so two bytes are kept, 0x4D and
    // 0x61. "TWF=" gives 0x4D6140, whose low byte is not zero, and is refused.
    const size_t utiles = dernier ? 3 - bourrage : 3;
    // The bits below the last useful byte must be zero.
    if (dernier && bourrage > 0 && (bloc & ((1u << (8 * bourrage)) - 1)) != 0)
      return echec(base64_illisible("bits en trop dans le dernier symbole"));
    // The bytes come out from the top of the block down, with shifts of 16, 8 and 0.
    for (size_t k = 0; k < utiles; ++k) octets.push_back(uint8_t(bloc >> (16 - 8 * k)));
  }
  return octets;
}

std::vector<uint32_t> entiers_du_texte(std::string_view texte) {
  std::vector<uint32_t> nombres;
  // A piece that is not wholly a number is skipped without an error, so callers have to check how
  // many numbers came back.
  auto lire = [&](std::string_view morceau) {
    // from_chars does not accept a leading "+", so one is removed. "-5", "++5" and "12px" still
    // contain a non-digit and are ignored.
    if (morceau.starts_with('+')) morceau.remove_prefix(1);
    if (morceau.empty()) return;
    for (char c : morceau)
      if (c < '0' || c > '9') return;
    uint32_t n = 0;
    auto [fin, ec] = std::from_chars(morceau.data(), morceau.data() + morceau.size(), n);
    // A value above 4294967295 makes from_chars report an overflow; it is left out, not clamped.
    if (ec == std::errc() && fin == morceau.data() + morceau.size()) nombres.push_back(n);
  };
  size_t debut = 0, i = 0;
  while (i < texte.size()) {
    // Stepping byte by byte through valid UTF-8 cannot match in the middle of a character, since a
    // blank starts with an ASCII or a lead byte. Consecutive blanks yield an empty piece, which
    // lire ignores.
    const size_t blanc = blanc_unicode(texte.substr(i));
    if (blanc == 0) {
      ++i;
      continue;
    }
    lire(texte.substr(debut, i - debut));
    i += blanc;
    debut = i;
  }
  // The last piece has no blank after it, so the loop has not read it.
  lire(texte.substr(debut));
  return nombres;
}

// The first line is the colour space, and the rest is a comma-separated list of profile names.
// "CMYK\nexif,icc" gives the space "CMYK" and a profile; "sRGB\n" gives "sRGB" and none.
CouleursImage lire_couleurs(std::string_view texte) {
  CouleursImage c;
  const size_t fin = texte.find('\n');
  c.espace = std::string(texte.substr(0, fin));
  // Without a line break the whole text has been taken as the colour space, and the profile flag
  // keeps its default of false.
  if (fin == std::string_view::npos) return c;
  std::string_view noms = texte.substr(fin + 1);
  for (;;) {
    const size_t virgule = noms.find(',');
    std::string_view nom = noms.substr(0, virgule);
    while (!nom.empty() && blanc_ascii(nom.front())) nom.remove_prefix(1);
    while (!nom.empty() && blanc_ascii(nom.back())) nom.remove_suffix(1);
    if (nom == "icc" || nom == "icm") c.profil = true;
    if (virgule == std::string_view::npos) return c;
    noms.remove_prefix(virgule + 1);
  }
}

ResultatV<CouleursImage> couleurs_image(NumeroTache tache, const fs::path& image,
                                        const LanceurProgramme& lancer, std::string_view codeur) {
  // The coder prefix is glued to the path, as ImageMagick expects, while the scope of the run is
  // given the bare path.
  auto capture = ESSAYER(lancer(tache, "magick",
                                {"identify", "-format", "%[colorspace]\n%[profiles]",
                                 std::string(codeur) + premiere_image_magick(image)},
                                portee_magick({image})));
  return lire_couleurs(utf8_avec_remplacement(capture.sortie_standard));
}

std::optional<fs::path> profil_srgb() {
  // The first of these that exists wins. The error-code overload turns an inaccessible path into a
  // plain "no" instead of an exception.
  for (const char* chemin :
       {"/usr/share/color/icc/sRGB.icc", "/usr/share/color/icc/colord/sRGB.icc",
        "/usr/share/color/icc/ghostscript/srgb.icc"}) {
    std::error_code ec;
    if (fs::is_regular_file(chemin, ec)) return fs::path(chemin);
  }
  return std::nullopt;
}

std::vector<std::string> conversion_srgb(const CouleursImage& c,
                                         const std::optional<fs::path>& srgb) {
  if (c.espace == "sRGB") return {};
  const bool cmjn_ou_gris = c.espace == "CMYK" || c.espace == "Gray";
  // "-profile" converts pixels only when the picture already carries a profile to convert from;
  // otherwise it would merely attach the new one. That is why both profiles are required here.
  if (cmjn_ou_gris && c.profil && srgb) return {"-profile", chemin_magick(*srgb)};
  // Grey without a profile gives just "-colorspace sRGB"; CMYK with a profile, on a system where
  // no sRGB profile was found, also gets "+profile icc".
  std::vector<std::string> a{"-colorspace", "sRGB"};
  // A HEIC's profile describes the RGB its YCbCr decodes to: it stays.
  if (c.profil && c.espace != "YCbCr") a.insert(a.end(), {"+profile", "icc"});
  return a;
}

bool est_png(const std::vector<uint8_t>& octets) {
  static constexpr uint8_t signature[] = {0x89, 'P', 'N', 'G'};
  // The length test has to come first, because std::equal reads as many bytes as the signature
  // holds.
  return octets.size() >= sizeof signature &&
         std::equal(std::begin(signature), std::end(signature), octets.begin());
}

}  // namespace vireol
