"""Runs the arm64 slice of a macOS module in emulation (unicorn).

The loader maps the slice, slides it, binds its imports the way dyld does
(non-lazy binds at load; lazy ones through the module's own stubs and
dyld_stub_binder, on first call) and calls the exported setup entries. The
stand-in answers the host's API with Python code at trap addresses: classes,
objects, inlets and outlets are its own records, what the module sends or
posts is recorded. It follows Apple's arm64 convention, where a variadic
function's unnamed arguments are all on the stack in 8-byte slots."""
import ctypes
import ctypes.util
import os
import struct
import sys

try:
    import unicorn as uc
except ImportError:
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        import unicorn as uc
    except ImportError:
        uc = None
if uc is not None:
    from unicorn import arm64_const as A

import macho

FLOATSIZE = int(os.environ.get("TESSEL_FLOATSIZE", "32"))
FL, FB = ("<f", 4) if FLOATSIZE == 32 else ("<d", 8)
A_NULL, A_FLOAT, A_SYMBOL, A_POINTER, A_SEMI, A_COMMA, A_DEFFLOAT, A_DEFSYM, A_GIMME, A_CANT = 0, 1, 2, 3, 4, 5, 6, 7, 10, 11
BASE, HEAP, STACK, TRAPS, PAGE = 0x100000000, 0x200000000, 0x300000000, 0x400000000, 0x4000
HEAP_SIZE, STACK_SIZE = 32 << 20, 1 << 20
RET, BR_X16 = 0xD65F03C0, 0xD61F0200
STOP = TRAPS            # the return address of every call from the stand-in
DATA_NAMES = ("s_signal s_float s_bang s_list s_symbol s_anything s_pointer s_ s_x s_y pd_objectmaker "
              "pd_maininstance __stdoutp __stack_chk_guard").split()
SYMBOL_OF = dict(s_signal="signal", s_float="float", s_bang="bang", s_list="list", s_symbol="symbol",
                 s_anything="anything", s_pointer="pointer", s_="", s_x="x", s_y="y")
ABSENT = {"signal_setmultiout", "get_sys_sleepgrain"}   # weak imports a Pd 0.53 host lacks
SR, TICK = 44100.0, 64


class Fault(Exception):
    """The module did what no host would survive (or the loader refuses it)."""


# The stand-in's float functions are this system's C library's: the emulated
# run then sees the module's code, not two libraries' last-bit rounding
# (glibc's coshf(1) is an ulp from the nearest float).
LIBM = ctypes.CDLL(ctypes.util.find_library("m"))
MATH = {}
for _name, _n in dict(sinf=1, cosf=1, tanhf=1, sinhf=1, coshf=1, asinf=1, acosf=1, hypotf=2, atan2f=2).items():
    MATH[_name] = getattr(LIBM, _name)
    MATH[_name].restype, MATH[_name].argtypes = ctypes.c_float, [ctypes.c_float] * _n


def cformat(fmt, arg):
    """C printf formatting of fmt; arg(kind) hands the next argument."""
    out, i = [], 0
    while i < len(fmt):
        c = fmt[i]
        if c != "%":
            out.append(c)
            i += 1
            continue
        j = i + 1
        while fmt[j] in "-+ #0123456789.*hlzjtqL":
            j += 1
        spec, conv = fmt[i + 1:j].replace("*", "%d"), fmt[j]
        if "%d" in spec:
            spec = spec.replace("%d", str(arg("int")))
        for mod in ("ll", "l", "hh", "h", "z", "j", "t", "q", "L"):
            spec = spec.replace(mod, "")
        if conv == "%":
            out.append("%")
        elif conv in "di":
            out.append(("%" + spec + "d") % arg("long" if "l" in fmt[i:j] or "z" in fmt[i:j] else "int"))
        elif conv in "uxXo":
            out.append(("%" + spec + conv.replace("u", "d")) % arg("ulong" if "l" in fmt[i:j] or "z" in fmt[i:j] else "uint"))
        elif conv in "feEgG":
            out.append(("%" + spec + conv) % arg("double"))
        elif conv == "c":
            out.append(("%" + spec + "c") % chr(arg("int") & 0xFF))
        elif conv == "s":
            out.append(("%" + spec + "s") % arg("str"))
        elif conv == "p":
            out.append("0x%x" % arg("ulong"))
        else:
            raise Fault("printf conversion %%%s in %r" % (conv, fmt))
        i = j + 1
    return "".join(out)


