#!/usr/bin/env python3
"""Generates a synthetic MAME-like collection for tests and benchmarks.

Writes into OUT:
  collection.xml  a "mame" data file: a bios, devices, parents and clones
                  (clones share some of their parent's roms through "merge"),
                  machines that use the bios and reference devices
  source/         the roms of the split sets, spread over per-set zips
                  (Python's zipfile), solid 7z archives (7zz or 7z), loose
                  files in folders, zips that hold a set only in part, and
                  nested archives (a zip or a 7z inside a zip)
  manifest.txt    what went where, one line per source file: its kind, its
                  path under OUT and the number of wanted roms it holds

Everything is derived from --seed, so two runs with the same arguments give
the same bytes. The default (2,000 sets, about 20,000 roms, --total-mb 1024)
is the benchmark's collection; tests use --sets 20 --total-mb 1.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import zipfile
import zlib
import hashlib


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True, help="folder to write (created; must be empty or absent)")
    parser.add_argument("--sets", type=int, default=2000, help="number of machines (default 2000)")
    parser.add_argument("--roms-per-set", type=float, default=10.0, help="average roms per machine (default 10)")
    parser.add_argument("--total-mb", type=float, default=1024.0, help="approximate size of all roms in MiB")
    parser.add_argument("--seed", type=int, default=1, help="seed of every random choice and byte")
    return parser.parse_args()


class Rom:
    def __init__(self, name, data):
        self.name = name
        self.data = data
        self.size = len(data)
        self.crc = "%08x" % (zlib.crc32(data) & 0xFFFFFFFF)
        self.sha1 = hashlib.sha1(data).hexdigest()


class Machine:
    def __init__(self, name):
        self.name = name
        self.roms = []         # own roms: written to the source
        self.merged = []       # (name, Rom) listed with merge=..., owned by another machine
        self.cloneof = ""
        self.romof = ""
        self.isbios = False
        self.isdevice = False
        self.device_refs = []
        self.year = ""
        self.manufacturer = ""


# Relative rom sizes with a MAME-like spread: mostly small, a few large.
SIZE_CLASSES = [(0.55, [1, 2, 4, 8]), (0.35, [16, 32, 64]), (0.10, [128, 256, 512])]
MEAN_WEIGHT = sum(share * sum(ws) / len(ws) for share, ws in SIZE_CLASSES)


def rom_size(rng, unit):
    pick = rng.random()
    for share, weights in SIZE_CLASSES:
        if pick < share:
            return max(16, int(rng.choice(weights) * unit))
        pick -= share
    return max(16, int(SIZE_CLASSES[-1][1][-1] * unit))


def xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def make_roms(rng, prefix, sizes, seen_crcs):
    roms = []
    for index, size in enumerate(sizes):
        while True:
            data = rng.randbytes(size)
            rom = Rom("%s%d.bin" % (prefix, index), data)
            if rom.crc not in seen_crcs:
                seen_crcs.add(rom.crc)
                break
        roms.append(rom)
    return roms


def build_machines(args, rng):
    total_roms = max(1, int(args.sets * args.roms_per_set))
    unit = args.total_mb * 1024 * 1024 / (total_roms * MEAN_WEIGHT)
    seen = set()
    machines = []

    def take(count):
        return [rom_size(rng, unit) for _ in range(count)]

    bios = Machine("gbios")
    bios.isbios = True
    bios.year, bios.manufacturer = "1990", "Synth Corp"
    bios.roms = make_roms(rng, "bios", take(4), seen)
    machines.append(bios)

    devices = []
    for d in range(max(1, args.sets // 200)):
        device = Machine("gdev%d" % d)
        device.isdevice = True
        device.roms = make_roms(rng, "dev%d_" % d, take(1 + d % 2), seen)
        devices.append(device)
        machines.append(device)

    # A parent and its clones (1.17 on average, 2 roms of their own each)
    # should average roms_per_set per machine.
    per_set = max(1, int(round(args.roms_per_set * 2.17 - 2.33)))
    index = 0
    while len(machines) < args.sets:
        parent = Machine("game%04d" % index)
        index += 1
        parent.year = rng.choice(["1981", "1985", "199?", "2001", ""])
        parent.manufacturer = rng.choice(["Alpha", "Beta / Gamma", "Delta", ""])
        parent.roms = make_roms(rng, "p", take(rng.randint(max(1, per_set // 2), per_set + per_set // 2)), seen)
        if rng.random() < 0.3:
            parent.romof = bios.name
            parent.merged = [(r.name, r) for r in bios.roms]
        if rng.random() < 0.5:
            parent.device_refs = [rng.choice(devices).name]
        machines.append(parent)
        for c in range(rng.choice([0, 0, 1, 1, 2, 3])):
            if len(machines) >= args.sets:
                break
            clone = Machine("%sc%d" % (parent.name, c))
            clone.cloneof = clone.romof = parent.name
            clone.year, clone.manufacturer = parent.year, parent.manufacturer
            shared = rng.sample(parent.roms, k=max(0, len(parent.roms) - 2))
            clone.merged = [(r.name, r) for r in shared]
            clone.roms = make_roms(rng, "c", take(rng.randint(1, 3)), seen)
            clone.device_refs = list(parent.device_refs)
            machines.append(clone)
    return machines


def write_dat(path, machines):
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0"?>\n<mame build="synthetic" debug="no" mameconfig="10">\n')
        for m in machines:
            attrs = ' name="%s"' % xml_escape(m.name)
            if m.isbios:
                attrs += ' isbios="yes"'
            if m.isdevice:
                attrs += ' isdevice="yes"'
            if m.cloneof:
                attrs += ' cloneof="%s"' % m.cloneof
            if m.romof:
                attrs += ' romof="%s"' % m.romof
            out.write("\t<machine%s>\n\t\t<description>%s</description>\n" % (attrs, xml_escape(m.name)))
            if m.year:
                out.write("\t\t<year>%s</year>\n" % xml_escape(m.year))
            if m.manufacturer:
                out.write("\t\t<manufacturer>%s</manufacturer>\n" % xml_escape(m.manufacturer))
            for name, rom in m.merged:
                out.write('\t\t<rom name="%s" merge="%s" size="%d" crc="%s" sha1="%s"/>\n'
                          % (name, name, rom.size, rom.crc, rom.sha1))
            for rom in m.roms:
                out.write('\t\t<rom name="%s" size="%d" crc="%s" sha1="%s"/>\n' % (rom.name, rom.size, rom.crc, rom.sha1))
            for ref in m.device_refs:
                out.write('\t\t<device_ref name="%s"/>\n' % ref)
            out.write("\t</machine>\n")
        out.write("</mame>\n")


def write_zip(path, members):
    """members: (name in archive, bytes)."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
        for name, data in members:
            archive.writestr(name, data)


