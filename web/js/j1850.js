// The J1850 tab: the window's bus monitor. The core keeps the newest 10,000 frames, the static
// table with its fade, and the filter; this module draws only the rows in view, and a pause
// holds the list where it was while the core goes on keeping what comes.
import { byId, make, download } from './ui.js';
import { page, onTab, onIdentity } from './state.js';

/** @typedef {import('./core-api').J1850State} J1850State */
/** @typedef {import('./core-api').J1850Change} J1850Change */

// Rows drawn above and below the visible ones, so a scroll shows no blank before the next frame.
const OVERSCAN = 10;

const el = {
  pause: /** @type {HTMLButtonElement} */ (byId('j1850-pause')),
  clear: /** @type {HTMLButtonElement} */ (byId('j1850-clear')),
  clearStatic: /** @type {HTMLButtonElement} */ (byId('j1850-clear-static')),
  save: /** @type {HTMLButtonElement} */ (byId('j1850-save')),
  count: byId('j1850-count'),
  filterMark: byId('j1850-filter'),
  filterKey: byId('j1850-filter-key'),
  scroller: byId('j1850-scroll'),
  head: byId('j1850-head'),
  before: /** @type {HTMLTableCellElement} */ (byId('j1850-before')),
  body: /** @type {HTMLTableSectionElement} */ (byId('j1850-body')),
  after: /** @type {HTMLTableCellElement} */ (byId('j1850-after')),
  staticScroller: byId('j1850-static-scroll'),
  staticHead: byId('j1850-static-head'),
  staticBody: /** @type {HTMLTableSectionElement} */ (byId('j1850-static-body')),
};

/** While paused: the number of the frame after the last one shown (first + count then). */
let pausedEnd = /** @type {number | null} */ (null);
/** The number of the shown list's first frame at the last drawing: how far a full log moved on since. */
let lastFirst = 0;
/** The view stays on the newest frame until the user scrolls away from it. */
let follow = true;
/** The static row chosen for a double click or Enter; -1: none. */
let selected = -1;

const want = { list: false, staticAll: false, staticRows: new Set() };
let frameRequested = false;

function schedule() {
  if (frameRequested) return;
  frameRequested = true;
  requestAnimationFrame(() => {
    frameRequested = false;
    draw();
  });
}

/** @param {J1850Change} change */
export function onJ1850(change) {
  want.list ||= change.list;
  want.staticAll ||= change.staticAll;
  for (const row of change.staticRows) want.staticRows.add(row);
  schedule();
}

function draw() {
  if (!page.core) return;
  const s = page.core.j1850State();
  if (want.list) drawList(s);
  if (want.staticAll) drawStatic();
  else if (want.staticRows.size) drawStaticRows([...want.staticRows]);
  want.list = want.staticAll = false;
  want.staticRows.clear();
  drawCount(s);
}

/** @param {J1850State} s rows of the shown list: all kept frames, or while paused those kept by then */
function shownCount(s) {
  return pausedEnd === null ? s.count : Math.max(0, Math.min(s.count, pausedEnd - s.first));
}

function rowHeight() {
  return el.head.getBoundingClientRect().height || 24;
}

/** @param {J1850State} s */
function drawList(s) {
  const n = shownCount(s);
  const h = rowHeight();
  const sc = el.scroller;
  // A full log drops its oldest frames: the rows in view stay on their frames unless the
  // view follows the newest.
  const moved = Math.max(0, s.first - lastFirst);
  lastFirst = s.first;
  // Rows sit below the head row, which stays at the top of the view.
  const bottom = Math.max(0, (n + 1) * h - sc.clientHeight);
  const top = Math.max(0, Math.min(bottom, follow && pausedEnd === null ? bottom : sc.scrollTop - moved * h));
  const from = Math.max(0, Math.min(n, Math.floor(top / h) - OVERSCAN));
  const end = Math.min(n, from + Math.ceil(sc.clientHeight / h) + 2 * OVERSCAN + 1);
  el.before.style.height = `${from * h}px`;
  el.after.style.height = `${(n - end) * h}px`;
  el.before.parentElement?.toggleAttribute('hidden', from === 0);
  el.after.parentElement?.toggleAttribute('hidden', end === n);
  fillRows(el.body, page.core?.j1850Rows(from, end - from) ?? []);
  sc.scrollTop = top;
}

/**
 * The rows of a table body with the given cells, reusing the rows already there.
 * @param {HTMLTableSectionElement} body
 * @param {string[][]} rows
 */
function fillRows(body, rows) {
  while (body.rows.length > rows.length) body.lastElementChild?.remove();
  rows.forEach((cells, i) => {
    let tr = body.rows[i];
    if (!tr) {
      tr = /** @type {HTMLTableRowElement} */ (make('tr'));
      for (let c = 0; c < cells.length; ++c) tr.append(make('td'));
      body.append(tr);
    }
    cells.forEach((text, c) => {
      const td = tr.cells[c];
      if (td && td.textContent !== text) td.textContent = text;
    });
  });
}

