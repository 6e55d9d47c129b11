#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Unit tests of the HDML interpreter (hdml.py) and of the request
comparison of test_requests.py, on small hand-written decks; no browser."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hdml  # noqa: E402
import test_requests as tr  # noqa: E402

URL = b"http://m.example.jp/shop/list.php?p=1"


def deck(body, url=URL):
    """A deck of the given cards, CR LF line ends as tarnwick writes them."""
    text = b"<HDML version=3.0 markable=TRUE TTL=0>\n" + body + b"</HDML>\n"
    return hdml.Deck(text.replace(b"\n", b"\r\n"), url)


def played(body, url=URL):
    h = hdml.Handset(deck(body, url))
    h.start()
    return h


def link(h, n):
    return h.links()[n]


class Values(unittest.TestCase):
    def subst(self, raw, variables, url):
        return hdml.Value.parse(raw).subst(variables, url)

    def test_references_and_conversions(self):
        v = {"a": b"x y&z", "b1": b"%41+", "c": b"\x96\x7b"}
        cases = [
            # raw, in a URL-valued option, in text
            (b"$a", b"x+y%26z", b"x y&z"),
            (b"$(a)", b"x+y%26z", b"x y&z"),
            (b"$(a:esc)", b"x+y%26z", b"x+y%26z"),
            (b"$(a:ESC)", b"x+y%26z", b"x+y%26z"),
            (b"$(a:noesc)", b"x y&z", b"x y&z"),
            (b"$(b1:unesc)", b"A ", b"A "),
            (b"$c", b"%96%7B", b"\x96\x7b"),
            (b"$a$b1", b"x+y%26z%2541%2B", b"x y&z%41+"),
            (b"$missing.", b".", b"."),
            (b"t$a=", b"tx+y%26z=", b"tx y&z="),
        ]
        for raw, in_url, in_text in cases:
            with self.subTest(raw=raw):
                self.assertEqual(self.subst(raw, v, True), in_url)
                self.assertEqual(self.subst(raw, v, False), in_text)

    def test_entities_and_literals(self):
        v = {"a": b"1", "amp": b"no"}
        cases = [
            (b"&dol;a", b"$a"),  # &dol; is a dollar, never a reference
            (b"&dol;(a)", b"$(a)"),
            (b"&amp;&lt;&gt;&quot;", b"&<>\""),
            (b"&AMP;", b"&AMP;"),  # entity names are case-sensitive
            (b"&#41;&#7e;", b"A~"),
            (b"x=1&y=2", b"x=1&y=2"),  # a bare & is itself
            (b"&amp", b"&amp"),  # no ';': not a reference
            (b"&copy;", b"&copy;"),  # not one of HDML's
            (b"&amp;amp;", b"&amp;"),  # one pass
            (b"$ 5", b"$ 5"),  # a $ before no name
            (b"\x96$a", b"\x96$a"),  # '$' as the second byte of a two-byte character
            (b"\x81&amp;", b"\x81&amp;"),  # '&' likewise
        ]
        for raw, want in cases:
            with self.subTest(raw=raw):
                self.assertEqual(self.subst(raw, v, False), want)

    def test_escape_and_unescape(self):
        self.assertEqual(hdml.escape(b"aZ09-_.* ~%&=+\x96\x7b"), b"aZ09-_.*+%7E%25%26%3D%2B%96%7B")
        self.assertEqual(hdml.unescape(b"a+b%2B%26%7e%zz%4"), b"a b+&~%zz%4")
        for raw in (b"", b"x y", b"100%", b"\x93\xfa\x96\x7b", b"a+b&c=d"):
            self.assertEqual(hdml.unescape(hdml.escape(raw)), raw)

    def test_vars_lists(self):
        self.assertEqual(hdml.parse_vars(b"a=1&b=x+y%26&c=&d&e=p=q%3d"),
                         [("a", b"1"), ("b", b"x y&"), ("c", b""), ("d", b""), ("e", b"p=q=")])


class Parsing(unittest.TestCase):
    def test_cards_options_and_labels(self):
        d = deck(b"<display name=0 TITLE='A b'>\n<a task=gosub DEST=\"x.php?a=1&amp;b=2\" accesskey=1>[$v]<IMG ALT='i'>&dol;</a>"
                 b"<A TASK='GO' DEST=#c>go</A>\n</DISPLAY>\n<Choice name=c key=k>\n<CE VALUE=1>One<CE value='2'>Two</CE></CHOICE>\n")
        self.assertEqual([c.kind for c in d.cards], ["DISPLAY", "CHOICE"])
        self.assertEqual(d.cards[0].opts["TITLE"], b"A b")
        a, b = d.cards[0].links
        self.assertEqual(a.task.kind, "GOSUB")
        self.assertEqual(a.task.get("DEST", {}), b"x.php?a=1&b=2")
        self.assertEqual(a.label_text({"v": b"q"}), b"[q]i$")
        self.assertEqual(b.task.get("DEST", {}), b"#c")
        self.assertEqual([ce.task.get("VALUE", {}, False) for ce in d.cards[1].entries], [b"1", b"2"])

    def test_unquoted_values_end_at_white_space_or_tag_closer(self):
        d = deck(b"<DISPLAY><A TASK=GOSUB DEST='#cb' RECEIVE='e1;t1' VARS=e=c%3d1%26&x=$x4>L</A></DISPLAY>"
                 b"<NODISPLAY NAME='cb'><ACTION TYPE='ACCEPT' TASK='RETURN' RETVALS=$e;x></NODISPLAY>")
        a = d.cards[0].links[0]
        self.assertEqual(a.opts["VARS"], b"e=c%3d1%26&x=$x4")
        self.assertEqual(d.cards[1].actions["ACCEPT"].opts["RETVALS"], b"$e;x")

    def test_a_deck_without_cards_is_refused(self):
        with self.assertRaises(hdml.HdmlError):
            deck(b"")


