// What the page's modules share: the core, what the box is doing, the tab shown, and the
// hooks through which each tab hears of a box found or gone and redraws its buttons.
import { byId, showMessage, ask } from './ui.js';

/** @typedef {import('./core-api').SwcCore} SwcCore */
/** @typedef {import('./core-api').BoxInfo} BoxInfo */

export const page = {
  /** @type {SwcCore | null} */
  core: null,
  /** The box went (lost or disconnected): what the core still reports of it is stale. */
  gone: false,
  /** An operation on the box is running (one at a time). */
  busy: false,
  /** The box's software is being updated: only the update and the log stay in view. */
  updating: false,
  hidAvailable: false,
  /** The box's USB ids, as the core names them. */
  vendorId: 0,
  productId: 0,
  activeTab: 'tab-buttons',
};

/**
 * The identity to show: none once the box has gone, whatever the core still holds of it.
 * @param {BoxInfo} info
 * @returns {BoxInfo}
 */
export function shown(info) {
  return page.gone ? { ...info, mode: 'none' } : info;
}

/**
 * Rows or a head unit chosen and not saved, as the core knows it: what the page asks about
 * before it drops them. None once the box has gone.
 */
export function unsaved() {
  const { core } = page;
  return !!core && !core.closed() && shown(core.info()).mode !== 'none' && core.unsaved();
}

/**
 * True to go on with what drops the changes not saved: there are none, or Yes to the core's
 * question for that way of losing them.
 * @param {'reload' | 'headunit' | 'load' | 'update' | 'disconnect'} way
 */
export async function mayDropChanges(way) {
  return !unsaved() || !page.core || ask(page.core.unsavedQuestions()[way]);
}

/** @param {unknown} e */
export function errorText(e) {
  if (e && typeof e === 'object' && 'message' in e) return String(e.message);
  return String(e);
}

/** @param {string} id @param {string} text */
export function setFact(id, text) {
  byId(id).textContent = text || '\u2013';
}

/** @typedef {{ info: BoxInfo | undefined, present: boolean }} ButtonState */

/** @type {((s: ButtonState) => void)[]} */
const refreshers = [];
/** @param {(s: ButtonState) => void} fn */
export function onRefresh(fn) {
  refreshers.push(fn);
}

/** Every tab enables and disables its controls from the same facts. */
export function refreshButtons() {
  const info = page.core ? shown(page.core.info()) : undefined;
  const present = !!info && info.mode !== 'none';
  for (const fn of refreshers) fn({ info, present });
}

/** @typedef {(info: BoxInfo, present: boolean, appeared: boolean) => void} IdentityHook */
/** @type {IdentityHook[]} */
const identityHooks = [];
/** @param {IdentityHook} fn called with the box shown, whether it is there, and whether it just came */
export function onIdentity(fn) {
  identityHooks.push(fn);
}
/** @param {BoxInfo} info @param {boolean} present @param {boolean} appeared */
export function tellIdentity(info, present, appeared) {
  for (const fn of identityHooks) fn(info, present, appeared);
}

/** @type {Map<string, { enter?: (present: boolean) => void, leave?: () => void }>} */
const tabHooks = new Map();
/**
 * What a tab does when it is shown and when another one is.
 * @param {string} id the tab's id
 * @param {{ enter?: (present: boolean) => void, leave?: () => void }} hooks
 */
export function onTab(id, hooks) {
  tabHooks.set(id, hooks);
}

/** @param {HTMLElement} tab */
export function selectTab(tab) {
  const previous = page.activeTab;
  page.activeTab = tab.id;
  const tablist = /** @type {HTMLElement} */ (document.querySelector('.tabs'));
  for (const t of tablist.querySelectorAll('[role="tab"]')) {
    const on = t === tab;
    t.setAttribute('aria-selected', String(on));
    t.setAttribute('tabindex', on ? '0' : '-1');
    const panel = document.getElementById(t.getAttribute('aria-controls') ?? '');
    if (panel) panel.hidden = !on;
  }
  if (!page.core || previous === page.activeTab) return;
  tabHooks.get(previous)?.leave?.();
  enterTab(page.activeTab);
}

/**
 * Runs what a tab does when it is shown: on selecting it, and once more when its code
 * arrives after it was selected.
 * @param {string} id the tab's id
 */
export function enterTab(id) {
  const { core } = page;
  if (!core) return;
  const present = shown(core.info()).mode !== 'none';
  try {
    tabHooks.get(id)?.enter?.(present);
  } catch (e) {
    showMessage(errorText(e), 'warning');
  }
}

/**
 * A tab shown only while the core shows the window's page it stands for (its debug option).
 * @param {string} id the tab's id
 * @param {keyof import('./core-api').Sheets} sheet
 */
export function gateTab(id, sheet) {
  onRefresh(() => {
    const tab = byId(id);
    tab.hidden = page.updating || !page.core?.sheets()[sheet];
    if (tab.hidden && page.activeTab === id) selectTab(byId('tab-buttons'));
  });
}

/**
 * A tab whose readings the core polls only while it is shown and a box is there.
 * @param {string} id the tab's id
 * @param {(core: SwcCore) => void} start
 * @param {(core: SwcCore) => void} stop
 * @param {() => void} clear empties what the tab shows once the box has gone
 */
export function pollWhileShown(id, start, stop, clear) {
  onTab(id, {
    enter: (present) => {
      if (present && page.core) start(page.core);
    },
    leave: () => page.core && stop(page.core),
  });
  onIdentity((_info, present) => {
    if (present) return;
    if (page.core) stop(page.core);
    clear();
  });
}

/**
 * Runs one operation on the box at a time, with every button disabled meanwhile.
 * @template T
 * @param {() => Promise<T>} fn
 * @returns {Promise<T | undefined>}
 */
export async function exclusive(fn) {
  if (!page.core || page.busy) return undefined;
  page.busy = true;
  refreshButtons();
  try {
    return await fn();
  } catch (e) {
    showMessage(errorText(e), 'error');
    return undefined;
  } finally {
    page.busy = false;
    refreshButtons();
  }
}
