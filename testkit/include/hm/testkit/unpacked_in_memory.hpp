// An unpack target that keeps the packages of a download in memory, for the
// tests of the unpacking and its fuzz target. Header-only: its users link the
// unpacking anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "hm/mods/install/install.hpp"

namespace hm::testkit {

class UnpackedInMemory final : public mods::UnpackTarget {
public:
    struct Package {
        std::string name;
        std::vector<std::byte> bytes;
    };
    std::vector<mods::UnpackedPackage> expected;  // what expect() was told
    std::vector<Package> packages;                // what arrived, in order
    bool open = false;

    std::expected<void, mods::ModSiteError> expect(std::span<const mods::UnpackedPackage> all) override {
        expected.assign(all.begin(), all.end());
        return {};
    }
    std::expected<void, mods::ModSiteError> begin_package(const mods::UnpackedPackage& package) override {
        packages.push_back({package.name, {}});
        open = true;
        return {};
    }
    std::expected<void, mods::ModSiteError> append(std::span<const std::byte> bytes) override {
        packages.back().bytes.insert(packages.back().bytes.end(), bytes.begin(), bytes.end());
        return {};
    }
    std::expected<void, mods::ModSiteError> end_package() override {
        open = false;
        return {};
    }
};

}  // namespace hm::testkit
