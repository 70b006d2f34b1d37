// The page in headless chromium, through a fake device at 1 ms per report each way whose
// box model runs in the page (bench/browser/box-hid.mjs): navigation to "ready to connect",
// what the page loaded before it (gzip -9, as a static host would serve it compressed),
// and connect and read to rows against the protocol's floor. Then the Diagnostics tab's
// plots on the virtual interface, readings every 333 ms on a virtual clock: the time to draw
// each reading and the memory after an hour. Prints figures; never fails on speed or weight.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { availableParallelism, loadavg } from 'node:os';
import { join, resolve, sep } from 'node:path';
import { gzipSync } from 'node:zlib';
import { serveSite, launchBrowser, waitState, siteDir, unlock } from '../../tests/browser/harness.mjs';
import { countTrips, readFloorMs, requestsOf } from '../web/read-floor.mjs';
import { installBoxHid } from './box-hid.mjs';
import { installVirtualClock } from './virtual-clock.mjs';

if (!existsSync(join(siteDir, 'core', 'swc-core.js'))) {
  console.error(`bench_browser: the site is not built in ${siteDir} (scripts/web.sh build)`);
  process.exit(1);
}

const RUNS = Number(process.env.SWC_BENCH_RUNS ?? 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const PLOT_MINUTES = Number(process.env.SWC_BENCH_PLOT_MINUTES ?? 60);
const fmt = (x) => x.toFixed(1);

/** One run on a fresh page: its navigation and its connect and read. */
async function run(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  try {
    await page.evaluateOnNewDocument(installBoxHid, { site: url, reportMs: 1 });
    await page.goto(url);
    await waitState(page, 'Ready to connect');
    const { nav, loaded } = await page.evaluate(() => {
      const ready = performance.getEntriesByName('ready-to-connect')[0]?.startTime ?? NaN;
      const fetched = performance.getEntriesByType('resource').filter((e) => e.startTime < ready);
      return { nav: ready, loaded: [location.href, ...fetched.map((e) => e.name)] };
    });
    // The box model loads after the navigation is measured, and before the click.
    await page.evaluate(async () => {
      const w = /** @type {any} */ (window);
      await w.__swcBox.load();
      document.addEventListener('click', (e) => {
        if (/** @type {HTMLElement} */ (e.target).id === 'connect-btn') w.__t0 = performance.now();
      }, true);
      const body = /** @type {Node} */ (document.getElementById('rows-body'));
      w.__rowsShown = new Promise((shown) => {
        new MutationObserver(() => {
          if (!w.__t1 && body.childNodes.length > 0) shown((w.__t1 = performance.now()));
        }).observe(body, { childList: true });
      });
    });
    // One wait for the rows, not a poll that would run in the page while it reads.
    const shown = page.evaluate(() => /** @type {any} */ (window).__rowsShown);
    await page.click('#connect-btn');
    await shown;
    const r = await page.evaluate(() => {
      const w = /** @type {any} */ (window);
      const b = w.__swcBox;
      return {
        ms: w.__t1 - w.__t0, reports: b.reports, startMs: b.firstOutAt - w.__t0, lateMs: b.lateMs,
        replyMs: b.replyMs, tailMs: w.__t1 - b.lastInAt, boxMs: b.boxMs,
      };
    });
    if (problems.length) throw new Error(`the page failed: ${problems.join('; ')}`);
    const trips = countTrips(requestsOf(r.reports));
    // Replies answered within 5 ms: the longer gaps are the read timer's waits, in the floor.
    const pageMs = r.replyMs.filter((x) => x < 5).reduce((a, x) => a + x, 0);
    return {
      nav, loaded, ms: r.ms, floor: readFloorMs(trips), trips, startMs: r.startMs, pageMs, lateMs: r.lateMs, tailMs: r.tailMs,
      boxMs: r.boxMs, rigMs: await rigOverFloor(browser, url, r.reports),
    };
  } finally {
    await page.close();
  }
}

// The same requests replayed on a fresh box model in a page without the page's code: what
// the rig and the machine (load included) take over the round trips' floor, at that moment.
async function rigOverFloor(browser, url, reports) {
  const page = await browser.newPage();
  try {
    await page.evaluateOnNewDocument(installBoxHid, { site: url, reportMs: 1 });
    await page.goto(new URL('icon.svg', url).href);
    const ms = await page.evaluate((rs) => /** @type {any} */ (window).__swcBox.replay(rs), reports);
    return ms - 2 * reports.length;
  } finally {
    await page.close();
  }
}

/**
 * The Diagnostics tab with its plots, the virtual interface answering, on a virtual clock:
 * each step lets 333 ms pass (one reading), then draws the frame that reading asked for.
 */
async function plotsRun(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  try {
    await page.goto(url);
    await page.waitForSelector('body[data-ready="1"]');
    await page.click('#try-btn');
    await page.waitForSelector('#virtual-mark:not([hidden])', { timeout: 30000 });
    // The Diagnostics tab is a service page, shown once the code is given.
    await unlock(page);
    await page.evaluate(installVirtualClock);
    await page.click('#tab-diags');
    // The tab's code loads when the tab is first opened.
    await page.waitForFunction(() => /** @type {any} */ (window).__swcPlots);
    const cdp = await page.createCDPSession();
    const memory = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      const { usedSize } = await cdp.send('Runtime.getHeapUsage');
      const wasm = await page.evaluate(() => /** @type {any} */ (window).__swcPlots.core()._wasm.HEAPU8.length);
      return { js: usedSize / 2 ** 20, wasm: wasm / 2 ** 20 };
    };
    const readings = (minutes, spanSeconds) => page.evaluate(async (n, span) => {
      const w = /** @type {any} */ (window);
      const select = /** @type {HTMLSelectElement} */ (document.getElementById('plots-span'));
      select.value = String(span);
      select.dispatchEvent(new Event('change'));
      const hook = w.__swcPlots;
      const core = hook.core();
      const before = core.recordingSize();
      const ms = [];
      for (let i = 0; i < n; ++i) {
        await w.__virtualClock.advance(333);
        const t = performance.now();
        hook.frameNow();
        ms.push(performance.now() - t);
      }
      return { ms, added: core.recordingSize() - before, size: core.recordingSize(), points: hook.state().points };
    }, Math.round((minutes * 60_000) / 333), spanSeconds);
    const phases = [];
    const first = await readings(10, 60);
    phases.push({ name: 'first 10 min, 60 s window', ...first, memory: await memory() });
    if (PLOT_MINUTES > 10) {
      const rest = await readings(PLOT_MINUTES - 12, 60);
      phases.push({ name: `to ${PLOT_MINUTES - 2} min, 60 s window`, ...rest, memory: await memory() });
      const wide = await readings(2, 600);
      phases.push({ name: `to ${PLOT_MINUTES} min, 10 min window`, ...wide, memory: await memory() });
    }
    if (problems.length) throw new Error(`the page failed: ${problems.join('; ')}`);
    return phases;
  } finally {
    await page.close();
  }
}

