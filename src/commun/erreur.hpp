// The one error value of the tool runtime, the tools and the job commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include <nlohmann/json.hpp>

#include "commun/resultat.hpp"
#include "commun/utf8.hpp"

namespace vireol {

struct Erreur {
  // A required external program could not be located.
  struct Manquant {
    std::string nom_affiche;
  };
  // An external program ended with a non-zero exit code.
  struct Echec {
    std::string outil;
    std::string sortie;  // its error output, valid UTF-8
    int32_t code = 0;
    int32_t signal = 0;  // the signal that ended it (code 128 + signal), 0 when it exited
    // The user's file the run was working on, when known: its name leads the text.
    std::string fichier = {};
  };
  // A system error, or an error the program makes with a message of its own.
  struct Io {
    std::string message;
  };
  // A request the program does not support or refuses.
  struct NonPrisEnCharge {
    std::string message;
  };

  std::variant<Manquant, Echec, Io, NonPrisEnCharge> genre;

  // Builders.
  static Erreur manquant(std::string_view nom_court);  // short name -> display name
  static Erreur echec(std::string outil, std::string_view sortie_brute, uint32_t statut,
                      int signal = 0);
  static Erreur io(std::string message);
  static Erreur io(std::error_code code);
  static Erreur io_errno(int numero);  // from an errno value
  static Erreur non_pris_en_charge(std::string message);

  bool est_echec() const { return genre.index() == 1; }
  bool est_io() const { return genre.index() == 2; }
  bool est_non_pris_en_charge() const { return genre.index() == 3; }

  bool operator==(const Erreur&) const;
};

template <typename T>
using ResultatV = Resultat<T, Erreur>;
using ResultatVide = Resultat<void, Erreur>;

// Display name of an external program by its short name ("binaire inconnu" when unknown).
std::string nom_affiche(std::string_view nom_court);

// User-facing French text of an error. A program ended by a signal reads "<outil> a été
// interrompu (signal <n>)": what it wrote before says nothing of its end. A failure told for a
// file reads "<fichier> : <Programme> a échoué (code <n>) : <fin de sa sortie>", or "... sans dire
// pourquoi" when the program wrote nothing; "<fichier> : <Programme> n'a rien produit" when it
// ended with code 0 without its output.
std::string afficher_erreur(const Erreur& e);

// The same as a window or the badge shows it: a request refused reads as its message alone
// (its kind is the "type" beside it, never the words "non pris en charge : ").
std::string texte_pour_l_utilisateur(const Erreur& e);

// Kind name: "manquant", "echec", "io", "non_pris_en_charge".
std::string_view nom_genre(const Erreur& e);

// {"type": kind, "message": texte_pour_l_utilisateur}
nlohmann::ordered_json encoder_erreur(const Erreur& e);

// Text of an OS error: the system's message then " (os error N)".
std::string texte_erreur_systeme(int numero);

}  // namespace vireol
