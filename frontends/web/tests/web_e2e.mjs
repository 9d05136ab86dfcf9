// The web page in a real browser: Debian's Chromium driven by Playwright, on
// Playwright's clock, so animation frames come at exact virtual times.
//   node frontends/web/tests/web_e2e.mjs SITE_DIR LOADER_CAPTURE PROGRAM
// Serves SITE_DIR on a free port of 127.0.0.1 and checks, for PROGRAM: the
// picture on the canvas, the board's message told a screen reader line by line,
// lone modifiers, a key ending it with the closing lines as coloured page text,
// the same link giving the same frames, frames equal to loader-capture's for
// the same seed, keys and times, touch, a long gap, the controls from the
// keyboard, the one-file page opened from disk, and the CRT look (?look=crt:
// scan lines, brightness kept, only changed rows drawn again; the plain look
// where the page is too small for it, said once; from disk too); axe-core's
// rules while it plays and on the text screen; the controls clear of the
// picture or faded out, at many sizes, both looks and two monospace fonts.
// No console errors anywhere.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { launchChromium, monospaceFonts, serveSite } from './web_browser.mjs';
import {
  captureLog, checkAccessible, checkAgainstCapture, checkClosingText, checkControlsFromKeyboard, checkCrtBands, checkCrtScreenshot, checkKeysPressed, checkLetterbox,
  checkSaid, checkScreenshot, closingTextInPage, controlsInPage, crc32, pressModifiersThenKey, runAndReport, seedFor, viewSizes, watchSaid,
} from './web_checks.mjs';

const [siteDir, capturePath, program] = process.argv.slice(2);
if (!siteDir || !capturePath || !program) {
  console.error('usage: web_e2e.mjs SITE_DIR LOADER_CAPTURE PROGRAM');
  process.exit(2);
}
const seed = seedFor(program);
const viewport = { width: 1280, height: 720 };
const startTime = new Date('2026-03-01T21:00:00');

const server = await serveSite(siteDir);
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await launchChromium();
const problems = [];
const said = [];  // what pages told the console

