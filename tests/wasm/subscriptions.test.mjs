// The core's subscriptions through the JavaScript API, over the fake WebHID on virtual time:
// what comes while subscribed, and nothing after.
import { mock, afterEach } from 'node:test';
import { test } from '../support/limited-test.mjs';
import assert from 'node:assert/strict';
import { loadCore, settle, closeCores } from './support.mjs';
import { FakeHid, FakeHidDevice } from './fake-hid.mjs';

// Each test closes the cores it made: nothing of them runs on.
afterEach(closeCores);

const CODE = 'SECRET';

/** A box on the fake WebHID, connected; `now` is the virtual time in ms. */
async function connected(options = {}) {
  const { core: plain } = await loadCore();
  const device = new FakeHidDevice(plain.newSimBox());
  const { core } = await loadCore({ hid: new FakeHid([device]), ...options });
  const clock = { now: 0 };
  const advance = async (ms) => {
    for (const end = clock.now + ms; clock.now < end; ) {
      mock.timers.tick(1);
      clock.now += 1;
      await settle();
    }
  };
  const info = core.connectGranted();
  let done = false;
  info.then(() => (done = true));
  while (!done && clock.now < 20000) await advance(1);
  assert.ok(done, 'connected');
  return { core, device, clock, advance };
}

// The window's J1850 cells and saved line, written out here as what the window shows.
const hex = (b) => b.toString(16).toUpperCase().padStart(2, '0');
function expectedCells(f) {
  const n = f.bytes.length;
  const cells = [n >= 1 ? hex(f.bytes[0]) : ''];
  for (let c = 1; c <= 10; ++c) cells.push(c <= n - 2 ? hex(f.bytes[c]) : ' ');
  const time = `${Math.floor(f.time / 1000)}.${String(f.time % 1000).padStart(3, '0')}`;
  cells.push(f.crcFlag && n ? hex(f.bytes[n - 1]) : '-', f.ifrFlag ? 'Y' : '-', time);
  return cells;
}
function expectedLine(f) {
  const n = f.bytes.length;
  const data = f.bytes.slice(0, Math.max(n - 1, n >= 1 ? 1 : 0)).map(hex).join(' ').padEnd(32, ' ');
  return `${data}${f.crcFlag && n ? ` ${hex(f.bytes[n - 1])}` : ' - '}${f.ifrFlag ? ' Y ' : ' - '}${expectedCells(f)[13]}`;
}

