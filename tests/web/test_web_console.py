#!/usr/bin/python3
"""The monitor's web console in a real browser, end to end.

One monitor, over TLS with a password, watches six receivers: four
simulators (one of them playing a repeated dead-air fault, two broadcasting
radio text that is markup) and a receiver nothing answers for. Headless
Chromium opens each page and the tests compare what it shows with what the
monitor's /metrics says, follow an alarm from raised to cleared, and check
that text from the air or from the store stays text; plain requests check
that nothing is served without the password. Screenshots of every page land
in $VANTOR_TEST_OUTPUT/web for people to look at.
"""

import json
import os
import re
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webrig  # noqa: E402
from webrig import wait_for  # noqa: E402

BENIGN_RT = "Morning show: news, weather & music"
IMG_RT = '<img src=x onerror="window.__pwned=1">'
SCRIPT_RT = "<script>window.__pwned=2</script>"
MARKUP_NAME = "Pier <img src=x onerror=window.__pwned=3>"
MARKUP_GROUP = "South & <b>Coast</b>"

# Device ID -> (name, group, what it is); the store hands out IDs in file order.
RIDGE, HARBOUR, PIER, SUMMIT, BEACON, NOWHERE = 1, 2, 3, 4, 5, 6
NAMES = {RIDGE: "Ridge", HARBOUR: "Harbour", PIER: MARKUP_NAME, SUMMIT: "Summit", BEACON: "Beacon",
         NOWHERE: "Nowhere"}
GROUPS = {RIDGE: "North", HARBOUR: "North", PIER: MARKUP_GROUP, SUMMIT: MARKUP_GROUP, BEACON: "North",
          NOWHERE: MARKUP_GROUP}
RADIO_TEXT = {RIDGE: BENIGN_RT, HARBOUR: BENIGN_RT, PIER: IMG_RT, SUMMIT: SCRIPT_RT, BEACON: BENIGN_RT}
UP = [RIDGE, HARBOUR, PIER, SUMMIT, BEACON]
MAP_SIZE = (480, 320)

rig = None
browser = None


def hex_text(text):
    return text.encode("ascii").hex()


def setUpModule():
    global rig, browser
    rig = webrig.Rig()
    try:
        d = rig.dir
        # Ridge fades to a level of its own and Harbour sends a PI of its own
        # from the start, so a row showing another receiver's values shows.
        with open(os.path.join(d, "a.scenario"), "w") as f:
            f.write("0s 1 rf fade 45dBuV\n0s 2 pi 0x5A02\n")
        # Dead air for 6 s in every 15: an alarm comes and goes whenever a test looks.
        with open(os.path.join(d, "beacon.scenario"), "w") as f:
            f.write("3s 1 audio silence for 6s\nrepeat 15s\n")
        with open(os.path.join(d, "alarms.ini"), "w") as f:
            f.write("[Alarms]\naudio_silence_raise_s=1\naudio_silence_clear_s=1\n")
        a = rig.simulator(2, ["--radio-text-hex", hex_text(BENIGN_RT), "--scenario",
                              os.path.join(d, "a.scenario")], "sim-a")
        b = rig.simulator(1, ["--radio-text-hex", hex_text(IMG_RT)], "sim-b")
        c = rig.simulator(1, ["--radio-text-hex", hex_text(SCRIPT_RT)], "sim-c")
        e = rig.simulator(1, ["--radio-text-hex", hex_text(BENIGN_RT), "--scenario",
                              os.path.join(d, "beacon.scenario")], "sim-beacon")
        # A port nothing answers on: bound without listening, and kept so
        # until the end, so no program started meanwhile is handed it.
        refused = socket.socket()
        rig.keep(refused)
        refused.bind(("127.0.0.1", 0))
        closed = refused.getsockname()[1]
        ports = {RIDGE: a[0], HARBOUR: a[1], PIER: b[0], SUMMIT: c[0], BEACON: e[0], NOWHERE: closed}
        gid = {"North": 1, MARKUP_GROUP: 2}
        devices = []
        for rid in sorted(NAMES):
            devices.append({"Config": {
                "GID": gid[GROUPS[rid]], "Name": NAMES[rid], "Password": "0000", "TCPEnabled": True,
                "TCPDefault": True, "TCPIP": "127.0.0.1", "TCPPort": ports[rid], "RefreshRateB": 1,
                "RefreshRateS": 1, "MapX": 60 + 70 * rid, "MapY": 40 + 40 * rid}})
        conf = rig.store([{"ID": 1, "Name": "North"}, {"ID": 2, "Name": MARKUP_GROUP}], devices,
                         webrig.bmp(*MAP_SIZE))
        rig.start_monitor(conf, ["--alarms-ini", os.path.join(d, "alarms.ini")])

        def all_up():
            m = rig.metrics()
            return all(webrig.sample(m, "vantor_receiver_up", rid) == 1 for rid in UP)

        wait_for(all_up, "every simulated receiver up")
        browser = rig.browser()
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():
    global rig, browser
    if browser is not None:
        browser.close()
        browser = None
    if rig is not None:
        rig.close()
        rig = None


