#!/usr/bin/python3
"""Draw the file-type images in assets/icons/file_extensions/.

Each image is a sheet of paper with a folded corner and, except for the
default image, a coloured band carrying a short type label. The label is
drawn with the small stroke alphabet below (no text elements, no fonts), so
the images look the same in every SVG renderer.

The program looks an image up by two names (see tools/iconfont/README.md):
the MIME subtype ("pdf.svg") for files being attached, and the whole MIME
type with "/" replaced by "_" ("application_pdf.svg") for received
attachments. Every type in TYPES gets all of its names.

Run with any Python 3; the output is deterministic:

    python3 tools/iconfont/draw_file_type_icons.py
"""

import os

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
OUT_DIR = os.path.join(REPO, "assets", "icons", "file_extensions")

# Stroke alphabet. Each letter: (advance width, path of stroke centre lines)
# in a cell 8 units high; strokes are 2 units wide, so centre lines stay
# within x 1..width-1 and y 1..7.
LETTERS = {
    "A": (6, "M1 7 L3 1 L5 7 M1.7 5 H4.3"),
    "C": (6, "M5 2 C4.6 1.3 3.9 1 3 1 C1.3 1 1 2.5 1 4 C1 5.5 1.3 7 3 7 "
             "C3.9 7 4.6 6.7 5 6"),
    "D": (6, "M1 1 H2.5 C4.5 1 5 2.5 5 4 C5 5.5 4.5 7 2.5 7 H1 Z"),
    "E": (5, "M4 1 H1 V7 H4 M1 4 H3.5"),
    "F": (5, "M4 1 H1 V7 M1 4 H3.5"),
    "G": (6, "M5 2 C4.6 1.3 3.9 1 3 1 C1.3 1 1 2.5 1 4 C1 5.5 1.3 7 3 7 "
             "C4.4 7 5 6.2 5 5 V4.2 H3.2"),
    "I": (2, "M1 1 V7"),
    "J": (5, "M4 1 V5 C4 6.4 3.4 7 2.5 7 C1.6 7 1 6.4 1 5.5"),
    "L": (5, "M1 1 V7 H4"),
    "N": (6, "M1 7 V1 L5 7 V1"),
    "O": (6, "M3 1 C4.7 1 5 2.5 5 4 C5 5.5 4.7 7 3 7 C1.3 7 1 5.5 1 4 "
             "C1 2.5 1.3 1 3 1 Z"),
    "P": (6, "M1 7 V1 H3 C4.4 1 5 1.7 5 2.75 C5 3.8 4.4 4.5 3 4.5 H1"),
    "S": (6, "M5 2 C4.6 1.3 3.8 1 3 1 C1.8 1 1 1.6 1 2.5 C1 3.4 1.8 3.8 3 4 "
             "C4.2 4.2 5 4.6 5 5.5 C5 6.4 4.2 7 3 7 C2.2 7 1.4 6.7 1 6"),
    "T": (6, "M1 1 H5 M3 1 V7"),
    "V": (6, "M1 1 L3 7 L5 1"),
    "X": (6, "M1 1 L5 7 M5 1 L1 7"),
    "Z": (6, "M1 1 H5 L1 7 H5"),
}
TRACKING = 1  # space between letter cells

# Type label, band colour, and every file name (without ".svg") it is
# shown for: MIME subtypes first, then whole MIME types with "/" -> "_".
TYPES = [
    ("DOCX", "#2B6CD4", [
        "docx", "vnd.openxmlformats-officedocument.wordprocessingml.document",
        "msword", "application_msword"]),
    ("XLSX", "#1E8E4E", [
        "xlsx", "vnd.openxmlformats-officedocument.spreadsheetml.sheet",
        "vnd.ms-excel", "application_vnd.ms-excel"]),
    ("PPTX", "#D35230", [
        "pptx", "vnd.openxmlformats-officedocument.presentationml.presentation",
        "vnd.ms-powerpoint", "application_vnd.ms-powerpoint"]),
    ("PDF", "#D93B3B", ["pdf", "application_pdf"]),
    ("PNG", "#7C4DDB", ["png", "image_png"]),
    ("JPEG", "#0E8F8A", ["jpeg", "image_jpeg"]),
    ("JPG", "#0E8F8A", ["jpg", "image_jpg"]),
    ("GIF", "#C2417F", ["gif", "image_gif"]),
    ("ZIP", "#B7791F", [
        "zip", "application_zip", "x-zip-compressed",
        "application_x-zip-compressed"]),
    ("CSV", "#3F7F3A", ["csv", "text_csv"]),
    ("TXT", "#5B6B80", ["txt", "plain", "text_plain"]),
]

