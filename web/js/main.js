// The page: a front end on the core module. Every operation on the box is the core's; the
// page asks its questions first, passes the answers in, and shows what comes back.
import { byId, make, ask, showMessage, dropMessage, download, wireTabs } from './ui.js';
import { drawDip } from './dip.js';

/** @typedef {import('./core-api').SwcCore} SwcCore */
/** @typedef {import('./core-api').CoreModule} CoreModule */
/** @typedef {import('./core-api').BoxInfo} BoxInfo */
/** @typedef {import('./core-api').Row} Row */
/** @typedef {import('./core-api').Headunit} Headunit */
/** @typedef {import('./core-api').Change} Change */
/** @typedef {import('./core-api').WriteOutcome} WriteOutcome */
/** @typedef {import('./core-api').J1850Frame} J1850Frame */

const ARGS_KEY = 'swc-service-args';
const CONFIG_FILE_LIMIT = 256 * 1024;
const FLASH_FILE_LIMIT = 64 * 1024 * 1024;
const J1850_ROWS = 10000;
const LOG_LINES = 5000;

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

/** @type {SwcCore | null} */
let core = null;
/** Rows as last read or saved, to mark what changed: index -> "short,long". */
let baseline = new Map();
/** The head unit's index as last read or saved; another one changes every row. */
let baselineHeadunit = -1;
/** The next rows shown are what the box holds (a box found, a read or a write done). */
let freshRows = true;
/** The vehicle whose DIP picture is drawn; null: the blank picture; undefined: none yet. */
let dipVehicle = /** @type {number | null | undefined} */ (undefined);
/** The database's head units: fixed for the page's life, so asked once. */
let headunitList = /** @type {{ index: number; id: number; name: string }[] | null} */ (null);
/** The box went (lost or disconnected): what the core still reports of it is stale. */
let gone = false;
let dirty = false;
let updating = false;
let busy = false;
let j1850Paused = false;
/** @type {J1850Frame[]} */
let j1850Frames = [];
/** @type {string} */
let activeTab = 'tab-buttons';

const el = {
  connect: /** @type {HTMLButtonElement} */ (byId('connect-btn')),
  tryBtn: /** @type {HTMLButtonElement} */ (byId('try-btn')),
  disconnect: /** @type {HTMLButtonElement} */ (byId('disconnect-btn')),
  virtualMark: byId('virtual-mark'),
  stateLine: byId('state-line'),
  noBox: byId('no-box'),
  work: byId('work'),
  tablist: /** @type {HTMLElement} */ (document.querySelector('.tabs')),
  swcUnavailable: byId('swc-unavailable'),
  swcContent: byId('swc-content'),
  dip: /** @type {SVGSVGElement} */ (/** @type {unknown} */ (byId('dip-picture'))),
  vehicle: /** @type {HTMLOutputElement} */ (byId('vehicle-field')),
  headunit: /** @type {HTMLSelectElement} */ (byId('headunit-select')),
  rowsBody: byId('rows-body'),
  unsavedNote: byId('unsaved-note'),
  save: /** @type {HTMLButtonElement} */ (byId('save-btn')),
  reload: /** @type {HTMLButtonElement} */ (byId('reload-btn')),
  reset: /** @type {HTMLButtonElement} */ (byId('reset-btn')),
  saveFile: /** @type {HTMLButtonElement} */ (byId('save-file-btn')),
  loadFile: /** @type {HTMLButtonElement} */ (byId('load-file-btn')),
  loadInput: /** @type {HTMLInputElement} */ (byId('load-file-input')),
  swcOutcome: byId('swc-outcome'),
  flashFile: /** @type {HTMLInputElement} */ (byId('flash-file')),
  updateBtn: /** @type {HTMLButtonElement} */ (byId('update-btn')),
  updateProgress: byId('update-progress'),
  updateBar: /** @type {HTMLProgressElement} */ (byId('update-bar')),
  updatePercent: byId('update-percent'),
  updateLeft: byId('update-left'),
  updateOutcome: byId('update-outcome'),
  diagsGrid: byId('diags-grid'),
  j1850Pause: /** @type {HTMLButtonElement} */ (byId('j1850-pause')),
  j1850Clear: /** @type {HTMLButtonElement} */ (byId('j1850-clear')),
  j1850Save: /** @type {HTMLButtonElement} */ (byId('j1850-save')),
  j1850Count: byId('j1850-count'),
  j1850Body: byId('j1850-body'),
  j1850Head: byId('j1850-head'),
  unlockForm: /** @type {HTMLFormElement} */ (byId('unlock-form')),
  unlockOutcome: byId('unlock-outcome'),
  serviceUnlocked: byId('service-unlocked'),
  serviceButtons: byId('service-buttons'),
  serviceOutcome: byId('service-outcome'),
  storedData: byId('stored-data'),
  storedRefresh: /** @type {HTMLButtonElement} */ (byId('stored-refresh')),
  logList: byId('log-list'),
  logClear: /** @type {HTMLButtonElement} */ (byId('log-clear')),
};

