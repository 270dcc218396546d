"""The macro in rust-analyzer's proc-macro server: one long-lived server
expands valid paths, every message (checking whether its span is the
argument's or the call site's), a few hundred expansions of a file edited
between them, and a FIFO, after which the server must still answer at once.

Run by ra_server.sh; every check runs, and each failure is reported with
FAIL: before the exit status says so.
"""

import argparse
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ra_client  # noqa: E402

NAME = "include_doctest"
# Hidden lines only: their form does not depend on how visible lines are
# indented, and quotes, a backslash and non-ASCII text cross the protocol
# escaped.
OK_SOURCE = 'let s = "é\\"; //\nassert_eq!(s.len(), 3); //\n'
OK_TEXT = '# let s = "é\\"; \n# assert_eq!(s.len(), 3); '


# where | argument | message, or for ok the expected text ("OK" = OK_TEXT).
# where: arg = the error's spans are the argument token's, call = the call
# site's, ok = expands to one string literal. ABS is the fixture's
# absolute path. ⟦ ⟧ is an invisible group, the form a macro_rules!
# fragment arrives in. A group's text is the server's own printing, which
# puts no space between a literal and an identifier.
CASES = r"""
ok|"ok.rs"|OK
ok|r"ok.rs"|OK
ok|r"back\slash.rs"|OK
ok|"ABS/ok.rs"|OK
ok|"dir with space/ünï.rs"|OK
ok|"ok.rs",|OK
ok|⟦"ok.rs"⟧|OK
ok|⟦⟦r"ok.rs"⟧⟧|OK
ok|⟦"ok.rs"⟧,|OK
call||expected filename, found empty parameter list
arg|foo|expected literal, found "foo"
arg|r#foo|expected literal, found "r#foo"
arg|+|expected literal, found "+"
arg|("ok.rs")|expected literal, found "("ok.rs")"
arg|⟦foo⟧|expected literal, found "foo"
arg|⟦⟦+⟧⟧|expected literal, found "+"
arg|⟦"ok.rs" x⟧|expected literal, found ""ok.rs"x"
arg|r#"ok.rs"#|not a string literal
arg|b"ok.rs"|not a string literal
arg|br"ok.rs"|not a string literal
arg|c"ok.rs"|not a string literal
arg|cr"ok.rs"|not a string literal
arg|"ok.rs"suffix|not a string literal
arg|'c'|not a string literal
arg|b'c'|not a string literal
arg|1|not a string literal
arg|1.5|not a string literal
arg|⟦b"ok.rs"⟧|not a string literal
arg|"ok\trs"|escape sequences are unsupported
arg|"ok\\rs"|escape sequences are unsupported
arg|"missing.rs"|I/O error (file missing.rs) could not open: No such file or directory (os error 2)
arg|r"dir\missing.rs"|I/O error (file dir\missing.rs) could not open: No such file or directory (os error 2)
arg|"src"|I/O error (file src) read failed: Is a directory (os error 21)
arg|""|I/O error (file ) read failed: Is a directory (os error 21)
arg|"not_utf8.rs"|I/O error (file not_utf8.rs) read failed: stream did not contain valid UTF-8
arg|"/dev/null"|I/O error (file /dev/null) could not open: not a regular file
arg|"socket"|I/O error (file socket) could not open: not a regular file
"""

failures = []


def fail(what):
    failures.append(what)
    print(f"FAIL: {what}", file=sys.stderr)


def argument_span(tokens):
    """Where an error about the argument points: the first token tree,
    looked through invisible groups that hold exactly one tree."""
    t = tokens[0]
    while isinstance(t, ra_client.Group) and t.delimiter == ra_client.INVISIBLE and len(t.children) == 1:
        t = t.children[0]
    return (t.start, t.end)


def check_error(label, result, message, where):
    got = ra_client.error_message(result)
    if got != message:
        fail(f"{label}: expected the error {message!r}, got {result.error or result.tokens}")
        return
    expected = result.call.range if where == "call" else argument_span(result.input)
    spans = set(ra_client.spans_of(result.tokens))
    if spans != {expected}:
        fail(f"{label}: the error's spans are {sorted(spans)}, expected only {expected} "
             f"(the {'call site' if where == 'call' else 'argument'} in {result.call.text!r})")


