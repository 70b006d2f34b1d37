// The web page in Debian's chromium, its WebHID reports carried to swc-emulator.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync, mkdirSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serveSite, startEmulator, launchBrowser, openPage, waitState, tool, siteDir, root } from './harness.mjs';

const shots = process.env.SWC_WEB_SCREENSHOTS ?? join(root, 'build-web', 'screenshots');
const work = mkdtempSync(join(tmpdir(), 'swc-page-'));

/** @type {Awaited<ReturnType<typeof serveSite>>} */
let site;
/** @type {import('puppeteer-core').Browser} */
let browser;

before(async () => {
  assert.ok(existsSync(join(siteDir, 'core', 'swc-core.js')), `the site is not built in ${siteDir} (scripts/web.sh)`);
  site = await serveSite();
  browser = await launchBrowser();
  mkdirSync(shots, { recursive: true });
  // The page's Content-Security-Policy allows no eval: a core that needs it cannot load.
  const p = await openPage(browser, { url: site.url });
  try {
    await p.page.goto(site.url);
    await p.page.waitForFunction(() => document.body.dataset.ready === '1' || document.querySelector('[data-key="load"]'));
    const failed = await p.page.$eval('#message-area', (e) => e.querySelector('[data-key="load"]')?.textContent ?? '');
    assert.equal(failed, '', 'the core loads under the page\'s Content-Security-Policy');
  } finally {
    await p.close();
  }
});

after(async () => {
  await browser?.close();
  await site?.close();
});

/** The rows as the page shows them: label and the selected feature of each press. */
async function shownRows(page) {
  return page.$$eval('#rows-body tr', (trs) => trs.map((tr) => {
    const text = (press) => {
      const sel = /** @type {HTMLSelectElement} */ (tr.querySelector(`select[id$="-${press}"]`));
      return sel.value === '-1' && sel.options[sel.selectedIndex]?.text === '\u2013' ? null : sel.options[sel.selectedIndex]?.text ?? null;
    };
    return { label: tr.dataset.label, short: text('short'), long: text('long') };
  }));
}

/** What the box holds, through swcctl on the same socket (the page must not hold the box). */
function boxRows(sock) {
  const out = execFileSync(tool('swcctl'), ['--device', `unix:${sock}`, '--json', 'show'], { encoding: 'utf8' });
  return JSON.parse(out).rows.map((r) => ({ label: r.label, short: r.short, long: r.long }));
}

async function connectByClick(page) {
  await page.waitForSelector('body[data-ready="1"]');
  await page.click('#connect-btn');
  await page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
}

async function disconnect(page) {
  await page.click('#disconnect-btn');
  await page.waitForSelector('#no-box:not([hidden])');
}

/** Answers the page's dialog; returns its text and change table. */
async function answer(page, yes) {
  await page.waitForSelector('#ask-dialog[open]', { timeout: 30000 });
  const seen = await page.$eval('#ask-dialog', (d) => ({
    text: d.querySelector('#ask-text')?.textContent ?? '',
    table: [...d.querySelectorAll('#ask-table-body tr')].map((tr) => [...tr.children].map((td) => td.textContent)),
  }));
  await page.click(yes ? '#ask-yes' : '#ask-no');
  await page.waitForSelector('#ask-dialog:not([open])');
  return seen;
}

async function shot(page, name) {
  for (const [w, h] of [[1280, 800], [1024, 768]]) {
    await page.setViewport({ width: w, height: h });
    await page.screenshot({ path: join(shots, `${name}-${w}x${h}.png`) });
  }
  await page.setViewport({ width: 1280, height: 800 });
}

async function withBox(args, fn, pageOptions = {}) {
  const box = await startEmulator(args);
  const p = await openPage(browser, { url: site.url, sock: box.sock, ...pageOptions });
  try {
    await p.page.goto(site.url);
    await fn(p, box);
    assert.deepEqual(p.problems.filter((m) => /Content Security Policy|Refused to/.test(m)), [], 'no CSP violations');
  } finally {
    await p.close();
    await box.stop();
  }
}

