// The J1850 tab: the bus monitor's frames as the window lists them, paused, cleared and
// saved as the window's text file.
import { byId, make, download } from './ui.js';
import { page, gateTab, pollWhileShown } from './state.js';

/** @typedef {import('./core-api').J1850Frame} J1850Frame */

const J1850_ROWS = 10000;

const el = {
  pause: /** @type {HTMLButtonElement} */ (byId('j1850-pause')),
  clear: /** @type {HTMLButtonElement} */ (byId('j1850-clear')),
  save: /** @type {HTMLButtonElement} */ (byId('j1850-save')),
  count: byId('j1850-count'),
  body: byId('j1850-body'),
  head: byId('j1850-head'),
};

let paused = false;
/** @type {J1850Frame[]} */
let frames = [];

/** @param {J1850Frame[]} arrived */
export function addJ1850(arrived) {
  if (paused) return;
  frames.push(...arrived);
  if (frames.length > J1850_ROWS) frames.splice(0, frames.length - J1850_ROWS);
  renderJ1850();
}

let scheduled = false;
function renderJ1850() {
  if (scheduled) return;
  scheduled = true;
  requestAnimationFrame(() => {
    scheduled = false;
    const shown = frames.slice(-500);
    const rows = shown.map((f) => {
      const tr = make('tr');
      tr.append(...f.cells.map((c) => make('td', {}, c)));
      return tr;
    });
    el.body.replaceChildren(...rows);
    el.count.textContent = `${frames.length} frames${frames.length > shown.length ? ` (the newest ${shown.length} shown)` : ''}`;
    const scroller = el.body.closest('.scroll-table');
    if (scroller) scroller.scrollTop = scroller.scrollHeight;
  });
}

// The window's file: the core's lines, each ended by "\n".
function saveJ1850() {
  download('j1850.txt', frames.map((f) => `${f.line}\n`).join(''), 'text/plain');
}

/** The window's J1850 list columns, as the core names them. */
export function renderJ1850Head() {
  if (!page.core) return;
  el.head.replaceChildren(...page.core.j1850Columns().map((title) => make('th', { scope: 'col' }, title)));
}

export function wire() {
  gateTab('tab-j1850', 'j1850');
  el.pause.addEventListener('click', () => {
    paused = !paused;
    el.pause.setAttribute('aria-pressed', String(paused));
    el.pause.textContent = paused ? 'Resume' : 'Pause';
  });
  el.clear.addEventListener('click', () => { frames = []; renderJ1850(); });
  el.save.addEventListener('click', saveJ1850);
  pollWhileShown('tab-j1850', (core) => core.startJ1850(), (core) => core.stopJ1850(), () => {
    frames = [];
    renderJ1850();
  });
}
