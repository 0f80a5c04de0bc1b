#!/usr/bin/env python3
"""Builds data/rom_table.txt, the program's table of known images, from the
catalogue files in data/sources/ (clrmamepro text format).

Every line of the table is "crc8 name": eight lower-case hexadecimal digits,
one blank and the canonical name. Beside it, data/rom_sizes.txt gives each
entry's length in bytes as the catalogues state it, one "crc8 size" line per
entry in the same order, so that the table's own format stays as it is. The table is sorted by title without
letter case, then by the rest of the name without letter case, then by CRC,
and the program walks it in exactly this order. The output depends only on
the source files, so running this again gives the same bytes.

Usage:
  import_table.py                 write data/rom_table.txt and data/rom_sizes.txt
  import_table.py --output PATH   write PATH (and PATH's sizes beside it) instead
  import_table.py --check         rebuild in memory; exit 1 if the committed
                                  table or sizes differ

Standard library only, so that any stock python3 can run it.
"""

import argparse
import os
import re
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SOURCE_DIR = os.path.join(ROOT, "data", "sources")
TABLE_PATH = os.path.join(ROOT, "data", "rom_table.txt")
SIZES_NAME = "rom_sizes.txt"

MIN_NAME = 7
MAX_NAME = 94

# Catalogue kinds, in the order in which they lend an image its name.
KIND_NOINTRO = "no-intro"
KIND_LOSTLEVEL = "lost-level-archive"
KIND_HOMEBREW = "homebrew"
KIND_TOSEC = "tosec"

# (file, kind, colour). The list order is the naming priority and also the
# "catalogue order" in which dump flags are numbered; within one kind the
# Game Boy file comes before the Game Boy Color file.
SOURCES = [
    ("no-intro--game-boy.dat", KIND_NOINTRO, False),
    ("no-intro--game-boy-color.dat", KIND_NOINTRO, True),
    ("lost-level-archive--game-boy.dat", KIND_LOSTLEVEL, False),
    ("lost-level-archive--game-boy-color.dat", KIND_LOSTLEVEL, True),
    ("homebrew--game-boy.dat", KIND_HOMEBREW, False),
    ("tosec--game-boy.dat", KIND_TOSEC, False),
    ("tosec--game-boy-color.dat", KIND_TOSEC, True),
]

REGION_CODES = {
    "USA": "U", "Japan": "J", "Europe": "E", "World": "W", "Germany": "G",
    "France": "F", "Spain": "S", "Italy": "I", "Netherlands": "D",
    "Sweden": "Sw", "Australia": "A", "Brazil": "B", "China": "C",
    "Korea": "K", "Taiwan": "Tw", "Hong Kong": "HK", "Asia": "As",
    "United Kingdom": "UK", "Canada": "Ca", "Russia": "R",
}

# Region names the catalogues use beyond the table above. They are written
# out in full: two letters of their own would be read as another region
# ("Sw" Sweden or Switzerland, "Po" Poland or Portugal, "Uk" against "UK",
# "UA" against USA with Australia). Listing them keeps a tag such as
# "(Top Secret)" from being taken for a region.
OTHER_REGIONS = [
    "Argentina", "Austria", "Belgium", "Chile", "Croatia", "Czech",
    "Denmark", "Finland", "Greece", "Hungary", "India", "Ireland", "Israel",
    "Latin America", "Mexico", "New Zealand", "Norway", "Poland", "Portugal",
    "Scandinavia", "Singapore", "Slovakia", "South Africa", "Switzerland",
    "Thailand", "Turkey", "UAE", "Ukraine",
]
REGION_FULL_NAMES = {"UAE": "United Arab Emirates", "Czech": "Czech Republic"}


def read_region(tag):
    """The codes a region tag is read as, ignoring letter case, a two-letter
    code before two one-letter ones ("UK" is the United Kingdom, never USA
    and Korea; "Sw" is Sweden, never Spain and World); None when it is not
    made of codes."""
    codes = dict((code.lower(), code) for code in REGION_CODES.values())
    lowered = tag.lower()
    read = []
    at = 0
    while at < len(lowered):
        for size in (2, 1):
            if lowered[at:at + size] in codes and len(lowered[at:at + size]) == size:
                read.append(codes[lowered[at:at + size]])
                at += size
                break
        else:
            return None
    return read
NO_REGION = "Unknown"

# TOSEC country codes, mapped through the region names above.
TOSEC_COUNTRIES = {
    "US": "USA", "JP": "Japan", "EU": "Europe", "DE": "Germany",
    "FR": "France", "ES": "Spain", "IT": "Italy", "NL": "Netherlands",
    "SE": "Sweden", "AU": "Australia", "BR": "Brazil", "CN": "China",
    "KR": "Korea", "TW": "Taiwan", "HK": "Hong Kong", "AS": "Asia",
    "GB": "United Kingdom", "CA": "Canada", "RU": "Russia", "PL": "Poland",
    "FI": "Finland", "DK": "Denmark", "NO": "Norway", "PT": "Portugal",
    "GR": "Greece", "AR": "Argentina", "MX": "Mexico", "AT": "Austria",
    "BE": "Belgium", "CH": "Switzerland", "NZ": "New Zealand",
    # Not TOSEC's code for Sweden (SE), but the two images it marks are
    # Swedish releases.
    "SW": "Sweden",
}
# TOSEC writes several countries in alphabetical order ("EU-US"); No-Intro
# writes Japan, USA, Europe first ("USA, Europe"). Putting TOSEC's countries
# in that order gives one image one region code whichever catalogue names it.
REGION_ORDER = ["Japan", "USA", "Europe"]
TOSEC_COPYRIGHT = {"CW", "CW-R", "FW", "GW", "GW-R", "LW", "PD", "SW", "SW-R"}

TRANSLATION_CODES = {
    "en": "Eng", "fr": "Fre", "de": "Ger", "es": "Spa", "pt": "Por",
    "it": "Ita", "ru": "Rus", "zh": "Chi", "pl": "Pol", "nl": "Dut",
    "hu": "Hun", "sv": "Swe", "ja": "Jap", "ko": "Kor",
}

DUMP_LETTERS = "abfhopt"
UNSAFE_ENDS = ".- "
DEVICE_NAMES = set(["CON", "PRN", "AUX", "NUL"] + ["COM%d" % n for n in range(1, 10)]
                   + ["LPT%d" % n for n in range(1, 10)])
