// The web page in Debian's chromium, its WebHID reports carried to swc-emulator.
import { before, after } from 'node:test';
import { test } from '../support/limited-test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync, mkdirSync, existsSync, cpSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serveSite, startEmulator, launchBrowser, openPage, waitState, tool, siteDir, root, CODE, unlock, acted } from './harness.mjs';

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
  await acted(page, () => page.click('#disconnect-btn'));
  assert.equal(await page.$eval('#no-box', (e) => e.hidden), false);
}

/**
 * Answers the page's dialog and waits until the page has acted on the answer (its number
 * in body[data-answered]); returns the question's text and change table.
 */
async function answer(page, yes) {
  await page.waitForSelector('#ask-dialog[open]', { timeout: 30000 });
  const seen = await page.$eval('#ask-dialog', (d) => ({
    question: Number(/** @type {HTMLElement} */ (d).dataset.question),
    text: d.querySelector('#ask-text')?.textContent ?? '',
    table: [...d.querySelectorAll('#ask-table-body tr')].map((tr) => [...tr.children].map((td) => td.textContent)),
  }));
  await page.click(yes ? '#ask-yes' : '#ask-no');
  await page.waitForFunction((q) => Number(document.body.dataset.answered ?? 0) >= q, { timeout: 60000 }, seen.question);
  return seen;
}

/**
 * The name of the first file in dir that match accepts, once the browser has written it: a
 * download can show under its name before its bytes are there.
 * @param {string} dir
 * @param {(name: string) => boolean} match
 */
async function downloaded(dir, match) {
  for (let i = 0; i < 400; ++i) {
    const name = readdirSync(dir).find(match);
    if (name && statSync(join(dir, name)).size > 0) return name;
    await new Promise((ok) => setTimeout(ok, 25));
  }
  return readdirSync(dir).find(match) ?? '';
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
      assert.equal(facts, 'Configurable');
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
  await acted(page, () => page.click('#save-btn'));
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
    const name = await downloaded(downloads, (f) => f.endsWith('.swc.json'));
    assert.equal(name, 'vehicle-246.swc.json');
    file = join(downloads, name);
    assert.equal(JSON.parse(readFileSync(file, 'utf8')).format, 'swc-config');
  });
  return { file, wanted };
}

test('a file saved, then loaded on a box that differs: the change list, Yes, verified', async () => {
  const { file, wanted } = await fileOfAChangedBox([]);
  // Box B still holds the defaults: the change list names the row, Yes writes and verifies it.
  const outcome = (page) => page.$eval('#swc-outcome', (e) => ({ text: e.textContent, kind: e.className, outcome: e.dataset.outcome }));
  const load = (page, path) => acted(page, async () => (await page.$('#load-file-input')).uploadFile(path));
  await withBox([], async ({ page, release, box: hid }, box) => {
    await connectByClick(page);
    await (await page.$('#load-file-input')).uploadFile(file);
    await page.waitForSelector('#ask-dialog[open]', { timeout: 30000 });
    await shot(page, 'change-list');
    const seen = await answer(page, true);
    assert.equal(seen.table.length, 1, 'one row changes');
    assert.equal((await outcome(page)).outcome, 'verified');
    assert.deepEqual(await shownRows(page), wanted);

    // The same file again: nothing to write, said in green; then a bad file: refused with its
    // reason in that line's place (never beside the green), and nothing is sent.
    await load(page, file);
    assert.deepEqual(await outcome(page), { text: 'No update is required as no changes have been made', kind: 'outcome ok', outcome: 'unchanged' });
    const bad = join(work, 'bad.swc.json');
    const text = JSON.parse(readFileSync(file, 'utf8'));
    text.vehicle.id = 999;
    writeFileSync(bad, JSON.stringify(text));
    const sentBefore = hid.sent;
    await load(page, bad);
    const refused = await outcome(page);
    assert.match(refused.text ?? '', /vehicle\.id/);
    assert.deepEqual([refused.kind, refused.outcome], ['outcome error', 'refused']);
    assert.equal(await page.$$eval('#page-buttons .outcome.ok', (e) => e.length), 0, 'no green outcome beside the refusal');
    assert.equal(hid.sent, sentBefore);

    await disconnect(page);
    release();
    assert.deepEqual(boxRows(box.sock), wanted);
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
    assert.equal(await page.$eval('#ask-dialog', (d) => d.open), false);
    assert.equal(box.sent, sentBefore);
    assert.equal(await page.$eval('#swc-outcome', (e) => e.dataset.outcome ?? ''), '');

    await (await page.$('#load-file-input')).uploadFile(file);
    // Yes to the consent: the change list's question takes the dialog's place at once.
    const consent = await answer(page, true);
    const list = await answer(page, true);
    assert.notEqual(list.text, consent.text);
    assert.ok(list.table.length >= 1, 'the change list comes after the consent');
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
    // Update is offered once the file is checked.
    await acted(page, async () => (await page.$('#flash-file')).uploadFile(flsh));
    assert.equal(await page.$eval('#update-btn', (b) => b.disabled), false);
    await page.click('#update-btn');
    // Acted on once the update runs.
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
    await page.waitForSelector('#ask-dialog[open]', { timeout: 60000 });
    assert.equal(await page.$eval('#update-outcome', (e) => e.dataset.outcome), 'done');
    // Acted on once the buttons are written back and read again.
    const offer = await answer(page, true);
    assert.match(offer.text, /Restore/);
    // The offer lists what the restore puts back: at least the long press saved above.
    assert.ok(offer.table.length > 0, 'the offer shows its change list');
    assert.ok(offer.table.every((row) => row.length === 4), JSON.stringify(offer.table));
    assert.equal(await page.$eval('#update-outcome', (e) => e.dataset.outcome), 'verified');
    assert.match(await page.$eval('#update-outcome', (e) => e.textContent), /^Button configuration restored: .*verified/);
    await page.click('#tab-buttons');
    await page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
    assert.deepEqual(await shownRows(page), kept);
  });
});

/** Chooses the update file and starts Update: the page's first question is open then. */
async function startUpdate(page, file) {
  await page.click('#tab-update');
  await acted(page, async () => (await page.$('#flash-file')).uploadFile(file));
  assert.equal(await page.$eval('#update-btn', (b) => b.disabled), false, 'Update is offered');
  await page.click('#update-btn');
}

