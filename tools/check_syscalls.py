#!/usr/bin/env python3
"""Keeps every call of files and folders in platform/core's wrappers.

    python3 tools/check_syscalls.py [--build DIR] [-j N]
    python3 tools/check_syscalls.py --probe FILE... [-- compiler flags]

The wrappers (platform/core/syscalls.h, files.h) retry a call a signal
interrupted, go on after a short transfer, read every result, and answer a
query three ways: yes, no (the name is not there: ENOENT, ENOTDIR), or
raise with the file and the system's reason. A call made anywhere else may
do none of that, so this script fails (exit 1) naming each place in
platform/, imaging/ or app/ outside platform/core that refers to:
  - a file or folder function of the C library (C_FUNCTIONS below: open,
    read, write, the stat family, access, mkdir, mmap, dup, popen, fopen,
    fwrite ...), whether it is called, called through a macro, or taken as
    a function pointer;
  - a function of std::filesystem that asks or changes the file system
    (exists, is_regular_file, file_size, status, create_directories, remove,
    rename, copy, the folder iterators, a directory_entry's queries ...);
    the path class and the overloads that take a file_status are pure;
  - a constructor or member of std::basic_ifstream, basic_ofstream,
    basic_fstream or basic_filebuf.

It reads the compiler's view, not the text: clang (libclang, the Debian
package python3-clang-14) parses every translation unit of the build's
compile database (build/debug/compile_commands.json; configured with
`cmake --preset debug` when it is missing) and each reference is resolved
to its declaration, so neither a namespace directive, a macro, a line
break nor a function pointer hides a call, and a member or a function of
our own that happens to be named read or stat is no system call. Each
unit's findings are kept in DIR/check-syscalls-cache.json with the files
it read (their size and time): an unchanged unit is not parsed again.
Units that share their compile flags (a library's <name>_EXPORTS and the
project's IE_ macros aside, which no standard header tests) read the
standard library's headers from one precompiled header per set of flags:
every standard header their files include (found by reading the include
lines), made with the functions' bodies skipped (a reference resolves to
the declaration, which is there). The rest of a unit, the project's files
and the other system headers (Qt's, the C library's, FFmpeg's), is parsed
as text in its order; a unit the header does not fit is parsed whole.

With --probe the files given are checked on their own (the tests of this
script: tests/tools/syscall_probes), compiled with -std=c++20, the
repository's root as include folder and the flags after "--".

platform/core holds the wrappers and the child-process helper (a forked
child may make only async-signal-safe calls, which it makes itself); its
sources are the exception. Run by tools/test.sh once the build is
configured and clang is installed.
"""
import argparse
import hashlib
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import FIRST_COMPLETED, ProcessPoolExecutor, wait

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ("platform", "imaging", "app")
ALLOWED = ("platform/core/",)

