// The demo's rich-text document: the sample dialog that the harness opens.
#include "demo_parts.hpp"

#include "hm/formats/datagen/document_builders.hpp"

namespace hm::demo {

void put_demo_document(datagen::ResourceSet& set) { datagen::put_document_sample(set); }

}  // namespace hm::demo
