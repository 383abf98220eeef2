// HEIC files written in process: one primary HEVC image item, an optional hidden alpha item,
// in an ISO base media file ("ftyp", "meta", "mdat").
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "moteurs/images/hevc.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

void ajouter_be16(Octets& o, uint16_t v);
void ajouter_be32(Octets& o, uint32_t v);

// A box: 32-bit size (payload + 8), four-letter type, payload. Fails when the size does not fit
// in 32 bits.
ResultatV<Octets> boite(std::string_view type, std::span<const uint8_t> charge);
// A full box: version 0 and flags 0 before the payload (size = payload + 12).
ResultatV<Octets> boite_pleine(std::string_view type, std::span<const uint8_t> charge);

// One image item, in item order (the primary image 1, then the alpha image 2).
struct ElementHeic {
  uint16_t id = 0;
  Octets associations;    // one byte per property: bit 7 essential, bits 0-6 its 1-based position
  Octets donnees_codees;  // the coded picture (length-prefixed NAL units)
  Octets boite_infe;      // the finished "infe" box
};

// The finished children of "meta" other than "iloc"; `iref` may be empty (then left out).
struct PartiesMeta {
  Octets hdlr;
  Octets pitm;
  Octets iinf;
  Octets iref;
  Octets iprp;
};

// The "meta" box, with "iloc" placing the items' data from the file offset `base` on. Fails when
// an offset or a length does not fit in 32 bits.
ResultatV<Octets> boite_meta(const PartiesMeta& parties, const std::vector<ElementHeic>& elements,
                             uint32_t base);

// The bytes of a HEIC file from the coded colour picture and the optional coded alpha picture of
// an image of `largeur` × `hauteur` pixels.
ResultatV<Octets> assembler_heic(const ImageHevc& couleur, const ImageHevc* alpha,
                                 uint32_t largeur, uint32_t hauteur,
                                 const std::optional<Octets>& icc);

// Encodes the colour PNG (and the grey alpha PNG) and writes the HEIC file `sortie` (created or
// truncated). Nothing is written when the encoding fails.
ResultatVide ecrire_heic(NumeroTache tache, const std::filesystem::path& png, uint32_t largeur,
                         uint32_t hauteur, const std::optional<std::filesystem::path>& alpha,
                         const std::optional<Octets>& icc, const std::filesystem::path& sortie,
                         const LanceurProgramme& lancer = lancer_binaire);

}  // namespace vireol
