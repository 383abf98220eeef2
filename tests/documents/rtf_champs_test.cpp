#include "moteurs/documents/rtf_champs.hpp"

#include <gtest/gtest.h>

namespace vireol {
namespace {

TEST(ChampsRtf, InstructionsQuiNommentUnFichierVidees) {
  struct Cas {
    std::string rtf, attendu;
  };
  const std::string vide = "{\\*\\fldinst }";
  const Cas cas[] = {
      {"{\\field{\\*\\fldinst INCLUDEPICTURE \"/home/a/photo.jpg\"}{\\fldrslt vu}}",
       "{\\field" + vide + "{\\fldrslt vu}}"},
      {"a{\\field{\\fldinst {\\b INCLUDETEXT} \"c:\\\\\\\\x.txt\"}{\\fldrslt}}b",
       "a{\\field" + vide + "{\\fldrslt}}b"},
      // Written as RTF can write letters: escapes, a broken line, a Unicode character and the
      // character standing in for it, any case.
      {"{\\field{\\*\\fldinst \\'49NCLUDE\r\nPIC\\u84 ?URE x}{\\fldrslt}}", "{\\field" + vide + "{\\fldrslt}}"},
      {"{\\field{\\*\\fldinst includepicture x}}", "{\\field" + vide + "}"},
      {"{\\field{\\*\\fldinst \\uc2\\u73 ??NCLUDETEXT x}}", "{\\field" + vide + "}"},
      // A group holding an emptied instruction, then an instruction of its own: emptied whole.
      {"{\\rtf1{{\\*\\fldinst INCLUDEPICTURE a}\\*\\fldinst INCLUDEPICTURE b}}", "{\\rtf1" + vide + "}"},
      // Other fields, the words in the text and binary data (braces in it) stay as they are.
      {"{\\field{\\*\\fldinst HYPERLINK \"http://a\"}{\\fldrslt lien}} INCLUDEPICTURE",
       "{\\field{\\*\\fldinst HYPERLINK \"http://a\"}{\\fldrslt lien}} INCLUDEPICTURE"},
      {"{\\pict\\bin3 }{{}{\\field{\\*\\fldinst PAGE}}", "{\\pict\\bin3 }{{}{\\field{\\*\\fldinst PAGE}}"},
      // Binary data inside an instruction: its brace does not close the instruction's group.
      {"{\\field{\\*\\fldinst INCLUDEPICTURE {\\pict\\bin1 }} x}{\\fldrslt}}",
       "{\\field" + vide + "{\\fldrslt}}"},
      {"{\\field{\\*\\fldinst INCLUDE}{\\*\\fldinst PICTURE x}}",
       "{\\field{\\*\\fldinst INCLUDE}{\\*\\fldinst PICTURE x}}"},
  };
  for (const auto& c : cas) EXPECT_EQ(sans_champs_de_fichiers(c.rtf), c.attendu) << c.rtf;
}

}  // namespace
}  // namespace vireol
