#!/usr/bin/env python3
"""Encoder survey: JPEGs made from the real photographs installed here (the
wallpapers of Debian's desktop packages, decoded and scaled or cropped to
several sizes) by encoders other than libjpeg-turbo's own tools, then, per
encoder, how many tessary restores byte for byte (compressed with -ver) and
which it refuses with what message; and the same for cjxl's lossless JPEG
transcoding (cjxl --lossless_jpeg=1, djxl back to JPEG, compared).

  bench/encoder_survey.py [-t TESSARY] [-j JOBS] [-n PHOTOS] [-k] [SCRATCH_DIR]

Run it with Debian's /usr/bin/python3 (PIL, OpenCV).

Encoders that are not installed are left out (Debian: libvips-tools,
graphicsmagick, netpbm, ffmpeg, jpegoptim, jhead, python3-pil,
python3-opencv, golang-go, default-jdk-headless, php-cli and php-gd, guetzli;
npm: jpeg-js and @jsquash/jpeg in SCRATCH_DIR/npm or NODE_PATH). Not part of
the test suite: it takes some minutes."""
import argparse
import collections
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PHOTO_DIRS = ["/usr/share/backgrounds", "/usr/share/wallpapers", "/usr/share/desktop-base"]
# (name, how): crop WxH from the middle, or scale to width W.
SIZES = [("crop800", ("crop", 800, 600)), ("scale1280", ("scale", 1280)), ("crop517", ("crop", 517, 389)),
         ("scale333", ("scale", 333))]


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def have(tool):
    return shutil.which(tool) is not None


def photos(limit=None):
    found = []
    for d in PHOTO_DIRS:
        for base, _, files in os.walk(d):
            for f in files:
                path = os.path.join(base, f)
                if f.lower().endswith(".jpg") and os.path.getsize(path) > 300 * 1024:
                    found.append(os.path.realpath(path))  # the packages link the same file from several places
    return sorted(set(found))[:limit]


