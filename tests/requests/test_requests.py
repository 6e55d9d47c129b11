#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""What a handset requests from a deck against what Chromium requests from
the page it was made of.

Each page of the pages folder (or of --corpus DIR) is served from a local
HTTP server as text/html; charset=Shift_JIS at its URL (pages/urls.txt; every
host name is mapped to the local server, so a page and its links keep their
real host names).  Headless Chromium, driven through Selenium, loads it,
clicks each link and each submit button, and the server records the request
Chromium sends (method, path and query, body); for mailto:, tel: and the
links to other schemes (https: would need TLS) the link's resolved href
stands for the request, as Chromium sends nothing we can catch for them.
The console program converts the page (--keep-links --keep-gif, as the
gateway does by default: the origin has no .hdml or .bmp files), and the
HDML interpreter hdml.py plays the deck with the page's URL as the deck's:
it follows the same link, fetches the same image, or submits the same form
twice, once as it stands and once after opening every text field and
choice list and accepting it without typing (a list opens at its chosen
entry).  Each field and list must show a prompt, also as its card's title.

The requests are compared as the server would read them: scheme, host and
path exactly (percent-escapes of unreserved characters decoded, other bytes
that cannot stand raw in a URL escaped, on both sides), query and body as
application/x-www-form-urlencoded pairs over Shift_JIS bytes (pairs of
different names may come in another order, pairs of one name may not).  A
link's query, and a POST action's, must be the same bytes, normalised as
the path is: the page wrote it, and a server may read it in its own way
(';' as a separator, say).  The handset's request
may not hold a raw space, control or non-ASCII byte.

