// Loads the built core (scripts/web.sh build) in Node: the wasm bytes are passed in, as
// Node's fetch cannot read a file path.
import assert from 'node:assert/strict';
import { mock } from 'node:test';
import { readFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const coreDir = resolve(process.env.SWC_WEB_CORE ?? join(here, '../../build-web/site/core'));

// Every core loaded since the last closeCores(): a test file closes them after each test
// (afterEach(closeCores)), so nothing a test started runs on into the next or keeps the
// file's process alive.
const made = new Set();

export async function loadCore(options = {}) {
  const api = await import(pathToFileURL(join(coreDir, 'swc-core.js')).href);
  const wasmBinary = await readFile(join(coreDir, 'swc-wasm.wasm'));
  const core = await api.SwcCore.create({ wasmBinary, hid: null, ...options });
  made.add(core);
  return { api, core };
}

export async function closeCores() {
  const cores = [...made];
  made.clear();
  for (const core of cores) await core.close();
}

// Collects the events of a core by name.
export function recorder(core, names) {
  const seen = Object.fromEntries(names.map((n) => [n, []]));
  for (const n of names) core.addEventListener(n, (e) => seen[n].push(e.detail));
  return seen;
}

// Lets queued microtasks and promise callbacks run.
export const settle = () => new Promise((r) => setImmediate(r));

// Advances virtual time a millisecond at a time until the promise settles.
export async function run(promise, limitMs = 20000) {
  let state = { done: false };
  promise.then(
    (value) => (state = { done: true, value }),
    (error) => (state = { done: true, error }),
  );
  for (let t = 0; !state.done && t < limitMs; t++) {
    mock.timers.tick(1);
    await settle();
  }
  await settle();
  assert.ok(state.done, `still waiting after ${limitMs} ms of virtual time`);
  if (state.error) throw state.error;
  return state.value;
}

