// The Diagnostics tab's plots of the readings the core records while diagnostics run. The
// core decides what each plot draws (plotLayout) and keeps the readings; this module only
// draws the visible window, on canvases: a few lines per plot need no library, and the page
// then loads nothing it does not serve itself.
import { byId, make, download } from './ui.js';
import { page } from './state.js';

/** @typedef {import('./core-api').LayoutPlot} LayoutPlot */
/** @typedef {import('./core-api').RecordedReading} RecordedReading */
/** @typedef {import('./core-api').SwcCore} SwcCore */

/** Past any reading: recordingPoints and recordingNearest take ms since the recording started. */
const FAR = 1e15;
const FONT = '12px system-ui, "DejaVu Sans", sans-serif';
// Room for the axes' labels, in CSS pixels; the same in every plot, so their times line up.
const PAD = { left: 46, right: 46, top: 8, bottom: 20 };

const el = {
  pause: /** @type {HTMLButtonElement} */ (byId('plots-pause')),
  span: /** @type {HTMLSelectElement} */ (byId('plots-span')),
  save: /** @type {HTMLButtonElement} */ (byId('plots-save')),
  clear: /** @type {HTMLButtonElement} */ (byId('plots-clear')),
  count: byId('plots-count'),
  readout: byId('plots-readout'),
  list: byId('plots-list'),
};

/**
 * @typedef {{ layout: LayoutPlot, canvas: HTMLCanvasElement, ctx: CanvasRenderingContext2D,
 *             width: number, height: number, dpr: number }} Plot
 */

const view = {
  /** @type {Plot[]} */
  plots: [],
  /** The visible window's points of every drawn column. @type {Map<string, { ms: number[], values: number[] }>} */
  points: new Map(),
  /** The latest reading fetched (ms since the recording started): the window's right edge. */
  lastMs: 0,
  /** The recording's size at the last fetch: smaller means it was cleared. */
  size: 0,
  spanMs: 60_000,
  paused: false,
  shown: false,
  /**
   * The window's points to fetch anew: 'latest' up to the latest reading (shown, resumed,
   * cleared), 'window' for a new width at the same right edge (paused); 'none' to follow on.
   * @type {'none' | 'window' | 'latest'}
   */
  refetch: /** @type {'none' | 'window' | 'latest'} */ ('latest'),
  /** @type {RecordedReading | null} */
  hover: null,
  frame: 0,
  draws: 0,
  colours: { text: '#e8e9eb', muted: '#b4b8be', line: '#4a4f56' },
};

/** A reading arrived: the plots follow it at the next frame unless paused. */
export function onReading() {
  if (!view.shown) return;
  showCount();
  if (!view.paused) requestFrame();
}

/** @param {boolean} on the Diagnostics tab is shown */
export function showPlots(on) {
  view.shown = on;
  if (!on) {
    cancelAnimationFrame(view.frame);
    view.frame = 0;
    return;
  }
  if (view.plots.length === 0) build();
  view.refetch = 'latest';
  showCount();
  requestFrame();
}

function build() {
  const core = page.core;
  if (!core) return;
  const css = getComputedStyle(document.documentElement);
  for (const k of /** @type {(keyof typeof view.colours)[]} */ (['text', 'muted', 'line'])) {
    view.colours[k] = css.getPropertyValue(`--${k}`).trim() || view.colours[k];
  }
  wireControls();
  const resized = new ResizeObserver((entries) => {
    for (const e of entries) {
      const plot = view.plots.find((p) => p.canvas === e.target);
      if (plot) fit(plot, e.contentRect.width, e.contentRect.height);
    }
    requestFrame(true);
  });
  for (const layout of core.plotLayout()) {
    const canvas = /** @type {HTMLCanvasElement} */ (make('canvas', { role: 'img', tabindex: '0', 'aria-label': layout.title }));
    const legend = make('ul', { class: 'plot-legend' });
    for (const s of layout.series) {
      const item = make('li', {}, s.label);
      const swatch = make('span', { class: 'swatch', 'aria-hidden': 'true' });
      swatch.style.background = s.colour;
      item.prepend(swatch);
      legend.append(item);
    }
    const units = layout.rightUnit ? `${layout.leftUnit} | ${layout.rightUnit}` : layout.leftUnit;
    const caption = make('figcaption');
    caption.append(make('span', { class: 'plot-title' }, `${layout.title} (${units})`), legend);
    const figure = make('figure', { class: 'plot' });
    figure.append(caption, canvas);
    el.list.append(figure);
    const ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d'));
    const plot = { layout, canvas, ctx, width: 0, height: 0, dpr: 1 };
    view.plots.push(plot);
    resized.observe(canvas);
    canvas.addEventListener('pointermove', (e) => hoverAt(plot, e.offsetX));
    canvas.addEventListener('pointerleave', () => showCursor(null));
    // The keyboard's cursor: the arrows step from reading to reading.
    canvas.addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
      e.preventDefault();
      stepCursor(plot, e.key === 'ArrowLeft' ? -1 : 1);
    });
    canvas.addEventListener('blur', () => showCursor(null));
  }
}

