// What a shared link shows: every page of the built site carries the Open
// Graph and Twitter card tags, naming card.png at the home page's absolute
// address; card.png is EFHC's frame of seed 1 at 600 s as loader-capture makes
// it, the 4:3 screen 630 high in the middle of 1200x630 on black; the page's
// worker does not keep it (the player's bytes stay the same).
//   node frontends/web/tests/web_card_e2e.mjs SITE_DIR LOADER_CAPTURE HOMEPAGE_URL
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium } from './web_browser.mjs';
import { pngPixels, runAndReport } from './web_checks.mjs';

const [siteDir, capturePath, homepage] = process.argv.slice(2);
if (!siteDir || !capturePath || !homepage) {
  console.error('usage: web_card_e2e.mjs SITE_DIR LOADER_CAPTURE HOMEPAGE_URL');
  process.exit(2);
}
const home = homepage.replace(/\/$/, '');
const work = mkdtempSync(join(tmpdir(), 'web-card-'));
const browser = await launchChromium();
const problems = [];

// Runs in a blank page: the head's meta tags of an HTML text, by property or name.
function metaTagsInPage(html) {
  const head = new DOMParser().parseFromString(html, 'text/html').head, tags = {};
  for (const meta of head.querySelectorAll('meta[property], meta[name]'))
    tags[meta.getAttribute('property') || meta.getAttribute('name')] = meta.getAttribute('content');
  return tags;
}

async function checks() {
  const page = await browser.newPage();
  const image = `${home}/card.png`;
  for (const [name, title, url] of [['index.html', 'EFHC', `${home}/`], ['efhc.html', 'EFHC', `${home}/efhc.html`],
                                    ['efhc2.html', 'EFHC2', `${home}/efhc2.html`]]) {
    const tags = await page.evaluate(metaTagsInPage, readFileSync(join(siteDir, name), 'utf8'));
    assert.match(new URL(tags['og:image']).protocol, /^https?:$/, `${name}: og:image is an absolute address`);
    assert.deepEqual(
      [tags['og:type'], tags['og:title'], tags['og:url'], tags['og:image'], tags['og:image:width'], tags['og:image:height']],
      ['website', title, url, image, '1200', '630'], `${name}: the Open Graph tags`);
    assert.deepEqual([tags['twitter:card'], tags['twitter:title'], tags['twitter:image']],
      ['summary_large_image', title, image], `${name}: the Twitter card tags`);
    for (const text of ['og:description', 'og:image:alt', 'twitter:description', 'twitter:image:alt'])
      assert.ok(tags[text] && tags[text].length > 20, `${name}: ${text} says something`);
    assert.match(tags['og:description'], /glows/, `${name}: the description tells of the glowing word`);
  }
  const worker = readFileSync(join(siteDir, 'service-worker.js'), 'utf8');
  assert.ok(!worker.includes('card.png'), 'the worker does not keep the card');

  const frame = join(work, 'frame.png');
  const run = spawnSync(capturePath, ['EFHC', '--seed', '1', '--keys=', '--until', '600', '--png', frame]);
  assert.equal(run.status, 3, `loader-capture exit status ${run.status}: ${run.stderr}`);
  const decode = (file) => pngPixels(page, readFileSync(file).toString('base64'));
  const card = await decode(join(siteDir, 'card.png')), source = await decode(frame);
  await page.close();
  assert.deepEqual([card.width, card.height], [1200, 630], 'card.png is 1200x630');
  assert.deepEqual([source.width, source.height], [320, 200]);
  const at = (picture, x, y) => picture.rgb.slice(3 * (y * picture.width + x), 3 * (y * picture.width + x) + 3);
  // Black bars of 180 pixels on either side of the 840x630 screen.
  for (let y = 0; y < 630; y += 9)
    for (const x of [0, 90, 179, 1020, 1110, 1199]) assert.deepEqual(at(card, x, y), [0, 0, 0], `the bars are black at ${x},${y}`);
  // The card pixel under each frame pixel's centre lies wholly inside it (2.625 and 3.15 card pixels a frame
  // pixel), so an area-weighted scale gives it the frame pixel's colour exactly.
  let wrong = 0;
  for (let y = 0; y < 200; ++y)
    for (let x = 0; x < 320; ++x) {
      const cx = 180 + Math.floor(((x + 0.5) * 840) / 320), cy = Math.floor(((y + 0.5) * 630) / 200);
      if (at(card, cx, cy).some((v, c) => v !== at(source, x, y)[c])) ++wrong;
    }
  assert.equal(wrong, 0, 'the card shows loader-capture\'s frame of EFHC, seed 1, at 600 s');
}

await runAndReport('web_card_e2e', problems, checks, async () => {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
});
