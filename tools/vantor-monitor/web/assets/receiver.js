// One receiver: its levels as meters, its RDS, the last hour of every level
// as charts, the distribution of its deviation over the last minutes, and
// its alarms and recent events. The charts are uPlot's (loaded as a classic
// script before this module, as the global uPlot).
import {
  alarmRank, alarmTitle, announce, dataValue, debounce, eventName, fetchJson, fillTable, formatNumber,
  isNumber, kAlarmStateNames, kLinkNames, loadReports, make, openLiveChannel, queryParam, setAttr, setText,
  severityBadge, showMessage, timeElement,
} from '/assets/console.js';

const kHistorySeconds = 3600;
const kDistributionRefreshMs = 5000;
const kMeterKeys = ['rf', 'multipath', 'dev', 'devPos', 'devNeg', 'pilot', 'sca', 'left', 'right', 'sum', 'diff',
  'mpx'];

// Each meter's scale, decimals and unit; the limit keys it is drawn with:
// below low is out of bounds, from near up a warning, from high on out of
// bounds. Both pilot limits are upper ones: pilotLow is where the alarms
// warn that the injection nears its limit, pilotHigh the limit itself.
const kMeters = {
  rf: { min: 0, max: 100, decimals: 1, unit: 'dB\u00b5V', low: 'rfLow' },
  multipath: { min: 0, max: 100, decimals: 0, unit: '%' },
  dev: { min: 0, max: 150, decimals: 1, unit: 'kHz', high: 'dev' },
  devPos: { min: 0, max: 150, decimals: 1, unit: 'kHz', high: 'dev' },
  devNeg: { min: 0, max: 150, decimals: 1, unit: 'kHz', high: 'dev' },
  pilot: { min: 0, max: 12, decimals: 2, unit: 'kHz', near: 'pilotLow', high: 'pilotHigh' },
  sca: { min: 0, max: 12, decimals: 2, unit: 'kHz' },
  left: { min: -60, max: 10, decimals: 1, unit: 'dB' },
  right: { min: -60, max: 10, decimals: 1, unit: 'dB' },
  sum: { min: -60, max: 10, decimals: 1, unit: 'dB' },
  diff: { min: -60, max: 10, decimals: 1, unit: 'dB' },
  mpx: { min: -12, max: 12, decimals: 1, unit: 'dBr' },
};

// The history charts: quantities of one kind together.
const kCharts = [
  { title: 'RF level and multipath', series: [['rf', 'RF', 'dB\u00b5V', 1], ['multipath', 'Multipath', '%', 2]],
    limits: ['rfLow'] },
  { title: 'Deviation', series: [['dev', 'Total', 'kHz', 1], ['devPos', 'Positive', 'kHz', 2],
    ['devNeg', 'Negative', 'kHz', 3]], limits: ['dev'] },
  { title: 'Pilot and SCA', series: [['pilot', 'Pilot', 'kHz', 1], ['sca', 'SCA', 'kHz', 2]],
    limits: ['pilotLow', 'pilotHigh'] },
  { title: 'Audio', series: [['left', 'Left', 'dB', 1], ['right', 'Right', 'dB', 2], ['sum', 'L+R', 'dB', 3],
    ['diff', 'L\u2212R', 'dB', 4]] },
  { title: 'MPX power', series: [['mpx', 'MPX power', 'dBr', 1]] },
];

const id = queryParam('id');
const message = document.getElementById('receiver-message');
const historyBox = document.getElementById('history-chart');
const distributionBox = document.getElementById('distribution-chart');

const state = {
  receiver: null,
  limits: {},
  alarmKinds: null,
  history: null, // { x: [seconds], series: { key: [values] } }
  charts: [],
  distribution: null,
  distributionChart: null,
};

function cssColour(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim() || '#888';
}

