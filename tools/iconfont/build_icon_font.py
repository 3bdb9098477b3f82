#!/usr/bin/python3
"""Build assets/fonts/OstrelIcons.ttf, the program's icon font.

Every glyph is copied unchanged from an icon of the Material Design icon font
that Debian ships in the package fonts-material-design-icons-iconfont
(Apache License 2.0). Which icon lands on which code point is the table in
codepoints.json beside this script (code point -> source icon -> role); run
this script with --table to print it.

Source icons are found by their ligature names (the words the source font
turns into icons, e.g. "check_circle"), read from the source font itself, so
the table does not depend on the source's private code points.

Run it with Debian's Python, which has the fontforge module
(package python3-fontforge):

    /usr/bin/python3 tools/iconfont/build_icon_font.py

The output is deterministic: the font's timestamps are fixed and FontForge's
own timestamp table is left out, so the same source font and table give a
byte-identical file.
"""

import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
TABLE = os.path.join(HERE, "codepoints.json")
DEFAULT_SOURCE = (
    "/usr/share/fonts/truetype/material-design-icons-iconfont/"
    "MaterialIcons-Regular.ttf"
)
DEFAULT_OUTPUT = os.path.join(REPO, "assets", "fonts", "OstrelIcons.ttf")

# A fixed moment (2024-01-01T00:00:00Z) for the font's creation and
# modification times. FontForge reads SOURCE_DATE_EPOCH when it writes the
# 'head' table; it must be set before the module is loaded.
FIXED_EPOCH = "1704067200"
os.environ["SOURCE_DATE_EPOCH"] = FIXED_EPOCH

VERSION = "1.000"
COPYRIGHT = (
    "Glyph outlines from Material Design icons, Copyright 2014-2020 "
    "Material Design Authors, Apache License 2.0"
)


def fail(message):
    sys.stderr.write("build_icon_font: error: " + message + "\n")
    sys.exit(1)


def load_table(path=TABLE):
    """Read codepoints.json; returns (family, [(code point int, source, role)])."""
    with open(path, encoding="utf-8") as handle:
        data = json.load(handle)
    rows = []
    seen = set()
    for entry in data["glyphs"]:
        text = entry["codepoint"]
        if not text.startswith("U+"):
            fail("code point %r is not written as U+XXXX" % text)
        code = int(text[2:], 16)
        if code in seen:
            fail("code point %s appears twice in %s" % (text, path))
        seen.add(code)
        rows.append((code, entry["source"], entry["role"]))
    return data["family"], rows


def print_table(rows):
    print("%-8s  %-18s  %s" % ("code", "source icon", "role"))
    for code, source, role in rows:
        print("U+%04X    %-18s  %s" % (code, source, role))


def ligature_names(font):
    """Map each ligature name of the source font to the glyph it forms."""
    names = {}
    for glyph in font.glyphs():
        for sub in glyph.getPosSub("*"):
            if sub[1] != "Ligature":
                continue
            letters = []
            for component in sub[2:]:
                code = font[component].unicode
                if code < 0:
                    break
                letters.append(chr(code))
            else:
                names.setdefault("".join(letters), glyph.glyphname)
    return names


def build(source_path, output_path, family, rows):
    try:
        import fontforge
    except ImportError:
        fail(
            "the fontforge module is missing: install the Debian package "
            "python3-fontforge and run this script with /usr/bin/python3"
        )

    if not os.path.isfile(source_path):
        fail(
            "source font %s not found: install the Debian package "
            "fonts-material-design-icons-iconfont" % source_path
        )
    source = fontforge.open(source_path)
    by_name = ligature_names(source)

    missing = [name for _, name, _ in rows if name not in by_name]
    if missing:
        fail(
            "source icons not found in %s: %s"
            % (source_path, ", ".join(sorted(set(missing))))
        )

    font = fontforge.font()
    font.encoding = "UnicodeFull"
    font.is_quadratic = True
    font.em = source.em
    font.ascent = source.ascent
    font.descent = source.descent

    font.familyname = family
    font.fontname = family
    font.fullname = family
    font.weight = "Regular"
    font.version = VERSION
    font.copyright = COPYRIGHT
    lang = "English (US)"
    font.appendSFNTName(lang, "UniqueID", "%s %s" % (family, VERSION))
    font.appendSFNTName(lang, "Version", "Version " + VERSION)
    font.appendSFNTName(lang, "License", "Apache License, Version 2.0")
    font.appendSFNTName(
        lang, "License URL", "http://www.apache.org/licenses/LICENSE-2.0"
    )

    # Vertical metrics: the whole em above the baseline, as in the source,
    # so a glyph is centred in its line box.
    font.os2_winascent_add = False
    font.os2_windescent_add = False
    font.os2_typoascent_add = False
    font.os2_typodescent_add = False
    font.hhea_ascent_add = False
    font.hhea_descent_add = False
    font.os2_winascent = source.ascent
    font.os2_windescent = source.descent
    font.os2_typoascent = source.ascent
    font.os2_typodescent = -source.descent
    font.os2_typolinegap = 0
    font.hhea_ascent = source.ascent
    font.hhea_descent = -source.descent
    font.hhea_linegap = 0
    font.os2_use_typo_metrics = True
    font.os2_fstype = 0  # installable embedding
    font.os2_vendor = "NONE"

    notdef = font.createChar(-1, ".notdef")
    notdef.width = source.em

    for code, name, _role in rows:
        src = source[by_name[name]]
        if src.references:
            src.unlinkRef()
        if len(src.foreground) == 0:
            fail("source icon %r has no outline" % name)
        glyph = font.createChar(code, "uni%04X" % code)
        glyph.foreground = src.foreground
        glyph.width = src.width

    out_dir = os.path.dirname(output_path)
    if out_dir:
        os.makedirs(out_dir, exist_ok=True)
    font.generate(
        output_path,
        flags=("no-FFTM-table", "omit-instructions", "no-hints"),
    )
    font.close()
    source.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", default=DEFAULT_SOURCE,
                        help="the source icon font (default: %(default)s)")
    parser.add_argument("--output", default=DEFAULT_OUTPUT,
                        help="the font to write (default: %(default)s)")
    parser.add_argument("--table", action="store_true",
                        help="print the glyph table and exit")
    args = parser.parse_args()

    family, rows = load_table()
    if args.table:
        print_table(rows)
        return
    build(args.source, args.output, family, rows)
    print("wrote %s (%d glyphs)" % (args.output, len(rows)))


if __name__ == "__main__":
    main()
