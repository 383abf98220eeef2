#include "moteurs/metadonnees/conteneur_heic.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "moteurs/images/fichiers.hpp"

namespace vireol::metadonnees {

namespace {

using Octets = std::vector<uint8_t>;
using Vue = std::span<const uint8_t>;

Erreur heic_illisible() { return Erreur::non_pris_en_charge("HEIC illisible"); }

// Big-endian fields read within [p, fin): a read past the end reads 0 and turns `ok` false.
struct Lecteur {
  Vue octets;
  size_t p = 0;
  size_t fin = 0;
  bool ok = true;

  // An unsigned field of 0, 1, 2, 4 or 8 bytes.
  uint64_t lire(size_t n) {
    if (!ok || fin - p < n) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | octets[p + i];
    p += n;
    return v;
  }

  std::string type() {
    if (!ok || fin - p < 4) {
      ok = false;
      return {};
    }
    std::string t(reinterpret_cast<const char*>(octets.data() + p), 4);
    p += 4;
    return t;
  }

  // A text ended by a zero byte; one that the box ends first runs to that end.
  std::string texte() {
    if (!ok) return {};
    const auto* debut = octets.data() + p;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(debut, 0, fin - p));
    const size_t n = zero ? size_t(zero - debut) : fin - p;
    std::string t(reinterpret_cast<const char*>(debut), n);
    p += zero ? n + 1 : n;
    return t;
  }
};

// A box of the file: its type, where it starts, where its payload starts (after the size, the
// type, a 64-bit size and a "uuid" box's user type) and where it ends.
struct Boite {
  std::string type;
  size_t debut = 0;
  size_t charge = 0;
  size_t fin = 0;
  bool grande = false;  // its size written on 64 bits
};

// The box that starts at `p`, within [p, fin); none when its header or its size does not fit.
std::optional<Boite> boite_en(Vue octets, size_t p, size_t fin) {
  Lecteur l{octets, p, fin};
  uint64_t taille = l.lire(4);
  Boite b{l.type(), p, 0, 0, false};
  if (taille == 1) {
    taille = l.lire(8);
    b.grande = true;
  } else if (taille == 0) {
    taille = fin - p;
  }
  if (b.type == "uuid") l.lire(16);
  if (!l.ok || taille < l.p - p || taille > fin - p) return std::nullopt;
  b.charge = l.p;
  b.fin = p + size_t(taille);
  return b;
}

// The boxes laid end to end over [debut, fin); none when they do not fill it exactly.
std::optional<std::vector<Boite>> boites(Vue octets, size_t debut, size_t fin) {
  std::vector<Boite> liste;
  for (size_t p = debut; p < fin;) {
    auto b = boite_en(octets, p, fin);
    if (!b) return std::nullopt;
    p = b->fin;
    liste.push_back(std::move(*b));
  }
  return liste;
}

// An item's entry of "iinf".
struct Entree {
  uint32_t id = 0;
  std::string type;     // "hvc1", "Exif", "mime"...
  std::string contenu;  // a "mime" item's content type
};

std::optional<Entree> lire_infe(Vue octets, const Boite& infe) {
  Lecteur l{octets, infe.charge, infe.fin};
  const uint64_t version = l.lire(1);
  l.lire(3);
  Entree e;
  if (version >= 2) {
    e.id = uint32_t(l.lire(version == 2 ? 2 : 4));
    l.lire(2);  // protection index
    e.type = l.type();
    l.texte();  // name
    if (e.type == "mime") e.contenu = l.texte();
  } else {
    // Versions 0 and 1 describe content by its MIME type alone.
    e.id = uint32_t(l.lire(2));
    l.lire(2);
    l.texte();
    e.type = "mime";
    e.contenu = l.texte();
  }
  if (!l.ok) return std::nullopt;
  return e;
}

// Where an item's data lies ("iloc"): the entry's bytes, its construction method (0 in the file,
// 1 in "idat", 2 from other items), its data reference (0: this file) and its extents, each
// (offset, length) with the base offset added.
struct Emplacement {
  uint32_t id = 0;
  size_t debut = 0;
  size_t fin = 0;
  uint64_t methode = 0;
  uint64_t reference = 0;
  std::vector<std::pair<uint64_t, uint64_t>> etendues;
};

struct TableEmplacements {
  size_t debut_entrees = 0;  // after the item count
  size_t largeur_nombre = 0;
  std::vector<Emplacement> emplacements;
};

bool taille_champ_valide(uint64_t n) { return n == 0 || n == 4 || n == 8; }

std::optional<TableEmplacements> lire_iloc(Vue octets, const Boite& iloc) {
  Lecteur l{octets, iloc.charge, iloc.fin};
  const uint64_t version = l.lire(1);
  l.lire(3);
  const uint64_t tailles = l.lire(1), autres = l.lire(1);
  const uint64_t taille_decalage = tailles >> 4, taille_longueur = tailles & 15,
                 taille_base = autres >> 4, taille_index = version >= 1 ? (autres & 15) : 0;
  if (version > 2 || !taille_champ_valide(taille_decalage) ||
      !taille_champ_valide(taille_longueur) || !taille_champ_valide(taille_base) ||
      !taille_champ_valide(taille_index))
    return std::nullopt;
  TableEmplacements table;
  table.largeur_nombre = version < 2 ? 2 : 4;
  const uint64_t nombre = l.lire(table.largeur_nombre);
  table.debut_entrees = l.p;
  for (uint64_t i = 0; i < nombre && l.ok; ++i) {
    Emplacement e;
    e.debut = l.p;
    e.id = uint32_t(l.lire(version < 2 ? 2 : 4));
    if (version >= 1) e.methode = l.lire(2) & 15;
    e.reference = l.lire(2);
    const uint64_t base = l.lire(taille_base);
    const uint64_t etendues = l.lire(2);
    for (uint64_t j = 0; j < etendues && l.ok; ++j) {
      l.lire(taille_index);
      const uint64_t decalage = l.lire(taille_decalage);
      const uint64_t longueur = l.lire(taille_longueur);
      if (decalage > std::numeric_limits<uint64_t>::max() - base) return std::nullopt;
      e.etendues.emplace_back(base + decalage, longueur);
    }
    e.fin = l.p;
    table.emplacements.push_back(std::move(e));
  }
  if (!l.ok) return std::nullopt;
  return table;
}

// A reference of "iref": its type ("cdsc", "thmb", "auxl"...), from one item to others.
struct Reference {
  Boite boite;
  uint32_t de = 0;
  std::vector<uint32_t> vers;
};

struct TableReferences {
  size_t largeur_id = 2;
  std::vector<Reference> references;
};

std::optional<TableReferences> lire_iref(Vue octets, const Boite& iref) {
  Lecteur l{octets, iref.charge, iref.fin};
  const uint64_t version = l.lire(1);
  l.lire(3);
  if (!l.ok) return std::nullopt;
  TableReferences table;
  table.largeur_id = version == 0 ? 2 : 4;
  const auto enfants = boites(octets, l.p, iref.fin);
  if (!enfants) return std::nullopt;
  for (const auto& b : *enfants) {
    Lecteur r{octets, b.charge, b.fin};
    Reference ref{b, uint32_t(r.lire(table.largeur_id)), {}};
    const uint64_t n = r.lire(2);
    for (uint64_t i = 0; i < n && r.ok; ++i) ref.vers.push_back(uint32_t(r.lire(table.largeur_id)));
    if (!r.ok) return std::nullopt;
    table.references.push_back(std::move(ref));
  }
  return table;
}

void ajouter(Octets& o, Vue octets, size_t debut, size_t fin) {
  o.insert(o.end(), octets.begin() + std::ptrdiff_t(debut), octets.begin() + std::ptrdiff_t(fin));
}

void ajouter_be(Octets& o, uint64_t v, size_t n) {
  for (size_t i = n; i-- > 0;) o.push_back(uint8_t(v >> (8 * i)));
}

// A box written again with `contenu` as its payload, in the size form of `modele`.
void ajouter_boite(Octets& o, const Boite& modele, const Octets& contenu) {
  if (modele.grande) {
    ajouter_be(o, 1, 4);
    o.insert(o.end(), modele.type.begin(), modele.type.end());
    ajouter_be(o, 16 + contenu.size(), 8);
  } else {
    ajouter_be(o, 8 + contenu.size(), 4);
    o.insert(o.end(), modele.type.begin(), modele.type.end());
  }
  o.insert(o.end(), contenu.begin(), contenu.end());
}

// The same as a box of its own.
Octets boite_de(const Boite& modele, const Octets& contenu) {
  Octets o;
  ajouter_boite(o, modele, contenu);
  return o;
}

using Morceaux = std::vector<std::pair<size_t, size_t>>;

// A table box written again: its bytes from its payload up to its count (at `compte`), the count
// `nombre` on `largeur` bytes, the byte ranges `gardes`, then its bytes from `suite` to its end.
Octets table_reecrite(Vue octets, const Boite& boite, size_t compte, size_t largeur,
                      uint64_t nombre, const Morceaux& gardes, size_t suite) {
  Octets contenu;
  ajouter(contenu, octets, boite.charge, compte);
  ajouter_be(contenu, nombre, largeur);
  for (const auto& [debut, fin] : gardes) ajouter(contenu, octets, debut, fin);
  ajouter(contenu, octets, suite, boite.fin);
  return boite_de(boite, contenu);
}

// "iinf" without the entries of `retires`, its count made the number kept.
std::optional<Octets> iinf_sans(Vue octets, const Boite& iinf, const std::set<uint32_t>& retires) {
  Lecteur l{octets, iinf.charge, iinf.fin};
  const uint64_t version = l.lire(1);
  l.lire(3);
  const size_t compte = l.p, largeur = version == 0 ? 2 : 4;
  l.lire(largeur);
  const auto enfants = boites(octets, l.p, iinf.fin);
  if (!l.ok || !enfants) return std::nullopt;
  Morceaux gardes;
  uint64_t gardees = 0;
  for (const auto& b : *enfants) {
    if (b.type == "infe") {
      const auto e = lire_infe(octets, b);
      if (!e) return std::nullopt;
      if (retires.contains(e->id)) continue;
      ++gardees;
    }
    gardes.emplace_back(b.debut, b.fin);
  }
  return table_reecrite(octets, iinf, compte, largeur, gardees, gardes, iinf.fin);
}

Octets iloc_sans(Vue octets, const Boite& iloc, const TableEmplacements& table,
                 const std::set<uint32_t>& retires) {
  Morceaux gardes;
  for (const auto& e : table.emplacements)
    if (!retires.contains(e.id)) gardes.emplace_back(e.debut, e.fin);
  const size_t suite =
      table.emplacements.empty() ? table.debut_entrees : table.emplacements.back().fin;
  return table_reecrite(octets, iloc, table.debut_entrees - table.largeur_nombre,
                        table.largeur_nombre, gardes.size(), gardes, suite);
}

// "iref" without the references from `retires` nor to them; nothing when none is left.
Octets iref_sans(Vue octets, const Boite& iref, const TableReferences& table,
                 const std::set<uint32_t>& retires) {
  Octets contenu;
  ajouter(contenu, octets, iref.charge, iref.charge + 4);
  bool une = false;
  for (const auto& r : table.references) {
    if (retires.contains(r.de)) continue;
    std::vector<uint32_t> vers;
    for (uint32_t v : r.vers)
      if (!retires.contains(v)) vers.push_back(v);
    if (vers.empty()) continue;
    une = true;
    if (vers.size() == r.vers.size()) {
      ajouter(contenu, octets, r.boite.debut, r.boite.fin);
      continue;
    }
    Octets charge;
    ajouter_be(charge, r.de, table.largeur_id);
    ajouter_be(charge, vers.size(), 2);
    for (uint32_t v : vers) ajouter_be(charge, v, table.largeur_id);
    ajouter_boite(contenu, r.boite, charge);
  }
  if (!une) return {};
  return boite_de(iref, contenu);
}

// "ipma" without the entries of `retires`.
std::optional<Octets> ipma_sans(Vue octets, const Boite& ipma, const std::set<uint32_t>& retires) {
  Lecteur l{octets, ipma.charge, ipma.fin};
  const uint64_t version = l.lire(1);
  const uint64_t drapeaux = l.lire(3);
  const size_t compte = l.p;
  const uint64_t nombre = l.lire(4);
  Morceaux gardes;
  for (uint64_t i = 0; i < nombre && l.ok; ++i) {
    const size_t debut = l.p;
    const auto id = uint32_t(l.lire(version < 1 ? 2 : 4));
    const uint64_t associations = l.lire(1);
    l.lire(associations * ((drapeaux & 1) ? 2 : 1));
    if (l.ok && !retires.contains(id)) gardes.emplace_back(debut, l.p);
  }
  if (!l.ok) return std::nullopt;
  return table_reecrite(octets, ipma, compte, 4, gardes.size(), gardes, l.p);
}

std::optional<Octets> iprp_sans(Vue octets, const Boite& iprp, const std::set<uint32_t>& retires) {
  const auto enfants = boites(octets, iprp.charge, iprp.fin);
  if (!enfants) return std::nullopt;
  Octets contenu;
  for (const auto& b : *enfants) {
    if (b.type != "ipma") {
      ajouter(contenu, octets, b.debut, b.fin);
      continue;
    }
    const auto ipma = ipma_sans(octets, b, retires);
    if (!ipma) return std::nullopt;
    contenu.insert(contenu.end(), ipma->begin(), ipma->end());
  }
  return boite_de(iprp, contenu);
}

// Whether [a, a + longueur_a) and [b, b + longueur_b) meet (lengths as the file gives them,
// never summed).
bool se_chevauchent(uint64_t a, uint64_t longueur_a, uint64_t b, uint64_t longueur_b) {
  return a >= b ? a - b < longueur_b : b - a < longueur_a;
}

// The extents of `retires` overwritten with zeros in `copie`: those in the file (method 0) and
// those in "idat" (method 1, from the start of its payload). Fails when one lies outside its
// place, inside "meta" (method 0), or over the bytes of an item that stays.
bool effacer_donnees(Octets& copie, const TableEmplacements& table,
                     const std::set<uint32_t>& retires, const Boite& meta,
                     const std::optional<Boite>& idat) {
  auto etendue_de = [&](uint64_t methode, uint64_t debut,
                        uint64_t longueur) -> std::optional<std::pair<uint64_t, uint64_t>> {
    // A length of 0 runs to the end of its place.
    if (methode == 0) {
      if (debut > copie.size()) return std::nullopt;
      return std::pair{debut, longueur == 0 ? copie.size() - debut : longueur};
    }
    if (!idat) return std::nullopt;
    const uint64_t taille = idat->fin - idat->charge;
    if (debut > taille) return std::nullopt;
    return std::pair{idat->charge + debut, longueur == 0 ? taille - debut : longueur};
  };
  for (const auto& e : table.emplacements) {
    if (!retires.contains(e.id) || e.reference != 0 || e.methode > 1) continue;
    for (const auto& [decalage, longueur] : e.etendues) {
      if (longueur == 0) return false;
      const auto zone = etendue_de(e.methode, decalage, longueur);
      if (!zone) return false;
      const auto [debut, taille] = *zone;
      const uint64_t limite = e.methode == 0 ? copie.size() : idat->fin;
      if (taille > limite - debut) return false;
      if (e.methode == 0 && se_chevauchent(debut, taille, meta.debut, meta.fin - meta.debut))
        return false;
      for (const auto& autre : table.emplacements) {
        if (retires.contains(autre.id) || autre.reference != 0 || autre.methode != e.methode)
          continue;
        for (const auto& [d, l] : autre.etendues) {
          const auto sienne = etendue_de(autre.methode, d, l);
          if (sienne && se_chevauchent(debut, taille, sienne->first, sienne->second)) return false;
        }
      }
      std::fill_n(copie.begin() + std::ptrdiff_t(debut), size_t(taille), uint8_t{0});
    }
  }
  return true;
}

}  // namespace