function drawStatic() {
  const rows = page.core?.j1850Static() ?? [];
  if (selected >= rows.length) selected = -1;
  fillRows(el.staticBody, rows.map((r) => r.cells));
  rows.forEach((r, i) => paintStatic(i, r.colour));
}

/** @param {number[]} indexes */
function drawStaticRows(indexes) {
  for (const i of indexes) {
    const [row] = page.core?.j1850Static(i, 1) ?? [];
    if (row && el.staticBody.rows[i]) paintStatic(i, row.colour);
  }
}

/** @param {number} i @param {string} colour */
function paintStatic(i, colour) {
  const tr = el.staticBody.rows[i];
  tr.style.color = colour;
  tr.classList.toggle('selected', i === selected);
}

/** @param {J1850State} s */
function drawCount(s) {
  const n = shownCount(s);
  const kept = pausedEnd === null ? '' : `, paused (${s.count - n} more kept)`;
  const { core } = page;
  if (!core) return;
  el.count.textContent = `${core.countText(n, 'frame', 'frames')}${kept} \u00b7 ${core.countText(s.staticCount, 'message', 'messages')}`;
  el.filterMark.hidden = !s.filterOn;
  el.filterKey.textContent = s.filterKey.toString(16).toUpperCase().padStart(2, '0');
}

/** After a clear or the filter the list is another one: drawn anew from its newest frame. */
function listChanged() {
  if (!page.core) return;
  const s = page.core.j1850State();
  lastFirst = s.first;
  if (pausedEnd !== null) pausedEnd = s.first + s.count;
  follow = true;
  want.list = true;
  draw();
}

/** @param {number} row */
function select(row) {
  const count = el.staticBody.rows.length;
  if (row < 0 || count === 0) return;
  selected = Math.min(count - 1, row);
  for (const [i, tr] of [...el.staticBody.rows].entries()) tr.classList.toggle('selected', i === selected);
  el.staticBody.rows[selected].scrollIntoView({ block: 'nearest' });
}

// A double click on a static row, as in the window: filters the list to its message, or
// shows every frame again when it is filtered.
function filter() {
  page.core?.j1850Filter(selected);
  listChanged();
}

/** @param {Event} e @returns {number} the static row the event happened on, -1 for none */
function staticRowOf(e) {
  const tr = /** @type {HTMLElement} */ (e.target).closest('tr');
  return tr && tr.parentElement === el.staticBody ? [...el.staticBody.rows].indexOf(/** @type {HTMLTableRowElement} */ (tr)) : -1;
}

function setPaused(/** @type {boolean} */ on) {
  const s = page.core?.j1850State();
  pausedEnd = on && s ? s.first + s.count : null;
  el.pause.setAttribute('aria-pressed', String(on));
  el.pause.textContent = on ? 'Resume' : 'Pause';
  // Resumed: the list catches up with what came meanwhile.
  want.list = true;
  draw();
}

// The window's file: the shown list (only the rows shown while paused), each line ended by "\n".
function save() {
  const core = page.core;
  if (!core) return;
  const text = pausedEnd === null ? core.j1850Text() : core.j1850Text(0, shownCount(core.j1850State()));
  download('j1850.txt', text, 'text/plain');
}

/** The window's list columns, as the core names them, over both lists. */
function renderJ1850Head() {
  if (!page.core) return;
  const titles = page.core.j1850Columns();
  for (const head of [el.head, el.staticHead]) head.replaceChildren(...titles.map((t) => make('th', { scope: 'col' }, t)));
  el.before.colSpan = el.after.colSpan = titles.length;
}

export function wire() {
  renderJ1850Head();
  el.pause.addEventListener('click', () => setPaused(pausedEnd === null));
  el.clear.addEventListener('click', () => {
    page.core?.j1850ClearList();
    listChanged();
  });
  el.clearStatic.addEventListener('click', () => {
    page.core?.j1850ClearStatic();
    selected = -1;
    want.staticAll = true;
    draw();
  });
  el.save.addEventListener('click', save);
  el.scroller.addEventListener('scroll', () => {
    const sc = el.scroller;
    follow = sc.scrollTop + sc.clientHeight >= sc.scrollHeight - rowHeight() / 2;
    want.list = true;
    schedule();
  }, { passive: true });
  window.addEventListener('resize', () => {
    want.list = true;
    schedule();
  });
  el.staticBody.addEventListener('click', (e) => select(staticRowOf(e)));
  el.staticBody.addEventListener('dblclick', (e) => {
    select(staticRowOf(e));
    filter();
  });
  el.staticScroller.addEventListener('keydown', (e) => {
    const step = { ArrowDown: 1, ArrowUp: -1 }[e.key];
    if (step) select(Math.max(0, selected + step));
    else if (e.key === 'Enter' && selected >= 0) filter();
    else return;
    e.preventDefault();
  });
  onTab('tab-j1850', {
    enter: (present) => {
      // The logs outlive the tab and the box, as the window's do: drawn as they are.
      want.list = want.staticAll = true;
      follow = true;
      draw();
      if (present) page.core?.startJ1850();
    },
    leave: () => page.core?.stopJ1850(),
  });
  onIdentity((_info, present) => {
    if (!present) page.core?.stopJ1850();
  });
}