test('connect and read: the rows shown are what the box holds', async () => {
  for (const args of [[], ['--vehicle', '3', '--stored-buttons', '4']]) {
    const box = await startEmulator(args);
    const held = boxRows(box.sock);
    const p = await openPage(browser, { url: site.url, sock: box.sock });
    try {
      await p.page.goto(site.url);
      await connectByClick(p.page);
      assert.deepEqual(await shownRows(p.page), held);
      const filters = await p.page.evaluate(() => window.__swcHidFilters);
      assert.match(filters, /"vendorId":1027/);
      assert.match(filters, /"productId":37532/);
      const facts = await p.page.$eval('#fact-mode', (e) => e.textContent);
      assert.equal(facts, 'Bootloader');
      if (args.length === 0) await shot(p.page, 'buttons');
    } finally {
      await p.close();
      await box.stop();
    }
  }
});

test('a row changed and saved: the box holds it and the outcome says verified', async () => {
  await withBox([], async ({ page, release }, box) => {
    await connectByClick(page);
    const before = await shownRows(page);
    await changeOneRow(page, 'short');
    await page.waitForSelector(`#rows-body tr.changed`);
    assert.equal(await page.$eval('#unsaved-note', (e) => e.hidden), false);
    // Leaving with unsaved changes asks first.
    assert.equal(await page.evaluate(() => {
      const e = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(e);
      return e.defaultPrevented;
    }), true);
    await saveAndVerify(page);
    assert.equal(await page.$$eval('#rows-body tr.changed', (t) => t.length), 0, 'the marks go once saved');
    assert.match(await page.$eval('#swc-outcome', (e) => e.textContent), /verified/);
    const after = await shownRows(page);
    assert.notDeepEqual(after, before);
    await disconnect(page);
    release();
    assert.deepEqual(boxRows(box.sock), after);
  });
});

/** Picks another feature for the first settable press of `press`; returns the select's id. */
async function changeOneRow(page, press) {
  const sel = await page.$(`#rows-body tr select[id$="-${press}"]:not(:disabled)`);
  assert.ok(sel, 'an editable row');
  const id = await sel.evaluate((s) => s.id);
  const choice = await sel.evaluate((s) => [...s.options].find((o) => o.index !== s.selectedIndex && o.value !== '-1')?.value);
  await page.select(`#${id}`, choice);
  return id;
}

async function saveAndVerify(page) {
  await page.click('#save-btn');
  await page.waitForSelector('#swc-outcome[data-outcome]', { timeout: 30000 });
  assert.equal(await page.$eval('#swc-outcome', (e) => e.dataset.outcome), 'verified');
}

/** Box A (emulator args) gets a button of its own, then its file is downloaded: its path and the rows. */
let downloadsMade = 0;
async function fileOfAChangedBox(args) {
  const downloads = join(work, `downloads-${++downloadsMade}`);
  mkdirSync(downloads, { recursive: true });
  let file = '';
  let wanted;
  await withBox(args, async ({ page }) => {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await connectByClick(page);
    await changeOneRow(page, 'short');
    await saveAndVerify(page);
    wanted = await shownRows(page);
    await page.click('#save-file-btn');
    for (let i = 0; i < 200 && !readdirSync(downloads).some((f) => f.endsWith('.swc.json')); ++i) await new Promise((ok) => setTimeout(ok, 25));
    const name = readdirSync(downloads).find((f) => f.endsWith('.swc.json')) ?? '';
    assert.equal(name, 'vehicle-246.swc.json');
    file = join(downloads, name);
    assert.equal(JSON.parse(readFileSync(file, 'utf8')).format, 'swc-config');
  });
  return { file, wanted };
}

test('a file saved, then loaded on a box that differs: the change list, Yes, verified', async () => {
  const { file, wanted } = await fileOfAChangedBox([]);
  // Box B still holds the defaults: the change list names the row, Yes writes and verifies it.
  await withBox([], async ({ page, release }, box) => {
    await connectByClick(page);
    await (await page.$('#load-file-input')).uploadFile(file);
    await page.waitForSelector('#ask-dialog[open]', { timeout: 30000 });
    await shot(page, 'change-list');
    const seen = await answer(page, true);
    assert.equal(seen.table.length, 1, 'one row changes');
    await page.waitForSelector('#swc-outcome[data-outcome]', { timeout: 30000 });
    assert.equal(await page.$eval('#swc-outcome', (e) => e.dataset.outcome), 'verified');
    assert.deepEqual(await shownRows(page), wanted);
    await disconnect(page);
    release();
    assert.deepEqual(boxRows(box.sock), wanted);
  });
  // A bad file is refused with the reason, and nothing is sent.
  await withBox([], async ({ page, box }) => {
    await connectByClick(page);
    const bad = join(work, 'bad.swc.json');
    const text = JSON.parse(readFileSync(file, 'utf8'));
    text.vehicle.id = 999;
    writeFileSync(bad, JSON.stringify(text));
    const sentBefore = box.sent;
    await (await page.$('#load-file-input')).uploadFile(bad);
    await page.waitForSelector('.message.error');
    assert.match(await page.$eval('.message.error', (e) => e.textContent), /vehicle\.id/);
    assert.equal(box.sent, sentBefore);
  });
});

