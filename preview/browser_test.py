#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""The preview page in a real browser: headless Chromium driven by Selenium
over the previews of the example pages, the test pages and the decks of
preview/decks.  Each preview is written by the console program, loaded from
a file:// URL and played with the keyboard and the mouse; a screenshot of
each goes to the output folder.  For the forms, a small server on
127.0.0.1 (the first free port from --port) serves the page as Shift_JIS to
Chromium and keeps what Chromium submits, to compare with what the preview's
handset sends.  Exits 1 when a check fails."""

import argparse
import glob
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import traceback

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

ap = argparse.ArgumentParser()
ap.add_argument("--tarnwick", required=True)
ap.add_argument("--source", required=True, help="the source tree")
ap.add_argument("--out", required=True, help="folder for previews and screenshots")
ap.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
ap.add_argument("--chromedriver", default=shutil.which("chromedriver") or "chromedriver")
ap.add_argument("--port", type=int, default=18300, help="first port to try for the page server")
args = ap.parse_args()

os.makedirs(args.out, exist_ok=True)
failures = []
passed = 0


def check(cond, what):
    global passed
    if cond:
        passed += 1
    else:
        failures.append(what)
        print("FAIL:", what, flush=True)


def sjis_escape(text):
    """A value as the handset sends it: its Shift_JIS bytes, letters,
    digits and -_.* as they are, space as +, the rest %XX."""
    out = ""
    for b in text.encode("shift_jis"):
        c = chr(b)
        if c.isascii() and (c.isalnum() or c in "-_.*"):
            out += c
        elif c == " ":
            out += "+"
        else:
            out += "%%%02X" % b
    return out


def preview(name, *options, deck=False, status=0):
    """Writes the preview of a page (or deck) and returns its file:// URL."""
    src = name if os.path.isabs(name) else os.path.join(args.source, name)
    base = os.path.basename(name).rsplit(".", 1)[0]
    tag = "".join(o.strip("-").replace("=", "-").replace("/", "_").replace(":", "") for o in options if not o.startswith("--screen"))
    target = os.path.join(args.out, base + (("." + tag) if tag else "") + ".preview.html")
    cmd = [args.tarnwick, "--preview-deck" if deck else "--preview", *options, src]
    with open(target, "wb") as out:
        r = subprocess.run(cmd, stdout=out, stderr=subprocess.DEVNULL, timeout=30)
    if r.returncode != status:
        raise AssertionError("%s: status %d, expected %d" % (" ".join(cmd), r.returncode, status))
    return "file://" + os.path.abspath(target)


options = webdriver.ChromeOptions()
options.binary_location = args.chromium
for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--window-size=1000,760"):
    options.add_argument(flag)
if hasattr(os, "geteuid") and os.geteuid() == 0:
    options.add_argument("--no-sandbox")  # Chromium refuses to start as root without it
profile = tempfile.mkdtemp(prefix="tarnwick-chromium-")
options.add_argument("--user-data-dir=" + profile)
options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
driver = webdriver.Chrome(service=Service(args.chromedriver), options=options)
driver.set_page_load_timeout(30)
driver.set_script_timeout(30)


def load(url):
    driver.get(url)
    driver.get_log("browser")  # start each page with an empty log


def screen(pads=False):
    """The screen's rows, joined by line feeds; with pads, the alignment's
    padding too (as no-break spaces)."""
    return driver.execute_script(
        "var pads = arguments[0];"
        "return Array.from(document.querySelectorAll('#screen .row')).map(function (r) {"
        " return Array.from(r.children).filter(function (c) { return pads || !c.classList.contains('pad'); })"
        ".map(function (c) { return c.textContent; }).join(''); }).join('\\n');", pads)


def flat():
    return screen().replace("\n", "")


def bare():
    """The screen as one text without the brackets that frame form fields
    (so that a check reads the same for `x` and `[x]`)."""
    return "".join(c for c in flat() if c not in "[]()")


def key(k):
    ActionChains(driver).send_keys(k).perform()


def click_link(text):
    """Clicks the first screen cell of the link whose label holds text."""
    index = driver.execute_script(
        "var cells = document.querySelectorAll('#screen [data-link]'), byLink = {};"
        "cells.forEach(function (c) { byLink[c.dataset.link] = (byLink[c.dataset.link] || '') + c.textContent; });"
        "for (var k in byLink) if (byLink[k].indexOf(arguments[0]) >= 0) return k; return null;", text)
    if index is None:
        return False
    driver.find_elements(By.CSS_SELECTOR, '#screen .cell[data-link="%s"]:not(.mark)' % index)[0].click()
    return True


def text_of(element_id):
    found = driver.find_elements(By.ID, element_id)
    return found[0].text if found else ""


def focused_link():
    return driver.execute_script(
        "var f = document.querySelector('#screen .focus'); return f ? +f.dataset.link : -1;")


def finish(name, expect_notices=False):
    """Common checks and the screenshot."""
    errors = [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]
    check(not errors, "%s: no script error in the console (%s)" % (name, errors))
    if not expect_notices:
        check(text_of("notices") == "", "%s: no notice (%r)" % (name, text_of("notices")))
    driver.save_screenshot(os.path.join(args.out, name + ".png"))


def run(name, fn):
    try:
        fn()
    except (WebDriverException, AssertionError, subprocess.SubprocessError) as e:
        traceback.print_exc()
        failures.append("%s: %s" % (name, e))


# --- The example pages -----------------------------------------------------

def sample():
    load(preview("examples/sample.html"))
    check("今日の天気" in flat(), "sample: the first card's text is on the screen")
    check("$100" in flat(), "sample: &dol; shows as $")
    check(focused_link() == 0, "sample: the first link has the focus")
    key("1")  # access key of ニュース, no click before it
    check(text_of("request-line") == "GET news.hdml", "sample: access key 1 requests news.hdml (%r)" % text_of("request-line"))
    check("GET news.hdml" in flat(), "sample: the screen shows the request")
    key(Keys.ESCAPE)
    check("今日の天気" in flat(), "sample: Escape returns to the card")
    key(Keys.ARROW_DOWN)
    check(focused_link() == 1, "sample: ArrowDown moves the focus to the second link")
    key(Keys.ENTER)
    req = text_of("request")
    check("info@example.jp" in req and "hello" in req, "sample: ACCEPT on the mail link shows the mail (%r)" % req)
    key(Keys.BACKSPACE)
    check("今日の天気" in flat(), "sample: Backspace returns to the card")
    check(click_link("ニュース"), "sample: the link can be clicked")
    check(text_of("request-line") == "GET news.hdml", "sample: a click follows the link")
    driver.find_element(By.ID, "key-prev").click()
    check("今日の天気" in flat(), "sample: the PREV button returns")
    finish("sample")


