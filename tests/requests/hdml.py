# SPDX-License-Identifier: Apache-2.0
"""A small HDML 3.0 interpreter for the decks tarnwick writes.

It reads a deck (Shift_JIS bytes, CR LF or LF line ends) and plays it as a
handset would: the deck's first card, NODISPLAY cards running their ACCEPT
action, activities with their own variables (GOSUB starts one, RETURN hands
RETVALS to the caller's RECEIVE slots and, for a FRIEND callee, sets the
caller's variables from its VARS), ENTRY and CHOICE cards, and the requests
that GO and GOSUB to a URL make (method, URL resolved against the deck's URL,
body).  Everything is bytes: variables hold the bytes the handset would send.

Rules as HDML's references give them (the W3C NOTE "HDML 2.0", the HDML 3.0
language reference):
  - keywords and option names are case-insensitive; variable names are not;
  - option values and text may hold &amp; &lt; &gt; &dol; &nbsp; and &#hh;
    (hexadecimal, one byte);  &quot; is read too (it is missing from
    HDML's table, but a deck that writes it means a quote);
  - "$name" and "$(name)" insert a variable; "$(name:esc)" URL-escapes it,
    "$(name:noesc)" inserts it as it is; with no conversion the value is
    URL-escaped inside URL-valued options and inserted as it is elsewhere;
  - VARS is "name=value&name=value", values URL-escaped (space as '+');
  - a KEY variable that holds a value overrides an ENTRY's DEFAULT;
  - a destination "#name" is a card of this deck; any other destination is a
    URL, resolved against the deck's URL.

Rules the references read are silent on, as this interpreter takes them:
  - A '$' starts a reference only when a name ([A-Za-z0-9_]) or "(" follows;
    a '$' written as &dol; never does (references are found before entities
    are replaced, piece by piece).  Entity names are case-sensitive, as in
    HTML: "&AMP;" is written as it stands.  A bare '&' that starts none of the
    entities above stands for itself (VARS lists and queries are written so).
  - "$(name:unesc)" (WML's name for it) inserts the value URL-unescaped.
    Conversion names are case-insensitive; any other conversion is :noesc.
  - The URL-valued options, where a plain reference is escaped, are DEST,
    VARS, RETVALS, POSTDATA, NEXT, CANCEL and SRC.  Text, LABEL, TITLE,
    DEFAULT, VALUE, NUMBER, RECEIVE, KEY and the rest take the value as it is.
  - RETVALS is split at ';' after substitution, and each value is
    URL-unescaped before it is stored in its RECEIVE slot, as VARS values
    are: a reference in RETVALS is escaped on insertion and unescaped on
    arrival, so a plain "$t" passes the value through unchanged.  An empty
    RECEIVE slot drops its value; a slot without a value gets "".
  - VARS names are not unescaped (HDML names cannot hold '%' sequences
    that mean anything); a pair without '=' sets the name to "".
  - The URL escape keeps letters, digits and - _ . * , writes space as '+'
    and every other byte as %XX; the unescape turns '+' into a space and
    %XX into its byte, and leaves a '%' without two hex digits as it is.
  - A RETURN goes back to the card that made the GOSUB, or to the GOSUB's
    NEXT when it has one, or (FRIEND callee only) to the RETURN's DEST.
    CANCEL likewise with the GOSUB's CANCEL.  A RETURN's VARS reach the
    caller only when the GOSUB said FRIEND=TRUE.
  - A GO or GOSUB to a URL sends METHOD (GET when absent) to the URL with
    its fragment cut; POSTDATA is the body of a POST and is dropped for GET.
    A CALL "requests" tel:NUMBER.
  - A CHOICE card's entry at first is the one IKEY (or IDEFAULT) numbers,
    else the one whose VALUE equals KEY's (or DEFAULT's) value, else the
    first.  Accepting it sets KEY to its VALUE and IKEY to its number, then
    runs the entry's own task, or the card's ACCEPT action, or the deck's.
  - An IMG's SRC is fetched as a GET of the resolved URL, fragment cut.
  - An ENTRY's or CHOICE's prompt is its card's text (tags left out,
    variables inserted), and TITLE (a value with variables) its title.
  - FORMAT, as the ENTRY reference gives its codes: A upper-case letters
    and punctuation, a lower-case letters and punctuation, N digits, X and
    x digits, punctuation and upper- or lower-case letters, M and m any
    character (a Shift_JIS character only there); a code alone stands for
    one character, "nf" (n one digit, 1 to 9) for up to n and "*f" for any
    number, either only at the end (as WML, which took FORMAT from HDML,
    says too); "\\c" is the character c itself.  A value that does not
    fit is not accepted, nor an empty one unless EMPTYOK=TRUE; a deck whose
    FORMAT holds anything else is refused.  Without FORMAT any value goes.
  - IDEFAULT, written without variables, must number an entry of its card
    (from 1); IKEY and KEY must be variable names.
"""

import re

LEAD = set(range(0x81, 0xA0)) | set(range(0xE0, 0xFD))
ENTITIES = {b"amp": b"&", b"lt": b"<", b"gt": b">", b"dol": b"$", b"quot": b'"', b"nbsp": b"\xa0"}
URL_OPTIONS = {"DEST", "VARS", "RETVALS", "POSTDATA", "NEXT", "CANCEL", "SRC"}
CARDS = ("DISPLAY", "NODISPLAY", "ENTRY", "CHOICE")
TASKS = ("GO", "GOSUB", "RETURN", "CANCEL", "PREV", "CALL", "NOOP")
SAFE = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.*")


class HdmlError(Exception):
    """The deck cannot be played (no such card, no task, a loop)."""