test('a file for another vehicle: No to its question sends nothing; Yes shows the whole change list and writes it', async () => {
  const { file } = await fileOfAChangedBox([]);
  await withBox(['--vehicle', '12'], async ({ page, box }) => {
    await connectByClick(page);
    const sentBefore = box.sent;
    await (await page.$('#load-file-input')).uploadFile(file);
    await page.waitForSelector('#ask-dialog[open]', { timeout: 30000 });
    await shot(page, 'file-consent');
    const asked = await answer(page, false);
    assert.match(asked.text, /The file is for vehicle 246.*Load it anyway\?/s);
    assert.equal(asked.table.length, 0);
    // No: no change list follows, nothing is sent and no outcome is claimed.
    await new Promise((ok) => setTimeout(ok, 300));
    assert.equal(await page.$eval('#ask-dialog', (d) => d.open), false);
    assert.equal(box.sent, sentBefore);
    assert.equal(await page.$eval('#swc-outcome', (e) => e.dataset.outcome ?? ''), '');

    await (await page.$('#load-file-input')).uploadFile(file);
    // Yes to the consent: the change list's question takes the dialog's place at once.
    await page.waitForSelector('#ask-dialog[open]', { timeout: 30000 });
    const consent = await page.$eval('#ask-text', (e) => e.textContent);
    await page.click('#ask-yes');
    await page.waitForFunction((t) => document.querySelector('#ask-text')?.textContent !== t, {}, consent);
    const list = await answer(page, true);
    assert.ok(list.table.length >= 1, 'the change list comes after the consent');
    await page.waitForSelector('#swc-outcome[data-outcome]', { timeout: 30000 });
    assert.equal(await page.$eval('#swc-outcome', (e) => e.dataset.outcome), 'verified');
  });
});

test('an update with the restore offer: the buttons come back', async () => {
  const flsh = join(work, 'app.flsh');
  execFileSync(tool('swc-pack'), ['-o', flsh]);
  await withBox([], async ({ page }) => {
    await connectByClick(page);
    // A configuration of the box's own first, so the offer has something to restore.
    await changeOneRow(page, 'long');
    await saveAndVerify(page);
    const kept = await shownRows(page);

    await page.click('#tab-update');
    await (await page.$('#flash-file')).uploadFile(flsh);
    await page.waitForFunction(() => !(/** @type {HTMLButtonElement} */ (document.getElementById('update-btn'))).disabled);
    await page.click('#update-btn');
    await answer(page, true);
    // Closing the tab while the update runs asks first.
    const asks = await page.waitForFunction(() => {
      if (document.getElementById('update-progress')?.hidden) return false;
      const e = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(e);
      return e.defaultPrevented ? 'asks' : 'does not ask';
    }, { polling: 'mutation', timeout: 30000 });
    assert.equal(await asks.jsonValue(), 'asks');
    await page.waitForFunction(() => Number((/** @type {HTMLProgressElement} */ (document.getElementById('update-bar'))).value) >= 20
      || document.getElementById('update-progress')?.hidden, { timeout: 60000 });
    await shot(page, 'update');
    const offer = await answer(page, true);
    assert.match(offer.text, /Restore/);
    // The offer lists what the restore puts back: at least the long press saved above.
    assert.ok(offer.table.length > 0, 'the offer shows its change list');
    assert.ok(offer.table.every((row) => row.length === 4), JSON.stringify(offer.table));
    assert.equal(await page.$eval('#update-outcome', (e) => e.dataset.outcome), 'done');
    await page.waitForFunction(() => /restored/.test(document.getElementById('update-outcome')?.textContent ?? ''), { timeout: 60000 });
    assert.match(await page.$eval('#update-outcome', (e) => e.textContent), /verified/);
    await page.click('#tab-buttons');
    await page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
    assert.deepEqual(await shownRows(page), kept);
  });
});

