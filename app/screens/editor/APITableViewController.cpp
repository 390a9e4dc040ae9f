#include "app/screens/editor/APITableViewController.h"

#include "app/screens/editor/AddAPIRow.h"
#include "framework/runtime/GlobalSettings.h"
#include "framework/store/API.h"
#include "framework/store/APICategory.h"
#include "framework/store/Technology.h"
#include "platform/ui/InterfaceDescription.h"
#include "platform/ui/RunLoopTimer.h"
#include "platform/ui/TableView.h"

namespace vetrix {

using namespace platform::ui;

void APITableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    if (auto table = tableView())
        table->registerNib(InterfaceDescription::named(APISTableViewCell::kDescriptionName),
                           APISTableViewCell::kReuseIdentifier);
}

std::int64_t APITableViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
    return filteredAPIS_ ? static_cast<std::int64_t>(filteredAPIS_->size()) : 0;
}

std::shared_ptr<TableViewCell> APITableViewController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                      const IndexPath& indexPath) {
    auto cell = filteredAPIS_ ? apiRow(table, *filteredAPIS_, indexPath.row,
                                       std::static_pointer_cast<APITableViewController>(shared_from_this()))
                              : nullptr;
    return cell ? cell : std::make_shared<TableViewCell>();
}

std::shared_ptr<Image> APITableViewController::imageForAPI(const trelmo::API& api) {
    const auto icon = api.icon().value_or("");
    auto image = icon.empty() ? nullptr : Image::named(icon);
    if (image && icon.find('.') != std::string::npos) image = Image::named(icon.substr(0, icon.find('.')));
    if (!image) {
        auto category = api.category();
        auto technologies = category ? category->technology() : std::vector<std::shared_ptr<trelmo::Technology>>{};
        if (!technologies.empty() && technologies.back()) {
            auto name = technologies.back()->icon().value_or("");
            name = name.substr(0, name.rfind('.') == std::string::npos ? name.size() : name.rfind('.'));
            if (!name.empty()) image = Image::named(name);
        }
    }
    if (!image) image = Image::named("DocumentAPI");
    return image;
}

std::shared_ptr<APISTableViewCell> APITableViewController::fillApiRow(TableView& table, const trelmo::API& api,
                                                                      std::int64_t row) {
    auto cell = std::dynamic_pointer_cast<APISTableViewCell>(
        table.dequeueReusableCellWithIdentifier(APISTableViewCell::kReuseIdentifier));
    if (!cell) return nullptr;
    if (auto label = cell->APINameLabel.lock()) label->setText(api.display().value_or(""));
    if (auto label = cell->APIClassLabel.lock()) label->setText(api.apiClass().value_or(""));
    if (auto view = cell->APIImageView.lock()) view->setImage(imageForAPI(api));
    if (auto label = cell->APIDescriptionLabel.lock()) label->setText(api.usage().value_or(""));
    cell->setAccessoryType(TableViewCellAccessoryType::None);
    cell->setAccessibilityIdentifier("API " + api.display().value_or(""));
    const bool allowed = api.nonInternalAllowed().value_or(false);
    if (auto lock = cell->lockImage.lock()) lock->setHidden(allowed);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    if (auto button = cell->addAPIToTestButton.lock()) button->setTag(row);
    cell->setHidden(!trelmo::GlobalSettings::sharedSettings().isInternalInstall() && !allowed);
    return cell;
}

void APITableViewController::addAPIToTest(const std::shared_ptr<Control>& sender) {
    auto table = tableView();
    if (!sender || !table || !filteredAPIS_) return;
    const auto row = sender->tag();
    if (row < 0 || static_cast<std::size_t>(row) >= filteredAPIS_->size() || !(*filteredAPIS_)[row]) return;
    const auto& api = (*filteredAPIS_)[row];
    addAPIFromRow(*this, *table, row, api->identifier().value_or(""));
}

void APITableViewController::disableSelectionForCell(const std::shared_ptr<TableViewCell>& cell) {
    if (cell) cell->setSelectionStyle(TableViewCellSelectionStyle::None);
}

}  // namespace vetrix