def decimals(text):
    m = re.search(r"-?\d+(?:\.(\d+))?", text)
    return None if m is None else len(m.group(1) or "")


def shown_number(text):
    m = re.search(r"-?\d+(?:\.\d+)?", text.replace("\u2212", "-"))
    return None if m is None else float(m.group(0))


class Checks:
    """Assertions shared by the page tests."""

    def assertClean(self, what):
        """Nothing the page was given ran or became an element, and the policy was never violated."""
        b = browser
        self.assertIsNone(b.js("return window.__pwned === undefined ? null : window.__pwned;"), what)
        self.assertEqual(b.js("return window.__injected || [];"), [], what)
        smuggled = b.js("return Array.from(document.querySelectorAll('img,script'))"
                        ".map(e => e.outerHTML).filter(h => /__pwned|onerror/.test(h));")
        self.assertEqual(smuggled, [], what)
        self.assertEqual(b.csp_problems(), [], what)

    def assertShownAs(self, cell, expected, tolerance, what):
        """A numeric cell: data-value within tolerance of expected (a (low, high) range
        or None for absent) and its text the same number as shown."""
        value, text = cell["value"], cell["text"]
        if expected is None:
            self.assertEqual(value, "", what)
            self.assertEqual(text, "\u2014", what)
            return
        self.assertTrue(value, "%s: no data-value (text %r)" % (what, text))
        v = float(value)
        low, high = expected
        self.assertTrue(low - tolerance <= v <= high + tolerance,
                        "%s: %s shown, /metrics said %s to %s" % (what, v, low, high))
        n = shown_number(text)
        self.assertIsNotNone(n, "%s: text %r" % (what, text))
        self.assertLessEqual(abs(n - v), 0.5 * 10 ** -decimals(text) + 1e-9,
                             "%s: text %r, data-value %r" % (what, text, value))


ROWS_JS = """
return Array.from(document.querySelectorAll('#fleet-table tr[data-id]')).map(function (tr) {
  var row = {id: tr.getAttribute('data-id'), cells: {}};
  tr.querySelectorAll('td[data-col]').forEach(function (td) {
    var a = td.querySelector('a');
    row.cells[td.getAttribute('data-col')] = {
      text: td.textContent.trim(), value: td.getAttribute('data-value'),
      severity: td.getAttribute('data-severity') || '', state: td.getAttribute('data-state') || '',
      href: a ? a.getAttribute('href') : null};
  });
  return row;
});
"""


def bracket(m1, m2, name, rid, scale=1.0, **labels):
    a, b = webrig.sample(m1, name, rid, **labels), webrig.sample(m2, name, rid, **labels)
    if a is None or b is None:
        return None
    return (min(a, b) * scale, max(a, b) * scale)


def info(m, rid):
    for n, labels, _ in m:
        if n == "vantor_receiver_info" and labels.get("id") == str(rid):
            return labels
    return {}


