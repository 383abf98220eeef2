// The read and write loops over short counts and interrupted calls, on any call with the
// signature of read(2) or write(2) bound to its descriptor: commun/lecture_ecriture passes the
// system's, tests pass scripted ones. Header-only, for the modules built apart from the core.
// Every system call retried when a signal interrupts it goes through here.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

#include "commun/resultat.hpp"

namespace vireol {

// A value, or the errno of the system call that failed.
template <typename T>
using ResultatSysteme = Resultat<T, int>;

namespace boucles {

// Makes a system call again for as long as a signal interrupts it (a negative result with
// EINTR): its last result, errno as the call left it. It allocates nothing and calls nothing but
// `appel`: fit for a forked process before its exec.
template <typename Appel>
auto sans_interruption(Appel&& appel) {
  for (;;) {
    const auto r = appel();
    if (!(r < 0 && errno == EINTR)) return r;
  }
}

template <typename Lire>
ResultatSysteme<size_t> lire_bloc(Lire&& lire, void* tampon, size_t taille) {
  const ssize_t n = sans_interruption([&] { return lire(tampon, taille); });
  if (n >= 0) return static_cast<size_t>(n);
  return echec(errno);
}

template <typename Lire>
ResultatSysteme<size_t> lire_complet(Lire&& lire, void* tampon, size_t taille) {
  size_t lus = 0;
  while (lus < taille) {
    auto n = lire_bloc(lire, static_cast<char*>(tampon) + lus, taille - lus);
    if (!n) return n;
    if (n.valeur() == 0) break;
    lus += n.valeur();
  }
  return lus;
}

template <typename Lire, typename Octets>
ResultatSysteme<void> lire_dans(Lire&& lire, Octets& octets, size_t limite) {
  char tampon[65536];
  for (size_t lus = 0; lus < limite;) {
    const size_t voulu = limite - lus < sizeof tampon ? limite - lus : sizeof tampon;
    auto n = lire_bloc(lire, tampon, voulu);
    if (!n) return echec(n.erreur());
    if (n.valeur() == 0) break;
    octets.insert(octets.end(), tampon, tampon + n.valeur());
    lus += n.valeur();
  }
  return {};
}

template <typename Ecrire>
ResultatSysteme<void> ecrire_complet(Ecrire&& ecrire, const void* octets, size_t taille) {
  const char* reste = static_cast<const char*>(octets);
  while (taille > 0) {
    const ssize_t n = sans_interruption([&] { return ecrire(reste, taille); });
    if (n < 0) return echec(errno);
    if (n == 0) return echec(EIO);  // no progress: nothing would ever change that
    reste += n;
    taille -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace boucles

}  // namespace vireol
