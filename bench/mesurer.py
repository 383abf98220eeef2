#!/usr/bin/env python3
"""Benchmarks of Vireol's core, side by side with the bare programs it drives.

  confinement the cost of the programs' namespaces: the same conversions (png -> jpg,
              wav -> mp3) through two vireol-banc side by side, one confining its programs as
              Vireol does (namespaces of their own, Landlock inside), the other as it does on a
              system that refuses namespaces (Landlock and the call filter alone), in turn, 50
              runs each: medians and the difference per conversion.
  conversion  the same conversion through vireol-banc ("convertir") and through the
              programs Vireol runs, with the very argument vectors it passes them
              (wav -> mp3, png -> jpg, csv -> xlsx, png -> heic): medians and the ratio
              Vireol / bare (goal <= 1.02 each).
  memoire     vireol and vireol-plancher (the web engine alone, below) started side by
              side, each under its own Xvfb, and left idle, for several rounds: what each
              owns, summed over the program and every process below it, from
              /proc/<pid>/smaps_rollup. USS (Private_Clean + Private_Dirty: the pages no other
              process maps, which the program gives back when it ends) is the measure of the
              goals: vireol <= 150 MB, and <= the engine alone + 15 MiB. PSS (shared pages
              divided among every process mapping them) moves with whatever else runs WebKit
              on the machine, RSS counts every shared page whole: both are shown beside it.
              USS moves with the machine too: a library page that another program's process
              maps as well is not private. With --detail, as root, the pages are also counted
              among the measured processes alone (from /proc/<pid>/pagemap), which gives the
              USS of an otherwise idle machine while other work runs, and where Vireol's
              private memory above the engine alone lies, by process and mapping.
  demarrage   time from launch to the tray and both hidden windows ready (goal <= 0.5 s):
              with VIREOL_BANC_PRET set, vireol writes "vireol: prêt" on its error output
              then; the hand-over FIFO appearing (the instance taken) is shown beside it.
  premiers    once ready, on fresh launches: a "--roue" request until the wheel window is
              mapped, and a "--menu outil" request until the tool window's page has loaded
              (lines "vireol: montrée <window>" and "vireol: chargée <window>"), so that
              nothing is taken off the start-up only to be paid by the first use.
  plancher    the same start-up measure for vireol-plancher, the web engine alone (GTK, two
              hidden web views in one web process set up as Vireol sets them up, each loading
              a one-line page), and Vireol's difference to it: what the engine costs on this
              machine before any code of Vireol runs. With demarrage, the launches of the two
              programs alternate, each on its own X server, so that what drifts on the machine
              during the run (other work, clock speed) weighs on both alike.
  remise      a later launch "--menu convertir mp3 <file>" handed to the running instance,
              from start to exit, on two roads in turn in one run: the `vireol` command
              (thin: no desktop library) and the full program vireol-application doing the
              same hand-over after loading GTK and WebKit (the old road), with /bin/true beside
              them for what any process start costs on the machine. Medians of wall time and
              of CPU time (user + system, from wait4), the libraries each maps (goal: the
              command <= 20 ms median and <= 5 % of the old road's CPU). Then a plain launch
              without a request on both roads, answered "Vireol est déjà lancé." (goal: the
              command <= 50 ms median).
  demandes    one pass of the second-launch watcher (vireol-banc-demandes) over a request
              file of 100,000 paths, each given twice, and a small request after it: the time
              to read the files and to merge them (goal: merge well under a second).
  son         a trim window ("--menu outil trimAudio") on a 2-minute and on a 20-minute WAV,
              each on a fresh launch, opened and closed (Escape) twice: the web process's USS
              and anonymous memory (heaps, script and media buffers; unlike USS it does not move
              with other processes mapping the same libraries) idle, at their highest while the
              window is open and after it is closed (goal: neither grows with the file's length,
              and closing the window gives it back).
  roue        while a file is dragged from another window, the wheel key (Alt, through
              XTest) until the wheel comes on screen drawn (it paints out of sight first,
              "vireol: montrée roue" once at its place): the first time on a launch (goal
              <= 50 ms median), then the later times (goal <= 25 ms median). With
              --compositeur, picom runs on the server: the screen under the wheel is then
              read and blurred before the wheel shows.

Python 3 standard library only. Nothing fails on a figure: this is a measure, not a test.
Usage, after a Release build into build-rel (vireol and vireol-banc):
  bench/mesurer.py --construction build-rel [--parties confinement,conversion,demandes,demarrage,memoire,plancher,premiers,remise,roue,son]
Needs FFmpeg, ImageMagick, LibreOffice, Xvfb, dbus-daemon, xdotool (part son), and for the part
roue the system's Python with GTK's bindings (python3-gi, gir1.2-gtk-3.0).

The bare argument vectors are not written here: one untimed run of vireol-banc goes through
stand-ins (VIREOL_BIN points at them) that record each program's arguments and the files
Vireol prepared in its work folders, then the bare side replays those commands with its own
folders. Both sides then run alternately, warm (one untimed run each first).
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import platform
import re
import resource
import select
import signal
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import queue
import threading
import time
from dataclasses import dataclass
from pathlib import Path

RACINE = Path(__file__).resolve().parent.parent

# Stand-ins laid out as the program looks for its tools under VIREOL_BIN. ImageMagick 6 has
# no "magick": Vireol then runs "convert" and "identify", so the stand-ins carry those names.
OUTILS = {
    "ffmpeg": "ffmpeg/ffmpeg",
    "ffprobe": "ffmpeg/ffprobe",
    "convert": "imagemagick/convert",
    "identify": "imagemagick/identify",
    "magick": "imagemagick/magick",
    "soffice": "libreoffice/program/soffice",
    "exiftool": "exiftool/exiftool",
}

# Records the call (program, folder, arguments, NUL-separated) and a copy of every work folder
# of Vireol's the call names, as it stands before the first call that names it; then runs the
# program Vireol would have found without VIREOL_BIN.
MODELE_RELAIS = r"""#!/bin/bash
reel=@REEL@
trace=$VIREOL_BENCH_TRACE
n=$(date +%s%N)-$$
printf '%s\0' "$reel" "$PWD" "$@" > "$trace/appel-$n"
for a in "$@"; do
  d=$(grep -oE '/[^ ]*/vireol-(travail|atelier)-[0-9]+-[0-9]+' <<<"$a" | head -n1)
  if [ -n "$d" ] && [ -d "$d" ] && [ ! -e "$trace/copies/${d##*/}" ]; then
    mkdir -p "$trace/copies" && cp -a "$d" "$trace/copies/"
  fi
