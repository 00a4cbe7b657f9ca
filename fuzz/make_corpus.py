#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/<target>/.

The seeds come from the tests' data (tests/data) and from the independent
tools the tests make their fixtures with: Python's zipfile, 7zz and chdman.
Run it from anywhere; it replaces the generated files and leaves any other
file (an input kept because it once found a fault) alone. Timestamps are
fixed so that the zip and 7z seeds come out the same each time.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import warnings
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DATA = ROOT / "tests" / "data"
CORPUS = ROOT / "fuzz" / "corpus"
FIXED_TIME = 946684800  # 2000-01-01

# Children of a -listxml machine that the loader never reads: left out of
# the seeds to keep them small.
UNREAD = ("display", "sound", "input", "dipswitch", "port", "driver", "feature", "chip",
          "configuration", "slot", "adjuster", "ramoption", "softwarelist", "device ")


def machine_elements(listxml, names, element="machine"):
    """The whole elements of the named machines (or software), in file order."""
    text = (DATA / listxml).read_text(encoding="utf-8")
    found = []
    for match in re.finditer(r"\t<%s name=\"([^\"]+)\".*?\n\t</%s>\n" % (element, element), text, re.S):
        if match.group(1) in names:
            found.append(match.group(0))
    missing = set(names) - {re.match(r"\t<\w+ name=\"([^\"]+)\"", f).group(1) for f in found}
    if missing:
        sys.exit("make_corpus: %s lacks %s" % (listxml, ", ".join(sorted(missing))))
    return found


def trimmed(element, keep_bios_sets=2):
    """A machine element without the children the loader ignores and with
    only the first few bios sets (and their roms)."""
    lines = element.splitlines(keepends=True)
    sets = [re.search(r'name="([^"]+)"', l).group(1) for l in lines if l.lstrip().startswith("<biosset ")]
    kept_sets = set(sets[:keep_bios_sets])
    out = []
    skipping = None
    for line in lines:
        tag = line.strip()
        if skipping:
            if tag.startswith("</" + skipping):
                skipping = None
            continue
        name = next((u for u in UNREAD if tag.startswith("<" + u.strip() + " ") or tag.startswith("<" + u.strip() + ">")), None)
        if name:
            if not tag.endswith("/>") and "</" not in tag:
                skipping = name.strip()
            continue
        bios = re.search(r' bios="([^"]+)"', line)
        if tag.startswith("<biosset ") and re.search(r'name="([^"]+)"', line).group(1) not in kept_sets:
            continue
        if tag.startswith("<rom ") and bios and bios.group(1) not in kept_sets:
            continue
        out.append(line)
    return "".join(out)


def listxml_seed(listxml, names):
    body = "".join(trimmed(e) for e in machine_elements("listxml/" + listxml, names))
    return '<?xml version="1.0"?>\n<mame build="0.251 (mame0251)" debug="no" mameconfig="10">\n' + body + "</mame>\n"


def filter_seeds():
    """Whole machines, with every child, under the list's own prolog and DTD;
    and a text with the constructs a tokenizer must pass over."""
    text = (DATA / "listxml" / "mame0251-pacman.xml").read_text(encoding="utf-8")
    prolog = text[:text.index("<mame ")]
    root = re.search(r"<mame [^>]*>\n", text).group(0)
    body = "".join(machine_elements("listxml/mame0251-pacman.xml", {"puckman", "pacman", "namco_de_pcb"}))
    hostile = (
        '<?xml version="1.0"?>\n<!DOCTYPE mame [\n<!ELEMENT mame (machine)*>\n<!ENTITY e "]>">\n'
        "<!-- ]> --><?pi ]> ?>\n]>\n<mame build='x'>\n"
        '<machine name="a"><description><![CDATA[<b>]]></description><!-- <rom/> -->'
        "<chip name='a>\"b' tag=\"c'>d\"/><port tag=\"p\">t &amp; > <?pi </port> ?><field/></port>"
        '<configuration><rom name="inner"/></configuration><rom name="r" size="1" crc="00"/></machine>\n'
        "<group><machine><chip/></machine></group>\n</mame>\n<!-- after -->\n")
    return {"listxml-whole-machines.xml": prolog + root + body + "</mame>\n", "hostile.xml": hostile}


