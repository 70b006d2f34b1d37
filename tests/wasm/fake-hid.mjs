// A scripted fake of WebHID (navigator.hid and one HIDDevice) in front of a box model
// (SwcCore.newSimBox()): the glue's real code sends and receives its reports. Timing as a
// full-speed interrupt endpoint: one report per millisecond each way, on setTimeout, so
// mocked timers drive it. The script bends what the device does:
//   dropReplies: true         no input report is ever delivered
//   reportId: n               input reports carry report id n
//   reportBytes: n            input reports carry only their first n bytes
//   unsolicited: Uint8Array   delivered before the first reply
//   onSend(device, count)     called before each output report is taken
//   openError: Error          open() rejects with it
export class FakeHidDevice extends EventTarget {
  constructor(box, script = {}) {
    super();
    this.vendorId = 0x0403;
    this.productId = 0x929c;
    this.productName = 'SWC interface (fake)';
    this.opened = false;
    this.plugged = true;
    this.box = box;
    this.script = script;
    this.reportMs = script.reportMs ?? 1;
    this.sent = 0;
    this.delivered = 0;
    this._inFree = 0;  // virtual time the inbound pipe is free again, as a count of deliveries
    this._queue = [];
    this._pumping = false;
    this._unsolicitedDone = false;
  }

  async open() {
    if (this.script.openError) throw this.script.openError;
    this.opened = true;
  }
  async close() {
    this.opened = false;
  }

  async sendReport(reportId, data) {
    if (!this.plugged || !this.opened) throw new DOMException('Failed to write the report.', 'NotAllowedError');
    this.sent += 1;
    this.script.onSend?.(this, this.sent);
    if (!this.plugged) throw new DOMException('Failed to write the report.', 'NotAllowedError');
    if (reportId !== 0) throw new TypeError('the box takes report 0 only');
    await new Promise((r) => setTimeout(r, this.reportMs));
    if (!this.plugged) throw new DOMException('Failed to write the report.', 'NotAllowedError');
    this.box.write(data);
    if (!this._unsolicitedDone && this.script.unsolicited) {
      this._unsolicitedDone = true;
      this._queue.push(this.script.unsolicited);
    }
    for (let r = this.box.read(); r; r = this.box.read()) this._queue.push(r);
    this._pump();
  }

  _pump() {
    if (this._pumping || this._queue.length === 0) return;
    this._pumping = true;
    setTimeout(() => {
      this._pumping = false;
      const data = this._queue.shift();
      if (this.plugged && this.opened && !this.script.dropReplies) this._deliver(data);
      this._pump();
    }, this.reportMs);
  }

  _deliver(bytes) {
    const n = this.script.reportBytes ?? 64;
    const copy = new Uint8Array(bytes.slice(0, n));
    const e = new Event('inputreport');
    e.device = this;
    e.reportId = this.script.reportId ?? 0;
    e.data = new DataView(copy.buffer);
    this.delivered += 1;
    this.dispatchEvent(e);
  }
}

export class FakeHid extends EventTarget {
  constructor(devices = [], { granted = true, choose = true } = {}) {
    super();
    this.devices = devices;
    this.granted = granted;
    this.choose = choose;
  }
  async getDevices() {
    return this.granted ? this.devices.filter((d) => d.plugged) : [];
  }
  async requestDevice({ filters }) {
    if (!this.choose) return [];
    const wanted = (d) => filters.some((f) => f.vendorId === d.vendorId && f.productId === d.productId);
    const found = this.devices.filter((d) => d.plugged && wanted(d));
    if (found.length) this.granted = true;
    return found.slice(0, 1);
  }
  unplug(device) {
    device.plugged = false;
    device.opened = false;
    const e = new Event('disconnect');
    e.device = device;
    this.dispatchEvent(e);
  }
  plug(device) {
    device.plugged = true;
    const e = new Event('connect');
    e.device = device;
    this.dispatchEvent(e);
  }
}
