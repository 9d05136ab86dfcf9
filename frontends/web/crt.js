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

// The light a scan line centred at c of linear level v puts on display row y
// (pitch p): the beam, sigma = p (0.20 + 0.14 v), integrated over the row. JS
// and GLSL have no erf: Abramowitz and Stegun's 7.1.26 (error under 1.5e-7).
function efhcCrtLine(v, p, c, y) {
  var sigma = p * (0.20 + 0.14 * v), phi = function(x) {
    var z = Math.abs(x) * Math.SQRT1_2, t = 1 / (1 + 0.3275911 * z);
    var e = 1 - t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429)))) * Math.exp(-z * z);
    return 0.5 + 0.5 * (x < 0 ? -e : e);
  };
  return v * p * (phi((y + 1 - c) / sigma) - phi((y - c) / sigma));
}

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
    // Per display row y: at (u, y) the light of level u from the row's first line (or both, when they
    // show one source row) and from its second; at (256, y) the two lines' source rows (-1: none).
    'uniform highp sampler2D light;\n' +
    'uniform vec2 box;\n' +               // the canvas, display pixels
    'out vec4 colour;\n' +
    'vec3 decode(vec3 u) { return mix(u / 12.92, pow((u + 0.055) / 1.055, vec3(2.4)), step(0.04045, u)); }\n' +
    'vec3 encode(vec3 v) { return mix(v * 12.92, 1.055 * pow(v, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, v)); }\n' +
    // A source row at display column x, 8-bit levels, the sharp scaler's taps (whole source pixels, a
    // blend in linear light where a column straddles two): the picture enlarged k times, then to the box.
    'ivec3 across(float x, int row) {\n' +
    '  float k = ceil(box.x / 320.0), last = 320.0 * k - 1.0;\n' +
    '  float u = max(((2.0 * x + 1.0) * 320.0 * k - box.x) / (2.0 * box.x), 0.0), texel = floor(u), w = u - texel;\n' +
    '  if (texel >= last) { texel = last; w = 0.0; }\n' +
    '  int a = int(floor(texel / k)), b = int(floor((texel + 1.0) / k));\n' +
    '  vec3 va = texelFetch(frame, ivec2(a, row), 0).rgb;\n' +
    '  if (b != a) va = encode(mix(decode(va), decode(texelFetch(frame, ivec2(b, row), 0).rgb), w));\n' +
    '  return ivec3(va * 255.0 + 0.5);\n' +
    '}\n' +
    'void main() {\n' +
    '  float x = floor(gl_FragCoord.x);\n' +
    '  int y = int(box.y - 1.0 - floor(gl_FragCoord.y));\n' +
    '  ivec2 rows = ivec2(texelFetch(light, ivec2(256, y), 0).rg);\n' +
    '  ivec3 a = across(x, rows.x);\n' +
    '  vec3 sum = vec3(texelFetch(light, ivec2(a.r, y), 0).r, texelFetch(light, ivec2(a.g, y), 0).r, texelFetch(light, ivec2(a.b, y), 0).r);\n' +
    '  if (rows.y >= 0) {\n' +
    '    ivec3 b = across(x, rows.y);\n' +
    '    sum += vec3(texelFetch(light, ivec2(b.r, y), 0).g, texelFetch(light, ivec2(b.g, y), 0).g, texelFetch(light, ivec2(b.b, y), 0).g);\n' +
    '  }\n' +
    // The grille: red, green, blue stripes a column each, passing 0.75 of the other two; the gain
    // 1 / ((1 + 2 * 0.75) / 3) = 1.2 gives back the light it keeps.
    '  vec3 w = vec3(0.75); w[int(x) % 3] = 1.0;\n' +
    '  colour = vec4(encode(min(sum * w * 1.2, 1.0)), 1.0);\n' +
    '}';
  var program, frame, light, box, width, height, drawn, first, last;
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
    box = gl.getUniformLocation(program, 'box');
    gl.uniform1i(gl.getUniformLocation(program, 'light'), 1);
    frame = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, frame);
    gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA8, 320, 200);
    gl.activeTexture(gl.TEXTURE1);
    light = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, light);
    gl.activeTexture(gl.TEXTURE0);
    [frame, light].forEach(function(t) {
      gl.bindTexture(gl.TEXTURE_2D, t);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    });
    gl.bindTexture(gl.TEXTURE_2D, frame);
    width = drawn = 0;
    return true;
  }
  // The tables of a size: each display row's two nearest scan lines (those that exist; each source
  // row is two lines), their light per 8-bit level, and the display rows each source row reaches.
  function size() {
    var p = (height = canvas.height) / 400, table = new Float32Array(257 * 2 * height), v = [], made = {}, y, u;
    width = canvas.width;
    first = [];
    last = [];
    for (u = 0; u < 256; ++u) v[u] = u / 255 <= 0.04045 ? u / 255 / 12.92 : Math.pow((u / 255 + 0.055) / 1.055, 2.4);
    for (y = 0; y < height; ++y) {
      var above = Math.floor((y + 0.5) / p - 0.5), la = Math.max(above, 0), lb = Math.min(above + 1, 399);
      var one = la >> 1 == lb >> 1, rows = [la >> 1, one ? -1 : lb >> 1], at = 514 * y;
      // Rows at the same distances from their lines (in 1/800 rows) have the same light: made once.
      var key = [800 * y - (2 * la + 1) * height, la == lb ? 'none' : 800 * y - (2 * lb + 1) * height, one].join();
      if (!made[key]) {
        made[key] = new Float32Array(512);
        for (u = 0; u < 256; ++u) {
          var b = la == lb ? 0 : efhcCrtLine(v[u], p, (lb + 0.5) * p, y);
          made[key][2 * u] = efhcCrtLine(v[u], p, (la + 0.5) * p, y) + (one ? b : 0);
          made[key][2 * u + 1] = one ? 0 : b;
        }
      }
      table.set(made[key], at);
      table.set(rows, at + 512);
      rows.forEach(function(r) {
        if (r < 0) return;
        if (first[r] === undefined) first[r] = y;
        last[r] = y;
      });
    }
    gl.activeTexture(gl.TEXTURE1);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RG32F, 257, height, 0, gl.RG, gl.FLOAT, table);
    gl.activeTexture(gl.TEXTURE0);
    gl.viewport(0, 0, width, height);
    gl.uniform2f(box, width, height);
    drawn = 0;
  }
  canvas.addEventListener('webglcontextlost', function(event) { event.preventDefault(); });
  canvas.addEventListener('webglcontextrestored', make);
  if (!make()) return null;
  // rgba: the frame's 320x200 pixels, R, G, B, A bytes; whole: draw every row (a measure of the worst case).
  return function(rgba, whole) {
    if (gl.isContextLost()) return;
    if (canvas.width != width || canvas.height != height) size();
    var words = new Uint32Array(rgba.buffer, rgba.byteOffset, 64000), bands = [], top = 200, bottom = -1, r, i;
    whole = whole || !drawn;
    // Runs of changed source rows, as bands of display rows (runs one row apart may share a display row).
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
