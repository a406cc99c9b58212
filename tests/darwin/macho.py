"""A minimal reader of the Mach-O files the macOS build makes: the universal
(fat) header and its slices, a 64-bit slice's load commands, segments and
sections, its symbol table, and the dyld information (rebase, bind, lazy and
weak bind opcodes, export trie) that the loader in emulate.py applies."""
import struct

CPU_X86_64, CPU_ARM64 = 0x01000007, 0x0100000C
LC_SEGMENT_64, LC_SYMTAB, LC_LOAD_DYLIB = 0x19, 0x2, 0xC
LC_DYLD_INFO, LC_DYLD_INFO_ONLY = 0x22, 0x80000022


def uleb(data, i):
    value = shift = 0
    while True:
        b = data[i]
        i += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            return value, i


def sleb(data, i):
    value, start = uleb(data, i)
    if data[start - 1] & 0x40:
        value -= 1 << (7 * (start - i))
    return value, start


def cstr(data, i):
    end = data.index(b"\0", i)
    return data[i:end].decode(), end + 1


def slices(data):
    """{cputype: bytes} of a universal file (or of a thin one)."""
    magic = struct.unpack_from(">I", data)[0]
    if magic != 0xCAFEBABE:
        return {struct.unpack_from("<i", data, 4)[0]: data}
    n = struct.unpack_from(">I", data, 4)[0]
    out = {}
    for k in range(n):
        cpu, _, off, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * k)
        out[cpu] = data[off:off + size]
    return out


