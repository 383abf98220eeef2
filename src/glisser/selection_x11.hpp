// The files on the X11 clipboard, read by the wheel thread through a connection of its own.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "commun/erreur.hpp"

namespace vireol {

// The files a file manager put on CLIPBOARD when they were copied or cut: target
// `x-special/gnome-copied-files`, else `text/uri-list` (see glisser/selection.hpp). No display, no
// owner, neither target, or no answer within `delai` (counted again after each piece of a long
// transfer) give an empty list.
ResultatV<std::vector<std::string>> selection_presse_papiers_x11(
    std::chrono::milliseconds delai = std::chrono::milliseconds(500));

}  // namespace vireol
