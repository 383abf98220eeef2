// Option record of the frame tool and its background, a tagged choice.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "options/decodage.hpp"

namespace vireol::options {

// The background an image is set on, read from an object whose "type" names
// the variant, or from an array whose first element does.
struct Fond {
  struct Couleur {
    std::string couleur;
    bool operator==(const Couleur&) const = default;
  };
  struct Degrade {
    std::pair<std::string, std::string> couleurs;
    double angle = 0;
    std::optional<std::string> lueur;
    bool operator==(const Degrade&) const = default;
  };
  struct Image {
    std::optional<std::string> chemin;
    std::optional<std::string> donnees;
    bool operator==(const Image&) const = default;
  };
  struct Flou {
    bool operator==(const Flou&) const = default;
  };

  std::variant<Couleur, Degrade, Image, Flou> variante = Couleur{"#ffffff"};
  bool operator==(const Fond&) const = default;
};

// frameImage; the initial values are those of options_fond_par_defaut.
struct OptionsCadre {
  Fond fond;
  double marge = 0;
  double coins = 0;
  double ombre = 0;
  std::string ratio = "auto";
  bool operator==(const OptionsCadre&) const = default;
};

OptionsCadre options_fond_par_defaut();

Lecture<Fond> lire_fond(const Json& v);
template <> Lecture<OptionsCadre> lire_enregistrement<OptionsCadre>(const Json& v);

// Null gives options_fond_par_defaut; a failure is "options de <id_outil> : <message>".
ResultatV<OptionsCadre> decoder_options_fond(IdOutil id_outil, const Json& options);

}  // namespace vireol::options