class FleetPage(Checks, unittest.TestCase):
    def test_rows_show_what_metrics_says(self):
        browser.open("/")

        def rows_match():
            m1 = rig.metrics()
            rows = {r["id"]: r["cells"] for r in browser.js(ROWS_JS)}
            m2 = rig.metrics()
            for rid, name in NAMES.items():
                cells = rows.get(str(rid))
                self.assertIsNotNone(cells, "row %d missing; rows: %s" % (rid, sorted(rows)))
                self.assertEqual(cells["name"]["text"], name)
                self.assertEqual(cells["name"]["href"], "/receiver?id=%d" % rid)
                self.assertEqual(cells["group"]["text"], GROUPS[rid])
                if rid == NOWHERE:
                    for col in ("freq", "rf", "dev", "pilot", "mpx"):
                        self.assertShownAs(cells[col], None, 0, "%s of the silent receiver" % col)
                    self.assertNotEqual(cells["link"]["text"].lower(), "receiving")
                    continue
                self.assertShownAs(cells["freq"], bracket(m1, m2, "vantor_tuned_frequency_hertz", rid, 1e-6),
                                   0.0005, "frequency of %d" % rid)
                self.assertShownAs(cells["rf"], bracket(m1, m2, "vantor_rf_level_dbuv", rid), 1.0,
                                   "RF of %d" % rid)
                self.assertShownAs(cells["pilot"], bracket(m1, m2, "vantor_pilot_injection_hertz", rid, 1e-3),
                                   0.1, "pilot of %d" % rid)
                i1, i2 = info(m1, rid), info(m2, rid)
                self.assertIn(cells["ps"]["text"], {i1.get("ps", "").strip(), i2.get("ps", "").strip()})
                self.assertIn(cells["pi"]["text"], {i1.get("pi"), i2.get("pi")})
            return True

        wait_for(rows_match, "the fleet table to agree with /metrics")
        self.assertEqual(browser.text("#row-count"), str(len(NAMES)))
        self.assertEqual(info(rig.metrics(), HARBOUR).get("pi"), "5A02")
        browser.screenshot("fleet.png")
        self.assertClean("fleet page")

    def test_phone_size(self):
        browser.driver.set_window_size(390, 844)
        try:
            browser.open("/")
            wait_for(lambda: browser.js("return document.querySelectorAll('#fleet-table tr[data-id]').length;")
                     == len(NAMES), "the rows at phone size")
            # The page fits the phone's width; a wide table scrolls inside its own container.
            self.assertLessEqual(browser.js("return document.documentElement.scrollWidth;"), 390 + 1)
            browser.screenshot("fleet-phone.png")
            self.assertClean("fleet page at phone size")
        finally:
            browser.driver.set_window_size(1280, 900)


class Alarms(Checks, unittest.TestCase):
    def test_dead_air_is_shown_and_clears(self):
        name = NAMES[BEACON]
        browser.open("/")

        def alarm_cell():
            for r in browser.js(ROWS_JS):
                if r["id"] == str(BEACON):
                    return r["cells"]["alarm"]
            return None

        cell = wait_for(lambda: (c := alarm_cell()) and c["severity"] == "alarm" and c,
                        "Beacon's alarm on the fleet page")
        self.assertEqual(cell["state"], "active")
        self.assertTrue(cell["text"], "the alarm cell says something")
        wait_for(lambda: (c := alarm_cell()) is not None and c["severity"] == "", "Beacon's alarm to clear")

        browser.open("/alarms")
        announced = []

        def active_row():
            text = browser.text("#announcer") or ""
            if name in text:
                announced.append(text)
            return browser.js("var r = document.querySelector('#active-alarms tr[data-id=\"%d\"]');"
                              "return r ? r.getAttribute('data-kind') : null;" % BEACON)

        self.assertEqual(wait_for(active_row, "Beacon in the active alarms"), "audio_silence")
        # Opened while the alarm was up, the page announces the next one.
        wait_for(lambda: active_row() and announced, "the announcer to name %s" % name)
        browser.screenshot("alarms.png")
        wait_for(lambda: active_row() is None, "Beacon's alarm to leave the active alarms")
        log = browser.js("return Array.from(document.querySelectorAll('#event-log tr'))"
                         ".map(r => r.textContent);")
        self.assertTrue([t for t in log if name in t], "no event of %s in the log: %s" % (name, log))
        self.assertTrue(browser.js("return document.querySelector('a#csv-download').getAttribute('href');")
                        .startswith("/api/alarms.csv"))
        self.assertClean("alarms page")