def make_sources(scratch, limit):
    """PPM pictures (and PNG copies) of every photograph at every size."""
    from PIL import Image
    out = os.path.join(scratch, "src")
    os.makedirs(out, exist_ok=True)
    sources = []
    for n, path in enumerate(photos(limit)):
        picture = Image.open(path).convert("RGB")
        for name, how in SIZES:
            if how[0] == "crop":
                w, h = min(how[1], picture.width), min(how[2], picture.height)
                x, y = (picture.width - w) // 2, (picture.height - h) // 2
                image = picture.crop((x, y, x + w, y + h))
            else:
                w = min(how[1], picture.width)
                image = picture.resize((w, max(1, picture.height * w // picture.width)), Image.LANCZOS)
            stem = os.path.join(out, "p%02d_%s" % (n, name))
            image.save(stem + ".ppm")
            image.save(stem + ".png")
            sources.append(stem)
    return sources


NODE_JPEG_JS = r"""
const fs = require('fs'); const jpeg = require('jpeg-js');
const [ppm, out, quality] = process.argv.slice(2);
const d = fs.readFileSync(ppm); let p = 0, fields = [];
while (fields.length < 4) { while (/\s/.test(String.fromCharCode(d[p]))) p++; let s = p;
  while (!/\s/.test(String.fromCharCode(d[p]))) p++; fields.push(String.fromCharCode(...d.slice(s, p))); }
p++; const w = +fields[1], h = +fields[2]; const rgba = Buffer.alloc(w * h * 4);
for (let i = 0; i < w * h; i++) { rgba[4*i] = d[p+3*i]; rgba[4*i+1] = d[p+3*i+1]; rgba[4*i+2] = d[p+3*i+2]; rgba[4*i+3] = 255; }
fs.writeFileSync(out, jpeg.encode({data: rgba, width: w, height: h}, +quality).data);
"""

NODE_MOZJPEG = r"""
const fs = require('fs'); const path = require('path');
(async () => {
  const dir = path.dirname(require.resolve('@jsquash/jpeg/package.json'));
  const { init, default: encode } = await import(path.join(dir, 'encode.js'));
  await init(await WebAssembly.compile(fs.readFileSync(path.join(dir, 'codec/enc/mozjpeg_enc.wasm'))));
  for (let k = 2; k + 2 < process.argv.length + 1; k += 3) {
    const [ppm, out, quality] = process.argv.slice(k, k + 3);
    const d = fs.readFileSync(ppm); let p = 0, fields = [];
    while (fields.length < 4) { while (/\s/.test(String.fromCharCode(d[p]))) p++; let s = p;
      while (!/\s/.test(String.fromCharCode(d[p]))) p++; fields.push(String.fromCharCode(...d.slice(s, p))); }
    p++; const w = +fields[1], h = +fields[2]; const rgba = new Uint8ClampedArray(w * h * 4);
    for (let i = 0; i < w * h; i++) { rgba[4*i] = d[p+3*i]; rgba[4*i+1] = d[p+3*i+1]; rgba[4*i+2] = d[p+3*i+2]; rgba[4*i+3] = 255; }
    const jpg = await encode({ data: rgba, width: w, height: h }, { quality: +quality });
    fs.writeFileSync(out, Buffer.from(jpg));
  }
})().catch(e => { console.error(e); process.exit(1); });
"""

GO_ENCODER = r"""
package main
import ("image"; "image/jpeg"; "image/png"; "os"; "strconv")
func main() {
	for k := 1; k+2 < len(os.Args)+1; k += 3 {
		f, _ := os.Open(os.Args[k]); img, err := png.Decode(f); f.Close()
		if err != nil { panic(err) }
		q, _ := strconv.Atoi(os.Args[k+2]); o, _ := os.Create(os.Args[k+1])
		var m image.Image = img
		if err := jpeg.Encode(o, m, &jpeg.Options{Quality: q}); err != nil { panic(err) }
		o.Close()
	}
}
"""

JAVA_ENCODER = r"""
import javax.imageio.*; import javax.imageio.stream.*; import java.awt.image.*; import java.io.*;
public class Enc { public static void main(String[] a) throws Exception {
  for (int k = 0; k + 2 < a.length + 1; k += 3) {
    BufferedImage src = ImageIO.read(new File(a[k]));
    BufferedImage rgb = new BufferedImage(src.getWidth(), src.getHeight(), BufferedImage.TYPE_INT_RGB);
    rgb.getGraphics().drawImage(src, 0, 0, null);
    ImageWriter w = ImageIO.getImageWritersByFormatName("jpeg").next();
    ImageWriteParam p = w.getDefaultWriteParam(); p.setCompressionMode(ImageWriteParam.MODE_EXPLICIT);
    p.setCompressionQuality(Float.parseFloat(a[k + 2]));
    try (ImageOutputStream o = ImageIO.createImageOutputStream(new File(a[k + 1]))) {
      w.setOutput(o); w.write(null, new IIOImage(rgb, null, null), p); }
  } } }
"""

PHP_ENCODER = r"""<?php
for ($k = 1; $k + 2 < count($argv) + 1; $k += 3) {
  $im = imagecreatefrompng($argv[$k]); imageinterlace($im, (int)($argv[$k + 2] > 100));
  imagejpeg($im, $argv[$k + 1], $argv[$k + 2] % 100 ?: 100);
}
"""


def encoders(scratch):
    """name -> function(sources, out_dir) making that encoder's JPEGs."""
    tools = os.path.join(scratch, "tools")
    os.makedirs(tools, exist_ok=True)
    found = collections.OrderedDict()

    def each(sources, out, variants, make):
        for stem in sources:
            for tag, arg in variants:
                make(stem, os.path.join(out, "%s_%s.jpg" % (os.path.basename(stem), tag)), arg)

    if have("vips"):
        found["vips"] = lambda s, o: each(
            s, o, [("q85", ["--Q", "85"]), ("q95p", ["--Q", "95", "--interlace"]),
                   ("q70o", ["--Q", "70", "--optimize-coding", "--strip"])],
            lambda stem, out, a: run(["vips", "jpegsave", stem + ".ppm", out] + a))
    if have("gm"):
        found["graphicsmagick"] = lambda s, o: each(
            s, o, [("q85", ["-quality", "85"]), ("q92p", ["-quality", "92", "-interlace", "Line"])],
            lambda stem, out, a: run(["gm", "convert", stem + ".ppm"] + a + [out]))
    if have("pnmtojpeg"):
        def netpbm(stem, out, a):
            with open(stem + ".ppm", "rb") as src, open(out, "wb") as dst:
                subprocess.run(["pnmtojpeg"] + a, stdin=src, stdout=dst, stderr=subprocess.DEVNULL)
        found["netpbm"] = lambda s, o: each(s, o, [("q75", ["--quality=75"]),
                                                   ("q90p", ["--quality=90", "--progressive"]),
                                                   ("q80r", ["--quality=80", "--restart=4"])], netpbm)
    if have("ffmpeg"):
        found["ffmpeg"] = lambda s, o: each(
            s, o, [("q2", ["-q:v", "2"]), ("q5_444", ["-q:v", "5", "-pix_fmt", "yuvj444p"]),
                   ("q8", ["-q:v", "8"])],
            lambda stem, out, a: run(["ffmpeg", "-loglevel", "error", "-y", "-i", stem + ".png"] + a + [out]))
    try:
        from PIL import Image

        def pil(stem, out, a):
            Image.open(stem + ".png").save(out, "JPEG", **a)
        found["PIL"] = lambda s, o: each(s, o, [("q75", {"quality": 75}),
                                                ("q95p", {"quality": 95, "progressive": True, "optimize": True}),
                                                ("q90_444", {"quality": 90, "subsampling": 0})], pil)
        if have("jpegoptim"):
            def jpegoptim(stem, out, a):
                Image.open(stem + ".png").save(out, "JPEG", quality=95)
                run(["jpegoptim", "-q"] + a + [out])
            found["jpegoptim"] = lambda s, o: each(s, o, [("m80", ["-m80"]), ("prog", ["--all-progressive"])],
                                                   jpegoptim)
        if have("jhead"):
            def jhead(stem, out, a):
                Image.open(stem + ".png").save(out, "JPEG", quality=88)
                run(["jhead", "-q"] + a + [out])
            found["jhead"] = lambda s, o: each(s, o, [("mkexif", ["-mkexif"]), ("comment", ["-cl", "survey"])],
                                               jhead)
    except ImportError:
        pass
    try:
        import cv2

        def opencv(stem, out, a):
            cv2.imwrite(out, cv2.imread(stem + ".png"), a)
        found["opencv"] = lambda s, o: each(
            s, o, [("q90", [cv2.IMWRITE_JPEG_QUALITY, 90]),
                   ("q80p", [cv2.IMWRITE_JPEG_QUALITY, 80, cv2.IMWRITE_JPEG_PROGRESSIVE, 1]),
                   ("q85r", [cv2.IMWRITE_JPEG_QUALITY, 85, cv2.IMWRITE_JPEG_RST_INTERVAL, 3])], opencv)
    except ImportError:
        pass

    def batch(program, qualities):
        """An encoder program taking (input, output, quality) triples."""
        def make(sources, out):
            args = []
            for stem in sources:
                for tag, q in qualities:
                    args += [stem + ".png", os.path.join(out, "%s_%s.jpg" % (os.path.basename(stem), tag)), q]
            for k in range(0, len(args), 60):
                run(program + args[k:k + 60])
        return make

    if have("go"):
        src = os.path.join(tools, "enc.go")
        open(src, "w").write(GO_ENCODER)
        exe = os.path.join(tools, "goenc")
        env = dict(os.environ, GOCACHE=os.path.join(tools, "gocache"), GOPATH=os.path.join(tools, "gopath"),
                   GO111MODULE="off", GOFLAGS="-mod=mod")
        if run(["go", "build", "-o", exe, src], env=env).returncode == 0:
            found["go image/jpeg"] = batch([exe], [("q75", "75"), ("q95", "95")])
    if have("javac") and have("java"):
        open(os.path.join(tools, "Enc.java"), "w").write(JAVA_ENCODER)
        if run(["javac", "-d", tools, os.path.join(tools, "Enc.java")]).returncode == 0:
            found["java imageio"] = batch(["java", "-cp", tools, "Enc"], [("q75", "0.75"), ("q92", "0.92")])
    if have("php") and run(["php", "-r", "exit(function_exists('imagejpeg') ? 0 : 1);"]).returncode == 0:
        open(os.path.join(tools, "enc.php"), "w").write(PHP_ENCODER)
        found["php gd"] = batch(["php", os.path.join(tools, "enc.php")], [("q75", "75"), ("q90p", "190")])
    node_path = os.environ.get("NODE_PATH", os.path.join(scratch, "npm", "node_modules"))
    if have("node") and os.path.isdir(os.path.join(node_path, "jpeg-js")):
        script = os.path.join(tools, "jpegjs.js")
        open(script, "w").write(NODE_JPEG_JS)
        env = dict(os.environ, NODE_PATH=node_path)
        found["jpeg-js (JavaScript)"] = lambda s, o, script=script, env=env: each(
            s, o, [("q50", "50"), ("q85", "85"), ("q95", "95")],
            lambda stem, out, q: run(["node", script, stem + ".ppm", out, q], env=env))
    if have("node") and os.path.isdir(os.path.join(node_path, "@jsquash", "jpeg")):
        script = os.path.join(tools, "mozjpeg.js")
        open(script, "w").write(NODE_MOZJPEG)
        env = dict(os.environ, NODE_PATH=node_path)

        def mozjpeg(sources, out):
            args = []
            for stem in sources:
                for tag, q in [("q75", "75"), ("q90", "90")]:
                    args += [stem + ".ppm", os.path.join(out, "%s_%s.jpg" % (os.path.basename(stem), tag)), q]
            for k in range(0, len(args), 60):
                run(["node", script] + args[k:k + 60], env=env, cwd=tools)
        found["mozjpeg (wasm)"] = mozjpeg
    if have("guetzli"):  # slow: the small sizes only
        found["guetzli"] = lambda s, o: each(
            [x for x in s if x.endswith("scale333")], o, [("q90", "90")],
            lambda stem, out, q: run(["guetzli", "--quality", q, stem + ".png", out]))
    return found


def tessary_results(tessary, directory, files):
    """name -> None (restored byte for byte, verified) or the refusal's message."""
    work = tempfile.mkdtemp(dir=directory)
    results = {}
    for k in range(0, len(files), 200):
        chunk = files[k:k + 200]
        for f in chunk:
            os.link(os.path.join(directory, f), os.path.join(work, f))
        done = run([tessary, "-np", "-ver"] + chunk, cwd=work)
        out = (done.stdout + done.stderr).decode(errors="replace")
        failed = dict(re.findall(r"^(\S+\.jpg) \((.*)\)$", out, re.M))
        for f in chunk:
            made = os.path.exists(os.path.join(work, f[:-4] + ".tsy"))
            results[f] = failed.get(f) if f in failed or not made else None
            if not made and results[f] is None:
                results[f] = "no TSY file written"
    shutil.rmtree(work)
    return results


def cjxl_result(path, work):
    jxl, back = os.path.join(work, os.path.basename(path) + ".jxl"), os.path.join(work, os.path.basename(path))
    made = run(["cjxl", "--lossless_jpeg=1", "--quiet", path, jxl])
    if made.returncode != 0:
        lines = [l for l in made.stderr.decode(errors="replace").splitlines() if l.strip()]
        return lines[-1] if lines else "cjxl failed"
    if run(["djxl", "--quiet", jxl, back]).returncode != 0:
        return "djxl failed"
    same = open(back, "rb").read() == open(path, "rb").read()
    os.remove(jxl)
    os.remove(back)
    return None if same else "restored JPEG differs"


def table(title, rows):
    print("\n### %s\n" % title)
    print("| encoder | files | restored | refused (message: count) |")
    print("|---|---:|---:|---|")
    total = [0, 0]
    for name, results in rows.items():
        restored = sum(1 for r in results.values() if r is None)
        messages = collections.Counter(r for r in results.values() if r is not None)
        refused = "; ".join("%s: %d" % (m, n) for m, n in messages.most_common()) or "-"
        print("| %s | %d | %d | %s |" % (name, len(results), restored, refused))
        total[0] += len(results)
        total[1] += restored
    print("| all | %d | %d | |" % tuple(total))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-t", "--tessary", default=os.path.join(ROOT, "build-tests", "tessary"))
    parser.add_argument("-j", "--jobs", type=int, default=4)
    parser.add_argument("-k", "--keep", action="store_true")
    parser.add_argument("-n", "--photos", type=int, help="use at most this many photographs")
    parser.add_argument("-e", "--encoders", help="only the encoders whose names contain this text")
    parser.add_argument("scratch", nargs="?")
    args = parser.parse_args()
    scratch = args.scratch or tempfile.mkdtemp(prefix="tessary-survey.")
    os.makedirs(scratch, exist_ok=True)
    sources = make_sources(scratch, args.photos)
    print("%d sources" % len(sources), file=sys.stderr)
    made = collections.OrderedDict()
    for name, make in encoders(scratch).items():
        if args.encoders and args.encoders not in name:
            continue
        out = os.path.join(scratch, "out", re.sub(r"\W+", "_", name))
        os.makedirs(out, exist_ok=True)
        make(sources, out)
        files = sorted(f for f in os.listdir(out) if f.endswith(".jpg") and os.path.getsize(os.path.join(out, f)))
        print("%s: %d files" % (name, len(files)), file=sys.stderr)
        if files:
            made[name] = (out, files)
    tessary = collections.OrderedDict((n, tessary_results(args.tessary, d, f)) for n, (d, f) in made.items())
    table("tessary (compressed with -ver)", tessary)
    if have("cjxl") and have("djxl"):
        cjxl = collections.OrderedDict()
        work = os.path.join(scratch, "cjxl")
        os.makedirs(work, exist_ok=True)
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for name, (d, files) in made.items():
                futures = {f: pool.submit(cjxl_result, os.path.join(d, f), work) for f in files}
                cjxl[name] = {f: futures[f].result() for f in files}
        table("cjxl --lossless_jpeg=1, then djxl", cjxl)
    if not args.keep and not args.scratch:
        shutil.rmtree(scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
