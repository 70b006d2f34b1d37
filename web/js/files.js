// Configuration files: the box's buttons saved to a file, a file loaded onto the box with
// its consents and change list, and the backups kept in this browser.
import { byId, make, ask, showOutcome, reaction, download } from './ui.js';
import { page, errorText, exclusive, onRefresh, mayDropChanges } from './state.js';
import { outcomeLine, renderRows, showWriteOutcome } from './buttons.js';

/** @typedef {import('./core-api').Change} Change */

const el = {
  saveFile: /** @type {HTMLButtonElement} */ (byId('save-file-btn')),
  loadFile: /** @type {HTMLButtonElement} */ (byId('load-file-btn')),
  loadInput: /** @type {HTMLInputElement} */ (byId('load-file-input')),
  backupList: byId('backup-list'),
};

/** The backups the core keeps in this browser, newest first, each a download. */
export function renderBackups() {
  const list = el.backupList;
  list.replaceChildren();
  if (!page.core) return;
  for (const b of page.core.backups().reverse()) {
    const button = make('button', { type: 'button', class: 'link' }, b.name);
    button.addEventListener('click', () => download(b.name, b.text, 'application/json'));
    const item = make('li');
    item.append(button);
    list.append(item);
  }
  if (!list.children.length) list.append(make('li', {}, 'None yet.'));
}

function onSaveFile() {
  if (!page.core) return;
  try {
    const file = page.core.fileOfBox();
    download(file.name, file.text, 'application/json');
    showOutcome(outcomeLine, `Saved as ${file.name}.`, 'ok');
  } catch (e) {
    showOutcome(outcomeLine, errorText(e), 'error');
  }
}

/** @param {Change[]} changes */
export function changeTable(changes) {
  return {
    columns: ['Button', 'Press', 'From', 'To'],
    rows: changes.map((c) => [c.button, c.press, c.from, c.to]),
  };
}

async function onLoadFile() {
  const file = el.loadInput.files?.[0];
  el.loadInput.value = '';
  const { core } = page;
  if (!file || !core) return;
  // Another file: what the last one came to is no longer what the page says.
  showOutcome(outcomeLine, '');
  const limit = core.limits().configFileBytes;
  if (file.size > limit) {
    showOutcome(outcomeLine, `The file cannot be loaded: ${file.name} is larger than ${limit / 1024} KiB, so it is not a configuration file.`, 'error', 'refused');
    return;
  }
  const text = await file.text();
  const check = core.checkFile(text);
  if (!check.ok) {
    showOutcome(outcomeLine, check.error, 'error', 'refused');
    return;
  }
  if (check.unchanged) {
    showWriteOutcome(outcomeLine, 'unchanged');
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
    if (!page.core) return;
    showOutcome(outcomeLine, 'Saving\u2026');
    const outcome = await page.core.applyFile(text, given);
    showWriteOutcome(outcomeLine, outcome);
    if (outcome === 'verified') renderRows(page.core.rows(), true);
  });
}

/** A file written to the box drops the changes not saved: asked before the file is chosen. */
async function onLoadClicked() {
  if (!(await mayDropChanges('load'))) return;
  el.loadInput.click();
}

export function wire() {
  el.saveFile.addEventListener('click', onSaveFile);
  el.loadFile.addEventListener('click', reaction(onLoadClicked));
  el.loadInput.addEventListener('change', reaction(onLoadFile));
  onRefresh(({ info, present }) => {
    const off = !present || page.busy || page.updating;
    el.saveFile.disabled = off;
    // A file cannot be applied to buttons the page cannot show (another data version).
    el.loadFile.disabled = off || !!info?.notUsable;
  });
}
