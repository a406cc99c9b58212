"""Runs the arm64 slice of a macOS module in emulation (unicorn).

The loader maps and slides the slice and binds its imports as dyld does:
non-lazy binds at load, lazy ones on first call through the module's own
stubs and dyld_stub_binder. A stand-in answers the host's API and the C
library with Python code at trap addresses: classes, objects, inlets and
outlets are its own records, and what the module sends or posts is
recorded. Calls follow Apple's arm64 convention: the unnamed arguments of a
variadic function all go on the stack, in 8-byte slots."""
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
FL, FB = ("<f", 4) if FLOATSIZE == 32 else ("<d", 8)    # t_float and t_sample
A_FLOAT, A_SYMBOL, A_SEMI, A_COMMA, A_DEFFLOAT, A_DEFSYM, A_GIMME = 1, 2, 4, 5, 6, 7, 10
BASE, HEAP, STACK, TRAPS, PAGE = 0x100000000, 0x200000000, 0x300000000, 0x400000000, 0x4000
HEAP_SIZE, STACK_SIZE, STOP = 32 << 20, 1 << 20, 0x400000000   # STOP: where every call returns
SYMBOLS = dict(s_signal="signal", s_float="float", s_bang="bang", s_list="list", s_symbol="symbol",
               s_anything="anything", s_pointer="pointer", s_="", s_x="x", s_y="y")
DATA = "pd_objectmaker pd_maininstance __stdoutp __stack_chk_guard".split()
ABSENT = {"signal_setmultiout", "get_sys_sleepgrain"}   # weak imports a Pd 0.53 host lacks
SR, TICK = 44100.0, 64
# The stand-in's float functions are this system's C library's: the emulated
# run then sees the module's code, not two libraries' last-bit rounding
# (glibc's coshf(1) is an ulp from the nearest float).
LIBM = ctypes.CDLL(ctypes.util.find_library("m"))
MATH = {}
for _base in "sin cos tanh sinh cosh asin acos hypot atan2".split():
    for _name, _t in ((_base + "f", ctypes.c_float), (_base, ctypes.c_double)):
        MATH[_name] = getattr(LIBM, _name)
        MATH[_name].restype, MATH[_name].argtypes = _t, [_t] * (2 if _base in ("hypot", "atan2") else 1)


class Fault(Exception):
    """What no host would survive, or an image the loader refuses."""


def cformat(fmt, arg):
    """printf's formatting of fmt; arg(kind) gives the next argument."""
    out, i = [], 0
    while i < len(fmt):
        if fmt[i] != "%":
            out.append(fmt[i])
            i += 1
            continue
        j = i + 1
        while fmt[j] in "-+ #0123456789.*hlzjtqL":
            j += 1
        form, conv, wide = fmt[i + 1:j], fmt[j], any(m in fmt[i:j] for m in "lzjtq")
        form = "".join(ch for ch in form if ch not in "hlzjtqL")
        form = "%" + (form.replace("*", str(arg("int"))) if "*" in form else form)
        if conv == "%":
            out.append("%")
        elif conv in "dic":
            v = arg("long" if wide else "int")
            out.append((form + "c") % chr(v & 255) if conv == "c" else (form + "d") % v)
        elif conv in "uxXo":
            out.append((form + conv.replace("u", "d")) % arg("ulong" if wide else "uint"))
        elif conv in "feEgG":
            out.append((form + conv) % arg("double"))
        elif conv == "s":
            out.append((form + "s") % arg("str"))
        else:
            raise Fault("printf conversion %%%s in %r" % (conv, fmt))
        i = j + 1
    return "".join(out)


