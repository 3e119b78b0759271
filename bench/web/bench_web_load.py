#!/usr/bin/python3
"""The web console under load: the monitor watching a large simulated fleet
(10,000 receivers by default, basic frames every 400 ms, simulators of 5,000
receivers each) while 1, 5 and 10 Fleet pages and one Receiver page watch it.

Measured from outside the programs, as an operator would see them:
- the monitor's CPU (from /proc/<pid>/stat; all threads, and its main thread
  and HTTP threads apart) over a quiet window with nobody watching, then with
  1, 5 and 10 Fleet consoles plus one Receiver console: the CPU each console
  adds, in % of one core. These consoles are this script's own clients making
  a page's requests (its first answers, the live channel read to the end, the
  rows in view posted to /api/view and moved every few seconds as scrolling
  moves them), so the browsers' own CPU does not take the cores the monitor
  is measured on; the bytes and events each channel receives per second;
- then real headless Chromium pages (one Fleet page by default, --browsers
  for more, each one a Chromium of its own; plus a Receiver page), each behind
  a counting TCP proxy of this script: the bytes each receives per second
  (pages, API answers and channel), the time to the first full Fleet page
  (the navigation's start to the table's first rows, and to those rows
  carrying readings; median of five loads), and the browser's main-thread
  time per update: the page's own script on an update (its channel handlers
  and the animation frames it asks for, timed in the page) and Chrome's style
  and layout time (Performance.getMetrics) over the window, divided by the
  updates received; every main-thread task (TaskDuration) as an upper bound,
  and the longest task seen;
- the channel's event sizes, and from them what the same stream costs framed
  as Server-Sent Events and as WebSocket frames.

Run by hand (not part of the tests), after building vantor-monitor, vantor-sim
and vantor-store, with Debian's own Python (it has Selenium):

    /usr/bin/python3 bench/web/bench_web_load.py              # 10,000 receivers
    /usr/bin/python3 bench/web/bench_web_load.py --receivers 1000 --window 10
    /usr/bin/python3 bench/web/bench_web_load.py --browsers 1,5  # five real Chromiums too

VANTOR_BIN_DIR names the programs' folder (default build/bin); the figures
also go to $VANTOR_TEST_OUTPUT/bench/web-load.json. The goals: the Fleet page
of 10,000 receivers usable within 1 s, each update under 16 ms of the
browser's main thread, ten browsers costing the monitor under 10 % of a core.
"""

import argparse
import json
import os
import random
import socket
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
import webrig  # noqa: E402
from webrig import wait_for  # noqa: E402

PER_SIM = 5000
PER_GROUP = 50

# Counts the live channel's events by type, and their sizes, in the page;
# records when the fleet table first shows rows and when those rows first
# carry readings (performance.now() counts from the navigation's start).
PAGE_PROBE = r"""
(function () {
  window.__events = {};
  window.__updates = 0;
  window.__longest = 0;
  window.__scriptMs = 0;
  window.__maxScriptMs = 0;
  var timed = function (fn, self, args) {
    var t = performance.now();
    try { return fn.apply(self, args); } finally {
      var d = performance.now() - t;
      window.__scriptMs += d;
      window.__maxScriptMs = Math.max(window.__maxScriptMs, d);
    }
  };
  // The page's own work on an update: its event handlers, and the frames it
  // asks for to draw what changed.
  var origRaf = window.requestAnimationFrame;
  window.requestAnimationFrame = function (cb) {
    return origRaf.call(window, function () { return timed(cb, window, arguments); });
  };
  var origAdd = EventTarget.prototype.addEventListener;
  var Orig = window.EventSource;
  if (Orig) {
    var Counting = function (url, opts) {
      var es = new Orig(url, opts);
      es.addEventListener = function (type, fn, o) {
        return origAdd.call(es, type, function () { return timed(fn, this, arguments); }, o);
      };
      ['hello', 'rows', 'counts', 'receiver', 'sample', 'alarms'].forEach(function (t) {
        origAdd.call(es, t, function (e) {
          var s = window.__events[t] || (window.__events[t] = {n: 0, bytes: 0, sizes: []});
          s.n++;
          s.bytes += e.data.length;
          if (s.sizes.length < 2000) s.sizes.push(e.data.length);
          if (t !== 'hello') window.__updates++;
        });
      });
      return es;
    };
    Counting.prototype = Orig.prototype;
    Counting.CONNECTING = 0; Counting.OPEN = 1; Counting.CLOSED = 2;
    window.EventSource = Counting;
  }
  try {
    new PerformanceObserver(function (list) {
      list.getEntries().forEach(function (e) { window.__longest = Math.max(window.__longest, e.duration); });
    }).observe({entryTypes: ['longtask']});
  } catch (e) {}
  new MutationObserver(function () {
    var rows = document.querySelectorAll('#fleet-table tr[data-id]');
    if (rows.length && window.__firstRows === undefined) window.__firstRows = performance.now();
    if (window.__firstValues === undefined) {
      for (var i = 0; i < rows.length; i++) {
        var c = rows[i].querySelector('td[data-col=freq]');
        if (c && c.getAttribute('data-value')) { window.__firstValues = performance.now(); break; }
      }
    }
  }).observe(document, {childList: true, subtree: true, attributes: true});
})();
"""