# The meters compared with /metrics: series, scale to the page's unit, how far
# the page may be from the range the scrapes saw, and whether the reading
# swings from frame to frame (programme material) or holds still.
METERS = {
    "rf": ("vantor_rf_level_dbuv", {}, 1.0, 1.0),
    "multipath": ("vantor_multipath_ratio", {}, 100.0, 3.0),
    "dev": ("vantor_mpx_deviation_hertz", {}, 1e-3, 2.0),
    "devPos": ("vantor_mpx_deviation_positive_hertz", {}, 1e-3, 2.0),
    "devNeg": ("vantor_mpx_deviation_negative_hertz", {}, 1e-3, 2.0),
    "pilot": ("vantor_pilot_injection_hertz", {}, 1e-3, 0.1),
    "sca": ("vantor_sca_injection_hertz", {}, 1e-3, 0.1),
    "left": ("vantor_audio_level_db", {"channel": "left"}, 1.0, 3.0),
    "right": ("vantor_audio_level_db", {"channel": "right"}, 1.0, 3.0),
    "sum": ("vantor_audio_level_db", {"channel": "l_plus_r"}, 1.0, 3.0),
    "diff": ("vantor_audio_level_db", {"channel": "l_minus_r"}, 1.0, 3.0),
    "mpx": ("vantor_mpx_power_dbr", {}, 1.0, 0.5),
}

METERS_JS = """
var out = {};
document.querySelectorAll('[data-meter]').forEach(function (e) {
  out[e.getAttribute('data-meter')] = e.getAttribute('data-value');
});
return out;
"""

RDS_JS = """
var out = {};
document.querySelectorAll('[data-rds]').forEach(function (e) { out[e.getAttribute('data-rds')] = e.textContent; });
return out;
"""


class ReceiverPage(Checks, unittest.TestCase):
    def test_meters_and_rds_match_the_station(self):
        browser.open("/receiver?id=%d" % RIDGE)
        self.assertEqual(browser.text("#receiver-name"), NAMES[RIDGE])
        window = []  # the scrapes of the last seconds: the swinging readings' range

        def meters_match():
            window.append(rig.metrics())
            del window[:-12]
            shown = browser.js(METERS_JS)
            window.append(rig.metrics())
            for meter, (series, labels, scale, tol) in METERS.items():
                self.assertIn(meter, shown)
                self.assertTrue(shown[meter], "meter %s shows nothing" % meter)
                seen = [webrig.sample(m, series, RIDGE, **labels) for m in window]
                seen = [abs(v) * scale for v in seen if v is not None]
                v = abs(float(shown[meter]))
                self.assertTrue(seen and min(seen) - tol <= v <= max(seen) + tol,
                                "%s: %s shown, /metrics said %s" % (meter, v, seen))
            return True

        wait_for(meters_match, "the meters to agree with /metrics", interval=0.25)
        m = rig.metrics()
        rds = wait_for(lambda: (r := browser.js(RDS_JS)).get("rt") == BENIGN_RT and r,
                       "the radio text as the station sends it")
        self.assertEqual(rds["ps"].strip(), info(m, RIDGE)["ps"].strip())
        self.assertEqual(rds["pi"].strip(), info(m, RIDGE)["pi"])
        for chart in ("#history-chart", "#distribution-chart"):
            self.assertTrue(browser.js("var c = document.querySelector(arguments[0]);"
                                       "return c && c.getAttribute('aria-label');", chart), chart)
        browser.screenshot("receiver.png")
        self.assertClean("receiver page")

    def test_unknown_receiver_is_no_page_of_data(self):
        status, _, _ = rig.request("/api/receiver?id=999")
        self.assertEqual(status, 404)

    def test_reports_panels_say_a_monitor_without_logs_makes_none(self):
        # This monitor writes no logs (--log-interval 0), so it keeps no day
        # statistics: the panels say so and offer no link to follow.
        for path in ("/receiver?id=%d" % RIDGE, "/"):
            browser.open(path)
            note = wait_for(lambda: browser.js("var e = document.getElementById('reports-empty');"
                                               "return e && !e.hidden && e.textContent;"),
                            "%s: the reports' note" % path)
            self.assertIn("keeps no statistics", note)
            self.assertTrue(browser.js("return document.getElementById('reports-today').hidden"
                                       " && document.getElementById('reports-table').hidden;"), path)
            self.assertClean(path)
        status, _, _ = rig.request("/api/report.pdf?id=%d&period=today" % RIDGE)
        self.assertEqual(status, 404)


