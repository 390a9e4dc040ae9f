/*
 * Turns a view tree into indented text. Writer walks the tree depth first and appends to one
 * stream, while the helpers build each line from an object's name and the properties it reports
 * about itself. Table views follow a path of their own, through loaded sections and rows instead
 * of subviews. Both entry points are for the main thread, and only describeWindow brings layout up
 * to date first.
 */
#include "platform/ui/ScreenDump.h"

#include <sstream>

#include "platform/ui/MainThread.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

// Quotes a value that is empty or holds a space, quote, equals sign or newline, so that the
// key=value pairs on a line stay separable. For example, say "hi" becomes "say \"hi\"". A
// backslash alone does not cause quoting; it is doubled only inside quotes.
std::string quoteIfNeeded(const std::string& v) {
    if (!v.empty() && v.find_first_of(" \"=\n") == std::string::npos) return v;
    std::string q = "\"";
    for (char c : v) {
        if (c == '"' || c == '\\') q += '\\';
        if (c == '\n') {
            q += "\\n";
            continue;
        }
        q += c;
    }
    return q + "\"";
}

std::string line(const std::string& head, const Properties& props) {
    std::string s = head;
    for (const auto& [k, v] : props) {
        if (k == "frame") continue;
        s += " " + k + "=" + quoteIfNeeded(v);
    }
    return s;
}

std::string name(const Responder& r) {
    std::string s = r.className();
    s += '#';
    s += std::to_string(r.identity());
    return s;
}

class Writer {
public:
    void view(const std::shared_ptr<View>& v, int depth) {
        // Returning here drops the whole subtree, so the children of a hidden or nearly
        // transparent view are not visited either.
        if (!v || v->isHidden() || v->alpha() <= 0.01) return;
        if (auto vc = v->owningViewController()) {
            Properties p;
            vc->describeProperties(p);
            std::string head = "[";
            head += name(*vc);
            head += ']';
            emit(depth, line(head, p));
            // The screen's root view goes one level below the screen's own line. depth is a copy,
            // so the caller's siblings keep their level.
            ++depth;
        }
        Properties p;
        v->describeProperties(p);
        emit(depth, line(name(*v), p));
        if (auto table = std::dynamic_pointer_cast<TableView>(v)) {
            rows(table, depth + 1);
            // The sections supply the table's content, so its subviews are not walked as well.
            return;
        }
        for (const auto& s : v->subviews()) view(s, depth + 1);
    }

    void rows(const std::shared_ptr<TableView>& table, int depth) {
        if (auto h = table->tableHeaderView()) view(h, depth);
        const auto& sections = table->loadedSections();
        for (std::size_t si = 0; si < sections.size(); ++si) {
            const auto& s = sections[si];
            Properties p;
            if (s.headerTitle) p.emplace_back("header", *s.headerTitle);
            if (s.footerTitle) p.emplace_back("footer", *s.footerTitle);
            emit(depth, line("section " + std::to_string(si), p));
            if (s.headerView) view(s.headerView, depth + 1);
            for (std::size_t ri = 0; ri < s.rows.size(); ++ri) {
                const IndexPath ip{static_cast<int64_t>(si), static_cast<int64_t>(ri)};
                // A skipped row still uses up its index, so the rows printed keep their true
                // positions.
                if (!table->isRowShown(ip)) continue;
                const auto& cell = s.rows[ri].cell;
                Properties cp;
                cell->describeProperties(cp);
                std::string head = ip.description();
                head += ' ';
                head += name(*cell);
                emit(depth + 1, line(head, cp));
                // Custom content: what is not the cell's standard labels and image.
                // A copy: describing a subview must not see the list change under it.
                const auto content = cell->contentView()->subviews();
                for (const auto& sub : content) {
                    if (cell->isStandardContent(sub)) continue;
                    view(sub, depth + 2);
                }
                if (auto acc = cell->accessoryView()) view(acc, depth + 2);
            }
            if (s.footerView) view(s.footerView, depth + 1);
        }
        if (auto f = table->tableFooterView()) view(f, depth);
    }

    void emit(int depth, const std::string& text) {
        out_ << std::string(static_cast<std::size_t>(depth) * 2, ' ') << text << '\n';
    }
    std::string str() const { return out_.str(); }

private:
    std::ostringstream out_;
};

}  // namespace

std::string ScreenDump::describeWindow(const std::shared_ptr<Window>& window) {
    PLATFORM_UI_MAIN_ONLY("ScreenDump::describeWindow");
    if (!window) return "(no window)\n";
    window->layoutIfNeeded();
    Writer w;
    w.view(window, 0);
    return w.str();
}

// A null view gives an empty string, whereas a null window gives a message.
std::string ScreenDump::describeView(const std::shared_ptr<View>& view) {
    PLATFORM_UI_MAIN_ONLY("ScreenDump::describeView");
    Writer w;
    w.view(view, 0);
    return w.str();
}

}  // namespace platform::ui
