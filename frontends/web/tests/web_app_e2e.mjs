// The served page as an app, in Debian's Chromium through Playwright:
// installable (the manifest and its icons, Chromium's own installability
// check), offline after one visit (the service worker; the embedded page and
// the CRT look too), a new build taking over once the old one's pages are
// closed, fullscreen from the
// control, a double-click and a double-tap (none of them a keystroke), and the
// screen wake lock while a loader plays. No console errors anywhere.
//   node frontends/web/tests/web_app_e2e.mjs SITE_DIR
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { launchChromium, launchChromiumProfile, serveSite } from './web_browser.mjs';
import { runAndReport } from './web_checks.mjs';

const [siteDir] = process.argv.slice(2);
if (!siteDir) {
  console.error('usage: web_app_e2e.mjs SITE_DIR');
  process.exit(2);
}
const viewport = { width: 1280, height: 720 };
const startTime = new Date('2026-03-01T21:00:00');
const server = await serveSite(siteDir);
const origin = `http://127.0.0.1:${server.address().port}`;
const problems = [];

function watch(page, what) {
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') problems.push(`${what}: console ${m.type()}: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`${what}: ${e.message}`));
}

const frameNumber = (page) => page.evaluate(() => window.efhcTest.frame().number);
const textShown = (page) => page.evaluate(() => !document.getElementById('text').hidden);

// The loader plays: frames move on, on the graphics screen.
async function checkPlays(page, program, what) {
  await page.waitForFunction(() => window.efhcTest && window.efhcTest.ready(), null, { polling: 20 });
  const first = await frameNumber(page);
  await page.waitForFunction((n) => window.efhcTest.frame().number > n + 20, first, { polling: 50 });
  assert.equal(await page.title(), program, `${what}: the program`);
  assert.equal(await page.evaluate(() => window.efhcTest.frame().mode), 0x13, `${what}: the graphics screen`);
}

// Polls check (async, true when done) every 50 ms for up to 10 s.
async function until(what, check) {
  for (const end = Date.now() + 10000; !(await check()); await new Promise((done) => setTimeout(done, 50)))
    assert.ok(Date.now() < end, what);
}

// PNG width and height from the header.
function pngSize(path) {
  const bytes = readFileSync(path);
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG', `${path} is a PNG`);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

async function checkInstallableAndOffline() {
  const profile = mkdtempSync(join(tmpdir(), 'web-app-e2e-'));
  try {
    const context = await launchChromiumProfile(profile, { viewport });
    const page = context.pages()[0] || (await context.newPage());
    watch(page, 'installable');
    await page.goto(`${origin}/index.html?program=EFHC2&seed=7`);
    await checkPlays(page, 'EFHC2', 'first visit');
    // The worker has cached the site once it controls the page.
    await page.waitForFunction(() => navigator.serviceWorker.controller, null, { polling: 50 });

    const cdp = await context.newCDPSession(page);
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, [], 'Chromium finds the site installable');
    const { url, errors, data } = await cdp.send('Page.getAppManifest');
    assert.deepEqual(errors, [], 'the manifest parses');
    assert.equal(url, `${origin}/manifest.webmanifest`);
    const manifest = JSON.parse(data);
    assert.equal(manifest.display, 'fullscreen');
    assert.equal(manifest.background_color, '#000000');
    assert.ok(manifest.name && manifest.short_name && manifest.start_url);
    assert.deepEqual(manifest.icons.map((icon) => [icon.sizes, pngSize(resolve(siteDir, icon.src)).join('x')]),
      [['192x192', '192x192'], ['512x512', '512x512']], 'icons as large as they say');

    // With the network gone the page still plays, another program and seed too.
    await context.setOffline(true);
    const requestsOnline = server.requestCount;
    await page.reload();
    await checkPlays(page, 'EFHC2', 'offline reload');
    await page.goto(`${origin}/?program=EFHC&seed=1`);
    await checkPlays(page, 'EFHC', 'offline, another address');
    await page.goto(`${origin}/embed.html?program=EFHC2&seed=7`);
    await checkPlays(page, 'EFHC2', 'offline, the embedded page');
    await page.goto(`${origin}/?program=EFHC&seed=1&look=crt`);
    await checkPlays(page, 'EFHC', 'offline, the CRT look');
    await page.waitForFunction(() => window.efhcCrt, null, { polling: 20 });
    assert.equal(server.requestCount, requestsOnline, 'nothing asked of the server offline');
    await context.setOffline(false);

    // Opened from disk the one-file page stays a plain page.
    await page.goto(`file://${resolve(siteDir, 'efhc.html')}`);
    await checkPlays(page, 'EFHC', 'one-file page');
    assert.equal(await page.evaluate(() => document.querySelector('link[rel=manifest]')), null, 'no manifest from disk');
    assert.equal(await page.evaluate(() => document.scripts.length), 1, 'no worker registered from disk');
    await context.close();
  } finally {
    rmSync(profile, { recursive: true, force: true });
  }
}

