// The store's map picture with a marker per receiver at its place. Markers
// are placed in percent of the picture, so they stay put as the picture
// scales with the window. Each is a button: it opens the receiver.
import {
  alarmTitle, fetchJson, kAlarmStateNames, kLinkNames, kSeverityNames, openLiveChannel, setAttr, showMessage,
} from '/assets/console.js';

const frame = document.getElementById('map-frame');
const image = document.getElementById('map-image');
const layer = document.getElementById('map-markers');
const message = document.getElementById('map-message');
const legend = document.getElementById('map-legend');

const markers = new Map(); // id -> { button, marker }
let size = { width: 0, height: 0 };

// What the marker shows: an alarm or warning over the link's state.
function markerState(marker) {
  if (marker.alarm && (marker.alarm.severity === 'alarm' || marker.alarm.severity === 'warning')) {
    return marker.alarm.severity;
  }
  return marker.link;
}

function markerLabel(marker) {
  let label = `${marker.name || `Receiver ${marker.id}`}: ${kLinkNames[marker.link] ?? marker.link}`;
  if (marker.alarm) {
    const severity = kSeverityNames[marker.alarm.severity] ?? marker.alarm.severity;
    label += `, ${severity.toLowerCase()}: ${alarmTitle(marker.alarm)} (${kAlarmStateNames[marker.alarm.state] ?? marker.alarm.state})`;
  }
  return label;
}

function place(button, marker) {
  if (size.width > 0 && size.height > 0) {
    button.style.left = `${(marker.x / size.width) * 100}%`;
    button.style.top = `${(marker.y / size.height) * 100}%`;
  }
}

function show(marker) {
  let entry = markers.get(marker.id);
  if (!entry) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'marker';
    button.dataset.id = String(marker.id);
    button.addEventListener('click', () => {
      window.location.href = `/receiver?id=${encodeURIComponent(marker.id)}`;
    });
    entry = { button, marker };
    markers.set(marker.id, entry);
    layer.append(button);
  }
  // A live row carries no position: the one from /api/map stays.
  const merged = { ...entry.marker, ...marker };
  if (!('x' in marker)) {
    merged.x = entry.marker.x;
    merged.y = entry.marker.y;
  }
  entry.marker = merged;
  const { button } = entry;
  setAttr(button, 'data-state', markerState(merged));
  setAttr(button, 'data-link', merged.link);
  setAttr(button, 'data-acknowledged', String(Boolean(merged.alarm && merged.alarm.state !== 'active')));
  setAttr(button, 'aria-label', markerLabel(merged));
  button.title = markerLabel(merged);
  place(button, merged);
}

async function load() {
  try {
    const map = await fetchJson('/api/map');
    if (!map.image) {
      frame.hidden = true;
      legend.hidden = true;
      showMessage(message, 'This fleet has no map picture. Give the store one in the desktop program to see the receivers here.');
      return false;
    }
    size = { width: map.width, height: map.height };
    if (image.getAttribute('src') !== map.image) {
      image.src = map.image;
    }
    image.width = map.width;
    image.height = map.height;
    frame.hidden = false;
    legend.hidden = false;
    showMessage(message, map.markers.length ? '' : 'No receiver has a place on the map.');
    const seen = new Set();
    for (const marker of map.markers) {
      seen.add(marker.id);
      show(marker);
    }
    for (const [id, entry] of markers) {
      if (!seen.has(id)) {
        entry.button.remove();
        markers.delete(id);
      }
    }
    return true;
  } catch (failure) {
    showMessage(message, `The map could not be loaded (${failure.message}).`);
    return false;
  }
}

await load();
openLiveChannel('map', {}, {
  rows: (data) => {
    for (const row of data.rows ?? []) {
      if (markers.has(row.id)) {
        show(row);
      }
    }
  },
}, (token, again) => {
  if (again) {
    // What changed while the channel was down.
    load();
  }
});
