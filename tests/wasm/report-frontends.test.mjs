// A service report saved in one front end opens in the others: the page's in swcctl, and
// swcctl's in the page, each showing what the box itself showed there.
import { afterEach } from 'node:test';
import { test } from '../support/limited-test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadCore, closeCores } from './support.mjs';

afterEach(closeCores);

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const swcctl = join(resolve(process.env.SWC_TOOLS_DIR ?? join(root, 'build', 'tools')), 'swcctl', 'swcctl');
const skip = existsSync(swcctl) ? false : `no swcctl built at ${swcctl}`;

const ctl = (...args) => execFileSync(swcctl, args, { encoding: 'utf8', timeout: 30000 });
const ctlJson = (device, command) => JSON.parse(ctl('--device', device, command, '--json'));
// A configuration file as its data: when it was written is the writer's, not the box's.
const fileData = (text) => {
  const { savedAt, ...data } = JSON.parse(text);
  return data;
};
// What the page shows of a box, but how it is connected.
const shownOf = ({ simulated, report, ...info }) => info;

test('a report saved by the page opens in swcctl as the box it came from', { skip }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'swc-report-'));
  try {
    const { core } = await loadCore();
    await core.trySimulated();
    const file = join(dir, 'page.swc-report.json');
    writeFileSync(file, core.serviceReport({ log: ['Connected.'] }).text);
    const device = `report:${file}`;
    assert.deepEqual(ctlJson(device, 'info'), ctlJson('sim', 'info'));
    assert.deepEqual(ctlJson(device, 'show'), ctlJson('sim', 'show'));
    ctl('--device', device, 'backup', join(dir, 'from-report.swc.json'));
    ctl('--device', 'sim', 'backup', join(dir, 'from-box.swc.json'));
    assert.deepEqual(fileData(readFileSync(join(dir, 'from-report.swc.json'), 'utf8')),
      fileData(readFileSync(join(dir, 'from-box.swc.json'), 'utf8')));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a report saved by swcctl opens in the page as the box it came from', { skip }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'swc-report-'));
  try {
    const file = join(dir, 'swcctl.swc-report.json');
    ctl('--device', 'sim', 'report', file);
    const { core: box } = await loadCore();
    await box.trySimulated();
    const { core } = await loadCore();
    const info = await core.openReport(readFileSync(file, 'utf8'));
    assert.deepEqual(shownOf(info), shownOf(box.info()));
    assert.ok(info.report, 'the page says it shows a report');
    assert.deepEqual(core.rows(), box.rows());
    assert.deepEqual(fileData(core.fileOfBox().text), fileData(box.fileOfBox().text));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
