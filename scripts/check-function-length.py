#!/usr/bin/env python3
"""Names every function in src/ whose definition is longer than 80 lines, from the first line of
its head to its closing brace, except those of ALLOWED: the designed windows' control building,
which places one control after another as the design lays them out and reads best whole.

Report only unless --strict is given; with it, the exit status is 1 when any function is named.

Function bodies are found by matching braces in the source with its comments, string and
character literals and preprocessor lines blanked out: a brace opens a function body when the
head before it holds a parameter list and ends as a function head ends (a closing parenthesis, a
qualifier such as const or override, a trailing return type, or a constructor's initialiser
list). Lambdas and blocks within a body count towards the body they are in."""

import argparse
import pathlib
import re
import sys

MAX_LINES = 80

# path relative to src/, function name as reported
ALLOWED = {
    ("app/main_window_ui.cpp", "MainWindow::buildUi"),
    ("setup/setup_dialog.cpp", "SetupDialog::buildControls"),
    ("windows/page_filter_window.cpp", "PageFilterWindow::buildControls"),
}

SCOPE_KEYWORDS = re.compile(r"\b(namespace|class|struct|union|enum|extern)\b")
HEAD_QUALIFIERS = {"const", "override", "final", "noexcept", "mutable", "volatile"}
TRAILING_RETURN = re.compile(r"\)\s*(?:const|noexcept|mutable|\s)*->\s*[\w:<>,\s*&]+$")
NAME_BEFORE_PARAMS = re.compile(r"((?:[\w~]+::)*(?:operator\s*[^\s(]+|~?\w+))\s*(?:<[^()]*>)?\s*$")


def blank_out(text: str) -> str:
    """The source with comments, literals and preprocessor lines replaced by blanks; newlines
    stay, so that offsets keep their line."""
    out = []
    i = 0
    n = len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            # A directive, with its continuation lines.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        if c == "\n":
            out.append(c)
            at_line_start = True
            i += 1
            continue
        if not c.isspace():
            at_line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                out.append(" ")
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:end]))
            i = end
            continue
        raw = re.match(r'(?:u8|[uUL])?R"([^()\\\s]{0,16})\(', text[i:i + 40])
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + raw.group(1) + '"'
            end = text.find(close, i + raw.end())
            end = n if end < 0 else end + len(close)
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:end]))
            i = end
            continue
        if c in "\"'":
            # A digit separator (1'000) is no character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out)


def last_token(head: str) -> str:
    stripped = head.rstrip()
    if not stripped:
        return ""
    if not (stripped[-1].isalnum() or stripped[-1] == "_"):
        return stripped[-1]
    match = re.search(r"[\w]+$", stripped)
    return match.group(0)


def opens_function(head: str) -> bool:
    text = " ".join(head.split())
    if "(" not in text:
        return False
    before_params = text[: text.index("(")]
    if SCOPE_KEYWORDS.search(before_params):
        return False
    token = last_token(text)
    if token == ")" or token in HEAD_QUALIFIERS:
        return True
    if token == "}" and re.search(r"\)\s*(?:noexcept\s*)?:", text):
        return True  # a constructor whose initialiser list ends with a braced member
    return bool(TRAILING_RETURN.search(text))


def function_name(head: str) -> str:
    text = " ".join(head.split())
    # The name is what stands before the parameter list: the first "(" not inside a template's
    # arguments or a decltype.
    depth = 0
    for index, ch in enumerate(text):
        if ch == "<":
            depth += 1
        elif ch == ">" and depth > 0:
            depth -= 1
        elif ch == "(" and depth == 0:
            match = NAME_BEFORE_PARAMS.search(text[:index])
            if match:
                return match.group(1).replace(" ", "")
            return text[:index].split()[-1] if text[:index].split() else "(lambda)"
    return text


def functions(text: str):
    """(name, first line, last line) of each function defined outside another function's body."""
    code = blank_out(text)
    line_of = []
    line = 1
    for ch in code:
        line_of.append(line)
        if ch == "\n":
            line += 1
    head_start = 0
    i = 0
    n = len(code)
    while i < n:
        ch = code[i]
        if ch == ";":
            head_start = i + 1
        elif ch == "}":
            head_start = i + 1  # the end of a scope
        elif ch == "{":
            head = code[head_start:i]
            end = matching_brace(code, i)
            if opens_function(head):
                first = head_start + (len(head) - len(head.lstrip()))
                yield function_name(head), line_of[first], line_of[min(end, n - 1)]
                i = end + 1
                head_start = i
                continue
            if SCOPE_KEYWORDS.search(head) or not head.strip():
                head_start = i + 1  # into a namespace or class: its members are heads of their own
            else:
                i = end + 1  # a braced initialiser: part of the head
                continue
        i += 1


def matching_brace(code: str, start: int) -> int:
    depth = 0
    for index in range(start, len(code)):
        if code[index] == "{":
            depth += 1
        elif code[index] == "}":
            depth -= 1
            if depth == 0:
                return index
    return len(code) - 1


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--strict", action="store_true", help="exit 1 when a function is named")
    arguments = parser.parse_args()

    root = pathlib.Path(__file__).resolve().parent.parent / "src"
    long_ones = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in {".cpp", ".h"}:
            continue
        relative = path.relative_to(root).as_posix()
        for name, first, last in functions(path.read_text(encoding="utf-8")):
            length = last - first + 1
            if length > MAX_LINES and (relative, name) not in ALLOWED:
                long_ones.append((relative, first, name, length))
    for relative, first, name, length in long_ones:
        print(f"src/{relative}:{first}: {name} is {length} lines (at most {MAX_LINES})",
              file=sys.stderr)
    if not long_ones:
        print(f"function length check: no function in src/ over {MAX_LINES} lines")
        return 0
    print(f"function length check: {len(long_ones)} functions over {MAX_LINES} lines"
          + ("" if arguments.strict else " (reported only)"))
    return 1 if arguments.strict else 0


if __name__ == "__main__":
    sys.exit(main())