/** The site's files behind the URLs, each once, with their size raw and gzip -9. */
function weightOf(urls) {
  const files = new Map();
  for (const url of urls) {
    let file = resolve(siteDir, `.${decodeURIComponent(new URL(url).pathname)}`);
    if (file !== siteDir && !file.startsWith(siteDir + sep)) continue;
    if (existsSync(file) && statSync(file).isDirectory()) file = join(file, 'index.html');
    if (files.has(file) || !existsSync(file)) continue;
    const bytes = readFileSync(file);
    files.set(file, { name: file.slice(siteDir.length + 1), raw: bytes.length, gz: gzipSync(bytes, { level: 9 }).length });
  }
  return [...files.values()].sort((a, b) => b.gz - a.gz);
}

const load = () => loadavg().map((x) => x.toFixed(2)).join(', ');
const loadBefore = load();
const site = await serveSite();
const browser = await launchBrowser();
const runs = [];
let plots = [];
try {
  for (let i = 0; i < RUNS; ++i) runs.push(await run(browser, site.url));
  plots = await plotsRun(browser, site.url);
} finally {
  await browser.close();
  await site.close();
}

console.log(`bench_browser: ${RUNS} runs in headless chromium, box model in the page at 1 ms per report each way`);
console.log(`load average before ${loadBefore}, after ${load()} (on ${availableParallelism()} cores)`);
// Where the time over the floor went. The parts need not add up: a delay before one of the
// read timer's ticks is taken back by the wait for that tick.
for (const [i, r] of runs.entries()) {
  console.log(`  run ${i + 1}: navigation ${fmt(r.nav)} ms, connect and read ${fmt(r.ms)} ms, ` +
    `floor ${fmt(r.floor)} ms, ratio ${(r.ms / r.floor).toFixed(3)} x ` +
    `(click to first request ${fmt(r.startMs)} ms, page and core answering replies ${fmt(r.pageMs)} ms, ` +
    `replies late ${fmt(r.lateMs)} ms, last reply to rows ${fmt(r.tailMs)} ms; box model ${fmt(r.boxMs)} ms); ` +
    `the rig alone over its floor ${fmt(r.rigMs)} ms`);
}
const m = median(runs.map((r) => r.ms));
const t = runs[0].trips;
const weight = weightOf(runs[0].loaded);
const kib = (n) => (n / 1024).toFixed(1);
console.log('loaded before "ready to connect" (gzip -9):');
for (const f of weight) console.log(`  ${f.name.padEnd(24)} ${kib(f.raw).padStart(7)} KiB, ${kib(f.gz).padStart(6)} KiB gzipped`);
console.log(`weight before "ready to connect": ${kib(weight.reduce((a, f) => a + f.gz, 0))} KiB gzipped ` +
  `(${kib(weight.reduce((a, f) => a + f.raw, 0))} KiB raw, ${weight.length} files; target at most 150 KiB)`);