def escape(value):
    """The handset's URL escape of a value's bytes."""
    out = bytearray()
    for b in value:
        if b in SAFE:
            out.append(b)
        elif b == 0x20:
            out += b"+"
        else:
            out += b"%%%02X" % b
    return bytes(out)


def unescape(value):
    """The handset's URL unescape: '+' is a space, %XX a byte."""
    out = bytearray()
    i = 0
    while i < len(value):
        b = value[i]
        if b == 0x2B:
            out.append(0x20)
        elif b == 0x25 and re.match(rb"[0-9A-Fa-f]{2}", value[i + 1:i + 3]):
            out.append(int(value[i + 1:i + 3], 16))
            i += 2
        else:
            out.append(b)
        i += 1
    return bytes(out)


# ---------------------------------------------------------------------------
# Values: literal bytes and variable references.

class Value:
    """An option value or a run of text, as literal pieces (bytes) and
    references (name, conversion)."""

    def __init__(self, parts):
        self.parts = parts

    @staticmethod
    def parse(raw):
        parts = []
        lit = bytearray()
        i = 0
        while i < len(raw):
            b = raw[i]
            if b in LEAD and i + 1 < len(raw):
                lit += raw[i:i + 2]
                i += 2
                continue
            if b == 0x26:  # '&'
                m = re.match(rb"&([A-Za-z]+|#[0-9A-Fa-f]{1,2});", raw[i:i + 8])
                if m and m.group(1)[:1] == b"#":
                    lit.append(int(m.group(1)[1:], 16))
                    i += len(m.group(0))
                    continue
                if m and m.group(1) in ENTITIES:
                    lit += ENTITIES[m.group(1)]
                    i += len(m.group(0))
                    continue
                lit.append(b)
                i += 1
                continue
            if b == 0x24:  # '$'
                m = re.match(rb"\$\(([A-Za-z0-9_]+)(?::([A-Za-z]*))?\)", raw[i:])
                if not m:
                    m = re.match(rb"\$([A-Za-z0-9_]+)()", raw[i:])
                if m:
                    if lit:
                        parts.append(bytes(lit))
                        lit = bytearray()
                    conv = (m.group(2) or b"").decode("ascii").lower()
                    if conv not in ("", "esc", "noesc", "unesc"):
                        conv = "noesc"
                    parts.append((m.group(1).decode("ascii"), conv))
                    i += len(m.group(0))
                    continue
            lit.append(b)
            i += 1
        if lit:
            parts.append(bytes(lit))
        return Value(parts)

    def refs(self):
        return [p[0] for p in self.parts if isinstance(p, tuple)]

    def subst(self, variables, url):
        out = bytearray()
        for p in self.parts:
            if isinstance(p, bytes):
                out += p
                continue
            name, conv = p
            v = variables.get(name, b"")
            if conv == "esc" or (conv == "" and url):
                v = escape(v)
            elif conv == "unesc":
                v = unescape(v)
            out += v
        return bytes(out)


# ---------------------------------------------------------------------------
# Deck checks: what a handset refuses before it plays a deck.

# The elements a deck may hold and where: cards at the top level, links and
# choice entries inside a card (entries inside CHOICE only), text markup
# anywhere in a card.  A and the cards need their end tags; CE ends at the
# next CE or at its card's end.
TEXT_TAGS = {"BR", "CENTER", "RIGHT", "LEFT", "TAB", "IMG", "WRAP", "LINE", "B", "I", "U", "BIG", "SMALL"}
REFERENCE_RE = re.compile(rb"&(#?)([A-Za-z0-9]*)(;?)")


def _check_text(raw, where):
    """Refuses references HDML does not have: a named one outside its table,
    a numeric one that is not two hexadecimal digits at most."""
    i = 0
    while i < len(raw):
        b = raw[i]
        if b in LEAD and i + 1 < len(raw):
            i += 2
            continue
        if b == 0x26:
            m = REFERENCE_RE.match(raw, i)
            hash_, name, semi = m.group(1), m.group(2), m.group(3)
            if semi and name:
                if hash_:
                    if not re.fullmatch(rb"[0-9A-Fa-f]{1,2}", name):
                        raise HdmlError("%s: %r is not an HDML character reference" % (where, m.group(0)))
                elif name not in ENTITIES:
                    raise HdmlError("%s: %r is not an HDML character reference" % (where, m.group(0)))
        i += 1