/** Answers Yes to the update's question and waits until the box is found again in `mode`. */
async function updatedTo(page, mode) {
  const asked = await answer(page, true);
  assert.match(asked.text, /^Update the interface's software from /);
  await page.waitForFunction((m) => document.getElementById('update-outcome')?.dataset.outcome === 'done'
    && document.getElementById('fact-mode')?.textContent === m, { timeout: 60000 }, mode);
}

test('another product\'s software: asked before anything is sent, No sends nothing, Yes updates; a box that runs it is updated back with its own Yes', async () => {
  const foreign = join(work, 'other-product.flsh');
  const ours = join(work, 'ours.flsh');
  execFileSync(tool('swc-pack'), ['-o', foreign, '--info', 'XYZ123 other box', '--version', '5.1', '--code-size', '3000']);
  execFileSync(tool('swc-pack'), ['-o', ours, '--version', '1.3', '--code-size', '3000']);
  await withBox([], async ({ page, box: hid }) => {
    await connectByClick(page);
    const sent = hid.sent;
    await startUpdate(page, foreign);
    const refused = await answer(page, false);
    assert.match(refused.text, /does not look like software for this interface.*Install it anyway\?/s);
    // No: no other question, no outcome claimed, and not a report sent.
    assert.equal(await page.$eval('#ask-dialog', (d) => d.open), false);
    assert.equal(await page.$eval('#update-outcome', (e) => e.dataset.outcome ?? ''), '');
    assert.equal(hid.sent, sent);

    await page.click('#update-btn');
    assert.equal((await answer(page, true)).text, refused.text);
    await updatedTo(page, 'Update only (it runs software for another product)');
    assert.match(await page.$eval('#fact-version', (e) => /** @type {HTMLInputElement} */ (e).value), /^V5\.1/);
    await page.click('#tab-buttons');
    assert.match(await page.$eval('#swc-unavailable', (e) => e.textContent ?? ''), /another product.*"Update" page/);

    // The way back: this product's software, with the box's own question first.
    await startUpdate(page, ours);
    const back = await answer(page, true);
    assert.match(back.text, /runs software for another product \("XYZ123 other box"\).*Update it\?/s);
    await updatedTo(page, 'Configurable');
    assert.match(await page.$eval('#fact-version', (e) => /** @type {HTMLInputElement} */ (e).value), /^V1\.3/);
  });
});

test('changes not saved: asked in the window\'s words before a file is loaded and before an update; No keeps them and sends nothing', async () => {
  const flsh = join(work, 'small.flsh');
  execFileSync(tool('swc-pack'), ['-o', flsh, '--code-size', '3000']);
  await withBox([], async ({ page, box: hid }) => {
    await connectByClick(page);
    // The file chooser is counted, not opened.
    await page.$eval('#load-file-input', (input) => {
      /** @type {any} */ (window).__choosers = 0;
      /** @type {HTMLInputElement} */ (input).click = () => { /** @type {any} */ (window).__choosers += 1; };
    });
    const choosers = () => page.evaluate(() => /** @type {any} */ (window).__choosers);
    // Nothing changed: the chooser opens without a question.
    await acted(page, () => page.click('#load-file-btn'));
    assert.equal(await choosers(), 1);
    assert.equal(await page.$eval('#ask-dialog', (d) => d.open), false);

    await changeOneRow(page, 'short');
    await page.waitForSelector('#unsaved-note:not([hidden])');
    await page.click('#load-file-btn');
    assert.equal((await answer(page, false)).text, 'Load a file and lose the changes that are not saved?');
    assert.equal(await choosers(), 1);
    await page.click('#load-file-btn');
    await answer(page, true);
    assert.equal(await choosers(), 2);

    const sent = hid.sent;
    await startUpdate(page, flsh);
    assert.equal((await answer(page, false)).text, "Update the interface's software and lose the changes that are not saved?");
    assert.equal(await page.$eval('#ask-dialog', (d) => d.open), false);
    // Yes to it: the update's own question follows; No to that sends nothing either.
    await page.click('#update-btn');
    await answer(page, true);
    assert.match((await answer(page, false)).text, /^Update the interface's software from small\.flsh\?/);
    assert.equal(hid.sent, sent);
    await page.click('#tab-buttons');
    assert.equal(await page.$eval('#unsaved-note', (e) => e.hidden), false, 'the changes are still there');
    assert.ok(await page.$('#rows-body tr.changed'));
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

test('a box connected before the Buttons tab\'s code has come: its rows, or its reason, shown once the code is there', async () => {
  const cases = [
    { args: [], rows: true },
    { args: ['--veh-header-length', '6'], rows: false },
  ];
  for (const c of cases) {
    const box = await startEmulator(c.args);
    const rows = c.rows ? boxRows(box.sock) : [];
    const p = await openPage(browser, { url: site.url, sock: box.sock, granted: true });
    try {
      // The tab's code is held back until the box is connected.
      await p.page.setRequestInterception(true);
      /** @type {Promise<import('puppeteer-core').HTTPRequest>} */
      const held = new Promise((resolve) => p.page.on('request', (r) => {
        if (new URL(r.url()).pathname.endsWith('/js/buttons.js')) resolve(r);
        else void r.continue();
      }));
      await p.page.goto(site.url);
      await waitState(p.page, 'Connected', 30000);
      await (await held).continue();
      if (c.rows) {
        await p.page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
        assert.deepEqual(await shownRows(p.page), rows);
      } else {
        await p.page.waitForSelector('#swc-unavailable:not([hidden])', { timeout: 30000 });
        assert.match(await p.page.$eval('#swc-unavailable', (e) => e.textContent ?? ''), /too hold for this version/);
        assert.equal(await p.page.$eval('#swc-content', (e) => e.hidden), true);
      }
      assert.deepEqual(p.problems, []);
    } finally {
      await p.close();
      await box.stop();
    }
  }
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
        // What is true here and what can be done, never "Ready to connect".
        assert.match(await page.$eval('#state-line', (e) => e.textContent ?? ''), /^This browser cannot connect a box: open the page in Chrome or Edge, or try it without a box\.$/);
        assert.equal(await page.$eval('#try-btn', (e) => e.disabled), false);
      }
    }, c.options);
  }
});

test('one box at a time: "Connect a box" and "Try without a box" are inactive while a box, real or virtual, is connected', async () => {
  const offered = (page) => page.$eval('.topbar-actions', (bar) => [...bar.querySelectorAll('button')]
    .filter((b) => !b.hidden && !b.disabled).map((b) => b.id));
  await withBox([], async ({ page }) => {
    await page.waitForSelector('body[data-ready="1"]');
    assert.deepEqual(await offered(page), ['connect-btn', 'try-btn']);
    for (const start of ['#connect-btn', '#try-btn']) {
      await page.click(start);
      await waitState(page, 'Connected', 30000);
      assert.deepEqual(await offered(page), ['disconnect-btn'], start);
      await disconnect(page);
      assert.deepEqual(await offered(page), ['connect-btn', 'try-btn'], `${start}, then Disconnect`);
    }
  });
});

test('diagnostics and the virtual interface', async () => {
  await withBox([], async ({ page }) => {
    await page.waitForSelector('body[data-ready="1"]');
    await page.click('#try-btn');
    await page.waitForSelector('#virtual-mark:not([hidden])', { timeout: 30000 });
    await unlock(page);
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
  await unlock(page);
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

/**
 * The time of the first whole press of the AN4 button in the recording (up, down, up again:
 * not one already held when the recording began), once there is one.
 */
function wholePress(page, timeout = 15000) {
  return page.waitForFunction(() => {
    const p = /** @type {any} */ (window).__swcPlots?.core().recordingPoints('an4_v', 0, 1e15);
    if (!p) return null;
    const low = p.values.findIndex((/** @type {number} */ v, /** @type {number} */ i) => v < 1 && i > 0 && p.values[i - 1] > 1);
    const up = low < 0 ? -1 : p.values.findIndex((/** @type {number} */ v, /** @type {number} */ i) => i > low && v > 1);
    return up > 0 && p.ms.length > up + 3 ? p.ms[low] : null;
  }, { timeout, polling: 100 }).then((h) => h.jsonValue());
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
    const name = await downloaded(downloads, (f) => f.endsWith('.csv'));
    assert.equal(name, `readings-${clicked.first.slice(0, 19).replace(/:/g, '-')}.csv`);
    const saved = readFileSync(join(downloads, name), 'utf8');
    assert.equal(saved, clicked.csv);
    assert.equal(saved.trimEnd().split('\n').length, clicked.size + 1);
    // The header names the time, the seconds, every column a plot can ask for, the changes and the payload.
    assert.deepEqual(saved.split('\n')[0].split(',').slice(2, -2), clicked.columns);

    // Cleared, the count starts again and words one reading as one.
    const one = page.waitForFunction(() => document.getElementById('plots-count')?.textContent === '1 reading recorded',
      { polling: 'mutation', timeout: 10000 });
    await page.click('#plots-clear');
    await one;
    const cleared = await plotsNow(page);
    assert.ok(cleared.size < 2, `${cleared.size} readings after clearing`);
  });
});

test('diagnostics plots: a wheel button pressed and released on the virtual interface (screenshots)', async () => {
  await withBox([], async ({ page }) => {
    await diagnosticsOnVirtualBox(page);
    // The box model holds a button (AN4 low) for 0.8 s every 5 s: wait for a press and its release.
    const press = await wholePress(page);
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

/**
 * What runs off the side in the tab shown: the page's sideways scroll, and each list too
 * narrow for its chosen entry (a list's own scroll width does not show it: its width is
 * measured against a copy left at its natural width) or table cell cut.
 */
function cutOff(page) {
  return page.evaluate(() => {
    const cut = [];
    const ctx = /** @type {CanvasRenderingContext2D} */ (document.createElement('canvas').getContext('2d'));
    for (const s of /** @type {NodeListOf<HTMLSelectElement>} */ (document.querySelectorAll('select'))) {
      if (s.closest('[hidden]') || !s.offsetWidth) continue;
      const free = /** @type {HTMLSelectElement} */ (s.cloneNode(true));
      free.style.cssText = 'position: absolute; visibility: hidden; width: auto; min-width: 0; max-width: none; flex: none';
      s.parentElement?.append(free);
      const natural = free.offsetWidth;
      free.remove();
      ctx.font = getComputedStyle(s).font;
      const text = [...s.options].map((o) => ctx.measureText(o.text).width);
      const needed = natural - Math.max(...text) + (text[s.selectedIndex] ?? 0);
      if (s.offsetWidth + 0.5 < needed) cut.push(`${s.id || s.getAttribute('aria-label')}: ${s.offsetWidth} of ${Math.ceil(needed)} px`);
    }
    for (const c of /** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll('table.rows tbody > tr > *'))) {
      if (c.scrollWidth > c.clientWidth) cut.push(`cell ${c.textContent}: ${c.clientWidth} of ${c.scrollWidth} px`);
    }
    return { over: document.documentElement.scrollWidth - window.innerWidth, cut };
  });
}

test('every tab at a phone\'s 360 px and at 1280 px: no sideways scrolling, no list or cell cut', async () => {
  // Band holds a feature the JVC lacks: the longest entry a row's list can show.
  await withBox(['--vehicle-mask', '246:0x003F103F'], async ({ page }) => {
    await page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
    await unlock(page);
    const tabs = await page.$$eval('.tabs [role="tab"]', (t) => t.filter((e) => !(/** @type {HTMLElement} */ (e)).hidden).map((e) => e.id));
    assert.deepEqual(tabs, ['tab-buttons', 'tab-update', 'tab-diags', 'tab-j1850', 'tab-service', 'tab-log']);
    for (const width of [360, 1280]) {
      await page.setViewport({ width, height: 800 });
      for (const tab of tabs) {
        await page.click(`#${tab}`);
        if (tab === 'tab-diags') await page.waitForSelector('#diags-grid .diags-stamp', { timeout: 10000 });
        if (tab === 'tab-j1850') await page.waitForSelector('#j1850-body tr', { timeout: 10000 });
        await nextFrames(page);
        assert.deepEqual(await cutOff(page), { over: 0, cut: [] }, `${tab} at ${width} px`);
        if (width === 360) await page.screenshot({ path: join(shots, `${tab.slice(4)}-360.png`), fullPage: true });
      }
    }
  }, { granted: true });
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
    await unlock(page);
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
    const text = readFileSync(join(downloads, await downloaded(downloads, (f) => f === 'j1850.txt')), 'utf8');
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

test('before "ready to connect" only the start-up code loads; a tab\'s code comes when it opens, the box model with "Try without a box"', async () => {
  const p = await openPage(browser, { url: site.url });
  const fetched = () => p.page.evaluate(() => performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname.slice(1)));
  const later = ['js/update.js', 'js/diagnostics.js', 'js/plots.js', 'js/j1850.js', 'js/service.js', 'core/swc-wasm.js', 'core/swc-wasm.wasm'];
  try {
    await p.page.goto(site.url);
    await p.page.waitForSelector('body[data-ready="1"]');
    const atStart = await fetched();
    assert.deepEqual(atStart.filter((f) => later.includes(f)), []);
    assert.ok(atStart.includes('core/swc-wasm-lite.wasm'), atStart.join(' '));
    await p.page.click('#try-btn');
    await p.page.waitForSelector('#virtual-mark:not([hidden])', { timeout: 30000 });
    await p.page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
    const tried = await fetched();
    assert.ok(tried.includes('core/swc-wasm.wasm') && !tried.includes('js/service.js'), tried.join(' '));
    // The code is typed and sent at once, before the Service tab's code has arrived.
    assert.equal(await unlock(p.page), 'Service mode is on.');
    assert.ok(await p.page.$$eval('#service-buttons button', (b) => b.length) > 0, 'the service commands shown');
    await p.page.click('#tab-j1850');
    await p.page.waitForFunction(() => document.querySelectorAll('#page-j1850 thead th').length > 0);
    assert.deepEqual((await fetched()).filter((f) => later.includes(f)).sort(),
      ['core/swc-wasm.js', 'core/swc-wasm.wasm', 'js/j1850.js', 'js/service.js']);
    assert.deepEqual(p.problems, []);
  } finally {
    await p.close();
  }
});

/** The project's version, as CMake sets it. */
const cmakeVersion = /project\(swc_config VERSION ([0-9.]+)/.exec(readFileSync(join(root, 'CMakeLists.txt'), 'utf8'))?.[1];

/**
 * A build of the site told apart by `name`: another version on screen and a marker in the
 * offline module and in the core's module, sealed by the assembly as a new build is.
 */
function siteBuild(name) {
  const dir = join(work, `site-${name}`);
  cpSync(siteDir, dir, { recursive: true });
  const edit = (file, change) => writeFileSync(join(dir, file), change(readFileSync(join(dir, file), 'utf8')));
  edit('index.html', (t) => t.replace(/(<span id="site-version">)[^<]*/, `$1${cmakeVersion}-${name}`));
  for (const file of ['js/offline.js', 'core/swc-core.js']) {
    edit(file, (t) => `${t}\n(globalThis.__builds ??= {})[${JSON.stringify(file)}] = ${JSON.stringify(name)};\n`);
  }
  execFileSync(join(root, 'scripts', 'web.sh'), ['seal', dir]);
  return dir;
}

/** What runs in the page: the version shown, the builds' markers, and whether the worker serves it. */
function running(page) {
  return page.evaluate(() => ({
    version: document.getElementById('site-version')?.textContent,
    builds: /** @type {any} */ (window).__builds,
    kept: !!navigator.serviceWorker.controller,
  }));
}

/** The state the build of `name` shows when it runs from the worker's cache. */
const runningBuild = (name) => ({ version: `${cmakeVersion}-${name}`, builds: { 'js/offline.js': name, 'core/swc-core.js': name }, kept: true });

async function loaded(page, reload = false) {
  if (reload) await page.reload();
  await page.waitForSelector('body[data-ready="1"]');
  await page.evaluate(() => navigator.serviceWorker.ready.then(() => undefined));
}

/** Has the worker look for a new build; the state its install ends in ('redundant': it failed). */
function lookForUpdate(page) {
  return page.evaluate(async () => {
    const reg = await navigator.serviceWorker.getRegistration();
    if (!reg) return 'not registered';
    await reg.update().catch(() => undefined);
    const w = reg.installing;
    if (!w) return reg.waiting ? 'installed' : 'nothing new';
    return new Promise((done) => {
      const check = () => {
        if (w.state === 'installed' || w.state === 'redundant') done(w.state);
      };
      w.addEventListener('statechange', check);
      check();
    });
  });
}

test('after one visit the page opens with no server, and "Try without a box" reads the virtual box', async () => {
  const server = await serveSite();
  const p = await openPage(browser, { url: server.url });
  const origins = new Set();
  p.page.on('request', (r) => origins.add(new URL(r.url()).origin));
  try {
    await p.page.goto(server.url);
    await loaded(p.page);
    await server.close();
    assert.equal(await p.page.evaluate(() => fetch('not-kept').then(() => 'served', () => 'no server')), 'no server');
    await loaded(p.page, true);
    assert.equal(await p.page.$eval('#site-version', (e) => e.textContent), cmakeVersion);
    await p.page.click('#try-btn');
    await p.page.waitForSelector('#virtual-mark:not([hidden])', { timeout: 30000 });
    await p.page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
    assert.deepEqual([...origins], [new URL(server.url).origin], 'nothing from another host');
    assert.deepEqual(p.problems.filter((m) => !/Failed to load resource/.test(m)), []);
  } finally {
    await p.close();
    await server.close();
  }
});

test('a new build: kept only when whole, offered, run only after Reload, and the old cache gone', async () => {
  const one = siteBuild('one');
  const two = siteBuild('two');
  // An upload half done: the new worker and list, a file still of the old build.
  const half = join(work, 'site-half');
  cpSync(two, half, { recursive: true });
  cpSync(join(one, 'js', 'offline.js'), join(half, 'js', 'offline.js'));
  const server = await serveSite(one);
  const { page, close } = await openPage(browser, { url: server.url });
  const notice = () => page.$eval('#update-notice', (e) => !e.hidden);
  try {
    await page.goto(server.url);
    await loaded(page);
    await loaded(page, true);
    assert.deepEqual(await running(page), runningBuild('one'));

    server.use(half);
    assert.equal(await lookForUpdate(page), 'redundant');
    assert.equal(await notice(), false);

    server.use(two);
    assert.equal(await lookForUpdate(page), 'installed');
    await page.waitForSelector('#update-notice:not([hidden])');
    assert.match(await page.$eval('#update-notice', (e) => e.textContent ?? ''), /A new version of this page is ready\./);
    assert.deepEqual(await running(page), runningBuild('one'));
    // Reloading by other means keeps the old build, and the offer stands.
    await loaded(page, true);
    assert.deepEqual(await running(page), runningBuild('one'));
    await page.waitForSelector('#update-notice:not([hidden])');
    await page.setViewport({ width: 1280, height: 800 });
    await page.screenshot({ path: join(shots, 'update-notice-1280x800.png') });

    await Promise.all([page.waitForNavigation(), page.click('#update-reload')]);
    await loaded(page);
    assert.deepEqual(await running(page), runningBuild('two'));
    assert.equal(await notice(), false);
    const key = /"key":"([0-9a-f]+)"/.exec(readFileSync(join(two, 'sw.js'), 'utf8'))?.[1];
    assert.deepEqual(await page.evaluate(() => caches.keys()), [`swc-site-${key}`]);
    // The new build is kept whole: it opens with no server.
    await server.close();
    await loaded(page, true);
    assert.deepEqual(await running(page), runningBuild('two'));
  } finally {
    await close();
    await server.close();
  }
});

test('the version: CMake\'s on screen and in the manifest, which chromium reads with its icons', async () => {
  assert.ok(cmakeVersion);
  const manifest = JSON.parse(readFileSync(join(siteDir, 'manifest.json'), 'utf8'));
  assert.equal(manifest.version, cmakeVersion);
  const pngs = manifest.icons.filter((i) => i.type === 'image/png').map((i) => {
    const png = readFileSync(join(siteDir, i.src));
    return { declared: i.sizes, actual: `${png.readUInt32BE(16)}x${png.readUInt32BE(20)}` };
  });
  assert.deepEqual(pngs.map((i) => i.declared).sort(), ['192x192', '512x512']);
  for (const i of pngs) assert.equal(i.actual, i.declared);

  const p = await openPage(browser, { url: site.url });
  try {
    await p.page.goto(site.url);
    // The tests before this one kept the site too; none of their workers may serve this page.
    assert.equal(await p.page.evaluate(() => !!navigator.serviceWorker.controller), false, 'no worker left by another test');
    await loaded(p.page);
    assert.equal(await p.page.$eval('#site-version', (e) => e.textContent), cmakeVersion);
    const theme = await p.page.$eval('meta[name="theme-color"]', (e) => e.getAttribute('content'));
    assert.equal(theme, manifest.theme_color);
    assert.ok(readFileSync(join(siteDir, 'style.css'), 'utf8').includes(theme), 'the theme colour is the page\'s');
    const cdp = await p.page.createCDPSession();
    const read = await cdp.send('Page.getAppManifest');
    assert.deepEqual(read.errors, []);
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
  } finally {
    await p.close();
  }
});

/** Which of the gated tabs and Service groups the page shows. */
async function gated(page) {
  return page.evaluate(() => ({
    diags: !document.getElementById('tab-diags')?.hidden,
    j1850: !document.getElementById('tab-j1850')?.hidden,
    commands: !document.getElementById('service-unlocked')?.hidden,
    stored: !document.getElementById('stored-group')?.hidden,
  }));
}

test('service mode: a wrong code shows nothing new; the code shows the window\'s pages, and each command gives the window\'s reply', async () => {
  await withBox([], async ({ page }) => {
    await page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
    const locked = { diags: false, j1850: false, commands: false, stored: false };
    assert.deepEqual(await gated(page), locked, 'without the code the window\'s debug pages are hidden');
    assert.equal(await unlock(page, `${CODE}x`), 'The code was not accepted.');
    assert.deepEqual(await gated(page), locked, 'a wrong code shows nothing new');
    assert.equal(await unlock(page), 'Service mode is on.');
    assert.deepEqual(await gated(page), { diags: true, j1850: true, commands: true, stored: true });
    // The code is nowhere the page keeps things.
    const kept = await page.evaluate(() => [location.href, document.getElementById('unlock-code')?.value,
      ...Object.keys(sessionStorage).map((k) => `${k}=${sessionStorage.getItem(k)}`),
      ...Object.keys(localStorage).map((k) => `${k}=${localStorage.getItem(k)}`)].join('\n'));
    assert.ok(!kept.includes(CODE), 'the code is not in the address, the field or storage');
    assert.match(await page.$eval('#stored-data', (e) => e.textContent), /^(1 valid record|\d+ valid records), \d+ deleted, \d+ empty, \d+ invalid$/);
    await shot(page, 'service');

    // The window's order: reads first, the application erased and started last. Each row:
    // tag, the reply shown, the caption afterwards.
    const table = [
      [1, 'Sent.', 'Enable Flash Programming'],
      [3, 'RVT339 SWC interface', 'Read Application Id - 1'],
      [13, /^\d+\.\d+$/, 'Read Application Id - 2'],
      [4, 'OK!', 'CRC Check'],
      [8, 'Sent.', 'Release ACC'], [8, 'Sent.', 'Assert ACC'],
      [9, 'Sent.', 'Release ILL'], [9, 'Sent.', 'Assert ILL'],
      [10, 'Sent.', 'Release PBrake'], [10, 'Sent.', 'Assert PBrake'],
      [11, 'Sent.', 'Release Speed'], [11, 'Sent.', 'Assert Speed'],
      [12, 'Sent.', 'Release Reverse'], [12, 'Sent.', 'Assert Reverse'],
      [7, 'Sent.', 'Data Flash Erase'],
      [2, 'Sent.', 'Erase Application Flash'],
      [5, 'Sent.', 'Start App'],
    ];
    for (const [tag, reply, caption] of table) {
      await page.$eval('#service-outcome', (e) => { e.textContent = ''; delete e.dataset.tag; });
      await page.click(`#service-buttons button[data-tag="${tag}"]`);
      await page.waitForFunction((t) => document.getElementById('service-outcome')?.dataset.tag === String(t), { timeout: 20000 }, tag);
      const text = await page.$eval('#service-outcome', (e) => e.textContent);
      if (reply instanceof RegExp) assert.match(text, reply, `tag ${tag}`);
      else assert.equal(text, reply, `tag ${tag}`);
      if (tag !== 5) assert.equal(await page.$eval(`#service-buttons button[data-tag="${tag}"]`, (b) => b.textContent), caption, `tag ${tag}`);
    }
  }, { granted: true });
});

test('the service code\'s new read of the buttons asks first over changes not saved; No keeps them', async () => {
  await withBox([], async ({ page }) => {
    await connectByClick(page);
    await changeOneRow(page, 'short');
    await page.waitForSelector('#unsaved-note:not([hidden])');
    await page.click('#tab-service');
    await page.type('#unlock-code', CODE);
    // Bit 3 alone: only the new read.
    await page.$eval('#unlock-bits', (e) => { /** @type {HTMLInputElement} */ (e).value = '8'; });
    await page.click('#unlock-btn');
    assert.equal((await answer(page, false)).text, 'Reload from the interface and lose the changes that are not saved?');
    assert.equal(await page.$eval('#unlock-outcome', (e) => e.textContent), 'Service mode is on.');
    await page.click('#tab-buttons');
    assert.equal(await page.$eval('#unsaved-note', (e) => e.hidden), false);
    assert.ok(await page.$('#rows-body tr.changed'), 'the changed row is still shown');
  });
});

test('the stored data is counted afresh each time its page is shown', async () => {
  await withBox([], async ({ page }) => {
    await page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
    await unlock(page);
    const before = await page.$eval('#stored-data', (e) => e.textContent);
    await page.click('#tab-buttons');
    await changeOneRow(page, 'short');
    await saveAndVerify(page);
    await page.click('#tab-service');
    const after = await page.$eval('#stored-data', (e) => e.textContent);
    const valid = (/** @type {string} */ t) => Number(/^(\d+) valid/.exec(t)?.[1]);
    assert.notEqual(after, before, 'a save changes the counts');
    assert.ok(valid(after) + Number(/(\d+) deleted/.exec(after)?.[1]) > valid(before) + Number(/(\d+) deleted/.exec(before)?.[1]), `${before} | ${after}`);
  }, { granted: true });
});

test('the box found again with no click: after it stops answering, and after an unplug', async () => {
  const cases = [
    {
      name: 'stops answering',
      async lose(/** @type {any} */ p) {
        p.box.mute = true;
        await p.page.click('#reload-btn');
      },
      whileGone: /looking for it again/,
      async answer(/** @type {any} */ p) { p.box.mute = false; },
    },
    {
      name: 'unplugged',
      async lose(/** @type {any} */ _p, /** @type {any} */ box) { box.unplug(); },
      whileGone: /not plugged in/,
      async answer(/** @type {any} */ _p, /** @type {any} */ box) { box.replug(); },
    },
  ];
  for (const c of cases) {
    await withBox([], async (p, box) => {
      const { page } = p;
      await page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
      const rows = await shownRows(page);
      await c.lose(p, box);
      await page.waitForFunction((re) => new RegExp(re).test(document.getElementById('state-line')?.textContent ?? ''),
        { timeout: 30000 }, c.whileGone.source);
      assert.equal(await page.$eval('#no-box', (e) => e.hidden), false, c.name);
      await shot(page, `search-${c.name.replace(/ /g, '-')}`);
      // Still looking two turns later, by itself: a box that is there is tried again.
      const sent = p.box.sent;
      const looks = await page.evaluate(() => window.__swcHidLooks ?? 0);
      await page.waitForFunction((n) => (window.__swcHidLooks ?? 0) >= n + 2, { timeout: 20000 }, looks);
      assert.equal(await page.$eval('#no-box', (e) => e.hidden), false, c.name);
      if (c.name === 'stops answering') assert.ok(p.box.sent > sent, 'tried again');
      else assert.match(await page.$eval('#state-line', (e) => e.textContent), c.whileGone, c.name);
      await c.answer(p, box);
      await waitState(page, 'Connected', 30000);
      await page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
      assert.deepEqual(await shownRows(page), rows, c.name);
      assert.equal(await page.evaluate(() => window.__swcHidRequests ?? 0), 0, `${c.name}: no chooser, no click`);
    }, { granted: true });
  }
});

test('honest buttons: a save the core would refuse is disabled, with its reason beside it', async () => {
  const cases = [
    // No head unit identified: the reason beside Save, and the "!" beside the list.
    { args: ['--patch', '111'], reason: '#save-reason', says: /^Select the head unit first\.$/, mark: '#headunit-mark', shot: 'save-refused' },
    // A box whose buttons cannot be shown (too old for its vehicle table): the core's reason.
    { args: ['--veh-header-length', '6'], reason: '#swc-unavailable', says: /too hold for this version/, mark: '', shot: 'not-usable' },
  ];
  for (const c of cases) {
    await withBox(c.args, async ({ page }) => {
      await waitState(page, 'Connected', 30000);
      assert.equal(await page.$eval('#save-btn', (b) => b.disabled), true, c.args.join(' '));
      assert.match(await page.$eval(c.reason, (e) => (e.closest('[hidden]') ? '' : e.textContent ?? '')), c.says);
      if (c.mark) assert.equal(await page.$eval(c.mark, (e) => e.hidden), false, 'the "!" beside it');
      await shot(page, c.shot);
      if (c.args[0] !== '--patch') return;
      await chooseHeadunit(page, 'Alpine');
      await page.waitForFunction(() => !(/** @type {HTMLButtonElement} */ (document.getElementById('save-btn'))).disabled);
      assert.equal(await page.$eval('#save-reason', (e) => e.hidden), true);
    }, { granted: true });
  }
});

test('the version field\'s code: Escape, a number, leaving the field; only a right check byte applies its options', async () => {
  const header = readFileSync(join(root, 'src', 'app', 'AppSettings.h'), 'utf8');
  const [k1, k2, k3] = ['k1', 'k2', 'k3'].map((k) => Number(new RegExp(`${k} = (0x[0-9A-Fa-f]+)`).exec(header)?.[1]));
  const code = (/** @type {number} */ b0, bad = 0) => {
    let check = (b0 ^ k1) + k2;
    if (b0 & 1) check -= k3;
    return String(b0 | (((check + bad) & 0xff) << 8));
  };
  await withBox([], async ({ page }) => {
    await page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
    const shownVersion = await page.$eval('#fact-version', (e) => /** @type {HTMLInputElement} */ (e).value);
    const enter = async (/** @type {string} */ typed) => {
      await page.focus('#fact-version');
      await page.keyboard.press('Escape');
      assert.equal(await page.$eval('#fact-version', (e) => /** @type {HTMLInputElement} */ (e).value), '');
      await page.keyboard.type(typed);
      // Handled once the code is checked and what it turns on is shown.
      await acted(page, () => page.click('#rows-table caption'));
      assert.equal(await page.$eval('#fact-version', (e) => /** @type {HTMLInputElement} */ (e).value), shownVersion, 'the version comes back');
    };
    // Diags (bit 0) and Misc Diags (bit 4), with a wrong check byte: nothing.
    await enter(code(0x11, 1));
    assert.deepEqual(await gated(page), { diags: false, j1850: false, commands: false, stored: false });
    assert.equal(await page.$eval('#fact-version', (e) => e.classList.contains('options-applied')), false);
    await enter(code(0x11));
    assert.deepEqual(await gated(page), { diags: true, j1850: false, commands: true, stored: false });
    assert.equal(await page.$eval('#fact-version', (e) => e.classList.contains('options-applied')), true);
  }, { granted: true });
});

// Replies of the box built here, for readings and bus traffic the box model does not make.
const READ_DIAGNOSTICS = 0x0d;
const READ_J1850 = 0x0f;
/** One reply frame in one 64-byte input report: start, command, its inverse, length, payload, checksum. */
function reply(command, payload) {
  const r = Buffer.alloc(64);
  r.set([0xaa, command, command ^ 0xff, payload.length >> 8, payload.length & 0xff], 0);
  r.set(payload, 5);
  r[5 + payload.length] = [command, r[3], r[4], ...payload].reduce((a, b) => a + b, 0) & 0xff;
  return r;
}
const isReply = (report, command) => report[0] === 0xaa && report[1] === command;
/** A ReadJ1850 payload: 15-byte slots (length, CRC flag, IFR flag, 12 bytes), then the time stamp. */
function j1850Payload(frames, time) {
  const p = Buffer.alloc(frames.length * 15 + 4);
  frames.forEach((bytes, i) => {
    p.set([bytes.length, 1, 0], i * 15);
    p.set(bytes, i * 15 + 3);
  });
  p.writeUInt32BE(time, frames.length * 15);
  return p;
}

/** The diagnostics as the page shows them: 'Group/Field' to its text, a tick as 'on' or 'off'. */
function shownDiagnostics(page) {
  return page.$$eval('#diags-grid .diag-group', (groups) => Object.fromEntries(groups.flatMap((g) => {
    const group = g.querySelector('h3')?.textContent;
    const fields = [...g.querySelectorAll('.diag-field')].map((f) => [`${group}/${f.querySelector('dt')?.textContent}`, f.querySelector('dd')?.textContent]);
    const ticks = group === 'Requested' ? [] : [...g.querySelectorAll('label')]
      .map((l) => [`${group}/${l.textContent?.trim()}`, l.querySelector('input')?.checked ? 'on' : 'off']);
    return [...fields, ...ticks];
  })));
}

test('diagnostics: a reading with known bytes shows every field as the window formats it', async () => {
  const p = Buffer.alloc(34);
  const words = { 1: 0x1234, 4: 300, 7: 250, 9: 512, 11: 1023, 13: 0, 15: 100, 17: 1234, 19: 4095, 21: 1365, 23: 1380, 25: 31, 27: 3300, 32: 2048 };
  for (const [at, value] of Object.entries(words)) p.writeUInt16BE(value, Number(at));
  // Vehicle 200; accessory and parkbrake on; pull-ups AN1-PU1, AN1-PU3, AN2-PU3 / AN4-PU1, AN4-PU3; radio 9.
  Object.assign(p, { 0: 200, 3: 0xcc, 6: 7, 29: 0xa4, 30: 0x50, 31: 9 });
  const ticks = (names, on) => Object.fromEntries(names.map((n) => [`Actual/${n}`, on.includes(n) ? 'on' : 'off']));
  const expected = {
    'Misc/Vehicle Identified': '200', 'Misc/Radio Identified': '9', 'Misc/Core Temp': '31', 'Misc/CAN Msgs/sec': '4660',
    'Misc/Stalk Btn': '7', 'Misc/Stalk Release Delay': '250', 'Misc/Speed': '300',
    'Analogs/VRef': '3.30v', 'Analogs/Pullup Voltage': '2048 / 2.64v', 'Analogs/IgnSense': '13.80v',
    'Analogs/AN1': '512 # 1.32v', 'Analogs/AN2': '1023 # 2.64v', 'Analogs/AN3': '0 # 0.00v', 'Analogs/AN4': '100 # 0.26v',
    'Analogs/AN5': '12.34v', 'Analogs/S14': '4095 / 3.30v', 'Analogs/S48': '1365 / 1.10v',
    'Analogs/AN1PU': '10000', 'Analogs/AN2PU': '470', 'Analogs/AN3PU': '0', 'Analogs/AN4PU': '10000',
    ...ticks(['Accessory', 'Illumination', 'Parkbrake', 'ReverseGear', 'AN1-PU1', 'AN1-PU2', 'AN1-PU3', 'AN2-PU1', 'AN2-PU2',
      'AN2-PU3', 'AN3-PU1', 'AN3-PU2', 'AN3-PU3', 'AN4-PU1', 'AN4-PU2', 'AN4-PU3', 'J1', 'J2', 'J3'],
    ['Accessory', 'Parkbrake', 'AN1-PU1', 'AN1-PU3', 'AN2-PU3', 'AN4-PU1', 'AN4-PU3', 'J1', 'J2', 'J3']),
    'Identification/AIS': 'RVT339 SWC interface', 'Identification/UCS': 'ZQ USB Bootloader',
    'Identification/PID': '37532', 'Identification/SV': 'V1.2 - 21 Sep 2018',
  };
  const rewrite = (report) => [isReply(report, READ_DIAGNOSTICS) ? reply(READ_DIAGNOSTICS, p) : report];
  await withBox(['--build-date', 'Sep2118'], async ({ page }) => {
    await page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
    await unlock(page);
    await page.click('#tab-diags');
    await page.waitForSelector('#diags-grid .diags-stamp', { timeout: 10000 });
    assert.deepEqual(await shownDiagnostics(page), expected);
    // As in the window, only the requested pull-ups can be ticked.
    const fixed = await page.$$eval('.diag-requested input:disabled', (boxes) => boxes.map((b) => b.closest('label')?.textContent?.trim()));
    assert.deepEqual(fixed, ['Accessory', 'Illumination', 'Parkbrake', 'ReverseGear', 'J1', 'J2', 'J3']);
    await shot(page, 'diagnostics-fields');
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.ok(overflow <= 0, `no sideways scrolling (${overflow} px over)`);
  }, { granted: true, rewrite, viewport: { width: 1024, height: 768 } });
});

/** The rows of a J1850 table body as shown: their cells, and their colour. */
function shownFrames(page, body) {
  return page.$$eval(`${body} tr`, (trs) => trs.map((tr) => ({
    cells: [...tr.children].map((td) => td.textContent ?? ''), colour: getComputedStyle(tr).color,
  })));
}
/** The J1850 tab, once the box granted before is read. */
async function openJ1850(page) {
  await page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
  await unlock(page);
  await page.click('#tab-j1850');
}
const nextFrame = (page) => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));

test('J1850: the static table fades, a double-click filters the list and its save, Clear Static empties it', async () => {
  const downloads = mkdtempSync(join(work, 'j1850-static-'));
  await withBox([], async ({ page }) => {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await openJ1850(page);
    // The box model's bus: 48 and A8 change all the time, 88, 3D, 8A and 28 repeat unchanged.
    // A row turns red when its message changes and fades to white while it does not.
    const white = 'rgb(255, 255, 255)';
    await page.waitForFunction((w) => {
      const rows = [...document.querySelectorAll('#j1850-static-body tr')];
      const colour = (d0) => rows.find((r) => r.children[0]?.textContent === d0)?.style.color;
      return rows.length === 6 && ['88', '3D', '8A', '28'].every((d0) => colour(d0) === w);
    }, { timeout: 20000 }, white);
    const statics = await shownFrames(page, '#j1850-static-body');
    const red = statics.find((r) => r.cells[0] === '48')?.colour ?? '';
    const [r, g] = (red.match(/\d+/g) ?? []).map(Number);
    assert.ok(r === 255 && g <= 0x30, `48 changes all the time, so its row stays red: ${red}`);
    await shot(page, 'j1850-static');

    // The static row is the message as the list shows it (with the time it first came).
    const listed = (await shownFrames(page, '#j1850-body')).find((f) => f.cells[0] === '88');
    const held = statics.find((s) => s.cells[0] === '88');
    assert.ok(listed && held);
    assert.deepEqual(held.cells.slice(0, 13), listed.cells.slice(0, 13));

    const row88 = statics.findIndex((s) => s.cells[0] === '88') + 1;
    await page.click(`#j1850-static-body tr:nth-child(${row88})`, { clickCount: 2 });
    await page.waitForSelector('#j1850-filter:not([hidden])');
    assert.equal(await page.$eval('#j1850-filter-key', (e) => e.textContent), '88');
    await page.waitForFunction(() => document.querySelectorAll('#j1850-body tr').length >= 2, { timeout: 10000 });
    await nextFrame(page);
    const filtered = await shownFrames(page, '#j1850-body');
    assert.ok(filtered.every((f) => f.cells[0] === '88'), JSON.stringify(filtered.map((f) => f.cells[0])));
    await shot(page, 'j1850-filtered');
    await page.click('#j1850-save');
    const lines = readFileSync(join(downloads, await downloaded(downloads, (f) => f === 'j1850.txt')), 'utf8').split('\n').slice(0, -1);
    assert.ok(lines.length >= 2 && lines.every((l) => l.startsWith('88 ')), lines.join('\n'));

    // Double-clicked again, on any row: every frame again.
    await page.click('#j1850-static-body tr:nth-child(1)', { clickCount: 2 });
    await page.waitForSelector('#j1850-filter[hidden]');
    await page.waitForFunction(() => new Set([...document.querySelectorAll('#j1850-body tr')].map((tr) => tr.children[0]?.textContent)).size > 1, { timeout: 10000 });

    const left = await page.evaluate(() => {
      document.getElementById('j1850-clear-static')?.click();
      return document.querySelectorAll('#j1850-static-body tr').length;
    });
    assert.equal(left, 0, 'Clear Static empties the table');
    // Messages come back in the order they are heard again, red at first.
    await page.waitForFunction(() => document.querySelectorAll('#j1850-static-body tr').length > 0, { timeout: 10000 });
  }, { granted: true });
});

test('J1850: all 10,000 kept frames scroll to the first one, only the rows in view drawn; a pause keeps what comes', async () => {
  // Frame n is message 48 with n in its next three bytes, at time n ms: 60 frames a poll.
  let n = 0;
  let flooding = true;
  const frame = () => [0x48, (++n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff, 0];
  const rewrite = (report) => {
    if (!isReply(report, READ_J1850)) return [report];
    if (!flooding) return [reply(READ_J1850, j1850Payload([], n))];
    return Array.from({ length: 20 }, () => reply(READ_J1850, j1850Payload([frame(), frame(), frame()], n)));
  };
  const number = (cells) => parseInt(cells.slice(1, 4).join(''), 16);
  const until = async (test, what) => {
    for (let i = 0; i < 600 && !test(); ++i) await new Promise((ok) => setTimeout(ok, 50));
    assert.ok(test(), what);
  };
  const shownNumbers = async (page) => (await shownFrames(page, '#j1850-body')).map((f) => number(f.cells));
  const count = (page) => page.$eval('#j1850-count', (e) => e.textContent ?? '');
  // Until the list's last row is frame `last`: every frame made has reached the page.
  const shownUpTo = (page, last) => page.waitForFunction((l) => {
    const cells = [...document.querySelectorAll('#j1850-body tr:last-child td')].map((td) => td.textContent ?? '');
    return parseInt(cells.slice(1, 4).join(''), 16) === l;
  }, { timeout: 10000 }, last);
  await withBox([], async ({ page }) => {
    await openJ1850(page);
    await until(() => n > 12000, 'the bus floods');
    flooding = false;
    const last = n;
    await page.waitForFunction(() => /^10000 frames/.test(document.getElementById('j1850-count')?.textContent ?? ''), { timeout: 10000 });
    await shownUpTo(page, last);
    await nextFrame(page);
    const atEnd = await shownNumbers(page);
    assert.equal(atEnd.at(-1), last, 'the view follows the newest frame');
    assert.ok(atEnd.length < 100, `${atEnd.length} rows drawn of 10,000`);

    await page.$eval('#j1850-scroll', (e) => { e.scrollTop = 0; });
    await nextFrame(page);
    const atTop = await shownNumbers(page);
    assert.equal(atTop[0], last - 9999, 'the first kept frame');
    assert.deepEqual(atTop, atTop.map((_, i) => last - 9999 + i), 'in order');
    await shot(page, 'j1850-first');

    // Paused at the end: the list stays while frames come; resumed, it catches up with all of them.
    await page.$eval('#j1850-scroll', (e) => { e.scrollTop = e.scrollHeight; });
    await nextFrame(page);
    await page.click('#j1850-pause');
    await nextFrame(page);
    const before = await shownNumbers(page);
    flooding = true;
    await until(() => n > last + 3000, 'more frames come');
    flooding = false;
    // The page has them: kept beyond those shown.
    await page.waitForFunction(() => Number(/paused \((\d+) more kept\)/.exec(document.getElementById('j1850-count')?.textContent ?? '')?.[1]) >= 3000, { timeout: 10000 });
    await nextFrame(page);
    assert.deepEqual(await shownNumbers(page), before, 'paused, the list stays');
    await page.click('#j1850-pause');
    await shownUpTo(page, n);
    await nextFrame(page);
    const resumed = await shownNumbers(page);
    assert.equal(resumed.at(-1), n, 'resumed, the newest frame is shown');
    assert.match(await count(page), /^10000 frames/);
    // Nothing that came during the pause is missing: the list is every frame up to the newest.
    await page.$eval('#j1850-scroll', (e) => { e.scrollTop = 0; });
    await nextFrame(page);
    assert.equal((await shownNumbers(page))[0], n - 9999);
  }, { granted: true, rewrite });
});

test('the search for a box that stopped answering goes on after a look that fails', async () => {
  await withBox([], async (p) => {
    const { page } = p;
    await waitState(page, 'Connected', 30000);
    // The next look for granted boxes fails once, as navigator.hid.getDevices may.
    await page.evaluate(() => {
      const hid = navigator.hid;
      const look = hid.getDevices.bind(hid);
      hid.getDevices = () => {
        hid.getDevices = look;
        /** @type {any} */ (window).__swcLookFailed = true;
        return Promise.reject(new DOMException('The device list is not available.', 'InvalidStateError'));
      };
    });
    p.box.mute = true;
    await page.click('#reload-btn');
    await page.waitForFunction(() => /** @type {any} */ (window).__swcLookFailed === true, { timeout: 30000 });
    p.box.mute = false;
    await waitState(page, 'Connected', 30000);
    assert.equal(await page.evaluate(() => window.__swcHidRequests ?? 0), 0, 'no chooser, no click');
  }, { granted: true });
});

test('a save whose backup cannot be written sends nothing, and the changed rows stay marked', async () => {
  await withBox([], async ({ page, release }, box) => {
    await connectByClick(page);
    const before = await shownRows(page);
    // A file where the core keeps its backups: the backup before the write cannot be written.
    await page.evaluate(async () => {
      const { page: state } = await import(new URL('js/state.js', document.baseURI).href);
      const fs = state.core._wasm.FS;
      for (const name of fs.readdir('/backups')) if (name !== '.' && name !== '..') fs.unlink(`/backups/${name}`);
      fs.rmdir('/backups');
      fs.writeFile('/backups', 'not a folder');
    });
    await changeOneRow(page, 'short');
    await page.waitForSelector('#rows-body tr.changed');
    const changed = await shownRows(page);
    const marked = await page.$$eval('#rows-body tr.changed', (t) => t.map((tr) => /** @type {HTMLElement} */ (tr).dataset.label));
    await page.click('#save-btn');
    await page.waitForSelector('#swc-outcome[data-outcome]', { timeout: 30000 });
    assert.equal(await page.$eval('#swc-outcome', (e) => e.dataset.outcome), 'nobackup');
    assert.deepEqual(await page.$$eval('#rows-body tr.changed', (t) => t.map((tr) => /** @type {HTMLElement} */ (tr).dataset.label)), marked);
    assert.equal(await page.$eval('#unsaved-note', (e) => e.hidden), false);
    assert.deepEqual(await shownRows(page), changed);
    // Leaving asks first: the changes are still not saved.
    await page.click('#disconnect-btn');
    await answer(page, true);
    await page.waitForSelector('#no-box:not([hidden])');
    release();
    assert.deepEqual(boxRows(box.sock), before);
  });
});

test('a service report: what it holds told first, downloaded without the unlock code, refused when damaged, opened again as the box with its rows and its recorded press', async () => {
  const downloads = mkdtempSync(join(work, 'report-'));
  let rows = [];
  /** @type {number[]} */
  let recorded = [];
  const an4 = (page) => page.evaluate(() => /** @type {any} */ (window).__swcPlots.core().recordingPoints('an4_v', 0, 1e15).values);
  await withBox([], async ({ page }) => {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await diagnosticsOnVirtualBox(page);
    await wholePress(page);
    rows = await shownRows(page);
    await page.click('#tab-service');
    await page.click('#report-save-btn');
    const asked = await answer(page, true);
    assert.match(asked.text, /^The report holds .*no unlock code.* Save the report\?$/);
    recorded = await an4(page);
    assert.match(await page.$eval('#report-save-outcome', (e) => e.textContent ?? ''), /^Saved as swc-report-.*\.swc-report\.json\.$/);
  });
  const name = await downloaded(downloads, (f) => f.endsWith('.swc-report.json'));
  assert.match(name, /^swc-report-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ\.swc-report\.json$/);
  const text = readFileSync(join(downloads, name), 'utf8');
  assert.ok(CODE && !text.includes(CODE), 'the unlock code typed in service mode is not in the report');
  const saved = JSON.parse(text);
  assert.ok(saved.readings.length > 10, `${saved.readings.length} readings`);
  assert.match(saved.tool.system, /^(Chrome|Chromium) \d+ on \w/);
  const cut = join(downloads, 'cut.swc-report.json');
  writeFileSync(cut, text.slice(0, text.length >> 1));

  await withBox([], async ({ page }) => {
    await page.waitForSelector('body[data-ready="1"]');
    const input = /** @type {import('puppeteer-core').ElementHandle<HTMLInputElement>} */ (await page.$('#report-open-input'));
    await acted(page, () => input.uploadFile(cut));
    assert.equal(await page.$eval('#report-open-outcome', (e) => e.dataset.outcome), 'refused');
    assert.match(await page.$eval('#report-open-outcome', (e) => e.textContent ?? ''), /cut short/);
    assert.equal(await page.$eval('#work', (e) => e.hidden), true, 'nothing started');

    await input.uploadFile(join(downloads, name));
    await page.waitForSelector('#report-mark:not([hidden])', { timeout: 30000 });
    await page.waitForFunction(() => document.querySelectorAll('#rows-body tr').length > 0, { timeout: 30000 });
    const mark = await page.$eval('#report-mark', (e) => e.textContent ?? '');
    assert.ok(mark.startsWith(`Service report of ${saved.box.product ?? saved.box.commName}, saved ${saved.savedUtc.replace('T', ' ').replace('Z', ' UTC')}`), mark);
    assert.equal(await page.$eval('#virtual-mark', (e) => e.hidden), true);
    await waitState(page, 'Showing a service report, not a box');
    assert.deepEqual(await shownRows(page), rows);
    // The recorded press comes again in the plot, at its pace.
    await unlock(page);
    await page.click('#tab-diags');
    const press = await wholePress(page, 20000);
    await page.waitForFunction((ms) => /** @type {any} */ (window).__swcPlots.state().lastMs > ms, { timeout: 10000 }, press);
    // The report's readings, not the box model's own (whose noise gives values never recorded).
    const replayed = await an4(page);
    assert.deepEqual(replayed.filter((v) => !recorded.includes(v)), []);
    await shot(page, 'service-report');
  });
});