test('unplug and plug in again: the page clears and finds the box again', async () => {
  await withBox([], async ({ page }, box) => {
    await connectByClick(page);
    const rows = await shownRows(page);
    box.unplug();
    await page.waitForSelector('#no-box:not([hidden])', { timeout: 30000 });
    assert.equal(await page.$eval('#rows-body', (e) => e.children.length), 0);
    assert.equal(await page.$eval('#fact-mode', (e) => e.textContent), '\u2013');
    await shot(page, 'no-box');
    box.replug();
    await page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
    assert.deepEqual(await shownRows(page), rows);
  });
});

test('a box granted before connects at load, without a click', async () => {
  await withBox([], async ({ page }) => {
    await page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
    assert.equal(await page.evaluate(() => window.__swcHidRequests ?? 0), 0);
  }, { granted: true });
});

test('the messages: a browser without WebHID, a refused open', async () => {
  const cases = [
    { name: 'no WebHID', options: { noWebHid: true }, click: false, expect: /Chrome or Edge/ },
    { name: 'refused open', options: { openError: 'NotAllowedError' }, click: true, expect: /udev/ },
  ];
  for (const c of cases) {
    await withBox([], async ({ page, box }) => {
      await page.waitForSelector('body[data-ready="1"]');
      if (c.click) await page.click('#connect-btn');
      await page.waitForSelector('.message', { timeout: 10000 });
      const text = await page.$$eval('.message', (m) => m.map((e) => e.textContent).join('\n'));
      assert.match(text, c.expect, c.name);
      assert.equal(box.sent, 0, `${c.name}: nothing sent`);
      assert.equal(await page.$eval('#no-box', (e) => e.hidden), false);
      if (c.name === 'no WebHID') {
        assert.equal(await page.$eval('#connect-btn', (e) => e.disabled), true);
      }
    }, c.options);
  }
});

test('diagnostics and the virtual interface', async () => {
  await withBox([], async ({ page }) => {
    await page.waitForSelector('body[data-ready="1"]');
    await page.click('#try-btn');
    await page.waitForSelector('#virtual-mark:not([hidden])', { timeout: 30000 });
    await page.click('#tab-diags');
    await page.waitForFunction(() => (document.getElementById('diags-grid')?.children.length ?? 0) > 5, { timeout: 10000 });
    await shot(page, 'diagnostics');
  });
});

/** The Diagnostics tab on the virtual interface. */
async function diagnosticsOnVirtualBox(page) {
  await page.waitForSelector('body[data-ready="1"]');
  await page.click('#try-btn');
  await page.waitForSelector('#virtual-mark:not([hidden])', { timeout: 30000 });
  await page.click('#tab-diags');
}

/** The plots' state and the core's recording, read in one task of the page. */
function plotsNow(page) {
  return page.evaluate(() => {
    const hook = /** @type {any} */ (window).__swcPlots;
    const core = hook.core();
    const canvases = [...document.querySelectorAll('#plots-list canvas')];
    return {
      ...hook.state(), size: core.recordingSize(), latestMs: core.recordingNearest(1e15)?.ms ?? 0,
      pictures: canvases.map((c) => /** @type {HTMLCanvasElement} */ (c).toDataURL()),
      ticks: canvases.map((c) => /** @type {HTMLElement} */ (c).dataset.timeTicks ?? ''),
    };
  });
}

const nextFrames = (page) => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));

