// The connection: the state line, the box's identity, and connecting, trying without a box
// and disconnecting.
import { byId, showMessage, dropMessage, reaction } from './ui.js';
import { page, shown, errorText, setFact, refreshButtons, onRefresh, tellIdentity, selectTab, mayDropChanges } from './state.js';

/** @typedef {import('./core-api').BoxInfo} BoxInfo */
/** @typedef {import('./core-api').SwcCore} SwcCore */

const STATE_TEXT = {
  idle: 'Ready to connect',
  opening: 'Opening the box\u2026',
  connecting: 'Reading the box\u2026',
  ready: 'Connected',
  busy: 'Working\u2026',
  // The search says more while it runs (a box on WebHID); a virtual box is not searched for.
  lost: 'Box lost.',
};

// Said while the page looks for a box that went, instead of "Ready to connect".
const SEARCH_TEXT = {
  searching: 'Box lost: looking for it again\u2026',
  gone: 'The box is not plugged in: plug it in again and the page connects it by itself.',
  found: 'Box found: connecting it again\u2026',
};
const REPORT_TEXT = 'Showing a service report, not a box';
const NO_WEBHID_TEXT = 'This browser cannot connect a box: open the page in Chrome or Edge, or try it without a box.';

// The window's search timer: one attempt a second, never more.
const SEARCH_MS = 1000;

const MODE_TEXT = {
  none: '\u2013',
  configurable: 'Configurable',
  diagnostics: 'Diagnostics only (the interface runs its application)',
  recovery: 'Recovery: update only (no valid software)',
  otherproduct: 'Update only (it runs software for another product)',
};

const el = {
  connect: /** @type {HTMLButtonElement} */ (byId('connect-btn')),
  tryBtn: /** @type {HTMLButtonElement} */ (byId('try-btn')),
  disconnect: /** @type {HTMLButtonElement} */ (byId('disconnect-btn')),
  virtualMark: byId('virtual-mark'),
  reportMark: byId('report-mark'),
  stateLine: byId('state-line'),
  version: /** @type {HTMLInputElement} */ (byId('fact-version')),
  noBox: byId('no-box'),
  work: byId('work'),
};

/** The search for a box that went: '' when none runs, else what is true now. */
let search = /** @type {'' | keyof typeof SEARCH_TEXT} */ ('');
let searchTimer = 0;

/** @param {string} state */
export function showState(state) {
  if (state === 'opening' || state === 'connecting') page.gone = false;
  if (state === 'ready') stopSearch();
  const searchText = search && (state === 'idle' || state === 'lost') ? SEARCH_TEXT[search] : '';
  // Without WebHID nothing can be connected here: say so, and what can be done.
  const idleText = state === 'idle' && !page.hidAvailable ? NO_WEBHID_TEXT : '';
  // A report opened stands in for a box: the state line never calls it one.
  const reportText = state === 'ready' && page.core && !page.core.closed() && page.core.info().report ? REPORT_TEXT : '';
  el.stateLine.textContent = searchText || idleText || reportText || (STATE_TEXT[/** @type {keyof typeof STATE_TEXT} */ (state)] ?? state);
  el.stateLine.dataset.state = state;
  if (search) el.stateLine.dataset.search = search;
  else delete el.stateLine.dataset.search;
  if (state === 'idle' && performance.getEntriesByName('ready-to-connect').length === 0) performance.mark('ready-to-connect');
  page.busy = state === 'busy' || state === 'opening' || state === 'connecting';
  refreshButtons();
}

/** @param {string} text what the state line says when the page cannot start */
export function showFailure(text) {
  el.stateLine.textContent = text;
}

/** What the version field shows when it is not being typed in. */
let shownVersion = '\u2013';

/**
 * The window's hidden code in the version field: Escape empties it for a number; leaving it
 * puts the version back and hands the number over.
 * @param {(typed: string) => void} onCode
 */
export function wireVersionField(onCode) {
  el.version.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    el.version.value = '';
    el.version.readOnly = false;
  });
  el.version.addEventListener('blur', () => {
    if (el.version.readOnly) return;
    const typed = el.version.value;
    el.version.value = shownVersion;
    el.version.readOnly = true;
    onCode(typed);
  });
}

/** The sign that debug options were applied, as the window's yellow version. */
export function markOptionsApplied() {
  el.version.classList.add('options-applied');
}