Prints a table (links right/total, form submissions right/total, per page)
and exits 1 on any difference (in --corpus mode it prints the figures and
exits 0)."""

import argparse
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hdml  # noqa: E402
import split_check  # noqa: E402

UNRESERVED = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~")
RESERVED = frozenset(b":/?#[]@!$&'()*+,;=")
BACKGROUND_HOSTS = re.compile(r"(^|\.)(google\.com|googleapis\.com|gstatic\.com|gvt1\.com|googleusercontent\.com)(:\d+)?$")


# ---------------------------------------------------------------------------
# Comparing requests.

def pct_decode(s, plus=False):
    if plus:
        s = s.replace(b"+", b" ")
    return urllib.parse.unquote_to_bytes(s)


def pairs(s):
    """application/x-www-form-urlencoded pairs of bytes."""
    if s is None:
        return []
    out = []
    for part in s.split(b"&"):
        if not part:
            continue
        name, _, value = part.partition(b"=")
        out.append((pct_decode(name, True), pct_decode(value, True)))
    return out


def same_text(a, b):
    """Two decoded byte strings mean the same characters (a browser writes
    a character of the NEC-selected IBM rows back with its IBM code)."""
    if a == b:
        return True
    try:
        return a.decode("cp932") == b.decode("cp932")
    except UnicodeDecodeError:
        return False


def same_pairs(a, b, ordered=False):
    if ordered:
        return len(a) == len(b) and all(same_text(x[0], y[0]) and same_text(x[1], y[1]) for x, y in zip(a, b))
    def by_name(ps):
        d = {}
        for n, v in ps:
            d.setdefault(n.decode("cp932", "replace"), []).append(v)
        return d
    da, db = by_name(a), by_name(b)
    return da.keys() == db.keys() and all(
        len(da[k]) == len(db[k]) and all(same_text(x, y) for x, y in zip(da[k], db[k])) for k in da)


def norm_part(s):
    """A path (or authority) as a server compares it: %XX of an unreserved
    byte decoded, hex digits in upper case, a byte that is neither
    unreserved nor reserved (nor '%') escaped."""
    out = bytearray()
    i = 0
    while i < len(s):
        b = s[i]
        if b == 0x25 and re.match(rb"[0-9A-Fa-f]{2}", s[i + 1:i + 3]):
            c = int(s[i + 1:i + 3], 16)
            out += bytes([c]) if c in UNRESERVED else b"%%%02X" % c
            i += 3
            continue
        out += bytes([b]) if b in UNRESERVED or b in RESERVED else b"%%%02X" % b
        i += 1
    return bytes(out)


def same_path(chromium, handset):
    """Two paths name the same place: the same bytes, or the same
    characters where Chromium writes a path's non-ASCII characters in UTF-8
    (as the URL standard has it) and the handset the page's Shift_JIS bytes
    (as an i-mode handset sends them)."""
    if chromium == handset:
        return True
    try:
        return pct_decode(chromium).decode("utf-8") == pct_decode(handset).decode("cp932")
    except UnicodeDecodeError:
        return False


def split_url(u):
    s, a, p, q, _ = hdml._split(u)
    s = (s or b"").lower()
    a = (a or b"").lower()
    if s == b"http" and a.endswith(b":80"):
        a = a[:-3]
    if s in (b"http", b"https") and p == b"":
        p = b"/"
    return s, a, norm_part(p), q


def show(b):
    return (b or b"").decode("cp932", "backslashreplace")


def compare(kind, chromium, handset):
    """None when the requests agree, else what differs."""
    why = []
    if handset is None:
        return "the deck makes no request"
    if kind == "mail":
        return compare_mail(chromium.url, handset.url)
    if kind == "tel":
        a, b = chromium.url.split(b":", 1)[1], handset.url.split(b":", 1)[1] if b":" in handset.url else b""
        return None if handset.method == "CALL" and pct_decode(a) == pct_decode(b) else \
            "telephone %s, handset %s %s" % (show(chromium.url), handset.method, show(handset.url))
    faults = hdml.wire_faults(handset)
    if faults:
        why.append("raw bytes on the wire: " + ", ".join("%s[%d]=0x%02X" % f for f in faults[:6]))
    if chromium.method != handset.method:
        why.append("method %s, handset %s" % (chromium.method, handset.method))
    cs, ca, cp, cq = split_url(chromium.url)
    hs, ha, hp, hq = split_url(handset.url)
    if (cs, ca) != (hs, ha) or not same_path(cp, hp):
        why.append("URL %s, handset %s" % (show(chromium.url), show(handset.url)))
    elif kind == "link" or chromium.method == "POST":
        # A link's query, and a POST action's, is sent as the page wrote it.
        if norm_part(cq or b"") != norm_part(hq or b"") or (cq is None) != (hq is None):
            why.append("query %s, handset %s" % (show(cq), show(hq)))
    elif not same_pairs(pairs(cq), pairs(hq)):
        why.append("query %s, handset %s" % (show(cq), show(hq)))
    if chromium.method == "POST" and not same_pairs(pairs(chromium.body), pairs(handset.body)):
        why.append("body %s, handset %s" % (show(chromium.body), show(handset.body)))
    return "; ".join(why) or None


def mail_fields(u, charset):
    rest = u.split(b":", 1)[1]
    to, _, q = rest.partition(b"?")
    fields = {"to": pct_decode(to).decode(charset, "replace")}
    for part in q.split(b"&") if q else []:
        n, _, v = part.partition(b"=")
        n = pct_decode(n).decode("ascii", "replace").lower()
        if n in ("subject", "body"):
            fields[n] = pct_decode(v).decode(charset, "replace")
    return fields


def compare_mail(chromium, handset):
    """A mail: its address, subject and body (the deck's mail form carries no
    other fields).  Chromium's href holds the page's escapes as written and
    UTF-8 for raw characters; the handset's, Shift_JIS bytes."""
    if not handset.lower().startswith(b"mailto:"):
        return "mail %s, handset %s" % (show(chromium), show(handset))
    got = mail_fields(handset, "cp932")
    want = mail_fields(chromium, "cp932")
    want8 = mail_fields(chromium, "utf-8")
    if got in (want, want8):
        return None
    return "mail %r, handset %r" % (want, got)


# ---------------------------------------------------------------------------
# The local server and Chromium.

class Seen:
    def __init__(self, method, url, body):
        self.method, self.url, self.body = method, url, body


class Server:
    def __init__(self, port):
        self.pages = {}
        self.log = []
        self.lock = threading.Lock()
        srv = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def do_GET(self):
                self.answer()

            def do_POST(self):
                self.answer()

            def answer(self):
                n = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(n) if n else b""
                host = self.headers.get("Host", "")
                path = self.path.encode("latin-1")
                url = b"http://" + host.encode("latin-1") + path
                with srv.lock:
                    srv.log.append(Seen(self.command, url, body))
                data = srv.pages.get(url.split(b"#")[0], b"<html><body>ok</body></html>")
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=Shift_JIS")
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *a):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def clear(self):
        with self.lock:
            self.log.clear()

    def wait(self, timeout=10):
        """The first request of the log that is not the browser's own."""
        end = time.time() + timeout
        while time.time() < end:
            with self.lock:
                for s in self.log:
                    host = s.url.split(b"/")[2].decode("latin-1")
                    if s.url.endswith(b"/favicon.ico") or BACKGROUND_HOSTS.search(host):
                        continue
                    return s
            time.sleep(0.02)
        return None

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def start_chromium(args):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = args.chromium
    profile = tempfile.mkdtemp(prefix="tarnwick-requests-")
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile,
                 # every host name reaches the local server, on 127.0.0.1 only
                 "--host-resolver-rules=MAP * 127.0.0.1:%d" % args.port):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to start as root without it
    driver = webdriver.Chrome(service=Service(args.chromedriver), options=options)
    driver.set_page_load_timeout(30)
    driver.set_script_timeout(30)
    return driver, profile