# The program's force63 shortening (src/rename/rename.cpp, shortenLongName):
# a name longer than the limit loses its blanks, and if still too long keeps
# its head, "..." and its tail.
FORCE_LIMIT = 60
FORCE_HEAD = 21
FORCE_TAIL = 36
# Names must stay apart even when the kept tail is this many characters
# shorter, so that a distinction never rests on the tail's first character.
FORCE_TAIL_MARGIN = 1
# What may be restored, in this order, to tell apart images that would
# otherwise share a name, before an alternate number is given.
RESTORE_ORDER = ("language", "translator", "date", "gb compatible")
# One spelling for the catalogue tags written in several ways.
TAG_SPELLINGS = {"rumble": "Rumble Version"}
FORBIDDEN = set('/\\:*?"<>|{}')
KNOWN_EXTENSIONS = {".gb", ".gbc", ".cgb", ".sgb", ".gbx", ".bin"}


# ---------------------------------------------------------------- reading

def tokenize(text):
    """Splits clrmamepro text into words, quoted strings and parentheses."""
    tokens = []
    i = 0
    n = len(text)
    while i < n:
        ch = text[i]
        if ch.isspace():
            i += 1
        elif ch == '"':
            j = text.find('"', i + 1)
            if j < 0:
                raise ValueError("unterminated string")
            tokens.append(("str", text[i + 1:j]))
            i = j + 1
        elif ch in "()":
            tokens.append((ch, ch))
            i += 1
        else:
            j = i
            while j < n and not text[j].isspace() and text[j] not in '()"':
                j += 1
            tokens.append(("word", text[i:j]))
            i = j
    return tokens


def parse_block(tokens, pos):
    """Reads "key value" pairs up to the matching ")"; a value is a word,
    a string or a nested block. Returns (pairs, next position)."""
    pairs = []
    while pos < len(tokens):
        kind, value = tokens[pos]
        if kind == ")":
            return pairs, pos + 1
        if kind != "word":
            raise ValueError("expected a key, found %r" % (value,))
        key = value
        pos += 1
        if pos >= len(tokens):
            raise ValueError("key %s without value" % key)
        kind, value = tokens[pos]
        if kind == "(":
            inner, pos = parse_block(tokens, pos + 1)
            pairs.append((key, inner))
        elif kind in ("word", "str"):
            pairs.append((key, value))
            pos += 1
        else:
            raise ValueError("unexpected ) after %s" % key)
    raise ValueError("unterminated block")


def read_catalogue(path):
    """Yields (rom name, crc8, size text) for every rom of every game, in
    file order."""
    with open(path, "rb") as handle:
        text = handle.read().decode("utf-8", errors="replace")
    tokens = tokenize(text)
    pos = 0
    images = []
    while pos < len(tokens):
        kind, value = tokens[pos]
        if kind != "word" or pos + 1 >= len(tokens) or tokens[pos + 1][0] != "(":
            raise ValueError("%s: expected a top-level block" % path)
        pairs, pos = parse_block(tokens, pos + 2)
        if value not in ("game", "machine"):
            continue
        for key, rom in pairs:
            if key != "rom" or not isinstance(rom, list):
                continue
            fields = dict((k, v) for k, v in rom if isinstance(v, str))
            crc = fields.get("crc", "").lower()
            name = fields.get("name", "")
            images.append((name, crc, fields.get("size", "")))
    return images


def is_printable_ascii(text):
    return all(32 <= ord(ch) <= 126 for ch in text)


def split_extension(name):
    """(name without its extension, extension in lower case or "")."""
    stem, ext = os.path.splitext(name)
    if ext.lower() in KNOWN_EXTENSIONS:
        # "Name..gb" occurs; the doubled dot belongs to the extension.
        return stem.rstrip(". "), ext.lower()
    return name, ""


def strip_extension(name):
    return split_extension(name)[0]


def transliterate(text):
    """The text with the accents of Latin letters dropped ("Nino" for
    "Ni\u00f1o"), or None when it holds any other character outside
    printable ASCII: those are left to a catalogue that names the image in
    ASCII, since no spelling of ours would be one a user could look up."""
    out = []
    # Catalogues store some accents as a separate combining mark.
    for ch in unicodedata.normalize("NFC", text):
        if 32 <= ord(ch) <= 126:
            out.append(ch)
            continue
        parts = unicodedata.normalize("NFKD", ch)
        base = "".join(c for c in parts if not unicodedata.combining(c))
        if len(base) != 1 or not base.isalpha() or not 32 <= ord(base) <= 126 \
                or base == parts:
            return None
        out.append(base)
    return "".join(out)


# ---------------------------------------------------------------- parsing names

class Image:
    """What a catalogue name says about one image, before it is written."""

    def __init__(self, crc, kind, file_index, position):
        self.crc = crc
        self.kind = kind
        self.file_index = file_index
        self.position = position
        self.title = ""
        self.region = None          # code, or None
        self.region_seen = False    # a region tag was met (even "Unknown")
        self.dev = None
        self.version = None
        self.languages = 0
        self.unlicensed = False
        self.public_domain = False
        self.others = []
        self.colour = False
        self.sgb = False
        self.dumps = []             # letters, first of each kind only
        self.translation = None
        self.verified = False
        self.flag_numbers = {}
        self.own_numbers = {}       # letter -> the catalogue's own number
        # What tells two otherwise equal images apart; written only when
        # needed to keep names unique.
        self.language_list = None   # ["En"] or ["En", "Fr"]
        self.translator = None
        self.date = None
        self.gb_compatible = False
        self.info_colour = False    # the name itself says colour / SGB
        self.info_sgb = False
        self.tosec_name = None
        self.normalised = set()     # kinds of tag this importer rewrote

    def add_dump(self, letter, own_number=None):
        if letter not in self.dumps:
            self.dumps.append(letter)
            if own_number is not None:
                self.own_numbers[letter] = own_number

    def set_languages(self, codes):
        self.languages = max(self.languages, len(codes))
        if self.language_list is None:
            self.language_list = [c[:1].upper() + c[1:] for c in codes]

    def set_translation(self, code):
        if self.translation is None:
            self.translation = code

    def set_dev(self, text):
        if self.dev is None:
            self.dev = text
            if text.startswith("Alpha"):
                self.normalised.add("alpha")
            return True
        return False

    def set_version(self, text):
        if self.version is None:
            self.version = version_tag(text)
            if self.version != text:
                self.normalised.add("date version")
            return True
        return False

    def set_region(self, code):
        if not self.region_seen:
            self.region_seen = True
            self.region = code
            if code and read_region(code) is None:
                self.normalised.add("region in full")