// ---- connection and identity ----

/** @param {string} state */
function showState(state) {
  if (state === 'opening' || state === 'connecting') gone = false;
  el.stateLine.textContent = STATE_TEXT[/** @type {keyof typeof STATE_TEXT} */ (state)] ?? state;
  el.stateLine.dataset.state = state;
  if (state === 'idle' && performance.getEntriesByName('ready-to-connect').length === 0) performance.mark('ready-to-connect');
  busy = state === 'busy' || state === 'opening' || state === 'connecting';
  refreshButtons();
}

/** @param {string} id @param {string} text */
function setFact(id, text) {
  byId(id).textContent = text || '\u2013';
}

/** @param {BoxInfo} info */
function showIdentity(info) {
  const present = info.mode !== 'none';
  setFact('fact-mode', MODE_TEXT[info.mode] ?? info.mode);
  setFact('fact-product', present ? (info.product ?? info.commName) : '');
  setFact('fact-version', present ? [info.version, info.date].filter(Boolean).join(' \u2013 ') : '');
  const vehicle = present && info.configRead ? `${info.vehicleId} \u2013 ${info.vehicleName}` : '';
  setFact('fact-vehicle', vehicle);
  setFact('fact-headunit', present && info.headunit ? info.headunit.name : '');
  el.virtualMark.hidden = !(present && info.simulated);
  // The box restarts during an update; the progress stays in view until the update ends.
  if (!present && updating) return;
  if (present && el.work.hidden) freshRows = true;
  el.noBox.hidden = present;
  el.work.hidden = !present;
  el.disconnect.hidden = !present;
  if (!present) {
    clearSwc();
    stopPolling();
    j1850Frames = [];
    renderJ1850();
    el.diagsGrid.replaceChildren();
    el.updateOutcome.textContent = updating ? el.updateOutcome.textContent : '';
    selectTab(byId('tab-buttons'));
    return;
  }
  el.swcUnavailable.hidden = info.canConfigure;
  el.swcContent.hidden = !info.canConfigure;
  if (!info.canConfigure) {
    el.swcUnavailable.textContent = info.mode === 'recovery'
      ? 'The box has no valid software. Update it on the "Update" page.'
      : 'The buttons of this box cannot be set in its present mode.';
  }
  showStoredData(info);
  refreshButtons();
}

function clearSwc() {
  el.rowsBody.replaceChildren();
  el.headunit.replaceChildren();
  el.vehicle.value = '';
  el.swcOutcome.textContent = '';
  baseline = new Map();
  baselineHeadunit = -1;
  setDirty(false);
}

/** @param {boolean} value */
function setDirty(value) {
  dirty = value;
  el.unsavedNote.hidden = !value;
}

function refreshButtons() {
  const info = core ? shown(core.info()) : undefined;
  const present = !!info && info.mode !== 'none';
  const hasCore = !!core;
  el.tryBtn.disabled = !hasCore || busy || updating;
  el.connect.disabled = !hasCore || busy || updating || !hidAvailable;
  el.disconnect.disabled = busy || updating;
  for (const b of [el.save, el.reload, el.reset, el.saveFile, el.loadFile, el.headunit]) b.disabled = !present || busy || updating;
  el.updateBtn.disabled = !present || !info?.canUpdate || busy || updating || !el.flashFile.files?.length;
  el.flashFile.disabled = updating;
  for (const b of el.serviceButtons.querySelectorAll('button')) /** @type {HTMLButtonElement} */ (b).disabled = busy || updating;
  // While the box is being updated only the update and the log stay in view.
  for (const id of ['tab-buttons', 'tab-diags', 'tab-j1850', 'tab-service']) byId(id).hidden = updating;
}

// ---- rows ----

