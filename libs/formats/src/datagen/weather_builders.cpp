// Writers of the weather kinds, field for field in the reader's order.
#include "hm/formats/datagen/weather_builders.hpp"

#include "hm/formats/datagen/crs_builder.hpp"

namespace hm::datagen {

Resource make_weather(const formats::Weather& d) {
    return make_resource("Weather", 0, [&](CrsBuilder& b) {
        b.ref(d.reference).i32(d.drop_count).f32(d.direction_x).f32(d.direction_y).f32(d.direction_z);
        b.f32(d.speed_min).f32(d.speed_range).boolean(d.flag);
        for (const float v : d.volume) b.f32(v);
        b.f32(d.state_value).u32(d.word_1).u32(d.word_2).u32(d.word_3);
        for (const float v : d.values) b.f32(v);
    });
}

}  // namespace hm::datagen