class Activities(unittest.TestCase):
    INIT = (b"<NODISPLAY>\n<ACTION TYPE='ACCEPT' TASK='GOSUB' FRIEND='TRUE' DEST='#i' NEXT='#0'>\n</NODISPLAY>\n"
            b"<NODISPLAY NAME='i'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' VARS='%s'>\n</NODISPLAY>\n")

    def init(self, vars_, display, helpers=b""):
        return played(self.INIT.replace(b"%s", vars_) + b"<DISPLAY NAME=0>\n" + display + b"\n</DISPLAY>\n" + helpers)

    def test_init_card_sets_the_main_activity_through_a_friendly_return(self):
        h = self.init(b"v1=a+b%26c&t2=x", b"<A TASK=GOSUB DEST='s.cgi?q=$v1&amp;t=$(t2:noesc)'>go</A>")
        self.assertEqual(h.card.name, "0")
        self.assertEqual(h.activity.vars, {"v1": b"a b&c", "t2": b"x"})
        self.assertEqual(h.activity.caller, None)
        r = h.follow(link(h, 0))
        self.assertEqual((r.method, r.url, r.body), ("GET", b"http://m.example.jp/shop/s.cgi?q=a+b%26c&t=x", None))

    def test_return_vars_reach_only_a_caller_that_said_friend(self):
        h = played(b"<NODISPLAY>\n<ACTION TYPE=ACCEPT TASK=GOSUB DEST='#i' NEXT='#0'>\n</NODISPLAY>\n"
                   b"<NODISPLAY NAME=i><ACTION TYPE=ACCEPT TASK=RETURN VARS='a=1'></NODISPLAY>\n<DISPLAY NAME=0>x</DISPLAY>\n")
        self.assertEqual(h.card.name, "0")
        self.assertEqual(h.activity.vars, {})
        self.assertTrue(h.notes)

    def test_gosub_callee_sees_only_its_vars_and_returns_into_receive_slots(self):
        helpers = (b"<NODISPLAY NAME='h'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' RETVALS='$a;$(b:noesc);$outer;lit%41;x+y'>\n</NODISPLAY>\n")
        h = self.init(b"outer=o&r1=old&r3=keep",
                      b"<A TASK=GOSUB DEST='#h' RECEIVE='r1;r2;r3;;r5' VARS='a=p%26q&b=%2541'>L</A>", helpers)
        self.assertIsNone(h.follow(link(h, 0)))
        self.assertEqual(h.card.name, "0")
        v = h.activity.vars
        # $a escaped then unescaped: unchanged; $(b:noesc) "%41" unescaped: "A";
        # $outer is not the callee's: empty; the fourth slot is empty: dropped.
        self.assertEqual((v["r1"], v["r2"], v["r3"], v["r5"]), (b"p&q", b"A", b"", b"x y"))
        self.assertNotIn("lit", v)
        self.assertEqual(v["outer"], b"o")

    def test_receive_slot_without_a_value_gets_empty_and_the_mismatch_is_noted(self):
        helpers = b"<NODISPLAY NAME='h'><ACTION TYPE='ACCEPT' TASK='RETURN' RETVALS='1'></NODISPLAY>"
        h = self.init(b"a=x&b=y", b"<A TASK=GOSUB DEST='#h' RECEIVE='a;b'>L</A>", helpers)
        h.follow(link(h, 0))
        self.assertEqual((h.activity.vars["a"], h.activity.vars["b"]), (b"1", b""))
        self.assertEqual(h.notes, ["RECEIVE has 2 slots, RETVALS 1 values"])

    def test_check_box_helpers_toggle(self):
        # tarnwick's check box: the link passes the pair, cb returns it and x.
        helpers = (b"<NODISPLAY NAME='cb'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' RETVALS=$e;x>\n</NODISPLAY>\n"
                   b"<NODISPLAY NAME='cbx'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' RETVALS=';'>\n</NODISPLAY>\n")
        display = (b"<A TASK=GOSUB DEST='#cb$t1' RECEIVE='e1;t1' VARS=e=c%3da%2Bb%2526%26>[$t1]</A>"
                   b"<A TASK=GOSUB DEST='f.cgi' METHOD='post' POSTDATA='$(e1:noesc)go=1'>send</A>")
        h = self.init(b"t1=&e1=", display, helpers)
        self.assertEqual(link(h, 0).label_text(h.activity.vars), b"[]")
        self.assertEqual(h.follow(link(h, 1)).body, b"go=1")
        h.follow(link(h, 0))
        self.assertEqual(h.activity.vars["e1"], b"c=a+b%26&")
        self.assertEqual(link(h, 0).label_text(h.activity.vars), b"[x]")
        r = h.follow(link(h, 1))
        self.assertEqual((r.method, r.url, r.body), ("POST", b"http://m.example.jp/shop/f.cgi", b"c=a+b%26&go=1"))
        h.follow(link(h, 0))
        self.assertEqual(h.activity.vars["t1"], b"")
        self.assertEqual(h.follow(link(h, 1)).body, b"go=1")

    def test_radio_helper_clears_the_previous_button_through_friend_vars(self):
        helpers = (b"<NODISPLAY NAME='rb'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' VARS='t$x=' RETVALS='$e;$y;o'>\n</NODISPLAY>\n"
                   b"<NODISPLAY NAME='rbo'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' RETVALS='$e;$y;o'>\n</NODISPLAY>\n")
        display = (b"<A TASK=GOSUB DEST='#rb$t1' FRIEND='TRUE' RECEIVE='e1;x1;t1' VARS=e=r%3d1%26&x=$x1&y=1>($t1)</A>"
                   b"<A TASK=GOSUB DEST='#rb$t2' FRIEND='TRUE' RECEIVE='e1;x1;t2' VARS=e=r%3d2%26&x=$x1&y=2>($t2)</A>")
        h = self.init(b"t1=o&x1=1&e1=r%3d1%26&t2=", display, helpers)
        h.follow(link(h, 1))
        v = h.activity.vars
        self.assertEqual((v["t1"], v["t2"], v["x1"], v["e1"]), (b"", b"o", b"2", b"r=2&"))
        h.follow(link(h, 1))  # the chosen button again: rbo, nothing changes
        self.assertEqual((v["t1"], v["t2"], v["x1"]), (b"", b"o", b"2"))

    def test_next_and_friend_return_dest(self):
        body = (b"<DISPLAY NAME=0><A TASK=GOSUB DEST='#h' NEXT='#n'>a</A><A TASK=GOSUB DEST='#h' FRIEND=TRUE>b</A>"
                b"<A TASK=GOSUB DEST='#c' CANCEL='#n'>c</A></DISPLAY>"
                b"<NODISPLAY NAME=h><ACTION TYPE=ACCEPT TASK=RETURN DEST='#m'></NODISPLAY>"
                b"<NODISPLAY NAME=c><ACTION TYPE=ACCEPT TASK=CANCEL></NODISPLAY>"
                b"<DISPLAY NAME=n>n</DISPLAY><DISPLAY NAME=m>m</DISPLAY>")
        for n, card in ((0, "n"), (1, "m"), (2, "n")):
            h = played(body)
            h.follow(link(h, n))
            self.assertEqual(h.card.name, card)

    def test_go_to_a_card_sets_vars_in_the_same_activity(self):
        h = played(b"<DISPLAY><A TASK=GO DEST='#b' VARS='k=1+2'>a</A></DISPLAY><DISPLAY NAME=b>$k</DISPLAY>")
        h.follow(link(h, 0))
        self.assertEqual((h.card.name, h.activity.vars), ("b", {"k": b"1 2"}))

    def test_errors(self):
        for body in (b"<DISPLAY><A TASK=GO DEST='#nowhere'>a</A></DISPLAY>",
                     b"<DISPLAY><A TASK=RETURN>a</A></DISPLAY>",
                     b"<DISPLAY><A TASK=GO DEST='#l'>a</A></DISPLAY><NODISPLAY NAME=l><ACTION TYPE=ACCEPT TASK=GO DEST='#l'></NODISPLAY>"):
            with self.subTest(body=body):
                h = played(body)
                with self.assertRaises(hdml.HdmlError):
                    h.follow(link(h, 0))