class MarkupFromTheAir(Checks, unittest.TestCase):
    def test_radio_text_is_shown_as_text_and_runs_nothing(self):
        for rid in (PIER, SUMMIT):
            browser.open("/receiver?id=%d" % rid)
            wait_for(lambda: browser.js(RDS_JS).get("rt") == RADIO_TEXT[rid],
                     "receiver %d's radio text as text" % rid)
            self.assertEqual(browser.text("#receiver-name"), NAMES[rid])
            self.assertClean("receiver %d" % rid)

    def test_store_names_are_shown_as_text_everywhere(self):
        browser.open("/")
        wait_for(lambda: [r for r in browser.js(ROWS_JS)
                          if r["id"] == str(PIER) and r["cells"]["name"]["text"] == MARKUP_NAME
                          and r["cells"]["group"]["text"] == MARKUP_GROUP], "the markup names as text")
        self.assertClean("fleet page")
        browser.open("/map")
        label = wait_for(lambda: browser.js(
            "var m = document.querySelector('button.marker[data-id=\"%d\"]');"
            "return m && m.getAttribute('aria-label');" % PIER), "Pier's marker")
        self.assertIn(MARKUP_NAME, label)
        self.assertClean("map page")


class MapPage(Checks, unittest.TestCase):
    def test_markers_on_the_picture_open_their_receiver(self):
        browser.open("/map")
        size = wait_for(lambda: browser.js("var i = document.querySelector('img#map-image');"
                                           "return i && i.complete && i.naturalWidth > 0 &&"
                                           " [i.naturalWidth, i.naturalHeight];"), "the map picture")
        self.assertEqual(tuple(size), MAP_SIZE)
        states = wait_for(lambda: (s := browser.js(
            "var o = {}; document.querySelectorAll('button.marker[data-id]').forEach(function (m) {"
            " o[m.getAttribute('data-id')] = m.getAttribute('data-state'); }); return o;"))
            and s.get(str(RIDGE)) == "receiving" and len(s) == len(NAMES) and s, "a marker per receiver")
        self.assertNotEqual(states[str(NOWHERE)], "receiving")
        browser.screenshot("map.png")
        self.assertClean("map page")
        browser.driver.find_element("css selector", 'button.marker[data-id="%d"]' % HARBOUR).click()
        wait_for(lambda: browser.driver.current_url.endswith("/receiver?id=%d" % HARBOUR), "the receiver page")
        wait_for(lambda: browser.text("#receiver-name") == NAMES[HARBOUR], "Harbour's page")


PAGES = ["/", "/map", "/receiver?id=1", "/alarms"]
API = ["/api/fleet", "/api/receiver?id=1", "/api/history?id=1", "/api/distribution?id=1", "/api/alarms",
       "/api/alarms.csv", "/api/map", "/api/map.bmp", "/metrics"]


