#!/usr/bin/env python3
"""Writes selector_cases.txt: CSS selectors against small documents, with the elements that
soupsieve matches, for the selector test to compare against.

The documents are parsed by html5lib, which builds the same HTML5 tree as gumbo. Run it again
only to change the cases (Debian: python3-bs4 python3-soupsieve python3-html5lib):

    python3 tests/filter/make_selector_cases.py > tests/filter/selector_cases.txt

Two deviations of soupsieve 2.3.2 (Debian 12) from browsers are kept out of the table:
- :nth-child(an+b) and its kin with a other than 0 miss some elements whose parent holds no text
  between its elements (a lone <p> in a <div>, <body> after <head>), so every element's content
  here ends with a blank and a blank stands between head and body;
- it takes the document for the parent element of <html>, so that "* > html" matches; browsers
  do not, so html is taken out of the matches of selectors whose parts all have a combinator.

Format, one item per line: "doc <html>" starts a document (no line breaks in it), "tags ..." lists
its elements in document order as soupsieve sees them, then pairs of "sel <selector>" and
"match <indices into tags>".
"""

import random

import bs4
import soupsieve

TAGS = ["div", "span", "section", "em", "b", "ul", "li", "x-item", "article", "i"]
CLASSES = ["c1", "c2", "c3", "hot", "a-b"]
IDS = ["a1", "a2", "main", "x"]
DATA = ["alpha", "alpha-beta", "beta", "al", "ALPHA", "gamma delta", "42"]
LANGS = ["en", "en-US", "fr", "english"]

HAND = [
    "*", "div", "DIV", "x-item", "X-Item", "body > div", "body > div:nth-child(2) > span",
    "#a1", "#main", "div#main", ".c1", ".c1.c2", ".a-b", "div.c1 > span + em", "[data-x]",
    "[data-x=alpha]", "[data-x='alpha-beta']", '[data-x~="beta"]', '[data-x~="delta"]',
    "[data-x=42]", "[lang|=en]", "[data-x^=al]", "[data-x$=ta]", "[data-x*=ph]",
    "[data-x='gamma delta']", "[data-x=alpha i]", "[data-x='ALPHA' s]", "[DATA-X=beta]",
    "li:nth-child(odd)", "li:nth-child(even)", "div:nth-child(2n+1)", ":nth-child(-n+2)",
    ":nth-child(3)", ":nth-child(+3)", ":nth-child(n)", ":nth-child(0n+1)", ":nth-child(-2n+5)",
    ":nth-child( 2n - 1 )", "span:nth-of-type(2)", "span:nth-last-of-type(1)",
    ":nth-last-child(2)", ":nth-last-child(odd)", "div:first-child", "div:last-child",
    ":first-child", ":last-child", ":only-child", "span:first-of-type", "em:last-of-type",
    "b:only-of-type", ":nth-of-type(2n)", "div:not(.c1)", ":not(div, span)", "div :not(span)",
    "div:not(:first-child)", ":not(:not(.c2))", "section ~ div", "div + div", "div > *",
    "div div div", "section div > span", "ul > li + li", "li ~ li > span", "body *",
    "html > body > section", "div, span", "em, .c3, #x", "div > div > div > div",
    "article span.hot", "*:not(li):not(ul) > li", "[lang]:not([lang=fr])", "i + b ~ em",
]


def attributes(rng):
    parts = []
    if rng.random() < 0.3:
        parts.append('id="%s"' % rng.choice(IDS))
    if rng.random() < 0.5:
        parts.append('class="%s"' % " ".join(rng.sample(CLASSES, rng.randint(1, 3))))
    if rng.random() < 0.3:
        parts.append('data-x="%s"' % rng.choice(DATA))
    if rng.random() < 0.15:
        parts.append('lang="%s"' % rng.choice(LANGS))
    return "".join(" " + p for p in parts)


def element(rng, depth):
    tag = rng.choice(TAGS)
    if tag == "li":
        tag = "ul"
    inner = []
    children = rng.randint(0, 4) if depth < 5 else 0
    for _ in range(children):
        if rng.random() < 0.2:
            inner.append(rng.choice(["text", "more words", "7"]))
        if tag == "ul":
            inner.append("<li%s>%s </li>" % (attributes(rng), element(rng, depth + 1)
                                             if rng.random() < 0.5 else "item"))
        else:
            inner.append(element(rng, depth + 1))
    return "<%s%s>%s </%s>" % (tag, attributes(rng), "".join(inner), tag)


