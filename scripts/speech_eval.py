#!/usr/bin/env python3
"""How the decoding engine tells speech of its grammar from other speech,
measured on voices of two synthesisers played into the scene with
`scene play`.

Each voice says every phrase of a set of grammars, single words outside
them and sentences; one tzhost per voice and material holds one box per
grammar, each with its own recogniser on the same beam, and boxes listen
with `speechconf 0` so that every confidence is seen. The table counts, per
set of voices, material and room:
- in-grammar phrases right at normal or high confidence, and at high;
- out-of-grammar words and sentences taken as a command at normal or high,
  and at high.
Two materials: the tuning material (three grammars, 30 words, 15 sentences
here) and the held-out material of speech_eval_heldout.py (two grammars, 40
words with near-misses and longer forms of its commands, 15 sentences),
never used to choose anything. Three rooms: quiet; room noise (`audio
noise`) 20 dB below the voice's speech level; a second person murmuring
(three voices reading different texts at once) 25 dB below it. The speech
level is that of the voice's recordings over their loud frames, which is
what `save audio` records of them: `scene play` passes them at their level
to a speaker inside the beam. The rules were tuned on the tuning voices,
tuning material and the tuning murmur only; the reported voices, the
held-out material and the reported murmur were never looked at while
tuning. The murmur rows of the eight commands (said alone, after `open`)
give, per voice, the commands right in quiet and under each murmur.

Usage: scripts/speech_eval.py [--tzhost PATH] [--jobs N] [--work DIR]
                              [--voices tuning|reported|all] [--detail]
Needs espeak-ng and flite (installed with apt-get when missing and run as
root). A run of all voices takes about 15 minutes on three processes.
"""
import argparse
import concurrent.futures
import math
import os
import re
import shutil
import subprocess
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import speech_eval_heldout as heldout  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Voices: (synthesiser, voice). Tuning voices set the rule's thresholds; the
# reported ones only measure it.
TUNING = [("espeak", "en"), ("espeak", "en-us"), ("espeak", "en+f3"), ("flite", "slt"), ("flite", "kal16")]
# en-gb-x-rp is not reported: the first phrase's usual mean (kSpeechMean in
# platform/speech/sphinx_decoder.cpp) was fitted on it with en and en-us.
REPORTED = [("espeak", "en-us+m3"), ("espeak", "en-gb-x-gbcwmd"), ("espeak", "en-gb-scotland"), ("espeak", "en+m7"),
            ("espeak", "en-us+f2"), ("flite", "awb"), ("flite", "rms"), ("flite", "kal")]

GRAMMARS = {
    "commands": [("PLAY", "play"), ("PAUSE", "pause"), ("NEXT", "next track"), ("BACK", "go back"),
                 ("VOLUP", "volume up"), ("VOLDOWN", "volume down"), ("LIGHTSON", "lights on"),
                 ("LIGHTSOFF", "lights off")],
    "colours": None,  # examples/colours.grxml
    "colours8": [(w.upper(), w) for w in
                 ["red", "green", "blue", "yellow", "orange", "purple", "white", "black"]],
}

# Words none of which is one sound away from a word of the grammars; a
# third of them of three or more syllables.
WORDS = ["horse", "tree", "window", "table", "garden", "mountain", "river", "kitchen", "doctor", "chicken",
         "paper", "dinner", "finger", "money", "morning", "summer", "winter", "cheese", "rabbit", "lemon",
         "elephant", "computer", "banana", "umbrella", "telephone", "tomato", "bicycle", "library", "hospital",
         "dinosaur"]
# Sentences of three or more words with no phrase of the grammars in them.
SENTENCES = ["how are you doing", "the weather is nice today", "what time is it", "i would like a cup of coffee",
             "where is the station", "can you help me please", "thank you very much", "i am going home now",
             "see you tomorrow morning", "this is a good idea", "let me think about it", "the cat is sleeping",
             "my name is john", "we need more time", "is dinner ready yet"]