/** @param {BoxInfo} info */
export function showIdentity(info) {
  const present = info.mode !== 'none';
  setFact('fact-mode', MODE_TEXT[info.mode] ?? info.mode);
  setFact('fact-product', present ? (info.product ?? info.commName) : '');
  shownVersion = (present ? [info.version, info.date].filter(Boolean).join(' \u2013 ') : '') || '\u2013';
  if (el.version.readOnly) el.version.value = shownVersion;
  const vehicle = present && info.configRead ? `${info.vehicleId} \u2013 ${info.vehicleName}` : '';
  setFact('fact-vehicle', vehicle);
  setFact('fact-headunit', present && info.headunit ? info.headunit.name : '');
  const report = present ? info.report : null;
  el.virtualMark.hidden = !(present && info.simulated && !report);
  el.reportMark.hidden = !report;
  el.reportMark.textContent = report
    ? `Service report of ${report.box}, saved ${report.savedUtc.replace('T', ' ').replace('Z', ' UTC')}: no box is ` +
      'connected. Saves and updates change only the report\'s copy in this page, never the file or a box.'
    : '';
  // The box restarts during an update; the progress stays in view until the update ends.
  if (!present && page.updating) return;
  const appeared = present && el.work.hidden;
  el.noBox.hidden = present;
  el.work.hidden = !present;
  el.disconnect.hidden = !present;
  tellIdentity(info, present, appeared);
  if (!present) selectTab(byId('tab-buttons'));
  // A box gone is no longer connected: what it allowed and forbade goes with it.
  refreshButtons();
}

/** The box has gone: what the core still says of it is not shown. */
export function showGone() {
  const { core } = page;
  if (!core) return;
  page.gone = true;
  showIdentity(shown(core.info()));
}

export function onLost() {
  showGone();
  startSearch();
  if (el.stateLine.dataset.state !== 'lost') showState('lost');
}

/**
 * Looks for the box again after it went (a timeout or an unplug), as the window's search
 * timer does: a box granted before, once a second, until one is connected. A box plugged
 * in meanwhile comes through the browser's connect event, which the core answers itself.
 */
function startSearch() {
  if (!page.hidAvailable || page.core?.info().simulated) return;
  search = 'searching';
  clearTimeout(searchTimer);
  searchTimer = window.setTimeout(searchOnce, SEARCH_MS);
}

export function stopSearch() {
  search = '';
  clearTimeout(searchTimer);
  searchTimer = 0;
}

async function searchOnce() {
  searchTimer = 0;
  const { core } = page;
  if (!search || !core) return;
  const state = core.state();
  if (state === 'idle' || state === 'lost') {
    const hid = /** @type {{ getDevices(): Promise<{ vendorId: number, productId: number }[]> }} */ (
      /** @type {unknown} */ (/** @type {{ hid?: unknown }} */ (navigator).hid));
    // A failed look counts as nothing found: the search goes on rather than stopping unsaid.
    const devices = (await hid.getDevices().catch(() => []))
      .filter((d) => d.vendorId === page.vendorId && d.productId === page.productId);
    if (!search) return;
    search = devices.length ? 'found' : 'gone';
    showState(core.state());
    if (devices.length) {
      try {
        await core.connectGranted();
      } catch {
        // The core may be connecting it already, on the connect event; the next turn sees.
      }
    }
    if (!search) return;
    search = devices.length ? 'searching' : 'gone';
    showState(core.state());
  }
  searchTimer = window.setTimeout(searchOnce, SEARCH_MS);
}

/** @param {() => Promise<unknown>} fn */
export async function connectWith(fn) {
  dropMessage('connect');
  try {
    await fn();
  } catch (e) {
    showMessage(errorText(e), 'error', 'connect');
  }
  refreshButtons();
}

/**
 * After an update the desktop tool closes the box and searches again; a box that does not
 * restart on the bus sends no connect event, so the page opens it again itself.
 * @param {boolean} simulated
 */
export async function findAgain(simulated) {
  const { core } = page;
  if (!core || shown(core.info()).mode !== 'none') return;
  try {
    // The same virtual box: a new one would have forgotten the update and the buttons.
    if (simulated) await core.findSimulatedAgain();
    else if (page.hidAvailable) await core.connectGranted();
  } catch (e) {
    // The core may be connecting it already, on the browser's connect event.
    if (!(e && typeof e === 'object' && 'code' in e && e.code === 'in-progress')) showMessage(errorText(e), 'warning', 'connect');
  }
}

export function wire() {
  el.connect.addEventListener('click', () => connectWith(() => /** @type {SwcCore} */ (page.core).connectChosen()));
  el.tryBtn.addEventListener('click', () => {
    stopSearch();
    return connectWith(() => /** @type {SwcCore} */ (page.core).trySimulated());
  });
  el.disconnect.addEventListener('click', reaction(async () => {
    if (!(await mayDropChanges('disconnect'))) return;
    if (!page.core) return;
    stopSearch();
    await page.core.disconnect();
    showGone();
  }));
  onRefresh(({ present }) => {
    const { busy, updating } = page;
    // Another box, real or virtual, comes only after Disconnect: one box at a time.
    el.tryBtn.disabled = !page.core || busy || updating || present;
    el.connect.disabled = !page.core || busy || updating || present || !page.hidAvailable;
    el.disconnect.disabled = busy || updating;
  });
}
