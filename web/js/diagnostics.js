// The Diagnostics tab: the box's live readings, polled by the core while the tab is shown.
import { byId, make } from './ui.js';
import { page, onTab, onIdentity } from './state.js';
import { onReading, showPlots } from './plots.js';

const el = {
  grid: byId('diags-grid'),
};

/** @param {Record<string, unknown>} d */
export function renderDiagnostics(d) {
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
  el.grid.replaceChildren(...items.map(([name, value]) => {
    const div = make('div');
    div.append(make('dt', {}, name), make('dd', {}, value === undefined || value === null ? '\u2013' : String(value)));
    return div;
  }));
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
    if (present) return;
    page.core?.stopDiagnostics();
    el.grid.replaceChildren();
  });
}
