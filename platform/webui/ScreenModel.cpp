#include "platform/webui/ScreenModel.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/foundation/FileUrl.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/LayoutGuide.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/TableViewRowAction.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::webui {

using nlohmann::json;
using namespace platform::ui;

namespace {

// What a secure field shows whatever its text: its length stays in the program too.
constexpr const char* kSecureMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

json propsJson(const Properties& props) {
    json out = json::array();
    for (const auto& [k, v] : props) {
        if (k == "frame") continue;
        out.push_back(json::array({k, v}));
    }
    return out;
}

bool isLeftEdge(LayoutAttribute a) { return a == LayoutAttribute::Left || a == LayoutAttribute::Leading; }
bool isRightEdge(LayoutAttribute a) { return a == LayoutAttribute::Right || a == LayoutAttribute::Trailing; }

// The view's shown shape layers, in order: {"path" (SVG form), "stroke"?, "fill"?, "lineWidth",
// "strokeStart", "strokeEnd", "opacity"}, the animated values as they are shown now.
json layersJson(const View& view) {
    json out = json::array();
    for (const auto& layer : view.sublayers()) {
        if (!layer || layer->isHidden()) continue;
        json l = {{"path", layer->path().svg()},
                  {"lineWidth", layer->lineWidth()},
                  {"strokeStart", layer->presentationValue("strokeStart")},
                  {"strokeEnd", layer->presentationValue("strokeEnd")},
                  {"opacity", layer->presentationValue("opacity")}};
        if (auto c = layer->strokeColor()) l["stroke"] = c->hex();
        if (auto c = layer->fillColor()) l["fill"] = c->hex();
        out.push_back(std::move(l));
    }
    return out;
}

// `chain`: the views whose pins asked for this one's, which it does not ask back.
json pinsJson(const View& view, std::vector<const View*>* chain = nullptr);

// A view placed against a sibling's edge (a strip of buttons, a view under a bar) takes its pin
// from the sibling's own pins, when those place that edge: left of the sibling's right edge,
// right of its left edge, top under its bottom, bottom over its top.
void siblingPin(json& pins, const View& view, const View& sibling, LayoutAttribute attr, LayoutAttribute other,
                double constant, std::vector<const View*>* chain) {
    std::vector<const View*> own;
    if (!chain) chain = &own;
    // Chains of siblings stay short, and a view already asked is not asked again.
    if (chain->size() >= 4 || std::find(chain->begin(), chain->end(), &sibling) != chain->end()) return;
    chain->push_back(&view);
    const json p = pinsJson(sibling, chain);
    chain->pop_back();
    auto has = [&](const char* a, const char* b) { return p.contains(a) && p.contains(b); };
    if (isLeftEdge(attr) && isRightEdge(other) && has("left", "width"))
        pins["left"] = p["left"].get<double>() + p["width"].get<double>() + constant;
    else if (isRightEdge(attr) && isLeftEdge(other) && has("right", "width"))
        pins["right"] = p["right"].get<double>() + p["width"].get<double>() - constant;
    else if (attr == LayoutAttribute::Top && other == LayoutAttribute::Bottom && has("top", "height"))
        pins["top"] = p["top"].get<double>() + p["height"].get<double>() + constant;
    else if (attr == LayoutAttribute::Bottom && other == LayoutAttribute::Top && has("bottom", "height"))
        pins["bottom"] = p["bottom"].get<double>() + p["height"].get<double>() - constant;
}

// The pins of `view` to its superview, each as "view.attr = superview.attr + constant" (sizes:
// "view.width = constant", or a fraction of the superview's).  Equalities only.
json pinsJson(const View& view, std::vector<const View*>* chain) {
    json pins = json::object();
    const View* super = view.superviewPointer();
    auto isSuper = [&](LayoutItem* item) { return item && super && item->owningViewPointer() == super; };
    auto isSelf = [&](LayoutItem* item) { return item && item == static_cast<const LayoutItem*>(&view); };
    auto siblingOf = [&](LayoutItem* item) -> const View* {
        if (!item || !super) return nullptr;
        const View* owner = item->owningViewPointer();
        if (!owner || owner == &view || owner->superviewPointer() != super) return nullptr;
        if (chain && std::find(chain->begin(), chain->end(), owner) != chain->end()) return nullptr;
        return owner;
    };
    for (const auto& c : view.constraintsAffectingThisView()) {
        if (c->relation() != LayoutRelation::Equal) continue;
        LayoutItem* first = c->firstItemPointer();
        LayoutItem* second = c->secondItemPointer();
        double constant = c->constant();
        LayoutAttribute attr = c->firstAttribute();
        LayoutAttribute other = c->secondAttribute();
        if (isSelf(first) && !second && (attr == LayoutAttribute::Width || attr == LayoutAttribute::Height)) {
            pins[attr == LayoutAttribute::Width ? "width" : "height"] = constant;
            continue;
        }
        LayoutItem* edge = nullptr;  // the superview's item the view is pinned to
        if (isSelf(first) && isSuper(second)) {
            edge = second;  // as written
        } else if (isSuper(first) && isSelf(second)) {
            edge = first;
            std::swap(attr, other);
            constant = -constant;
        } else if (isSelf(first) && siblingOf(second)) {
            if (c->multiplier() == 1) siblingPin(pins, view, *siblingOf(second), attr, other, constant, chain);
            continue;
        } else if (siblingOf(first) && isSelf(second)) {
            if (c->multiplier() == 1) siblingPin(pins, view, *siblingOf(first), other, attr, -constant, chain);
            continue;
        } else {
            continue;
        }
        // Pinned to the superview's margins: its edges moved in by its layout margins.
        EdgeInsets margins{0, 0, 0, 0};
        if (auto guide = dynamic_cast<LayoutGuide*>(edge); guide && guide->identifier() == "layoutMarginsGuide")
            margins = super->layoutMargins();
        auto same = [&](LayoutAttribute a, LayoutAttribute b) { return attr == a && (other == a || other == b); };
        if (same(LayoutAttribute::Top, LayoutAttribute::Top)) pins["top"] = constant + margins.top;
        else if (same(LayoutAttribute::Bottom, LayoutAttribute::Bottom)) pins["bottom"] = margins.bottom - constant;
        else if (same(LayoutAttribute::Leading, LayoutAttribute::Left) || same(LayoutAttribute::Left, LayoutAttribute::Leading))
            pins["left"] = constant + margins.left;
        else if (same(LayoutAttribute::Trailing, LayoutAttribute::Right) ||
                 same(LayoutAttribute::Right, LayoutAttribute::Trailing))
            pins["right"] = margins.right - constant;
        else if (same(LayoutAttribute::CenterX, LayoutAttribute::CenterX)) pins["centerX"] = constant;
        else if (same(LayoutAttribute::CenterY, LayoutAttribute::CenterY)) pins["centerY"] = constant;
        else if (same(LayoutAttribute::Width, LayoutAttribute::Width))
            pins["widthOfSuper"] = json::array({c->multiplier(), constant});
        else if (same(LayoutAttribute::Height, LayoutAttribute::Height))
            pins["heightOfSuper"] = json::array({c->multiplier(), constant});
    }
    return pins;
}

std::string textOf(const foundation::Value& v) {
    if (const std::string* t = v.text()) return *t;
    return {};
}

class Walker {
public:
    explicit Walker(ScreenModel::Snapshot& out) : out_(out) {}