def check_deck(data):
    """Raises HdmlError for a deck a handset would not play: no HDML element
    around the cards, a card inside a card or not closed, a link or entry
    inside another or outside its place, an end tag with nothing open to
    end, a tag HDML does not know, or a character reference HDML lacks."""
    stack = []  # open elements: "HDML", a card, "A"
    seen_hdml = ended_hdml = False
    for tok in _tokens(data):
        top = stack[-1] if stack else None
        if isinstance(tok, bytes):
            if top is None or top == "HDML":
                if tok.strip(b" \t\r\n"):
                    raise HdmlError("text outside a card: %r" % tok[:40])
                continue
            _check_text(tok, "text")
            continue
        for key, value in tok.opts.items():
            _check_text(value, "%s %s" % (tok.name, key))
        name = tok.name
        if ended_hdml:
            raise HdmlError("<%s%s> after </HDML>" % ("/" if tok.end else "", name))
        if name == "HDML":
            if tok.end:
                if stack != ["HDML"]:
                    raise HdmlError("</HDML> with %s open" % stack[1:])
                stack.pop()
                ended_hdml = True
            else:
                if seen_hdml or stack:
                    raise HdmlError("a second <HDML>")
                seen_hdml = True
                stack.append("HDML")
            continue
        if not stack:
            raise HdmlError("<%s> outside <HDML>" % name)
        if name in CARDS:
            if tok.end:
                if top == "CE":
                    stack.pop()
                    top = stack[-1]
                if top != name:
                    raise HdmlError("</%s> with %s open" % (name, top))
                stack.pop()
            else:
                if top != "HDML":
                    raise HdmlError("<%s> inside %s" % (name, top))
                stack.append(name)
        elif name == "ACTION":
            if tok.end:
                raise HdmlError("</ACTION>")
            if top not in CARDS and top != "HDML":
                raise HdmlError("<ACTION> inside %s" % top)
        elif name == "A":
            if tok.end:
                if top != "A":
                    raise HdmlError("</A> with %s open" % top)
                stack.pop()
            else:
                if top not in ("DISPLAY", "ENTRY", "CHOICE", "CE"):
                    raise HdmlError("<A> inside %s" % top)
                stack.append("A")
        elif name == "CE":
            if tok.end:
                if top != "CE":
                    raise HdmlError("</CE> with %s open" % top)
                stack.pop()
            else:
                if top == "CE":
                    stack.pop()
                    top = stack[-1]
                if top != "CHOICE":
                    raise HdmlError("<CE> inside %s" % top)
                stack.append("CE")
        elif name in TEXT_TAGS:
            if top == "HDML":
                raise HdmlError("<%s> outside a card" % name)
        else:
            raise HdmlError("unknown tag <%s%s>" % ("/" if tok.end else "", name))
    if not ended_hdml:
        raise HdmlError("no </HDML> at the end" if seen_hdml else "no <HDML>")


# ---------------------------------------------------------------------------
# FORMAT.

_PUNCT = rb" -/:-@\[-`{-~"
_FORMAT_CLASSES = {
    ord("A"): rb"[A-Z" + _PUNCT + rb"]",
    ord("a"): rb"[a-z" + _PUNCT + rb"]",
    ord("N"): rb"[0-9]",
    ord("X"): rb"[A-Z0-9" + _PUNCT + rb"]",
    ord("x"): rb"[a-z0-9" + _PUNCT + rb"]",
    ord("M"): rb"(?:[\x81-\x9f\xe0-\xfc][\x40-\x7e\x80-\xfc]|[\x00-\xff])",
    ord("m"): rb"(?:[\x81-\x9f\xe0-\xfc][\x40-\x7e\x80-\xfc]|[\x00-\xff])",
}


def format_pattern(spec):
    """The compiled pattern of a FORMAT; HdmlError for one HDML does not
    have."""
    out = bytearray()
    i = 0
    while i < len(spec):
        b = spec[i]
        if b == 0x5C:  # '\\c'
            if i + 1 >= len(spec):
                raise HdmlError("FORMAT %r ends in a backslash" % spec)
            out += re.escape(spec[i + 1:i + 2])
            i += 2
            continue
        if b == 0x2A:  # '*f', the last item
            if i + 2 != len(spec) or spec[i + 1] not in _FORMAT_CLASSES:
                raise HdmlError("FORMAT %r: '*' must be followed by the last code" % spec)
            out += _FORMAT_CLASSES[spec[i + 1]] + b"*"
            i += 2
            continue
        if 0x31 <= b <= 0x39:  # 'nf', the last item
            if i + 2 != len(spec) or spec[i + 1] not in _FORMAT_CLASSES:
                raise HdmlError("FORMAT %r: a count must be one digit followed by the last code" % spec)
            out += _FORMAT_CLASSES[spec[i + 1]] + b"{0,%d}" % (b - 0x30)
            i += 2
            continue
        if b not in _FORMAT_CLASSES:
            raise HdmlError("FORMAT %r: %r is no format code" % (spec, chr(b)))
        out += _FORMAT_CLASSES[b]
        i += 1
    return re.compile(bytes(out), re.S)


def fits_format(spec, value, emptyok=False):
    if value == b"" and emptyok:
        return True
    return value != b"" and format_pattern(spec).fullmatch(value) is not None


IDENTIFIER_RE = re.compile(rb"[^$<>=/\\&*#\s'\"]+")


def _check_cards(deck):
    """What a handset refuses in a card's options: a FORMAT it cannot read,
    an IDEFAULT that numbers no entry, a KEY or IKEY that is no variable
    name."""
    for card in deck.cards:
        where = "card %s" % (card.name if card.name is not None else card.index)
        if card.kind == "ENTRY" and "FORMAT" in card.opts:
            format_pattern(card.opts["FORMAT"])
        for key in ("KEY", "IKEY"):
            if key in card.opts and not IDENTIFIER_RE.fullmatch(card.opts[key]):
                raise HdmlError("%s: %s=%r is no variable name" % (where, key, card.opts[key]))
        if card.kind == "CHOICE" and "IDEFAULT" in card.opts:
            idefault = card.opts["IDEFAULT"]
            if b"$" not in idefault and not (idefault.isdigit() and 1 <= int(idefault) <= len(card.entries)):
                raise HdmlError("%s: IDEFAULT=%r numbers none of its %d entries" % (where, idefault, len(card.entries)))


# ---------------------------------------------------------------------------
# The deck.

class Tag:
    def __init__(self, name, end, opts):
        self.name, self.end, self.opts = name, end, opts


