// The Buttons tab: the rows of the steering-wheel buttons, the head unit, the DIP picture,
// and saving to, reloading from and resetting the box.
import { byId, make, showMessage, showOutcome, reaction } from './ui.js';
import { drawDip } from './dip.js';
import { page, shown, setFact, exclusive, refreshButtons, onRefresh, onIdentity, unsaved, mayDropChanges } from './state.js';

/** @typedef {import('./core-api').Row} Row */
/** @typedef {import('./core-api').Headunit} Headunit */
/** @typedef {import('./core-api').WriteOutcome} WriteOutcome */

const el = {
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
  outcome: byId('swc-outcome'),
  saveReason: byId('save-reason'),
  vehicleMark: byId('vehicle-mark'),
  headunitMark: byId('headunit-mark'),
};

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

/** The outcome line of the Buttons tab, where saves and loaded files report. */
export const outcomeLine = el.outcome;

function clearSwc() {
  el.rowsBody.replaceChildren();
  el.headunit.replaceChildren();
  el.vehicle.value = '';
  showOutcome(el.outcome, '');
  baseline = new Map();
  baselineHeadunit = -1;
  el.unsavedNote.hidden = true;
}

/** The core's rows event: what the box holds when it is the first since a read or write. */
export function onRowsEvent(/** @type {Row[]} */ rows, /** @type {Headunit | null} */ hu) {
  renderRows(rows, freshRows, hu);
  freshRows = false;
}

/**
 * @param {Row[]} rows
 * @param {boolean} fresh the rows are what the box holds
 * @param {Headunit | null} [hu] the head unit the rows are laid out for, when the caller has it
 */