class Cards(unittest.TestCase):
    ENTRY = (b"<ENTRY NAME='t' KEY='t' DEFAULT='d$(w)'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' RETVALS='$t'>\n</ENTRY>\n"
             b"<ENTRY NAME='p' KEY='t' NOECHO='TRUE'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' RETVALS='$t'>\n</ENTRY>\n")

    def test_entry_shows_the_key_value_over_default_and_accept_keeps_it(self):
        cases = [
            # VARS of the link, what the entry shows (and returns)
            (b"VARS='t=$v'", b"\x93\xc1 100%&x"),
            (b"VARS='t=$v&w=1'", b"\x93\xc1 100%&x"),
            (b"VARS='w=1'", b"d1"),  # t empty: DEFAULT
            (b"", b"d"),
        ]
        for vars_, shown in cases:
            with self.subTest(vars=vars_):
                h = played(b"<DISPLAY NAME=0><A TASK=GOSUB DEST='#t' RECEIVE='v' " + vars_ + b">[$v]</A></DISPLAY>\n" + self.ENTRY)
                h.activity.vars["v"] = b"\x93\xc1 100%&x"
                h.run(link(h, 0).task)
                self.assertEqual((h.card.name, h.entry_value(), h.entry_masked()), ("t", shown, False))
                self.assertIsNone(h.accept())
                self.assertEqual((h.card.name, h.activity.vars["v"]), ("0", shown))

    def test_typed_value_and_noecho(self):
        h = played(b"<DISPLAY NAME=0><A TASK=GOSUB DEST='#p' RECEIVE='v' VARS='t=$v'>[****]</A></DISPLAY>\n" + self.ENTRY)
        h.activity.vars["v"] = b"old"
        h.run(link(h, 0).task)
        self.assertTrue(h.entry_masked())
        h.accept(typed=b"n w&")
        self.assertEqual(h.activity.vars["v"], b"n w&")

    def test_choice_first_entry_idefault_and_key(self):
        choice = (b"<CHOICE NAME='c' %s>\n<CE TASK='RETURN' RETVALS='a+b;A'>A<CE TASK='RETURN' RETVALS='x%2526y;B c' VALUE='2'>B c"
                  b"<CE VALUE='3' TASK='RETURN' RETVALS=';C'>C</CHOICE>\n")
        cases = [(b"", b"a b", b"A"), (b"IDEFAULT=3", b"", b"C"), (b"KEY=k", b"x%26y", b"B c"), (b"DEFAULT=3", b"", b"C")]
        for opts, value, text in cases:
            with self.subTest(opts=opts):
                h = played(b"<DISPLAY NAME=0><A TASK='GOSUB' DEST='#c' RECEIVE='v1;t1' VARS='k=2'>$t1</A></DISPLAY>\n"
                           + choice.replace(b"%s", opts))
                self.assertIsNone(h.follow(link(h, 0)))
                self.assertEqual((h.activity.vars["v1"], h.activity.vars["t1"]), (value, text))


