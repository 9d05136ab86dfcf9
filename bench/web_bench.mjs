// Figures of the web page in Debian's headless Chromium, on the real clock:
// what the first visit loads (gzipped; the PNG icons as they are, since a
// server sends pictures uncompressed) against its budgets, the time from its
// script starting to the first frame on the canvas, and a frame's work (core
// plus drawing: the time inside each animation-frame callback, and of that the
// canvas calls).
// Both loaders in the plain look at 1280x720 and with ?look=crt at 1440x1080,
// the CRT look two ways side by side: as the page draws it (only the display
// rows a changed source row reaches) and the page's drawer made to draw every
// row each frame (the same shader, as the look was first drawn).
//   node bench/web_bench.mjs SITE_DIR [SECONDS]
import { readFileSync, readdirSync } from 'node:fs';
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
            `the player ${playerBytes} (${(playerBytes / 28672).toFixed(3)} of 28 KiB, ${(playerBytes / 32768).toFixed(3)} of 32 KiB), ` +
            `the first visit ${firstVisitBytes} (${(firstVisitBytes / 40960).toFixed(3)} of 40 KiB); ` +
            `efhc.html ${sizes['efhc.html']}, efhc2.html ${sizes['efhc2.html']}`);


// Times every animation-frame callback, and the canvas calls inside it. A
// frame the CRT look drew in is timed to the picture being finished: a pixel is
// read back at the end of the callback (gl.finish returns sooner), so the time
// is the whole of the shader's work, not just handing it over; the time to the
// hand-over is kept beside it, the measure of the plain look's frames.
function timeFrames(whole) {
  window.benchFrames = [];
  let drawing = 0, drewIn = null;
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
  timed(WebGL2RenderingContext.prototype, 'drawArrays', (gl) => { drewIn = gl; });
  // Every row drawn each frame: the look's second argument.
  if (whole) {
    let made;
    Object.defineProperty(window, 'efhcCrt', {
      configurable: true,
      get: () => made && ((canvas) => { const draw = made(canvas); return draw && ((rgba) => draw(rgba, true)); }),
      set: (f) => { made = f; },
    });
  }
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => request((t) => {
    drawing = 0;
    drewIn = null;
    const start = performance.now();
    callback(t);
    const handedOver = performance.now() - start;
    if (drewIn) {
      const finish = performance.now();
      drewIn.readPixels(0, 0, 1, 1, drewIn.RGBA, drewIn.UNSIGNED_BYTE, new Uint8Array(4));
      drawing += performance.now() - finish;
    }
    window.benchFrames.push([start, performance.now() - start, drawing, drewIn ? 1 : 0, handedOver]);
  });
}

// The CPU time of the browser's processes (the compositor and SwiftShader work
// outside the page's thread), in ms: this process's descendants.
function browserCpuMs() {
  const parents = new Map(), cpu = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8'), fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(name, fields[1]);
      cpu.set(name, Number(fields[11]) + Number(fields[12]));
    } catch { /* gone meanwhile */ }
  }
  let ticks = 0;
  const mine = new Set([String(process.pid)]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents)
      if (!mine.has(pid) && mine.has(parent)) {
        mine.add(pid);
        ticks += cpu.get(pid);
        grew = true;
      }
  }
  return (ticks * 1000) / 100;  // USER_HZ
}

const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(q * values.length))];
const fmt = (v) => v.toFixed(3);