# The C library's functions of files, folders, descriptors and file
# streams (their 64-bit and fortified names too).
C_FUNCTIONS = {
    # descriptors: opening, moving bytes, seeking, syncing, sizes, closing
    "open", "open64", "openat", "openat64", "openat2", "creat", "creat64", "read", "pread", "pread64", "readv",
    "preadv", "preadv2", "write", "pwrite", "pwrite64", "writev", "pwritev", "pwritev2", "lseek", "lseek64",
    "fsync", "fdatasync", "sync_file_range", "syncfs", "close", "close_range", "ftruncate", "ftruncate64",
    "truncate", "truncate64", "posix_fallocate", "posix_fallocate64", "fallocate", "fallocate64", "posix_fadvise",
    "sendfile", "sendfile64", "copy_file_range", "splice", "tee", "dup", "dup2", "dup3", "fcntl", "fcntl64",
    "flock", "lockf", "lockf64", "pipe", "pipe2", "mkfifo", "mkfifoat", "mknod", "mknodat", "memfd_create",
    "__read_chk", "__pread_chk", "__pread64_chk", "__open_2", "__open64_2", "__openat_2", "__openat64_2",
    # names: renames, links, removals, folders, temporary names
    "rename", "renameat", "renameat2", "link", "linkat", "symlink", "symlinkat", "readlink", "readlinkat",
    "__readlink_chk", "__readlinkat_chk", "unlink", "unlinkat", "remove", "mkdir", "mkdirat", "rmdir",
    "mkstemp", "mkstemp64", "mkostemp", "mkostemp64", "mkstemps", "mkostemps", "mkdtemp", "mktemp", "tmpnam",
    "tempnam", "chdir", "fchdir", "getcwd", "realpath", "__realpath_chk", "chroot",
    # folders being read
    "opendir", "fdopendir", "readdir", "readdir64", "readdir_r", "readdir64_r", "closedir", "rewinddir",
    "seekdir", "telldir", "dirfd", "scandir", "scandir64", "scandirat", "glob", "glob64", "nftw", "ftw",
    "getdents64",
    # queries and attributes
    "stat", "stat64", "lstat", "lstat64", "fstat", "fstat64", "fstatat", "fstatat64", "statx", "__xstat",
    "__lxstat", "__fxstat", "__fxstatat", "access", "faccessat", "euidaccess", "eaccess", "chmod", "fchmod",
    "fchmodat", "chown", "fchown", "lchown", "fchownat", "statfs", "statfs64", "fstatfs", "fstatfs64", "statvfs",
    "statvfs64", "fstatvfs", "fstatvfs64", "utime", "utimes", "futimes", "lutimes", "futimens", "utimensat",
    "getxattr", "lgetxattr", "fgetxattr", "setxattr", "lsetxattr", "fsetxattr", "listxattr", "flistxattr",
    "removexattr", "fremovexattr",
    # memory maps of files
    "mmap", "mmap64", "munmap", "msync", "mremap",
    # the C library's streams over files and commands
    # (the stream calls that serve the console as well, fflush, fputs,
    # fgets and their kind, are left to the opens: a stream over a file
    # comes from one of these)
    "fopen", "fopen64", "fdopen", "freopen", "freopen64", "fmemopen", "fread", "fread_unlocked", "fwrite",
    "fwrite_unlocked", "fclose", "fcloseall", "fseek", "fseeko", "fseeko64", "ftell", "ftello", "ftello64",
    "rewind", "fgetpos", "fsetpos", "fileno", "tmpfile", "tmpfile64", "popen", "pclose", "__fread_chk",
}

# std::filesystem: what only computes (the path class, errors, the
# status values and the functions over them) asks nothing of the disk.
FS_PURE_CLASSES = {"path", "filesystem_error", "file_status", "space_info", "iterator", "_List", "_Cmpt"}
FS_PURE_FUNCTIONS = {"u8path", "hash_value", "swap", "begin", "end", "status_known"}
# Members of the folder iterators and entries that only read what they hold.
FS_MEMBERS_PURE = {"operator*", "operator->", "operator==", "operator!=", "operator=", "operator<", "operator<=",
                   "operator>", "operator>=", "operator<=>"}
FS_ENTRY_PURE = {"path", "operator const path &", "operator const std::filesystem::path &"}
FSTREAM_CLASSES = {"basic_ifstream", "basic_ofstream", "basic_fstream", "basic_filebuf"}


def load_clang():
    try:
        import clang.cindex as cindex  # noqa: F401
    except ImportError:
        # Debian's bindings live in the system Python's packages; another
        # python3 (a virtual environment, pyenv) does not see them.
        sys.path.append("/usr/lib/python3/dist-packages")
        try:
            import clang.cindex as cindex  # noqa: F811
        except ImportError:
            sys.exit("check_syscalls: libclang's Python bindings are needed (python3-clang-14; "
                     "tools/setup.sh rest installs them)")
    if not cindex.Config.loaded:
        for lib in ("/usr/lib/x86_64-linux-gnu/libclang-14.so.1", "/usr/lib/llvm-14/lib/libclang.so.1",
                    "/usr/lib/llvm-14/lib/libclang-14.so.1"):
            if os.path.exists(lib):
                cindex.Config.set_library_file(lib)
                break
    return cindex


def parents(cursor, cindex):
    """The scopes around a declaration, innermost first: [(kind, name), ...]."""
    out = []
    p = cursor.semantic_parent
    while p is not None and p.kind != cindex.CursorKind.TRANSLATION_UNIT:
        out.append((p.kind, p.spelling))
        p = p.semantic_parent
    return out


