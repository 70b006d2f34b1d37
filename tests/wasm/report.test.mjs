// The service report through the page's API: written by the core after a read, opened
// again as the box it came from, and refused with the reader's words when it is damaged.
import { mock, afterEach } from 'node:test';
import { test } from '../support/limited-test.mjs';
import assert from 'node:assert/strict';
import { loadCore, run, closeCores } from './support.mjs';

// Each test closes the cores it made: nothing of them runs on.
afterEach(closeCores);

const CODE = 'code-for-report-test';

// What a front end shows of a box: the identity but how it is connected.
const shownOf = ({ simulated, report, ...info }) => info;

/** A report of the virtual interface in the set-up `options`, with readings recorded in service mode. */
async function reportOf(options) {
  const { core } = await loadCore({ unlockCode: CODE });
  await run(core.trySimulated(options));
  assert.equal(core.unlock(CODE, 0, 0x3f, CODE), true);
  setTimeout(() => core.startDiagnostics(), 0);
  await run(new Promise((r) => setTimeout(r, 1200)));
  core.stopDiagnostics();
  const savedAt = new Date(Date.now()).toISOString().replace(/\.\d+Z$/, 'Z');
  const report = core.serviceReport({ log: ['Connected.', 'Read the interface.'] });
  return { core, report, savedAt };
}

test('a report written by the core opens as the box: identity, rows, file and first reading the same; no unlock code in it', async () => {
  mock.timers.enable({ apis: ['setTimeout', 'Date'] });
  try {
    for (const options of [[], ['--vehicle', '65']]) {
      const { core, report, savedAt } = await reportOf(options);
      assert.match(report.name, /^swc-report-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ\.swc-report\.json$/);
      assert.ok(!report.text.includes(CODE), 'the unlock code is not in the report');
      const saved = JSON.parse(report.text);
      assert.equal(saved.format, 'swc-service-report');
      assert.equal(saved.tool.system, 'an unknown browser', 'Node has no browser to name');
      assert.ok(core.recordingSize() >= 3, `${core.recordingSize()} readings`);

      const { core: opened } = await loadCore({ unlockCode: CODE });
      const info = await run(opened.openReport(report.text));
      assert.deepEqual(shownOf(info), shownOf(core.info()), `options ${options.join(' ')}`);
      assert.equal(info.simulated, true);
      assert.deepEqual(info.report, {
        box: core.info().product ?? core.info().commName,
        savedUtc: saved.savedUtc,
        system: saved.tool.system,
        toolVersion: saved.tool.version,
      });
      assert.equal(info.report.savedUtc, savedAt);
      assert.deepEqual(opened.rows(), core.rows());
      assert.equal(opened.fileOfBox().text, core.fileOfBox().text);

      // Its diagnostics answer with the readings recorded, from the first.
      assert.equal(opened.unlock(CODE, 0, 0x3f, CODE), true);
      setTimeout(() => opened.startDiagnostics(), 0);
      await run(new Promise((r) => setTimeout(r, 400)));
      opened.stopDiagnostics();
      assert.deepEqual(opened.recordingNearest(-1e15)?.values, core.recordingNearest(-1e15)?.values);

      // A save goes to the report's copy and is verified there.
      const row = opened.rows()[0];
      const features = opened.headunit()?.features.length ?? 0;
      assert.ok(row && features > 1, 'a row to change');
      assert.equal(opened.setRow(row.index, 'short', (row.shortPosition + 1) % features), '');
      assert.equal(await run(opened.save()), 'verified');
      assert.equal(await run(opened.read()), true);
      assert.notEqual(opened.rows()[0].shortFeature, core.rows()[0].shortFeature);
    }
  } finally {
    mock.timers.reset();
  }
});

test('a damaged report is refused with the reader\'s words, and nothing starts or changes', async () => {
  mock.timers.enable({ apis: ['setTimeout', 'Date'] });
  try {
    const { report } = await reportOf([]);
    const { core } = await loadCore();
    const limit = core.reportLimit();
    const cases = [
      ['empty', '', /not JSON/],
      ['cut short', report.text.slice(0, Math.floor(report.text.length / 2)), /cut short/],
      ['another format', report.text.replace('"swc-service-report"', '"swc-config"'), /^This is not a service report\.$/],
      ['a configuration file', '{"format":"swc-config","version":1}', /^This is not a service report\.$/],
      ['too large', ' '.repeat(limit + 1), /larger than 8 MiB/],
    ];
    for (const [what, text, words] of cases) {
      await assert.rejects(run(core.openReport(text)), (e) => e.code === 'bad-report' && words.test(e.message), what);
      assert.equal(core.state(), 'idle', what);
      assert.equal(core.info().mode, 'none', what);
    }
    // With a box connected, a damaged report leaves it connected.
    await run(core.trySimulated());
    await assert.rejects(run(core.openReport('{')), { code: 'bad-report' });
    assert.equal(core.state(), 'ready');
    assert.equal(core.info().report, null);
    assert.equal(core.info().mode, 'configurable');
  } finally {
    mock.timers.reset();
  }
});
