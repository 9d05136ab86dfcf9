// The page around the core (built in with --pre-js): the canvas, the keys,
// fullscreen, sharing, the screen wake lock, what a screen reader is told, the
// text screen at the end, and on embed.html the message to the page around it.
// The core calls efhcSetProgram, efhcPresent, efhcSetCanvas, efhcSay and
// efhcShowText; the test hook is window.efhcTest.
performance.mark('efhc-script');  // where the page's script starts, for the benchmark
var efhcCanvas, efhcContext, efhcSmall, efhcSmallContext, efhcImage, efhcLock, efhcTapAt = -1e9, efhcTapTimer, efhcProgram, efhcSeed;
var efhcEmbedded = document.documentElement.hasAttribute('data-embed');
// The CRT look (crt.js, fetched once it is chosen): wanted, its drawer once
// made on the canvas, and whether its fall-back has been said.
var efhcCrtWanted = new URLSearchParams(location.search).get('look') == 'crt', efhcCrtDraw, efhcCrtNoted;

// What the picture shows, for a screen reader.
var efhcLabels = {
  'EFHC': 'EFHC: the word EFHC glows out of a field of blue pixels while the board\'s message flies in along the bottom. A key ends it.',
  'EFHC2': 'EFHC2: the board\'s message falls letter by letter into 32 columns while it flies in along the bottom. A key ends it.'
};

function efhcSetProgram(name, seed) {
  efhcProgram = name;
  efhcSeed = seed;
  document.title = name;
  document.querySelector('h1').textContent = name;
  efhcCanvas.setAttribute('aria-label', efhcLabels[name]);
}

// A line of the board's message once it has flown in whole, for the polite live region.
function efhcSay(line) {
  document.getElementById('said').textContent = line;
}

Module['arguments'] = [location.search, document.documentElement.getAttribute('data-program') || ''];

function efhcPresent(rgba) {
  if (efhcCrtDraw) return efhcCrtDraw(HEAPU8.subarray(rgba, rgba + 256000));
  efhcImage.data.set(HEAPU8.subarray(rgba, rgba + 256000));
  efhcSmallContext.putImageData(efhcImage, 0, 0);
  efhcContext.imageSmoothingEnabled = false;
  efhcContext.drawImage(efhcSmall, 0, 0, efhcCanvas.width, efhcCanvas.height);
}

function efhcSetCanvas(backingWidth, backingHeight, x, y, width, height) {
  var ratio = devicePixelRatio || 1, crt = efhcCrtLook(height), style;
  // A canvas keeps the kind of context it was first given: the other look gets a new one.
  if (crt != Boolean(efhcCrtDraw) || !crt && !efhcContext) efhcNewCanvas(crt);
  if (crt && !efhcCrtDraw) {
    efhcCrtBroken = 1;
    crt = efhcCrtLook(height);
    efhcNewCanvas(false);
  }
  style = efhcCanvas.style;
  // The CRT look draws every display pixel of the letterbox, and keeps what it drew unless the size
  // changes; the plain one has the browser enlarge.
  if (!crt || efhcCanvas.width != width || efhcCanvas.height != height) {
    efhcCanvas.width = crt ? width : backingWidth;
    efhcCanvas.height = crt ? height : backingHeight;
  }
  style.left = x / ratio + 'px';
  style.top = y / ratio + 'px';
  style.width = width / ratio + 'px';
  style.height = height / ratio + 'px';
  efhcPlaceControls();
}

// The controls (Share, Fullscreen, CRT, the program links) never hide the
// picture while it plays untouched: they go beside it where they fit, in the
// bar on the right or else in a row below it, measured as the fonts draw them.
// Where neither has room they lie over it and fade out 2.5 s after the last
// pointer move, touch or focus on them (fully by 3 s), as a video player's do;
// faded they stay in the Tab order and for a screen reader.
var efhcControlsTimer, efhcPointerAt = '', efhcTapShowed;
var efhcControls = function() { return document.querySelector('nav'); };

