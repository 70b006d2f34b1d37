// How often the page wakes in each state, in headless chromium on the virtual interface:
// timer callbacks (timeouts, intervals, animation frames) a second with no box, with a box
// and no polling tab shown, with the Diagnostics tab polling, and after Disconnect. The
// page should wake only for what the link and the shown tab need. Prints figures.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { serveSite, launchBrowser, waitState, siteDir, unlock } from '../../tests/browser/harness.mjs';

if (!existsSync(join(siteDir, 'core', 'swc-core.js'))) {
  console.error(`bench_idle: the site is not built in ${siteDir} (scripts/web.sh build)`);
  process.exit(1);
}
const SECONDS = Number(process.env.SWC_BENCH_IDLE_SECONDS ?? 5);

// Runs in the page before its scripts: every timer callback is counted as it fires.
function countWakes() {
  const w = /** @type {any} */ (window);
  w.__wakes = { timeout: 0, interval: 0, frame: 0 };
  const wrap = (name, kind) => {
    const real = w[name].bind(w);
    w[name] = (fn, ...rest) =>
      real(typeof fn === 'function' ? (...a) => (w.__wakes[kind]++, fn(...a)) : fn, ...rest);
  };
  wrap('setTimeout', 'timeout');
  wrap('setInterval', 'interval');
  wrap('requestAnimationFrame', 'frame');
}

async function measure(page, state) {
  await page.evaluate(() => {
    const w = /** @type {any} */ (window);
    w.__wakes = { timeout: 0, interval: 0, frame: 0 };
  });
  await new Promise((r) => setTimeout(r, SECONDS * 1000));
  const wakes = await page.evaluate(() => /** @type {any} */ (window).__wakes);
  const perSecond = (n) => (n / SECONDS).toFixed(1);
  console.log(`bench_idle: ${state.padEnd(34)} timeouts ${perSecond(wakes.timeout)}/s, intervals ${perSecond(wakes.interval)}/s, ` +
    `frames ${perSecond(wakes.frame)}/s`);
}

const server = await serveSite();
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.evaluateOnNewDocument(countWakes);
  await page.goto(server.url);
  await waitState(page, 'Ready to connect');
  await measure(page, 'no box (ready to connect)');
  await page.click('#try-btn');
  await waitState(page, 'Connected');
  await measure(page, 'virtual box, Buttons tab');
  await unlock(page);
  await page.click('#tab-diags');
  await measure(page, 'virtual box, Diagnostics polling');
  await page.click('#tab-buttons');
  await measure(page, 'virtual box, Buttons tab again');
  await page.click('#disconnect-btn');
  await waitState(page, 'Ready to connect');
  await measure(page, 'after Disconnect');
  console.log(`bench_idle: the link needs no timer while nothing is asked; Diagnostics polls every 333 ms`);
} finally {
  await browser.close();
  await server.close();
}
