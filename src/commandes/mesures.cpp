// The measurements behind the tool windows: not built yet.
#include "commandes/corps.hpp"

namespace vireol {

ResultatV<ValeurJson> pics_audio(const std::string&, uint64_t, std::optional<uint32_t>) {
  return echec(corps_absent("pics_audio"));
}
ResultatV<ValeurJson> sonie_audio(const std::string&) { return echec(corps_absent("sonie_audio")); }
ResultatV<ValeurJson> bornes_son(const std::string&) { return echec(corps_absent("bornes_son")); }
ResultatV<ValeurJson> proxy_video(const std::string&) { return echec(corps_absent("proxy_video")); }
ResultatV<ValeurJson> apercu_image(const std::string&, std::optional<double>) {
  return echec(corps_absent("apercu_image"));
}
ResultatV<ValeurJson> detecter_zones(const std::string&, const std::string&) {
  return echec(corps_absent("detecter_zones"));
}
ResultatV<ValeurJson> vignettes_pdf(const std::string&) {
  return echec(corps_absent("vignettes_pdf"));
}
ResultatV<ValeurJson> lire_metadonnees(const std::string&) {
  return echec(corps_absent("lire_metadonnees"));
}

}  // namespace vireol
