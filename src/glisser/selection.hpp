// What stands for a file manager's selection on Linux: the files it put on the clipboard when
// they were copied or cut. No file manager tells other programs what is selected in it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireol {

// The clipboard targets read, in this order.
inline constexpr const char* CIBLE_FICHIERS_COPIES = "x-special/gnome-copied-files";
inline constexpr const char* CIBLE_LISTE_URI = "text/uri-list";

// The local files of a list in `text/uri-list` form, one a line, in order: an item that is not a
// local file (a web address, a remote or virtual folder) is skipped, as is one for which
// `existe` is false. Never fails: what cannot be read is left out. Lines may end in LF or CR LF,
// the last one with or without its end; NUL bytes ending the whole text are ignored.
std::vector<std::string> fichiers_liste_uri(std::string_view texte,
                                            const std::function<bool(const std::string&)>& existe);

// The same for `x-special/gnome-copied-files`: a first line "copy" or "cut", then the list.
// None when the first line is neither.
std::optional<std::vector<std::string>> fichiers_copies(
    std::string_view texte, const std::function<bool(const std::string&)>& existe);

// Whether a file or folder is at that path (a link is followed).
bool chemin_present(const std::string& chemin);

}  // namespace vireol