def check_text(label, result, text):
    t = result.tokens or []
    if len(t) != 1 or t[0].kind != "literal" or t[0].lit_kind != server.kinds["Str"] or t[0].suffix:
        fail(f"{label}: expected one plain string literal, got {result.error or t}")
        return
    got = ra_client.unescape(t[0].text)
    if got != text:
        fail(f"{label}: expected the text {text!r}, got {got!r}")


def write(path, data, in_place=False):
    """Saves a file the two ways editors do: rewritten in place, or written
    beside it and renamed over it."""
    target = path if in_place else path + ".tmp"
    with open(target, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)
    if not in_place:
        os.replace(target, path)


def make_fixture(root):
    os.makedirs(os.path.join(root, "src"), exist_ok=True)
    os.makedirs(os.path.join(root, "dir with space"), exist_ok=True)
    for name in ("ok.rs", "back\\slash.rs", "dir with space/ünï.rs"):
        write(os.path.join(root, name), OK_SOURCE)
    write(os.path.join(root, "not_utf8.rs"), b"fine\n\xff\n")
    fifo = os.path.join(root, "pipe")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    sock_path = os.path.join(root, "socket")
    if os.path.exists(sock_path):
        os.unlink(sock_path)
    sock = socket.socket(socket.AF_UNIX)
    # Bound by a relative name: a socket's path is limited to 108 bytes.
    here = os.getcwd()
    os.chdir(root)
    try:
        sock.bind("socket")
    finally:
        os.chdir(here)
    return sock


def edited(i):
    """The edit loop's file and expected text at step i: its size changes
    with i, and every line names i, so a stale result cannot pass."""
    lines = [f"v{i}_{k}();" for k in range(6000 + 37 * (i % 11))]
    return "".join(line + " //\n" for line in lines), "\n".join(f"# {line} " for line in lines)


