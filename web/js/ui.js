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

/**
 * Asks a Yes/No question in the page's dialog; No is the default and Escape means No.
 * Questions wait for one another, so two never share the dialog.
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
    dialog.returnValue = 'no';
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'yes'), { once: true });
    dialog.showModal();
    byId('ask-no').focus();
  });
  const next = askQueue.then(run, run);
  askQueue = next;
  return /** @type {Promise<boolean>} */ (next);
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
