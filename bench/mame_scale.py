#!/usr/bin/env python3
"""Rebuilds at real MAME scale, each run beside its floor, and prints the table.

For every size (default: the first 1,000, 5,000 and 15,000 machines of MAME's
-listxml in name order, and all of them) it makes the synthetic collection
with scripts/make_mame_collection.py (kept in WORK/collections for later
calls), warms the page cache, and measures, median of --repeats:

  zips -> zip fresh    per-set zips into an empty destination, split mode,
                       beside `cp -r` of the same zips
  second run           the same again over the complete destination, beside
                       `cat` of every source file
  loose -> zip fresh   the loose files into an empty destination, beside a
                       parallel pack of the same sets: Python's zipfile at
                       compresslevel=9, one process per core
  loose -> 7z fresh    (--sevenzip-sizes) the same into 7z archives, beside
                       `7zz a -mx=5 -mmt=1` once per set, one per core
                       (the program asks 7-Zip for level 5)
  full, standalone     (--mode-sizes) loose -> zip fresh in those merge
                       modes: their time per byte written against split's
  empty source         the whole data file over an empty source, beside
                       pugixml's parse of it alone (bench/model_load
                       --parse-only): time and peak memory

Every measured step is one process timed by this driver (wall time, and
the child's peak resident memory from wait4); floor and program alternate
in each repetition, each followed by an untimed `sync`. The program's log
(spdlog's time stamps, one per line) gives the time of each phase. Peak
memory is set against the parse peak of the same data file. With the 15k
and the whole list both measured, the growth of every phase between them is
set against the growth of its work (matches, files or sets).

  python3 bench/mame_scale.py --build build --work /work/benchdata

Everything is written under WORK (outside the repository): the -listxml
cache (made once with `mame -listxml`), the collections, the destinations
of the runs (removed after each), the logs of the last repetition of every
run, and results/*.json. `make bench` installs mame and runs this.
"""

import argparse
import datetime
import json
import multiprocessing
import os
import re
import shutil
import statistics
import subprocess
import sys
import time
import zipfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)

# The log lines that start each phase, in their order; "start" runs from the
# process start to the first line, "exit" from the last line to the exit.
PHASES = ["start", "load", "views", "source", "destination", "optimizing", "copying", "rebuilding",
          "finalizing", "exit"]
PHASE_LINES = [
    ("load", re.compile(r"^loading: ")),
    ("views", re.compile(r"^building \w+ view")),
    ("source", re.compile(r"^analyzing rebuilder source")),
    ("destination", re.compile(r"^analyzing rebuilder destination")),
    ("optimizing", re.compile(r"^optimizing$")),
    ("copying", re.compile(r"^copying archives")),
    ("rebuilding", re.compile(r"^rebuilding files")),
    ("finalizing", re.compile(r"^finalizing and cleaning up")),
    ("exit", re.compile(r"^rebuild end")),
]
# What each phase's work is, for the growth from one size to another.
PHASE_WORK = {"load": "machines", "views": "machines", "source": "files", "destination": "matches",
              "optimizing": "matches", "copying": "sets", "rebuilding": "matches", "finalizing": "sets",
              "exit": "machines"}
WORK_SHORT = {"machines": "mach", "matches": "match", "files": "files", "sets": "sets"}
LOG_LINE = re.compile(r"^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\] \[(\w+)\] (.*)$")
GROWTH_LIMIT = 1.3


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(REPO, "build"),
                        help="build folder with rebuilder and bench/model_load (default: build/)")
    parser.add_argument("--work", required=True, help="work folder, outside the repository")
    parser.add_argument("--listxml", default="",
                        help="a `mame -listxml` file (default: WORK/mame-listxml.xml, made with mame)")
    parser.add_argument("--sizes", default="1000,5000,15000,all",
                        help="comma-separated: N (first N machines), all, or a name range X-Y")
    parser.add_argument("--sevenzip-sizes", default="5000", help="sizes that also run loose -> 7z ('' for none)")
    parser.add_argument("--mode-sizes", default="all",
                        help="sizes that also run full and standalone modes (default: all sizes; '' for none)")
    parser.add_argument("--runs", default="",
                        help="only these runs, comma-separated: zips-zip,second,loose-zip,loose-7z,modes,empty")
    parser.add_argument("--repeats", type=int, default=3, help="repetitions of every run (default 3)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1, help="processes of the parallel floors")
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)
    if os.path.commonpath([args.work, REPO]) == REPO:
        parser.error("--work must be outside the repository")
    args.sizes = [s for s in args.sizes.split(",") if s]
    args.sevenzip_sizes = [s for s in args.sevenzip_sizes.split(",") if s]
    args.mode_sizes = args.sizes if args.mode_sizes == "all" else [s for s in args.mode_sizes.split(",") if s]
    args.runs = set(filter(None, args.runs.split(",")))
    for size in args.sizes:
        if not (size == "all" or size.isdigit() or re.fullmatch(r".-.", size)):
            parser.error("bad size %r: N, all or X-Y" % size)
    return args


