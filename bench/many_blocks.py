#!/usr/bin/python3
# Many Blocks on a page, step by step: forms made by ReportLab with 250,
# 1,000 and 4,000 text fields on one page and 4,000 on 40 pages (100 a page;
# many_blocks_forms.py) go through every step in one run, and each step's
# output is checked:
#
#   convert  the forms plug-in converts every field through plughost and
#            saves (qpdf reads the saved Blocks: one per field, named after
#            it, on its page);
#   fill     the library fills every Block by name (many_blocks_bench
#            --fill; pdftotext finds every value in the output), FILL_RUNS
#            times a round, the forms in turn;
#   preview  Generate Preview of the converted file, 8,000 Blocks' worth in
#            a run (32, 8 and 2 previews, each closed before the next; each
#            report counts every Block filled; pdftotext finds every
#            default text in each preview);
#   draw     the block tool draws 400 and 1,600 Blocks on an empty page, one
#            drag and one property dialog each, and saves (qpdf reads every
#            Block at its place).
#
#     bench/many_blocks.py [--build DIR] [--rounds N] [--cpu N] [--work DIR] [--steps LIST]
#
# plughost runs each script as a child process pinned to one core (--cpu,
# default the last core this process may use) under a virtual X server of
# its own (tests/support/with_display.sh, when DISPLAY is not set). A step's
# time is the run's time less that of the same run without the step (open
# and save alone, or open alone), so start-up and reading do not hide its
# growth; the filling is timed inside its process, from opening the
# document to ending the output. Each run is made once a round, the sizes
# in turn, and the middle round of each (with and without the step) counts.
# The ratios are of CPU time (user and system): a child pinned to a shared
# core also waits for whatever else runs there.
#
# Printed ratios: for the conversion, the preview and the drawing, the time
# for four times the Blocks on one page over the time for one (1,000 over
# 250, 4,000 over 1,000 Blocks; 1,600 over 400 drawn); for the filling, the
# cost per Block with 4,000 on one page over the cost per Block with 100 a
# page, the middle of the ratios of the fills run one after the other (a
# fill takes a fifth of a second, a few of them swing by a quarter on a
# busy machine). Linear work gives 4 and 1; the limits are 4.4 and 1.2.
import argparse
import json
import os
import re
import resource
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)

FORMS = [("250", 250, 1), ("1000", 1000, 1), ("4000", 4000, 1), ("40x100", 100, 40)]
DRAWN = [400, 1600]
PREVIEWED = 8000  # Blocks previewed in each run of the preview step
FILL_RUNS = 5  # fills of each form a round
LIMIT_GROWTH, LIMIT_FILL = 4.4, 1.2
LIBRARY_PATH = None


class Failed(Exception):
    pass


def run(args, cpu, timeout=3600):
    """Runs a child pinned to one core; its wall and CPU time and its output."""
    env = dict(os.environ)
    if LIBRARY_PATH:
        # a build copied elsewhere finds its own host library first
        env["LD_LIBRARY_PATH"] = LIBRARY_PATH
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    p = subprocess.run(args, capture_output=True, text=True, timeout=timeout, env=env,
                       preexec_fn=(lambda: os.sched_setaffinity(0, {cpu})) if cpu is not None else None)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, used, p


def plughost(ctx, script, name):
    path = os.path.join(ctx.work, name + ".txt")
    with open(path, "w") as f:
        f.write(script)
    wall, cpu, p = run([ctx.plughost, "--plugins", ctx.plugins, path], ctx.cpu)
    events = [json.loads(line) for line in p.stdout.splitlines() if line.startswith("{")]
    errors = [e for e in events if e.get("event") == "error"]
    if p.returncode != 0 or errors:
        raise Failed(f"{name}: plughost status {p.returncode}: {errors[:3]} {p.stderr[-2000:]}")
    return wall, cpu, events


