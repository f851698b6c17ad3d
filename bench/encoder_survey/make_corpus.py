#!/usr/bin/python3
"""Makes a corpus of JPEGs from Debian's wallpaper photographs with many encoders.

Usage: /usr/bin/python3 make_corpus.py [OUT_DIR] [-j JOBS] [--per-encoder N]

OUT_DIR (default /work/survey) gets src/ (decoded, scaled, cropped, gray
sources as PPM/PGM and PNG), corpus/ENCODER/*.jpg and corpus/manifest.csv
(file, encoder, settings, source). Encoders that are missing are skipped and
said so. The same inputs give the same corpus: choices are by index, not random.
"""
import argparse
import csv
import os
import shutil
import subprocess
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
HELPERS = os.path.join(HERE, "helpers")

WIDTHS = [320, 480, 640, 800, 1001, 1280, 1600, 2000]
CROPS = [(17, 33), (1001, 667), (33, 17), (127, 255), (500, 333), (8, 8),
         (1, 1), (15, 16), (263, 199), (720, 481), (99, 1), (1023, 767)]
GRAY_WIDTHS = [640, 999, 333, 1280, 50]


def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    if r.returncode != 0:
        lines = [l.strip() for l in r.stderr.decode(errors="replace").splitlines() if l.strip()]
        raise RuntimeError("%s: %s" % (os.path.basename(cmd[0]), " / ".join(lines[-3:])[-300:]))
    return r


def wallpapers():
    out = []
    for root in ("/usr/share/backgrounds", "/usr/share/wallpapers", "/usr/share/desktop-base"):
        for d, _, files in os.walk(root):
            for f in files:
                p = os.path.join(d, f)
                if f.lower().endswith(".jpg") and os.path.getsize(p) > 300 * 1024 and not os.path.islink(p):
                    out.append(p)
    # the same picture may sit under two names: keep one of each content
    seen, uniq = set(), []
    for p in sorted(out):
        key = (os.path.getsize(p), open(p, "rb").read(4096))
        if key not in seen:
            seen.add(key)
            uniq.append(p)
    return uniq