/**
 * @param {Row[]} rows
 * @param {boolean} fresh the rows are what the box holds
 * @param {Headunit | null} [hu] the head unit the rows are laid out for, when the caller has it
 */
function renderRows(rows, fresh, hu = core?.headunit() ?? null) {
  if (!core) return;
  const info = core.info();
  el.vehicle.value = info.configRead ? `${info.vehicleId} \u2013 ${info.vehicleName}` : '';
  showDip(info.configRead ? info.vehicleId : null);
  const huIndex = hu?.index ?? -1;
  if (fresh) {
    baseline = new Map(rows.map((r) => [r.index, `${r.shortPosition},${r.longPosition}`]));
    baselineHeadunit = huIndex;
  }
  // Another head unit lays every row out again: all of it is unsaved.
  const huChanged = huIndex !== baselineHeadunit;
  renderHeadunits(huIndex, huChanged);
  // The summary names the head unit the rows are laid out for, chosen or identified.
  setFact('fact-headunit', hu?.name ?? '');
  const features = hu?.features ?? [];
  // Every select offers the same features: made once, copied into each.
  const featureOptions = document.createDocumentFragment();
  features.forEach((f, i) => featureOptions.append(make('option', { value: String(i) }, f.text)));
  const body = el.rowsBody;
  const focused = document.activeElement?.id;
  body.replaceChildren();
  let anyChanged = false;
  for (const r of rows) {
    const tr = make('tr');
    tr.dataset.index = String(r.index);
    tr.dataset.label = r.label;
    const th = make('th', { scope: 'row', id: `row-${r.index}-label` }, r.label);
    if (!r.storable && r.reason) th.append(make('span', { class: 'reason' }, r.reason));
    tr.append(th);
    for (const press of /** @type {const} */ (['short', 'long'])) {
      const td = make('td');
      const has = press === 'short' ? r.hasShort : r.hasLong;
      const sel = /** @type {HTMLSelectElement} */ (make('select', {
        id: `row-${r.index}-${press}`,
        'aria-label': `${r.label}, ${press === 'short' ? 'short press' : 'long press'}`,
      }));
      const position = press === 'short' ? r.shortPosition : r.longPosition;
      const notOffered = press === 'short' ? r.shortNotOffered : r.longNotOffered;
      if (!has) {
        sel.append(make('option', { value: '-1' }, '\u2013'));
      } else {
        if (position < 0) sel.append(make('option', { value: '-1' }, '(none)'));
        sel.append(featureOptions.cloneNode(true));
        // A stored feature the head unit lacks: the core's entry, one past the features.
        if (notOffered.id !== 0) sel.append(make('option', { value: String(features.length) }, notOffered.entry));
      }
      sel.value = String(has && position >= 0 ? position : -1);
      sel.disabled = !r.storable || !has;
      if (!r.storable && r.reason) sel.setAttribute('aria-description', r.reason);
      sel.addEventListener('change', () => onRowChange(r.index, press, sel));
      td.append(sel);
      tr.append(td);
    }
    const changed = huChanged || (baseline.has(r.index) && baseline.get(r.index) !== `${r.shortPosition},${r.longPosition}`);
    if (changed) anyChanged = true;
    tr.classList.toggle('changed', changed);
    tr.classList.toggle('disabled', !r.storable);
    body.append(tr);
  }
  setDirty(anyChanged || huChanged);
  if (focused) document.getElementById(focused)?.focus();
}

/**
 * The DIP picture for a vehicle, drawn again only when the vehicle is another one.
 * @param {number | null} vehicleId null: no vehicle known
 */
function showDip(vehicleId) {
  if (!core || vehicleId === dipVehicle) return;
  dipVehicle = vehicleId;
  drawDip(el.dip, core.dipPicture(vehicleId ?? 0), vehicleId);
}

/**
 * @param {number} current the head unit's index in the database's list; -1: none
 * @param {boolean} changed not the one last read or saved
 */
function renderHeadunits(current, changed) {
  if (!core) return;
  const sel = el.headunit;
  sel.replaceChildren();
  if (current < 0) sel.append(make('option', { value: '-1' }, '(not identified)'));
  // By list position: ids repeat in the database.
  for (const h of (headunitList ??= core.headunits())) sel.append(make('option', { value: String(h.index) }, h.name));
  sel.value = String(current);
  sel.classList.toggle('changed', changed);
  if (changed) sel.setAttribute('aria-description', 'changed, not saved');
  else sel.removeAttribute('aria-description');
}

