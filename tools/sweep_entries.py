#!/usr/bin/env python3
"""Checks that the fault sweeps reach every public reader or writer of files.

    python3 tools/sweep_entries.py read|write [--list]

Lists the public functions that take a file name or a stream to read from
(kind `read`) or to write to (kind `write`):
  - the public headers of imaging/ (not the private *_p.h): the I/O
    component and its helpers, the views, the vector objects, the models,
    the processing parameters, and the formats' file editors (the formats'
    stream codecs are reached through the I/O component, so of formats/
    only the functions that take a file name are listed);
  - the platform's file classes (streams, string lists, INI files), and
    its services that write files themselves: the printer (a PDF) and the
    video capture's recording, whose file is not a parameter (listed as
    TPdfPrinterDevice::EndDoc and TMediaGraph::Stop);
  - the program's own readers and writers (app/).

A function takes a file when a parameter is a string named as a file
(FileName, Path, ...) or a stream; whether it reads or writes comes from
the verb its name starts with, after the library's prefix (Load, Read,
Open ... / Save, Write, Create ...); the editors (Insert, Replace, Inject, Remove ...) do both and
are listed for both kinds. Each entry is named Class::Function (or the
function alone at namespace scope).

An entry is covered when the sweep's sources (tests/io/readfaults/*.cpp for
`read`, tests/app/writefaults/*.cpp for `write`) name it: its qualified
name, or its plain name when no other entry of the kind has that name (the
sources may name a qualified entry in a comment). Else it must be listed
in the excuse file beside the sweep (not_swept.txt), one line "Name: reason"
per entry: no pattern stands for several, so a new entry is swept or given
its own reason. Names in the excuse file that match no entry fail too, so
the file stays current.

Exits 1 naming every entry in neither; with --list prints the entries and
where each is covered. Run by tools/test.sh before the build.
"""
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from check_locale import strip_comments  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent

SWEEPS = {
    "read": ROOT / "tests/io/readfaults",
    "write": ROOT / "tests/app/writefaults",
}

# Headers and what of them is listed: "file" = functions that take a file
# name, "all" = those that take a stream too.
SOURCES = [
    ("imaging/io", "all"),
    ("imaging/views", "all"),
    ("imaging/vector", "all"),
    ("imaging/model", "all"),
    ("imaging/processing", "all"),
    ("imaging/routines", "all"),
    ("imaging/acquisition", "file"),
    ("imaging/dialogs", "file"),
    ("imaging/formats", "file"),
    ("platform/core/filestreams.h", "file"),
    ("platform/core/streams.h", "file"),
    ("platform/core/lists.h", "file"),
    ("platform/core/inifiles.h", "file"),
    ("platform/services/printers.h", "file"),
    ("platform/media/capture.h", "file"),
    ("app", "all"),
]

# Writers whose file is named elsewhere than in their parameters: the PDF
# printer (its output file or folder is set before the job, the file is
# written when the job ends) and a recording (the graph's setup names the
# file; Stop finishes it and gives it its name).
EXTRA = [
    ("TPdfPrinterDevice::EndDoc", "platform/services/printers.h", {"write"}),
    ("TMediaGraph::Stop", "platform/media/capture.h", {"write"}),
]

# Parameters that name a file the function reads or writes.
FILE_PARAM = re.compile(r"\b(?:const\s+)?std::string\s*&?\s*(?:"
                        r"[A-Za-z]*FileName|[A-Za-z]*Filename|fileName|filename|FilePath|Path|path|File|OutFile|InFile)\b")
STREAM_PARAM = re.compile(r"\b(?:plat::)?T[A-Za-z]*Stream\s*[*&]")

# The verbs: the first word of the function's name (the library's prefix,
# IE, IETW_ or IEW_, left out).
READ_VERBS = ("Load", "Read", "Open", "Import", "Merge", "ParamsFrom", "Count", "Seek", "Get", "Check", "Find",
              "Is", "Detect", "Play", "Extract", "Parse", "Decode", "Fill", "From", "Acquire")
WRITE_VERBS = ("Save", "Write", "Create", "Export", "Store", "Update", "Put", "Flush", "To", "Encode", "Record",
               "Capture", "Ensure", "Make", "Print")
BOTH_VERBS = ("Insert", "Replace", "Inject", "Remove", "Delete", "Edit", "Append", "Move", "Rename", "Convert",
              "Change", "Copy")

# Functions that take a file name but read or write no bytes of it.
NOT_FILE_IO = {"IEExtractFileExt", "IEExtractFileExtA", "IEExtractFileExtW", "IEExtractFileNameW", "IEExtractFilePathW",
               "IEGetTempFileName", "IEGetTempFileNameIn", "IEIsLoadableExtension", "IEGetFileSize",
               "IEGetFileShellIcon", "getItem"}

CONTROL = {"if", "for", "while", "switch", "return", "sizeof", "decltype", "static_assert", "alignof", "catch",
           "noexcept", "operator", "explicit", "defined"}



def headers(rel):
    path = ROOT / rel
    if path.is_file():
        return [path]
    return sorted(p for p in path.rglob("*.h") if not p.name.endswith("_p.h"))