def news():
    load(preview("examples/news.html"))
    check("ＮＥＷタウン速報" in flat(), "news: the first card's text is on the screen")
    check("ＮＥＷタウ\nン速報" in screen(), "news: full-width text wraps at five characters on 10 columns")
    key("4")
    check(text_of("request-line") == "GET /weather/today.hdml", "news: access key 4 (%r)" % text_of("request-line"))
    key(Keys.ESCAPE)
    check(click_link("(2)地域"), "news: click (2)地域")
    check(text_of("request-line") == "GET local/index.hdml", "news: a click follows the link")
    key(Keys.ESCAPE)
    for _ in range(6):
        key(Keys.ARROW_DOWN)
    check("phone" in flat(), "news: the screen scrolls to the focused link")
    key(Keys.ENTER)
    check("0312345678" in text_of("request"), "news: the telephone link shows the call")
    key(Keys.ESCAPE)
    key(Keys.ARROW_UP)
    key(Keys.ENTER)
    req = text_of("request")
    check("desk@example.jp" in req and "tip" in req and "hello" in req, "news: mail with subject and body (%r)" % req)
    key(Keys.ESCAPE)
    for _ in range(4):
        key(Keys.ARROW_DOWN)
    frames = driver.execute_script("return Array.from(document.querySelectorAll('#screen .img')).map(function (c) { return c.textContent; }).join('');")
    check(frames == "広告", "news: the image shows as its ALT text in a frame (%r)" % frames)
    finish("news")


def questionnaire():
    load(preview("examples/questionnaire.html"))
    check("メモご意見" in flat(), "questionnaire: the first card's text is on the screen")
    check("xニュース" in bare(), "questionnaire: the checked box shows x")
    # The form as loaded: the text area's value goes out as Shift_JIS escapes.
    for _ in range(30):
        if "送信" in flat():
            break
        key(Keys.ARROW_DOWN)
    check(click_link("送信"), "questionnaire: submit link clicked")
    body = text_of("request-body")
    check("msg=%93%C1%82%C9%82%C8%82%B5" in body, "questionnaire: 特になし is sent as its Shift_JIS escapes (%r)" % body)
    key(Keys.ESCAPE)
    # Back at the top: the unchecked box (an empty link) takes the focus.
    for _ in range(30):
        key(Keys.ARROW_UP)
    key(Keys.ARROW_DOWN)
    check(focused_link() == 1, "questionnaire: ArrowDown stops on an empty link")
    check(driver.execute_script("return !!document.querySelector('#screen .mark.focus');"),
          "questionnaire: the empty link shows the focus mark")
    key(Keys.ENTER)
    check("xスポーツ" in bare(), "questionnaire: the check box takes the tick (%r)" % screen())
    key(Keys.ARROW_DOWN)
    key(Keys.ARROW_DOWN)
    key(Keys.ENTER)  # the radio button 満足
    check("o満足" in bare() and "o普通" not in bare(), "questionnaire: the radio button moves (%r)" % screen())
    # The choice card.
    for _ in range(4):
        key(Keys.ARROW_DOWN)
    check(click_link("20代"), "questionnaire: the select link clicked")
    check("1 10代" in screen() and "3 30代以上" in screen(), "questionnaire: the choice card lists the options (%r)" % screen())
    key("3")
    check("30代以上" in flat() and "1 10代" not in screen(), "questionnaire: the choice returns its label (%r)" % screen())
    # The entry card.
    key(Keys.ARROW_DOWN)
    check(click_link("特になし"), "questionnaire: the text link clicked")
    entry = driver.find_elements(By.ID, "entry")
    check(bool(entry), "questionnaire: the entry card shows an input")
    entry[0].send_keys(Keys.CONTROL, "a")  # the entry may open with the field's value
    entry[0].send_keys("テスト 1")
    key(Keys.ENTER)
    check("テスト 1" in flat(), "questionnaire: the entry card took the text (%r)" % screen())
    key(Keys.ARROW_DOWN)
    check(click_link("送信"), "questionnaire: submit clicked")
    expected = "c=news&c=sports&r=5&age=30&msg=" + sjis_escape("テスト 1") + "&send=%91%97%90M"
    check(text_of("request-line") == "POST http://enq.example.jp/enq.cgi", "questionnaire: POST to the form's action (%r)" % text_of("request-line"))
    check(text_of("request-body") == expected, "questionnaire: body %r, expected %r" % (text_of("request-body"), expected))
    check("テスト 1" in text_of("request-values"), "questionnaire: the decoded values are shown")
    driver.set_window_size(1280, 1180)  # doc/preview.md's picture, the panels under the handset in it
    driver.save_screenshot(os.path.join(args.out, "questionnaire-submit.png"))
    driver.set_window_size(1000, 760)
    key(Keys.ESCAPE)
    check("メモご意見" in flat() or "送信" in flat(), "questionnaire: back returns to the form")
    finish("questionnaire")


def search():
    load(preview("examples/search.html"))
    check("キーワード" in flat() and "東京都" in flat(), "search: the first card with the reset card's values (%r)" % screen())
    key(Keys.ENTER)  # the keyword's entry link has the focus
    check(bool(driver.find_elements(By.ID, "entry")), "search: ACCEPT opens the entry card")
    ActionChains(driver).send_keys("ラーメン").perform()
    key(Keys.ENTER)
    check("ラーメン" in flat(), "search: the keyword is shown")
    check(click_link("検索"), "search: the submit link clicked")
    expected = ("GET http://search.example.jp/cgi-bin/find.cgi?q=" + sjis_escape("ラーメン") +
                "&area=%93%8C%8B%9E%93s&ie=sjis&go=%8C%9F%8D%F5")
    check(text_of("request-line") == expected, "search: %r, expected %r" % (text_of("request-line"), expected))
    key(Keys.ESCAPE)
    check(click_link("クリア"), "search: the reset link clicked")
    check("ラーメン" not in flat() and "東京都" in flat(), "search: reset restores the initial values")
    key("9")
    check(text_of("request-line") == "GET http://search.example.jp/m/help.hdml", "search: access key 9")
    finish("search")


# --- Hand-written decks -----------------------------------------------------

def icons():
    load(preview("preview/decks/icons.hdml", deck=True))
    cells = driver.execute_script("return Array.from(document.querySelectorAll('#screen .icon')).map(function (c) { return c.textContent; });")
    check(cells == ["\u2600", "#\u20e3"], "icons: icons 44 and 818 show as emoji (%r)" % cells)
    framed = driver.execute_script("return Array.from(document.querySelectorAll('#screen .iconno')).map(function (c) { return c.textContent; }).join('');")
    check(framed == "9999", "icons: an icon with no character shows its number (%r)" % framed)
    finish("icons")


