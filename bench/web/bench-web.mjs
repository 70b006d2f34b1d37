// Benchmarks of the core in the browser, run in Node (scripts/web.sh bench). They print
// figures and never fail on speed.
//  1. Connect and read to rows through the WebHID glue, against the protocol's floor (as
//     bench_swc_read counts it), with a fake device at 1 ms per report each way. Time is
//     virtual (mocked timers), so the ratio is the event-driven path's own cost in
//     protocol time; the wall time beside it bounds what the core's CPU work took.
//  2. A 256 KiB update the same way, as a share of its floor.
//  3. What the page loads: wasm and JavaScript, gzip-compressed.
import { mock } from 'node:test';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { performance } from 'node:perf_hooks';
import { coreDir, loadCore } from '../../tests/wasm/support.mjs';
import { FakeHid, FakeHidDevice } from '../../tests/wasm/fake-hid.mjs';
import { countTrips, readFloorMs, requestsOf } from './read-floor.mjs';

const updateBytes = Number(process.argv[2] ?? 262144);

// Virtual time, a millisecond at a time, until the promise settles.
async function virtual(promise) {
  let done = false;
  let value;
  let error;
  promise.then((v) => ((done = true), (value = v)), (e) => ((done = true), (error = e)));
  let ms = 0;
  while (!done) {
    mock.timers.tick(1);
    ms += 1;
    await new Promise((r) => setImmediate(r));
    if (ms > 30 * 60 * 1000) throw new Error('no end after 30 minutes of virtual time');
  }
  if (error) throw error;
  return { value, ms };
}

async function rig() {
  const { core: plain } = await loadCore({ hid: null });
  const box = plain.newSimBox();
  const device = new FakeHidDevice(box);
  const reports = [];
  const send = device.sendReport.bind(device);
  device.sendReport = (id, data) => {
    reports.push(Uint8Array.from(data));
    return send(id, data);
  };
  const { core } = await loadCore({ hid: new FakeHid([device]) });
  return { core, box, reports };
}

async function connectAndRead() {
  const { core, reports } = await rig();
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const wall = performance.now();
    const { value: info, ms } = await virtual(core.connectGranted());
    const wallMs = performance.now() - wall;
    if (!info?.configRead) throw new Error('the box was not read');
    const frames = requestsOf(reports);
    return { ms, wallMs, floor: readFloorMs(countTrips(frames)), frames: frames.length };
  } finally {
    mock.timers.reset();
  }
}

async function update(size) {
  const { core } = await rig();
  const file = core.simUpdateFile(size, 2, 0);
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    await virtual(core.connectGranted());
    const wall = performance.now();
    const { value, ms } = await virtual(core.update(file));
    const wallMs = performance.now() - wall;
    if (value.result !== 'done') throw new Error(`the update ended ${value.result}`);
    const blocks = Math.ceil(size / 1024) + 1;
    return { ms, wallMs, floor: blocks * 18 + 5 * 2, blocks };
  } finally {
    mock.timers.reset();
  }
}

const runs = [];
for (let i = 0; i < 3; i++) runs.push(await connectAndRead());
runs.sort((a, b) => a.ms / a.floor - b.ms / b.floor);
const r = runs[1];
console.log('web: connect and read to rows through the WebHID glue, fake device at 1 ms per report');
console.log(`  elapsed (virtual) ${r.ms.toFixed(1).padStart(9)} ms, ${r.frames} requests`);
console.log(`  floor             ${r.floor.toFixed(1).padStart(9)} ms (2 ms a round trip + read timer waits)`);
console.log(`  ratio             ${(r.ms / r.floor).toFixed(3).padStart(9)} x floor (target <= 1.05)`);
console.log(`  wall time         ${r.wallMs.toFixed(1).padStart(9)} ms in Node, the virtual clock's stepping included`);

const u = await update(updateBytes);
console.log(`web: update of ${updateBytes} code bytes (${u.blocks} blocks) through the WebHID glue`);
console.log(`  elapsed (virtual) ${u.ms.toFixed(1).padStart(9)} ms`);
console.log(`  floor             ${u.floor.toFixed(1).padStart(9)} ms (1 ms per report)`);
console.log(`  share of floor    ${((100 * u.floor) / u.ms).toFixed(1).padStart(9)} % (target >= 97)`);
console.log(`  wall time         ${u.wallMs.toFixed(1).padStart(9)} ms in Node, the virtual clock's stepping included`);

let total = 0;
console.log('web: what the page loads from core/, gzip -9');
for (const name of ['swc-wasm.wasm', 'swc-wasm.js', 'swc-core.js']) {
  const bytes = await readFile(join(coreDir, name));
  const gz = gzipSync(bytes, { level: 9 }).length;
  total += gz;
  console.log(`  ${name.padEnd(16)} ${String(bytes.length).padStart(9)} bytes, ${String(gz).padStart(8)} gzipped`);
}
console.log(`  together          ${(total / 1024).toFixed(1).padStart(9)} KiB gzipped (target <= 1024 KiB)`);
