// The passes that take out of a document, before a program reads it, what would make that
// program read other files or the network (RTF fields, OpenDocument links, Markdown pictures
// that are not pictures or lie in hidden folders, EPUB pictures missing from the book). They
// stand beside the confinement of the programs: a document keeps converting, without what it
// linked to, where the confinement would make it fail.
#pragma once

#include <filesystem>
#include <string_view>

#include "commun/erreur.hpp"
#include "nommage/numero_tache.hpp"

namespace vireol {

// On, unless a test sets VIREOL_SANS_COUCHES=1 (commun/reglages_tests.hpp) to see the
// confinement hold alone.
bool couches_documents_actives();

// The passes LibreOffice's input goes through, in its work folder: RTF fields that include a
// file, then OpenDocument links outside the package (in a program of its own, for the job
// `tache`). Nothing when the passes are off.
ResultatVide preparer_pour_libreoffice(NumeroTache tache, const std::filesystem::path& entree);

}  // namespace vireol
