// The test kit's names for the project's writers; the writers themselves are
// in hm_formats_datagen.
#include "hm/testkit/crs_builder.hpp"