// Meters.
function showMeter(key, value) {
  const element = document.querySelector(`[data-meter="${key}"]`);
  if (!element) {
    return;
  }
  const meter = kMeters[key];
  const present = isNumber(value);
  const text = formatNumber(value, meter.decimals);
  setAttr(element, 'data-value', dataValue(value));
  setText(element.querySelector('.meter-text'), text);
  const low = meter.low ? state.limits[meter.low] : null;
  const near = meter.near ? state.limits[meter.near] : null;
  const high = meter.high ? state.limits[meter.high] : null;
  const limits = [low, near, high].filter(isNumber);
  // A limit beyond the usual scale widens it, so its mark stays in sight.
  const max = Math.max(meter.max, ...limits.map((limit) => limit * 1.1));
  const clamped = present ? Math.min(max, Math.max(meter.min, value)) : meter.min;
  setAttr(element, 'aria-valuemin', meter.min);
  setAttr(element, 'aria-valuemax', Number(max.toFixed(2)));
  setAttr(element, 'aria-valuenow', clamped);
  const over = present && ((isNumber(high) && value >= high) || (isNumber(low) && value < low));
  const warned = present && !over && isNumber(near) && value >= near;
  setAttr(element, 'aria-valuetext', present ? `${text} ${meter.unit}${over ? ', beyond its limit' : ''}` +
    `${warned ? ', near its limit' : ''}` : 'no reading');
  const share = (clamped - meter.min) / (max - meter.min);
  element.querySelector('.meter-fill').style.width = `${(share * 100).toFixed(1)}%`;
  setAttr(element, 'data-over', String(Boolean(over)));
  setAttr(element, 'data-near', String(Boolean(warned)));
  const marks = element.querySelectorAll('.meter-limit');
  [low ?? near, high].forEach((limit, index) => {
    const mark = marks[index];
    mark.hidden = !isNumber(limit);
    if (isNumber(limit)) {
      const at = (Math.min(max, Math.max(meter.min, limit)) - meter.min) / (max - meter.min);
      mark.style.left = `${(at * 100).toFixed(1)}%`;
    }
  });
}

function showMeters(meters) {
  for (const key of kMeterKeys) {
    showMeter(key, meters ? meters[key] : null);
  }
}

// RDS: every field as text, exactly as sent.
function showRds(rds, rbds) {
  const value = (key) => (rds ? rds[key] : null);
  const field = (key) => document.querySelector(`[data-rds="${key}"]`);
  const textOrDash = (text) => (text === null || text === undefined || text === '' ? '\u2014' : String(text));
  const flag = (on) => (on === true ? 'yes' : on === false ? 'no' : '\u2014');
  setText(field('pi'), textOrDash(value('pi')));
  setText(field('ps'), textOrDash(value('ps')));
  setText(field('pty'), textOrDash(value('pty')));
  setText(document.getElementById('rds-pty-name'), value('ptyName') ?? '');
  setText(field('rt'), textOrDash(value('rt')));
  setText(field('tp'), flag(value('tp')));
  setText(field('ta'), flag(value('ta')));
  const af = value('af');
  setText(field('af'), Array.isArray(af) && af.length ? af.map((mhz) => formatNumber(mhz, 1)).join(', ') : '\u2014');
  setText(field('ct'), textOrDash(value('ct')));
  setText(field('call'), textOrDash(value('call')));
  document.getElementById('rds-call-item').hidden = !rbds;
}

function showLink(link) {
  const element = document.getElementById('receiver-link');
  setText(element, kLinkNames[link] ?? link ?? '\u2014');
  setAttr(element, 'data-link', link ?? '');
}

function showAlarms(alarms) {
  const sorted = [...(alarms ?? [])].sort((a, b) => alarmRank(b) - alarmRank(a));
  fillTable(document.querySelector('#receiver-alarms tbody'), sorted.map((alarm) => ({
    attributes: { 'data-kind': alarm.kind, 'data-severity': alarm.severity, 'data-state': alarm.state },
    cells: [severityBadge(alarm.severity), kAlarmStateNames[alarm.state] ?? alarm.state, alarmTitle(alarm),
      timeElement(alarm.since)],
  })));
  document.getElementById('receiver-alarms-empty').hidden = sorted.length > 0;
  // Alarms raised since the last look are read out.
  const active = sorted.filter((alarm) => alarm.state === 'active');
  const kinds = new Set(active.map((alarm) => alarm.kind));
  if (state.alarmKinds) {
    for (const alarm of active) {
      if (!state.alarmKinds.has(alarm.kind)) {
        announce(`Alarm raised: ${state.receiver?.name ?? ''}, ${alarmTitle(alarm)}`);
      }
    }
  }
  state.alarmKinds = kinds;
}

