// The core's scenarios on the path the page takes: the virtual interface compiled in,
// driven through the JavaScript API.
import { mock, afterEach } from 'node:test';
import { test } from '../support/limited-test.mjs';
import assert from 'node:assert/strict';
import { loadCore, recorder, run, settle, closeCores } from './support.mjs';
import { FakeHid, FakeHidDevice } from './fake-hid.mjs';

// Each test closes the cores it made: nothing of them runs on.
afterEach(closeCores);

const hexBytes = (hex) => Uint8Array.from(hex.match(/../g), (h) => parseInt(h, 16));
const contains = (hay, needle) => {
  outer: for (let i = 0; i + needle.length <= hay.length; i++) {
    for (let k = 0; k < needle.length; k++) if (hay[i + k] !== needle[k]) continue outer;
    return true;
  }
  return false;
};

test('scenario: the read is byte-exact, a changed row is saved verified and reads back', async () => {
  const { core } = await loadCore();
  await core.trySimulated();
  const before = JSON.parse(core.fileOfBox().text);
  // The record the core read is the one the box holds, byte for byte.
  assert.ok(contains(core.simulation.dataFlash(), hexBytes(before.payload)));

  const row = core.rows().find((r) => r.hasShort && r.storable);
  const position = (row.shortPosition + 1) % core.headunit().features.length;
  assert.equal(core.setRow(row.index, 'short', position), '');
  assert.equal(await core.save(), 'verified');
  assert.equal(await core.save(), 'unchanged');
  const after = JSON.parse(core.fileOfBox().text);
  assert.notEqual(after.payload, before.payload);
  assert.ok(contains(core.simulation.dataFlash(), hexBytes(after.payload)));

  // Read again from the box: the row holds what was saved.
  assert.equal(await core.read(), true);
  assert.equal(core.rows()[row.index].shortPosition, position);
});

test('scenario: a file checked shows its changes, applied is verified', async () => {
  const { core } = await loadCore();
  await core.trySimulated();
  const original = core.fileOfBox().text;
  const row = core.rows().find((r) => r.hasShort && r.storable);
  core.setRow(row.index, 'short', (row.shortPosition + 1) % core.headunit().features.length);
  assert.equal(await core.save(), 'verified');

  const check = core.checkFile(original);
  assert.equal(check.ok, true);
  assert.equal(check.changes.length, 1);
  assert.equal(check.changes[0].button, row.label);
  assert.equal(await core.applyFile(original), 'verified');
  assert.equal(core.checkFile(original).unchanged, true);

  const bad = core.checkFile('{"format":"swc-config"');
  assert.equal(bad.ok, false);
  assert.match(bad.error, /cannot be loaded/);
});

test('scenario: the page is given the file limit the core reads to, to the byte', async () => {
  const { core } = await loadCore();
  await core.trySimulated();
  const { configFileBytes } = core.limits();
  const file = core.fileOfBox().text;
  const atLimit = file + ' '.repeat(configFileBytes - file.length);
  assert.equal(core.checkFile(atLimit).ok, true);
  const over = core.checkFile(atLimit + ' ');
  assert.equal(over.ok, false);
  assert.match(over.error, /larger than/);
});

test('scenario: a file for another vehicle is planned whole and written only with its consent', async () => {
  const { core } = await loadCore();
  await core.trySimulated();
  const row = core.rows().find((r) => r.hasShort && r.storable);
  core.setRow(row.index, 'short', (row.shortPosition + 1) % core.headunit().features.length);
  assert.equal(await core.save(), 'verified');
  const changed = JSON.parse(core.fileOfBox().text);
  core.resetRows();
  assert.equal(await core.save(), 'verified');

  const other = JSON.stringify({ ...changed, vehicle: { ...changed.vehicle, id: (changed.vehicle.id + 1) % 256 } });
  const check = core.checkFile(other);
  assert.equal(check.ok, true, check.error);
  assert.equal(check.unchanged, false);
  assert.deepEqual(check.consents.map((c) => c.kind), ['otherbox']);
  assert.match(check.consents[0].question, /Load it anyway\?/);
  // The change list comes with the consent, not after it.
  assert.ok(check.changes.some((c) => c.button === row.label), JSON.stringify(check.changes));

  const flash = core.simulation.dataFlash();
  assert.equal(await core.applyFile(other, []), 'needsconsent');
  assert.deepEqual(core.simulation.dataFlash(), flash);
  assert.equal(await core.applyFile(other, ['otherbox']), 'verified');
  assert.equal(core.checkFile(other).unchanged, true);
});

