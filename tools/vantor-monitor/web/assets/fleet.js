// The fleet table: every receiver, filtered and sorted here, of which only
// the rows in view are in the document. Rows have one fixed height, so the
// rows above and below the view are two spacer rows of the right height, and
// aria-rowcount / aria-rowindex tell a screen reader the table's real size.
// The server is told which rows are in view and sends updates of those only.
import {
  alarmRank, alarmText, announceRaised, dataValue, debounce, fetchJson, formatNumber, isNumber, kLinkNames,
  loadReports, make, openLiveChannel, setAttr, setText, showMessage,
} from '/assets/console.js';

const kRowHeight = 44; // px; console.css gives .fleet-table tbody tr the same height
const kOverscan = 8; // rows rendered above and below the view
const kMaxViewIds = 500; // what POST /api/view takes

// Columns: how a cell shows its receiver and how the column sorts.
const kColumns = [
  { key: 'group', text: (r) => r.group },
  { key: 'name', text: (r) => r.name },
  { key: 'link', text: (r) => kLinkNames[r.link] ?? r.link },
  { key: 'freq', number: 2 },
  { key: 'rf', number: 1 },
  { key: 'dev', number: 1 },
  { key: 'pilot', number: 1 },
  { key: 'mpx', number: 1 },
  { key: 'ps', text: (r) => r.ps },
  { key: 'pi', text: (r) => piText(r) },
  { key: 'alarm', text: (r) => alarmText(r.alarm) },
];
const kLinkOrder = { receiving: 0, connecting: 1, waiting: 2, stopped: 3 };

const state = {
  rbds: false,
  rows: new Map(), // id -> ROW
  order: [], // ids matching the filters, sorted
  sortKey: 'name',
  sortDir: 1,
  channel: '',
  rendered: new Map(), // id -> <tr>
  viewKey: '',
  needsOrder: false,
  frame: 0,
};

const table = document.getElementById('fleet-table');
const body = document.getElementById('fleet-body');
const scroller = document.getElementById('fleet-scroll');
const groupFilter = document.getElementById('filter-group');
const textFilter = document.getElementById('filter-text');
const alarmFilter = document.getElementById('filter-alarm');
const rowCount = document.getElementById('row-count');
const message = document.getElementById('fleet-message');

const topSpacer = make('tr', null, { className: 'spacer', 'aria-hidden': 'true' });
const bottomSpacer = make('tr', null, { className: 'spacer', 'aria-hidden': 'true' });
topSpacer.append(make('td', null, { colspan: String(kColumns.length) }));
bottomSpacer.append(make('td', null, { colspan: String(kColumns.length) }));
body.append(topSpacer, bottomSpacer);

function piText(row) {
  if (state.rbds && row.call) {
    return row.pi ? `${row.pi} ${row.call}` : row.call;
  }
  return row.pi ?? '';
}

function compareValues(a, b, key) {
  switch (key) {
    case 'freq': case 'rf': case 'dev': case 'pilot': case 'mpx': {
      const x = a[key];
      const y = b[key];
      if (!isNumber(x) || !isNumber(y)) {
        // Absent readings last, whichever way the column sorts.
        return (isNumber(x) ? 0 : 1) - (isNumber(y) ? 0 : 1);
      }
      return (x - y) * state.sortDir;
    }
    case 'link':
      return ((kLinkOrder[a.link] ?? 9) - (kLinkOrder[b.link] ?? 9)) * state.sortDir;
    case 'alarm':
      // Worst first when sorted descending.
      return (alarmRank(a.alarm) - alarmRank(b.alarm)) * state.sortDir;
    case 'pi':
      return piText(a).localeCompare(piText(b)) * state.sortDir;
    default:
      return String(a[key] ?? '').localeCompare(String(b[key] ?? ''), undefined, { numeric: true }) * state.sortDir;
  }
}

function compareRows(a, b) {
  return compareValues(a, b, state.sortKey) || a.name.localeCompare(b.name) || a.id - b.id;
}

function matches(row, group, text, alarm) {
  if (group && row.group !== group) {
    return false;
  }
  if (alarm === 'any' && !row.alarm) {
    return false;
  }
  if ((alarm === 'alarm' || alarm === 'warning') && (!row.alarm || row.alarm.severity !== alarm)) {
    return false;
  }
  if (alarm === 'none' && row.alarm) {
    return false;
  }
  if (text) {
    const haystack = `${row.name}\n${row.group}\n${row.ps}\n${row.pi}\n${row.call}`.toLowerCase();
    if (!haystack.includes(text)) {
      return false;
    }
  }
  return true;
}