/** @param {Plot} plot @param {number} width @param {number} height */
function fit(plot, width, height) {
  plot.width = width;
  plot.height = height;
  plot.dpr = window.devicePixelRatio || 1;
  plot.canvas.width = Math.round(width * plot.dpr);
  plot.canvas.height = Math.round(height * plot.dpr);
  // A new size resets the context's state.
  plot.ctx.font = FONT;
}

/**
 * Draws at the next animation frame, once however many readings arrive before it.
 * @param {boolean} [evenPaused] for what the user did (hover, resize), not for readings
 */
function requestFrame(evenPaused = false) {
  if (!view.shown || (view.paused && !evenPaused) || view.frame) return;
  view.frame = requestAnimationFrame(runFrame);
}

function runFrame() {
  view.frame = 0;
  const core = page.core;
  if (!core || !view.shown) return;
  if (view.refetch !== 'none') fetchWindow(core);
  else if (!view.paused) fetchNew(core);
  draw(core);
}

/** @returns {string[]} */
function columns() {
  return view.plots.flatMap((p) => p.layout.series.map((s) => s.column));
}

/** The whole window's points, up to the latest reading or to the same right edge. @param {SwcCore} core */
function fetchWindow(core) {
  if (view.refetch === 'latest') view.lastMs = core.recordingNearest(FAR)?.ms ?? 0;
  view.refetch = 'none';
  view.size = core.recordingSize();
  for (const c of columns()) {
    view.points.set(c, core.recordingPoints(c, view.lastMs - view.spanMs, view.lastMs) ?? { ms: [], values: [] });
  }
}

/**
 * Brings the window's points up to the latest reading: only the readings since the last
 * fetch, each a few numbers, however long the recording is.
 * @param {SwcCore} core
 */
function fetchNew(core) {
  const size = core.recordingSize();
  if (size < view.size) {
    // Cleared elsewhere: times start again from zero.
    view.refetch = 'latest';
    fetchWindow(core);
    return;
  }
  view.size = size;
  let last = view.lastMs;
  for (const c of columns()) {
    const had = view.points.get(c) ?? { ms: [], values: [] };
    const more = core.recordingPoints(c, view.lastMs + 1, FAR);
    if (!more || more.ms.length === 0) continue;
    had.ms.push(...more.ms);
    had.values.push(...more.values);
    view.points.set(c, had);
    last = Math.max(last, more.ms[more.ms.length - 1]);
  }
  view.lastMs = last;
  // Only the window is kept: the recording holds the rest.
  const from = last - view.spanMs;
  for (const p of view.points.values()) {
    let drop = 0;
    while (drop < p.ms.length && p.ms[drop] < from) ++drop;
    if (drop > 0) {
      p.ms.splice(0, drop);
      p.values.splice(0, drop);
    }
  }
}

/** The times shown: up to the latest reading, from the start while the recording is shorter. */
function timeWindow() {
  const t1 = Math.max(view.lastMs, view.spanMs);
  return { t0: t1 - view.spanMs, t1 };
}

/** @param {SwcCore} core */
function draw(core) {
  ++view.draws;
  const { t0, t1 } = timeWindow();
  const markers = core.recordingMarkers(t0, t1);
  const ticks = timeTicks(t0, t1);
  for (const [i, plot] of view.plots.entries()) {
    if (plot.width === 0) continue;
    if (plot.dpr !== (window.devicePixelRatio || 1)) fit(plot, plot.width, plot.height);
    drawPlot(plot, t0, t1, ticks, markers, i === 0);
  }
}

