// Fills the media entries of the measurement table (peaks, loudness, span of sound, proxy,
// still frame). Part of remplir_mesures_bloquantes().
#pragma once

#include "commandes/bloquantes.hpp"

namespace vireol {

void installer_mesures_media(MesuresBloquantes& table);

}  // namespace vireol
