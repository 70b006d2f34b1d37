// The DIP switch picture as SVG from the core's drawing steps (the window paints the same
// steps), so the installer compares it with the switch on the box.

const NS = 'http://www.w3.org/2000/svg';
// The share of a text cell above the baseline; the cell's height includes its leading.
const ASCENT = 0.8;

/**
 * @param {SVGSVGElement} svg
 * @param {import('./core-api').DipStep[]} steps the core's dipPicture()
 * @param {number | null} vehicleId for the caption; null: no vehicle known
 */
export function drawDip(svg, steps, vehicleId) {
  svg.replaceChildren();
  for (const s of steps) {
    if (s.kind === 'rect') {
      const r = document.createElementNS(NS, 'rect');
      r.setAttribute('x', String(s.left));
      r.setAttribute('y', String(s.top));
      r.setAttribute('width', String(s.right - s.left));
      r.setAttribute('height', String(s.bottom - s.top));
      r.setAttribute('fill', s.colour);
      svg.append(r);
    } else {
      const height = s.fontHeight ?? 16;
      const t = document.createElementNS(NS, 'text');
      t.setAttribute('x', String(s.left));
      t.setAttribute('y', String(s.top + Math.round(height * ASCENT)));
      t.setAttribute('fill', s.colour);
      t.setAttribute('font-size', String(Math.round(height * ASCENT)));
      t.setAttribute('font-family', `${s.fontName ?? ''}, sans-serif`);
      t.textContent = s.text ?? '';
      svg.append(t);
    }
  }
  const caption = svg.ownerDocument.getElementById('dip-caption');
  if (!caption) return;
  if (vehicleId === null) {
    caption.textContent = 'DIP switch';
    return;
  }
  // Switch 1 is the id's most significant bit; a set bit puts the lever down.
  const down = [];
  for (let k = 0; k < 8; ++k) if (vehicleId & (0x80 >> k)) down.push(k + 1);
  caption.textContent = `DIP switch for vehicle ${vehicleId}: ${down.length ? `switches ${down.join(', ')} down` : 'all switches up'}`;
}
