// The recording of the readings through the page's API: the page's core records while
// diagnostics run, and writes the CSV swcctl writes for the same readings.
import { mock, afterEach } from 'node:test';
import { test } from '../support/limited-test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadCore, run, closeCores } from './support.mjs';

// Each test closes the cores it made: nothing of them runs on.
afterEach(closeCores);

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const swcctl = join(process.env.SWC_TOOLS_DIR ?? join(root, 'build', 'tools'), 'swcctl', 'swcctl');
const hexBytes = (hex) => Uint8Array.from(hex.match(/../g), (h) => parseInt(h, 16));

test('recording: kept while diagnostics run, as points, the nearest reading and the CSV', async () => {
  mock.timers.enable({ apis: ['setTimeout', 'Date'] });
  try {
    const { core } = await loadCore();
    await run(core.trySimulated());
    // From a task of the event loop, as a click starts it.
    setTimeout(() => core.startDiagnostics(), 0);
    await run(new Promise((r) => setTimeout(r, 1500)));
    core.stopDiagnostics();
    const count = core.recordingSize();
    assert.ok(count >= 4, `${count} readings`);

    const lines = core.recordingCsv().trimEnd().split('\n');
    assert.equal(lines.length, count + 1);
    const header = lines[0].split(',');
    assert.deepEqual(header.slice(2, -2), core.recordingColumns());
    const points = core.recordingPoints('an1_v', 0, 1e9);
    assert.equal(points.ms.length, count);
    // On the page's clock, which the test moves: a reading every 333 ms.
    assert.equal(points.ms[2] - points.ms[1], 333);
    // The columns before the changes hold no quotes: a plain split finds them.
    const at = header.indexOf('an1_v');
    assert.deepEqual(
      points.values.map((v) => v.toFixed(3)),
      lines.slice(1).map((l) => l.split(',')[at]),
    );
    const nearest = core.recordingNearest(points.ms[1] + 100);
    assert.equal(nearest.ms, points.ms[1]);
    assert.equal(nearest.values.an1_v, points.values[1]);
    assert.equal(core.recordingPoints('no such column', 0, 1e9), null);
    // The box model's switches stay as they are.
    assert.deepEqual(core.recordingMarkers(0, 1e9), []);

    core.clearRecording();
    assert.equal(core.recordingCsv(), `${lines[0]}\n`);
    await run(core.disconnect());
  } finally {
    mock.timers.reset();
  }
});

test('recording: the page writes the CSV swcctl writes for the same readings', async (t) => {
  if (!existsSync(swcctl)) {
    t.skip(`no ${swcctl} (set SWC_TOOLS_DIR)`);
    return;
  }
  const csv = execFileSync(swcctl, ['--simulate', 'diag', '--watch', '--csv', '--seconds', '1.5'], {
    encoding: 'utf8',
  });
  // The time, the seconds and the payload are what a reading is; the rest is written from them.
  const readings = csv
    .trimEnd()
    .split('\n')
    .slice(1)
    .map((line) => {
      const fields = line.split(',');
      return {
        payload: hexBytes(fields.at(-1)),
        ms: Math.round(Number(fields[1]) * 1000),
        wallMs: Date.parse(fields[0]),
      };
    });
  assert.ok(readings.length >= 3, csv);
  const { core } = await loadCore();
  assert.equal(core.csvOfReadings(readings), csv);
});

test('recording: the plots\' layout names columns of the recording, each with its axis and unit', async () => {
  const { core } = await loadCore();
  const layout = core.plotLayout();
  const columns = new Set(core.recordingColumns());
  assert.deepEqual(layout.map((p) => p.title), ['Analogue inputs', 'Supply', 'CAN and speed']);
  assert.deepEqual(layout[0].series.map((s) => [s.column, s.label, s.colour, s.axis]), [
    ['an1_v', 'AN1', '#0072B2', 0],
    ['an2_v', 'AN2', '#E69F00', 0],
    ['an3_v', 'AN3', '#009E73', 0],
    ['an4_v', 'AN4', '#CC79A7', 0],
  ]);
  for (const plot of layout) {
    assert.ok(plot.leftUnit, plot.title);
    for (const s of plot.series) assert.ok(columns.has(s.column), `${plot.title}: ${s.column}`);
    // A right axis has a unit exactly when a series is read on it.
    assert.equal(plot.rightUnit !== '', plot.series.some((s) => s.axis === 1), plot.title);
  }
});
