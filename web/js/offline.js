// Keeps the site for use with no network (../sw.js holds every file of one build) and offers
// a new build once it is kept whole. The page reloads onto it only when the user asks: a
// reload could lose a configuration being edited.

// A page left open all day in a garage still hears of a new build.
const CHECK_EVERY_MS = 60 * 60 * 1000;

const notice = /** @type {HTMLElement} */ (document.getElementById('update-notice'));
const reloadBtn = /** @type {HTMLButtonElement} */ (document.getElementById('update-reload'));
let asked = false;

/** @param {ServiceWorkerRegistration} reg */
function offerWhenWaiting(reg) {
  // A build waits only behind an active one; the very first takes over by itself.
  if (reg.waiting && reg.active) notice.hidden = false;
}

/** @param {ServiceWorkerRegistration} reg */
function watch(reg) {
  offerWhenWaiting(reg);
  reg.addEventListener('updatefound', () => {
    const installing = reg.installing;
    installing?.addEventListener('statechange', () => {
      if (installing.state === 'installed') offerWhenWaiting(reg);
    });
  });
  setInterval(() => reg.update().catch(() => {}), CHECK_EVERY_MS);
  reloadBtn.addEventListener('click', () => {
    asked = true;
    const waiting = reg.waiting;
    // Another tab may have made the build take over already: then a reload is all that is left.
    if (!waiting) {
      location.reload();
      return;
    }
    // Reloaded once the new build is in charge and the old one's files are gone.
    waiting.addEventListener('statechange', () => {
      if (waiting.state === 'activated') location.reload();
    });
    waiting.postMessage('take-over');
  });
}

async function keepOffline() {
  try {
    const reg = await navigator.serviceWorker.register(new URL('../sw.js', import.meta.url));
    watch(reg);
  } catch (e) {
    console.warn('The page cannot be kept for use offline:', e);
  }
}

// Service workers exist only in a secure context (https, or localhost).
if (window.isSecureContext && 'serviceWorker' in navigator) {
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    // A build taken over from another tab: this page's files are the old build's, so it
    // offers the reload instead of running on.
    if (!asked) notice.hidden = false;
  });
  // After the page's own start: keeping the files must not slow its first load.
  if (document.readyState === 'complete') keepOffline();
  else addEventListener('load', () => keepOffline(), { once: true });
}