/**
 * @param {number} index
 * @param {'short' | 'long'} press
 * @param {HTMLSelectElement} sel
 */
function onRowChange(index, press, sel) {
  if (!core) return;
  const why = core.setRow(index, press, Number(sel.value));
  if (why) {
    showMessage(why, 'warning');
    renderRows(core.rows(), false);
    return;
  }
  el.swcOutcome.textContent = '';
  el.swcOutcome.className = 'outcome';
  // The core's rows event redraws the table with the marks.
}

async function onHeadunitChange() {
  if (!core) return;
  const previous = core.headunit()?.index ?? -1;
  const chosen = Number(el.headunit.value);
  if (chosen < 0) return;
  if (dirty && !(await ask('The rows you changed and did not save are laid out again for the new head unit. Go on?'))) {
    el.headunit.value = String(previous);
    return;
  }
  const why = core.selectHeadunit(chosen);
  if (why) {
    showMessage(why, 'warning');
    el.headunit.value = String(previous);
  }
  el.swcOutcome.textContent = '';
  el.swcOutcome.className = 'outcome';
}

/**
 * @param {HTMLElement} target
 * @param {WriteOutcome | boolean} outcome
 */
function showWriteOutcome(target, outcome) {
  const text = {
    verified: 'Saved to the interface and verified by reading it back.',
    unchanged: 'No update is required as no changes have been made',
    failed: 'Saving failed!',
    nobackup: 'Nothing was sent: the backup before the write could not be written.',
    needsconsent: 'Nothing was sent: the file needs your consent.',
    noheadunit: 'Nothing was sent: select the head unit first.',
    refused: 'Nothing was sent.',
    lost: 'Saving failed: the interface was lost.',
    timedout: 'Saving failed: the interface did not finish in time.',
  }[String(outcome)] ?? String(outcome);
  target.textContent = text;
  target.className = `outcome ${outcome === 'verified' || outcome === 'unchanged' ? 'ok' : 'error'}`;
  target.dataset.outcome = String(outcome);
}

/**
 * Runs one operation on the box at a time, with every button disabled meanwhile.
 * @template T
 * @param {() => Promise<T>} fn
 * @returns {Promise<T | undefined>}
 */
async function exclusive(fn) {
  if (!core || busy) return undefined;
  busy = true;
  refreshButtons();
  try {
    return await fn();
  } catch (e) {
    showMessage(errorText(e), 'error');
    return undefined;
  } finally {
    busy = false;
    refreshButtons();
  }
}

/** @param {unknown} e */
function errorText(e) {
  if (e && typeof e === 'object' && 'message' in e) return String(e.message);
  return String(e);
}

async function onSave() {
  await exclusive(async () => {
    if (!core) return;
    el.swcOutcome.textContent = 'Saving\u2026';
    el.swcOutcome.className = 'outcome';
    const outcome = await core.save();
    showWriteOutcome(el.swcOutcome, outcome);
    // What the box now holds is the new baseline: the marks go.
    if (outcome === 'verified') renderRows(core.rows(), true);
  });
}

async function onReload() {
  if (dirty && !(await ask('Reload from the interface and lose the changes that are not saved?'))) return;
  await exclusive(async () => {
    if (!core) return;
    el.swcOutcome.textContent = '';
    if (await core.read()) renderRows(core.rows(), true);
  });
}

function onReset() {
  if (!core) return;
  core.resetRows();
  el.swcOutcome.textContent = '';
}

/** The backups the core keeps in this browser, newest first, each a download. */
function renderBackups() {
  const list = byId('backup-list');
  list.replaceChildren();
  if (!core) return;
  for (const b of core.backups().reverse()) {
    const button = make('button', { type: 'button', class: 'link' }, b.name);
    button.addEventListener('click', () => download(b.name, b.text, 'application/json'));
    const item = make('li');
    item.append(button);
    list.append(item);
  }
  if (!list.children.length) list.append(make('li', {}, 'None yet.'));
}

function onSaveFile() {
  if (!core) return;
  try {
    const file = core.fileOfBox();
    download(file.name, file.text, 'application/json');
    el.swcOutcome.textContent = `Saved as ${file.name}.`;
    el.swcOutcome.className = 'outcome ok';
  } catch (e) {
    showMessage(errorText(e), 'warning');
  }
}