    std::string view(const std::shared_ptr<View>& v) {
        if (!v || v->isHidden() || v->alpha() <= 0.01) return {};
        if (auto vc = v->owningViewController()) return screen(vc, v);
        return plainView(v);
    }

private:
    std::string screen(const std::shared_ptr<ViewController>& vc, const std::shared_ptr<View>& root) {
        Properties p;
        vc->describeProperties(p);
        if (std::dynamic_pointer_cast<AlertController>(vc)) {
            // Its fields and buttons are its views; the field texts in the summary could show a
            // secure one's length.
            std::erase_if(p, [](const auto& kv) { return kv.first == "textField"; });
        }
        if (auto sheet = std::dynamic_pointer_cast<ActivityViewController>(vc)) {
            for (const auto& t : sheet->availableActivityTitles()) p.emplace_back("activity", t);
            const auto& items = sheet->activityItems();
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (auto t = textOf(items[i]); !t.empty()) p.emplace_back("item", t);
                // A file is offered by its place in the sheet and its name, never its path.
                if (const auto* url = items[i].url())
                    if (auto path = foundation::pathOfFileUrl(url->text)) {
                        p.emplace_back("fileItem", std::to_string(i));
                        p.emplace_back("file", path->filename().string());
                    }
            }
        }
        json node = {{"id", "c" + std::to_string(vc->identity())},
                     {"kind", "screen"},
                     {"class", vc->className()},
                     {"props", propsJson(p)},
                     {"children", json::array()},
                     {"gestures", json::array()}};
        if (auto child = plainView(root); !child.empty()) node["children"].push_back(child);
        return emit(node);
    }