class CountingProxy:
    """A TCP proxy on a loopback port of its own, counting what the monitor sends through it."""

    def __init__(self, target_port):
        self.target = target_port
        self.down = 0
        self.lock = threading.Lock()
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.sock.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(("127.0.0.1", self.target))
            except OSError:
                client.close()
                continue
            threading.Thread(target=self._pump, args=(client, server, False), daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client, True), daemon=True).start()

    def _pump(self, src, dst, count):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                if count:
                    with self.lock:
                        self.down += len(data)
                dst.sendall(data)
        except OSError:
            pass
        finally:
            for s in (src, dst):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            src.close()

    def bytes(self):
        with self.lock:
            return self.down


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def chrome_metrics(b):
    m = b.driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
    return {x["name"]: x["value"] for x in m}


def page_counts(b):
    return b.js("return [window.__updates || 0, window.__events || {}, window.__longest || 0,"
                " window.__scriptMs || 0, window.__maxScriptMs || 0];")


def thread_cpu(pid):
    """CPU seconds of the monitor's threads: all, the main thread, the HTTP server's threads."""
    out = {"all": 0.0, "main": 0.0, "http": 0.0}
    tick = os.sysconf("SC_CLK_TCK")
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat.rsplit(")", 1)[1].split()
        sec = (int(fields[11]) + int(fields[12])) / tick
        out["all"] += sec
        if int(tid) == pid:
            out["main"] += sec
        elif name.startswith("civetweb"):
            out["http"] += sec
    return out


class BenchBrowser:
    def __init__(self, rig, proxy, path, name):
        self.proxy = proxy
        rig_port = rig.port
        rig.port = proxy.port  # the browser goes through its own proxy
        try:
            self.b = rig.browser(name=name)
            self.b.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": PAGE_PROBE})
            self.b.driver.execute_cdp_cmd("Performance.enable", {})
            self.b.open(path)
        finally:
            rig.port = rig_port
        self.path = path
        self.url = "%s://127.0.0.1:%d" % (rig.scheme, proxy.port)

    def snapshot(self):
        updates, events, longest, script, max_script = page_counts(self.b)
        return {"t": time.monotonic(), "bytes": self.proxy.bytes(), "updates": updates, "events": events,
                "longest": longest, "script": script, "max_script": max_script, "perf": chrome_metrics(self.b)}

    def scroll(self):
        self.b.js("var s = document.querySelector('#fleet-scroll');"
                  "if (s) s.scrollTop = Math.random() * (s.scrollHeight - s.clientHeight);")