export function renderRows(rows, fresh, hu = page.core?.headunit() ?? null) {
  const { core } = page;
  if (!core) return;
  const info = core.info();
  el.vehicle.value = info.configRead ? `${info.vehicleId} \u2013 ${info.vehicleName}` : '';
  el.vehicleMark.hidden = !info.vehicleWarning;
  el.headunitMark.hidden = !info.headunitWarning;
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
  for (const r of rows) {
    const tr = make('tr');
    tr.dataset.index = String(r.index);
    tr.dataset.label = r.label;
    const th = make('th', { scope: 'row', id: `row-${r.index}-label` }, r.label);
    if (!r.storable && r.reason) th.append(make('span', { class: 'reason' }, r.reason));
    tr.append(th);
    for (const press of /** @type {const} */ (['short', 'long'])) {
      // The column's name, shown beside the list where the rows are stacked.
      const td = make('td', { 'data-press': press === 'short' ? 'Short press' : 'Long press' });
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
    tr.classList.toggle('changed', changed);
    tr.classList.toggle('disabled', !r.storable);
    body.append(tr);
  }
  // The rows mark what changed; whether anything is unsaved is the core's to say.
  el.unsavedNote.hidden = !unsaved();
  // A head unit chosen or a read done changes what a save would do.
  refreshButtons();
  if (focused) document.getElementById(focused)?.focus();
}

/**
 * The DIP picture for a vehicle, drawn again only when the vehicle is another one.
 * @param {number | null} vehicleId null: no vehicle known
 */
export function showDip(vehicleId) {
  const { core } = page;
  if (!core || vehicleId === dipVehicle) return;
  dipVehicle = vehicleId;
  drawDip(el.dip, core.dipPicture(vehicleId ?? 0), vehicleId);
}

/**
 * @param {number} current the head unit's index in the database's list; -1: none
 * @param {boolean} changed not the one last read or saved
 */
function renderHeadunits(current, changed) {
  const { core } = page;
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
  const { core } = page;
  if (!core) return;
  const why = core.setRow(index, press, Number(sel.value));
  if (why) {
    showMessage(why, 'warning');
    renderRows(core.rows(), false);
    return;
  }
  showOutcome(el.outcome, '');
  // The core's rows event redraws the table with the marks.
}

async function onHeadunitChange() {
  const { core } = page;
  if (!core) return;
  const previous = core.headunit()?.index ?? -1;
  const chosen = Number(el.headunit.value);
  if (chosen < 0) return;
  if (!(await mayDropChanges('headunit'))) {
    el.headunit.value = String(previous);
    return;
  }
  const why = core.selectHeadunit(chosen);
  if (why) {
    showMessage(why, 'warning');
    el.headunit.value = String(previous);
  }
  showOutcome(el.outcome, '');
}

/**
 * @param {HTMLElement} target
 * @param {WriteOutcome | boolean} outcome
 */
export function showWriteOutcome(target, outcome) {
  const text = {
    verified: 'Saved to the interface and verified by reading it back.',
    unchanged: 'No update is required as no changes have been made',
    failed: 'Saving failed!',
    nobackup: 'Nothing was sent: the backup before the write could not be written.',
    needsconsent: 'Nothing was sent: the file needs your consent.',
    noheadunit: 'Nothing was sent: select the head unit first.',
    refused: 'Nothing was sent.',
    lost: 'Nothing was saved: the interface was lost before the write began.',
    timedout: 'Nothing was saved: the interface did not start the write in time.',
    notverified: 'Not verified: the configuration was sent, but the interface stopped answering before it was read back. It may hold the old or the new configuration: connect it again and read it to see which.',
  }[String(outcome)] ?? String(outcome);
  showOutcome(target, text, outcome === 'verified' || outcome === 'unchanged' ? 'ok' : 'error', String(outcome));
}

async function onSave() {
  await exclusive(async () => {
    const { core } = page;
    if (!core) return;
    showOutcome(el.outcome, 'Saving\u2026');
    const outcome = await core.save();
    showWriteOutcome(el.outcome, outcome);
    // What the box now holds is the new baseline: the marks go.
    if (outcome === 'verified') renderRows(core.rows(), true);
  });
}

async function onReload() {
  if (!(await mayDropChanges('reload'))) return;
  await reloadRows();
}

/** Reads the box's buttons again; what it holds becomes what changes are marked against. */
export async function reloadRows() {
  await exclusive(async () => {
    const { core } = page;
    if (!core) return;
    showOutcome(el.outcome, '');
    if (await core.read()) renderRows(core.rows(), true);
  });
}

function onReset() {
  if (!page.core) return;
  page.core.resetRows();
  showOutcome(el.outcome, '');
}

/**
 * Why the buttons cannot be set, by the box's mode, and what can be done instead.
 * @type {Partial<Record<import('./core-api').Mode, string>> & { none: string }}
 */
const UNAVAILABLE_TEXT = {
  none: 'The buttons of this box cannot be set in its present mode.',
  recovery: 'The box has no valid software. Update it on the "Update" page.',
  otherproduct: 'The box runs software for another product. Update it with the software for this interface on the "Update" page.',
};

/** The core's reasons a save would be refused, as the page words them. */
const SAVE_BLOCKED = {
  none: '',
  notusable: '',
  notconfigurable: 'The buttons of this box cannot be set in its present mode.',
  busy: 'The box is busy: wait until it has finished.',
  noheadunit: 'Select the head unit first.',
};

/**
 * Why "Save to interface" would be refused now; '' when it would be sent.
 * @param {import('./core-api').BoxInfo} info
 */
export function whyNoSave(info) {
  // The page's own operation in flight counts as busy before the core has been asked.
  const block = page.busy ? 'busy' : page.core?.saveBlocked() ?? 'notconfigurable';
  return block === 'notusable' ? info.notUsable : SAVE_BLOCKED[block];
}

export function wire() {
  el.headunit.addEventListener('change', reaction(onHeadunitChange));
  el.save.addEventListener('click', reaction(onSave));
  el.reload.addEventListener('click', reaction(onReload));
  el.reset.addEventListener('click', onReset);
  onRefresh(({ info, present }) => {
    const off = !present || page.busy || page.updating;
    for (const b of [el.reload, el.headunit]) b.disabled = off;
    // A save the core would refuse is not offered: the reason stands beside it.
    const why = present && info ? whyNoSave(info) : '';
    el.save.disabled = off || !!why;
    el.reset.disabled = off || !!info?.notUsable;
    el.saveReason.textContent = why;
    el.saveReason.hidden = !why;
    if (why) el.save.setAttribute('aria-describedby', 'save-reason');
    else el.save.removeAttribute('aria-describedby');
  });
  onIdentity(showIdentity);
}

/** @type {import('./state.js').IdentityHook} */
function showIdentity(info, present, appeared) {
  if (appeared) freshRows = true;
  if (!present) {
    clearSwc();
    return;
  }
  el.swcUnavailable.hidden = info.canConfigure;
  el.swcContent.hidden = !info.canConfigure;
  if (!info.canConfigure) {
    // Another data version, or a box too old for its vehicle table: the core's reason.
    el.swcUnavailable.textContent = info.notUsable || UNAVAILABLE_TEXT[info.mode] || UNAVAILABLE_TEXT.none;
  }
}

/**
 * The tab as the core has it now, once its code is there: the DIP picture, and a box found
 * before the code came (its rows follow in the core's next rows event).
 */
export function showBox() {
  const { core } = page;
  if (!core) return;
  showDip(null);
  const info = shown(core.info());
  if (info.mode !== 'none') showIdentity(info, true, false);
}
