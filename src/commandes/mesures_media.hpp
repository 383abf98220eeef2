// Fills the media entries of the measurement table (peaks, loudness, span of sound, proxy,
// still frame). Part of remplir_mesures_bloquantes(), with the checks every entry of the table
// runs its measurement between.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

#include "commandes/bloquantes.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

void installer_mesures_media(MesuresBloquantes& table);

// A measurement works on a file that is there and whole, and never on a FIFO, a socket or a
// device (whose reader would wait for ever): each, a picture cut short and a sound or a film whose
// end is missing (exiger_media_entier) are refused by name before any program reads it. The
// sound's measurements (peaks, loudness, span of sound) then probe the file as the runs do
// (sonder_son), and refuse what they refuse in the same words.
ResultatVide exiger_fichier_mesure(const std::filesystem::path& fichier);

// A program's failure on the file, told as the jobs tell it: ImageMagick's or libheif's on a
// picture they cannot read "<nom> n'est pas une image lisible", FFmpeg's or FFprobe's on an
// audio or video file the engines' probe refuses (a cut file) "<nom> n'est pas un fichier audio
// ou vidéo lisible"; any other error is kept.
Erreur expliquer_echec_mesure(NumeroTache tache, const std::filesystem::path& fichier, Erreur e);

// The measurement `mesure` of `fichier` between the two.
template <typename Mesure>
auto mesurer_fichier(NumeroTache tache, const std::filesystem::path& fichier, Mesure&& mesure)
    -> decltype(mesure()) {
  ESSAYER_VIDE(exiger_fichier_mesure(fichier));
  auto r = mesure();
  if (!r.ok()) return echec(expliquer_echec_mesure(tache, fichier, std::move(r).erreur()));
  return r;
}

}  // namespace vireol