test('scenario: what is not saved is the core\'s to say: a row or a head unit chosen, until saved or read again', async () => {
  const { core } = await loadCore();
  await core.trySimulated();
  assert.equal(core.unsaved(), false);
  const row = core.rows().find((r) => r.hasShort && r.storable);
  assert.equal(core.setRow(row.index, 'short', (row.shortPosition + 1) % core.headunit().features.length), '');
  assert.equal(core.unsaved(), true);
  assert.equal(await core.save(), 'verified');
  assert.equal(core.unsaved(), false);
  const other = core.headunits().find((h) => h.index !== core.headunit().index);
  assert.equal(core.selectHeadunit(other.index), '');
  assert.equal(core.unsaved(), true);
  assert.equal(await core.read(), true);
  assert.equal(core.unsaved(), false);
});

// Software that does not name this product goes only with a Yes; the box then runs it, is
// offered only an update, and this product's software, again with a Yes, brings it back.
test('scenario: another product\'s software is sent only with its consent, and the box that runs it can be updated back', async () => {
  const { core: owner } = await loadCore({ hid: null });
  const box = owner.newSimBox();
  const device = new FakeHidDevice(box);
  const { core } = await loadCore({ hid: new FakeHid([device]) });
  const seen = recorder(core, ['message']);
  const foreign = core.simUpdateFile(3000, 5, 1, 'XYZ123 other box');
  const ours = core.simUpdateFile(3000, 1, 3);
  const kinds = (check) => check.consents.map((c) => c.kind);

  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    await run(core.connectGranted());
    const version = box.appVersion();
    assert.deepEqual(core.checkUpdate(ours).consents, []);
    const check = core.checkUpdate(foreign);
    assert.equal(check.ok, true, check.error);
    assert.deepEqual(kinds(check), ['otherproductfile']);
    assert.match(check.consents[0].question, /does not look like software for this interface.*Install it anyway\?/s);

    // Without the Yes (or with one for something else) not a report goes out.
    for (const given of [[], ['otherproductbox']]) {
      const sent = device.sent;
      assert.equal((await run(core.update(foreign, given))).result, 'needsconsent', JSON.stringify(given));
      assert.equal(device.sent, sent, JSON.stringify(given));
      assert.equal(box.appVersion(), version);
      await run(core.connectGranted());
    }
    assert.equal((await run(core.update(foreign, ['otherproductfile']), 60000)).result, 'done');
    assert.equal(box.appVersion(), 'V5.1');

    seen.message.length = 0;
    await run(core.connectGranted());
    const other = core.info();
    assert.deepEqual([other.mode, other.canConfigure, other.canUpdate], ['otherproduct', false, true]);
    assert.ok(seen.message.some((m) => m.text.includes('"XYZ123 other box"')), JSON.stringify(seen.message));
    const back = core.checkUpdate(ours);
    assert.deepEqual(kinds(back), ['otherproductbox']);
    assert.match(back.consents[0].question, /"XYZ123 other box"/);
    const sent = device.sent;
    assert.equal((await run(core.update(ours))).result, 'needsconsent');
    assert.equal(device.sent, sent);
    await run(core.connectGranted());
    assert.equal((await run(core.update(ours, ['otherproductbox']), 60000)).result, 'done');
    const again = await run(core.connectGranted());
    assert.deepEqual([again.mode, again.version], ['configurable', 'V1.3']);
  } finally {
    mock.timers.reset();
  }
});

