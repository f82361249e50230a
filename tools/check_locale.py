#!/usr/bin/env python3
"""Keeps numbers in files and protocols independent of the C library's locale.

Qt's application object sets every category of the C library's locale from
the user's, so in a German session printf("%f"), atof, strtod and
std::to_string(double) write and read a decimal comma. The program sets
LC_NUMERIC back to "C" after Qt starts, but library code must not rely on
who started it: it converts numbers with std::to_chars / std::from_chars,
the platform's FloatToStr / TryStrToFloat (the process-wide separator, "."
unless a routine asks for the user's) or the library's IEFloatToStrA /
IEStrToFloatDefA.

This script fails (exit 1) when a source of platform/, imaging/ or app/
calls one of the C library's locale-dependent number conversions:
  - atof, strtod, strtof, strtold, std::stod, std::stof, std::stold
    (the *_l forms that take a locale are fine);
  - a printf- or scanf-family call whose format has a floating-point
    conversion (%f %e %g %a) or the grouping flag (%');
  - std::to_string of a floating-point value (an argument that names float
    or double, is a floating literal, or is a name whose last declaration
    before the call in the same file is a float or a double);
  - localeconv and std::locale::global.
Run by tools/test.sh before the build, like tools/check_layers.py.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ["platform", "imaging", "app"]
EXTENSIONS = {".cpp", ".h", ".c", ".cc", ".hpp"}

PARSERS = re.compile(r"(?<![\w:])(?:std::)?(atof|strtod|strtof|strtold|stod|stof|stold)\s*\(")
PRINTF = re.compile(r"(?<![\w])(?:std::)?(printf|fprintf|sprintf|snprintf|vsnprintf|vsprintf|vfprintf|vprintf|"
                    r"dprintf|asprintf|sscanf|scanf|fscanf|vsscanf|vfscanf)\s*\(")
FLOAT_CONVERSION = re.compile(r"%(?:'|[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?[lL]?[fFeEgGaA])")
TO_STRING = re.compile(r"std::to_string\s*\(")
GLOBALS = re.compile(r"(?<![\w])(localeconv\s*\(|std::locale::global\s*\()")
FLOAT_LITERAL = re.compile(r"(?<![\w.])(\d+\.\d*|\.\d+|\d+[eE][-+]?\d+)[fFlL]?(?![\w.])")


def strip_comments(text):
    """The text with comments blanked (line breaks kept) and string literals kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def call_arguments(text, open_paren):
    """The text between the parenthesis at open_paren and its partner."""
    depth, i = 0, open_paren
    while i < len(text):
        c = text[i]
        if c in "\"'":
            j = i + 1
            while j < len(text) and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return text[open_paren + 1:i]
        i += 1
    return text[open_paren + 1:]


def string_literals(args):
    return "".join(m.group(1) for m in re.finditer(r'"((?:[^"\\]|\\.)*)"', args))


DECLARATION = r"\b((?:long\s+)?double|float|int|long|short|unsigned|char|bool|auto|size_t|ssize_t|" \
              r"u?int(?:8|16|32|64)_t|ptrdiff_t|[A-Z]\w*)\s*[&*]?\s*(?:const\s+)?{name}\b(?!\s*\()"


def declared_floating(text, name, before):
    """Whether the last declaration of name before the position before is a float or a double."""
    last = None
    for m in re.finditer(DECLARATION.format(name=re.escape(name)), text[:before]):
        last = m.group(1)
    return last is not None and re.fullmatch(r"(?:long\s+)?double|float", last) is not None


def check_file(path):
    raw = path.read_text(encoding="utf-8", errors="replace")
    text = strip_comments(raw)
    line_of = lambda pos: text.count("\n", 0, pos) + 1
    problems = []
    for m in PARSERS.finditer(text):
        problems.append((line_of(m.start()), m.group(1) + " reads numbers in the C library's locale"))
    for m in PRINTF.finditer(text):
        fmt = string_literals(call_arguments(text, m.end() - 1))
        if FLOAT_CONVERSION.search(fmt.replace("%%", "")):
            problems.append((line_of(m.start()), m.group(1) + " with a floating-point conversion follows the locale"))
    for m in TO_STRING.finditer(text):
        args = call_arguments(text, m.end() - 1).strip()
        floating = bool(re.search(r"\b(double|float)\b", args)) or bool(FLOAT_LITERAL.search(args))
        if not floating:
            ident = re.fullmatch(r"(?:[\w.]+(?:->|\.))?(\w+)", args)
            floating = ident is not None and declared_floating(text, ident.group(1), m.start())
        if floating:
            problems.append((line_of(m.start()), "std::to_string of a floating-point value follows the locale"))
    for m in GLOBALS.finditer(text):
        problems.append((line_of(m.start()), m.group(1).rstrip("( ") + " reads or sets the locale"))
    return problems


# What the check must find, and what it must let pass; tried before every
# run, so a change to the patterns cannot quietly stop finding the calls.
MUST_FIND = [
    'double d = std::atof(s->c_str());',
    'v = strtod(t.c_str(), &end);',
    'std::snprintf(buf, sizeof buf, "%.*f", decimals, Value);',
    'std::printf("%.15g", x);',
    'sscanf(line, "%lf", &v);',
    'text = std::to_string(std::get<double>(Value));',
    'float f = 1; v = std::to_string(f);',
    'std::to_string(1.5)',
    'struct lconv* l = localeconv();',
]
MUST_PASS = [
    '// atof("1.5") in a comment',
    'const char* s = "strtod and %f in a string";',
    'double v = strtod_l(canon.c_str(), nullptr, CLocale());',
    'std::snprintf(hex, sizeof hex, "%08X", n);',
    'std::snprintf(e, sizeof e, "%010lld 00000 n", p);',
    'double v = 2; int32_t v = 3; s = std::to_string(v);',
    'std::to_string(static_cast<int64_t>(Value))',
    'std::printf("100%% done %d", n);',
]


def self_test():
    import tempfile
    wrong = []
    with tempfile.TemporaryDirectory() as d:
        for sample, want in [(x, True) for x in MUST_FIND] + [(x, False) for x in MUST_PASS]:
            path = pathlib.Path(d) / "sample.cpp"
            path.write_text(sample + "\n")
            if bool(check_file(path)) != want:
                wrong.append(("missed: " if want else "flagged: ") + sample)
    return wrong


def main():
    wrong = self_test()
    if wrong:
        for w in wrong:
            print("check_locale self-test " + w)
        return 2
    failures = []
    for folder in FOLDERS:
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix in EXTENSIONS and path.is_file():
                for line, why in check_file(path):
                    failures.append(f"{path.relative_to(ROOT)}:{line}: {why}")
    for f in failures:
        print(f)
    if failures:
        print(f"check_locale: {len(failures)} locale-dependent number conversion(s); use std::to_chars / "
              "std::from_chars or the platform's and the library's C-locale helpers")
        return 1
    print("check_locale: no locale-dependent number conversions")
    return 0


if __name__ == "__main__":
    sys.exit(main())
