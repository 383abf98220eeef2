// Built into libvireol_reconnaissance.so only (never into the core library): tesseract and
// OpenCV are loaded with it, on the first detection or reading.
#include "moteurs/images/module_reconnaissance.hpp"

#include <exception>
#include <memory>

#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace vireol::module_reconnaissance {

namespace {

// One engine per call: an engine cannot be shared between threads.
Lecture lire_lignes(const uint8_t* pixels, uint32_t largeur, uint32_t hauteur,
                    const std::string& langue, const std::string& dossier) {
  // tesseract's OpenMP loops would take every core, and spin there while the machine is busy
  // (tens of times slower than alone): no parallel region of this thread runs on more than it.
  omp_set_max_active_levels(0);
  tesseract::TessBaseAPI api;
  // Its notices (estimated resolution…) go nowhere rather than to the program's error output.
  api.SetVariable("debug_file", "/dev/null");
  if (api.Init(dossier.c_str(), langue.c_str(), tesseract::OEM_DEFAULT) != 0)
    return {"langue " + langue + " illisible dans " + dossier, {}};
  // The library's own default reads one uniform block; pages and photos need the layout found.
  api.SetPageSegMode(tesseract::PSM_AUTO);
  api.SetImage(pixels, int(largeur), int(hauteur), 1, int(largeur));
  if (api.Recognize(nullptr) != 0) {
    api.End();
    return {"la reconnaissance a échoué", {}};
  }
  Lecture lecture;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it) {
    do {
      if (it->Empty(tesseract::RIL_WORD)) continue;
      std::unique_ptr<char[]> texte(it->GetUTF8Text(tesseract::RIL_WORD));
      int g = 0, h = 0, d = 0, b = 0;
      if (!texte || !it->BoundingBox(tesseract::RIL_WORD, &g, &h, &d, &b)) continue;
      if (lecture.lignes.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
        lecture.lignes.emplace_back();
      lecture.lignes.back().push_back(
          Mot{Boite{double(g), double(h), double(d - g), double(b - h)}, texte.get()});
    } while (it->Next(tesseract::RIL_WORD));
  }
  it.reset();
  api.End();
  return lecture;
}

Visages detecter_visages(const uint8_t* pixels, uint32_t largeur, uint32_t hauteur,
                         const std::string& modele) {
  try {
    // A classifier keeps state while it detects: one per thread, loaded on its first use.
    thread_local std::unique_ptr<cv::CascadeClassifier> classifieur;
    if (!classifieur) {
      auto nouveau = std::make_unique<cv::CascadeClassifier>();
      if (!nouveau->load(modele)) return {"modèle illisible " + modele, {}};
      classifieur = std::move(nouveau);
    }
    // The bytes are only read.
    const cv::Mat gris(int(hauteur), int(largeur), CV_8UC1, const_cast<uint8_t*>(pixels));
    std::vector<cv::Rect> trouves;
    classifieur->detectMultiScale(gris, trouves, 1.1, 5);
    Visages visages;
    visages.boites.reserve(trouves.size());
    for (const cv::Rect& v : trouves)
      visages.boites.push_back(Boite{double(v.x), double(v.y), double(v.width), double(v.height)});
    return visages;
  } catch (const cv::Exception& e) {
    return {e.err, {}};
  } catch (const std::exception& e) {
    return {e.what(), {}};
  }
}

}  // namespace

}  // namespace vireol::module_reconnaissance

extern "C" __attribute__((visibility("default"))) const vireol::module_reconnaissance::Table*
vireol_module_reconnaissance() {
  static const vireol::module_reconnaissance::Table table{
      vireol::module_reconnaissance::VERSION, vireol::module_reconnaissance::lire_lignes,
      vireol::module_reconnaissance::detecter_visages};
  return &table;
}
