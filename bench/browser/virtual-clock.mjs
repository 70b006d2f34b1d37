// A virtual clock for a page: Date, setTimeout and clearTimeout replaced from the moment it
// is installed, so that minutes of readings pass in seconds. Timers set before it stay on
// the real clock; performance.now and requestAnimationFrame stay real, to time the drawing.
// Runs in the page (page.evaluate(installVirtualClock)).
export function installVirtualClock() {
  const w = /** @type {any} */ (window);
  const RealDate = Date;
  const realClear = clearTimeout;
  let now = RealDate.now();
  /** @type {Map<number, { at: number, fn: Function, args: unknown[] }>} */
  const timers = new Map();
  // Far from the browser's own ids, so clearTimeout knows whose timer it is given.
  let nextId = 1e9;
  class VirtualDate extends RealDate {
    constructor(...args) {
      if (args.length === 0) super(now);
      else super(...args);
    }
    static now() {
      return now;
    }
  }
  w.Date = VirtualDate;
  w.setTimeout = (fn, ms = 0, ...args) => {
    const id = nextId++;
    timers.set(id, { at: now + Math.max(0, Number(ms) || 0), fn, args });
    return id;
  };
  w.clearTimeout = (id) => {
    if (!timers.delete(id)) realClear(id);
  };
  // A task of its own after the microtasks the timer queued, without setTimeout's clamping.
  const channel = new MessageChannel();
  const nextTask = () => new Promise((ok) => {
    channel.port1.onmessage = () => ok(undefined);
    channel.port2.postMessage(0);
  });
  w.__virtualClock = {
    /** Runs every timer due within ms, in the order of their times, then stands at now + ms. */
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        let due = null;
        for (const [id, t] of timers) if (t.at <= end && (!due || t.at < due[1].at)) due = [id, t];
        if (!due) break;
        timers.delete(due[0]);
        now = Math.max(now, due[1].at);
        due[1].fn(...due[1].args);
        await nextTask();
      }
      now = end;
      await nextTask();
    },
  };
}
