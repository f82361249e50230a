#!/usr/bin/env python3
"""The public functions of the headers that take a file, as the compiler sees them.

    python3 tools/entry_listing.py [--refresh]

Compiles one source that includes every public header of imaging/,
platform/ and app/ (not the private *_p.h) with clang's AST dump (JSON,
filtered to the project's namespaces ie, plat and hair) and lists every
public function or member that takes a file:
  - a file name or a folder: a parameter of a string type (std::string,
    std::wstring, std::string_view, const char*, const wchar_t*,
    std::filesystem::path) whose name says it names a file, a folder, a
    path, a drive, a resource or an output or input;
  - a stream: a parameter of one of the library's stream classes
    (T...Stream), a standard stream (std::istream, std::ostream, ...) or a
    C library stream (FILE*);
  - a descriptor: an integer parameter named fd, Fd, FD, Descriptor or
    Handle.
Whatever the function's name or its return type. Overloads are listed apart:
an entry is Class::Function (or the function alone at namespace scope),
followed by its parameter types in brackets as the compiler prints them.

The listing is kept in build/entry-listing.json with a digest of the
headers and of this script, and made again when either changes (or with
--refresh). Prints one entry a line: the entry and its header.
"""
import hashlib
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ["imaging", "platform", "app"]
NAMESPACES = ["ie::", "plat::", "hair::"]
CACHE = ROOT / "build" / "entry-listing.json"

QT_FALLBACK = [
    "/usr/include/x86_64-linux-gnu/qt6", "/usr/include/x86_64-linux-gnu/qt6/QtCore",
    "/usr/include/x86_64-linux-gnu/qt6/QtGui", "/usr/include/x86_64-linux-gnu/qt6/QtWidgets",
    "/usr/include/x86_64-linux-gnu/qt6/QtPrintSupport"
]

STRING_TYPE = re.compile(r"^(?:const\s+)?(?:std::(?:__cxx11::)?(?:string|wstring|string_view|wstring_view|"
                         r"basic_string<[^>]*>)|std::filesystem::path|(?:std::)?filesystem::path|"
                         r"(?:const\s+)?(?:char|wchar_t)\s*\*)\s*(?:const\s*)?[&*]?\s*(?:const)?$")
FILE_NAME = re.compile(r"(?i:file|path|folder|drive(?!r)|resource)|(?:^|[a-z_])(?:[Dd]ir|DIR)(?:ectory)?(?:$|[A-Z_])|"
                       r"^(?i:out|in)$|^(?i:old|new|existing|source|dest|target)_?(?i:name)$")
STREAM_TYPE = re.compile(r"(?:^|[\s:])(?:T\w*Stream|std::(?:basic_)?(?:istream|ostream|iostream|ifstream|ofstream|"
                         r"fstream|streambuf)(?:<[^>]*>)?|FILE)\s*(?:const\s*)?[*&]")
INT_TYPE = re.compile(r"^(?:const\s+)?(?:int|int32_t|int64_t|long|unsigned|uint32_t|intptr_t)$")
DESCRIPTOR = re.compile(r"^(?:fd|Fd|FD|[A-Za-z]*Descriptor|descriptor|Handle|handle|FileHandle)$")


def headers():
    out = []
    for folder in FOLDERS:
        out += sorted(p for p in (ROOT / folder).rglob("*.h") if not p.name.endswith("_p.h"))
    return out


def digest(paths):
    h = hashlib.sha256(pathlib.Path(__file__).read_bytes())
    for p in paths:
        h.update(str(p.relative_to(ROOT)).encode())
        h.update(p.read_bytes())
    return h.hexdigest()


def include_flags():
    try:
        out = subprocess.run(["pkg-config", "--cflags", "Qt6Widgets", "Qt6PrintSupport"], capture_output=True,
                             text=True, check=True).stdout.split()
        return [f.replace("-I", "-isystem", 1) if f.startswith("-I") else f for f in out]
    except (OSError, subprocess.CalledProcessError):
        return [a for d in QT_FALLBACK for a in ("-isystem", d)]


def compiler():
    for name in ("clang++", "clang++-14", "clang++-15", "clang++-16", "clang++-17", "clang++-18"):
        if shutil.which(name):
            return name
    sys.exit("entry listing: clang++ is needed (tools/setup.sh installs it)")


def dump(src, namespace):
    """clang printing the declarations of a namespace in src as JSON documents."""
    cmd = [compiler(), "-std=c++20", "-fsyntax-only", "-w", f"-I{ROOT}"] + include_flags() + [
        "-Xclang", "-ast-dump=json", "-Xclang", f"-ast-dump-filter={namespace}", str(src)]
    return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=ROOT)


def documents(text):
    dec = json.JSONDecoder()
    i = 0
    while True:
        while i < len(text) and text[i].isspace():
            i += 1
        if i >= len(text):
            return
        doc, i = dec.raw_decode(text, i)
        yield doc


