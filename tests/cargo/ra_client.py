"""A small client for rust-analyzer's proc-macro server, for tests.

The server ships with every toolchain as
`$(rustc --print sysroot)/libexec/rust-analyzer-proc-macro-srv`. It reads
one JSON request a line on stdin and answers one JSON line on stdout, one
request at a time. This client speaks the API-version-6 form of that
protocol in the RustAnalyzer span mode, as the IDE itself does, and bounds
every wait with a timeout: a macro that blocks must fail a test, not hang it.

Macro input is written as Rust-like source text and lexed here into the
server's flat token tree; every token's span is its byte range in the text
`include_doctest!(INPUT)`, so an answer's span tells which token it came
from. `⟦ ... ⟧` writes an invisible (None-delimited) group, the way the
compiler hands over a `macro_rules!` fragment.
"""

import json
import os
import re
import resource
import select
import subprocess
import time

NO_SUFFIX = 0xFFFFFFFF
# Flat-tree delimiter kinds and token-tree tags.
INVISIBLE, PAREN, BRACE, BRACKET = 0, 1, 2, 3
TAG_SUBTREE, TAG_LITERAL, TAG_PUNCT, TAG_IDENT = 0, 1, 2, 3
# rust-analyzer's values for a plain file: the root AST id, and the root
# syntax context of an edition (2 = 2021).
ROOT_AST_ID = 21 << 27
EDITION_2021 = 2


def root_context(edition):
    return 0xFFFFFEFF - edition


class ServerTimeout(Exception):
    pass


class ServerGone(Exception):
    pass


# Tokens of the input --------------------------------------------------------


class Lit:
    def __init__(self, kind, text, start, end, hashes=0, suffix=None):
        self.kind, self.text, self.hashes, self.suffix = kind, text, hashes, suffix
        self.start, self.end = start, end


class Ident:
    def __init__(self, text, start, end, raw=False):
        self.text, self.raw, self.start, self.end = text, raw, start, end


class Punct:
    def __init__(self, char, start, joint):
        self.char, self.joint, self.start, self.end = char, joint, start, start + 1


class Group:
    def __init__(self, delimiter, start):
        self.delimiter, self.children = delimiter, []
        self.start, self.end = start, None  # end: the close delimiter's end

    @property
    def open_range(self):
        return (self.start, self.start + len(OPENERS_TEXT[self.delimiter].encode()))

    @property
    def close_range(self):
        return (self.end - len(CLOSERS_TEXT[self.delimiter].encode()), self.end)


OPENERS = {"(": PAREN, "[": BRACKET, "{": BRACE, "⟦": INVISIBLE}
CLOSERS = {")": PAREN, "]": BRACKET, "}": BRACE, "⟧": INVISIBLE}
OPENERS_TEXT = {v: k for k, v in OPENERS.items()}
CLOSERS_TEXT = {v: k for k, v in CLOSERS.items()}
PUNCT_CHARS = set("+-*/%^!&|=<>@.,;:#$?~")
IDENT_RE = re.compile(r"(r#)?([A-Za-z_][A-Za-z0-9_]*)")
NUMBER_RE = re.compile(r"[0-9][0-9_]*(\.[0-9][0-9_]*)?")


