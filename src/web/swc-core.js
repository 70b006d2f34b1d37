// The core in the browser: the compiled core (swc-wasm.js) behind promises and events,
// with the WebHID glue. Everything the box does runs in the core; this file carries
// reports, files and events, and never asks the user anything. See API.md.
// Two builds of the core: swc-wasm.js, the whole core with the box model inside, and
// swc-wasm-lite.js, the core without it (what a page waits for before it can connect).
// Each is loaded only when asked for.
const loadFactory = (lite) =>
  (lite ? import('./swc-wasm-lite.js') : import('./swc-wasm.js')).then((m) => m.default);

export const VENDOR_ID = 0x0403;
export const PRODUCT_ID = 0x929c;

const MESSAGES = {
  'no-webhid':
    'This browser cannot talk to USB devices (WebHID). Use Chrome or Edge (version 89 or later) on ' +
    'Windows, macOS, Linux or ChromeOS. Without them, use the desktop tool or swcctl.',
  'not-allowed':
    'The browser was not allowed to open the interface. On Linux, install the udev rule that comes ' +
    'with the tool (sudo cmake --install build), load it with "sudo udevadm control --reload && sudo ' +
    'udevadm trigger --subsystem-match=hidraw", then unplug the interface and plug it in again.',
  busy:
    'The interface is in use by another program (the desktop tool or swcctl). Close that program and ' +
    'connect again.',
  'not-connected': 'No interface is connected.',
  'in-progress': 'Another operation is still running.',
  closed: 'This connection to the interface has been closed: connect again.',
};

// What a closed core answers: every call throws, nothing of the core runs any more.
const CLOSED_CORE = new Proxy(
  {},
  {
    get: () => () => {
      throw new BoxError('closed');
    },
  },
);
// A pending operation a close ends: it rejects with BoxError 'closed' instead of resolving.
const REJECT_ON_CLOSE = Symbol('reject');

export class BoxError extends Error {
  constructor(code, message = MESSAGES[code] ?? code) {
    super(message);
    this.name = 'BoxError';
    this.code = code;
  }
}

export function webHidStatus(nav = globalThis.navigator) {
  const available = !!(nav && nav.hid && typeof nav.hid.requestDevice === 'function');
  return { available, message: available ? '' : MESSAGES['no-webhid'] };
}

function isLinux(nav) {
  const platform = nav?.userAgentData?.platform ?? nav?.platform ?? '';
  const agent = nav?.userAgent ?? '';
  return /linux/i.test(platform + ' ' + agent) && !/android|cros/i.test(agent);
}

// Why a device did not open, as the user can act on it.
function openError(error, nav) {
  if (error?.name === 'NotAllowedError') {
    // Chrome says the same for a missing permission and a device held elsewhere; on Linux
    // the usual cause is the missing udev rule, elsewhere another program holding it.
    return new BoxError(isLinux(nav) ? 'not-allowed' : 'busy');
  }
  if (error?.name === 'InvalidStateError') return new BoxError('busy');
  return new BoxError('open-failed', `The interface could not be opened: ${error?.message ?? error}`);
}

// Backups taken before every write, and the buttons kept across an update, live in the
// core's folder; the browser's storage keeps them across reloads of the page.
const BACKUP_FOLDER = '/backups';
const BACKUP_STORAGE_KEY = 'swc-config.backups';

function defaultStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;  // storage switched off for this site
  }
}

/**
 * A box model of the compiled module `wasm` (the factory's result), with write(bytes) and
 * read() over its report buffer: one call and one copy per report each way. `options`:
 * swc-emulator's options as its words; box.optionError() says why one was refused.
 */
export function newSimBox(wasm, options) {
  const box = options ? new wasm.SimBox(options) : new wasm.SimBox();
  let view = box.buffer();
  // A view of the module's memory is emptied when the memory grows: take a new one then.
  const buffer = () => (view.byteLength ? view : (view = box.buffer()));
  box.write = (bytes) => {
    const b = buffer();
    b.fill(0);
    b.set(bytes.length > 64 ? bytes.subarray(0, 64) : bytes);
    return box.send();
  };
  box.read = () => (box.receive() ? buffer().slice() : null);
  return box;
}