def label_of(size):
    if size == "all":
        return "all"
    if size.isdigit():
        n = int(size)
        return "%dk" % (n // 1000) if n % 1000 == 0 else str(n)
    return size


# ---------------------------------------------------------------- processes

class Measure:
    def __init__(self, seconds, peak_mib=0.0, start=0.0, end=0.0):
        self.seconds, self.peak_mib, self.start, self.end = seconds, peak_mib, start, end


def run_child(argv, log_path, cwd=None, env=None):
    """Runs argv with its output in log_path; its wall time and peak memory."""
    with open(log_path, "wb") as log:
        start = time.time()
        child = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, cwd=cwd, env=env)
        _, status, usage = os.wait4(child.pid, 0)
        end = time.time()
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("mame_scale: %s ended with %d; its output is in %s" % (argv[0], child.returncode, log_path))
    return Measure(end - start, usage.ru_maxrss / 1024.0, start, end)


def run_shell(command):
    start = time.time()
    subprocess.run(command, shell=True, check=True)
    return Measure(time.time() - start)


def sync():
    subprocess.run(["sync"], check=True)


def files_under(folder):
    found = []
    for root, _, names in os.walk(folder):
        found.extend(os.path.join(root, name) for name in names)
    return found


def tree_bytes(folder):
    return sum(os.path.getsize(path) for path in files_under(folder))


def snapshot(folder):
    return sorted((os.path.relpath(p, folder), os.stat(p).st_size, os.stat(p).st_mtime_ns) for p in files_under(folder))


# ------------------------------------------------------------------- floors

