// Result of a fallible operation: a value or an error, never both.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace vireol {

template <typename E>
struct Echoue {
  E erreur;
};

// Builds the error side of a result: `return echec(Erreur::io(...));`
template <typename E>
Echoue<std::decay_t<E>> echec(E&& e) {
  return {std::forward<E>(e)};
}

struct Rien {};

template <typename T, typename E>
class [[nodiscard]] Resultat {
 public:
  Resultat(T valeur) : etat_(std::in_place_index<0>, std::move(valeur)) {}
  template <typename U,
            typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                        !std::is_same_v<std::decay_t<U>, Resultat>>>
  Resultat(U&& valeur) : etat_(std::in_place_index<0>, T(std::forward<U>(valeur))) {}
  template <typename F>
  Resultat(Echoue<F> e) : etat_(std::in_place_index<1>, E(std::move(e.erreur))) {}

  bool ok() const { return etat_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& valeur() & { return std::get<0>(etat_); }
  const T& valeur() const& { return std::get<0>(etat_); }
  T&& valeur() && { return std::get<0>(std::move(etat_)); }

  E& erreur() & { return std::get<1>(etat_); }
  const E& erreur() const& { return std::get<1>(etat_); }
  E&& erreur() && { return std::get<1>(std::move(etat_)); }

  T valeur_ou(T autre) const& { return ok() ? valeur() : std::move(autre); }

 private:
  std::variant<T, E> etat_;
};

// A result without a value: success or an error.
template <typename E>
class [[nodiscard]] Resultat<void, E> {
 public:
  Resultat() = default;
  Resultat(Rien) {}
  template <typename F>
  Resultat(Echoue<F> e) : etat_(std::in_place_index<1>, E(std::move(e.erreur))) {}

  bool ok() const { return etat_.index() == 0; }
  explicit operator bool() const { return ok(); }
  void valeur() const {}

  E& erreur() & { return std::get<1>(etat_); }
  const E& erreur() const& { return std::get<1>(etat_); }
  E&& erreur() && { return std::get<1>(std::move(etat_)); }

 private:
  std::variant<Rien, E> etat_;
};

}  // namespace vireol

// Early return of the error of a result: `auto x = ESSAYER(f());`
// (a GNU statement expression; g++ and clang accept it). Each use names its temporary after
// __COUNTER__, so that one nested in another's argument shadows nothing.
#define VIREOL_COLLER_(a, b) a##b
#define VIREOL_COLLER(a, b) VIREOL_COLLER_(a, b)

#define ESSAYER(expr) VIREOL_ESSAYER_(expr, VIREOL_COLLER(vireol_r_, __COUNTER__))
#define VIREOL_ESSAYER_(expr, r)                               \
  ({                                                           \
    auto&& r = (expr);                                         \
    if (!r.ok())                                               \
      return ::vireol::echec(std::move(r).erreur());           \
    std::move(r).valeur();                                     \
  })

// The same for a result without a value.
#define ESSAYER_VIDE(expr) VIREOL_ESSAYER_VIDE_(expr, VIREOL_COLLER(vireol_r_, __COUNTER__))
#define VIREOL_ESSAYER_VIDE_(expr, r)                          \
  do {                                                         \
    auto&& r = (expr);                                         \
    if (!r.ok())                                               \
      return ::vireol::echec(std::move(r).erreur());           \
  } while (0)
