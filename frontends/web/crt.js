// The CRT look on the page: the formulas and constants of look/crt.cpp
// (docs/crt.md) as a WebGL2 fragment shader, one fragment a display pixel of
// the letterbox. Loaded only when the look is chosen; page.js calls
// efhcCrt(canvas) and draws each frame with what it returns (null: no WebGL2).

// Why the plain look is drawn instead ('' when it is not): as in the window,
// under 2.5 display rows a scan line (1000 rows) the lines would beat with the
// pixel grid. The control shows it; height undefined: no canvas yet.
window['efhcCrtLook'] = function(control, wanted, height, noWebgl) {
  var why = !wanted || height === undefined ? '' : noWebgl ? 'this browser has no WebGL2; showing the plain look' :
    height < 1000 ? 'the screen is under 1000 pixels tall, too few for 400 scan lines; showing the plain look' : '';
  if (control) {
    control.textContent = why ? 'CRT (plain: ' + (noWebgl ? 'no WebGL2)' : 'too small)') : 'CRT';
    control.title = why || 'The scan lines and grille of the VGA monitor these loaders were made for';
  }
  return why;
};

window['efhcCrt'] = function(canvas) {
  // The picture is kept between frames: only the display rows a changed source row reaches are drawn.
  var gl = canvas.getContext('webgl2', {'alpha': false, 'antialias': false, 'depth': false, 'preserveDrawingBuffer': true});
  if (!gl) return null;
  var vertex = '#version 300 es\n' +
    // One triangle over the whole canvas.
    'void main() { gl_Position = vec4(float(gl_VertexID % 2) * 4.0 - 1.0, float(gl_VertexID / 2) * 4.0 - 1.0, 0.0, 1.0); }';
  var fragment = '#version 300 es\n' +
    'precision highp float; precision highp int;\n' +
    'uniform highp sampler2D frame;\n' +  // the 320x200 screen, sRGB bytes
    'uniform vec2 box;\n' +               // the canvas, display pixels
    'out vec4 colour;\n' +
    'vec3 decode(vec3 u) { return mix(u / 12.92, pow((u + 0.055) / 1.055, vec3(2.4)), step(0.04045, u)); }\n' +
    'vec3 encode(vec3 v) { return mix(v * 12.92, 1.055 * pow(v, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, v)); }\n' +
    // The standard normal distribution function; erf by Abramowitz and Stegun's 7.1.26 (error under 1.5e-7).
    'vec3 phi(vec3 x) {\n' +
    '  vec3 z = abs(x) * 0.70710678, t = 1.0 / (1.0 + 0.3275911 * z);\n' +
    '  vec3 e = 1.0 - t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429)))) * exp(-z * z);\n' +
    '  return 0.5 + 0.5 * sign(x) * e;\n' +
    '}\n' +
    // A source row at display column x, the sharp scaler's taps (whole source pixels, a blend in linear
    // light where a column straddles two): the picture enlarged k times, then smoothly to the box.
    'vec3 across(float x, int row) {\n' +
    '  float k = ceil(box.x / 320.0), last = 320.0 * k - 1.0;\n' +
    '  float u = max(((2.0 * x + 1.0) * 320.0 * k - box.x) / (2.0 * box.x), 0.0), texel = floor(u), w = u - texel;\n' +
    '  if (texel >= last) { texel = last; w = 0.0; }\n' +
    '  int a = int(floor(texel / k)), b = int(floor((texel + 1.0) / k));\n' +
    '  vec3 va = decode(texelFetch(frame, ivec2(a, row), 0).rgb);\n' +
    '  return b == a ? va : mix(va, decode(texelFetch(frame, ivec2(b, row), 0).rgb), w);\n' +
    '}\n' +
    // Scan line l of linear level v on display row y: the beam, sigma = p (0.20 + 0.14 v), integrated over the row.
    'vec3 line(vec3 v, float p, int l, float y) {\n' +
    '  float c = (float(l) + 0.5) * p; vec3 sigma = p * (0.20 + 0.14 * v);\n' +
    '  return v * p * (phi((y + 1.0 - c) / sigma) - phi((y - c) / sigma));\n' +
    '}\n' +
    'void main() {\n' +
    '  float x = floor(gl_FragCoord.x), y = box.y - 1.0 - floor(gl_FragCoord.y), p = box.y / 400.0;\n' +
    '  int above = int(floor((y + 0.5) / p - 0.5));\n' +
    // The two lines nearest the row's centre that exist; each source row is two lines.
    '  int la = max(above, 0), lb = min(above + 1, 399);\n' +
    '  vec3 va = across(x, la / 2), light = line(va, p, la, y);\n' +
    '  if (lb != la) light += line(lb / 2 == la / 2 ? va : across(x, lb / 2), p, lb, y);\n' +
    // The grille: red, green, blue stripes a column each, passing 0.75 of the other two; the gain
    // 1 / ((1 + 2 * 0.75) / 3) = 1.2 gives back the light it keeps.
    '  vec3 w = vec3(0.75); w[int(x) % 3] = 1.0;\n' +
    '  colour = vec4(encode(min(light * w * 1.2, 1.0)), 1.0);\n' +
    '}';
  var program, box, width, height, drawn, first, last;
  // Everything again after a lost context comes back.
  function make() {
    program = gl.createProgram();
    [[gl.VERTEX_SHADER, vertex], [gl.FRAGMENT_SHADER, fragment]].forEach(function(s) {
      var shader = gl.createShader(s[0]);
      gl.shaderSource(shader, s[1]);
      gl.compileShader(shader);
      gl.attachShader(program, shader);
    });
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return false;
    gl.useProgram(program);
    gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
    gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA8, 320, 200);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    box = gl.getUniformLocation(program, 'box');
    width = drawn = 0;
    return true;
  }
  // The display rows each source row reaches, as the shader picks a row's two lines, and one more
  // each side: a row centred exactly between two lines may be rounded the other way there.
  function size() {
    var p = (height = canvas.height) / 400, y, line;
    width = canvas.width;
    first = [];
    last = [];
    for (y = 0; y < height; ++y)
      for (line = Math.floor((y + 0.5) / p - 0.5); line < Math.floor((y + 0.5) / p + 1.5); ++line) {
        var row = Math.min(Math.max(line, 0), 399) >> 1;
        if (first[row] === undefined) first[row] = Math.max(y - 1, 0);
        last[row] = Math.min(y + 1, height - 1);
      }
    gl.viewport(0, 0, width, height);
    gl.uniform2f(box, width, height);
    drawn = 0;
  }
  canvas.addEventListener('webglcontextlost', function(event) { event.preventDefault(); });
  canvas.addEventListener('webglcontextrestored', make);
  if (!make()) return null;
  // rgba: the frame's 320x200 pixels, R, G, B, A bytes; whole: draw every row (the worst case, measured).
  // Nothing changed, nothing drawn; a new size or a context back draws every row.
  return function(rgba, whole) {
    if (gl.isContextLost()) return;
    if (canvas.width != width || canvas.height != height) size();
    var words = new Uint32Array(rgba.buffer, rgba.byteOffset, 64000), bands = [], top = 200, bottom = -1, r, i;
    whole = whole || !drawn;
    // Runs of changed source rows, as bands of display rows (bands that meet are one).
    for (r = 0; r < 200; ++r) {
      for (i = r * 320; i < r * 320 + 320 && !whole && words[i] == drawn[i]; ++i) {}
      if (i == r * 320 + 320) continue;
      top = Math.min(top, r);
      bottom = r;
      var band = bands[bands.length - 1];
      if (band && band[1] >= first[r] - 1) band[1] = last[r];
      else bands.push([first[r], last[r]]);
    }
    if (!bands.length) return;
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, top, 320, bottom - top + 1, gl.RGBA, gl.UNSIGNED_BYTE, rgba, top * 1280);
    gl.enable(gl.SCISSOR_TEST);
    bands.forEach(function(band) {
      gl.scissor(0, height - 1 - band[1], width, band[1] - band[0] + 1);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    });
    if (drawn) drawn.set(words);
    else drawn = words.slice();
  };
};