test('diagnostics plots: drawn in the layout\'s colours, paused, resumed, their window changed, the recording saved and cleared', async () => {
  const downloads = mkdtempSync(join(work, 'plots-'));
  await withBox([], async ({ page }) => {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await diagnosticsOnVirtualBox(page);
    await page.waitForFunction(() => /** @type {any} */ (window).__swcPlots?.core().recordingSize() >= 4, { timeout: 10000 });
    await nextFrames(page);

    // Every series of the layout has pixels of its colour on its plot.
    const missing = await page.evaluate(() => {
      const layout = /** @type {any} */ (window).__swcPlots.core().plotLayout();
      const canvases = /** @type {HTMLCanvasElement[]} */ ([...document.querySelectorAll('#plots-list canvas')]);
      const out = [];
      for (const [i, plot] of layout.entries()) {
        const c = canvases[i];
        const data = /** @type {CanvasRenderingContext2D} */ (c.getContext('2d')).getImageData(0, 0, c.width, c.height).data;
        for (const s of plot.series) {
          const [r, g, b] = [1, 3, 5].map((k) => parseInt(s.colour.slice(k, k + 2), 16));
          let n = 0;
          for (let p = 0; p < data.length; p += 4) {
            if (Math.abs(data[p] - r) <= 3 && Math.abs(data[p + 1] - g) <= 3 && Math.abs(data[p + 2] - b) <= 3 && data[p + 3] === 255) ++n;
          }
          if (n < 10) out.push(`${plot.title}: ${s.label} ${s.colour} (${n} pixels)`);
        }
      }
      return out;
    });
    assert.deepEqual(missing, []);
    const legend = await page.$$eval('#plots-list figcaption', (f) => f.map((e) => e.textContent));
    assert.match(legend[0], /\(V\).*AN1.*AN4/);

    // Paused: the recording grows, the plots stay as they were; resumed, they catch up.
    await page.click('#plots-pause');
    assert.equal(await page.$eval('#plots-pause', (b) => b.getAttribute('aria-pressed')), 'true');
    const paused = await plotsNow(page);
    await page.waitForFunction((n) => /** @type {any} */ (window).__swcPlots.core().recordingSize() >= n + 3, { timeout: 10000 }, paused.size);
    await nextFrames(page);
    const still = await plotsNow(page);
    assert.equal(still.draws, paused.draws, 'no redraw while paused');
    assert.deepEqual(still.pictures, paused.pictures);
    assert.equal(still.lastMs, paused.lastMs);
    assert.match(await page.$eval('#plots-count', (e) => e.textContent ?? ''), new RegExp(`^${still.size} readings`));
    await page.click('#plots-pause');
    await nextFrames(page);
    const resumed = await plotsNow(page);
    assert.ok(resumed.draws > still.draws);
    assert.ok(resumed.lastMs >= still.latestMs, `drawn up to ${resumed.lastMs} ms, the latest reading at ${still.latestMs} ms`);
    assert.equal(resumed.points, Math.min(resumed.size, resumed.points), 'the window holds no more points than recorded');

    // The window of time: its ticks change with it, and 10 s shows at most 31 readings.
    const ticksOf = async (seconds) => {
      await page.select('#plots-span', String(seconds));
      await nextFrames(page);
      return plotsNow(page);
    };
    const wide = await ticksOf(600);
    const narrow = await ticksOf(10);
    assert.notDeepEqual(narrow.ticks, wide.ticks);
    assert.deepEqual(narrow.ticks[0].split(' ').slice(0, 3), ['0:00', '0:02', '0:04']);
    assert.deepEqual(wide.ticks[0].split(' ').slice(0, 3), ['0:00', '2:00', '4:00']);
    assert.ok(narrow.points <= 31, `${narrow.points} readings in 10 s`);

    // Saved: the core's CSV at the click, named by its first reading's time.
    const clicked = await page.evaluate(() => {
      const core = /** @type {any} */ (window).__swcPlots.core();
      /** @type {HTMLButtonElement} */ (document.getElementById('plots-save')).click();
      const first = core.recordingNearest(-1e15);
      return {
        csv: core.recordingCsv(), size: core.recordingSize(), first: new Date(first.wallMs).toISOString(),
        columns: core.recordingColumns(),
      };
    });
    let name;
    for (let i = 0; i < 200 && !(name = readdirSync(downloads).find((f) => f.endsWith('.csv'))); ++i) await new Promise((ok) => setTimeout(ok, 25));
    assert.equal(name, `readings-${clicked.first.slice(0, 19).replace(/:/g, '-')}.csv`);
    const saved = readFileSync(join(downloads, name), 'utf8');
    assert.equal(saved, clicked.csv);
    assert.equal(saved.trimEnd().split('\n').length, clicked.size + 1);
    // The header names the time, the seconds, every column a plot can ask for, the changes and the payload.
    assert.deepEqual(saved.split('\n')[0].split(',').slice(2, -2), clicked.columns);

    await page.click('#plots-clear');
    const cleared = await plotsNow(page);
    assert.ok(cleared.size < 2, `${cleared.size} readings after clearing`);
  });
});