function showEvents(events) {
  const list = events ?? [];
  fillTable(document.querySelector('#receiver-events tbody'), list.map((event) => ({
    attributes: { 'data-kind': event.kind, 'data-event': event.event },
    cells: [timeElement(event.time), alarmTitle(event), eventName(event), event.text ?? ''],
  })));
  for (const row of document.querySelector('#receiver-events tbody').rows) {
    row.cells[3].className = 'wrap';
  }
  document.getElementById('receiver-events-empty').hidden = list.length > 0;
}

function showReceiver(receiver) {
  state.receiver = receiver;
  state.limits = receiver.limits ?? {};
  const name = receiver.name || `Receiver ${receiver.id}`;
  setText(document.getElementById('receiver-name'), name);
  document.title = `${name} \u00b7 vantor-monitor`;
  showLink(receiver.link);
  setText(document.getElementById('receiver-group'), receiver.group ? `Group ${receiver.group}` : '');
  setText(document.getElementById('receiver-freq'), isNumber(receiver.freq) ? `${formatNumber(receiver.freq, 2)} MHz`
    : '');
  showMeters(receiver.meters);
  showRds(receiver.rds, receiver.rbds);
  showAlarms(receiver.alarms);
  showEvents(receiver.events);
  for (const chart of state.charts) {
    chart.redraw(false, false);
  }
}

// Charts.
function chartWidth(box) {
  return Math.max(240, Math.floor(box.clientWidth || historyBox.clientWidth || 600));
}

function chartHeight() {
  return window.matchMedia('(max-width: 820px)').matches ? 170 : 210;
}

function axis(colour, grid, label, side, scale) {
  const options = {
    stroke: colour,
    grid: { stroke: grid, width: 1 },
    ticks: { stroke: grid, width: 1 },
  };
  if (label) {
    options.label = label;
    options.labelSize = 20;
  }
  if (side !== undefined) {
    options.side = side;
  }
  if (scale) {
    options.scale = scale;
  }
  return options;
}

// Draws a dashed vertical or horizontal line at a value of a scale.
function limitLine(u, value, scale, vertical) {
  if (!isNumber(value)) {
    return;
  }
  const { ctx, bbox } = u;
  const at = u.valToPos(value, scale, true);
  ctx.save();
  ctx.strokeStyle = cssColour('--limit');
  ctx.lineWidth = 2 * (window.devicePixelRatio || 1);
  ctx.setLineDash([6 * (window.devicePixelRatio || 1), 4 * (window.devicePixelRatio || 1)]);
  ctx.beginPath();
  if (vertical) {
    ctx.moveTo(at, bbox.top);
    ctx.lineTo(at, bbox.top + bbox.height);
  } else {
    ctx.moveTo(bbox.left, at);
    ctx.lineTo(bbox.left + bbox.width, at);
  }
  ctx.stroke();
  ctx.restore();
}

function historyData(chart) {
  const { history } = state;
  return [history.x, ...chart.series.map(([key]) => history.series[key])];
}

