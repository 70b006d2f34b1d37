// Small page helpers: element lookup, the in-page question dialog, messages that never
// block, and downloads that never leave the browser.

/**
 * @template {HTMLElement} T
 * @param {string} id
 * @returns {T}
 */
export function byId(id) {
  const el = document.getElementById(id);
  if (!el) throw new Error(`missing element #${id}`);
  return /** @type {T} */ (el);
}

/**
 * @param {string} tag
 * @param {Record<string, string>} [attrs]
 * @param {string} [text]
 */
export function make(tag, attrs = {}, text) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
  if (text !== undefined) el.textContent = text;
  return el;
}

/** @type {Promise<unknown>} */
let askQueue = Promise.resolve();

// What the page has finished acting on, for whoever must know that its reaction is over
// rather than guess it from a change that comes before it (a dialog that closes, a field
// left): body[data-handled] counts the reactions ended, body[data-answered] is the number
// of the last question whose answer has been acted on.
let questions = 0;
let lastGiven = 0;
let reactions = 0;

/** The answers given so far have been acted on; a reaction has ended. */
export function settle() {
  document.body.dataset.answered = String(lastGiven);
  document.body.dataset.handled = String(++reactions);
}

/**
 * The page's reaction to an input of the user: counted as handled once it has run to its
 * end, with every answer it asked for.
 * @template {unknown[]} A
 * @param {(...args: A) => unknown} fn
 * @returns {(...args: A) => Promise<void>}
 */
export function reaction(fn) {
  return async (...args) => {
    try {
      await fn(...args);
    } finally {
      settle();
    }
  };
}

/**
 * Asks a Yes/No question in the page's dialog; No is the default and Escape means No.
 * Questions wait for one another, so two never share the dialog. An answer counts as acted
 * on when the page asks its next question or its reaction ends (see reaction and settle).
 * @param {string} text
 * @param {{ columns: string[], rows: string[][] }} [table]
 * @returns {Promise<boolean>}
 */
export function ask(text, table) {
  const run = () => new Promise((resolve) => {
    /** @type {HTMLDialogElement} */
    const dialog = byId('ask-dialog');
    byId('ask-text').textContent = text;
    const wrap = byId('ask-table-wrap');
    const head = byId('ask-table-head');
    const body = byId('ask-table-body');
    head.replaceChildren();
    body.replaceChildren();
    wrap.hidden = !table;
    if (table) {
      const tr = make('tr');
      for (const c of table.columns) tr.append(make('th', { scope: 'col' }, c));
      head.append(tr);
      for (const r of table.rows) {
        const row = make('tr');
        for (const cell of r) row.append(make('td', {}, cell));
        body.append(row);
      }
    }
    const number = ++questions;
    dialog.dataset.question = String(number);
    dialog.returnValue = 'no';
    dialog.addEventListener('close', () => {
      lastGiven = number;
      resolve(dialog.returnValue === 'yes');
    }, { once: true });
    dialog.showModal();
    byId('ask-no').focus();
    // Asking again is how the page acts on the answer before.
    if (lastGiven > Number(document.body.dataset.answered ?? 0)) settle();
  });
  const next = askQueue.then(run, run);
  askQueue = next;
  return /** @type {Promise<boolean>} */ (next);
}

/**
 * Shows what an operation came to in a tab's outcome line, in place of what was there: a
 * new outcome never stands beside an old one.
 * @param {HTMLElement} line
 * @param {string} text
 * @param {'ok' | 'error' | ''} [kind] '' while it runs or when nothing is claimed
 * @param {string} [outcome] the typed outcome, for whoever reads the line
 */
export function showOutcome(line, text, kind = '', outcome) {
  line.textContent = text;
  line.className = kind ? `outcome ${kind}` : 'outcome';
  if (outcome === undefined) delete line.dataset.outcome;
  else line.dataset.outcome = outcome;
}

/**
 * Shows a message with an OK button in the message area; it never blocks the page.
 * @param {string} text
 * @param {'information' | 'warning' | 'error'} [kind]
 * @param {string} [key] a message with the same key replaces the earlier one
 */
export function showMessage(text, kind = 'information', key) {
  const area = byId('message-area');
  if (key) area.querySelector(`[data-key="${key}"]`)?.remove();
  // The same message again (a box tried again and again) is not stacked.
  const last = area.lastElementChild;
  if (!key && last instanceof HTMLElement && !last.dataset.key && last.querySelector('p')?.textContent === text) return;
  const box = make('div', { class: `message ${kind}`, role: kind === 'information' ? 'status' : 'alert' });
  if (key) box.dataset.key = key;
  const p = make('p', {}, text);
  const ok = make('button', { type: 'button', 'aria-label': `OK: ${text.split('\n')[0]}` }, 'OK');
  ok.addEventListener('click', () => box.remove());
  box.append(p, ok);
  area.append(box);
  // Keep the area short: the oldest messages go first.
  while (area.children.length > 4) area.firstElementChild?.remove();
}

/** @param {string} key */
export function dropMessage(key) {
  byId('message-area').querySelector(`[data-key="${key}"]`)?.remove();
}

/**
 * Offers text as a file download, made in the browser; nothing is uploaded.
 * @param {string} name
 * @param {string} text
 * @param {string} type
 */
export function download(name, text, type) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = make('a', { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

/**
 * Arrow keys, Home and End move between tabs; only the selected tab is in the tab order.
 * @param {HTMLElement} tablist
 * @param {(tab: HTMLElement) => void} select
 */
export function wireTabs(tablist, select) {
  tablist.addEventListener('click', (e) => {
    const tab = /** @type {HTMLElement} */ (e.target).closest('[role="tab"]');
    if (tab instanceof HTMLElement) select(tab);
  });
  tablist.addEventListener('keydown', (e) => {
    const tabs = /** @type {HTMLElement[]} */ ([...tablist.querySelectorAll('[role="tab"]')]).filter((t) => !t.hidden);
    const i = tabs.indexOf(/** @type {HTMLElement} */ (document.activeElement));
    if (i < 0) return;
    let j = -1;
    if (e.key === 'ArrowRight') j = (i + 1) % tabs.length;
    else if (e.key === 'ArrowLeft') j = (i - 1 + tabs.length) % tabs.length;
    else if (e.key === 'Home') j = 0;
    else if (e.key === 'End') j = tabs.length - 1;
    if (j < 0) return;
    e.preventDefault();
    select(tabs[j]);
    tabs[j].focus();
  });
}
