// What every page of the console shares: JSON from the monitor, the live
// channel, number and time formatting, small DOM helpers and announcements.
// Text that comes from the air or from the store only ever reaches the page
// through textContent, never as markup.

const kDash = '\u2014';

// GET (or POST with a JSON body) against the monitor; the answer's JSON, or
// null for 204. Throws on an HTTP error so the caller can show it.
export async function fetchJson(path, options = {}) {
  const init = { credentials: 'same-origin', headers: { Accept: 'application/json' } };
  if (options.body !== undefined) {
    init.method = 'POST';
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(options.body);
  }
  const answer = await fetch(path, init);
  if (!answer.ok) {
    const failure = new Error(`${path}: ${answer.status} ${answer.statusText}`);
    failure.status = answer.status;
    throw failure;
  }
  return answer.status === 204 ? null : answer.json();
}

// The page's query parameter, or ''.
export function queryParam(name) {
  return new URLSearchParams(window.location.search).get(name) ?? '';
}

// A reading with a fixed number of decimals; the dash when absent.
export function formatNumber(value, decimals) {
  if (value === null || value === undefined || !Number.isFinite(value)) {
    return kDash;
  }
  const text = value.toFixed(decimals);
  // -0.04 shown with one decimal is 0.0, not -0.0.
  return /^-0(\.0*)?$/.test(text) ? text.slice(1) : text;
}

// The value a data-value attribute carries: the number itself, '' when absent.
export function dataValue(value) {
  return value === null || value === undefined || !Number.isFinite(value) ? '' : String(value);
}