# The tuning murmur, on which the speaker gate was chosen
# (platform/speech/speaker_gate.h); the reported one is held out.
TUNING_MURMUR_VOICES = ["en-us+m2", "en+f4", "en-029"]
TUNING_MURMUR_TEXTS = [
    "Last spring we drove along the coast road for three days, stopping wherever the view was good. The weather "
    "changed every hour, bright sun and then sudden showers blowing in from the sea, and we ate our lunch in "
    "the car more often than on the beaches. In the evenings we found small guest houses with creaking stairs "
    "and enormous breakfasts, and we talked about staying there for ever.",
    "The instructions say that the shelf should be fixed to the wall with four screws and plugs, at least five "
    "centimetres from any cable or pipe. Mark the holes with a pencil, check them with a level, and drill "
    "slowly so that the plaster does not crack. Tighten the screws by hand at the end, and do not load the "
    "shelf with more than twenty kilograms of books or plants.",
    "Our team lost the first match of the season by two goals, but the coach was not worried. He said the "
    "younger players needed time to learn each other's habits, and that the defence had been better than the "
    "score suggested. Over the next weeks the training sessions grew longer, and by the autumn the side was "
    "winning most of its games and the crowd had started to come back.",
]

# Room noise and murmur, in dB below the voice's speech level.
NOISE_BELOW_DB = 20
MURMUR_BELOW_DB = 25

# Misfits at which the trade-off is shown (rejection.h: normal up to 0.75).
MISFITS = [0.12, 0.2, 0.3, 0.4, 0.45, 0.52, 0.6, 0.7, 0.75, 0.8, 1.0]


def grammar_xml(items):
    body = "".join(f"<item><tag>{tag}</tag>{words}</item>" for tag, words in items)
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<grammar version="1.0" xml:lang="en-US" root="g" xmlns="http://www.w3.org/2001/06/grammar">\n'
            f'<rule id="g" scope="public"><one-of>{body}</one-of></rule></grammar>\n')


def colours_example():
    text = open(os.path.join(ROOT, "examples", "colours.grxml")).read()
    return [(t, w) for t, w in re.findall(r"<item><tag>(\w+)</tag>([\w ]+)</item>", text)]


def ensure_synthesisers():
    missing = [p for p, tool in (("espeak-ng", "espeak-ng"), ("flite", "flite")) if not shutil.which(tool)]
    if missing:
        if os.geteuid() != 0:
            sys.exit("needs " + " ".join(missing) + " (apt-get install " + " ".join(missing) + ")")
        subprocess.run(["apt-get", "install", "-y"] + missing, check=True, stdout=subprocess.DEVNULL)


def render(synth, voice, text, path):
    if os.path.exists(path):
        return
    if synth == "espeak":
        cmd = ["espeak-ng", "-v", voice, "-s", "150", "-w", path, text]
    else:
        cmd = ["flite", "-voice", voice, "-t", text, "-o", path]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wav_ms(path):
    with wave.open(path) as w:
        return w.getnframes() * 1000 // w.getframerate()


def read_wav(path):
    """Samples as floats in [-1, 1) and the rate (mono 16-bit files)."""
    with wave.open(path) as w:
        raw = w.readframes(w.getnframes())
        rate = w.getframerate()
    count = len(raw) // 2
    import struct
    return [v / 32768.0 for v in struct.unpack(f"<{count}h", raw[:2 * count])], rate


def speech_level(paths):
    """RMS of the recordings' loud frames (20 ms frames within 30 dB of each
    recording's loudest): the level of the speech, not of its pauses."""
    energy, frames = 0.0, 0
    for path in paths:
        samples, rate = read_wav(path)
        n = rate // 50
        levels = [sum(v * v for v in samples[i:i + n]) / n for i in range(0, len(samples) - n + 1, n)]
        if not levels:
            continue
        loud = [e for e in levels if e >= max(levels) * 1e-3]
        energy += sum(loud)
        frames += len(loud)
    return math.sqrt(energy / max(frames, 1))


def make_murmur(voices, texts, level, path):
    """Three voices reading three texts at once, mixed to RMS `level`."""
    if os.path.exists(path):
        return
    tracks = []
    for k, (voice, text) in enumerate(zip(voices, texts)):
        part = f"{path}.{k}.wav"
        render("espeak", voice, text, part)
        samples, rate = read_wav(part)
        rms = math.sqrt(sum(v * v for v in samples) / max(len(samples), 1))
        tracks.append([v / rms for v in samples])
    length = min(min(len(t) for t in tracks), 59 * rate)
    mix = [sum(t[i] for t in tracks) for i in range(length)]
    rms = math.sqrt(sum(v * v for v in mix) / length)
    import struct
    pcm = struct.pack(f"<{length}h", *(max(-32768, min(32767, round(v / rms * level * 32768))) for v in mix))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm)