def make_sources(srcdir, jobs):
    from PIL import Image
    os.makedirs(srcdir, exist_ok=True)
    walls = wallpapers()
    print("wallpapers:", len(walls))
    plans = []
    for i, w in enumerate(walls):
        tag = "w%02d" % i
        plans.append((w, tag, [
            ("scale", WIDTHS[i % len(WIDTHS)]),
            ("scale", WIDTHS[(i + 3) % len(WIDTHS)]),
            ("scale", WIDTHS[(i + 5) % len(WIDTHS)]),
            ("crop", CROPS[i % len(CROPS)]),
            ("crop", CROPS[(i + 7) % len(CROPS)]),
            ("gray", GRAY_WIDTHS[i % len(GRAY_WIDTHS)]),
        ]))

    def one(plan):
        w, tag, variants = plan
        names = []
        full = None
        for kind, arg in variants:
            if kind == "crop":
                name = "%s_crop%dx%d" % (tag, arg[0], arg[1])
            elif kind == "gray":
                name = "%s_gray%d" % (tag, arg)
            else:
                name = "%s_w%d" % (tag, arg)
            names.append(name)
            if os.path.exists(os.path.join(srcdir, name + ".png")):
                continue
            if full is None:
                ppm = run(["djpeg", "-pnm", w]).stdout
                import io
                full = Image.open(io.BytesIO(ppm)).convert("RGB")
            if kind == "crop":
                # crop from the middle at the photograph's own scale
                x = max(0, (full.width - arg[0]) // 2 - 37)
                y = max(0, (full.height - arg[1]) // 2 - 19)
                im = full.crop((x, y, x + arg[0], y + arg[1]))
            else:
                h = max(1, round(full.height * arg / full.width))
                im = full.resize((arg, h), Image.LANCZOS)
                if kind == "gray":
                    im = im.convert("L")
            ext = ".pgm" if im.mode == "L" else ".ppm"
            im.save(os.path.join(srcdir, name + ext))
            im.save(os.path.join(srcdir, name + ".png"))
        return names

    with ThreadPoolExecutor(jobs) as ex:
        lists = list(ex.map(one, plans))
    # interleave so that any prefix mixes sizes, crops and gray
    srcs = []
    for k in range(max(len(x) for x in lists)):
        for lst in lists:
            if k < len(lst):
                srcs.append(lst[k])
    return srcs


class Src:
    def __init__(self, srcdir, name):
        self.name = name
        self.png = os.path.join(srcdir, name + ".png")
        pgm = os.path.join(srcdir, name + ".pgm")
        self.gray = os.path.exists(pgm)
        self.pnm = pgm if self.gray else os.path.join(srcdir, name + ".ppm")
        with open(self.pnm, "rb") as f:
            f.readline()
            line = f.readline()
            while line.startswith(b"#"):
                line = f.readline()
            self.w, self.h = map(int, line.split())


# --- encoders: each a list of settings and a function (src, setting, out) ---

def enc_vips(s, st, out):
    opts = st.split("+")
    cmd = ["vips", "jpegsave", s.pnm, out]
    for o in opts:
        if o.startswith("qt"):
            cmd += ["--quant-table", o[2:]]
        elif o.startswith("q"):
            cmd += ["--Q", o[1:]]
        elif o == "opt":
            cmd += ["--optimize-coding"]
        elif o == "prog":
            cmd += ["--interlace"]
        elif o == "trellis":
            cmd += ["--trellis-quant"]
        elif o == "oshoot":
            cmd += ["--overshoot-deringing"]
        elif o == "oscans":
            cmd += ["--optimize-scans"]
        elif o.startswith("sub"):
            cmd += ["--subsample-mode", o[3:]]
        elif o.startswith("rst"):
            cmd += ["--restart-interval", o[3:]]
        elif o == "strip":
            cmd += ["--strip"]
    run(cmd)


VIPS = ["q75", "q90+opt", "q50+prog", "q85+opt+prog", "q80+trellis+opt", "q70+oshoot",
        "q75+prog+oscans", "q90+qt3", "q60+qt2+opt", "q95+subon", "q75+suboff",
        "q80+rst1", "q85+rst7+opt", "q75+prog+rst2", "q40+strip", "q100+suboff+opt",
        "q30+qt8+prog", "q88+subauto+trellis+prog"]


def enc_gm(s, st, out):
    cmd = ["gm", "convert", s.pnm]
    for o in st.split("+"):
        if o.startswith("q"):
            cmd += ["-quality", o[1:]]
        elif o == "line":
            cmd += ["-interlace", "Line"]
        elif o == "plane":
            cmd += ["-interlace", "Plane"]
        elif o.startswith("sf"):
            cmd += ["-sampling-factor", o[2:]]
        elif o == "gray":
            cmd += ["-colorspace", "Gray"]
        elif o == "strip":
            cmd += ["+profile", "*"]
        elif o == "comment":
            cmd += ["-comment", "made for a survey"]
        elif o == "float":
            cmd += ["-define", "jpeg:dct-method=float"]
        elif o == "fast":
            cmd += ["-define", "jpeg:dct-method=fast"]
        elif o == "arith":
            cmd += ["-define", "jpeg:arithmetic-coding=true"]
    cmd.append("jpeg:" + out)
    run(cmd)


GM = ["q75", "q92", "q50+line", "q85+plane", "q80+sf1x1", "q70+sf2x1", "q90+sf1x2",
      "q60+sf2x2+line", "q85+gray", "q75+comment", "q95+float", "q65+fast+line",
      "q40+strip", "q100+sf1x1+line", "q80+arith", "q75+arith+line"]


IM_CONVERT = "/usr/bin/convert"  # ImageMagick's own, not a stand-in earlier on PATH


def enc_im(s, st, out):
    cmd = [IM_CONVERT, s.pnm]
    for o in st.split("+"):
        if o.startswith("q"):
            cmd += ["-quality", o[1:]]
        elif o == "prog":
            cmd += ["-interlace", "JPEG"]
        elif o.startswith("sf"):
            cmd += ["-sampling-factor", o[2:]]
        elif o == "gray":
            cmd += ["-colorspace", "Gray"]
        elif o == "strip":
            cmd += ["-strip"]
        elif o == "noopt":
            cmd += ["-define", "jpeg:optimize-coding=false"]
        elif o == "float":
            cmd += ["-define", "jpeg:dct-method=float"]
        elif o.startswith("extent"):
            cmd += ["-define", "jpeg:extent=" + o[6:]]
        elif o == "comment":
            cmd += ["-set", "comment", "made for a survey"]
        elif o == "cmyk":
            cmd += ["-colorspace", "CMYK"]
    cmd.append("jpeg:" + out)
    run(cmd)


IM = ["q92", "q75", "q50+prog", "q85+sf1x1", "q80+sf2x1", "q90+noopt", "q70+float+prog",
      "q60+gray", "q95+strip", "q75+comment", "q80+extent20KB", "q100+sf4:2:2", "q85+cmyk"]


def enc_netpbm(s, st, out):
    cmd = ["pnmtojpeg"]
    for o in st.split("+"):
        if o.startswith("q"):
            cmd.append("--quality=" + o[1:])
        elif o == "opt":
            cmd.append("--optimize")
        elif o == "prog":
            cmd.append("--progressive")
        elif o.startswith("rst"):
            cmd.append("--restart=" + o[3:])
        elif o.startswith("dct"):
            cmd.append("--dct=" + o[3:])
        elif o.startswith("sample"):
            cmd.append("--sample=" + o[6:].replace("_", ","))
        elif o == "gray":
            cmd.append("--grayscale")
        elif o == "comment":
            cmd.append("--comment=survey")
        elif o == "baseline":
            cmd.append("--baseline")
        elif o == "smooth":
            cmd.append("--smooth=30")
    cmd.append(s.pnm)
    with open(out, "wb") as f:
        r = subprocess.run(cmd, stdout=f, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise RuntimeError(r.stderr.decode(errors="replace")[-300:])


NETPBM = ["q75", "q90+opt", "q50+prog", "q80+rst1", "q85+rst5+opt", "q70+dctfloat",
          "q60+dctfast+prog", "q75+sample1x1_1x1_1x1", "q88+sample2x1_1x1_1x1",
          "q95+gray", "q75+comment", "q20+baseline", "q80+smooth", "q65+prog+rst3"]


def enc_ffmpeg(s, st, out):
    opts = st.split("+")
    cmd = ["ffmpeg", "-v", "error", "-y", "-i", s.png, "-frames:v", "1", "-c:v", "mjpeg"]
    pix = None
    for o in opts:
        if o.startswith("q"):
            cmd += ["-q:v", o[1:]]
        elif o.startswith("pix"):
            pix = o[3:]
        elif o == "huffdef":
            cmd += ["-huffman", "default"]
        elif o == "huffopt":
            cmd += ["-huffman", "optimal"]
        elif o == "rangempeg":
            cmd += ["-color_range", "mpeg"]
        elif o.startswith("pred"):
            cmd += ["-pred", o[4:]]
    if pix is None:
        pix = "gray" if s.gray else "yuvj420p"
    if pix in ("yuv420p", "yuv422p", "yuv444p"):
        cmd += ["-strict", "unofficial"]
    cmd += ["-pix_fmt", pix, "-f", "image2", out]
    run(cmd)


FFMPEG = ["q2", "q5", "q10", "q1+huffdef", "q3+huffopt", "q8+pixyuvj422p", "q4+pixyuvj444p",
          "q15", "q31", "q6+pixyuv420p", "q2+pixyuvj444p+huffopt", "q12+pixyuvj422p+huffdef"]


def enc_gst(s, st, out):
    opts = st.split("+")
    q = "85"
    fmt = None
    idct = None
    for o in opts:
        if o.startswith("q"):
            q = o[1:]
        elif o.startswith("fmt"):
            fmt = o[3:]
        elif o.startswith("idct"):
            idct = o[4:]
    if s.gray and fmt is None:
        fmt = "GRAY8"
    pipe = ["gst-launch-1.0", "-q", "filesrc", "location=" + s.png, "!", "pngdec", "!",
            "videoconvert", "!"]
    if fmt:
        pipe += ["video/x-raw,format=" + fmt, "!"]
    enc = ["jpegenc", "quality=" + q, "snapshot=true"]
    if idct:
        enc.append("idct-method=" + idct)
    pipe += enc + ["!", "filesink", "location=" + out]
    run(pipe)


GST = ["q85", "q50", "q95", "q75+fmtI420", "q80+fmtY42B", "q90+fmtY444", "q70+idctfloat",
       "q60+idctifast", "q100", "q30+fmtY444", "q88+fmtGRAY8", "q65+fmtYV12"]


def enc_guetzli(s, st, out):
    run(["guetzli", "--quality", st[1:], s.png, out])


GUETZLI = ["q84", "q90", "q95", "q100", "q87"]


def enc_pil(s, st, out):
    from PIL import Image
    im = Image.open(s.pnm)
    kw = {}
    for o in st.split("+"):
        if o.startswith("q") and o[1:].isdigit():
            kw["quality"] = int(o[1:])
        elif o == "opt":
            kw["optimize"] = True
        elif o == "prog":
            kw["progressive"] = True
        elif o.startswith("sub"):
            kw["subsampling"] = int(o[3:])
        elif o.startswith("qt"):
            kw["qtables"] = o[2:]
        elif o == "comment":
            kw["comment"] = b"survey"
        elif o == "dpi":
            kw["dpi"] = (300, 300)
    im.save(out, "JPEG", **kw)


PIL_S = ["q75", "q90+opt", "q50+prog", "q85+opt+prog", "q95+sub0", "q75+sub1", "q80+sub2",
         "q60+qtweb_low", "q70+qtweb_high+opt", "q100+sub0+opt", "q30+prog+sub1",
         "q75+comment", "q88+dpi+prog"]


def enc_cv2(s, st, out):
    import cv2
    im = cv2.imread(s.png, cv2.IMREAD_GRAYSCALE if s.gray else cv2.IMREAD_COLOR)
    params = []
    for o in st.split("+"):
        if o.startswith("q"):
            params += [cv2.IMWRITE_JPEG_QUALITY, int(o[1:])]
        elif o == "opt":
            params += [cv2.IMWRITE_JPEG_OPTIMIZE, 1]
        elif o == "prog":
            params += [cv2.IMWRITE_JPEG_PROGRESSIVE, 1]
        elif o.startswith("rst"):
            params += [cv2.IMWRITE_JPEG_RST_INTERVAL, int(o[3:])]
        elif o.startswith("luma"):
            params += [cv2.IMWRITE_JPEG_LUMA_QUALITY, int(o[4:])]
        elif o.startswith("chroma"):
            params += [cv2.IMWRITE_JPEG_CHROMA_QUALITY, int(o[6:])]
    if not cv2.imwrite(out, im, params):
        raise RuntimeError("cv2.imwrite failed")


CV2 = ["q95", "q75", "q90+opt", "q50+prog", "q85+opt+prog", "q80+rst1", "q70+rst13",
       "q75+luma60", "q80+chroma40", "q60+prog+rst4", "q100", "q90+luma95+chroma50+opt"]


def enc_php(s, st, out):
    q, _, il = st.partition("+")
    run(["php", os.path.join(HELPERS, "enc_php.php"), s.png, out, q[1:], "1" if il == "prog" else "0"])


PHP = ["q75", "q90", "q50+prog", "q85", "q95+prog", "q30", "q100", "q60+prog", "q-1"]


def make_enc_go(tooldir):
    def f(s, st, out):
        run([os.path.join(tooldir, "enc_go"), s.png, out, st[1:]])
    return f


GO = ["q75", "q90", "q50", "q100", "q30", "q85", "q95", "q60", "q1"]


def make_enc_java(tooldir):
    def f(s, st, out):
        opts = st.split("+")
        q = next((o[1:] for o in opts if o.startswith("q")), "0.75")
        run(["java", "-Xshare:auto", "-cp", tooldir, "EncJava", s.png, out, q,
             "1" if "prog" in opts else "0", "1" if "opt" in opts else "0",
             "1" if s.gray or "gray" in opts else "0"])
    return f


JAVA = ["q0.75", "q0.9", "q0.5+opt", "q0.85+prog", "q1.0", "q0.3+opt", "q0.95+gray",
        "q0.8+prog+opt", "q0.6"]


def enc_node(kind):
    def f(s, st, out):
        run(["node", os.path.join(HELPERS, "enc_js.js"), kind, s.pnm, out, st[1:]])
    return f


def enc_mozjpeg(s, st, out):
    import json
    opts = {"color_space": 1} if s.gray else {}
    for o in st.split("+"):
        if o.startswith("qt"):
            opts["quant_table"] = int(o[2:])
        elif o.startswith("q"):
            opts["quality"] = int(o[1:])
        elif o == "seq":
            opts["progressive"] = False
        elif o == "noopt":
            opts["optimize_coding"] = False
        elif o == "baseline":
            opts["baseline"] = True
        elif o == "trellis":
            opts.update(trellis_multipass=True, trellis_opt_zero=True, trellis_opt_table=True)
        elif o.startswith("sub"):
            opts.update(auto_subsample=False, chroma_subsample=int(o[3:]))
        elif o.startswith("chroma"):
            opts.update(separate_chroma_quality=True, chroma_quality=int(o[6:]))
        elif o.startswith("smooth"):
            opts["smoothing"] = int(o[6:])
        elif o == "gray":
            opts["color_space"] = 1
        elif o == "rgb":
            opts["color_space"] = 2
    run(["node", os.path.join(HELPERS, "enc_js.js"), "mozjpeg", s.pnm, out, json.dumps(opts)])


# the package's defaults are progressive with optimized tables; its wasm has no arithmetic coding
MOZJPEG = ["q75", "q90+seq", "q50", "q85+noopt+seq", "q80+trellis", "q95+sub1", "q70+qt0",
           "q60+qt2+seq", "q88+gray", "q75+rgb", "q40+smooth30", "q30+baseline", "q100+sub1",
           "q65+chroma40", "q82+qt5+trellis+seq", "q78+sub2", "q92+noopt"]

JPEGJS = ["q75", "q90", "q50", "q100", "q30", "q85", "q95", "q60", "q10"]
JPGSTREAM = ["q75", "q90", "q50", "q100", "q30", "q85", "q95"]

# rewriters: take another encoder's JPEG as input (s is then a path)


def rw_jpegoptim(inp, st, out):
    d = out + ".d"
    os.makedirs(d, exist_ok=True)
    cmd = ["jpegoptim", "-q", "-f", "-o", "-d", d]
    for o in st.split("+"):
        if o == "prog":
            cmd.append("--all-progressive")
        elif o == "base":
            cmd.append("--all-normal")
        elif o == "strip":
            cmd.append("--strip-all")
        elif o.startswith("m"):
            cmd.append("-m" + o[1:])
        elif o == "lossless":
            pass
    run(cmd + [inp])
    shutil.move(os.path.join(d, os.path.basename(inp)), out)
    os.rmdir(d)


JPEGOPTIM = ["lossless", "prog", "base", "strip", "prog+strip", "m80", "m60+prog", "m90+base+strip"]


def rw_jhead(inp, st, out):
    shutil.copyfile(inp, out)
    cmd = ["jhead", "-q"]
    if st == "purejpg":
        cmd.append("-purejpg")
    elif st == "mkexif":
        cmd.append("-mkexif")
    elif st == "comment":
        cmd += ["-cl", "a comment written by jhead"]
    elif st == "mkexif+comment":
        cmd += ["-mkexif", "-cl", "survey"]
    elif st == "dc":
        cmd.append("-dc")
    run(cmd + [out])


def rw_exiftool(inp, st, out):
    if os.path.exists(out):
        os.remove(out)
    cmd = ["exiftool", "-q", "-q", "-o", out]
    if st == "comment":
        cmd.append("-Comment=written by exiftool")
    elif st == "strip":
        cmd.append("-all=")
    elif st == "xmp":
        cmd.append("-XMP-dc:Title=survey")
    elif st == "exif":
        cmd += ["-EXIF:Artist=survey", "-EXIF:ImageDescription=a wallpaper"]
    elif st == "icc":
        cmd += ["-Photoshop:CopyrightFlag=True", "-IPTC:Keywords=survey"]
    run(cmd + [inp])


EXIFTOOL = ["comment", "strip", "xmp", "exif", "icc"]


JHEAD = ["purejpg", "mkexif", "comment", "mkexif+comment", "dc"]


def rw_f5(inp, st, out):
    run(["node", os.path.join(HELPERS, "enc_js.js"), "f5", inp, out, st])


F5 = ["pack", "embed"]


NPM_PACKAGES = ["jpeg-js@0.4.4", "jpg-stream@1.1.2", "f5stegojs@0.1.2", "@jsquash/jpeg@1.6.0"]


def versions(out_path, mods):
    """Which encoder versions made this corpus."""
    lines = []
    for cmd in (["vips", "--version"], ["gm", "version"], ["ffmpeg", "-version"],
                ["gst-inspect-1.0", "--version"], ["go", "version"], ["java", "-version"],
                ["php", "--version"], ["node", "--version"], ["jpegoptim", "--version"],
                ["jhead", "-V"], [IM_CONVERT, "-version"], ["exiftool", "-ver"], ["pnmtojpeg", "--version"], ["guetzli"]):
        if have(cmd[0]):
            r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            first = next((l for l in r.stdout.decode(errors="replace").splitlines() if l.strip()), "")
            lines.append("%s: %s" % (cmd[0], first.strip()))
    try:
        import PIL
        lines.append("PIL: " + PIL.__version__)
    except ImportError:
        pass
    try:
        import cv2
        lines.append("opencv: " + cv2.__version__)
    except ImportError:
        pass
    import json
    for p in ("jpeg-js", "jpg-stream", "f5stegojs", "@jsquash/jpeg"):
        f = os.path.join(mods, p, "package.json")
        if os.path.exists(f):
            lines.append("npm %s: %s" % (p, json.load(open(f))["version"]))
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")


def have(cmd):
    return shutil.which(cmd) is not None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out", nargs="?", default="/work/survey")
    ap.add_argument("-j", type=int, default=4)
    ap.add_argument("--per-encoder", type=int, default=100)
    a = ap.parse_args()
    os.environ.setdefault("SURVEY_NODE_MODULES", os.path.join(a.out, "npm", "node_modules"))
    srcdir = os.path.join(a.out, "src")
    corpus = os.path.join(a.out, "corpus")
    tooldir = os.path.join(a.out, "tools")
    os.makedirs(tooldir, exist_ok=True)
    names = make_sources(srcdir, a.j)
    srcs = [Src(srcdir, n) for n in names]
    print("sources:", len(srcs))

    encoders = []  # (name, settings, fn, source filter, count)
    N = a.per_encoder
    small = lambda s: s.w * s.h <= 360000
    if have("vips"):
        encoders.append(("vips", VIPS, enc_vips, None, N))
    if have("gm"):
        encoders.append(("graphicsmagick", GM, enc_gm, None, N))
    if os.path.exists(IM_CONVERT) and b"ImageMagick" in subprocess.run(
            [IM_CONVERT, "-version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout:
        encoders.append(("imagemagick", IM, enc_im, None, N))
    if have("pnmtojpeg"):
        encoders.append(("netpbm", NETPBM, enc_netpbm, None, N))
    if have("ffmpeg"):
        encoders.append(("ffmpeg", FFMPEG, enc_ffmpeg, None, N))
    if have("gst-launch-1.0"):
        encoders.append(("gstreamer", GST, enc_gst, None, N))
    if have("guetzli"):
        # guetzli takes about a minute per megapixel: small sources only
        encoders.append(("guetzli", GUETZLI, enc_guetzli, small, N // 2))
    try:
        import PIL  # noqa
        encoders.append(("pil", PIL_S, enc_pil, None, N))
    except ImportError:
        print("skip pil")
    try:
        import cv2  # noqa
        encoders.append(("opencv", CV2, enc_cv2, None, N))
    except ImportError:
        print("skip opencv")
    if have("php") and subprocess.run(["php", "-r", "exit(function_exists('imagejpeg')?0:1);"]).returncode == 0:
        encoders.append(("php-gd", PHP, enc_php, None, N))
    if have("go"):
        env = dict(os.environ, GO111MODULE="off", GOFLAGS="", GOPATH=os.path.join(tooldir, "gopath"),
                   GOCACHE=os.path.join(tooldir, "gocache"))
        run(["go", "build", "-o", os.path.join(tooldir, "enc_go"), os.path.join(HELPERS, "enc_go.go")], env=env)
        encoders.append(("go", GO, make_enc_go(tooldir), None, N))
    if have("javac"):
        run(["javac", "-d", tooldir, os.path.join(HELPERS, "EncJava.java")])
        encoders.append(("java-imageio", JAVA, make_enc_java(tooldir), None, N))
    mods = os.environ["SURVEY_NODE_MODULES"]
    if have("npm") and not all(os.path.isdir(os.path.join(mods, p.rpartition("@")[0]))
                               for p in NPM_PACKAGES):
        # the pure-JavaScript encoders live outside the repository, pinned
        npmdir = os.path.dirname(mods)
        os.makedirs(npmdir, exist_ok=True)
        subprocess.run(["npm", "install", "--prefix", npmdir, "--no-audit", "--no-fund"] + NPM_PACKAGES)
    if have("node") and os.path.isdir(os.path.join(mods, "jpeg-js")):
        encoders.append(("jpeg-js", JPEGJS, enc_node("jpegjs"), None, N))
    else:
        print("skip jpeg-js (npm install jpeg-js into", os.path.dirname(mods), ")")
    if have("node") and os.path.isdir(os.path.join(mods, "jpg-stream")):
        encoders.append(("jpg-stream", JPGSTREAM, enc_node("jpgstream"), None, N))
    if have("node") and os.path.isdir(os.path.join(mods, "@jsquash", "jpeg")):
        encoders.append(("mozjpeg", MOZJPEG, enc_mozjpeg, None, N))
    else:
        print("skip mozjpeg (npm install @jsquash/jpeg into", os.path.dirname(mods), ")")

    rows = []
    lock = threading.Lock()
    failures = {}

    def job(enc, st, fn, src_or_path, srcname, out):
        if not os.path.exists(out) or os.path.getsize(out) == 0:
            try:
                fn(src_or_path, st, out)
            except Exception as e:  # an encoder that refuses an input just makes no file
                with lock:
                    failures.setdefault(enc, []).append("%s %s: %s" % (st, srcname, str(e).strip()[:200]))
                if os.path.exists(out):
                    os.remove(out)
                return
        if os.path.exists(out) and os.path.getsize(out) > 0:
            with lock:
                rows.append((os.path.relpath(out, corpus), enc, st, srcname))

    tasks = []
    for ei, (enc, settings, fn, flt, count) in enumerate(encoders):
        pool = [s for s in srcs if flt is None or flt(s)]
        d = os.path.join(corpus, enc)
        os.makedirs(d, exist_ok=True)
        for k in range(count):
            st = settings[k % len(settings)]
            s = pool[(k * 7 + ei * 13) % len(pool)]
            out = os.path.join(d, "%s__%s__%s.jpg" % (enc, st, s.name))
            tasks.append((enc, st, fn, s, s.name, out))
    with ThreadPoolExecutor(a.j) as ex:
        list(ex.map(lambda t: job(*t), tasks))

    # rewriters work on the other encoders' files, one from each in turn
    made = sorted(rows)
    by_enc = {}
    for r in made:
        by_enc.setdefault(r[1], []).append(r)
    order = []
    for k in range(max(len(v) for v in by_enc.values())):
        for e in sorted(by_enc):
            if k < len(by_enc[e]):
                order.append(by_enc[e][k])
    rewriters = []
    if have("jpegoptim"):
        rewriters.append(("jpegoptim", JPEGOPTIM, rw_jpegoptim, N))
    if have("jhead"):
        rewriters.append(("jhead", JHEAD, rw_jhead, N))
    if have("exiftool"):
        rewriters.append(("exiftool", EXIFTOOL, rw_exiftool, N))
    if have("node") and os.path.isdir(os.path.join(mods, "f5stegojs")):
        rewriters.append(("f5stego", F5, rw_f5, N))
    tasks = []
    for ri, (enc, settings, fn, count) in enumerate(rewriters):
        d = os.path.join(corpus, enc)
        os.makedirs(d, exist_ok=True)
        for k in range(count):
            st = settings[k % len(settings)]
            base = order[(k * 11 + ri * 5) % len(order)]
            inp = os.path.join(corpus, base[0])
            srcname = "%s(%s)" % (base[1], base[2])
            stem = os.path.basename(base[0])[:-4]
            out = os.path.join(d, "%s__%s__%s.jpg" % (enc, st, stem))
            tasks.append((enc, st, fn, inp, stem, out))
    with ThreadPoolExecutor(a.j) as ex:
        list(ex.map(lambda t: job(*t), tasks))

    rows.sort()
    with open(os.path.join(corpus, "manifest.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["file", "encoder", "settings", "source"])
        w.writerows(rows)
    counts = {}
    for r in rows:
        counts[r[1]] = counts.get(r[1], 0) + 1
    for e in sorted(counts):
        print("%-16s %4d files%s" % (e, counts[e], "" if e not in failures else
                                      "  (%d inputs refused by the encoder)" % len(failures[e])))
    print("total", len(rows))
    versions(os.path.join(corpus, "versions.txt"), mods)
    with open(os.path.join(corpus, "encoder_failures.txt"), "w") as f:
        for e in sorted(failures):
            for m in failures[e]:
                f.write("%s\t%s\n" % (e, m))


if __name__ == "__main__":
    main()
