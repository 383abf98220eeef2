/*
 * Finds a module's file, opens it with dlopen and calls its entry to get an untyped table whose
 * first field is a version. table_module keeps the outcome of each load in a static map under one
 * mutex, so a given file name goes through the search, the opening and the entry call once.
 */
#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "commun/reglages_tests.hpp"
#include "plateforme/modules.hpp"

namespace vireol::plateforme {

namespace fs = std::filesystem;

namespace {

struct Chargement {
  const void* table = nullptr;
  std::string erreur;
};

Chargement charger(std::string_view fichier, const char* symbole) {
  const fs::path chemin = chemin_module(fichier);
  // RTLD_NOW resolves the module's functions here, so a missing one is reported now instead of
  // stopping the program at a later call.
  void* module = ::dlopen(chemin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* message = ::dlerror();
    return {nullptr, "module illisible : " + std::string(message ? message : chemin.string())};
  }
  using Entree = const void* (*)();
  auto entree = reinterpret_cast<Entree>(::dlsym(module, symbole));
  if (!entree) return {nullptr, "module sans entrée " + std::string(symbole) + " : " + chemin.string()};
  const void* table = entree();
  if (!table) return {nullptr, "module sans table : " + chemin.string()};
  return {table, {}};
}

}  // namespace

fs::path chemin_module(std::string_view fichier) {
  std::error_code ec;
  // In the tests, a stand-in put in a folder of its own comes first.
  if (const char* essai = reglage_de_test("VIREOL_MODULES"); essai && *essai) {
    fs::path chemin = fs::path(essai) / fichier;
    if (fs::is_regular_file(chemin, ec)) return chemin;
  }
  // When the link cannot be read, ec is set and the next test goes straight to the build tree.
  fs::path chemin = fs::read_symlink("/proc/self/exe", ec).parent_path() / "modules" / fichier;
  if (ec || !fs::is_regular_file(chemin, ec))
    chemin = fs::path(VIREOL_DOSSIER_MODULES_CONSTRUCTION) / fichier;
  return chemin;
}

const void* table_module(std::string_view fichier, const char* symbole, uint32_t version,
                         std::string& erreur) {
  // A module is loaded once into the process, whoever asks for it first: the loaded ones are
  // the process's, as the dynamic loader's.
  static std::mutex verrou;
  static std::map<std::string, Chargement, std::less<>> charges;
  std::lock_guard garde(verrou);
  // Failures are kept as well: later calls get the same error without a new attempt. The key is
  // the file name alone, so `symbole` counts only on the first call.
  auto it = charges.find(fichier);
  if (it == charges.end())
    it = charges.emplace(std::string(fichier), charger(fichier, symbole)).first;
  erreur = it->second.erreur;
  const void* table = it->second.table;
  // Checked on each call and not stored, so one caller's mismatch leaves the table usable for a
  // caller that expects its version.
  if (table && *static_cast<const uint32_t*>(table) != version) {
    erreur = "module d'une autre version : " + std::string(fichier);
    return nullptr;
  }
  return table;
}

}  // namespace vireol::plateforme
