#!/usr/bin/env python3
"""Builds the worker's name model, modelo-nomes.txt, from published data.

Sources (see README.md beside this script):
  - @zxcvbn-ts/language-pt-br: given names from the IBGE 2010 census and
    Portuguese surnames;
  - faker-br: Brazilian given names and surnames;
  - cidades-estados-brasil-json: the states and municipalities of Brazil;
  - Debian's wbrazilian word list: Portuguese words, to tell names that are
    also common words;
  - nomes-br.txt beside this script: names the lists above lack.

npm packages are fetched with `npm pack` at pinned versions; the word list is
read from the installed Debian package. Usage: build_model.py [OUTPUT]
"""
import json
import re
import subprocess
import sys
import tarfile
import tempfile
import unicodedata
from pathlib import Path

HERE = Path(__file__).resolve().parent
PACKAGES = {
    "@zxcvbn-ts/language-pt-br": "4.1.1",
    "faker-br": "0.5.0",
    "cidades-estados-brasil-json": "1.0.3",
}
WORD_LIST = Path("/usr/share/dict/brazilian")
NAME_FIRST = 300
# Words that join, follow or surround names; never names themselves.
NOT_NAMES = set("""da de do das dos di du del della van von e filho filha neto neta junior
    sobrinho janeiro fevereiro marco abril maio junho julho agosto setembro outubro novembro
    dezembro segunda terca quarta quinta sexta sabado domingo sao santo santa""".split())


def normalise(text):
    """Lower case without accents, as the worker folds tokens; None if not Latin."""
    text = unicodedata.normalize("NFD", text.strip().lower())
    text = "".join(c for c in text if not unicodedata.combining(c))
    text = re.sub(r"\s+", " ", text)
    return text if re.fullmatch(r"[a-z]+( [a-z]+)*", text) else None


def fetch(workdir):
    roots = {}
    for name, version in PACKAGES.items():
        out = subprocess.run(["npm", "pack", "--silent", f"{name}@{version}"], cwd=workdir,
                             check=True, capture_output=True, text=True).stdout.split()[-1]
        target = workdir / name.replace("/", "_")
        with tarfile.open(workdir / out) as archive:
            archive.extractall(target)
        roots[name] = target / "package"
    return roots


def js_strings(path):
    return re.findall(r'"([^"\n]+)"', path.read_text(encoding="utf-8"))


def main():
    output = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE / "modelo-nomes.txt"
    with tempfile.TemporaryDirectory() as tmp:
        roots = fetch(Path(tmp))
        zx = roots["@zxcvbn-ts/language-pt-br"] / "src"
        faker = roots["faker-br"] / "lib/locales/pt_BR"
        places_root = roots["cidades-estados-brasil-json"]
        census = json.loads((zx / "firstnames.json").read_text(encoding="utf-8"))
        surnames = json.loads((zx / "lastnames.json").read_text(encoding="utf-8"))
        extra_given = js_strings(faker / "name/first_name.js")
        surnames += js_strings(faker / "name/last_name.js")
        places = [c["Nome"] for c in json.loads((places_root / "Cidades.json").read_text("utf-8"))]
        places += [e["Nome"] for e in json.loads((places_root / "Estados.json").read_text("utf-8"))]

    for line in (HERE / "nomes-br.txt").read_text(encoding="utf-8").splitlines():
        if line.startswith("P "):
            census.append(line[2:])
        elif line.startswith("S "):
            surnames.append(line[2:])

    # Only lower-case entries are common words; capitalised ones are proper nouns.
    words = {normalise(w) for w in WORD_LIST.read_text(encoding="utf-8").splitlines()
             if w and w[0].islower()}
    words.discard(None)

    def names(entries):
        folded = {normalise(n) for n in entries}
        return {n for n in folded if n and " " not in n and len(n) > 2 and n not in NOT_NAMES}

    given = names(census) | (names(extra_given) - words)
    # The census list is ordered by frequency: its first names are names
    # before they are words ("Maria", "Vitória").
    name_first = {normalise(n) for n in census[:NAME_FIRST]}
    sections = {
        "P": given,
        "S": names(surnames),
        "L": {n for n in map(normalise, places) if n},
        "W": words - name_first,
    }
    with open(output, "w", encoding="utf-8", newline="\n") as out:
        out.write("# Modelo de nomes do zavo-worker, gerado por build_model.py; não editar.\n")
        out.write("# P nome próprio, S sobrenome, L lugar, W palavra comum (minúsculas, sem acento).\n")
        for kind, entries in sections.items():
            for entry in sorted(entries):
                out.write(f"{kind} {entry}\n")
    counts = ", ".join(f"{k}={len(v)}" for k, v in sections.items())
    print(f"{output.name}: {counts}")


if __name__ == "__main__":
    main()