class Forms(unittest.TestCase):
    """FORMAT, IKEY/IDEFAULT and prompts, as the HDML reference gives them."""

    def entry(self, opts, value, typed=None):
        h = played(b"<DISPLAY NAME=0><A TASK=GOSUB DEST='#f' RECEIVE='v' VARS='t=$v&q=Zip'>[$v]</A></DISPLAY>\n"
                   b"<ENTRY NAME='f' KEY='t' TITLE='$q' " + opts + b">\n<ACTION TYPE='ACCEPT' TASK='RETURN' RETVALS='$t'>\n"
                   b"$q:\n</ENTRY>\n")
        h.activity.vars["v"] = value
        h.run(link(h, 0).task)
        return h

    def test_format_takes_what_its_codes_allow(self):
        cases = [
            # FORMAT and EMPTYOK, the value, accepted
            (b"FORMAT='7N'", b"1000001", True),
            (b"FORMAT='7N'", b"10000012", False),  # one digit too many
            (b"FORMAT='NN3N'", b"12", True),
            (b"FORMAT='7N'", b"100-0001", False),
            (b"FORMAT='7N'", b"", False),  # empty, and no EMPTYOK
            (b"FORMAT='7N' EMPTYOK='true'", b"", True),
            (b"FORMAT='*N'", b"0123456789", True),
            (b"FORMAT='NNN'", b"12", False),  # a code alone is one character
            (b"FORMAT='NNN'", b"123", True),
            (b"FORMAT='3A'", b"AB-", True),
            (b"FORMAT='3A'", b"Ab", False),
            (b"FORMAT='*a'", b"abc1", False),
            (b"FORMAT='*x'", b"ab1-", True),
            (b"FORMAT='*X'", b"AB1-", True),
            (b"FORMAT='NN\\-NN'", b"12-34", True),
            (b"FORMAT='4m'", b"\x93\x8c\x8b\x9e\x93s", True),  # three Shift_JIS characters
            (b"FORMAT='2m'", b"\x93\x8c\x8b\x9e\x93s", False),
            (b"FORMAT='*N'", b"\x82\x50", False),  # a full-width digit is no N
            (b"", b"anything at all", True),
        ]
        for opts, value, ok in cases:
            with self.subTest(opts=opts, value=value):
                h = self.entry(opts, value)
                if ok:
                    self.assertIsNone(h.accept())
                    self.assertEqual(h.activity.vars["v"], value)
                else:
                    with self.assertRaises(hdml.HdmlError):
                        h.accept()

    def test_typed_value_meets_the_format_too(self):
        h = self.entry(b"FORMAT='4N' EMPTYOK='TRUE'", b"")
        with self.assertRaises(hdml.HdmlError):
            h.accept(typed=b"12a")
        h.accept(typed=b"1234")
        self.assertEqual(h.activity.vars["v"], b"1234")

    def test_entry_shows_its_prompt_and_title(self):
        h = self.entry(b"", b"x")
        self.assertEqual((h.prompt(), h.title()), (b"Zip:", b"Zip"))

    def test_a_deck_with_a_format_or_index_a_handset_cannot_read_is_refused(self):
        entry = b"<ENTRY NAME='f' KEY='t' %s>\n<ACTION TYPE='ACCEPT' TASK='RETURN' RETVALS='$t'>\n</ENTRY>\n"
        choice = b"<CHOICE NAME='c' %s>\n<CE TASK='RETURN' RETVALS='a'>A<CE TASK='RETURN' RETVALS='b'>B</CHOICE>\n"
        cases = [
            (entry, b"FORMAT='7N'", True),
            (entry, b"FORMAT='N*N'", True),
            (entry, b"FORMAT='*NN'", False),  # '*' only for the last code
            (entry, b"FORMAT='0N'", False),
            (entry, b"FORMAT='12N'", False),  # a count is one digit
            (entry, b"FORMAT='3NN'", False),  # and only for the last code
            (entry, b"FORMAT='7'", False),
            (entry, b"FORMAT='7Q'", False),
            (entry, b"FORMAT='N\\'", False),
            (entry, b"KEY='t t'", False),
            (choice, b"IKEY='k' IDEFAULT='2'", True),
            (choice, b"IDEFAULT='$i'", True),  # known only when the card is played
            (choice, b"IDEFAULT='3'", False),  # two entries
            (choice, b"IDEFAULT='0'", False),
            (choice, b"IDEFAULT='x'", False),
            (choice, b"IKEY='k$'", False),
        ]
        for card, opts, ok in cases:
            with self.subTest(opts=opts):
                body = b"<DISPLAY NAME=0>x</DISPLAY>\n" + card.replace(b"%s", opts)
                if ok:
                    deck(body)
                else:
                    with self.assertRaises(hdml.HdmlError):
                        deck(body)

    def test_list_opens_at_ikey_then_idefault_and_returns_the_number(self):
        choice = (b"<CHOICE NAME='c' TITLE='$q' IKEY='k' IDEFAULT='2'>\n$q\n<CE TASK='RETURN' RETVALS='a;A;1'>A"
                  b"<CE TASK='RETURN' RETVALS='b;B;2'>B<CE TASK='RETURN' RETVALS='c;C;3'>C</CHOICE>\n")
        cases = [
            # what the link passes as k, the entry the list opens at
            (b"k=3", b"c"),
            (b"k=", b"b"),  # IKEY empty: IDEFAULT
            (b"k=9", b"b"),  # no such entry: IDEFAULT
        ]
        for vars_, value in cases:
            with self.subTest(vars=vars_):
                h = played(b"<DISPLAY NAME=0><A TASK='GOSUB' DEST='#c' RECEIVE='v;t;n' VARS='" + vars_ +
                           b"&q=Day'>$t</A></DISPLAY>\n" + choice)
                h.run(link(h, 0).task)
                self.assertEqual((h.prompt(), h.title()), (b"Day", b"Day"))
                self.assertIsNone(h.accept())
                self.assertEqual(h.activity.vars["v"], value)
                self.assertEqual(h.activity.vars["n"], {b"a": b"1", b"b": b"2", b"c": b"3"}[value])


