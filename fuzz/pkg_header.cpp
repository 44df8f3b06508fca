// Fuzzes the package header and table of contents, then mounts what parses and
// reads every entry, as start-up does. The first byte picks the input's form:
//   1: the rest is a decoded table of contents, wrapped into a package here, so
//      the fuzzer reaches its fields without producing LZF first;
//   2: the rest is the bytes of one resource read from a package, given to the
//      readers that run on such bytes (reference scan, ExternalList, NameDatabase);
//   3: the rest is a package file read from an open file, as mod packages are;
//   otherwise the whole input is a package file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hm/formats/names/name_database.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/registry/registry.hpp"
#include "hm/testkit/pkg_writer.hpp"

using namespace hm::formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> rest = size > 0 ? std::span(data + 1, size - 1) : std::span<const std::uint8_t>();
    if (size > 0 && data[0] == 2) {
        (void)registry_parse_references(rest);
        (void)parse_external_list(rest);
        (void)parse_name_database(rest);
        return 0;
    }
    FormatResult<DataPackage> package = hm::core::truncated_error(0, 4);
    if (size > 0 && data[0] == 3) {
        const int fd = ::memfd_create("package", MFD_CLOEXEC);
        if (fd < 0) return 0;
        if (::write(fd, rest.data(), rest.size()) != static_cast<::ssize_t>(rest.size())) {
            ::close(fd);
            return 0;
        }
        package = pkg_parse_source(file_package_source(fd, rest.size()));
    } else {
        std::vector<std::uint8_t> file;
        if (size > 0 && data[0] == 1) {
            file = hm::testkit::package_from_toc(rest);
        } else {
            file.assign(data, data + size);
        }
        package = pkg_parse_header(std::move(file));
    }
    if (!package) return 0;
    ResourceIndex index;
    pkg_mount(index, std::move(*package));
    const DataPackage& p = index.packages[0];
    for (const PackageEntry& e : p.entries) (void)pkg_read_entry(p, e);
    for (std::string_view name : pkg_list_resource_names(index)) (void)pkg_read_resource(index, name);
    (void)pkg_content_fingerprint(index);
    return 0;
}
