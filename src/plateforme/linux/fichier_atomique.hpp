// Replacing a small file whole: written to a fresh temporary file beside it, then renamed
// over it, so a reader sees the old content or the new one, never a part.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace vireol {

// Returns 0 or the errno of the first failure (the temporary file is then removed). The
// temporary file is "<fichier>-XXXXXX".
int remplacer_fichier(const std::filesystem::path& fichier, std::string_view contenu,
                      mode_t mode);

}  // namespace vireol
