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
Lecture<Forme> variante_forme(std::string_view nom);

Lecture<Prereglage> decoder_prereglage_media(const Json& v);
Lecture<Prereglage> variante_prereglage_media(std::string_view nom);
Lecture<Prereglage> decoder_prereglage_image(const Json& v);
Lecture<Prereglage> variante_prereglage_image(std::string_view nom);

Lecture<Sortie> decoder_sortie(const Json& v);
Lecture<Sortie> variante_sortie(std::string_view nom);

Lecture<StyleMasque> decoder_style_video(const Json& v);
Lecture<StyleMasque> variante_style_video(std::string_view nom);
Lecture<StyleMasque> decoder_style_image(const Json& v);
Lecture<StyleMasque> variante_style_image(std::string_view nom);

Lecture<StyleVisuel> decoder_style_visuel(const Json& v);
Lecture<StyleVisuel> variante_style_visuel(std::string_view nom);

}  // namespace vireol::options
