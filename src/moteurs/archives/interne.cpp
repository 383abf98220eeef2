// Helpers shared by the archive writer and reader.
#include "moteurs/archives/interne.hpp"

#include <archive.h>

#include <cerrno>

namespace vireol {

namespace archives {

LocaleUtf8::LocaleUtf8() : locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
  if (locale_ != nullptr) precedente_ = ::uselocale(locale_);
}

LocaleUtf8::~LocaleUtf8() {
  if (locale_ == nullptr) return;
  ::uselocale(precedente_);
  ::freelocale(locale_);
}

Erreur erreur_libarchive(struct archive* a, const std::string& texte) {
  const int numero = a ? archive_errno(a) : 0;
  // Format and misuse codes carry no system text worth showing.
  if (numero > 0 && numero != EILSEQ && numero != EINVAL) return Erreur::io_errno(numero);
  return Erreur::io(texte);
}

zlib_filefunc64_def fonctions_flux() {
  zlib_filefunc64_def fonctions;
  fill_fopen64_filefunc(&fonctions);
  fonctions.zopen64_file = [](voidpf, const void* flux, int) -> voidpf {
    return const_cast<void*>(flux);
  };
  return fonctions;
}

}  // namespace archives

}  // namespace vireol