SHEET_FILL = "#F4F6F9"
SHEET_LINE = "#A9B2BF"
FOLD_FILL = "#D6DBE2"
TEXT_LINES = "#C2C9D3"

# The sheet: 30 wide, 42 high, folded top-right corner, rounded corners.
SHEET = ("M12 3 H31 L40 12 V43 C40 44.1 39.1 45 38 45 H12 "
         "C10.9 45 10 44.1 10 43 V5 C10 3.9 10.9 3 12 3 Z")
FOLD = "M31 3 V10 C31 11.1 31.9 12 33 12 H40 Z"


def label_paths(label, centre_x, centre_y, scale=1.0):
    """Path data and transform placing the label's letters centred."""
    width = sum(LETTERS[c][0] for c in label) + TRACKING * (len(label) - 1)
    x = 0.0
    parts = []
    for char in label:
        advance, path = LETTERS[char]
        parts.append('<path transform="translate(%g 0)" d="%s"/>' % (x, path))
        x += advance + TRACKING
    left = centre_x - width * scale / 2
    top = centre_y - 8 * scale / 2
    transform = "translate(%g %g)" % (left, top)
    if scale != 1.0:
        transform += " scale(%g)" % scale
    return transform, parts, width


def sheet_svg(body, comment):
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" '
        'viewBox="0 0 48 48">\n'
        "  <!-- %s Drawn by tools/iconfont/draw_file_type_icons.py. -->\n"
        '  <path d="%s" fill="%s" stroke="%s" stroke-width="1.5" '
        'stroke-linejoin="round"/>\n'
        '  <path d="%s" fill="%s" stroke="%s" stroke-width="1.5" '
        'stroke-linejoin="round"/>\n'
        "%s"
        "</svg>\n"
    ) % (comment, SHEET, SHEET_FILL, SHEET_LINE, FOLD, FOLD_FILL, SHEET_LINE,
         body)


def typed_svg(label, colour):
    transform, parts, width = label_paths(label, 21, 31)
    if width > 30:
        raise SystemExit("label %r is too wide for the band" % label)
    body = (
        '  <path d="M15 15.5 H27 M15 20 H33" fill="none" stroke="%s" '
        'stroke-width="2" stroke-linecap="round"/>\n'
        '  <rect x="4" y="24" width="34" height="14" rx="2.5" fill="%s"/>\n'
        '  <g transform="%s" fill="none" stroke="#FFFFFF" stroke-width="2" '
        'stroke-linecap="round" stroke-linejoin="round">\n'
        "%s"
        "  </g>\n"
    ) % (TEXT_LINES, colour, transform,
         "".join("    %s\n" % p for p in parts))
    return sheet_svg(body, "File type %s: a sheet with a %s band." % (label, label))


def default_svg():
    body = (
        '  <path d="M15 17 H27 M15 22.5 H35 M15 28 H35 M15 33.5 H35 M15 39 H28" '
        'fill="none" stroke="%s" stroke-width="2" stroke-linecap="round"/>\n'
    ) % TEXT_LINES
    return sheet_svg(body, "Any other file type: a plain sheet.")


def write(name, text):
    path = os.path.join(OUT_DIR, name + ".svg")
    with open(path, "w", encoding="utf-8", newline="\n") as handle:
        handle.write(text)
    return path


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    written = [write("default_file", default_svg())]
    for label, colour, names in TYPES:
        text = typed_svg(label, colour)
        for name in names:
            written.append(write(name, text))
    print("wrote %d images in %s" % (len(written), OUT_DIR))


if __name__ == "__main__":
    main()