function makeHistoryCharts() {
  for (const chart of state.charts) {
    chart.destroy();
  }
  state.charts = [];
  historyBox.replaceChildren();
  const axisColour = cssColour('--chart-axis');
  const grid = cssColour('--chart-grid');
  for (const chart of kCharts) {
    const box = make('figure', null, { className: 'chart-box', role: 'img' });
    box.setAttribute('aria-label', `${chart.title} over the last hour: ${chart.series.map(([, label]) => label)
      .join(', ')}`);
    box.append(make('h3', chart.title, { 'aria-hidden': 'true' }));
    historyBox.append(box);
    const units = [...new Set(chart.series.map(([, , unit]) => unit))];
    const scales = { x: { time: true } };
    const axes = [axis(axisColour, grid)];
    units.forEach((unit, index) => {
      scales[unit] = { auto: true };
      if (chart.limits && index === 0) {
        // The limits stay in sight however far from them the levels are.
        scales[unit].range = (u, min, max) => {
          const limits = chart.limits.map((key) => state.limits[key]).filter(isNumber);
          const low = Math.min(min ?? 0, 0, ...limits.map((limit) => limit * 0.9));
          const high = Math.max(max ?? 1, ...limits.map((limit) => limit * 1.1));
          return [low, high > low ? high : low + 1];
        };
      }
      axes.push(axis(axisColour, index ? 'transparent' : grid, unit, index ? 1 : 3, unit));
    });
    const series = [{}];
    for (const [key, label, unit, colour] of chart.series) {
      const decimals = kMeters[key].decimals;
      series.push({
        label,
        scale: unit,
        stroke: cssColour(`--series-${colour}`),
        width: 1.5,
        spanGaps: false,
        value: (u, v) => (isNumber(v) ? `${formatNumber(v, decimals)} ${unit}` : '\u2014'),
      });
    }
    const hooks = {};
    if (chart.limits) {
      hooks.draw = [(u) => chart.limits.forEach((key) => limitLine(u, state.limits[key], units[0], false))];
    }
    const plot = new window.uPlot({
      width: chartWidth(box),
      height: chartHeight(),
      scales,
      axes,
      series,
      hooks,
      cursor: { drag: { x: false, y: false } },
      legend: { live: true },
    }, historyData(chart), box);
    plot.vantorChart = chart;
    state.charts.push(plot);
  }
}

function emptyHistory() {
  const series = {};
  for (const key of kMeterKeys) {
    series[key] = [];
  }
  return { x: [], series };
}

async function loadHistory() {
  try {
    const answer = await fetchJson(`/api/history?id=${encodeURIComponent(id)}`);
    const history = emptyHistory();
    const series = answer.series ?? {};
    const length = Math.max(0, ...kMeterKeys.map((key) => (series[key] ?? []).length));
    const step = (answer.step ?? 1000) / 1000;
    for (let i = 0; i < length; i += 1) {
      history.x.push(answer.start / 1000 + i * step);
    }
    for (const key of kMeterKeys) {
      const values = series[key] ?? [];
      history.series[key] = history.x.map((_, i) => (isNumber(values[i]) ? values[i] : null));
    }
    state.history = history;
  } catch {
    state.history = emptyHistory();
  }
  makeHistoryCharts();
}

const redrawHistory = debounce(() => {
  for (const chart of state.charts) {
    chart.setData(historyData(chart.vantorChart));
  }
}, 200);

function onSample(sample) {
  const { history } = state;
  if (!history || !isNumber(sample.time)) {
    return;
  }
  const second = sample.time / 1000;
  const last = history.x.length ? history.x[history.x.length - 1] : -Infinity;
  if (second <= last) {
    return;
  }
  history.x.push(second);
  for (const key of kMeterKeys) {
    const value = sample.values ? sample.values[key] : null;
    history.series[key].push(isNumber(value) ? value : null);
  }
  let drop = 0;
  while (drop < history.x.length && history.x[drop] <= second - kHistorySeconds) {
    drop += 1;
  }
  if (drop) {
    history.x.splice(0, drop);
    for (const key of kMeterKeys) {
      history.series[key].splice(0, drop);
    }
  }
  redrawHistory();
}

function distributionData() {
  const counts = state.distribution?.counts ?? [];
  const width = state.distribution?.binKHz ?? 1;
  // Each bar stands over the middle of its bin.
  return [counts.map((_, i) => (i + 0.5) * width), counts.map((n) => (isNumber(n) ? n : null))];
}