async function openPage(url, options = {}, on = browser) {
  const context = await on.newContext({ viewport, ...options });
  const page = await context.newPage();
  page.on('console', (m) => {
    said.push(`${url}: ${m.text()}`);
    if (m.type() === 'error' || m.type() === 'warning') problems.push(`${url}: console ${m.type()}: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`${url}: ${e.message}`));
  await page.addInitScript(watchSaid);
  await page.clock.install({ time: startTime });
  await page.clock.pauseAt(new Date(startTime.getTime() + 1000));
  await page.goto(url);
  // The program starts on the first animation frame after it has loaded: wait
  // for the load, so the frames fall at the same clock times every run.
  await page.waitForFunction(() => window.efhcTest && window.efhcTest.ready(), null, { polling: 20 });
  // Loading takes a few clock milliseconds, more or less; animation frames
  // come every 16 ms from the clock's start: run to halfway between two.
  const now = await page.evaluate(() => performance.now());
  await page.clock.runFor(16 - (now % 16) + 8);
  return page;
}

// The frame on the canvas, hashed as loader-capture's --hash-log does.
async function shownFrame(page) {
  const f = await page.evaluate(() => window.efhcTest.frame());
  const hex = (bytes) => crc32(Buffer.from(bytes)).toString(16).padStart(8, '0');
  return { ...f, line: `${String(f.number).padStart(6, '0')} ${f.timeUs} ${hex(f.content)} ${hex(f.palette)}` };
}

// Runs the page's clock in steps, noting the frame shown after each.
async function runNoting(page, totalMs, stepMs, lines) {
  for (let ran = 0; ran < totalMs; ran += stepMs) {
    await page.clock.runFor(stepMs);
    lines.push((await shownFrame(page)).line);
  }
}

async function textShown(page) {
  return page.evaluate(() => !document.getElementById('text').hidden);
}

// Every source pixel's centre on the screenshot shows its palette colour; the
// bars are black. Or with check, checkCrtScreenshot.
async function checkPicture(page, frame, check = checkScreenshot) {
  const box = await page.locator('#screen').boundingBox(), controls = await page.locator('nav').boundingBox();
  const shot = (await page.screenshot()).toString('base64');
  const viewer = await browser.newPage({ viewport });
  const figures = await check(viewer, shot, frame, box, controls);
  await viewer.close();
  return figures;
}

// The CRT look: at 1440x1080 the canvas is the letterbox's own pixels (crt.js
// fetched) and shows scan lines; at 1280x720 (720 rows, under 2.5 a line) the
// plain look, frame for frame, and the console and the control say so once;
// the one-file page has the look inline.
async function checkCrtLook(url, lines) {
  const tall = { viewport: { width: 1440, height: 1080 } };
  const crt = await openPage(`${url}&look=crt`, tall);
  await crt.clock.runFor(4000);
  await crt.waitForFunction(() => document.getElementById('screen').width === 1440, null, { polling: 20 });
  const frame = await shownFrame(crt);
  assert.ok(lines.includes(frame.line), 'the CRT look, the same frames');
  // The controls lie over the picture here, faded out by now: its brightness is the picture's alone.
  await crt.waitForFunction(() => getComputedStyle(document.querySelector('nav')).opacity === '0', null, { polling: 20 });
  const figures = await checkPicture(crt, frame, checkCrtScreenshot);
  await checkCrtBands(crt);
  assert.equal(await crt.getAttribute('#crt', 'aria-pressed'), 'true');
  assert.equal(await crt.textContent('#crt'), 'CRT');
  await checkAccessible(crt, 'the CRT look', () => crt.clock.runFor(10));
  await crt.context().close();

  const small = await openPage(`${url}&look=crt`);
  await small.waitForFunction(() => document.getElementById('crt').textContent === 'CRT (plain: too small)', null, { polling: 20 });
  const smallLines = [];
  await runNoting(small, 4000, 250, smallLines);
  assert.deepEqual(smallLines, lines.slice(0, smallLines.length), 'too small for the CRT look: the plain look\'s frames');
  await checkPicture(small, await shownFrame(small));
  await small.evaluate(() => dispatchEvent(new Event('resize')));
  await small.clock.runFor(100);
  assert.equal(said.filter((s) => s.startsWith(`${url}&look=crt: CRT look: the screen is under 1000 pixels tall`)).length, 1,
               'the fall-back is said once');
  await small.context().close();

  const file = await openPage(`file://${resolve(siteDir, program.toLowerCase() + '.html')}?seed=${seed}&look=crt`, tall);
  await file.clock.runFor(2000);
  assert.equal(await file.evaluate(() => document.getElementById('screen').width), 1440, 'the one-file page draws the CRT look');
  assert.ok(lines.includes((await shownFrame(file)).line), 'the one-file page with the CRT look plays');
  await file.context().close();
  return figures;
}

// Nothing of the page lies over the picture while it plays untouched: at
// each size, in both looks, each control's box is clear of the canvas's, or
// 3 s on the controls have faded out and let a pointer through; there, a
// pointer move and Tab bring them back (Tab's focus keeps them while it is on
// them), and none of it reaches the loader. One page a look, resized; on the
// page's clock, 3 s untouched is one jump (the loader takes it as a gap). The
// visitor asks for reduced motion, so the fade is at once (the CRT look's and
// the touch screen's checks wait out the half-second fade itself).
async function checkControlsClear(url, on, font) {
  const places = [];
  const nav = (page) => page.evaluate(controlsInPage);
  const waitForOpacity = (page, opacity) =>
    page.waitForFunction((o) => getComputedStyle(document.querySelector('nav')).opacity === o, opacity, { polling: 20 });
  for (const look of ['', '&look=crt']) {
    const page = await openPage(`${url}${look}`, { viewport: { width: viewSizes[0][0], height: viewSizes[0][1] }, reducedMotion: 'reduce' }, on);
    let broughtBack = false;
    for (const [width, height] of viewSizes) {
      const what = `${font}${look}, ${width}x${height}`;
      await page.setViewportSize({ width, height });
      await page.waitForFunction(([w, h]) => {
        const c = document.getElementById('screen').getBoundingClientRect(), fit = Math.min(w, (h * 4) / 3);
        return Math.abs(c.width - fit) <= 1 && Math.abs(c.x - (w - fit) / 2) <= 1 && Math.abs(c.y - (h - (fit * 3) / 4) / 2) <= 1;
      }, [width, height], { polling: 20 });
      await page.clock.fastForward(3000);
      let shown = await nav(page);
      checkLetterbox(shown.canvas, width, height, what);
      if (!shown.over.length) {
        places.push(`${width}x${height} beside`);
        continue;
      }
      places.push(`${width}x${height} faded`);
      await waitForOpacity(page, '0');
      assert.equal((await nav(page)).pointerEvents, 'none', `${what}: faded controls let a pointer through`);
      if (broughtBack) continue;
      broughtBack = true;
      // Faded, a screen reader still finds every control.
      const names = await page.locator('nav').ariaSnapshot();
      for (const name of ['button "Share"', 'button "Fullscreen"', 'button "CRT', 'link "EFHC"', 'link "EFHC2"'])
        assert.ok(names.includes(name), `${what}: faded, the controls are still there for a screen reader (${name}): ${names}`);
      if (font === monospaceFonts[0]) await checkAccessible(page, `${what}, the controls faded`, () => page.clock.runFor(10));
      await page.mouse.move(width / 2, height / 2);
      await waitForOpacity(page, '1');
      await page.clock.fastForward(3000);
      await waitForOpacity(page, '0');
      await page.keyboard.press('Tab');
      await waitForOpacity(page, '1');
      await page.clock.fastForward(3000);
      shown = await nav(page);
      assert.deepEqual([shown.focus, shown.opacity], ['share-control', '1'], `${what}: Tab brings the controls back, and they stay while it is on them`);
      await page.evaluate(() => document.activeElement.blur());
      await page.clock.fastForward(3000);
      await waitForOpacity(page, '0');
      shown = await nav(page);
      assert.deepEqual([shown.keys, shown.playing], [0, true], `${what}: none of it reached the loader`);
    }
    await page.context().close();
    console.log(`web_e2e ${program}: the controls, ${font}${look ? ', the CRT look' : ''}: ${places.splice(0).join(', ')}`);
  }
}

async function checkProgram() {
  const url = `${origin}/index.html?program=${program}&seed=${seed}`;
  const page = await openPage(url);
  const lines = [];
  await runNoting(page, 4000, 250, lines);
  assert.equal(await page.title(), program);
  const frame = await shownFrame(page);
  assert.equal(frame.mode, 0x13);
  await checkPicture(page, frame);
  assert.ok((await page.getAttribute('#screen', 'aria-label')).startsWith(`${program}: `), 'the picture is named for what plays');
  await checkAccessible(page, 'playing', () => page.clock.runFor(10));
  // On through the board's first lines, each told a screen reader whole.
  await runNoting(page, 8000, 1000, lines);
  await checkSaid(page);

  // Lone modifiers do not end it; a key does: the flash on the canvas, then the closing lines as page text.
  await pressModifiersThenKey(page, 'Space', () => runNoting(page, 200, 100, lines));
  await runNoting(page, 4000, 50, lines);
  assert.equal(await textShown(page), true, 'the text screen is shown');
  await checkAccessible(page, 'the text screen', () => page.clock.runFor(10));
  const keys = await checkKeysPressed(page);
  const last = await shownFrame(page);
  assert.equal(last.mode, 3);
  const cells = await page.evaluate(closingTextInPage);
  const capture = captureLog(capturePath, program, keys);
  checkClosingText(cells, last.content, capture);
  assert.equal(cells.again, url, 'a link to run it again');
  assert.ok(lines.length > 0);
  checkAgainstCapture(lines, capture, 'the page');
  assert.equal(lines[lines.length - 1], capture.lines[capture.lines.length - 1], 'the text screen is the capture\'s last frame');
  const flashFrames = lines.filter((l, i) => i > 0 && l.slice(-17) !== lines[i - 1].slice(-17)).length;
  assert.ok(flashFrames > 10, 'frames kept changing through the closing flash');
  await page.context().close();

  // The same link gives the same frames.
  const again = await openPage(url);
  const againLines = [];
  await runNoting(again, 4000, 250, againLines);
  assert.deepEqual(againLines, lines.slice(0, againLines.length), 'the same link, the same frames');

  // A long gap (a hidden tab, a closed lid) resumes where it was, without catching up.
  const before = await shownFrame(again);
  await again.clock.fastForward(30000);
  await again.clock.runFor(1000);
  const after = await shownFrame(again);
  const resumedMs = (after.timeUs - before.timeUs) / 1000;
  assert.ok(resumedMs > 900 && resumedMs < 1100, `after a 30 s gap virtual time moved ${resumedMs} ms in 1 s`);

  // A mouse click is not a keystroke.
  await again.locator('#screen').click();
  await again.clock.runFor(3000);
  assert.equal(await textShown(again), false, 'a click does not end it');
  await again.context().close();

  // The controls from the keyboard, none of it a keystroke for the loader.
  const keyboard = await openPage(url);
  await checkControlsFromKeyboard(keyboard, program === 'EFHC' ? 'EFHC2' : 'EFHC', () => keyboard.clock.runFor(10));
  await keyboard.context().close();

  // On a touch screen a tap ends it; where the controls have faded out over the
  // picture (a 4:3 tablet), the first tap only brings them back.
  const touch = await openPage(url, { hasTouch: true, isMobile: true, viewport: { width: 1024, height: 768 } });
  await touch.clock.runFor(3000);
  await touch.waitForFunction(() => document.querySelector('nav').classList.contains('faded'), null, { polling: 20 });
  await touch.locator('#screen').tap();
  await touch.clock.runFor(1000);
  assert.equal(await touch.evaluate(() => document.querySelector('nav').classList.contains('faded')), false, 'a tap brings the controls back');
  assert.equal(await textShown(touch), false, 'the tap that brings the controls back is no keystroke');
  await touch.locator('#screen').tap();
  await touch.clock.runFor(4000);
  assert.equal(await textShown(touch), true, 'a tap ends it');
  await touch.context().close();

  // The one-file page plays from disk, frame for frame as served.
  const file = await openPage(`file://${resolve(siteDir, program.toLowerCase() + '.html')}?seed=${seed}`);
  const fileLines = [];
  await runNoting(file, 2000, 250, fileLines);
  assert.equal(await file.title(), program);
  assert.deepEqual(fileLines, lines.slice(0, fileLines.length), 'the one-file page, the same frames');
  await checkAccessible(file, 'the one-file page', () => file.clock.runFor(10));
  await file.context().close();

  const figures = await checkCrtLook(url, lines);
  console.log(`web_e2e ${program}: the CRT look's mean luminance ${figures.brightness.toFixed(3)} of the plain look's, ` +
              `rows between lines ${figures.gapsToLines.toFixed(3)} of the lines'`);

  await checkControlsClear(url, browser, monospaceFonts[0]);
  const other = await launchChromium(monospaceFonts[1]);
  await checkControlsClear(url, other, monospaceFonts[1]);
  await other.close();
}

await runAndReport(`web_e2e ${program}`, problems, checkProgram, async () => {
  await browser.close();
  server.close();
});
