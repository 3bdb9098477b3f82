#!/usr/bin/python3
"""Check assets/fonts/OstrelIcons.ttf against the table in codepoints.json.

Fails (exit status 1, one line per fault) when:
  - the font's family name is not the one in the table;
  - a code point of the table has no glyph, or an empty glyph;
  - the source icon font is installed and a glyph's outline differs from the
    source icon that the table names for its code point (the committed font
    is stale or was built from another table). Skip this part with
    --no-source.

Uses fontTools (Debian package python3-fonttools), independent of the
FontForge build:

    /usr/bin/python3 tools/iconfont/check_icon_font.py
"""

import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
TABLE = os.path.join(HERE, "codepoints.json")
DEFAULT_FONT = os.path.join(REPO, "assets", "fonts", "OstrelIcons.ttf")
DEFAULT_SOURCE = (
    "/usr/share/fonts/truetype/material-design-icons-iconfont/"
    "MaterialIcons-Regular.ttf"
)


def load_table():
    with open(TABLE, encoding="utf-8") as handle:
        data = json.load(handle)
    rows = [(int(e["codepoint"][2:], 16), e["source"]) for e in data["glyphs"]]
    return data["family"], rows


def family_names(font):
    """All family names the font declares (name IDs 1 and 16)."""
    names = set()
    for record in font["name"].names:
        if record.nameID in (1, 16):
            names.add(record.toUnicode())
    return names


def ligature_glyphs(font):
    """Map each ligature name of a font (e.g. "close") to its glyph name."""
    char_of = {glyph: chr(code) for code, glyph in font.getBestCmap().items()}
    result = {}
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for sub in lookup.SubTable:
            if sub.LookupType == 7:  # extension: unwrap
                sub = sub.ExtSubTable
            if getattr(sub, "LookupType", None) != 4:
                continue
            for first, ligatures in sub.ligatures.items():
                for lig in ligatures:
                    parts = [first] + list(lig.Component)
                    if all(p in char_of for p in parts):
                        name = "".join(char_of[p] for p in parts)
                        result.setdefault(name, lig.LigGlyph)
    return result


def outline(font, glyph_name):
    """The glyph's contours as a list of (x, y, on-curve) tuples per contour."""
    glyf = font["glyf"]
    glyph = glyf[glyph_name]
    coords, ends, flags = glyph.getCoordinates(glyf)
    contours, start = [], 0
    for end in ends:
        contours.append(
            [(coords[i][0], coords[i][1], flags[i] & 1) for i in range(start, end + 1)]
        )
        start = end + 1
    return contours


def drop_implied(contour):
    """Remove on-curve points that lie exactly halfway between two off-curve
    neighbours: TrueType implies them, and font editors keep or drop them
    freely, so they do not change the shape."""
    kept = []
    count = len(contour)
    for i, (x, y, on) in enumerate(contour):
        px, py, pon = contour[i - 1]
        nx, ny, non = contour[(i + 1) % count]
        if on and not pon and not non and 2 * x == px + nx and 2 * y == py + ny:
            continue
        kept.append((x, y, on))
    return kept


def canonical(contours):
    """Contours without implied points, each rotated to start at its smallest
    point, sorted: the same shape regardless of start point or contour order."""
    result = []
    for contour in contours:
        contour = drop_implied(contour)
        if not contour:
            continue
        first = contour.index(min(contour))
        result.append(tuple(contour[first:] + contour[:first]))
    return sorted(result)


def check(font_path, source_path, use_source):
    from fontTools.ttLib import TTFont

    family, rows = load_table()
    faults = []
    font = TTFont(font_path)

    names = family_names(font)
    if names != {family}:
        faults.append("family name is %s, expected %r" % (sorted(names), family))

    cmap = font.getBestCmap()
    glyf = font["glyf"]
    for code, _source in rows:
        glyph_name = cmap.get(code)
        if glyph_name is None:
            faults.append("U+%04X has no glyph" % code)
        elif glyf[glyph_name].numberOfContours == 0:
            faults.append("U+%04X (%s) is empty" % (code, glyph_name))

    if use_source and not faults:
        if not os.path.isfile(source_path):
            print("check_icon_font: source font %s not installed; outlines not "
                  "compared" % source_path)
        else:
            source = TTFont(source_path)
            by_name = ligature_glyphs(source)
            for code, name in rows:
                if name not in by_name:
                    faults.append("source icon %r not found" % name)
                    continue
                ours = canonical(outline(font, cmap[code]))
                theirs = canonical(outline(source, by_name[name]))
                if ours != theirs:
                    faults.append(
                        "U+%04X differs from source icon %r: rebuild the font"
                        % (code, name)
                    )

    for fault in faults:
        sys.stderr.write("check_icon_font: " + fault + "\n")
    if faults:
        return 1
    print("check_icon_font: %s: %d code points OK" % (font_path, len(rows)))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--font", default=DEFAULT_FONT)
    parser.add_argument("--source", default=DEFAULT_SOURCE)
    parser.add_argument("--no-source", action="store_true",
                        help="do not compare outlines with the source font")
    args = parser.parse_args()
    sys.exit(check(args.font, args.source, not args.no_source))


if __name__ == "__main__":
    main()