def forms():
    load(preview("preview/decks/forms.hdml", deck=True))
    warn = text_of("warnings")
    check("#nowhere" in warn, "forms: a link to a missing card is warned about (%r)" % warn)
    check("Variable who is read" in warn and "never set" in warn, "forms: a variable read but never set is warned about (%r)" % warn)
    check(flat().startswith("Hello"), "forms: first card")
    key(Keys.ENTER)  # GO #e with VARS
    check(driver.find_element(By.ID, "entry").get_attribute("value") == "12", "forms: the entry shows its DEFAULT")
    ActionChains(driver).send_keys("x").perform()
    key(Keys.ENTER)
    check("FORMAT" in text_of("entry-error"), "forms: a value that does not fit FORMAT is refused")
    ActionChains(driver).send_keys(Keys.BACKSPACE, "3").perform()
    key(Keys.ENTER)
    check("n=123" in flat() and "k=a b&c" in flat(), "forms: KEY and VARS values (%r)" % screen())
    key(Keys.ENTER)  # GOSUB #sub, RETURN RETVALS into RECEIVE, NEXT #done
    check("got 7,8;9" in flat(), "forms: RETVALS into RECEIVE, then NEXT (%r)" % screen())
    key(Keys.ESCAPE)
    check("n=123" in flat(), "forms: PREV goes to the previous card")
    key(Keys.ESCAPE)
    check(bool(driver.find_elements(By.ID, "entry")), "forms: PREV again: the entry card")
    key(Keys.ESCAPE)
    check(flat().startswith("Hello"), "forms: PREV again: the first card")
    key(Keys.ARROW_DOWN)
    key(Keys.ENTER)
    check("#nowhere" in text_of("notices"), "forms: following a link to a missing card stops with a notice")
    finish("forms", expect_notices=True)


def refused():
    load(preview("preview/decks/refused.hdml", deck=True))
    notes = text_of("notices")
    for what in ("<FOO>", "JUMP", "&copy;", "$(x:weird)", "BLINK"):
        check(what in notes, "refused: %s is refused with a notice (%r)" % (what, notes))
    check("shown" in flat(), "refused: the card is still shown")
    finish("refused", expect_notices=True)


def layout():
    load(preview("preview/decks/layout.hdml", deck=True))
    rows = screen(pads=True).replace("\u00a0", " ").split("\n")
    expected = ["        ab", "012345678…", "0123456789", "abcdef", "a   b  c<&", "logo.bmp"]
    check(rows == expected, "layout: RIGHT, LINE, WRAP, TAB, references (%r)" % rows)
    check(driver.execute_script("return document.querySelectorAll('#screen .row.cut').length;") == 1,
          "layout: the LINE row is marked as cut")
    check(text_of("title") == "L's", "layout: the title with &#27; (%r)" % text_of("title"))
    check("Menu" in text_of("softkeys"), "layout: the soft key shows the card's label (%r)" % text_of("softkeys"))
    key(Keys.F1)
    check(flat() == "menu", "layout: SOFT1 runs the card's action (%r)" % screen())
    key(Keys.ESCAPE)
    driver.find_element(By.ID, "key-soft1").click()
    check(flat() == "menu", "layout: the SOFT1 button too")
    finish("layout")


def typed():
    load(preview("preview/decks/typed.hdml", deck=True))
    ActionChains(driver).send_keys("\u2603").perform()  # typed at once: the entry has the focus
    key(Keys.ENTER)
    check("Shift_JIS" in text_of("entry-error"), "typed: a character Shift_JIS lacks is refused (%r)" % text_of("entry-error"))
    entry = driver.find_element(By.ID, "entry")
    entry.send_keys(Keys.CONTROL, "a")
    entry.send_keys("纊¥ｱ特 a~")
    key(Keys.ENTER)
    # 纊 as its IBM extension code FA5C, ¥ as 5C, half-width ｱ as B1.
    expected = "GET http://x.example/find?q=%FA%5C%5C%B1%93%C1+a%7E"
    check(text_of("request-line") == expected, "typed: %r, expected %r" % (text_of("request-line"), expected))
    finish("typed")


def long_card():
    load(preview("tests/pages/every_element.html"))
    check("Shop" in flat() and focused_link() == -1, "long card: shown from its top, the first link below (%r)" % screen())
    key(Keys.ARROW_DOWN)
    check(focused_link() == 0 and "item" in flat(), "long card: ArrowDown brings the focused first link in (%r)" % screen())
    key(Keys.ARROW_DOWN)
    check(focused_link() == 1, "long card: the next ArrowDown moves the focus")
    finish("every_element")


def screen_option():
    load(preview("examples/sample.html", "--screen=20x4"))
    check(screen().split("\n")[1].strip() == "今日の天気 晴", "screen: 20 columns hold the line (%r)" % screen())
    check(len(screen().split("\n")) == 4, "screen: 4 rows")
    finish("sample-20x4")


# --- Defects of the earlier player, each shown by the deck that has it ------

def js(script, *a):
    return driver.execute_script(script, *a)


def width_with_notices():
    """Notices do not widen the handset: the green screen stays the width
    the text wraps at."""
    load(preview("preview/decks/refused.hdml", deck=True))
    w = js("function w(s) { return document.querySelector(s).getBoundingClientRect().width; }"
           "return [w('.display'), w('#screen'), w('.handset')];")
    check(text_of("notices") != "", "width: the deck has notices")
    check(w[0] - w[1] < 40 and w[2] - w[1] < 90, "width: display %r and handset %r around a screen of %r px" % (w[0], w[2], w[1]))
    finish("width-notices", expect_notices=True)


def cut_rows():
    """A cut row ends in "…" inside the screen."""
    load(preview("preview/decks/layout.hdml", deck=True))
    last = js("var r = document.querySelector('#screen .row.cut'), s = document.getElementById('screen');"
              "var c = r.lastElementChild; return [c.textContent, c.getBoundingClientRect().right <= s.getBoundingClientRect().right + 0.5];")
    check(last == ["\u2026", True], "cut row: the last cell is a visible … (%r)" % last)
    finish("cut-rows")


def titles():
    """The title takes the screen's width in whole characters."""
    for screen_size, expected in (("--screen=24x14", "EC-CUBE SHOP/ご利用案内"), ("--screen=10x10", "EC-CUBE S\u2026")):
        load(preview("preview/decks/keys.hdml", screen_size, deck=True))
        fits = js("var t = document.getElementById('title'); return t.scrollWidth <= t.clientWidth + 1;")
        check(text_of("title") == expected and fits, "title %s: %r (fits: %r), expected %r" % (screen_size, text_of("title"), fits, expected))
    finish("titles", expect_notices=True)


def keys_and_labels():
    """An ACTION without a task disables PREV; long labels are warned of;
    variables are listed in counting order; notices name a card as #name;
    raw bytes of a request are shown as %XX; the request stays after PREV
    and every request is listed."""
    load(preview("preview/decks/keys.hdml", deck=True))
    check("LABEL Settings" in text_of("warnings"), "keys: a LABEL over five characters is warned of (%r)" % text_of("warnings"))
    check("(#stay)" in text_of("notices") and "'stay'" not in text_of("notices"), "keys: the notice names #stay (%r)" % text_of("notices"))
    key(Keys.ENTER)
    check(flat() == "two three ten", "keys: on #stay (%r)" % screen())
    key(Keys.ESCAPE)
    check(flat() == "two three ten", "keys: PREV is disabled by an ACTION without a task (%r)" % screen())
    names = js("return Array.from(document.querySelectorAll('#vars tr td:first-child')).map(function (t) { return t.textContent; });")
    check(names == ["v2", "v3", "v10"], "keys: variables in counting order (%r)" % names)
    finish("keys", expect_notices=True)