class Requests(unittest.TestCase):
    def test_methods_bodies_and_fragments(self):
        h = played(b"<DISPLAY NAME=0>"
                   b"<A TASK=GOSUB DEST='p.cgi?x=1#frag' METHOD='post' POSTDATA='a=$v&amp;b=$(v:noesc)'>1</A>"
                   b"<A TASK=GOSUB DEST='g.cgi' METHOD='get' POSTDATA='a=1'>2</A>"
                   b"<A DEST='/top'>3</A>"
                   b"<A TASK='call' NUMBER='0312345678'>4</A>"
                   b"<A TASK=GOSUB DEST='mailto:a@b.jp?subject=S&amp;Body=B'>5</A></DISPLAY>")
        h.activity.vars["v"] = b"\x96\x7b a"
        got = [h.follow(l) for l in h.links()]
        self.assertEqual([(r.method, r.url, r.body) for r in got], [
            ("POST", b"http://m.example.jp/shop/p.cgi?x=1", b"a=%96%7B+a&b=\x96\x7b a"),
            ("GET", b"http://m.example.jp/shop/g.cgi", None),
            ("GET", b"http://m.example.jp/top", None),
            ("CALL", b"tel:0312345678", None),
            ("GET", b"mailto:a@b.jp?subject=S&Body=B", None)])
        self.assertEqual(hdml.wire_faults(got[0]), [("body", 13, 0x96), ("body", 15, 0x20)])
        self.assertEqual(hdml.wire_faults(got[1]), [])
        d = h.deck
        self.assertEqual([hdml.outgoing(d, l, {}) for l in h.links()], [True] * 5)
        self.assertEqual([hdml.is_submit(l) for l in h.links()], [True, True, False, False, False])

    def test_images_in_deck_order(self):
        h = played(b"<DISPLAY>x<img src='/i/a.gif?x=1&amp;y=$v#f' alt=A><A DEST='p'><IMG ICON=44><IMG SRC=//h.jp/b%20c.bmp></A>"
                   b"</DISPLAY>")
        h.activity.vars["v"] = b"1 2"
        self.assertEqual([h.image_request(i).url for i in h.deck.images],
                         [b"http://m.example.jp/i/a.gif?x=1&y=1+2", b"http://h.jp/b%20c.bmp"])

    def test_resolution_rfc3986_examples(self):
        base = b"http://a/b/c/d;p?q"
        cases = {
            b"g:h": b"g:h", b"g": b"http://a/b/c/g", b"./g": b"http://a/b/c/g", b"g/": b"http://a/b/c/g/",
            b"/g": b"http://a/g", b"//g": b"http://g", b"?y": b"http://a/b/c/d;p?y", b"g?y": b"http://a/b/c/g?y",
            b"#s": b"http://a/b/c/d;p?q#s", b"g#s": b"http://a/b/c/g#s", b";x": b"http://a/b/c/;x",
            b"": b"http://a/b/c/d;p?q", b".": b"http://a/b/c/", b"./": b"http://a/b/c/", b"..": b"http://a/b/",
            b"../g": b"http://a/b/g", b"../..": b"http://a/", b"../../g": b"http://a/g",
            b"../../../g": b"http://a/g", b"/./g": b"http://a/g", b"/../g": b"http://a/g", b"g.": b"http://a/b/c/g.",
            b"..g": b"http://a/b/c/..g", b"./../g": b"http://a/b/g", b"g/./h": b"http://a/b/c/g/h",
            b"g/../h": b"http://a/b/c/h", b"g;x=1/../y": b"http://a/b/c/y", b"g?y/./x": b"http://a/b/c/g?y/./x",
            b"http:g": b"http:g",
        }
        for ref, want in cases.items():
            with self.subTest(ref=ref):
                self.assertEqual(hdml.resolve(base, ref), want)
        self.assertEqual(hdml.resolve(b"http://h.jp", b"x"), b"http://h.jp/x")


