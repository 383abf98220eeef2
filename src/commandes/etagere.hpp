// The shelf's list: paths in order of arrival, process-wide, each listed once. The window and
// its snapping belong to the program's layer; this holds the list, its elements and the
// commands' bodies.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vireol {

inline constexpr const char* EVENEMENT_ETAGERE = "vireol://etagere";
inline constexpr const char* LABEL_ETAGERE = "etagere";

// Same path when the components are equal: "/" and "\" separate, empty and "." components do
// not count, letters compare exactly.
bool chemins_egaux(const std::filesystem::path& a, const std::filesystem::path& b);

// {"chemin", "nom", "dossier", "ext", "taille"} of a path, read now.
nlohmann::ordered_json element_etagere(const std::filesystem::path& chemin);

// The list's elements, in order.
nlohmann::ordered_json elements_etagere();

// Appends each path that exists and is not listed yet (tested as the list grows). The elements
// after the change.
nlohmann::ordered_json ajouter_a_etagere(const std::vector<std::filesystem::path>& chemins);
// Removes every path equal to `chemin`. The elements after the change.
nlohmann::ordered_json retirer_de_etagere(const std::filesystem::path& chemin);
void vider_etagere();
bool etagere_vide();

}  // namespace vireol
