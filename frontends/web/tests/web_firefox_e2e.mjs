// The web page in Debian's Firefox ESR, driven through WebDriver BiDi by
// puppeteer-core. BiDi has no virtual clock, so the page runs on the real one
// and the checks go by frame numbers: every frame seen is loader-capture's frame
// of that number for the same seed and the keys at the virtual times the page
// pressed them.
//   node frontends/web/tests/web_firefox_e2e.mjs SITE_DIR LOADER_CAPTURE PROGRAM
// Serves SITE_DIR on a free port of 127.0.0.1 and checks, for PROGRAM: the
// picture on the canvas (animation frames and timers held while it is taken), lone
// modifiers, a key ending it with the closing lines as coloured page text, the
// fullscreen control, the controls from the keyboard, the board's message told
// a screen reader line by line, offline after one visit (the embedded page
// too), the one-file page opened from disk, the controls beside the picture
// or faded out over it and back on a pointer move, and for EFHC the CRT look (in a
// Firefox on an Xvfb display: headless, it has WebGL only with one); axe-core's rules
// while it plays and on the text screen. No console errors anywhere.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { launchFirefox, serveSite, startXvfb } from './web_browser.mjs';
import {
  captureLog, checkAccessible, checkAgainstCapture, checkClosingText, checkControlsFromKeyboard, checkCrtScreenshot, checkKeysPressed, checkSaid,
  checkScreenshot, closingTextInPage, controlsInPage, pressModifiersThenKey, runAndReport, seedFor, watchSaid,
} from './web_checks.mjs';

