import { fetchJson } from '/assets/console.js';