def pack_zip_sets(job):
    loose, out, names = job
    for name in names:
        folder = os.path.join(loose, name)
        with zipfile.ZipFile(os.path.join(out, name + ".zip"), "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
            for path in sorted(files_under(folder)):
                archive.write(path, os.path.relpath(path, folder))


def zip_floor(loose, out, jobs):
    """Every set of `loose` packed at level 9, one process per core."""
    start = time.time()
    os.makedirs(out)
    names = sorted(os.listdir(loose))
    chunks = [(loose, out, names[i:i + 32]) for i in range(0, len(names), 32)]
    with multiprocessing.Pool(jobs) as pool:
        for _ in pool.imap_unordered(pack_zip_sets, chunks):
            pass
    return Measure(time.time() - start)


def sevenzip_floor(loose, out, jobs):
    """`7zz a` once per set of `loose`, at the program's level, one per core."""
    start = time.time()
    os.makedirs(out)

    def pack(name):
        folder = os.path.join(loose, name)
        members = sorted(os.path.relpath(p, folder) for p in files_under(folder))
        subprocess.run(["7zz", "a", "-t7z", "-mx=5", "-mmt=1", "-spd", "-bd", "-bso0", "-bsp0",
                        os.path.join(out, name + ".7z"), "--"] + members, cwd=folder, check=True)

    with ThreadPoolExecutor(jobs) as pool:
        list(pool.map(pack, sorted(os.listdir(loose))))
    return Measure(time.time() - start)


# --------------------------------------------------------------------- logs

def read_log(path, measure):
    """Phase times, matches, errors and warnings of one run's log."""
    stamps = []
    facts = {"matches": None, "errors": 0, "warnings": 0}
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            found = LOG_LINE.match(line.rstrip("\n"))
            if not found:
                continue
            when = datetime.datetime.strptime(found.group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp()
            level, text = found.group(2), found.group(3)
            facts["errors"] += level in ("error", "critical")
            facts["warnings"] += level == "warning"
            matched = re.match(r"^(\d+) unique matches found", text)
            if matched:
                facts["matches"] = int(matched.group(1))
            for phase, pattern in PHASE_LINES:
                if pattern.match(text):
                    stamps.append((phase, when))
    phases = {}
    if stamps:
        phases["start"] = max(0.0, stamps[0][1] - measure.start)
        for (phase, when), (_, following) in zip(stamps, stamps[1:] + [(None, measure.end)]):
            phases[phase] = phases.get(phase, 0.0) + max(0.0, following - when)
    return phases, facts


# ------------------------------------------------------------------ driver

class Bench:
    def __init__(self, args):
        self.args = args
        self.rebuilder = os.path.join(os.path.abspath(args.build), "rebuilder")
        self.model_load = os.path.join(os.path.abspath(args.build), "bench", "model_load")
        for program in (self.rebuilder, self.model_load):
            if not os.access(program, os.X_OK):
                sys.exit("mame_scale: %s is missing: build first (make bench does)" % program)
        if shutil.which("7zz") is None and args.sevenzip_sizes:
            sys.exit("mame_scale: 7zz is missing (scripts/setup installs it)")
        self.runs_folder = os.path.join(args.work, "runs")
        self.tmp = os.path.join(self.runs_folder, "tmp")
        self.env = dict(os.environ, TMPDIR=self.tmp)
        self.results = {"started": time.strftime("%Y-%m-%d %H:%M:%S"), "cores": os.cpu_count(), "sizes": {}}

    # folders of the runs: only these are ever removed
    def scratch(self, name):
        path = os.path.join(self.runs_folder, name)
        self.clear(path)
        return path

    def clear(self, path):
        if os.path.commonpath([path, self.runs_folder]) != self.runs_folder or path == self.runs_folder:
            raise RuntimeError("refusing to remove " + path)
        shutil.rmtree(path, ignore_errors=True)

    def listxml(self):
        if self.args.listxml:
            return os.path.abspath(self.args.listxml)
        cached = os.path.join(self.args.work, "mame-listxml.xml")
        if not os.path.exists(cached):
            mame = shutil.which("mame") or ("/usr/games/mame" if os.access("/usr/games/mame", os.X_OK) else None)
            if mame is None:
                sys.exit("mame_scale: mame is not installed (Debian's mame package; make bench installs it)")
            print("mame_scale: writing %s with %s -listxml" % (cached, mame), flush=True)
            with open(cached + ".part", "wb") as out:
                subprocess.run([mame, "-listxml"], stdout=out, check=True)
            os.replace(cached + ".part", cached)
        return cached

    def collection(self, size, listxml):
        folder = os.path.join(self.args.work, "collections", label_of(size))
        summary_path = os.path.join(folder, "collection.json")
        if os.path.exists(summary_path):
            with open(summary_path) as f:
                summary = json.load(f)
            if summary.get("listxml") == listxml:
                return folder, summary
        shutil.rmtree(folder, ignore_errors=True)
        choice = [] if size == "all" else (["--first-machines", size] if size.isdigit() else ["--range", size])
        started = time.time()
        subprocess.run([sys.executable, os.path.join(REPO, "scripts", "make_mame_collection.py"),
                        "--listxml", listxml, "--out", folder] + choice, check=True)
        print("mame_scale: made the %s collection in %.0f s" % (label_of(size), time.time() - started), flush=True)
        with open(summary_path) as f:
            return folder, json.load(f)

    def program(self, argv, log):
        os.makedirs(self.tmp, exist_ok=True)
        measure = run_child([self.rebuilder] + argv, log, cwd=self.runs_folder, env=self.env)
        # The program leaves its (empty) temporary base behind.
        for name in os.listdir(self.tmp):
            shutil.rmtree(os.path.join(self.tmp, name), ignore_errors=True)
        return measure

    def measure(self, name, size_result, make_floor, program_argv, prepare=None, after=None):
        """Runs floor and program --repeats times; records medians and phases."""
        logs = os.path.join(self.args.work, "logs", size_result["label"])
        os.makedirs(logs, exist_ok=True)
        floors, programs, phases, loads, facts = [], [], [], [], None
        for repeat in range(self.args.repeats):
            if prepare:
                prepare()
            loads.append(os.getloadavg()[0])
            if make_floor:
                floors.append(make_floor().seconds)
                sync()
            log = os.path.join(logs, re.sub(r"[^\w]+", "-", name).strip("-") + ".log")
            measure = self.program(program_argv, log)
            sync()
            programs.append(measure)
            run_phases, facts = read_log(log, measure)
            phases.append(run_phases)
            if after:
                after(repeat)
        result = {
            "seconds": statistics.median(m.seconds for m in programs),
            "all_seconds": [m.seconds for m in programs],
            "peak_mib": max(m.peak_mib for m in programs),
            "floor": statistics.median(floors) if floors else None,
            "all_floors": floors,
            "phases": {p: statistics.median(r.get(p, 0.0) for r in phases) for p in PHASES},
            "load": [min(loads), max(loads)],
            "matches": facts["matches"],
            "errors": facts["errors"],
        }
        size_result["runs"][name] = result
        print("  %-26s %8.2f s  (floor %s)" % (name, result["seconds"],
                                              "%.2f s" % result["floor"] if floors else "-"), flush=True)
        return result

    def bench_size(self, size, listxml):
        args = self.args
        folder, summary = self.collection(size, listxml)
        label = label_of(size)
        datafile = os.path.join(folder, "datafile.xml")
        zips, loose = os.path.join(folder, "zips"), os.path.join(folder, "loose")
        result = {"label": label, "collection": summary, "runs": {},
                  "zips_mib": tree_bytes(zips) / 1048576.0, "loose_mib": tree_bytes(loose) / 1048576.0,
                  "datafile_mib": os.path.getsize(datafile) / 1048576.0}
        self.results["sizes"][label] = result
        print("== %s: %d machines, %d sets with files, %d files" % (label, summary["machines"], summary["sets"],
                                                                  summary["files"]), flush=True)
        run_shell("find %s -type f -print0 | xargs -0 cat > /dev/null" % quote(folder))

        # pugixml's parse of the data file alone: the floor of the run over an empty source.
        parses = []
        for _ in range(args.repeats):
            parse_log = os.path.join(self.runs_folder, "parse.log")
            measure = run_child([self.model_load, datafile, "--parse-only"], parse_log)
            with open(parse_log) as f:
                seconds = float(re.search(r"^parse\s+([\d.]+) s", f.read(), re.M).group(1))
            parses.append((seconds, measure.peak_mib, measure.seconds))
        result["parse"] = {"seconds": statistics.median(p[0] for p in parses),
                           "peak_mib": max(p[1] for p in parses),
                           "process_seconds": statistics.median(p[2] for p in parses)}

        wanted = lambda run: not args.runs or run in args.runs  # noqa: E731
        dest_zip, floor = os.path.join(self.runs_folder, "dest-zips"), os.path.join(self.runs_folder, "floor")

        def fresh(*paths):
            return lambda: [self.clear(p) for p in paths]

        if wanted("zips-zip") or wanted("second"):
            self.measure("zips -> zip fresh", result,
                         lambda: run_shell("cp -r %s %s" % (quote(zips), quote(floor))),
                         ["-x", datafile, "-i", zips, "-o", dest_zip], prepare=fresh(dest_zip, floor))
            self.clear(floor)
            result["runs"]["zips -> zip fresh"]["written"] = len(files_under(dest_zip))
        if wanted("second"):
            before = snapshot(dest_zip)
            run = self.measure("second run", result,
                               lambda: run_shell("find %s -type f -print0 | xargs -0 cat > /dev/null" % quote(zips)),
                               ["-x", datafile, "-i", zips, "-o", dest_zip])
            run["unchanged"] = snapshot(dest_zip) == before
        self.clear(dest_zip)

        dest_loose = os.path.join(self.runs_folder, "dest-loose")
        if wanted("loose-zip") or (wanted("modes") and size in args.mode_sizes):
            self.measure("loose -> zip fresh", result, lambda: zip_floor(loose, floor, args.jobs),
                         ["-x", datafile, "-i", loose, "-o", dest_loose, "-r"], prepare=fresh(dest_loose, floor))
            run = result["runs"]["loose -> zip fresh"]
            run["written"] = len(files_under(dest_loose))
            run["written_mib"] = tree_bytes(dest_loose) / 1048576.0
            self.clear(floor)
        if wanted("loose-7z") and size in args.sevenzip_sizes:
            self.measure("loose -> 7z fresh", result, lambda: sevenzip_floor(loose, floor, args.jobs),
                         ["-x", datafile, "-i", loose, "-o", dest_loose, "-r", "-c", "7z"],
                         prepare=fresh(dest_loose, floor))
            result["runs"]["loose -> 7z fresh"]["written"] = len(files_under(dest_loose))
            self.clear(floor)
        if wanted("modes") and size in args.mode_sizes:
            for mode in ("full", "standalone"):
                name = "%s, loose -> zip" % mode
                self.measure(name, result, None,
                             ["-x", datafile, "-i", loose, "-o", dest_loose, "-r", "-m", mode],
                             prepare=fresh(dest_loose))
                result["runs"][name]["written"] = len(files_under(dest_loose))
                result["runs"][name]["written_mib"] = tree_bytes(dest_loose) / 1048576.0
        self.clear(dest_loose)

        if wanted("empty"):
            empty_source = self.scratch("empty-source")
            os.makedirs(empty_source)
            dest_empty = os.path.join(self.runs_folder, "dest-empty")
            self.measure("empty source", result, None, ["-x", datafile, "-i", empty_source, "-o", dest_empty],
                         prepare=fresh(dest_empty))
            result["runs"]["empty source"]["floor"] = result["parse"]["seconds"]
            self.clear(dest_empty)
            self.clear(empty_source)
        return result

    def main(self):
        os.makedirs(self.runs_folder, exist_ok=True)
        listxml = self.listxml()
        self.results["listxml"] = listxml
        self.results["uptime_before"] = uptime()
        for size in self.args.sizes:
            self.bench_size(size, listxml)
        self.results["uptime_after"] = uptime()
        os.makedirs(os.path.join(self.args.work, "results"), exist_ok=True)
        path = os.path.join(self.args.work, "results", time.strftime("%Y%m%d-%H%M%S") + ".json")
        with open(path, "w") as f:
            json.dump(self.results, f, indent=1)
        print()
        print(report(self.results))
        print("results: %s" % path)


def quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


# ------------------------------------------------------------------ report

FLOOR_NAMES = {"zips -> zip fresh": "cp -r", "second run": "cat", "loose -> zip fresh": "zip -9 /core",
               "loose -> 7z fresh": "7zz a /core", "empty source": "parse"}


def size_report(size):
    c = size["collection"]
    parse = size["parse"]
    lines = ["== %s: %d machines, %d sets with files, %d files, %.1f MiB of roms; zips %.1f MiB, loose %.1f MiB, "
             "data file %.1f MiB" % (size["label"], c["machines"], c["sets"], c["files"], c["bytes"] / 1048576.0,
                                     size["zips_mib"], size["loose_mib"], size["datafile_mib"]),
             "   pugixml parse alone: %.3f s (process %.3f s), peak %.1f MiB"
             % (parse["seconds"], parse["process_seconds"], parse["peak_mib"])]
    runs = size["runs"]
    if not runs:
        return "\n".join(lines)
    matches = next((r["matches"] for r in runs.values() if r.get("matches")), None)
    if matches:
        lines[0] += "; %d matches" % matches
    lines.append("   %-26s %9s  %-22s %7s %9s %7s %9s  %s" % ("run", "program", "floor", "ratio", "peak MiB",
                                                              "x parse", "load", "notes"))
    split_rate = None
    if "loose -> zip fresh" in runs and runs["loose -> zip fresh"].get("written_mib"):
        split_rate = runs["loose -> zip fresh"]["seconds"] / runs["loose -> zip fresh"]["written_mib"]
    for name, run in runs.items():
        notes = []
        floor, ratio = "", ""
        if run.get("floor"):
            floor = "%-13s %7.2fs" % (FLOOR_NAMES.get(name, "floor"), run["floor"])
            ratio = "%.1fx" % (run["seconds"] / run["floor"])
        elif run.get("written_mib") and split_rate and not name.startswith("loose"):
            rate = run["seconds"] / run["written_mib"]
            floor = "%-13s %7.3f" % ("split s/MiB", split_rate)
            ratio = "%.2fx" % (rate / split_rate)
            notes.append("%.3f s/MiB" % rate)
        if "written" in run:
            notes.append("%d files written" % run["written"] +
                         (" (%.1f MiB)" % run["written_mib"] if run.get("written_mib") else ""))
            # A split rebuild of a whole collection writes one archive per set.
            if name.endswith(" fresh") and run["written"] != c["sets"]:
                notes.append("NOT ONE PER SET (%d sets)" % c["sets"])
        if run.get("unchanged") is False:
            notes.append("DESTINATION CHANGED")
        if run.get("errors"):
            notes.append("%d errors logged" % run["errors"])
        lines.append("   %-26s %8.2fs  %-22s %7s %9.1f %6.2fx %9s  %s"
                     % (name, run["seconds"], floor, ratio, run["peak_mib"], run["peak_mib"] / parse["peak_mib"],
                        "%.1f-%.1f" % tuple(run["load"]), "; ".join(notes)))
    lines.append("   %-26s " % "phases, s (median)" + " ".join("%10s" % p for p in PHASES))
    for name, run in runs.items():
        lines.append("   %-26s " % name + " ".join("%10.3f" % run["phases"][p] for p in PHASES))
    return "\n".join(lines)


def work_of(size):
    c = size["collection"]
    matches = next((r["matches"] for r in size["runs"].values() if r.get("matches")), None)
    return {"machines": c["machines"], "sets": c["sets"], "files": c["files"], "matches": matches}


def growth_report(small, large):
    ws, wl = work_of(small), work_of(large)
    grows = {k: wl[k] / ws[k] for k in ws if ws[k] and wl[k]}
    lines = ["== growth %s -> %s: " % (small["label"], large["label"]) +
             ", ".join("%s x%.2f" % (k, v) for k, v in grows.items()),
             "   each phase's growth, and in brackets its growth over that of its work (at most %.1f wanted);"
             " '-' below 0.05 s" % GROWTH_LIMIT,
             "   %-26s " % "run" + " ".join("%15s" % ("%s/%s" % (p[:11], WORK_SHORT[PHASE_WORK[p]]))
                                            for p in PHASES[1:])]
    for name, run in large["runs"].items():
        base = small["runs"].get(name)
        if base is None:
            continue
        # Each run's own matches: the merge modes match more than split.
        run_grows = dict(grows)
        if run.get("matches") and base.get("matches"):
            run_grows["matches"] = run["matches"] / base["matches"]
        cells = []
        for phase in PHASES[1:]:
            before, after = base["phases"][phase], run["phases"][phase]
            if before < 0.05:
                cells.append("%15s" % "-")
                continue
            factor = after / before
            over = factor / run_grows.get(PHASE_WORK[phase], 1.0)
            cells.append("%15s" % ("x%.2f (%.2f%s)" % (factor, over, "!" if over > GROWTH_LIMIT else "")))
        lines.append("   %-26s " % name + " ".join(cells))
    return "\n".join(lines)


def report(results):
    parts = ["rebuilder at MAME scale, %s, %d cores; %s" % (results["started"], results["cores"],
                                                           results["uptime_before"]),
             "medians of every repetition; floors run in the same call, alternating with the program",
             "ratio: program over floor (for full and standalone: time per MiB written over split's)"]
    sizes = results["sizes"]
    for size in sizes.values():
        parts.append(size_report(size))
    if "15k" in sizes and "all" in sizes:
        parts.append(growth_report(sizes["15k"], sizes["all"]))
    parts.append("uptime at the end: %s" % results["uptime_after"])
    return "\n\n".join(parts)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--report":
        with open(sys.argv[2]) as f:
            print(report(json.load(f)))
    else:
        Bench(parse_args()).main()
