// Figures of the web page in Debian's headless Chromium, on the real clock:
// what the first visit loads (gzipped; the PNG icons as they are, since a
// server sends pictures uncompressed) against its budgets, the time from its
// script starting to the first frame on the canvas, and a frame's work (core
// plus drawing: the time inside each animation-frame callback, and of that the
// canvas calls).
// Both loaders in the plain look at 1280x720 and with ?look=crt at 1440x1080.
//   node bench/web_bench.mjs SITE_DIR [SECONDS]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { launchChromium, serveSite } from '../frontends/web/tests/web_browser.mjs';

const [siteDir, secondsText = '10'] = process.argv.slice(2);
if (!siteDir) {
  console.error('usage: web_bench.mjs SITE_DIR [SECONDS]');
  process.exit(2);
}
const seconds = Number(secondsText);
const sent = (name) => {
  const bytes = readFileSync(join(siteDir, name));
  return name.endsWith('.png') ? bytes.length : gzipSync(bytes, { level: 9 }).length;
};
// The player: the page, its script and wasm, the favicon. The app around it:
// the manifest, the worker, the icons the browser fetches for installing, and
// the embedded page and the CRT look's script (crt.js, which a page loads only
// when the look is chosen), which the worker keeps too.
const player = ['index.html', 'efhc.js', 'efhc.wasm', 'favicon.svg'];
const app = ['manifest.webmanifest', 'service-worker.js', 'icon-192.png', 'icon-512.png', 'embed.html', 'crt.js'];
const sizes = Object.fromEntries([...player, ...app, 'efhc.html', 'efhc2.html'].map((n) => [n, sent(n)]));
const total = (names) => names.reduce((sum, n) => sum + sizes[n], 0);
const playerBytes = total(player), firstVisitBytes = total([...player, ...app]);
console.log(`bytes sent (gzipped; PNGs as they are): ${[...player, ...app].map((n) => `${n} ${sizes[n]}`).join(', ')}; ` +
            `the player ${playerBytes} (${(playerBytes / 28672).toFixed(3)} of 28 KiB), ` +
            `the first visit ${firstVisitBytes} (${(firstVisitBytes / 40960).toFixed(3)} of 40 KiB); ` +
            `efhc.html ${sizes['efhc.html']}, efhc2.html ${sizes['efhc2.html']}`);

const server = await serveSite(siteDir);
const browser = await launchChromium();

// What a first visit asks the server for, the worker's downloads included:
// every file of it must be one counted above.
{
  const page = await browser.newPage();
  const asked = new Set();
  page.context().on('request', (request) => asked.add(new URL(request.url()).pathname.replace(/^\//, '') || 'index.html'));
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html?program=EFHC&seed=1`);
  await page.waitForFunction(() => navigator.serviceWorker.controller, null, { polling: 50 });
  const uncounted = [...asked].filter((n) => !player.includes(n) && !app.includes(n));
  console.log(`the first visit asked for: ${[...asked].sort().join(', ')}${uncounted.length ? `; NOT COUNTED: ${uncounted.join(', ')}` : ''}`);
  await page.close();
}

// Times every animation-frame callback, and the canvas calls inside it. The
// CRT look's WebGL2 draw waits for the picture to be finished (a pixel read
// back; gl.finish returns sooner), so its time is the whole of the shader's
// work, not just handing it over.
function timeFrames() {
  window.benchFrames = [];
  let drawing = 0;
  const timed = (prototype, name, after) => {
    const original = prototype[name];
    prototype[name] = function (...args) {
      const start = performance.now();
      const result = original.apply(this, args);
      if (after) after(this);
      drawing += performance.now() - start;
      return result;
    };
  };
  for (const name of ['putImageData', 'drawImage']) timed(CanvasRenderingContext2D.prototype, name);
  timed(WebGL2RenderingContext.prototype, 'texSubImage2D');
  timed(WebGL2RenderingContext.prototype, 'drawArrays', (gl) => gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4)));
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => request((t) => {
    drawing = 0;
    const start = performance.now();
    callback(t);
    window.benchFrames.push([start, performance.now() - start, drawing]);
  });
}

const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(q * values.length))];
// The plain look at 1280x720, the CRT look at 1440x1080 (it needs 1000 rows).
const runs = [['EFHC', ''], ['EFHC2', ''], ['EFHC', 'crt'], ['EFHC2', 'crt']];
for (const [program, look] of runs) {
  const page = await browser.newPage({ viewport: look ? { width: 1440, height: 1080 } : { width: 1280, height: 720 } });
  await page.addInitScript(timeFrames);
  // The CPU profile counts only what ran, where wall times also count the
  // thread being kept waiting on a busy machine.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html?program=${program}&seed=1${look ? `&look=${look}` : ''}`);
  await page.waitForTimeout(1000);
  await cdp.send('Profiler.start');
  const framesBefore = await page.evaluate(() => window.benchFrames.length);
  await page.waitForTimeout(seconds * 1000);
  const { profile } = await cdp.send('Profiler.stop');
  const framesProfiled = (await page.evaluate(() => window.benchFrames.length)) - framesBefore;
  const sampleCounts = new Map();
  for (const id of profile.samples) sampleCounts.set(id, (sampleCounts.get(id) || 0) + 1);
  let busySamples = 0;
  for (const node of profile.nodes)
    if (!['(idle)', '(program)', '(root)', '(garbage collector)'].includes(node.callFrame.functionName)) busySamples += sampleCounts.get(node.id) || 0;
  const profiledMsPerFrame = (busySamples * ((profile.endTime - profile.startTime) / 1000 / profile.samples.length)) / framesProfiled;
  const r = await page.evaluate(() => {
    const script = performance.getEntriesByName('efhc-script')[0].startTime;
    const first = window.benchFrames[0];
    return { firstFrameMs: first[0] + first[1] - script, frames: window.benchFrames.slice(1), shown: window.efhcTest.frame().number };
  });

  const work = r.frames.map((f) => f[1]), drawing = r.frames.map((f) => f[2]);
  const period = (r.frames[r.frames.length - 1][0] - r.frames[0][0]) / (r.frames.length - 1);
  const fmt = (v) => v.toFixed(3);
  const goalMs = look ? 2 : 1;
  console.log(`${program}${look ? ` --look ${look} at 1440x1080` : ''}: first frame ${r.firstFrameMs.toFixed(1)} ms after the script started ` +
              `(${(r.firstFrameMs / 100).toFixed(2)} of 100 ms); ${r.frames.length} animation frames every ${period.toFixed(2)} ms, ` +
              `core frame ${r.shown} shown at the end; a frame's work median ${fmt(quantile(work, 0.5))} ms, ` +
              `p90 ${fmt(quantile(work, 0.9))} ms, p99 ${fmt(quantile(work, 0.99))} ms, max ${fmt(Math.max(...work))} ms ` +
              `(median ${(quantile(work, 0.5) / goalMs).toFixed(2)} of the ${goalMs} ms goal, ${(quantile(work, 0.5) / period).toFixed(3)} of a display frame); ` +
              `of it canvas calls median ${fmt(quantile(drawing, 0.5))} ms; CPU profile: ${fmt(profiledMsPerFrame)} ms of script, wasm and ` +
              `canvas calls a frame (${(profiledMsPerFrame / goalMs).toFixed(2)} of the ${goalMs} ms goal)`);
  await page.close();
}
await browser.close();
server.close();
