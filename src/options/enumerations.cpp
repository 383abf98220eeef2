/*
 * Turns JSON values into the option enumerations by passing each decoder's name table to
 * enumeration_parmi. The tables hold only strings, so a name's position is its one link to an
 * enumerator.
 */
#include "options/enumerations.hpp"

#include <array>

namespace vireol::options {

namespace {

// The order must follow Forme: "portrait" sits at index 1 and Forme::portrait has the value 1.
// Reordering one side alone would decode valid names to the wrong enumerators.
constexpr std::array<std::string_view, 3> noms_forme{"paysage", "portrait", "carre"};
constexpr std::array<std::string_view, 2> noms_prereglage{"equilibre", "fort"};
constexpr std::array<std::string_view, 2> noms_sortie{"mono", "stereo"};
constexpr std::array<std::string_view, 2> noms_style_masque{"plein", "flou"};
constexpr std::array<std::string_view, 2> noms_style_visuel{"onde", "image"};

}  // namespace

Lecture<Forme> decoder_forme(const Json& v) { return enumeration_parmi<Forme>(v, noms_forme); }

Lecture<Prereglage> decoder_prereglage_media(const Json& v) {
  return enumeration_parmi<Prereglage>(v, noms_prereglage);
}
// Delegates so that images accept exactly the preset names of the media decoder, with one table to
// extend.
Lecture<Prereglage> decoder_prereglage_image(const Json& v) { return decoder_prereglage_media(v); }

Lecture<Sortie> decoder_sortie(const Json& v) { return enumeration_parmi<Sortie>(v, noms_sortie); }

Lecture<StyleMasque> decoder_style_video(const Json& v) {
  return enumeration_parmi<StyleMasque>(v, noms_style_masque);
}
Lecture<StyleMasque> decoder_style_image(const Json& v) { return decoder_style_video(v); }

Lecture<StyleVisuel> decoder_style_visuel(const Json& v) {
  return enumeration_parmi<StyleVisuel>(v, noms_style_visuel);
}

}  // namespace vireol::options
