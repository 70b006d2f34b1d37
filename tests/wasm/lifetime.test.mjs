// A core's life: it wakes only when something is asked of it, and once closed nothing of
// it runs, whatever was under way; a virtual box found again is the box it was.
import { mock, afterEach } from 'node:test';
import { test } from '../support/limited-test.mjs';
import assert from 'node:assert/strict';
import { loadCore, recorder, run, settle, closeCores } from './support.mjs';

// Each test closes the cores it made: nothing of them runs on.
afterEach(closeCores);

// Counts the timeouts that fire from now on (the core's timers are the page's timeouts).
function countTimeouts() {
  const real = globalThis.setTimeout;
  const fired = { count: 0 };
  globalThis.setTimeout = (fn, ms, ...args) =>
    real(() => {
      fired.count++;
      fn(...args);
    }, ms);
  fired.stop = () => (globalThis.setTimeout = real);
  return fired;
}
const realSetTimeout = globalThis.setTimeout;
const realTime = (ms) => new Promise((r) => realSetTimeout(r, ms));

test('lifetime: an idle core wakes for nothing; a closed one ends what waits as closed and runs nothing', async () => {
  const fired = countTimeouts();
  try {
    const { api, core } = await loadCore();
    await core.trySimulated();
    await realTime(300);  // the timers of the read see it done and rest
    fired.count = 0;
    await realTime(1000);
    assert.equal(fired.count, 0, 'timeouts fired while connected with nothing asked');

    // A read and a save under way when the core is closed: typed ends, nothing after.
    const read = core.read();
    const states = recorder(core, ['state']);
    await core.close();
    await assert.rejects(read, (e) => e instanceof api.BoxError && e.code === 'closed');
    assert.equal(core.closed(), true);
    assert.equal(core.state(), 'closed');
    await settle();
    assert.deepEqual(states.state.at(-1), { state: 'closed', simulated: false });
    fired.count = 0;
    await realTime(600);
    assert.equal(fired.count, 0, 'timeouts fired after the close');
    for (const call of [() => core.info(), () => core.rows(), () => core.setRow(0, 'short', 0)])
      assert.throws(call, (e) => e instanceof api.BoxError && e.code === 'closed');
    await assert.rejects(core.save(), (e) => e.code === 'closed');
    await core.close();  // again: nothing
  } finally {
    fired.stop();
  }
});

test('lifetime: a save the close interrupts resolves closed; after Disconnect no timer fires', async () => {
  const fired = countTimeouts();
  try {
    const { core } = await loadCore();
    await core.trySimulated();
    const row = core.rows().find((r) => r.hasShort && r.storable);
    core.setRow(row.index, 'short', (row.shortPosition + 1) % core.headunit().features.length);
    const save = core.save();
    await core.close();
    assert.equal(await save, 'closed');

    const { core: other } = await loadCore();
    await other.trySimulated();
    await other.disconnect();
    fired.count = 0;
    await realTime(600);
    assert.equal(fired.count, 0, 'timeouts fired after Disconnect');
  } finally {
    fired.stop();
  }
});

test('lifetime: the virtual box found again after an update runs the new software and is offered its buttons', async () => {
  const { core } = await loadCore();
  const seen = recorder(core, ['restoreoffer']);
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    await run(core.trySimulated());
    const row = core.rows().find((r) => r.hasShort && r.storable);
    const position = (row.shortPosition + 1) % core.headunit().features.length;
    core.setRow(row.index, 'short', position);
    assert.equal(await run(core.save()), 'verified');
    const outcome = await run(core.update(core.simUpdateFile(3000, 1, 3)), 60000);
    assert.equal(outcome.result, 'done');

    const info = await run(core.findSimulatedAgain());
    assert.equal(info.version, 'V1.3');
    await run(settle());
    assert.equal(seen.restoreoffer.length, 1);
    assert.equal(await run(core.restoreKept()), 'verified');
    assert.equal(core.rows()[row.index].shortPosition, position);
  } finally {
    mock.timers.reset();
  }
});
