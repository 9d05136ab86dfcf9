// Checks the Chromium and Firefox tests of the page share: loader-capture's
// hash log for the same seed and keys, the frames a page showed against it, the
// closing lines against the text screen, a screenshot against the frame (in
// the plain look and the CRT look), lone
// modifiers, axe-core's rules, the controls from the keyboard, the board's
// message for a screen reader, and how a test reports.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const axeSource = readFileSync(new URL('../../../node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');

// Runs in the page: axe-core with every one of its rules (the ones it leaves
// off by default too); each violation's rule and the nodes it found, and
// whether each lies in the closing credit.
async function axeViolationsInPage() {
  const rules = window.axe.getRules().map((r) => r.ruleId);
  const result = await window.axe.run(document, { runOnly: { type: 'rule', values: rules }, resultTypes: ['violations'] });
  return result.violations.map((v) => ({
    id: v.id,
    nodes: v.nodes.map((n) => ({ target: n.target.join(' '), inCredit: Boolean(document.querySelector(n.target.join(' '))?.closest('#text pre')) })),
  }));
}

// No violation of any axe-core rule on the page as it is now. The one
// exception: colour contrast inside the closing credit, which keeps DOS's own
// colours (dark grey on black among them); a screen reader has it whole as text.
// tick, where given, moves a held clock on (axe-core waits on timers) until it has run.
export async function checkAccessible(page, what, tick) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.evaluate(axeSource);
  let found = null;
  const running = page.evaluate(axeViolationsInPage).then((v) => (found = v));
  if (tick) while (!found) await Promise.race([running, tick()]);
  const violations = (await running)
    .map((v) => ({ ...v, nodes: v.nodes.filter((n) => !(v.id === 'color-contrast' && n.inCredit)) }))
    .filter((v) => v.nodes.length);
  assert.deepEqual(violations, [], `${what}: axe-core finds no violation`);
}

// Runs in the page: the focused control, how its focus shows, whether the
// loader still plays and the keys it has had.
function focusInPage() {
  const e = document.activeElement, style = getComputedStyle(e);
  return {
    control: e.id || e.textContent, outline: `${style.outlineStyle} ${style.outlineColor}`,
    playing: document.getElementById('text').hidden, keys: window.efhcTest.keys().length,
    shareShown: !document.getElementById('share').hidden, fullscreen: Boolean(document.fullscreenElement),
    controlsShown: !document.querySelector('nav').classList.contains('faded'),
  };
}

// Polls check(arg) in the page every 20 ms for up to 10 s (a navigation on the way is waited out).
async function pollFor(page, what, check, arg) {
  for (const end = Date.now() + 10000; ; await new Promise((done) => setTimeout(done, 20))) {
    try {
      if (await page.evaluate(check, arg)) return;
    } catch {}
    assert.ok(Date.now() < end, what);
  }
}

// Shift+Tab, as both drivers can press it.
async function tabBack(page) {
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
}

// The served page's controls from the keyboard: Tab reaches each in turn and
// its focus shows; Enter and Space act on the buttons (the CRT look on and off,
// in the address too) and Space on a link (it goes to the other program); keys
// pressed on a control never reach the loader.
// tick as for checkAccessible, which runs with the link shown.
export async function checkControlsFromKeyboard(page, otherProgram, tick) {
  const order = [];
  for (let i = 0; i < 5; ++i) {
    await page.keyboard.press('Tab');
    const f = await page.evaluate(focusInPage);
    assert.equal(f.outline, 'solid rgb(255, 255, 85)', `${f.control}: the focus shows`);
    assert.ok(f.controlsShown, `${f.control}: the controls are shown while one has the focus`);
    order.push(f.control);
    // Where they had faded out, they are back in half a second.
    if (i === 0) await pollFor(page, 'the controls come back on Tab', () => getComputedStyle(document.querySelector('nav')).opacity === '1');
  }
  assert.deepEqual(order, ['share-control', 'full', 'crt', 'EFHC', 'EFHC2'], 'Tab reaches every control in turn');
  for (let i = 0; i < 4; ++i) await tabBack(page);
  for (const key of ['Enter', ' ']) {
    await page.keyboard.press(key);
    const f = await page.evaluate(focusInPage);
    assert.equal(f.control, 'share-control');
    assert.equal(f.shareShown, key === 'Enter', `${key} on Share shows and hides the link`);
    if (f.shareShown) await checkAccessible(page, 'the link shown', tick);
  }
  await page.keyboard.press('Tab');
  for (const key of ['Enter', ' ']) {
    await page.keyboard.press(key);
    await pollFor(page, `${key} on Fullscreen`, (on) => Boolean(document.fullscreenElement) === on, key === 'Enter');
  }
  await page.keyboard.press('x');
  const f = await page.evaluate(focusInPage);
  assert.equal(f.control, 'full', 'the focus stays on the control');
  await page.keyboard.press('Tab');
  for (const key of ['Enter', ' ']) {
    await page.keyboard.press(key);
    const on = key === 'Enter';
    await pollFor(page, `${key} on CRT`, (want) => document.getElementById('crt').getAttribute('aria-pressed') === String(want) &&
                  new URLSearchParams(location.search).has('look') === want, on);
    // The page is under 1000 pixels tall: the plain look stays, and the control says so.
    if (on) await pollFor(page, 'CRT says it falls back', () => document.getElementById('crt').textContent === 'CRT (plain: too small)');
  }
  assert.ok((await page.evaluate(focusInPage)).playing && (await page.evaluate(focusInPage)).keys === 0,
            'keys on the controls do not reach the loader');
  for (let i = 0; (await page.evaluate(focusInPage)).control !== otherProgram; ++i) {
    assert.ok(i < 10, `Tab reaches the ${otherProgram} link`);
    await page.keyboard.press('Tab');
  }
  await page.keyboard.press(' ');
  await pollFor(page, 'Space on a program link goes there', (p) => location.search === `?program=${p}`, otherProgram);
}

