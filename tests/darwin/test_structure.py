"""The macOS modules as files: universal bundles for x86_64 and arm64, what
they export, import and link, the arm64 signature, and the package.

No host runs here. The Mach-O headers and the signature are read directly,
the symbol tables with llvm-nm-14 and llvm-objdump-14.
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import unittest
import zipfile
import zlib

NM, OBJDUMP = "llvm-nm-14", "llvm-objdump-14"
# host names that not every host has (cmake/darwin/host-extra.txt says which):
# imported weak, so that a module still loads in a host without them
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "darwin",
                       "host-extra.txt")) as f:
    OPTIONAL = {"_" + l.split()[0] for l in f if l[:1].isalpha() and "weak" in l}
ARCHS = {(0x01000007, 3): "x86_64", (0x0100000C, 0): "arm64"}
CPU = {arch: cpu for (cpu, _), arch in ARCHS.items()}
PAGE = {"x86_64": 4096, "arm64": 16384}
MIN_OS = {"x86_64": (10, 13), "arm64": (11, 0)}
ALIASES = {"Volley": "volley", "Peak": "peak", "Trough": "trough"}
SYSTEM = "/usr/lib/libSystem.B.dylib"
LC_VERSION_MIN_MACOSX, LC_BUILD_VERSION, LC_CODE_SIGNATURE = 0x24, 0x32, 0x1D
LC_DYLIBS = {0xC, 0x20, 0x80000018, 0x8000001F, 0x80000023}  # load, lazy, weak, reexport, upward


def setup_entries(name):
    names = [name] + ([ALIASES[name]] if name in ALIASES else [])
    return {"_" + n.replace("~", "_tilde") + "_setup" for n in names}


def slices(data):
    """(arch, offset, bytes) of every slice of a universal file."""
    magic, count = struct.unpack_from(">2I", data)
    if magic not in (0xCAFEBABE, 0xCAFEBABF):
        raise ValueError("not a universal file (magic 0x%08x)" % magic)
    form, step = (">2I2Q", 32) if magic == 0xCAFEBABF else (">4I", 20)
    out = []
    for i in range(count):
        cpu, sub, off, size = struct.unpack_from(form, data, 8 + step * i)
        arch = ARCHS.get((cpu, sub & 0xFFFFFF), "cpu 0x%x/0x%x" % (cpu, sub))
        out.append((arch, off, data[off:off + size]))
    return out


def header(image):
    """(cputype, filetype, [(cmd, bytes of the command)]) of a 64-bit image."""
    magic, cpu, _, filetype, ncmds = struct.unpack_from("<5I", image)
    if magic != 0xFEEDFACF:
        raise ValueError("not a 64-bit Mach-O image (magic 0x%08x)" % magic)
    commands, at = [], 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<2I", image, at)
        commands.append((cmd, image[at:at + size]))
        at += size
    return cpu, filetype, commands


def check_signature(image):
    """Problems of the code signature of an image; [] when every page hashes as signed."""
    found = [c for cmd, c in header(image)[2] if cmd == LC_CODE_SIGNATURE]
    if len(found) != 1:
        return ["%d code signature commands" % len(found)]
    dataoff, datasize = struct.unpack_from("<2I", found[0], 8)
    blob = image[dataoff:dataoff + datasize]
    if dataoff + datasize > len(image) or len(blob) < 12:
        return ["signature data outside the image"]
    magic, _, count = struct.unpack_from(">3I", blob)
    if magic != 0xFADE0CC0:
        return ["superblob magic 0x%08x" % magic]
    index = dict(struct.unpack_from(">2I", blob, 12 + 8 * i) for i in range(count))
    if 0 not in index:
        return ["no code directory"]
    cd = blob[index[0]:]
    (magic, _, _, flags, hash_off, _, _, slots, limit, hash_size, hash_type, _,
     page_log) = struct.unpack_from(">7I2I4B", cd)
    algorithm = {1: ("sha1", 20), 2: ("sha256", 32)}.get(hash_type)
    if magic != 0xFADE0C02:
        return ["code directory magic 0x%08x" % magic]
    if algorithm is None or algorithm[1] != hash_size:
        return ["hash type %d of size %d" % (hash_type, hash_size)]
    problems = []
    if not flags & 0x2:
        problems.append("not ad hoc (flags 0x%x)" % flags)
    if limit != dataoff:
        problems.append("code limit %d, signature at %d" % (limit, dataoff))
    page = 1 << page_log if page_log else limit
    if slots != -(-limit // page):
        problems.append("%d code slots for %d bytes in pages of %d" % (slots, limit, page))
    for i in range(slots):
        signed = cd[hash_off + i * hash_size:hash_off + (i + 1) * hash_size]
        actual = hashlib.new(algorithm[0], image[i * page:min((i + 1) * page, limit)]).digest()
        if signed != actual:
            problems.append("page %d (bytes %d-) differs from its signed hash" % (i, i * page))
    return problems


def tool(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


class Structure(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env = os.environ
        missing = [n for n in ("DIR", "EXT", "CLASSES", "HOST_NAMES", "SYSTEM_TBD", "DEK", "FLOATSIZE")
                   if not env.get("TESSEL_" + n)] + [t for t in (NM, OBJDUMP) if not shutil.which(t)]
        if missing:
            raise unittest.SkipTest("missing (TESSEL_ variables are set by ctest): " + " ".join(missing))
        cls.dir, cls.ext = env["TESSEL_DIR"], env["TESSEL_EXT"]
        cls.classes = env["TESSEL_CLASSES"].split()
        cls.modules = sorted(f[:-len(cls.ext)] for f in os.listdir(cls.dir) if f.endswith(cls.ext))
        with open(env["TESSEL_HOST_NAMES"]) as f:
            cls.host = {line.split()[1] for line in f if line.startswith("-U ")}
        with open(env["TESSEL_SYSTEM_TBD"]) as f:
            cls.system = set(re.findall(r"[\w$.]+", " ".join(
                re.findall(r"symbols:\s*\[([^\]]*)\]", f.read()))))
        if not cls.host or not cls.system:
            raise unittest.SkipTest("no host names or no system symbols read")
        cls.images = {m: open(cls.path(m), "rb").read() for m in cls.modules}

    @classmethod
    def path(cls, module):
        return os.path.join(cls.dir, module + cls.ext)

    def each_slice(self):
        """(module, arch, slice bytes) of every slice that the universal check lets through."""
        for m in self.modules:
            try:
                for arch, _, image in slices(self.images[m]):
                    if arch in MIN_OS:
                        yield m, arch, image
            except (ValueError, struct.error):
                pass  # reported by test_universal

    def test_module_set(self):
        # every class and the whole library, and no extra file (no lowercase aliases)
        want = set(self.classes + ["tessel"])
        self.assertEqual((sorted(set(self.modules) - want), sorted(want - set(self.modules))), ([], []),
                         "(extra, missing) modules in " + self.dir)

    def test_universal(self):
        for m in self.modules:
            with self.subTest(module=m):
                try:
                    found = slices(self.images[m])
                    self.assertEqual(sorted(a for a, _, _ in found), ["arm64", "x86_64"], m)
                    for arch, offset, image in found:
                        cpu, filetype, _ = header(image)
                        self.assertEqual(filetype, 8, "%s %s: filetype %d, not a bundle" % (m, arch, filetype))
                        self.assertEqual(cpu, CPU[arch], "%s %s: header cputype 0x%x" % (m, arch, cpu))
                        # the slice is mapped in pages: 16 KiB on arm64
                        self.assertEqual(offset % PAGE[arch], 0, "%s %s at offset %d" % (m, arch, offset))
                except (ValueError, struct.error) as e:
                    self.fail("%s: %s" % (m, e))

    def test_minimum_os(self):
        for m, arch, image in self.each_slice():
            with self.subTest(module=m, arch=arch):
                found = []
                for cmd, c in header(image)[2]:
                    if cmd == LC_BUILD_VERSION:
                        platform, v = struct.unpack_from("<2I", c, 8)
                        self.assertEqual(platform, 1, "%s %s: platform %d, not macOS" % (m, arch, platform))
                        found.append((v >> 16, v >> 8 & 0xFF))
                    elif cmd == LC_VERSION_MIN_MACOSX:
                        v, = struct.unpack_from("<I", c, 8)
                        found.append((v >> 16, v >> 8 & 0xFF))
                self.assertEqual(found, [MIN_OS[arch]], "%s %s" % (m, arch))

    def test_exports(self):
        for m, arch, _ in self.each_slice():
            with self.subTest(module=m, arch=arch):
                want = setup_entries(m)
                trie = tool(OBJDUMP, "--macho", "--exports-trie", "--arch=" + arch, self.path(m))
                self.assertEqual(set(re.findall(r"^0x[0-9A-Fa-f]+\s+(\S+)", trie, re.M)), want,
                                 "%s %s: export trie" % (m, arch))
                table = tool(NM, "-g", "--defined-only", "-j", "--arch=" + arch, self.path(m))
                self.assertEqual(set(table.split()), want, "%s %s: external symbols" % (m, arch))

    def test_imports(self):
        line = re.compile(r"\(undefined\) (?:weak )?external (\S+) \((.*)\)$")
        for m, arch, _ in self.each_slice():
            with self.subTest(module=m, arch=arch):
                bad = []
                for text in tool(NM, "-m", "-u", "--arch=" + arch, self.path(m)).splitlines():
                    match = line.search(text)
                    if not match:
                        bad.append("unread: " + text.strip())
                        continue
                    name, source = match.groups()
                    if name in OPTIONAL and "(undefined) weak" not in text:
                        bad.append("%s (not weak: a host without it would refuse the module)" % name)
                    elif name in self.host and source == "dynamically looked up":
                        continue
                    if name in self.system and source == "from libSystem":
                        continue
                    bad.append("%s (%s)" % (name, source))
                self.assertEqual(bad, [], "%s %s imports" % (m, arch))

    def test_linked_libraries(self):
        for m, arch, image in self.each_slice():
            with self.subTest(module=m, arch=arch):
                names = []
                for cmd, c in header(image)[2]:
                    if cmd in LC_DYLIBS:
                        at, = struct.unpack_from("<I", c, 8)
                        names.append((hex(cmd), c[at:].split(b"\0")[0].decode()))
                self.assertEqual(names, [("0xc", SYSTEM)], "%s %s" % (m, arch))

    def test_signature(self):
        for m, arch, image in self.each_slice():
            if arch == "arm64":
                with self.subTest(module=m):
                    self.assertEqual(check_signature(image), [], m)

    def test_package(self):
        dek = os.environ["TESSEL_DEK"]
        if not os.path.isfile(dek):
            self.skipTest("no package built: " + dek)
        size = os.environ["TESSEL_FLOATSIZE"]
        for arch in ("amd64", "arm64"):
            self.assertIn("(Darwin-%s-%s)" % (arch, size), os.path.basename(dek))
        with open(dek, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        with self.subTest("checksum file"), open(dek + ".sha256") as f:
            self.assertEqual(f.read().split()[0], digest, dek + ".sha256")
        with self.subTest("objects list"), open(dek + ".txt") as f:
            listed = {line.split("\t")[0] for line in f if "\t" in line}
            self.assertEqual(sorted(set(self.classes) - listed), [], "classes missing from " + dek + ".txt")
        with zipfile.ZipFile(dek) as z:
            self.assertIsNone(z.testzip(), "damaged entry")
            entries = {i.filename: i for i in z.infolist()}
        with self.subTest("entry names"):
            folded = sorted(n.lower() for n in entries)
            self.assertEqual(([n for n in entries if not n.startswith("tessel/")],
                              [n for a, n in zip(folded, folded[1:]) if a == n]), ([], []),
                             "(outside tessel/, equal ignoring case) entries")
        for m in self.modules:
            with self.subTest(module=m):
                entry = entries.get("tessel/" + m + self.ext)
                self.assertIsNotNone(entry, m + " not in the package")
                self.assertEqual((entry.file_size, entry.CRC), (len(self.images[m]), zlib.crc32(self.images[m])),
                                 m + " in the package differs from the build")


if __name__ == "__main__":
    unittest.main()
