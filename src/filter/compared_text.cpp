#include "compared_text.h"

#include "history/page_charset.h"
#include "history/visible_text.h"
#include "store/text.h"

#include <gumbo.h>

#include <memory>
#include <utility>

namespace korvane::filter {

CompiledFilter::Build CompiledFilter::compile(const PageFilter& filter) {
    Build build;
    CompiledFilter compiled;
    if (!store::trimBlanks(filter.select).empty()) {
        SelectorParse parse = CssSelector::parse(filter.select);
        if (!parse.ok()) {
            build.problem = FilterProblem{FilterProblem::Part::Select, 0, std::move(parse.error),
                                          parse.position};
            return build;
        }
        compiled.m_selector = std::move(parse.selector);
    }
    IgnoreRules::Build rules = IgnoreRules::build(filter.ignore, filter.learned);
    if (!rules.ok()) {
        build.problem = FilterProblem{
            rules.learnedFailed ? FilterProblem::Part::Learned : FilterProblem::Part::Ignore,
            rules.failedRule, std::move(rules.error.message), rules.error.position};
        return build;
    }
    compiled.m_rules = std::move(*rules.rules);
    build.filter = std::move(compiled);
    return build;
}

ComparedText CompiledFilter::comparedText(std::string_view page,
                                          std::string_view contentType) const {
    ComparedText text;
    if (!m_selector) {
        text.lines = history::visibleText(page, contentType);
    } else {
        // Read as the whole page's visible text is: in its own charset, its nesting bounded.
        const history::HtmlTree tree(history::pageCharacters(page, contentType));
        if (tree.document() != nullptr) {
            const std::vector<CssSelector::Match> matches = m_selector->select(tree.document());
            text.matched = matches.size();
            std::vector<const GumboNode*> roots;
            for (const CssSelector::Match& match : matches) {
                if (!match.insideMatch) {
                    roots.push_back(match.element);
                }
            }
            text.lines = history::visibleTextOf(roots);
        }
    }
    m_rules.apply(text.lines);
    return text;
}

} // namespace korvane::filter
