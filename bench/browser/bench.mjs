// The page in headless chromium, through the fake device at 1 ms per report (swc-emulator
// --usb-timing): navigation to "ready to connect", and connect and read to rows against
// the protocol's floor. Prints figures; never fails on speed.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { serveSite, startEmulator, launchBrowser, openPage, waitState, siteDir } from '../../tests/browser/harness.mjs';

if (!existsSync(join(siteDir, 'core', 'swc-core.js'))) {
  console.error(`bench_browser: the site is not built in ${siteDir} (scripts/web.sh build)`);
  process.exit(1);
}

const RUNS = Number(process.env.SWC_BENCH_RUNS ?? 5);
const READ_CONFIG = 0x0b;
const SUB_NVM = 1;
const SUB_VEH = 2;

// The floor of connecting and reading, from the requests the box saw: every round trip
// 2 ms (one report out, one back) plus the read timer's waits (the first request on the
// first 100 ms tick, the first vehicle-table request on the tick after its header).
function readFloorMs(frames) {
  const t = { connect: 0, image: 0, table: 0, adc: 0 };
  for (const f of frames) {
    if (f.command !== READ_CONFIG || f.length === 0) ++t.connect;
    else if (f.payload0 === SUB_NVM) ++t.image;
    else if (f.payload0 === SUB_VEH) ++t.table;
    else ++t.adc;
  }
  const headerIn = 100 + 2 * (t.image + 1);
  const nextTick = 100 * (Math.floor(headerIn / 100) + 1);
  return { floor: 2 * t.connect + nextTick + 2 * (t.table - 1 + t.adc), trips: t };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (x) => x.toFixed(1);

const site = await serveSite();
const browser = await launchBrowser();
const nav = [];
const reads = [];
try {
  for (let i = 0; i < RUNS; ++i) {
    const box = await startEmulator(['--usb-timing']);
    const p = await openPage(browser, { url: site.url, sock: box.sock });
    try {
      await p.page.goto(site.url);
      await waitState(p.page, 'Ready to connect');
      nav.push(await p.page.evaluate(() => performance.getEntriesByName('ready-to-connect')[0]?.startTime ?? NaN));
      await p.page.evaluate(() => {
        const w = /** @type {any} */ (window);
        document.addEventListener('click', (e) => {
          if (/** @type {HTMLElement} */ (e.target).id === 'connect-btn') w.__t0 = performance.now();
        }, true);
        const body = document.getElementById('rows-body');
        new MutationObserver(() => {
          if (!w.__t1 && body && body.children.length > 0) w.__t1 = performance.now();
        }).observe(/** @type {Node} */ (body), { childList: true });
      });
      const framesBefore = p.box.frames.length;
      p.box.boxMs = 0;
      await p.page.click('#connect-btn');
      await p.page.waitForFunction(() => /** @type {any} */ (window).__t1 > 0, { timeout: 60000, polling: 50 });
      const ms = await p.page.evaluate(() => /** @type {any} */ (window).__t1 - /** @type {any} */ (window).__t0);
      const { floor, trips } = readFloorMs(p.box.frames.slice(framesBefore));
      reads.push({ ms, floor, trips, boxMs: p.box.boxMs });
    } finally {
      await p.close();
      await box.stop();
    }
  }
} finally {
  await browser.close();
  await site.close();
}

console.log(`bench_browser: ${RUNS} runs in headless chromium, fake device at 1 ms per report`);
console.log(`navigation to "ready to connect": median ${fmt(median(nav))} ms (runs: ${nav.map(fmt).join(', ')})`);
const m = median(reads.map((r) => r.ms));
const floor = median(reads.map((r) => r.floor));
const t = reads[0].trips;
console.log(`connect and read to rows: median ${fmt(m)} ms (runs: ${reads.map((r) => fmt(r.ms)).join(', ')})`);
console.log(`protocol floor: ${fmt(floor)} ms (round trips: connect ${t.connect}, image ${t.image}, table ${t.table}, readings ${t.adc})`);
const boxMs = median(reads.map((r) => r.boxMs));
console.log(`of which waiting for the box model (request out to reply in, at the bridge): ${fmt(boxMs)} ms; ` +
  `the rest (the page, the core, chromium and the bridge): ${fmt(m - boxMs)} ms`);
console.log(`ratio to floor: ${(m / floor).toFixed(3)} x (target at most 1.10 x)`);