def seven_zip_tool():
    for tool in ("7zz", "7z"):
        if shutil.which(tool):
            return tool
    sys.exit("make_collection: neither 7zz nor 7z is installed")


def write_7z(path, members, staging):
    """A solid 7z archive of (name, bytes), made by 7-Zip from a staging folder."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    shutil.rmtree(staging, ignore_errors=True)
    os.makedirs(staging)
    names = []
    for name, data in members:
        with open(os.path.join(staging, name), "wb") as out:
            out.write(data)
        names.append(name)
    subprocess.run([seven_zip_tool(), "a", "-t7z", "-ms=on", "-mx=1", "-bd", "-bso0", "-bsp0",
                    os.path.abspath(path)] + names, cwd=staging, check=True)
    shutil.rmtree(staging)


def write_sources(out, machines, rng):
    source = os.path.join(out, "source")
    staging = os.path.join(out, ".staging")
    manifest = []
    for number, m in enumerate(machines):
        if not m.roms:
            continue
        members = [(r.name, r.data) for r in m.roms]
        pick = rng.random() if number > 0 else 0.0  # the bios is always a whole zip
        if pick < 0.60:
            path = os.path.join(source, "zip", m.name + ".zip")
            write_zip(path, members)
            kind = "zip"
        elif pick < 0.75:
            path = os.path.join(source, "7z", m.name + ".7z")
            write_7z(path, members, staging)
            kind = "7z"
        elif pick < 0.85:
            folder = os.path.join(source, "loose", m.name)
            os.makedirs(folder, exist_ok=True)
            for name, data in members:
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
            path, kind = folder, "loose"
        elif pick < 0.90:
            # In part: one rom missing (when it has more than one), and a
            # foreign file added.
            if len(members) > 1:
                members = members[1:]
            path = os.path.join(source, "partial", m.name + ".zip")
            write_zip(path, members + [("readme.txt", b"not a rom\n")])
            kind = "partial"
        elif pick < 0.95:
            path = os.path.join(source, "nested", m.name + ".zip")
            if number % 2:
                inner = os.path.join(staging + "-inner", m.name + ".7z")
                write_7z(inner, members, staging)
                with open(inner, "rb") as f:
                    write_zip(path, [(m.name + ".7z", f.read())])
                shutil.rmtree(os.path.dirname(inner))
                kind = "7z-in-zip"
            else:
                inner = os.path.join(staging + "-inner", m.name + ".zip")
                write_zip(inner, members)
                with open(inner, "rb") as f:
                    write_zip(path, [(m.name + ".zip", f.read()), ("extra.txt", b"outer file\n")])
                shutil.rmtree(os.path.dirname(inner))
                kind = "zip-in-zip"
        else:
            continue  # absent from the source
        manifest.append("%s\t%s\t%d" % (kind, os.path.relpath(path, out), len(members)))
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


def main():
    args = parse_args()
    if os.path.exists(args.out) and os.listdir(args.out):
        sys.exit("make_collection: %s is not empty" % args.out)
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(args.seed)
    machines = build_machines(args, rng)
    write_dat(os.path.join(args.out, "collection.xml"), machines)
    write_sources(args.out, machines, rng)
    roms = sum(len(m.roms) for m in machines)
    print("make_collection: %d machines, %d roms, %.1f MiB of roms in %s"
          % (len(machines), roms, sum(r.size for m in machines for r in m.roms) / 1048576.0, args.out))


if __name__ == "__main__":
    main()
