// The user's registry: a tree of keys holding named string values.
//
// Key paths are relative to the current user's hive and use backslashes between key names
// ("Software\Classes\Directory\shell\Vireol"). Key and value names are compared without regard
// to ASCII case; the empty value name stands for the key's default value. Every operation
// answers with a system error code: 0 for success, ENOENT when a key or value does not exist.
//
// The operations are a table of functions so that tests can wrap them (failures, counting).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "commun/resultat.hpp"

namespace vireol {

using CodeRegistre = int;

struct Registre {
  // Sets a string value, creating the key and its parents when missing.
  std::function<CodeRegistre(std::string_view cle, std::string_view nom, std::string_view donnee)>
      ecrire_chaine;
  // Reads a string value.
  std::function<Resultat<std::string, CodeRegistre>(std::string_view cle, std::string_view nom)>
      lire_chaine;
  // Deletes a value.
  std::function<CodeRegistre(std::string_view cle, std::string_view nom)> effacer_valeur;
  // Names of the key's values, in the order they were first set.
  std::function<Resultat<std::vector<std::string>, CodeRegistre>(std::string_view cle)>
      noms_valeurs;
  // Names of the key's direct subkeys, sorted without regard to case.
  std::function<Resultat<std::vector<std::string>, CodeRegistre>(std::string_view cle)> sous_cles;
  // Deletes a key with all its subkeys and values.
  std::function<CodeRegistre(std::string_view cle)> effacer_arbre;
};

// A registry code as a result: success for 0, otherwise an `Io` error with the system's text.
ResultatVide erreur_registre(CodeRegistre code);

// The registry of the current user (created on first use).
const Registre& registre_utilisateur();

}  // namespace vireol