// Filters and sorts all rows anew: after a filter or sort change, and after
// live updates that touched a filtered or sorted column.
function reorder() {
  const group = groupFilter.value;
  const text = textFilter.value.trim().toLowerCase();
  const alarm = alarmFilter.value;
  const kept = [];
  for (const row of state.rows.values()) {
    if (matches(row, group, text, alarm)) {
      kept.push(row);
    }
  }
  kept.sort(compareRows);
  state.order = kept.map((row) => row.id);
  setText(rowCount, state.order.length);
  setAttr(table, 'aria-rowcount', state.order.length + 1);
  showMessage(message, state.rows.size && !state.order.length ? 'No receiver matches the filters.' : '');
}

function fillCell(td, column, row) {
  if (column.number !== undefined) {
    const value = row[column.key];
    setText(td, formatNumber(value, column.number));
    setAttr(td, 'data-value', dataValue(value));
    return;
  }
  switch (column.key) {
    case 'name': {
      let link = td.firstElementChild;
      if (!link) {
        link = make('a', null, { href: `/receiver?id=${row.id}` });
        td.append(link);
      }
      setText(link, row.name || `Receiver ${row.id}`);
      break;
    }
    case 'link':
      setText(td, column.text(row));
      setAttr(td, 'data-link', row.link);
      break;
    case 'alarm':
      setText(td, column.text(row));
      setAttr(td, 'data-severity', row.alarm ? row.alarm.severity : '');
      setAttr(td, 'data-state', row.alarm ? row.alarm.state : '');
      break;
    default:
      setText(td, column.text(row) ?? '');
  }
}

function makeRow(row) {
  const tr = make('tr', null, { 'data-id': String(row.id) });
  for (const column of kColumns) {
    const td = make('td', null, { 'data-col': column.key });
    tr.append(td);
  }
  return tr;
}

function fillRow(tr, row) {
  const cells = tr.children;
  kColumns.forEach((column, index) => fillCell(cells[index], column, row));
}

// The rows in view, with some more above and below.
function visibleRange() {
  const head = table.tHead ? table.tHead.offsetHeight : 0;
  const top = Math.max(0, scroller.scrollTop - head);
  const first = Math.max(0, Math.floor(top / kRowHeight) - kOverscan);
  const shown = Math.ceil(scroller.clientHeight / kRowHeight) + 2 * kOverscan;
  const last = Math.min(state.order.length, first + shown);
  return [first, last];
}

function render() {
  state.frame = 0;
  if (state.needsOrder) {
    state.needsOrder = false;
    reorder();
  }
  const [first, last] = visibleRange();
  const wanted = state.order.slice(first, last);
  const keep = new Set(wanted);
  for (const [id, tr] of state.rendered) {
    if (!keep.has(id)) {
      tr.remove();
      state.rendered.delete(id);
    }
  }
  topSpacer.firstElementChild.style.height = `${first * kRowHeight}px`;
  topSpacer.hidden = first === 0;
  bottomSpacer.firstElementChild.style.height = `${(state.order.length - last) * kRowHeight}px`;
  bottomSpacer.hidden = last === state.order.length;
  let before = topSpacer.nextSibling;
  wanted.forEach((id, index) => {
    let tr = state.rendered.get(id);
    const row = state.rows.get(id);
    if (!tr) {
      tr = makeRow(row);
      state.rendered.set(id, tr);
      fillRow(tr, row);
    }
    setAttr(tr, 'aria-rowindex', first + index + 2);
    if (tr !== before) {
      body.insertBefore(tr, before);
    } else {
      before = before.nextSibling;
    }
  });
  // The set in view, not its order: a live re-sort alone names nothing new.
  const key = wanted.slice(0, kMaxViewIds).sort((a, b) => a - b).join(',');
  if (key !== state.viewKey) {
    state.viewKey = key;
    sendView();
  }
}

function scheduleRender(reorderToo) {
  if (reorderToo) {
    state.needsOrder = true;
  }
  if (!state.frame) {
    state.frame = window.requestAnimationFrame(render);
  }
}

// Tells the server which rows are in view (the rendered ones), once the
// scrolling or typing has paused.
const sendView = debounce(() => {
  if (!state.channel) {
    return;
  }
  const ids = state.viewKey ? state.viewKey.split(',').map(Number) : [];
  fetchJson('/api/view', { body: { channel: state.channel, ids } }).catch(() => {});
}, 250);

