// The tick played when the hovered sector changes, synthesised (no sound file) on an audio
// context handed in by the caller, so that it can be rendered or recorded elsewhere.

/**
 * Keeps one audio context, created on first need by `fabrique` (a function returning a
 * context, or throwing) and resumed when suspended; a failure leaves none.
 */
export function creerSon(fabrique) {
  let contexte = null;
  return {
    /** Creates or resumes the context; never throws. */
    preparer() {
      try {
        if (contexte === null) contexte = fabrique();
        if (contexte?.state === "suspended") contexte.resume().catch(() => {});
      } catch {
        contexte = null;
      }
      return contexte;
    },
    /** Plays the tick when the context runs; makes none (that takes longer than a frame). */
    jouer() {
      if (contexte === null) return;
      const c = this.preparer();
      if (c !== null && c.state === "running") jouerTic(c);
    },
  };
}

/**
 * Two short sines (1760 Hz and 2640 Hz at 0.35), gliding down to 0.92 of their pitch under a
 * fast exponential envelope, on `ctx` at its current time.
 */
export function jouerTic(ctx) {
  const t = ctx.currentTime;
  const maitre = ctx.createGain();
  maitre.gain.setValueAtTime(0.0001, t);
  maitre.gain.exponentialRampToValueAtTime(0.09, t + 0.004);
  maitre.gain.exponentialRampToValueAtTime(0.0001, t + 0.06);
  maitre.connect(ctx.destination);
  for (const [frequence, niveau] of [
    [1760, 1],
    [2640, 0.35],
  ]) {
    const osc = ctx.createOscillator();
    osc.type = "sine";
    osc.frequency.setValueAtTime(frequence, t);
    osc.frequency.exponentialRampToValueAtTime(frequence * 0.92, t + 0.06);
    const gain = ctx.createGain();
    gain.gain.setValueAtTime(niveau, t);
    osc.connect(gain);
    gain.connect(maitre);
    osc.onended = () => {
      osc.disconnect();
      gain.disconnect();
    };
    osc.start(t);
    osc.stop(t + 0.07);
  }
  setTimeout(() => maitre.disconnect(), 120);
}