def classify(decl, cindex, root, realpath=os.path.realpath):
    """What a reference to decl is when it is a call of files (the name to
    report), else None."""
    loc = decl.location
    if loc.file is None or realpath(loc.file.name).startswith(root + os.sep):
        return None  # ours: a member or a function of the project named like one
    K = cindex.CursorKind
    kind = decl.kind
    name = decl.spelling
    scopes = parents(decl, cindex)
    # The C library's functions are declared at global scope (std::fopen
    # and the like name them through using-declarations); std::getline or
    # the std::remove of <algorithm> are C++ templates of the same names.
    if kind == K.FUNCTION_DECL and name in C_FUNCTIONS:
        if all(k in (K.LINKAGE_SPEC, K.UNEXPOSED_DECL) for k, _ in scopes):
            return name
    if kind not in (K.FUNCTION_DECL, K.FUNCTION_TEMPLATE, K.CXX_METHOD, K.CONSTRUCTOR, K.CONVERSION_FUNCTION):
        return None
    ns = [n for k, n in scopes if k == K.NAMESPACE]
    classes = [n for k, n in scopes if k in (K.CLASS_DECL, K.STRUCT_DECL, K.CLASS_TEMPLATE)]
    if not ns or ns[-1] != "std":
        return None
    if "filesystem" in ns:
        if any(c in FS_PURE_CLASSES for c in classes):
            return None
        if classes:
            if name.startswith("~") or name in FS_MEMBERS_PURE or \
                    (classes[0] == "directory_entry" and name in FS_ENTRY_PURE):
                return None
            return f"std::filesystem::{classes[0]}" + ("" if kind == K.CONSTRUCTOR else f"::{name}")
        if name in FS_PURE_FUNCTIONS or name.startswith("operator"):
            return None  # the operators of the option and permission sets
        if any(a.type.spelling.split("::")[-1] in ("file_status", "const file_status &")
               for a in decl.get_arguments()):
            return None  # is_regular_file(file_status) and its kind
        return f"std::filesystem::{name}"
    if classes and classes[0] in FSTREAM_CLASSES and not name.startswith("~"):
        return f"std::{classes[0]}" + ("" if kind == K.CONSTRUCTOR else f"::{name}")
    return None


