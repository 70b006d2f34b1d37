// The Update tab: an update file checked, sent with its progress, and the buttons kept
// before it offered back afterwards.
import { byId, ask, settle, showOutcome, reaction } from './ui.js';
import { page, errorText, exclusive, refreshButtons, onRefresh, onIdentity, mayDropChanges } from './state.js';
import { showGone, findAgain } from './connection.js';
import { renderRows, showWriteOutcome } from './buttons.js';
import { changeTable } from './files.js';

/** @typedef {import('./core-api').Change} Change */

const FLASH_FILE_LIMIT = 64 * 1024 * 1024;

const el = {
  flashFile: /** @type {HTMLInputElement} */ (byId('flash-file')),
  updateBtn: /** @type {HTMLButtonElement} */ (byId('update-btn')),
  progress: byId('update-progress'),
  bar: /** @type {HTMLProgressElement} */ (byId('update-bar')),
  percent: byId('update-percent'),
  left: byId('update-left'),
  outcome: byId('update-outcome'),
};

/** @type {Uint8Array | null} */
let flashBytes = null;
let updateStarted = 0;

async function onFlashFileChosen() {
  flashBytes = null;
  showOutcome(el.outcome, '');
  const file = el.flashFile.files?.[0];
  refreshButtons();
  const { core } = page;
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
  showOutcome(el.outcome, `${file.name} is ready to be sent.`);
  // Update is offered only for a file checked.
  refreshButtons();
}

/** @param {string} text @param {string} [outcome] */
function showUpdateError(text, outcome) {
  showOutcome(el.outcome, text, 'error', outcome);
}

/**
 * Every question before an update, each with its Yes: the changes not saved, then what the
 * file and the box need consent for, then the update itself. The consents given; null on a No.
 * @param {Uint8Array} bytes
 * @param {string} name
 * @returns {Promise<import('./core-api').UpdateConsentKind[] | null>}
 */
async function askUpdate(bytes, name) {
  const { core } = page;
  if (!core) return null;
  if (!(await mayDropChanges('update'))) return null;
  // Checked again now: the box may be another one than when the file was chosen.
  const check = core.checkUpdate(bytes);
  if (!check.ok) {
    showUpdateError(check.error || 'Unable to load file');
    return null;
  }
  /** @type {import('./core-api').UpdateConsentKind[]} */
  const given = [];
  for (const consent of check.consents) {
    if (!(await ask(consent.question))) return null;
    given.push(consent.kind);
  }
  if (!(await ask(`Update the interface's software from ${name}? Do not unplug the box or close this tab until it is done.`))) return null;
  return given;
}

async function onUpdate() {
  const file = el.flashFile.files?.[0];
  const { core } = page;
  if (!core || !flashBytes || !file) return;
  const bytes = flashBytes;
  const consents = await askUpdate(bytes, file.name);
  if (!consents) {
    settle();
    return;
  }
  const wasSimulated = core.info().simulated;
  page.updating = true;
  updateStarted = performance.now();
  el.progress.hidden = false;
  el.bar.value = 0;
  el.percent.textContent = '0 %';
  el.left.textContent = '';
  showOutcome(el.outcome, '');
  refreshButtons();
  core.stopDiagnostics();
  core.stopJ1850();
  // The answer is acted on: the update runs, and its end is an outcome of its own. (The
  // update is no reaction: the offer of the buttons may be answered before it ends.)
  settle();
  /** @type {import('./core-api').UpdateResult | undefined} */
  let result;
  try {
    result = await core.update(bytes, consents);
  } catch (e) {
    showUpdateError(errorText(e));
  } finally {
    page.updating = false;
    el.progress.hidden = true;
    // The box restarts after an update: it is closed, then found again.
    showGone();
  }
  if (!result) return;
  if (result.result === 'done') {
    showOutcome(el.outcome, 'Updated successfully', 'ok', result.result);
  } else if (result.result === 'notkept') {
    // The reason comes from the core as a message; the box was left as it was.
    showUpdateError('Nothing was sent: the buttons could not be kept before the update.', result.result);
  } else if (result.result === 'needsconsent') {
    // A consent the core found after the questions were asked: nothing went out.
    showUpdateError('Nothing was sent: the update needs your consent. Choose Update again to be asked.', result.result);
  } else {
    // The reason comes from the core as a message.
    showUpdateError('The update failed !', result.result);
  }
  await findAgain(wasSimulated);
}

/**
 * The updated box, found and read again, no longer holds its buttons: offer them back,
 * with what the restore would change.
 * @param {string} question
 * @param {Change[]} changes
 */
async function offerRestore(question, changes) {
  if (!page.core) return;
  if (!(await ask(question, changes.length ? changeTable(changes) : undefined))) {
    page.core.declineKept();
    return;
  }
  await exclusive(async () => {
    const { core } = page;
    if (!core) return;
    const outcome = await core.restoreKept();
    showWriteOutcome(el.outcome, outcome);
    // Only a restore read back is one: anything else says the buttons are not back.
    const said = outcome === 'verified' || outcome === 'unchanged' ? 'Button configuration restored' : 'The button configuration was not restored';
    el.outcome.textContent = `${said}: ${el.outcome.textContent}`;
    if (outcome === 'verified') renderRows(core.rows(), true);
  });
}

export const onRestoreOffer = reaction(offerRestore);

/** @param {{ total: number, position: number, percent: number }} p */
export function showProgress(p) {
  if (!page.updating) return;
  const percent = Math.max(0, Math.min(100, Math.round(p.percent)));
  el.bar.value = percent;
  el.percent.textContent = `${percent} %`;
  const elapsed = (performance.now() - updateStarted) / 1000;
  const fraction = p.total > 0 ? p.position / p.total : 0;
  if (fraction > 0.02 && fraction < 1) {
    const left = Math.max(0, Math.round(elapsed / fraction - elapsed));
    el.left.textContent = left >= 60
      ? `about ${Math.floor(left / 60)} min ${left % 60} s left`
      : `about ${left} s left`;
  } else {
    el.left.textContent = '';
  }
}

export function wire() {
  const chosen = reaction(onFlashFileChosen);
  el.flashFile.addEventListener('change', chosen);
  // A file chosen before this tab's code arrived is read now.
  if (el.flashFile.files?.length) void chosen();
  el.updateBtn.addEventListener('click', onUpdate);
  onRefresh(({ info, present }) => {
    const { busy, updating } = page;
    el.updateBtn.disabled = !present || !info?.canUpdate || busy || updating || !flashBytes;
    el.flashFile.disabled = updating;
  });
  onIdentity((_info, present) => {
    if (!present) el.outcome.textContent = '';
  });
}