class Console(threading.Thread):
    """What a console page asks of the monitor, without a browser: the page's
    first answers, its live channel read to the end, and for the Fleet page the
    rows in view posted to /api/view (a screenful of VIEW rows, moved now and
    then as a scrolling operator moves it). Counts the bytes and events of the
    channel (the HTTP body: what SSE framing adds is in it)."""

    VIEW = 40

    def __init__(self, rig, page, receivers):
        super().__init__(daemon=True)
        self.rig, self.page, self.receivers = rig, page, receivers
        self.token = None
        self.bytes = 0
        self.first_bytes = 0
        self.events = {}
        self.updates = 0
        self.lock = threading.Lock()
        self.conn = None
        self.closing = False
        self.start()
        wait_for(lambda: self.token, "the %s channel's hello" % page)
        if page == "fleet":
            self.scroll()

    def run(self):
        if self.page == "fleet":
            first = ["/api/fleet"]
            live = "/api/live?page=fleet"
        else:
            first = ["/api/receiver?id=1", "/api/history?id=1", "/api/distribution?id=1"]
            live = "/api/live?page=receiver&id=1"
        for path in first:
            self.first_bytes += len(self.rig.request(path)[2])
        self.conn = self.rig.connection(timeout=120)
        self.conn.request("GET", live, headers={"Authorization": webrig.Rig.auth_header()})
        r = self.conn.getresponse()
        name, size = "message", 0
        try:
            while not self.closing:
                line = r.fp.readline()
                if not line:
                    break
                with self.lock:
                    self.bytes += len(line)
                    if line.startswith(b"event:"):
                        name = line[6:].strip().decode()
                    elif line.startswith(b"data:"):
                        size += len(line) - 6 - (1 if line.endswith(b"\n") else 0)
                        if name == "hello":
                            self.token = json.loads(line[5:])["channel"]
                    elif line in (b"\n", b"\r\n") and size:
                        e = self.events.setdefault(name, {"n": 0, "bytes": 0, "sizes": []})
                        e["n"] += 1
                        e["bytes"] += size
                        if len(e["sizes"]) < 20000:
                            e["sizes"].append(size)
                        if name != "hello":
                            self.updates += 1
                        name, size = "message", 0
        except (OSError, ValueError):
            pass

    def scroll(self):
        if self.page != "fleet":
            return
        first = random.randrange(1, max(2, self.receivers - self.VIEW))
        self.rig.request("/api/view", method="POST",
                         body={"channel": self.token, "ids": list(range(first, first + self.VIEW))})

    def counts(self):
        with self.lock:
            return self.bytes, self.updates

    def close(self):
        self.closing = True
        try:
            self.conn.sock.shutdown(socket.SHUT_RDWR)
        except (OSError, AttributeError):
            pass


def first_full_page(bb):
    """ms from the navigation's start to the first rows, and to the first rows with readings."""
    b = bb.b
    b.driver.get(bb.url + "/")
    got = wait_for(lambda: b.js("return window.__firstValues !== undefined && "
                                "[window.__firstRows, window.__firstValues];"), "the first rows", timeout=120)
    return got


def sse_ws_framing(events):
    """Bytes of the recorded events framed as SSE and as WebSocket frames (server to client,
    unmasked; the event's name then travels in the payload, as a field "t" of the JSON)."""
    sse = ws = payload = n = 0
    for name, s in events.items():
        if name == "hello":
            continue
        for size in s["sizes"]:
            n += 1
            payload += size
            sse += len("event: %s\ndata: \n\n" % name) + size
            body = size + len('"t":"%s",' % name)
            ws += body + (2 if body <= 125 else 4 if body <= 65535 else 10)
    return n, payload, sse, ws


def monitor_window(pid, seconds, every=None):
    """The monitor's CPU (% of one core, all threads and by kind) over seconds;
    every() is called every 5 s (the consoles scroll)."""
    c0, t0, start = cpu_seconds(pid), thread_cpu(pid), time.monotonic()
    while time.monotonic() - start < seconds:
        time.sleep(min(5.0, max(0.0, seconds - (time.monotonic() - start))))
        if every:
            every()
    dt = time.monotonic() - start
    c1, t1 = cpu_seconds(pid), thread_cpu(pid)
    return 100.0 * (c1 - c0) / dt, {k: 100.0 * (t1[k] - t0[k]) / dt for k in t0}, dt