# The page's links and submit buttons in document order, as the deck has them:
# links whose HREF is not an in-page "#..." reference, and submit buttons of
# a form (input type submit or image).
ITEMS_JS = r"""
var out = [];
document.querySelectorAll('a[href], input').forEach(function (e) {
  if (e.tagName === 'A') {
    var h = e.getAttribute('href');
    if (h.trim().charAt(0) === '#') return;
    out.push({kind: 'link', href: e.href.split('#')[0], same: h.indexOf('#') >= 0 && e.href.split('#')[0] === location.href.split('#')[0]});
  } else if ((e.type === 'submit' || e.type === 'image') && e.form) {
    out.push({kind: 'submit', action: e.form.hasAttribute('action'), image: e.type === 'image',
              method: (e.form.method || 'get').toUpperCase(), target: e.form.action});
  }
});
return out;
"""

CLICK_JS = r"""
var n = arguments[0], i = 0, hit = null;
document.querySelectorAll('a[href], input').forEach(function (e) {
  var ok = e.tagName === 'A' ? e.getAttribute('href').trim().charAt(0) !== '#'
                             : (e.type === 'submit' || e.type === 'image') && e.form;
  if (ok) { if (i === n) hit = e; i++; }
});
hit.click();
"""


class Browser:
    def __init__(self, driver, server):
        self.driver, self.server = driver, server

    def load(self, url):
        self.driver.get(url)
        return self.driver.execute_script(ITEMS_JS)

    def click(self, url, n):
        self.load(url)
        self.server.clear()
        self.driver.execute_script(CLICK_JS, n)
        seen = self.server.wait()
        if seen is None:
            raise RuntimeError("Chromium sent no request for item %d of %s" % (n, url))
        return seen


# ---------------------------------------------------------------------------
# One page.

def convert(tarnwick, path, options=()):
    p = subprocess.run([tarnwick, "--keep-links", "--keep-gif"] + list(options) + [path], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, timeout=30)
    if p.returncode != 0:
        raise RuntimeError("tarnwick exited %d on %s" % (p.returncode, path))
    return p.stdout


notes = []


def fresh(deck):
    h = hdml.Handset(deck)
    h.notes = notes  # one list for every run of the page's deck
    h.start()
    return h


def open_fields(h):
    """The user opens every text field and choice list of the card and
    accepts it as shown (a list opens at its chosen entry)."""
    for link in h.links():
        if hdml.is_field(h.deck, link, h.activity.vars) or hdml.is_list(h.deck, link, h.activity.vars):
            r = h.follow(link)
            if r is not None:
                raise hdml.HdmlError("opening a field made a request")


def control_prompts(deck):
    """(kind, name, prompt, title, format) of each control link that opens an
    entry card or a choice list, in the deck's order: its NAME as a submit
    link sends it (the first variable the link receives), its prompt and
    title as the card shows them, and the entry card's FORMAT (b"" for none
    and for a list)."""
    h = fresh(deck)
    v = h.activity.vars
    names = {}
    for link in h.links():
        if hdml.is_submit(link):
            for key in ("POSTDATA", "DEST"):
                value = link.task.opts.get(key)
                if value is None:
                    continue
                name = b""
                for part in value.parts:
                    if isinstance(part, bytes):
                        name = re.split(rb"[&?'$]", part)[-1]
                    else:
                        if name.endswith(b"="):
                            names.setdefault(part[0], name[:-1].decode("cp932", "replace"))
                        name = b""
    out = []
    for link in h.links():
        if not (hdml.is_field(deck, link, v) or hdml.is_list(deck, link, v)):
            continue
        hs = fresh(deck)
        hs.run(link.task)
        first = (link.task.get("RECEIVE", v) or b"").decode("latin-1").split(";")[0]
        kind = "list" if hs.card.kind == "CHOICE" else "password" if hs.entry_masked() else "text"
        fmt = hs.card.opt("FORMAT", hs.activity.vars) if hs.card.kind == "ENTRY" else None
        out.append((kind, names.get(first, "(no name)"), hs.prompt(), hs.title(), fmt or b""))
    return out


