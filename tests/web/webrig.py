"""The web console's test rig: simulated receivers, a device store, the real
vantor-monitor serving its console over TLS with a password, requests made as
a browser or a stranger makes them, and headless Chromium driven by Selenium.

Everything lives in one temporary folder and every child program is killed
when the rig closes, however the tests end. Nothing waits for a guessed time:
each wait polls for the condition it needs, up to a generous deadline
(VANTOR_WEB_TEST_WAIT seconds, default 90).
"""

import base64
import crypt
import ctypes
import hashlib
import http.client
import json
import os
import re
import selectors
import shutil
import signal
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import warnings

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
WAIT_S = float(os.environ.get("VANTOR_WEB_TEST_WAIT", "90"))
USER = "operator"
PASSWORD = "console-pass"

# The security headers every answer of the endpoint carries (HttpAnswer.cpp).
CSP = ("default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
       "connect-src 'self'; font-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'")

# Run in every page before its own scripts: records Content-Security-Policy
# violations and any element a station's text could have smuggled in (an img
# or script carrying the marker), even one that is removed again at once.
PAGE_WATCH = r"""
window.__cspViolations = [];
window.__injected = [];
document.addEventListener('securitypolicyviolation', function (e) {
  window.__cspViolations.push(e.violatedDirective + ' ' + e.blockedURI + ' ' + (e.sample || ''));
});
new MutationObserver(function (records) {
  records.forEach(function (r) {
    r.addedNodes.forEach(function (n) {
      if (n.nodeType !== 1) return;
      var all = [n].concat(Array.prototype.slice.call(n.querySelectorAll('img,script')));
      all.forEach(function (el) {
        var tag = el.tagName.toLowerCase();
        if ((tag === 'img' || tag === 'script') && /__pwned/.test(el.outerHTML)) {
          window.__injected.push(el.outerHTML);
        }
      });
    });
  });
}).observe(document, {childList: true, subtree: true});
"""


def _die_with_parent():
    """A child of the rig is killed with it, even when the test itself is killed (a time-out)."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def bin_dir():
    env = os.environ.get("VANTOR_BIN_DIR")
    if env:
        return env
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "bin")


def output_dir(sub="web"):
    """Where pictures for people to look at go: $VANTOR_TEST_OUTPUT/web, else ./web."""
    base = os.environ.get("VANTOR_TEST_OUTPUT") or os.getcwd()
    path = os.path.join(base, sub)
    os.makedirs(path, exist_ok=True)
    return path


def wait_for(check, what, timeout=None, interval=0.1):
    """Polls check() until it returns something true, which is returned;
    fails naming what, with check's last answer, after the deadline."""
    end = time.monotonic() + (WAIT_S if timeout is None else timeout)
    last = None
    while True:
        try:
            last = check()
        except Exception as e:  # a page being rebuilt, a connection refused: try again
            last = e
        if last and not isinstance(last, Exception):
            return last
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for %s (last: %r)" % (what, last))
        time.sleep(interval)