const [siteDir, capturePath, program] = process.argv.slice(2);
if (!siteDir || !capturePath || !program) {
  console.error('usage: web_firefox_e2e.mjs SITE_DIR LOADER_CAPTURE PROGRAM');
  process.exit(2);
}
const seed = seedFor(program);
const viewport = { width: 1280, height: 720 };
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Before the page's own script: the page's wake-ups that can be held, its
// animation frames and timers (the program then waits on a still frame), and
// the frame on the canvas as a hash-log line, worked out in the page since
// BiDi is slow to carry 64,000 numbers.
function pageHooks() {
  const request = window.requestAnimationFrame.bind(window), timer = window.setTimeout.bind(window);
  let held = null, heldTimers = [], holding = false;
  window.requestAnimationFrame = (callback) => (holding ? ((held = callback), 0) : request(callback));
  window.setTimeout = (callback, ms, ...rest) => (holding ? (heldTimers.push(() => callback(...rest)), 0) : timer(callback, ms, ...rest));
  window.holdFrames = (on) => {
    holding = on;
    if (!on && held) request(held), (held = null);
    if (!on) heldTimers.forEach((callback) => timer(callback, 0)), (heldTimers = []);
  };
  // Held: the program's next wake-up is waiting here.
  window.framesHeld = () => holding && (held !== null || heldTimers.length > 0);
  const table = Array.from({ length: 256 }, (_, n) => {
    for (let k = 0; k < 8; ++k) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
    return n >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = table[(c ^ b) & 255] ^ (c >>> 8);
    return ((c ^ 0xffffffff) >>> 0).toString(16).padStart(8, '0');
  };
  window.frameLine = () => {
    const f = window.efhcTest.frame();
    return `${String(f.number).padStart(6, '0')} ${f.timeUs} ${crc(f.content)} ${crc(f.palette)}`;
  };
}

const problems = [];
const profile = mkdtempSync(join(tmpdir(), 'web-firefox-e2e-'));
const server = await serveSite(siteDir);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await launchFirefox(profile);
let xvfb, crtProfile, crtBrowser;

async function openPage(url, on = browser, size = viewport) {
  const page = await on.newPage();
  await page.setViewport(size);
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warn') problems.push(`${url}: console ${m.type()}: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`${url}: ${e.message}`));
  await page.evaluateOnNewDocument(pageHooks);
  await page.evaluateOnNewDocument(watchSaid);
  await page.goto(url);
  await page.waitForFunction(() => window.efhcTest && window.efhcTest.ready(), { polling: 20 });
  return page;
}

// Notes the frame shown every stepMs of real time for totalMs.
async function runNoting(page, totalMs, stepMs, lines) {
  for (const end = Date.now() + totalMs; Date.now() < end; await sleep(stepMs)) lines.push(await page.evaluate(() => window.frameLine()));
}

const textShown = (page) => page.evaluate(() => !document.getElementById('text').hidden);

// Polls until the controls show at opacity ('0': faded out, '1': shown), for up to 10 s.
async function waitForControls(page, opacity, what) {
  for (const end = Date.now() + 10000; (await page.evaluate(() => getComputedStyle(document.querySelector('nav')).opacity)) !== opacity; await sleep(50))
    assert.ok(Date.now() < end, what);
}

// With its wake-ups held the canvas keeps one frame: every source pixel's
// centre on the screenshot shows its palette colour, and the bars are black.
// With check, checkCrtScreenshot (once the controls over the picture have faded out).
async function checkPicture(page, check = checkScreenshot) {
  if (check !== checkScreenshot) await waitForControls(page, '0', 'the controls over the picture fade out');
  await page.evaluate(() => window.holdFrames(true));
  for (const end = Date.now() + 10000; !(await page.evaluate(() => window.framesHeld())); await sleep(20))
    assert.ok(Date.now() < end, 'the page\'s next frame was not held within 10 s');
  const frame = await page.evaluate(() => window.efhcTest.frame());
  assert.equal(frame.mode, 0x13);
  const box = await (await page.$('#screen')).boundingBox(), controls = await (await page.$('nav')).boundingBox();
  const shot = await page.screenshot({ encoding: 'base64' });
  assert.equal(await page.evaluate(() => window.efhcTest.frame().number), frame.number, 'the frame stood still');
  await page.evaluate(() => window.holdFrames(false));
  const viewer = await page.browser().newPage();
  const figures = await check(viewer, shot, frame, box, controls);
  await viewer.close();
  return figures;
}

// The CRT look at 1440x1080, served and from disk: scan lines, brightness kept, the same frames.
async function checkCrtLook(url) {
  xvfb = await startXvfb();
  crtProfile = mkdtempSync(join(tmpdir(), 'web-firefox-e2e-crt-'));
  crtBrowser = await launchFirefox(crtProfile, xvfb.display);
  const tall = { width: 1440, height: 1080 };
  for (const address of [`${url}&look=crt`, `file://${resolve(siteDir, program.toLowerCase() + '.html')}?seed=${seed}&look=crt`]) {
    const page = await openPage(address, crtBrowser, tall);
    await page.waitForFunction(() => document.getElementById('screen').width === 1440 && window.efhcTest.frame().number > 100,
                               { polling: 50, timeout: 30000 });
    const lines = [];
    await runNoting(page, 500, 100, lines);
    checkAgainstCapture(lines, captureLog(capturePath, program, []), 'the CRT look');
    const figures = await checkPicture(page, checkCrtScreenshot);
    assert.equal(await page.evaluate(() => document.getElementById('crt').textContent), 'CRT');
    await page.close();
    console.log(`web_firefox_e2e ${program} ${address.split(':')[0]}: the CRT look's mean luminance ${figures.brightness.toFixed(3)} ` +
                `of the plain look's, rows between lines ${figures.gapsToLines.toFixed(3)} of the lines'`);
  }
}

async function checkProgram() {
  const url = `${origin}/index.html?program=${program}&seed=${seed}`;
  const page = await openPage(url);
  const lines = [];
  await runNoting(page, 3000, 100, lines);
  assert.equal(await page.title(), program);
  await checkPicture(page);
  assert.deepEqual((await page.evaluate(controlsInPage)).over, [], 'the controls beside the picture');
  await checkAccessible(page, 'playing');

  // The fullscreen control and a double-click enter and leave fullscreen; they
  // are not keystrokes (the keys the loader saw are checked below).
  for (const [selector, count] of [['#full', 1], ['#screen', 2]]) {
    await page.click(selector, { count });
    await page.waitForFunction(() => document.fullscreenElement, { polling: 20 });
    await page.click(selector, { count });
    await page.waitForFunction(() => !document.fullscreenElement, { polling: 20 });
  }

  // Lone modifiers do not end it; a key does: the flash on the canvas, then the closing lines as page text.
  await pressModifiersThenKey(page, ' ', () => runNoting(page, 200, 100, lines));
  const flash = [];
  for (const end = Date.now() + 10000; Date.now() < end && !(await textShown(page)); await sleep(20)) flash.push(await page.evaluate(() => window.frameLine()));
  assert.equal(await textShown(page), true, 'the text screen is shown');
  lines.push(...flash);
  await checkAccessible(page, 'the text screen');
  const keys = await checkKeysPressed(page);
  const last = await page.evaluate(() => ({ line: window.frameLine(), frame: window.efhcTest.frame() }));
  assert.equal(last.frame.mode, 3);
  const capture = captureLog(capturePath, program, keys);
  const cells = await page.evaluate(closingTextInPage);
  checkClosingText(cells, last.frame.content, capture);
  assert.equal(cells.again, url, 'a link to run it again');
  checkAgainstCapture([...lines, last.line], capture, 'the page');
  assert.equal(last.line, capture.lines[capture.lines.length - 1], "the text screen is the capture's last frame");
  assert.ok(new Set(flash.map((l) => l.slice(-17))).size > 3, 'frames kept changing through the closing flash');

  // After that visit the worker keeps the site: offline, a reload plays.
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => navigator.serviceWorker.controller, { polling: 50 });
  await page.setOfflineMode(true);
  const requestsOnline = server.requestCount;
  await page.reload();
  await page.waitForFunction(() => window.efhcTest && window.efhcTest.ready() && window.efhcTest.frame().number > 20, { polling: 50 });
  assert.equal(server.requestCount, requestsOnline, 'nothing asked of the server offline');
  const offline = [];
  await runNoting(page, 1000, 250, offline);
  checkAgainstCapture(offline, captureLog(capturePath, program, []), 'offline');
  await page.goto(`${origin}/embed.html?program=${program}&seed=${seed}`);
  await page.waitForFunction(() => window.efhcTest && window.efhcTest.ready() && window.efhcTest.frame().number > 20, { polling: 50 });
  // The browser checks the worker for an update on a navigation, past the
  // driver's offline mode; with the network truly gone that fails harmlessly.
  const askedOffline = server.requested.slice(requestsOnline).filter((path) => path !== '/service-worker.js');
  assert.deepEqual(askedOffline, [], 'the embedded page offline too');
  await page.close();

  // The controls from the keyboard; on the way the board's message is told a screen reader.
  // 4:3: no room beside the picture, so meanwhile the controls fade out over it; a pointer move
  // brings them back (Tab does too, in the Chromium test).
  const keyboard = await openPage(url, browser, { width: 1024, height: 768 });
  await keyboard.waitForFunction(() => window.efhcSaid.length > 0, { polling: 100, timeout: 30000 });
  await checkSaid(keyboard);
  await waitForControls(keyboard, '0', 'the controls over the picture fade out');
  assert.deepEqual((await keyboard.evaluate(controlsInPage)).pointerEvents, 'none', 'faded controls let a pointer through');
  await keyboard.mouse.move(512, 384);
  await waitForControls(keyboard, '1', 'a pointer move brings the controls back');
  await checkControlsFromKeyboard(keyboard, program === 'EFHC' ? 'EFHC2' : 'EFHC');
  await keyboard.close();

  // The one-file page plays from disk, frame for frame as loader-capture's.
  const file = await openPage(`file://${resolve(siteDir, program.toLowerCase() + '.html')}?seed=${seed}`);
  const fileLines = [];
  await runNoting(file, 2000, 250, fileLines);
  assert.equal(await file.title(), program);
  assert.ok(Number(fileLines[fileLines.length - 1].slice(0, 6)) > 70, 'the one-file page plays');
  checkAgainstCapture(fileLines, captureLog(capturePath, program, []), 'the one-file page');
  await checkAccessible(file, 'the one-file page');
  await file.close();

  // One program is enough here: the shader is the same, the Chromium test has both, and
  // Firefox draws WebGL on the CPU (llvmpipe), the costliest check of the test.
  if (program === 'EFHC') await checkCrtLook(url);
}

await runAndReport(`web_firefox_e2e ${program}`, problems, checkProgram, async () => {
  await browser.close();
  if (crtBrowser) await crtBrowser.close();
  if (xvfb) xvfb.stop();
  server.close();
  for (const dir of [profile, crtProfile]) if (dir) rmSync(dir, { recursive: true, force: true });
});