def softlist_seed(listxml, name, description, names):
    body = "".join(machine_elements("softlists/" + listxml, names, "software"))
    return ('<?xml version="1.0"?>\n<softwarelist name="%s" description="%s">\n' % (name, description) + body +
            "</softwarelist>\n")


def datfile_seeds():
    seeds = {
        "listxml-neogeo.xml": listxml_seed("mame0251-mslug.xml", {"mslug2", "mslug2t", "neogeo", "mslug6", "z80"}),
        "listxml-samples.xml": listxml_seed("mame0251-invaders.xml", {"invaders", "invadrmr", "invadpt2", "invadpt2a", "samples"}),
        "listxml-disks.xml": listxml_seed("mame0251-kinst.xml", {"kinst", "kinst2", "kinst2uk"}),
        "listxml-bios-nodump.xml": listxml_seed("mame0251-konamigv.xml", {"konamigv", "btchamp", "tmosh"}),
        "listxml-devices.xml": listxml_seed("mame0251-pacman.xml", {"puckman", "pacman", "namco_de_pcb", "namcoc68"}),
        "softlist-continue.xml": softlist_seed("neogeo.xml", "neogeo", "SNK Neo-Geo cartridges", {"kotm2", "sbp"}),
        "softlist-reload.xml": softlist_seed("a7800.xml", "a7800", "Atari 7800 cartridges",
                                             {"foodfu", "foodfup", "dkongxmcc"}),
    }
    kotm2 = machine_elements("softlists/neogeo.xml", {"kotm2"}, "software")[0]
    zupapa = machine_elements("softlists/neogeo.xml", {"zupapa"}, "software")[0]
    seeds["softlists-collection.xml"] = (
        '<?xml version="1.0"?>\n<softwarelists>\n<softwarelist name="neogeo" description="Neo-Geo">\n' + kotm2 +
        '</softwarelist>\n<softwarelist name="other" description="Another list">\n' +
        zupapa.replace('name="zupapa"', 'name="kotm2" cloneof="kotm2"', 1) + "</softwarelist>\n</softwarelists>\n")
    # Broken references of the kinds the model's tests check.
    seeds["listxml-broken-references.xml"] = (
        '<?xml version="1.0"?>\n<mame build="test">\n'
        '<machine name="self" cloneof="self"/><machine name="c" cloneof="nope" romof="nope"/>\n'
        '<machine name="m" romof="A"><rom name="r" merge="r" size="1" crc="zz"/></machine>\n'
        '<machine name="A" romof="B"/><machine name="B" romof="A"/>\n'
        '<machine name="s" sampleof="t"><sample name="x"/></machine><machine name="t" sampleof="s"/>\n'
        '<machine name="d"><device_ref name="d"/><device_ref name="e"/></machine>\n'
        '<machine name="e" isdevice="yes"><device_ref name="d"/><rom name="e.bin" size="0x10" crc="123456789"/></machine>\n'
        '<machine name="k"><disk name="k" sha1="00"/><disk name="k.chd" merge="k" status="nodump"/></machine>\n'
        "</mame>\n")
    return seeds


def zip_seeds(work):
    def write(name, members, **kwargs):
        path = work / name
        with zipfile.ZipFile(path, "w", **kwargs) as z:
            for member, data, compression in members:
                info = zipfile.ZipInfo(member, date_time=(2000, 1, 1, 0, 0, 0))
                info.compress_type = compression
                if member.endswith("/"):
                    info.external_attr = 0o40755 << 16 | 0x10
                z.writestr(info, data)
        return path.read_bytes()

    pattern = bytes((i * 37 + 11) & 0xFF for i in range(700))
    text = b"rebuilder " * 40
    seeds = {
        "stored.zip": write("stored.zip", [("a.bin", pattern, zipfile.ZIP_STORED),
                                           ("b.bin", text, zipfile.ZIP_STORED)]),
        "deflated.zip": write("deflated.zip", [("set/", b"", zipfile.ZIP_STORED),
                                               ("set/a.bin", text, zipfile.ZIP_DEFLATED),
                                               ("empty.bin", b"", zipfile.ZIP_DEFLATED)]),
        "bzip2-lzma.zip": write("bzip2-lzma.zip", [("b.bin", text, zipfile.ZIP_BZIP2),
                                                   ("l.bin", text, zipfile.ZIP_LZMA)]),
        # Names a hostile archive may carry: climbing out, absolute, backslashes, twice the same.
        "hostile-names.zip": write("hostile-names.zip", [("../up.bin", b"up", zipfile.ZIP_STORED),
                                                         ("/abs.bin", b"abs", zipfile.ZIP_STORED),
                                                         ("dir\\back.bin", b"back", zipfile.ZIP_DEFLATED),
                                                         ("twice.bin", b"one", zipfile.ZIP_STORED),
                                                         ("twice.bin", b"two", zipfile.ZIP_STORED)]),
        "empty.zip": write("empty.zip", []),
    }
    path = work / "zip64.zip"
    with zipfile.ZipFile(path, "w") as z:
        with z.open(zipfile.ZipInfo("big.bin", date_time=(2000, 1, 1, 0, 0, 0)), "w", force_zip64=True) as f:
            f.write(pattern)
    seeds["zip64.zip"] = path.read_bytes()
    seeds["nested.zip"] = write("nested.zip", [("inner.zip", seeds["stored.zip"], zipfile.ZIP_STORED)])
    return seeds