def saved_blocks(path):
    """Per page (from 0): {Block key: (Name, Rect)} of the saved file, as qpdf reads it."""
    p = subprocess.run(["qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", path],
                       capture_output=True, text=True, check=True)
    data = json.loads(p.stdout)
    objects = data["qpdf"][1]

    def get(v):
        if isinstance(v, str) and v.endswith(" R"):
            o = objects.get("obj:" + v, {})
            return o.get("value", o.get("stream", {}).get("dict"))
        return v

    pages = []
    for page in data["pages"]:
        d = get(page["object"])
        blocks = {}
        try:
            table = get(get(get(get(d["/PieceInfo"])["/Kestro"])["/Private"])["/Blocks"])
        except (KeyError, TypeError):
            table = {}
        for key, ref in table.items():
            b = get(ref)
            name = b.get("/Name", "")
            # a text string ("u:...") or a name ("/...")
            name = name[2:] if name.startswith("u:") else name[1:] if name.startswith("/") else name
            blocks[key[1:]] = (name, [float(get(x)) for x in get(b.get("/Rect", []))])
        pages.append(blocks)
    return pages


def words_of(pdf):
    p = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True, check=True)
    return p.stdout.split()


def make_forms(ctx):
    for label, per_page, pages in FORMS:
        path = os.path.join(ctx.work, f"form{label}.pdf")
        if not os.path.exists(path):
            subprocess.run(["/usr/bin/python3", os.path.join(HERE, "many_blocks_forms.py"), path,
                            str(per_page), str(pages)], check=True, stdout=subprocess.DEVNULL)
    objs = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"]
    out, offsets = b"%PDF-1.7\n", []
    for i, o in enumerate(objs):
        offsets.append(len(out))
        out += f"{i + 1} 0 obj\n{o}\nendobj\n".encode()
    xref = len(out)
    out += f"xref\n0 {len(objs) + 1}\n0000000000 65535 f \n".encode()
    out += b"".join(f"{o:010d} 00000 n \n".encode() for o in offsets)
    out += f"trailer\n<< /Size {len(objs) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(os.path.join(ctx.work, "empty.pdf"), "wb") as f:
        f.write(out)


def expected_fields(label):
    _, per_page, pages = next(f for f in FORMS if f[0] == label)
    return per_page, pages


# ---- The steps ---------------------------------------------------------------------

def convert(ctx, label):
    form = os.path.join(ctx.work, f"form{label}.pdf")
    converted = os.path.join(ctx.work, f"converted{label}.pdf")
    base, base_cpu, _ = plughost(ctx, f"open {form}\nsave {converted}.base.pdf\n", f"convert{label}.base")
    wall, cpu, events = plughost(ctx, f"open {form}\nmenu Ktro:MarkUp_AcroFormDocConversion\nsave {converted}\n",
                                 f"convert{label}")
    per_page, pages = expected_fields(label)
    blocks = saved_blocks(converted)
    if len(blocks) != pages:
        raise Failed(f"convert {label}: {len(blocks)} pages saved")
    for n, page in enumerate(blocks):
        want = {f"f{n * per_page + i + 1}" for i in range(per_page)}
        names = {name for name, _ in page.values()}
        if names != want or len(page) != per_page:
            raise Failed(f"convert {label}: page {n + 1} has {len(page)} Blocks, "
                         f"{len(want - names)} fields without a Block")
    return (wall, cpu), (base, base_cpu)


def fill_listing(ctx, label):
    """Writes the list of the converted file's Blocks to fill; their values."""
    converted = os.path.join(ctx.work, f"converted{label}.pdf")
    listing = os.path.join(ctx.work, f"fill{label}.txt")
    values = []
    with open(listing, "w") as f:
        for n, page in enumerate(saved_blocks(converted)):
            for key, (name, _) in sorted(page.items()):
                value = "w" + name[1:]
                values.append(value)
                f.write(f"{n + 1}\t{key}\t{value}\n")
    return values


def fill(ctx, label, values):
    converted = os.path.join(ctx.work, f"converted{label}.pdf")
    filled = os.path.join(ctx.work, f"filled{label}.pdf")
    listing = os.path.join(ctx.work, f"fill{label}.txt")
    _, _, p = run([ctx.fill, "--fill", converted, listing, filled], ctx.cpu)
    result = json.loads(p.stdout.strip().splitlines()[-1]) if p.stdout.strip() else {}
    if p.returncode != 0 or result.get("filled") != len(values):
        raise Failed(f"fill {label}: {p.stdout.strip()} {p.stderr[-1000:]}")
    missing = set(values) - set(words_of(filled))
    if missing:
        raise Failed(f"fill {label}: {len(missing)} values not in the output, such as {sorted(missing)[:3]}")
    return (result["wall"], result["cpu"]), (0.0, 0.0)


