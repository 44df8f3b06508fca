// The terrain's ground: the material instance that names the four ground
// layers a generated world paints with, and a small one-colour image for
// each, so that a game screen can load its world on the demo data.
#pragma once

#include "hm/formats/datagen/template_builders.hpp"

namespace hm::datagen {

// "Terrain/Terrain_resource.crs" and "Terrain/Ground/{grass,dirt,snow,rock}_resource.crs".
void put_terrain_ground(ResourceSet& set);

}  // namespace hm::datagen