def check_unit(item):
    """Parses one translation unit. item: (source, flags, directory, root,
    folders, allowed); the files checked are those under root whose first
    folder is one of folders (any, when folders is empty), save the ones
    whose relative name starts with one of allowed. Answers (findings,
    problems, files read); a finding is (file relative to root, line, what)."""
    source, flags, directory, root, folders, allowed = item[:6]
    # A seventh member: the precompiled standard headers of the unit's
    # flags, (file, the files it read), or None.
    pch = item[6] if len(item) > 6 else None
    cindex = load_clang()
    K = cindex.CursorKind
    kinds = {K.DECL_REF_EXPR, K.MEMBER_REF_EXPR, K.CALL_EXPR, K.OVERLOADED_DECL_REF}

    def parse(args):
        cwd = os.getcwd()
        try:
            os.chdir(directory)
            tu = cindex.Index.create().parse(source, args=args)
        except cindex.TranslationUnitLoadError as e:
            return None, [f"{source}: clang cannot parse it: {e}"]
        finally:
            os.chdir(cwd)
        return tu, [d for d in tu.diagnostics if d.severity >= cindex.Diagnostic.Error]

    tu, errors = parse(flags + ["-include-pch", pch[0]]) if pch else (None, ["no precompiled header"])
    if errors:
        # Without the precompiled header (one that does not load with the
        # unit's flags, or a unit it does not fit) the unit is read whole.
        pch = None
        tu, errors = parse(flags)
    if errors:
        return [], [f"{source}: clang cannot parse it: {errors[0]}"], []
    prefix = root + os.sep
    found = set()
    memo = {}

    def ours(file_name):
        rel = memo.get(file_name)
        if rel is None:
            path = os.path.realpath(file_name)
            rel = ""
            if path.startswith(prefix):
                rel = path[len(prefix):]
                if (folders and rel.split("/")[0] not in folders) or rel.startswith(tuple(allowed)):
                    rel = ""
            memo[file_name] = rel
        return rel

    def referenced(cursor):
        if cursor.kind == K.OVERLOADED_DECL_REF:  # a call a template's argument decides
            n = cindex.conf.lib.clang_getNumOverloadedDecls(cursor)
            return [cindex.conf.lib.clang_getOverloadedDecl(cursor, i) for i in range(n)]
        ref = cursor.referenced
        return [ref] if ref is not None else []

    # A unit refers to the same declarations again and again: each is
    # classified once (a declaration's cursor is its kind and pointers), and
    # each file's real name is looked up once.
    paths = {}

    def realpath(name):
        path = paths.get(name)
        if path is None:
            path = paths[name] = os.path.realpath(name)
        return path

    verdicts = {}

    def verdict(decl):
        key = (decl._kind_id, tuple(decl.data))
        if key not in verdicts:
            verdicts[key] = classify(decl, cindex, root, realpath)
        return verdicts[key]

    # Every node under a declaration, in one visit of clang's (a Python
    # call per node, not a list of children per node).
    kind_ids = {k.value for k in kinds}
    recurse = 2  # CXChildVisit_Recurse
    current = [""]

    failed = []

    def visit(child, _parent, _data):
        try:
            if child._kind_id in kind_ids:
                child._tu = tu
                for decl in referenced(child):
                    what = verdict(decl)
                    if what:
                        found.add((current[0], child.location.line, what))
                        break
            return recurse
        except BaseException as e:  # noqa: B036 (ctypes would print it and go on)
            failed.append(e)
            return 0  # CXChildVisit_Break

    callback = cindex.callbacks["cursor_visit"](visit)

    # Only the declarations of the checked files are walked (a macro's
    # expansion is placed where it is used).
    for top in tu.cursor.get_children():
        f = top.location.file
        rel = ours(f.name) if f is not None else ""
        if rel:
            current[0] = rel
            cindex.conf.lib.clang_visitChildren(top, callback, None)
            if failed:
                raise failed[0]
    read = {i.include.name for i in tu.get_includes()} | {source}
    if pch:
        read |= set(pch[1])
    return sorted(found), [], sorted(read)


# The standard library's headers: the name alone, in lower case (<vector>,
# <cstdio>); what an include line names, in quotes or brackets.
STD_HEADER = re.compile(r"[a-z_0-9]+")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.M)


def include_dirs(flags):
    out = []
    for i, a in enumerate(flags):
        if a in ("-I", "-isystem") and i + 1 < len(flags):
            out.append(flags[i + 1])
        elif a.startswith("-isystem") and len(a) > 8:
            out.append(a[8:])
        elif a.startswith("-I") and len(a) > 2:
            out.append(a[2:])
    return out


_includes = {}  # a file's include lines, read once


def std_headers(source, flags, directory, root):
    """The standard library's headers that a unit's own files include (read
    as text: the unit's source and the files of root it includes, followed
    through their include lines): names the unit's include folders do not
    hold."""
    dirs = [os.path.join(directory, d) for d in include_dirs(flags)]
    prefix = root + os.sep
    out, seen = set(), set()
    todo = [os.path.realpath(source)]
    while todo:
        path = todo.pop()
        if path in seen:
            continue
        seen.add(path)
        if path not in _includes:
            try:
                _includes[path] = INCLUDE.findall(pathlib.Path(path).read_text(errors="replace"))
            except OSError:
                _includes[path] = []
        for quote, name in _includes[path]:
            where = ([os.path.dirname(path)] if quote == '"' else []) + dirs
            found = next((os.path.realpath(os.path.join(d, name)) for d in where
                          if os.path.isfile(os.path.join(d, name))), None)
            if found is None:
                if quote == "<" and STD_HEADER.fullmatch(name):
                    out.add(name)
            elif found.startswith(prefix):
                todo.append(found)
    return out


