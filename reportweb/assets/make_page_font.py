"""Makes the page font of the report pages at build time.

The pages are Traditional Chinese; a browser on a machine without a CJK font
draws every caption as empty boxes. So the server sends a font with the
pages: Noto Sans CJK TC (regular and bold, from Debian's fonts-noto-cjk) cut
down to the characters that the pages can show, which are taken from the
given text files (the page sources and the language files). ASCII is left to
the browser's own fonts, and so is every character outside the subset, such
as a host name in another script.

Writes into the output directory:
  page-font-regular.woff2, page-font-bold.woff2   the two subsets
  page-font.css           their @font-face rules, each limited by
                          unicode-range to the characters its font holds
  page-font-LICENSE.txt   the font's copyright notice and its licence

usage: make_page_font.py --regular TTC --bold TTC --family NAME --css-family NAME
                         --licence OFL_TEXT --url-prefix /assets/ --output-dir DIR TEXT_FILE...

Runs under Debian's python3 with python3-fonttools (and python3-brotli for
WOFF2). When the set of characters is the one of the previous run, the
subsets are not made again.
"""

import argparse
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection

# The name records kept in the subsets: the font's names, its copyright
# notice (0), trademark (7), licence description (13) and licence URL (14).
KEPT_NAME_IDS = [0, 1, 2, 3, 4, 5, 6, 7, 13, 14]

FACES = (("regular", 400), ("bold", 700))


def page_code_points(text_files):
    """The code points beyond ASCII in the files."""
    points = set()
    for name in text_files:
        with open(name, encoding="utf-8") as text:
            points.update(ord(c) for c in text.read() if ord(c) > 0x7F)
    return points


def face_of(collection_file, family):
    """The font of the collection whose family name is `family`."""
    collection = TTCollection(collection_file, recalcTimestamp=False)
    for font in collection.fonts:
        if font["name"].getDebugName(1) == family or font["name"].getDebugName(16) == family:
            return font
    sys.exit(f"make_page_font: {collection_file} holds no font of the family {family}")


def unicode_range(code_points):
    """"U+3001-3002, U+4E00, ...": the code points as CSS ranges."""
    ranges = []
    for point in sorted(code_points):
        if ranges and ranges[-1][1] == point - 1:
            ranges[-1][1] = point
        else:
            ranges.append([point, point])
    return ", ".join(f"U+{low:X}" if low == high else f"U+{low:X}-{high:X}" for low, high in ranges)


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as old:
            if old.read() == text:
                return
    with open(path, "w", encoding="utf-8") as new:
        new.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--regular", required=True)
    parser.add_argument("--bold", required=True)
    parser.add_argument("--family", required=True)
    parser.add_argument("--css-family", required=True)
    parser.add_argument("--licence", required=True)
    parser.add_argument("--url-prefix", required=True)
    parser.add_argument("--output-dir", required=True)
    parser.add_argument("text_files", nargs="+")
    arguments = parser.parse_args()
    os.makedirs(arguments.output_dir, exist_ok=True)

    wanted = page_code_points(arguments.text_files)
    css = ["/* The page font: " + arguments.family + ", cut to the characters the pages show"
           " (SIL Open Font License 1.1: page-font-LICENSE.txt). Made by make_page_font.py. */"]
    notice = None
    for face, weight in FACES:
        font = face_of(getattr(arguments, face), arguments.family)
        held = wanted & set(font.getBestCmap())
        output = os.path.join(arguments.output_dir, f"page-font-{face}.woff2")
        held_record = output + ".characters"
        characters = "".join(sorted(chr(point) for point in held))
        if not (os.path.exists(output) and os.path.exists(held_record)
                and open(held_record, encoding="utf-8").read() == characters):
            options = subset.Options()
            options.flavor = "woff2"
            options.hinting = False
            options.desubroutinize = True
            options.name_IDs = KEPT_NAME_IDS
            options.name_languages = ["*"]
            subsetter = subset.Subsetter(options)
            subsetter.populate(unicodes=held)
            subsetter.subset(font)
            font.flavor = "woff2"
            font.save(output + ".new")
            os.replace(output + ".new", output)
            with open(held_record, "w", encoding="utf-8") as record:
                record.write(characters)
        if notice is None:
            names = font["name"]
            notice = "\n".join(filter(None, (names.getDebugName(0), names.getDebugName(7))))
        css.append(f'@font-face {{ font-family: "{arguments.css_family}"; font-style: normal; '
                   f'font-weight: {weight}; src: url("{arguments.url_prefix}page-font-{face}.woff2") '
                   f'format("woff2"); unicode-range: {unicode_range(held)}; }}')

    write_if_changed(os.path.join(arguments.output_dir, "page-font.css"), "\n".join(css) + "\n")
    with open(arguments.licence, encoding="utf-8") as licence:
        write_if_changed(os.path.join(arguments.output_dir, "page-font-LICENSE.txt"),
                         f"The page font of the report pages (page-font-regular.woff2, page-font-bold.woff2)\n"
                         f"is a subset of {arguments.family} Regular and Bold from Debian's package\n"
                         f"fonts-noto-cjk, cut to the characters that the pages show.\n\n"
                         f"{notice}\n\n{licence.read()}")


if __name__ == "__main__":
    main()
