// The page: a front end on the core module. Every operation on the box is the core's; the
// page asks its questions first, passes the answers in, and shows what comes back. This
// module starts the page and wires the core's events to the tabs that show them.
import { byId, showMessage, wireTabs } from './ui.js';
import { page, shown, errorText, refreshButtons, onRefresh, selectTab } from './state.js';
import * as connection from './connection.js';
import * as buttons from './buttons.js';
import * as files from './files.js';
import * as update from './update.js';
import * as diagnostics from './diagnostics.js';
import * as j1850 from './j1850.js';
import * as service from './service.js';
import * as log from './log.js';

/** @typedef {import('./core-api').SwcCore} SwcCore */
/** @typedef {import('./core-api').CoreModule} CoreModule */

/** @param {SwcCore} c */
function wireCore(c) {
  c.addEventListener('state', (e) => {
    connection.showState(/** @type {CustomEvent} */ (e).detail.state);
    files.renderBackups();
  });
  c.addEventListener('identity', (e) => connection.showIdentity(shown(/** @type {CustomEvent} */ (e).detail)));
  c.addEventListener('rows', (e) => {
    const detail = /** @type {CustomEvent} */ (e).detail;
    buttons.onRowsEvent(detail.rows, detail.headunit);
  });
  c.addEventListener('restoreoffer', (e) => {
    const detail = /** @type {CustomEvent} */ (e).detail;
    void update.onRestoreOffer(detail.question, detail.changes ?? []);
  });
  c.addEventListener('progress', (e) => update.showProgress(/** @type {CustomEvent} */ (e).detail));
  c.addEventListener('diagnostics', (e) => diagnostics.renderDiagnostics(/** @type {CustomEvent} */ (e).detail));
  c.addEventListener('j1850change', (e) => j1850.onJ1850(/** @type {CustomEvent} */ (e).detail));
  c.addEventListener('log', (e) => log.appendLog(/** @type {CustomEvent} */ (e).detail.line));
  c.addEventListener('message', (e) => {
    const d = /** @type {CustomEvent} */ (e).detail;
    showMessage(d.text, d.kind);
  });
  c.addEventListener('lost', () => connection.onLost());
}

function wirePage() {
  wireTabs(/** @type {HTMLElement} */ (document.querySelector('.tabs')), selectTab);
  for (const part of [connection, buttons, files, update, diagnostics, j1850, service, log]) part.wire();
  // While the box is being updated only the update and the log stay in view.
  onRefresh(() => {
    for (const id of ['tab-buttons', 'tab-service']) byId(id).hidden = page.updating;
  });
  window.addEventListener('beforeunload', (e) => {
    if (!page.dirty && !page.updating) return;
    e.preventDefault();
    e.returnValue = '';
  });
}

async function start() {
  wirePage();
  refreshButtons();
  /** @type {CoreModule} */
  let mod;
  try {
    mod = /** @type {CoreModule} */ (await import(new URL('../core/swc-core.js', import.meta.url).href));
  } catch (e) {
    connection.showFailure('The page could not load its core.');
    showMessage(`The core could not be loaded: ${errorText(e)}`, 'error', 'load');
    return;
  }
  const hid = mod.webHidStatus();
  page.hidAvailable = hid.available;
  page.vendorId = mod.VENDOR_ID;
  page.productId = mod.PRODUCT_ID;
  if (!hid.available) showMessage(hid.message, 'warning', 'no-webhid');
  /** @type {SwcCore} */
  let core;
  try {
    core = await mod.SwcCore.create();
  } catch (e) {
    connection.showFailure('The page could not load its core.');
    showMessage(errorText(e), 'error', 'load');
    return;
  }
  page.core = core;
  wireCore(core);
  buttons.showDip(null);
  j1850.renderJ1850Head();
  service.renderServiceButtons();
  connection.showState(core.state());
  connection.showIdentity(core.info());
  document.body.dataset.ready = '1';
  if (page.hidAvailable) await connection.connectWith(() => core.connectGranted());
}

void start();