def document(rng):
    body = "".join(element(rng, 0) for _ in range(rng.randint(1, 5)))
    return ("<!DOCTYPE html><html><head> <title>t</title> </head> <body>%s </body></html>" % body)


def compound(rng):
    parts = []
    if rng.random() < 0.6:
        parts.append(rng.choice(TAGS + ["*"]))
    for _ in range(rng.randint(0 if parts else 1, 2)):
        kind = rng.randrange(6)
        if kind == 0:
            parts.append("." + rng.choice(CLASSES))
        elif kind == 1:
            parts.append("#" + rng.choice(IDS))
        elif kind == 2:
            op = rng.choice(["", "=", "~=", "|=", "^=", "$=", "*="])
            if op:
                value = rng.choice(["alpha", "al", "beta", "ta", "en", "42"])
                parts.append("[%s%s'%s']" % (rng.choice(["data-x", "lang"]), op, value))
            else:
                parts.append("[%s]" % rng.choice(["data-x", "lang", "id"]))
        elif kind == 3:
            parts.append(rng.choice([":first-child", ":last-child", ":only-child",
                                     ":first-of-type", ":last-of-type", ":only-of-type"]))
        elif kind == 4:
            name = rng.choice(["nth-child", "nth-of-type", "nth-last-child", "nth-last-of-type"])
            arg = rng.choice(["odd", "even", "2", "2n+1", "3n", "-n+3", "n+2", "1"])
            parts.append(":%s(%s)" % (name, arg))
        else:
            inner = rng.choice(["." + rng.choice(CLASSES), rng.choice(TAGS), ":first-child",
                                "[data-x]", "#" + rng.choice(IDS)])
            parts.append(":not(%s)" % inner)
    if parts and parts[0] == "*" and len(parts) > 1 and rng.random() < 0.5:
        parts = parts[1:]
    return "".join(parts)


def selector(rng):
    text = compound(rng)
    for _ in range(rng.randint(0, 3)):
        text += rng.choice([" ", " > ", " + ", " ~ ", ">"]) + compound(rng)
    if rng.random() < 0.1:
        text += ", " + compound(rng)
    return text


def parts(text):
    """The selectors of a comma list."""
    out, depth, start, quote = [], 0, 0, None
    for i, c in enumerate(text):
        if quote:
            quote = None if c == quote else quote
        elif c in "'\"":
            quote = c
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif c == "," and depth == 0:
            out.append(text[start:i])
            start = i + 1
    out.append(text[start:])
    return [p.strip() for p in out]


def has_combinator(part):
    depth, quote = 0, None
    for c in part:
        if quote:
            quote = None if c == quote else quote
        elif c in "'\"":
            quote = c
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif depth == 0 and c in " >+~":
            return True
    return False


def without_document_parent(text, found, soup):
    """The matches without <html> where only the document as its parent made it match."""
    html = soup.find("html")
    if html not in found:
        return found
    if any(not has_combinator(p) and soupsieve.match(p, html) for p in parts(text)):
        return found
    return [tag for tag in found if tag is not html]


def main():
    rng = random.Random(20)
    print("# Written by make_selector_cases.py from soupsieve %s with html5lib; do not edit."
          % soupsieve.__version__)
    for number in range(30):
        doc = document(rng)
        soup = bs4.BeautifulSoup(doc, "html5lib")
        tags = soup.find_all(True)
        index = {id(tag): i for i, tag in enumerate(tags)}
        print("doc " + doc)
        print("tags " + " ".join(tag.name for tag in tags))
        selectors = list(HAND) if number < 12 else []
        selectors += [selector(rng) for _ in range(30)]
        for text in selectors:
            try:
                found = without_document_parent(text, soupsieve.select(text, soup), soup)
            except soupsieve.SelectorSyntaxError:
                continue
            print("sel " + text)
            print("match " + " ".join(str(index[id(tag)]) for tag in found))


if __name__ == "__main__":
    main()
