// Enumerations of the option records and their decoders.
//
// Each is read from its variant's name, given as a string or as an object
// with that single key and the value null.
#pragma once

#include <string_view>

#include "options/decodage.hpp"

namespace vireol::options {

// Shape of the audio visualiser's video.
enum class Forme { paysage, portrait, carre };

// Compression preset, for audio and video files and for images alike.
enum class Prereglage { equilibre, fort };

// Output channels of the audio channels tool.
enum class Sortie { mono, stereo };

// How a masked zone is filled (video and image masking).
enum class StyleMasque { plein, flou };

// What the audio visualiser draws.
enum class StyleVisuel { onde, image };

Lecture<Forme> decoder_forme(const Json& v);

Lecture<Prereglage> decoder_prereglage_media(const Json& v);
Lecture<Prereglage> decoder_prereglage_image(const Json& v);

Lecture<Sortie> decoder_sortie(const Json& v);

Lecture<StyleMasque> decoder_style_video(const Json& v);
Lecture<StyleMasque> decoder_style_image(const Json& v);

Lecture<StyleVisuel> decoder_style_visuel(const Json& v);

}  // namespace vireol::options