    std::string plainView(const std::shared_ptr<View>& v) {
        Properties p;
        const auto textView = std::dynamic_pointer_cast<TextView>(v);
        if (textView) {
            // The text stays in its store: copying a long console at every change would cost its length.
            p.emplace_back("text", "");
            textView->describePropertiesButText(p);
            out_.texts["v" + std::to_string(v->identity())] = {textView->sharedText(), textView->text().size()};
        } else {
            v->describeProperties(p);
        }
        if (auto field = std::dynamic_pointer_cast<TextField>(v); field && field->isSecureTextEntry()) {
            for (auto& [k, val] : p)
                if (k == "text") val = field->text().empty() ? "" : kSecureMask;
        }
        const bool item = std::dynamic_pointer_cast<CollectionViewCell>(v) != nullptr;
        json node = {{"id", "v" + std::to_string(v->identity())},
                     {"kind", item ? std::string("CollectionViewCell") : v->className()},
                     {"props", propsJson(p)},
                     {"children", json::array()},
                     {"gestures", json::array()}};
        if (item) node["class"] = v->className();
        const Rect f = v->frame();
        if (f.size.width > 0 || f.size.height > 0)
            node["frame"] = json::array({f.origin.x, f.origin.y, f.size.width, f.size.height});
        if (auto pins = pinsJson(*v); !pins.empty()) node["pins"] = pins;
        if (auto drawn = layersJson(*v); !drawn.empty()) node["layers"] = std::move(drawn);
        for (const auto& g : v->gestureRecognizers())
            if (g->isEnabled())
                node["gestures"].push_back({{"id", "g" + std::to_string(g->identity())}, {"kind", g->className()}});
        barItems(*v, node);
        if (auto field = std::dynamic_pointer_cast<TextField>(v); field && field->isFirstResponder()) {
            accessory(*field, node);
            inputPicker(*field, node);
        }
        if (auto picker = std::dynamic_pointer_cast<PickerView>(v)) {
            // The rows' titles, per component, for the page's choices.
            json choices = json::array();
            for (int64_t c = 0; c < picker->numberOfComponents(); ++c) {
                json titles = json::array();
                for (int64_t r = 0; r < picker->numberOfRowsInComponent(c); ++r)
                    titles.push_back(picker->titleForRow(r, c).value_or(""));
                choices.push_back(std::move(titles));
            }
            node["choices"] = std::move(choices);
        }
        if (auto table = std::dynamic_pointer_cast<TableView>(v)) {
            // A refresh control first, at the table's top.
            if (auto refresh = table->refreshControl())
                if (auto child = view(refresh); !child.empty()) node["children"].push_back(child);
            rows(table, node["children"]);
        } else {
            const auto subviews = v->subviews();
            const auto button = std::dynamic_pointer_cast<Button>(v);
            for (const auto& s : subviews) {
                // A button's title and image are its own properties, drawn with it.
                if (button && button->isOwnPart(s.get())) continue;
                if (auto child = view(s); !child.empty()) node["children"].push_back(child);
            }
        }
        return emit(node);
    }

