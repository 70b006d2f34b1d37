// The page: a front end on the core module. Every operation on the box is the core's; the
// page asks its questions first, passes the answers in, and shows what comes back. This
// module starts the page and wires the core's events to the tabs that show them.
import { byId, showMessage, wireTabs, reaction } from './ui.js';
import { page, shown, errorText, refreshButtons, onRefresh, selectTab, enterTab, gateTab, unsaved } from './state.js';
import * as connection from './connection.js';
import * as log from './log.js';

/** @typedef {import('./core-api').SwcCore} SwcCore */
/** @typedef {import('./core-api').CoreModule} CoreModule */

/** @type {Map<string, () => Promise<unknown>>} */
const tabLoaders = new Map();

/**
 * A tab whose code loads only when it is first opened, or first needed (an event of the
 * core for it): what the page waits for before "ready to connect" stays small.
 * @template {{ wire(): void }} M
 * @param {string} id the tab's id
 * @param {() => Promise<M>} load
 * @returns {() => Promise<M>}
 */
function lazyTab(id, load) {
  /** @type {Promise<M> | null} */
  let loading = null;
  const get = () => (loading ??= load().then((m) => {
    m.wire();
    refreshButtons();
    if (page.activeTab === id) enterTab(id);
    return m;
  }, (e) => {
    loading = null;  // tried again on the next click
    showMessage(`The page's code for this tab could not be loaded: ${errorText(e)}`, 'error', 'load-tab');
    throw e;
  }));
  tabLoaders.set(id, get);
  return get;
}

const update = lazyTab('tab-update', () => import('./update.js'));
const diagnostics = lazyTab('tab-diags', () => import('./diagnostics.js'));
const j1850 = lazyTab('tab-j1850', () => import('./j1850.js'));
const service = lazyTab('tab-service', () => import('./service.js'));
// The Buttons tab with its files and backups: nothing of it is drawn before the core is
// there, so its code comes once the page is ready to connect.
const boxTab = lazyTab('tab-buttons', () => Promise.all([import('./buttons.js'), import('./files.js')])
  .then(([buttons, files]) => ({
    buttons,
    files,
    wire() {
      buttons.wire();
      files.wire();
      // A box found while the code was on its way, or could not come, is shown now.
      buttons.showBox();
    },
  })));

/**
 * Hands an event on to a tab's code once it is there; events keep their order.
 * @template M
 * @param {() => Promise<M>} tab
 * @param {(m: M) => unknown} fn
 * @returns {Promise<unknown>} settled once fn has run to its end
 */
function toTab(tab, fn) {
  return tab().then(fn).catch(() => {});
}

/** @param {SwcCore} c */
function wireCore(c) {
  c.addEventListener('state', (e) => {
    connection.showState(/** @type {CustomEvent} */ (e).detail.state);
    toTab(boxTab, (m) => m.files.renderBackups());
  });
  c.addEventListener('identity', (e) => connection.showIdentity(shown(/** @type {CustomEvent} */ (e).detail)));
  c.addEventListener('rows', (e) => {
    const detail = /** @type {CustomEvent} */ (e).detail;
    toTab(boxTab, (m) => m.buttons.onRowsEvent(detail.rows, detail.headunit));
  });
  c.addEventListener('restoreoffer', (e) => {
    const detail = /** @type {CustomEvent} */ (e).detail;
    toTab(update, (m) => m.onRestoreOffer(detail.question, detail.changes ?? []));
  });
  c.addEventListener('progress', (e) => toTab(update, (m) => m.showProgress(/** @type {CustomEvent} */ (e).detail)));
  c.addEventListener('diagnostics', (e) => toTab(diagnostics, (m) => m.renderDiagnostics(/** @type {CustomEvent} */ (e).detail)));
  c.addEventListener('j1850change', (e) => toTab(j1850, (m) => m.onJ1850(/** @type {CustomEvent} */ (e).detail)));
  c.addEventListener('log', (e) => log.appendLog(/** @type {CustomEvent} */ (e).detail.line));
  c.addEventListener('message', (e) => {
    const d = /** @type {CustomEvent} */ (e).detail;
    showMessage(d.text, d.kind);
  });
  c.addEventListener('lost', () => connection.onLost());
}

function wirePage() {
  wireTabs(/** @type {HTMLElement} */ (document.querySelector('.tabs')), (tab) => {
    selectTab(tab);
    tabLoaders.get(tab.id)?.().catch(() => {});
  });
  for (const part of [connection, log]) part.wire();
  // The debug pages are shown as the core shows them, whether their code is here yet or not.
  gateTab('tab-diags', 'diags');
  gateTab('tab-j1850', 'j1850');
  // The version field is always in view; the unlock form may be used before the Service
  // tab's code has arrived. The code lives only in the call: its field is emptied at once.
  // Each is handled once the code is checked and what it turns on is shown.
  connection.wireVersionField(reaction((typed) => toTab(service, (m) => m.onVersionCode(typed))));
  byId('unlock-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const field = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ (byId(id));
    const typed = field('unlock-code').value;
    field('unlock-code').value = '';
    const [mask, bits] = [field('unlock-mask').value, field('unlock-bits').value];
    void reaction(() => toTab(service, (m) => m.unlockWith(typed, mask, bits)))();
  });
  // The service report's code comes with the first click on either of its buttons.
  /** @param {(m: typeof import('./report.js')) => Promise<void>} fn */
  const withReport = (fn) => reaction(() => import('./report.js').then(fn, (e) => {
    showMessage(`The page's code for the service report could not be loaded: ${errorText(e)}`, 'error', 'load-report');
  }));
  const saveReport = /** @type {HTMLButtonElement} */ (byId('report-save-btn'));
  const openReport = /** @type {HTMLButtonElement} */ (byId('report-open-btn'));
  saveReport.addEventListener('click', withReport((m) => m.save()));
  openReport.addEventListener('click', () => byId('report-open-input').click());
  byId('report-open-input').addEventListener('change', withReport((m) => m.open()));
  onRefresh(({ present }) => {
    saveReport.disabled = !present || page.busy || page.updating;
    // A report opens in place of a box, as "Try without a box" does: one at a time.
    openReport.disabled = !page.core || page.busy || page.updating || present;
  });
  // While the box is being updated only the update and the log stay in view.
  onRefresh(() => {
    for (const id of ['tab-buttons', 'tab-service']) byId(id).hidden = page.updating;
  });
  // The page leaves its core: nothing of it may run on (a reload, a closed tab, a page kept
  // in the browser's history cache is started afresh).
  window.addEventListener('pagehide', () => {
    void page.core?.close();
  });
  window.addEventListener('pageshow', (e) => {
    if (e.persisted && page.core?.closed()) location.reload();
  });
  window.addEventListener('beforeunload', (e) => {
    if (!unsaved() && !page.updating) return;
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
    core = await mod.SwcCore.create({ core: 'lite' });
  } catch (e) {
    connection.showFailure('The page could not load its core.');
    showMessage(errorText(e), 'error', 'load');
    return;
  }
  page.core = core;
  wireCore(core);
  connection.showState(core.state());
  connection.showIdentity(core.info());
  document.body.dataset.ready = '1';
  // Asked for now, before any event of a box; come before the core did (its tab clicked
  // early), it is drawn now.
  void toTab(boxTab, (m) => m.buttons.showBox());
  if (page.hidAvailable) await connection.connectWith(() => core.connectGranted());
}

void start();