function makeDistributionChart() {
  if (state.distributionChart) {
    state.distributionChart.destroy();
  }
  distributionBox.replaceChildren();
  const axisColour = cssColour('--chart-axis');
  const grid = cssColour('--chart-grid');
  const fill = cssColour('--series-1');
  state.distributionChart = new window.uPlot({
    width: chartWidth(distributionBox),
    height: chartHeight(),
    scales: {
      x: {
        time: false,
        range: (u, min, max) => [0, Math.max(max + 0.5, (state.limits.dev ?? 0) + 5)],
      },
      y: { range: (u, min, max) => [0, Math.max(1, max)] },
    },
    axes: [axis(axisColour, grid, 'kHz'), axis(axisColour, grid, 'frames')],
    series: [
      { label: 'Deviation', value: (u, v) => (isNumber(v) ? `${formatNumber(v - 0.5, 0)} kHz` : '\u2014') },
      {
        label: 'Frames',
        stroke: fill,
        fill,
        width: 0,
        paths: window.uPlot.paths.bars({ size: [0.85, 40] }),
        points: { show: false },
      },
    ],
    hooks: { draw: [(u) => limitLine(u, state.limits.dev, 'x', true)] },
    cursor: { drag: { x: false, y: false } },
  }, distributionData(), distributionBox);
}

async function loadDistribution() {
  try {
    state.distribution = await fetchJson(`/api/distribution?id=${encodeURIComponent(id)}`);
    const minutes = state.distribution.minutes;
    setText(document.getElementById('distribution-note'), `Frames of the last ${isNumber(minutes) ? minutes : 'few'} ` +
      'minutes by total deviation, in 1 kHz steps; the dashed line is the deviation limit.');
    if (state.distributionChart) {
      state.distributionChart.setData(distributionData());
    } else {
      makeDistributionChart();
    }
  } catch {
    // Kept as it was; the next refresh tries again.
  }
}

async function loadReceiver() {
  try {
    showReceiver(await fetchJson(`/api/receiver?id=${encodeURIComponent(id)}`));
    showMessage(message, '');
    return true;
  } catch (failure) {
    showMessage(message, failure.status === 404 ? `There is no receiver ${id} in this fleet.`
      : `The receiver could not be loaded (${failure.message}).`);
    return false;
  }
}

const reloadEvents = debounce(async () => {
  try {
    const receiver = await fetchJson(`/api/receiver?id=${encodeURIComponent(id)}`);
    showEvents(receiver.events);
  } catch {
    // The next change tries again.
  }
}, 1000);

function onReceiver(update) {
  if (!state.receiver) {
    return;
  }
  if (update.link !== undefined) {
    state.receiver.link = update.link;
    showLink(update.link);
  }
  if (update.meters) {
    showMeters(update.meters);
  }
  if (update.rds) {
    showRds(update.rds, state.receiver.rbds);
  }
  if (update.alarms) {
    const before = JSON.stringify(state.receiver.alarms ?? []);
    state.receiver.alarms = update.alarms;
    showAlarms(update.alarms);
    if (JSON.stringify(update.alarms) !== before) {
      reloadEvents();
    }
  }
}

function resizeCharts() {
  for (const chart of state.charts) {
    chart.setSize({ width: chartWidth(chart.root.parentElement), height: chartHeight() });
  }
  if (state.distributionChart) {
    state.distributionChart.setSize({ width: chartWidth(distributionBox), height: chartHeight() });
  }
}

if (!id) {
  showMessage(message, 'No receiver chosen: open one from the fleet table or the map.');
} else if (await loadReceiver()) {
  await Promise.all([loadHistory(), loadDistribution(), loadReports(id)]);
  window.setInterval(loadDistribution, kDistributionRefreshMs);
  new ResizeObserver(debounce(resizeCharts, 100)).observe(historyBox);
  // The charts take their colours from the scheme: made anew when it changes.
  window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => {
    makeHistoryCharts();
    makeDistributionChart();
  });
  openLiveChannel('receiver', { id }, {
    receiver: onReceiver,
    sample: onSample,
  }, (token, again) => {
    if (again) {
      loadReceiver();
      loadHistory();
    }
  });
}