def requests_kept():
    """Raw bytes of a request are shown as %XX; the request stays after PREV
    and every request is listed."""
    load(preview("preview/decks/keys.hdml", deck=True))
    check(click_link("Raw"), "keys: the raw link clicked")
    check(text_of("request-line") == "GET http://x.example/%93%C1.hdml", "keys: raw bytes shown as %%XX (%r)" % text_of("request-line"))
    key(Keys.ESCAPE)
    check(text_of("request-line") == "GET http://x.example/%93%C1.hdml", "keys: the request stays after PREV (%r)" % text_of("request"))
    check(click_link("Amp"), "keys: the second link clicked")
    hist = js("return Array.from(document.querySelectorAll('#history li')).map(function (l) { return l.textContent; });")
    check(len(hist) == 2 and "特" in hist[0] and "a.cgi" in hist[1], "keys: both requests listed (%r)" % hist)
    targets = text_of("targets")
    check("%26amp%3B" in targets and "≠ browser" in targets, "keys: the escaped &amp; is flagged (%r)" % targets)
    finish("requests", expect_notices=True)


# --- The workbench's panels ---------------------------------------------------

def workbench():
    """Messages linked to the source, the size gauge, where things go,
    images, and the three panes on a shop page."""
    load(preview("preview/pages/shop.html", "--base-url=http://shop.example.jp/m/index.html"))
    msgs = js("return Array.from(document.querySelectorAll('#messages li')).map(function (l) { return l.textContent; });")
    check(msgs == ["yyerror(): line %d: syntax error" % n for n in (12, 13, 14, 15)],
          "workbench: the converter's messages (%r)" % msgs)
    driver.find_element(By.CSS_SELECTOR, '#messages a.srcref[data-line="13"]').click()
    hl = js("return Array.from(document.querySelectorAll('#source-pane .hl')).map(function (r) { return +r.dataset.line; });")
    check(hl == [13], "workbench: a message's line number shows that line of the page (%r)" % hl)
    check("陶器のマグカップ" in text_of("src-13"), "workbench: the source pane shows the page decoded (%r)" % text_of("src-13"))
    size = len(subprocess.run([args.tarnwick, os.path.join(args.source, "preview/pages/shop.html")], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=30).stdout)
    check(1492 < size < 2000, "workbench: the shop's deck is over the first handsets' limit (%d bytes)" % size)
    gauge = js("var g = document.getElementById('gauge'); return [g.className, g.textContent];")
    check("over" in gauge[0] and "{:,} bytes of 1,492".format(size) in gauge[1], "workbench: the gauge is over the limit (%r)" % gauge)
    targets = text_of("targets")
    for want in ("→ http://shop.example.jp/cart/index.php", "POST" not in targets and "GET search.php", "leaves the site",
                 "mail info@sakura.example.jp", "call 0312345678"):
        check(want is True or (isinstance(want, str) and want in targets), "workbench: where things go lists %r (%r)" % (want, targets))
    images = js("return Array.from(document.querySelectorAll('#images tr')).slice(1).map(function (r) {"
                " return Array.from(r.children).map(function (c) { return c.textContent; }); });")
    check([i[0] for i in images] == ["/img/logo.bmp", "/img/banner.jpg", "/img/new.bmp"], "workbench: the images (%r)" % images)
    check(images[0][2].startswith("yes") and images[1][2].startswith("no: JPEG") and images[1][1] == "送料無料",
          "workbench: which images a handset shows (%r)" % images)
    # A focused link shows its deck line and the page line it came from.
    for _ in range(12):
        if js("var f = document.querySelector('#screen .focus:not(.mark)'); return f ? f.textContent : '';") == "春":
            break
        key(Keys.ARROW_DOWN)
    deck_hl = js("return Array.from(document.querySelectorAll('#deck-pane .hl')).map(function (r) { return r.textContent; }).join('|');")
    src_hl = js("return Array.from(document.querySelectorAll('#source-pane .hl')).map(function (r) { return +r.dataset.line; });")
    check("item.php?id=128" in deck_hl, "workbench: the focused link's deck line is highlighted (%r)" % deck_hl)
    check(12 in src_hl, "workbench: and the page line it came from (%r)" % src_hl)
    # The card list steps through every card, the entry card too.
    entry_card = js("var c = Array.from(document.querySelectorAll('#cards .card')).filter(function (c) {"
                    " return c.textContent.indexOf('ENTRY') >= 0; })[0]; return c ? c.dataset.card : null;")
    driver.find_element(By.CSS_SELECTOR, '#cards .card[data-card="%s"]' % entry_card).click()
    check(bool(driver.find_elements(By.ID, "entry")), "workbench: the card list shows the entry card")
    deck_hl = js("return document.querySelectorAll('#deck-pane .hl').length;")
    check(deck_hl >= 3, "workbench: the card's deck lines are highlighted (%d)" % deck_hl)
    driver.save_screenshot(os.path.join(args.out, "workbench.png"))
    finish("workbench")
    load(preview("preview/pages/shop.html", "--max-deck=2000"))
    gauge = js("var g = document.getElementById('gauge'); return [g.className, g.textContent];")
    check("within" in gauge[0] and "{:,} bytes of 2,000".format(size) in gauge[1], "workbench: --max-deck=2000 (%r)" % gauge)
    finish("workbench-2000")