class Comparison(unittest.TestCase):
    def seen(self, method, url, body=None):
        return tr.Seen(method, url, body)

    def test_form_pairs_of_different_names_may_move_same_names_may_not(self):
        want = self.seen("POST", b"http://h.jp/p?a=1", b"a=1&b=%96%7B&a=2")
        cases = [
            (b"b=%96%7b&a=1&a=2", None),
            (b"a=1&a=2&b=%96{", None),  # same bytes once decoded; 0x7B raw is not a wire fault
            (b"a=2&a=1&b=%96%7B", "body"),
            (b"a=1&b=%96%7B", "body"),
            (b"a=1&b=%96%7B&a=2&c=", "body"),
        ]
        for body, fault in cases:
            with self.subTest(body=body):
                why = tr.compare("form", want, hdml.Request("POST", b"http://h.jp/p?a=1", body))
                self.assertEqual(why if why is None else why.split(" ")[0], fault)

    def test_urls(self):
        cases = [
            # kind, Chromium, handset, what differs
            ("link", b"http://H.jp:80/a%7eb/c?x=1&y=%7E", b"http://h.jp/a~b/c?x=1&y=~", None),
            ("link", b"http://h.jp/a|b?c^d", b"http://h.jp/a%7Cb?c%5Ed", None),
            ("link", b"http://h.jp/a?m=k&a=b", b"http://h.jp/a?m=k%26a=b", "query"),
            ("link", b"http://h.jp/a?s=1;b=2", b"http://h.jp/a?s=1%3Bb=2", "query"),
            ("link", b"http://h.jp/my%20p", b"http://h.jp/my%2520p", "URL"),
            ("link", b"http://h.jp/x", b"http://h.jp/x?", "query"),
            ("link", b"http://h.jp/a b", b"http://h.jp/a b", "raw"),
            ("form", b"http://h.jp/f?q=a+b&r=%E3", b"http://h.jp/f?r=%e3&q=a%20b", None),
            ("form", b"http://h.jp/f?q=a", b"http://h.jp/f?mode=x?q=a", "query"),
        ]
        for kind, chromium, handset, fault in cases:
            with self.subTest(chromium=chromium, handset=handset):
                why = tr.compare(kind, self.seen("GET", chromium), hdml.Request("GET", handset))
                self.assertEqual(why if why is None else why.split(" ")[0], fault)

    def test_mail_and_telephone(self):
        cases = [
            ("mail", b"mailto:a@b.jp?subject=hi&body=x%20y&cc=c", b"mailto:a@b.jp?subject=hi&Body=x%20y", None),
            ("mail", b"mailto:a%40b.jp?subject=%E6%97%A5", b"mailto:a@b.jp?subject=%93%FA", None),
            ("mail", b"mailto:a@b.jp?body=x%20y", b"mailto:a@b.jp?Body=x+y", "mail"),
            ("tel", b"tel:0312345678", b"tel:0312345678", None),
        ]
        for kind, chromium, handset, fault in cases:
            with self.subTest(chromium=chromium):
                method = "CALL" if kind == "tel" else "GET"
                why = tr.compare(kind, self.seen("GET", chromium), hdml.Request(method, handset))
                self.assertEqual(why if why is None else why.split(" ")[0], fault)