def split_title(name):
    """The title is the text before the first " (" or " ["; the rest is a
    list of ("(", text) / ("[", text) groups plus any loose words."""
    cut = len(name)
    for mark in (" (", " ["):
        at = name.find(mark)
        if 0 <= at < cut:
            cut = at
    title = name[:cut]
    rest = name[cut:]
    groups = []
    i = 0
    loose = []
    while i < len(rest):
        ch = rest[i]
        if ch in "([":
            close = ")" if ch == "(" else "]"
            depth = 0
            j = i
            while j < len(rest):
                if rest[j] == ch:
                    depth += 1
                elif rest[j] == close:
                    depth -= 1
                    if depth == 0:
                        break
                j += 1
            if j >= len(rest):
                # A group that never closes: keep its text as a tag.
                groups.append(("(", rest[i + 1:]))
                break
            groups.append((ch, rest[i + 1:j]))
            i = j + 1
        elif ch == " ":
            if loose:
                groups.append(("(", "".join(loose)))
                loose = []
            i += 1
        else:
            loose.append(ch)
            i += 1
    if loose:
        groups.append(("(", "".join(loose)))
    return title, groups


def region_of_names(parts):
    """Region tag for a list of region names, or False if a part is not a
    region name. Codes are joined ("UE"); a region without a code of its own
    makes the whole tag English names ("Europe, Poland"), because a code
    joined to a name could not be told apart from the name."""
    known = []
    for part in parts:
        if part in REGION_CODES or part in OTHER_REGIONS:
            known.append(part)
        elif part != NO_REGION:
            return False
    if not known:
        return None
    codes = [REGION_CODES.get(part) for part in known]
    if all(codes) and read_region("".join(codes)) == codes:
        return "".join(codes)
    # A region without a code, or codes that joined would read as others
    # (USA and Korea as "UK").
    return ", ".join(REGION_FULL_NAMES.get(part, part) for part in known)


LANGUAGE_RE = re.compile(r"^[A-Z][a-z](-[A-Z]{2})?$")
TOSEC_LANGUAGE_RE = re.compile(r"^[a-z]{2}(-[a-z]{2})*$")
TOSEC_MULTI_RE = re.compile(r"^M(\d+)$")
DEV_RE = re.compile(
    r"^(possible |poss )?(alpha|beta|proto|prototype|sample|demo|kiosk|debug|store demo)"
    r"( [0-9A-Za-z]{1,3})?$", re.I)
# "(Demo v1.2)": a development state and a version in one tag.
DEV_VERSION_RE = re.compile(r"^(alpha|beta|proto|sample|demo) [vV](\d[0-9A-Za-z.]*)$", re.I)
DEV_WORDS = {"alpha": "Alpha", "beta": "Beta", "proto": "Proto", "prototype": "Proto",
             "sample": "Sample", "demo": "Demo", "kiosk": "Kiosk",
             "debug": "Debug", "store demo": "Kiosk"}
REV_RE = re.compile(r"^Rev ([0-9]+|[A-Z])$")
VERSION_RE = re.compile(r"^[vV](\d[0-9A-Za-z.]*)$")
TITLE_REV_RE = re.compile(r"^(.*\S) Rev ([0-9]+|[A-Z])$")
TITLE_VERSION_RE = re.compile(r"^(.*\S) [vV](\d[0-9A-Za-z.]*)$")
ALT_RE = re.compile(r"^Alt(?: (\d+))?$")
# A version that is a date: "v2021-06-28" or "v20210628".
DATE_VERSION_RE = re.compile(r"^V(\d{4})-?(\d{2})-?(\d{2})$")
TOSEC_DATE_RE = re.compile(r"^\d{4}(-\d{2}(-\d{2})?)?$")
TRANSLATION_RE = re.compile(r"^T[-+]([A-Za-z]{2,3})\b")


def dev_tag(text):
    m = DEV_RE.match(text)
    if not m:
        return None
    word = DEV_WORDS[m.group(2).lower()]
    if m.group(1):          # "Possible Proto" is only a prototype
        return word
    suffix = m.group(3) or ""
    return word + suffix


def version_tag(text):
    """One spelling for a version that is a date: "V2021-06-28"."""
    m = DATE_VERSION_RE.match(text)
    if m:
        return "V%s-%s-%s" % m.groups()
    return text


def revision_version(rev):
    """"Rev 1" and "Rev A" are the first revision after 1.0."""
    if rev.isdigit():
        number = int(rev)
    else:
        number = ord(rev) - ord("A") + 1
    return "V1.%d" % number


def translation_code(lang):
    lang = lang.lower()
    if lang in TRANSLATION_CODES:
        return TRANSLATION_CODES[lang]
    return lang[:1].upper() + lang[1:]


def take_dev_version(image, text):
    m = DEV_VERSION_RE.match(text)
    if not m or image.dev is not None or image.version is not None:
        return False
    image.set_dev(DEV_WORDS[m.group(1).lower()])
    image.set_version("V" + m.group(2))
    image.normalised.add("development state with version")
    return True


def take_title_version(image):
    """TOSEC and homebrew names carry the revision inside the title."""
    m = TITLE_REV_RE.match(image.title)
    if m:
        image.title = m.group(1)
        if m.group(2) != "0":       # Rev 0 is the first release itself
            image.set_version(revision_version(m.group(2)))
        return
    m = TITLE_VERSION_RE.match(image.title)
    if m:
        image.title = m.group(1)
        image.set_version("V" + m.group(2))


def classify_feature_parts(image, text):
    """Handles the hardware-feature words that may share one tag with other
    words ("NP, SGB Enhanced"); returns the words left over."""
    left = []
    for part in text.split(", "):
        if part == "CGB+SGB Enhanced":
            image.colour = True
            image.sgb = True
        elif part in ("SGB Enhanced", "SGB"):
            image.sgb = True
        elif part == "GB Compatible":
            image.colour = True
            image.gb_compatible = True
        else:
            left.append(part)
    return ", ".join(left)


def parse_nointro_tag(image, text):
    """One parenthesised tag of a No-Intro style name (No-Intro, Lost Level
    Archive)."""
    parts = text.split(", ")
    region = region_of_names(parts)
    if region is not False:
        image.set_region(region)    # a repeated region tag adds nothing
        return
    if all(LANGUAGE_RE.match(p) for p in text.split(",")):
        image.set_languages(text.split(","))
        return
    if take_dev_version(image, text):
        return
    dev = dev_tag(text)
    if dev is not None and image.set_dev(dev):
        return
    m = REV_RE.match(text)
    if m and image.set_version(revision_version(m.group(1))):
        return
    m = VERSION_RE.match(text)
    if m and image.set_version("V" + m.group(1)):
        return
    if text in ("Unl", "Aftermarket"):
        image.unlicensed = True
        return
    if text == "Pirate":
        image.add_dump("p")
        return
    m = ALT_RE.match(text)
    if m:
        image.add_dump("a", int(m.group(1) or 1))
        return
    left = classify_feature_parts(image, text)
    if left:
        image.others.append(left)


