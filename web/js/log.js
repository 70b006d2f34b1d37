// The Log tab: the core's log lines, the newest kept.
import { byId, make } from './ui.js';

const LOG_LINES = 5000;

const el = {
  list: byId('log-list'),
  clear: /** @type {HTMLButtonElement} */ (byId('log-clear')),
};

/** @param {string} line */
export function appendLog(line) {
  const li = make('li', {}, line);
  el.list.append(li);
  while (el.list.children.length > LOG_LINES) el.list.firstElementChild?.remove();
}

export function wire() {
  el.clear.addEventListener('click', () => el.list.replaceChildren());
}
