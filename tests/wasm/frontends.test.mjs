// The table of scenarios every front end runs (tests/support/scenarios.json), here through
// the page's JavaScript API: each row on a box model of its own must end with the outcome
// the window, swcctl and the shared operations give it (tests/frontends/FrontendsTest.cpp).
import { mock, afterEach } from 'node:test';
import { test } from '../support/limited-test.mjs';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { loadCore, recorder, run, settle, closeCores } from './support.mjs';
import { FakeHid, FakeHidDevice } from './fake-hid.mjs';

// Each test closes the cores it made: nothing of them runs on.
afterEach(closeCores);

const table = JSON.parse(readFileSync(new URL('../support/scenarios.json', import.meta.url), 'utf8'));

const hexBytes = (hex) => Uint8Array.from(hex.match(/../g), (h) => parseInt(h, 16));
const hexOf = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

// The row's box model options; its data flash goes into the module's file system first and
// in through --data-flash, as a file would to swc-emulator. (The test reaches into the
// module's file system: the page itself never needs to.)
function boxOptions(core, row) {
  const options = [...(row.options ?? [])];
  if (row.dataFlash) {
    core._wasm.FS.writeFile('/data-flash.bin', hexBytes(row.dataFlash));
    options.push('--data-flash', '/data-flash.bin');
  }
  return options;
}

// A regular file where the backups go: nothing can be written there.
function breakBackupFolder(core) {
  const fs = core._wasm.FS;
  for (const name of fs.readdir('/backups')) if (name !== '.' && name !== '..') fs.unlink(`/backups/${name}`);
  fs.rmdir('/backups');
  fs.writeFile('/backups', 'not a folder');
}

function chooseHeadunit(core, row) {
  if (!row.headunit) return;
  const index = core.headunits().findIndex((h) => h.name.trim() === row.headunit);
  assert.equal(core.selectHeadunit(index), '');
}

// The first row's short press moved on to the next feature, when the page shows rows.
function moveFirstRow(core) {
  const row = core.rows()[0];
  if (!row || !core.headunit()) return;
  assert.equal(core.setRow(row.index, 'short', (row.shortPosition + 1) % core.headunit().features.length), '');
}

// The row's file, made on a box like the one it is applied to.
async function rowFile(row) {
  const { core } = await loadCore();
  await core.trySimulated(boxOptions(core, row));
  if (row.file.base === 'oneRowChanged') {
    moveFirstRow(core);
    assert.equal(await core.save(), 'verified');
  }
  const file = JSON.parse(core.fileOfBox().text);
  await core.disconnect();
  if (row.file.edit === 'vehicle') file.vehicle.id = (file.vehicle.id + 1) % 256;
  if (row.file.edit === 'headunit') file.headUnit.id += 1;
  if (row.file.edit === 'setting') {
    const payload = hexBytes(file.payload);
    payload[8] ^= 1;
    file.payload = hexOf(payload);
  }
  return JSON.stringify(file, null, 2);
}

// A file or a save on the virtual interface in the page ("Try without a box").
async function onSimulated(row) {
  const file = row.action === 'applyFile' ? await rowFile(row) : null;
  const { core } = await loadCore();
  const seen = recorder(core, ['message']);
  await core.trySimulated(boxOptions(core, row));
  if (row.fault === 'backupFolderIsFile') breakBackupFolder(core);
  const outcome = { seen, core };
  if (row.action === 'applyFile') {
    const check = core.checkFile(file);
    outcome.also = check.changes.length === 0 && check.also.length > 0;
    if (row.fault === 'dropWriteReply') core.simulation.dropNextReply();
    outcome.result = await core.applyFile(file, row.consents);
  } else {
    chooseHeadunit(core, row);
    moveFirstRow(core);
    if (row.fault === 'dropWriteReply') core.simulation.dropNextReply();
    outcome.result = await core.save();
  }
  return outcome;
}

// An update over WebHID: the box restarts afterwards and is found again, as a plugged box is.
async function onUpdated(row) {
  const { core: owner } = await loadCore({ hid: null });
  const device = new FakeHidDevice(owner.newSimBox());
  const { core } = await loadCore({ hid: new FakeHid([device]) });
  const seen = recorder(core, ['message', 'restoreoffer']);
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    await run(core.connectGranted());
    if (row.fault === 'backupFolderIsFile') breakBackupFolder(core);
    const updated = await run(core.update(core.simUpdateFile(3000, 2, 0)), 60000);
    if (row.action === 'update') return { result: updated.result, seen, core };
    assert.equal(updated.result, 'done');
    await run(core.connectGranted());
    await run(settle());
    assert.equal(seen.restoreoffer.length, 1, 'the kept buttons are offered back');
    return { result: await run(core.restoreKept()), seen, core };
  } finally {
    mock.timers.reset();
  }
}

for (const row of table.rows) {
  test(`every front end alike: ${row.name}`, { skip: row.skip?.page ?? false }, async () => {
    const update = row.action === 'update' || row.action === 'updateThenRestore';
    const outcome = update ? await onUpdated(row) : await onSimulated(row);
    assert.equal(outcome.result, row.expect);
    if (row.action === 'applyFile') assert.equal(outcome.also, !!row.also);
    if (row.keptRetired) {
      assert.ok(outcome.core.backups().every((b) => !b.name.startsWith('before-update-')), 'the kept file is retired');
    }
    if (row.message) {
      assert.ok(outcome.seen.message.some((m) => m.text === row.message), JSON.stringify(outcome.seen.message));
    }
  });
}
