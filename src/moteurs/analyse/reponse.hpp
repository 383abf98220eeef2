// What the parse programs (moteurs/analyse/analyseurs.hpp) answer: their exit statuses and their
// one line of JSON on standard output. Linked into the programs themselves.
#pragma once

#include <nlohmann/json.hpp>

#include "commun/erreur.hpp"

namespace vireol::analyseur {

// The exit statuses both programs share (each may add its own).
inline constexpr int FAIT = 0;     // the answer on standard output, a JSON object
inline constexpr int ERREUR = 1;   // the error, {"type", "message"}, on standard output
inline constexpr int MEMOIRE = 4;  // an allocation failed: it needs more than its limit

// Writes `reponse` on standard output as one line of JSON (bytes that are not UTF-8 replaced);
// FAIT, or ERREUR when it cannot be written.
int repondre(const nlohmann::json& reponse);

// Writes the error as {"type": "io" or "non_pris_en_charge", "message": its own text}; ERREUR.
int repondre_erreur(const Erreur& erreur);

// From now on, an allocation of the program's own code that fails ends it at once with MEMOIRE.
void finir_sans_memoire();

}  // namespace vireol::analyseur
