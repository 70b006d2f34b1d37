// The floor of connecting and reading, as bench_swc_read counts it (bench/ReadFloor.h),
// for the benchmarks of the core in Node and of the page in the browser.
const READ_CONFIG = 0x0b;
const SUB_NVM = 1;
const SUB_VEH = 2;

/**
 * The requests among the output reports (64 data bytes each, in order): the first report
 * of each frame starts with 0x55, and its length says how many reports the frame takes.
 * @param {ArrayLike<number>[]} reports
 */
export function requestsOf(reports) {
  const frames = [];
  let left = 0;
  for (const r of reports) {
    if (left === 0 && r[0] === 0x55) {
      frames.push(r);
      left = Math.ceil((((r[3] << 8) | r[4]) + 6) / 64);
    }
    left = Math.max(0, left - 1);
  }
  return frames;
}

/** Round trips by the read's kinds. @param {ArrayLike<number>[]} frames */
export function countTrips(frames) {
  const t = { connect: 0, image: 0, table: 0, adc: 0 };
  for (const f of frames) {
    if (f[1] !== READ_CONFIG || ((f[3] << 8) | f[4]) === 0) t.connect += 1;
    else if (f[5] === SUB_NVM) t.image += 1;
    else if (f[5] === SUB_VEH) t.table += 1;
    else t.adc += 1;
  }
  return t;
}

// Every round trip 2 ms (one report out, one back) plus the read timer's waits: the first
// request on the first 100 ms tick, the first vehicle-table request on the tick after its header.
export function readFloorMs(t) {
  const headerIn = 100 + 2 * (t.image + 1);
  const nextTick = 100 * (Math.floor(headerIn / 100) + 1);
  return 2 * t.connect + nextTick + 2 * (t.table - 1 + t.adc);
}