def bcrypt_hash(password):
    """A bcrypt hash at cost 4, the lowest: quick to check."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        return crypt.crypt(password, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=16))


def bmp(width, height):
    """A 24-bit BMP picture: a gradient with a grid, something to see behind the markers."""
    row = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height):
        line = bytearray()
        for x in range(width):
            grid = x % 50 == 0 or y % 50 == 0
            b, g, r = (90, 90, 90) if grid else (200 - y * 80 // height, 210, 160 + x * 60 // width)
            line += bytes((b, g, r))
        pixels += line + bytes(row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


def parse_metrics(page):
    """The sample lines of a metrics page: (name, labels, value) each."""
    out = []
    for line in page.splitlines():
        if not line or line.startswith("#"):
            continue
        m = re.match(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$', line)
        if not m:
            continue
        labels = dict(re.findall(r'(\w+)="((?:[^"\\]|\\.)*)"', m.group(2) or ""))
        out.append((m.group(1), labels, float(m.group(3))))
    return out


def sample(samples, name, rid, **labels):
    """The value of series name for receiver rid (and further labels), or None."""
    for n, l, v in samples:
        if n == name and l.get("id") == str(rid) and all(l.get(k) == x for k, x in labels.items()):
            return v
    return None


class Rig:
    """One temporary folder, its child programs, and the monitor's address."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="vantor-web-")
        self.children = []
        self.port = 0
        self.scheme = "https"
        self.monitor = None
        self._logs = []
        self._kept = []

    def keep(self, thing):
        """Something to close with the rig (a socket holding a port)."""
        self._kept.append(thing)
        return thing

    # --- child programs -------------------------------------------------

    def _spawn(self, args, name, stdout=subprocess.DEVNULL, env=None):
        log = open(os.path.join(self.dir, name + ".log"), "wb")
        self._logs.append(log)
        p = subprocess.Popen(args, stdout=stdout, stderr=log, env=env, preexec_fn=_die_with_parent)
        self.children.append(p)
        return p

    def log(self, name):
        try:
            with open(os.path.join(self.dir, name + ".log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def close(self):
        for p in reversed(self.children):
            if p.poll() is None:
                p.kill()
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass
        self.children = []
        for f in self._logs + self._kept:
            f.close()
        if os.environ.get("VANTOR_WEB_KEEP") != "1":
            shutil.rmtree(self.dir, ignore_errors=True)

    def simulator(self, count, extra=(), name="sim"):
        """vantor-sim serving count receivers on free loopback ports; their ports."""
        args = [os.path.join(bin_dir(), "vantor-sim")] + list(extra)
        for _ in range(count):
            args += ["--listen", "127.0.0.1:0"]
        p = self._spawn(args, name, stdout=subprocess.PIPE)
        ports = []
        sel = selectors.DefaultSelector()
        sel.register(p.stdout, selectors.EVENT_READ)
        buf = b""
        end = time.monotonic() + WAIT_S
        while len(ports) < count:
            if time.monotonic() > end or p.poll() is not None:
                raise AssertionError("vantor-sim did not start %d receivers: %s" % (count, self.log(name)))
            if sel.select(timeout=0.5):
                chunk = os.read(p.stdout.fileno(), 65536)
                buf += chunk
                *lines, buf = buf.split(b"\n")
                for line in lines:
                    if line.startswith(b"listening: "):
                        ports.append(int(line.rsplit(b":", 1)[1]))
        sel.close()
        # Nothing more is read from it: its output goes nowhere from now on.
        p.stdout.close()
        return ports

    def store(self, groups, devices, map_picture=None):
        """A device store in a fresh conf folder, made with vantor-store import."""
        conf = os.path.join(self.dir, "conf")
        os.makedirs(conf, exist_ok=True)
        src = os.path.join(self.dir, "store.json")
        with open(src, "w") as f:
            json.dump({"groups": groups, "devices": devices}, f)
        args = [os.path.join(bin_dir(), "vantor-store"), "import"]
        if map_picture is not None:
            picture = os.path.join(self.dir, "map.bmp")
            with open(picture, "wb") as f:
                f.write(map_picture)
            args += ["--map", picture]
        r = subprocess.run(args + [src, conf], capture_output=True)
        if r.returncode != 0:
            raise AssertionError("vantor-store import failed: %s" % r.stderr.decode())
        return conf

    def tls(self):
        """A CA and a server certificate for localhost and 127.0.0.1, by the openssl command line."""
        d = os.path.join(self.dir, "pki")
        os.makedirs(d)

        def openssl(*args):
            r = subprocess.run(["openssl"] + list(args), cwd=d, capture_output=True)
            if r.returncode != 0:
                raise AssertionError("openssl %s: %s" % (" ".join(args), r.stderr.decode()))
            return r.stdout

        key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        openssl("req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=test-ca")
        with open(os.path.join(d, "server.ext"), "w") as f:
            f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
        openssl("req", *key, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost")
        openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", "server.crt", "-days", "2", "-extfile", "server.ext")
        os.chmod(os.path.join(d, "server.key"), 0o600)
        # The server key's SPKI digest: the browser accepts this one key.
        pub = subprocess.run(["openssl", "x509", "-in", "server.crt", "-pubkey", "-noout"], cwd=d,
                             capture_output=True, check=True).stdout
        der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=pub,
                             capture_output=True, check=True).stdout
        self.spki = base64.b64encode(hashlib.sha256(der).digest()).decode()
        self.ca = os.path.join(d, "ca.crt")
        return d

    def start_monitor(self, conf, extra=(), tls=True):
        """The monitor on conf, its endpoint on a free port, over TLS with a password when tls."""
        args = [os.path.join(bin_dir(), "vantor-monitor"), "--conf", conf, "--metrics", "127.0.0.1:0",
                "--log-interval", "0", "--data", os.path.join(self.dir, "data")] + list(extra)
        if tls:
            d = self.tls()
            web = os.path.join(d, "web.yml")
            with open(web, "w") as f:
                f.write("tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                        "basic_auth_users:\n  %s: %s\n" % (USER, bcrypt_hash(PASSWORD)))
            args += ["--web-config", web]
        self.scheme = "https" if tls else "http"
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(self.dir, "xdg"))
        self.monitor = self._spawn(args, "monitor", env=env)

        def logged_port():
            if self.monitor.poll() is not None:
                raise AssertionError("vantor-monitor ended: %s" % self.log("monitor"))
            m = re.search(r"metrics on https?://127\.0\.0\.1:(\d+)/metrics", self.log("monitor"))
            return int(m.group(1)) if m else 0

        self.port = wait_for(logged_port, "the monitor's endpoint")
        return self.port

    # --- requests ---------------------------------------------------------

    def base_url(self):
        return "%s://127.0.0.1:%d" % (self.scheme, self.port)

    def connection(self, timeout=30):
        if self.scheme == "https":
            ctx = ssl.create_default_context(cafile=self.ca)
            return http.client.HTTPSConnection("127.0.0.1", self.port, context=ctx, timeout=timeout)
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    @staticmethod
    def auth_header(user=USER, password=PASSWORD):
        return "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()

    def request(self, path, auth=True, method="GET", body=None, headers=None):
        """(status, headers with lower-case names, body) of one request."""
        h = dict(headers or {})
        if auth:
            h["Authorization"] = self.auth_header()
        if body is not None and not isinstance(body, bytes):
            body = json.dumps(body).encode()
            h.setdefault("Content-Type", "application/json")
        c = self.connection()
        try:
            c.request(method, path, body=body, headers=h)
            r = c.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            c.close()

    def json(self, path):
        status, _, body = self.request(path)
        if status != 200:
            raise AssertionError("%s answered %d: %r" % (path, status, body[:200]))
        return json.loads(body)

    def first_events(self, path, auth=True, count=1, timeout=30):
        """(status, headers, the first count events as (name, data) or the body) of a live channel."""
        c = self.connection(timeout=timeout)
        try:
            c.request("GET", path, headers={"Authorization": self.auth_header()} if auth else {})
            r = c.getresponse()
            headers = {k.lower(): v for k, v in r.getheaders()}
            if r.status != 200:
                return r.status, headers, r.read()
            events, name, data = [], "message", []
            while len(events) < count:
                line = r.fp.readline()
                if not line:
                    break
                line = line.decode().rstrip("\r\n")
                if line == "":
                    if data:
                        events.append((name, "\n".join(data)))
                    name, data = "message", []
                elif line.startswith("event:"):
                    name = line[6:].strip()
                elif line.startswith("data:"):
                    data.append(line[5:].lstrip(" "))
            return r.status, headers, events
        finally:
            c.close()

    def metrics(self):
        status, _, body = self.request("/metrics")
        if status != 200:
            raise AssertionError("/metrics answered %d" % status)
        return parse_metrics(body.decode())

    # --- the browser --------------------------------------------------------

    def browser(self, width=1280, height=900, name="chromium"):
        return Browser(self, width, height, name)


def chromium_present():
    return os.access(CHROMIUM, os.X_OK) and os.access(CHROMEDRIVER, os.X_OK)


class Browser:
    """Headless Chromium with a fresh profile, sending the console's password
    with every request (Network.setExtraHTTPHeaders) and accepting the test
    server's one key (its SPKI digest), watching each page for CSP violations
    and smuggled elements."""

    def __init__(self, rig, width, height, name):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        self.rig = rig
        opts = webdriver.ChromeOptions()
        opts.binary_location = CHROMIUM
        profile = tempfile.mkdtemp(prefix="profile-", dir=rig.dir)
        for a in ("--headless=new", "--window-size=%d,%d" % (width, height), "--user-data-dir=" + profile,
                  "--disable-dev-shm-usage", "--no-first-run", "--disable-extensions",
                  "--disable-background-networking", "--disable-component-update"):
            opts.add_argument(a)
        if os.geteuid() == 0 or os.environ.get("VANTOR_CHROMIUM_NO_SANDBOX") == "1":
            # Chromium's sandbox refuses to run as root (and needs user
            # namespaces, which some build chroots lack: the variable says so).
            opts.add_argument("--no-sandbox")
        if rig.scheme == "https":
            opts.add_argument("--ignore-certificate-errors-spki-list=" + rig.spki)
        opts.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        service = Service(CHROMEDRIVER, log_path=os.path.join(rig.dir, name + "-driver.log"))
        self.driver = webdriver.Chrome(service=service, options=opts)
        self._service = service
        self._profile = profile
        d = self.driver
        if rig.scheme == "https":
            d.execute_cdp_cmd("Network.enable", {})
            d.execute_cdp_cmd("Network.setExtraHTTPHeaders",
                              {"headers": {"Authorization": Rig.auth_header()}})
        d.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": PAGE_WATCH})
        self.console = []

    def open(self, path, live=True):
        self.driver.get(self.rig.base_url() + path)
        if live:
            wait_for(lambda: self.text("#live-status") == "live", "%s to go live" % path)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def text(self, selector):
        return self.js("var e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null;",
                       selector)

    def read_console(self):
        """The browser's console messages since the last call (kept in self.console)."""
        try:
            entries = self.driver.get_log("browser")
        except Exception:
            entries = []
        self.console += entries
        return entries

    def csp_problems(self):
        """CSP violations the page reported, and console lines about the policy."""
        seen = list(self.js("return window.__cspViolations || [];"))
        seen += [e["message"] for e in self.read_console() if "Content Security Policy" in e.get("message", "")]
        return seen

    def screenshot(self, file):
        path = os.path.join(output_dir(), file)
        self.driver.save_screenshot(path)
        return path

    def close(self):
        try:
            self.driver.quit()
        except Exception:
            pass
        proc = getattr(self._service, "process", None)
        if proc is not None and proc.poll() is None:
            proc.kill()
        # A browser its driver could not end: its processes are the ones
        # started with this browser's own profile folder.
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmdline = f.read()
            except OSError:
                continue
            if b"--user-data-dir=" + self._profile.encode() in cmdline:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass


def main_or_skip(module_main):
    """Runs the unittest main; a missing Chromium is a skip (ctest's code 77), nothing else is."""
    if not chromium_present():
        print("skipped: %s or %s is not installed" % (CHROMIUM, CHROMEDRIVER))
        sys.exit(77)
    module_main()
