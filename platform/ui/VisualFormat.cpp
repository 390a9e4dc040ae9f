/*
 * Turns one line of layout text into constraints by reading it once from left to right, without
 * going back. The parser owns the read position and hands out names, numbers and spacings; the
 * main routine walks the views in order and ties each to the one before it, or to its superview's
 * edge, with the spacing read just ahead of it. Failures are thrown from any depth and caught in
 * one place, so a caller gets the whole set of constraints or an empty list, never a part.
 */
#include "platform/ui/VisualFormat.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "platform/ui/Constraint.h"
#include "platform/ui/Log.h"
#include "platform/ui/View.h"

namespace platform::ui {

namespace {

struct Parser {
    const std::string& text;
    const std::map<std::string, double>& metrics;
    const std::map<std::string, std::shared_ptr<View>>& views;
    std::size_t pos = 0;

    bool at(char c) const { return pos < text.size() && text[pos] == c; }
    bool take(char c) {
        if (!at(c)) return false;
        ++pos;
        return true;
    }
    void expect(char c) {
        if (!take(c)) throw std::runtime_error(std::string("expected '") + c + "' at " + std::to_string(pos));
    }
    // Takes the longest run of letters, digits and underscores. The cast to unsigned char matters:
    // std::isalnum is undefined for the negative values a plain char may hold.
    std::string name() {
        const std::size_t start = pos;
        while (pos < text.size() && (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '_')) ++pos;
        if (pos == start) throw std::runtime_error("expected a name at " + std::to_string(start));
        return text.substr(start, pos - start);
    }
    // A number or a metric's name.
    double value() {
        if (pos < text.size() &&
            (std::isdigit(static_cast<unsigned char>(text[pos])) || text[pos] == '.' || text[pos] == '-')) {
            // strtod stops at the first character that cannot belong to the number: for "30)-" it
            // gives 30 and pos moves by 2, to the ")". A lone "-" or "." moves nothing, which the
            // next check reports.
            const char* begin = text.c_str() + pos;
            char* end = nullptr;
            const double v = std::strtod(begin, &end);
            if (end == begin) throw std::runtime_error("expected a number at " + std::to_string(pos));
            pos += static_cast<std::size_t>(end - begin);
            return v;
        }
        const std::string n = name();
        auto it = metrics.find(n);
        if (it == metrics.end()) throw std::runtime_error("no metric named \"" + n + "\"");
        return it->second;
    }
    // After a "-": "(N)-", "name-" or nothing more (the standard spacing; the "-" is consumed).
    std::optional<double> spacing() {
        if (take('(')) {
            const double v = value();
            expect(')');
            expect('-');
            return v;
        }
        // "-12-[b]" and "-gap-[b]" both come here and must have the closing "-". For "-[b]"
        // neither branch matches, and the empty result lets the caller choose the standard
        // spacing, which differs between views and edges.
        if (pos < text.size() && (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '_')) {
            const double v = value();
            expect('-');
            return v;
        }
        return std::nullopt;
    }
};

}  // namespace

std::vector<std::shared_ptr<Constraint>> VisualFormat::constraints(
    const std::string& format, const std::map<std::string, double>& metrics,
    const std::map<std::string, std::shared_ptr<View>>& views) {
    std::vector<std::shared_ptr<Constraint>> out;
    try {
        Parser p{format, metrics, views};
        bool vertical = false;
        if (format.rfind("V:", 0) == 0) {
            vertical = true;
            p.pos = 2;
        } else if (format.rfind("H:", 0) == 0) {
            p.pos = 2;
        }
        // Choosing the anchors by axis here lets the rest of the routine serve both orientations.
        auto lead = [&](View& v) { return vertical ? v.topAnchor() : v.leadingAnchor(); };
        auto trail = [&](View& v) { return vertical ? v.bottomAnchor() : v.trailingAnchor(); };
        auto size = [&](View& v) { return vertical ? v.heightAnchor() : v.widthAnchor(); };

        bool fromEdge = p.take('|');
        std::optional<double> pending;  // spacing before the next item
        // Tells a bare "-" (set, with pending empty: the standard spacing) from no "-" at all (not
        // set: spacing 0).
        bool hasPending = false;
        if (fromEdge && p.take('-')) {
            pending = p.spacing();
            hasPending = true;
        }
        std::shared_ptr<View> previous;
        while (p.take('[')) {
            const std::string n = p.name();
            auto it = views.find(n);
            // A name mapped to a null view is refused like an unknown one, because the view is
            // dereferenced below.
            if (it == views.end() || !it->second) throw std::runtime_error("no view named \"" + n + "\"");
            auto view = it->second;
            if (p.take('(')) {
                out.push_back(size(*view).constraintEqualToConstant(p.value()));
                p.expect(')');
            }
            p.expect(']');
            if (previous) {
                // In "V:[message]-(30)-[indicator(5)]-(4)-|" the indicator's height of 5 is added
                // first, then its top at the message's bottom plus 30, and the edge constraint of
                // 4 after the loop.
                out.push_back(lead(*view).constraintEqualToAnchor(trail(*previous),
                                                                  hasPending ? pending.value_or(kStandardSpacing) : 0));
            } else if (fromEdge) {
                auto super = view->superview();
                if (!super) throw std::runtime_error("\"" + n + "\" has no superview for '|'");
                out.push_back(lead(*view).constraintEqualToAnchor(
                    lead(*super), hasPending ? pending.value_or(kStandardEdgeSpacing) : 0));
            }
            previous = view;
            // A spacing serves one gap. Without this reset, "[a]-[b][c]" would put c 8 after b
            // instead of 0.
            hasPending = false;
            pending.reset();
            if (p.take('-')) {
                pending = p.spacing();
                hasPending = true;
            }
        }
        if (!previous) throw std::runtime_error("no view in the format");
        if (p.take('|')) {
            auto super = previous->superview();
            if (!super) throw std::runtime_error("the last view has no superview for '|'");
            // The superview's edge is the first item, so a positive constant is an inset:
            // superview bottom = view bottom + 4.
            out.push_back(trail(*super).constraintEqualToAnchor(
                trail(*previous), hasPending ? pending.value_or(kStandardEdgeSpacing) : 0));
        } else if (hasPending) {
            // Reached by a format such as "[a]-", whose spacing has neither a view nor "|" after
            // it.
            throw std::runtime_error("a spacing leads nowhere");
        }
        if (p.pos != format.size()) throw std::runtime_error("unexpected text at " + std::to_string(p.pos));
    } catch (const std::exception& e) {
        logError("cannot read visual format \"" + format + "\": " + e.what());
        return {};
    }
    return out;
}

}  // namespace platform::ui