// A new build of the site (here: a marked page and another cache name) takes
// over once no page of the old one is open, never under a page still open,
// and the old cache goes.
async function checkUpdate() {
  const profile = mkdtempSync(join(tmpdir(), 'web-app-e2e-')), copy = mkdtempSync(join(tmpdir(), 'web-app-site-'));
  try {
    cpSync(siteDir, copy, { recursive: true });
    const copyServer = await serveSite(copy);
    const url = `http://127.0.0.1:${copyServer.address().port}/index.html?program=EFHC&seed=1`;
    const context = await launchChromiumProfile(profile, { viewport });
    let page = context.pages()[0] || (await context.newPage());
    watch(page, 'update');
    await page.goto(url);
    await page.waitForFunction(() => navigator.serviceWorker.controller, null, { polling: 50 });
    const [oldCache] = await page.evaluate(() => caches.keys());

    const nextCache = 'efhc-next-build';
    const worker = readFileSync(join(copy, 'service-worker.js'), 'utf8');
    writeFileSync(join(copy, 'service-worker.js'), worker.replace(oldCache, nextCache));
    writeFileSync(join(copy, 'index.html'), readFileSync(join(copy, 'index.html'), 'utf8').replace('<title>', '<meta name="build" content="next"><title>'));
    const nextBuild = () => page.evaluate(() => !!document.querySelector('meta[name=build]'));
    // The browser looks for a new worker on navigations; here it is asked at once.
    await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
    await until('the new worker installed, waiting', () =>
      page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => !!r.waiting && r.waiting.state === 'installed')));
    await page.reload();
    await checkPlays(page, 'EFHC', 'old build, new one waiting');
    assert.equal(await nextBuild(), false, 'an open page keeps its build');
    assert.deepEqual(await page.evaluate(() => caches.keys()), [oldCache, nextCache]);

    // With no page open the new worker takes over, and the old cache goes.
    await page.close();
    await until('the new worker takes over once the old pages are closed', async () => {
      const states = await Promise.all(context.serviceWorkers().map((w) =>
        w.evaluate(() => [cacheName, !!registration.active && !registration.waiting]).catch(() => null)));
      return states.some((s) => s && s[0] === nextCache && s[1]);
    });
    page = await context.newPage();
    watch(page, 'update');
    await page.goto(url);
    await checkPlays(page, 'EFHC', 'new build');
    assert.equal(await nextBuild(), true, 'with the old pages closed the new build serves');
    await until('the old cache goes', async () => (await page.evaluate(() => caches.keys())).join() === nextCache);
    await context.close();
    copyServer.close();
  } finally {
    rmSync(profile, { recursive: true, force: true });
    rmSync(copy, { recursive: true, force: true });
  }
}

// A stand-in for navigator.wakeLock that notes what the page asks for, and a
// visibility the test sets: 'grants', 'refuses', or 'missing' (no API at all).
function fakeWakeLock(kind) {
  window.wakeEvents = [];
  window.fakeHidden = false;
  Object.defineProperty(Document.prototype, 'visibilityState', { get: () => (window.fakeHidden ? 'hidden' : 'visible') });
  let held = null;
  const wakeLock = {
    request(type) {
      window.wakeEvents.push(`request ${type}`);
      if (kind === 'refuses') return Promise.reject(new DOMException('not now', 'NotAllowedError'));
      const sentinel = new EventTarget();
      sentinel.release = () => {
        if (held !== sentinel) return Promise.resolve();
        held = null;
        window.wakeEvents.push('release');
        sentinel.dispatchEvent(new Event('release'));
        if (sentinel.onrelease) sentinel.onrelease(new Event('release'));
        return Promise.resolve();
      };
      held = sentinel;
      return Promise.resolve(sentinel);
    },
  };
  // The browser drops the lock when the page is hidden.
  window.setHidden = (hidden) => {
    window.fakeHidden = hidden;
    if (hidden && held) held.release();
    document.dispatchEvent(new Event('visibilitychange'));
  };
  Object.defineProperty(Navigator.prototype, 'wakeLock', { get: () => (kind === 'missing' ? undefined : wakeLock) });
}

async function openOnClock(browser, url, options = {}, initScript) {
  const context = await browser.newContext({ viewport, ...options });
  const page = await context.newPage();
  watch(page, url);
  if (initScript) await page.addInitScript(...initScript);
  await page.clock.install({ time: startTime });
  await page.clock.pauseAt(new Date(startTime.getTime() + 1000));
  await page.goto(url);
  await page.waitForFunction(() => window.efhcTest && window.efhcTest.ready(), null, { polling: 20 });
  await page.clock.runFor(1000);
  // Each fullscreen change, with the canvas where it was put at that moment.
  // The headless view keeps its size in fullscreen, so the canvas is moved away
  // first (a capturing listener runs before the page's) to see that the page
  // puts it back at the change itself, not at some later resize.
  await page.evaluate(() => {
    window.fullscreenChanges = [];
    addEventListener('fullscreenchange', () => { document.getElementById('screen').style.width = '10px'; }, true);
    document.addEventListener('fullscreenchange', () => {
      const box = document.getElementById('screen').getBoundingClientRect();
      window.fullscreenChanges.push({ full: !!document.fullscreenElement, view: [innerWidth, innerHeight],
        box: [box.x, box.y, box.width, box.height] });
    });
  });
  return page;
}

