// The service worker: keeps every file of one build of the site, so that the page opens and
// works with no network. One build, one cache: a new build is fetched whole into a cache of
// its own, checked file by file against the hashes of its assembly, and takes over only when
// the page asks for it; a page is never served files of two builds.

/** @typedef {Event & { waitUntil(promise: Promise<unknown>): void }} ExtendableEvent */
/** @typedef {ExtendableEvent & { request: Request, respondWith(response: Promise<Response>): void }} FetchEvent */
/** @typedef {ExtendableEvent & { data: unknown }} ExtendableMessageEvent */
/**
 * @typedef {object} WorkerScope
 * @property {() => Promise<void>} skipWaiting
 * @property {(type: string, listener: (event: any) => void) => void} addEventListener
 */

// The assembly (scripts/web.sh) writes this line: the build's key (a hash of every file) and
// each file of the site, relative to this worker, with the SHA-256 of its contents.
const SITE = /** @type {{ key: string, files: [string, string][] }} */ ({ key: '', files: [] });

const worker = /** @type {WorkerScope} */ (/** @type {unknown} */ (self));
const PREFIX = 'swc-site-';
const CACHE = PREFIX + SITE.key;
const BASE = new URL('./', location.href);

/** @param {ArrayBuffer} bytes */
async function sha256(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

// Every file fetched past the HTTP cache and checked against its hash before any is kept: a
// host half way through a new upload fails the install (it is tried again later) instead of
// mixing two builds in one cache.
async function keepAll() {
  if (!SITE.key) throw new Error('The site was not assembled: its worker holds no list of files.');
  const fetched = await Promise.all(SITE.files.map(async ([file, hash]) => {
    const url = new URL(file, BASE);
    const response = await fetch(url, { cache: 'no-store' });
    if (!response.ok) throw new Error(`${file}: ${response.status}`);
    const got = await sha256(await response.clone().arrayBuffer());
    if (got !== hash) throw new Error(`${file} is not the file of this build`);
    return /** @type {[URL, Response]} */ ([url, response]);
  }));
  const cache = await caches.open(CACHE);
  try {
    await Promise.all(fetched.map(([url, response]) => cache.put(url, response)));
  } catch (e) {
    await caches.delete(CACHE);
    throw e;
  }
}

worker.addEventListener('install', (/** @type {ExtendableEvent} */ event) => {
  event.waitUntil(keepAll());
});

// The old build's cache goes only once this one is in charge.
worker.addEventListener('activate', (/** @type {ExtendableEvent} */ event) => {
  event.waitUntil(caches.keys().then((keys) =>
    Promise.all(keys.filter((k) => k.startsWith(PREFIX) && k !== CACHE).map((k) => caches.delete(k)))));
});

// The page's Reload button: the waiting build takes over.
worker.addEventListener('message', (/** @type {ExtendableMessageEvent} */ event) => {
  if (event.data === 'take-over') event.waitUntil(worker.skipWaiting());
});

const INDEX = new URL('index.html', BASE).href;
const KEPT = new Set(SITE.files.map(([file]) => new URL(file, BASE).href));

/** The kept file a request is for, or null: a visit to the site's folder is its index.html. */
function keptUrl(/** @type {Request} */ request) {
  const url = new URL(request.url);
  url.search = '';
  url.hash = '';
  const href = request.mode === 'navigate' && url.href === BASE.href ? INDEX : url.href;
  return KEPT.has(href) ? href : null;
}

worker.addEventListener('fetch', (/** @type {FetchEvent} */ event) => {
  const url = event.request.method === 'GET' ? keptUrl(event.request) : null;
  if (!url) return;
  // Only this build's own cache answers; the network is asked only if that cache is gone
  // (the browser may clear storage), as for a page never kept.
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(url))
    .then((kept) => kept ?? fetch(event.request)));
});