def make_pch(item):
    """Precompiles the standard headers of a set of flags: item (file,
    header names, flags, directory); answers the files it read, or None when
    clang cannot make it. The functions' bodies are skipped: a reference
    resolves to the declaration, which is there."""
    path, names, flags, directory = item
    cindex = load_clang()
    T = cindex.TranslationUnit
    header = path + ".h"
    pathlib.Path(header).write_text("".join(f"#include <{n}>\n" for n in names))
    cwd = os.getcwd()
    try:
        os.chdir(directory)
        tu = cindex.Index.create().parse(header, args=["-x", "c++-header"] + flags,
                                         options=T.PARSE_INCOMPLETE | T.PARSE_SKIP_FUNCTION_BODIES)
        if any(d.severity >= cindex.Diagnostic.Error for d in tu.diagnostics):
            return None
        tu.save(path)
    except (cindex.TranslationUnitLoadError, cindex.TranslationUnitSaveError):
        return None
    finally:
        os.chdir(cwd)
    return sorted({i.include.name for i in tu.get_includes()})


def pch_key(flags):
    """The flags a precompiled header of the standard headers is made with:
    the unit's, without its include folders (the standard headers are not in
    them) and the macros only the project's headers test (a library's
    <name>_EXPORTS, the project's IE_ settings), which the unit defines
    itself after the header. Units with the same key share one header."""
    key, skip = [], False
    for a in flags:
        if skip:
            skip = False
        elif a in ("-I", "-isystem"):
            skip = True
        elif not a.startswith(("-I", "-isystem")) and not re.match(r"-D(\w+_EXPORTS|IE_\w+)(=|$)", a):
            key.append(a)
    return tuple(key)


def stamp(files):
    out = []
    for f in files:
        try:
            st = os.stat(f)
            out.append([st.st_size, st.st_mtime_ns])
        except OSError:
            out.append(None)
    return out


def compile_flags(command):
    """The flags of a compile command that clang needs to parse the unit as
    the build compiles it (warnings, sanitizers, debug information and the
    outputs left out)."""
    keep, skip = [], False
    args = shlex.split(command)[1:]
    # A precompiled header (a fuzz target compiling a library source on the
    # fuzz targets' header) only loads with the sanitizer flags it was made
    # with, which are left out here: its header is read as text instead
    # (the "-Xclang -include" that follows it stays).
    while "-include-pch" in args:
        i = args.index("-include-pch")
        if i > 0 and args[i - 1] == "-Xclang":
            del args[i - 1:i + 3]
        else:
            del args[i:i + 2]
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
        elif not a.startswith(("-W", "-fsanitize", "-fno-sanitize", "-M", "-g", "-O")) and \
                not a.endswith((".cpp", ".c", ".cc", ".cxx")):
            keep.append(a)
    return keep + ["-w", "-ferror-limit=5"]


def units(build):
    """(source, flags, directory, root, folders, allowed) of each unit of the
    build that compiles sources of the checked folders (the unity build's
    generated units include them)."""
    database = json.loads((build / "compile_commands.json").read_text())
    out = []
    for entry in database:
        source = entry["file"]
        rel = os.path.relpath(os.path.realpath(source), ROOT).split("/")
        generated = rel[0] == "build" and "unity" in rel and len(rel) > 2 and rel[2] in FOLDERS
        if rel[0] not in FOLDERS and not generated:
            continue
        command = entry.get("command") or " ".join(shlex.quote(a) for a in entry["arguments"])
        out.append((source, compile_flags(command), entry["directory"], str(ROOT), FOLDERS, ALLOWED))
    return out


def check_all(todo, pool, tmp):
    """Checks the units of todo [(key, item)] in the pool, yielding ((key,
    item), result) as each ends. Units that share their flags (pch_key) and
    are two or more read the standard library's headers from one precompiled
    header of all the standard headers their files include (made first, in
    the pool); a unit given its own header through its flags (-include) is
    read as it is. A unit starts as soon as its header is made."""
    groups = {}
    for entry in todo:
        source, flags, directory = entry[1][:3]
        key = None if any(a.startswith(("-include", "-imacros")) for a in flags) else (pch_key(flags), directory)
        groups.setdefault(key, []).append(entry)
    running = {}
    for n, (key, members) in enumerate(groups.items()):
        if key is None or len(members) < 2:
            for entry in members:
                running[pool.submit(check_unit, entry[1])] = entry
            continue
        names = set()
        for _, item in members:
            names |= std_headers(item[0], item[1], item[2], item[3])
        path = os.path.join(tmp, f"std{n}.pch")
        running[pool.submit(make_pch, (path, sorted(names), list(key[0]), key[1]))] = (path, members)
    while running:
        done, _ = wait(running, return_when=FIRST_COMPLETED)
        for future in done:
            entry = running.pop(future)
            if isinstance(entry[1], list):  # a precompiled header: its units now
                path, members = entry
                read = future.result()
                for key, item in members:
                    unit = item + ((path, read),) if read is not None else item
                    running[pool.submit(check_unit, unit)] = (key, item)
            else:
                yield entry, future.result()