    // The bar a focused field shows above its keyboard, as the field's last child just under it.
    void accessory(const TextField& field, json& node) {
        auto bar = field.inputAccessoryView();
        if (!bar || bar->superviewPointer()) return;
        const std::string id = view(bar);
        if (id.empty()) return;
        json& drawn = out_.nodes[id];
        drawn["props"].push_back(json::array({"inputAccessory", "yes"}));
        const Rect f = field.frame();
        drawn["frame"] = json::array({0.0, f.size.height, std::max(f.size.width, 200.0), 44.0});
        drawn.erase("pins");
        node["children"].push_back(id);
    }

    // The picker a focused field shows in place of its keyboard, under the field's bar.
    void inputPicker(const TextField& field, json& node) {
        auto picker = std::dynamic_pointer_cast<PickerView>(field.inputView());
        if (!picker || picker->superviewPointer()) return;
        const std::string id = view(picker);
        if (id.empty()) return;
        json& drawn = out_.nodes[id];
        drawn["props"].push_back(json::array({"inputView", "yes"}));
        const Rect f = field.frame();
        const double top = f.size.height + (field.inputAccessoryView() ? 44.0 : 0.0);
        drawn["frame"] = json::array({0.0, top, std::max(f.size.width, 200.0), 56.0});
        drawn.erase("pins");
        node["children"].push_back(id);
    }

    // The buttons of navigation bars and toolbars, which are items rather than views.
    static void barItems(const View& v, json& node) {
        std::vector<std::shared_ptr<BarButtonItem>> items;
        std::size_t left = 0;  // the first items, on the bar's left
        if (auto bar = dynamic_cast<const NavigationBar*>(&v)) {
            if (auto top = bar->topItem()) {
                items = top->leftBarButtonItems();
                left = items.size();
                items.insert(items.end(), top->rightBarButtonItems().begin(), top->rightBarButtonItems().end());
            }
        } else if (auto toolbar = dynamic_cast<const Toolbar*>(&v)) {
            items = toolbar->items();
        } else {
            return;
        }
        json out = json::array();
        for (std::size_t n = 0; n < items.size(); ++n) {
            const auto& i = items[n];
            if (!i || i->customView()) continue;
            json entry = {{"id", "b" + std::to_string(i->identity())},
                          {"title", i->displayTitle()},
                          {"enabled", i->isEnabled()}};
            if (auto image = i->image(); image && !image->name().empty()) entry["image"] = image->name();
            // A clear tint hides the title and image; the item still takes taps.
            if (i->isVisuallyHidden()) entry["clear"] = true;
            if (!i->accessibilityIdentifier().empty()) entry["ax"] = i->accessibilityIdentifier();
            if (n < left) entry["left"] = true;
            out.push_back(entry);
        }
        node["items"] = out;
    }

    void rows(const std::shared_ptr<TableView>& table, json& children) {
        const std::string tableId = std::to_string(table->identity());
        if (auto h = table->tableHeaderView())
            if (auto id = view(h); !id.empty()) children.push_back(id);
        const auto& sections = table->loadedSections();
        for (std::size_t si = 0; si < sections.size(); ++si) {
            const auto& s = sections[si];
            Properties p;
            if (s.headerTitle) p.emplace_back("header", *s.headerTitle);
            if (s.footerTitle) p.emplace_back("footer", *s.footerTitle);
            p.emplace_back("section", std::to_string(si));
            json node = {{"id", "s" + tableId + "-" + std::to_string(si)},
                         {"kind", "TableSection"},
                         {"props", propsJson(p)},
                         {"children", json::array()},
                         {"gestures", json::array()}};
            if (s.headerView)
                if (auto id = view(s.headerView); !id.empty()) node["children"].push_back(id);
            for (std::size_t ri = 0; ri < s.rows.size(); ++ri) {
                const IndexPath ip{static_cast<int64_t>(si), static_cast<int64_t>(ri)};
                if (!table->isRowShown(ip)) continue;
                if (auto id = cell(s.rows[ri].cell, ip, table); !id.empty()) node["children"].push_back(id);
            }
            if (s.footerView)
                if (auto id = view(s.footerView); !id.empty()) node["children"].push_back(id);
            children.push_back(emit(node));
        }
        if (auto f = table->tableFooterView())
            if (auto id = view(f); !id.empty()) children.push_back(id);
    }