// Window sizes the controls are checked at: 4:3 and taller, wide, phones upright and on their side.
export const viewSizes = [[320, 240], [800, 600], [1024, 768], [1280, 720], [844, 390], [390, 844], [1280, 1024], [1440, 1080], [1920, 1080]];

// Runs in the page: the canvas's box, the controls whose boxes meet it (the
// controls' list too), how the controls show, the focus and the keys the loader has had.
export function controlsInPage() {
  const c = document.getElementById('screen').getBoundingClientRect(), nav = document.querySelector('nav'), style = getComputedStyle(nav);
  const meets = (b) => b.width > 0 && b.height > 0 && b.left < c.right && b.right > c.left && b.top < c.bottom && b.bottom > c.top;
  const b = nav.getBoundingClientRect();
  return {
    canvas: { x: c.x, y: c.y, width: c.width, height: c.height },
    controls: { x: b.x, y: b.y, width: b.width, height: b.height },
    over: [nav, ...nav.querySelectorAll('*')].filter((e) => meets(e.getBoundingClientRect())).map((e) => e.id || e.tagName),
    opacity: style.opacity, pointerEvents: style.pointerEvents, focus: document.activeElement.id || document.activeElement.textContent,
    keys: window.efhcTest.keys().length, playing: document.getElementById('text').hidden,
  };
}

// The largest 4:3 box a view of width x height holds, as the page centres it (within a pixel).
export function checkLetterbox(canvas, width, height, what) {
  const w = Math.min(width, (height * 4) / 3), h = (w * 3) / 4;
  for (const [got, want] of [[canvas.width, w], [canvas.height, h], [canvas.x, (width - w) / 2], [canvas.y, (height - h) / 2]])
    assert.ok(Math.abs(got - want) <= 1, `${what}: the canvas is the 4:3 letterbox (${JSON.stringify(canvas)})`);
}

// Before the page's own script: every text the polite live region takes, with the frame shown then.
export function watchSaid() {
  window.efhcSaid = [];
  addEventListener('DOMContentLoaded', () => {
    const said = document.getElementById('said');
    new MutationObserver(() => window.efhcSaid.push(said.textContent)).observe(said, { childList: true, characterData: true, subtree: true });
  });
}

// The board's message reached the polite live region a whole line at a time:
// a few lines, none of them growing letter by letter into the next.
export async function checkSaid(page) {
  const { said, live } = await page.evaluate(() => ({ said: window.efhcSaid, live: document.getElementById('said').getAttribute('aria-live') }));
  assert.equal(live, 'polite');
  assert.ok(said.length >= 1, 'the board\'s first line was said');
  for (let i = 0; i < said.length; ++i) {
    assert.ok(said[i].length > 1 && said[i] === said[i].trim(), `a whole line: "${said[i]}"`);
    if (i > 0) assert.ok(!said[i].startsWith(said[i - 1]), `"${said[i]}" is a line of its own`);
  }
}

export const textColours = { 5: 'rgb(170, 0, 170)', 7: 'rgb(170, 170, 170)', 8: 'rgb(85, 85, 85)', 15: 'rgb(255, 255, 255)' };
export const seedFor = (program) => (program === 'EFHC' ? 1 : 7);

