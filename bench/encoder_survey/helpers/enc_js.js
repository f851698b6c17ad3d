// Pure-JavaScript encoders from npm: node enc_js.js KIND IN.ppm|IN.jpg OUT.jpg OPTION
// KIND: jpegjs (jpeg-js, quality), jpgstream (jpg-stream, quality), f5 (f5stegojs rewrite; OPTION 'pack' or 'embed'),
//       mozjpeg (@jsquash/jpeg, wasm; OPTION a JSON object of its encode options)
const fs = require('fs');
const path = require('path');
const mods = process.env.SURVEY_NODE_MODULES || '/work/survey/npm/node_modules';
const [kind, inp, out, opt] = process.argv.slice(2);

function readPnm(buf) {
  // P5 (gray) or P6 (RGB), maxval 255, single whitespace after the header
  let pos = 0;
  const tok = () => {
    while (/\s/.test(String.fromCharCode(buf[pos]))) pos++;
    if (buf[pos] === 0x23) { while (buf[pos] !== 0x0a) pos++; return tok(); }
    let s = '';
    while (!/\s/.test(String.fromCharCode(buf[pos]))) s += String.fromCharCode(buf[pos++]);
    return s;
  };
  const magic = tok(), w = +tok(), h = +tok(); tok();
  pos++;
  return { gray: magic === 'P5', w, h, data: buf.subarray(pos) };
}

if (kind === 'jpegjs') {
  const jpeg = require(path.join(mods, 'jpeg-js'));
  const p = readPnm(fs.readFileSync(inp));
  const rgba = Buffer.alloc(p.w * p.h * 4);
  for (let i = 0; i < p.w * p.h; i++) {
    for (let c = 0; c < 3; c++) rgba[i * 4 + c] = p.gray ? p.data[i] : p.data[i * 3 + c];
    rgba[i * 4 + 3] = 255;
  }
  const r = jpeg.encode({ data: rgba, width: p.w, height: p.h }, +opt);
  fs.writeFileSync(out, r.data);
} else if (kind === 'jpgstream') {
  const Enc = require(path.join(mods, 'jpg-stream/encoder'));
  const p = readPnm(fs.readFileSync(inp));
  const enc = new Enc(p.w, p.h, { quality: +opt, colorSpace: p.gray ? 'gray' : 'rgb' });
  const chunks = [];
  enc.on('data', (c) => chunks.push(c));
  enc.on('end', () => fs.writeFileSync(out, Buffer.concat(chunks)));
  enc.on('error', (e) => { console.error(String(e)); process.exit(1); });
  enc.end(Buffer.from(p.data));
} else if (kind === 'f5') {
  const F5 = require(path.join(mods, 'f5stegojs'));
  const s = new F5([1, 2, 3, 4, 5, 6, 7, 8, 9]);
  s.parse(new Uint8Array(fs.readFileSync(inp)));
  if (opt === 'embed') s.f5put(new Uint8Array(Buffer.from('survey message')));
  fs.writeFileSync(out, Buffer.from(s.pack()));
} else if (kind === 'mozjpeg') {
  (async () => {
    // the package fetches its wasm by URL, which node cannot: hand it the compiled module
    const dir = path.join(mods, '@jsquash', 'jpeg');
    const { init, default: encode } = await import(path.join(dir, 'encode.js'));
    await init(await WebAssembly.compile(fs.readFileSync(path.join(dir, 'codec', 'enc', 'mozjpeg_enc.wasm'))));
    const p = readPnm(fs.readFileSync(inp));
    const rgba = new Uint8ClampedArray(p.w * p.h * 4);
    for (let i = 0; i < p.w * p.h; i++) {
      for (let c = 0; c < 3; c++) rgba[i * 4 + c] = p.gray ? p.data[i] : p.data[i * 3 + c];
      rgba[i * 4 + 3] = 255;
    }
    const jpg = await encode({ data: rgba, width: p.w, height: p.h }, JSON.parse(opt));
    fs.writeFileSync(out, Buffer.from(jpg));
  })().catch((e) => { console.error(String(e)); process.exit(1); });
} else {
  console.error('unknown kind ' + kind);
  process.exit(2);
}