def kind_of(href):
    low = href.lower()
    if low.startswith("mailto:"):
        return "mail"
    if low.startswith("tel:"):
        return "tel"
    return "link"


class Result:
    def __init__(self, name):
        self.name = name
        self.links = [0, 0]
        self.images = [0, 0]
        self.forms = [0, 0]  # as they stand
        self.opened = [0, 0]  # fields opened and accepted
        self.passwords = [0, 0]
        self.labels = [0, 0]  # empty control labels, control links
        self.prompts = [0, 0]  # fields and lists with a prompt, fields and lists
        self.prompt_rows = []  # (kind, name, prompt, format)
        self.faults = []
        self.notes = []


def check_page(name, path, url, args, browser, server, strict):
    res = Result(name)
    notes.clear()
    data = open(path, "rb").read()
    server.pages[url.encode("latin-1")] = data
    if args.split:
        # The chain of decks: each link is followed in its part, walked to
        # from the first through the next-part links, the activity going
        # along; a request loses the parameter that names a part, as the
        # host that serves the parts takes it off.
        chain = split_check.Chain(url.encode("latin-1"), split_check.convert_parts(
            args.tarnwick, ["--keep-links", "--keep-gif", "--split", "--max-deck=%d" % args.split] + args.option,
            path))
        deck = chain.decks[1]
        entries = [(chain.decks[n], i, link) for n, i, link in chain.items()]

        def follow(entry, opened=False):
            hc = chain.walk_to(chain.part_of(entry[0]), opened)
            hc.notes = notes
            r = split_check.strip_part(hc.follow(split_check.display_links(hc.deck)[entry[1]]))
            return None if r is None else hdml.Request(*r)
        deck_images = [(chain.decks[n], img) for n in sorted(chain.decks) for img in chain.decks[n].images]
    else:
        deck = hdml.Deck(convert(args.tarnwick, path, args.option), url.encode("latin-1"))
        entries = [(deck, None, link) for link in fresh(deck).links()]

        def follow(entry, opened=False):
            hs = fresh(deck)
            if opened:
                open_fields(hs)
            return hs.follow(entry[2])
        deck_images = [(deck, img) for img in deck.images]
    h = fresh(deck)
    v = h.activity.vars
    deck_links, deck_submits = [], []
    for entry in entries:
        if hdml.outgoing(entry[0], entry[2], v):
            (deck_submits if hdml.is_submit(entry[2]) else deck_links).append(entry)
    items = browser.load(url)
    # The controls the deck makes text fields of, in order: text areas and
    # every INPUT but check boxes, radio buttons, hidden fields and buttons
    # (tarnwick takes a type it does not know for text).
    kinds = browser.driver.execute_script(
        "return Array.from(document.querySelectorAll('input, textarea')).filter(function (e) {"
        " return e.tagName === 'TEXTAREA' || ['checkbox', 'radio', 'hidden', 'submit', 'image', 'reset']"
        ".indexOf(e.type) < 0; }).map(function (e) { return e.type; });")
    # Each named control's first label, as Chromium finds it (FOR or around).
    page_labels = browser.driver.execute_script(
        "return Array.from(document.querySelectorAll('input, textarea, select')).filter(function (e) {"
        " return e.name && e.labels && e.labels.length > 0; }).map(function (e) {"
        " return [e.name, e.labels[0].textContent]; });")
    images = browser.driver.execute_script(
        "return Array.from(document.images).filter(function (i) { return (i.getAttribute('src') || '').trim() !== ''; })"
        ".map(function (i) { return i.src; });")
    page_links = [(i, it) for i, it in enumerate(items) if it["kind"] == "link"]
    page_submits = [(i, it) for i, it in enumerate(items) if it["kind"] == "submit"]

    def fault(what, why):
        res.faults.append("%s: %s: %s" % (name, what, why))

    # Links.
    res.links[1] = len(page_links)
    for k, (i, it) in enumerate(page_links):
        what = "link %d (%s)" % (k + 1, it["href"])
        if k >= len(deck_links):
            fault(what, "the deck has no such link")
            continue
        entry = deck_links[k]
        link = entry[2]
        kind = kind_of(it["href"])
        if kind == "link" and it["href"].lower().startswith("http:") and not it["same"]:
            want = browser.click(url, i)
        else:
            # Chromium sends nothing we can catch (mail, telephone, a
            # fragment of this very page) or needs TLS (https:): the URL it
            # would request is the link's href.
            want = Seen("GET", it["href"].encode("utf-8"), None)
        try:
            got = follow(entry)
            why = compare(kind, want, got)
        except hdml.HdmlError as e:
            why = "the deck cannot be played: %s" % e
        if why:
            fault(what + " label " + show(link.label_text(v)), why)
        else:
            res.links[0] += 1
    if len(deck_links) > len(page_links):
        fault("links", "the deck has %d links more than the page" % (len(deck_links) - len(page_links)))

    # Images: the URL Chromium fetches is the image's resolved src.
    res.images[1] = len(images)
    for k, src in enumerate(images):
        what = "image %d (%s)" % (k + 1, src)
        if k >= len(deck_images):
            fault(what, "the deck has no such image")
            continue
        img_deck, img = deck_images[k]
        r = split_check.strip_part(hdml.Handset(img_deck).image_request(img))
        why = compare("link", Seen("GET", src.encode("utf-8"), None), hdml.Request(*r))
        if why:
            fault(what, why)
        else:
            res.images[0] += 1
    if len(deck_images) > len(images):
        fault("images", "the deck has %d images more than the page" % (len(deck_images) - len(images)))

    # Form submissions, one per submit button.
    res.forms[1] = res.opened[1] = len(page_submits)
    k = 0
    for n, (i, it) in enumerate(page_submits):
        what = "submit %d (%s %s)" % (n + 1, it["method"], it["target"])
        if k >= len(deck_submits):
            fault(what, "the deck has no such submit link")
            continue
        entry = deck_submits[k]
        k += 1
        if not it["target"].lower().startswith("http:"):
            fault(what, "not an http: action; not compared")
            continue
        want = browser.click(url, i)
        for counter, opened in ((res.forms, False), (res.opened, True)):
            try:
                got = follow(entry, opened)
                why = compare("form", want, got)
            except hdml.HdmlError as e:
                why = "the deck cannot be played: %s" % e
            if why:
                fault(what + (" fields opened" if opened else " as it stands"), why)
            else:
                counter[0] += 1

    # Passwords and labels (figures only).
    fields = [(d, link) for d, _, link in entries if hdml.is_field(d, link, v)]
    for kind, (d, link) in zip(kinds, fields):
        if kind != "password":
            continue
        res.passwords[1] += 1
        if password_masked(d, link):
            res.passwords[0] += 1
    for _, _, link in entries:
        t = link.task
        dest = t.get("DEST", v) or b""
        if t.kind == "GOSUB" and dest.startswith(b"#") and t.has("RECEIVE"):
            res.labels[1] += 1
            if not link.label_text(v):
                res.labels[0] += 1
                if strict:
                    fault("control link %d" % (link.index + 1), "empty label")
    # Prompts: every entry card and choice list a control opens says what
    # it is, above the entry and as its title.
    # A control that has a label takes its prompt from that label's text.
    labelled = {}
    for lname, ltext in page_labels:
        labelled.setdefault(lname, " ".join(ltext.split()))
    for kind, cname, prompt, title, fmt in control_prompts(deck):
        res.prompts[1] += 1
        res.prompt_rows.append((kind, cname, prompt, fmt))
        if prompt and title == prompt:
            res.prompts[0] += 1
        elif strict:
            fault("%s %s" % (kind, cname), "prompt %r, title %r" % (prompt, title))
        shown = prompt.decode("cp932", "replace")
        if strict and cname in labelled and shown not in labelled[cname]:
            fault("%s %s" % (kind, cname), "prompt %r is not from its label %r" % (shown, labelled[cname]))
        # One without a label does not take another control's.
        others = [t for n, t in labelled.items() if n != cname and shown and shown in t]
        if strict and cname not in labelled and others:
            fault("%s %s" % (kind, cname), "prompt %r is from another control's label %r" % (shown, others[0]))
    # What the handset found in the deck on the way (a RECEIVE and a RETVALS
    # of different lengths, RETURN VARS to a caller that did not say FRIEND).
    for note in sorted(set(notes)):
        (fault if strict else lambda w, y: res.notes.append("%s: %s: %s" % (name, w, y)))("deck", note)
    if strict and res.passwords[0] < res.passwords[1]:
        fault("passwords", "%d of %d password fields show their value" % (res.passwords[1] - res.passwords[0], res.passwords[1]))
    return res


