// What the browser tests and the web benchmark share: the built site served on
// a free port of 127.0.0.1, and Debian's Chromium and Firefox ESR launched headless.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import puppeteer from 'puppeteer-core';

const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.svg': 'image/svg+xml',
  '.png': 'image/png', '.webmanifest': 'application/manifest+json',
};

// Resolves to the server; its origin is `http://127.0.0.1:${server.address().port}`;
// server.requestCount counts the requests it has had, server.requested has their paths.
export async function serveSite(siteDir) {
  const server = createServer((request, response) => {
    ++server.requestCount;
    server.requested.push(request.url);
    const path = join(resolve(siteDir), new URL(request.url, 'http://x').pathname.replace(/\/$/, '/index.html'));
    try {
      const body = readFileSync(path);
      response.writeHead(200, { 'content-type': types[extname(path)] || 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  server.requestCount = 0;
  server.requested = [];
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return server;
}

// The browsers draw text with a fontconfig setup of the tests' own, not the
// machine's: only these files of fonts-dejavu-core and fonts-noto-mono, which
// tools/setup.sh --test installs, with monospace the one asked for. A screenshot
// or a layout is then the same on any machine, whatever else it has.
export const monospaceFonts = ['DejaVu Sans Mono', 'Noto Sans Mono'];
const fontFiles = {
  '/usr/share/fonts/truetype/dejavu': ['DejaVuSans.ttf', 'DejaVuSans-Bold.ttf', 'DejaVuSansMono.ttf', 'DejaVuSansMono-Bold.ttf',
                                       'DejaVuSerif.ttf', 'DejaVuSerif-Bold.ttf'],
  '/usr/share/fonts/truetype/noto': ['NotoSansMono-Regular.ttf', 'NotoSansMono-Bold.ttf'],
};

export function fontEnvironment(monospace = monospaceFonts[0]) {
  const dirs = Object.keys(fontFiles), files = dirs.flatMap((d) => fontFiles[d].map((f) => join(d, f)));
  const missing = files.filter((f) => !existsSync(f));
  if (missing.length) throw new Error(`${missing.join(', ')} missing: run tools/setup.sh --test`);
  const dir = mkdtempSync(join(tmpdir(), 'web-fonts-'));
  process.on('exit', () => rmSync(dir, { recursive: true, force: true }));
  const prefer = (generic, family) => `<alias><family>${generic}</family><prefer><family>${family}</family></prefer></alias>`;
  const globs = (paths) => paths.map((p) => `<glob>${p}</glob>`).join('');
  writeFileSync(join(dir, 'fonts.conf'), `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
${dirs.map((d) => `<dir>${d}</dir>`).join('\n')}
<selectfont>
<rejectfont>${globs(dirs.map((d) => `${d}/*`))}</rejectfont>
<acceptfont>${globs(files)}</acceptfont>
</selectfont>
<cachedir>${join(dir, 'cache')}</cachedir>
${prefer('monospace', monospace)}
${prefer('sans-serif', 'DejaVu Sans')}
${prefer('serif', 'DejaVu Serif')}
</fontconfig>
`);
  return { FONTCONFIG_FILE: join(dir, 'fonts.conf') };
}

// Root has no sandbox to drop into, so Chromium runs without one there.
// WebGL (the CRT look) on ANGLE's SwiftShader: headless Chromium's default
// reads every WebGL frame back for its compositor and warns of it on the console.
const chromiumOptions = (monospace) => ({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  env: { ...process.env, ...fontEnvironment(monospace) },
  args: [...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []), '--use-angle=swiftshader'],
});

// Playwright's own bound on every action and wait is 30 s; on 2 busy cores a
// 1440x1080 screenshot in SwiftShader has taken longer.
const PATIENT_MS = 120000;

function patient(browser) {
  const newContext = browser.newContext.bind(browser), newPage = browser.newPage.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(PATIENT_MS);
    return context;
  };
  browser.newPage = async (options) => {
    const page = await newPage(options);
    page.context().setDefaultTimeout(PATIENT_MS);
    return page;
  };
  return browser;
}

// monospace: one of monospaceFonts (the first when not given).
export async function launchChromium(monospace) {
  return patient(await chromium.launch(chromiumOptions(monospace)));
}

// A profile kept in profileDir: the browser treats it as an ordinary visit
// (a fresh context counts as incognito, which no site can be installed from).
export async function launchChromiumProfile(profileDir, options) {
  const context = await chromium.launchPersistentContext(profileDir, { ...chromiumOptions(), ...options });
  context.setDefaultTimeout(PATIENT_MS);
  return context;
}

// Debian's Firefox ESR through WebDriver BiDi (Playwright's Firefox is a build
// of its own). Its profile and HOME in profileDir, which the caller removes.
// display: an X display (headless Firefox has WebGL only with one).
export function launchFirefox(profileDir, display) {
  return puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    userDataDir: profileDir,
    env: { ...process.env, ...fontEnvironment(), HOME: profileDir, ...(display ? { DISPLAY: display } : {}) },
  });
}

// An Xvfb on a display number it picks itself; resolves to { display, stop }.
export function startXvfb() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp', '-noreset'],
                       { stdio: ['ignore', 'ignore', 'inherit', 'pipe'] });
  return new Promise((resolve, reject) => {
    let text = '';
    server.on('error', reject);
    server.on('exit', (code) => reject(new Error(`Xvfb exited (${code})`)));
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve({ display: `:${text.trim()}`, stop: () => server.kill() });
    });
  });
}
