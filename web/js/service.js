// The Service tab: service mode unlocked, the service commands, and the stored data counts.
import { byId, make } from './ui.js';
import { page, exclusive, refreshButtons, onRefresh, onIdentity, onTab, selectTab } from './state.js';

/** @typedef {import('./core-api').BoxInfo} BoxInfo */

const ARGS_KEY = 'swc-service-args';

const el = {
  unlockForm: /** @type {HTMLFormElement} */ (byId('unlock-form')),
  unlockOutcome: byId('unlock-outcome'),
  unlocked: byId('service-unlocked'),
  buttons: byId('service-buttons'),
  outcome: byId('service-outcome'),
  storedData: byId('stored-data'),
  storedRefresh: /** @type {HTMLButtonElement} */ (byId('stored-refresh')),
};

/** @param {BoxInfo} info */
function showStoredData(info) {
  el.storedData.textContent =
    `${info.valid} valid records, ${info.deleted} deleted, ${info.empty} empty, ${info.invalid} invalid`;
}

export function renderServiceButtons() {
  const { core } = page;
  if (!core) return;
  const buttons = core.serviceButtons();
  el.unlocked.hidden = buttons.length === 0;
  el.buttons.replaceChildren(...buttons.map((b) => {
    const btn = /** @type {HTMLButtonElement} */ (make('button', { type: 'button', 'data-tag': String(b.tag) }, b.caption));
    btn.addEventListener('click', () => onService(b.tag));
    return btn;
  }));
  refreshButtons();
}

function enableButtons() {
  for (const b of el.buttons.querySelectorAll('button')) /** @type {HTMLButtonElement} */ (b).disabled = page.busy || page.updating;
}

/** @param {number} tag */
async function onService(tag) {
  await exclusive(async () => {
    const { core } = page;
    if (!core) return;
    const r = await core.service(tag);
    el.outcome.textContent = r.text || (r.ok ? 'Sent.' : 'FAIL! Try again!');
    el.outcome.className = `outcome ${r.ok ? 'ok' : 'error'}`;
    renderServiceButtons();
  });
}

/** @param {SubmitEvent} e */
function onUnlock(e) {
  e.preventDefault();
  if (!page.core) return;
  const code = /** @type {HTMLInputElement} */ (byId('unlock-code')).value;
  const mask = parseNumber(/** @type {HTMLInputElement} */ (byId('unlock-mask')).value);
  const bits = parseNumber(/** @type {HTMLInputElement} */ (byId('unlock-bits')).value);
  // Service mode is chosen when the core starts, as on the command line: the page starts
  // again with the arguments, which it takes back out of the tab's storage at once.
  sessionStorage.setItem(ARGS_KEY, `${code} ${mask} ${bits}`);
  location.reload();
}

/** The arguments the page was started again with, taken out of the tab's storage. */
export function takeArgs() {
  const args = sessionStorage.getItem(ARGS_KEY) ?? '';
  sessionStorage.removeItem(ARGS_KEY);
  return args;
}

/** Says whether the arguments the page started with turned service mode on. */
export function showUnlockOutcome() {
  if (!page.core) return;
  const on = page.core.debugMode();
  el.unlockOutcome.textContent = on ? 'Service mode is on.' : 'The code was not accepted.';
  el.unlockOutcome.className = `outcome ${on ? 'ok' : 'error'}`;
  if (on) selectTab(byId('tab-service'));
}

/** The command line's number forms: decimal, 0x.. or $..; anything else is 0. @param {string} text */
function parseNumber(text) {
  const t = text.trim();
  let v = NaN;
  if (/^[-+]?\d+$/.test(t)) v = Number.parseInt(t, 10);
  else if (/^0x[0-9a-f]+$/i.test(t)) v = Number.parseInt(t.slice(2), 16);
  else if (/^\$[0-9a-f]+$/i.test(t)) v = Number.parseInt(t.slice(1), 16);
  return Number.isFinite(v) ? v | 0 : 0;
}

export function wire() {
  el.unlockForm.addEventListener('submit', onUnlock);
  el.storedRefresh.addEventListener('click', () => page.core && showStoredData(page.core.info()));
  onRefresh(enableButtons);
  onIdentity((info, present) => {
    if (present) showStoredData(info);
  });
  onTab('tab-service', {
    enter: () => {
      if (page.core) showStoredData(page.core.info());
    },
  });
}