console.log(`navigation to "ready to connect": median ${fmt(median(runs.map((r) => r.nav)))} ms`);
console.log(`connect and read to rows: median ${fmt(m)} ms`);
console.log(`protocol floor: ${fmt(median(runs.map((r) => r.floor)))} ms (round trips: connect ${t.connect}, image ${t.image}, table ${t.table}, readings ${t.adc})`);
console.log(`ratio to floor: median ${median(runs.map((r) => r.ms / r.floor)).toFixed(3)} x (target at most 1.10 x)`);
// Replies late are the rig's and the machine's (the pump was not run on time), not the page's;
// so is what the rig takes alone, measured apart just after each run.
console.log(`ratio to floor without the replies' lateness: median ${median(runs.map((r) => (r.ms - r.lateMs) / r.floor)).toFixed(3)} x`);
console.log(`ratio to floor without what the rig takes alone: median ${median(runs.map((r) => (r.ms - r.rigMs) / r.floor)).toFixed(3)} x`);

console.log(`plots: the Diagnostics tab on the virtual interface, a reading every 333 ms on a virtual clock, ${PLOT_MINUTES} min`);
for (const p of plots) {
  console.log(`  ${p.name}: ${p.added} readings (recorded ${p.size}, ${p.points} in the window per series); ` +
    `time to draw each reading: median ${p.ms.length ? median(p.ms).toFixed(2) : '-'} ms, ` +
    `95th percentile ${p.ms.length ? percentile(p.ms, 0.95).toFixed(2) : '-'} ms (goal: median under 2 ms); ` +
    `after it: JS heap ${p.memory.js.toFixed(1)} MiB, wasm memory ${p.memory.wasm.toFixed(1)} MiB`);
}