// The largest 4:3 rectangle in the view, centred.
function letterbox([width, height]) {
  const w = Math.min(width, (height * 4) / 3), h = (w * 3) / 4;
  return [(width - w) / 2, (height - h) / 2, w, h];
}

async function fullscreenChanges(page, count) {
  await page.waitForFunction((n) => window.fullscreenChanges.length >= n, count, { polling: 20 });
  const changes = await page.evaluate(() => window.fullscreenChanges);
  for (const change of changes)
    change.box.forEach((v, i) => assert.ok(Math.abs(v - letterbox(change.view)[i]) <= 1, `the canvas re-fits at once: ${JSON.stringify(change)}`));
  return changes.map((c) => c.full);
}

async function checkFullscreen(browser) {
  const url = `${origin}/index.html?program=EFHC&seed=1`;
  const page = await openOnClock(browser, url);
  await page.click('#full');
  assert.deepEqual(await fullscreenChanges(page, 1), [true], 'the control enters fullscreen');
  await page.click('#full');
  assert.deepEqual(await fullscreenChanges(page, 2), [true, false], 'and leaves it');
  await page.locator('#screen').dblclick();
  assert.deepEqual(await fullscreenChanges(page, 3), [true, false, true], 'a double-click enters');
  await page.locator('#screen').dblclick();
  assert.deepEqual(await fullscreenChanges(page, 4), [true, false, true, false], 'and leaves');
  await page.locator('#screen').click();
  await page.clock.runFor(2000);
  assert.equal((await page.evaluate(() => window.fullscreenChanges)).length, 4, 'a single click does nothing');
  assert.deepEqual(await page.evaluate(() => window.efhcTest.keys()), [], 'none of it reached the loader');
  assert.equal(await textShown(page), false);
  // The control keeps no focus: a key after it ends the loader and does not press it again.
  await page.click('#full');
  await fullscreenChanges(page, 5);
  await page.keyboard.press('Space');
  await page.clock.runFor(4000);
  assert.equal(await textShown(page), true, 'a key still ends it');
  assert.deepEqual((await page.evaluate(() => window.fullscreenChanges)).map((c) => c.full),
    [true, false, true, false, true], 'the key did not work the control');
  await page.context().close();

  // On a touch screen: a double tap toggles fullscreen, a single tap is a keystroke.
  const touch = await openOnClock(browser, url, { hasTouch: true, isMobile: true });
  const screen = touch.locator('#screen');
  await screen.tap();
  await screen.tap();
  assert.deepEqual(await fullscreenChanges(touch, 1), [true], 'a double tap enters fullscreen');
  await touch.clock.runFor(2000);
  assert.equal(await textShown(touch), false, 'a double tap is not a keystroke');
  await screen.tap();
  await screen.tap();
  assert.deepEqual(await fullscreenChanges(touch, 2), [true, false], 'and leaves it');
  await touch.clock.runFor(2000);
  assert.deepEqual(await touch.evaluate(() => window.efhcTest.keys()), []);
  await screen.tap();
  await touch.clock.runFor(4000);
  assert.equal(await textShown(touch), true, 'a single tap ends it');
  await touch.context().close();
}

async function checkWakeLock(browser) {
  const url = `${origin}/index.html?program=EFHC2&seed=7`;
  const expected = {
    grants: ['request screen', 'release', 'request screen', 'release'],
    refuses: ['request screen', 'request screen'],
    missing: [],
  };
  for (const kind of Object.keys(expected)) {
    const page = await openOnClock(browser, url, {}, [fakeWakeLock, kind]);
    await page.clock.runFor(1000);
    await page.evaluate(() => window.setHidden(true));
    await page.clock.runFor(1000);
    await page.evaluate(() => window.setHidden(false));
    await page.clock.runFor(1000);
    await page.keyboard.press('Space');
    await page.clock.runFor(4000);
    assert.equal(await textShown(page), true, `${kind}: a key ends it`);
    assert.deepEqual(await page.evaluate(() => window.wakeEvents), expected[kind],
      `${kind}: held while it plays, taken again when shown, let go at the text screen`);
    // Shown again at the text screen: the lock stays off.
    await page.evaluate(() => { window.setHidden(true); window.setHidden(false); });
    await page.clock.runFor(1000);
    assert.deepEqual(await page.evaluate(() => window.wakeEvents), expected[kind], `${kind}: not taken again at the text screen`);
    await page.context().close();
  }
}

const browser = await launchChromium();
await runAndReport('web_app_e2e', problems, async () => {
  await checkInstallableAndOffline();
  await checkUpdate();
  await checkFullscreen(browser);
  await checkWakeLock(browser);
}, async () => {
  await browser.close();
  server.close();
});
