// The tray port over the desktop's indicator. Every operation runs on the main loop; a call
// from another thread waits for it.
#pragma once

#include <functional>
#include <memory>

#include "coquille/coquille.hpp"
#include "plateau/plateau.hpp"

namespace vireol {

class PlateauGtk final : public Plateau {
 public:
  explicit PlateauGtk(Application& app);
  ~PlateauGtk() override;

  ResultatPlateau creer_menu(const std::vector<EntreePlateau>& entrees,
                             const EntreePlateau& maj) override;
  ResultatPlateau construire_icone(const ConfigIcone& config, RappelsPlateau rappels) override;
  ResultatPlateau definir_infobulle(std::string_view id_icone, const std::string& texte) override;
  ResultatPlateau changer_texte(std::string_view id, const std::string& texte) override;
  ResultatPlateau inserer(std::string_view id, std::size_t position) override;
  ResultatPlateau retirer(std::string_view id) override;

 private:
  struct Gtk;
  ResultatPlateau sur_boucle(const std::function<ResultatPlateau()>& f);

  Application& app_;
  std::unique_ptr<Gtk> gtk_;
  RappelsPlateau rappels_;
};

}  // namespace vireol
