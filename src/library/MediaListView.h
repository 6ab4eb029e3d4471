// The row list of the file-list screens: a ListView under a class name of its own, so that
// interface files name the lists of media and patch files apart from the other lists.
#pragma once

#include "app/ListView.h"

namespace orvo::library {

class MediaListView : public app::ListView {
public:
    using app::ListView::ListView;
};

}  // namespace orvo::library