def chain():
    """--split: the page plays the chain, part 1 then part 2 through the
    next-part link and back with PREV, the gauge giving each part's size;
    the five largest items of each part named, their bytes marked in the
    deck pane on hover and kept on a click."""
    shop = os.path.join(args.source, "preview/pages/shop.html")
    part = [subprocess.run([args.tarnwick, "--split", "--part=%d" % n, shop], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=30).stdout for n in (1, 2)]
    check(all(0 < len(p) <= 1492 for p in part), "chain: both parts of the shop are within the limit (%r)" % [len(p) for p in part])
    load(preview("preview/pages/shop.html", "--split"))
    gauge = text_of("gauge")
    check(gauge == "Part 1 of 2: {:,} bytes of 1,492".format(len(part[0])), "chain: part 1's gauge (%r)" % gauge)
    largest = js("return Array.from(document.querySelectorAll('#largest li')).map(function (l) { return l.textContent; });")
    check(len(largest) == 5 and largest[0].startswith("form 1 (search.php) ") and largest[0].endswith(" bytes"),
          "chain: the five largest items of part 1, its form first (%r)" % largest)
    sizes = [int(t.rsplit(" ", 2)[1].replace(",", "")) for t in largest]
    check(sizes == sorted(sizes, reverse=True), "chain: largest first (%r)" % sizes)
    check("links" in text_of("sizes") and "cards" in text_of("sizes"), "chain: the bytes by kind (%r)" % text_of("sizes"))
    entry = next((t for t in largest if t.startswith("entry card #t ")), None)
    card_text = js("var c = Array.from(document.querySelectorAll('#cards .card')).filter(function (c) {"
                   " return c.querySelector('.cname').textContent === '#t'; })[0]; return c ? c.querySelector('.cbytes').textContent : null;")
    check(entry is not None and card_text == entry.rsplit(" ", 2)[1] + " bytes",
          "chain: the card list gives each card's bytes (%r, %r)" % (card_text, entry))
    marked = "return Array.from(document.querySelectorAll('#deck-pane mark.sizebytes')).map(function (m) { return m.textContent; });"
    # A link's bytes are its tag: hovering marks exactly that.
    link = next((i for i, t in enumerate(largest) if t.startswith("link ")), None)
    check(link is not None, "chain: a link among the largest (%r)" % largest)
    if link is not None:
        ActionChains(driver).move_to_element(driver.find_element(By.ID, "largest-%d" % (link + 1))).perform()
        marks = js(marked)
        tag_bytes = int(largest[link].rsplit(" ", 2)[1].replace(",", ""))
        check(len(marks) == 1 and marks[0].lower().startswith("<a ") and marks[0].endswith(">") and
              len(marks[0].encode("shift_jis")) == tag_bytes, "chain: hovering a link marks its tag (%r, %d bytes)" % (marks, tag_bytes))
        ActionChains(driver).move_to_element(driver.find_element(By.ID, "gauge")).perform()
        check(js(marked) == [], "chain: leaving it unmarks it (%r)" % js(marked))
    # The form: clicked, its links, its cards and its initial value stay marked.
    driver.find_element(By.ID, "largest-1").click()
    ActionChains(driver).move_to_element(driver.find_element(By.ID, "gauge")).perform()
    marks = js(marked)
    check(any("search.php" in m for m in marks) and any(m.startswith("<ENTRY") for m in marks),
          "chain: the clicked form stays marked, its submit link and its entry card (%r)" % marks)
    check(js("return document.querySelectorAll('#deck-pane .sizehl').length;") >= 3, "chain: the form's deck lines are marked")
    driver.save_screenshot(os.path.join(args.out, "chain-sizes.png"))
    driver.find_element(By.ID, "largest-1").click()
    check(js(marked) == [], "chain: a second click unmarks it")
    # Part 1's last link leads to part 2.
    for _ in range(40):
        if js("var f = document.querySelector('#screen .focus:not(.mark)'); return f ? f.textContent : '';") == "次へ":
            break
        key(Keys.ARROW_DOWN)
    key(Keys.ENTER)
    gauge = text_of("gauge")
    check(gauge == "Part 2 of 2: {:,} bytes of 1,492".format(len(part[1])), "chain: part 2's gauge (%r)" % gauge)
    check("提携サイト" in flat(), "chain: part 2 on the screen (%r)" % flat())
    check(js("return window.tarnwickPreview.part();") == 2, "chain: the player is in part 2")
    deck_lines = js("return Array.from(document.querySelectorAll('#deck-pane .linetext')).map(function (l) { return l.textContent; }).join('\\n');")
    check(deck_lines == part[1].decode("cp932").replace("\r\n", "\n").rstrip("\n"), "chain: the deck pane shows part 2 (%r)" % deck_lines)
    check(driver.find_element(By.CSS_SELECTOR, "#deck-pane").find_element(By.XPATH, "..").text.startswith("Deck (part 2 of 2)"),
          "chain: the deck pane says which part")
    check("GET ?tarnwick-part=2" in text_of("history"), "chain: the next part was a request (%r)" % text_of("history"))
    largest2 = js("return Array.from(document.querySelectorAll('#largest li')).map(function (l) { return l.textContent; });")
    check(largest2 and largest2 != largest and largest2[0].startswith("link 1 (提携サイト) "), "chain: part 2's largest items (%r)" % largest2)
    driver.save_screenshot(os.path.join(args.out, "chain-part2.png"))
    # PREV: back to part 1, as it was left.
    key(Keys.ESCAPE)
    check(js("return window.tarnwickPreview.part();") == 1, "chain: PREV goes back to part 1")
    check(text_of("gauge").startswith("Part 1 of 2: "), "chain: part 1's gauge again (%r)" % text_of("gauge"))
    check("次へ" in flat(), "chain: part 1 on the screen (%r)" % flat())
    finish("chain")
    # Without --split: one deck, its gauge as before, its sizes beside it.
    load(preview("preview/pages/shop.html"))
    check(text_of("gauge").startswith("Deck ") and js("return window.tarnwickPreview.parts;") == 0,
          "chain: without --split the page plays one deck (%r)" % text_of("gauge"))
    n = js("return document.querySelectorAll('#largest li').length;")
    check(n == 5, "chain: the whole deck's five largest items (%r)" % n)
    finish("no-chain")


def images():
    """--images=DIR: the deck's images as the handset gets them, a PNG
    through the image transcoder (when the build has it), a BMP as it is,
    a missing one as its ALT."""
    load(preview("preview/pages/weather.html", "--images=" + os.path.join(args.source, "preview/pages")))
    shown = js("return Array.from(document.querySelectorAll('#screen img.picture')).map(function (i) {"
               " return [i.alt, i.naturalWidth, i.naturalHeight]; });")
    notes = js("return Array.from(document.querySelectorAll('#images td.imnote')).map(function (t) { return t.textContent; });")
    transcoder = os.path.exists(os.path.join(os.path.dirname(os.path.abspath(args.tarnwick)), "tarnwick-image"))
    if transcoder:
        check(shown == [["晴れ", 96, 38], ["NEW", 24, 8]], "images: the PNG made 96 pixels wide, the BMP as it is (%r)" % shown)
        check(len(notes) == 3 and "through the transcoder (96×38)" in notes[0], "images: the PNG's note (%r)" % notes)
    else:
        check(shown == [["NEW", 24, 8]], "images: the BMP as it is (%r)" % shown)
        check(len(notes) == 3 and "no image transcoder" in notes[0], "images: the PNG's note (%r)" % notes)
    check("a BMP as it is (24×8)" in notes[1] and "not in" in notes[2], "images: the BMP's and the missing image's notes (%r)" % notes)
    check("雲" in flat(), "images: the missing image shows its ALT (%r)" % screen())
    finish("images")


