// The Service tab: service mode unlocked (the window's command-line code, or its version
// field's code), the service commands, and the stored data counts.
import { byId, make, showOutcome } from './ui.js';
import { page, exclusive, refreshButtons, onRefresh, onIdentity, onTab, shown, mayDropChanges } from './state.js';
import { markOptionsApplied } from './connection.js';
import { reloadRows } from './buttons.js';

/** @typedef {import('./core-api').BoxInfo} BoxInfo */

const el = {
  unlockOutcome: byId('unlock-outcome'),
  unlocked: byId('service-unlocked'),
  buttons: byId('service-buttons'),
  outcome: byId('service-outcome'),
  storedGroup: byId('stored-group'),
  storedData: byId('stored-data'),
  storedRefresh: /** @type {HTMLButtonElement} */ (byId('stored-refresh')),
};

/**
 * What the site was built with: a salted hash of the unlock code (never the code) and the
 * version field's constants.
 * @type {Promise<{ salt: string, hash: string, keys: number[] } | null> | null}
 */
let keys = null;
function serviceKeys() {
  keys ??= fetch(new URL('../service.json', import.meta.url))
    .then((r) => (r.ok ? r.json() : null))
    .catch(() => null);
  return keys;
}

/** @param {string} text */
async function sha256Hex(text) {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/** The core's line, worded as the window's. @param {BoxInfo} info */
function showStoredData(info) {
  el.storedData.textContent = info.storedData;
}

/** Counted afresh, as the window's page counts each time it is shown. */
function countStoredData() {
  const { core } = page;
  if (!core || shown(core.info()).mode === 'none') return;
  showStoredData(core.countStoredData());
}

function renderServiceButtons() {
  const { core } = page;
  if (!core) return;
  el.buttons.replaceChildren(...core.serviceButtons().map((b) => {
    const btn = /** @type {HTMLButtonElement} */ (make('button', { type: 'button', 'data-tag': String(b.tag) }, b.caption));
    btn.addEventListener('click', () => onService(b.tag));
    return btn;
  }));
  refreshButtons();
}

/** @param {number} tag */
async function onService(tag) {
  await exclusive(async () => {
    const { core } = page;
    if (!core) return;
    showOutcome(el.outcome, '');
    const r = await core.service(tag);
    // Sent is not done: a command the box answers as failed is shown as an error too.
    const failed = r.result === 'failed' || r.result === 'notsent';
    showOutcome(el.outcome, r.text || (r.ok ? 'Sent.' : 'FAIL! Try again!'), failed ? 'error' : 'ok');
    el.outcome.dataset.tag = String(tag);
    renderServiceButtons();
  });
}

/**
 * The unlock form's code, mask and option bits as typed (the page empties the code's field
 * before this module may even have arrived).
 * @param {string} typed @param {string} maskText @param {string} bitsText
 */
export async function unlockWith(typed, maskText, bitsText) {
  const { core } = page;
  const mask = core?.parseNumber(maskText.trim()) ?? 0;
  const bits = core?.parseNumber(bitsText.trim()) ?? 0;
  const k = await serviceKeys();
  const on = !!core && !!k && typed !== '' && (await sha256Hex(k.salt + typed)) === k.hash
    && core.unlock(typed, mask, bits, typed);
  showOutcome(el.unlockOutcome, on ? 'Service mode is on.' : 'The code was not accepted.', on ? 'ok' : 'error');
  if (on) await applied(bits);
}

/**
 * The version field's code, checked by the core as the window's field is.
 * @param {string} typed
 */
export async function onVersionCode(typed) {
  const k = await serviceKeys();
  if (!k || !page.core) return;
  const options = page.core.versionCodeOptions(typed, k.keys);
  if (options < 0) return;
  page.core.applyDebugOptions(options);
  await applied(options);
}

/**
 * After debug options: the sign, the pages the core now shows, a new read when asked (and,
 * over changes not saved, agreed to: the read drops them).
 * @param {number} bits
 */
async function applied(bits) {
  markOptionsApplied();
  renderServiceButtons();
  // A new read of the buttons: the core leaves this option bit to the page.
  if (!page.core || !(bits & page.core.debugOptions().newSwc)) return;
  if (await mayDropChanges('reload')) await reloadRows();
}

export function wire() {
  el.storedRefresh.addEventListener('click', countStoredData);
  onRefresh(({ present }) => {
    const sheets = page.core?.sheets();
    // The window's Misc Diags and Int. Stored Data pages, as the core shows them.
    el.unlocked.hidden = !sheets?.miscDiags;
    el.storedGroup.hidden = !sheets?.storedData || !present;
    for (const b of el.buttons.querySelectorAll('button')) /** @type {HTMLButtonElement} */ (b).disabled = page.busy || page.updating;
  });
  onIdentity((info, present) => {
    if (present) showStoredData(info);
  });
  onTab('tab-service', { enter: countStoredData });
  renderServiceButtons();
  const info = page.core && shown(page.core.info());
  if (info && info.mode !== 'none') showStoredData(info);
}