class Access(unittest.TestCase):
    """Plain requests, as any program on the network makes them."""

    def assets(self):
        found = set()
        for page in PAGES:
            _, _, body = rig.request(page)
            found.update(re.findall(r'(?:src|href)="(/assets/[^"?#]+)', body.decode()))
        return sorted(found)

    def test_nothing_without_the_password(self):
        assets = self.assets()
        self.assertTrue(assets, "the pages load no assets")
        wrong = {"Authorization": webrig.Rig.auth_header(webrig.USER, "wrong")}
        live = ["/api/live?page=fleet", "/api/live?page=receiver&id=1"]
        # Without a password everything; a wrong one on a few paths only (the
        # endpoint answers a client that keeps failing with 429 for a while).
        tries = [(p, {}) for p in PAGES + assets + API + live] + [(p, wrong) for p in ("/", "/api/fleet", live[0])]
        for path, headers in tries:
            with self.subTest(path=path, password=bool(headers)):
                status, h, body = rig.request(path, auth=False, headers=headers)
                self.assertEqual(status, 401)
                self.assertEqual(body, b"Unauthorized\n")
                self.assertIn("www-authenticate", h)
                self.assertEqual(h.get("content-security-policy"), webrig.CSP)
        status, _, body = rig.request("/api/view", auth=False, method="POST", body={"channel": "x", "ids": [1]})
        self.assertEqual((status, body), (401, b"Unauthorized\n"))

    def test_everything_with_the_password(self):
        for path in PAGES:
            with self.subTest(path=path):
                status, h, body = rig.request(path)
                self.assertEqual(status, 200)
                self.assertTrue(h.get("content-type", "").startswith("text/html"), h)
                self.assertEqual(h.get("content-security-policy"), webrig.CSP)
                html = body.decode()
                # What the policy would refuse is not in the pages at all.
                self.assertNotRegex(html, r"<script(?![^>]*\ssrc=)[^>]*>")
                self.assertNotRegex(html, r"\sstyle=")
                self.assertNotRegex(html, r"\son[a-z]+=")
        for asset in self.assets():
            with self.subTest(asset=asset):
                status, h, _ = rig.request(asset)
                self.assertEqual(status, 200)
                self.assertEqual(h.get("content-security-policy"), webrig.CSP)
                if asset.endswith(".js"):
                    self.assertTrue(h.get("content-type", "").startswith("text/javascript"), h)
                if asset.endswith(".css"):
                    self.assertTrue(h.get("content-type", "").startswith("text/css"), h)
        for path in API:
            with self.subTest(path=path):
                status, h, body = rig.request(path)
                self.assertEqual(status, 200)
                self.assertTrue(body)
                self.assertEqual(h.get("content-security-policy"), webrig.CSP)
                if path.startswith("/api/alarms.csv"):
                    self.assertTrue(h.get("content-disposition", "").startswith("attachment"), h)
        self.assertEqual(rig.request("/no-such-page")[0], 404)

    def test_live_channel_and_view(self):
        c = rig.connection()
        try:
            c.request("GET", "/api/live?page=fleet", headers={"Authorization": webrig.Rig.auth_header()})
            r = c.getresponse()
            self.assertEqual(r.status, 200)
            self.assertTrue(r.getheader("Content-Type", "").startswith("text/event-stream"))
            self.assertEqual(r.getheader("Content-Security-Policy"), webrig.CSP)
            event, data = None, None
            while data is None:
                line = r.fp.readline().decode().strip()
                if line.startswith("event:"):
                    event = line[6:].strip()
                elif line.startswith("data:"):
                    data = line[5:].strip()
            self.assertEqual(event, "hello")
            channel = json.loads(data)["channel"]
            self.assertTrue(channel)
            status, _, _ = rig.request("/api/view", method="POST", body={"channel": channel, "ids": [RIDGE]})
            self.assertEqual(status, 204)
        finally:
            c.close()


if __name__ == "__main__":
    webrig.main_or_skip(unittest.main)