def twin_workbench():
    """A page of a site in a sub-folder: --images=DIR finds its ../img/
    images; --twin=DST shows the images and link targets as tarnwick-site's
    twin serves them (the twin made by tarnwick-site when the build has it,
    else laid out as it leaves one); the focused link's columns of the
    one-line page marked and scrolled to; the key legend."""
    site = os.path.join(args.out, "twin-site")
    shutil.rmtree(site, ignore_errors=True)
    src, dst = os.path.join(site, "src"), os.path.join(site, "dst")
    for d in ("shop", "img", "docs"):
        os.makedirs(os.path.join(src, d))
    pics = os.path.join(args.source, "preview/pages/pics")
    shutil.copy(os.path.join(pics, "new.bmp"), os.path.join(src, "img/new.bmp"))
    shutil.copy(os.path.join(pics, "sun.png"), os.path.join(src, "img/sun.png"))
    with open(os.path.join(src, "index.html"), "wb") as f:
        f.write('<html><body><a href="shop/item.html">お店</a></body></html>\n'.encode("shift_jis"))
    with open(os.path.join(src, "docs/a.pdf"), "wb") as f:
        f.write(b"%PDF-1.4\n")
    page = os.path.join(src, "shop/item.html")
    # One line, as EC-CUBE and WP Ktai write their pages.
    with open(page, "wb") as f:
        f.write(('<html><body><img src="../img/sun.png" alt="晴れ"><img src="../img/new.bmp" alt="NEW">'
                 '<img src="../img/gone.jpg" alt="なし">' + "お買い物のご案内です。" * 6 +
                 '<a href="../index.html">top</a> <a href="../docs/a.pdf">pdf</a> <a href="./">here</a> '
                 '<a href="gone.html">gone</a> <a href="cart.php">cart</a></body></html>').encode("shift_jis"))
    site_program = os.path.join(os.path.dirname(os.path.abspath(args.tarnwick)), "tarnwick-site")
    if os.path.exists(site_program):
        r = subprocess.run([site_program, "--no-progress", src, dst], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
        check(r.returncode in (0, 1), "twin: tarnwick-site made the twin (status %d)" % r.returncode)
    else:
        for d in ("shop", "img", "docs", ".tarnwick"):
            os.makedirs(os.path.join(dst, d))
        for rel in ("index", "shop/item"):
            with open(os.path.join(dst, rel + ".hdml"), "wb") as out:
                subprocess.run([args.tarnwick, os.path.join(src, rel + ".html")], stdout=out,
                               stderr=subprocess.DEVNULL, timeout=30)
        shutil.copy(os.path.join(pics, "new.bmp"), os.path.join(dst, "img/new.bmp"))
        shutil.copy(os.path.join(pics, "new.bmp"), os.path.join(dst, "img/sun.png"))  # the twin's BMP keeps the name
        shutil.copy(os.path.join(src, "docs/a.pdf"), os.path.join(dst, "docs/a.pdf"))
        with open(os.path.join(dst, ".tarnwick/tarnwick-manifest"), "w") as m:
            m.write("tarnwick-site manifest 1\noptions\t\nfile\tpage\tindex.html\tindex.hdml\t0\t\n"
                    "file\tpage\tshop/item.html\tshop/item.hdml\t0\t\n")

    def image_rows():
        return js("return Array.from(document.querySelectorAll('#images tr')).slice(1).map(function (r) {"
                  " return [r.className].concat(Array.from(r.children).map(function (c) { return c.textContent; })); });")

    # As the page stands, a PNG needs transcoding.
    load(preview(page))
    rows = image_rows()
    check([r[0] for r in rows] == ["needs", "shows", "needs"] and rows[0][3].startswith("no: PNG needs"),
          "twin: without --twin the PNG needs transcoding (%r)" % rows)

    # --images=src: the page's ../img/ found from its folder.
    load(preview(page, "--images=" + src))
    shown = js("return Array.from(document.querySelectorAll('#screen img.picture')).map(function (i) { return i.alt; });")
    check("NEW" in shown, "twin: --images finds ../img/new.bmp from the page's folder (%r)" % shown)
    notes = js("return Array.from(document.querySelectorAll('#images td.imnote')).map(function (t) { return t.textContent; });")
    check(len(notes) == 3 and notes[1].startswith("img/new.bmp, a BMP as it is") and "img/gone.jpg is not in" in notes[2],
          "twin: --images notes (%r)" % notes)
    finish("twin-images-dir")

    # --twin=dst: what the twin serves.
    load(preview(page, "--twin=" + dst))
    rows = image_rows()
    check([r[0] for r in rows] == ["shows", "shows", "needs"], "twin: the twin's BMPs show, the missing one not (%r)" % rows)
    check(rows[0][3] == "yes (the twin's BMP)" and rows[2][3] == "no: missing" and "the twin has no img/gone.jpg" in rows[2][4],
          "twin: the images table says what the twin serves (%r)" % rows)
    shown = js("return Array.from(document.querySelectorAll('#screen img.picture')).map(function (i) { return i.alt; });")
    check(shown == ["晴れ", "NEW"], "twin: the screen shows the twin's images (%r)" % shown)
    targets = js("return Array.from(document.querySelectorAll('#targets .target')).map(function (t) {"
                 " var w = t.querySelector('.ttwin'); return [t.querySelector('.twhat').textContent,"
                 " t.classList.contains('broken'), w ? w.textContent : '']; });")
    want = [("GET ../index.hdml", False, "twin: deck"),
            ("GET ../docs/a.pdf", True, "twin: file a handset cannot show — docs/a.pdf is a PDF document"),
            ("GET ./", True, "twin: folder without index — shop is a folder without an index deck"),
            ("GET gone.hdml", True, "twin: missing — the twin has no shop/gone.hdml"),
            ("GET cart.php", False, "twin: dynamic — shop/cart.php is a program of the origin")]
    check(len(targets) == len(want) and all(t[0] == w[0] and t[1] == w[1] and t[2].startswith(w[2])
                                            for t, w in zip(targets, want)),
          "twin: where things go as the twin serves them (%r)" % targets)
    msgs = text_of("messages")
    check("broken link ../docs/a.pdf: docs/a.pdf is a PDF document" in msgs and "broken link gone.hdml" in msgs
          and "broken link ../index.hdml" not in msgs, "twin: the broken links with the messages (%r)" % msgs)
    check("as the twin in " + dst in text_of("targets").split("\n")[0] or
          "as the twin in " + dst in js("return document.getElementById('targets').previousSibling.textContent;"),
          "twin: the pane says whose answers they are")

    # The focused link's columns on the one-line page, scrolled to.
    def focused_dest():
        """The DEST of the focused link (its cells may be below the screen's
        last row)."""
        return js("var l = window.tarnwickPreview.model().link;"
                  " return l && l.task.DEST ? l.task.DEST.map(function (p) { return p.lit || ''; }).join('') : '';")

    def marked(pane="source-pane"):
        return js("var p = document.getElementById(arguments[0]), m = p.querySelectorAll('mark.hlcols');"
                  " if (m.length !== 1) return [m.length];"
                  " var r = m[0].getBoundingClientRect(), q = p.getBoundingClientRect();"
                  " return [1, m[0].textContent, r.left >= q.left && r.left < q.right, p.scrollLeft,"
                  " m[0].closest('.codeline').dataset.line];", pane)
    for dest, tag in (("../docs/a.pdf", '<a href="../docs/a.pdf">pdf</a>'), ("./", '<a href="./">here</a>'),
                      ("cart.php", '<a href="cart.php">cart</a>')):
        for _ in range(20):
            if focused_dest() == dest:
                break
            key(Keys.ARROW_DOWN)
        m = marked()
        check(m[0] == 1 and m[1] == tag and m[2] and m[3] > 0 and m[4] == "1",
              "twin: the %s link's columns marked on the page's one line and scrolled to (%r)" % (dest, m))
        d = marked("deck-pane")
        check(d[0] == 1 and d[1].startswith("<a task=") and "dest='%s'" % dest in d[1] and d[1].endswith("</a>")
              and d[2] and d[3] > 0, "twin: and its columns of the deck's line (%r)" % d)
    hl = js("return Array.from(document.querySelectorAll('#source-pane .hl')).map(function (r) { return +r.dataset.line; });")
    check(hl == [1], "twin: the line is highlighted too (%r)" % hl)
    # Back to the first link: the mark follows, the pane scrolls back.
    for _ in range(20):
        if focused_dest() == "../index.hdml":
            break
        key(Keys.ARROW_UP)
    m = marked()
    check(m[0] == 1 and m[1] == '<a href="../index.html">top</a>' and m[2], "twin: the first link's columns (%r)" % m)

    # The key legend: a row for each of the handset's keys, and what it says works.
    legend = js("return Array.from(document.querySelectorAll('#key-legend tr')).map(function (r) {"
                " return [r.dataset.keys || '', r.children[0].textContent]; });")
    keys_listed = " ".join(k for k, _ in legend).split()
    check(all(k in keys_listed for k in ("1", "0", "*", "#", "ArrowUp", "ArrowDown", "Enter", "Escape", "Backspace", "F1", "F2"))
          and legend[-1][1] == "Click", "twin: the key legend (%r)" % legend)
    key(Keys.ARROW_DOWN)
    check(focused_dest() == "../docs/a.pdf", "twin: ↓ as the legend says moves to the next link (%r)" % focused_dest())
    key(Keys.ENTER)
    check(text_of("request-line") == "GET ../docs/a.pdf", "twin: Enter as the legend says follows it (%r)" % text_of("request-line"))
    driver.save_screenshot(os.path.join(args.out, "twin.png"))
    finish("twin")


def no_deck():
    """A page that gives no deck still gets a preview that says why."""
    page = os.path.join(args.out, "broken.html")
    with open(page, "wb") as f:
        f.write(b'<a href="x')
    load(preview(page, status=1))
    check("made no deck" in text_of("no-deck"), "no deck: the page says so (%r)" % text_of("no-deck"))
    check("yyerror(): line 1: syntax error" in text_of("messages"), "no deck: with the message (%r)" % text_of("messages"))
    check(text_of("src-1") != "", "no deck: the page's source is shown")
    finish("no-deck")


# --- Forms: text fields open with their value, passwords masked, and what
# the handset sends equal to what Chromium sends from the page itself -------

def mended_deck():
    """The hand-written deck in the mended form."""
    load(preview("preview/decks/mended.hdml", deck=True))
    check(screen().split("\n")[:2] == ["[特になし]", "[****]"], "mended deck: the fields (%r)" % screen())
    key(Keys.ENTER)
    entry = driver.find_element(By.ID, "entry")
    check(entry.get_attribute("value") == "特になし", "mended deck: the entry opens with the value")
    key(Keys.ENTER)
    check(screen().split("\n")[0] == "[特になし]", "mended deck: Enter keeps it (%r)" % screen())
    key(Keys.ARROW_DOWN)
    key(Keys.ENTER)
    entry = driver.find_element(By.ID, "entry")
    check(entry.get_attribute("type") == "password" and entry.get_attribute("value") == "pw", "mended deck: the password entry is masked")
    key(Keys.ENTER)
    check(click_link("次"), "mended deck: submit")
    check(text_of("request-line") == "POST http://m.example.jp/login?m=pc&a=do_login", "mended deck: &amp; decoded (%r)" % text_of("request-line"))
    finish("mended-deck")


class Capture(http.server.BaseHTTPRequestHandler):
    """Serves the test page as Shift_JIS and keeps the requests Chromium
    makes from it."""
    page = b""
    requests = []

    def do_GET(self):
        if self.path == "/favicon.ico":
            self.send_error(404)
            return
        if self.path.startswith("/page"):
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=Shift_JIS")
            self.send_header("Content-Length", str(len(Capture.page)))
            self.end_headers()
            self.wfile.write(Capture.page)
            return
        Capture.requests.append(("GET", self.path, b""))
        self.reply()

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        Capture.requests.append(("POST", self.path, self.rfile.read(min(n, 65536))))
        self.reply()

    def reply(self):
        body = b"<html><body>ok</body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *a):
        pass


def start_server():
    for port in range(args.port, args.port + 100):
        try:
            server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Capture)
        except OSError:
            continue
        threading.Thread(target=server.serve_forever, daemon=True).start()
        return server, port
    raise AssertionError("no free port from %d" % args.port)