def run(work, jobs, cache_file):
    """Checks the units, those unchanged since the cache's run aside:
    {source: {"key", "files", "stamps", "found"}} and the problems."""
    digest = hashlib.sha256(pathlib.Path(__file__).read_bytes()).hexdigest()
    cache = {}
    if cache_file.exists():
        try:
            cache = json.loads(cache_file.read_text())
        except ValueError:
            pass
    results = cache.get("units", {}) if cache.get("digest") == digest else {}
    todo = []
    for item in work:
        key = hashlib.sha256(json.dumps(item).encode()).hexdigest()
        old = results.get(item[0])
        if not old or old["key"] != key or stamp(old["files"]) != old["stamps"]:
            todo.append((key, item))
    problems = []
    if todo:
        with tempfile.TemporaryDirectory(prefix="check-syscalls-") as tmp, \
                ProcessPoolExecutor(max_workers=max(1, min(jobs, len(todo)))) as pool:
            for (key, item), (found, errs, read) in check_all(todo, pool, tmp):
                problems += errs
                if errs:
                    results.pop(item[0], None)
                else:
                    results[item[0]] = {"key": key, "files": read, "stamps": stamp(read), "found": found}
    results = {k: v for k, v in results.items() if k in {w[0] for w in work}}
    cache_file.parent.mkdir(parents=True, exist_ok=True)
    cache_file.write_text(json.dumps({"digest": digest, "units": results}))
    return results, problems


def report(findings, problems):
    for p in problems:
        print(p)
    lines = sorted({tuple(f) for f in findings})
    for rel, line, what in lines:
        print(f"{rel}:{line}: {what} outside platform/core's wrappers (platform/core/syscalls.h, files.h)")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "debug"))
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--probe", nargs="+", help="check these files alone")
    parser.add_argument("flags", nargs="*", help="compiler flags of the probes (after --)")
    opts = parser.parse_args()
    load_clang()
    if opts.probe:
        flags = ["-x", "c++", "-std=c++20", f"-I{ROOT}", "-w"] + opts.flags
        sources = [os.path.realpath(p) for p in opts.probe]
        root = os.path.dirname(os.path.commonpath(sources)) if len(sources) == 1 else os.path.commonpath(sources)
        work = [(s, flags, os.getcwd(), root, (), ()) for s in sources]
        # The probes go the way of the build's units (a precompiled header
        # of their standard headers when two or more share their flags).
        with tempfile.TemporaryDirectory(prefix="check-syscalls-") as tmp, \
                ProcessPoolExecutor(max_workers=max(1, min(opts.jobs, len(work)))) as pool:
            done = [result for _, result in check_all([(None, item) for item in work], pool, tmp)]
        lines = report([f for found, _, _ in done for f in found], [p for _, errs, _ in done for p in errs])
        return 1 if lines or any(errs for _, errs, _ in done) else 0
    build = pathlib.Path(opts.build)
    if not (build / "compile_commands.json").exists():
        subprocess.run(["cmake", "--preset", "debug"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    results, problems = run(units(build), opts.jobs, build / "check-syscalls-cache.json")
    # Every source of the checked folders is read by some unit.
    read = {os.path.relpath(os.path.realpath(f), ROOT) for r in results.values() for f in r["files"]}
    for folder in FOLDERS:
        for p in sorted((ROOT / folder).rglob("*")):
            rel = str(p.relative_to(ROOT))
            if p.suffix in (".cpp", ".c", ".cc") and rel not in read and not rel.startswith(ALLOWED):
                problems.append(f"{rel}: in no unit of the compile database ({build}): not checked")
    lines = report([f for r in results.values() for f in r["found"]], problems)
    if lines or problems:
        return 1
    print(f"system calls: every one in platform/core's wrappers ({len(results)} units)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