/** @param {Change[]} changes */
function changeTable(changes) {
  return {
    columns: ['Button', 'Press', 'From', 'To'],
    rows: changes.map((c) => [c.button, c.press, c.from, c.to]),
  };
}

async function onLoadFile() {
  const file = el.loadInput.files?.[0];
  el.loadInput.value = '';
  if (!file || !core) return;
  if (file.size > CONFIG_FILE_LIMIT) {
    showMessage(`The file cannot be loaded: ${file.name} is larger than 256 KiB, so it is not a configuration file.`, 'error');
    return;
  }
  const text = await file.text();
  const check = core.checkFile(text);
  if (!check.ok) {
    showMessage(check.error, 'error');
    return;
  }
  if (check.unchanged) {
    showWriteOutcome(el.swcOutcome, 'unchanged');
    return;
  }
  // The plan's consents first, then its whole change list; a No sends nothing.
  /** @type {import('./core-api').ConsentKind[]} */
  const given = [];
  for (const consent of check.consents) {
    if (!(await ask(consent.question))) return;
    given.push(consent.kind);
  }
  if (!(await ask(check.question, changeTable(check.changes)))) return;
  await exclusive(async () => {
    if (!core) return;
    el.swcOutcome.textContent = 'Saving\u2026';
    const outcome = await core.applyFile(text, given);
    showWriteOutcome(el.swcOutcome, outcome);
    if (outcome === 'verified') renderRows(core.rows(), true);
  });
}

// ---- update ----

/** @type {Uint8Array | null} */
let flashBytes = null;
let updateStarted = 0;