class DeckChecks(unittest.TestCase):
    """check_deck: the decks a handset plays and those it refuses."""

    def test_accepted_and_refused(self):
        head, tail = b"<HDML version=3.0 markable=TRUE TTL=0>\n", b"</HDML>\n"
        cases = [
            # body between HDML's tags, the start of the refusal (None: plays)
            (b"<DISPLAY>\nhello</DISPLAY>\n", None),
            (b"<DISPLAY>\n<a task=gosub dest='a'>A</a><center>x<br>&amp;&lt;&gt;&quot;&nbsp;&dol;&#41;a&b</DISPLAY>\n", None),
            (b"<NODISPLAY>\n<ACTION TYPE='ACCEPT' TASK='GOSUB' DEST='#1'>\n</NODISPLAY>\n"
             b"<CHOICE NAME='1'>\n<CE TASK='RETURN' RETVALS='1;a'>a<CE TASK='RETURN' RETVALS='2;b'>b</CHOICE>\n", None),
            (b"<DISPLAY>\n<img src='a.bmp' alt='\x81\x3c'>\x83\x5c</DISPLAY>\n", None),  # Shift_JIS pairs are text
            (b"<DISPLAY>\n<a task=gosub dest='a'>A<a task=gosub dest='b'>B</a></DISPLAY>\n", "<A> inside A"),
            (b"<DISPLAY>\n<a task=gosub dest='a'>A</DISPLAY>\n", "</DISPLAY> with A open"),
            (b"<DISPLAY>\nA</a></DISPLAY>\n", "</A> with DISPLAY open"),
            (b"<CHOICE NAME='1'>\n<CE TASK='RETURN' RETVALS='1;a'>a\n", "</HDML> with"),
            (b"<DISPLAY>\n<CE TASK='RETURN'>a</DISPLAY>\n", "<CE> inside DISPLAY"),
            (b"<DISPLAY>\n<DISPLAY>\n</DISPLAY>\n</DISPLAY>\n", "<DISPLAY> inside DISPLAY"),
            (b"<DISPLAY>\n</CHOICE>\n", "</CHOICE> with DISPLAY open"),
            (b"<DISPLAY>\n<SELECT NAME=s></DISPLAY>\n", "unknown tag <SELECT>"),
            (b"text\n<DISPLAY>\n</DISPLAY>\n", "text outside a card"),
            (b"<DISPLAY>\nCopyright &copy;</DISPLAY>\n", "text: b'&copy;'"),
            (b"<DISPLAY>\n&#12354;</DISPLAY>\n", "text: b'&#12354;'"),
            (b"<DISPLAY>\n&AMP;</DISPLAY>\n", "text: b'&AMP;'"),
            (b"<DISPLAY>\n<img src='a.bmp' alt='&#63647;'></DISPLAY>\n", "IMG ALT: b'&#63647;'"),
        ]
        for body, refusal in cases:
            with self.subTest(body=body):
                if refusal is None:
                    hdml.check_deck(head + body + tail)
                else:
                    with self.assertRaises(hdml.HdmlError) as e:
                        hdml.check_deck(head + body + tail)
                    self.assertTrue(str(e.exception).startswith(refusal), str(e.exception))
        for deck, refusal in ((b"<DISPLAY>\n</DISPLAY>\n", "<DISPLAY> outside <HDML>"), (head + b"<DISPLAY>\n</DISPLAY>\n", "no </HDML>"),
                              (head + b"<DISPLAY>\n</DISPLAY>\n" + tail + b"<DISPLAY>", "<DISPLAY> after </HDML>")):
            with self.subTest(deck=deck):
                with self.assertRaises(hdml.HdmlError) as e:
                    hdml.check_deck(deck)
                self.assertTrue(str(e.exception).startswith(refusal), str(e.exception))


def raw(body):
    text = b"<HDML version=3.0 markable=TRUE TTL=0>\n" + body + b"</HDML>\n"
    return text.replace(b"\n", b"\r\n")


class Chains(unittest.TestCase):
    """A chain of two decks: the first sets a variable in its init card and
    has a field and a list that goes on in the second; the second has the
    submit link that sends both."""

    FIRST = (b"<NODISPLAY>\n<ACTION TYPE='ACCEPT' TASK='GOSUB' FRIEND='TRUE' DEST='#i' NEXT='#0'>\n</NODISPLAY>\n"
             b"<NODISPLAY NAME='i'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' VARS='v1=a&v2=1&t2=One'>\n</NODISPLAY>\n"
             b"<DISPLAY NAME=0>\n<A TASK=GOSUB DEST='#t' RECEIVE='v1' VARS='t=$v1'>[$v1]</A>\n"
             b"<A TASK='GOSUB' DEST='#2' RECEIVE='v2;t2'>[$t2]</A>\n"
             b"<A TASK=GO DEST='?part=2'>next</A>\n</DISPLAY>\n"
             b"<ENTRY NAME=\"t\" KEY=\"t\">\n<ACTION TYPE=\"ACCEPT\" TASK=\"RETURN\" RETVALS=\"$t\">\n</ENTRY>\n"
             b"<CHOICE NAME='2'>\n<CE TASK='RETURN' RETVALS='1;One'>One\n"
             b"<CE TASK=GO DEST='?part=2#2-2'>next\n</CHOICE>\n")
    SECOND = (b"<DISPLAY NAME=0>\n<ACTION TYPE=PREV TASK=PREV>\n"
              b"<A TASK=GOSUB DEST='http://h.jp/f' METHOD='post' POSTDATA='a=$v1&b=$(v2:noesc)'>Send</A>\n</DISPLAY>\n"
              b"<CHOICE NAME='2-2'>\n<CE TASK='RETURN' RETVALS='2;Two'>Two\n</CHOICE>\n")
    URL = b"http://h.jp/p"

    def chain(self):
        decks = {self.URL: hdml.Deck(raw(self.FIRST), self.URL),
                 self.URL + b"?part=2": hdml.Deck(raw(self.SECOND), self.URL + b"?part=2")}
        h = hdml.ChainHandset(decks[self.URL], decks.get)
        h.start()
        return h, decks

    def test_the_activity_goes_along_and_prev_goes_back(self):
        h, decks = self.chain()
        h.follow(h.links()[0], lambda hs: hs.accept(typed=b"x y"))
        self.assertIsNone(h.follow(h.links()[2]))
        self.assertIs(h.deck, decks[self.URL + b"?part=2"])
        r = h.follow(h.links()[0])
        self.assertEqual((r.method, r.url, r.body), ("POST", b"http://h.jp/f", b"a=x+y&b=1"))
        h.run(h.card.actions["PREV"].task)
        self.assertIs(h.deck, decks[self.URL])
        self.assertEqual(h.card.kind, "DISPLAY")

    def test_a_list_continued_in_the_next_deck_returns_to_its_caller(self):
        h, decks = self.chain()
        h.follow(h.links()[1], lambda hs: hs.accept(choose=len(hs.card.entries) - 1))
        self.assertIs(h.deck, decks[self.URL])
        self.assertEqual((h.activity.vars["v2"], h.activity.vars["t2"]), (b"2", b"Two"))
        self.assertEqual(h.card.kind, "DISPLAY")

    def test_a_gosub_to_another_deck_returns_to_the_next_card_of_the_caller(self):
        first = hdml.Deck(raw(b"<NODISPLAY>\n<ACTION TYPE='ACCEPT' TASK='GOSUB' FRIEND='TRUE' DEST='?part=3#i' NEXT='#s2'>\n"
                              b"</NODISPLAY>\n<NODISPLAY NAME='s2'>\n<ACTION TYPE='ACCEPT' TASK='GOSUB' FRIEND='TRUE' "
                              b"DEST='?part=4#i' NEXT='#0'>\n</NODISPLAY>\n<DISPLAY NAME=0>\n[$a][$b]\n</DISPLAY>\n"), self.URL)
        inits = {n: hdml.Deck(raw(b"<DISPLAY>\n</DISPLAY>\n<NODISPLAY NAME='i'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' "
                                  b"VARS='" + v + b"'>\n</NODISPLAY>\n"), self.URL + b"?part=" + n)
                 for n, v in ((b"3", b"a=1+2"), (b"4", b"b=%41"))}
        h = hdml.ChainHandset(first, lambda u: inits.get(u[len(self.URL + b"?part="):]) if u.startswith(self.URL + b"?") else None)
        h.start()
        self.assertIs(h.deck, first)
        self.assertEqual(h.card.kind, "DISPLAY")
        self.assertEqual((h.activity.vars.get("a"), h.activity.vars.get("b")), (b"1 2", b"A"))
        self.assertIsNone(h.activity.caller)

    def test_a_go_to_another_url_is_a_request(self):
        h, _ = self.chain()
        d = hdml.Deck(raw(b"<DISPLAY>\n<A TASK=GO DEST='/other'>o</A>\n</DISPLAY>\n"), self.URL)
        h2 = hdml.ChainHandset(d, {}.get)
        h2.start()
        self.assertEqual(h2.follow(h2.links()[0]).url, b"http://h.jp/other")