const cases = [
  {
    name: 'diagnostics readings come 333 ms apart, and none after unsubscribing',
    async run({ core, advance }) {
      const at = [];
      // The mocked clock: the time of the timer that brought the reading.
      core.addEventListener('diagnostics', () => at.push(Date.now()));
      // From a task of the event loop, as a click starts it (the mocked clock runs tasks).
      setTimeout(() => core.startDiagnostics(), 0);
      await advance(1500);
      core.stopDiagnostics();
      const gaps = at.slice(1).map((t, i) => t - at[i]);
      assert.ok(gaps.length >= 3, `${at.length} readings`);
      // The first reply starts the period, so the first gap also holds one round trip.
      assert.ok(gaps[0] > 333 && gaps[0] < 343, `first gap ${gaps[0]} ms`);
      assert.deepEqual(gaps.slice(1), gaps.slice(1).map(() => 333));
      const count = at.length;
      await advance(1000);
      assert.equal(at.length, count);
    },
  },
  {
    name: "J1850 frames carry the window's cells and saved line, and none come after unsubscribing",
    async run({ core, advance }) {
      const frames = [];
      core.addEventListener('j1850', (e) => frames.push(...e.detail.frames));
      core.startJ1850();
      await advance(500);
      core.stopJ1850();
      await advance(50);
      assert.ok(frames.length > 0, 'frames seen');
      assert.deepEqual(core.j1850Columns(), ['D0', 'D1', 'D2', 'D3', 'D4', 'D5', 'D6', 'D7', 'D8', 'D9', 'D10', 'CRC', 'IFR', 'TIME']);
      for (const f of frames) {
        assert.deepEqual(f.cells, expectedCells(f), JSON.stringify(f));
        assert.equal(f.line, expectedLine(f), JSON.stringify(f));
      }
      const count = frames.length;
      await advance(500);
      assert.equal(frames.length, count);
    },
  },
  {
    name: 'a service command in debug mode: "OK!" for the CRC check',
    options: { args: `${CODE} 255 63`, unlockCode: CODE },
    async run({ core, device, advance }) {
      const messages = [];
      core.addEventListener('message', (e) => messages.push(e.detail.text));
      assert.equal(core.debugMode(), true);
      const sent = device.sent;
      const outcome = core.service(4);
      await advance(200);
      assert.equal((await outcome).ok, true);
      assert.ok(device.sent > sent, 'the command went out');
      assert.deepEqual(messages, ['OK!']);
    },
  },
  {
    name: 'a service command outside debug mode: nothing is sent',
    options: { args: 'WRONG 255 63', unlockCode: CODE },
    async run({ core, device, advance }) {
      assert.equal(core.debugMode(), false);
      const sent = device.sent;
      const outcome = core.service(4);
      await advance(200);
      assert.equal((await outcome).ok, false);
      assert.equal((await outcome).result, 'notsent');
      assert.equal(device.sent, sent);
    },
  },
  {
    name: 'debug arguments given to a running core: a wrong code changes nothing; the code shows the window\'s pages',
    options: {},
    async run({ core }) {
      const none = { swc: true, diags: false, j1850: false, miscDiags: false, storedData: false };
      assert.deepEqual(core.sheets(), none);
      assert.equal(core.unlock('WRONG', 0, 0x3f, CODE), false);
      assert.equal(core.debugMode(), false);
      assert.deepEqual(core.sheets(), none);
      assert.equal(core.unlock(CODE, 0, 0x31, CODE), true);
      assert.deepEqual(core.sheets(), { ...none, diags: true, miscDiags: true, storedData: true });
      // The version field's bits: J1850 too.
      core.applyDebugOptions(0x02);
      assert.equal(core.sheets().j1850, true);
    },
  },
  {
    name: 'a service command resolves with the window\'s reply once the box has answered',
    options: { args: `${CODE} 0 0`, unlockCode: CODE },
    async run({ core, advance }) {
      const cases = [[3, core.info().product], [13, '1.2'], [4, 'OK!'], [8, '']];
      for (const [tag, reply] of cases) {
        const outcome = core.service(tag);
        await advance(200);
        assert.deepEqual(await outcome, { ok: true, result: 'answered', text: reply }, `tag ${tag}`);
      }
      assert.equal(core.serviceButtons().find((b) => b.tag === 8)?.caption, 'Release ACC');
    },
  },
  {
    name: 'the stored data counted afresh: a save shows in the counts',
    options: {},
    async run({ core, advance }) {
      const before = core.countStoredData();
      const row = core.rows().find((r) => r.storable && r.hasShort);
      assert.ok(row);
      assert.equal(core.setRow(row.index, 'short', row.shortPosition === 0 ? 1 : 0), '');
      const saved = core.save();
      let result;
      saved.then((r) => (result = r));
      for (let t = 0; t < 20000 && result === undefined; t += 10) await advance(10);
      assert.equal(result, 'verified');
      const after = core.countStoredData();
      assert.equal(after.valid + after.deleted, before.valid + before.deleted + 1);
    },
  },
];

for (const c of cases) {
  test(`subscriptions: ${c.name}`, async () => {
    mock.timers.enable({ apis: ['setTimeout', 'Date'] });
    try {
      const box = await connected(c.options);
      await c.run(box);
      await box.core.disconnect();
    } finally {
      mock.timers.reset();
    }
  });
}