test('diagnostics plots: a wheel button pressed and released on the virtual interface (screenshots)', async () => {
  await withBox([], async ({ page }) => {
    await diagnosticsOnVirtualBox(page);
    // The box model holds a button (AN4 low) for 0.8 s every 5 s: wait for a press and its release.
    const press = await page.waitForFunction(() => {
      const p = /** @type {any} */ (window).__swcPlots?.core().recordingPoints('an4_v', 0, 1e15);
      if (!p) return null;
      // Up, down, up again: a whole press, not one already held when the recording began.
      const low = p.values.findIndex((/** @type {number} */ v, /** @type {number} */ i) => v < 1 && i > 0 && p.values[i - 1] > 1);
      const up = low < 0 ? -1 : p.values.findIndex((/** @type {number} */ v, /** @type {number} */ i) => i > low && v > 1);
      return up > 0 && p.ms.length > up + 3 ? p.ms[low] : null;
    }, { timeout: 15000, polling: 100 }).then((h) => h.jsonValue());
    await page.click('#plots-pause');
    await page.select('#plots-span', '30');
    await nextFrames(page);
    for (const [w, h] of [[1280, 800], [1024, 768]]) {
      await page.setViewport({ width: w, height: h });
      await nextFrames(page);
      // The cursor on the press: the readout names its values.
      // The plots' controls just under the page's sticky header.
      await page.evaluate(() => {
        const header = document.getElementById('box-summary')?.getBoundingClientRect().bottom ?? 0;
        window.scrollBy(0, /** @type {HTMLElement} */ (document.getElementById('plots')).getBoundingClientRect().top - header - 8);
      });
      const box = await page.$eval('#plots-list canvas', (c) => {
        const r = c.getBoundingClientRect();
        return { x: r.left, y: r.top, width: r.width, height: r.height };
      });
      const { lastMs } = await plotsNow(page);
      const t1 = Math.max(lastMs, 30000);
      await page.mouse.move(box.x + 46 + ((press - (t1 - 30000)) / 30000) * (box.width - 92), box.y + box.height / 2);
      await nextFrames(page);
      assert.match(await page.$eval('#plots-readout', (e) => e.textContent ?? ''), /AN4 0\.\d+ V/);
      await page.screenshot({ path: join(shots, `diagnostics-plots-${w}x${h}.png`) });
    }
    // From the keyboard: the arrows move the cursor a reading at a time.
    const readout = () => page.$eval('#plots-readout', (e) => e.textContent ?? '');
    const onPress = await readout();
    await page.focus('#plots-list canvas');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    const earlier = await readout();
    assert.notEqual(earlier, onPress);
    // The readout starts with m:ss.t since the recording started.
    const seconds = (/** @type {string} */ t) => t.split(' ')[0].split(':').reduce((acc, part) => acc * 60 + Number(part), 0);
    assert.ok(seconds(earlier) < seconds(onPress), `${earlier} before ${onPress}`);
    // HiDPI: the canvases have a pixel for each of the screen's.
    await page.setViewport({ width: 1280, height: 800, deviceScaleFactor: 2 });
    await nextFrames(page);
    const sizes = await page.$$eval('#plots-list canvas', (cs) => cs.map((c) => [/** @type {HTMLCanvasElement} */ (c).width, c.clientWidth * 2]));
    for (const [backing, screen] of sizes) assert.ok(Math.abs(backing - screen) <= 1, `${backing} for ${screen} pixels`);
    await page.setViewport({ width: 1280, height: 800 });
  });
});

test('keyboard, labels and narrow windows', async () => {
  await withBox([], async ({ page }) => {
    await connectByClick(page);
    // Every control has a name a screen reader reads.
    const unnamed = await page.evaluate(() => [...document.querySelectorAll('button, select, input, [role="tab"]')]
      .filter((e) => !e.closest('[hidden]') && !(/** @type {HTMLInputElement} */ (e)).hidden)
      .filter((e) => {
        const labelled = e.getAttribute('aria-label') || e.getAttribute('aria-labelledby')
          || (/** @type {HTMLInputElement} */ (e).labels?.length ?? 0) > 0 || (e.textContent ?? '').trim();
        return !labelled;
      }).map((e) => e.outerHTML.slice(0, 80)));
    assert.deepEqual(unnamed, []);
    // The tabs with the keyboard alone.
    await page.focus('#tab-buttons');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'tab-update');
    assert.equal(await page.$eval('#page-update', (e) => e.hidden), false);
    await page.keyboard.press('Home');
    assert.equal(await page.$eval('#page-buttons', (e) => e.hidden), false);
    // 1024 px wide and 200 % zoom of a 1280 px window: nothing runs off the side.
    for (const viewport of [{ width: 1024, height: 768 }, { width: 640, height: 400, deviceScaleFactor: 2 }]) {
      await page.setViewport(viewport);
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.ok(overflow <= 0, `no sideways scrolling at ${viewport.width} px (${overflow} px over)`);
    }
    await page.screenshot({ path: join(shots, 'zoom200-buttons.png'), fullPage: false });
  });
});