// CRC-32 as zlib and libdeflate compute it (reflected polynomial 0xEDB88320), which the hash log uses;
// Node 18, Debian 12's, has no zlib.crc32.
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
export function crc32(bytes) {
  let crc = 0xffffffff;
  for (const b of bytes) crc = crcTable[(crc ^ b) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

const keyNames = { 0: (code) => String.fromCharCode(code).replace(' ', 'space'), 2: () => 'shift' };

// loader-capture's hash log and printed text for the keys the page pressed (efhcTest.keys()).
export function captureLog(capturePath, program, keys) {
  const dir = mkdtempSync(join(tmpdir(), 'web-e2e-'));
  try {
    const events = keys.map((k) => `${keyNames[k.kind](k.code)}@${(k.atNs / 1e9).toFixed(9)}`).join(',');
    const log = join(dir, 'frames.log');
    const run = spawnSync(capturePath, [program, '--seed', String(seedFor(program)), `--keys=${events}`, '--until', '120', '--hash-log', log]);
    // 0: a key ended it; 3: --until stopped it (no keys).
    assert.ok(run.status === (keys.length ? 0 : 3), `loader-capture exit status ${run.status}: ${run.stderr}`);
    return { lines: readFileSync(log, 'utf8').trim().split('\n'), text: run.stdout.toString() };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Each frame the page showed is the capture's frame of that number.
export function checkAgainstCapture(pageLines, capture, what) {
  const byNumber = new Map(capture.lines.map((l) => [l.slice(0, 6), l]));
  for (const line of pageLines) assert.equal(byNumber.get(line.slice(0, 6)), line, `${what}: frame as loader-capture made it`);
}

// Runs in the page: the text screen's characters with their colours, its text, and the run-again link.
export function closingTextInPage() {
  const out = [];
  for (const span of document.querySelectorAll('#text pre span'))
    for (const ch of span.textContent) out.push([ch, getComputedStyle(span).color]);
  return { out, text: document.querySelector('#text pre').textContent, again: document.getElementById('again').href };
}

// The closing lines on the page: loader-capture's text, each character in the
// colour of its cell on the last frame (text mode: character, attribute).
export function checkClosingText(cells, lastContent, capture) {
  assert.equal(cells.text, capture.text, 'the closing lines as loader-capture prints them');
  let k = 0;
  for (let i = 0; i < lastContent.length && k < cells.out.length; i += 2) {
    if (String.fromCharCode(lastContent[i]) !== cells.out[k][0]) continue;
    if (cells.out[k][0] !== ' ') assert.equal(cells.out[k][1], textColours[lastContent[i + 1] & 15], `colour of "${cells.out[k][0]}"`);
    ++k;
  }
  assert.equal(k, cells.out.length, 'every character on the page is on the text screen');
  for (const colour of new Set(cells.out.map((c) => c[1]))) assert.ok(Object.values(textColours).includes(colour), colour);
}

// Runs in a blank page: a PNG's (base64) size and its RGB bytes, decoded by
// the browser and sent back as base64 (one string crosses any driver quickly).
function pngPixelsInPage(png) {
  return (async () => {
    const image = new Image();
    image.src = 'data:image/png;base64,' + png;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const rgba = context.getImageData(0, 0, image.width, image.height).data;
    let rgb = '';
    for (let i = 0; i < rgba.length; i += 4) rgb += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
    return { width: image.width, height: image.height, rgb: btoa(rgb) };
  })();
}

// A PNG (base64) decoded in page, a blank page of a browser: its size and RGB bytes, row by row.
export async function pngPixels(page, png) {
  const decoded = await page.evaluate(pngPixelsInPage, png);
  return { width: decoded.width, height: decoded.height, rgb: Array.from(Buffer.from(decoded.rgb, 'base64')) };
}

// How many of the frame's 320x200 pixels the picture shows in another colour
// at their centres inside box, and how many samples of the bars around the
// canvas are lit, but for those inside controls (the controls' box, beside the picture).
function pictureMismatches(picture, frame, box, controls) {
  const at = (x, y) => picture.rgb.slice(3 * (y * picture.width + x), 3 * (y * picture.width + x) + 3);
  const level = (v) => Math.round((v * 255) / 63);
  let wrong = 0, barsLit = 0;
  for (let y = 0; y < 200; ++y)
    for (let x = 0; x < 320; ++x) {
      const p = at(Math.floor(box.x + ((x + 0.5) * box.width) / 320), Math.floor(box.y + ((y + 0.5) * box.height) / 200));
      const i = frame.content[y * 320 + x] * 3;
      for (let c = 0; c < 3; ++c) if (Math.abs(p[c] - level(frame.palette[i + c])) > 3) { ++wrong; break; }
    }
  const inControls = (x, y) => controls && x >= controls.x && x < controls.x + controls.width && y >= controls.y && y < controls.y + controls.height;
  for (let y = 0; y < picture.height; y += 7)
    for (const x of [0, 80, box.x - 1, box.x + box.width + 1, picture.width - 80]) if (!inControls(x, y) && at(x, y).some((v) => v > 0)) ++barsLit;
  return { wrong, barsLit };
}

// The screenshot (base64 PNG) of a page whose canvas shows frame, decoded in
// viewer, a blank page of the same browser; controls: the controls' box.
export async function checkScreenshot(viewer, shot, frame, box, controls) {
  assert.deepEqual(box, { x: 160, y: 0, width: 960, height: 720 }, 'the canvas is the 4:3 letterbox');
  const result = pictureMismatches(await pngPixels(viewer, shot), frame, box, controls);
  assert.equal(result.wrong, 0, 'every pixel of the frame on the canvas');
  assert.equal(result.barsLit, 0, 'black around the canvas');
}

// sRGB's transfer function (IEC 61966-2-1) and Rec. 709's luminance: linear light.
const linear = (u) => (u / 255 <= 0.04045 ? u / 255 / 12.92 : ((u / 255 + 0.055) / 1.055) ** 2.4);
const luminance = (r, g, b) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);

// The screenshot (base64 PNG) of a page whose canvas shows frame in the CRT
// look, 1440x1080 (2.7 display rows a scan line), decoded in viewer: the rows
// where one scan line meets the next are darker than the lines' own, and the
// mean luminance is within 10% of the frame's in the plain look. Returns the figures.
export async function checkCrtScreenshot(viewer, shot, frame, box) {
  assert.deepEqual(box, { x: 0, y: 0, width: 1440, height: 1080 }, 'the canvas is the 4:3 letterbox');
  const picture = await pngPixels(viewer, shot);
  const rows = [];
  for (let y = 0; y < box.height; ++y) {
    let sum = 0;
    for (let x = 0, i = 3 * y * picture.width; x < box.width; ++x, i += 3) sum += luminance(picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2]);
    rows.push(sum / box.width);
  }
  const mean = rows.reduce((a, b) => a + b) / rows.length;
  const level = (v) => Math.round((v * 255) / 63);
  let plain = 0;
  for (const index of frame.content) plain += luminance(...[0, 1, 2].map((c) => level(frame.palette[index * 3 + c])));
  plain /= frame.content.length;
  const pitch = box.height / 400;
  let lines = 0, gaps = 0;
  for (let l = 0; l + 1 < 400; ++l) {
    lines += rows[Math.floor((l + 0.5) * pitch)];
    gaps += rows[Math.floor((l + 1) * pitch)];
  }
  const figures = { brightness: mean / plain, gapsToLines: gaps / lines };
  assert.ok(Math.abs(figures.brightness - 1) <= 0.1, `mean luminance ${figures.brightness.toFixed(3)} of the plain look's`);
  assert.ok(figures.gapsToLines < 0.8, `the rows between scan lines are darker: ${figures.gapsToLines.toFixed(3)} of the lines'`);
  return figures;
}

// The CRT look draws again only the display rows a changed source row reaches
// and keeps the rest: after a run the canvas is what one full drawing of the
// frame shown gives; a drawer of the test's own, its draws' rows noted, draws
// all rows first, nothing for the same frame, only the ticker row's band when
// that row changes (the whole then a full drawing's), and all rows again after
// a lost context comes back.
export async function checkCrtBands(page) {
  const r = await page.evaluate(async () => {
    const screen = document.getElementById('screen'), width = screen.width, height = screen.height;
    const f = window.efhcTest.frame(), rgba = new Uint8Array(256000);
    f.content.forEach((index, i) => {
      for (let c = 0; c < 3; ++c) rgba[4 * i + c] = Math.floor((f.palette[3 * index + c] * 255 + 31) / 63);
      rgba[4 * i + 3] = 255;
    });
    const read = (canvas) => {
      const gl = canvas.getContext('webgl2'), pixels = new Uint8Array(width * height * 4);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      return pixels;
    };
    const differing = (a, b) => a.reduce((n, v, i) => n + (v !== b[i]), 0);
    const drawer = () => {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const d = { canvas, draw: window.efhcCrt(canvas), rows: [] }, gl = canvas.getContext('webgl2'), drawArrays = gl.drawArrays.bind(gl);
      gl.drawArrays = (...args) => {
        const box = gl.getParameter(gl.SCISSOR_BOX);
        d.rows.push(gl.isEnabled(gl.SCISSOR_TEST) ? [height - box[1] - box[3], height - 1 - box[1]] : [0, height - 1]);
        drawArrays(...args);
      };
      return d;
    };
    const changed = rgba.slice();
    for (let i = 195 * 1280; i < 196 * 1280; i += 4) changed[i] = 255 - changed[i];
    const mine = drawer(), other = drawer();
    mine.draw(rgba);
    const keptDiffers = differing(read(screen), read(mine.canvas)), rows = [mine.rows.splice(0)];
    mine.draw(rgba);
    rows.push(mine.rows.splice(0));
    mine.draw(changed);
    rows.push(mine.rows.splice(0));
    other.draw(changed);
    const full = read(other.canvas), bandDiffers = differing(read(mine.canvas), full);
    const lose = mine.canvas.getContext('webgl2').getExtension('WEBGL_lose_context');
    const event = (name) => new Promise((done) => mine.canvas.addEventListener(name, done, { once: true }));
    const lost = event('webglcontextlost');
    lose.loseContext();
    await lost;
    // Restoring is allowed once the event's dispatch is over: a task later (a message; timers may be the test clock's).
    await new Promise((done) => { const channel = new MessageChannel(); channel.port1.onmessage = done; channel.port2.postMessage(0); });
    const restored = event('webglcontextrestored');
    lose.restoreContext();
    await restored;
    mine.draw(changed);
    rows.push(mine.rows.splice(0));
    return { height, keptDiffers, rows, bandDiffers, restoredDiffers: differing(read(mine.canvas), full) };
  });
  assert.equal(r.height, 1080);
  assert.equal(r.keptDiffers, 0, 'after the run the canvas is a full drawing of the frame shown');
  const all = [[0, 1079]];
  assert.deepEqual(r.rows[0], all, 'a new drawer draws every row');
  assert.deepEqual(r.rows[1], [], 'the same frame again: nothing drawn');
  // Source row 195 is scan lines 390 and 391; display row y (pitch 2.7) shows its lines
  // floor((y + 0.5) / 2.7 - 0.5) and the next, so rows 1052 (389.3) to 1059 (391.9) show them.
  assert.equal(r.rows[2].length, 1, 'one band');
  const [top, bottom] = r.rows[2][0];
  assert.ok(top <= 1052 && top >= 1051 && bottom >= 1059 && bottom <= 1060, `row 195 changed: rows ${top} to ${bottom} drawn`);
  assert.equal(r.bandDiffers, 0, 'the band drawn again, the rest kept: a full drawing\'s pixels');
  assert.deepEqual(r.rows[3], all, 'a lost context back: every row drawn');
  assert.equal(r.restoredDiffers, 0, 'a lost context back: a full drawing\'s pixels');
}

// Lone modifiers, pressed one after another with the page run on by runOn
// between them: they cut a pause short but do not end the loader, and keep
// their browser meaning. Then a key that ends it is pressed.
export const loneModifiers = ['Shift', 'Control', 'Alt', 'Meta'];
export async function pressModifiersThenKey(page, key, runOn) {
  await page.evaluate(() => {
    window.efhcPrevented = [];
    addEventListener('keydown', (e) => window.efhcPrevented.push([e.key, e.defaultPrevented]));
  });
  for (const modifier of loneModifiers) {
    await page.keyboard.press(modifier);
    await runOn();
  }
  assert.equal(await page.evaluate(() => !document.getElementById('text').hidden), false, 'modifiers alone do not end it');
  await page.keyboard.press(key);
}

// After pressModifiersThenKey and the text screen: only the keystroke kept the page still.
export async function checkKeysPressed(page) {
  assert.deepEqual(await page.evaluate(() => window.efhcPrevented),
    [...loneModifiers.map((m) => [m, false]), [' ', true]], 'only the keystroke keeps the page still');
  const keys = await page.evaluate(() => window.efhcTest.keys());
  assert.deepEqual(keys.map((k) => k.kind), [2, 2, 2, 2, 0], 'four modifiers and a keystroke reached the loader');
  return keys;
}

// Runs checks, then wants no console problems; reports under name, cleans up, exits 0 or 1.
export async function runAndReport(name, problems, checks, cleanUp) {
  let failed = false;
  try {
    await checks();
    assert.deepEqual(problems, [], 'no console errors');
    console.log(`${name}: all checks passed`);
  } catch (error) {
    failed = true;
    console.error(`${name}: ${error.message}`);
    if (problems.length) console.error(problems.join('\n'));
  } finally {
    await cleanUp();
  }
  process.exit(failed ? 1 : 0);
}
