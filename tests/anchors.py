"""Lines of a source named by their own text, so that a list of lines
(tests/equivalent/*.txt, tests/coverage-exclusions.txt) stays valid
when lines above them move.

A line's key is its code: the line without comments, each run of blanks
folded into one. Where several lines of a file have the same code, the key
adds " #N" for the N-th of them counted from the top of the file.
"""
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def squash(text):
    return " ".join(text.split())


def strip_comments(src):
    """The source with every comment blanked out (line ends kept), strings
    and character literals left as they are."""
    out, i, n = [], 0, len(src)
    while i < n:
        c = src[i]
        if src.startswith("//", i):
            j = src.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif src.startswith("/*", i):
            j = src.index("*/", i + 2) + 2
            out.append(re.sub(r"[^\n]", " ", src[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and src[j] != c and src[j] != "\n":
                j += 2 if src[j] == "\\" else 1
            out.append(src[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


class Lines:
    """The code of each line of one source, and the keys naming them."""

    def __init__(self, src):
        self.code = [squash(l) for l in strip_comments(src).split("\n")]
        self.keys, seen = [], {}
        for text in self.code:
            seen[text] = seen.get(text, 0) + 1
            self.keys.append((text, seen[text]))
        self.count = seen

    def key(self, line):
        """The key of line `line` (counted from 1)."""
        text, k = self.keys[line - 1]
        return text + (" #%d" % k if self.count[text] > 1 else "")

    def find(self, key):
        """The number of the line a key names, or None."""
        m = re.match(r"^(.*?)(?: #(\d+))?$", key)
        text, k = m.group(1), int(m.group(2) or 1)
        if not text:
            return None
        if (m.group(2) is None) != (self.count.get(text, 0) <= 1):
            return None  # the key says "#N" exactly where the code repeats
        hits = [i + 1 for i, (t, j) in enumerate(self.keys) if t == text and j == k]
        return hits[0] if hits else None


_CACHE = {}


def lines_of(path):
    """Lines of a file of the tree (path relative to the top)."""
    full = os.path.join(ROOT, path)
    with open(full, encoding="utf-8") as f:
        src = f.read()
    if _CACHE.get(path, (None,))[0] != src:
        _CACHE[path] = (src, Lines(src))
    return _CACHE[path][1]