ResultatV<std::vector<uint8_t>> heic_nettoye(std::span<const uint8_t> heic) {
  // The top-level "meta" box; what follows it is never read.
  std::optional<Boite> meta;
  for (size_t p = 0; p < heic.size() && !meta;) {
    auto b = boite_en(heic, p, heic.size());
    if (!b) break;
    if (b->type == "meta") meta = b;
    p = b->fin;
  }
  if (!meta || meta->fin - meta->charge < 4) return echec(heic_illisible());
  const auto enfants = boites(heic, meta->charge + 4, meta->fin);
  if (!enfants) return echec(heic_illisible());

  std::optional<Boite> iinf, iloc, iref, idat, pitm;
  for (const auto& b : *enfants) {
    const std::pair<std::string_view, std::optional<Boite>*> tables[] = {
        {"iinf", &iinf}, {"iloc", &iloc}, {"iref", &iref}, {"idat", &idat}, {"pitm", &pitm}};
    for (auto [type, place] : tables) {
      if (b.type != type) continue;
      // One of each, or the tables cannot be told apart.
      if (*place) return echec(heic_illisible());
      *place = b;
    }
  }
  if (!iinf || !iloc) return echec(heic_illisible());

  // The items to remove: EXIF, XMP, and whatever describes another item.
  std::set<uint32_t> retires;
  {
    Lecteur l{heic, iinf->charge, iinf->fin};
    const uint64_t version = l.lire(1);
    l.lire(3);
    l.lire(version == 0 ? 2 : 4);  // the count
    const auto entrees = boites(heic, l.p, iinf->fin);
    if (!l.ok || !entrees) return echec(heic_illisible());
    for (const auto& b : *entrees) {
      if (b.type != "infe") continue;
      const auto e = lire_infe(heic, b);
      if (!e) return echec(heic_illisible());
      if (e->type == "Exif" ||
          (e->type == "mime" && e->contenu.starts_with("application/rdf+xml")))
        retires.insert(e->id);
    }
  }
  std::optional<TableReferences> references;
  if (iref) {
    references = lire_iref(heic, *iref);
    if (!references) return echec(heic_illisible());
    for (const auto& r : references->references)
      if (r.boite.type == "cdsc") retires.insert(r.de);
  }
  if (retires.empty()) return Octets(heic.begin(), heic.end());
  if (pitm) {
    Lecteur l{heic, pitm->charge, pitm->fin};
    const uint64_t version = l.lire(1);
    l.lire(3);
    const auto primaire = uint32_t(l.lire(version == 0 ? 2 : 4));
    if (!l.ok || retires.contains(primaire)) return echec(heic_illisible());
  }
  const auto emplacements = lire_iloc(heic, *iloc);
  if (!emplacements) return echec(heic_illisible());

  Octets copie(heic.begin(), heic.end());
  if (!effacer_donnees(copie, *emplacements, retires, *meta, idat)) return echec(heic_illisible());

  // "meta" again, from the copy (the bytes of "idat" cleared), without the removed entries.
  Octets contenu;
  ajouter(contenu, copie, meta->charge, meta->charge + 4);
  for (const auto& b : *enfants) {
    if (b.type == "iinf") {
      const auto o = iinf_sans(copie, b, retires);
      if (!o) return echec(heic_illisible());
      contenu.insert(contenu.end(), o->begin(), o->end());
    } else if (b.type == "iloc") {
      const auto o = iloc_sans(copie, b, *emplacements, retires);
      contenu.insert(contenu.end(), o.begin(), o.end());
    } else if (b.type == "iref") {
      const auto o = iref_sans(copie, b, *references, retires);
      contenu.insert(contenu.end(), o.begin(), o.end());
    } else if (b.type == "iprp") {
      const auto o = iprp_sans(copie, b, retires);
      if (!o) return echec(heic_illisible());
      contenu.insert(contenu.end(), o->begin(), o->end());
    } else {
      ajouter(contenu, copie, b.debut, b.fin);
    }
  }
  const Octets nouvelle = boite_de(*meta, contenu);
  // The room left is a "free" box: every byte after "meta" stays where it was.
  const size_t ancienne = meta->fin - meta->debut;
  if (nouvelle.size() + 8 > ancienne) return echec(heic_illisible());
  const size_t libre = ancienne - nouvelle.size();
  if (libre > std::numeric_limits<uint32_t>::max()) return echec(heic_illisible());

  Octets sortie;
  sortie.reserve(copie.size());
  ajouter(sortie, copie, 0, meta->debut);
  sortie.insert(sortie.end(), nouvelle.begin(), nouvelle.end());
  ajouter_be(sortie, libre, 4);
  for (char c : std::string_view("free")) sortie.push_back(uint8_t(c));
  sortie.insert(sortie.end(), libre - 8, uint8_t{0});
  ajouter(sortie, copie, meta->fin, copie.size());
  return sortie;
}

ResultatVide nettoyer_heic(const std::filesystem::path& entree,
                           const std::filesystem::path& sortie) {
  const auto octets = ESSAYER(lire_tout(entree));
  return ecrire_fichier(sortie, ESSAYER(heic_nettoye(octets)));
}

}  // namespace vireol::metadonnees
