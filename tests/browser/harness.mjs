// The browser rig: the built site on a local HTTP server (localhost is a secure context, as
// WebHID needs), Debian's chromium through puppeteer-core, and a fake navigator.hid put in
// before the page loads. The fake's reports go through a bridge in this process to a box
// model: swc-emulator on a Unix socket, 65-byte reports each way, as the desktop tool's
// unix: device. So the page's real WebHID code sends and receives every report.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, statSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join, extname, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

export const root = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const siteDir = resolve(process.env.SWC_WEB_SITE ?? join(root, 'build-web', 'site'));
export const toolsDir = resolve(process.env.SWC_TOOLS_DIR ?? join(root, 'build', 'tools'));
/** A tool of the build: build/tools/NAME, or build/tools/NAME/NAME for one in a folder of its own. */
export function tool(name) {
  const flat = join(toolsDir, name);
  try {
    if (statSync(flat).isFile()) return flat;
  } catch {}
  return join(toolsDir, name, name);
}
export const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8',
};

/**
 * A static file server for the site, as any static host would serve it. `use(dir)` serves
 * another build from the same address (a new version uploaded); `close()` stops serving.
 */
export async function serveSite(dir = siteDir) {
  let served = resolve(dir);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    let file = resolve(served, `.${path}`);
    if (file !== served && !file.startsWith(served + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (statSync(file).isDirectory()) file = join(file, 'index.html');
      const body = readFileSync(file);
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const port = /** @type {import('node:net').AddressInfo} */ (server.address()).port;
  return {
    url: `http://localhost:${port}/`,
    /** @param {string} next */
    use(next) {
      served = resolve(next);
    },
    close() {
      const closed = new Promise((ok) => server.close(ok));
      server.closeAllConnections();
      return closed;
    },
  };
}

/** swc-emulator on a fresh Unix socket; unplug and replug by its signals. */
export async function startEmulator(args = []) {
  const dir = mkdtempSync(join(tmpdir(), 'swc-web-'));
  const sock = join(dir, 'box.sock');
  const proc = spawn(tool('swc-emulator'), ['--listen', sock, ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((ok, fail) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      if (out.includes('listening')) ok(undefined);
    });
    proc.on('exit', (code) => fail(new Error(`swc-emulator exited with ${code}`)));
  });
  return {
    sock,
    unplug: () => proc.kill('SIGUSR1'),
    replug: () => proc.kill('SIGUSR2'),
    async stop() {
      const gone = new Promise((ok) => proc.once('exit', ok));
      proc.kill('SIGTERM');
      await gone;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  return puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-gpu'],
  });
}

// Runs in the page before its scripts: navigator.hid as a fake whose device talks to the
// bridge. cfg.mode 'none' removes WebHID, as in a browser without it.
function installFakeHid(cfg) {
  if (cfg.mode === 'none') {
    delete Navigator.prototype.hid;
    return;
  }
  const bridge = (op, arg) => window.__swcHidBridge(op, arg);
  const fire = (target, type, props) => {
    const ev = new Event(type);
    Object.assign(ev, props);
    target.dispatchEvent(ev);
    const handler = target[`on${type}`];
    if (typeof handler === 'function') handler.call(target, ev);
  };
  class FakeHIDDevice extends EventTarget {
    constructor() {
      super();
      this.vendorId = 0x0403;
      this.productId = 0x929c;
      this.productName = 'SWC interface';
      this.opened = false;
      this.oninputreport = null;
      this.collections = [{ usagePage: 0xff00, usage: 1, inputReports: [{ reportId: 0 }], outputReports: [{ reportId: 0 }], featureReports: [], children: [] }];
    }
    async open() {
      if (this.opened) throw new DOMException('The device is already open.', 'InvalidStateError');
      const r = await bridge('open');
      if (r !== 'ok') throw new DOMException('Failed to open the device.', r);
      this.opened = true;
    }
    async close() {
      this.opened = false;
      await bridge('close');
    }
    async forget() {
      this.opened = false;
      await bridge('forget');
    }
    async sendReport(reportId, data) {
      if (!this.opened) throw new DOMException('The device must be opened first.', 'InvalidStateError');
      const bytes = data instanceof ArrayBuffer ? new Uint8Array(data) : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
      // One way, with no answer to wait for: the report is on its way, as on USB.
      window.__swcHidPost(JSON.stringify([reportId, ...bytes]));
    }
    async sendFeatureReport() { throw new DOMException('Not supported', 'NotSupportedError'); }
    async receiveFeatureReport() { throw new DOMException('Not supported', 'NotSupportedError'); }
  }
  class FakeHID extends EventTarget {
    constructor() {
      super();
      this.onconnect = null;
      this.ondisconnect = null;
    }
    async getDevices() {
      window.__swcHidLooks = (window.__swcHidLooks ?? 0) + 1;
      return (await bridge('granted')) ? [device] : [];
    }
    async requestDevice(options) {
      window.__swcHidRequests = (window.__swcHidRequests ?? 0) + 1;
      window.__swcHidFilters = JSON.stringify(options?.filters ?? []);
      return (await bridge('request')) ? [device] : [];
    }
  }
  const device = new FakeHIDDevice();
  const hid = new FakeHID();
  Object.defineProperty(Navigator.prototype, 'hid', { get: () => hid, configurable: true });
  window.__swcHidInput = (bytes) => {
    if (!device.opened) return;
    fire(device, 'inputreport', { device, reportId: 0, data: new DataView(new Uint8Array(bytes).buffer) });
  };
  window.__swcHidEvent = (type) => {
    if (type === 'disconnect') device.opened = false;
    fire(hid, type, { device });
  };
}

/**
 * A page with the fake navigator.hid bridged to the emulator at `sock`.
 * @param {import('puppeteer-core').Browser} browser
 * `rewrite` turns each input report of the box into the reports the page gets instead (none,
 * one, or several), for readings and bus traffic the box model does not make.
 * @param {{ url: string, sock?: string, granted?: boolean, openError?: string, noWebHid?: boolean,
 *           viewport?: { width: number, height: number }, cancelChooser?: boolean,
 *           rewrite?: (report: Buffer) => Buffer[] }} o
 */
export async function openPage(browser, o) {
  const page = await browser.newPage();
  await page.setViewport(o.viewport ?? { width: 1280, height: 800 });
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(m.text());
  });
  page.on('pageerror', (e) => problems.push(String(e)));
  const cdp = await page.createCDPSession();
  const box = {
    present: false, granted: !!o.granted, opened: false, mute: false, sock: /** @type {import('node:net').Socket | null} */ (null),
    buf: Buffer.alloc(0), sent: 0, received: 0, sentAt: 0, boxMs: 0, /** @type {{ command: number, payload0: number | undefined, length: number }[]} */ frames: [], closed: false, retry: /** @type {NodeJS.Timeout | null} */ (null),
  };
  const inPage = (expr) => cdp.send('Runtime.evaluate', { expression: expr }).catch(() => {});

  const plugIn = () => {
    if (!o.sock || box.closed) return;
    const s = connect(o.sock);
    s.once('connect', () => {
      box.sock = s;
      box.present = true;
      box.buf = Buffer.alloc(0);
      inPage('window.__swcHidEvent && window.__swcHidEvent("connect")');
    });
    s.on('data', (d) => {
      box.buf = Buffer.concat([box.buf, d]);
      while (box.buf.length >= 65) {
        const report = box.buf.subarray(1, 65);
        box.buf = box.buf.subarray(65);
        // A muted box hears the page but its replies never arrive: a box that stops answering.
        if (!box.opened || box.mute) continue;
        box.received++;
        // Time from the request leaving the browser's side to its reply: the box model's share.
        if (box.sentAt) box.boxMs += performance.now() - box.sentAt;
        box.sentAt = 0;
        for (const r of o.rewrite ? o.rewrite(Buffer.from(report)) : [report]) inPage(`window.__swcHidInput([${[...r].join(',')}])`);
      }
    });
    s.once('error', () => {});
    s.once('close', () => {
      const was = box.present && box.sock === s;
      if (box.sock === s) box.sock = null;
      box.present = false;
      box.opened = false;
      if (was) inPage('window.__swcHidEvent && window.__swcHidEvent("disconnect")');
      if (!box.closed) box.retry = setTimeout(plugIn, 50);
    });
  };

  const sendReport = (arg) => {
    if (!box.opened || !box.sock) return;
    const out = Buffer.alloc(65);
    out[0] = arg[0];
    Buffer.from(arg.slice(1, 65)).copy(out, 1);
    box.sock.write(out);
    box.sent++;
    box.sentAt = performance.now();
    // Requests as the box sees them (single-report frames), for the benchmark's floor.
    if (out[1] === 0x55) box.frames.push({ command: out[2], length: (out[4] << 8) | out[5], payload0: out[6] });
  };
  await cdp.send('Runtime.enable');
  await cdp.send('Runtime.addBinding', { name: '__swcHidPost' });
  cdp.on('Runtime.bindingCalled', (e) => {
    if (e.name === '__swcHidPost') sendReport(JSON.parse(e.payload));
  });
  await page.exposeFunction('__swcHidBridge', (op, arg) => {
    switch (op) {
      case 'granted': return box.present && box.granted;
      case 'request':
        if (o.cancelChooser || !box.present) return false;
        box.granted = true;
        return true;
      case 'open':
        if (o.openError) return o.openError;
        if (!box.present) return 'NetworkError';
        box.opened = true;
        return 'ok';
      case 'close': box.opened = false; return 'ok';
      case 'forget': box.opened = false; box.granted = false; return 'ok';
      default: return 'unknown';
    }
  });
  await page.evaluateOnNewDocument(installFakeHid, { mode: o.noWebHid ? 'none' : 'fake' });
  if (o.sock) {
    plugIn();
    const t0 = Date.now();
    while (!box.present && Date.now() - t0 < 5000) await new Promise((ok) => setTimeout(ok, 10));
  }
  return {
    page,
    box,
    problems,
    /** Takes the box away from this page without an unplug event, for another program. */
    release() {
      box.closed = true;
      if (box.retry) clearTimeout(box.retry);
      const s = box.sock;
      box.sock = null;
      box.present = false;
      s?.destroy();
    },
    async close() {
      box.closed = true;
      if (box.retry) clearTimeout(box.retry);
      box.sock?.destroy();
      // The next page of this origin starts as on a first visit: no worker, no kept files.
      await cdp.send('Storage.clearDataForOrigin', { origin: new URL(o.url).origin, storageTypes: 'service_workers,cache_storage' }).catch(() => {});
      await page.close();
    },
  };
}

