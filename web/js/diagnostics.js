// The Diagnostics tab: the window's "Diags" page. The box's live readings, polled by the core
// while the tab is shown, in the window's groups and with the core's texts, and the box's
// identification.
import { byId, make } from './ui.js';
import { page, shown, onTab, onIdentity } from './state.js';
import { onReading, showPlots } from './plots.js';

/** @typedef {import('./core-api').Readings} Readings */
/** @typedef {import('./core-api').BoxInfo} BoxInfo */
/** @typedef {[label: string, text: (r: Readings) => string]} Field */

const el = {
  grid: byId('diags-grid'),
};

// The captions of both switch groups, in the window's order.
const SWITCHES = [
  'Accessory', 'Illumination', 'Parkbrake', 'ReverseGear',
  'AN1-PU1', 'AN1-PU2', 'AN1-PU3', 'AN2-PU1', 'AN2-PU2', 'AN2-PU3',
  'AN3-PU1', 'AN3-PU2', 'AN3-PU3', 'AN4-PU1', 'AN4-PU2', 'AN4-PU3', 'J1', 'J2', 'J3',
];
// As in the window, only the pull-up boxes of "Requested" can be ticked, and nothing reads them.
const REQUESTED_OFF = new Set(['Accessory', 'Illumination', 'Parkbrake', 'ReverseGear', 'J1', 'J2', 'J3']);

/** @param {Readings} r the Actual group's boxes, in SWITCHES order */
const actual = (r) => [r.accessory, r.illumination, r.parkbrake, r.reverseGear, ...r.pullUps, ...r.j];

/** @type {Field[]} */
const MISC = [
  ['Vehicle Identified', (r) => r.vehicle], ['Radio Identified', (r) => r.radioType],
  ['Core Temp', (r) => r.temp], ['CAN Msgs/sec', (r) => r.canMsgsSec], ['Stalk Btn', (r) => r.stalkBtn],
  ['Stalk Release Delay', (r) => r.stalkReleaseDelay], ['Speed', (r) => r.speed],
];

// "AN1PU: 10000" as the window's label reads, split into its name and value.
/** @param {number} i @returns {Field} */
const pullUp = (i) => [`AN${i + 1}PU`, (r) => (r.anPuLabel[i] ?? '').split(':')[1]?.trim() ?? ''];

/** @type {Field[]} */
const ANALOGS = [
  ['VRef', (r) => r.vref], ['Pullup Voltage', (r) => r.pullupVoltage], ['IgnSense', (r) => r.ignSense],
  ...[0, 1, 2, 3].map((i) => /** @type {Field} */ ([`AN${i + 1}`, (r) => r.an[i]])),
  ['AN5', (r) => r.an5], ['S14', (r) => r.s14], ['S48', (r) => r.s48],
  ...[0, 1, 2, 3].map(pullUp),
];

/** @type {[string, (i: BoxInfo) => string][]} */
const IDENTIFICATION = [
  ['AIS', (i) => i.identity?.ais ?? ''], ['UCS', (i) => i.identity?.ucs ?? ''],
  ['PID', (i) => i.identity?.pid ?? ''], ['SV', (i) => i.identity?.sv ?? ''],
];

/** @param {string} area @param {string} title @param {HTMLElement} body */
function group(area, title, body) {
  const id = `diags-${area}-title`;
  const section = make('section', { class: `diag-group diag-${area}`, 'aria-labelledby': id });
  section.append(make('h3', { id }, title), body);
  return section;
}

/**
 * A list of labelled values; returns it and a setter per field.
 * @param {string[]} labels
 */
function fields(labels) {
  const dl = make('dl', { class: 'diag-fields' });
  const values = labels.map((label) => {
    const dd = make('dd', {}, '\u2013');
    const row = make('div', { class: 'diag-field' });
    row.append(make('dt', {}, label), dd);
    dl.append(row);
    return dd;
  });
  return { dl, set: (/** @type {number} */ i, /** @type {string} */ text) => { values[i].textContent = text || '\u2013'; } };
}

/** @param {'actual' | 'requested'} kind */
function switches(kind) {
  const list = make('ul', { class: 'diag-switches' });
  const boxes = SWITCHES.map((caption) => {
    const box = /** @type {HTMLInputElement} */ (make('input', { type: 'checkbox' }));
    if (kind === 'actual') {
      // What the box reports: shown, never changed by a click.
      box.setAttribute('aria-readonly', 'true');
      box.tabIndex = -1;
      box.addEventListener('click', (e) => e.preventDefault());
    } else {
      box.disabled = REQUESTED_OFF.has(caption);
    }
    const label = make('label');
    label.append(box, ` ${caption}`);
    const li = make('li');
    li.append(label);
    list.append(li);
    return box;
  });
  return { list, boxes };
}

/**
 * The groups, built at the first reading after a box came.
 * @type {{ stamp: HTMLElement, misc: ReturnType<typeof fields>, analogs: ReturnType<typeof fields>,
 *          ident: ReturnType<typeof fields>, actual: HTMLInputElement[] } | null}
 */
let built = null;

function build() {
  const requested = switches('requested');
  const act = switches('actual');
  const misc = fields(MISC.map(([label]) => label));
  const analogs = fields(ANALOGS.map(([label]) => label));
  const ident = fields(IDENTIFICATION.map(([label]) => label));
  const stamp = make('p', { class: 'diags-stamp' });
  el.grid.replaceChildren(
    stamp,
    group('requested', 'Requested', requested.list),
    group('actual', 'Actual', act.list),
    group('misc', 'Misc', misc.dl),
    group('analogs', 'Analogs', analogs.dl),
    group('ident', 'Identification', ident.dl),
  );
  built = { stamp, misc, analogs, ident, actual: act.boxes };
  showIdentification();
}

function showIdentification() {
  if (!built || !page.core) return;
  const info = shown(page.core.info());
  IDENTIFICATION.forEach(([, text], i) => built?.ident.set(i, text(info)));
}

/** @param {Readings} r */
export function renderDiagnostics(r) {
  if (!built) build();
  const b = /** @type {NonNullable<typeof built>} */ (built);
  MISC.forEach(([, text], i) => b.misc.set(i, text(r)));
  ANALOGS.forEach(([, text], i) => b.analogs.set(i, text(r)));
  actual(r).forEach((on, i) => { b.actual[i].checked = !!on; });
  b.stamp.textContent = `Last reading: ${new Date().toLocaleTimeString()}`;
  onReading();
}

export function wire() {
  onTab('tab-diags', {
    enter: (present) => {
      if (present) page.core?.startDiagnostics();
      showPlots(true);
    },
    leave: () => {
      page.core?.stopDiagnostics();
      showPlots(false);
    },
  });
  onIdentity((_info, present) => {
    if (present) {
      showIdentification();
      return;
    }
    page.core?.stopDiagnostics();
    built = null;
    el.grid.replaceChildren();
  });
  // The code arrives after the box may have: show what is known of it already.
  if (page.core && shown(page.core.info()).mode !== 'none') showIdentification();
}