/**
 * The browser and its platform as a service report names the system: "Chrome 120 on
 * Linux". Nothing else of the user agent goes in (no device model, no language).
 */
export function browserSystem(nav = globalThis.navigator) {
  const agent = String(nav?.userAgent ?? '');
  const known = [['Edge', /\bEdg\/(\d+)/], ['Opera', /\bOPR\/(\d+)/], ['Firefox', /\bFirefox\/(\d+)/],
    ['Chrome', /(?:Chrome|Chromium)\/(\d+)/], ['Safari', /\bVersion\/(\d+).*\bSafari\//]];
  const found = known.map(([name, pattern]) => [name, pattern.exec(agent)?.[1]]).find(([, v]) => v);
  const browser = found ? `${found[0]} ${found[1]}` : 'an unknown browser';
  const platform = String(nav?.userAgentData?.platform || nav?.platform || '').replace(/[^\w .-]/g, '').slice(0, 40);
  return platform ? `${browser} on ${platform}` : browser;
}

const matches = (d) => d.vendorId === VENDOR_ID && d.productId === PRODUCT_ID;

// The virtual interface of a core built without the box model: the whole core's module,
// loaded on first use, lends its model; only its box runs, never a second core.
let boxModelModule = null;
function loadBoxModel() {
  boxModelModule ??= loadFactory(false).then((f) => f()).catch((e) => {
    boxModelModule = null;  // tried again on the next click
    throw e;
  });
  return boxModelModule;
}

// A box model as the glue's device: the reports it takes go straight in; its replies
// come back as input reports, each in a task of its own, as a device's do.
// report: what is shown of the service report the model answers from, null for none.
class ModelDevice extends EventTarget {
  constructor(box, report = null) {
    super();
    this.box = box;
    this.report = report;
    this.vendorId = VENDOR_ID;
    this.productId = PRODUCT_ID;
    this.productName = report ? 'SWC interface (service report)' : 'SWC interface (virtual)';
    this.opened = false;
    this._replies = [];
    this._channel = new MessageChannel();
    this._channel.port1.onmessage = () => this._deliver();
  }
  async open() {
    this.opened = true;
  }
  async close() {
    this.opened = false;
    this._replies.length = 0;
    this._channel.port1.close();
  }
  async sendReport(reportId, data) {
    if (!this.opened || !this.box.write(data)) throw new DOMException('The box model is unplugged.', 'NotAllowedError');
    const waiting = this._replies.length;
    for (let r = this.box.read(); r; r = this.box.read()) this._replies.push(r);
    if (waiting === 0 && this._replies.length) this._channel.port2.postMessage(0);
  }
  _deliver() {
    const bytes = this._replies.shift();
    if (!bytes || !this.opened) return;
    if (this._replies.length) this._channel.port2.postMessage(0);
    const e = new Event('inputreport');
    e.device = this;
    e.reportId = 0;
    e.data = new DataView(bytes.buffer);
    this.dispatchEvent(e);
  }
}

export class SwcCore extends EventTarget {
  static async create(options = {}) {
    let wasm;
    try {
      const factory = await loadFactory(options.core === 'lite');
      wasm = await factory(options.wasmBinary ? { wasmBinary: options.wasmBinary } : {});
    } catch (e) {
      throw new BoxError('load-failed', `The core could not be loaded: ${e?.message ?? e}`);
    }
    return new SwcCore(wasm, options);
  }

  constructor(wasm, options = {}) {
    super();
    this._wasm = wasm;
    this._nav = options.navigator ?? globalThis.navigator;
    this._hid = options.hid ?? this._nav?.hid ?? null;
    this._device = null;
    this._sending = Promise.resolve();
    this._state = 'idle';
    this._rowsPending = false;  // rows changed while connecting, not yet told
    this._j1850Pending = null;  // the redraws of one tick of the bus monitor, not yet told
    this._reportBuffer = wasm._malloc(64);
    this._model = null;  // the box model behind the virtual interface of a lite core, or a report's
    this._modelReport = null;  // the report it answers from, null for the virtual interface
    this._modelModule = null;
    this._onInput = (e) => this._input(e);
    this._closed = false;
    // How each operation still waiting for the core ends if the core is closed first.
    this._pending = new Set();
    const host = {
      // The view is into the wasm memory: copy it before anything else runs.
      send: (view) => this._send(new Uint8Array(view)),
      message: (text, kind) => this._emit('message', { text, kind }),
      log: (line) => this._emit('log', { line }),
      lost: (timeout) => this._lost(timeout),
      // A connect's read tells its rows once, after the identity (see _connect).
      rowsChanged: () => {
        if (this._state === 'connecting') this._rowsPending = true;
        else this._emit('rows', this._rowsDetail());
      },
      restoreOffer: (question, plan) =>
        this._emit('restoreoffer', { question, changes: plan.changes, also: plan.also }),
    };
    this._storage = options.storage === undefined ? defaultStorage() : options.storage;
    this._loadBackups();
    this._core = new wasm.WebCore(host, options.args ?? '', options.unlockCode ?? '');
    this._onHidConnect = (e) => {
      if (!this._device && !this._core.simulated() && matches(e.device)) this.connectGranted().catch(() => {});
    };
    this._onHidDisconnect = (e) => {
      if (e.device === this._device) this._unplugged();
    };
    this._hid?.addEventListener?.('connect', this._onHidConnect);
    this._hid?.addEventListener?.('disconnect', this._onHidDisconnect);
  }

  /**
   * Ends this core for good: what is pending ends as 'closed' (an operation whose result is
   * an outcome resolves 'closed', the others reject with BoxError 'closed'), the device and
   * the box model are let go, and no timer of the core fires and no report is sent after it.
   * Every later call throws BoxError 'closed'. Closing again does nothing.
   */
  async close() {
    if (this._closed) return;
    this._closed = true;
    const pending = [...this._pending];
    this._pending.clear();
    const core = this._core;
    core.end();
    await this._closeDevice();
    this._hid?.removeEventListener?.('connect', this._onHidConnect);
    this._hid?.removeEventListener?.('disconnect', this._onHidDisconnect);
    core.delete();
    this._core = CLOSED_CORE;
    this._model?.delete();
    this._model = null;
    this._wasm._free(this._reportBuffer);
    for (const end of pending) end();
    this._state = 'closed';
    this._emit('state', { state: 'closed', simulated: false });
  }
  closed() {
    return this._closed;
  }
  // Starts an operation of the core: resolves with what its callback gives, or, when the
  // core is closed first, as `onClose` says (a value, or REJECT_ON_CLOSE).
  _waitFor(start, onClose = 'closed') {
    return new Promise((resolve, reject) => {
      const end = () => (onClose === REJECT_ON_CLOSE ? reject(new BoxError('closed')) : resolve(onClose));
      this._pending.add(end);
      start((result) => {
        if (!this._pending.delete(end)) return;  // closed meanwhile: ended already
        resolve(result);
      });
    });
  }

  // ---- events ----
  // Listeners run after the core has returned, never inside it.
  _emit(name, detail) {
    queueMicrotask(() => this.dispatchEvent(new CustomEvent(name, { detail })));
  }
  _setState(state) {
    if (this._closed) return;
    this._state = state;
    this._emit('state', { state, simulated: this._core.simulated() });
  }
  state() {
    return this._state;
  }

  // ---- the WebHID glue ----
  _send(bytes) {
    const device = this._device;
    if (!device) return;
    // One report after another, as the endpoint takes them; a failed send means the
    // device has gone (the link's timeout catches anything else).
    this._sending = this._sending.then(() => device.sendReport(0, bytes)).catch(() => {
      if (device === this._device) this._unplugged();
    });
  }
  _input(e) {
    if (e.device !== this._device) return;
    if (e.reportId !== 0) return;  // the box sends only report 0
    const view = e.data;
    const length = Math.min(view.byteLength, 64);
    const heap = this._wasm.HEAPU8;
    heap.set(new Uint8Array(view.buffer, view.byteOffset, length), this._reportBuffer);
    this._core.reportIn(this._reportBuffer, length);
  }
  _unplugged() {
    const device = this._device;
    this._detach();
    this._core.unplug();
    if (device) device.close?.().catch?.(() => {});
  }
  _detach() {
    if (this._device) this._device.removeEventListener?.('inputreport', this._onInput);
    this._device = null;
  }
  _lost(timeout) {
    this._emit('lost', { reason: timeout ? 'timeout' : 'unplugged' });
    this._emit('identity', this.info());
    this._setState('lost');
  }

  // ---- connection ----
  async connectGranted() {
    if (!this._hid) throw new BoxError('no-webhid');
    const devices = (await this._hid.getDevices()).filter(matches);
    if (devices.length === 0) return null;
    return this._openAndConnect(devices[0]);
  }
  async connectChosen() {
    if (!this._hid) throw new BoxError('no-webhid');
    const chosen = await this._hid.requestDevice({ filters: [{ vendorId: VENDOR_ID, productId: PRODUCT_ID }] });
    if (!chosen || chosen.length === 0) return null;
    return this._openAndConnect(chosen[0]);
  }
  // options: swc-emulator's options as its words (e.g. ['--patch', '111']) for the box model.
  async trySimulated(options = []) {
    this._guard();
    if (!this._wasm.SimBox) return this._tryBoxModel(options.map(String));
    await this._closeDevice();
    this._setModel(null, null, null);
    const error = this._core.plugSimulated(options.map(String));
    if (error) throw new BoxError('bad-option', `The box model does not take the option: ${error}`);
    return this._connect();
  }
  // The virtual box tried last, connected again as it is now: after an update it runs what
  // it was given and holds the buttons it held. Null when no virtual box was tried.
  async findSimulatedAgain() {
    this._guard();
    if (this._model) return this._openAndConnect(new ModelDevice(this._model, this._modelReport));
    if (!this._wasm.SimBox) return null;
    await this._closeDevice();
    if (!this._core.replugSimulated()) return null;
    return this._connect();
  }
  async _tryBoxModel(words) {
    const wasm = await this._boxModelWasm();
    this._guard();
    await this._closeDevice();
    this._setModel(null, null, null);
    const box = newSimBox(wasm, words);
    const error = box.optionError();
    if (error) {
      box.delete();
      throw new BoxError('bad-option', `The box model does not take the option: ${error}`);
    }
    this._setModel(box, null, wasm);
    return this._openAndConnect(new ModelDevice(box));
  }
  // The module whose box model a device of the page's own is made of.
  async _boxModelWasm() {
    if (this._wasm.SimBox) return this._wasm;
    try {
      return await loadBoxModel();
    } catch (e) {
      throw new BoxError('load-failed', `The box model could not be loaded: ${e?.message ?? e}`);
    }
  }
  _setModel(box, report, wasm) {
    if (this._model !== box) this._model?.delete();
    this._model = box;
    this._modelReport = report;
    if (wasm) this._modelModule = wasm;
  }
  /**
   * A service report opened as the box it was saved from: connected and read as that box
   * answered. A text that is no report we can use rejects with BoxError 'bad-report' (the
   * reader's words) and changes nothing. info().report says which box and when.
   */
  async openReport(text) {
    this._guard();
    const wasm = await this._boxModelWasm();
    this._guard();
    const box = newSimBox(wasm);
    const opened = box.openReport(String(text));
    if (opened.error) {
      box.delete();
      throw new BoxError('bad-report', opened.error);
    }
    await this._closeDevice();
    const report = { box: opened.box, savedUtc: opened.savedUtc, system: opened.system, toolVersion: opened.toolVersion };
    this._setModel(box, report, wasm);
    return this._openAndConnect(new ModelDevice(box, report));
  }
  async disconnect() {
    this._core.close();
    await this._closeDevice();
    this._core.unplug();
    this._emit('identity', this.info());
    this._setState('idle');
  }
  // Lets the device go; resolves once the browser has closed it.
  async _closeDevice() {
    const device = this._device;
    if (!device) return;
    this._core.expectUnplug();
    this._detach();
    this._core.unplug();
    try {
      await device.close?.();
    } catch {
      // Already closed, or gone: either way it is no longer ours.
    }
  }
  async _openAndConnect(device) {
    this._guard();
    if (this._device === device && this._core.connected()) return this.info();
    await this._closeDevice();
    this._setState('opening');
    if (!device.opened) {
      try {
        await device.open();
      } catch (e) {
        this._setState('idle');
        throw openError(e, this._nav);
      }
    }
    this._device = device;
    device.addEventListener('inputreport', this._onInput);
    this._core.plugDevice(device instanceof ModelDevice);
    return this._connect();
  }
  _connect() {
    this._setState('connecting');
    this._rowsPending = false;
    return this._waitFor((done) => this._core.connect(done), REJECT_ON_CLOSE).then((result) => {
      const info = this.info();
      this._emit('identity', info);
      const ready = result === 'ready';
      this._setState(ready ? 'ready' : 'idle');
      if (this._rowsPending || (ready && info.configRead)) this._emit('rows', this._rowsDetail(info));
      this._rowsPending = false;
      return ready ? info : null;
    });
  }
  _guard() {
    if (this._core.busy()) throw new BoxError('in-progress');
  }
  _ready() {
    this._guard();
    if (!this._core.connected()) throw new BoxError('not-connected');
  }
  _call(start, onClose = 'closed') {
    // Whatever an operation wrote to the backup folder is kept before its result is told.
    return this._waitFor(
      (done) =>
        start((result) => {
          this._storeBackups();
          done(result);
        }),
      onClose,
    );
  }
  // After an operation that changed the state: back to ready while connected.
  _settled() {
    if (!this._closed) this._setState(this._core.connected() ? 'ready' : this._state);
  }

  // ---- backups in the browser's storage ----
  _loadBackups() {
    const fs = this._wasm.FS;
    try {
      fs.mkdirTree(BACKUP_FOLDER);
    } catch {
      return;
    }
    let stored = [];
    try {
      stored = JSON.parse(this._storage?.getItem(BACKUP_STORAGE_KEY) ?? '[]');
    } catch {
      stored = [];  // unreadable: start afresh, the files in it were only copies
    }
    if (!Array.isArray(stored)) return;
    for (const f of stored) {
      // Names only, never paths: nothing from storage lands outside the folder.
      if (typeof f?.name !== 'string' || typeof f?.text !== 'string' || !/^[\w.-]+$/.test(f.name)) continue;
      const path = `${BACKUP_FOLDER}/${f.name}`;
      fs.writeFile(path, f.text);
      if (Number.isFinite(f.written)) fs.utime(path, f.written, f.written);
    }
  }
  _storeBackups() {
    if (!this._storage) return;
    try {
      this._storage.setItem(BACKUP_STORAGE_KEY, JSON.stringify(this.backups()));
    } catch (e) {
      this._emit('message', {
        text: `The backups could not be kept in the browser's storage: ${e?.message ?? e}`,
        kind: 'warning',
      });
    }
  }
  // The backups and kept configurations, oldest first: { name, text, written (ms) }.
  backups() {
    const fs = this._wasm.FS;
    let names = [];
    try {
      names = fs.readdir(BACKUP_FOLDER).filter((n) => n.endsWith('.swc.json'));
    } catch {
      return [];
    }
    return names
      .map((name) => {
        const path = `${BACKUP_FOLDER}/${name}`;
        return { name, text: fs.readFile(path, { encoding: 'utf8' }), written: fs.stat(path).mtime.getTime() };
      })
      .sort((a, b) => a.written - b.written || (a.name < b.name ? -1 : 1));
  }
  info() {
    const info = this._core.info();
    info.report = this._device instanceof ModelDevice ? this._device.report : null;
    return info;
  }

  // ---- rows ----
  async read() {
    this._ready();
    return this._call((done) => this._core.read(done), REJECT_ON_CLOSE);
  }
  rows() {
    return this._core.rows();
  }
  headunit() {
    return this._core.headunit();
  }
  // What stops "Save to interface" now: 'none', 'notusable', 'notconfigurable', 'busy' or 'noheadunit'.
  saveBlocked() {
    return this._core.saveBlocked();
  }
  // Rows or a head unit chosen and not saved: a read, a file, an update or another head
  // unit would drop them, so a page asks first.
  unsaved() {
    return this._core.unsaved();
  }
  // "1 reading", "2 readings": a count as every front end words it.
  countText(count, one, many) {
    return this._wasm.WebCore.countText(Number(count), String(one), String(many));
  }
  headunits() {
    return this._core.headunits();
  }
  // The head unit at its index in headunits(), as the window's list chooses it: the rows are
  // laid out again for its features. Returns why it cannot be done, '' when done.
  selectHeadunit(index) {
    return this._core.selectHeadunit(index);
  }
  // The window's DIP switch picture for a vehicle id, as drawing steps.
  dipPicture(vehicleId) {
    return this._wasm.WebCore.dipPicture(vehicleId);
  }
  setRow(index, press, position) {
    return this._core.setRow(index, press, position);
  }
  resetRows() {
    this._core.resetRows();
  }
  async save() {
    this._ready();
    this._setState('busy');
    const result = await this._call((done) => this._core.save(done));
    this._settled();
    return result;
  }
  _rowsDetail(info = this.info()) {
    return { rows: this.rows(), headunit: this.headunit(), vehicleId: info.vehicleId, vehicleName: info.vehicleName };
  }

  // ---- files ----
  // What the core takes: { configFileBytes }.
  limits() {
    return this._wasm.WebCore.limits();
  }
  // The questions before rows not saved are dropped, in the window's words:
  // { reload, headunit, load, update, disconnect }.
  unsavedQuestions() {
    return this._wasm.WebCore.unsavedQuestions();
  }
  fileOfBox() {
    const file = this._core.fileOfBox();
    if (file.error) throw new BoxError('not-read', file.error);
    return { name: file.name, text: file.text };
  }
  checkFile(text) {
    return this._core.checkFile(text);
  }
  // consents: the `kind` of each of the check's consents the user said Yes to; a consent
  // the plan needs and was not given ends as 'needsconsent' with nothing sent.
  async applyFile(text, consents = []) {
    this._ready();
    this._setState('busy');
    const result = await this._call((done) => this._core.applyFile(text, consents, done));
    this._settled();
    return result;
  }

  // ---- update ----
  // consents: what the update needs the user's Yes for ({ kind, question }), asked in order
  // before anything is sent.
  checkUpdate(bytes) {
    const { error, consents } = this._core.checkUpdate(new Uint8Array(bytes));
    return { ok: error === '', error, consents };
  }
  // consents: the `kind` of each of the check's consents the user said Yes to; one the
  // update needs and was not given ends as 'needsconsent' with nothing sent.
  async update(bytes, consents = []) {
    this._ready();
    this._setState('busy');
    const data = new Uint8Array(bytes);
    const result = await this._call((done) =>
      this._core.update(
        data,
        consents.map(String),
        (total, position) =>
          this._emit('progress', { total, position, percent: total ? Math.floor((position * 100) / total) : 0 }),
        done,
      ),
    );
    if (this._closed) return { result };
    // The box restarts after an update: it is found again as a new box.
    await this._closeDevice();
    this._emit('identity', this.info());
    this._setState('idle');
    return { result };
  }
  // The user said Yes to the 'restoreoffer' event's question.
  async restoreKept() {
    this._ready();
    this._setState('busy');
    const result = await this._call((done) => this._core.restoreKept(done));
    this._settled();
    return result;
  }
  // The user said No: the kept buttons become an ordinary backup and are not offered again.
  declineKept() {
    this._core.declineKept();
    this._storeBackups();
  }

  // ---- service ----
  startDiagnostics() {
    this._ready();
    return this._core.startDiagnostics((readings) => this._emit('diagnostics', readings));
  }
  stopDiagnostics() {
    this._core.stopDiagnostics();
  }
  // Polls the bus: a `j1850` event for every frame that comes. The monitor keeps the frames,
  // the static table and the filter; a `j1850change` event says what of them to draw again,
  // and a page fetches only the rows it shows.
  startJ1850() {
    this._ready();
    return this._core.startJ1850(
      { changed: (what, value) => this._j1850Changed(what, value) },
      (frame) => this._emit('j1850', { frames: [frame] }),
    );
  }
  stopJ1850() {
    this._core.stopJ1850();
  }
  // One event for all that one tick of the monitor asked to redraw.
  _j1850Changed(what, value) {
    let c = this._j1850Pending;
    if (!c) {
      c = this._j1850Pending = { list: false, staticAll: false, staticRows: [] };
      queueMicrotask(() => {
        this._j1850Pending = null;
        this.dispatchEvent(new CustomEvent('j1850change', { detail: c }));
      });
    }
    if (what === 'staticRow') c.staticRows.push(value);
    else if (what === 'staticCount' || what === 'redrawStatic') c.staticAll = true;
    else c.list = true;
  }
  // { count, first, filterOn, filterKey, staticCount }: row i of the shown list is frame
  // number first + i, so a view holds on to its frames while a full log moves on.
  j1850State() {
    return this._core.j1850State();
  }
  // The cells of rows first .. first + count - 1 of the shown list (the filtered one while
  // the filter is on), in the order of j1850Columns().
  j1850Rows(first, count) {
    return this._core.j1850Rows(first, count);
  }
  // Static rows: [{ cells, colour }], colour the CSS colour of the row's text (red fading to white).
  j1850Static(first = 0, count = 256) {
    return this._core.j1850Static(first, count);
  }
  // The shown rows as the window's "Save List" writes them, each line ended by "\n".
  j1850Text(first = 0, count = 0x7fffffff) {
    return this._core.j1850Text(first, Math.min(count, 0x7fffffff));
  }
  // A double click on static row `row`: filters the list to its message, or shows all again.
  j1850Filter(row) {
    this._core.j1850Filter(row);
  }
  j1850ClearList() {
    this._core.j1850ClearList();
  }
  j1850ClearStatic() {
    this._core.j1850ClearStatic();
  }
  // The titles of the window's J1850 list: a frame's cells, in this order.
  j1850Columns() {
    return this._wasm.WebCore.j1850Columns();
  }
  // ---- the recording of the readings: kept while diagnostics run, until cleared ----
  // The CSV as swcctl diag --watch --csv and the window write it.
  recordingCsv() {
    return this._core.recordingCsv();
  }
  // The name the recording is offered under: readings-<first reading, UTC, to the second>.csv.
  recordingFileName() {
    return this._core.recordingFileName();
  }
  recordingSize() {
    return this._core.recordingSize();
  }
  clearRecording() {
    this._core.clearRecording();
  }
  // The numeric columns of the CSV: the series the plots can ask for.
  recordingColumns() {
    return this._wasm.WebCore.recordingColumns();
  }
  // One column's readings from fromMs to toMs (ms since the recording started).
  recordingPoints(column, fromMs, toMs) {
    return this._core.recordingPoints(column, fromMs, toMs);
  }
  recordingNearest(ms) {
    return this._core.recordingNearest(ms);
  }
  recordingMarkers(fromMs, toMs) {
    return this._core.recordingMarkers(fromMs, toMs);
  }
  // The plots every front end draws of the recording: titles, units, series and colours.
  plotLayout() {
    return this._wasm.WebCore.plotLayout();
  }
  // The CSV of readings recorded elsewhere: [{ payload, ms, wallMs }].
  csvOfReadings(readings) {
    return this._wasm.WebCore.csvOfReadings(readings);
  }
  serviceButtons() {
    return this._core.serviceButtons();
  }
  // Resolves once the box has answered (or gone): text is the reply the window shows in a
  // message box ('' when it shows none); ok is false when nothing was sent.
  async service(tag) {
    this._ready();
    return this._waitFor((done) => this._core.service(tag, done), REJECT_ON_CLOSE);
  }
  debugMode() {
    return this._core.debugMode();
  }
  // The command line's debug arguments for the running core: code, mask and option bits
  // are checked against `expected` as at the start. Whether debug mode is on.
  unlock(code, mask, options, expected) {
    return this._core.unlock(String(code), mask | 0, options | 0, String(expected));
  }
  // The version field's code: the window's debug option bits.
  // A number as the command line writes it (decimal, 0x.., $..); null for anything else.
  parseNumber(text) {
    return this._wasm.WebCore.parseNumber(String(text));
  }
  // The option bits the version field's code turns on, checked with the site's keys; -1 when none.
  versionCodeOptions(typed, keys) {
    return this._wasm.WebCore.versionCodeOptions(String(typed), keys[0] | 0, keys[1] | 0, keys[2] | 0);
  }
  applyDebugOptions(options) {
    this._core.applyDebugOptions(options | 0);
  }
  // The option bits by name: { diagsSheet, j1850, debugMode, newSwc, miscDiags, storedData }.
  debugOptions() {
    return this._wasm.WebCore.debugOptions();
  }
  // The window's pages as the session shows them: { swc, diags, j1850, miscDiags, storedData }.
  sheets() {
    return this._core.sheets();
  }
  // The stored data counted afresh from the data flash as last read or written; the counts
  // in info() are these afterwards.
  countStoredData() {
    this._core.countStoredData();
    return this.info();
  }

  // ---- the service report ----
  // What a report holds, in the sentence a page shows before it writes one.
  reportContents() {
    return this._wasm.WebCore.reportContents();
  }
  // The largest report the reader takes, in bytes: a page reads no more of a file than this and one.
  reportLimit() {
    return this._wasm.WebCore.reportLimit();
  }
  /**
   * The report of the box as read, with the recording and the J1850 capture when there are
   * any: { name, text }. Nothing is asked of the box. log: the lines shown to the user,
   * oldest first; system: the browser, browserSystem() unless given.
   */
  serviceReport({ log = [], system = browserSystem(this._nav) } = {}) {
    if (!this._core.connected()) throw new BoxError('not-connected');
    return this._core.serviceReport(String(system), log.map(String), Date.now());
  }

  // ---- the virtual interface (tests, demonstrations) ----
  // A box model of its own, to put behind a fake HIDDevice (see tests/wasm/fake-hid.mjs).
  // A core built without the model has them once its virtual interface has been tried.
  newSimBox() {
    return newSimBox(this._modelWasm());
  }
  // An update file for the box model: size bytes of code, version major.minor; info, its
  // application information, starts with the product code it is made for.
  simUpdateFile(size, major = 2, minor = 0, info = 'RVT339 updated') {
    return this._modelWasm().SimBox.updateFile(size, major, minor, String(info));
  }
  _modelWasm() {
    if (this._wasm.SimBox) return this._wasm;
    if (this._modelModule) return this._modelModule;
    throw new BoxError('no-box-model', 'This core has no box model loaded: try the virtual interface first.');
  }
  get simulation() {
    const model = this._device instanceof ModelDevice ? this._device.box : null;
    if (model || !this._wasm.SimBox) {
      return {
        // As a device pulled out: the browser tells of it at once.
        unplug: () => {
          if (!model) return;
          model.unplug();
          this._unplugged();
        },
        dataFlash: () => (model ? model.dataFlash() : []),
        dropNextReply: () => model?.dropNextReply(),
      };
    }
    const core = this._core;
    return {
      unplug: () => core.simUnplug(),
      dataFlash: () => core.simDataFlash(),
      dropNextReply: () => core.simDropNextReply(),
    };
  }
}
