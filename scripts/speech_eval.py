#!/usr/bin/env python3
"""How the decoding engine tells speech of its grammar from other speech,
measured on voices of two synthesisers played into the scene with
`scene play`.

Each voice says every phrase of three grammars, single words outside them
and sentences; one tzhost per voice holds one box per grammar, each with its
own recogniser on the same beam, and boxes listen with `speechconf 0` so that
every confidence is seen. The table counts, per set of voices:
- in-grammar phrases right at normal or high confidence, and at high;
- out-of-grammar words and sentences taken as a command at normal or high,
  and at high.
The rejection rule was tuned on the tuning voices only; the reported voices
were never looked at while tuning.

Usage: scripts/speech_eval.py [--tzhost PATH] [--jobs N] [--work DIR]
                              [--voices tuning|reported|all] [--detail]
Needs espeak-ng and flite (installed with apt-get when missing and run as
root). A run of all voices takes a few minutes on four processes.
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

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Voices: (synthesiser, voice). Tuning voices set the rule's thresholds; the
# reported ones only measure it.
TUNING = [("espeak", "en"), ("espeak", "en-us"), ("espeak", "en+f3"), ("flite", "slt"), ("flite", "kal16")]
REPORTED = [("espeak", "en-us+m3"), ("espeak", "en-gb-x-rp"), ("espeak", "en-gb-scotland"), ("espeak", "en+m7"),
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


def run_voice(args, synth, voice, utterances, grammars, env):
    """One tzhost: every utterance to every grammar's box. Returns, per
    utterance, per box index, the list of (value, confidence)."""
    folder = os.path.join(args.work, f"{synth}-{voice}")
    os.makedirs(folder, exist_ok=True)
    lines = [f"searchpath Z:{args.work}", "scene person 1 enter 0.3 2.2"]
    for i, name in enumerate(grammars, 1):
        lines.append(f"new tz.orvane @speech 1 @speechconf 0 @grammarfile {name}.grxml")
    for i in range(1, len(grammars) + 1):
        lines.append(f"{i} open")
    lines.append("wait 600")
    for k, text in enumerate(utterances):
        path = os.path.join(folder, f"{k:03d}.wav")
        render(synth, voice, text, path)
        lines += ["scene show", f"scene play 1 {path}", f"wait {wav_ms(path) + 1200}"]
    lines.append("scene show")
    script = os.path.join(folder, "script.tzh")
    open(script, "w").write("\n".join(lines) + "\n")
    saved = os.path.join(folder, "out.txt")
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tzhost", default=None)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--work", default="/tmp/tz-speech-eval")
    ap.add_argument("--voices", default="all", choices=["tuning", "reported", "all"])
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
    for name, items in GRAMMARS.items():
        grammars[name] = items if items is not None else colours_example()
        open(os.path.join(args.work, f"{name}.grxml"), "w").write(grammar_xml(grammars[name]))
    names = list(grammars)
    utterances = []  # (text, kind, {grammar: expected value})
    for name in names:
        for tag, words in grammars[name]:
            utterances.append((words, "phrase", name, tag))
    utterances += [(w, "word", None, None) for w in WORDS]
    utterances += [(s, "sentence", None, None) for s in SENTENCES]
    texts = [u[0] for u in utterances]
    sets = {"tuning": TUNING, "reported": REPORTED}
    chosen = [("tuning", v) for v in TUNING] * (args.voices != "reported") + \
             [("reported", v) for v in REPORTED] * (args.voices != "tuning")
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {pool.submit(run_voice, args, s, v, texts, names, env): (group, s, v) for group, (s, v) in chosen}
        results = {futures[f]: f.result() for f in concurrent.futures.as_completed(futures)}

    # The trade-off: what passes as a command if normal began at each misfit.
    trade = {}
    for (group, synth, voice), heard in results.items():
        for k, (text, kind, home, tag) in enumerate(utterances):
            got = heard[k] if k < len(heard) else {}
            for g, name in enumerate(names):
                if kind == "phrase" and name != home:
                    continue
                said = got.get(g, [])
                for t in MISFITS:
                    row = trade.setdefault((group, kind, t), [0, 0])
                    row[0] += 1
                    if kind == "phrase":
                        row[1] += any(v == tag and m <= t for v, c, m in said) and \
                            not any(v != tag and m <= t for v, c, m in said)
                    else:
                        row[1] += any(m <= t for v, c, m in said)
    table = {}
    wrong = []
    for (group, synth, voice), heard in sorted(results.items()):
        for k, (text, kind, home, tag) in enumerate(utterances):
            got = heard[k] if k < len(heard) else {}
            for g, name in enumerate(names):
                if kind == "phrase" and name != home:
                    continue  # another grammar's phrase: neither in nor out
                said = got.get(g, [])
                row = table.setdefault((group, kind), [0, 0, 0])
                row[0] += 1
                if kind == "phrase":
                    ok = [c for v, c, m in said if v == tag]
                    if any(c >= 0.5 for c in ok) and not any(v != tag and c >= 0.5 for v, c, m in said):
                        row[1] += 1
                    else:
                        wrong.append((group, synth, voice, name, text, said))
                    if any(c >= 1 for c in ok):
                        row[2] += 1
                else:
                    if any(c >= 0.5 for v, c, m in said):
                        row[1] += 1
                        wrong.append((group, synth, voice, name, text, said))
                    if any(c >= 1 for v, c, m in said):
                        row[2] += 1
    print("voices    what                     count  normal or high       high")
    for group in ("tuning", "reported"):
        for kind, label in (("phrase", "in-grammar right"), ("word", "out words taken"),
                            ("sentence", "out sentences taken")):
            if (group, kind) not in table:
                continue
            n, normal, high = table[(group, kind)]
            print(f"{group:9} {label:22} {n:6}  {normal:5} {100.0 * normal / n:6.1f} %  "
                  f"{high:5} {100.0 * high / n:6.1f} %")
    print()
    print("misfit at most  " + "  ".join(f"{g + ' ' + k:>20}" for g in ("tuning", "reported")
                                          for k in ("in right", "words", "sentences")))
    for t in MISFITS:
        cells = []
        for group in ("tuning", "reported"):
            for kind in ("phrase", "word", "sentence"):
                n, c = trade.get((group, kind, t), [0, 0])
                cells.append(f"{100.0 * c / n:19.1f}%" if n else f"{'-':>20}")
        print(f"{t:14.2f}  " + "  ".join(cells))
    print("tuning voices:", ", ".join(f"{s} {v}" for s, v in TUNING))
    print("reported voices:", ", ".join(f"{s} {v}" for s, v in REPORTED))
    if args.detail:
        for w in wrong:
            print("wrong:", *w)


if __name__ == "__main__":
    main()
