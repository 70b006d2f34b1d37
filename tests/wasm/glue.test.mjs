// The WebHID glue against a scripted fake device in front of the box model, on virtual
// time (mocked timers): every way a device can misbehave ends cleanly, sending nothing
// more than the link's bounded requests.
import { mock, afterEach } from 'node:test';
import { test } from '../support/limited-test.mjs';
import assert from 'node:assert/strict';
import { loadCore, recorder, run, settle, closeCores } from './support.mjs';
import { FakeHid, FakeHidDevice } from './fake-hid.mjs';

// Each test closes the cores it made: nothing of them runs on.
afterEach(closeCores);

const linux = { userAgent: 'Mozilla/5.0 (X11; Linux x86_64) Chrome/120', platform: 'Linux x86_64' };
const mac = { userAgent: 'Mozilla/5.0 (Macintosh) Chrome/120', platform: 'MacIntel' };
// OperationResult, flag 1: a frame the box sends without being asked.
const unsolicitedResult = new Uint8Array(64);
unsolicitedResult.set([0xaa, 0x0c, 0xf3, 0x00, 0x01, 0x01, 0x0e]);

const cases = [
  { name: 'normal replies', script: {}, ready: true },
  { name: 'no reply: the link times out', script: { dropReplies: true }, ready: false, message: /not appear compatible/ },
  {
    name: 'disconnect in the middle of a request',
    script: { onSend: (d, n) => n === 3 && d.hid.unplug(d) },
    ready: false,
    maxSent: 3,
  },
  { name: 'an unsolicited report first', script: { unsolicited: unsolicitedResult }, ready: true },
  { name: 'short reports are padded, the frames fail their checks', script: { reportBytes: 8 }, ready: false },
  { name: 'the wrong report id is ignored', script: { reportId: 1 }, ready: false },
  // The box model's report buffer is a view of its memory: it must survive the memory growing.
  { name: "the box model's memory grows after its buffer was taken", script: {}, grow: true, ready: true },
];

for (const c of cases) {
  test(`glue: ${c.name}`, async () => {
    const { core } = await loadCore({ hid: null });
    const box = core.newSimBox();
    if (c.grow) core.simUpdateFile(32 << 20);
    const device = new FakeHidDevice(box, c.script);
    const hid = new FakeHid([device]);
    device.hid = hid;
    const { core: glued } = await loadCore({ hid, navigator: linux });
    const seen = recorder(glued, ['message', 'state', 'identity']);
    const order = [];
    for (const n of ['identity', 'rows']) glued.addEventListener(n, () => order.push(n));
    mock.timers.enable({ apis: ['setTimeout'] });
    try {
      const info = await run(glued.connectGranted());
      if (c.ready) {
        assert.equal(info.mode, 'configurable');
        assert.ok(info.configRead);
        assert.ok(glued.rows().length > 0);
        assert.equal(seen.state.at(-1).state, 'ready');
        // The page draws the table once a connect, with the box it belongs to already known.
        assert.deepEqual(order, ['identity', 'rows']);
      } else {
        assert.equal(info, null);
        assert.notEqual(glued.state(), 'ready');
        // Nothing more goes out once the link has given up.
        const sent = device.sent;
        for (let t = 0; t < 5000; t += 100) {
          mock.timers.tick(100);
          await settle();
        }
        assert.equal(device.sent, sent);
        if (c.maxSent) assert.ok(device.sent <= c.maxSent, `sent ${device.sent}`);
        if (c.message) assert.ok(seen.message.some((m) => c.message.test(m.text)), JSON.stringify(seen.message));
      }
    } finally {
      mock.timers.reset();
    }
  });
}

test('glue: errors the user meets, with nothing sent', async (t) => {
  const { api, core } = await loadCore({ hid: null });
  const refused = () => Object.assign(new Error('Failed to open the device.'), { name: 'NotAllowedError' });
  const rows = [
    { name: 'not allowed on Linux: the udev rule', nav: linux, openError: refused(), code: 'not-allowed', text: /udevadm control --reload/ },
    { name: 'held by another program', nav: mac, openError: refused(), code: 'busy', text: /desktop tool or swcctl/ },
    { name: 'already open elsewhere', nav: linux, openError: Object.assign(new Error('x'), { name: 'InvalidStateError' }), code: 'busy', text: /another program/ },
  ];
  for (const r of rows) {
    await t.test(r.name, async () => {
      const device = new FakeHidDevice(core.newSimBox(), { openError: r.openError });
      const { core: glued } = await loadCore({ hid: new FakeHid([device]), navigator: r.nav });
      await assert.rejects(glued.connectChosen(), (e) => e instanceof api.BoxError && e.code === r.code && r.text.test(e.message));
      assert.equal(device.sent, 0);
    });
  }
  await t.test('no WebHID: which browsers work and the alternatives', async () => {
    const status = api.webHidStatus({ userAgent: 'Firefox' });
    assert.equal(status.available, false);
    assert.match(status.message, /Chrome or Edge/);
    assert.match(status.message, /desktop tool or swcctl/);
    assert.ok(api.webHidStatus({ hid: { requestDevice() {} } }).available);
    const { core: bare } = await loadCore({ hid: null, navigator: {} });
    await assert.rejects(bare.connectChosen(), (e) => e.code === 'no-webhid');
  });
});

test('glue: unplugged while ready, found again when plugged in', async () => {
  const { core } = await loadCore({ hid: null });
  const device = new FakeHidDevice(core.newSimBox());
  const hid = new FakeHid([device]);
  const { core: glued } = await loadCore({ hid, navigator: linux });
  const seen = recorder(glued, ['lost', 'identity', 'state']);
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    assert.ok(await run(glued.connectGranted()));
    hid.unplug(device);
    await run(settle());
    assert.deepEqual(seen.lost, [{ reason: 'unplugged' }]);
    assert.equal(seen.identity.at(-1).mode, 'none');
    device.box.replug();
    hid.plug(device);
    const ready = new Promise((resolve) =>
      glued.addEventListener('state', (e) => e.detail.state === 'ready' && resolve(glued.info())),
    );
    const info = await run(ready);
    assert.equal(info.mode, 'configurable');
    assert.ok(info.configRead);
  } finally {
    mock.timers.reset();
  }
});