async function onFlashFileChosen() {
  flashBytes = null;
  el.updateOutcome.textContent = '';
  el.updateOutcome.className = 'outcome';
  const file = el.flashFile.files?.[0];
  refreshButtons();
  if (!file || !core) return;
  if (file.size > FLASH_FILE_LIMIT) {
    showUpdateError('Unable to load file');
    return;
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  const check = core.checkUpdate(bytes);
  if (!check.ok) {
    showUpdateError(check.error || 'Unable to load file');
    el.flashFile.value = '';
    refreshButtons();
    return;
  }
  flashBytes = bytes;
  el.updateOutcome.textContent = `${file.name} is ready to be sent.`;
}

/** @param {string} text */
function showUpdateError(text) {
  el.updateOutcome.textContent = text;
  el.updateOutcome.className = 'outcome error';
}

async function onUpdate() {
  const file = el.flashFile.files?.[0];
  if (!core || !flashBytes || !file) return;
  if (!(await ask(`Update the interface's software from ${file.name}? Do not unplug the box or close this tab until it is done.`))) return;
  const bytes = flashBytes;
  const wasSimulated = core.info().simulated;
  updating = true;
  updateStarted = performance.now();
  el.updateProgress.hidden = false;
  el.updateBar.value = 0;
  el.updatePercent.textContent = '0 %';
  el.updateLeft.textContent = '';
  el.updateOutcome.textContent = '';
  el.updateOutcome.className = 'outcome';
  refreshButtons();
  stopPolling();
  /** @type {import('./core-api').UpdateResult | undefined} */
  let result;
  try {
    result = await core.update(bytes);
  } catch (e) {
    showUpdateError(errorText(e));
  } finally {
    updating = false;
    el.updateProgress.hidden = true;
    // The box restarts after an update: it is closed, then found again.
    gone = true;
    showIdentity(shown(core.info()));
  }
  if (!result) return;
  if (result.result === 'done') {
    el.updateOutcome.textContent = 'Updated successfully';
    el.updateOutcome.className = 'outcome ok';
  } else if (result.result === 'notkept') {
    // The reason comes from the core as a message; the box was left as it was.
    showUpdateError('Nothing was sent: the buttons could not be kept before the update.');
  } else {
    // The reason comes from the core as a message.
    showUpdateError('The update failed !');
  }
  el.updateOutcome.dataset.outcome = result.result;
  await findAgain(wasSimulated);
}

/**
 * The updated box, found and read again, no longer holds its buttons: offer them back,
 * with what the restore would change.
 * @param {string} question
 * @param {Change[]} changes
 */
async function onRestoreOffer(question, changes) {
  if (!core) return;
  if (!(await ask(question, changes.length ? changeTable(changes) : undefined))) {
    core.declineKept();
    return;
  }
  await exclusive(async () => {
    if (!core) return;
    const outcome = await core.restoreKept();
    showWriteOutcome(el.updateOutcome, outcome);
    el.updateOutcome.textContent = `Button configuration restored: ${el.updateOutcome.textContent}`;
    if (outcome === 'verified') renderRows(core.rows(), true);
  });
}

/**
 * After an update the desktop tool closes the box and searches again; a box that does not
 * restart on the bus sends no connect event, so the page opens it again itself.
 * @param {boolean} simulated
 */
async function findAgain(simulated) {
  if (!core || shown(core.info()).mode !== 'none') return;
  try {
    if (simulated) await core.trySimulated();
    else if (hidAvailable) await core.connectGranted();
  } catch (e) {
    // The core may be connecting it already, on the browser's connect event.
    if (!(e && typeof e === 'object' && 'code' in e && e.code === 'in-progress')) showMessage(errorText(e), 'warning', 'connect');
  }
}

/** @param {{ total: number, position: number, percent: number }} p */
function showProgress(p) {
  if (!updating) return;
  const percent = Math.max(0, Math.min(100, Math.round(p.percent)));
  el.updateBar.value = percent;
  el.updatePercent.textContent = `${percent} %`;
  const elapsed = (performance.now() - updateStarted) / 1000;
  const fraction = p.total > 0 ? p.position / p.total : 0;
  if (fraction > 0.02 && fraction < 1) {
    const left = Math.max(0, Math.round(elapsed / fraction - elapsed));
    el.updateLeft.textContent = left >= 60
      ? `about ${Math.floor(left / 60)} min ${left % 60} s left`
      : `about ${left} s left`;
  } else {
    el.updateLeft.textContent = '';
  }
}

// ---- diagnostics, J1850, service ----

/** @param {Record<string, unknown>} d */
function renderDiagnostics(d) {
  const onOff = (/** @type {unknown} */ v) => (v ? 'on' : 'off');
  const an = /** @type {string[]} */ (d.an ?? []);
  const pu = /** @type {string[]} */ (d.anPuLabel ?? []);
  /** @type {[string, unknown][]} */
  const items = [
    ['Vehicle Identified', d.vehicle], ['Radio Identified', d.radioType],
    ['Core Temp', d.temp], ['CAN Msgs/sec', d.canMsgsSec], ['Stalk Btn', d.stalkBtn],
    ['Stalk Release Delay', d.stalkReleaseDelay], ['Speed', d.speed],
    ['Accessory', onOff(d.accessory)], ['Illumination', onOff(d.illumination)],
    ['Parkbrake', onOff(d.parkbrake)], ['ReverseGear', onOff(d.reverseGear)],
    ['VRef', d.vref], ['Pullup Voltage', d.pullupVoltage], ['IgnSense', d.ignSense],
    ['AN1', an[0]], ['AN2', an[1]], ['AN3', an[2]], ['AN4', an[3]], ['AN5', d.an5],
    ['S14', d.s14], ['S48', d.s48],
  ];
  pu.forEach((label) => {
    const [name, value] = String(label).split(':');
    items.push([name.trim(), (value ?? '').trim()]);
  });
  el.diagsGrid.replaceChildren(...items.map(([name, value]) => {
    const div = make('div');
    div.append(make('dt', {}, name), make('dd', {}, value === undefined || value === null ? '\u2013' : String(value)));
    return div;
  }));
}

/** @param {J1850Frame[]} frames */
function addJ1850(frames) {
  if (j1850Paused) return;
  j1850Frames.push(...frames);
  if (j1850Frames.length > J1850_ROWS) j1850Frames.splice(0, j1850Frames.length - J1850_ROWS);
  renderJ1850();
}

let j1850Scheduled = false;
function renderJ1850() {
  if (j1850Scheduled) return;
  j1850Scheduled = true;
  requestAnimationFrame(() => {
    j1850Scheduled = false;
    const shown = j1850Frames.slice(-500);
    const rows = shown.map((f) => {
      const tr = make('tr');
      tr.append(...f.cells.map((c) => make('td', {}, c)));
      return tr;
    });
    el.j1850Body.replaceChildren(...rows);
    el.j1850Count.textContent = `${j1850Frames.length} frames${j1850Frames.length > shown.length ? ` (the newest ${shown.length} shown)` : ''}`;
    const scroller = el.j1850Body.closest('.scroll-table');
    if (scroller) scroller.scrollTop = scroller.scrollHeight;
  });
}

// The window's file: the core's lines, each ended by "\n".
function saveJ1850() {
  download('j1850.txt', j1850Frames.map((f) => `${f.line}\n`).join(''), 'text/plain');
}

/** The window's J1850 list columns, as the core names them. */
function renderJ1850Head() {
  if (!core) return;
  el.j1850Head.replaceChildren(...core.j1850Columns().map((title) => make('th', { scope: 'col' }, title)));
}

function stopPolling() {
  if (!core) return;
  core.stopDiagnostics();
  core.stopJ1850();
}

/** @param {BoxInfo} info */
function showStoredData(info) {
  el.storedData.textContent =
    `${info.valid} valid records, ${info.deleted} deleted, ${info.empty} empty, ${info.invalid} invalid`;
}

function renderServiceButtons() {
  if (!core) return;
  const buttons = core.serviceButtons();
  el.serviceUnlocked.hidden = buttons.length === 0;
  el.serviceButtons.replaceChildren(...buttons.map((b) => {
    const btn = /** @type {HTMLButtonElement} */ (make('button', { type: 'button', 'data-tag': String(b.tag) }, b.caption));
    btn.addEventListener('click', () => onService(b.tag));
    return btn;
  }));
  refreshButtons();
}

/** @param {number} tag */
async function onService(tag) {
  await exclusive(async () => {
    if (!core) return;
    const r = await core.service(tag);
    el.serviceOutcome.textContent = r.text || (r.ok ? 'Sent.' : 'FAIL! Try again!');
    el.serviceOutcome.className = `outcome ${r.ok ? 'ok' : 'error'}`;
    renderServiceButtons();
  });
}

/** @param {SubmitEvent} e */
function onUnlock(e) {
  e.preventDefault();
  if (!core) return;
  const code = /** @type {HTMLInputElement} */ (byId('unlock-code')).value;
  const mask = parseNumber(/** @type {HTMLInputElement} */ (byId('unlock-mask')).value);
  const bits = parseNumber(/** @type {HTMLInputElement} */ (byId('unlock-bits')).value);
  // Service mode is chosen when the core starts, as on the command line: the page starts
  // again with the arguments, which it takes back out of the tab's storage at once.
  sessionStorage.setItem(ARGS_KEY, `${code} ${mask} ${bits}`);
  location.reload();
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

// ---- tabs ----

/** @param {HTMLElement} tab */
function selectTab(tab) {
  const previous = activeTab;
  activeTab = tab.id;
  for (const t of el.tablist.querySelectorAll('[role="tab"]')) {
    const on = t === tab;
    t.setAttribute('aria-selected', String(on));
    t.setAttribute('tabindex', on ? '0' : '-1');
    const panel = document.getElementById(t.getAttribute('aria-controls') ?? '');
    if (panel) panel.hidden = !on;
  }
  if (!core || previous === activeTab) return;
  if (previous === 'tab-diags') core.stopDiagnostics();
  if (previous === 'tab-j1850') core.stopJ1850();
  const present = shown(core.info()).mode !== 'none';
  try {
    if (present && activeTab === 'tab-diags') core.startDiagnostics();
    if (present && activeTab === 'tab-j1850') core.startJ1850();
  } catch (e) {
    showMessage(errorText(e), 'warning');
  }
  if (activeTab === 'tab-service') showStoredData(core.info());
}

// ---- start ----

let hidAvailable = false;

/** @param {CoreModule} mod */
function wireCore(mod) {
  const c = /** @type {SwcCore} */ (core);
  c.addEventListener('state', (e) => {
    showState(/** @type {CustomEvent} */ (e).detail.state);
    renderBackups();
  });
  c.addEventListener('identity', (e) => showIdentity(shown(/** @type {CustomEvent} */ (e).detail)));
  c.addEventListener('rows', (e) => {
    const detail = /** @type {CustomEvent} */ (e).detail;
    renderRows(detail.rows, freshRows, detail.headunit);
    freshRows = false;
  });
  c.addEventListener('restoreoffer', (e) => {
    const detail = /** @type {CustomEvent} */ (e).detail;
    void onRestoreOffer(detail.question, detail.changes ?? []);
  });
  c.addEventListener('progress', (e) => showProgress(/** @type {CustomEvent} */ (e).detail));
  c.addEventListener('diagnostics', (e) => renderDiagnostics(/** @type {CustomEvent} */ (e).detail));
  c.addEventListener('j1850', (e) => addJ1850(/** @type {CustomEvent} */ (e).detail.frames));
  c.addEventListener('log', (e) => appendLog(/** @type {CustomEvent} */ (e).detail.line));
  c.addEventListener('message', (e) => {
    const d = /** @type {CustomEvent} */ (e).detail;
    showMessage(d.text, d.kind);
  });
  c.addEventListener('lost', () => {
    gone = true;
    showIdentity(shown(c.info()));
    if (el.stateLine.dataset.state !== 'lost') showState('lost');
  });
  void mod;
}

/**
 * The identity to show: none once the box has gone, whatever the core still holds of it.
 * @param {BoxInfo} info
 * @returns {BoxInfo}
 */
function shown(info) {
  return gone ? { ...info, mode: 'none' } : info;
}

/** @param {string} line */
function appendLog(line) {
  const li = make('li', {}, line);
  el.logList.append(li);
  while (el.logList.children.length > LOG_LINES) el.logList.firstElementChild?.remove();
}

/** @param {() => Promise<unknown>} fn */
async function connectWith(fn) {
  dropMessage('connect');
  try {
    await fn();
  } catch (e) {
    showMessage(errorText(e), 'error', 'connect');
  }
  refreshButtons();
}

function wirePage() {
  wireTabs(el.tablist, selectTab);
  el.connect.addEventListener('click', () => connectWith(() => /** @type {SwcCore} */ (core).connectChosen()));
  el.tryBtn.addEventListener('click', () => connectWith(() => /** @type {SwcCore} */ (core).trySimulated()));
  el.disconnect.addEventListener('click', async () => {
    if (dirty && !(await ask('Disconnect and lose the changes that are not saved?'))) return;
    if (!core) return;
    await core.disconnect();
    gone = true;
    showIdentity(shown(core.info()));
  });
  el.headunit.addEventListener('change', onHeadunitChange);
  el.save.addEventListener('click', onSave);
  el.reload.addEventListener('click', onReload);
  el.reset.addEventListener('click', onReset);
  el.saveFile.addEventListener('click', onSaveFile);
  el.loadFile.addEventListener('click', () => el.loadInput.click());
  el.loadInput.addEventListener('change', onLoadFile);
  el.flashFile.addEventListener('change', onFlashFileChosen);
  el.updateBtn.addEventListener('click', onUpdate);
  el.j1850Pause.addEventListener('click', () => {
    j1850Paused = !j1850Paused;
    el.j1850Pause.setAttribute('aria-pressed', String(j1850Paused));
    el.j1850Pause.textContent = j1850Paused ? 'Resume' : 'Pause';
  });
  el.j1850Clear.addEventListener('click', () => { j1850Frames = []; renderJ1850(); });
  el.j1850Save.addEventListener('click', saveJ1850);
  el.unlockForm.addEventListener('submit', onUnlock);
  el.storedRefresh.addEventListener('click', () => core && showStoredData(core.info()));
  el.logClear.addEventListener('click', () => el.logList.replaceChildren());
  window.addEventListener('beforeunload', (e) => {
    if (!dirty && !updating) return;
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
    el.stateLine.textContent = 'The page could not load its core.';
    showMessage(`The core could not be loaded: ${errorText(e)}`, 'error', 'load');
    return;
  }
  const hid = mod.webHidStatus();
  hidAvailable = hid.available;
  if (!hid.available) showMessage(hid.message, 'warning', 'no-webhid');
  const args = sessionStorage.getItem(ARGS_KEY) ?? '';
  sessionStorage.removeItem(ARGS_KEY);
  try {
    core = await mod.SwcCore.create(args ? { args } : {});
  } catch (e) {
    el.stateLine.textContent = 'The page could not load its core.';
    showMessage(errorText(e), 'error', 'load');
    return;
  }
  wireCore(mod);
  showDip(null);
  renderJ1850Head();
  if (args) {
    const on = core.debugMode();
    el.unlockOutcome.textContent = on ? 'Service mode is on.' : 'The code was not accepted.';
    el.unlockOutcome.className = `outcome ${on ? 'ok' : 'error'}`;
    if (on) selectTab(byId('tab-service'));
  }
  renderServiceButtons();
  showState(core.state());
  showIdentity(core.info());
  document.body.dataset.ready = '1';
  if (hidAvailable) await connectWith(() => /** @type {SwcCore} */ (core).connectGranted());
}

void start();