def parse_nointro_bracket(image, text):
    m = TRANSLATION_RE.match(text)
    if m:
        image.set_translation(translation_code(m.group(1)))
        return
    image.others.append(text)


def parse_catalogue_name(image, name):
    image.title, groups = split_title(name)
    if image.kind in (KIND_TOSEC, KIND_HOMEBREW):
        take_title_version(image)
    if image.kind == KIND_TOSEC:
        parse_tosec_groups(image, groups)
    else:
        for kind, text in groups:
            if kind == "(":
                parse_nointro_tag(image, text)
            else:
                parse_nointro_bracket(image, text)
    if image.kind == KIND_HOMEBREW:
        image.public_domain = True
    if image.kind == KIND_NOINTRO:
        image.verified = True


# TOSEC flags: the letter, then nothing, a number or free text.
TOSEC_FLAG_RE = re.compile(r"^(cr|tr|a|b|f|h|m|o|p|t|u)(\d*)(?: (.*))?$")
# Free text after these flags describes the modification; it is dropped.
DETAIL_AFTER = {"t", "h", "f", "tr", "cr", "m"}
TOSEC_FLAG_LETTER = {"cr": "h", "m": "h", "u": "b"}


def parse_tosec_groups(image, groups):
    """TOSEC: "Title (date)(publisher)(country)(language)(devstatus)...
    [flags][more info]". Date and publisher are dropped."""
    paren_index = 0
    previous_flag = None
    for kind, text in groups:
        if kind == "(":
            paren_index += 1
            previous_flag = None
            if paren_index == 1 and TOSEC_DATE_RE.match(text):
                image.date = text
            if paren_index <= 2:
                continue
            parse_tosec_paren(image, text)
            continue
        m = TOSEC_FLAG_RE.match(text)
        if m and (m.group(1) != "tr" or m.group(3)):
            flag = m.group(1)
            if flag == "tr":
                words = m.group(3).split(" ", 1)
                code = words[0].split("-")[0]
                if image.translation is None and len(words) > 1:
                    image.translator = words[1]
                image.set_translation(translation_code(code))
            elif flag in TOSEC_FLAG_LETTER:
                # Cracks, modifications and unknown dumps count in another
                # letter's series; their numbers mean nothing there.
                image.add_dump(TOSEC_FLAG_LETTER[flag])
            else:
                image.add_dump(flag, int(m.group(2) or 1))
            previous_flag = flag
            continue
        if text == "!":
            previous_flag = None
            continue
        recognised = parse_tosec_info(image, text)
        if not recognised and previous_flag not in DETAIL_AFTER:
            image.others.append(text)
        if recognised:
            previous_flag = None


def parse_tosec_paren(image, text):
    if text in TOSEC_COPYRIGHT:
        image.others.append(text)
        return
    if re.match(r"^[A-Z]{2}(-[A-Z]{2})*$", text):
        names = [TOSEC_COUNTRIES.get(code) for code in text.split("-")]
        if all(names):
            names.sort(key=lambda n: REGION_ORDER.index(n)
                       if n in REGION_ORDER else len(REGION_ORDER))
            image.set_region(region_of_names(names))
        else:
            # A country this importer does not know: its code as TOSEC
            # writes it; the region check below refuses it if it could be
            # read as another region.
            image.set_region(text)
        return
    m = TOSEC_MULTI_RE.match(text)
    if m:
        image.languages = max(image.languages, int(m.group(1)))
        return
    if TOSEC_LANGUAGE_RE.match(text):
        image.set_languages(text.split("-"))
        return
    if take_dev_version(image, text):
        return
    dev = dev_tag(text)
    if dev is not None and image.set_dev(dev):
        return
    image.others.append(text)


def parse_tosec_info(image, text):
    """A bracketed "more info" group of TOSEC; returns True when it was
    understood (hardware feature, language list, development state)."""
    lowered = text.lower()
    if lowered in ("gbc", "cgb", "gbc hack"):
        image.colour = image.info_colour = True
        return True
    if lowered in ("sgb", "sgb enhanced"):
        image.sgb = image.info_sgb = True
        return True
    if lowered == "cgb-sgb":
        image.colour = image.info_colour = True
        image.sgb = image.info_sgb = True
        return True
    if lowered == "unk region":     # said outright, but no region after all
        image.set_region(None)
        image.normalised.add("unknown region")
        return True
    if lowered == "pt-br":          # one language, Brazilian Portuguese
        if image.language_list is None:
            image.language_list = ["Pt-BR"]
        return True
    if TOSEC_LANGUAGE_RE.match(text):
        image.set_languages(text.split("-"))
        return True
    dev = dev_tag(text)
    if dev is not None:
        image.set_dev(dev)
        return True
    return False


# ---------------------------------------------------------------- writing names

def clean_text(text):
    """Printable, file-name safe text with single blanks."""
    out = []
    for ch in text:
        if ch in FORBIDDEN:
            out.append("-")
        elif 32 <= ord(ch) <= 126:
            out.append(ch)
        else:
            out.append(" ")
    return " ".join("".join(out).split())


def balance_brackets(text):
    """Keeps the pairs of ( ) and [ ] that match and turns every stray one
    into '-', so that the names always have balanced brackets."""
    chars = list(text)
    stack = []
    for i, ch in enumerate(chars):
        if ch in "([":
            stack.append(i)
        elif ch in ")]":
            want = "(" if ch == ")" else "["
            if stack and chars[stack[-1]] == want:
                stack.pop()
            else:
                chars[i] = "-"
    for i in stack:
        chars[i] = "-"
    return "".join(chars)


def clean_title(text):
    text = clean_text(text)
    # A name must not begin with a bracket: other code takes the text before
    # the first bracket as the title.
    if text[:1] in ("(", "["):
        text = "-" + text[1:]
    text = balance_brackets(text)
    # A leading '.' hides the renamed file on Unix systems; Windows drops a
    # leading blank, and a leading '-' reads as an option to most tools.
    stripped = text.lstrip(UNSAFE_ENDS)
    return stripped or text


