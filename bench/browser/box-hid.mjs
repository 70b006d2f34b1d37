// A fake navigator.hid for the page's benchmark, put in before the page loads: its one
// device is the box model of a second instance of the core's own module, in the page, so
// no report leaves the page's thread. Timing as a full-speed interrupt endpoint: one report
// per millisecond each way, paced on performance.now(). A MessageChannel pump runs every
// step, so no timer is ever nested and none is held back to 4 ms; between steps a timer
// sleeps whole milliseconds and the pump waits out the rest.
//
// window.__swcBox: load() (the box model; requestDevice waits for it too), replay(reports)
// (the reports sent one after another, each once the reply to the one before is in, with no
// page in between: the rig's own time), reports (every output report the box took), and where the time went: firstOutAt (the first output
// report), lateMs (input reports delivered after their due time, summed), replyMs (from
// each input report's delivery to the page's next output report), lastInAt (the last
// delivery), boxMs (in the box model, summed).
export function installBoxHid(cfg) {
  const reportMs = cfg.reportMs;
  const now = () => performance.now();
  const stats = {
    reports: /** @type {number[][]} */ ([]), firstOutAt: 0, lateMs: 0, replyMs: /** @type {number[]} */ ([]), boxMs: 0, lastInAt: 0,
    load, replay,
  };
  let deliveredAt = 0;
  /** @type {any} */ (window).__swcBox = stats;
  let box = null;
  let loading = null;
  function load() {
    loading ??= (async () => {
      const [{ default: createSwcWasm }, { newSimBox }] = await Promise.all([
        import(new URL('core/swc-wasm.js', cfg.site).href),
        import(new URL('core/swc-core.js', cfg.site).href),
      ]);
      box = newSimBox(await createSwcWasm());
    })();
    return loading;
  }

  // Reports on their way: out to the box, and in from it, each at its due time.
  const out = [];
  const inbound = [];
  let outFree = 0;
  let inFree = 0;
  const channel = new MessageChannel();
  let posted = false;
  let timer = 0;
  channel.port1.onmessage = () => {
    posted = false;
    pump();
  };
  const kick = () => {
    if (!posted) {
      posted = true;
      channel.port2.postMessage(0);
    }
  };
  // One report a task, as the browser delivers them.
  function pump() {
    clearTimeout(timer);
    const o = out[0];
    const i = inbound[0];
    const next = Math.min(o?.at ?? Infinity, i?.at ?? Infinity);
    if (next === Infinity) return;
    const t = now();
    if (next > t) {
      // Asleep for whole milliseconds, so the thread is not busy under load; awake for the rest.
      const wait = next - t;
      if (wait >= 1) timer = setTimeout(kick, Math.floor(wait));
      else kick();
      return;
    }
    if (o && o.at === next) {
      out.shift();
      const t0 = now();
      box.write(o.bytes);
      for (let r = box.read(); r; r = box.read()) {
        inFree = Math.max(o.at, inFree) + reportMs;
        inbound.push({ at: inFree, bytes: r });
      }
      stats.boxMs += now() - t0;
      o.done();
    } else {
      inbound.shift();
      stats.lateMs += t - next;
      deliveredAt = t;
      stats.lastInAt = t;
      if (device.opened) {
        const e = new Event('inputreport');
        Object.assign(e, { device, reportId: 0, data: new DataView(i.bytes.buffer) });
        device.dispatchEvent(e);
      }
    }
    kick();
  }

  class BoxHidDevice extends EventTarget {
    vendorId = 0x0403;
    productId = 0x929c;
    productName = 'SWC interface';
    opened = false;
    collections = [{ usagePage: 0xff00, usage: 1, inputReports: [{ reportId: 0 }], outputReports: [{ reportId: 0 }], featureReports: [], children: [] }];
    async open() {
      if (this.opened) throw new DOMException('The device is already open.', 'InvalidStateError');
      await load();
      this.opened = true;
    }
    async close() {
      this.opened = false;
    }
    async forget() {
      this.opened = false;
    }
    // Resolves once the report is on the box's side, as WebHID's does.
    sendReport(reportId, data) {
      if (!this.opened) return Promise.reject(new DOMException('The device must be opened first.', 'InvalidStateError'));
      const bytes = new Uint8Array(64);
      bytes.set(data instanceof ArrayBuffer ? new Uint8Array(data) : new Uint8Array(data.buffer, data.byteOffset, Math.min(data.byteLength, 64)));
      stats.reports.push(Array.from(bytes));
      stats.firstOutAt ||= now();
      if (deliveredAt) stats.replyMs.push(now() - deliveredAt);
      deliveredAt = 0;
      outFree = Math.max(now(), outFree) + reportMs;
      return new Promise((done) => {
        out.push({ at: outFree, bytes, done });
        kick();
      });
    }
  }
  const device = new BoxHidDevice();
  let granted = false;
  class BoxHid extends EventTarget {
    async getDevices() {
      return granted ? [device] : [];
    }
    async requestDevice() {
      await load();
      granted = true;
      return [device];
    }
  }
  const hid = new BoxHid();

  /** @param {number[][]} reports */
  async function replay(reports) {
    await hid.requestDevice();
    await device.open();
    // Replies are counted, not awaited one by one: a reply that comes after its request
    // was given up on must not stand for the next request's.
    let received = 0;
    let replied = () => {};
    device.addEventListener('inputreport', () => {
      received += 1;
      replied();
    });
    const t0 = now();
    for (const [k, r] of reports.entries()) {
      let giveUp = 0;
      const reply = new Promise((ok) => {
        replied = () => received > k && ok(undefined);
        // A request that gets no reply goes on after 100 ms rather than stopping the replay.
        giveUp = setTimeout(ok, 100);
      });
      await device.sendReport(0, Uint8Array.from(r));
      await reply;
      clearTimeout(giveUp);
    }
    return now() - t0;
  }
  Object.defineProperty(Navigator.prototype, 'hid', { get: () => hid, configurable: true });
}