test('scenario: an update over WebHID with progress; the buttons come back on Yes to the offer', async () => {
  const { core } = await loadCore({ hid: null });
  const box = core.newSimBox();
  const device = new FakeHidDevice(box);
  const { core: glued } = await loadCore({ hid: new FakeHid([device]) });
  const seen = recorder(glued, ['progress', 'restoreoffer']);
  const file = glued.simUpdateFile(3000, 2, 0);

  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    await run(glued.connectGranted());
    // The window's checks, nothing sent.
    const sent = device.sent;
    assert.deepEqual(glued.checkUpdate(file), { ok: true, error: '', consents: [] });
    const broken = file.slice();
    broken[broken.length >> 1] ^= 0xff;
    assert.equal(glued.checkUpdate(broken).ok, false);
    assert.equal(device.sent, sent);

    // Buttons of the box's own, to keep across the update.
    const row = glued.rows().find((r) => r.hasShort && r.storable);
    const position = (row.shortPosition + 1) % glued.headunit().features.length;
    glued.setRow(row.index, 'short', position);
    assert.equal(await run(glued.save()), 'verified');

    const outcome = await run(glued.update(file), 60000);
    assert.equal(outcome.result, 'done');
    assert.ok(seen.progress.length > 0);
    assert.equal(seen.progress.at(-1).percent, 100);
    assert.equal(box.appVersion(), 'V2.0');

    // Found again: the update erased the buttons, so they are offered back.
    const info = await run(glued.connectGranted());
    assert.equal(info.version, 'V2.0');
    await run(settle());
    assert.equal(seen.restoreoffer.length, 1);
    const offer = seen.restoreoffer[0];
    assert.equal(offer.question, 'Restore the button configuration from before the update?');
    // The offer lists what the restore puts back, the row set above among it.
    const chosen = glued.headunit().features[position].text.trim();
    assert.ok(offer.changes.some((c) => c.button === row.label && c.press === 'Short' && c.to === chosen),
      JSON.stringify(offer.changes));
    assert.notEqual(glued.rows()[row.index].shortPosition, position);
    assert.equal(await run(glued.restoreKept()), 'verified');
    assert.equal(await run(glued.read()), true);
    assert.equal(glued.rows()[row.index].shortPosition, position);
  } finally {
    mock.timers.reset();
  }
});

test('scenario: the backup before a save is kept in the browser storage and found after a reload', async () => {
  const items = new Map();
  const storage = {
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => items.set(k, String(v)),
  };
  // Virtual time: no core's timers outlive the test.
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const { core } = await loadCore({ storage });
    await run(core.trySimulated());
    const before = JSON.parse(core.fileOfBox().text);
    const row = core.rows().find((r) => r.hasShort && r.storable);
    core.setRow(row.index, 'short', (row.shortPosition + 1) % core.headunit().features.length);
    assert.equal(await run(core.save()), 'verified');
    const kept = core.backups();
    assert.ok(kept.some((b) => JSON.parse(b.text).payload === before.payload), 'the box as it was is backed up');

    // A new page (a reload) on the same storage finds the same files, in the same order.
    const { core: reloaded } = await loadCore({ storage });
    assert.deepEqual(
      reloaded.backups().map((b) => [b.name, b.text]),
      kept.map((b) => [b.name, b.text]),
    );

    // Storage that holds rubbish or a name that is a path: nothing lands outside the folder.
    storage.setItem('swc-config.backups', JSON.stringify([{ name: '../x.swc.json', text: '{}', written: 1 }]));
    const { core: third } = await loadCore({ storage });
    assert.deepEqual(third.backups(), []);
    storage.setItem('swc-config.backups', '{not json');
    const { core: fourth } = await loadCore({ storage });
    assert.deepEqual(fourth.backups(), []);
  } finally {
    mock.timers.reset();
  }
});