def _tokens(data):
    """Text (bytes) and tags (Tag) of the deck, comments dropped."""
    i = 0
    n = len(data)
    text = bytearray()
    while i < n:
        b = data[i]
        if b in LEAD and i + 1 < n:
            text += data[i:i + 2]
            i += 2
            continue
        if b != 0x3C:
            text.append(b)
            i += 1
            continue
        if data.startswith(b"<!--", i):
            e = data.find(b"-->", i + 4)
            i = n if e < 0 else e + 3
            continue
        m = re.match(rb"<(/?)([A-Za-z][A-Za-z0-9]*)", data[i:])
        if not m:
            text.append(b)
            i += 1
            continue
        if text:
            yield bytes(text)
            text = bytearray()
        i += len(m.group(0))
        opts = {}
        while i < n:
            while i < n and data[i] in b" \t\r\n":
                i += 1
            if i >= n or data[i] == 0x3E:
                i += 1
                break
            km = re.match(rb"[^\s=>]+", data[i:])
            if not km:  # a stray '=': skip it
                i += 1
                continue
            key = km.group(0).decode("latin-1").upper()
            i += len(km.group(0))
            j = i
            while j < n and data[j] in b" \t\r\n":
                j += 1
            if j < n and data[j] == 0x3D:
                j += 1
                while j < n and data[j] in b" \t\r\n":
                    j += 1
                if j < n and data[j] in b"'\"":
                    q = data[j]
                    e = j + 1
                    while e < n and data[e] != q:
                        e += 2 if data[e] in LEAD else 1
                    opts[key] = data[j + 1:e]
                    i = e + 1
                else:
                    e = j
                    while e < n and data[e] not in b" \t\r\n>":
                        e += 2 if data[e] in LEAD else 1
                    opts[key] = data[j:e]
                    i = e
            else:
                opts[key] = b""
        yield Tag(m.group(2).decode("ascii").upper(), m.group(1) == b"/", opts)
    if text:
        yield bytes(text)


class Task:
    """The task of an A, CE or ACTION: its kind and its options as Values."""

    def __init__(self, opts):
        self.opts = {k: Value.parse(v) for k, v in opts.items()}
        kind = opts.get("TASK", b"").decode("latin-1").upper()
        self.kind = kind if kind in TASKS else ("GO" if "DEST" in opts and not kind else kind)

    def has(self, key):
        return key in self.opts

    def get(self, key, variables, url=None):
        v = self.opts.get(key)
        if v is None:
            return None
        return v.subst(variables, key in URL_OPTIONS if url is None else url)

    def flag(self, key, variables):
        v = self.get(key, variables)
        return v is not None and v.upper() == b"TRUE"


class Link:
    """An A element, a CE or an ACTION: where it stands, its task, its label."""

    def __init__(self, element, card, opts, index):
        self.element = element
        self.card = card
        self.task = Task(opts)
        self.opts = opts
        self.index = index
        self.label = []  # text Values and Tags

    def label_text(self, variables):
        """The label as the screen shows it: variables as they are, an image as
        its ALT (or "[icon]" for an icon)."""
        out = bytearray()
        for p in self.label:
            if isinstance(p, Value):
                out += p.subst(variables, False)
            elif p.name == "IMG" and not p.end:
                if "ICON" in p.opts:
                    out += b"[icon]"
                else:
                    out += Value.parse(p.opts.get("ALT", b"")).subst(variables, False)
        return re.sub(rb"[ \t\r\n\xa0]+", b" ", bytes(out)).strip()


class Card:
    def __init__(self, kind, opts, index):
        self.deck = None  # the Deck it is a card of
        self.kind = kind
        self.opts = opts
        self.index = index
        self.name = opts.get("NAME", b"").decode("latin-1") if "NAME" in opts else None
        self.actions = {}  # TYPE -> Link
        self.links = []  # A elements, in order
        self.entries = []  # CE elements, in order
        self.text = []

    def opt(self, key, variables, url=False):
        v = self.opts.get(key)
        return None if v is None else Value.parse(v).subst(variables, url)


class Deck:
    def __init__(self, data, url):
        self.url = url
        self.cards = []
        self.actions = {}
        self.by_name = {}
        self.images = []  # IMG tags with SRC, in the deck's order
        self.version = None
        check_deck(data)
        self._parse(data)
        _check_cards(self)

    def _parse(self, data):
        card = None
        open_link = None
        count = 0
        for tok in _tokens(data):
            if isinstance(tok, bytes):
                if open_link is not None:
                    open_link.label.append(Value.parse(tok))
                elif card is not None:
                    card.text.append(Value.parse(tok))
                continue
            if tok.name == "IMG" and not tok.end and "SRC" in tok.opts:
                self.images.append(tok)
            if tok.name == "HDML" and not tok.end:
                self.version = tok.opts.get("VERSION")
            elif tok.name in CARDS:
                if tok.end:
                    card = None
                    open_link = None
                else:
                    card = Card(tok.name, tok.opts, len(self.cards))
                    card.deck = self
                    self.cards.append(card)
                    if card.name is not None:
                        self.by_name.setdefault(card.name, card)
                    open_link = None
            elif tok.name == "ACTION" and not tok.end:
                link = Link("ACTION", card, tok.opts, count)
                count += 1
                typ = tok.opts.get("TYPE", b"ACCEPT").decode("latin-1").upper()
                (card.actions if card is not None else self.actions)[typ] = link
            elif tok.name == "A" and card is not None:
                if tok.end:
                    open_link = None
                else:
                    open_link = Link("A", card, tok.opts, count)
                    count += 1
                    card.links.append(open_link)
            elif tok.name == "CE" and card is not None:
                if tok.end:
                    open_link = None
                else:
                    open_link = Link("CE", card, tok.opts, count)
                    count += 1
                    card.entries.append(open_link)
            elif open_link is not None:
                open_link.label.append(tok)
            elif card is not None:
                card.text.append(tok)
        if not self.cards:
            raise HdmlError("the deck has no card")

    def card(self, name):
        c = self.by_name.get(name)
        if c is None:
            raise HdmlError("no card %r in the deck" % name)
        return c

    def accept_action(self, card):
        return card.actions.get("ACCEPT") or self.actions.get("ACCEPT")