def is_device_name(name):
    """Windows reserves these names whatever follows their first '.'."""
    base = name.split(".")[0].rstrip(" ").upper()
    return base in DEVICE_NAMES


def clean_tag(text):
    # Inside a tag any further bracket would break the pairing.
    text = clean_text(text)
    for ch in "()[]":
        text = text.replace(ch, "-")
    return text


class Entry:
    def __init__(self, image):
        self.crc = image.crc
        self.title = clean_title(image.title)
        self.head_tags = []
        self.region = image.region
        if image.region:
            self.head_tags.append(image.region)
        if image.dev:
            self.head_tags.append(image.dev)
        if image.version:
            self.head_tags.append(clean_tag(image.version))
        self.languages = "M%d" % image.languages if image.languages >= 2 else None
        self.distinctions = {
            "language": ",".join(image.language_list) if image.language_list else None,
            "translator": clean_tag(image.translator) if image.translator else None,
            "date": image.date,
            "gb compatible": "GB Compatible" if image.gb_compatible else None,
        }
        self.restored = set()
        self.dropped = 0            # tags left out to keep force63 names apart
        self.licence = []
        if image.unlicensed:
            self.licence.append("Unl")
        if image.public_domain:
            self.licence.append("PD")
        self.others = []
        for text in image.others:
            tag = clean_tag(text)
            tag = TAG_SPELLINGS.get(tag.lower(), tag)
            if tag and tag not in self.others:
                self.others.append(tag)
        self.colour = image.colour
        self.sgb = image.sgb
        self.dumps = dict((letter, image.flag_numbers[letter]) for letter in image.dumps)
        self.translation = image.translation
        self.verified = image.verified
        self.shortened = False
        self.renamed = False
        self.name = None
        self.build()

    def flags(self):
        text = ""
        if self.colour:
            text += "[C]"
        if self.sgb:
            text += "[S]"
        for letter in DUMP_LETTERS:
            if letter in self.dumps:
                text += "[%s%d]" % (letter, self.dumps[letter])
        if self.translation:
            translation = clean_tag(self.translation)
            if "translator" in self.restored:
                translation += " " + self.distinctions["translator"]
            text += "[T+%s]" % translation
        if self.verified:
            text += "[!]"
        return text

    def restore(self, kind):
        """Writes what tells this image apart from one of the same name."""
        if self.distinctions[kind] is None or kind in self.restored:
            return False
        self.restored.add(kind)
        self.build()
        return True

    def compose(self, title, others, languages):
        tags = list(self.head_tags)
        if "language" in self.restored:
            languages = self.distinctions["language"]
        if languages:
            tags.append(languages)
        for kind in ("date", "gb compatible"):
            if kind in self.restored:
                tags.append(self.distinctions[kind])
        tags.extend(self.licence)
        tags.extend(others)
        name = title + "".join(" (%s)" % tag for tag in tags)
        flags = self.flags()
        if flags:
            name += " " + flags
        return name

    def build(self):
        """Writes the name, dropping optional tags and then cutting the title
        when it would exceed the length limit."""
        others = self.others[:len(self.others) - self.dropped]
        languages = self.languages
        title = self.title
        name = self.compose(title, others, languages)
        self.shortened = False
        while len(name) > MAX_NAME and others:
            others.pop()
            name = self.compose(title, others, languages)
            self.shortened = True
        if len(name) > MAX_NAME and languages:
            languages = None
            name = self.compose(title, others, languages)
            self.shortened = True
        if len(name) > MAX_NAME:
            room = MAX_NAME - (len(name) - len(title)) - 3
            cut = title[:max(room, 1)]
            if " " in cut.strip() and len(title) > room and title[room:room + 1] != " ":
                cut = cut[:cut.rstrip().rfind(" ")]
            cut = balance_brackets(cut.rstrip(" -,.:;"))
            title = (cut or title[:max(room, 1)]) + "..."
            name = self.compose(title, others, languages)
            self.shortened = True
        if name == title:
            # Nothing follows the title: its last character ends the name.
            title = title.rstrip(UNSAFE_ENDS) or title
            name = title
        if is_device_name(name):
            # "Nul.Pointer" would be the device NUL to Windows.
            cut = title.find(".")
            if cut > 0:
                title = title[:cut] + "-" + title[cut + 1:]
                name = self.compose(title, others, languages)
        self.sort_title = title
        self.name = name

    def sort_key(self):
        rest = self.name[len(self.sort_title):]
        return (self.sort_title.lower(), rest.lower(), self.crc)


def title_of(name):
    cut = len(name)
    for mark in (" (", " ["):
        at = name.find(mark)
        if 0 <= at < cut:
            cut = at
    return name[:cut]


# ---------------------------------------------------------------- the table

class Report:
    def __init__(self):
        self.per_file = []
        self.total = 0
        self.kept = 0
        self.left_out = {}
        self.transliterated = 0
        self.ascii_elsewhere = 0
        self.shortened = 0
        self.renamed = 0
        self.restored = {}
        self.tags_dropped = 0
        self.under_parent = 0
        self.own_numbers = 0
        self.normalised = {}


def gather(source_dir, report, sizes):
    """Reads every catalogue; returns {crc: [(kind, file index, position,
    name, colour, extension)]} in first-seen order, and fills sizes with
    {crc: the first size a catalogue gives}."""
    seen = {}
    for file_index, (file_name, kind, colour) in enumerate(SOURCES):
        path = os.path.join(source_dir, file_name)
        images = read_catalogue(path)
        distinct = {}
        for position, (name, crc, size) in enumerate(images):
            if not re.match(r"^[0-9a-f]{8}$", crc):
                report.left_out["malformed CRC"] = report.left_out.get("malformed CRC", 0) + 1
                continue
            distinct[crc] = True
            if re.match(r"^[0-9]{1,10}$", size) and int(size) < 2 ** 32:
                sizes.setdefault(crc, int(size))
            stem, ext = split_extension(name)
            seen.setdefault(crc, []).append(
                (kind, file_index, position, stem, colour, ext))
        report.per_file.append((file_name, len(distinct)))
    report.total = len(seen)
    return seen


