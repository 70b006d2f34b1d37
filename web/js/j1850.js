// One J1850 frame as the bus monitor shows it and as its saved text file holds it.

/** @param {number} b */
const hex = (b) => (b & 0xff).toString(16).toUpperCase().padStart(2, '0');

/**
 * @param {import('./core-api').J1850Frame} f
 * @returns {{ bytes: string, crc: string, ifr: string, time: string, text: string }}
 */
export function j1850Line(f) {
  const n = f.bytes.length;
  const data = f.bytes.slice(0, n > 1 ? n - 1 : n).map(hex).join(' ');
  const crc = f.crcFlag && n ? hex(f.bytes[n - 1]) : '-';
  const ifr = f.ifrFlag ? 'Y' : '-';
  const time = `${Math.floor(f.time / 1000)}.${String(f.time % 1000).padStart(3, '0')}`;
  const text = `${data.padEnd(32, ' ')}${f.crcFlag && n ? ` ${crc}` : ' - '}${f.ifrFlag ? ' Y ' : ' - '}${time}`;
  return { bytes: data, crc, ifr, time, text };
}
