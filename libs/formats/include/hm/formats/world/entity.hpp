// What an entity template is made of: its components, model variants,
// character values, interaction points and ground decal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/world/vectors.hpp"

namespace hm::formats {

struct NamedPoint {
    std::string name;  // for action points: "use", "build" or "create", matched exactly
    float x = 0;
    float y = 0;
    float z = 0;
    std::uint32_t w = 0;
    bool operator==(const NamedPoint&) const = default;
};

struct PointList {
    std::string string_1;
    std::string string_2;
    std::vector<NamedPoint> points;
    std::vector<NamedPoint> action_points;
    bool operator==(const PointList&) const = default;
};

struct DecalDescription {
    float word_1 = 0;
    std::vector<CrsReference> images;  // the first entry is the decal's image
    float word_2 = 0;
    std::vector<Vec4f> vectors;
    bool flag_1 = false;
    bool flag_2 = false;
    bool operator==(const DecalDescription&) const = default;
};

struct ModelVariant {
    CrsReference reference;
    // GraphicsMesh names; a none entry keeps its index so later indices hold.
    std::vector<CrsReference> meshes;
    bool operator==(const ModelVariant&) const = default;
};

struct ModelDescription {
    std::vector<ModelVariant> variants;
    std::uint32_t word_1 = 0;
    std::uint32_t word_2 = 0;
    bool flag = false;
    bool operator==(const ModelDescription&) const = default;
};

struct InteractDescription {
    CrsReference point_list;  // the PointList whose action points are used
    bool operator==(const InteractDescription&) const = default;
};

// The defaults are what a template without a readable character resource uses.
struct CharacterDescription {
    float float_1 = 0.25f;
    float float_2 = 0.0f;
    float float_3 = 0.85f;
    float float_4 = 0.1f;
    float float_5 = 1.0f;
    float float_6 = 1.0f;
    float float_7 = 1.0f;
    float float_8 = 0.0f;
    float float_9 = -10.0f;
    bool flag = false;  // stored between float_7 and float_8 in the file
    bool operator==(const CharacterDescription&) const = default;
};

struct ComponentDescription {
    std::uint32_t word_1 = 0;
    // Component resource names; the object name after the last colon gives the
    // component's kind.
    std::vector<CrsReference> components;
    bool operator==(const ComponentDescription&) const = default;
};

FormatResult<PointList> read_point_list_body(CrsReader& r);
FormatResult<DecalDescription> read_decal_description_body(CrsReader& r);
FormatResult<ModelDescription> read_model_description_body(CrsReader& r);
FormatResult<InteractDescription> read_interact_description_body(CrsReader& r);
FormatResult<CharacterDescription> read_character_description_body(CrsReader& r);
FormatResult<ComponentDescription> read_component_description_body(CrsReader& r);

FormatResult<PointList> read_point_list_root(CrsReader& r, const ResourceHeader& header);
FormatResult<DecalDescription> read_decal_description_root(CrsReader& r, const ResourceHeader& header);
FormatResult<ModelDescription> read_model_description_root(CrsReader& r, const ResourceHeader& header);
FormatResult<InteractDescription> read_interact_description_root(CrsReader& r, const ResourceHeader& header);
FormatResult<CharacterDescription> read_character_description_root(CrsReader& r, const ResourceHeader& header);
FormatResult<ComponentDescription> read_component_description_root(CrsReader& r, const ResourceHeader& header);

FormatResult<PointList> parse_point_list(Bytes bytes);
FormatResult<DecalDescription> parse_decal_description(Bytes bytes);
// The file reader of ModelDescription; model loading calls it with the bytes
// of a template's ":model" object.
FormatResult<ModelDescription> load_model_description(Bytes bytes);
FormatResult<ModelDescription> parse_model_description(Bytes bytes);
FormatResult<InteractDescription> parse_interact_description(Bytes bytes);
FormatResult<CharacterDescription> parse_character_description(Bytes bytes);
FormatResult<ComponentDescription> parse_component_description(Bytes bytes);

}  // namespace hm::formats
