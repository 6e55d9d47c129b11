#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""A page's chain of decks (tarnwick --split) against its one deck.

For each page the console program writes the deck as it stands and then
every part of the chain (--split --part=N, the default part URLs, the page's
URL as the decks' URL), and this checks:
  - each part is at most the limit, unless the program said that part
    cannot be made smaller;
  - each part passes the deck checks of hdml.py (deck_faults) with no fault
    the one deck does not have, the variables of the whole chain known;
  - the program says on standard error how many parts there are, the same
    for every part, and writing a part again gives the same bytes;
  - the interpreter walking the chain (following next-part links, with the
    activity going along) requests for every link and every form submission
    what it requests from the one deck: the form as it stands, and after
    every text field of every part has been opened and accepted, with PREV
    going back to the part of the submit link;
  - every entry of every choice list, continued in later parts or not, sets
    the caller's variables as in the one deck.
The requests of the one deck are the ones Requests.HandsetEqualsChromium
compares with Chromium's.

Pages: the .html files of --pages DIR, or --generate N pages written by
bench/gen-page.  Prints one line per page (parts, largest part, links and
submissions right/total) and exits 1 on any fault."""

import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hdml  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PART_RE = re.compile(rb"tarnwick: part (\d+) of (\d+)\n")
OVER_RE = re.compile(rb"tarnwick: part (\d+) is (\d+) bytes, over the limit of (\d+): it cannot be made smaller\n")


def run(tarnwick, options, page):
    p = subprocess.run([tarnwick] + options + [page], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return p.stdout, p.stderr, p.returncode


def fault_kind(f):
    """A fault without the bytes it quotes, to compare a part's with the
    deck's (white space in the quote differs after compaction)."""
    return f.split(":")[0]


class Chain:
    def __init__(self, url, parts):
        self.url = url
        self.parts = parts  # number -> bytes
        self.decks = {n: hdml.Deck(d, self.part_url(n)) for n, d in parts.items()}

    def part_url(self, n):
        return self.url if n == 1 else hdml.resolve(self.url, b"?tarnwick-part=%d" % n)

    def lookup(self, url):
        for n in self.decks:
            if n > 1 and url == self.part_url(n):
                return self.decks[n]
        if url == self.url:
            return self.decks[1]
        return None

    def handset(self):
        h = hdml.ChainHandset(self.decks[1], self.lookup)
        h.start()
        return h

    def part_of(self, deck):
        return next(k for k, d in self.decks.items() if d is deck)

    def walk_to(self, part, opened=False):
        """A chain handset on the display card of the part: next-part links
        followed from the first; opened: every text field of every part
        opened and accepted on the way to the last, then PREV back."""
        h = self.handset()
        while True:
            if opened:
                open_fields(h)
            if self.part_of(h.deck) == part and not opened:
                return h
            nexts = [l for l in h.links() if self.is_next(h.deck, l, h.activity.vars)]
            if not nexts:
                break
            if h.follow(nexts[0]) is not None:
                raise hdml.HdmlError("a next-part link made a request")
        if opened:
            while self.part_of(h.deck) != part:
                action = h.card.actions.get("PREV")
                h.run(action.task if action else hdml.Task({"TASK": b"PREV"}))
                h.settle()
        return h

    def items(self):
        """The display links of the chain in order, next-part links left
        out: (part, index among its card's links, link)."""
        out = []
        for n in sorted(self.decks):
            d = self.decks[n]
            if any(c.kind == "DISPLAY" for c in d.cards):
                for i, link in enumerate(display_links(d)):
                    if not self.is_next(d, link, {}):
                        out.append((n, i, link))
        return out

    def is_next(self, deck, link, variables):
        t = link.task
        if t.kind != "GO":
            return False
        dest = t.get("DEST", variables) or b""
        return not dest.startswith(b"#") and self.lookup(hdml.resolve(deck.url, dest).split(b"#")[0]) is not None


def convert_parts(tarnwick, options, page):
    """Every part of the page's chain: {number: bytes}."""
    parts = {}
    n, count = 1, 1
    while n <= count:
        out, err, rc = run(tarnwick, options + ["--part=%d" % n], page)
        m = PART_RE.search(err)
        if rc != 0 or m is None:
            raise RuntimeError("tarnwick exited %d on part %d of %s: %r" % (rc, n, page, err))
        count = int(m.group(2))
        parts[n] = out
        n += 1
    return parts


def strip_part(req):
    """The request as the host that serves the parts passes it on: without
    its own query parameter."""
    if req is None:
        return None
    url = re.sub(rb"\?tarnwick-part=\d+(&|$)", lambda m: b"?" if m.group(1) else b"", req.url)
    url = re.sub(rb"&tarnwick-part=\d+(?=&|$)", b"", url)
    return (req.method, url, req.body)


def as_tuple(req):
    return None if req is None else (req.method, req.url, req.body)


def display_links(deck):
    card = next(c for c in deck.cards if c.kind == "DISPLAY")
    return card.links


def check_page(name, page, url, args):
    faults = []
    fault = lambda what: faults.append("%s: %s" % (name, what))  # noqa: E731
    base = ["--keep-links", "--keep-gif"] + args.option
    whole, _, rc = run(args.tarnwick, base, page)
    if rc != 0 or not whole:
        return None, []
    opts = base + ["--split", "--max-deck=%d" % args.max_deck]
    parts = {}
    count = None
    over = set()
    n = 1
    while count is None or n <= count:
        out, err, rc = run(args.tarnwick, opts + ["--part=%d" % n], page)
        m = PART_RE.search(err)
        if rc != 0 or m is None or int(m.group(1)) != n:
            fault("part %d: status %d, standard error %r" % (n, rc, err))
            return None, faults
        if count is None:
            count = int(m.group(2))
        elif int(m.group(2)) != count:
            fault("part %d says %s parts, part 1 said %d" % (n, m.group(2), count))
        o = OVER_RE.search(err)
        if o:
            over.add(n)
        if len(out) > args.max_deck and not o:
            fault("part %d is %d bytes, over %d, and nothing said so" % (n, len(out), args.max_deck))
        if len(out) <= args.max_deck and o:
            fault("part %d is within the limit but said it is not" % n)
        parts[n] = out
        n += 1
    again, _, _ = run(args.tarnwick, opts + ["--part=%d" % count], page)
    if again != parts[count]:
        fault("part %d differs when it is written again" % count)
    _, err, rc = run(args.tarnwick, opts + ["--part=%d" % (count + 1)], page)
    if rc != 1 or not err.endswith(b"tarnwick: part %d of %d: no such part\n" % (count + 1, count)):
        fault("part %d of %d: status %d, %r" % (count + 1, count, rc, err))

    chain = Chain(url, parts)
    known = set()
    for d in chain.decks.values():
        known |= hdml.variables_set(d)
    allowed = set(fault_kind(f) for f in hdml.deck_faults(whole))
    for n, data in parts.items():
        for f in hdml.deck_faults(data, known):
            if fault_kind(f) not in allowed:
                fault("part %d: %s" % (n, f))

    one = hdml.Deck(whole, url)
    h1 = hdml.Handset(one)
    h1.start()
    v1 = h1.activity.vars
    items = chain.items()
    if len(items) != len(display_links(one)):
        fault("the chain has %d links, the deck %d" % (len(items), len(display_links(one))))
        return (count, max(len(p) for p in parts.values()), [0, 0], [0, 0], len(over)), faults

    links_right = [0, 0]
    forms_right = [0, 0]
    for (part, i, link), ref in zip(items, display_links(one)):
        t = ref.task
        if hdml.outgoing(one, ref, v1):
            counter = forms_right if hdml.is_submit(ref) else links_right
            for opened in ((False, True) if hdml.is_submit(ref) else (False,)):
                counter[1] += 1
                try:
                    h = hdml.Handset(one)
                    h.start()
                    if opened:
                        open_fields(h)
                    want = as_tuple(h.follow(ref))
                    hc = chain.walk_to(part, opened)
                    got = strip_part(hc.follow(display_links(hc.deck)[i]))
                except hdml.HdmlError as e:
                    fault("link %d of part %d: %s" % (i + 1, part, e))
                    continue
                if want != got:
                    fault("link %d of part %d%s: deck %r, chain %r" % (i + 1, part, " fields opened" if opened else "",
                                                                     want, got))
                else:
                    counter[0] += 1
        elif t.kind == "GOSUB" and (t.get("DEST", v1) or b"").startswith(b"#"):
            card = one.by_name.get(t.get("DEST", v1)[1:].decode("latin-1"))
            if card is None or card.kind != "CHOICE":
                continue
            receive = [x for x in (t.get("RECEIVE", v1) or b"").decode("latin-1").split(";") if x]
            for j in range(len(card.entries)):
                try:
                    h = hdml.Handset(one)
                    h.start()
                    h.follow(ref, lambda hs: hs.accept(choose=j) if hs.card.kind == "CHOICE" else hs.accept())
                    want = [h.activity.vars.get(x) for x in receive]
                    hc = chain.walk_to(part)
                    hc.follow(display_links(hc.deck)[i], chooser(chain, j))
                    got = [hc.activity.vars.get(x) for x in receive]
                    if hc.card.kind != "DISPLAY" or hc.deck is not chain.decks[part]:
                        fault("choice %d of link %d of part %d does not return to its part" % (j + 1, i + 1, part))
                except hdml.HdmlError as e:
                    fault("choice %d of link %d of part %d: %s" % (j + 1, i + 1, part, e))
                    continue
                if want != got:
                    fault("choice %d of link %d of part %d: deck %r, chain %r" % (j + 1, i + 1, part, want, got))
    return (count, max(len(p) for p in parts.values()), links_right, forms_right, len(over)), faults


def chooser(chain, j):
    """A user who picks entry j of a choice list, going on through the
    list's continuation entries."""
    state = {"passed": 0}

    def user(h):
        if h.card.kind != "CHOICE":
            return h.accept()
        entries = h.card.entries
        own = [k for k, ce in enumerate(entries) if not chain.is_next(h.deck, ce, h.activity.vars)]
        k = j - state["passed"]
        if k < len(own):
            return h.accept(choose=own[k])
        state["passed"] += len(own)
        return h.accept(choose=next(k for k, ce in enumerate(entries) if chain.is_next(h.deck, ce, h.activity.vars)))
    return user


def open_fields(h):
    for link in h.links():
        if hdml.is_field(h.deck, link, h.activity.vars):
            if h.follow(link) is not None:
                raise hdml.HdmlError("opening a field made a request")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tarnwick", required=True)
    ap.add_argument("--pages", metavar="DIR")
    ap.add_argument("--page", action="append", default=[], metavar="FILE", help="a page to check (repeatable)")
    ap.add_argument("--generate", type=int, metavar="N", help="N pages of bench/gen-page (seeds 1 to N)")
    ap.add_argument("--max-deck", type=int, default=1492)
    ap.add_argument("--option", action="append", default=[], help="a further option of the console program")
    ap.add_argument("--allow-over", action="store_true",
                    help="parts the program says cannot be made smaller are no fault (generated pages)")
    args = ap.parse_args()
    jobs = []
    scratch = tempfile.mkdtemp(prefix="tarnwick-split-")
    if args.pages:
        for f in sorted(os.listdir(args.pages)):
            if f.endswith(".html"):
                jobs.append((f[:-5], os.path.join(args.pages, f)))
    for path in args.page:
        jobs.append((os.path.basename(path)[:-5], path))
    gen = os.path.join(HERE, "..", "..", "bench", "gen-page")
    for seed in range(1, (args.generate or 0) + 1):
        size = 300 + (seed * 7919) % 12000
        kind = "tags" if seed % 5 == 0 else "mixed"
        path = os.path.join(scratch, "gen-%d.html" % seed)
        with open(path, "wb") as out:
            subprocess.run([sys.executable, gen, str(size), kind, str(seed)], stdout=out, check=True)
        jobs.append(("gen-%d" % seed, path))
    all_faults = []
    total = [0, 0, 0, 0, 0, 0]
    print("%-36s %5s %7s %9s %9s %5s" % ("page", "parts", "largest", "links", "forms", "over"))
    for name, path in jobs:
        url = b"http://split.example.jp/m/%s.php" % name.encode()
        figures, faults = check_page(name, path, url, args)
        if figures is not None:
            count, largest, links, forms, over = figures
            print("%-36s %5d %7d %9s %9s %5d" % (name, count, largest, "%d/%d" % tuple(links), "%d/%d" % tuple(forms),
                                                 over))
            total = [total[0] + count, max(total[1], largest), total[2] + links[0], total[3] + links[1],
                     total[4] + forms[0], total[5] + forms[1]]
            if over and not args.allow_over:
                faults.append("%s: %d parts over the limit" % (name, over))
        all_faults += faults
    print("%-36s %5d %7d %9s %9s" % ("all", total[0], total[1], "%d/%d" % (total[2], total[3]),
                                     "%d/%d" % (total[4], total[5])))
    for f in all_faults:
        print("  " + f)
    subprocess.run(["rm", "-rf", scratch])
    return 1 if all_faults else 0


if __name__ == "__main__":
    sys.exit(main())