def choose_images(seen, report):
    """Picks the naming catalogue for every CRC: the first of the priority
    order whose name is printable ASCII once accents are dropped."""
    chosen = []
    for crc, names in seen.items():
        usable = []
        plain = False
        for k, f, p, name, c, ext in names:
            name = name.strip()
            if is_printable_ascii(name):
                plain = plain or bool(name)
            else:
                name = transliterate(name)
            if name:
                usable.append((k, f, p, name, c, ext))
        if not usable:
            reason = "other script, no name in ASCII"
            report.left_out[reason] = report.left_out.get(reason, 0) + 1
            continue
        if not plain:
            report.transliterated += 1
        elif any(not is_printable_ascii(n[3]) and transliterate(n[3].strip()) is None
                 for n in names):
            report.ascii_elsewhere += 1
        usable.sort(key=lambda n: (n[1], n[2]))
        kind, file_index, position, name, colour, ext = usable[0]
        image = Image(crc, kind, file_index, position)
        parse_catalogue_name(image, name)
        # A No-Intro Game Boy image is what No-Intro says it is: TOSEC files
        # some of them among the colour images, or with a colour extension.
        trusted = [n for n in names if kind != KIND_NOINTRO or n[0] == KIND_NOINTRO]
        if any(n[4] for n in trusted):
            image.colour = True
        elif any(n[4] for n in names):
            image.normalised.add("not colour")
        if any(n[5] in (".gbc", ".cgb") for n in trusted) and not image.colour:
            image.colour = True
            image.normalised.add("extension hint")
        if any(n[5] == ".sgb" for n in trusted) and not image.sgb:
            image.sgb = True
            image.normalised.add("extension hint")
        if kind == KIND_TOSEC:
            image.tosec_name = name
        else:
            tosec = [n for n in names if n[0] == KIND_TOSEC and is_printable_ascii(n[3])]
            if tosec:
                image.tosec_name = tosec[0][3].strip()
        chosen.append(image)
    report.kept = len(chosen)
    return chosen


def tosec_flagged(name):
    """True when a TOSEC name carries a dump flag or a translation."""
    for kind, text in split_title(name)[1]:
        if kind != "[":
            continue
        m = TOSEC_FLAG_RE.match(text)
        if m and (m.group(1) != "tr" or m.group(3)):
            return True
    return False


def tosec_stem(name):
    """Title and parenthesised tags of a TOSEC name: what a variant shares
    with its unflagged parent."""
    at = name.find("[")
    return (name if at < 0 else name[:at]).rstrip()


def place_under_parents(images, seen, report):
    """A TOSEC variant whose unflagged TOSEC parent is a No-Intro image is
    written under that image's title, region and hardware flags, so that
    the variants sort beside the verified dump they were made from."""
    parents = {}
    for crc, names in seen.items():
        for kind, _, _, name, _, _ in names:
            name = name.strip()
            if kind == KIND_TOSEC and is_printable_ascii(name) and not tosec_flagged(name):
                parents.setdefault(tosec_stem(name), set()).add(crc)
    by_crc = dict((image.crc, image) for image in images)
    for image in images:
        if image.kind != KIND_TOSEC or not (image.dumps or image.translation):
            continue
        found = parents.get(tosec_stem(image.tosec_name), set()) - {image.crc}
        if len(found) != 1:
            continue
        parent = by_crc.get(found.pop())
        if parent is None or parent.kind != KIND_NOINTRO:
            continue
        before = (image.title, image.region, image.sgb, image.colour, image.unlicensed)
        image.title = parent.title
        image.region = parent.region
        image.sgb = parent.sgb or image.info_sgb
        image.colour = parent.colour or image.info_colour
        image.unlicensed = parent.unlicensed
        if before != (image.title, image.region, image.sgb, image.colour, image.unlicensed):
            report.under_parent += 1


def number_flags(images, report):
    """Dump flags are numbered per title and region. A flag keeps the
    catalogue's own number when no sibling claims the same one, so that a
    name does not change when a catalogue adds or drops a sibling; the rest
    take the lowest free numbers in catalogue order."""
    siblings = {}
    for image in sorted(images, key=lambda i: (i.file_index, i.position)):
        key_base = (clean_title(image.title).lower(), image.region or "")
        for letter in image.dumps:
            siblings.setdefault(key_base + (letter,), []).append(image)
    for key, group in siblings.items():
        letter = key[-1]
        claims = {}
        for image in group:
            own = image.own_numbers.get(letter)
            if own is not None:
                claims[own] = claims.get(own, 0) + 1
        used = set()
        rest = []
        for image in group:
            own = image.own_numbers.get(letter)
            if own is not None and claims[own] == 1:
                image.flag_numbers[letter] = own
                used.add(own)
                report.own_numbers += 1
            else:
                rest.append(image)
        number = 1
        for image in rest:
            while number in used:
                number += 1
            image.flag_numbers[letter] = number
            used.add(number)


def shorten_long_name(name, tail=FORCE_TAIL):
    """The program's force63 shortening; a shorter tail gives the margin."""
    if len(name) <= FORCE_LIMIT:
        return name
    shorter = name.replace(" ", "")
    if len(shorter) <= FORCE_LIMIT:
        return shorter
    return shorter[:FORCE_HEAD] + "..." + shorter[len(shorter) - tail:]


def name_forms(name):
    """The file names the program may make of a table name, each with the
    options that make it, in lower case because file systems that ignore
    letter case are common. Two names must differ in every form."""
    lower = name.lower()
    forms = []
    for option, shortened in (("", lower),
                              ("force63 ", shorten_long_name(lower)),
                              ("force63 margin ", shorten_long_name(
                                  lower, FORCE_TAIL - FORCE_TAIL_MARGIN))):
        forms.append((option + "plain", shortened))
        forms.append((option + "nosep", shortened.replace(" ", "")))
        forms.append((option + "sep_", shortened.replace(" ", "_")))
    return forms


def clashes(entries):
    """Groups of entries that share at least one form."""
    owners = {}
    for entry in entries:
        for form in name_forms(entry.name):
            owners.setdefault(form, []).append(entry)
    groups = []
    seen = set()
    for form, group in owners.items():
        if len(group) > 1:
            key = tuple(sorted(id(e) for e in group))
            if key not in seen:
                seen.add(key)
                groups.append(group)
    return groups


def restore_distinctions(entries, report):
    """Entries that would share a name get back what the catalogues say
    tells them apart, one kind at a time, so that an alternate number is
    left for images that really are alternate dumps of one release."""
    changed = True
    while changed:
        changed = False
        for group in clashes(entries):
            for kind in RESTORE_ORDER:
                if len(set(e.distinctions[kind] for e in group)) < 2:
                    continue
                for entry in group:
                    if entry.restore(kind):
                        report.restored[kind] = report.restored.get(kind, 0) + 1
                        changed = True
                if changed:
                    break
            if changed or len(set(e.name.lower() for e in group)) < len(group):
                continue
            # The names differ, but force63 cuts the difference out: the
            # trailing catalogue tags make room for it, as they do for the
            # length limit.
            for entry in group:
                if entry.dropped < len(entry.others):
                    entry.dropped += 1
                    entry.build()
                    report.tags_dropped += 1
                    changed = True