# ---------------------------------------------------------------------------
# URLs (RFC 3986, section 5.2 to 5.4).

URL_RE = re.compile(rb"^(?:([A-Za-z][A-Za-z0-9+.\-]*):)?(?://([^/?#]*))?([^?#]*)(?:\?([^#]*))?(?:#(.*))?$", re.S)


def _split(u):
    m = URL_RE.match(u)
    s, a, p, q, f = m.groups()
    return s, a, p, q, f


def _remove_dot_segments(path):
    out = []
    inp = path
    while inp:
        if inp.startswith(b"../"):
            inp = inp[3:]
        elif inp.startswith(b"./"):
            inp = inp[2:]
        elif inp.startswith(b"/./"):
            inp = inp[2:]
        elif inp == b"/.":
            inp = b"/"
        elif inp.startswith(b"/../"):
            inp = inp[3:]
            if out:
                out.pop()
        elif inp == b"/..":
            inp = b"/"
            if out:
                out.pop()
        elif inp in (b".", b".."):
            inp = b""
        else:
            j = inp.find(b"/", 1)
            seg = inp if j < 0 else inp[:j]
            out.append(seg)
            inp = inp[len(seg):]
    return b"".join(out)


def resolve(base, ref):
    """RFC 3986 reference resolution, over bytes."""
    rs, ra, rp, rq, rf = _split(ref)
    bs, ba, bp, bq, _ = _split(base)
    if rs is not None:
        ts, ta, tp, tq = rs, ra, _remove_dot_segments(rp), rq
    else:
        if ra is not None:
            ta, tp, tq = ra, _remove_dot_segments(rp), rq
        else:
            if rp == b"":
                tp = bp
                tq = rq if rq is not None else bq
            else:
                if rp.startswith(b"/"):
                    tp = _remove_dot_segments(rp)
                else:
                    if ba is not None and bp == b"":
                        merged = b"/" + rp
                    else:
                        merged = bp[:bp.rfind(b"/") + 1] + rp
                    tp = _remove_dot_segments(merged)
                tq = rq
            ta = ba
        ts = bs
    out = b""
    if ts is not None:
        out += ts + b":"
    if ta is not None:
        out += b"//" + ta
    out += tp
    if tq is not None:
        out += b"?" + tq
    if rf is not None:
        out += b"#" + rf
    return out


# ---------------------------------------------------------------------------
# Playing the deck.

class Request:
    """What the handset sends: method, URL (bytes, fragment cut), body."""

    def __init__(self, method, url, body=None):
        self.method, self.url, self.body = method, url, body

    def __repr__(self):
        return "Request(%r, %r, %r)" % (self.method, self.url, self.body)


class Activity:
    def __init__(self, caller=None, gosub=None, variables=None, caller_card=None):
        self.vars = dict(variables or {})
        self.caller = caller
        self.gosub = gosub  # (receive slots, next, cancel, friend)
        self.caller_card = caller_card
        self.history = []


def parse_vars(s):
    """VARS after substitution: [(name, value)], values unescaped."""
    out = []
    for pair in s.split(b"&"):
        if not pair:
            continue
        name, eq, value = pair.partition(b"=")
        out.append((name.decode("latin-1"), unescape(value)))
    return out