class DeckFaults(unittest.TestCase):
    """deck_faults: what keeps a part of a chain from playing on its own."""

    def test_faults_found(self):
        cards = (b"<ENTRY NAME=\"t\" KEY=\"t\">\n<ACTION TYPE=\"ACCEPT\" TASK=\"RETURN\" RETVALS=\"$t\">\n</ENTRY>\n"
                 b"<NODISPLAY NAME='cb'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' RETVALS=$e;x>\n</NODISPLAY>\n"
                 b"<NODISPLAY NAME='cbx'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' RETVALS=';'>\n</NODISPLAY>\n")
        ok_display = (b"<DISPLAY>\n<A TASK=GOSUB DEST='#t' RECEIVE='v1' VARS='t=$v1'>[$v1]</A>\n"
                      b"<A TASK=GOSUB DEST='#cb$t3' RECEIVE='e3;t3' VARS=e=c%3d1%26>[$t3]</A>\na &amp; b &dol;\n</DISPLAY>\n")
        cases = [
            # display card, the start of the fault expected (None: none)
            (ok_display, None),
            (ok_display.replace(b"#t'", b"#u'"), "DEST #u names no card"),
            (ok_display.replace(b"RECEIVE='v1'", b"RECEIVE='v1;w'"), "RECEIVE of 2 slots calls #t"),
            (ok_display.replace(b"[$v1]", b"[$v9]"), "$v9 in card None is set nowhere"),
            (ok_display.replace(b"&amp;", b"&"), "a bare '&'"),
            (ok_display.replace(b"&dol;", b"$ "), "a bare '$'"),
            (ok_display.replace(b"a &amp;", b"a < b"), "a '<' starts no tag"),
            (ok_display.replace(b"</DISPLAY>", b""), "<ENTRY> inside DISPLAY"),
            (ok_display + b"<ENTRY NAME=\"t\">\n</ENTRY>\n", "two cards named 't'"),
        ]
        for display, fault in cases:
            with self.subTest(fault=fault):
                faults = hdml.deck_faults(raw(display + cards))
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertTrue(any(f.startswith(fault) for f in faults), faults)

    def test_variables_of_an_earlier_deck_are_known(self):
        d = raw(b"<DISPLAY>\n<A TASK=GOSUB DEST='http://h.jp/f' METHOD='post' POSTDATA='a=$v1'>s</A>\n</DISPLAY>\n")
        self.assertTrue(any("$v1" in f for f in hdml.deck_faults(d)))
        self.assertEqual(hdml.deck_faults(d, {"v1"}), [])

    def test_frame(self):
        self.assertTrue(any("VERSION=3.0" in f for f in hdml.deck_faults(b"<HDML version=2.0><DISPLAY>\r\n</DISPLAY></HDML>")))
        self.assertTrue(any("</HDML>" in f for f in hdml.deck_faults(b"<HDML version=3.0><DISPLAY>\r\n</DISPLAY>")))


if __name__ == "__main__":
    unittest.main()