def make_unique(entries, report):
    """The later of two entries with one name (in any of its forms) takes
    the lowest alternate number that no other entry uses."""
    restore_distinctions(entries, report)
    entries.sort(key=Entry.sort_key)
    taken = {}
    for entry in entries:
        for form in name_forms(entry.name):
            taken[form] = taken.get(form, 0) + 1
    assigned = set()
    for entry in entries:
        forms = name_forms(entry.name)
        if not any(form in assigned for form in forms):
            assigned.update(forms)
            continue
        number = 1
        while True:
            entry.dumps["a"] = number
            entry.build()
            forms = name_forms(entry.name)
            if not any(form in assigned or form in taken for form in forms):
                break
            number += 1
        assigned.update(forms)
        entry.renamed = True
        report.renamed += 1
    entries.sort(key=Entry.sort_key)


def settle_tag_spellings(images, report):
    """One spelling per catalogue tag: where the catalogues write a tag in
    several ways, the title-cased one (the most common of those) wins."""
    counts = {}
    for image in images:
        for text in image.others:
            tag = TAG_SPELLINGS.get(text.lower(), text)
            counts.setdefault(tag.lower(), {})
            counts[tag.lower()][tag] = counts[tag.lower()].get(tag, 0) + 1

    def title_cased(tag):
        return all(not word[:1].isalpha() or word[:1].isupper() for word in tag.split(" "))

    chosen = {}
    for key, spellings in counts.items():
        ranked = sorted(spellings, key=lambda t: (not title_cased(t), -spellings[t], t))
        chosen[key] = ranked[0]
    for image in images:
        settled = [chosen[TAG_SPELLINGS.get(text.lower(), text).lower()] for text in image.others]
        if settled != image.others:
            image.normalised.add("tag spelling")
        image.others = settled


def build_table(source_dir):
    report = Report()
    sizes = {}
    seen = gather(source_dir, report, sizes)
    images = choose_images(seen, report)
    place_under_parents(images, seen, report)
    number_flags(images, report)
    settle_tag_spellings(images, report)
    for image in images:
        for kind in image.normalised:
            report.normalised[kind] = report.normalised.get(kind, 0) + 1
    entries = [Entry(image) for image in images]
    make_unique(entries, report)
    report.shortened = sum(1 for e in entries if e.shortened)
    text = "".join("%s %s\n" % (e.crc, e.name) for e in entries)
    # Every source gives a size, so "0" (no size known) never occurs today;
    # the program still reads it as "not known".
    size_text = "".join("%s %d\n" % (e.crc, sizes.get(e.crc, 0)) for e in entries)
    problems = check_entries(entries)
    return text, size_text, entries, report, problems


def check_entries(entries):
    """Every rule the program relies on, checked before anything is
    written."""
    problems = []
    names = {}
    crcs = {}
    for entry in entries:
        name = entry.name
        if not MIN_NAME <= len(name) <= MAX_NAME:
            problems.append("length %d: %s" % (len(name), name))
        if not is_printable_ascii(name) or any(ch in FORBIDDEN for ch in name):
            problems.append("character: %s" % name)
        if name != name.strip() or "  " in name:
            problems.append("blanks: %s" % name)
        if balance_brackets(name) != name or name[:1] in "([":
            problems.append("brackets: %s" % name)
        if name[:1] in UNSAFE_ENDS or name[-1:] in UNSAFE_ENDS:
            problems.append("unsafe first or last character: %s" % name)
        if is_device_name(name):
            problems.append("device name: %s" % name)
        if name in names:
            problems.append("duplicate name: %s" % name)
        if entry.crc in crcs:
            problems.append("duplicate CRC: %s" % entry.crc)
        names[name] = True
        crcs[entry.crc] = True
        letters = re.findall(r"\[(.)", name)
        if len(letters) != len(set(letters)):
            problems.append("two flags of one letter: %s" % name)
        if title_of(name) != entry.sort_title:
            problems.append("title split: %s" % name)
    for group in clashes(entries):
        problems.append("same file name ignoring case, under force63 or reshaped: %s"
                        % " / ".join(e.name for e in group))
    meanings = {}
    for entry in entries:
        region = entry.head_tags[0] if entry.head_tags and entry.region else None
        if region:
            meanings.setdefault(region.lower(), set()).add(region)
    for spellings in meanings.values():
        if len(spellings) > 1:
            problems.append("regions equal ignoring case: %s" % ", ".join(sorted(spellings)))
    return problems


def count_statistics(entries):
    counts = {"redumps": 0, "hacks/trainers": 0, "bad/overdumps": 0,
              "unclassed": 0, "longer than 61": 0, "with a year": 0}
    for entry in entries:
        name = entry.name
        if "[!]" in name:
            counts["redumps"] += 1
        if "[h" in name or "[t" in name or "Hack)" in name:
            counts["hacks/trainers"] += 1
        if "[b" in name or "[o" in name:
            counts["bad/overdumps"] += 1
        if "ZZZ_" in name:
            counts["unclassed"] += 1
        if len(name) > 61:
            counts["longer than 61"] += 1
        if "(19" in name or "(2000)" in name or "(2001)" in name:
            counts["with a year"] += 1
    return counts


def print_report(entries, report, out):
    out.write("Images read (distinct CRCs):\n")
    for file_name, count in report.per_file:
        out.write("  %-42s %5d\n" % (file_name, count))
    out.write("  %-42s %5d\n" % ("all files", report.total))
    out.write("Kept: %d\n" % report.kept)
    out.write("  named with the accents dropped: %d\n" % report.transliterated)
    out.write("  named by a catalogue in ASCII, another naming it in another script: %d\n"
              % report.ascii_elsewhere)
    left = sum(report.left_out.values())
    out.write("Left out: %d\n" % left)
    for reason in sorted(report.left_out):
        out.write("  %s: %d\n" % (reason, report.left_out[reason]))
    counts = count_statistics(entries)
    out.write("Entries: %d\n" % len(entries))
    for key in ("redumps", "hacks/trainers", "bad/overdumps", "unclassed",
                "longer than 61", "with a year"):
        out.write("  %s: %d\n" % (key, counts[key]))
    out.write("Names shortened to fit %d characters: %d\n" % (MAX_NAME, report.shortened))
    out.write("Variants written under their No-Intro parent: %d\n" % report.under_parent)
    out.write("Dump flags keeping the catalogue's own number: %d\n" % report.own_numbers)
    out.write("Tags normalised (images):\n")
    for kind in sorted(report.normalised):
        out.write("  %s: %d\n" % (kind, report.normalised[kind]))
    out.write("Distinctions restored to keep names unique:\n")
    for kind in RESTORE_ORDER:
        out.write("  %s: %d\n" % (kind, report.restored.get(kind, 0)))
    out.write("Tags left out to keep force63 names apart: %d\n" % report.tags_dropped)
    out.write("Names given an alternate number to stay unique: %d\n" % report.renamed)
    out.write("Names with an alternate flag: %d\n"
              % sum(1 for e in entries if re.search(r"\[a\d+\]", e.name)))


