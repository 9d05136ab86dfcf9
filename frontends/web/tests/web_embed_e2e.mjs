// The embedded page in another site, in Debian's Chromium (Playwright) or
// Firefox ESR (puppeteer-core), on the real clock:
//   node frontends/web/tests/web_embed_e2e.mjs SITE_DIR LOADER_CAPTURE chromium|firefox
// The main page's Share control gives a link to the program and seed playing
// (Chromium: on the clipboard too) and an <iframe> snippet; a parent page
// served from another port holds that snippet. There the embedded page fills
// its frame (4:3 on black, no controls or links), plays frames equal to
// loader-capture's, passes axe-core's rules, ends with a click into it and a
// key, and posts {type: 'efhc-ended', program, seed} to the parent, which hears
// it from the site's origin. No console errors anywhere.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium, launchFirefox, serveSite } from './web_browser.mjs';
import { captureLog, checkAccessible, checkAgainstCapture, runAndReport, seedFor } from './web_checks.mjs';

const [siteDir, capturePath, browserName] = process.argv.slice(2);
if (!siteDir || !capturePath || !['chromium', 'firefox'].includes(browserName)) {
  console.error('usage: web_embed_e2e.mjs SITE_DIR LOADER_CAPTURE chromium|firefox');
  process.exit(2);
}
const program = 'EFHC2', seed = seedFor(program);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const problems = [];

const site = await serveSite(siteDir);
const siteOrigin = `http://127.0.0.1:${site.address().port}`;
// The other site: one page around the snippet, noting the messages it hears.
let snippet = '';
const parent = createServer((request, response) => {
  response.writeHead(200, { 'content-type': 'text/html' });
  response.end(`<!doctype html><html lang="en"><head><meta charset="utf-8"><title>A board's home page</title>
<link rel="icon" href="data:,"><script>window.heard = []; addEventListener('message', (e) => heard.push({ origin: e.origin, data: e.data }));</script>
</head><body style="margin: 0; background: #334"><main><h1>The board</h1>${snippet}</main></body></html>`);
});
await new Promise((done) => parent.listen(0, '127.0.0.1', done));
const parentOrigin = `http://127.0.0.1:${parent.address().port}`;

const profile = mkdtempSync(join(tmpdir(), 'web-embed-e2e-'));
const browser = browserName === 'chromium' ? await launchChromium() : await launchFirefox(profile);
const context = browserName === 'chromium' ? await browser.newContext({ permissions: ['clipboard-read', 'clipboard-write'] }) : browser;

async function openPage(url) {
  const page = await context.newPage();
  await page.setViewportSize?.({ width: 1280, height: 720 });
  await page.setViewport?.({ width: 1280, height: 720 });
  page.on('console', (m) => { if (['error', 'warning', 'warn'].includes(m.type())) problems.push(`${url}: console ${m.type()}: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`${url}: ${e.message}`));
  await page.goto(url);
  return page;
}

// Polls check (async, true when done) every 50 ms for up to 20 s.
async function until(what, check) {
  for (const end = Date.now() + 20000; !(await check()); await sleep(50)) assert.ok(Date.now() < end, what);
}

// Runs in the embedded page: the frame on its canvas as a hash-log line (CRC-32 worked out there).
function frameLineInPage() {
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) {
      c ^= b;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    }
    return ((c ^ 0xffffffff) >>> 0).toString(16).padStart(8, '0');
  };
  const f = window.efhcTest.frame();
  return `${String(f.number).padStart(6, '0')} ${f.timeUs} ${crc(f.content)} ${crc(f.palette)}`;
}

async function checkEmbedded() {
  // Share on the main page: the link, the snippet, and the link on the clipboard.
  const main = await openPage(`${siteOrigin}/index.html?program=${program}&seed=${seed}`);
  await until('the main page plays', () => main.evaluate(() => Boolean(window.efhcTest && window.efhcTest.ready())));
  await main.click('#share-control');
  const shared = await main.evaluate(() => ({
    link: document.getElementById('share-link').value, snippet: document.getElementById('share-embed').value,
    playing: document.getElementById('text').hidden,
  }));
  const query = `?program=${program}&seed=${seed}`;
  assert.equal(shared.link, `${siteOrigin}/index.html${query}`, 'the link plays this program and seed');
  assert.equal(shared.snippet, `<iframe src="${siteOrigin}/embed.html${query}" width="640" height="480" title="${program}" ` +
    'style="border: 0" allow="fullscreen"></iframe>', 'the snippet embeds it');
  assert.ok(shared.playing, 'sharing is no keystroke');
  if (browserName === 'chromium') assert.equal(await main.evaluate(() => navigator.clipboard.readText()), shared.link, 'the link is copied');
  await main.close();

  // The snippet on another site.
  snippet = shared.snippet;
  const page = await openPage(`${parentOrigin}/`);
  let frame;
  await until('the embedded page plays', async () => {
    frame = page.frames().find((f) => f.url().startsWith(`${siteOrigin}/embed.html`));
    return frame && frame.evaluate(() => Boolean(window.efhcTest && window.efhcTest.ready() && window.efhcTest.frame().number > 0)).catch(() => false);
  });
  const layout = await frame.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return {
      canvas: [r.x, r.y, r.width, r.height], controls: document.querySelectorAll('a, button, input, nav').length,
      background: getComputedStyle(document.body).backgroundColor, title: document.title,
    };
  });
  assert.deepEqual(layout, { canvas: [0, 0, 640, 480], controls: 0, background: 'rgb(0, 0, 0)', title: program },
    'the picture fills its frame, no controls');
  const lines = [];
  for (const end = Date.now() + 3000; Date.now() < end; await sleep(100)) lines.push(await frame.evaluate(frameLineInPage));
  await checkAccessible(frame, 'embedded, playing');

  // A click into the frame gives it the keys; the next key ends it.
  const box = await (await page.$('iframe')).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await page.keyboard.press('x');
  const textShown = () => frame.evaluate(() => !document.getElementById('text').hidden);
  for (const end = Date.now() + 10000; !(await textShown()); await sleep(20)) {
    assert.ok(Date.now() < end, 'a click and a key end it');
    lines.push(await frame.evaluate(frameLineInPage));
  }
  lines.push(await frame.evaluate(frameLineInPage));
  const keys = await frame.evaluate(() => window.efhcTest.keys());
  assert.deepEqual(keys.map((k) => k.kind), [0], 'the key, and no click, reached the loader');
  const capture = captureLog(capturePath, program, keys);
  checkAgainstCapture(lines, capture, 'embedded');
  assert.equal(lines[lines.length - 1], capture.lines[capture.lines.length - 1], "the text screen is the capture's last frame");
  assert.equal(await frame.evaluate(() => document.querySelectorAll('a').length), 0, 'no link on the text screen either');
  await checkAccessible(frame, 'embedded, the text screen');

  await until('the parent hears the end', () => page.evaluate(() => window.heard.length > 0));
  assert.deepEqual(await page.evaluate(() => window.heard),
    [{ origin: siteOrigin, data: { type: 'efhc-ended', program, seed } }], 'the message to the parent');
  await page.close();
}

await runAndReport(`web_embed_e2e ${browserName}`, problems, checkEmbedded, async () => {
  await browser.close();
  site.close();
  parent.close();
  rmSync(profile, { recursive: true, force: true });
});