PROBE = b"Zq7Probe"


def password_masked(deck, link):
    """A password link hides its value on the screen and in its entry card:
    with the field holding a probe value, neither shows it."""
    h = fresh(deck)
    receive = link.task.get("RECEIVE", h.activity.vars) or b""
    for slot in receive.decode("latin-1").split(";"):
        if slot:
            h.activity.vars[slot] = PROBE
    if PROBE in link.label_text(h.activity.vars):
        return False
    h.run(link.task)
    return h.card.kind == "ENTRY" and h.entry_masked()


# ---------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tarnwick", required=True)
    ap.add_argument("--pages", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages"))
    ap.add_argument("--corpus", metavar="DIR", help="compare the pages of DIR (figures only; exit 0)")
    ap.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    ap.add_argument("--chromedriver", default=shutil.which("chromedriver") or "chromedriver")
    ap.add_argument("--port", type=int, default=0, help="the local server's port (default: any free one)")
    ap.add_argument("--quiet", action="store_true", help="no list of differences")
    ap.add_argument("--split", type=int, metavar="BYTES",
                    help="play each page's chain of decks (--split --max-deck=BYTES) instead of its deck")
    ap.add_argument("--option", action="append", default=[], help="a further option of the console program")
    ap.add_argument("--prompts", action="store_true", help="also print each field's and list's prompt")
    args = ap.parse_args()

    if args.corpus:
        names = sorted(f[:-5] for f in os.listdir(args.corpus) if f.endswith(".html"))
        jobs = [(n, os.path.join(args.corpus, n + ".html"), "http://corpus.example.jp/m/%s.php" % n) for n in names]
    else:
        jobs = []
        for line in open(os.path.join(args.pages, "urls.txt"), encoding="ascii"):
            if line.strip() and not line.startswith("#"):
                n, u = line.split()
                jobs.append((n, os.path.join(args.pages, n + ".html"), u))

    server = Server(args.port)
    # Port 0: the one the kernel gave the server.
    args.port = server.httpd.server_address[1]
    driver, profile = start_chromium(args)
    results = []
    try:
        browser = Browser(driver, server)
        for name, path, url in jobs:
            try:
                results.append(check_page(name, path, url, args, browser, server, not args.corpus))
            except Exception as e:  # noqa: BLE001 -- one page's failure is reported with the others
                r = Result(name)
                r.faults.append("%s: %s: %s" % (name, type(e).__name__, e))
                results.append(r)
    finally:
        driver.quit()
        server.stop()
        shutil.rmtree(profile, ignore_errors=True)

    def total(attr):
        return [sum(getattr(r, attr)[0] for r in results), sum(getattr(r, attr)[1] for r in results)]

    w = max(len(r.name) for r in results) + 2
    columns = ("links", "images", "forms", "opened", "passwords", "labels", "prompts")
    print("%-*s" % (w, "page") + "".join(" %8s" % c for c in ("links", "images", "forms", "opened", "masked", "nolabel",
                                                                "prompts")))
    for r in results + [None]:
        row = r or Result("all")
        if r is None:
            for a in columns:
                setattr(row, a, total(a))
        print("%-*s" % (w, row.name) + "".join(" %8s" % ("%d/%d" % tuple(getattr(row, a))) for a in columns))
    print("links, images: right/total; forms: submissions right/total as they stand; opened: the same after "
          "every text field and choice list is opened and accepted; masked: password fields whose value is "
          "hidden; nolabel: control links with an empty label; prompts: fields and lists whose card shows a "
          "prompt, also as its title")
    if args.prompts:
        print("\npage\tcontrol\tprompt\tformat")
        for r in results:
            for kind, cname, prompt, fmt in r.prompt_rows:
                print("%s\t%s %s\t%s\t%s" % (r.name, kind, cname, prompt.decode("cp932", "replace"),
                                            fmt.decode("latin-1")))
    faults = [f for r in results for f in r.faults]
    if faults and not args.quiet:
        print("\n%d differences:" % len(faults))
        for f in faults:
            print("  " + f)
    found = [n for r in results for n in r.notes]
    if found and not args.quiet:
        print("\n%d notes on the decks:" % len(found))
        for n in found:
            print("  " + n)
    if args.corpus:
        return 0
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
