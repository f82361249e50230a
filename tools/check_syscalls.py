#!/usr/bin/env python3
"""Keeps every system call of files and folders in platform/core's wrappers.

The wrappers (platform/core/syscalls.h) retry a call a signal interrupted,
go on after a short transfer, read every result and raise with the file and
the system's reason. A call made anywhere else may do none of that, so this
script fails (exit 1) naming each source of platform/, imaging/ or app/
that makes one itself:
  - the POSIX calls: open, openat, creat, read, pread, readv, write, pwrite,
    writev, lseek, fsync, fdatasync, close, rename, renameat, renameat2,
    link, unlink, unlinkat, ftruncate, truncate, posix_fallocate,
    fallocate, mkstemp, mkostemp, sendfile, copy_file_range, opendir,
    fdopendir, readdir, closedir, scandir, and O_TMPFILE;
  - the C library's streams over files: fopen, fdopen, freopen, fread,
    fwrite, fclose, tmpfile;
  - the C++ library's: std::ifstream, std::ofstream, std::fstream,
    std::filebuf, and std::filesystem's folder listings, renames, removals
    and copies (directory_iterator, recursive_directory_iterator, rename,
    remove, remove_all, copy, copy_file, resize_file).
A call is a name followed by "(" that is neither a member (x.read, p->close,
T::open) nor a declaration (a type before it); read, write, pread and
pwrite count with three arguments or more, open with two or three, close
with one (a local lambda named read is no system call).

The wrappers' own source and the child-process helper (a forked child may
make only async-signal-safe calls, which it makes itself) are the
exceptions. Run by tools/test.sh before the build, like check_layers.py.
"""
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from check_locale import call_arguments, strip_comments  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ["platform", "imaging", "app"]
EXTENSIONS = {".cpp", ".h", ".c", ".cc", ".hpp"}
ALLOWED = {"platform/core/syscalls.cpp", "platform/core/isolation.cpp"}

POSIX = {"open", "open64", "openat", "openat64", "creat", "read", "pread", "pread64", "readv", "write", "pwrite",
         "pwrite64", "writev", "lseek", "lseek64", "fsync", "fdatasync", "close", "rename", "renameat", "renameat2",
         "link", "unlink", "unlinkat", "ftruncate", "ftruncate64", "truncate", "posix_fallocate", "fallocate",
         "mkstemp", "mkostemp", "mkstemps", "sendfile", "copy_file_range", "opendir", "fdopendir", "readdir",
         "closedir", "scandir", "fopen", "fdopen", "freopen", "fread", "fwrite", "fclose", "tmpfile"}
# The number of arguments of the calls whose names are common words.
ARITY = {"read": (3, 9), "write": (3, 9), "pread": (4, 9), "pwrite": (4, 9), "open": (2, 3), "close": (1, 1),
         "link": (2, 2), "rename": (2, 2), "truncate": (2, 2)}
CALL = re.compile(r"(?<![\w.>])((?:::|std::)?)([A-Za-z_]\w*)\s*\(")
CXX_FILES = re.compile(r"\bstd::(?:basic_)?(?:ifstream|ofstream|fstream|filebuf)\b|"
                       r"\b(?:std::filesystem|fs)::(?:directory_iterator|recursive_directory_iterator)\b|"
                       r"\b(?:std::filesystem|fs)::(?:rename|remove|remove_all|copy|copy_file|resize_file)\s*\(")
TMPFILE_FLAG = re.compile(r"\bO_TMPFILE\b")
KEYWORDS = {"return", "else", "case", "throw", "co_return", "co_await", "do", "not", "and", "or", "delete", "new"}


def argument_count(args):
    args = args.strip()
    if not args:
        return 0
    depth, n = 0, 1
    for ch in args:
        if ch in "([{<":
            depth += 1
        elif ch in ")]}>":
            depth -= 1
        elif ch == "," and depth == 0:
            n += 1
    return n


def is_declaration(text, start):
    """Whether the name at start follows a type (a declaration, not a call)."""
    before = text[max(0, start - 80):start].rstrip()
    m = re.search(r"([\w>*&]+)$", before)
    if not m:
        return False
    word = m.group(1)
    if word in KEYWORDS:
        return False
    return bool(re.match(r"[\w>*&]", word[-1]))


def raw_calls(text):
    """(line, what) of each raw call in text."""
    found = []
    for m in CALL.finditer(text):
        qual, name = m.group(1), m.group(2)
        if name not in POSIX:
            continue
        if not qual and is_declaration(text, m.start(2)):
            continue
        if name in ARITY:
            low, high = ARITY[name]
            args = call_arguments(text, m.end() - 1)
            if not low <= argument_count(args) <= high:
                continue
        found.append((text.count("\n", 0, m.start()) + 1, qual + name))
    for pattern in (CXX_FILES, TMPFILE_FLAG):
        for m in pattern.finditer(text):
            found.append((text.count("\n", 0, m.start()) + 1, m.group(0).rstrip("( ")))
    return found


def main():
    failures = []
    for folder in FOLDERS:
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in EXTENSIONS or not path.is_file():
                continue
            rel = str(path.relative_to(ROOT))
            if rel in ALLOWED:
                continue
            text = strip_comments(path.read_text(errors="replace"))
            # String literals hold no calls.
            text = re.sub(r'"(?:[^"\\\n]|\\.)*"', lambda m: '"' + " " * (len(m.group(0)) - 2) + '"', text)
            for line, what in raw_calls(text):
                failures.append(f"{rel}:{line}: {what} outside platform/core's wrappers (platform/core/syscalls.h)")
    for f in failures:
        print(f)
    if failures:
        return 1
    print("system calls: every one in platform/core's wrappers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
