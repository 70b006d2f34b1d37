// The service report: written from the box shown, with what the page gathered, and a
// report opened as the box it was saved from. Loaded on the first click of either.
import { byId, ask, showOutcome, download } from './ui.js';
import { page, errorText, refreshButtons } from './state.js';
import { stopSearch } from './connection.js';

/** Tells what a report holds, then downloads the one the core writes. */
export async function save() {
  const { core } = page;
  const line = byId('report-save-outcome');
  if (!core) return;
  showOutcome(line, '');
  if (!(await ask(`${core.reportContents()} Save the report?`))) return;
  try {
    const log = [...byId('log-list').children].map((li) => li.textContent ?? '');
    const report = core.serviceReport({ log });
    download(report.name, report.text, 'application/json');
    showOutcome(line, `Saved as ${report.name}.`, 'ok');
  } catch (e) {
    showOutcome(line, errorText(e), 'error');
  }
}

/** The report chosen, opened as its box; a damaged one is refused in the reader's words. */
export async function open() {
  const input = /** @type {HTMLInputElement} */ (byId('report-open-input'));
  const file = input.files?.[0];
  input.value = '';
  const { core } = page;
  const line = byId('report-open-outcome');
  if (!file || !core) return;
  showOutcome(line, 'Opening the report\u2026');
  // No more of the file than the reader takes and one byte: a larger one is refused as such.
  const text = await file.slice(0, core.reportLimit() + 1).text();
  stopSearch();
  try {
    await core.openReport(text);
    showOutcome(line, '');
  } catch (e) {
    const refused = !!e && typeof e === 'object' && 'code' in e && e.code === 'bad-report';
    showOutcome(line, errorText(e), 'error', refused ? 'refused' : undefined);
  }
  refreshButtons();
}
