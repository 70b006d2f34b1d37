// The DIP switch picture as SVG: the same geometry and colours as the window's drawing, so
// the installer compares it with the switch on the box. Switch 1 is the vehicle id's
// most significant bit; a set bit puts the lever down.

const NS = 'http://www.w3.org/2000/svg';
const W = 270;
const H = 105;

/**
 * @param {SVGSVGElement} svg
 * @param {number} x @param {number} y @param {number} w @param {number} h
 * @param {string} fill
 */
function rect(svg, x, y, w, h, fill) {
  const r = document.createElementNS(NS, 'rect');
  r.setAttribute('x', String(x));
  r.setAttribute('y', String(y));
  r.setAttribute('width', String(w));
  r.setAttribute('height', String(h));
  r.setAttribute('fill', fill);
  svg.append(r);
}

/**
 * @param {SVGSVGElement} svg
 * @param {number | null} vehicleId null draws every switch up, for no vehicle
 */
export function drawDip(svg, vehicleId) {
  svg.replaceChildren();
  const id = vehicleId ?? 0;
  rect(svg, 0, 0, W, H, 'rgb(1,0,0)');
  rect(svg, 4, 4, W - 8, H - 8, 'rgb(127,127,127)');
  const down = [];
  for (let k = 0; k < 8; ++k) {
    const x = 36 + 30 * k;
    rect(svg, x - 16, 16, 20, H - 40, 'rgb(255,255,255)');
    rect(svg, x - 14, 18, 16, H - 44, 'rgb(0,0,0)');
    const set = (id & (0x80 >> k)) !== 0;
    if (set) rect(svg, x - 12, H - 55, 12, 27, 'rgb(255,255,255)');
    else rect(svg, x - 12, 20, 12, H - 75, 'rgb(255,255,255)');
    if (set) down.push(k + 1);
    const t = document.createElementNS(NS, 'text');
    t.setAttribute('x', String(x - 10));
    t.setAttribute('y', String(H - 10));
    t.setAttribute('fill', 'rgb(234,234,234)');
    t.setAttribute('font-size', '16');
    t.setAttribute('font-family', 'sans-serif');
    t.textContent = String(k + 1);
    svg.append(t);
  }
  const caption = svg.ownerDocument.getElementById('dip-caption');
  if (caption) {
    caption.textContent = vehicleId === null
      ? 'DIP switch'
      : `DIP switch for vehicle ${vehicleId}: ${down.length ? `switches ${down.join(', ')} down` : 'all switches up'}`;
  }
}
