// Built-in defaults of the listing options.
#include "listing/options.h"

#include <string.h>

static const ListingOptions kDefaults = {0, 1, 1, 0, 0, 0, 1, 0, 0, "*.html;*.jpg;*.gif", 0};

ListingOptions g_options = kDefaults;

void SetDefaultOptions(ListingOptions* out)
{
    memcpy(out, &kDefaults, sizeof kDefaults);
}
