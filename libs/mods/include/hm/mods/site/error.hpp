// The error of every mod-site request, download and install, with the text the
// mod browser shows for it, and one package taken from a download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace hm::mods {

namespace mod_site_error {
// No connection, a TLS failure, the time limit, or an unreadable or
// oversized answer.
struct CouldNotReach {
    std::string text;
    bool operator==(const CouldNotReach&) const = default;
};
// An answer outside 200..299.
struct Status {
    std::uint16_t code = 0;
    std::string text;
    bool operator==(const Status&) const = default;
};
// An answer of the wrong shape, a bad link, a damaged or oversized archive.
struct Unexpected {
    std::string text;
    bool operator==(const Unexpected&) const = default;
};
// The service refused a download link for want of Premium.
struct NeedsPremium {
    bool operator==(const NeedsPremium&) const = default;
};
// A download that is an archive of a kind that is not read ("rar", "7z"), or
// no archive and no package (the name's last extension).
struct ArchiveRefused {
    std::string kind;
    bool operator==(const ArchiveRefused&) const = default;
};
// A download without any .pkm package.
struct NoPackage {
    bool operator==(const NoPackage&) const = default;
};
// A package of a download that could not be written into the data folder or
// moved into place: the site was reached, the disk failed.
struct CouldNotInstall {
    std::string text;
    bool operator==(const CouldNotInstall&) const = default;
};
}  // namespace mod_site_error

using ModSiteError =
    std::variant<mod_site_error::CouldNotReach, mod_site_error::Status, mod_site_error::Unexpected,
                 mod_site_error::NeedsPremium, mod_site_error::ArchiveRefused, mod_site_error::NoPackage,
                 mod_site_error::CouldNotInstall>;

// The message the mod browser shows for the error.
std::string display_text(const ModSiteError& error);

// One .pkm package of a download, as its archive declares it.
struct UnpackedPackage {
    std::string name;        // a file name without folders, ending in ".pkm" in any case
    std::uint64_t size = 0;  // its bytes
    bool operator==(const UnpackedPackage&) const = default;
};

}  // namespace hm::mods