/** Waits for the page's state line to read `text`. */
export async function waitState(page, text, timeout = 20000) {
  await page.waitForFunction((t) => document.getElementById('state-line')?.textContent === t, { timeout }, text);
}

// The window's default unlock code, as the site is built with it.
export const CODE = readFileSync(join(root, 'src', 'app', 'AppSettings.h'), 'utf8').match(/unlockCode = "([^"]*)"/)?.[1] ?? '';

/**
 * Does `act` (a click, a file chosen, a field left) and waits until the page has ended its
 * reaction to it: the count of reactions it ended (body[data-handled]) has gone up.
 * @param {import('puppeteer-core').Page} page
 * @param {() => Promise<unknown>} act
 */
export async function acted(page, act, timeout = 30000) {
  const before = await page.evaluate(() => Number(document.body.dataset.handled ?? 0));
  await act();
  await page.waitForFunction((n) => Number(document.body.dataset.handled ?? 0) > n, { timeout }, before);
}

/** Enters a code (and option bits) on the Service tab; returns what the page answered. */
export async function unlock(page, code = CODE, bits = '63') {
  await page.click('#tab-service');
  await page.type('#unlock-code', code);
  await page.$eval('#unlock-bits', (e, b) => { /** @type {HTMLInputElement} */ (e).value = b; }, bits);
  // Handled once the code is checked and what it turns on is done (bit 3 reads the buttons again).
  await acted(page, () => page.click('#unlock-btn'));
  return page.$eval('#unlock-outcome', (e) => e.textContent);
}
