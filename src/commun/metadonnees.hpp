// A file's metadata as the metadata reader gives it: groups of labelled fields.
#pragma once

#include <string>
#include <vector>

namespace vireol {

struct ChampMetadonnees {
  std::string cle;      // the source's own key
  std::string libelle;  // French label
  std::string valeur;
  bool modifiable = false;  // the tool can change or remove this field alone
  bool operator==(const ChampMetadonnees&) const = default;
};

struct GroupeMetadonnees {
  std::string id;  // "exif", "texte", "document", "piste:1"...
  std::string titre;
  std::vector<ChampMetadonnees> champs;
  bool operator==(const GroupeMetadonnees&) const = default;
};

}  // namespace vireol