def matching(text, i, open_c, close_c):
    """The index after the bracket that closes the one at i."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] == open_c:
            depth += 1
        elif text[j] == close_c:
            depth -= 1
            if depth == 0:
                return j + 1
    return len(text)


SCOPE = re.compile(r"\b(class|struct|namespace)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)?[^;{()]*\{")
ACCESS = re.compile(r"\b(public|private|protected)\s*:")
CALL = re.compile(r"([A-Za-z_~]\w*)\s*\(")


def declarations(text):
    """(class or "", name, parameters) of the public functions declared in text."""
    out = []
    # The scopes: (start, end, kind, name).
    scopes = []
    for m in SCOPE.finditer(text):
        start = m.end() - 1
        scopes.append((start, matching(text, start, "{", "}"), m.group(1), m.group(2) or ""))

    def scope_at(pos):
        best = None
        for s in scopes:
            if s[0] < pos < s[1] and (best is None or s[0] > best[0]):
                best = s
        return best

    def public_at(scope, pos):
        if scope is None or scope[2] == "namespace":
            return True
        access = "public" if scope[2] == "struct" else "private"
        for m in ACCESS.finditer(text, scope[0], pos):
            # Only the specifiers of this scope, not of a nested one.
            if scope_at(m.start()) is scope:
                access = m.group(1)
        return access == "public"

    for m in CALL.finditer(text):
        name = m.group(1)
        if name in CONTROL or name.startswith("~"):
            continue
        # A declaration: a type before the name (not an expression).
        before = text[max(0, m.start() - 120):m.start()].rstrip()
        if not before or not re.search(r"[\w>*&]$", before):
            continue
        if re.search(r"\b(return|new|throw|else|case|delete|co_return)$", before):
            continue
        open_at = m.end() - 1
        close = matching(text, open_at, "(", ")")
        params = text[open_at + 1:close - 1]
        after = text[close:close + 80].lstrip()
        if not re.match(r"(const\b|override\b|noexcept\b|final\b|;|\{|=|->|\[\[)", after):
            continue
        scope = scope_at(m.start())
        if not public_at(scope, m.start()):
            continue
        cls = "" if scope is None or scope[2] == "namespace" else scope[3]
        if name == cls:  # a constructor
            continue
        out.append((cls, name, params))
    return out


def verb_kinds(name):
    base = re.sub(r"^IE(?:TW_|W_)?(?=[A-Z])", "", name)
    # A leading lower-case word (a function of the program) counts too.
    base = base[:1].upper() + base[1:]
    if name in NOT_FILE_IO:
        return set()
    # ...From(File|Stream) reads, ...To(File|Stream) writes, whatever the verb
    # (an editor's verb aside); any other Set names a file to write.
    editor = any(re.match(v + r"(?![a-z])", base) for v in BOTH_VERBS)
    if "From" in base and not base.startswith(("Insert", "Replace", "Inject")):
        return {"read"}
    if re.search(r"To(File|Stream|Text|TIFF)", base) and not editor:
        return {"write"}
    if re.match(r"Set[A-Z]", base):
        return {"write"}
    for verbs, kinds in ((BOTH_VERBS, {"read", "write"}), (READ_VERBS, {"read"}), (WRITE_VERBS, {"write"})):
        for v in verbs:
            if base.startswith(v) and (len(base) == len(v) or not base[len(v)].islower()):
                return kinds
    return set()


def entries(kind):
    found = {}
    for rel, what in SOURCES:
        for h in headers(rel):
            text = strip_comments(h.read_text(errors="replace"))
            for cls, name, params in declarations(text):
                takes_file = bool(FILE_PARAM.search(params))
                takes_stream = what == "all" and bool(STREAM_PARAM.search(params))
                if not (takes_file or takes_stream):
                    continue
                if kind not in verb_kinds(name):
                    continue
                full = f"{cls}::{name}" if cls else name
                found.setdefault(full, str(h.relative_to(ROOT)))
    for full, where, kinds in EXTRA:
        if kind in kinds:
            found[full] = where
    return found


def swept_text(kind):
    return "\n".join(p.read_text() for p in sorted(SWEEPS[kind].glob("*.cpp")))


def excuses(kind):
    path = SWEEPS[kind] / "not_swept.txt"
    out = {}
    if not path.exists():
        return out, path
    for n, line in enumerate(path.read_text().splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        name, sep, reason = line.partition(": ")
        if not sep or not reason.strip():
            print(f"{path.relative_to(ROOT)}:{n}: a line is \"Name: reason\"")
            out[f"<line {n}>"] = None
            continue
        out[name.strip()] = reason.strip()
    return out, path


def main(argv):
    if len(argv) < 2 or argv[1] not in SWEEPS:
        print(__doc__)
        return 2
    kind = argv[1]
    listing = "--list" in argv
    found = entries(kind)
    text = swept_text(kind)
    words = set(re.findall(r"[A-Za-z_]\w*(?:::[A-Za-z_]\w*)?", text)) | set(re.findall(r"[A-Za-z_]\w*", text))
    plain_count = {}
    for full in found:
        plain = full.split("::")[-1]
        plain_count[plain] = plain_count.get(plain, 0) + 1
    excused, excuse_path = excuses(kind)
    used = set()
    missing = []
    for full in sorted(found):
        plain = full.split("::")[-1]
        where = None
        if full in words:
            where = "swept"
        elif plain_count[plain] == 1 and plain in words:
            where = "swept"
        else:
            if full in excused:
                used.add(full)
                where = "excused"
        if where is None:
            missing.append(full)
        if listing:
            print(f"{where or 'MISSING':8} {full}  ({found[full]})")
    unknown = [p for p in excused if p not in used and p not in found]
    bad = [p for p in excused if excused[p] is None]
    for full in missing:
        print(f"{kind} sweep: {full} ({found[full]}) is neither swept nor in {excuse_path.relative_to(ROOT)}")
    for p in unknown:
        if p not in bad:
            print(f"{excuse_path.relative_to(ROOT)}: {p} names no {kind} entry")
    if missing or unknown or bad:
        return 1
    if not listing:
        print(f"{kind} sweep: {len(found)} entries, every one swept or excused")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