function efhcPlaceControls() {
  var nav = efhcControls(), was, picture, box, i, places;
  if (!nav) return;
  was = nav.getAttribute('data-place');
  if (!efhcCanvas.isConnected) return efhcControlsOver(was, '');
  picture = efhcCanvas.getBoundingClientRect();
  // Each place, the room it has across, and whether what is drawn there clears the picture
  // (with room for the outline a focused control shows).
  places = [
    ['side', innerWidth - picture.right, function(box) { return box.left >= picture.right + 4; }],
    ['row', innerWidth, function(box) { return box.top >= picture.bottom + 4; }]];
  for (i = 0; i < places.length; ++i) {
    nav.setAttribute('data-place', places[i][0]);
    nav.style.maxWidth = Math.max(0, places[i][1] - 16) + 'px';
    box = efhcDrawnBox(nav);
    if (box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight && places[i][2](box)) {
      clearTimeout(efhcControlsTimer);
      nav.classList.remove('faded');
      return;
    }
  }
  nav.style.maxWidth = '';
  efhcControlsOver(was, 'over');
}

// The box around an element and all it shows (a word too long for it overflows).
function efhcDrawnBox(element) {
  var all = [element].concat(Array.from(element.querySelectorAll('*'))), box = {left: 1e9, top: 1e9, right: -1e9, bottom: -1e9}, i, r;
  for (i = 0; i < all.length; ++i) {
    r = all[i].getBoundingClientRect();
    if (!r.width && !r.height) continue;
    box.left = Math.min(box.left, r.left);
    box.top = Math.min(box.top, r.top);
    box.right = Math.max(box.right, r.right);
    box.bottom = Math.max(box.bottom, r.bottom);
  }
  return box;
}

// Over the picture: shown now, faded later. At the text screen: shown for good.
function efhcControlsOver(was, place) {
  efhcControls().setAttribute('data-place', place);
  if (was != place) efhcShowControls();
}

function efhcShowControls() {
  var nav = efhcControls();
  if (!nav) return;
  clearTimeout(efhcControlsTimer);
  nav.classList.remove('faded');
  if (nav.getAttribute('data-place') == 'over') efhcControlsTimer = setTimeout(efhcFadeControls, 2500);
}

// Not while a control has the focus or the link is shown: they fade once that ends.
function efhcFadeControls() {
  var nav = efhcControls(), share = document.getElementById('share');
  if (nav.contains(document.activeElement) || share && !share.hidden) return;
  nav.classList.add('faded');
}

// A pointer move (one that moved: some browsers send them for a page that
// changed under a still mouse) or a touch shows the controls. A touch that
// showed them is no tap for the loader.
function efhcPointerShows(event) {
  var at = event.clientX + ',' + event.clientY, nav = efhcControls();
  if (event.type == 'pointermove' && at == efhcPointerAt) return;
  efhcPointerAt = at;
  if (event.type == 'pointerdown') efhcTapShowed = event.pointerType == 'touch' && nav && nav.classList.contains('faded');
  efhcShowControls();
}

// Whether the CRT look is drawn in a box height display rows tall (none yet:
// undefined). crt.js gives the reason for a fall-back, which is said once.
function efhcCrtLook(height) {
  var look = window['efhcCrtLook'], control = document.getElementById('crt'), why;
  if (control) control.setAttribute('aria-pressed', efhcCrtWanted);
  if (!look) {
    if (efhcCrtWanted) efhcLoadCrt();
    return false;
  }
  why = look(control, efhcCrtWanted, height, efhcCrtBroken);
  if (why && !efhcCrtNoted) console.info('CRT look: ' + why);
  efhcCrtNoted = efhcCrtNoted || why;
  return efhcCrtWanted && !why;
}
var efhcCrtBroken, efhcCrtLoading;

// The served page fetches the look's script the first time it is wanted; the one-file pages have it inline.
function efhcLoadCrt() {
  if (efhcCrtLoading) return;
  efhcCrtLoading = document.createElement('script');
  efhcCrtLoading.src = 'crt.js';
  efhcCrtLoading.onload = efhcLayout;
  document.head.appendChild(efhcCrtLoading);
}