class Image:
    """A 64-bit Mach-O slice."""

    def __init__(self, data):
        self.data = data
        magic, self.cputype, _, self.filetype, ncmds, _, self.flags = struct.unpack_from("<IiiIIII", data)
        if magic != 0xFEEDFACF:
            raise ValueError("not a 64-bit Mach-O slice: %#x" % magic)
        self.segments, self.sections, self.dylibs = [], [], []
        self.dyld = None
        self.symtab = None
        off = 32
        for _ in range(ncmds):
            cmd, size = struct.unpack_from("<II", data, off)
            if cmd == LC_SEGMENT_64:
                name, vmaddr, vmsize, fileoff, filesize, _, prot, nsects, _ = struct.unpack_from(
                    "<16sQQQQiiII", data, off + 8)
                seg = dict(name=name.rstrip(b"\0").decode(), vmaddr=vmaddr, vmsize=vmsize, fileoff=fileoff,
                           filesize=filesize, prot=prot)
                self.segments.append(seg)
                for s in range(nsects):
                    sect, segn, addr, ssize, soff = struct.unpack_from("<16s16sQQI", data, off + 72 + 80 * s)
                    flags, r1, r2 = struct.unpack_from("<III", data, off + 72 + 80 * s + 64)
                    self.sections.append(dict(name=sect.rstrip(b"\0").decode(), seg=segn.rstrip(b"\0").decode(),
                                              addr=addr, size=ssize, offset=soff, flags=flags,
                                              reserved1=r1, reserved2=r2))
            elif cmd in (LC_DYLD_INFO, LC_DYLD_INFO_ONLY):
                v = struct.unpack_from("<10I", data, off + 8)
                self.dyld = dict(rebase=v[0:2], bind=v[2:4], weak=v[4:6], lazy=v[6:8], export=v[8:10])
            elif cmd == LC_SYMTAB:
                self.symtab = struct.unpack_from("<4I", data, off + 8)
            elif cmd == LC_LOAD_DYLIB:
                self.dylibs.append(cstr(data, off + struct.unpack_from("<I", data, off + 8)[0])[0])
            off += size
        if self.dyld is None:
            raise ValueError("no LC_DYLD_INFO(_ONLY): not the classic dyld information ld64 writes")

    def section(self, name):
        return next((s for s in self.sections if s["name"] == name), None)

    def _blob(self, key):
        off, size = self.dyld[key]
        return self.data[off:off + size]

    def symbols(self):
        """[(name, n_type, n_sect, n_value)] of the symbol table."""
        if not self.symtab:
            return []
        symoff, nsyms, stroff, _ = self.symtab
        out = []
        for k in range(nsyms):
            strx, ntype, nsect, _, value = struct.unpack_from("<IBBHQ", self.data, symoff + 16 * k)
            out.append((cstr(self.data, stroff + strx)[0], ntype, nsect, value))
        return out

    def rebases(self):
        """Image-relative addresses of the pointers to slide."""
        data, i, out = self._blob("rebase"), 0, []
        seg = off = 0
        while i < len(data):
            op, imm = data[i] & 0xF0, data[i] & 0x0F
            i += 1
            if op == 0x00:
                break
            elif op == 0x10:
                if imm != 1:
                    raise ValueError("rebase type %d" % imm)
            elif op == 0x20:
                seg = imm
                off, i = uleb(data, i)
            elif op == 0x30:
                v, i = uleb(data, i)
                off += v
            elif op == 0x40:
                off += imm * 8
            elif op in (0x50, 0x60, 0x70, 0x80):
                count, skip = imm, 0
                if op != 0x50:
                    count, i = uleb(data, i) if op != 0x70 else (1, i)
                if op in (0x70, 0x80):
                    skip, i = uleb(data, i)
                for _ in range(count):
                    out.append(self.segments[seg]["vmaddr"] + off)
                    off += 8 + skip
            else:
                raise ValueError("rebase opcode %#x" % op)
        return out

    def binds(self, key="bind", start=0):
        """Dicts (addr, name, ordinal, addend, weak_import, start) for the
        bind opcodes of `key` ("bind", "lazy", "weak"); `start` is where the
        entry's opcodes begin (what a lazy stub hands dyld_stub_binder)."""
        data, i, out = self._blob(key), start, []
        seg = off = addend = flags = 0
        ordinal, name, entry = 0, None, start
        while i < len(data):
            op, imm = data[i] & 0xF0, data[i] & 0x0F
            i += 1
            if op == 0x00:
                if key != "lazy":
                    break
                entry = i
            elif op == 0x10:
                ordinal = imm
            elif op == 0x20:
                ordinal, i = uleb(data, i)
            elif op == 0x30:
                ordinal = imm - 16 if imm else 0     # 0 self, -1 main, -2 flat lookup
            elif op == 0x40:
                name, i = cstr(data, i)
                flags = imm
            elif op == 0x50:
                if imm != 1:
                    raise ValueError("bind type %d" % imm)
            elif op == 0x60:
                addend, i = sleb(data, i)
            elif op == 0x70:
                seg = imm
                off, i = uleb(data, i)
            elif op == 0x80:
                v, i = uleb(data, i)
                off = (off + v) & (2 ** 64 - 1)
            elif op in (0x90, 0xA0, 0xB0, 0xC0):
                count, skip = 1, 0
                if op == 0xC0:
                    count, i = uleb(data, i)
                    skip, i = uleb(data, i)
                for _ in range(count):
                    out.append(dict(addr=self.segments[seg]["vmaddr"] + off, name=name, ordinal=ordinal,
                                    addend=addend, weak_import=bool(flags & 1), start=entry))
                    off += 8 + skip
                if op == 0xA0:
                    v, i = uleb(data, i)
                    off += v
                elif op == 0xB0:
                    off += imm * 8
            else:
                raise ValueError("bind opcode %#x" % op)
        return out

    def exports(self):
        """{name: image-relative address} from the export trie."""
        data, out = self._blob("export"), {}

        def walk(node, prefix):
            size, i = uleb(data, node)
            if size:
                flags, j = uleb(data, i)
                addr, _ = uleb(data, j)
                if flags & 0x3 == 0:
                    out[prefix] = addr
            i += size
            count = data[i]
            i += 1
            for _ in range(count):
                edge, i = cstr(data, i)
                child, i = uleb(data, i)
                walk(child, prefix + edge)
        if data:
            walk(0, "")
        return out