class Lexer:
    """Lexes the macro input. `kinds` maps literal names (Str, StrRaw,
    ByteStr, ByteStrRaw, CStr, CStrRaw, Char, Byte, Integer, Float) to the
    server's numbers. Offsets are bytes into `prefix + source + ")"`."""

    def __init__(self, kinds):
        self.kinds = kinds

    def lex(self, source, base):
        text = source.encode()
        root = Group(INVISIBLE, base)
        stack = [root]
        i = 0

        def at(pos):  # byte offset of character index pos
            return base + len(source[:pos].encode())

        while i < len(source):
            c = source[i]
            if c.isspace():
                i += 1
                continue
            if c in OPENERS:
                g = Group(OPENERS[c], at(i))
                stack[-1].children.append(g)
                stack.append(g)
                i += 1
                continue
            if c in CLOSERS:
                if len(stack) == 1 or stack[-1].delimiter != CLOSERS[c]:
                    raise ValueError(f"unbalanced {c!r} in {source!r}")
                stack.pop().end = at(i + 1)
                i += 1
                continue
            token, j = self._token(source, i, at)
            stack[-1].children.append(token)
            i = j
        if len(stack) != 1:
            raise ValueError(f"unclosed group in {source!r}")
        root.end = base + len(text)
        return root.children

    def _token(self, s, i, at):
        m = re.compile(r'(b|c)?r(#*)"').match(s, i)
        if m:
            prefix, hashes = m.group(1) or "", m.group(2)
            close = s.find('"' + hashes, m.end())
            if close < 0:
                raise ValueError(f"unterminated raw string in {s!r}")
            kind = {"": "StrRaw", "b": "ByteStrRaw", "c": "CStrRaw"}[prefix]
            return self._literal(kind, s[m.end():close], s, i, close + 1 + len(hashes), at, len(hashes))
        m = re.compile(r"(b|c)?([\"'])").match(s, i)
        if m:
            prefix, quote = m.group(1) or "", m.group(2)
            j = m.end()
            while j < len(s) and s[j] != quote:
                j += 2 if s[j] == "\\" else 1
            if j >= len(s):
                raise ValueError(f"unterminated literal in {s!r}")
            if quote == '"':
                kind = {"": "Str", "b": "ByteStr", "c": "CStr"}[prefix]
            else:
                kind = {"": "Char", "b": "Byte"}[prefix]
            return self._literal(kind, s[m.end():j], s, i, j + 1, at, 0)
        m = NUMBER_RE.match(s, i)
        if m:
            kind = "Float" if m.group(1) else "Integer"
            return self._literal(kind, m.group(0), s, i, m.end(), at, 0)
        m = IDENT_RE.match(s, i)
        if m:
            return Ident(m.group(2), at(i), at(m.end()), raw=bool(m.group(1))), m.end()
        if s[i] in PUNCT_CHARS:
            joint = i + 1 < len(s) and s[i + 1] in PUNCT_CHARS
            return Punct(s[i], at(i), joint), i + 1
        raise ValueError(f"cannot lex {s[i:]!r}")

    def _literal(self, kind, symbol, s, start, end, at, hashes):
        suffix = None
        m = IDENT_RE.match(s, end)
        if m and not m.group(1):
            suffix, end = m.group(2), m.end()
        return Lit(self.kinds[kind], symbol, at(start), at(end), hashes, suffix), end


# The flat tree ---------------------------------------------------------------


class Spans:
    """The span data table: five numbers per span (file id with the edition
    in bits 23 and up, AST id, start, end, syntax context)."""

    def __init__(self, file_id=7, edition=EDITION_2021):
        self.file = file_id | (edition << 23)
        self.context = root_context(edition)
        self.table = []

    def add(self, start, end):
        self.table += [self.file, ROOT_AST_ID, start, end, self.context]
        return len(self.table) // 5 - 1


def encode(tokens, spans, root_open, root_close):
    """The flat tree of a token list (subtrees breadth first, root first)."""
    flat = {k: [] for k in ("subtree", "literal", "punct", "ident", "token_tree", "text")}
    texts = {}

    def text_id(t):
        if t not in texts:
            texts[t] = len(flat["text"])
            flat["text"].append(t)
        return texts[t]

    queue = [(None, tokens, root_open, root_close)]
    n = 0
    while n < len(queue):
        group, children, open_span, close_span = queue[n]
        first = len(flat["token_tree"])
        flat["subtree"] += [open_span, close_span, INVISIBLE if group is None else group.delimiter,
                            first, first + len(children)]
        flat["token_tree"] += [0] * len(children)
        for k, t in enumerate(children):
            if isinstance(t, Group):
                idx, tag = len(queue), TAG_SUBTREE
                queue.append((t, t.children, spans.add(*t.open_range), spans.add(*t.close_range)))
            elif isinstance(t, Lit):
                idx, tag = len(flat["literal"]) // 4, TAG_LITERAL
                suffix = NO_SUFFIX if t.suffix is None else text_id(t.suffix)
                flat["literal"] += [spans.add(t.start, t.end), text_id(t.text), t.kind | (t.hashes << 8), suffix]
            elif isinstance(t, Punct):
                idx, tag = len(flat["punct"]) // 3, TAG_PUNCT
                flat["punct"] += [spans.add(t.start, t.end), ord(t.char), int(t.joint)]
            else:
                idx, tag = len(flat["ident"]) // 3, TAG_IDENT
                flat["ident"] += [spans.add(t.start, t.end), text_id(t.text), int(t.raw)]
            flat["token_tree"][first + k] = (idx << 2) | tag
        n += 1
    return flat


class Out:
    """A token of an answer: kind is 'group', 'literal', 'punct' or 'ident';
    span is (start, end) from the answer's span table."""

    def __init__(self, kind, span, **fields):
        self.kind, self.span = kind, span
        self.__dict__.update(fields)

    def __repr__(self):
        fields = {k: v for k, v in self.__dict__.items() if k not in ("kind", "span")}
        return f"{self.kind}@{self.span}{fields}"


