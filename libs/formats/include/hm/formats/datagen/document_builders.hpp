// A dialog holding a rich-text document (two fonts, a bulleted list, a link,
// an inline capture), written with the project's own writers: the demo data
// carries it and the tests open it through the automation harness.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

namespace hm::datagen {

inline constexpr std::string_view kDocumentSampleDialogKey = "Dialog\\DocumentSample.rsc:resource";
inline constexpr std::string_view kDocumentSampleCaptureKey = "Dialog\\DocumentSample.rsc:capture";
// The documents' heading font. Written here as the interface font's glyphs
// drawn twice as large; the demo data replaces it with its typeface at 20
// pixels, as it replaces the interface font.
inline constexpr std::string_view kLargeFontKey = "Font\\FontLarge.rsc:resource";
inline constexpr std::string_view kLargeGlyphSheetKey = "Font\\FontLargeGlyphs.rsc:resource";
// The link that the sample's last paragraph follows.
inline constexpr std::string_view kDocumentSampleLink = "help:start";

// "Dialog\DocumentSample.rsc": a dimmed screen and, at its centre, the
// document "document", 400 wide: a heading in the large font, a paragraph, a
// list of three bulleted items, the capture and a three-word link. With the
// large font, its string table and the capture with its capture list.
std::vector<std::pair<std::string, Resource>> document_sample_resources();

UiPackageBuilder& add_document_sample(UiPackageBuilder& b);
void put_document_sample(ResourceSet& set);

}  // namespace hm::datagen