def framing_line(label, events):
    n, payload, sse, ws = sse_ws_framing(events)
    if not n:
        return "%s: no events" % label
    return ("%s: %d events of %.0f bytes on average; as SSE %d bytes (+%.1f %% over the JSON), as WebSocket "
            "frames %d bytes (+%.1f %%)" % (label, n, payload / n, sse, 100.0 * (sse - payload) / payload, ws,
                                            100.0 * (ws - payload) / payload))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--receivers", type=int, default=10000)
    ap.add_argument("--refresh", type=int, default=4, help="basic-frame refresh code (4 = 400 ms)")
    ap.add_argument("--window", type=float, default=30.0, help="seconds of each measuring window")
    ap.add_argument("--consoles", default="1,5,10", help="numbers of Fleet consoles without a browser")
    ap.add_argument("--browsers", default="1",
                    help="numbers of real Fleet browsers, ascending (each one a Chromium: more than a few "
                         "need more cores than the monitor's)")
    ap.add_argument("--tls", action="store_true", help="serve over TLS with a password (default plain HTTP)")
    args = ap.parse_args()
    rig = webrig.Rig()
    browsers, consoles = [], []
    report = {"receivers": args.receivers}
    try:
        ports = []
        for first in range(0, args.receivers, PER_SIM):
            ports += rig.simulator(min(PER_SIM, args.receivers - first), name="sim-%d" % first)
        groups = [{"ID": g + 1, "Name": "Region %d" % (g + 1)}
                  for g in range((args.receivers + PER_GROUP - 1) // PER_GROUP)]
        devices = [{"Config": {"GID": d // PER_GROUP + 1, "Name": "Transmitter %d" % (d + 1), "Password": "0000",
                               "TCPEnabled": True, "TCPDefault": True, "TCPIP": "127.0.0.1",
                               "TCPPort": ports[d], "RefreshRateB": args.refresh,
                               "MapX": 20 + (d * 37) % 1200, "MapY": 20 + (d * 53) % 800}}
                   for d in range(args.receivers)]
        conf = rig.store(groups, devices, webrig.bmp(1240, 840))
        rig.start_monitor(conf, tls=args.tls)
        pid = rig.monitor.pid
        t0 = time.monotonic()

        def all_up():
            up = sum(1 for n, _, v in rig.metrics() if n == "vantor_receiver_up" and v == 1)
            return up == args.receivers

        wait_for(all_up, "every receiver up", timeout=600, interval=2)
        print("%d receivers up after %.0f s" % (args.receivers, time.monotonic() - t0), flush=True)
        time.sleep(5)  # the connection storm's after-effects settle before the quiet window
        names = {}
        for tid in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                n = f.read().strip()
            names[n] = names.get(n, 0) + 1
        print("monitor threads:", ", ".join("%s x%d" % kv for kv in sorted(names.items())), flush=True)

        base, base_threads, _ = monitor_window(pid, args.window)
        report["base_cpu"] = base
        print("monitor without consoles: %.1f %% of a core (main thread %.1f %%, HTTP threads %.1f %%)"
              % (base, base_threads["main"], base_threads["http"]), flush=True)

        # The monitor's side: consoles without a browser, so the browsers'
        # own CPU does not take the cores the monitor is measured on.
        report["consoles"] = []
        consoles.append(Console(rig, "receiver", args.receivers))
        for k in [int(x) for x in args.consoles.split(",") if x]:
            while sum(1 for c in consoles if c.page == "fleet") < k:
                consoles.append(Console(rig, "fleet", args.receivers))
            time.sleep(2)  # their first answers are out of the window
            before = [c.counts() for c in consoles]
            cpu, threads, dt = monitor_window(pid, args.window,
                                              lambda: [c.scroll() for c in consoles if random.random() < 0.5])
            after = [c.counts() for c in consoles]
            rate = [((a[0] - b[0]) / dt, (a[1] - b[1]) / dt) for a, b in zip(after, before)]
            fleet = [r for c, r in zip(consoles, rate) if c.page == "fleet"]
            rec = [r for c, r in zip(consoles, rate) if c.page == "receiver"][0]
            row = {"fleet": k, "cpu": cpu, "threads": threads,
                   "per_console": (cpu - base) / (k + 1),
                   "fleet_bytes_s": statistics.mean(r[0] for r in fleet),
                   "fleet_updates_s": statistics.mean(r[1] for r in fleet),
                   "receiver_bytes_s": rec[0], "receiver_updates_s": rec[1],
                   "fleet_first_bytes": [c.first_bytes for c in consoles if c.page == "fleet"][0],
                   "receiver_first_bytes": consoles[0].first_bytes}
            report["consoles"].append(row)
            print("%2d Fleet consoles + 1 Receiver console: monitor %.1f %% of a core, +%.2f %% per console "
                  "(main thread %.1f %%, HTTP threads %.1f %%); a Fleet channel %.0f B/s in %.1f events/s "
                  "(its first /api/fleet %.0f kB), the Receiver channel %.0f B/s in %.1f events/s"
                  % (k, cpu, row["per_console"], threads["main"], threads["http"], row["fleet_bytes_s"],
                     row["fleet_updates_s"], row["fleet_first_bytes"] / 1000.0, rec[0], rec[1]), flush=True)
        for c in consoles[:2]:
            print("%s channel's events by type: %s" % (c.page, ", ".join(
                "%s %d of %.0f bytes on average" % (k, v["n"], v["bytes"] / max(1, v["n"]))
                for k, v in sorted(c.events.items()))))
        print(framing_line("Fleet channel", consoles[1].events if len(consoles) > 1 else {}))
        print(framing_line("Receiver channel", consoles[0].events), flush=True)
        report["framing"] = {"fleet": sse_ws_framing(consoles[1].events) if len(consoles) > 1 else None,
                             "receiver": sse_ws_framing(consoles[0].events)}
        for c in consoles:
            c.close()
        consoles = []

        # The browser's side: real Chromium pages, through counting proxies.
        browsers.append(BenchBrowser(rig, CountingProxy(rig.port), "/receiver?id=1", "receiver"))
        probe = BenchBrowser(rig, CountingProxy(rig.port), "/", "fleet-1")
        loads = [first_full_page(probe) for _ in range(5)]
        browsers.append(probe)
        report["first_rows_ms"] = statistics.median(x[0] for x in loads)
        report["first_values_ms"] = statistics.median(x[1] for x in loads)
        report["loads"] = loads
        print("first full Fleet page: rows %.0f ms, readings %.0f ms (median of 5; all %s)"
              % (report["first_rows_ms"], report["first_values_ms"], [[round(v) for v in x] for x in loads]),
              flush=True)

        def window(label):
            s0 = [b.snapshot() for b in browsers]
            cpu, threads, _ = monitor_window(pid, args.window,
                                             lambda: [b.scroll() for b in browsers
                                                      if b.path == "/" and random.random() < 0.5])
            s1 = [b.snapshot() for b in browsers]
            out = {"label": label, "cpu": cpu, "threads": threads, "browsers": []}
            for b, a, z in zip(browsers, s0, s1):
                dt = z["t"] - a["t"]
                updates = z["updates"] - a["updates"]
                task = z["perf"].get("TaskDuration", 0) - a["perf"].get("TaskDuration", 0)
                layout = sum(z["perf"].get(k, 0) - a["perf"].get(k, 0)
                             for k in ("LayoutDuration", "RecalcStyleDuration"))
                script = (z["script"] - a["script"]) / 1000.0
                hellos = z["events"].get("hello", {}).get("n", 0) - a["events"].get("hello", {}).get("n", 0)
                out["browsers"].append({
                    "page": b.path, "bytes_s": (z["bytes"] - a["bytes"]) / dt, "updates_s": updates / dt,
                    "task_ms_per_update": 1000.0 * task / updates if updates else None,
                    "script_ms_per_update": 1000.0 * script / updates if updates else None,
                    "layout_ms_per_update": 1000.0 * layout / updates if updates else None,
                    "max_script_ms": z["max_script"], "reopened": hellos,
                    "longest_task_ms": z["longest"]})
            return out

        report["browsers"] = []
        for k in [int(x) for x in args.browsers.split(",") if x]:
            while sum(1 for b in browsers if b.path == "/") < k:
                n = sum(1 for b in browsers if b.path == "/") + 1
                browsers.append(BenchBrowser(rig, CountingProxy(rig.port), "/", "fleet-%d" % n))
            time.sleep(3)  # the new pages' first loads are over before the window
            r = window("%d fleet + 1 receiver" % k)
            report["browsers"].append(r)
            fleet = [x for x in r["browsers"] if x["page"] == "/"]
            rec = [x for x in r["browsers"] if x["page"] != "/"][0]
            print("%2d Fleet browsers + 1 Receiver browser: monitor %.1f %% of a core (+%.2f %% per browser; "
                  "main thread %.1f %%, HTTP threads %.1f %%)"
                  % (k, r["cpu"], (r["cpu"] - base) / (k + 1), r["threads"]["main"], r["threads"]["http"]))
            print("   Fleet page: %.0f B/s, %.1f updates/s, channel reopened %d times; per update: page script "
                  "%.2f ms (longest %.1f ms), style and layout %.2f ms, every main-thread task %.2f ms; "
                  "longest task %.0f ms"
                  % (statistics.mean(x["bytes_s"] for x in fleet), statistics.mean(x["updates_s"] for x in fleet),
                     sum(x["reopened"] for x in fleet),
                     statistics.mean(x["script_ms_per_update"] or 0 for x in fleet),
                     max(x["max_script_ms"] for x in fleet),
                     statistics.mean(x["layout_ms_per_update"] or 0 for x in fleet),
                     statistics.mean(x["task_ms_per_update"] or 0 for x in fleet),
                     max(x["longest_task_ms"] for x in fleet)))
            print("   Receiver page: %.0f B/s, %.1f updates/s; per update: page script %.2f ms (longest %.1f ms), "
                  "style and layout %.2f ms, every main-thread task %.2f ms"
                  % (rec["bytes_s"], rec["updates_s"], rec["script_ms_per_update"] or 0, rec["max_script_ms"],
                     rec["layout_ms_per_update"] or 0, rec["task_ms_per_update"] or 0), flush=True)
        out = os.path.join(webrig.output_dir("bench"), "web-load.json")
        with open(out, "w") as f:
            json.dump(report, f, indent=1)
        print("figures in", out)
    finally:
        for c in consoles:
            c.close()
        for b in browsers:
            b.b.close()
        rig.close()


if __name__ == "__main__":
    main()
