#!/usr/bin/env python3
"""Checks that the fault sweeps ran every public reader or writer of files.

    python3 tools/sweep_entries.py read|write [--credit DIR] [--list]

The entries are the compiler's: tools/entry_listing.py lists every public
function or member of the headers of imaging/, platform/ and app/ that takes
a file name, a folder, a stream or a descriptor, whatever its name or type,
each overload apart (Class::Function(parameter types)). Whether an entry
reads or writes comes from the words of its name, after the library's prefix
(Load, Read, Open ... / Save, Write, Create ...); the editors (Insert,
Replace, Inject, Remove ...) do both and are listed for both kinds, and so is
an entry whose name has no such word (a constructor that opens a file
reads). Functions that take a file name but read or write no bytes of it
(the names' helpers, the tests of a name) are listed in NOT_FILE_IO.

An entry is swept when a sweep ran it: the sweeps (tests/io/readfaults for
`read`, tests/app/writefaults for `write`) record each entry they have run
with every fault, at run time, in DIR/<kind>/*.txt (tests/support/
sweepcredit.h; CTest's sweep_listing tests pass the folder the sweeps wrote
after they ran). A recorded name is the entry's, or Class::Function alone
when the listing has one overload of it. Else the entry must be listed in
the excuse file beside the sweep (not_swept.txt), one line "Name: reason",
Name as the listing prints it (or without its parameters when it has one
overload); no wildcards. Names in the excuse file that match no entry, or
an entry the sweep ran, fail too, so the file stays current.

Without --credit (tools/test.sh, after the build) only the excuse file is
checked. Exits 1 naming every entry neither swept nor excused; with --list
prints the entries and how each is covered.
"""
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import entry_listing  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent

SWEEPS = {
    "read": ROOT / "tests/io/readfaults",
    "write": ROOT / "tests/app/writefaults",
}

# Writers whose file is named elsewhere than in their parameters: the PDF
# printer (its output file or folder is set before the job, the file is
# written when the job ends), a recording (the graph's setup names the
# file; Stop finishes it and gives it its name) and the media writer (Create
# names the file; the frames and the end are written by the members below),
# an INI file kept in memory (the constructor names it), the print log
# (IESetPrintLogFile names it) and the pages of a PDF or PostScript document
# (CreatePDFFile and CreatePSFile name it).
EXTRA = [
    ("TPdfPrinterDevice::EndDoc", "platform/services/printers.h", {"write"}),
    ("TMediaGraph::Stop", "platform/media/capture.h", {"write"}),
    ("TMediaWriter::WriteFrame", "platform/media/media.h", {"write"}),
    ("TMediaWriter::Finish", "platform/media/media.h", {"write"}),
    ("TMemIniFile::UpdateFile", "platform/core/inifiles.h", {"write"}),
    ("IEWritePrintLog", "imaging/io/printparams.h", {"write"}),
    ("TRedarAzIO::SaveToPDF", "imaging/io/redarazio.h", {"write"}),
    ("TRedarAzIO::ClosePDFFile", "imaging/io/redarazio.h", {"write"}),
    ("TRedarAzIO::SaveToPS", "imaging/io/redarazio.h", {"write"}),
    ("TRedarAzIO::ClosePSFile", "imaging/io/redarazio.h", {"write"}),
]

# The verbs: the first word of the function's name (the library's prefix,
# IE, IETW_ or IEW_, left out), else any word of it (LayersAdd, FileOpenW).
READ_VERBS = ("Load", "Read", "Open", "Import", "Merge", "ParamsFrom", "Count", "Seek", "Get", "Check", "Find",
              "Is", "Detect", "Play", "Extract", "Parse", "Decode", "Fill", "From", "Acquire", "Add")
WRITE_VERBS = ("Save", "Write", "Create", "Export", "Store", "Update", "Put", "Flush", "To", "Encode", "Record",
               "Capture", "Ensure", "Make", "Print", "Finish")
BOTH_VERBS = ("Insert", "Replace", "Inject", "Remove", "Delete", "Edit", "Append", "Move", "Rename", "Convert",
              "Change", "Copy")

