// The page under a headless screenshot tool that gives it a budget of virtual
// time: Debian's Chromium run as a link preview or a script would run it,
//   chromium --headless --no-sandbox --screenshot=FILE --window-size=1280,720 --virtual-time-budget=5000 URL
// for the served page and the one-file page opened from disk. The screenshot
// must show EFHC (seed 1) as loader-capture makes it at a time near the end
// of the budget, not the first frames (it showed the frame of 0.13 s before
// the page woke on a timer too). (Chromium paints no animation frames
// on that budget after the first one or two; the page goes on by its timer.)
//   node frontends/web/tests/web_virtual_time_e2e.mjs SITE_DIR LOADER_CAPTURE
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fontEnvironment, launchChromium, serveSite } from './web_browser.mjs';
import { pngPixels, runAndReport } from './web_checks.mjs';

const [siteDir, capturePath] = process.argv.slice(2);
if (!siteDir || !capturePath) {
  console.error('usage: web_virtual_time_e2e.mjs SITE_DIR LOADER_CAPTURE');
  process.exit(2);
}
const budgetMs = 5000;
// Loading and starting take some of the budget before the first frame, and
// the picture is taken once the budget has run out, a few frames later (over
// runs here: 4.89 to 5.03 s): the frame shown must be of a time in between.
const startAllowanceMs = 1000, shotAllowanceMs = 250;
const box = { x: 160, y: 0, width: 960, height: 720 };  // the 4:3 letterbox of 1280x720
const work = mkdtempSync(join(tmpdir(), 'web-virtual-time-'));
const server = await serveSite(siteDir);
const viewer = await launchChromium();
const problems = [];

// Every frame of EFHC, seed 1, up to the budget: time and 8-bit RGB of each pixel.
function captureFrames() {
  const raw = join(work, 'frames.raw');
  const run = spawnSync(capturePath, ['EFHC', '--seed', '1', '--keys=', '--until', String(budgetMs / 1000 + 0.5), '--raw', raw]);
  assert.equal(run.status, 3, `loader-capture exit status ${run.status}: ${run.stderr}`);
  const bytes = readFileSync(raw), frames = [];
  const level = (v) => Math.round((v * 255) / 63);
  for (let at = 0; at < bytes.length;) {
    const timeUs = Number(bytes.readBigUInt64LE(at)), mode = bytes[at + 8];
    if (mode === 0x03) {  // the text screen before the program sets its mode
      at += 9 + 4000;
      continue;
    }
    assert.equal(mode, 0x13, 'graphics or text mode');
    const pixels = bytes.subarray(at + 9, at + 9 + 64000), palette = bytes.subarray(at + 9 + 64000, at + 9 + 64768);
    const rgb = new Uint8Array(64000 * 3);
    for (let i = 0; i < 64000; ++i) for (let c = 0; c < 3; ++c) rgb[i * 3 + c] = level(palette[pixels[i] * 3 + c]);
    frames.push({ timeUs, rgb });
    at += 9 + 64768;
  }
  return frames;
}

// The screenshot's colour at the centre of each of the 320x200 source pixels inside box.
function sampled(shot, box) {
  const out = [];
  for (let y = 0; y < 200; ++y)
    for (let x = 0; x < 320; ++x) {
      const at = 3 * (Math.floor(box.y + ((y + 0.5) * box.height) / 200) * shot.width + Math.floor(box.x + ((x + 0.5) * box.width) / 320));
      out.push(shot.rgb[at], shot.rgb[at + 1], shot.rgb[at + 2]);
    }
  return out;
}

function screenshotOf(url, file) {
  const args = ['--headless', '--no-sandbox', `--screenshot=${file}`, '--window-size=1280,720', `--virtual-time-budget=${budgetMs}`, url];
  return new Promise((done, failed) => {
    const chromium = spawn(process.env.CHROMIUM || '/usr/bin/chromium', args, { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, ...fontEnvironment() } });
    let errors = '';
    chromium.stderr.on('data', (d) => { errors += d; });
    chromium.on('error', failed);
    chromium.on('exit', (status) => (status === 0 ? done() : failed(new Error(`chromium exit status ${status}: ${errors}`))));
  });
}

const wrongPixels = (sampled, rgb) => {
  let wrong = 0;
  for (let i = 0; i < 64000; ++i)
    for (let c = 0; c < 3; ++c) if (Math.abs(sampled[i * 3 + c] - rgb[i * 3 + c]) > 3) { ++wrong; break; }
  return wrong;
};

async function checks() {
  const frames = captureFrames();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const pages = [
    ['the served page', `${origin}/index.html?program=EFHC&seed=1`],
    ['the one-file page', `file://${resolve(siteDir, 'efhc.html')}?seed=1`],
  ];
  // Chromium's virtual time runs on while a loaded machine compiles the page's wasm (the one-file page
  // inlines it), so a shot that shows the page still starting is taken again, up to three times.
  const attempts = 3;
  for (const [what, url] of pages) {
    for (let attempt = 1; ; ++attempt) {
      const file = join(work, 'shot.png');
      rmSync(file, { force: true });
      await screenshotOf(url, file);
      const page = await viewer.newPage();
      const shot = await pngPixels(page, readFileSync(file).toString('base64'));
      await page.close();
      assert.deepEqual([shot.width, shot.height], [1280, 720], `${what}: the screenshot's size`);
      const pixels = sampled(shot, box);
      const matches = frames.map((f) => ({ timeUs: f.timeUs, wrong: wrongPixels(pixels, f.rgb) }));
      const best = matches.reduce((a, b) => (b.wrong < a.wrong ? b : a));
      const exact = matches.filter((m) => m.wrong === 0).map((m) => m.timeUs / 1000);
      console.log(`${what}: the screenshot is loader-capture's frame at ${exact.length ? exact.join(', ') : 'none'} ms ` +
                  `(the nearest, ${best.timeUs / 1000} ms, differs in ${best.wrong} pixels)`);
      assert.ok(exact.length > 0, `${what}: the screenshot shows a frame of EFHC seed 1 (the nearest differs in ${best.wrong} pixels)`);
      const shownMs = Math.max(...exact);
      if (shownMs < budgetMs - startAllowanceMs && attempt < attempts) continue;
      assert.ok(shownMs >= budgetMs - startAllowanceMs && shownMs <= budgetMs + shotAllowanceMs,
        `${what}: after ${budgetMs} ms of virtual time the page shows the frame of ${shownMs} ms`);
      break;
    }
  }
}

await runAndReport('web_virtual_time_e2e', problems, checks, async () => {
  await viewer.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
});