/**
 * @param {Plot} plot @param {number} t0 @param {number} t1 @param {{ ms: number, text: string }[]} ticks
 * @param {import('./core-api').RecordingMarker[]} markers @param {boolean} labelMarkers
 */
function drawPlot(plot, t0, t1, ticks, markers, labelMarkers) {
  const { ctx, layout, width, height } = plot;
  const c = view.colours;
  const left = PAD.left;
  const right = width - PAD.right;
  const top = PAD.top;
  const bottom = height - PAD.bottom;
  const x = (/** @type {number} */ ms) => left + ((ms - t0) / (t1 - t0)) * (right - left);
  ctx.setTransform(plot.dpr, 0, 0, plot.dpr, 0, 0);
  ctx.clearRect(0, 0, width, height);
  ctx.lineWidth = 1;

  // The time axis: grid and labels.
  ctx.strokeStyle = c.line;
  ctx.fillStyle = c.muted;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'top';
  ctx.beginPath();
  for (const t of ticks) {
    const tx = Math.round(x(t.ms)) + 0.5;
    ctx.moveTo(tx, top);
    ctx.lineTo(tx, bottom);
    ctx.fillText(t.text, tx, bottom + 4);
  }
  ctx.stroke();
  // The axis in words, for screen readers and tests; written only when it changes.
  const labels = ticks.map((t) => t.text).join(' ');
  if (plot.canvas.dataset.timeTicks !== labels) {
    plot.canvas.dataset.timeTicks = labels;
    plot.canvas.setAttribute('aria-label', `${layout.title}, ${ticks.length ? `${ticks[0].text} to ${ticks[ticks.length - 1].text}` : 'no readings'}`);
  }

  const scales = [0, 1].map((axis) => {
    const series = layout.series.filter((s) => s.axis === axis);
    if (series.length === 0) return null;
    return valueScale(series.map((s) => view.points.get(s.column)?.values ?? []), top, bottom);
  });
  ctx.textBaseline = 'middle';
  for (const [axis, scale] of scales.entries()) {
    if (!scale) continue;
    ctx.textAlign = axis === 0 ? 'right' : 'left';
    ctx.beginPath();
    for (const v of scale.ticks) {
      const ty = Math.round(scale.y(v)) + 0.5;
      if (axis === 0) {
        ctx.moveTo(left, ty);
        ctx.lineTo(right, ty);
      }
      ctx.fillText(formatValue(v), axis === 0 ? left - 6 : right + 6, ty);
    }
    ctx.stroke();
  }
  ctx.strokeRect(left + 0.5, top + 0.5, right - left, bottom - top);

  // Switch changes: a dashed line and a mark on the time axis.
  ctx.save();
  ctx.setLineDash([4, 3]);
  ctx.strokeStyle = c.text;
  ctx.fillStyle = c.text;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'top';
  for (const [i, m] of markers.entries()) {
    const mx = Math.round(x(m.ms)) + 0.5;
    ctx.beginPath();
    ctx.moveTo(mx, top);
    ctx.lineTo(mx, bottom);
    ctx.stroke();
    ctx.beginPath();
    ctx.moveTo(mx, bottom - 7);
    ctx.lineTo(mx - 5, bottom);
    ctx.lineTo(mx + 5, bottom);
    ctx.fill();
    // The label up to the next mark, squeezed, or left to the cursor's readout when there is no room.
    const room = (i + 1 < markers.length ? x(markers[i + 1].ms) : right) - mx - 8;
    if (labelMarkers && room >= 24) ctx.fillText(m.text, mx + 4, top + 2, room);
  }
  ctx.restore();

  // The lines, clipped to the plot's area.
  ctx.save();
  ctx.beginPath();
  ctx.rect(left, top, right - left, bottom - top);
  ctx.clip();
  ctx.lineWidth = 2;
  ctx.lineJoin = 'round';
  for (const s of layout.series) {
    const p = view.points.get(s.column);
    const scale = scales[s.axis];
    if (!p || !scale || p.ms.length === 0) continue;
    ctx.strokeStyle = s.colour;
    ctx.fillStyle = s.colour;
    if (p.ms.length === 1) {
      ctx.fillRect(x(p.ms[0]) - 2, scale.y(p.values[0]) - 2, 4, 4);
      continue;
    }
    traceLine(ctx, p, x, scale.y, right - left);
  }
  // The cursor: the nearest reading's time and its points.
  const h = view.hover;
  if (h && h.ms >= t0 && h.ms <= t1) {
    const hx = Math.round(x(h.ms)) + 0.5;
    ctx.lineWidth = 1;
    ctx.strokeStyle = c.text;
    ctx.beginPath();
    ctx.moveTo(hx, top);
    ctx.lineTo(hx, bottom);
    ctx.stroke();
    for (const s of layout.series) {
      const scale = scales[s.axis];
      const v = h.values[s.column];
      if (!scale || v === undefined) continue;
      ctx.fillStyle = s.colour;
      ctx.beginPath();
      ctx.arc(hx, scale.y(v), 4, 0, 2 * Math.PI);
      ctx.fill();
    }
  }
  ctx.restore();
}