// One real run of a program: look '' (plain, 1280x720) or 'crt' (1440x1080, it
// needs 1000 rows) drawn as the page does or 'whole'.
async function measure(program, look, drawing) {
  const page = await browser.newPage({ viewport: look ? { width: 1440, height: 1080 } : { width: 1280, height: 720 }, serviceWorkers: 'block' });
  await page.addInitScript(timeFrames, drawing == 'whole');
  // The CPU profile counts only what ran, where wall times also count the
  // thread being kept waiting on a busy machine.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html?program=${program}&seed=1${look ? `&look=${look}` : ''}`);
  await page.waitForTimeout(1000);
  await cdp.send('Profiler.start');
  const framesBefore = await page.evaluate(() => window.benchFrames.length), cpuBefore = browserCpuMs();
  await page.waitForTimeout(seconds * 1000);
  const { profile } = await cdp.send('Profiler.stop');
  const cpuMs = browserCpuMs() - cpuBefore;
  const framesProfiled = (await page.evaluate(() => window.benchFrames.length)) - framesBefore;
  const sampleCounts = new Map();
  for (const id of profile.samples) sampleCounts.set(id, (sampleCounts.get(id) || 0) + 1);
  let busySamples = 0;
  for (const node of profile.nodes)
    if (!['(idle)', '(program)', '(root)', '(garbage collector)'].includes(node.callFrame.functionName)) busySamples += sampleCounts.get(node.id) || 0;
  const r = await page.evaluate(() => {
    const script = performance.getEntriesByName('efhc-script')[0].startTime;
    const first = window.benchFrames[0];
    return { firstFrameMs: first[0] + first[1] - script, frames: window.benchFrames.slice(1), shown: window.efhcTest.frame().number };
  });
  await page.close();
  const work = r.frames.map((f) => f[1]);
  return {
    firstFrameMs: r.firstFrameMs, frames: r.frames.length, shown: r.shown,
    period: (r.frames[r.frames.length - 1][0] - r.frames[0][0]) / (r.frames.length - 1),
    median: quantile(work, 0.5), p90: quantile(work, 0.9), p99: quantile(work, 0.99), max: Math.max(...work),
    drawingMedian: quantile(r.frames.map((f) => f[2]), 0.5),
    handedOverMedian: quantile(r.frames.map((f) => f[4]), 0.5),
    drewIn: r.frames.filter((f) => f[3]).length,
    profiledMs: (busySamples * ((profile.endTime - profile.startTime) / 1000 / profile.samples.length)) / framesProfiled,
    browserCpuMs: cpuMs / framesProfiled,
  };
}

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


for (const program of ['EFHC', 'EFHC2']) {
  const m = await measure(program, '', '');
  console.log(`${program}: first frame ${m.firstFrameMs.toFixed(1)} ms after the script started (${(m.firstFrameMs / 100).toFixed(2)} of 100 ms); ` +
              `${m.frames} animation frames every ${m.period.toFixed(2)} ms, core frame ${m.shown} shown at the end; a frame's work median ` +
              `${fmt(m.median)} ms, p90 ${fmt(m.p90)} ms, p99 ${fmt(m.p99)} ms, max ${fmt(m.max)} ms (median ${fmt(m.median)} of the 1 ms goal, ` +
              `${(m.median / m.period).toFixed(3)} of a display frame); of it canvas calls median ${fmt(m.drawingMedian)} ms; CPU profile: ` +
              `${fmt(m.profiledMs)} ms of script, wasm and canvas calls a frame (${fmt(m.profiledMs)} of the 1 ms goal)`);
}
// The CRT look's two drawings of each program one after another, a real run each.
for (const program of ['EFHC', 'EFHC2']) {
  const ways = {};
  for (const drawing of ['whole', 'bands']) {
    const m = (ways[drawing] = await measure(program, 'crt', drawing));
    console.log(`${program} --look crt at 1440x1080, ${drawing == 'bands' ? 'as the page draws it (the changed rows\' bands)' : 'every row each frame'}: ` +
                `first frame ${m.firstFrameMs.toFixed(1)} ms after the script started; ${m.frames} animation frames every ${m.period.toFixed(2)} ms ` +
                `(drawn in ${m.drewIn}), core frame ${m.shown} shown at the end; a frame's cost to completion median ${fmt(m.median)} ms, ` +
                `p90 ${fmt(m.p90)} ms, p99 ${fmt(m.p99)} ms, max ${fmt(m.max)} ms (median ${(m.median / 2).toFixed(2)} of the 2 ms goal); ` +
                `of it drawing median ${fmt(m.drawingMedian)} ms; the page's own work, to handing the draw over ` +
                `(as the plain look's is timed), median ${fmt(m.handedOverMedian)} ms; CPU profile ${fmt(m.profiledMs)} ms a frame; the browser's processes ` +
                `${fmt(m.browserCpuMs)} ms of CPU a frame`);
  }
  const ratio = (a, b, key) => (ways[a][key] / ways[b][key]).toFixed(3);
  console.log(`${program} --look crt, side by side: median cost as drawn / every row ${ratio('bands', 'whole', 'median')}, ` +
              `p90 ${ratio('bands', 'whole', 'p90')}; frames a second as drawn / every row ${(ways.whole.period / ways.bands.period).toFixed(2)}; ` +
              `browser CPU a frame as drawn / every row ${ratio('bands', 'whole', 'browserCpuMs')}`);
}
await browser.close();
server.close();
