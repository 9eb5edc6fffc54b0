#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// gumbo's node, named without its header so that users of the page text need not include it.
struct GumboInternalNode;

namespace korvane::page {

// Where the quick tree takes its memory from: the tree is thrown away whole, never node by node.
using TreeAllocator = void* (*)(void* arena, std::size_t size);

// The tree gumbo builds for the page, built in one linear pass for a page written the plain way
// most pages are: well nested, tables with rows and cells, paragraphs and list items left open,
// character references, scripts and styles. Anything else the HTML5 parsing algorithm treats in a
// special way (misnested formatting, text that a table moves out, select, foreign content,
// unusual doctypes, undecodable bytes, ...) makes it decline with null, and the page is left to
// gumbo: it never builds a tree that differs from gumbo's. gumbo takes about ten times as long,
// which decides the cost of comparing filtered pages.
//
// characters: UTF-8 without carriage returns (see withoutCarriageReturns); the tree's elements
// point into it for their original tags, so it must outlive the tree. Everything else is taken
// from the arena. A page that opens more than maxDepth elements inside one another is declined
// too, so the builder's own walks over its open elements stay short.
const GumboInternalNode* quickHtmlTree(std::string_view characters, std::size_t maxDepth,
                                       TreeAllocator allocate, void* arena);

// The text with each carriage return, alone or before a line feed, made the line feed it is to an
// HTML parser.
std::string withoutCarriageReturns(std::string_view text);

} // namespace korvane::page