// A new canvas in the old one's place, with its attributes and listener: a WebGL2 one for the CRT look.
function efhcNewCanvas(crt) {
  var canvas = efhcCanvas.cloneNode(false);
  canvas.addEventListener('pointerup', efhcPointerUp);
  efhcCanvas.replaceWith(canvas);
  efhcCanvas = canvas;
  efhcContext = crt ? null : canvas.getContext('2d');
  efhcCrtDraw = crt ? window['efhcCrt'](canvas) : null;
}

function efhcCrtToggle() {
  efhcCrtWanted = !efhcCrtWanted;
  efhcCrtNoted = 0;
  var query = new URLSearchParams(location.search);
  if (efhcCrtWanted) query.set('look', 'crt');
  else query.delete('look');
  history.replaceState(null, '', '?' + query);
  efhcLayout();
}

function efhcShowText(html) {
  efhcCanvas.remove();
  if (efhcLock) efhcLock.then(function(lock) { lock.release(); }, efhcIgnore);
  // The lines in their colours for the eye, and whole as plain text for a screen reader.
  var text = document.getElementById('text'), pre = text.querySelector('pre');
  pre.innerHTML = html;
  document.getElementById('credits').textContent = pre.textContent;
  var again = document.getElementById('again');
  if (again) again.href = location.href;
  text.hidden = false;
  efhcPlaceControls();
  if (efhcEmbedded && window.parent != window) window.parent.postMessage({'type': 'efhc-ended', 'program': efhcProgram, 'seed': efhcSeed}, '*');
}

// A key on a control is the control's (Space acts on a link as Enter does);
// the loader has the others until it ends.
function efhcKeyDown(event) {
  var control = event.target.closest && event.target.closest('a,button,input');
  if (control) {
    if (event.key == ' ' && control.tagName == 'A') {
      event.preventDefault();
      control.click();
    }
    return;
  }
  if (!runtimeInitialized || !efhcCanvas.isConnected) return;
  stringToUTF8(event.key, _web_key_text(0), 32);
  stringToUTF8(event.code, _web_key_text(1), 32);
  if (_web_key_down(event.ctrlKey, event.altKey, event.metaKey)) event.preventDefault();
}

function efhcIgnore() {}

// The display stays on while a loader plays (the canvas is on the page): the
// lock is taken again when the tab is shown, as the browser drops it on hiding.
// A page embedded in another site leaves the display to that site.
function efhcWake() {
  if (!efhcLock && !efhcEmbedded && navigator.wakeLock && document.visibilityState == 'visible' && efhcCanvas.isConnected) {
    efhcLock = navigator.wakeLock.request('screen');
    efhcLock.then(function(lock) {
      lock.onrelease = function() { efhcLock = 0; };
      if (!efhcCanvas.isConnected) lock.release();
    }, function() { efhcLock = 0; });
  }
}

function efhcFullscreen() {
  if (!document.fullscreenEnabled) return;
  (document.fullscreenElement ? document.exitFullscreen() : document.documentElement.requestFullscreen()).catch(efhcIgnore);
}

// Two presses within 400 ms on the canvas toggle fullscreen. A single tap on a
// touch screen is a keystroke once no second one came; a mouse click is nothing.
// Taps end on pointerup, where a touch may ask for fullscreen.
function efhcPointerUp(event) {
  var now = performance.now(), touch = event.pointerType == 'touch';
  clearTimeout(efhcTapTimer);
  if (now - efhcTapAt < 400) {
    efhcTapAt = -1e9;
    efhcFullscreen();
  } else {
    efhcTapAt = now;
    if (touch && !efhcTapShowed) efhcTapTimer = setTimeout(function() { if (runtimeInitialized) _web_tap(); }, 400);
  }
}

function efhcLayout() {
  var ratio = devicePixelRatio || 1;
  if (runtimeInitialized) _web_layout(Math.round(innerWidth * ratio), Math.round(innerHeight * ratio));
}

