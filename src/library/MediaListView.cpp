// The file lists' row list (all of its behaviour is the ListView's).
#include "library/MediaListView.h"
