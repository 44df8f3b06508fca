// The windows that selecting a citizen, a house, the woodcutter's or the
// forager's hut, the storehouse, the town hall or a shed opens in the demo
// town, and the pictures their pages show.
#include <functional>
#include <map>
#include <string>

#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

#include "demo_paint.hpp"
#include "demo_parts.hpp"

namespace hm::demo {
namespace {

using datagen::ResourceSet;

// Pixels along a cell's side, and cells along the sheet's side: 4 × 32 gives a sheet of 128 × 128
// with room for sixteen pictures. A seventeenth name would start at y 128, past the bottom edge,
// so kCells has to grow before the name lists do. The shapes below are written in the pixels of a
// 32 × 32 cell and do not scale with kCell.
constexpr std::uint32_t kCell = 32;
constexpr std::uint32_t kCells = 4;

using Painter = std::function<void(Canvas&)>;

void fill_all(Canvas& c, const Shape& s, const Paint& p) { c.fill(0, 0, c.width(), c.height(), s, p); }

const Rgba kEdge = rgb8(40, 30, 25);

// Painted back to front, so the order of the fills matters: long hair goes under the face and
// shows only around it, while the cap of hair goes on last.
void portrait(Canvas& c, Rgba clothes, Rgba hair, bool long_hair) {
    fill_all(c, rounded_rect(1, 1, 31, 31, 4), solid(rgb8(196, 214, 226)));
    // The shoulders run to y 34, two pixels past the cell, so that the canvas cuts off their lower
    // edge.
    fill_all(c, rounded_rect(5, 22, 27, 34, 7), solid(clothes));
    if (long_hair) fill_all(c, rounded_rect(8, 7, 24, 25, 6), solid(hair));
    fill_all(c, circle(16, 14, 7), solid(rgb8(238, 196, 160)));
    // Taking away everything from y 12 down leaves the upper half of the circle, y 4 to 12, which
    // covers the top of the face, which begins at y 7.
    fill_all(c, minus(circle(16, 12, 8), rect(0, 12, 32, 32)), solid(hair));
}

// Two circles over a triangle, with g the pixels by which the outline is pushed outwards. The
// triangle's upper corners lie close to the circles' sides at y 14, and they move out with g so
// that the larger heart keeps its form.
Shape heart(float g) {
    return either(either(circle(11, 12, 6 + g), circle(21, 12, 6 + g)), polygon({{5.2f - g, 14}, {26.8f + g, 14}, {16, 27 + g}}));
}

Shape star(float g) {
    // The outer points lie 14 from the centre (16, 17), so this scale moves them out by g pixels:
    // with g 1.5 the top point goes from y 3 to y 1.5. The inner points, 6 from the centre, move
    // by less.
    const float s = 1.0f + g / 14.0f;
    const float p[10][2] = {{16.00f, 3.00f},  {19.53f, 12.15f}, {29.31f, 12.67f}, {21.71f, 18.85f}, {24.23f, 28.33f},
                            {16.00f, 23.00f}, {7.77f, 28.33f},  {10.29f, 18.85f}, {2.69f, 12.67f},  {12.47f, 12.15f}};
    std::vector<std::array<float, 2>> points;
    for (const auto& q : p) points.push_back({16 + (q[0] - 16) * s, 17 + (q[1] - 17) * s});
    return polygon(std::move(points));
}

// An empty, whole or half rating icon: the outline always, the colour over
// all or the left half of it.
Painter rating(Shape (*shape)(float), Rgba colour, int part) {
    // The part is 0 for empty, 1 for half and 2 for whole. The shape grown by 1.5 is laid down
    // first and stays visible as a dark rim around the grey one.
    return [shape, colour, part](Canvas& c) {
        fill_all(c, shape(1.5f), solid(kEdge));
        fill_all(c, shape(0), solid(rgb8(90, 90, 90)));
        if (part == 2) fill_all(c, shape(0), solid(colour));
        if (part == 1) fill_all(c, minus(shape(0), rect(16, 0, 32, 32)), solid(colour));
    };
}

Painter profession(Rgba ground, const Shape& mark) {
    // The mark is captured by value because the painter is kept in the map and runs long after the
    // caller's temporary shape is gone.
    return [ground, mark](Canvas& c) {
        fill_all(c, circle(16, 16, 15), solid(kEdge));
        fill_all(c, circle(16, 16, 13.5f), solid(ground));
        fill_all(c, mark, solid(rgb8(250, 244, 228)));
    };
}

// The keys must cover every name in kEntityPictureNames and kProfessionIconNames:
// put_entity_pictures looks them up with at(), which throws for a name without a painter.
std::map<std::string, Painter> pictures() {
    std::map<std::string, Painter> out;
    out["PortraitMale"] = [](Canvas& c) { portrait(c, rgb8(70, 110, 170), rgb8(110, 70, 40), false); };
    out["PortraitFemale"] = [](Canvas& c) { portrait(c, rgb8(170, 70, 90), rgb8(200, 150, 70), true); };
    const Rgba red = rgb8(210, 40, 50);
    const Rgba gold = rgb8(240, 200, 60);
    out["HeartEmpty"] = rating(heart, red, 0);
    out["HeartHalf"] = rating(heart, red, 1);
    out["HeartWhole"] = rating(heart, red, 2);
    out["StarEmpty"] = rating(star, gold, 0);
    out["StarHalf"] = rating(star, gold, 1);
    out["StarWhole"] = rating(star, gold, 2);
    // A spade, a hammer, a saw, an axe and a berry.
    out["laborer"] = profession(rgb8(120, 100, 70), either(rect(15, 6, 17, 20), rounded_rect(11, 18, 21, 27, 3)));
    out["builder"] = profession(rgb8(150, 90, 50), either(rect(15, 12, 17, 27), rect(9, 7, 23, 13)));
    out["carpenter"] = profession(rgb8(130, 120, 60), polygon({{6, 21}, {26, 11}, {26, 21}}));
    out["woodcutter"] = profession(rgb8(80, 120, 60), either(rect(15, 7, 17, 27), polygon({{17, 8}, {25, 6}, {25, 17}, {17, 15}})));
    out["forager"] = profession(rgb8(110, 60, 120), either(circle(12, 18, 5), circle(20, 19, 5)));
    return out;
}

// The pages' sheet with a texture: each picture in a cell of its own, as the
// sheet of the entity windows lays them out.
void put_entity_pictures(ResourceSet& set) {
    const std::map<std::string, Painter> painters = pictures();
    // The portraits and ratings come first and the profession icons after them; the sprite sizes
    // below are chosen by this order.
    std::vector<std::string> names(datagen::kEntityPictureNames.begin(), datagen::kEntityPictureNames.end());
    names.insert(names.end(), datagen::kProfessionIconNames.begin(), datagen::kProfessionIconNames.end());
    Canvas sheet_canvas(kCell * kCells, kCell * kCells);
    formats::SpriteSheet sheet;
    sheet.text_1 = "EntityPictures";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Cells fill row by row: picture 5 goes to column 1, row 1, at pixel (32, 32), and its
        // sprite's left and top become 32 / 128 = 0.25.
        const std::uint32_t x = static_cast<std::uint32_t>(i % kCells) * kCell;
        const std::uint32_t y = static_cast<std::uint32_t>(i / kCells) * kCell;
        // Painters draw from (0, 0) and fill their whole canvas, so each gets one the size of a
        // cell and cannot spill into its neighbours.
        Canvas own(kCell, kCell);
        painters.at(names[i])(own);
        sheet_canvas.blit(own, 0, 0, kCell, kCell, x, y);
        formats::Sprite sprite;
        sprite.name = names[i];
        // The first two names have to be the portraits. This size is separate from the texture
        // rectangle below, which takes in the whole cell whatever the size.
        sprite.width = sprite.height = i < 2                                     ? datagen::kPortraitSize
                                       : i < datagen::kEntityPictureNames.size() ? datagen::kRatingSize
                                                                                 : datagen::kProfessionIconSize;
        sprite.left = static_cast<float>(x) / static_cast<float>(sheet_canvas.width());
        sprite.top = static_cast<float>(y) / static_cast<float>(sheet_canvas.height());
        sprite.right = sprite.left + 1.0f / static_cast<float>(kCells);
        sprite.bottom = sprite.top + 1.0f / static_cast<float>(kCells);
        sheet.sprites.push_back(sprite);
    }
    // The part before the colon is shared by image, material and sheet. The sheet names the
    // material and the material names the image, so the three keys must change together.
    const std::string key(datagen::kEntityPicturesKey);
    const std::string file = key.substr(0, key.find(':'));
    sheet.width = sheet_canvas.width();
    sheet.height = sheet_canvas.height();
    sheet.material = file + ":material";
    set.put(file + ":image", datagen::image_buffer_resource(sheet_canvas.width(), sheet_canvas.height(),
                                                            formats::ImageFormat::Bgra8, {sheet_canvas.bgra()},
                                                            sheet.text_1));
    set.put(file + ":material", datagen::material_resource(std::nullopt, {{"diffuse", file + ":image"}}));
    set.put(key, datagen::make_sprite_sheet(sheet));
}

}  // namespace

void put_demo_entity_windows(datagen::ResourceSet& set) {
    // The template paths spelled out here must match those the templates are stored under; the
    // woodcutter's and forager's are repeated from the constants in demo_economy.cpp.
    datagen::put_entity_windows(set, {datagen::kNewGameCitizen,
                                      datagen::kNewGameHouse,
                                      "Template\\WoodcuttersHut.rsc",
                                      datagen::kNewGameStorehouse,
                                      {{"Template\\TownHall.rsc", "townHall", {datagen::EntityPage::Nomads}},
                                       {"Template\\Shed.rsc", "shed"},
                                       {"Template\\ForagersHut.rsc", "foragersHut",
                                        {datagen::EntityPage::WorkPlace, datagen::EntityPage::Removal,
                                         datagen::EntityPage::Construction}},
                                       {datagen::kNewGameStorehouse, "", {datagen::EntityPage::StorageGauge, datagen::EntityPage::Storage}},
                                       {datagen::kNewGameWorkshop, "", {datagen::EntityPage::WorkPlace, datagen::EntityPage::Workshop, datagen::EntityPage::Production, datagen::EntityPage::Construction, datagen::EntityPage::Removal}}}});
    put_entity_pictures(set);
}

}  // namespace hm::demo
