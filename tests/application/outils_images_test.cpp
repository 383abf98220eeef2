// The image tool windows in the real shell: pictures come from the shell's local-file scheme
// with anonymous cross-origin access, so the pages can read them back from canvases (the crop
// scene, the retouch renderer's colour table, the annotation layer with a loupe).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "application/application.hpp"
#include "commun/fixtures.hpp"
#include "commun/script_page.hpp"

namespace vireol {
namespace {

using nlohmann::json;

json js(Fenetre* f, const std::string& corps) { return tests::script_page(f, corps); }

// Opens three tools in turn on the same photo and has each page read pixels back from a canvas. A
// browser refuses that with an exception once a picture without cross-origin permission has been
// drawn, so each script returns the error in place of its result and the failed comparison shows
// it.
TEST(OutilsImagesXvfb, CanvasLisiblesDansLaVraieCoquille) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "pas d'affichage (lancer sous xvfb-run)";
  tests::DossierTemporaire d;
  const auto photo = d / "photo 1.jpg";
  // The fixed seed makes the random plasma repeatable; 640x480 is the size the crop and annotation
  // checks expect back.
  ASSERT_EQ(tests::executer({"convert", "-size", "640x480", "-seed", "4", "plasma:",
                             photo.string()}),
            0);
  auto creee = Application::creer(construire_contexte(pages_du_programme()));
  ASSERT_TRUE(creee.ok()) << creee.erreur();
  auto& app = *creee.valeur();
  TablesCommandes tables;
  installer_gestionnaire(app, tables);

  int code = app.executer([&](Application& a) {
    Fenetre* roue = a.fenetre("roue");
    ASSERT_NE(roue, nullptr);
    tests::attendre_page(roue, "document.readyState === 'complete' && typeof __VIREOL__ === 'object'");
    // Goes through the wheel page's own command, which answers with the new window's label. Gives
    // nullptr when the answer is not a string or no window has that label, so callers check it
    // before running a script there.
    auto ouvrir = [&](const std::string& id) -> Fenetre* {
      json r = js(roue, "return await __VIREOL__.invoke('ouvrir_outil', " +
                            json{{"id", id}, {"fichiers", {photo.string()}}}.dump() + ");");
      EXPECT_TRUE(r.is_string()) << r.dump();
      if (!r.is_string()) return nullptr;
      Fenetre* f = a.fenetre(r.get<std::string>());
      if (f) tests::attendre_page(f, "document.readyState === 'complete' && !!document.querySelector('.ui-action')");
      return f;
    };

    Fenetre* rognage = ouvrir("cropImage");
    ASSERT_NE(rognage, nullptr);
    tests::attendre_page(rognage, "!!document.querySelector('.img-scene[data-pret]')");
    // drawImage succeeds even on a forbidden picture; getImageData is the call that throws. The
    // natural size also shows that the photo arrived whole, not reduced for display.
    EXPECT_EQ(js(rognage, R"(
      const img = document.querySelector('.img-scene-image');
      const t = document.createElement('canvas');
      t.width = img.naturalWidth; t.height = img.naturalHeight;
      const ctx = t.getContext('2d');
      ctx.drawImage(img, 0, 0);
      try { ctx.getImageData(0, 0, 1, 1); return [t.width, t.height]; }
      catch (e) { return e.name; })"),
              (json{640, 480}));

    Fenetre* retouche = ouvrir("editImage");
    ASSERT_NE(retouche, nullptr);
    // A visible error also ends the wait, so a renderer that fails to start is reported by the
    // check below and not by a wait that runs out.
    tests::attendre_page(retouche, "!!document.querySelector('[data-rendu]') || "
                       "!document.querySelector('.ui-erreur').hidden");
    // The first 22 characters are exactly "data:image/png;base64,", and decode() rejects if what
    // follows is not a real picture.
    EXPECT_EQ(js(retouche, R"(
      const m = await import('/editImage/vue.js');
      try {
        const adresse = m.vue.etat.rendu().table({ ...m.reglagesNuls(), exposition: 1 });
        const img = new Image();
        img.src = adresse;
        await img.decode();
        return [adresse.slice(0, 22), img.naturalWidth, img.naturalHeight];
      } catch (e) { return String(e); })"),
              (json{"data:image/png;base64,", 512, 512}));

    Fenetre* annotation = ouvrir("annotateImage");
    ASSERT_NE(annotation, nullptr);
    tests::attendre_page(annotation, "!!document.querySelector('.img-scene[data-pret]')");
    // One loupe centred at (300, 200) on the photo; the exported layer must have the photo's full
    // 640x480, not the size shown in the window.
    EXPECT_EQ(js(annotation, R"(
      const m = await import('/annotateImage/vue.js');
      const photo = document.querySelector('.img-scene-image');
      try {
        const adresse = m.exporterCalque([{ type: 'loupe', c: { x: 300, y: 200 }, r: 60 }], photo);
        const img = new Image();
        img.src = adresse;
        await img.decode();
        return [img.naturalWidth, img.naturalHeight];
      } catch (e) { return e.name; })"),
              (json{640, 480}));
    a.quitter(0);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vireol
