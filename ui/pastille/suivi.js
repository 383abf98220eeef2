// The badge's model of the jobs it has heard of, without the DOM: what starts, progresses and
// ends, and what the pill shows. A job's progress is followed by its job id (`tache`), since
// one job's fraction covers the whole job; a one-shot badge has none and never progresses.

/** Text after the last "/" or "\" of a path (the whole text when there is none). */
export function nomDeFichier(chemin) {
  return String(chemin).split(/[\\/]/).pop();
}

const borner = (x) => Math.min(1, Math.max(0, x));

/** The line saying how many of the files asked for were left aside; empty for none. */
export function texteLaisses(nombre) {
  if (!(nombre > 0)) return "";
  return nombre === 1 ? "1 fichier laissé de côté" : `${nombre} fichiers laissés de côté`;
}

export class SuiviPastille {
  constructor() {
    /** Badge id → {id, nom, fichiers, tache, fraction, fin}, in insertion order. */
    this.travaux = new Map();
    /** Id of the last job begun. */
    this.dernier = null;
    /** Id of the last job whose end was received. */
    this.derniereFin = null;
  }

  debut(charge) {
    const fichiers = Array.isArray(charge?.fichiers) ? charge.fichiers.map(String) : [];
    this.travaux.delete(charge.id);
    this.travaux.set(charge.id, {
      id: charge.id,
      nom: String(charge.nom ?? ""),
      fichiers,
      tache: charge.tache ?? null,
      laisses: Number.isSafeInteger(charge.laisses) && charge.laisses > 0 ? charge.laisses : 0,
      fraction: null,
      fin: null,
    });
    this.dernier = charge.id;
  }

  fin(charge) {
    const travail = this.travaux.get(charge?.id);
    if (travail === undefined) return;
    travail.fin = charge;
    this.derniereFin = charge.id;
    for (const [id, autre] of this.travaux) {
      if (id !== charge.id && autre.fin !== null) this.travaux.delete(id);
    }
  }

  progression(charge) {
    const tache = charge?.tache;
    const fraction = Number(charge?.fraction);
    if (tache === null || tache === undefined || !Number.isFinite(fraction)) return;
    for (const travail of this.travaux.values()) {
      if (travail.fin === null && travail.tache === tache) travail.fraction = borner(fraction);
    }
  }

  /** The id of the ended job that is shown, or null (nothing shown, or a job still runs). */
  idFiniAffiche() {
    if ([...this.travaux.values()].some((t) => t.fin === null)) return null;
    const id = this.travaux.has(this.dernier) ? this.dernier : this.derniereFin;
    return this.travaux.get(id)?.fin ? id : null;
  }

  /** {statut, titre, detail, fraction, laisses} or null when nothing is to be shown; `laisses`
   *  is the line of the files left aside (empty for none). */
  affichage() {
    const enCours = [...this.travaux.values()].filter((t) => t.fin === null);
    if (enCours.length > 0) {
      const l = enCours[enCours.length - 1];
      let detail;
      if (enCours.length > 1) detail = `${enCours.length} tâches en cours`;
      else if (l.fichiers.length > 1) detail = `${l.fichiers.length} fichiers`;
      else detail = l.fichiers.length === 1 ? nomDeFichier(l.fichiers[0]) : "";
      // Each job weighs its number of files; a job that has not reported counts 0.
      let fraction = null;
      if (enCours.some((t) => t.fraction !== null)) {
        let somme = 0;
        let poids = 0;
        for (const t of enCours) {
          const p = Math.max(1, t.fichiers.length);
          somme += (t.fraction ?? 0) * p;
          poids += p;
        }
        fraction = somme / poids;
      }
      const laisses = texteLaisses(enCours.reduce((n, t) => n + t.laisses, 0));
      return { statut: "encours", titre: l.nom, detail, fraction, laisses };
    }
    // The last job begun, or, when a later end removed it, the job that ended last.
    const travail = this.travaux.get(this.dernier) ?? this.travaux.get(this.derniereFin);
    if (travail === undefined || travail.fin === null) return null;
    const fin = travail.fin;
    const laisses = texteLaisses(travail.laisses);
    if (fin.erreur !== null && fin.erreur !== undefined) {
      return { statut: "echec", titre: travail.nom, detail: String(fin.erreur), fraction: null, laisses };
    }
    const sorties = Array.isArray(fin.sorties) ? fin.sorties : [];
    let detail;
    if (fin.resume !== null && fin.resume !== undefined) detail = String(fin.resume);
    else if (sorties.length > 1) detail = `${sorties.length} fichiers créés`;
    else if (sorties.length === 1) detail = nomDeFichier(sorties[0]);
    else detail = "Terminé";
    return { statut: "fini", titre: travail.nom, detail, fraction: 1, laisses };
  }
}

/** The detail line as drawn: "42 %  " before the detail while a job runs with a known fraction. */
export function texteDetail(etat) {
  if (etat.statut === "encours" && etat.fraction !== null) {
    return `${Math.floor(etat.fraction * 100 + 0.5)} %  ${etat.detail}`;
  }
  return etat.detail;
}

/** Sample jobs of the preview, by the address's `demo`. */
export function suiviDemo(recherche) {
  const nom = new URLSearchParams(recherche).get("demo") ?? "encours";
  const suivi = new SuiviPastille();
  suivi.debut({ id: 1, nom: "Conversion en MP3", fichiers: ["/home/moi/Musique/Entretien.wav"], tache: 1 });
  if (nom !== "indetermine") suivi.progression({ tache: 1, fraction: 0.42, fichier: "/home/moi/Musique/Entretien.wav" });
  if (nom === "plusieurs") {
    suivi.debut({ id: 2, nom: "Conversion en FLAC", fichiers: ["/home/moi/Musique/Concert.wav"], tache: 2 });
  } else if (nom === "fini") {
    suivi.fin({ id: 1, sorties: ["/home/moi/Musique/Entretien.mp3"], erreur: null, resume: null });
  } else if (nom === "echec") {
    suivi.fin({
      id: 1,
      sorties: [],
      erreur: "FFmpeg a échoué (code 1) : Invalid data found when processing input",
      resume: null,
    });
  }
  return suivi;
}
