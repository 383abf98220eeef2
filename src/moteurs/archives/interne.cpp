// Helpers shared by the archive writer and reader.
#include "moteurs/archives/interne.hpp"

#include <archive.h>
#include <fcntl.h>
#include <sys/stat.h>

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

mode_t mode_entree(std::optional<uint32_t> mode, bool dossier) {
  // No permission bit at all is how some writers say they recorded none.
  if (!mode || (*mode & 0777) == 0) return dossier ? 0777 : 0666;
  const mode_t bits = static_cast<mode_t>(*mode) & 0777;
  return dossier ? bits | 0700 : bits;
}

ResultatVide donner_mode_fichier(int fd, mode_t mode) {
  if (::fchmod(fd, mode) != 0) return echec(Erreur::io_errno(errno));
  return {};
}

ResultatVide donner_mode_dossier(const std::filesystem::path& dossier, mode_t mode) {
  Descripteur fd(::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ouvert()) return echec(Erreur::io_errno(errno));
  return donner_mode_fichier(fd.get(), mode);
}

}  // namespace archives

}  // namespace vireol