def main():
    global server
    p = argparse.ArgumentParser()
    p.add_argument("--server", required=True)
    p.add_argument("--dylib", required=True)
    p.add_argument("--fault-dylib", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--edits", type=int, default=300)
    a = p.parse_args()
    a.dylib, a.fault_dylib = os.path.abspath(a.dylib), os.path.abspath(a.fault_dylib)

    root = os.path.join(os.path.abspath(a.work), "fixture")
    sock = make_fixture(root)
    env = [("CARGO_MANIFEST_DIR", root)]
    server = ra_client.Server(a.server, os.path.join(a.work, "server.stderr"))
    try:
        version = server.handshake()
        listed = server.list_macros(a.dylib)
        if listed != {"Ok": [[NAME, "FuncLike"]]}:
            fail(f"ListMacros answered {listed}")
            return

        for row in CASES.strip().splitlines():
            where, argument, expected = row.split("|", 2)
            argument = argument.replace("ABS", root)
            label = f"{NAME}!({argument})"
            result = server.expand(a.dylib, NAME, argument, env, root)
            if where == "ok":
                check_text(label, result, OK_TEXT if expected == "OK" else expected)
            else:
                check_error(label, result, expected, where)
        print(f"server API version {version}; literal kinds {server.kinds}", flush=True)

        # Relative paths need CARGO_MANIFEST_DIR, which the request's
        # environment alone provides; an absolute path does not.
        for argument, where, message in [
                ('"ok.rs"', "call", "the CARGO_MANIFEST_DIR environment variable is not set"),
                ('""', "call", "the CARGO_MANIFEST_DIR environment variable is not set"),
                (f'"{root}/ok.rs"', "ok", None)]:
            label = f"{NAME}!({argument}) without CARGO_MANIFEST_DIR"
            result = server.expand(a.dylib, NAME, argument, [], root)
            check_text(label, result, OK_TEXT) if where == "ok" else check_error(label, result, message, where)

        # A fault of the macro itself: an exception in the engine ends as an
        # error at the call site, and the server goes on serving.
        result = server.expand(a.fault_dylib, NAME, '"ok.rs"', env, root)
        check_error("an exception in the engine", result,
                    "internal error in include_doctest: unknown exception", "call")
        check_text("the next expansion", server.expand(a.dylib, NAME, '"ok.rs"', env, root), OK_TEXT)

        check_edits(a, root, env)
        check_out_of_memory(a, root, env)
        check_fifo(a, root, env)
        # The socket stays bound until here so that its row meets a socket.
        sock.close()
    except (ra_client.ServerTimeout, ra_client.ServerGone) as e:
        fail(str(e))
    finally:
        server.close()
        with open(os.path.join(a.work, "server.stderr"), errors="replace") as f:
            tail = f.read()[-4000:]
        if failures and tail.strip():
            print("--- the server's stderr (end):\n" + tail, file=sys.stderr)


def check_edits(a, root, env):
    path = os.path.join(root, "edited.rs")
    warm_up = 30
    baseline = None
    stale = 0
    for i in range(a.edits):
        source, text = edited(i)
        write(path, source, in_place=i % 2 == 0)
        result = server.expand(a.dylib, NAME, '"edited.rs"', env, root)
        t = result.tokens or []
        got = ra_client.unescape(t[0].text) if len(t) == 1 and t[0].kind == "literal" else None
        if got != text:
            stale += 1
            if stale <= 3:
                fail(f"edit {i}: the expansion is not the file's current text "
                     f"(got {(got or str(result.error or t))[:80]!r}...)")
        if i + 1 == warm_up:
            baseline = server.rss_kib()
    final = server.rss_kib()
    if stale > 3:
        fail(f"{stale} of {a.edits} expansions were not current")
    # A leak of one file's worth per expansion would be tens of MiB here.
    slack = 8 * 1024
    growth = final - baseline
    print(f"{a.edits} edited expansions: VmRSS {baseline} KiB after {warm_up}, {final} KiB at the end", flush=True)
    if growth > slack:
        fail(f"the server's VmRSS grew by {growth} KiB over {a.edits - warm_up} expansions (slack {slack} KiB)")


def check_out_of_memory(a, root, env):
    """A file larger than the memory the server may use fails as the file's
    fault, at the argument, and the server goes on: its address space is
    limited to what it holds now plus 256 MiB, and a sparse file of four
    times that much is expanded."""
    path = os.path.join(root, "huge.rs")
    headroom = 256 << 20
    size = 4 * (server.status_kib("VmSize") * 1024 + headroom)
    with open(path, "wb") as f:
        f.truncate(size)
    old = server.limit_address_space(server.status_kib("VmSize") * 1024 + headroom)
    try:
        result = server.expand(a.dylib, NAME, '"huge.rs"', env, root, timeout=30)
    finally:
        server.restore_address_space(old)
        os.unlink(path)
    check_error(f"a {size >> 20} MiB file under a memory limit", result,
                "I/O error (file huge.rs) read failed: out of memory", "arg")
    check_text("the request after running out of memory", server.expand(a.dylib, NAME, '"ok.rs"', env, root),
               OK_TEXT)


def check_fifo(a, root, env):
    """A FIFO with no writer fails at once, and the next request is answered
    at once."""
    start = time.monotonic()
    try:
        result = server.expand(a.dylib, NAME, '"pipe"', env, root, timeout=5)
    except ra_client.ServerTimeout:
        fail("a FIFO with no writer: no answer within 5 s (the expansion blocks the server)")
        return
    check_error('"pipe" (a FIFO with no writer)', result,
                "I/O error (file pipe) could not open: not a regular file", "arg")
    elapsed = time.monotonic() - start
    result = server.expand(a.dylib, NAME, '"ok.rs"', env, root, timeout=5)
    check_text("the request after the FIFO", result, OK_TEXT)
    print(f"FIFO answered in {elapsed:.3f} s; the next request answered", flush=True)


if __name__ == "__main__":
    main()
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        sys.exit(1)
    print("rust-analyzer's proc-macro server: all as expected")