# Catalogue names that the committed sources do not contain, with the names
# they must give; --check runs them so that rules no source exercises yet
# still hold when a source is added.
RULE_CASES = [
    (KIND_NOINTRO, False, "Who? Me: A/B <1> {x} (USA).gb", "Who- Me- A-B -1- -x- (U) [!]"),
    (KIND_NOINTRO, False, "Foo) Bar (Japan) (Rev A).gb", "Foo- Bar (J) (V1.1) [!]"),
    (KIND_NOINTRO, False, "[BIOS] Thing (World) (En,Fr) (Alt 2) (Pirate).gb",
     "BIOS- Thing (W) (M2) [a2][p1][!]"),
    (KIND_NOINTRO, True, "Pad  Game (Europe) (Beta 2) (SGB Enhanced) (Aftermarket).gbc",
     "Pad Game (E) (Beta 2) (Unl) [C][S][!]"),
    (KIND_NOINTRO, False, "Wide (USA, Europe) (Bar (Baz) (Unl).gb", "Wide (UE) (Bar -Baz- -Unl-) [!]"),
    (KIND_TOSEC, False, "Game Rev 2 (1991)(Ocean)(EU-US)(M3)[t][Lives][tr de Someone][a2]",
     "Game (UE) (V1.2) (M3) [a2][t1][T+Ger]"),
    (KIND_TOSEC, False, "Game (1991)(Ocean)(JP)(en)(proto)[h Hacker][b][u][!][Rumble]",
     "Game (J) (Proto) (Rumble Version) [b1][h1]"),
    (KIND_HOMEBREW, False, "Demo v1.2.gb", "Demo (V1.2) (PD)"),
    (KIND_LOSTLEVEL, False, "Long (World) (" + "x" * 40 + ") (" + "y" * 40 + ") (Aftermarket).gb",
     "Long (W) (Unl) (" + "x" * 40 + ")"),
    (KIND_NOINTRO, False, "Word " * 30 + "(Japan) (En,Ja).gb",
     "Word " * 15 + "Word... (J) [!]"),
    (KIND_LOSTLEVEL, False, ".EXE, Cogito (World) (Aftermarket).gb", "EXE, Cogito (W) (Unl)"),
    (KIND_TOSEC, False, "- Dash Inc. (1990)(Pub)", "Dash Inc"),
    (KIND_NOINTRO, False, "Nul.Pointer (USA).gb", "Nul-Pointer (U) [!]"),
    (KIND_NOINTRO, False, "Ni\u00f1o Ju\u0301ego (Spain).gb", "Nino Juego (S) [!]"),
    (KIND_NOINTRO, False, "Game (Europe, Portugal) (v20210628) (rumble).gb",
     "Game (Europe, Portugal) (V2021-06-28) (Rumble Version) [!]"),
    (KIND_NOINTRO, False, "Game (USA, Korea) (Alpha 2).gb", "Game (USA, Korea) (Alpha 2) [!]"),
    (KIND_LOSTLEVEL, True, "Game (World) (Demo v1.2) (Aftermarket).gb", "Game (W) (Demo) (V1.2) (Unl) [C]"),
    (KIND_TOSEC, False, "Game (2001)(Pub)[unk region][b3][a][tr fr Someone].sgb",
     "Game [S][a1][b3][T+Fre]"),
]


def sample_name(kind, colour, catalogue_name):
    image = Image("00000000", kind, 0, 0)
    stem, ext = split_extension(catalogue_name)
    parse_catalogue_name(image, transliterate(stem.strip()))
    image.colour = image.colour or colour or ext == ".gbc"
    image.sgb = image.sgb or ext == ".sgb"
    for letter in image.dumps:
        image.flag_numbers[letter] = image.own_numbers.get(letter, 1)
    return Entry(image).name


def check_rule_cases():
    failures = []
    for kind, colour, catalogue_name, expected in RULE_CASES:
        got = sample_name(kind, colour, catalogue_name)
        if got != expected:
            failures.append("%r gives %r, expected %r" % (catalogue_name, got, expected))
    return failures


def main(argv):
    parser = argparse.ArgumentParser(description="Build the table of known images.")
    parser.add_argument("--output", help="write the table here instead of %s" % TABLE_PATH)
    parser.add_argument("--check", action="store_true",
                        help="compare with the committed table instead of writing")
    parser.add_argument("--sources", default=SOURCE_DIR, help=argparse.SUPPRESS)
    args = parser.parse_args(argv)

    text, size_text, entries, report, problems = build_table(args.sources)
    print_report(entries, report, sys.stdout)
    if problems:
        for problem in problems:
            sys.stderr.write("import_table: %s\n" % problem)
        return 1
    target = args.output or TABLE_PATH
    outputs = [(target, text.encode("ascii")),
               (os.path.join(os.path.dirname(target), SIZES_NAME), size_text.encode("ascii"))]
    if args.check:
        failures = check_rule_cases()
        for failure in failures:
            sys.stderr.write("import_table: naming rule: %s\n" % failure)
        if failures:
            return 1
        for path, data in outputs:
            try:
                with open(path, "rb") as handle:
                    committed = handle.read()
            except OSError as error:
                sys.stderr.write("import_table: cannot read %s: %s\n" % (path, error))
                return 1
            if committed != data:
                sys.stderr.write("import_table: %s is not what the sources give; "
                                 "run tools/import_table.py\n" % path)
                return 1
        print("Table matches the sources.")
        return 0
    for path, data in outputs:
        temp = path + ".tmp"
        with open(temp, "wb") as handle:
            handle.write(data)
        os.replace(temp, path)
        print("Wrote %s" % path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