class Machine:
    """One module file's arm64 slice, loaded with the stand-in."""

    def __init__(self, path, limit=20_000_000):
        if uc is None:
            raise RuntimeError("python3-unicorn is not installed")
        self.image = macho.Image(macho.slices(open(path, "rb").read())[macho.CPU_ARM64])
        self.limit = limit
        self.mu = mu = uc.Uc(uc.UC_ARCH_ARM64, uc.UC_MODE_ARM)
        mu.reg_write(A.UC_ARM64_REG_CPACR_EL1, 3 << 20)
        # the host runs the patch with subnormal numbers flushed (as the x86 host does)
        mu.reg_write(A.UC_ARM64_REG_FPCR, 1 << 24)
        top = max(s["vmaddr"] + s["vmsize"] for s in self.image.segments)
        mu.mem_map(BASE, -(-top // PAGE) * PAGE)
        for s in self.image.segments:
            mu.mem_write(BASE + s["vmaddr"], self.image.data[s["fileoff"]:s["fileoff"] + s["filesize"]])
        mu.mem_map(HEAP, HEAP_SIZE)
        mu.mem_map(STACK, STACK_SIZE)
        mu.mem_map(TRAPS, PAGE)
        self.brk = HEAP
        self.allocs = {}          # getbytes blocks: address -> size
        self.traps, self.trap_at = {}, {}
        self.symbols, self.symbol_name = {}, {}
        self.classes, self.creators, self.objects = {}, {}, {}
        self.log = []             # ("post"|"verbose N"|"error", text), in order
        self.sent = []            # (outlet index, selector, [atoms]) in order
        self.stdout = []
        self.chain, self.clocks, self.now = [], {}, 0.0
        self.trap("__stop")
        self.data = {}
        for name in DATA_NAMES:
            self.data[name] = self.symbol(SYMBOL_OF[name]) if name in SYMBOL_OF else self.alloc(512)
        self.write_u64(self.data["__stack_chk_guard"], 0x2F8A_55AA_1234_C0DE)
        self.write_u64(self.data["__stdoutp"], self.alloc(64))
        mu.hook_add(uc.UC_HOOK_CODE, self._on_trap, begin=TRAPS, end=TRAPS + PAGE - 1)
        self._link()

    # --- memory ---------------------------------------------------------
    def alloc(self, n):
        addr = self.brk
        self.brk += max(16, -(-n // 16) * 16)
        if self.brk > HEAP + HEAP_SIZE:
            raise Fault("stand-in heap exhausted")
        self.mu.mem_write(addr, bytes(n))
        return addr

    def read(self, addr, n):
        return bytes(self.mu.mem_read(addr, n))

    def u64(self, addr):
        return struct.unpack("<Q", self.read(addr, 8))[0]

    def write_u64(self, addr, v):
        self.mu.mem_write(addr, struct.pack("<Q", v & (2 ** 64 - 1)))

    def cstr(self, addr, limit=4096):
        out = b""
        while b"\0" not in out and len(out) < limit:
            out += self.read(addr + len(out), 64)
        return out.split(b"\0")[0].decode("utf-8", "replace")

    def floats(self, addr, n):
        return list(struct.unpack("<%d%s" % (n, FL[1]), self.read(addr, n * FB)))

    def symbol(self, name):
        if name not in self.symbols:
            text = name.encode() + b"\0"
            s = self.alloc(24 + len(text))
            self.mu.mem_write(s + 24, text)
            self.write_u64(s, s + 24)
            self.symbols[name], self.symbol_name[s] = s, name
        return self.symbols[name]

    def atoms(self, argc, argv):
        out = []
        for k in range(argc):
            kind = struct.unpack("<i", self.read(argv + 16 * k, 4))[0]
            w = self.read(argv + 16 * k + 8, 8)
            out.append(struct.unpack(FL, w[:FB])[0] if kind == A_FLOAT else
                       self.symbol_name.get(struct.unpack("<Q", w)[0], "?") if kind == A_SYMBOL else
                       {A_SEMI: ";", A_COMMA: ","}.get(kind, "(atom %d)" % kind))
        return out

    def atom_vec(self, values):
        argv = self.alloc(16 * max(1, len(values)))
        for k, v in enumerate(values):
            if isinstance(v, str) and v in ";,":
                self.mu.mem_write(argv + 16 * k, struct.pack("<i", A_SEMI if v == ";" else A_COMMA))
            elif isinstance(v, str):
                self.mu.mem_write(argv + 16 * k, struct.pack("<i4xQ", A_SYMBOL, self.symbol(v)))
            else:
                self.mu.mem_write(argv + 16 * k, struct.pack("<i4x", A_FLOAT) + struct.pack(FL, v).ljust(8, b"\0"))
        return argv

    # --- linking --------------------------------------------------------
    def trap(self, name):
        if name not in self.traps:
            addr = TRAPS + 4 * len(self.traps)
            self.mu.mem_write(addr, struct.pack("<I", BR_X16 if name == "dyld_stub_binder" else RET))
            self.traps[name], self.trap_at[addr] = addr, name
        return self.traps[name]

    def resolve(self, bind):
        name = bind["name"][1:] if bind["name"].startswith("_") else bind["name"]
        if name in ABSENT:
            if not bind["weak_import"]:
                raise Fault("%s is absent from a Pd 0.53 host but not a weak import" % name)
            return 0
        if name in self.data:
            return self.data[name] + bind["addend"]
        if name == "dyld_stub_binder" or hasattr(self, "h_" + name):
            return self.trap(name) + bind["addend"]
        raise Fault("import the stand-in does not know: " + bind["name"])

    def _link(self):
        for addr in self.image.rebases():
            self.write_u64(BASE + addr, self.u64(BASE + addr) + BASE)
        for b in self.image.binds("bind") + self.image.binds("weak"):
            self.write_u64(BASE + b["addr"], self.resolve(b))
        self.exports = {n[1:]: BASE + a for n, a in self.image.exports().items()}

    # --- calls ------------------------------------------------------------
    def reg(self, name):
        return getattr(A, "UC_ARM64_REG_" + name)

    def x(self, k):
        return self.mu.reg_read(self.reg("X%d" % k))

    def fl(self, k):
        q = self.mu.reg_read(self.reg("Q%d" % k))
        return struct.unpack(FL, (q & (2 ** (8 * FB) - 1)).to_bytes(FB, "little"))[0]

    def dbl(self, k):
        return struct.unpack("<d", (self.mu.reg_read(self.reg("Q%d" % k)) & (2 ** 64 - 1)).to_bytes(8, "little"))[0]

    def set_fl(self, k, v, fmt=None):
        self.mu.reg_write(self.reg("Q%d" % k), int.from_bytes(struct.pack(fmt or FL, v), "little"))

    def call(self, fn, ints=(), floats=(), stack=()):
        """Calls fn with ints in x0.., t_float arguments in s0.. (d0.. with
        64-bit floats) and 8-byte stack slots; returns x0."""
        mu = self.mu
        sp = STACK + STACK_SIZE - 4096 - 16 * len(stack)
        for k, v in enumerate(stack):
            self.write_u64(sp + 8 * k, v)
        for k, v in enumerate(ints):
            mu.reg_write(self.reg("X%d" % k), v & (2 ** 64 - 1))
        for k, v in enumerate(floats):
            self.set_fl(k, v)
        mu.reg_write(A.UC_ARM64_REG_SP, sp)
        mu.reg_write(A.UC_ARM64_REG_LR, STOP)
        try:
            mu.emu_start(fn, STOP, count=self.limit)
        except uc.UcError as e:
            raise Fault("%s at pc=%#x (image+%#x)" % (e, mu.reg_read(A.UC_ARM64_REG_PC),
                                                     mu.reg_read(A.UC_ARM64_REG_PC) - BASE))
        if mu.reg_read(A.UC_ARM64_REG_PC) != STOP:
            raise Fault("no return within %d instructions (pc image+%#x)" % (
                self.limit, mu.reg_read(A.UC_ARM64_REG_PC) - BASE))
        if mu.reg_read(A.UC_ARM64_REG_SP) != sp:
            raise Fault("stack pointer not restored")
        return self.x(0)

    def _on_trap(self, mu, addr, size, _):
        name = self.trap_at.get(addr)
        if name is None or name == "__stop":
            return
        self.cur = name
        getattr(self, "h_" + name)()

    def varargs(self, first=0):
        """Reader of the unnamed arguments of a variadic call (on the stack)."""
        sp, k = self.mu.reg_read(A.UC_ARM64_REG_SP), [first]

        def arg(kind):
            v = self.u64(sp + 8 * k[0])
            k[0] += 1
            if kind == "double":
                return struct.unpack("<d", struct.pack("<Q", v))[0]
            if kind == "str":
                return self.cstr(v)
            if kind == "int":
                return struct.unpack("<i", struct.pack("<I", v & 0xFFFFFFFF))[0]
            if kind == "uint":
                return v & 0xFFFFFFFF
            return v if kind == "ulong" else struct.unpack("<q", struct.pack("<Q", v))[0]
        return arg

    def ret(self, v=0):
        self.mu.reg_write(A.UC_ARM64_REG_X0, v & (2 ** 64 - 1))

    def ret_f(self, v, fmt=None):
        self.set_fl(0, v, fmt)

    def types(self, first):
        """A 0-terminated atom type list: first named, the rest variadic."""
        out, arg = [], self.varargs()
        t = first & 0xFFFFFFFF
        while t and len(out) < 10:
            out.append(t)
            t = arg("uint")
        return out

    # --- the stand-in: linking, memory, C library ---------------------------
    def h_dyld_stub_binder(self):
        sp = self.mu.reg_read(A.UC_ARM64_REG_SP)
        bind = self.image.binds("lazy", start=self.u64(sp))[0]
        target = self.resolve(bind)
        self.write_u64(BASE + bind["addr"], target)
        self.mu.reg_write(A.UC_ARM64_REG_SP, sp + 16)
        self.mu.reg_write(A.UC_ARM64_REG_X16, target)

    def h_getbytes(self):
        n = self.x(0)
        self.ret(self.alloc(n))
        self.allocs[self.x(0)] = n

    def h_freebytes(self):
        p, n = self.x(0), self.x(1)
        if self.allocs.pop(p, None) != n:
            raise Fault("freebytes(%#x, %d) of no block of that size" % (p, n))

    def h_memcpy(self):
        self.mu.mem_write(self.x(0), self.read(self.x(1), self.x(2)))
    h_memmove = h_memcpy

    def h_bzero(self):
        self.mu.mem_write(self.x(0), bytes(self.x(1)))

    def h_strlen(self):
        self.ret(len(self.cstr(self.x(0), 1 << 20).encode()))

    def h_strnlen(self):
        self.ret(min(self.x(1), len(self.cstr(self.x(0), self.x(1) + 64).encode())))

    def h___stack_chk_fail(self):
        raise Fault("stack protector tripped")

    def _m(self, name, n=1):
        self.ret_f(MATH[name](*[struct.unpack("<f", struct.pack("<I", self.mu.reg_read(self.reg("S%d" % k))))[0]
                                for k in range(n)]), "<f")

    def h_sinf(self): self._m("sinf")
    def h_cosf(self): self._m("cosf")
    def h_tanhf(self): self._m("tanhf")
    def h_sinhf(self): self._m("sinhf")
    def h_coshf(self): self._m("coshf")
    def h_asinf(self): self._m("asinf")
    def h_acosf(self): self._m("acosf")
    def h_hypotf(self): self._m("hypotf", 2)
    def h_atan2f(self): self._m("atan2f", 2)

    def h_printf(self):
        self.stdout.append(cformat(self.cstr(self.x(0)), self.varargs()))

    def h_fflush(self):
        self.ret(0)

    def h_snprintf(self):
        text = cformat(self.cstr(self.x(2)), self.varargs()).encode()
        if self.x(1):
            self.mu.mem_write(self.x(0), text[:self.x(1) - 1] + b"\0")
        self.ret(len(text))

    # --- the stand-in: the host's API ---------------------------------------
    def h_gensym(self):
        self.ret(self.symbol(self.cstr(self.x(0))))

    def h_post(self):
        self.log.append(("post", cformat(self.cstr(self.x(0)), self.varargs())))

    def h_verbose(self):
        self.log.append(("verbose %d" % self.x(0), cformat(self.cstr(self.x(1)), self.varargs())))

    def h_pd_error(self):
        self.log.append(("error", cformat(self.cstr(self.x(1)), self.varargs())))

    def h_class_new(self):
        c = self.alloc(64)
        self.classes[c] = dict(name=self.symbol_name[self.x(0)], new=self.x(1), free=self.x(2), size=self.x(3),
                               flags=self.x(4) & 0xFFFFFFFF, args=self.types(self.x(5)), methods={},
                               signalin=None, help=None)
        if self.x(1):
            self.creators[self.classes[c]["name"]] = (self.x(1), self.classes[c]["args"])
        self.ret(c)

    def h_class_addcreator(self):
        self.creators[self.symbol_name[self.x(1)]] = (self.x(0), self.types(self.x(2)))

    def h_class_addmethod(self):
        c, sel = self.classes[self.x(0)], self.symbol_name[self.x(2)]
        c["methods"][sel] = (self.x(1), self.types(self.x(3)))

    def _add(sel, types):
        def h(self):
            self.classes[self.x(0)]["methods"][sel] = (self.x(1), types)
        return h
    h_class_addbang = _add("bang", [])
    h_class_doaddfloat = _add("float", [A_FLOAT])
    h_class_addsymbol = _add("symbol", [A_SYMBOL])
    h_class_addpointer = _add("pointer", [A_POINTER])
    h_class_addlist = _add("list", [A_GIMME])
    h_class_addanything = _add("anything", [A_GIMME])

    def h_class_domainsignalin(self):
        self.classes[self.x(0)]["signalin"] = self.x(1)

    def h_class_sethelpsymbol(self):
        self.classes[self.x(0)]["help"] = self.symbol_name[self.x(1)]

    def h_pd_new(self):
        c = self.classes[self.x(0)]
        obj = self.alloc(c["size"])
        self.write_u64(obj, self.x(0))
        self.objects[obj] = dict(cls=c, outlets=[], inlets=[])
        self.ret(obj)

    def h_outlet_new(self):
        o = self.alloc(32)     # t_outlet: owner, next, connections, symbol
        outs = self.objects[self.x(0)]["outlets"]
        self.mu.mem_write(o, struct.pack("<QQQQ", self.x(0), 0, 0, self.x(1)))
        self.write_u64(outs[-1]["addr"] + 8 if outs else self.x(0) + 24, o)   # te_outlet of t_object
        outs.append(dict(addr=o, kind=self.symbol_name.get(self.x(1)), sink=self.alloc(64)))
        self.outlet_of = getattr(self, "outlet_of", {})
        self.outlet_of[o] = (self.x(0), len(outs) - 1)
        self.ret(o)

    def h_inlet_new(self):
        self.objects[self.x(0)]["inlets"].append(dict(kind=self.symbol_name.get(self.x(2)),
                                                      sel=self.symbol_name.get(self.x(3))))
        self.ret(self.alloc(32))

    def h_floatinlet_new(self):
        self.objects[self.x(0)]["inlets"].append(dict(kind="float", ptr=self.x(1)))
        self.ret(self.alloc(32))

    def _send(self, sel, atoms):
        obj, k = self.outlet_of[self.x(0)]
        self.sent.append((k, sel, atoms))

    def h_outlet_float(self): self._send("float", [self.fl(0)])
    def h_outlet_bang(self): self._send("bang", [])
    def h_outlet_list(self): self._send("list", self.atoms(self.x(2), self.x(3)))
    def h_outlet_anything(self): self._send(self.symbol_name[self.x(1)], self.atoms(self.x(2), self.x(3)))

    def h_obj_starttraverseoutlet(self):
        o = self.objects[self.x(0)]["outlets"][self.x(2)]
        self.write_u64(self.x(1), o["addr"])
        self.ret(o["sink"])                    # each outlet has one connection, to a recorder

    def h_obj_nexttraverseoutlet(self):
        self.write_u64(self.x(1), self.x(0))   # the recorder as the object it reaches
        self.write_u64(self.x(2), self.x(0) + 32)
        self.mu.mem_write(self.x(3), struct.pack("<i", 0))
        self.ret(0)

    def h_zgetfn(self):
        sel = self.symbol_name.get(self.x(1))
        if self.x(0) == self.data["pd_objectmaker"]:
            self.ret(self.creators.get(sel, (0,))[0])
        else:
            self.ret(self.classes[self.u64(self.x(0))]["methods"].get(sel, (0,))[0])

    def h_dsp_add(self):
        n, arg = self.x(1), self.varargs()
        w = self.alloc(8 * (n + 1))
        self.write_u64(w, self.x(0))
        for k in range(n):
            self.write_u64(w + 8 + 8 * k, arg("ulong"))
        self.chain.append((w, n))

    def h_dsp_add_zero(self):
        w = self.alloc(24)
        self.write_u64(w, self.trap("zero_perform"))
        self.write_u64(w + 8, self.x(0))
        self.write_u64(w + 16, self.x(1))
        self.chain.append((w, 2))

    def h_zero_perform(self):
        w = self.x(0)
        self.mu.mem_write(self.u64(w + 8), bytes(FB * self.u64(w + 16)))
        self.ret(w + 24)
    h_zero_perf8 = h_zero_perform

    def h_nullfn(self):
        pass

    def h_clock_new(self):
        c = self.alloc(16)
        self.clocks[c] = [self.x(0), self.x(1), None]
        self.ret(c)

    def h_clock_delay(self):
        self.clocks[self.x(0)][2] = self.now + max(0.0, self.dbl(0))

    def h_clock_unset(self):
        self.clocks[self.x(0)][2] = None

    def h_clock_free(self):
        self.clocks.pop(self.x(0))

    def h_clock_getlogicaltime(self):
        self.ret_f(self.now, "<d")

    def h_atom_getfloat(self):
        a = self.atoms(1, self.x(0))[0]
        self.ret_f(a if isinstance(a, float) else 0.0)

    def bind(self, name):
        """Gives the symbol `name` a receiver (its s_thing): what the module
        sends there is recorded as sent from outlet "r"."""
        r = self.alloc(32)
        self.receivers = getattr(self, "receivers", {})
        self.receivers[r] = name
        self.write_u64(self.symbol(name) + 8, r)

    def _to(self, sel, atoms):
        if self.x(0) not in getattr(self, "receivers", {}):
            raise Fault("message %s to %#x, no receiver" % (sel, self.x(0)))
        self.sent.append(("r", sel, atoms))

    def h_pd_bang(self): self._to("bang", [])
    def h_pd_float(self): self._to("float", [self.fl(0)])
    def h_pd_symbol(self): self._to("symbol", [self.symbol_name[self.x(1)]])
    def h_pd_pointer(self): self._to("pointer", ["(pointer)"])
    def h_pd_list(self): self._to("list", self.atoms(self.x(2), self.x(3)))
    def h_pd_typedmess(self): self._to(self.symbol_name[self.x(1)], self.atoms(self.x(2), self.x(3)))

    def h_pd_free(self):
        raise Fault("pd_free called")
    h_pd_newest = h_pd_free

    def h_binbuf_new(self):
        b = self.alloc(16)
        self.binbufs = getattr(self, "binbufs", {})
        self.binbufs[b] = 0
        self.ret(b)

    def h_binbuf_text(self):
        words = []
        for w in self.read(self.x(1), self.x(2)).decode().replace(";", " ; ").replace(",", " , ").split():
            try:
                words.append(float(w) if w.lower().lstrip("+-") not in ("inf", "nan", "infinity") else w)
            except ValueError:
                words.append(w)
        self.binbufs[self.x(0)] = (len(words), self.atom_vec(words))

    def h_binbuf_getnatom(self): self.ret(self.binbufs[self.x(0)][0])
    def h_binbuf_getvec(self): self.ret(self.binbufs[self.x(0)][1])

    def h_binbuf_free(self):
        self.binbufs.pop(self.x(0))

    def h_atom_string(self):
        a = self.atoms(1, self.x(0))[0]
        text = ("%g" % a if isinstance(a, float) else a).encode()[:self.x(2) - 1]
        self.mu.mem_write(self.x(1), text + b"\0")

    # --- driving the module ---------------------------------------------
    def setup(self, entry):
        if entry not in self.exports:
            raise Fault("no exported " + entry)
        self.call(self.exports[entry])

    def new(self, name, args=()):
        fn, types = self.creators[name]
        if types and types[0] == A_GIMME:
            obj = self.call(fn, [self.symbol(name), len(args), self.atom_vec(list(args))])
        else:
            ints, floats = [], []
            for k, t in enumerate(types):
                v = args[k] if k < len(args) else None
                if t in (A_FLOAT, A_DEFFLOAT):
                    floats.append(v if isinstance(v, float) else 0.0)
                else:
                    ints.append(self.symbol(v if isinstance(v, str) else ""))
            obj = self.call(fn, ints, floats)
        if obj not in self.objects:
            raise Fault("creator of %s returned %#x, no object of pd_new" % (name, obj))
        return obj

    def method(self, obj, sel):
        return self.objects[obj]["cls"]["methods"].get(sel)

    def invoke(self, obj, sel, fn, types, atoms):
        if types and types[0] == A_GIMME:
            return self.call(fn, [obj, self.symbol(sel), len(atoms), self.atom_vec(atoms)])
        ints, floats = [obj], []
        for k, t in enumerate(types):
            a = atoms[k] if k < len(atoms) else None
            if t in (A_FLOAT, A_DEFFLOAT):
                floats.append(a if isinstance(a, float) else 0.0)
            elif t in (A_SYMBOL, A_DEFSYM):
                ints.append(self.symbol(a if isinstance(a, str) else ""))
        return self.call(fn, ints, floats)

    def message(self, obj, sel, atoms=()):
        """Delivers a message to inlet 0 as the host's dispatch does."""
        atoms = list(atoms)
        m = self.method(obj, sel)
        if m:
            return self.invoke(obj, sel, m[0], m[1], atoms)
        cls = self.objects[obj]["cls"]
        if sel == "float" and cls["signalin"] is not None:
            self.mu.mem_write(obj + cls["signalin"], struct.pack(FL, atoms[0]))
        elif sel in ("bang", "float", "symbol") and self.method(obj, "list"):
            self.message(obj, "list", atoms)
        elif sel == "list" and not self.method(obj, "anything"):
            # the host hands the atoms after the first to the other inlets, last first
            if len(atoms) == 0:
                return self.message(obj, "bang")
            for k in range(min(len(atoms), len(self.objects[obj]["inlets"]) + 1) - 1, 0, -1):
                self.send(obj, k, "float" if isinstance(atoms[k], float) else "symbol", atoms[k:k + 1])
            self.message(obj, "float" if isinstance(atoms[0], float) else "symbol", atoms[:1])
        elif self.method(obj, "anything"):
            self.invoke(obj, sel, *self.method(obj, "anything"), atoms)
        else:
            self.log.append(("error", "%s: no method for '%s'" % (cls["name"], sel)))

    def send(self, obj, inlet, sel, atoms):
        """A message to inlet `inlet` (0: the object itself); another inlet
        passes what its kind takes on as its selector, as the host's does."""
        if not inlet:
            return self.message(obj, sel, atoms)
        i = self.objects[obj]["inlets"][inlet - 1]
        if "ptr" in i and sel == "float":
            self.mu.mem_write(i["ptr"], struct.pack(FL, atoms[0]))
        elif "ptr" not in i and (i["kind"] == sel or i["kind"] == "list" and sel in ("float", "bang", "list")):
            self.message(obj, i["sel"], atoms)
        else:
            self.log.append(("error", "inlet: expected '%s' but got '%s'" % (i["kind"], sel)))

    def signal(self, n, values=None):
        vec = self.alloc(FB * n)
        if values:
            self.mu.mem_write(vec, struct.pack("<%d%s" % (n, FL[1]), *values))
        s = self.alloc(64)
        self.mu.mem_write(s, struct.pack("<i4xQ", n, vec) + struct.pack("<f", SR))
        self.mu.mem_write(s + 56, struct.pack("<i", n))      # s_vecsize
        return s, vec

    def signal_inlets(self, obj):
        """A first inlet is a signal one when the class has a float for it
        or a "signal" method, as the host tells it."""
        o = self.objects[obj]
        main = o["cls"]["signalin"] is not None or "signal" in o["cls"]["methods"]
        return main + sum(i["kind"] == "signal" for i in o["inlets"])

    def dsp(self, obj, n, inputs):
        """Calls "dsp" with signals for every signal inlet (the first with
        `inputs`, the rest zeros) and outlet; returns the output vectors."""
        o = self.objects[obj]
        nin = self.signal_inlets(obj)
        nout = sum(x["kind"] == "signal" for x in o["outlets"])
        sigs = [self.signal(n, inputs if k == 0 else None) for k in range(nin)] + \
               [self.signal(n) for _ in range(nout)]
        self.inputs = [vec for _, vec in sigs[:nin]]
        sp = self.alloc(8 * len(sigs) + 8)
        for k, (s, _) in enumerate(sigs):
            self.write_u64(sp + 8 * k, s)
        self.chain = []
        fn, _ = self.method(obj, "dsp")
        self.call(fn, [obj, sp])
        return [vec for _, vec in sigs[nin:]]

    def tick(self):
        """One block: the DSP chain, then the clocks due before the next."""
        for w, n in self.chain:
            fn = self.u64(w)
            got = self.call(fn, [w])
            if got != w + 8 * (n + 1):
                raise Fault("perform routine image+%#x returned w+%d, not w+%d" % (
                    fn - BASE, (got - w) // 8, n + 1))
        self.advance(1000.0 * TICK / SR)

    def advance(self, ms):
        end = self.now + ms
        while True:
            due = [(c[2], k) for k, c in self.clocks.items() if c[2] is not None and c[2] < end]
            if not due:
                break
            when, k = min(due)
            self.now, self.clocks[k][2] = when, None
            self.call(self.clocks[k][1], [self.clocks[k][0]])
        self.now = end