done
exec "$reel" "$@"
"""

# Programs that only read the source; the others write the output.
SONDES = {"ffprobe", "identify"}

MOTIF_TRAVAIL = re.compile(r"/[^ ]*/vireol-(?:travail|atelier)-[0-9]+-[0-9]+")


def mediane_ms(durees):
    return statistics.median(durees) * 1000.0


def executer(arguments, **options):
    return subprocess.run(arguments, check=True, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, **options)


def programme_reel(nom):
    if nom == "soffice" and os.access("/usr/lib/libreoffice/program/soffice", os.X_OK):
        return "/usr/lib/libreoffice/program/soffice"
    return shutil.which(nom)


# ---------------------------------------------------------------------------
# Machine
# ---------------------------------------------------------------------------

def machine():
    modele = "?"
    try:
        for ligne in Path("/proc/cpuinfo").read_text().splitlines():
            if ligne.startswith("model name"):
                modele = ligne.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    memoire = "?"
    try:
        for ligne in Path("/proc/meminfo").read_text().splitlines():
            if ligne.startswith("MemTotal"):
                memoire = f"{int(ligne.split()[1]) / 1048576:.1f} GiB"
    except OSError:
        pass
    systeme = platform.platform()
    try:
        for ligne in Path("/etc/os-release").read_text().splitlines():
            if ligne.startswith("PRETTY_NAME="):
                systeme = ligne.split("=", 1)[1].strip('"') + ", Linux " + platform.release()
    except OSError:
        pass

    def version(arguments):
        try:
            sortie = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL, text=True, timeout=60).stdout
            return sortie.strip().splitlines()[0] if sortie.strip() else "?"
        except (OSError, subprocess.SubprocessError):
            return "absent"

    return [
        f"CPU        : {modele}, {os.cpu_count()} cores visible,"
        f" load average {os.getloadavg()[0]:.2f} at start",
        f"memory     : {memoire}",
        f"system     : {systeme}",
        f"FFmpeg     : {version(['ffmpeg', '-version'])}",
        f"ImageMagick: {version(['convert', '-version'])}",
        f"LibreOffice: {version([programme_reel('soffice') or 'soffice', '--version'])}",
    ]


# ---------------------------------------------------------------------------
# Conversion overhead
# ---------------------------------------------------------------------------

class Banc:
    """A vireol-banc kept running; one call at a time, timed from the line sent to the answer."""

    def __init__(self, programme, env):
        self.processus = subprocess.Popen([programme], stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                          env=env, text=True, bufsize=1)
        self.numero = 0

    def temps_processeur(self):
        """CPU time of the program itself and of the children it has waited for, in seconds."""
        champs = Path(f"/proc/{self.processus.pid}/stat").read_text().rsplit(")", 1)[1].split()
        tic = os.sysconf("SC_CLK_TCK")
        return (int(champs[11]) + int(champs[12])) / tic, (int(champs[13]) + int(champs[14])) / tic

    def convertir(self, fichier, cible):
        self.numero += 1
        ligne = json.dumps({"n": self.numero, "fenetre": "outil-1", "commande": "convertir",
                            "args": {"fichiers": [str(fichier)], "cible": cible}})
        debut = time.perf_counter()
        self.processus.stdin.write(ligne + "\n")
        self.processus.stdin.flush()
        while True:
            reponse = self.processus.stdout.readline()
            if not reponse:
                raise RuntimeError("vireol-banc stopped")
            message = json.loads(reponse)
            if message.get("n") == self.numero:
                duree = time.perf_counter() - debut
                if "ok" not in message:
                    raise RuntimeError(f"{fichier.name} -> {cible} : {message.get('rejet')}")
                return duree, [Path(s) for s in message["ok"]]

    def fermer(self):
        self.processus.stdin.close()
        self.processus.wait(timeout=120)


def creer_sources(dossier):
    wav = dossier / "chanson.wav"
    executer(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
              "sine=frequency=440:sample_rate=44100:duration=30", "-f", "lavfi", "-i",
              "anoisesrc=color=pink:sample_rate=44100:duration=30:amplitude=0.1", "-filter_complex",
              "[0][1]amix=inputs=2,aformat=channel_layouts=stereo", "-c:a", "pcm_s16le", str(wav)])
    png = dossier / "photo.png"
    executer(["convert", "-seed", "7", "-size", "1600x1200", "plasma:fractal", str(png)])
    csv = dossier / "ventes.csv"
    lignes = ["date,region,produit,quantite,prix"]
    for i in range(5000):
        lignes.append(f"2026-{1 + i % 12:02d}-{1 + i % 28:02d},R{i % 7},P{i % 101},"
                      f"{(i * 37) % 250},{(i * 7919) % 10000 / 100:.2f}")
    csv.write_text("\n".join(lignes) + "\n")
    return [("wav -> mp3", wav, "mp3"), ("png -> jpg", png, "jpg"),
            ("csv -> xlsx", csv, "xlsx"), ("png -> heic", png, "heic")]


def installer_relais(dossier):
    for nom, relatif in OUTILS.items():
        reel = programme_reel(nom)
        if not reel:
            continue
        chemin = dossier / relatif
        chemin.parent.mkdir(parents=True, exist_ok=True)
        chemin.write_text(MODELE_RELAIS.replace("@REEL@", "'" + reel + "'"))
        chemin.chmod(0o755)


class Rejeu:
    """The commands Vireol ran for one conversion, to be run again on their own."""

    def __init__(self, trace, sources, nu, env):
        self.nu = nu
        self.env = env
        self.copies = trace / "copies"
        self.appels = []
        for fichier in sorted(trace.glob("appel-*"), key=lambda p: tuple(
                int(x) for x in p.name[len("appel-"):].split("-"))):
            champs = fichier.read_bytes().split(b"\0")[:-1]
            self.appels.append([os.fsdecode(c) for c in champs])
        self.sources = sources

    def remplacer(self, texte, travail):
        texte = MOTIF_TRAVAIL.sub(lambda m: str(travail / Path(m.group(0)).name), texte)
        # The output under its temporary name, next to the source: the bare side writes its own.
        return re.sub(re.escape(str(self.sources)) + r"/([^/]*?)\.vireol-tmp(?: \([0-9]+\))?",
                      lambda m: str(self.nu / m.group(1)), texte)

    def preparer(self):
        travail = Path(tempfile.mkdtemp(dir=self.nu, prefix="travail-"))
        if self.copies.is_dir():
            for copie in self.copies.iterdir():
                shutil.copytree(copie, travail / copie.name, symlinks=True)
        return travail

    def lignes(self):
        return [" ".join(a[2:]) for a in self.appels]

    def executer(self):
        travail = self.preparer()
        commandes = [(a[0], self.remplacer(a[1], travail), [self.remplacer(x, travail) for x in a[2:]])
                     for a in self.appels]
        for _, dossier, _ in commandes:
            Path(dossier).mkdir(parents=True, exist_ok=True)
        mesure = Mesure()
        for programme, dossier, arguments in commandes:
            cpu = processeur_enfants()
            debut = time.perf_counter()
            executer([programme] + arguments, cwd=dossier, env=self.env)
            duree = time.perf_counter() - debut
            cpu = processeur_enfants() - cpu
            mesure.programmes += duree
            mesure.cpu_programmes += cpu
            if Path(programme).name not in SONDES:
                mesure.conversion += duree
        shutil.rmtree(travail, ignore_errors=True)
        for f in self.nu.iterdir():
            if f.is_file():
                f.unlink()
        return mesure


LEGENDE_CONVERSION = """\
  vireol   : "convertir" sent to a running vireol-banc, until its answer
  bare     : every program Vireol ran for it, replayed alone with the same arguments
  writer   : the same without the probes that only read the source (ffprobe, identify)
  V - bare : median of the paired differences (a Vireol run and a bare run, in turn first)
  own CPU  : user + system time of vireol-banc itself (its programs excluded)
  CPU prog.: CPU time of the programs under Vireol / the same programs run bare"""


@dataclass
class Resultat:
    nom: str
    vireol: float
    programmes: float
    conversion: float
    ecart: float
    propre: float
    cpu_enfants: float
    rejeu: object


class Mesure:
    """Wall and CPU seconds of one run of the bare commands."""

    def __init__(self):
        self.programmes = self.conversion = self.cpu_programmes = 0.0


def processeur_enfants():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def mesurer_conversions(banc, passes, base, cibles):
    sources = base / "sources"
    nu = base / "nu"
    relais = base / "relais"
    for d in (sources, nu, relais):
        d.mkdir(parents=True)
    cas = [c for c in creer_sources(sources) if c[2] in cibles]
    installer_relais(relais)

    env = environnement_prive(base)
    env_trace = dict(env, VIREOL_BIN=str(relais))

    # The commands of each conversion, recorded once.
    rejeux = []
    for nom, source, cible in cas:
        trace = base / ("trace-" + cible)
        trace.mkdir()
        banc_trace = Banc(banc, dict(env_trace, VIREOL_BENCH_TRACE=str(trace)))
        _, sorties = banc_trace.convertir(source, cible)
        banc_trace.fermer()
        for s in sorties:
            s.unlink()
        rejeux.append(Rejeu(trace, sources, nu, env))

    print(LEGENDE_CONVERSION)
    print(f"  {'':12} {'vireol':>9} {'bare':>9} {'writer':>9} {'ratio':>7} {'ratio':>7}"
          f" {'V - bare':>9} {'own CPU':>8} {'CPU prog.':>9}")
    print(f"  {'':12} {'ms':>9} {'ms':>9} {'ms':>9} {'V/bare':>7} {'V/wrt':>7}"
          f" {'ms':>9} {'ms/job':>8} {'V/bare':>9}")
    resultats = []
    vireol = Banc(banc, env)
    try:
        for (nom, source, cible), rejeu in zip(cas, rejeux):
            v, n = [], []
            cpu_v = [0.0, 0.0]
            for i in range(passes + 1):
                # Each side goes first every other pass, so that neither always finds the
                # caches as the other left them.
                if i % 2:
                    mesure = rejeu.executer()
                avant = vireol.temps_processeur()
                d, sorties = vireol.convertir(source, cible)
                apres = vireol.temps_processeur()
                for s in sorties:
                    s.unlink()
                if not i % 2:
                    mesure = rejeu.executer()
                if i > 0:  # the first of each is a warm-up
                    v.append(d)
                    n.append(mesure)
                    cpu_v[0] += apres[0] - avant[0]
                    cpu_v[1] += apres[1] - avant[1]
            mv = mediane_ms(v)
            mp = mediane_ms([m.programmes for m in n])
            mc = mediane_ms([m.conversion for m in n])
            ecart = mediane_ms([d - m.programmes for d, m in zip(v, n)])
            cpu_n = sum(m.cpu_programmes for m in n) / passes
            propre = cpu_v[0] / passes * 1000
            r = Resultat(nom, mv, mp, mc, ecart, propre, cpu_v[1] / passes / cpu_n, rejeu)
            resultats.append(r)
            print(f"  {nom:12} {mv:9.1f} {mp:9.1f} {mc:9.1f} {mv / mp:7.3f} {mv / mc:7.3f}"
                  f" {ecart:+9.1f} {propre:8.1f} {r.cpu_enfants:9.3f}", flush=True)
    finally:
        vireol.fermer()
    return resultats


def environnement_prive(base):
    """This environment with the session's folders and TMPDIR private to `base`, no VIREOL_BIN."""
    env = dict(os.environ)
    for cle, sous in (("XDG_RUNTIME_DIR", "run"), ("XDG_CONFIG_HOME", "config"),
                      ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"), ("TMPDIR", "tmp")):
        (base / sous).mkdir(mode=0o700)
        env[cle] = str(base / sous)
    env.pop("VIREOL_BIN", None)
    return env


def mesurer_confinement(banc, passes, base):
    """Medians of the same conversions under both ways of confining, run in turn."""
    sources = base / "sources"
    sources.mkdir(parents=True)
    cas = [c for c in creer_sources(sources) if c[2] in ("jpg", "mp3")]
    env = environnement_prive(base)
    env.pop("VIREOL_CONFINEMENT", None)
    manieres = {"espaces de noms": Banc(banc, env),
                "Landlock seul": Banc(banc, dict(env, VIREOL_CONFINEMENT="landlock"))}
    print(f"  {'':12} {'namespaces':>11} {'Landlock':>9} {'difference':>11}")
    print(f"  {'':12} {'ms':>11} {'ms':>9} {'ms':>11}")
    try:
        for nom, source, cible in cas:
            durees = {m: [] for m in manieres}
            for i in range(passes + 1):
                ordre = list(manieres) if i % 2 == 0 else list(reversed(manieres))
                for m in ordre:
                    d, sorties = manieres[m].convertir(source, cible)
                    for s in sorties:
                        s.unlink()
                    if i > 0:  # the first of each is a warm-up
                        durees[m].append(d)
            e, l = (mediane_ms(durees[m]) for m in manieres)
            ecart = mediane_ms([a - b for a, b in zip(*durees.values())])
            print(f"  {nom:12} {e:11.1f} {l:9.1f} {ecart:+11.1f}", flush=True)
    finally:
        for b in manieres.values():
            b.fermer()


# ---------------------------------------------------------------------------
# The program under Xvfb: start-up and idle footprint
# ---------------------------------------------------------------------------

# Set, the program writes the line LIGNE_PRETE on its standard error once the tray is set up and
# the pages of both hidden windows have loaded.
VARIABLE_PRET = "VIREOL_BANC_PRET"
LIGNE_PRETE = "vireol: prêt"


class Xvfb:
    def __init__(self):
        lecture, ecriture = os.pipe()
        self.processus = subprocess.Popen(
            ["Xvfb", "-displayfd", str(ecriture), "-nolisten", "tcp", "-screen", "0",
             "1920x1080x24"], pass_fds=(ecriture,), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(ecriture)
        numero = b""
        while not numero.endswith(b"\n"):
            morceau = os.read(lecture, 16)
            if not morceau:
                raise RuntimeError("Xvfb did not start")
            numero += morceau
        os.close(lecture)
        self.affichage = ":" + numero.decode().strip()

    def arreter(self):
        self.processus.terminate()
        self.processus.wait(timeout=30)


def descendants(racine):
    """The process and every process below it."""
    enfants = {}
    for entree in Path("/proc").iterdir():
        if not entree.name.isdigit():
            continue
        try:
            ppid = int((entree / "stat").read_text().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        enfants.setdefault(ppid, []).append(int(entree.name))
    tous, pile = [], [racine]
    while pile:
        pid = pile.pop()
        tous.append(pid)
        pile.extend(enfants.get(pid, []))
    return tous


@dataclass
class Memoire:
    """What a process (or a sum of them) maps, in KiB."""
    pss: int = 0
    uss: int = 0
    rss: int = 0

    def __add__(self, autre):
        return Memoire(self.pss + autre.pss, self.uss + autre.uss, self.rss + autre.rss)


def memoire_kio(pid):
    """PSS, USS (Private_Clean + Private_Dirty) and RSS of a process, from its smaps_rollup."""
    champs = {}
    try:
        for ligne in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            nom, _, reste = ligne.partition(":")
            if nom in ("Pss", "Rss", "Private_Clean", "Private_Dirty"):
                champs[nom] = int(reste.split()[0])
    except (OSError, ValueError, IndexError):
        pass
    return Memoire(champs.get("Pss", 0), champs.get("Private_Clean", 0) + champs.get("Private_Dirty", 0),
                   champs.get("Rss", 0))


PAGE = os.sysconf("SC_PAGE_SIZE")


def pages_presentes(pid):
    """[(mapping's pathname or "[anon]", page frame number)] of the pages of pid in memory,
    from /proc/<pid>/pagemap; None when it cannot be read or hides the frame numbers (they
    are shown to root only)."""
    zones, pages = [], []
    try:
        for ligne in Path(f"/proc/{pid}/smaps").read_text().splitlines():
            champs = ligne.split()
            if not champs[0].endswith(":"):
                debut, fin = (int(x, 16) for x in champs[0].split("-"))
                zones.append([debut, fin, champs[5] if len(champs) > 5 else "[anon]", 0])
            elif champs[0] == "Rss:":
                zones[-1][3] = int(champs[1])
        with open(f"/proc/{pid}/pagemap", "rb") as f:
            for debut, fin, chemin, rss in zones:
                if rss == 0:
                    continue
                f.seek(debut // PAGE * 8)
                for (e,) in struct.iter_unpack("<Q", f.read((fin - debut) // PAGE * 8)):
                    if e >> 63:  # present
                        pages.append((chemin, e & ((1 << 55) - 1)))
    except (OSError, ValueError, IndexError):
        return None
    if pages and all(pfn == 0 for _, pfn in pages):
        return None
    return pages


def prives_entre_eux(lances):
    """{program: {role: {pathname: KiB}}} over every process of `lances` ({name: Vireol}): the
    pages that one of these processes alone maps, whatever else runs on the machine; so the
    USS each would have with nothing else running. The program itself is the role
    "programme", the processes below it go by their names. None when a process's frame
    numbers cannot be read."""
    vues, compte = {}, {}
    for nom, v in lances.items():
        racine = v.processus.pid
        for pid in descendants(racine):
            pages = pages_presentes(pid)
            if pages is None:
                return None
            role = "programme" if pid == racine else nom_processus(pid)
            vues[(nom, role, pid)] = pages
            for pfn in {pfn for _, pfn in pages}:
                compte[pfn] = compte.get(pfn, 0) + 1
    resultat = {}
    for (nom, role, _), pages in vues.items():
        parts = resultat.setdefault(nom, {}).setdefault(role, {})
        for chemin, pfn in pages:
            if compte[pfn] == 1:
                parts[chemin] = parts.get(chemin, 0) + PAGE // 1024
    return resultat


def debut_processus(pid):
    """When the process started (in clock ticks since boot), None once it is gone or a zombie:
    with its pid, it names one process even after the pid is reused."""
    try:
        champs = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        return None if champs[0] == "Z" else int(champs[19])
    except (OSError, IndexError, ValueError):
        return None


def attendre_fin(processus, delai):
    """Waits until each (pid, start) of `processus` has ended; what is left after `delai`
    seconds is killed."""
    fin = time.perf_counter() + delai
    tues = False
    restants = [(pid, debut) for pid, debut in processus if debut is not None]
    while True:
        restants = [(pid, debut) for pid, debut in restants if debut_processus(pid) == debut]
        if not restants:
            return
        if time.perf_counter() < fin:
            time.sleep(0.01)
            continue
        if tues:
            return
        for pid, _ in restants:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        tues, fin = True, time.perf_counter() + 5


def nom_processus(pid):
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "?"


class Vireol:
    """One launch of the program in a private session folder, on its own display."""

    def __init__(self, programme, base, affichage, bus):
        for sous in ("home", "config", "run", "cache", "data"):
            (base / sous).mkdir(parents=True, exist_ok=True, mode=0o700)
        env = dict(os.environ, HOME=str(base / "home"), XDG_CONFIG_HOME=str(base / "config"),
                   XDG_RUNTIME_DIR=str(base / "run"), XDG_CACHE_HOME=str(base / "cache"),
                   XDG_DATA_HOME=str(base / "data"), DISPLAY=affichage)
        env[VARIABLE_PRET] = "1"
        env.pop("VIREOL_BIN", None)
        if bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = bus
        else:
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.env = env
        self.programme = programme
        self.tube = base / "run" / "vireol" / "Vireol-roue.tube"
        # Left by the previous launch: removed, so that its appearing can be timed.
        self.tube.unlink(missing_ok=True)
        self.debut = time.perf_counter()
        self.processus = subprocess.Popen([programme], env=env, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.instance = None  # seconds until the hand-over FIFO exists
        self.prete = None     # seconds until the ready line
        self.erreurs = []
        self.suite = queue.Queue()  # (instant, line) written after the ready line

    def attendre_pret(self, delai=60.0):
        flux = self.processus.stderr
        tampon = b""
        fin = self.debut + delai
        while self.prete is None and time.perf_counter() < fin:
            if self.instance is None and self.tube.exists():
                self.instance = time.perf_counter() - self.debut
            pret, _, _ = select.select([flux], [], [], 0.001)
            if not pret:
                continue
            morceau = os.read(flux.fileno(), 4096)
            if not morceau:
                break
            tampon += morceau
            *lignes, tampon = tampon.split(b"\n")
            for ligne in lignes:
                texte = ligne.decode(errors="replace")
                if texte == LIGNE_PRETE:
                    self.prete = time.perf_counter() - self.debut
                else:
                    self.erreurs.append(texte)
        if self.instance is None and self.tube.exists():
            self.instance = time.perf_counter() - self.debut
        # Whatever the program writes later is kept, timed, and never fills the pipe.
        def lire_suite(reste):
            for ligne in reste.split(b"\n")[:-1]:
                self.suite.put((time.perf_counter(), ligne.decode(errors="replace")))
            while True:
                morceau = os.read(flux.fileno(), 4096)
                if not morceau:
                    return
                reste += morceau
                *lignes, reste = reste.split(b"\n")
                instant = time.perf_counter()
                for ligne in lignes:
                    self.suite.put((instant, ligne.decode(errors="replace")))
        threading.Thread(target=lire_suite, args=(tampon,), daemon=True).start()
        return self.prete

    def demander(self, arguments, ligne_attendue, delai=30.0):
        """Hands a request to the running instance (a second launch of the program, as a file
        manager would make it); seconds until a line starting with ligne_attendue, or None."""
        debut = time.perf_counter()
        subprocess.Popen([self.programme, *arguments], env=self.env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        fin = debut + delai
        while time.perf_counter() < fin:
            try:
                instant, ligne = self.suite.get(timeout=max(0.0, fin - time.perf_counter()))
            except queue.Empty:
                break
            if ligne.startswith(ligne_attendue):
                return instant - debut
        return None

    def empreinte(self):
        """(total Memoire, [(name, pid, Memoire)]) over the program and its descendants."""
        detail = [(nom_processus(p), p, memoire_kio(p)) for p in descendants(self.processus.pid)]
        return sum((d[2] for d in detail), Memoire()), sorted(detail, key=lambda d: -d[2].uss)

    def arreter(self):
        # The engine's web and network processes end after the program does: they are waited for
        # too, so that no launch is measured beside the end of the one before.
        dessous = [(pid, debut_processus(pid)) for pid in descendants(self.processus.pid)
                   if pid != self.processus.pid]
        self.processus.send_signal(signal.SIGTERM)
        try:
            self.processus.wait(timeout=20)
        except subprocess.TimeoutExpired:
            for pid in reversed(descendants(self.processus.pid)):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            self.processus.wait()
        attendre_fin(dessous, 20)


def memoire_web(vireol):
    """(USS, anonymous) in KiB summed over the web processes below the program."""
    uss = anonyme = 0
    for pid in descendants(vireol.processus.pid):
        if not nom_processus(pid).startswith("WebKitWebProces"):
            continue
        uss += memoire_kio(pid).uss
        try:
            for ligne in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if ligne.startswith("Anonymous:"):
                    anonyme += int(ligne.split()[1])
        except (OSError, ValueError, IndexError):
            pass
    return uss, anonyme


def fermer_fenetres(affichage):
    """Escape in every visible window of the display, as a user closes a tool window; the
    titles of those that were shown."""
    env = dict(os.environ, DISPLAY=affichage)
    sortie = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=env,
                            capture_output=True, text=True).stdout.split()
    titres = []
    for fenetre in sortie:
        titres.append(subprocess.run(["xdotool", "getwindowname", fenetre], env=env,
                                     capture_output=True, text=True).stdout.strip())
        subprocess.run(["xdotool", "windowfocus", "--sync", fenetre], env=env, timeout=10)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Escape"], env=env, timeout=10)
    return titres


def arreter_bureau(xvfb, bus):
    """Ends a measurement's session bus (when one was started), then its X server."""
    if bus:
        bus.terminate()
        bus.wait()
    xvfb.arreter()


def mesurer_fenetre_son(programme, fois, base, ouverte=45.0, fermee=45.0):
    """For a 2- and a 20-minute WAV, each on a fresh launch: the trim window opened on it and
    closed `fois` times. {minutes: [(idle, highest while open, after closing)]}, each (USS,
    anonymous) of the web process in KiB, or None."""
    sources = base / "sources"
    sources.mkdir(parents=True, exist_ok=True)
    xvfb = Xvfb()
    bus, adresse = demarrer_bus(base)
    resultats = {}
    try:
        for minutes in (2, 20):
            wav = sources / f"son-{minutes}min.wav"
            executer(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      f"sine=frequency=440:duration={minutes * 60}", "-ac", "2", "-ar", "44100",
                      str(wav)])
            vireol = Vireol(programme, base / f"session-{minutes}", xvfb.affichage, adresse)
            try:
                if vireol.attendre_pret() is None:
                    print("  no ready line within 60 s")
                    return None
                time.sleep(5)
                repos = memoire_web(vireol)
                for _ in range(fois):
                    if vireol.demander(["--menu", "outil", "trimAudio", str(wav)],
                                       "vireol: chargée outil-", delai=60) is None:
                        print("  the trim window's page did not load within 60 s")
                        return None
                    fin, haut = time.perf_counter() + ouverte, (0, 0)
                    while time.perf_counter() < fin:
                        haut = max(haut, memoire_web(vireol), key=lambda m: m[1])
                        time.sleep(0.25)
                    if not fermer_fenetres(xvfb.affichage):
                        print("  no window to close")
                        return None
                    time.sleep(fermee)
                    resultats.setdefault(minutes, []).append((repos, haut, memoire_web(vireol)))
            finally:
                vireol.arreter()
            wav.unlink()
    finally:
        arreter_bureau(xvfb, bus)
    return resultats


def mesurer_premiers(programme, lancements, base):
    """On fresh launches, once ready: the first "--roue" request until the wheel window is
    mapped, and the first "--menu outil" request until the tool window's page has loaded."""
    sources = base / "sources"
    sources.mkdir(parents=True, exist_ok=True)
    wav = sources / "voix.wav"
    executer(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              "sine=frequency=440:duration=4", "-c:a", "pcm_s16le", str(wav)])
    cas = [("first wheel (--roue) to the wheel mapped", ["--roue", str(wav)], "vireol: montrée roue"),
           ("first tool window (--menu outil trimAudio) to its page loaded",
            ["--menu", "outil", "trimAudio", str(wav)], "vireol: chargée outil-")]
    xvfb = Xvfb()
    bus, adresse = demarrer_bus(base)
    resultats = {nom: [] for nom, _, _ in cas}
    try:
        for i in range(lancements):
            for nom, arguments, attendue in cas:
                vireol = Vireol(programme, base / "session", xvfb.affichage, adresse)
                try:
                    if vireol.attendre_pret() is None:
                        print(f"  launch {i + 1}: no ready line within 60 s")
                        return None
                    duree = vireol.demander(arguments, attendue)
                    if duree is None:
                        print(f"  {nom}: no \"{attendue}\" line within 30 s")
                        return None
                    resultats[nom].append(duree)
                finally:
                    vireol.arreter()
    finally:
        arreter_bureau(xvfb, bus)
    return resultats


def bibliotheques(programme, arguments, env):
    """How many shared libraries the dynamic loader maps for `programme` at start (its own list,
    LD_TRACE_LOADED_OBJECTS, without running the program)."""
    sortie = subprocess.run([programme, *arguments], env=dict(env, LD_TRACE_LOADED_OBJECTS="1"),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True).stdout
    return sum(1 for ligne in sortie.splitlines() if "=>" in ligne or ligne.strip().startswith("/"))


def mesurer_remise(programme, lancements, base):
    """A running instance; then, in turn, the same request handed over by the `vireol` command
    and by the full program: [(name, walls, cpus, libraries)]."""
    complet = str(Path(programme).parent / "vireol-application")
    if not os.access(complet, os.X_OK):
        print(f"  {complet} is not built: nothing measured")
        return None
    sources = base / "sources"
    sources.mkdir(parents=True, exist_ok=True)
    wav = sources / "son.wav"
    executer(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              "sine=frequency=440:duration=0.2", "-c:a", "pcm_s16le", str(wav)])
    arguments = ["--menu", "convertir", "mp3", str(wav)]
    # /bin/true: what starting any program costs on this machine, for scale. The last two: a
    # plain launch while the instance runs, answered "déjà lancé".
    routes = [("vireol (command)", programme, arguments),
              ("vireol-application (old road)", complet, arguments),
              ("/bin/true (a process, for scale)", "/bin/true", arguments),
              ("vireol, plain: déjà lancé", programme, []),
              ("vireol-application, plain", complet, [])]
    xvfb = Xvfb()
    bus, adresse = demarrer_bus(base)
    mesures = {nom: ([], []) for nom, _, _ in routes}
    try:
        vireol = Vireol(programme, base / "session", xvfb.affichage, adresse)
        try:
            if vireol.attendre_pret() is None:
                print("  no ready line within 60 s")
                return None
            for tour in range(lancements + 1):
                for nom, chemin, args in routes:
                    debut = time.perf_counter()
                    pid = os.posix_spawn(chemin, [chemin, *args], vireol.env,
                                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                                       (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
                    _, statut, usage = os.wait4(pid, 0)
                    mur = time.perf_counter() - debut
                    if os.waitstatus_to_exitcode(statut) != 0:
                        print(f"  {nom}: exit status {os.waitstatus_to_exitcode(statut)}")
                        return None
                    if tour:  # the first of each road warms the caches
                        mesures[nom][0].append(mur)
                        mesures[nom][1].append(usage.ru_utime + usage.ru_stime)
            return [(nom, *mesures[nom], bibliotheques(chemin, args, vireol.env))
                    for nom, chemin, args in routes]
        finally:
            vireol.arreter()
    finally:
        arreter_bureau(xvfb, bus)


def mesurer_demandes(programme, passes, base):
    """Runs vireol-banc-demandes `passes` times on a fresh folder; prints the medians."""
    if not os.access(programme, os.X_OK):
        print(f"  {programme} is not built: nothing measured")
        return
    lectures, fusions = [], []
    for i in range(passes):
        dossier = base / f"passe-{i}"
        sortie = subprocess.run([str(programme), str(dossier), "100000"], check=True,
                                stdout=subprocess.PIPE, text=True).stdout
        r = json.loads(sortie)
        if r["chemins"] != 100000:
            print(f"  pass {i + 1}: {r['chemins']} paths merged instead of 100000")
            return
        lectures.append(r["lecture_ms"])
        fusions.append(r["fusion_ms"])
        shutil.rmtree(dossier, ignore_errors=True)
    print(f"  read and parse: median {statistics.median(lectures):.1f} ms;"
          f" merge: median {statistics.median(fusions):.1f} ms"
          f" (max {max(fusions):.1f}); goal merge < 1 s:"
          f" {'met' if max(fusions) < 1000 else 'missed'}")


def demarrer_bus(base):
    """A session bus of the benchmark's own (the tray's indicator looks for one)."""
    if not shutil.which("dbus-daemon"):
        return None, None
    processus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                 stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, text=True)
    return processus, processus.stdout.readline().strip()


def mesurer_programmes(programmes, lancements, base):
    """Fresh launches until ready, the programs' launches in turn (each on its own X server and
    session bus), so that whatever drifts on the machine meanwhile weighs on each alike:
    {name: (start-up times, hand-over FIFO times) or None}."""
    mesures = {}
    bureaux = {}
    try:
        for nom, programme in programmes.items():
            if not os.access(programme, os.X_OK):
                print(f"  {programme} is not built: nothing measured")
                mesures[nom] = None
                continue
            xvfb = Xvfb()
            bureaux[nom] = (xvfb, *demarrer_bus(base / nom))
            mesures[nom] = ([], [])
        noms = list(programmes)
        for i in range(lancements):
            # Each program in turn first, so that none always follows the other's exit.
            for nom in noms[i % len(noms):] + noms[:i % len(noms)]:
                programme = programmes[nom]
                if mesures[nom] is None:
                    continue
                xvfb, _, adresse = bureaux[nom]
                demarrages, instances = mesures[nom]
                # A fresh profile the first time only: later launches find the caches it left.
                vireol = Vireol(programme, base / nom / "session", xvfb.affichage, adresse)
                try:
                    prete = vireol.attendre_pret()
                    if prete is None:
                        print(f"  {nom}, launch {i + 1}: no ready line within 60 s;"
                              f" status {vireol.processus.poll()}")
                        for ligne in vireol.erreurs[-5:]:
                            print("    " + ligne)
                        mesures[nom] = None
                        continue
                    demarrages.append(prete)
                    if vireol.instance is not None:
                        instances.append(vireol.instance)
                    print(f"  {nom}, launch {i + 1}: ready after {prete * 1000:7.1f} ms"
                          + (f" (hand-over FIFO after {vireol.instance * 1000:.1f} ms)"
                             if vireol.instance is not None else ""), flush=True)
                finally:
                    vireol.arreter()
    finally:
        for xvfb, bus, _ in bureaux.values():
            arreter_bureau(xvfb, bus)
    return mesures


def mesurer_empreintes(programmes, tours, repos, base, chemins=None):
    """Rounds in which every program of `programmes` ({name: path}) starts at the same time as
    the others, each under its own Xvfb and session bus, and is left idle `repos` seconds after
    it is ready; then each one's footprint is read, and all stop. {name: [(total Memoire,
    detail)]} per round, or None."""
    for chemin in programmes.values():
        if not os.access(chemin, os.X_OK):
            print(f"  {chemin} is not built: nothing measured")
            return None
    resultats = {nom: [] for nom in programmes}
    for tour in range(tours):
        serveurs, lances = [], {}
        try:
            for nom, chemin in programmes.items():
                xvfb = Xvfb()
                bus, adresse = demarrer_bus(base / nom)
                serveurs.append((xvfb, bus))
                # The first round makes each profile; later rounds find the caches it left.
                lances[nom] = Vireol(chemin, base / nom / "session", xvfb.affichage, adresse)
            prets = {nom: v.attendre_pret() for nom, v in lances.items()}
            for nom, prete in prets.items():
                if prete is None:
                    print(f"  round {tour + 1}: {nom} not ready within 60 s")
                    return None
            time.sleep(repos)
            for nom, v in lances.items():
                resultats[nom].append(v.empreinte())
            if chemins is not None:
                for nom, roles in (prives_entre_eux(lances) or {}).items():
                    chemins.setdefault(nom, []).append(roles)
            print(f"  round {tour + 1}: USS "
                  + ", ".join(f"{nom} {r[-1][0].uss / 1024:.1f} MiB" for nom, r in resultats.items()),
                  flush=True)
        finally:
            for v in lances.values():
                v.arreter()
            for xvfb, bus in serveurs:
                arreter_bureau(xvfb, bus)
    return resultats


# ---------------------------------------------------------------------------
# Wheel key to wheel shown
# ---------------------------------------------------------------------------

class Affichage:
    """A connection of the benchmark's own to the X server: XTest for the key and the button,
    and the root window's structure events."""

    MAP_NOTIFY, UNMAP_NOTIFY = 19, 18
    SUBSTRUCTURE_NOTIFY = 1 << 19

    class ClassHint(ctypes.Structure):
        _fields_ = [("res_name", ctypes.c_void_p), ("res_class", ctypes.c_void_p)]

    def __init__(self, nom):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xt = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x.XGetClassHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                         ctypes.POINTER(Affichage.ClassHint)]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XGetSelectionOwner.restype = ctypes.c_ulong
        self.x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                        ctypes.c_int, ctypes.c_int]
        self.xt.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                              ctypes.c_ulong]
        self.xt.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                 ctypes.c_ulong]
        # A window gone before its class is read is not an error of the benchmark's.
        self.gestionnaire = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
            lambda d, e: 0)
        self.x.XSetErrorHandler(self.gestionnaire)
        self.d = self.x.XOpenDisplay(nom.encode())
        if not self.d:
            raise RuntimeError(f"cannot open display {nom}")
        self.racine = self.x.XDefaultRootWindow(self.d)
        self.x.XSelectInput(self.d, self.racine, Affichage.SUBSTRUCTURE_NOTIFY)
        self.x.XSync(self.d, 0)
        self.evenement = (ctypes.c_long * 24)()

    def composite(self):
        """Whether a compositing manager runs on screen 0 (without one, the wheel has no blur)."""
        return self.x.XGetSelectionOwner(self.d, self.x.XInternAtom(self.d, b"_NET_WM_CM_S0", 0)) != 0

    def classe(self, fenetre):
        indice = Affichage.ClassHint()
        if not self.x.XGetClassHint(self.d, fenetre, ctypes.byref(indice)):
            return None
        valeur = (ctypes.string_at(indice.res_class).decode(errors="replace")
                  if indice.res_class else None)
        for champ in (indice.res_name, indice.res_class):
            if champ:
                self.x.XFree(champ)
        return valeur

    def evenements(self):
        """The (type, window) of the structure events waiting, as they are read."""
        sortie = []
        while self.x.XPending(self.d):
            self.x.XNextEvent(self.d, ctypes.byref(self.evenement))
            type_ = self.evenement[0] & 0xFFFFFFFF
            # XMapEvent / XUnmapEvent: type, serial, send_event, display, event, window.
            sortie.append((type_, self.evenement[5] & 0xFFFFFFFFFFFFFFFF))
        return sortie

    def attendre(self, delai):
        select.select([self.x.XConnectionNumber(self.d)], [], [], delai)

    def pointeur(self, x, y):
        self.x.XWarpPointer(self.d, 0, self.racine, 0, 0, 0, 0, x, y)
        self.x.XSync(self.d, 0)

    def sous_pointeur(self):
        """The class of the top-level window under the pointer (debugging)."""
        r, enfant = ctypes.c_ulong(), ctypes.c_ulong()
        i = ctypes.c_int()
        m = ctypes.c_uint()
        self.x.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        self.x.XQueryPointer(self.d, self.racine, ctypes.byref(r), ctypes.byref(enfant),
                             ctypes.byref(i), ctypes.byref(i), ctypes.byref(i), ctypes.byref(i),
                             ctypes.byref(m))
        return enfant.value and self.classe(enfant.value), m.value

    def bouton(self, bas):
        self.xt.XTestFakeButtonEvent(self.d, 1, int(bas), 0)
        self.x.XSync(self.d, 0)

    def touche(self, keysym, bas):
        self.xt.XTestFakeKeyEvent(self.d, self.x.XKeysymToKeycode(self.d, keysym), int(bas), 0)
        self.x.XFlush(self.d)

    def fermer(self):
        self.x.XCloseDisplay(self.d)