function updateSortHeaders() {
  for (const th of table.querySelectorAll('thead th[data-col]')) {
    const sorted = th.dataset.col === state.sortKey;
    setAttr(th, 'aria-sort', sorted ? (state.sortDir > 0 ? 'ascending' : 'descending') : 'none');
  }
}

function sortBy(key) {
  if (state.sortKey === key) {
    state.sortDir = -state.sortDir;
  } else {
    state.sortKey = key;
    // Alarms sort worst first, everything else from the low end.
    state.sortDir = key === 'alarm' ? -1 : 1;
  }
  updateSortHeaders();
  scheduleRender(true);
}

function countRows() {
  const counts = { receiving: 0, connecting: 0, waiting: 0, stopped: 0, alarm: 0, warning: 0 };
  for (const row of state.rows.values()) {
    if (row.link in counts) {
      counts[row.link] += 1;
    }
    if (row.alarm && row.alarm.severity in counts) {
      counts[row.alarm.severity] += 1;
    }
  }
  return counts;
}

function showCounts(counts) {
  for (const [key, value] of Object.entries(counts)) {
    const element = document.querySelector(`#counts [data-state="${key}"]`);
    if (element && isNumber(value)) {
      setText(element, value);
    }
  }
}

function fillGroups(groups) {
  const chosen = groupFilter.value;
  const options = [make('option', 'All groups', { value: '' })];
  for (const group of groups) {
    options.push(make('option', group, { value: group }));
  }
  groupFilter.replaceChildren(...options);
  groupFilter.value = groups.includes(chosen) ? chosen : '';
}

async function load() {
  try {
    const fleet = await fetchJson('/api/fleet');
    state.rbds = Boolean(fleet.rbds);
    state.rows = new Map(fleet.rows.map((row) => [row.id, row]));
    // Rows drawn from the old answer are filled anew.
    for (const tr of state.rendered.values()) {
      tr.remove();
    }
    state.rendered.clear();
    fillGroups(fleet.groups ?? []);
    showCounts(countRows());
    showMessage(message, state.rows.size ? '' : 'The fleet has no receivers.');
    scheduleRender(true);
  } catch (failure) {
    showMessage(message, `The fleet could not be loaded (${failure.message}).`);
  }
}

// Which columns a filter or the sort depends on: a change elsewhere only
// refreshes the cells of a row in view.
function affectsOrder(old, row) {
  const key = state.sortKey;
  if (String(old[key]) !== String(row[key]) || JSON.stringify(old.alarm) !== JSON.stringify(row.alarm)) {
    return true;
  }
  return Boolean(textFilter.value.trim()) &&
    (old.name !== row.name || old.ps !== row.ps || old.pi !== row.pi || old.call !== row.call);
}

function onRows(data) {
  let reorderToo = false;
  for (const row of data.rows ?? []) {
    const old = state.rows.get(row.id);
    state.rows.set(row.id, row);
    if (!old || affectsOrder(old, row)) {
      reorderToo = true;
    }
    const tr = state.rendered.get(row.id);
    if (tr) {
      fillRow(tr, row);
    }
  }
  if (reorderToo) {
    scheduleRender(true);
  }
}

for (const th of table.querySelectorAll('thead th[data-col]')) {
  th.querySelector('button').addEventListener('click', () => sortBy(th.dataset.col));
}
document.getElementById('filters').addEventListener('submit', (event) => event.preventDefault());
textFilter.addEventListener('input', debounce(() => {
  scroller.scrollTop = 0;
  scheduleRender(true);
}, 120));
for (const select of [groupFilter, alarmFilter]) {
  select.addEventListener('change', () => {
    scroller.scrollTop = 0;
    scheduleRender(true);
  });
}
scroller.addEventListener('scroll', () => scheduleRender(false), { passive: true });
window.addEventListener('resize', () => scheduleRender(false));

updateSortHeaders();
await load();
// The fleet's reports, listed anew whenever the panel is opened.
const reportsPanel = document.getElementById('reports');
loadReports();
reportsPanel.addEventListener('toggle', () => {
  if (reportsPanel.open) {
    loadReports();
  }
});
openLiveChannel('fleet', {}, {
  rows: onRows,
  counts: showCounts,
  alarms: (data) => announceRaised(data.events),
}, (token, again) => {
  state.channel = token;
  state.viewKey = '';
  if (again) {
    // What changed while the channel was down.
    load();
  } else {
    scheduleRender(false);
  }
});