/**
 * One line through the points; where they are denser than the pixels, each pixel column
 * draws only its lowest and highest value, so a long window costs what a short one does.
 * @param {CanvasRenderingContext2D} ctx @param {{ ms: number[], values: number[] }} p
 * @param {(ms: number) => number} x @param {(v: number) => number} y @param {number} pixels
 */
function traceLine(ctx, p, x, y, pixels) {
  ctx.beginPath();
  const n = p.ms.length;
  if (n <= 2 * pixels) {
    ctx.moveTo(x(p.ms[0]), y(p.values[0]));
    for (let i = 1; i < n; ++i) ctx.lineTo(x(p.ms[i]), y(p.values[i]));
    ctx.stroke();
    return;
  }
  let column = Math.floor(x(p.ms[0]));
  let lo = p.values[0];
  let hi = lo;
  ctx.moveTo(column, y(lo));
  for (let i = 1; i <= n; ++i) {
    const cx = i < n ? Math.floor(x(p.ms[i])) : Number.POSITIVE_INFINITY;
    if (cx !== column) {
      ctx.lineTo(column, y(lo));
      ctx.lineTo(column, y(hi));
      if (i === n) break;
      column = cx;
      lo = hi = p.values[i];
    } else {
      lo = Math.min(lo, p.values[i]);
      hi = Math.max(hi, p.values[i]);
    }
  }
  ctx.stroke();
}

/**
 * A value axis from zero (or the lowest value below it) to a round number over the highest.
 * @param {number[][]} columns @param {number} top @param {number} bottom
 */