def pairs(body):
    """Form data as (name, value) byte pairs, the pairs of one name in their
    order (a server reads pairs by name)."""
    out = []
    for kv in body.split(b"&"):
        if not kv:
            continue
        name, _, value = kv.partition(b"=")
        out.append((urllib.parse.unquote_to_bytes(name.replace(b"+", b" ")),
                    urllib.parse.unquote_to_bytes(value.replace(b"+", b" "))))
    return sorted(out, key=lambda p: p[0])


def chromium_sends(name, action=None):
    """Loads the page from the local server in Chromium, submits its form as
    it stands and returns (path, body) of what Chromium sent."""
    with open(os.path.join(args.source, name), "rb") as f:
        Capture.page = f.read()
    Capture.requests.clear()
    driver.get("http://127.0.0.1:%d/page/%s" % (port, os.path.basename(name)))
    if action:
        js("document.forms[0].action = arguments[0];", action)
    driver.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
    for _ in range(200):
        if Capture.requests:
            break
        time.sleep(0.05)
    check(bool(Capture.requests), "%s: Chromium sent the form" % name)
    return Capture.requests[0][1], Capture.requests[0][2] if Capture.requests else b""


def handset_sends(link):
    """The request the preview shows after following the submit link."""
    for _ in range(30):
        if click_link(link):
            break
        key(Keys.ARROW_DOWN)
    return text_of("request-line"), text_of("request-body").encode("ascii", "replace")


def questionnaire_as_is():
    """The questionnaire played with its values as the page gives them: the
    text area keeps 特になし after Enter on it, and the body equals
    Chromium's."""
    _, chromium = chromium_sends("examples/questionnaire.html", "http://127.0.0.1:%d/enq.cgi" % port)
    load(preview("examples/questionnaire.html"))
    for _ in range(30):
        if click_link("特になし"):
            break
        key(Keys.ARROW_DOWN)
    entry = driver.find_elements(By.ID, "entry")
    check(bool(entry) and entry[0].get_attribute("value") == "特になし",
          "questionnaire: the text area's entry opens with 特になし (%r)" % (entry[0].get_attribute("value") if entry else None))
    key(Keys.ENTER)
    check("特になし" in flat(), "questionnaire: 特になし kept after Enter (%r)" % screen())
    line, body = handset_sends("送信")
    check(line == "POST http://enq.example.jp/enq.cgi", "questionnaire: %r" % line)
    check(pairs(body) == pairs(chromium), "questionnaire: the body %r equals Chromium's %r" % (body, chromium))
    finish("questionnaire-as-is")