# Functions that take a file name but read or write no bytes of it: they
# work on the name, ask whether it is there, or pass it on.
NOT_FILE_IO = {"IEExtractFileExt", "IEExtractFileExtA", "IEExtractFileExtW", "IEExtractFileNameW", "IEExtractFilePathW",
               "IEGetTempFileName", "IEGetTempFileNameIn", "IEIsLoadableExtension", "IEGetFileSize",
               "IEGetFileShellIcon", "getItem", "ApplyDefaultExt", "ChangeFileExt", "DirectoryExists",
               "ExpandFileName", "ExtractFileDir", "ExtractFileExt", "ExtractFileName", "ExtractFilePath", "FileAge",
               "FileExists", "FileGetAttr", "FileReadError", "FileSeekError", "FileSizeByName", "FolderReadError",
               "IEFileExists", "IEFileExistsW", "RegularFileExists", "IEPrefixFolder", "StyleNumberOfFile",
               "ReplacedSettingsMessage", "SettingsMessage", "IncludeTrailingPathDelimiter",
               "ExcludeTrailingPathDelimiter", "VolumeFileAttributes", "PathOfDescriptor", "BrowseForFolder",
               "SelectDirectory", "ResolveDataRoot", "HoldsProgramData", "FindPathCaseInsensitive", "IEFileExtInList",
               "AppendUtf8", "SetName"}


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
    words = set(re.findall(r"[A-Z][a-z]+", base))
    kinds = set()
    if words & set(BOTH_VERBS):
        kinds = {"read", "write"}
    if words & set(READ_VERBS):
        kinds.add("read")
    if words & set(WRITE_VERBS):
        kinds.add("write")
    return kinds


def entries(kind):
    """{entry: header} of the listing's entries of a kind."""
    found = {}
    for full, where in entry_listing.listing().items():
        name = full.split("(")[0].split("::")[-1]
        owner = full.split("(")[0].split("::")[0] if "::" in full.split("(")[0] else ""
        if name in NOT_FILE_IO:
            continue
        kinds = verb_kinds(name)
        if not kinds:
            # A constructor opens its file; any other entry without a verb
            # belongs to both sweeps.
            kinds = {"read"} if name == owner else {"read", "write"}
        if kind in kinds:
            found[full] = where
    for full, where, kinds in EXTRA:
        if kind in kinds:
            found[full + "()"] = where
    return found


def credit(kind, folder):
    """The names the sweeps of a kind recorded as run."""
    out = set()
    for f in sorted((pathlib.Path(folder) / kind).glob("*.txt")):
        out |= {line.strip() for line in f.read_text().splitlines() if line.strip()}
    return out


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


def short_names(found):
    """entry -> its name without parameters, where it has one overload."""
    count = {}
    for full in found:
        base = full.split("(")[0]
        count[base] = count.get(base, 0) + 1
    return {full: full.split("(")[0] for full in found if count[full.split("(")[0]] == 1}


def main(argv):
    if len(argv) < 2 or argv[1] not in SWEEPS:
        print(__doc__)
        return 2
    kind = argv[1]
    listing = "--list" in argv
    credit_dir = argv[argv.index("--credit") + 1] if "--credit" in argv else None
    found = entries(kind)
    short = short_names(found)
    ran = credit(kind, credit_dir) if credit_dir else set()
    excused, excuse_path = excuses(kind)
    bad = [p for p in excused if excused[p] is None]
    wild = [p for p in excused if "*" in p.split("(")[0] or "?" in p]
    names = {}
    for full in found:
        names[full] = {full} | ({short[full]} if full in short else set())
    known = set().union(*names.values()) if names else set()
    unknown = [p for p in excused if p not in known and p not in bad and p not in wild]
    missing = []
    stale = []
    for full in sorted(found):
        if names[full] & ran:
            where = "swept"
            stale += sorted(names[full] & set(excused))
        elif names[full] & set(excused):
            where = "excused"
        else:
            where = None
            if credit_dir:
                missing.append(full)
        if listing:
            print(f"{where or ('MISSING' if credit_dir else '-'):8} {full}  ({found[full]})")
    for full in missing:
        print(f"{kind} sweep: {full} ({found[full]}) was neither run by the sweep nor is in "
              f"{excuse_path.relative_to(ROOT)}")
    for p in wild:
        print(f"{excuse_path.relative_to(ROOT)}: {p}: a name stands for one entry (no wildcards)")
    for p in unknown:
        print(f"{excuse_path.relative_to(ROOT)}: {p} names no {kind} entry")
    for p in stale:
        print(f"{excuse_path.relative_to(ROOT)}: {p} was run by the sweep: it needs no excuse")
    if missing or unknown or bad or wild or stale:
        return 1
    if not listing:
        swept = sum(1 for full in found if names[full] & ran)
        if credit_dir:
            print(f"{kind} sweep: {len(found)} entries listed by the compiler, {swept} run by the sweep, "
                  f"{len(found) - swept} excused")
        else:
            print(f"{kind} sweep: {len(found)} entries listed by the compiler, {len(excused)} excused")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
