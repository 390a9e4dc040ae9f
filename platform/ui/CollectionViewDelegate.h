/*
 * Lets a delegate veto or observe selection and size single items; the defaults allow, ignore and
 * decline.
 */
#pragma once

#include <optional>

#include "platform/ui/Geometry.h"
#include "platform/ui/IndexPath.h"

namespace platform::ui {

class CollectionView;
class CollectionViewFlowLayout;

// Selection and the flow layout's per-item sizes; every method optional.
class CollectionViewDelegate {
public:
    virtual ~CollectionViewDelegate() = default;
    virtual bool collectionViewShouldSelectItemAtIndexPath(CollectionView&, const IndexPath&) { return true; }
    virtual void collectionViewDidSelectItemAtIndexPath(CollectionView&, const IndexPath&) {}
    virtual void collectionViewDidDeselectItemAtIndexPath(CollectionView&, const IndexPath&) {}
    // nullopt declines for this one item, so an override can size a few items and leave the rest
    // to the layout, which is passed in for reading its settings.
    virtual std::optional<Size> collectionViewLayoutSizeForItemAtIndexPath(CollectionView&, CollectionViewFlowLayout&,
                                                                           const IndexPath&) {
        return std::nullopt;
    }
};

}  // namespace platform::ui