def takes_file(params):
    for p in params:
        t = p.get("type", {}).get("qualType", "")
        name = p.get("name", "")
        if STREAM_TYPE.search(" " + t):
            return True
        if STRING_TYPE.match(t) and name and FILE_NAME.search(name):
            return True
        if INT_TYPE.match(t) and DESCRIPTOR.match(name):
            return True
    return False


class Walker:
    """Walks the documents in the order clang printed them, following the
    file of each declaration (clang prints a location's file only where it
    changes)."""

    def __init__(self):
        self.file = ""
        self.found = {}

    def note_file(self, node):
        for key in ("loc", "range"):
            loc = node.get(key)
            if not isinstance(loc, dict):
                continue
            for part in ([loc] if key == "loc" else [loc.get("begin", {}), loc.get("end", {})]):
                for sub in (part, part.get("spellingLoc", {}), part.get("expansionLoc", {})):
                    if isinstance(sub, dict) and "file" in sub:
                        self.file = sub["file"]

    def walk(self, node, scope, public):
        self.note_file(node)
        kind = node.get("kind", "")
        if node.get("isImplicit"):
            return
        if kind in ("CXXRecordDecl", "ClassTemplateDecl", "ClassTemplateSpecializationDecl"):
            record = node
            if kind == "ClassTemplateDecl":
                inner = [c for c in node.get("inner", []) if c.get("kind") == "CXXRecordDecl"]
                if not inner:
                    return
                record = inner[0]
                self.note_file(record)
            access = "public" if record.get("tagUsed") in ("struct", "union") else "private"
            name = record.get("name", "")
            for child in record.get("inner", []):
                if child.get("kind") == "AccessSpecDecl":
                    access = child.get("access", access)
                    self.note_file(child)
                    continue
                if child.get("kind") == "CXXRecordDecl" and child.get("name") == name and child.get("isImplicit"):
                    continue
                self.walk(child, name or scope, public and access == "public")
            return
        if kind == "NamespaceDecl" or kind == "LinkageSpecDecl":
            for child in node.get("inner", []):
                self.walk(child, "", public)
            return
        if kind == "FunctionTemplateDecl":
            for child in node.get("inner", []):
                if child.get("kind") in ("FunctionDecl", "CXXMethodDecl"):
                    self.walk(child, scope, public)
                else:
                    self.note_file(child)
            return
        if kind in ("FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl"):
            params = [c for c in node.get("inner", []) if c.get("kind") == "ParmVarDecl"]
            for c in node.get("inner", []):
                self.visit_files(c)
            if not public or node.get("explicitlyDeleted") or not self.ours():
                return
            if not takes_file(params):
                return
            name = node.get("name", "")
            if kind == "CXXConstructorDecl":
                name = scope
            full = f"{scope}::{name}" if scope else name
            types = ", ".join(p.get("type", {}).get("qualType", "") for p in params)
            self.found.setdefault(f"{full}({types})", self.relative())
            return
        self.visit_files(node)

    def visit_files(self, node):
        self.note_file(node)
        for c in node.get("inner", []):
            self.visit_files(c)

    def ours(self):
        rel = self.relative()
        return rel is not None and rel.split("/")[0] in FOLDERS and not rel.endswith("_p.h")

    def relative(self):
        f = self.file
        if f.startswith("./"):
            f = f[2:]
        p = pathlib.Path(f)
        if p.is_absolute():
            try:
                p = p.relative_to(ROOT)
            except ValueError:
                return None
        return str(p)


def listing(refresh=False):
    """{"Class::Function(types)": header} of every public function that takes a file."""
    paths = headers()
    key = digest(paths)
    if not refresh and CACHE.exists():
        try:
            cached = json.loads(CACHE.read_text())
            if cached.get("digest") == key:
                return cached["entries"]
        except (ValueError, KeyError):
            pass
    walker = Walker()
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp) / "all_headers.cpp"
        src.write_text("".join(f'#include "{p.relative_to(ROOT)}"\n' for p in paths))
        # The three namespaces at once (each run parses every header).
        for proc in [dump(src, ns) for ns in NAMESPACES]:
            out, err = proc.communicate()
            if proc.returncode != 0:
                sys.exit(f"entry listing: the compiler failed on the headers:\n{err}")
            walker.file = ""
            for doc in documents(out):
                walker.walk(doc, "", True)
    CACHE.parent.mkdir(parents=True, exist_ok=True)
    tmp = CACHE.with_suffix(".tmp")
    tmp.write_text(json.dumps({"digest": key, "entries": walker.found}, indent=0, sort_keys=True))
    os.replace(tmp, CACHE)
    return walker.found


def main(argv):
    found = listing("--refresh" in argv)
    for full in sorted(found):
        print(f"{full}  ({found[full]})")
    print(f"{len(found)} entries", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