export function isNumber(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

function twoDigits(n) {
  return String(n).padStart(2, '0');
}

// Unix milliseconds as local date and time, "2026-12-14 13:05:09".
export function formatTime(ms) {
  if (!isNumber(ms)) {
    return kDash;
  }
  const d = new Date(ms);
  return `${d.getFullYear()}-${twoDigits(d.getMonth() + 1)}-${twoDigits(d.getDate())} ` +
    `${twoDigits(d.getHours())}:${twoDigits(d.getMinutes())}:${twoDigits(d.getSeconds())}`;
}

// A <time> element for unix milliseconds.
export function timeElement(ms) {
  const element = document.createElement('time');
  if (isNumber(ms)) {
    element.dateTime = new Date(ms).toISOString();
  }
  element.textContent = formatTime(ms);
  return element;
}

// An element with text (textContent only) and attributes.
export function make(tag, text, attributes = {}) {
  const element = document.createElement(tag);
  if (text !== undefined && text !== null) {
    element.textContent = String(text);
  }
  for (const [name, value] of Object.entries(attributes)) {
    if (name === 'className') {
      element.className = value;
    } else {
      element.setAttribute(name, value);
    }
  }
  return element;
}

// Sets text only when it changed: the live updates touch the DOM little.
export function setText(element, text) {
  const value = String(text);
  if (element.textContent !== value) {
    element.textContent = value;
  }
}

export function setAttr(element, name, value) {
  const text = String(value);
  if (element.getAttribute(name) !== text) {
    element.setAttribute(name, text);
  }
}

export const kLinkNames = {
  receiving: 'receiving',
  connecting: 'connecting',
  waiting: 'waiting',
  stopped: 'stopped',
};

export const kAlarmStateNames = {
  active: 'active',
  acknowledged: 'acknowledged',
  held: 'held back',
};

export const kSeverityNames = { alarm: 'Alarm', warning: 'Warning' };

// Worse alarms first: alarm before warning, active before acknowledged
// before held back.
export function alarmRank(alarm) {
  if (!alarm) {
    return 0;
  }
  const severity = alarm.severity === 'alarm' ? 20 : 10;
  const state = { active: 3, acknowledged: 2, held: 1 }[alarm.state] ?? 0;
  return severity + state;
}

// What the operator reads for an alarm library's kind key; the answer's
// own title wins where it carries one.
const kAlarmTitles = {
  link_lost: 'Link lost',
  rf_low: 'RF level low',
  overshoot: 'Deviation overshoot',
  pilot_limit: 'Pilot injection at its limit',
  pilot_warning: 'Pilot injection near its limit',
  pilot_lost: 'Pilot lost',
  mpx_power_high: 'MPX power high',
  pi_changed: 'RDS PI changed',
  rds_lost: 'RDS lost',
  ps_changed: 'RDS PS changed',
  audio_silence: 'Audio silence',
  audio_channel_lost: 'Audio channel lost',
  audio_phase_inverted: 'Audio phase inverted',
};

export function alarmTitle(alarm) {
  if (alarm.title) {
    return alarm.title;
  }
  const kind = String(alarm.kind ?? '');
  if (kAlarmTitles[kind]) {
    return kAlarmTitles[kind];
  }
  const words = kind.replaceAll('_', ' ');
  return words.charAt(0).toUpperCase() + words.slice(1);
}

// What an event of the alarm log did, in words.
const kEventNames = {
  raised: 'raised',
  cleared: 'cleared',
  acknowledged: 'acknowledged',
  reconnecting: 'reconnecting',
  not_reconnecting: 'gave up reconnecting',
  off: 'turned off',
  on: 'turned on',
  accepted: 'accepted as normal',
};

export function eventName(event) {
  return kEventNames[event.event] ?? String(event.event ?? '').replaceAll('_', ' ');
}

// "RF level low (active)": what a receiver's worst alarm says in a cell.
export function alarmText(alarm) {
  if (!alarm) {
    return 'none';
  }
  return `${alarmTitle(alarm)} (${kAlarmStateNames[alarm.state] ?? alarm.state})`;
}

// A severity badge: colour and word, so it reads without colour too.
export function severityBadge(severity) {
  return make('span', kSeverityNames[severity] ?? severity, { className: 'badge', 'data-severity': severity });
}

// Newly raised alarms are read out by the polite live region #announcer and
// shown in it; a handful at a time, the rest summed up.
let announceTimer = 0;
const pendingAnnouncements = [];
export function announce(text) {
  pendingAnnouncements.push(text);
  if (announceTimer) {
    return;
  }
  announceTimer = window.setTimeout(() => {
    announceTimer = 0;
    const region = document.getElementById('announcer');
    if (!region) {
      pendingAnnouncements.length = 0;
      return;
    }
    const shown = pendingAnnouncements.splice(0, pendingAnnouncements.length);
    const lines = shown.slice(0, 3);
    if (shown.length > lines.length) {
      lines.push(`and ${shown.length - lines.length} more`);
    }
    region.replaceChildren(make('p', lines.join('; ')));
  }, 300);
}

// The raised events among EVENTs, announced.
export function announceRaised(events) {
  for (const event of events ?? []) {
    if (event.event === 'raised') {
      announce(`Alarm raised: ${event.name}, ${alarmTitle(event)}`);
    }
  }
}

function setLiveStatus(open) {
  const status = document.getElementById('live-status');
  if (status) {
    setText(status, open ? 'live' : 'reconnecting');
    status.dataset.live = open ? 'on' : 'off';
  }
}

// The live channel (Server-Sent Events) of a page. handlers maps event names
// to functions of the parsed JSON; onOpen(token) runs on every (re)opened
// channel once its hello has named it, so a page can name its view again and
// fetch what it missed while the channel was down. The browser retries a
// broken stream itself; a stream the server refused (the channel cap, a
// restart) is retried here with a growing pause.
export function openLiveChannel(page, params, handlers, onOpen) {
  const query = new URLSearchParams({ page, ...params });
  let source = null;
  let pause = 1000;
  let retryTimer = 0;
  let opened = false;

  const start = () => {
    retryTimer = 0;
    source = new EventSource(`/api/live?${query}`);
    source.addEventListener('open', () => {
      pause = 1000;
      setLiveStatus(true);
    });
    source.addEventListener('hello', (message) => {
      let token = '';
      try {
        token = JSON.parse(message.data).channel ?? '';
      } catch {
        token = '';
      }
      setLiveStatus(true);
      const again = opened;
      opened = true;
      if (onOpen) {
        onOpen(token, again);
      }
    });
    for (const [name, handler] of Object.entries(handlers)) {
      source.addEventListener(name, (message) => {
        let data;
        try {
          data = JSON.parse(message.data);
        } catch {
          return;
        }
        handler(data);
      });
    }
    source.addEventListener('error', () => {
      setLiveStatus(false);
      if (source.readyState === EventSource.CLOSED && !retryTimer) {
        source.close();
        retryTimer = window.setTimeout(start, pause);
        pause = Math.min(pause * 2, 15000);
      }
    });
  };
  start();
  window.addEventListener('pagehide', () => source && source.close());
  // A page brought back from the browser's back-forward cache opens anew.
  window.addEventListener('pageshow', (event) => {
    if (event.persisted && (!source || source.readyState === EventSource.CLOSED) && !retryTimer) {
      start();
    }
  });
}

// Calls fn at most once per wait milliseconds, the last call winning.
export function debounce(fn, wait) {
  let timer = 0;
  return (...args) => {
    window.clearTimeout(timer);
    timer = window.setTimeout(() => fn(...args), wait);
  };
}

// A message in a page's message paragraph (hidden when empty).
export function showMessage(element, text) {
  if (!element) {
    return;
  }
  element.hidden = !text;
  setText(element, text || '');
}

// A table body filled with rows anew; each row a list of cells, a cell a
// string or a node.
export function fillTable(body, rows) {
  const fragment = document.createDocumentFragment();
  for (const row of rows) {
    const tr = document.createElement('tr');
    for (const [name, value] of Object.entries(row.attributes ?? {})) {
      tr.setAttribute(name, value);
    }
    for (const cell of row.cells) {
      const td = document.createElement('td');
      if (cell instanceof Node) {
        td.append(cell);
      } else {
        td.textContent = cell;
      }
      tr.append(td);
    }
    fragment.append(tr);
  }
  body.replaceChildren(fragment);
}

// A link to a receiver's page, its name as text.
export function receiverLink(id, name) {
  return make('a', name || `Receiver ${id}`, { href: `/receiver?id=${encodeURIComponent(id)}` });
}

// The page's reports panel (#reports): the monitor's reports of a receiver
// (Id given) or of the fleet, newest first, each period's PDF and, for a
// receiver, CSV; and today's so far, made when the link is followed.
export async function loadReports(Id) {
  const table = document.getElementById('reports-table');
  const empty = document.getElementById('reports-empty');
  const today = document.getElementById('reports-today');
  if (!table) {
    return;
  }
  let answer;
  try {
    answer = await fetchJson(Id ? `/api/reports?id=${encodeURIComponent(Id)}` : '/api/reports');
  } catch (failure) {
    today.hidden = true;
    table.hidden = true;
    showMessage(empty, failure.status === 404 ? 'This monitor keeps no statistics, so it makes no reports.'
      : `The reports could not be loaded (${failure.message}).`);
    return;
  }
  const withCsv = Boolean(Id);
  const link = (url, text, label) => (url ? make('a', text, { href: url, 'aria-label': label }) : kDash);
  const pdfToday = document.getElementById('reports-today-pdf');
  const csvToday = document.getElementById('reports-today-csv');
  today.hidden = !answer.today?.pdf;
  if (answer.today?.pdf) {
    pdfToday.href = answer.today.pdf;
  }
  if (csvToday && answer.today?.csv) {
    csvToday.href = answer.today.csv;
  }
  const reports = answer.reports ?? [];
  fillTable(table.tBodies[0], reports.map((report) => {
    const what = `${report.kind === 'month' ? 'month' : 'day'} ${report.period}`;
    const cells = [report.period, link(report.pdf, 'PDF', `PDF of the ${what}`)];
    if (withCsv) {
      cells.push(link(report.csv, 'CSV', `CSV of the ${what}`));
    }
    return { attributes: { 'data-period': report.period, 'data-kind': report.kind }, cells };
  }));
  table.hidden = reports.length === 0;
  empty.hidden = reports.length > 0;
}
