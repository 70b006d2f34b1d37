// The connection: the state line, the box's identity, and connecting, trying without a box
// and disconnecting.
import { byId, showMessage, dropMessage, ask } from './ui.js';
import { page, shown, errorText, setFact, refreshButtons, onRefresh, tellIdentity, selectTab } from './state.js';

/** @typedef {import('./core-api').BoxInfo} BoxInfo */
/** @typedef {import('./core-api').SwcCore} SwcCore */

const STATE_TEXT = {
  idle: 'Ready to connect',
  opening: 'Opening the box\u2026',
  connecting: 'Reading the box\u2026',
  ready: 'Connected',
  busy: 'Working\u2026',
  lost: 'Box lost: looking for it again\u2026',
};

const MODE_TEXT = {
  none: '\u2013',
  bootloader: 'Bootloader',
  application: 'Application',
  recovery: 'Recovery (no valid software)',
};

const el = {
  connect: /** @type {HTMLButtonElement} */ (byId('connect-btn')),
  tryBtn: /** @type {HTMLButtonElement} */ (byId('try-btn')),
  disconnect: /** @type {HTMLButtonElement} */ (byId('disconnect-btn')),
  virtualMark: byId('virtual-mark'),
  stateLine: byId('state-line'),
  noBox: byId('no-box'),
  work: byId('work'),
};

/** @param {string} state */
export function showState(state) {
  if (state === 'opening' || state === 'connecting') page.gone = false;
  el.stateLine.textContent = STATE_TEXT[/** @type {keyof typeof STATE_TEXT} */ (state)] ?? state;
  el.stateLine.dataset.state = state;
  if (state === 'idle' && performance.getEntriesByName('ready-to-connect').length === 0) performance.mark('ready-to-connect');
  page.busy = state === 'busy' || state === 'opening' || state === 'connecting';
  refreshButtons();
}

/** @param {string} text what the state line says when the page cannot start */
export function showFailure(text) {
  el.stateLine.textContent = text;
}

/** @param {BoxInfo} info */
export function showIdentity(info) {
  const present = info.mode !== 'none';
  setFact('fact-mode', MODE_TEXT[info.mode] ?? info.mode);
  setFact('fact-product', present ? (info.product ?? info.commName) : '');
  setFact('fact-version', present ? [info.version, info.date].filter(Boolean).join(' \u2013 ') : '');
  const vehicle = present && info.configRead ? `${info.vehicleId} \u2013 ${info.vehicleName}` : '';
  setFact('fact-vehicle', vehicle);
  setFact('fact-headunit', present && info.headunit ? info.headunit.name : '');
  el.virtualMark.hidden = !(present && info.simulated);
  // The box restarts during an update; the progress stays in view until the update ends.
  if (!present && page.updating) return;
  const appeared = present && el.work.hidden;
  el.noBox.hidden = present;
  el.work.hidden = !present;
  el.disconnect.hidden = !present;
  tellIdentity(info, present, appeared);
  if (!present) {
    selectTab(byId('tab-buttons'));
    return;
  }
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
  if (el.stateLine.dataset.state !== 'lost') showState('lost');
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
    if (simulated) await core.trySimulated();
    else if (page.hidAvailable) await core.connectGranted();
  } catch (e) {
    // The core may be connecting it already, on the browser's connect event.
    if (!(e && typeof e === 'object' && 'code' in e && e.code === 'in-progress')) showMessage(errorText(e), 'warning', 'connect');
  }
}

export function wire() {
  el.connect.addEventListener('click', () => connectWith(() => /** @type {SwcCore} */ (page.core).connectChosen()));
  el.tryBtn.addEventListener('click', () => connectWith(() => /** @type {SwcCore} */ (page.core).trySimulated()));
  el.disconnect.addEventListener('click', async () => {
    if (page.dirty && !(await ask('Disconnect and lose the changes that are not saved?'))) return;
    if (!page.core) return;
    await page.core.disconnect();
    showGone();
  });
  onRefresh(() => {
    const { busy, updating } = page;
    el.tryBtn.disabled = !page.core || busy || updating;
    el.connect.disabled = !page.core || busy || updating || !page.hidAvailable;
    el.disconnect.disabled = busy || updating;
  });
}