def run_voice(args, synth, voice, utterances, grammars, room, env):
    """One tzhost: every utterance to every grammar's box, in a room
    ("quiet", "noise", or a murmur's name). Returns, per utterance, per box
    index, the list of (value, confidence, misfit)."""
    folder = os.path.join(args.work, f"{synth}-{voice}")
    os.makedirs(folder, exist_ok=True)
    paths = []
    for text in utterances:
        path = os.path.join(folder, re.sub(r"\W", "_", text) + ".wav")
        render(synth, voice, text, path)
        paths.append(path)
    level = speech_level(paths)
    lines = [f"searchpath Z:{args.work}", "scene person 1 enter 0.3 2.2"]
    for name in grammars:
        lines.append(f"new tz.orvane @speech 1 @speechconf 0 @grammarfile {name}.grxml")
    for i in range(1, len(grammars) + 1):
        lines.append(f"{i} open")
    lines.append("wait 600")
    total_ms = sum(wav_ms(p) + 1200 for p in paths) + 1500
    if room == "noise":
        lines.append(f"audio noise {level * 10 ** (-NOISE_BELOW_DB / 20):.6f}")
    elif room != "quiet":
        voices, texts = MURMURS[room]
        murmur = os.path.join(folder, f"{room}.wav")
        make_murmur(voices, texts, level * 10 ** (-MURMUR_BELOW_DB / 20), murmur)
        # The second person stands inside the beam; each play follows the last.
        lines.append("scene person 2 enter -0.8 3.0")
        lines += [f"scene play 2 {murmur}"] * (total_ms // wav_ms(murmur) + 1)
        lines.append("wait 4000")
    for path in paths:
        lines += ["scene show", f"scene play 1 {path}", f"wait {wav_ms(path) + 1200}"]
    lines.append("scene show")
    tag = f"{'-'.join(grammars)}-{room}"
    script = os.path.join(folder, f"{tag}.tzh")
    open(script, "w").write("\n".join(lines) + "\n")
    saved = os.path.join(folder, f"{tag}.txt")
    if not args.parse_only:
        out = subprocess.run([args.tzhost, script], capture_output=True, text=True, env=env)
        open(saved, "w").write(out.stdout)
        if out.returncode != 0:
            sys.exit(f"tzhost failed for {synth} {voice}:\n{out.stderr}")
    heard = []
    for line in open(saved).read().splitlines():
        if line.startswith("scene: time"):
            heard.append({})
            continue
        # The engine confidence is exp(-misfit): the misfit of every message.
        m = re.match(r"#(\d+) out4: /speech/recognize/\S+ (\S+) (\S+) (\S+)", line)
        if m and heard:
            misfit = -math.log(max(float(m.group(4)), 1e-9))
            heard[-1].setdefault(int(m.group(1)) - 1, []).append((m.group(2), float(m.group(3)), misfit))
    return heard[:len(utterances)]


MURMURS = {"murmur-tuning": (TUNING_MURMUR_VOICES, TUNING_MURMUR_TEXTS),
           "murmur-reported": (heldout.MURMUR_VOICES, heldout.MURMUR_TEXTS)}


def material(name, grammars):
    """(grammar names, utterances as (text, kind, home grammar, tag))."""
    if name == "commands":
        chosen = {"commands": grammars["commands"]}
        words, sentences = [], []
    elif name == "tuning":
        chosen = {n: grammars[n] for n in GRAMMARS}
        words, sentences = WORDS, SENTENCES
    else:
        chosen = {n: grammars[n] for n in heldout.GRAMMARS}
        words, sentences = heldout.WORDS, heldout.SENTENCES
    utterances = [(w, "phrase", n, tag) for n, items in chosen.items() for tag, w in items]
    utterances += [(w, "word", None, None) for w in words]
    utterances += [(t, "sentence", None, None) for t in sentences]
    return list(chosen), utterances


# What each set of voices says, in which rooms: (material, room). The
# tuning voices hear only the tuning material and murmur in what tuning
# may look at (--only tuning).
RUNS = {
    "tuning": [("tuning", "quiet"), ("commands", "quiet"), ("commands", "murmur-tuning"),
               ("commands", "murmur-reported")],
    "reported": [("tuning", "quiet"), ("heldout", "quiet"), ("heldout", "noise"), ("heldout", "murmur-reported"),
                 ("commands", "quiet"), ("commands", "murmur-tuning"), ("commands", "murmur-reported")],
}
TUNING_ONLY = [("tuning", "quiet"), ("commands", "quiet"), ("commands", "murmur-tuning")]

# speechconf N passes a result at confidence N - 1 or more (low 0, normal
# 0.5, high 1 in the message).
SPEECHCONF_PASSES = {0: 0.0, 1: 0.5, 2: 1.0}


def count(results, utterances_of, names_of, least=0.5):
    """Per (group, material, room, kind): [count, taken, taken at high] at
    confidence `least` or more; and the utterances taken wrongly."""
    table, wrong = {}, []
    for (group, synth, voice, mat, room), heard in sorted(results.items()):
        names = names_of[mat]
        for k, (text, kind, home, tag) in enumerate(utterances_of[mat]):
            got = heard[k] if k < len(heard) else {}
            for g, name in enumerate(names):
                if kind == "phrase" and name != home:
                    continue  # another grammar's phrase: neither in nor out
                said = [(v, c, m) for v, c, m in got.get(g, []) if c >= least]
                row = table.setdefault((group, mat, room, kind), [0, 0, 0])
                row[0] += 1
                if kind == "phrase":
                    if any(v == tag for v, c, m in said) and not any(v != tag for v, c, m in said):
                        row[1] += 1
                    else:
                        wrong.append((group, synth, voice, mat, room, name, text, got.get(g, [])))
                    row[2] += any(v == tag and c >= 1 for v, c, m in said)
                else:
                    if said:
                        row[1] += 1
                        wrong.append((group, synth, voice, mat, room, name, text, said))
                    row[2] += any(c >= 1 for v, c, m in said)
    return table, wrong


def percent(n, k):
    return f"{k}/{n} {100.0 * k / n:5.1f} %" if n else "-"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tzhost", default=None)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--work", default="/tmp/tz-speech-eval")
    ap.add_argument("--voices", default="all", choices=["tuning", "reported", "all"])
    ap.add_argument("--only", default="all", choices=["all", "tuning", "murmur"],
                    help="tuning: only what tuning may look at; murmur: only the eight commands' rooms")
    ap.add_argument("--detail", action="store_true", help="list every utterance taken wrongly")
    ap.add_argument("--parse-only", action="store_true", help="count the last run's output again")
    args = ap.parse_args()
    if not args.tzhost:
        for variant in ("x64", "x64-asan"):
            p = os.path.join(ROOT, "build", variant, "bin", "tzhost")
            if os.path.exists(p):
                args.tzhost = p
                break
    if not args.tzhost:
        sys.exit("build tzhost first (scripts/build.sh x64 tzhost tz_orvane)")
    ensure_synthesisers()
    os.makedirs(args.work, exist_ok=True)
    grammars = {}
    for name, items in list(GRAMMARS.items()) + list(heldout.GRAMMARS.items()):
        grammars[name] = items if items is not None else colours_example()
        open(os.path.join(args.work, f"{name}.grxml"), "w").write(grammar_xml(grammars[name]))
    names_of, utterances_of = {}, {}
    for mat in ("tuning", "heldout", "commands"):
        names_of[mat], utterances_of[mat] = material(mat, grammars)
    jobs = []
    for group, voices in (("tuning", TUNING), ("reported", REPORTED)):
        if args.voices not in ("all", group) or (args.only == "tuning" and group != "tuning"):
            continue
        runs = TUNING_ONLY if args.only == "tuning" else RUNS[group]
        if args.only == "murmur":
            runs = [r for r in runs if r[0] == "commands"]
        jobs += [(group, s, v, mat, room) for s, v in voices for mat, room in runs]
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(run_voice, args, s, v, [u[0] for u in utterances_of[mat]], names_of[mat], room,
                               env): (group, s, v, mat, room) for group, s, v, mat, room in jobs}
        results = {futures[f]: f.result() for f in concurrent.futures.as_completed(futures)}

    table, wrong = count(results, utterances_of, names_of)
    print("Taken at normal or high confidence (speechconf 1), and of those at high:")
    print(f"{'voices':9} {'material':9} {'room':16} {'in-grammar right':>24} {'out words taken':>24} "
          f"{'out sentences taken':>24}")
    for group in ("tuning", "reported"):
        for mat in ("tuning", "heldout"):
            for room in ("quiet", "noise", "murmur-tuning", "murmur-reported"):
                if (group, mat, room, "phrase") not in table:
                    continue
                cells = []
                for kind in ("phrase", "word", "sentence"):
                    n, normal, high = table.get((group, mat, room, kind), [0, 0, 0])
                    cells.append(f"{percent(n, normal)} (high {high})" if n else "-")
                print(f"{group:9} {mat:9} {room:16} " + " ".join(f"{c:>24}" for c in cells))
    print()
    print("The eight commands said alone after open: right at normal or high, per voice")
    print(f"{'voice':28} {'quiet':>6} {'murmur-tuning':>14} {'murmur-reported':>16}")
    for group, voices in (("tuning", TUNING), ("reported", REPORTED)):
        for synth, voice in voices:
            cells = []
            for room in ("quiet", "murmur-tuning", "murmur-reported"):
                key = (group, synth, voice, "commands", room)
                if key not in results:
                    cells.append("-")
                    continue
                t, _ = count({key: results[key]}, utterances_of, names_of)
                cells.append(str(t[(group, "commands", room, "phrase")][1]))
            print(f"{group + ' ' + synth + ' ' + voice:28} {cells[0]:>6} {cells[1]:>14} {cells[2]:>16}")
    print()
    print("speechconf on the held-out material, reported voices, quiet: per grammar, commands right "
          "and words or sentences taken as a command")
    for conf, least in SPEECHCONF_PASSES.items():
        sub = {k: v for k, v in results.items() if k[0] == "reported" and k[3] == "heldout" and k[4] == "quiet"}
        if not sub:
            break
        for name in names_of["heldout"]:
            right = [0, 0]
            taken = [0, 0]
            for (group, synth, voice, mat, room), heard in sub.items():
                g = names_of[mat].index(name)
                for k, (text, kind, home, tag) in enumerate(utterances_of[mat]):
                    said = [(v, c) for v, c, m in (heard[k] if k < len(heard) else {}).get(g, []) if c >= least]
                    if kind == "phrase" and home == name:
                        right[0] += 1
                        right[1] += any(v == tag for v, c in said) and not any(v != tag for v, c in said)
                    elif kind != "phrase":
                        taken[0] += 1
                        taken[1] += bool(said)
            print(f"speechconf {conf} {name:8} commands right {percent(*right):>16}   "
                  f"others taken {percent(*taken):>16}")

    # The trade-off: what passes as a command if normal began at each misfit.
    print()
    sets = [(g, m) for g, m in (("tuning", "tuning"), ("reported", "tuning"), ("reported", "heldout"))
            if any(k[0] == g and k[3] == m and k[4] == "quiet" for k in results)]
    print("misfit at most  " + "  ".join(f"{g[:5] + '/' + m[:5] + ' ' + k:>24}" for g, m in sets
                                          for k in ("in right", "words", "sentences")))
    for t in MISFITS:
        cells = []
        for group, mat in sets:
            for kind in ("phrase", "word", "sentence"):
                n = c = 0
                for (g_, synth, voice, mat_, room), heard in results.items():
                    if g_ != group or mat_ != mat or room != "quiet":
                        continue
                    for k, (text, kind_, home, tag) in enumerate(utterances_of[mat]):
                        if kind_ != kind:
                            continue
                        got = heard[k] if k < len(heard) else {}
                        for g, name in enumerate(names_of[mat]):
                            if kind == "phrase" and name != home:
                                continue
                            said = got.get(g, [])
                            n += 1
                            if kind == "phrase":
                                c += any(v == tag and m <= t for v, cc, m in said) and \
                                    not any(v != tag and m <= t for v, cc, m in said)
                            else:
                                c += any(m <= t for v, cc, m in said)
                cells.append(f"{100.0 * c / n:23.1f}%" if n else f"{'-':>24}")
        print(f"{t:14.2f}  " + "  ".join(cells))
    print("tuning voices:", ", ".join(f"{s} {v}" for s, v in TUNING))
    print("reported voices:", ", ".join(f"{s} {v}" for s, v in REPORTED))
    if args.detail:
        for w in wrong:
            print("wrong:", *w)


if __name__ == "__main__":
    main()