/** The options of a row's list, as shown. */
async function rowOptions(page, press) {
  return page.$eval(`#rows-body tr select[id$="-${press}"]:not(:disabled)`, (s) => [...s.options].map((o) => o.text));
}

/** Chooses a head unit by name in the page's list. */
async function chooseHeadunit(page, name) {
  const value = await page.$eval('#headunit-select', (s, n) => [...s.options].find((o) => o.text === n)?.value, name);
  assert.ok(value !== undefined, `head unit ${name} listed`);
  await page.select('#headunit-select', value);
}

test('another head unit: asked over unsaved changes, every row marked, saved, and the box holds it', async () => {
  await withBox([], async ({ page }) => {
    await connectByClick(page);
    assert.equal(await page.$eval('#headunit-select', (s) => s.options[s.selectedIndex].text), 'JVC');
    const jvc = await shownRows(page);
    await changeOneRow(page, 'short');
    // Unsaved changes: asked first; No keeps the head unit and the rows.
    await chooseHeadunit(page, 'Clarion');
    const asked = await answer(page, false);
    assert.match(asked.text, /head unit/);
    assert.equal(await page.$eval('#headunit-select', (s) => s.options[s.selectedIndex].text), 'JVC');
    assert.notDeepEqual(await shownRows(page), jvc);
    await chooseHeadunit(page, 'Clarion');
    await answer(page, true);
    await page.waitForFunction(() => document.getElementById('headunit-select')?.classList.contains('changed'));
    const options = await rowOptions(page, 'short');
    assert.ok(options.includes('Band') && !options.includes('Disk Up'), `the Clarion's features: ${options}`);
    const marks = await page.$$eval('#rows-body tr', (trs) => trs.map((t) => t.classList.contains('changed')));
    assert.ok(marks.length > 0 && marks.every(Boolean), 'every row is marked');
    assert.equal(await page.$eval('#unsaved-note', (e) => e.hidden), false);
    assert.equal(await page.$eval('#fact-headunit', (e) => e.textContent), 'Clarion');
    const [id, band] = await page.$eval('#rows-body tr select[id$="-short"]:not(:disabled)',
      (s) => [s.id, [...s.options].find((o) => o.text === 'Band')?.value ?? '']);
    await page.select(`#${id}`, band);
    await shot(page, 'headunit-changed');
    await saveAndVerify(page);
    assert.equal(await page.$$eval('.changed', (t) => t.length), 0, 'the marks go once saved');
    const saved = await shownRows(page);
    assert.equal(await page.$eval(`#${id}`, (s) => s.options[s.selectedIndex].text), 'Band');

    // A new page goes by the patch lead again; with the Clarion chosen the saved rows come back.
    await page.reload();
    await page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
    assert.equal(await page.$eval('#headunit-select', (s) => s.options[s.selectedIndex].text), 'JVC');
    await chooseHeadunit(page, 'Clarion');
    await page.waitForFunction(() => document.getElementById('headunit-select')?.classList.contains('changed'));
    assert.deepEqual(await shownRows(page), saved);
  });
});

test('a box whose patch lead matches no head unit: one is chosen and saved', async () => {
  await withBox(['--patch', '111'], async ({ page }) => {
    await page.waitForSelector('#headunit-select option', { timeout: 30000 });
    assert.equal(await page.$eval('#headunit-select', (s) => s.value), '-1');
    assert.equal(await page.$$eval('#rows-body tr', (t) => t.length), 0);
    await chooseHeadunit(page, 'Alpine');
    await page.waitForFunction(() => document.querySelectorAll('#rows-body tr.changed').length > 0);
    await saveAndVerify(page);
  }, { granted: true });
});

test('a stored feature the head unit lacks is listed one past its features, can be chosen again, and a save keeps it', async () => {
  // Band's default is a feature the JVC lacks.
  await withBox(['--vehicle-mask', '246:0x003F103F'], async ({ page }) => {
    await page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
    const band = (await shownRows(page)).find((r) => r.label === 'Band');
    assert.equal(band?.short, 'Band (not on this head unit)');
    const last = await page.$eval('#rows-body tr[data-label="Band"] select[id$="-short"]', (s) => s.selectedIndex === s.options.length - 1);
    assert.ok(last, 'the entry comes after the features');
    // Another feature, then the entry again: the list keeps it, as the window's does.
    const sel = '#rows-body tr[data-label="Band"] select[id$="-short"]';
    const entry = await page.$eval(sel, (s) => s.options[s.options.length - 1].value);
    await page.select(sel, '0');
    await page.waitForFunction((q) => document.querySelector(q)?.closest('tr')?.classList.contains('changed'), {}, sel);
    await page.select(sel, entry);
    await page.waitForFunction((q) => !document.querySelector(q)?.closest('tr')?.classList.contains('changed'), {}, sel);
    await changeOneRow(page, 'long');
    await saveAndVerify(page);
    assert.equal((await shownRows(page)).find((r) => r.label === 'Band')?.short, 'Band (not on this head unit)');
  }, { granted: true });
});