class Handset:
    """A handset playing one deck.  start() enters the first card; then the
    user is simulated with follow(), accept() and the helpers below.  A task
    that requests a URL returns the Request and leaves the handset where it
    was (the test looks at one request at a time)."""

    MAX_STEPS = 200

    def __init__(self, deck):
        self.deck = deck
        self.activity = Activity()
        self.card = None
        self.steps = 0
        self.notes = []  # what did not fit HDML: RECEIVE/RETVALS counts, ...

    # -- entering cards and running tasks --

    def start(self):
        return self.enter(self.deck.cards[0])

    def enter(self, card, forward=True):
        self.steps += 1
        if self.steps > self.MAX_STEPS:
            raise HdmlError("more than %d steps: a loop" % self.MAX_STEPS)
        self.card = card
        self.deck = card.deck
        self.activity.history.append(card)
        if card.kind == "NODISPLAY" and forward:
            action = self.deck.accept_action(card)
            if action is None:
                raise HdmlError("NODISPLAY card without an ACCEPT action")
            return self.run(action.task)
        return None

    def go_to(self, dest, forward=True):
        """A destination after substitution: a card of the deck or a URL."""
        if dest.startswith(b"#"):
            return self.enter(self.deck.card(dest[1:].decode("latin-1")), forward)
        return self.request_for(dest)

    def request_for(self, dest, task=None, variables=None):
        url = resolve(self.deck.url, dest)
        url = url.split(b"#", 1)[0]
        method = b"GET"
        body = None
        if task is not None:
            m = task.get("METHOD", variables)
            if m:
                method = m.upper()
            if method == b"POST":
                body = task.get("POSTDATA", variables) or b""
        return Request(method.decode("latin-1"), url, body)

    def image_request(self, img):
        """What the handset fetches for an IMG tag of the deck."""
        src = Value.parse(img.opts["SRC"]).subst(self.activity.vars, True)
        return Request("GET", resolve(self.deck.url, src).split(b"#", 1)[0])

    def run(self, task):
        """Runs one task; returns a Request when it asks for a URL."""
        act = self.activity
        v = act.vars
        kind = task.kind
        if kind == "GO":
            dest = task.get("DEST", v)
            if dest is None:
                raise HdmlError("GO without DEST")
            if not dest.startswith(b"#"):
                return self.request_for(dest, task, v)
            for name, value in parse_vars(task.get("VARS", v) or b""):
                act.vars[name] = value
            return self.go_to(dest)
        if kind == "GOSUB":
            dest = task.get("DEST", v)
            if dest is None:
                raise HdmlError("GOSUB without DEST")
            if not dest.startswith(b"#"):
                return self.request_for(dest, task, v)
            receive = task.get("RECEIVE", v)
            gosub = (receive.decode("latin-1").split(";") if receive is not None else None,
                     task.get("NEXT", v), task.get("CANCEL", v), task.flag("FRIEND", v))
            callee = Activity(act, gosub, parse_vars(task.get("VARS", v) or b""), self.card)
            self.activity = callee
            return self.go_to(dest)
        if kind in ("RETURN", "CANCEL"):
            if act.caller is None:
                raise HdmlError("%s in the first activity" % kind)
            receive, nxt, cancel, friend = act.gosub
            caller = act.caller
            if kind == "RETURN":
                if friend and task.has("VARS"):
                    for name, value in parse_vars(task.get("VARS", v)):
                        caller.vars[name] = value
                elif task.has("VARS"):
                    self.notes.append("RETURN VARS to a caller that did not say FRIEND: dropped")
                if task.has("RETVALS") and receive is not None:
                    values = [unescape(x) for x in task.get("RETVALS", v).split(b";")]
                    if len(values) != len(receive):
                        self.notes.append("RECEIVE has %d slots, RETVALS %d values" % (len(receive), len(values)))
                    for i, slot in enumerate(receive):
                        if slot:
                            caller.vars[slot] = values[i] if i < len(values) else b""
            dest = task.get("DEST", v) if friend else None
            self.activity = caller
            if act.caller_card is not None:
                self.deck = act.caller_card.deck  # NEXT and CANCEL name the caller's cards
            if dest:
                return self.go_to(dest)
            target = nxt if kind == "RETURN" else cancel
            if target:
                return self.go_to(target)
            self.card = act.caller_card
            self.deck = self.card.deck
            return None
        if kind == "PREV":
            if len(act.history) > 1:
                act.history.pop()
                self.card = act.history.pop()
                return self.enter(self.card, forward=False)
            t = Task({"TASK": b"CANCEL"})
            return self.run(t)
        if kind == "CALL":
            return Request("CALL", b"tel:" + (task.get("NUMBER", v) or b""))
        if kind == "NOOP" or kind == "":
            return None
        raise HdmlError("unknown task %r" % kind)

    # -- the user --

    def links(self):
        """The A elements of the card on the screen."""
        return list(self.card.links)

    def follow(self, link, user=None):
        """Activates a link; a user(handset) callback answers every ENTRY and
        CHOICE card on the way (default: accept what is shown) until the
        handset is back on a DISPLAY card or has made a request."""
        r = self.run(link.task)
        return r if r is not None else self.settle(user)

    def settle(self, user=None):
        while self.card.kind in ("ENTRY", "CHOICE"):
            r = (user or Handset.accept)(self)
            if r is not None:
                return r
        return None

    def entry_value(self):
        """What an ENTRY card shows at first: the KEY variable's value when it
        holds one, else DEFAULT."""
        card = self.card
        key = card.opt("KEY", {}) or b""
        value = self.activity.vars.get(key.decode("latin-1"), b"")
        if not value:
            value = card.opt("DEFAULT", self.activity.vars) or b""
        return value

    def prompt(self):
        """What an ENTRY or CHOICE card shows above its entry or list: its
        text, variables inserted, white space collapsed."""
        out = bytearray()
        for p in self.card.text:
            if isinstance(p, Value):
                out += p.subst(self.activity.vars, False)
        return re.sub(rb"[ \t\r\n\xa0]+", b" ", bytes(out)).strip()

    def title(self):
        return self.card.opt("TITLE", self.activity.vars) or b""

    def entry_masked(self):
        return (self.card.opt("NOECHO", {}) or b"").upper() == b"TRUE"

    def choice_index(self):
        card = self.card
        v = self.activity.vars
        n = len(card.entries)
        for opt in ("IKEY", "IDEFAULT"):
            val = card.opt(opt, v)
            if opt == "IKEY" and val is not None:
                val = v.get(val.decode("latin-1"), b"")
            if val and val.isdigit() and 1 <= int(val) <= n:
                return int(val) - 1
        for opt in ("KEY", "DEFAULT"):
            val = card.opt(opt, v)
            if opt == "KEY" and val is not None:
                val = v.get(val.decode("latin-1"), b"")
            if val:
                for i, ce in enumerate(card.entries):
                    if ce.task.get("VALUE", v, False) == val:
                        return i
        return 0

    def accept(self, typed=None, choose=None):
        """ACCEPT on the card shown: an ENTRY keeps what it shows (or takes
        typed), a CHOICE takes its first entry (or number choose, from 0)."""
        card = self.card
        v = self.activity.vars
        if card.kind == "ENTRY":
            value = self.entry_value() if typed is None else typed
            spec = card.opts.get("FORMAT")
            if spec is not None and not fits_format(spec, value, (card.opt("EMPTYOK", {}) or b"").upper() == b"TRUE"):
                raise HdmlError("card %s does not accept %r: FORMAT %r" % (card.name, value, spec))
            key = card.opt("KEY", {})
            if key:
                v[key.decode("latin-1")] = value
            action = self.deck.accept_action(card)
            return self.run(action.task) if action else None
        if card.kind == "CHOICE":
            if not card.entries:
                raise HdmlError("CHOICE card without entries")
            i = self.choice_index() if choose is None else choose
            ce = card.entries[i]
            key, ikey = card.opt("KEY", {}), card.opt("IKEY", {})
            if key:
                v[key.decode("latin-1")] = ce.task.get("VALUE", v, False) or b""
            if ikey:
                v[ikey.decode("latin-1")] = str(i + 1).encode()
            if ce.task.kind:
                return self.run(ce.task)
            action = self.deck.accept_action(card)
            return self.run(action.task) if action else None
        action = self.deck.accept_action(card)
        return self.run(action.task) if action else None