def login_form():
    """A login form: the password masked on the screen and in its entry,
    the POST to the action with its &amp; decoded, the body as Chromium's."""
    path, chromium = chromium_sends("preview/pages/login.html")
    load(preview("preview/pages/login.html"))
    check("pw12" not in flat() and "[****]" in flat(), "login: the password is masked on the screen (%r)" % screen())
    check(click_link("****"), "login: the password field opened")
    entry = driver.find_elements(By.ID, "entry")
    check(bool(entry) and entry[0].get_attribute("type") == "password", "login: the password entry is masked")
    key(Keys.ENTER)
    line, body = handset_sends("次へ")
    check(line == "POST login?m=pc&a=do_login" and path == "/page/login?m=pc&a=do_login",
          "login: the handset posts to %r, Chromium to %r" % (line, path))
    check(pairs(body) == pairs(chromium), "login: the body %r equals Chromium's %r" % (body, chromium))
    finish("login")


def shop_links():
    """The OpenPNE-style link ./?m=ktai&amp;a=page_new requests what a
    browser requests."""
    load(preview("preview/pages/shop.html"))
    key("1")
    check(text_of("request-line") == "GET ./?m=ktai&a=page_new", "shop: access key 1 (%r)" % text_of("request-line"))
    finish("shop-links")


def readme_screenshots():
    """doc/preview.md's screenshots (doc/preview-*.png are copies): the
    workbench on the shop page, a form being filled, and the shop's chain
    with its largest item marked."""
    driver.set_window_size(1280, 1180)
    try:
        load(preview("preview/pages/shop.html", "--base-url=http://shop.example.jp/m/index.html"))
        for _ in range(3):
            key(Keys.ARROW_DOWN)
        driver.save_screenshot(os.path.join(args.out, "preview-workbench.png"))
        finish("readme-workbench")
        load(preview("preview/pages/login.html", "--base-url=http://m.example.jp/member/"))
        check(click_link("山田"), "readme: the name field opened")
        entry = driver.find_element(By.ID, "entry")
        entry.send_keys(Keys.CONTROL, "a")
        entry.send_keys("山田太郎")
        key(Keys.ENTER)
        key(Keys.ARROW_DOWN)
        check("山田太郎" in flat(), "readme: the name is on the form (%r)" % screen())
        driver.save_screenshot(os.path.join(args.out, "preview-form.png"))
        finish("readme-form")
        # A chain: the shop's part 1, its form's bytes marked.
        load(preview("preview/pages/shop.html", "--split", "--base-url=http://shop.example.jp/m/index.html"))
        driver.find_element(By.ID, "largest-1").click()
        check(js("return document.querySelectorAll('#deck-pane mark.sizebytes').length;") > 0, "readme: the form's bytes marked")
        driver.save_screenshot(os.path.join(args.out, "preview-chain.png"))
        finish("readme-chain")
    finally:
        driver.set_window_size(1000, 760)


def form_screenshot():
    """A form being filled: the typed name is on the form after Enter."""
    load(preview("preview/pages/login.html", "--base-url=http://m.example.jp/member/"))
    check(click_link("山田"), "form screenshot: the name field opened")
    entry = driver.find_element(By.ID, "entry")
    entry.send_keys(Keys.CONTROL, "a")
    entry.send_keys("山田太郎")
    driver.save_screenshot(os.path.join(args.out, "form.png"))
    key(Keys.ENTER)
    check("山田太郎" in flat(), "form screenshot: the name typed (%r)" % screen())
    finish("form")


# Pages whose decks hold something the player refuses, with the notice
# (none now: the converter ends an open link where the next one starts).
EXPECTED_NOTICES = {}


def every_page():
    """Every test page and example, in both pictograph modes: the preview
    plays it without notice or script error, and every icon is drawn."""
    pages = sorted(glob.glob(os.path.join(args.source, "tests/pages/*.html")))
    pages = [p for p in pages if os.path.exists(p[:-5] + ".hdml")]
    pages += sorted(glob.glob(os.path.join(args.source, "examples/*.html")))
    for page in pages:
        rel = os.path.relpath(page, args.source)
        for mode in ("--pictographs=text", "--pictographs=icons"):
            load(preview(rel, mode))
            name = "%s %s" % (rel, mode)
            state = driver.execute_script(
                "var p = window.tarnwickPreview; return p ? {cards: p.deck.cards.length,"
                " rows: document.querySelectorAll('#screen .row').length} : null;")
            check(state is not None and state["cards"] > 0, "%s: the player ran" % name)
            deck = subprocess.run([args.tarnwick, mode, page], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, timeout=30).stdout
            parsed = driver.execute_script(
                "var n = 0; function walk(items) { items.forEach(function (it) {"
                " if (it.k === 'img' && 'ICON' in it.opts) n++; if (it.body) walk(it.body); }); }"
                "window.tarnwickPreview.deck.cards.forEach(function (c) { walk(c.body);"
                " c.ces.forEach(function (ce) { walk(ce.body); }); }); return n;")
            check(parsed == deck.upper().count(b"<IMG ICON="), "%s: every icon of the deck is read" % name)
            check(text_of("cards") != "", "%s: the card list is drawn" % name)
            errors = [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]
            check(not errors, "%s: no script error (%s)" % (name, errors))
            expected = EXPECTED_NOTICES.get(os.path.basename(page), "")
            check(text_of("notices") == expected, "%s: notices %r, expected %r" % (name, text_of("notices"), expected))
            if mode.endswith("text"):
                shot = os.path.join(args.out, "pages", os.path.basename(page)[:-5] + ".png")
                os.makedirs(os.path.dirname(shot), exist_ok=True)
                driver.save_screenshot(shot)


server, port = start_server()
try:
    for name, fn in (("sample", sample), ("news", news), ("questionnaire", questionnaire),
                     ("search", search), ("icons", icons), ("forms", forms),
                     ("refused", refused), ("layout", layout), ("typed", typed), ("long card", long_card), ("screen", screen_option),
                     ("width", width_with_notices), ("cut rows", cut_rows), ("titles", titles), ("keys", keys_and_labels), ("requests", requests_kept),
                     ("workbench", workbench), ("chain", chain), ("images", images), ("twin", twin_workbench), ("no deck", no_deck), ("mended deck", mended_deck),
                     ("questionnaire as is", questionnaire_as_is), ("login", login_form), ("shop links", shop_links),
                     ("form screenshot", form_screenshot), ("readme screenshots", readme_screenshots), ("every page", every_page)):
        run(name, fn)
finally:
    driver.quit()
    server.shutdown()
    server.server_close()
    shutil.rmtree(profile, ignore_errors=True)

print("%d passed, %d failed" % (passed, len(failures)))
sys.exit(1 if failures else 0)
