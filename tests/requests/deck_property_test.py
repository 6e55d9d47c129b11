#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Every deck plays, whatever the page: pages written by bench/gen-page (of
both kinds) and those pages and the project's fixture pages mutated (slices
cut, doubled, moved, bytes changed, sloppy tags and references put in, the
page cut short) are converted, and each deck the converter writes must pass
the deck checks of the request interpreter (hdml.check_deck) and start on
a handset (hdml.Handset).  Deterministic: the same seeds give the same
pages.  Prints how many pages and decks it tried; exits 1 on the first
deck refused, with the page that made it kept in the working folder."""

import argparse
import concurrent.futures
import glob
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hdml  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# What sloppy pages hold: tags left open or closed twice, controls and forms
# in the wrong places, references of every kind.
FRAGMENTS = [
    b"<a href=\"x.html\">", b"<a href=y.html accesskey=1>", b"</a>", b"<a name=n>", b"<a href=\"#top\">",
    b"<a href=\"mailto:a&amp;b@example.jp?subject=s&body=b\">", b"<a href=\"tel:0312345678\">",
    b"<form action=\"f.cgi\" method=post>", b"<form action=g.cgi method=put>", b"<form>", b"</form>",
    b"<select name=s>", b"<select name=s multiple>", b"</select>", b"<option>", b"<option value=v selected>",
    b"</option>", b"<textarea name=t>", b"</textarea>", b"<input name=i>", b"<input type=radio name=r value=1>",
    b"<input type=checkbox name=c checked>", b"<input type=submit>", b"<input type=reset>",
    b"<input type=password name=p>", b"<input type=hidden name=h value=\"&copy;\">",
    b"<base href=\"/m/\">", b"<base href=\"http://b.example.jp/d/\">", b"<title>", b"</title>", b"<pre>",
    b"</pre>", b"<center>", b"</center>", b"<p align=right>", b"</p>", b"<br>", b"<hr>", b"<ul><li>", b"</ul>",
    b"<ol start=3>", b"</ol>", b"<dl><dt>", b"<dd>", b"<img src=i.gif alt=\"&#12354;&#39;\">", b"<!--", b"-->",
    b"<!x>", b"<?p?>", b"\"", b"'", b"<", b">", b"&", b"$", b"$(v1)", b"\x00", b"\r", b"\n", b"\t",
    b"&copy;", b"&#12354;", b"&#x3042;", b"&#xE63E;", b"&#59106;", b"&#xF89F;", b"&#63647;", b"&#0;",
    b"&#xD800;", b"&#x110000;", b"&amp;", b"&AMP;", b"&lt;", b"&quot;", b"&nbsp;", b"&foo;", b"&#;",
    b"&#39;", b"&#36;", b"&hellip;", b"&yen;", b"\xf8\x9f", b"\xf9\xd6", b"\xf9\x52", b"\x83\x5c", b"\x81",
    b"\\",
]


def mutate(page, rnd):
    page = bytearray(page)
    for _ in range(rnd.randint(1, 4)):
        n = len(page)
        k = rnd.randrange(7)
        at = rnd.randint(0, n)
        if k == 0 and n:  # cut a slice
            del page[at:at + rnd.randint(1, 40)]
        elif k == 1 and n:  # double a slice
            page[at:at] = page[at:at + rnd.randint(1, 60)]
        elif k == 2 and n:  # move a slice
            s = page[at:at + rnd.randint(1, 60)]
            del page[at:at + len(s)]
            to = rnd.randint(0, len(page))
            page[to:to] = s
        elif k == 3 and n:  # change a byte
            page[min(at, n - 1)] = rnd.randrange(256)
        elif k == 4 and n:  # cut the page short
            del page[max(at, 1):]
        else:  # put in a fragment or two
            for _ in range(rnd.randint(1, 3)):
                page[at:at] = rnd.choice(FRAGMENTS)
    return bytes(page)


def convert(tarnwick, page, args):
    r = subprocess.run([tarnwick] + args + ["-"], input=page, capture_output=True, timeout=60)
    return r.returncode, r.stdout, r.stderr


def check(tarnwick, page, args):
    """None when the deck plays (or the page gave none, status 1), else why
    not; a sanitizer's report, or any other status, is a failure too."""
    rc, deck, err = convert(tarnwick, page, args)
    if b"runtime error:" in err or b"Sanitizer" in err:
        return "sanitizer: " + err.decode("latin-1").splitlines()[0]
    if rc == 1:
        return None
    if rc != 0:
        return "exit status %d" % rc
    try:
        d = hdml.Deck(deck, b"http://m.example.jp/a/index.html")
        h = hdml.Handset(d)
        h.start()
        # Each link of the first card is followed from the start, its entry
        # and choice cards accepted as they stand.
        for i in range(min(len(h.links()), 20)):
            h = hdml.Handset(d)
            h.start()
            h.follow(h.links()[i])
    except hdml.HdmlError as e:
        return str(e)
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tarnwick", required=True)
    ap.add_argument("--gen-page", default=os.path.join(ROOT, "bench", "gen-page"))
    ap.add_argument("--generated", type=int, default=600, help="pages of bench/gen-page")
    ap.add_argument("--mutations", type=int, default=6, help="mutated pages made of each page")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = ap.parse_args()

    pages = []
    for seed in range(1, args.generated + 1):
        size = 30 + (seed * 7919) % 6000
        kind = "tags" if seed % 5 == 0 else "mixed"
        out = subprocess.run([sys.executable, args.gen_page, str(size), kind, str(seed)], capture_output=True,
                             check=True).stdout
        pages.append(("gen-%d" % seed, out))
    fixtures = sorted(glob.glob(os.path.join(ROOT, "tests", "pages", "*.html")) +
                      glob.glob(os.path.join(HERE, "pages", "*.html")))
    for path in fixtures:
        with open(path, "rb") as f:
            pages.append((os.path.basename(path), f.read()))
    rnd = random.Random(31)
    mutated = []
    for name, page in pages:
        for i in range(args.mutations):
            mutated.append(("%s~%d" % (name, i), mutate(page, rnd)))
    tries = [(name, page, mode) for name, page in pages + mutated for mode in ([], ["--pictographs=icons"])]

    refused = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for (name, page, mode), why in zip(tries, pool.map(lambda t: check(args.tarnwick, t[1], t[2]), tries)):
            if why is not None:
                refused.append((name, page, mode, why))
    print("%d pages (%d generated, %d fixtures, %d mutated), %d conversions, %d decks refused" % (
        len(pages) + len(mutated), args.generated, len(fixtures), len(mutated), len(tries), len(refused)))
    # One page kept for each reason, the reasons by how many decks had them.
    reasons = {}
    for r in refused:
        reasons.setdefault(r[3], []).append(r)
    for why, rs in sorted(reasons.items(), key=lambda kv: -len(kv[1]))[:20]:
        name, page, mode, _ = rs[0]
        kept = "refused-" + name.replace("/", "_").replace("~", "-") + ".html"
        with open(kept, "wb") as f:
            f.write(page)
        print("refused %d: %s (%s %s, page kept as %s)" % (len(rs), why, name, " ".join(mode), kept))
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
