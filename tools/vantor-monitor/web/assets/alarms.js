// Every active alarm of the fleet, worst first, and the alarm event log,
// newest first, with a text filter that the CSV download follows. Newly
// raised alarms are announced.
import {
  alarmTitle, announceRaised, debounce, eventName, fetchJson, fillTable, kAlarmStateNames, make,
  openLiveChannel, receiverLink, setText, severityBadge, showMessage, timeElement,
} from '/assets/console.js';

const kMaxEvents = 2000;

const activeBody = document.querySelector('#active-alarms tbody');
const eventBody = document.querySelector('#event-log tbody');
const activeEmpty = document.getElementById('active-empty');
const eventEmpty = document.getElementById('event-empty');
const activeCount = document.getElementById('active-count');
const filter = document.getElementById('event-filter');
const csv = document.getElementById('csv-download');

let active = [];
let events = [];

function showActive() {
  fillTable(activeBody, active.map((alarm) => ({
    attributes: { 'data-id': String(alarm.id), 'data-kind': alarm.kind, 'data-severity': alarm.severity,
      'data-state': alarm.state },
    cells: [severityBadge(alarm.severity), kAlarmStateNames[alarm.state] ?? alarm.state,
      receiverLink(alarm.id, alarm.name), alarm.group, alarmTitle(alarm), timeElement(alarm.since)],
  })));
  setText(activeCount, active.length);
  activeEmpty.hidden = active.length > 0;
}

function eventMatches(event, text) {
  if (!text) {
    return true;
  }
  return `${event.name}\n${event.group}\n${event.kind}\n${alarmTitle(event)}\n${eventName(event)}\n${event.text}`.toLowerCase().includes(text);
}

function showEvents() {
  const text = filter.value.trim().toLowerCase();
  const shown = events.filter((event) => eventMatches(event, text));
  fillTable(eventBody, shown.map((event) => {
    const details = make('span', event.text ?? '');
    return {
      attributes: { 'data-id': String(event.id), 'data-kind': event.kind, 'data-event': event.event },
      cells: [timeElement(event.time), receiverLink(event.id, event.name), event.group, alarmTitle(event), eventName(event),
        details],
    };
  }));
  for (const row of eventBody.rows) {
    row.cells[5].className = 'wrap';
  }
  eventEmpty.hidden = shown.length > 0;
  setText(eventEmpty, events.length ? 'No event matches the filter.' : 'No events.');
  const query = filter.value.trim();
  csv.href = query ? `/api/alarms.csv?q=${encodeURIComponent(query)}` : '/api/alarms.csv';
}

async function load() {
  try {
    const answer = await fetchJson('/api/alarms');
    active = answer.active ?? [];
    events = answer.events ?? [];
    showActive();
    showEvents();
  } catch (failure) {
    showMessage(activeEmpty, `The alarms could not be loaded (${failure.message}).`);
  }
}

filter.addEventListener('input', debounce(showEvents, 150));
filter.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && filter.value) {
    filter.value = '';
    showEvents();
  }
});

await load();
openLiveChannel('alarms', {}, {
  alarms: (data) => {
    if (Array.isArray(data.active)) {
      active = data.active;
      showActive();
    }
    const fresh = data.events ?? [];
    if (fresh.length) {
      // Newest first, as the log is shown (sort keeps the order of equal times).
      events = fresh.concat(events).sort((a, b) => b.time - a.time).slice(0, kMaxEvents);
      showEvents();
      announceRaised(fresh);
    }
  },
}, (token, again) => {
  if (again) {
    load();
  }
});