XK_ALT_L, XK_ESCAPE = 0xFFE9, 0xFF1B
DETAIL = False  # --detail: each wheel's steps and the drag source's lines


class SourceGlisser:
    """bench/source_glisser.py on the benchmark's display: another application's window that
    drags a file (through the system's Python, which has GTK's bindings)."""

    def __init__(self, affichage, fichier, x, y):
        self.x, self.y = x, y
        self.processus = subprocess.Popen(
            ["/usr/bin/python3", str(RACINE / "bench" / "source_glisser.py"), str(fichier),
             str(x), str(y)], env=dict(os.environ, DISPLAY=affichage),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if self.lire("prête", 20.0) is None:
            raise RuntimeError("the drag source window did not show")

    def lire(self, attendue, delai):
        """Seconds until the line `attendue`, or None."""
        debut = time.perf_counter()
        fin = debut + delai
        while time.perf_counter() < fin:
            pret, _, _ = select.select([self.processus.stdout], [], [], 0.01)
            if pret:
                ligne = self.processus.stdout.readline().decode(errors="replace").strip()
                if not ligne:
                    return None
                if DETAIL:
                    print(f"    source: {ligne}")
                if ligne == attendue:
                    return time.perf_counter() - debut
        return None

    def arreter(self):
        self.processus.terminate()
        self.processus.wait(timeout=10)


def une_roue(vireol, ecran, source, delai=10.0):
    """With a file dragged from another window, presses the wheel key; seconds until the wheel
    window is mapped, or None. The pointer keeps moving by a pixel, as a hand does, so that the
    drag enters the wheel's drop layer. Then the drag ends away from the wheel and the wheel is
    closed."""
    while not vireol.suite.empty():
        vireol.suite.get_nowait()
    ecran.evenements()
    x, y = source.x + 100, source.y + 100
    ecran.pointeur(x, y)
    ecran.bouton(True)
    if source.lire("bouton", 5.0) is None:
        print("  the drag source did not take the button", ecran.sous_pointeur())
        ecran.bouton(False)
        return None
    # Moved until the source has begun its drag (past GTK's threshold, a few pixels).
    debut_glisse = None
    for pas in range(1, 41):
        ecran.pointeur(x + 2 * pas, y + 2 * pas)
        debut_glisse = source.lire("glisse", 0.02)
        if debut_glisse is not None:
            break
    if debut_glisse is None:
        print("  the drag did not begin")
        ecran.bouton(False)
        return None
    # Away from the source window, so that the wheel never covers it.
    x0, y0 = x + 2 * pas, y + 2 * pas
    x, y = source.x + 700, source.y + 200
    for pas in range(1, 21):
        ecran.pointeur(x0 + (x - x0) * pas // 20, y0 + (y - y0) * pas // 20)
        time.sleep(0.005)
    time.sleep(0.1)
    debut = time.perf_counter()
    ecran.touche(XK_ALT_L, True)
    ecran.touche(XK_ALT_L, False)
    roue = None
    fin = debut + delai
    decalage = 1
    while roue is None and time.perf_counter() < fin:
        ecran.pointeur(x + decalage, y)
        decalage = -decalage
        ecran.attendre(0.004)
        ecran.evenements()
        while not vireol.suite.empty():
            instant, ligne = vireol.suite.get_nowait()
            if ligne == "vireol: montrée roue" and roue is None:
                roue = instant - debut
    # The drag ends on the source's other window, away from the wheel; then Escape closes the
    # wheel without acting.
    for pas in range(1, 21):
        ecran.pointeur(x + (source.x + 100 - x) * pas // 20, y + (source.y + 350 - y) * pas // 20)
        time.sleep(0.005)
    time.sleep(0.05)
    ecran.pointeur(source.x + 101, source.y + 351)
    time.sleep(0.05)
    ecran.bouton(False)
    if source.lire("fin", 5.0) is None and DETAIL:
        print("  (no drag end)")
    ecran.touche(XK_ESCAPE, True)
    ecran.touche(XK_ESCAPE, False)
    time.sleep(0.3)
    if DETAIL and roue is not None:
        print(f"    wheel mapped {roue * 1000:.1f} ms")
    if roue is None:
        print("  wheel not mapped")
        return None
    return roue


def mesurer_roue(programme, lancements, fois, base, compositeur=False):
    """On fresh launches once ready: the first wheel, then `fois` more on the same launch;
    with `compositeur`, under picom."""
    # The hook leaves keys injected by other programs alone unless told to take them.
    os.environ["VIREOL_ACCEPTER_INJECTE"] = "1"
    base.mkdir(parents=True, exist_ok=True)
    fichier = base / "voix.wav"
    executer(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              "sine=frequency=440:duration=2", str(fichier)])
    xvfb = Xvfb()
    picom = None
    if compositeur:
        picom = subprocess.Popen(["picom", "--backend", "xrender"],
                                 env=dict(os.environ, DISPLAY=xvfb.affichage),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        ecran = Affichage(xvfb.affichage)
        fin = time.perf_counter() + 10
        while not ecran.composite() and time.perf_counter() < fin:
            time.sleep(0.05)
        ecran.fermer()
    bus, adresse = demarrer_bus(base)
    source = SourceGlisser(xvfb.affichage, fichier, 500, 300)
    premieres, suivantes = [], []
    try:
        for i in range(lancements):
            vireol = Vireol(programme, base / "session", xvfb.affichage, adresse)
            ecran = Affichage(xvfb.affichage)
            try:
                if vireol.attendre_pret() is None:
                    print(f"  launch {i + 1}: no ready line within 60 s")
                    return None
                time.sleep(1.0)  # the hook thread and its hidden windows settle
                for n in range(fois + 1):
                    duree = une_roue(vireol, ecran, source)
                    if duree is None:
                        print(f"  launch {i + 1}, wheel {n + 1}: not shown within 10 s")
                        return None
                    (premieres if n == 0 else suivantes).append(duree)
            finally:
                ecran.fermer()
                vireol.arreter()
    finally:
        source.arreter()
        if bus:
            bus.terminate()
            bus.wait()
        if picom:
            picom.terminate()
            picom.wait()
        xvfb.arreter()
    return premieres, suivantes

# ---------------------------------------------------------------------------
# Main
# ---------------------------------------------------------------------------

def rapporter_programme(mesure, objectifs):
    """Prints a start-up measure; the median start-up in ms, or None when nothing was
    measured."""
    if not mesure:
        return None
    demarrages, instances = mesure
    # The first launch creates the profile and fills the caches.
    chauds = demarrages[1:] or demarrages
    mediane = mediane_ms(chauds)
    print(f"  start-up to tray and windows ready: first {demarrages[0] * 1000:.0f} ms,"
          f" then median {mediane:.0f} ms (min {min(chauds) * 1000:.0f},"
          f" max {max(chauds) * 1000:.0f})")
    if instances:
        print(f"  hand-over FIFO (instance taken): median {mediane_ms(instances):.0f} ms")
    if objectifs:
        print(f"  goal <= 500 ms: {'met' if mediane <= 500 else 'missed'}")
    return mediane


def mib(kio):
    return kio / 1024


def rapporter_empreintes(empreintes, repos):
    """Prints the side-by-side footprints: each program's medians over the rounds and its
    processes in the last round; Vireol's difference to the engine alone, round by round."""
    medianes = {}
    for nom, tours in empreintes.items():
        totaux = [t for t, _ in tours]
        m = Memoire(*(int(statistics.median(getattr(t, c) for t in totaux)) for c in ("pss", "uss", "rss")))
        medianes[nom] = m
        detail = tours[-1][1]
        print(f"  {nom}, idle {repos:g} s after ready, summed over {len(detail)} processes,"
              f" median of {len(totaux)} rounds: USS {mib(m.uss):.1f} MiB (min"
              f" {mib(min(t.uss for t in totaux)):.1f}, max {mib(max(t.uss for t in totaux)):.1f}),"
              f" PSS {mib(m.pss):.1f} MiB, RSS {mib(m.rss):.1f} MiB")
        for processus, pid, kio in detail:
            print(f"    {processus:24} USS {mib(kio.uss):7.1f}  PSS {mib(kio.pss):7.1f}"
                  f"  RSS {mib(kio.rss):7.1f} MiB")
    if "vireol" in medianes:
        uss = medianes["vireol"].uss
        print(f"  goal vireol <= 150 MB USS: {'met' if uss * 1024 <= 150e6 else 'missed'}"
              f" ({uss * 1024 / 1e6:.1f} MB)")
    if "vireol" in empreintes and "plancher" in empreintes:
        ecarts = [(v[0].uss - p[0].uss, v[0].pss - p[0].pss, v[0].rss - p[0].rss)
                  for v, p in zip(empreintes["vireol"], empreintes["plancher"])]
        for i, (u, p, r) in enumerate(ecarts):
            print(f"  round {i + 1}: Vireol above the engine alone: USS {mib(u):+.1f} MiB,"
                  f" PSS {mib(p):+.1f} MiB, RSS {mib(r):+.1f} MiB")
        ecart = statistics.median(u for u, _, _ in ecarts)
        print(f"  Vireol above the engine alone, median: USS {mib(ecart):+.1f} MiB,"
              f" PSS {mib(statistics.median(p for _, p, _ in ecarts)):+.1f} MiB,"
              f" RSS {mib(statistics.median(r for _, _, r in ecarts)):+.1f} MiB")
        print(f"  goal USS <= the engine alone + 15 MiB: {'met' if ecart <= 15 * 1024 else 'missed'}")


def rapporter_chemins(chemins, premiers=12):
    """The USS of both sides as on an otherwise idle machine (a page counts as private when no
    other measured process maps it), round by round; then Vireol's private memory above the
    engine alone by process and mapping (medians over the rounds), the largest differences
    in either direction."""
    if "vireol" not in chemins or "plancher" not in chemins:
        print("  (no detail by mapping: the page frame numbers are shown to root only)")
        return
    def total(tour):
        return sum(sum(parts.values()) for parts in tour.values())
    ecarts = []
    for i, (v, p) in enumerate(zip(chemins["vireol"], chemins["plancher"])):
        ecarts.append(total(v) - total(p))
        print(f"  round {i + 1}, as on an idle machine: USS vireol {mib(total(v)):.1f} MiB,"
              f" plancher {mib(total(p)):.1f} MiB, Vireol above the engine alone"
              f" {mib(ecarts[-1]):+.1f} MiB")
    print(f"  as on an idle machine, median: Vireol above the engine alone"
          f" {mib(statistics.median(ecarts)):+.1f} MiB")
    for role in sorted({r for tour in chemins["vireol"] for r in tour}):
        cles = {c for tour in chemins["vireol"] + chemins["plancher"] for c in tour.get(role, {})}
        par_chemin = {}
        for c in cles:
            v = statistics.median(t.get(role, {}).get(c, 0) for t in chemins["vireol"])
            p = statistics.median(t.get(role, {}).get(c, 0) for t in chemins["plancher"])
            par_chemin[c] = (v - p, v, p)
        somme = sum(e for e, _, _ in par_chemin.values())
        print(f"  {role}: Vireol above the engine alone {mib(somme):+.1f} MiB; by mapping"
              f" (Vireol's vs the engine alone's):")
        for c, (e, v, p) in sorted(par_chemin.items(), key=lambda x: -abs(x[1][0]))[:premiers]:
            print(f"    {mib(e):+6.2f} MiB  ({mib(v):6.2f} vs {mib(p):6.2f})  {c}")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--construction", default=str(RACINE / "build"),
                   help="build folder holding vireol and outils_dev/banc/vireol-banc"
                        " (a Release build gives the figures that matter)")
    p.add_argument("--banc", help="vireol-banc (default: in the build folder)")
    p.add_argument("--vireol", help="vireol (default: in the build folder)")
    p.add_argument("--plancher", help="vireol-plancher (default: in the build folder)")
    p.add_argument("--lancements", type=int, default=6, help="launches of vireol")
    p.add_argument("--repos", type=float, default=12.0,
                   help="seconds left idle before the footprint is read")
    p.add_argument("--tours", type=int, default=4,
                   help="part memoire: rounds of both programs side by side")
    p.add_argument("--passes", type=int, default=7, help="timed runs of each conversion")
    p.add_argument("--parties",
                   default="conversion,demandes,demarrage,memoire,plancher,premiers,remise,roue",
                   help="comma-separated: confinement, conversion, demandes, memoire, demarrage,"
                        " plancher,"
                        " premiers, remise, roue, son")
    p.add_argument("--roues", type=int, default=10,
                   help="wheels opened on each launch after the first (part roue)")
    p.add_argument("--compositeur", action="store_true",
                   help="part roue: run picom on the X server (the wheel with its blur)")
    p.add_argument("--detail", action="store_true",
                   help="part roue: print each wheel's times and the drag source's lines;"
                        " part memoire (as root): Vireol's private memory above the engine"
                        " alone by process and mapping, as on an idle machine")
    p.add_argument("--cas", default="mp3,jpg,xlsx,heic",
                   help="comma-separated targets among mp3, jpg, xlsx, heic")
    p.add_argument("--commandes", action="store_true",
                   help="print the commands Vireol ran for each conversion")
    a = p.parse_args()
    global DETAIL
    DETAIL = a.detail
    a.banc = a.banc or str(Path(a.construction) / "outils_dev/banc/vireol-banc")
    a.vireol = a.vireol or str(Path(a.construction) / "vireol")
    a.plancher = a.plancher or str(Path(a.construction) / "outils_dev/plancher/vireol-plancher")
    parties = set(a.parties.split(","))

    print("Machine")
    for ligne in machine():
        print("  " + ligne)

    base = Path(tempfile.mkdtemp(prefix="vireol-bench-"))
    try:
        if "confinement" in parties:
            print("\nThe namespaces' cost (medians of 50 warm runs of each, in turn)")
            mesurer_confinement(a.banc, 50, base / "confinement")
        if "conversion" in parties:
            print(f"\nConversion overhead (medians of {a.passes} warm runs)")
            resultats = mesurer_conversions(a.banc, a.passes, base / "conversion",
                                            set(a.cas.split(",")))
            if a.commandes:
                for r in resultats:
                    print(f"\n  {r.nom}:")
                    for ligne in r.rejeu.lignes():
                        print("    " + ligne)
            pire = max(r.vireol / r.programmes for r in resultats)
            print(f"  goal vireol / bare <= 1.02: {'met' if pire <= 1.02 else 'missed'}"
                  f" (worst {pire:.3f}); Vireol's own CPU per job at most"
                  f" {max(r.propre for r in resultats):.0f} ms")
        vus = {}
        demarrages = {}
        if "demarrage" in parties:
            demarrages["vireol"] = a.vireol
        if "plancher" in parties:
            demarrages["plancher"] = a.plancher
        if demarrages:
            print(f"\nStart-up ({', '.join(demarrages.values())}, each under its own Xvfb,"
                  " the launches in turn)")
            mesures = mesurer_programmes(demarrages, a.lancements, base / "demarrage")
        if "demarrage" in parties:
            print(f"\nStart-up of Vireol ({a.vireol})")
            vus["vireol"] = rapporter_programme(mesures["vireol"], objectifs=True)
        if "plancher" in parties:
            print(f"\nThe web engine alone ({a.plancher}): GTK and two hidden web"
                  " views in one web process, set up as Vireol sets them up, each loading a"
                  " one-line page; no tray, no keyboard hook, no page of Vireol")
            vus["plancher"] = rapporter_programme(mesures["plancher"], objectifs=False)
            if vus.get("vireol") is not None and vus["plancher"] is not None:
                print(f"  Vireol above the engine alone: start-up {vus['vireol'] - vus['plancher']:+.0f} ms"
                      f" (x{vus['vireol'] / vus['plancher']:.3f})")
        if "memoire" in parties:
            programmes = {"vireol": a.vireol}
            if "plancher" in parties:
                programmes["plancher"] = a.plancher
            print(f"\nIdle footprint ({', '.join(programmes.values())} side by side, each under"
                  f" its own Xvfb, {a.tours} rounds)")
            chemins = {} if a.detail else None
            empreintes = mesurer_empreintes(programmes, a.tours, a.repos, base / "empreinte", chemins)
            if empreintes:
                rapporter_empreintes(empreintes, a.repos)
                if chemins is not None:
                    rapporter_chemins(chemins)
        if "premiers" in parties:
            print(f"\nFirst requests after start-up ({a.vireol}, under Xvfb, fresh launches)")
            premiers = mesurer_premiers(a.vireol, a.lancements, base / "premiers")
            for nom, durees in (premiers or {}).items():
                print(f"  {nom}: median {mediane_ms(durees):.0f} ms"
                      f" (min {min(durees) * 1000:.0f}, max {max(durees) * 1000:.0f})")
        if "son" in parties:
            print(f"\nA trim window on a long sound ({a.vireol}, under Xvfb): the web process, USS"
                  " and anonymous memory, MiB")
            son = mesurer_fenetre_son(a.vireol, 2, base / "son")
            for minutes, fois in (son or {}).items():
                for n, (repos, haut, apres) in enumerate(fois, 1):
                    print(f"  {minutes:2} min, window {n}: idle {mib(repos[0]):6.1f} / {mib(repos[1]):5.1f};"
                          f" open, at most {mib(haut[0]):6.1f} / {mib(haut[1]):5.1f};"
                          f" closed {mib(apres[0]):6.1f} / {mib(apres[1]):5.1f}")
        if "remise" in parties:
            n = max(a.lancements, 20)
            print(f"\nHand-over of a later launch to the running instance (under Xvfb,"
                  f" {n} launches of each road, alternating)")
            remise = mesurer_remise(a.vireol, n, base / "remise")
            if remise:
                for nom, murs, cpus, libs in remise:
                    print(f"  {nom:32} wall median {mediane_ms(murs):7.1f} ms"
                          f" (min {min(murs) * 1000:.1f}, max {max(murs) * 1000:.1f});"
                          f" CPU median {mediane_ms(cpus):7.1f} ms; {libs} shared libraries")
                (_, murs, cpus, _), (_, murs_ancien, cpus_ancien, _) = remise[:2]
                part = statistics.median(cpus) / statistics.median(cpus_ancien)
                print(f"  goal command <= 20 ms median: {'met' if mediane_ms(murs) <= 20 else 'missed'};"
                      f" CPU <= 5 % of the old road: {'met' if part <= 0.05 else 'missed'}"
                      f" ({part * 100:.1f} %, wall {mediane_ms(murs_ancien) / mediane_ms(murs):.0f}x faster)")
                murs_lance = remise[3][1]
                print(f"  goal \"déjà lancé\" by the command <= 50 ms median:"
                      f" {'met' if mediane_ms(murs_lance) <= 50 else 'missed'}")
        if "demandes" in parties:
            print("\nOne pass of the second-launch watcher over 100,000 paths (each twice)")
            mesurer_demandes(Path(a.construction) / "outils_dev/demandes/vireol-banc-demandes",
                             a.lancements, base / "demandes")
        if "roue" in parties:
            avec = " and picom" if a.compositeur else ""
            print(f"\nWheel key to wheel shown ({a.vireol}, under Xvfb{avec})")
            mesure = mesurer_roue(a.vireol, a.lancements, a.roues, base / "roue", a.compositeur)
            if mesure:
                premieres, suivantes = mesure
                for nom, durees in (("first wheel of a launch", premieres),
                                    ("later wheels", suivantes)):
                    if durees:
                        print(f"  {nom}: median {mediane_ms(durees):.1f} ms"
                              f" (min {min(durees) * 1000:.1f}, max {max(durees) * 1000:.1f},"
                              f" {len(durees)} wheels)")
                if premieres:
                    m = mediane_ms(premieres)
                    print(f"  goal first wheel <= 50 ms median: {'met' if m <= 50 else 'missed'}")
                if suivantes:
                    m = mediane_ms(suivantes)
                    print(f"  goal later wheels <= 25 ms median: {'met' if m <= 25 else 'missed'}")
    finally:
        shutil.rmtree(base, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