def is_field(deck, link, variables):
    """Whether a link opens a text entry: a GOSUB to an ENTRY card."""
    t = link.task
    if t.kind not in ("GO", "GOSUB"):
        return False
    dest = t.get("DEST", variables) or b""
    if not dest.startswith(b"#"):
        return False
    card = deck.by_name.get(dest[1:].decode("latin-1"))
    return card is not None and card.kind == "ENTRY"


def is_list(deck, link, variables):
    """Whether a link opens a choice list: a GOSUB to a CHOICE card."""
    t = link.task
    if t.kind != "GOSUB":
        return False
    dest = t.get("DEST", variables) or b""
    card = deck.by_name.get(dest[1:].decode("latin-1")) if dest.startswith(b"#") else None
    return card is not None and card.kind == "CHOICE"


def outgoing(deck, link, variables):
    """Whether a link leaves the deck: GO/GOSUB to a URL, or CALL."""
    t = link.task
    if t.kind == "CALL":
        return True
    if t.kind not in ("GO", "GOSUB"):
        return False
    dest = t.get("DEST", variables)
    return dest is not None and not dest.startswith(b"#")


def is_submit(link):
    """A link that sends a form: it has METHOD or POSTDATA."""
    return link.task.has("METHOD") or link.task.has("POSTDATA")


def wire_faults(req):
    """The bytes of a request that may not stand raw on the wire: space,
    controls and non-ASCII, in its URL and its body."""
    bad = []
    for where, data in (("url", req.url), ("body", req.body or b"")):
        for i, b in enumerate(data):
            if b <= 0x20 or b >= 0x7F:
                bad.append((where, i, b))
    return bad


# ---------------------------------------------------------------------------
# A chain of decks: a deck too large for the handset split into parts, each
# with a GO link to the next.

class ChainHandset(Handset):
    """A handset that loads the next deck itself when a GO or a GOSUB names a
    URL that parts(url) answers with a Deck (the parts of a split page): a
    GO keeps the activity and its variables, a GOSUB starts a nested one as
    for a card of this deck, and the URL's fragment names the card to enter.  Any other URL is a request, as
    for Handset.  decks_loaded counts the parts loaded after the first."""

    def __init__(self, deck, parts):
        Handset.__init__(self, deck)
        self.parts = parts
        self.decks_loaded = 0

    def request_for(self, dest, task=None, variables=None):
        if task is None or task.kind in ("GO", "GOSUB"):
            url = resolve(self.deck.url, dest)
            target, _, fragment = url.partition(b"#")
            deck = self.parts(target)
            if deck is not None:
                self.decks_loaded += 1
                if self.decks_loaded > self.MAX_STEPS:
                    raise HdmlError("more than %d decks loaded: a loop" % self.MAX_STEPS)
                card = deck.card(fragment.decode("latin-1")) if fragment else deck.cards[0]
                if task is not None and task.kind == "GOSUB":
                    # A nested activity, as for a card of this deck.
                    v = variables
                    receive = task.get("RECEIVE", v)
                    gosub = (receive.decode("latin-1").split(";") if receive is not None else None,
                             task.get("NEXT", v), task.get("CANCEL", v), task.flag("FRIEND", v))
                    self.activity = Activity(self.activity, gosub, parse_vars(task.get("VARS", v) or b""), self.card)
                return self.enter(card)
        return Handset.request_for(self, dest, task, variables)


# ---------------------------------------------------------------------------
# Checks that a deck can be played (the checklist of an HDML deck's frame,
# names, destinations, variables and escapes).

# The values the converter's state variables take (check marks, radio
# marks): a destination such as "#cb$t3" stands for each of them.
STATE_VALUES = (b"", b"x", b"o")
DEST_OPTIONS = ("DEST", "NEXT", "CANCEL", "BOOKMARK")


def _raw_faults(data):
    """Bare '$', unknown '&' references and stray '<' in the text of a deck."""
    faults = []
    i, n = 0, len(data)
    in_tag = False
    quote = None
    while i < n:
        b = data[i]
        if b in LEAD and i + 1 < n:
            i += 2
            continue
        if in_tag:
            if quote is not None:
                if b == quote:
                    quote = None
            elif b in b"'\"" and data[i - 1:i] == b"=":
                quote = b
            elif b == 0x3E:
                in_tag = False
        elif b == 0x3C:
            if re.match(rb"</?[A-Za-z!]", data[i:i + 3]):
                in_tag = True
            else:
                faults.append("a '<' starts no tag: %r" % data[i:i + 12])
        # A '$' anywhere starts a variable; an '&' in text starts a
        # reference (option values hold VARS lists and queries).
        if b == 0x24 and not re.match(rb"\$(\([A-Za-z0-9_]+(:[A-Za-z]*)?\)|[A-Za-z0-9_])", data[i:i + 40]):
            faults.append("a bare '$': %r" % data[max(0, i - 8):i + 8])
        if b == 0x26 and not in_tag and not re.match(rb"&([A-Za-z]+|#[0-9A-Fa-f]{1,2});", data[i:i + 8]):
            faults.append("a bare '&': %r" % data[max(0, i - 8):i + 8])
        i += 1
    if in_tag:
        faults.append("the deck ends inside a tag")
    return faults


