"""The Nautilus extension that "vireol --inscrire-menu" writes, run on the menu data written
beside it, without Nautilus (its menu builder is a plain function), then loaded through
Nautilus's own bindings. Run by the system's Python, which has them. Usage:
/usr/bin/python3 menu_nautilus_test.py <vireol>"""
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

VIREOL = sys.argv.pop(1) if len(sys.argv) > 1 else None


def titres(articles):
    return [t for t, _ in articles]


class MenuNautilus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # "--inscrire-menu" writes its registry through some 1,400 synced replacements: on a loaded
        # disk each run took most of a minute, on a memory file system one second.
        memoire = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
        cls.dossier = tempfile.TemporaryDirectory(dir=memoire)
        base = cls.dossier.name
        env = dict(os.environ, HOME=base, XDG_DATA_HOME=os.path.join(base, "donnees"),
                   XDG_CONFIG_HOME=os.path.join(base, "config"))
        subprocess.run([VIREOL, "--inscrire-menu"], env=env, check=True, timeout=60)
        cls.extensions = os.path.join(base, "donnees", "nautilus-python", "extensions")
        chemin = os.path.join(cls.extensions, "vireol_menu.py")
        chargement = importlib.util.spec_from_file_location("vireol_menu", chemin)
        cls.module = importlib.util.module_from_spec(chargement)
        chargement.loader.exec_module(cls.module)
        cls.arbre = cls.module.lire_arbre()
        cls.env = env

    @classmethod
    def tearDownClass(cls):
        cls.dossier.cleanup()

    def menu(self, chemins, dossiers=()):
        return self.module.menu_pour(self.arbre, chemins, est_dossier=lambda c: c in dossiers)

    def test_un_son(self):
        articles = self.menu(["/m/son.WAV"])
        self.assertEqual(titres(articles), ["Ouvrir la roue", "Convertir", "Outils"])
        self.assertEqual(articles[0][1], [VIREOL, "--roue", "/m/son.WAV"])
        convertir = dict(articles[1][1])
        self.assertEqual(convertir["MP3"], [VIREOL, "--menu", "convertir", "mp3", "/m/son.WAV"])

    def test_plusieurs_fichiers_une_seule_commande(self):
        chemins = ["/m/a b.wav", "/m/c'$`.wav"]
        articles = self.menu(chemins)
        self.assertEqual(dict(articles[1][1])["MP3"],
                         [VIREOL, "--menu", "convertir", "mp3"] + chemins)

    def test_dossier_inconnu_melange(self):
        self.assertEqual(self.menu(["/m/d"], dossiers={"/m/d"}),
                         [("Ouvrir la roue", [VIREOL, "--roue", "/m/d"])])
        self.assertEqual(self.menu(["/m/x.inconnue"]),
                         [("Ouvrir la roue", [VIREOL, "--roue", "/m/x.inconnue"])])
        self.assertEqual(self.menu(["/m/a.wav", "/m/b.png"]),
                         [("Ouvrir la roue", [VIREOL, "--roue", "/m/a.wav", "/m/b.png"])])
        self.assertEqual(self.menu(["/m/a.wav", "/m/d"], dossiers={"/m/d"}), [])
        self.assertEqual(self.menu([]), [])

    def test_desinscrire(self):
        subprocess.run([VIREOL, "--desinscrire-menu"], env=self.env, check=True, timeout=60)
        self.assertEqual([n for n in os.listdir(self.extensions) if n != "__pycache__"], [])
        subprocess.run([VIREOL, "--inscrire-menu"], env=self.env, check=True, timeout=60)

    def test_sous_nautilus(self):
        verifier = ("import gi; gi.require_version('Nautilus', '4.0'); "
                    "from gi.repository import Nautilus")
        if subprocess.run([sys.executable, "-c", verifier], capture_output=True).returncode != 0:
            self.skipTest("Nautilus 4.0 (python3-nautilus) absent")
        code = ("import importlib.util, sys; "
                "c = importlib.util.spec_from_file_location('vireol_menu', sys.argv[1]); "
                "m = importlib.util.module_from_spec(c); c.loader.exec_module(m); "
                "assert m.Nautilus is not None and hasattr(m, 'MenuVireol')")
        r = subprocess.run([sys.executable, "-c", code,
                            os.path.join(self.extensions, "vireol_menu.py")], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)


class ResultatStrict(unittest.TextTestResult):
    """With VIREOL_TESTS_STRICTS=1 (set by CI) a skipped test fails, as the C++ tests' do: a
    missing install step cannot turn into a green run that tested nothing."""

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        if os.environ.get("VIREOL_TESTS_STRICTS") == "1":
            self.failures.append((test, "test sauté alors que VIREOL_TESTS_STRICTS=1 : " + reason))


if __name__ == "__main__":
    unittest.main(testRunner=unittest.TextTestRunner(resultclass=ResultatStrict))