def decode(flat, table):
    """The answer's tokens, nested: the root's children."""

    def span(i):
        return tuple(table[5 * i + 2:5 * i + 4])

    def subtree(i):
        _open, _close, delim, first, end = flat["subtree"][5 * i:5 * i + 5]
        children = []
        for tt in flat["token_tree"][first:end]:
            idx, tag = tt >> 2, tt & 3
            if tag == TAG_SUBTREE:
                o, c, d, _, _ = flat["subtree"][5 * idx:5 * idx + 5]
                children.append(Out("group", span(o), close=span(c), delimiter=d, children=subtree(idx)))
            elif tag == TAG_LITERAL:
                s, t, k, suf = flat["literal"][4 * idx:4 * idx + 4]
                children.append(Out("literal", span(s), text=flat["text"][t], lit_kind=k & 0xFF,
                                    hashes=k >> 8, suffix=None if suf == NO_SUFFIX else flat["text"][suf]))
            elif tag == TAG_PUNCT:
                s, ch, joint = flat["punct"][3 * idx:3 * idx + 3]
                children.append(Out("punct", span(s), char=chr(ch), joint=bool(joint)))
            else:
                s, t, raw = flat["ident"][3 * idx:3 * idx + 3]
                children.append(Out("ident", span(s), text=flat["text"][t], raw=bool(raw)))
        return children

    return subtree(0)


ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", "'": "'", '"': '"'}