function valueScale(columns, top, bottom) {
  let lo = 0;
  let hi = 0;
  for (const values of columns) {
    for (const v of values) {
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  }
  if (hi - lo < 1e-9) hi = lo + 1;
  const step = roundStep((hi - lo) / 4);
  lo = Math.floor(lo / step) * step;
  hi = Math.ceil(hi / step) * step;
  const ticks = [];
  for (let v = lo; v <= hi + step / 2; v += step) ticks.push(Math.round(v / step) * step);
  return { ticks, y: (/** @type {number} */ v) => bottom - ((v - lo) / (hi - lo)) * (bottom - top) };
}

/** 1, 2 or 5 times a power of ten, at least `raw`. @param {number} raw */
function roundStep(raw) {
  const power = 10 ** Math.floor(Math.log10(raw));
  for (const m of [1, 2, 5, 10]) if (m * power >= raw) return m * power;
  return 10 * power;
}

/**
 * The time axis's ticks: round times since the recording started, about six in the window.
 * @param {number} t0 @param {number} t1
 */
function timeTicks(t0, t1) {
  const steps = [1000, 2000, 5000, 10_000, 15_000, 30_000, 60_000, 120_000, 300_000];
  const step = steps.find((s) => (t1 - t0) / s <= 6) ?? 600_000;
  const ticks = [];
  for (let t = Math.ceil(Math.max(0, t0) / step) * step; t <= t1; t += step) ticks.push({ ms: t, text: formatElapsed(t) });
  return ticks;
}

/** 1:05 or 1:02:05 since the recording started; tenths when asked. @param {number} ms @param {boolean} [tenths] */
function formatElapsed(ms, tenths = false) {
  const s = ms / 1000;
  const whole = Math.floor(s);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const sec = String(whole % 60).padStart(2, '0');
  const frac = tenths ? `.${Math.floor((s - whole) * 10)}` : '';
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${sec}${frac}` : `${m}:${sec}${frac}`;
}

/** @param {number} v */
function formatValue(v) {
  return Number.isInteger(v) ? String(v) : v.toFixed(Math.abs(v) < 10 ? 2 : 1);
}

/** @param {Plot} plot @param {number} offsetX */
function hoverAt(plot, offsetX) {
  const core = page.core;
  if (!core) return;
  const { t0, t1 } = timeWindow();
  const ms = t0 + ((offsetX - PAD.left) / (plot.width - PAD.right - PAD.left)) * (t1 - t0);
  const near = core.recordingNearest(Math.max(t0, Math.min(t1, ms)));
  showCursor(near && near.ms >= t0 && near.ms <= t1 ? near : null);
}

/** @param {Plot} plot @param {number} step -1 the reading before the cursor's, 1 the one after */
function stepCursor(plot, step) {
  const times = view.points.get(plot.layout.series[0]?.column ?? '')?.ms ?? [];
  if (times.length === 0 || !page.core) return;
  const at = view.hover ? times.indexOf(view.hover.ms) : -1;
  const next = at < 0 ? times.length - 1 : Math.max(0, Math.min(times.length - 1, at + step));
  showCursor(page.core.recordingNearest(times[next]));
}

/** @param {RecordedReading | null} reading the cursor's, or none */
function showCursor(reading) {
  view.hover = reading;
  el.readout.textContent = reading ? readoutText(reading) : '';
  requestFrame(true);
}

/** The cursor's reading as text: its time, then each plot's values with their units. @param {RecordedReading} r */
function readoutText(r) {
  const clock = new Date(r.wallMs).toLocaleTimeString();
  const parts = view.plots.map(({ layout }) => layout.series
    .map((s) => {
      const unit = s.axis === 1 ? layout.rightUnit : layout.leftUnit;
      // A unit that only repeats the label ('Speed 70 speed') is left out.
      return `${s.label} ${formatValue(r.values[s.column] ?? NaN)}${unit.toLowerCase() === s.label.toLowerCase() ? '' : ` ${unit}`}`;
    })
    .join(', '));
  const changes = r.changes ? ` \u2013 ${r.changes}` : '';
  return `${formatElapsed(r.ms, true)} (${clock}): ${parts.join('; ')}${changes}`;
}

function showCount() {
  const { core } = page;
  const n = core?.recordingSize() ?? 0;
  el.count.textContent = core ? `${core.countText(n, 'reading', 'readings')} recorded` : '';
  el.save.disabled = n === 0;
  el.clear.disabled = n === 0;
}

function wireControls() {
  el.pause.addEventListener('click', () => {
    view.paused = !view.paused;
    // A frame asked for by a reading before the click is not drawn: the view stays as it was.
    if (view.paused) {
      cancelAnimationFrame(view.frame);
      view.frame = 0;
    }
    el.pause.textContent = view.paused ? 'Resume' : 'Pause';
    el.pause.setAttribute('aria-pressed', String(view.paused));
    // The readings that came meanwhile are all in the recording: fetch the window anew.
    if (!view.paused) {
      view.refetch = 'latest';
      requestFrame();
    }
  });
  el.span.addEventListener('change', () => {
    view.spanMs = Number(el.span.value) * 1000;
    // Paused, the right edge stays where it is and only the width of the window changes.
    view.refetch = view.paused ? 'window' : 'latest';
    requestFrame(true);
  });
  el.save.addEventListener('click', () => {
    if (page.core) download(page.core.recordingFileName(), page.core.recordingCsv(), 'text/csv');
  });
  el.clear.addEventListener('click', () => {
    page.core?.clearRecording();
    view.refetch = 'latest';
    showCount();
    showCursor(null);
  });
  // For the benchmark and the tests: draw now what the next frame would, what was drawn,
  // and the core the page uses.
  /** @type {any} */ (window).__swcPlots = {
    frameNow() {
      cancelAnimationFrame(view.frame);
      runFrame();
    },
    state: () => ({ draws: view.draws, lastMs: view.lastMs, points: view.points.get('an1_v')?.ms.length ?? 0 }),
    core: () => page.core,
  };
}