def deck_faults(data, known_variables=()):
    """What keeps the deck data (bytes) from playing on its own, as a list of
    texts (empty: none).  known_variables are the names an earlier deck of
    the same activity sets (a chain's first part's init card).  A deck
    check_deck refuses (what a handset does not play at all) ends the list
    with its reason."""
    faults = []
    text = data.strip()
    if not re.match(rb"<HDML\b[^>]*\bVERSION=3\.0\b", text, re.I):
        faults.append("the deck does not start with <HDML VERSION=3.0>")
    if not re.search(rb"</HDML>$", text, re.I):
        faults.append("the deck does not end with </HDML>")
    m = re.search(rb"\bTTL=(\S*?)[\s>]", text[:200], re.I)
    if m and not m.group(1).isdigit():
        faults.append("TTL is not digits")
    faults += _raw_faults(data)
    try:
        deck = Deck(data, b"http://check.example/")
    except HdmlError as e:
        return faults + [str(e)]
    # Every card start tag has its end tag, and CE stands only in a CHOICE.
    open_card = None
    for tok in _tokens(data):
        if isinstance(tok, bytes):
            continue
        if tok.name in CARDS:
            if not tok.end:
                if open_card is not None:
                    faults.append("%s inside %s" % (tok.name, open_card))
                open_card = tok.name
            elif open_card != tok.name:
                faults.append("</%s> without its start tag" % tok.name)
                open_card = None
            else:
                open_card = None
        elif tok.name == "CE" and not tok.end and open_card != "CHOICE":
            faults.append("CE outside a CHOICE card")
    if open_card is not None:
        faults.append("%s without its end tag" % open_card)
    names = [c.name for c in deck.cards if c.name is not None]
    for name in sorted(set(x for x in names if names.count(x) > 1)):
        faults.append("two cards named %r" % name)
    setv = set(known_variables) | variables_set(deck)
    links = _links(deck)
    # Destinations: each expansion of a "#name" names a card; a GOSUB's
    # RECEIVE has as many slots as the card it calls returns.
    for l in links:
        task = l.task
        for key in DEST_OPTIONS:
            raw = l.opts.get(key)
            if raw is None or not raw.startswith(b"#"):
                continue
            value = Value.parse(raw)
            refs = value.refs()
            # A destination with a state variable names the card of the
            # empty state and the card of at least one mark.
            found = []
            for combo in _expansions(refs):
                dest = value.subst(dict(zip(refs, combo)), False)
                card = deck.by_name.get(dest[1:].decode("latin-1"))
                if card is None:
                    if not any(combo) or not refs:
                        faults.append("%s %s names no card of the deck" % (key, dest.decode("latin-1")))
                    continue
                found.append((dest[1:].decode("latin-1"), card, combo))
            if refs and not any(any(c) for _, _, c in found):
                faults.append("%s %s names no card of the deck for a marked state" % (key, raw.decode("latin-1")))
            for name, card, _ in found:
                if key == "DEST" and task.kind == "GOSUB" and "RECEIVE" in l.opts:
                    slots = len(l.opts["RECEIVE"].split(b";"))
                    for ret in _returns(deck, card):
                        got = len(ret.split(b";"))
                        if got != slots:
                            faults.append("RECEIVE of %d slots calls #%s, which returns %d values" % (slots, name, got))
    for c in deck.cards:
        values = [t for t in c.text if isinstance(t, Value)] + [Value.parse(v) for v in c.opts.values()]
        for l in list(c.actions.values()) + c.links + c.entries:
            values += [Value.parse(v) for v in l.opts.values()] + [p for p in l.label if isinstance(p, Value)]
        for v in values:
            for name in v.refs():
                if name not in setv:
                    faults.append("$%s in card %s is set nowhere" % (name, c.name))
    return sorted(set(faults), key=faults.index)


def _links(deck):
    return [l for c in deck.cards for l in list(c.actions.values()) + c.links + c.entries] + list(deck.actions.values())


def variables_set(deck):
    """The names of the variables a deck sets: by VARS, RECEIVE, KEY, IKEY."""
    names = set()
    for l in _links(deck):
        raw = l.opts.get("VARS")
        if raw is not None:
            names.update(name for name, _ in parse_vars(raw))
        receive = l.opts.get("RECEIVE")
        if receive is not None:
            names.update(x.decode("latin-1") for x in receive.split(b";") if x)
    for c in deck.cards:
        for key in ("KEY", "IKEY"):
            if key in c.opts:
                names.add(c.opts[key].decode("latin-1"))
    return names


def _expansions(refs):
    if not refs:
        return [()]
    rest = _expansions(refs[1:])
    return [(v,) + r for v in STATE_VALUES for r in rest]


def _returns(deck, card):
    """The RETVALS values (raw) a called card returns with."""
    out = []
    if card.kind == "CHOICE":
        for ce in card.entries:
            if ce.task.kind == "RETURN" and "RETVALS" in ce.opts:
                out.append(ce.opts["RETVALS"])
    else:
        a = deck.accept_action(card)
        if a is not None and a.task.kind == "RETURN" and "RETVALS" in a.opts:
            out.append(a.opts["RETVALS"])
    return out