    std::string cell(const std::shared_ptr<TableViewCell>& cell, const IndexPath& ip,
                     const std::shared_ptr<TableView>& table = nullptr) {
        if (!cell) return {};
        Properties p;
        cell->describeProperties(p);
        p.emplace_back("row", std::to_string(ip.row));
        // A cell of the application's own class is still a table cell to the page.
        json node = {{"id", "v" + std::to_string(cell->identity())},
                     {"kind", "TableViewCell"},
                     {"class", cell->className()},
                     {"props", propsJson(p)},
                     {"children", json::array()},
                     {"gestures", json::array()}};
        for (const auto& g : cell->gestureRecognizers())
            if (g->isEnabled())
                node["gestures"].push_back({{"id", "g" + std::to_string(g->identity())}, {"kind", g->className()}});
        // The row's own swipe actions, by title (a row with only the standard deletion has none:
        // it is swiped to delete).
        if (table)
            if (auto d = table->delegate()) {
                auto own = d->tableViewEditActionsForRowAtIndexPath(*table, ip);
                if (own && !own->empty()) {
                    json titles = json::array();
                    for (const auto& action : table->swipeActionsForRow(ip)) titles.push_back(action->title());
                    if (!titles.empty()) node["rowActions"] = titles;
                }
            }
        // A row the user may drag by its reorder control now (the page gives it move buttons).
        if (table && table->isEditing())
            if (auto source = table->dataSource(); source && source->tableViewCanMoveRowAtIndexPath(*table, ip))
                node["movable"] = true;
        // The row's frame gives the page its height; the content's frames are relative to it.
        const Rect f = cell->frame();
        if (f.size.width > 0 || f.size.height > 0)
            node["frame"] = json::array({f.origin.x, f.origin.y, f.size.width, f.size.height});
        // Custom content: what is not the cell's standard labels and image, and those of them
        // that the cell's own layout placed (they have a frame), drawn where it put them.
        // A copy: describing a subview must not see the list change under it.
        const auto content = cell->contentView()->subviews();
        json placed = json::array();
        for (const auto& sub : content) {
            if (cell->isStandardContent(sub)) {
                if (sub->frame().size.width <= 0 || sub->frame().size.height <= 0) continue;
                placed.push_back(sub == cell->imageViewIfMade() ? "image"
                                 : sub == cell->textLabelIfMade() ? "text"
                                                                  : "detail");
            }
            if (auto id = view(sub); !id.empty()) node["children"].push_back(id);
        }
        if (!placed.empty()) node["placed"] = placed;
        if (auto acc = cell->accessoryView())
            if (auto id = view(acc); !id.empty()) {
                node["children"].push_back(id);
                node["accessoryView"] = id;
            }
        return emit(node);
    }

    std::string emit(const json& node) {
        std::string id = node["id"];
        out_.nodes[id] = node;
        return id;
    }

    ScreenModel::Snapshot& out_;
};

// The node as sent: a text view's text put in its place (the first property).
json whole(const ScreenModel::Snapshot& s, const std::string& id, const json& node) {
    auto t = s.texts.find(id);
    if (t == s.texts.end() || !t->second.store) return node;
    json filled = node;
    filled["props"][0][1] = t->second.store->slice(0, t->second.length);
    return filled;
}

void inOrder(const ScreenModel::Snapshot& s, const std::string& id, std::vector<const json*>& out, int depth) {
    auto it = s.nodes.find(id);
    if (it == s.nodes.end() || depth > 512) return;
    out.push_back(&it->second);
    for (const auto& c : it->second["children"]) inOrder(s, c.get<std::string>(), out, depth + 1);
}