def run(command, cwd):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def sevenzip_seeds(work):
    files = work / "files"
    (files / "set").mkdir(parents=True)
    (files / "set" / "a.bin").write_bytes(b"rebuilder " * 60)
    (files / "b.bin").write_bytes(bytes((i * 13) & 0xFF for i in range(500)))
    (files / "empty.bin").write_bytes(b"")
    for path in [files / "set" / "a.bin", files / "b.bin", files / "empty.bin", files / "set"]:
        os.utime(path, (FIXED_TIME, FIXED_TIME))
    seeds = {}
    for name, options in [("solid.7z", ["-ms=on"]), ("not-solid.7z", ["-ms=off"]), ("stored.7z", ["-mx0"]),
                          ("ppmd.7z", ["-m0=PPMd"]), ("bzip2.7z", ["-m0=BZip2"]),
                          ("encrypted-names.7z", ["-pfuzz", "-mhe=on"])]:
        run(["7zz", "a", "-bd", "-y", "-mtc=off", "-mta=off", *options, str(work / name), "set", "b.bin", "empty.bin"],
            files)
        seeds[name] = (work / name).read_bytes()
    # Small real rar archives of both generations from the tests' data.
    for name in ["test_read_format_rar.rar", "test_read_format_rar_windows.rar", "test_read_format_rar5_stored.rar",
                 "test_read_format_rar5_compressed.rar", "test_read_format_rar5_solid.rar",
                 "test_read_format_rar5_multiple_files_solid.rar", "test_read_format_rar5_blake2.rar"]:
        seeds[name] = (DATA / "rar" / name).read_bytes()
    return seeds


def chd_seeds(work):
    raw = work / "raw.bin"
    raw.write_bytes(bytes((i * 7 + 3) & 0xFF for i in range(4096)))
    chd = work / "image.chd"
    run(["chdman", "createraw", "-f", "-hs", "512", "-us", "512", "-i", str(raw), "-o", str(chd)], work)
    v5 = chd.read_bytes()
    header = bytearray(v5[:128])
    seeds = {"v5.chd": v5, "v5-header.chd": bytes(header)}
    for version in (3, 4):
        old = bytearray(header)
        struct.pack_into(">I", old, 12, version)
        seeds["v%d-header.chd" % version] = bytes(old)
    old = bytearray(128)
    old[0:8] = b"MComprHD"
    struct.pack_into(">II", old, 8, 80, 2)
    seeds["v2-header.chd"] = bytes(old)
    return seeds


def main():
    warnings.simplefilter("ignore")  # zipfile warns about the name given twice on purpose
    with tempfile.TemporaryDirectory() as folder:
        work = Path(folder)
        corpora = {
            "datfile_load": {name: text.encode("utf-8") for name, text in datfile_seeds().items()},
            "list_text_filter": {name: text.encode("utf-8") for name, text in filter_seeds().items()},
            "zip_entries": zip_seeds(work),
            "sevenzip_listing": sevenzip_seeds(work),
            "chd_header": chd_seeds(work),
        }
        for target, seeds in corpora.items():
            folder = CORPUS / target
            folder.mkdir(parents=True, exist_ok=True)
            for name, data in seeds.items():
                (folder / name).write_bytes(data)
            print("%s: %d seeds, largest %d bytes" % (target, len(seeds), max(len(d) for d in seeds.values())))


if __name__ == "__main__":
    main()
