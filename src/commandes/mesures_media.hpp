// Fills the media entries of the measurement table (peaks, loudness, span of sound, proxy,
// still frame). Called once by the program and by vireol-banc, before their command table runs.
#pragma once

namespace vireol {

void installer_mesures_media();

}  // namespace vireol