class Machine:
    """One module file's arm64 slice, loaded with the stand-in."""

    def __init__(self, path, limit=20_000_000):
        self.image = macho.Image(macho.slices(open(path, "rb").read())[macho.CPU_ARM64])
        self.limit, self.brk = limit, HEAP
        self.mu = mu = uc.Uc(uc.UC_ARCH_ARM64, uc.UC_MODE_ARM)
        mu.ctl_set_cpu_model(A.UC_CPU_ARM64_MAX)     # the atomics of ARMv8.1 (every Apple processor has them)
        mu.reg_write(A.UC_ARM64_REG_CPACR_EL1, 3 << 20)
        # subnormal numbers flushed to zero, as the host has the x86 processor do
        mu.reg_write(A.UC_ARM64_REG_FPCR, 1 << 24)
        top = max(s["vmaddr"] + s["vmsize"] for s in self.image.segments)
        for addr, size in ((BASE, -(-top // PAGE) * PAGE), (HEAP, HEAP_SIZE), (STACK, STACK_SIZE), (TRAPS, PAGE)):
            mu.mem_map(addr, size)
        for s in self.image.segments:
            mu.mem_write(BASE + s["vmaddr"], self.image.data[s["fileoff"]:s["fileoff"] + s["filesize"]])
        self.allocs, self.traps, self.trap_at = {}, {}, {}
        self.symbols, self.symbol_name = {}, {}
        self.classes, self.creators, self.objects, self.outlet_of = {}, {}, {}, {}
        self.receivers, self.binbufs, self.clocks = {}, {}, {}
        self.log, self.sent, self.stdout = [], [], []   # posts; (outlet, selector, atoms); printf text
        self.chain, self.inputs, self.now = [], [], 0.0
        self.trap("")                                     # STOP
        self.data = {n: self.symbol(t) for n, t in SYMBOLS.items()}
        self.data.update({n: self.alloc(512) for n in DATA})
        self.w64(self.data["__stack_chk_guard"], 0x2F8A55AA1234C0DE)
        self.w64(self.data["__stdoutp"], self.alloc(64))
        mu.hook_add(uc.UC_HOOK_CODE, self._on_trap, begin=TRAPS, end=TRAPS + PAGE - 1)
        for addr in self.image.rebases():
            self.w64(BASE + addr, self.u64(BASE + addr) + BASE)
        for b in self.image.binds("bind") + self.image.binds("weak"):
            self.w64(BASE + b["addr"], self.resolve(b))
        self.exports = {n[1:]: BASE + a for n, a in self.image.exports().items()}

    # --- memory -----------------------------------------------------------
    def alloc(self, n):
        addr, self.brk = self.brk, self.brk + max(16, -(-n // 16) * 16)
        if self.brk > HEAP + HEAP_SIZE:
            raise Fault("stand-in heap exhausted")
        self.mu.mem_write(addr, bytes(n))
        return addr

    def read(self, addr, n):
        return bytes(self.mu.mem_read(addr, n))

    def u64(self, addr):
        return struct.unpack("<Q", self.read(addr, 8))[0]

    def w64(self, addr, v):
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
            s = self.alloc(25 + len(name.encode()))      # t_symbol: s_name, s_thing, s_next
            self.mu.mem_write(s + 24, name.encode())
            self.w64(s, s + 24)
            self.symbols[name], self.symbol_name[s] = s, name
        return self.symbols[name]

    def atoms(self, argc, argv):
        out = []
        for k in range(argc):
            kind, w = struct.unpack("<i4xQ", self.read(argv + 16 * k, 16))
            out.append(struct.unpack(FL, struct.pack("<Q", w)[:FB])[0] if kind == A_FLOAT else
                       self.symbol_name.get(w, "?") if kind == A_SYMBOL else
                       {A_SEMI: ";", A_COMMA: ","}.get(kind, "(atom %d)" % kind))
        return out

    def atom_vec(self, values):
        argv = self.alloc(16 * max(1, len(values)))
        for k, v in enumerate(values):
            kind = {";": A_SEMI, ",": A_COMMA}.get(v, A_SYMBOL) if isinstance(v, str) else A_FLOAT
            word = self.symbol(v) if kind == A_SYMBOL else 0
            self.mu.mem_write(argv + 16 * k, struct.pack("<i4xQ", kind, word) if kind != A_FLOAT
                              else struct.pack("<i4x" + FL[1], kind, v).ljust(16, b"\0"))
        return argv

    # --- linking ------------------------------------------------------------
    def trap(self, name):
        if name not in self.traps:
            addr = TRAPS + 4 * len(self.traps)     # ret; for dyld_stub_binder br x16
            self.mu.mem_write(addr, struct.pack("<I", 0xD61F0200 if name == "dyld_stub_binder" else 0xD65F03C0))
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

    def h_dyld_stub_binder(self):
        sp = self.mu.reg_read(A.UC_ARM64_REG_SP)     # the stub helper pushed the lazy bind offset
        bind = self.image.binds("lazy", start=self.u64(sp))[0]
        target = self.resolve(bind)
        self.w64(BASE + bind["addr"], target)
        self.mu.reg_write(A.UC_ARM64_REG_SP, sp + 16)
        self.mu.reg_write(A.UC_ARM64_REG_X16, target)

    # --- calls --------------------------------------------------------------
    def x(self, k):
        return self.mu.reg_read(A.UC_ARM64_REG_X0 + k)

    def s(self, k, fmt=FL):
        q = self.mu.reg_read(A.UC_ARM64_REG_Q0 + k) & (2 ** 64 - 1)
        return struct.unpack(fmt, q.to_bytes(8, "little")[:struct.calcsize(fmt)])[0]

    def set_s(self, k, v, fmt=FL):
        self.mu.reg_write(A.UC_ARM64_REG_Q0 + k, int.from_bytes(struct.pack(fmt, v), "little"))

    def ret(self, v=0):
        self.mu.reg_write(A.UC_ARM64_REG_X0, v & (2 ** 64 - 1))

    def call(self, fn, ints=(), floats=()):
        """Calls fn with ints in x0.., t_float arguments in s0..; returns x0."""
        mu, sp = self.mu, STACK + STACK_SIZE - 4096
        for k, v in enumerate(ints):
            mu.reg_write(A.UC_ARM64_REG_X0 + k, v & (2 ** 64 - 1))
        for k, v in enumerate(floats):
            self.set_s(k, v)
        mu.reg_write(A.UC_ARM64_REG_SP, sp)
        mu.reg_write(A.UC_ARM64_REG_LR, STOP)
        try:
            mu.emu_start(fn, STOP, count=self.limit)
        except uc.UcError as e:
            raise Fault("%s at image+%#x" % (e, mu.reg_read(A.UC_ARM64_REG_PC) - BASE))
        if mu.reg_read(A.UC_ARM64_REG_PC) != STOP:
            raise Fault("no return within %d instructions" % self.limit)
        if mu.reg_read(A.UC_ARM64_REG_SP) != sp:
            raise Fault("stack pointer not restored")
        return self.x(0)

    def _on_trap(self, mu, addr, size, _):
        if self.trap_at.get(addr):
            getattr(self, "h_" + self.trap_at[addr])()

    def varargs(self):
        """The unnamed arguments of a variadic call: all on the stack."""
        sp, k = self.mu.reg_read(A.UC_ARM64_REG_SP), [0]

        def arg(kind):
            v, k[0] = self.u64(sp + 8 * k[0]), k[0] + 1
            if kind == "double":
                return struct.unpack("<d", struct.pack("<Q", v))[0]
            if kind == "str":
                return self.cstr(v)
            if kind in ("int", "uint"):
                v &= 0xFFFFFFFF
                return v - (v >> 31 << 32) if kind == "int" else v
            return v - (v >> 63 << 64) if kind == "long" else v
        return arg

    def types(self, first):
        """A 0-terminated atom type list: the first named, the rest variadic."""
        out, arg, t = [], self.varargs(), first & 0xFFFFFFFF
        while t:
            if len(out) == 6 or t > 12:      # the host takes at most 6 typed arguments (MAXPDARG, A_GIMME)
                raise Fault("atom type list %r... not 0-terminated" % out)
            out.append(t)
            t = arg("uint")
        return out

    # --- the stand-in: C library --------------------------------------------
    def h_getbytes(self):
        n = self.x(0)
        self.ret(self.alloc(n))
        self.allocs[self.x(0)] = n

    def h_freebytes(self):
        if self.allocs.pop(self.x(0), None) != self.x(1):
            raise Fault("freebytes(%#x, %d) of no block of that size" % (self.x(0), self.x(1)))
    def h_memcpy(self): self.mu.mem_write(self.x(0), self.read(self.x(1), self.x(2)))
    h_memmove = h_memcpy
    def h_bzero(self): self.mu.mem_write(self.x(0), bytes(self.x(1)))
    def h_strlen(self): self.ret(len(self.cstr(self.x(0), 1 << 20).encode()))
    def h_strnlen(self): self.ret(min(self.x(1), len(self.cstr(self.x(0), self.x(1) + 64).encode())))
    def h___stack_chk_fail(self): raise Fault("stack protector tripped")
    def h_printf(self): self.stdout.append(cformat(self.cstr(self.x(0)), self.varargs()))
    def h_fflush(self): self.ret(0)

    def h_snprintf(self):
        text = cformat(self.cstr(self.x(2)), self.varargs()).encode()
        if self.x(1):
            self.mu.mem_write(self.x(0), text[:self.x(1) - 1] + b"\0")
        self.ret(len(text))

    def _libm(self):
        fn = MATH[self.trap_at[self.mu.reg_read(A.UC_ARM64_REG_PC)]]
        fmt = "<f" if fn.restype is ctypes.c_float else "<d"
        self.set_s(0, fn(*[self.s(k, fmt) for k in range(len(fn.argtypes))]), fmt)

    # --- the stand-in: the host's API ---------------------------------------
    def h_gensym(self): self.ret(self.symbol(self.cstr(self.x(0))))
    def h_post(self): self.log.append(("post", cformat(self.cstr(self.x(0)), self.varargs())))
    def h_verbose(self): self.log.append(("verbose %d" % self.x(0), cformat(self.cstr(self.x(1)), self.varargs())))
    def h_pd_error(self): self.log.append(("error", cformat(self.cstr(self.x(1)), self.varargs())))
    def h_nullfn(self): pass

    def h_class_new(self):
        c, name = self.alloc(64), self.symbol_name[self.x(0)]
        self.classes[c] = dict(name=name, size=self.x(3), methods={}, signalin=None)
        if self.x(1):
            self.creators[name] = (self.x(1), self.types(self.x(5)))
        self.ret(c)

    h_class_new64 = h_class_new

    def h_class_addcreator(self): self.creators[self.symbol_name[self.x(1)]] = (self.x(0), self.types(self.x(2)))
    def h_class_domainsignalin(self): self.classes[self.x(0)]["signalin"] = self.x(1)
    def h_class_sethelpsymbol(self): self.classes[self.x(0)]["help"] = self.symbol_name[self.x(1)]

    def h_class_addmethod(self):
        self.classes[self.x(0)]["methods"][self.symbol_name[self.x(2)]] = (self.x(1), self.types(self.x(3)))

    def _adder(sel, types):
        def add(self):
            self.classes[self.x(0)]["methods"][sel] = (self.x(1), types)
        return add
    h_class_addbang, h_class_doaddfloat = _adder("bang", []), _adder("float", [A_FLOAT])
    h_class_addsymbol, h_class_addpointer = _adder("symbol", [A_SYMBOL]), _adder("pointer", [])
    h_class_addlist, h_class_addanything = _adder("list", [A_GIMME]), _adder("anything", [A_GIMME])

    def h_pd_new(self):
        c = self.classes[self.x(0)]
        obj = self.alloc(c["size"])
        self.w64(obj, self.x(0))
        self.objects[obj] = dict(cls=c, outlets=[], inlets=[])
        self.ret(obj)

    def h_outlet_new(self):
        o, outs = self.alloc(32), self.objects[self.x(0)]["outlets"]    # t_outlet: owner, next, connections, symbol
        self.mu.mem_write(o, struct.pack("<QQQQ", self.x(0), 0, 0, self.x(1)))
        self.w64(outs[-1]["addr"] + 8 if outs else self.x(0) + 24, o)   # linked from t_object's te_outlet
        outs.append(dict(addr=o, kind=self.symbol_name.get(self.x(1)), sink=self.alloc(64)))
        self.outlet_of[o] = len(outs) - 1
        self.ret(o)

    def h_inlet_new(self):
        self.objects[self.x(0)]["inlets"].append(dict(kind=self.symbol_name.get(self.x(2)),
                                                      sel=self.symbol_name.get(self.x(3))))
        self.ret(self.alloc(32))

    def h_floatinlet_new(self):
        self.objects[self.x(0)]["inlets"].append(dict(kind="float", ptr=self.x(1)))
        self.ret(self.alloc(32))

    def _out(self, sel, atoms): self.sent.append((self.outlet_of[self.x(0)], sel, atoms))
    def h_outlet_float(self): self._out("float", [self.s(0)])
    def h_outlet_bang(self): self._out("bang", [])
    def h_outlet_list(self): self._out("list", self.atoms(self.x(2), self.x(3)))
    def h_outlet_anything(self): self._out(self.symbol_name[self.x(1)], self.atoms(self.x(2), self.x(3)))

    def h_obj_starttraverseoutlet(self):           # every outlet has one connection, to a recorder
        o = self.objects[self.x(0)]["outlets"][self.x(2)]
        self.w64(self.x(1), o["addr"])
        self.ret(o["sink"])

    def h_obj_nexttraverseoutlet(self):
        self.w64(self.x(1), self.x(0))
        self.w64(self.x(2), self.x(0) + 32)
        self.mu.mem_write(self.x(3), struct.pack("<i", 0))
        self.ret(0)

    def h_zgetfn(self):
        sel = self.symbol_name.get(self.x(1))
        table = self.creators if self.x(0) == self.data["pd_objectmaker"] else \
            self.classes[self.u64(self.x(0))]["methods"]
        self.ret(table.get(sel, (0,))[0])

    def bind(self, name):
        """Gives the symbol `name` a receiver: what reaches it is recorded
        as sent from outlet "r"."""
        r = self.alloc(32)
        self.receivers[r] = name
        self.w64(self.symbol(name) + 8, r)

    def _to(self, sel, atoms):
        if self.x(0) not in self.receivers:
            raise Fault("message %s to %#x, no receiver" % (sel, self.x(0)))
        self.sent.append(("r", sel, atoms))
    def h_pd_bang(self): self._to("bang", [])
    def h_pd_float(self): self._to("float", [self.s(0)])
    def h_pd_symbol(self): self._to("symbol", [self.symbol_name[self.x(1)]])
    def h_pd_list(self): self._to("list", self.atoms(self.x(2), self.x(3)))
    def h_pd_typedmess(self): self._to(self.symbol_name[self.x(1)], self.atoms(self.x(2), self.x(3)))

    def h_dsp_add(self):
        n, arg = self.x(1), self.varargs()
        w = self.alloc(8 * (n + 1))
        for k, v in enumerate([self.x(0)] + [arg("ulong") for _ in range(n)]):
            self.w64(w + 8 * k, v)
        self.chain.append((w, n))

    def h_dsp_add_zero(self):
        w = self.alloc(24)
        self.mu.mem_write(w, struct.pack("<QQQ", self.trap("zero_perform"), self.x(0), self.x(1)))
        self.chain.append((w, 2))

    def h_zero_perform(self):
        w = self.x(0)
        self.mu.mem_write(self.u64(w + 8), bytes(FB * self.u64(w + 16)))
        self.ret(w + 24)
    h_zero_perf8 = h_zero_perform

    def h_clock_new(self):
        c = self.alloc(16)
        self.clocks[c] = [self.x(0), self.x(1), None]
        self.ret(c)
    def h_clock_delay(self): self.clocks[self.x(0)][2] = self.now + max(0.0, self.s(0, "<d"))
    def h_clock_unset(self): self.clocks[self.x(0)][2] = None
    def h_clock_free(self): self.clocks.pop(self.x(0))
    def h_clock_getlogicaltime(self): self.set_s(0, self.now, "<d")

    def h_binbuf_new(self):
        self.ret(self.alloc(16))
        self.binbufs[self.x(0)] = (0, 0)

    def h_binbuf_text(self):
        words = []
        for w in self.read(self.x(1), self.x(2)).decode().replace(";", " ; ").replace(",", " , ").split():
            try:
                words.append(w if w.lower().lstrip("+-") in ("inf", "nan", "infinity") else float(w))
            except ValueError:
                words.append(w)
        self.binbufs[self.x(0)] = (len(words), self.atom_vec(words))
    def h_binbuf_getnatom(self): self.ret(self.binbufs[self.x(0)][0])
    def h_binbuf_getvec(self): self.ret(self.binbufs[self.x(0)][1])
    def h_binbuf_free(self): self.binbufs.pop(self.x(0))

    def h_atom_getfloat(self):
        a = self.atoms(1, self.x(0))[0]
        self.set_s(0, a if isinstance(a, float) else 0.0)

    def h_atom_string(self):
        a = self.atoms(1, self.x(0))[0]
        self.mu.mem_write(self.x(1), ("%g" % a if isinstance(a, float) else a).encode()[:self.x(2) - 1] + b"\0")

    # --- driving the module ---------------------------------------------------
    def setup(self, entry):
        if entry not in self.exports:
            raise Fault("no exported " + entry)
        self.call(self.exports[entry])

    def invoke(self, fn, types, first, sel, atoms):
        """Calls a creator (first=None) or method with atoms as its types take them."""
        head = [first] if first is not None else []
        if types[:1] == [A_GIMME]:
            return self.call(fn, head + [self.symbol(sel), len(atoms), self.atom_vec(atoms)])
        ints, floats = head, []
        for k, t in enumerate(types):
            a = atoms[k] if k < len(atoms) else None
            if t in (A_FLOAT, A_DEFFLOAT):
                floats.append(a if isinstance(a, float) else 0.0)
            elif t in (A_SYMBOL, A_DEFSYM):
                ints.append(self.symbol(a if isinstance(a, str) else ""))
        return self.call(fn, ints, floats)

    def new(self, name, args=()):
        obj = self.invoke(*self.creators[name], None, name, list(args))
        if obj not in self.objects:
            raise Fault("creator of %s returned %#x, no object of pd_new" % (name, obj))
        return obj

    def method(self, obj, sel):
        return self.objects[obj]["cls"]["methods"].get(sel)

    def message(self, obj, sel, atoms=()):
        """A message to the object's first inlet, dispatched as the host does."""
        atoms, cls = list(atoms), self.objects[obj]["cls"]
        if self.method(obj, sel):
            self.invoke(*self.method(obj, sel), obj, sel, atoms)
        elif sel == "float" and cls["signalin"] is not None:
            self.mu.mem_write(obj + cls["signalin"], struct.pack(FL, atoms[0]))
        elif sel in ("bang", "float", "symbol") and self.method(obj, "list"):
            self.message(obj, "list", atoms)
        elif sel == "list" and not self.method(obj, "anything"):
            if not atoms:
                return self.message(obj, "bang")
            # the atoms after the first go to the other inlets, last first
            for k in range(min(len(atoms), len(self.objects[obj]["inlets"]) + 1) - 1, 0, -1):
                self.send(obj, k, "float" if isinstance(atoms[k], float) else "symbol", atoms[k:k + 1])
            self.message(obj, "float" if isinstance(atoms[0], float) else "symbol", atoms[:1])
        elif self.method(obj, "anything"):
            self.invoke(*self.method(obj, "anything"), obj, sel, atoms)
        else:
            self.log.append(("error", "%s: no method for '%s'" % (cls["name"], sel)))

    def send(self, obj, inlet, sel, atoms):
        """A message to inlet `inlet`: one of the other inlets passes what its
        kind takes on as its own selector, as the host's inlets do."""
        if not inlet:
            return self.message(obj, sel, atoms)
        i = self.objects[obj]["inlets"][inlet - 1]
        if "ptr" in i and sel == "float":
            self.mu.mem_write(i["ptr"], struct.pack(FL, atoms[0]))
        elif "ptr" not in i and (i["kind"] == sel or i["kind"] == "list" and sel in ("float", "bang", "list")):
            self.message(obj, i["sel"], atoms)
        else:
            self.log.append(("error", "inlet: expected '%s' but got '%s'" % (i["kind"], sel)))

    def signal_inlets(self, obj):
        """The first inlet takes a signal when the class has a float for it
        or a "signal" method, as the host tells it."""
        o = self.objects[obj]
        main = o["cls"]["signalin"] is not None or "signal" in o["cls"]["methods"]
        return main + sum(i["kind"] == "signal" for i in o["inlets"])

    def dsp(self, obj, n, values, inplace=False):
        """Calls "dsp" with a t_signal for every signal inlet (the first
        holding `values`, the others zeros) and outlet (the first on the
        first input's buffer if `inplace`); returns the output vectors. The
        inputs are in self.inputs."""
        nin = self.signal_inlets(obj)
        nout = sum(x["kind"] == "signal" for x in self.objects[obj]["outlets"])
        sp, vecs = self.alloc(8 * (nin + nout + 1)), []
        for k in range(nin + nout):
            vec, s = self.alloc(FB * n), self.alloc(64)   # t_signal: s_n, s_vec, s_sr, ..., s_vecsize
            vec = vecs[0] if inplace and k == nin and nin else vec
            if k == 0 and nin:
                self.mu.mem_write(vec, struct.pack("<%d%s" % (n, FL[1]), *values))
            self.mu.mem_write(s, struct.pack("<i4xQ" + FL[1], n, vec, SR))
            self.mu.mem_write(s + 56, struct.pack("<i", n))
            self.w64(sp + 8 * k, s)
            vecs.append(vec)
        self.chain, self.inputs = [], vecs[:nin]
        self.call(self.method(obj, "dsp")[0], [obj, sp])
        return vecs[nin:]

    def tick(self):
        """One block: the DSP chain, then the clocks due before the next."""
        for w, n in self.chain:
            got = self.call(self.u64(w), [w])
            if got != w + 8 * (n + 1):
                raise Fault("perform routine image+%#x returned w+%d, not w+%d" % (
                    self.u64(w) - BASE, (got - w) // 8, n + 1))
        self.advance(1000.0 * TICK / SR)

    def advance(self, ms):
        end = self.now + ms
        while True:
            due = [(c[2], k) for k, c in self.clocks.items() if c[2] is not None and c[2] < end]
            if not due:
                break
            self.now, k = min(due)
            self.clocks[k][2] = None
            self.call(self.clocks[k][1], [self.clocks[k][0]])
        self.now = end


for _name in MATH:
    setattr(Machine, "h_" + _name, Machine._libm)