// The append form of `after` over `before`, when the node differs only by texts and children that
// grew at their ends.
std::optional<json> appendDelta(const json& before, const json& after) {
    json restBefore = before;
    json restAfter = after;
    for (const char* key : {"props", "children"}) {
        restBefore.erase(key);
        restAfter.erase(key);
    }
    if (restBefore != restAfter) return std::nullopt;
    const auto& pb = before["props"];
    const auto& pa = after["props"];
    const auto& cb = before["children"];
    const auto& ca = after["children"];
    if (pb.size() != pa.size() || cb.size() > ca.size()) return std::nullopt;
    json delta = {{"id", after["id"]}, {"props", json::array()}, {"children", json::array()}};
    for (std::size_t i = 0; i < pa.size(); ++i) {
        if (pb[i] == pa[i]) continue;
        if (pb[i][0] != pa[i][0]) return std::nullopt;
        const std::string& old = pb[i][1].get_ref<const std::string&>();
        const std::string& now = pa[i][1].get_ref<const std::string&>();
        if (now.size() < old.size() || now.compare(0, old.size(), old) != 0) return std::nullopt;
        delta["props"].push_back(json::array({i, now.substr(old.size())}));
    }
    for (std::size_t i = 0; i < cb.size(); ++i)
        if (cb[i] != ca[i]) return std::nullopt;
    for (std::size_t i = cb.size(); i < ca.size(); ++i) delta["children"].push_back(ca[i]);
    return delta;
}

}  // namespace

ScreenModel::Snapshot ScreenModel::render(const std::shared_ptr<Window>& window) {
    PLATFORM_UI_MAIN_ONLY("ScreenModel::render");
    Snapshot s;
    if (!window) return s;
    window->layoutIfNeeded();
    Walker w(s);
    s.root = w.view(window);
    return s;
}

std::string ScreenModel::screenJson(const Snapshot& snapshot, uint64_t revision) {
    std::vector<const json*> ordered;
    inOrder(snapshot, snapshot.root, ordered, 0);
    std::string out = "{\"revision\":" + std::to_string(revision) + ",\"root\":" + json(snapshot.root).dump() +
                      ",\"nodes\":[";
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        if (i) out += ',';
        const json& node = *ordered[i];
        out += whole(snapshot, node["id"].get<std::string>(), node).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    return out + "]}";
}

std::string ScreenModel::patchJson(const Snapshot& before, const Snapshot& after, uint64_t revision) {
    json set = json::array();
    json append = json::array();
    json removed = json::array();
    for (const auto& [id, node] : after.nodes) {
        auto old = before.nodes.find(id);
        auto text = after.texts.find(id);
        if (text != after.texts.end()) {
            // A text view: the rest of its node as before, and its text the same store grown at its end.
            auto oldText = before.texts.find(id);
            const bool sameNode = old != before.nodes.end() && old->second == node;
            const bool sameStore = oldText != before.texts.end() && oldText->second.store == text->second.store &&
                                   oldText->second.length <= text->second.length;
            if (sameNode && sameStore) {
                if (oldText->second.length < text->second.length)
                    append.push_back({{"id", id},
                                      {"props", json::array({json::array(
                                                    {0, text->second.store->slice(oldText->second.length,
                                                                                  text->second.length)})})},
                                      {"children", json::array()}});
                continue;
            }
            set.push_back(whole(after, id, node));
            continue;
        }
        if (old != before.nodes.end() && old->second == node) continue;
        if (old != before.nodes.end()) {
            if (auto delta = appendDelta(old->second, node)) {
                append.push_back(*delta);
                continue;
            }
        }
        set.push_back(node);
    }
    for (const auto& [id, node] : before.nodes)
        if (!after.nodes.count(id)) removed.push_back(id);
    if (set.empty() && append.empty() && removed.empty() && before.root == after.root) return {};
    json patch = {{"revision", revision}, {"root", after.root}, {"set", set}, {"append", append}, {"removed", removed}};
    return patch.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace platform::webui
