// The J1850 monitor's saved line, as the window and swcctl write it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { j1850Line } from '../../web/js/j1850.js';

test('saved J1850 lines', () => {
  const cases = [
    [{ bytes: [0x61, 0x1a, 0x05, 0xc3], crcFlag: 1, ifrFlag: 0, time: 12345 }, `61 1A 05${' '.repeat(24)} C3 - 12.345`],
    [{ bytes: [0x48], crcFlag: 1, ifrFlag: 1, time: 5 }, `48${' '.repeat(30)} 48 Y 0.005`],
    [{ bytes: [], crcFlag: 1, ifrFlag: 0, time: 1000 }, `${' '.repeat(32)} -  - 1.000`],
    [{ bytes: [0x10, 0x20, 0x30], crcFlag: 0, ifrFlag: 0, time: 0 }, `10 20${' '.repeat(27)} -  - 0.000`],
  ];
  for (const [frame, line] of cases) assert.equal(j1850Line(frame).text, line, JSON.stringify(frame));
});