test('the J1850 list: the window\'s columns, and "Save as text" writes the core\'s lines', async () => {
  const downloads = mkdtempSync(join(work, 'j1850-'));
  await withBox([], async ({ page }) => {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
    await page.click('#tab-j1850');
    await page.waitForFunction(() => (document.getElementById('j1850-body')?.children.length ?? 0) >= 5, { timeout: 30000 });
    await page.click('#j1850-pause');
    // The list is drawn on the next animation frame.
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
    await shot(page, 'j1850');
    const head = await page.$$eval('#j1850-head th', (t) => t.map((e) => e.textContent));
    assert.deepEqual(head, ['D0', 'D1', 'D2', 'D3', 'D4', 'D5', 'D6', 'D7', 'D8', 'D9', 'D10', 'CRC', 'IFR', 'TIME']);
    const cells = await page.$$eval('#j1850-body tr', (trs) => trs.map((tr) => [...tr.children].map((td) => td.textContent ?? '')));
    assert.ok(cells.every((r) => r.length === 14), 'a cell for every column');
    await page.click('#j1850-save');
    for (let i = 0; i < 200 && !readdirSync(downloads).includes('j1850.txt'); ++i) await new Promise((ok) => setTimeout(ok, 25));
    const text = readFileSync(join(downloads, 'j1850.txt'), 'utf8');
    assert.ok(!text.includes('\r'), 'lines end in \\n, as the window writes them');
    const lines = text.split('\n');
    assert.equal(lines.pop(), '', 'the last line is ended too');
    assert.ok(lines.length >= cells.length, `${lines.length} lines, ${cells.length} rows`);
    // The newest lines and the rows show the same frames: first byte, IFR and time.
    lines.slice(-cells.length).forEach((line, i) => {
      const row = cells[i];
      assert.ok(line.startsWith(row[0]), `${line} | ${row}`);
      assert.ok(line.endsWith(` ${row[12]} ${row[13]}`), `${line} | ${row}`);
    });
  }, { granted: true });
});

test('every file the page names is served', async () => {
  const named = new Set();
  const html = readFileSync(join(siteDir, 'index.html'), 'utf8');
  for (const m of html.matchAll(/<(?:link|script)\b[^>]*?\b(?:href|src)="([^"#]+)"/g)) named.add(m[1]);
  // Module imports, followed from each module the page loads.
  const queue = [...named].filter((f) => f.endsWith('.js'));
  for (let file; (file = queue.shift()) !== undefined;) {
    // Type annotations in comments name files the type check reads, not the browser.
    const text = readFileSync(join(siteDir, file), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
    const pattern = /\bimport\s*(?:[^'"()]*?\bfrom\s*)?['"]([^'"]+)['"]|\bimport\(\s*['"]([^'"]+)['"]|new URL\(\s*['"]([^'"]+)['"],\s*import\.meta\.url/g;
    for (const m of text.matchAll(pattern)) {
      const target = new URL(m[1] ?? m[2] ?? m[3], `http://x/${file}`).pathname.slice(1);
      if (named.has(target)) continue;
      named.add(target);
      if (target.endsWith('.js')) queue.push(target);
    }
  }
  assert.ok(named.has('core/swc-core.js') && named.has('js/main.js'), [...named].join(' '));
  const missing = [...named].filter((f) => !existsSync(join(siteDir, f)));
  assert.deepEqual(missing, []);
  // And in the browser: nothing the page asks for is missing.
  const p = await openPage(browser, { url: site.url });
  const failed = [];
  p.page.on('response', (r) => {
    if (r.status() >= 400) failed.push(`${r.status()} ${r.url()}`);
  });
  try {
    await p.page.goto(site.url);
    await p.page.waitForSelector('body[data-ready="1"]');
    assert.deepEqual(failed, []);
  } finally {
    await p.close();
  }
});
