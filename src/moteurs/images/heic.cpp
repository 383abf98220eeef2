/*
 * Builds a HEIC file in memory from coded HEVC pictures and writes it in one go at the end.
 * ecrire_heic encodes the colour and optional alpha pictures and extracts their parameters, then
 * assembler_heic gathers properties and items, and disposer_fichier lays out the final boxes.
 * Items refer to properties by their 1-based position in one shared list, so the order in which
 * properties are appended is part of the format and a position must be taken just before its
 * property is pushed. The item order likewise ties the offsets in "iloc" to the bytes in "mdat".
 */
#include "moteurs/images/heic.hpp"

#include <initializer_list>

#include "moteurs/images/fichiers.hpp"

namespace vireol {

namespace fs = std::filesystem;

namespace {

// The largest size, offset or length that the 32-bit fields used here can hold.
constexpr uint64_t max_32 = 0xFFFFFFFFu;

Erreur trop_grand() { return Erreur::non_pris_en_charge("image trop grande pour HEIC"); }

// Copies the characters without a terminating zero, so a four-letter code adds exactly four bytes;
// text that needs a terminator gets it separately.
void ajouter(Octets& o, std::string_view texte) { o.insert(o.end(), texte.begin(), texte.end()); }
void ajouter(Octets& o, std::span<const uint8_t> octets) {
  o.insert(o.end(), octets.begin(), octets.end());
}

Octets joindre(std::initializer_list<std::span<const uint8_t>> morceaux) {
  Octets o;
  for (auto m : morceaux) ajouter(o, m);
  return o;
}

ResultatV<Octets> boite_avec_entete(std::string_view type, std::span<const uint8_t> entete,
                                    std::span<const uint8_t> charge) {
  // The 8 bytes are the size field and the type, and the size counts itself. The sum is made in 64
  // bits and tested before narrowing, so an oversized payload is refused instead of wrapping. The
  // type must have exactly four characters, which is not checked.
  uint64_t taille = 8 + uint64_t(entete.size()) + charge.size();
  if (taille > max_32) return echec(trop_grand());
  Octets o;
  o.reserve(taille);
  ajouter_be32(o, static_cast<uint32_t>(taille));
  ajouter(o, type);
  ajouter(o, entete);
  ajouter(o, charge);
  return o;
}

// "infe", version 2, of an HEVC image item; flags 1 hides the item.
Octets boite_infe(uint16_t id, uint8_t drapeaux) {
  // Version and flags are written by hand because boite_pleine always writes version 0. Then come
  // the id, a zero protection index, the item type and an empty name: 13 bytes, plus 8 of header.
  Octets charge{0x02, 0x00, 0x00, drapeaux};
  ajouter_be16(charge, id);
  ajouter_be16(charge, 0);
  ajouter(charge, "hvc1");
  charge.push_back(0);
  return boite("infe", charge).valeur();  // a fixed size of 21 bytes
}

// Position (1-based) that the next property will take.
uint8_t position_suivante(const std::vector<Octets>& proprietes) {
  // Call it before the push: with four properties present it gives 5. At most nine are ever added,
  // so bit 7 stays free for the essential flag.
  return static_cast<uint8_t>(proprietes.size() + 1);
}

}  // namespace

void ajouter_be16(Octets& o, uint16_t v) {
  o.push_back(uint8_t(v >> 8));
  o.push_back(uint8_t(v));
}

void ajouter_be32(Octets& o, uint32_t v) {
  // Most significant byte first: 0x01020304 gives 01 02 03 04.
  for (int decalage = 24; decalage >= 0; decalage -= 8) o.push_back(uint8_t(v >> decalage));
}

ResultatV<Octets> boite(std::string_view type, std::span<const uint8_t> charge) {
  return boite_avec_entete(type, {}, charge);
}

ResultatV<Octets> boite_pleine(std::string_view type, std::span<const uint8_t> charge) {
  const uint8_t version_et_drapeaux[4] = {0, 0, 0, 0};
  return boite_avec_entete(type, version_et_drapeaux, charge);
}

ResultatV<Octets> boite_meta(const PartiesMeta& parties, const std::vector<ElementHeic>& elements,
                             uint32_t base) {
  // 0x44 declares 4-byte offsets and 4-byte lengths, and the zero byte says that no base offset is
  // stored. The entries below must keep to these widths.
  Octets iloc{0x44, 0x00};
  ajouter_be16(iloc, static_cast<uint16_t>(elements.size()));
  uint64_t decalage = base;
  // Each entry takes 14 bytes: id, data reference 0 (this same file), one extent, its offset and
  // its length. Offsets accumulate in item order: with base 500 and a colour picture of 1000
  // bytes, the alpha picture starts at 1500.
  for (const auto& e : elements) {
    uint64_t longueur = e.donnees_codees.size();
    if (decalage > max_32 || longueur > max_32) return echec(trop_grand());
    ajouter_be16(iloc, e.id);
    ajouter_be16(iloc, 0);
    ajouter_be16(iloc, 1);
    ajouter_be32(iloc, static_cast<uint32_t>(decalage));
    ajouter_be32(iloc, static_cast<uint32_t>(longueur));
    decalage += longueur;
  }
  auto boite_iloc = ESSAYER(boite_pleine("iloc", iloc));
  // An empty iref adds no bytes, so a file without alpha has no such box.
  return boite_pleine("meta", joindre({parties.hdlr, parties.pitm, boite_iloc, parties.iinf,
                                       parties.iref, parties.iprp}));
}

namespace {

// The properties every image has: its decoder configuration, its coded size, its colours and
// its channels.
ResultatV<std::vector<Octets>> proprietes_de_base(const ImageHevc& couleur, uint32_t largeur_codee,
                                                  uint32_t hauteur_codee, bool avec_profil) {
  // This order fixes positions 1 to 4 as "hvcC", "ispe", "colr" and "pixi". The associations
  // written as constants in assembler_heic and ajouter_alpha rely on it.
  std::vector<Octets> proprietes{couleur.hvcc};
  Octets ispe;
  ajouter_be32(ispe, largeur_codee);
  ajouter_be32(ispe, hauteur_codee);
  proprietes.push_back(ESSAYER(boite_pleine("ispe", ispe)));
  Octets nclx;
  ajouter(nclx, "nclx");
  // Colour primaries BT.709 and transfer sRGB, or both unspecified beside a profile.
  ajouter_be16(nclx, avec_profil ? 2 : 1);
  ajouter_be16(nclx, avec_profil ? 2 : 13);
  ajouter_be16(nclx, 1);  // matrix: BT.709
  nclx.push_back(0x80);   // full range
  proprietes.push_back(ESSAYER(boite("colr", nclx)));
  // The number of channels, then the bits of each one.
  const uint8_t pixi_couleur[] = {3, 8, 8, 8};
  proprietes.push_back(ESSAYER(boite_pleine("pixi", pixi_couleur)));
  return proprietes;
}

// Adds the hidden auxiliary item of the alpha plane (id 2) and its properties; gives the "iref"
// box that ties it to the main image.
ResultatV<Octets> ajouter_alpha(const ImageHevc& alpha, std::optional<uint8_t> assoc_clap,
                                std::vector<Octets>& proprietes,
                                std::vector<ElementHeic>& elements) {
  ElementHeic element{2, {}, alpha.donnees_codees, boite_infe(2, 1)};
  // Bit 7 marks the property as essential: a reader that does not understand it must not show the
  // item. The decoder configuration is one such property.
  element.associations.push_back(position_suivante(proprietes) | 0x80);
  proprietes.push_back(alpha.hvcc);
  // Position 2 is the main image's "ispe", shared here, so the alpha plane must be coded at the
  // same size as the colour picture.
  element.associations.push_back(0x02);
  element.associations.push_back(position_suivante(proprietes));
  const uint8_t pixi_alpha[] = {1, 8};
  proprietes.push_back(ESSAYER(boite_pleine("pixi", pixi_alpha)));
  element.associations.push_back(position_suivante(proprietes) | 0x80);
  Octets auxc;
  ajouter(auxc, "urn:mpeg:hevc:2015:auxid:1");
  // The type in "auxC" is a zero-terminated string, and ajouter copies no terminator.
  auxc.push_back(0);
  proprietes.push_back(ESSAYER(boite_pleine("auxC", auxc)));
  // The alpha plane is padded like the colour picture, so it needs the same crop. "clap" is a
  // transformation and stays after the descriptive properties.
  if (assoc_clap) element.associations.push_back(*assoc_clap);
  elements.push_back(std::move(element));

  // The reference runs from item 2, with one target, to item 1: the alpha plane is auxiliary to
  // the main image.
  Octets auxl;
  ajouter_be16(auxl, 2);
  ajouter_be16(auxl, 1);
  ajouter_be16(auxl, 1);
  return boite_pleine("iref", ESSAYER(boite("auxl", auxl)));
}

// The boxes of "meta" but "iloc", which depends on where "mdat" lands.
ResultatV<PartiesMeta> parties_meta(const std::vector<Octets>& proprietes,
                                    const std::vector<ElementHeic>& elements, Octets iref) {
  // Plain concatenation: a property's place in "ipco" is the position that the associations name.
  Octets ipco_charge;
  for (const auto& p : proprietes) ajouter(ipco_charge, p);
  // The counts differ in width, 32 bits in "ipma" and 16 bits in "iinf", as version 0 of each box
  // requires. Flags 0 on "ipma" also mean one byte per association.
  Octets ipma;
  ajouter_be32(ipma, static_cast<uint32_t>(elements.size()));
  Octets iinf;
  ajouter_be16(iinf, static_cast<uint16_t>(elements.size()));
  for (const auto& e : elements) {
    ajouter_be16(ipma, e.id);
    ipma.push_back(static_cast<uint8_t>(e.associations.size()));
    ajouter(ipma, e.associations);
    ajouter(iinf, e.boite_infe);
  }

  PartiesMeta parties;
  parties.iprp = ESSAYER(boite("iprp", joindre({ESSAYER(boite("ipco", ipco_charge)),
                                               ESSAYER(boite_pleine("ipma", ipma))})));
  Octets hdlr(4, 0);
  ajouter(hdlr, "pict");
  hdlr.insert(hdlr.end(), 13, 0);  // 12 reserved bytes, then the empty name
  parties.hdlr = ESSAYER(boite_pleine("hdlr", hdlr));
  Octets pitm;
  ajouter_be16(pitm, 1);
  parties.pitm = ESSAYER(boite_pleine("pitm", pitm));
  parties.iinf = ESSAYER(boite_pleine("iinf", iinf));
  parties.iref = std::move(iref);
  return parties;
}

// The file: "ftyp", then "meta" locating the items' data, then "mdat" holding it.
ResultatV<Octets> disposer_fichier(const PartiesMeta& parties,
                                   const std::vector<ElementHeic>& elements) {
  Octets marques;
  ajouter(marques, "heic");
  ajouter_be32(marques, 0);
  ajouter(marques, "mif1");
  ajouter(marques, "heic");
  auto ftyp = ESSAYER(boite("ftyp", marques));

  // Every field of "iloc" has a fixed width: its size does not depend on the offsets.
  uint64_t base = ftyp.size() + ESSAYER(boite_meta(parties, elements, 0)).size() + 8;
  // The base is where the data of "mdat" begins, past its 8-byte header. With an "ftyp" of 24
  // bytes and a "meta" of 400, it is 432. The second build of "meta" has the same size and differs
  // only in its offsets.
  if (base > max_32) return echec(trop_grand());
  auto meta = ESSAYER(boite_meta(parties, elements, static_cast<uint32_t>(base)));

  Octets donnees;
  // Same order as the entries of "iloc", with nothing between the pictures, or the offsets would
  // point to the wrong bytes.
  for (const auto& e : elements) ajouter(donnees, e.donnees_codees);
  auto mdat = ESSAYER(boite("mdat", donnees));
  return joindre({ftyp, meta, mdat});
}

}  // namespace

ResultatV<Octets> assembler_heic(const ImageHevc& couleur, const ImageHevc* alpha,
                                 uint32_t largeur, uint32_t hauteur,
                                 const std::optional<Octets>& icc) {
  const uint32_t largeur_codee = ESSAYER(cote_code(largeur));
  const uint32_t hauteur_codee = ESSAYER(cote_code(hauteur));
  auto proprietes =
      ESSAYER(proprietes_de_base(couleur, largeur_codee, hauteur_codee, icc.has_value()));

  // 0x81 is position 1 marked essential; 2, 3 and 4 are the size, colours and channels.
  ElementHeic principal{1, {0x81, 0x02, 0x03, 0x04}, couleur.donnees_codees, boite_infe(1, 0)};
  if (icc) {
    // The profile is a second "colr" beside the "nclx" one, whose primaries and transfer are then
    // left unspecified.
    principal.associations.push_back(position_suivante(proprietes));
    Octets prof;
    ajouter(prof, "prof");
    ajouter(prof, *icc);
    proprietes.push_back(ESSAYER(boite("colr", prof)));
  }
  // The coded picture is larger than the image (odd or small sides): "clap" crops it back from
  // the top left corner.
  std::optional<uint8_t> assoc_clap;
  if (largeur_codee != largeur || hauteur_codee != hauteur) {
    assoc_clap = position_suivante(proprietes) | 0x80;
    Octets clap;
    // Four fractions: width, height, then the horizontal and vertical distance from the coded
    // picture's centre to the crop's centre. A width of 1001 coded as 1002 gives -1/2; the
    // unsigned subtraction stores -1 as 0xFFFFFFFF, its two's complement form.
    for (uint32_t valeur : {largeur, 1u, hauteur, 1u, 0u - (largeur_codee - largeur), 2u,
                            0u - (hauteur_codee - hauteur), 2u})
      ajouter_be32(clap, valeur);
    proprietes.push_back(ESSAYER(boite("clap", clap)));
    principal.associations.push_back(*assoc_clap);
  }
  std::vector<ElementHeic> elements{std::move(principal)};
  Octets iref;
  // Called after "clap" is settled, because the alpha item reuses that position and appends its
  // own properties behind it.
  if (alpha) iref = ESSAYER(ajouter_alpha(*alpha, assoc_clap, proprietes, elements));
  auto parties = ESSAYER(parties_meta(proprietes, elements, std::move(iref)));
  return disposer_fichier(parties, elements);
}

ResultatVide ecrire_heic(NumeroTache tache, const fs::path& png, uint32_t largeur, uint32_t hauteur,
                         const std::optional<fs::path>& alpha, const std::optional<Octets>& icc,
                         const fs::path& sortie, const LanceurProgramme& lancer) {
  auto flux_couleur = ESSAYER(encoder_hevc(tache, png, largeur, hauteur, false, lancer));
  Octets flux_alpha;
  if (alpha) flux_alpha = ESSAYER(encoder_hevc(tache, *alpha, largeur, hauteur, true, lancer));

  // The flag must match the one given to encoder_hevc, since it decides the chroma format
  // announced in "hvcC".
  auto couleur = ESSAYER(parametres_hevc(flux_couleur, false));
  std::optional<ImageHevc> image_alpha;
  if (alpha) image_alpha = ESSAYER(parametres_hevc(flux_alpha, true));

  auto fichier = ESSAYER(
      assembler_heic(couleur, image_alpha ? &*image_alpha : nullptr, largeur, hauteur, icc));
  return ecrire_fichier_neuf(sortie, fichier);
}

}  // namespace vireol