def preview(ctx, label):
    converted = os.path.join(ctx.work, f"converted{label}.pdf")
    for old in os.listdir(ctx.work):
        if old.startswith("QFS preview") and old.endswith(f" for converted{label}.pdf"):
            os.remove(os.path.join(ctx.work, old))
    per_page, pages = expected_fields(label)
    total = per_page * pages
    # The step is small beside the opening of the converted file: each run
    # previews PREVIEWED Blocks, the file as many times as that takes, each
    # preview closed before the next.
    previews = max(1, PREVIEWED // total)
    base, base_cpu, _ = plughost(ctx, f"open {converted}\n", f"preview{label}.base")
    script = f"open {converted}\n" + "menu Ktro:MarkUp_DefaultPreview\nclose\n" * previews
    wall, cpu, events = plughost(ctx, script, f"preview{label}")
    reports = [e["text"] for e in events if e.get("event") == "alert"]
    if len(reports) != previews or not all(re.search(rf"\b{total}\b", r) for r in reports):
        raise Failed(f"preview {label}: reports {reports[-1:]}")
    opened = [e["path"] for e in events if e.get("event") == "document" and e.get("change") == "open"]
    if len(opened) != previews + 1 or len(set(opened)) != previews + 1:
        raise Failed(f"preview {label}: {len(opened) - 1} previews opened")
    for made in opened[1:]:
        missing = {f"d{k + 1}" for k in range(total)} - set(words_of(made))
        if missing:
            raise Failed(f"preview {label}: {len(missing)} default texts not in {os.path.basename(made)}, "
                         f"such as {sorted(missing)[:3]}")
    # the time of one preview
    return (base + (wall - base) / previews, base_cpu + (cpu - base_cpu) / previews), (base, base_cpu)


def draw(ctx, n):
    empty = os.path.join(ctx.work, "empty.pdf")
    out = os.path.join(ctx.work, f"drawn{n}.pdf")
    head = f"dialogdefault CMainPropertyDlg ok CloseOnApply true\nopen {empty}\ntool Calvetta\n"
    drags, where = [], []
    for i in range(n):
        # 8-point Blocks on a 14-point grid, 40 to a row
        x, y = 10 + (i % 40) * 14, 10 + (i // 40) * 14
        drags.append(f"drag {x} {y} {x + 8} {y + 8}\n")
        where.append((x, y, x + 8, y + 8))
    base, base_cpu, _ = plughost(ctx, head + f"save {out}.base.pdf\n", f"draw{n}.base")
    wall, cpu, events = plughost(ctx, head + "".join(drags) + f"save {out}\n", f"draw{n}")
    blocks = saved_blocks(out)
    rects = sorted(tuple(round(v) for v in r) for _, r in blocks[0].values())
    if rects != sorted(where):
        raise Failed(f"draw {n}: {len(rects)} Blocks saved, {len(set(where) - set(rects))} missing")
    return (wall, cpu), (base, base_cpu)


# ---- The run ---------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(SOURCE, "build/release"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    ap.add_argument("--work", default=None)
    ap.add_argument("--steps", default="convert,fill,preview,draw")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        os.execv(os.path.join(SOURCE, "tests/support/with_display.sh"),
                 [os.path.join(SOURCE, "tests/support/with_display.sh"), sys.executable] + sys.argv)

    class Ctx:
        pass
    ctx = Ctx()
    ctx.build = os.path.abspath(args.build)
    ctx.plughost = os.path.join(ctx.build, "platform/plughost")
    ctx.plugins = os.path.join(ctx.build, "plugins")
    ctx.fill = os.path.join(ctx.build, "bench/many_blocks_bench")
    ctx.cpu = args.cpu
    global LIBRARY_PATH
    LIBRARY_PATH = os.path.join(ctx.build, "platform")
    ctx.work = os.path.abspath(args.work or os.path.join(ctx.build, "many_blocks"))
    os.makedirs(ctx.work, exist_ok=True)
    steps = args.steps.split(",")
    for tool in [ctx.plughost, ctx.fill]:
        if not os.access(tool, os.X_OK):
            sys.exit(f"{tool} is missing: ninja -C {ctx.build} plughost Calvetta Mirrowen many_blocks_bench")
    make_forms(ctx)
    print(f"core {ctx.cpu}, {args.rounds} rounds, load average {os.getloadavg()[0]:.1f}", flush=True)

    times = {}  # (step, size) -> lists of (wall, cpu) of the runs and of the runs without the step

    def note(step, size, t):
        run, base = t
        runs, bases = times.setdefault((step, size), ([], []))
        runs.append(run)
        bases.append(base)
        print(f"  {step} {size}: {run[0] - base[0]:.2f} s, CPU {run[1] - base[1]:.2f} s "
              f"(without the step {base[0]:.2f} s, CPU {base[1]:.2f} s)", flush=True)
    for r in range(args.rounds):
        for label, _, _ in FORMS:
            if "convert" in steps or not os.path.exists(os.path.join(ctx.work, f"converted{label}.pdf")):
                note("convert", label, convert(ctx, label))
            if "preview" in steps and label != "40x100":
                note("preview", label, preview(ctx, label))
        if "fill" in steps:
            values = {label: fill_listing(ctx, label) for label, _, _ in FORMS}
            for _ in range(FILL_RUNS):
                for label, _, _ in FORMS:
                    note("fill", label, fill(ctx, label, values[label]))
        if "draw" in steps:
            for n in DRAWN:
                note("draw", str(n), draw(ctx, n))
        print(f"round {r + 1} done, load average {os.getloadavg()[0]:.1f}", flush=True)

    def mid(step, size, which=0):
        """The step's time: the middle run less the middle run without it."""
        runs, bases = times[(step, size)]
        return statistics.median(t[which] for t in runs) - statistics.median(t[which] for t in bases)

    print(f"\n{'step':8} {'Blocks':>7}  {'wall s':>8}  {'CPU s':>8}")
    for (step, size) in times:
        print(f"{step:8} {size:>7}  {mid(step, size):8.2f}  {mid(step, size, 1):8.2f}")
    verdicts = []

    def growth(step, small, large):
        # CPU time decides: on a shared machine the wall time of a child
        # pinned to one core also holds whatever else ran there.
        ratio = mid(step, large, 1) / mid(step, small, 1)
        ok = ratio <= LIMIT_GROWTH
        verdicts.append(ok)
        print(f"{step:8} {large} over {small} on a page: {ratio:5.2f} CPU, {mid(step, large) / mid(step, small):5.2f} wall "
              f"(at most {LIMIT_GROWTH}) {'ok' if ok else 'TOO SLOW'}")

    print()
    for step in ["convert", "preview"]:
        if (step, "4000") in times:
            growth(step, "250", "1000")
            growth(step, "1000", "4000")
    if ("draw", "1600") in times:
        growth("draw", "400", "1600")
    if ("fill", "4000") in times:
        # CPU time inside the filling process, the same number of Blocks:
        # the ratio of the per-Block costs of each pair of fills run one
        # after the other, the middle one of the pairs
        pairs = sorted(a[1] / b[1] for a, b in zip(times[("fill", "4000")][0], times[("fill", "40x100")][0]))
        ratio = statistics.median(pairs)
        ok = ratio <= LIMIT_FILL
        verdicts.append(ok)
        print(f"fill     per Block, 4000 on a page over 100 a page: {ratio:5.2f} (at most {LIMIT_FILL}; "
              f"{len(pairs)} pairs, {pairs[0]:.2f}-{pairs[-1]:.2f}) {'ok' if ok else 'TOO SLOW'}")
    sys.exit(0 if all(verdicts) else 1)


if __name__ == "__main__":
    try:
        main()
    except Failed as e:
        sys.exit(f"FAILED: {e}")