def unescape(symbol):
    """The value of a plain string literal's symbol (Rust's escapes)."""
    out, i = [], 0
    while i < len(symbol):
        c = symbol[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = symbol[i + 1]
        if e in ESCAPES:
            out.append(ESCAPES[e])
            i += 2
        elif e == "u":
            close = symbol.index("}", i)
            out.append(chr(int(symbol[i + 3:close], 16)))
            i = close + 1
        elif e == "x":
            out.append(chr(int(symbol[i + 2:i + 4], 16)))
            i += 4
        else:
            raise ValueError(f"unknown escape \\{e} in {symbol!r}")
    return "".join(out)


# The server -----------------------------------------------------------------


class Server:
    """One long-lived server process. Every request waits at most `timeout`
    seconds for its answer."""

    def __init__(self, path, stderr_path, timeout=10.0):
        env = dict(os.environ, RUST_ANALYZER_INTERNALS_DO_NOT_USE="1")
        # Each expansion gets its environment from the request alone.
        env.pop("CARGO_MANIFEST_DIR", None)
        self.stderr = open(stderr_path, "wb")
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.stderr, env=env)
        self.timeout = timeout
        self.buffer = b""
        self.kinds = None

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.stderr.close()

    def request(self, message, timeout=None):
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        try:
            self.proc.stdin.write(json.dumps(message).encode() + b"\n")
            self.proc.stdin.flush()
        except BrokenPipeError:
            raise ServerGone(f"the server exited (status {self.proc.poll()})")
        fd = self.proc.stdout.fileno()
        while True:
            line, sep, rest = self.buffer.partition(b"\n")
            if sep:
                self.buffer = rest
                if line.startswith(b"{"):
                    return json.loads(line)
                continue
            left = deadline - time.monotonic()
            if left <= 0:
                raise ServerTimeout(f"no answer within {self.timeout if timeout is None else timeout} s "
                                    f"to {json.dumps(message)[:200]}")
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 1 << 16)
                if not chunk:
                    raise ServerGone(f"the server closed its output (status {self.proc.poll()})")
                self.buffer += chunk

    def status_kib(self, field):
        """A size from /proc/PID/status, such as VmRSS or VmSize."""
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise RuntimeError(f"no {field} in /proc status")

    def rss_kib(self):
        return self.status_kib("VmRSS")

    def limit_address_space(self, size):
        """Sets the server's soft RLIMIT_AS to size bytes; returns the old
        limits, which restore_address_space puts back (only the soft limit
        changes, so no privilege is needed to raise it again)."""
        old = resource.prlimit(self.proc.pid, resource.RLIMIT_AS)
        resource.prlimit(self.proc.pid, resource.RLIMIT_AS, (size, old[1]))
        return old

    def restore_address_space(self, old):
        resource.prlimit(self.proc.pid, resource.RLIMIT_AS, old)

    def handshake(self):
        version = self.request({"ApiVersionCheck": {}})["ApiVersionCheck"]
        if version < 5:
            raise RuntimeError(f"server API version {version}: this client needs 5 or later")
        answer = self.request({"SetConfig": {"span_mode": "RustAnalyzer"}})
        if answer != {"SetConfig": {"span_mode": "RustAnalyzer"}}:
            raise RuntimeError(f"SetConfig answered {answer}")
        return version

    def list_macros(self, dylib):
        return self.request({"ListMacros": {"dylib_path": dylib}})["ListMacros"]

    def expand_flat(self, dylib, name, flat, table, env, cwd, call_site, timeout=None):
        answer = self.request({"ExpandMacro": {
            "lib": dylib, "env": [list(kv) for kv in env], "current_dir": cwd,
            "macro_name": name, "macro_body": flat, "attributes": None,
            "has_global_spans": {"def_site": call_site, "call_site": call_site, "mixed_site": call_site},
            "span_data_table": table}}, timeout)
        result = answer.get("ExpandMacroExtended")
        if result is None:
            raise RuntimeError(f"unexpected answer {answer}")
        if "Err" in result:
            return Expansion(error=result["Err"])
        tree, table = result["Ok"]["tree"], result["Ok"]["span_data_table"]
        return Expansion(tokens=decode(tree, table))

    def expand(self, dylib, name, source, env, cwd, timeout=None):
        """Expands `name!(source)`; returns an Expansion whose `call` and
        `tokens` carry spans as byte ranges of that text."""
        if self.kinds is None:
            self.kinds = self.literal_kinds(dylib, name, env, cwd)
        prefix = f"{name}!("
        call = Call(prefix, source)
        tokens = Lexer(self.kinds).lex(source, len(prefix.encode()))
        spans = Spans()
        call_site = spans.add(0, call.length)
        root_open = spans.add(call.open, call.open + 1)
        root_close = spans.add(call.length - 1, call.length)
        flat = encode(tokens, spans, root_open, root_close)
        result = self.expand_flat(dylib, name, flat, spans.table, env, cwd, call_site, timeout)
        result.call, result.input = call, tokens
        return result

    def literal_kinds(self, dylib, name, env, cwd):
        """The server's literal kind numbers, found from how the macro's
        error message renders `(x)` with the literal `x` of each kind: a
        group is reported as its text."""
        rendered = {'"x"': "Str", 'r"x"': "StrRaw", 'b"x"': "ByteStr", 'br"x"': "ByteStrRaw",
                    'c"x"': "CStr", 'cr"x"': "CStrRaw", "'x'": "Char", "b'x'": "Byte"}
        kinds, bare = {}, []
        spans = Spans()
        site = spans.add(0, 1)
        # Numbers past the last kind crash the server's decoder: stop at the
        # eleven kinds of API version 6.
        for k in range(11):
            flat = {"subtree": [site, site, INVISIBLE, 0, 1, site, site, PAREN, 1, 2],
                    "literal": [site, 0, k, NO_SUFFIX], "punct": [], "ident": [],
                    "token_tree": [TAG_SUBTREE | (1 << 2), TAG_LITERAL], "text": ["x"]}
            out = self.expand_flat(dylib, name, flat, spans.table, env, cwd, site)
            message = error_message(out)
            m = re.fullmatch(r'expected literal, found "\((.*)\)"', message or "")
            if not m:
                raise RuntimeError(f"kind {k}: cannot read the rendering from {out}")
            if m.group(1) in rendered:
                kinds[rendered[m.group(1)]] = k
            elif m.group(1) == "x":
                bare.append(k)
        missing = set(rendered.values()) - set(kinds)
        if missing:
            raise RuntimeError(f"literal kinds not found: {sorted(missing)}")
        # Integer and Float render their text bare, as does the error kind;
        # in rust-analyzer's order they follow Byte and Char.
        numbers = [k for k in bare if k > max(kinds["Byte"], kinds["Char"])]
        if len(numbers) < 2:
            raise RuntimeError(f"number kinds not found among {bare}")
        kinds["Integer"], kinds["Float"] = numbers[0], numbers[1]
        return kinds


class Call:
    def __init__(self, prefix, source):
        self.text = prefix + source + ")"
        self.open = len(prefix.encode()) - 1
        self.length = len(self.text.encode())

    @property
    def range(self):
        return (0, self.length)


class Expansion:
    def __init__(self, tokens=None, error=None):
        self.tokens, self.error = tokens, error
        self.call = self.input = None


def error_message(expansion):
    """The message of a `compile_error!("...")` answer, or None."""
    t = expansion.tokens or []
    if (len(t) == 3 and t[0].kind == "ident" and t[0].text == "compile_error" and t[1].kind == "punct"
            and t[1].char == "!" and t[2].kind == "group" and len(t[2].children) == 1
            and t[2].children[0].kind == "literal"):
        return unescape(t[2].children[0].text)
    return None


def spans_of(tokens):
    """Every span in an answer, group delimiters included."""
    out = []
    for t in tokens:
        out.append(t.span)
        if t.kind == "group":
            out.append(t.close)
            out += spans_of(t.children)
    return out