Module['preRun'] = function() {
  efhcCanvas = document.getElementById('screen');
  if (!efhcCrtWanted) efhcContext = efhcCanvas.getContext('2d');
  efhcSmall = document.createElement('canvas');
  efhcSmall.width = 320;
  efhcSmall.height = 200;
  efhcSmallContext = efhcSmall.getContext('2d');
  efhcImage = efhcSmallContext.createImageData(320, 200);
  addEventListener('keydown', efhcKeyDown);
  addEventListener('resize', efhcLayout);
  document.addEventListener('fullscreenchange', efhcLayout);
  document.addEventListener('visibilitychange', efhcWake);
  efhcCanvas.addEventListener('pointerup', efhcPointerUp);
  addEventListener('pointermove', efhcPointerShows, true);
  addEventListener('pointerdown', efhcPointerShows, true);
  var nav = efhcControls();
  if (nav) {
    nav.addEventListener('focusin', efhcShowControls);
    nav.addEventListener('focusout', efhcShowControls);
  }
  if (document.fonts) document.fonts.addEventListener('loadingdone', efhcPlaceControls);
  // A control clicked with a pointer lets go of the focus, so the next key is
  // the loader's again; one pressed from the keyboard keeps it.
  var control = document.getElementById('full');
  if (control && document.fullscreenEnabled) control.onclick = function(event) { if (event.detail) control.blur(); efhcFullscreen(); };
  else if (control) control.remove();
  var crt = document.getElementById('crt');
  if (crt) crt.onclick = function(event) {
    if (event.detail) crt.blur();
    efhcCrtToggle();
  };
  efhcCrtLook();
  var share = document.getElementById('share-control');
  if (share) share.onclick = function(event) {
    if (event.detail) share.blur();
    efhcShare();
  };
};

// Copies a link to this program and seed (and the CRT look when chosen), and shows it with the <iframe> snippet that embeds it.
function efhcShare() {
  var panel = document.getElementById('share'), query = '?program=' + efhcProgram + '&seed=' + efhcSeed + (efhcCrtWanted ? '&look=crt' : '');
  var link = new URL('index.html' + query, location.href).href, embed = new URL('embed.html' + query, location.href).href;
  document.getElementById('share-link').value = link;
  document.getElementById('share-embed').value = '<iframe src="' + embed + '" width="640" height="480" title="' + efhcProgram +
    '" style="border: 0" allow="fullscreen"></iframe>';
  panel.hidden = !panel.hidden;
  document.getElementById('share-control').setAttribute('aria-expanded', !panel.hidden);
  efhcPlaceControls();
  efhcShowControls();
  if (!panel.hidden && navigator.clipboard) navigator.clipboard.writeText(link).catch(efhcIgnore);
}
Module['onRuntimeInitialized'] = function() {
  efhcLayout();
  efhcWake();
};

// For tests: the frame on the canvas as the capture tool hashes it, and the keys pressed.
window['efhcTest'] = {
  // The program is waiting for its first animation frame.
  'ready': function() { return runtimeInitialized; },
  'frame': function() {
    var p = _web_shown_frame(), i32 = HEAP32, at = p >> 2;
    var number = HEAPU32[at] + i32[at + 1] * 4294967296, time = HEAPU32[at + 2] + i32[at + 3] * 4294967296;
    var content = i32[at + 5], palette = i32[at + 6];
    return {
      'number': number, 'timeUs': Math.floor(time / 1000), 'mode': i32[at + 4],
      'content': Array.from(HEAPU8.subarray(p + 28, p + 28 + content)),
      'palette': Array.from(HEAPU8.subarray(p + 28 + 64000, p + 28 + 64000 + palette))
    };
  },
  'keys': function() {
    var out = [], p = _web_pressed_keys() >> 2, n = _web_pressed_key_count();
    for (var i = 0; i < n; ++i, p += 4)
      out.push({'atNs': HEAPU32[p] + HEAP32[p + 1] * 4294967296, 'kind': HEAP32[p + 2], 'code': HEAP32[p + 3]});
    return out;
  }
};
